/*
 * Finds RDM devices behind a USB interface, shows what they report and changes their start
 * address. Commands go out through the rdm_ handle and return without an answer; answers are
 * picked up by OnPoll on a timer and sorted by Dispatch, which fills the fields and sends the next
 * request. Selecting a device sets the address that SendToDevice uses and starts that chain. The
 * handle is created once in the constructor, so after a failed read or CloseLink the dialog cannot
 * connect again, and closed_ makes the remaining commands do nothing or report failure.
 */
#include "devices/CEditRdm.h"

#include "devices/RdmAnswerText.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "kit/KitResources.h"
#include "client/LanguageTexts.h"
#include "ZuHid.h"
#include "ZuRdm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Start code, command classes and, apart from kDiscoveryReport, the parameter ids are those of the
// RDM standard.
constexpr uint8_t kStartCode = 0xCC;
constexpr uint8_t kDiscoveryCommand = 0x10;
constexpr uint8_t kGetCommand = 0x20;
constexpr uint8_t kSetCommand = 0x30;
// Lies in the range RDM leaves to manufacturers. It is used both ways here: sent to start a
// discovery, and received in each packet that reports a found device.
constexpr uint16_t kDiscoveryReport = 0x8000;
constexpr uint16_t kDeviceInfo = 0x0060;
constexpr uint16_t kManufacturerLabel = 0x0081;
constexpr uint16_t kSupportedParameters = 0x0050;
constexpr uint16_t kStartAddressPid = 0x00F0;
constexpr uint16_t kIdentifyDevice = 0x1000;
// Size of the data block handed to ZuRdmSendMsg, however few bytes count. Data given to
// SendToDevice must fit into it; the callers pass at most 2 bytes.
constexpr int kDataBuffer = 40;

// Tree and picture artwork by resource id.
constexpr int kRootIcon = 507;
constexpr int kRootFoundIcon = 505;
constexpr int kDeviceIcon = 500;
constexpr int kInfoIcon = 503;
constexpr int kLinkedBitmap = 497;
constexpr int kNotLinkedBitmap = 498;

// Dispatch writes this prefix into a device's first child line and later looks for it there before
// changing the number, so both uses must share it.
const QString kStartAddressPrefix = QStringLiteral("Start Address:");

struct Field {
    int id;
    const char* label;
};
// Each row becomes a label and a read-only edit, which Dispatch later finds by id. A label must
// end in a colon, because the constructor cuts off the last character for the accessible name.
const Field kFields[] = {
    {CEditRdm::IDC_PROTOCOL_VERSION, "RDM Protocol Version:"}, {CEditRdm::IDC_MODEL_ID, "Device Model ID:"},
    {CEditRdm::IDC_CATEGORY, "Product Category:"},             {CEditRdm::IDC_SOFTWARE_VERSION, "Software Version ID:"},
    {CEditRdm::IDC_FOOTPRINT, "DMX512 FootPrint:"},            {CEditRdm::IDC_PERSONALITY, "DMX512 Personnality:"},
    {CEditRdm::IDC_SUB_DEVICES, "Sub Device Count:"},          {CEditRdm::IDC_SENSORS, "Sensor Count:"},
    {CEditRdm::IDC_MANUFACTURER, "Manufacturer Label:"},       {CEditRdm::IDC_PARAMETER_COUNT, "Supported Parameter Count:"},
};

}  // namespace

CEditRdm::CEditRdm(QWidget* parent) : QDialog(parent)
{
    KitIds::Set(this, IDD);
    setWindowTitle(QStringLiteral("DMX/RDM"));

    tree_ = new QTreeWidget(this);
    KitIds::Set(tree_, IDC_DEVICE_TREE);
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(32, 32));
    tree_->setMinimumWidth(280);
    linkPicture_ = new QLabel(this);
    KitIds::Set(linkPicture_, IDC_LINK_PICTURE);
    linkPicture_->setFixedSize(40, 40);
    interfaces_ = new QComboBox(this);
    KitIds::Set(interfaces_, IDC_INTERFACE_LIST);
    interfaces_->setMinimumWidth(170);
    interfaces_->setAccessibleName(QStringLiteral("Interface"));
    tree_->setAccessibleName(QStringLiteral("Devices"));
    auto* open = new QPushButton(QStringLiteral("Open"), this);
    KitIds::Set(open, IDC_OPEN);
    auto* full = new QPushButton(QStringLiteral("Full Discovery"), this);
    KitIds::Set(full, IDC_FULL_DISCOVERY);
    auto* additive = new QPushButton(QStringLiteral("Addtive Discovery"), this);
    KitIds::Set(additive, IDC_ADDITIVE_DISCOVERY);

    auto* left = new QVBoxLayout();
    auto* link = new QHBoxLayout();
    link->addWidget(linkPicture_);
    link->addWidget(interfaces_, 1);
    link->addWidget(open);
    left->addLayout(link);
    left->addWidget(tree_, 1);
    auto* discovery = new QHBoxLayout();
    discovery->addWidget(full);
    discovery->addWidget(additive);
    left->addLayout(discovery);

    auto* info = new QGroupBox(QStringLiteral("Device info"), this);
    auto* grid = new QGridLayout(info);
    grid->setHorizontalSpacing(12);
    auto* uidLabel = new QLabel(QStringLiteral("UID:"), info);
    selectedUid_ = new QLabel(info);
    KitIds::Set(selectedUid_, IDC_SELECTED_UID);
    QFont uidFont(QStringLiteral("SimSun"));
    uidFont.setPointSize(20);
    selectedUid_->setFont(uidFont);
    selectedUid_->setMinimumHeight(36);
    grid->addWidget(uidLabel, 0, 0);
    grid->addWidget(selectedUid_, 0, 1, 1, 2);
    int row = 1;
    for (const Field& field : kFields) {
        auto* edit = new QLineEdit(info);
        KitIds::Set(edit, field.id);
        edit->setReadOnly(true);
        QString name = QString::fromLatin1(field.label);
        name.chop(1);  // the colon
        edit->setAccessibleName(name);
        grid->addWidget(new QLabel(QString::fromLatin1(field.label), info), row, 0);
        grid->addWidget(edit, row, 1, 1, 2);
        ++row;
    }
    startAddress_ = new QSpinBox(info);
    KitIds::Set(startAddress_, IDC_START_ADDRESS);
    // A DMX512 universe has 512 slots, counted from 1.
    startAddress_->setRange(1, 512);
    startAddress_->setValue(1);
    startAddress_->setAccessibleName(QStringLiteral("DMX512 Start Address"));
    change_ = new QPushButton(QStringLiteral("Change"), info);
    KitIds::Set(change_, IDC_CHANGE);
    // Needs a selected device, so OnSelectionChanged enables it; the identify box waits for OnOpen
    // instead.
    change_->setEnabled(false);
    grid->addWidget(new QLabel(QStringLiteral("DMX512 Start Address:"), info), row, 0);
    grid->addWidget(startAddress_, row, 1);
    grid->addWidget(change_, row, 2);
    ++row;
    identify_ = new QCheckBox(QStringLiteral("Identify Device"), info);
    KitIds::Set(identify_, IDC_IDENTIFY);
    identify_->setEnabled(false);
    grid->addWidget(identify_, row++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Supported Parameters:"), info), row, 0, Qt::AlignTop);
    supported_ = new QPlainTextEdit(info);
    KitIds::Set(supported_, IDC_SUPPORTED_PARAMETERS);
    supported_->setReadOnly(true);
    supported_->setAccessibleName(QStringLiteral("Supported Parameters"));
    supported_->setMinimumHeight(110);
    grid->addWidget(supported_, row, 1, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    layout->addLayout(left, 1);
    layout->addWidget(info, 1);

    // Neither timer runs yet: OnOpen starts polling, OnIdentify starts the blinking.
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    blink_ = new QTimer(this);
    blink_->setInterval(kBlinkMs);
    connect(poll_, &QTimer::timeout, this, &CEditRdm::OnPoll);
    connect(blink_, &QTimer::timeout, this, &CEditRdm::OnBlink);
    connect(open, &QPushButton::clicked, this, &CEditRdm::OnOpen);
    connect(full, &QPushButton::clicked, this, &CEditRdm::OnFullDiscovery);
    connect(additive, &QPushButton::clicked, this, &CEditRdm::OnAdditiveDiscovery);
    connect(change_, &QPushButton::clicked, this, &CEditRdm::OnChange);
    connect(identify_, &QCheckBox::clicked, this, &CEditRdm::OnIdentify);
    // The current item also becomes null when the tree is cleared, which OnSelectionChanged has to
    // accept.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnSelectionChanged(item); });

    // The interfaces present.
    for (const ZuHidDeviceInfo& device : ZuHidGetBackend().Enumerate(0, 0)) {
        if (device.vendor_id != kVendorId || device.product_id != kProductId)
            continue;
        // OnOpen connects by these ids and not by the selected row. All rows that pass the filter
        // carry the same pair, so it does not matter which one set them last.
        vendorId_ = device.vendor_id;
        productId_ = device.product_id;
        interfaces_->addItem(QString::asprintf("VID=%d,PID=%d", device.vendor_id, device.product_id));
    }
    interfaces_->setCurrentIndex(0);
    InsertRoot();
    SetLinkPicture(false);
    ZuRdmCreate(&rdm_);
    resize(820, 600);
}

CEditRdm::~CEditRdm()
{
    CloseLink();
}

// Accepting, rejecting and the close box all pass through here, so the interface is released when
// the dialog closes and not only when it is destroyed.
void CEditRdm::done(int result)
{
    CloseLink();
    QDialog::done(result);
}

// May run twice, from done and again from the destructor: the first call nulls the handle and sets
// closed_, so the second releases nothing. The timers stop first, so that no timeout uses a
// released handle.
void CEditRdm::CloseLink()
{
    poll_->stop();
    blink_->stop();
    if (!closed_ && rdm_ != nullptr) {
        ZuRdmDisconnect(rdm_);
        ZuRdmDestory(rdm_);
    }
    rdm_ = nullptr;
    closed_ = true;
    linked_ = false;
}

void CEditRdm::InsertRoot()
{
    root_ = new QTreeWidgetItem(tree_, QStringList(QStringLiteral("All DMX device list")));
    root_->setIcon(0, KitResources::Icon(kRootIcon));
}

void CEditRdm::SetLinkPicture(bool linked)
{
    linkPicture_->setPixmap(KitResources::Icon(linked ? kLinkedBitmap : kNotLinkedBitmap).pixmap(36, 36));
}

void CEditRdm::ShowMessage(const char* key)
{
    const LanguageTexts& texts = LanguageTexts::Instance();
    KitMessageBox::Show(this, texts.GetText(key), KitMessageBox::YesNo, texts.GetLanguageId());
}

// Gives the number now in the spin box, which the user may have edited since the device reported
// its own.
unsigned CEditRdm::StartAddress() const
{
    return unsigned(startAddress_->value());
}

QString CEditRdm::FieldText(int controlId) const
{
    // These two controls are not line edits, so the lookup at the end would miss them. An id
    // without a line edit gives an empty string.
    if (controlId == IDC_SUPPORTED_PARAMETERS)
        return supported_->toPlainText();
    if (controlId == IDC_SELECTED_UID)
        return selectedUid_->text();
    const auto* edit = KitIds::Find<QLineEdit>(this, controlId);
    return edit ? edit->text() : QString();
}

void CEditRdm::OnOpen()
{
    // The order of the tests keeps a null handle away from ZuRdmConnect. After a lost link this
    // fails every time, because the handle is not created anew.
    if (closed_ || rdm_ == nullptr || ZuRdmConnect(rdm_, vendorId_, productId_) != kZuRdmOk) {
        ShowMessage("IDC_RDMCONNECT");
        return;
    }
    linked_ = true;
    SetLinkPicture(true);
    poll_->start();
    identify_->setEnabled(true);
}

void CEditRdm::OnFullDiscovery()
{
    // A negative lastRead_ means the last poll found the link broken.
    if (lastRead_ < 0 || closed_)
        return;
    // Dispatch skips UIDs it already knows, so without this the devices would not return to the
    // emptied tree.
    deviceUids_.clear();
    // Clearing the tree deletes its items. The pointer goes first, so that a late device info
    // answer does not add children to a deleted one.
    deviceItem_ = nullptr;
    tree_->clear();
    InsertRoot();
    // The first data byte selects the kind of discovery, 1 for full and 0 for additive; the rest
    // of the block is zero.
    const uint8_t full[kDataBuffer] = {1};
    // All ones in both the device and the manufacturer part is RDM's broadcast address. The 1
    // before the data is the number of bytes that count, kDataBuffer the size of the block.
    ZuRdmSendMsg(rdm_, kStartCode, 0xFFFFFFFF, 0xFFFF, 0, kDiscoveryCommand, kDiscoveryReport, 1, full, kDataBuffer);
    update();
}

// Keeps the tree and the known UIDs, so that Dispatch adds only devices not listed yet.
void CEditRdm::OnAdditiveDiscovery()
{
    if (lastRead_ < 0 || closed_)
        return;
    const uint8_t additive[kDataBuffer] = {0};
    ZuRdmSendMsg(rdm_, kStartCode, 0xFFFFFFFF, 0xFFFF, 0, kDiscoveryCommand, kDiscoveryReport, 1, additive,
                 kDataBuffer);
    update();
}

// Addresses the device selected last. Without a link the command is dropped silently, which
// callers such as the blink timer rely on.
void CEditRdm::SendToDevice(uint8_t commandClass, uint16_t pid, const uint8_t* data, uint8_t length)
{
    if (closed_ || rdm_ == nullptr)
        return;
    if (length == 0) {
        ZuRdmSend(rdm_, kStartCode, deviceId_, manufacturerId_, 0, commandClass, pid);
        return;
    }
    // ZuRdmSendMsg is told a block size of kDataBuffer, so the few data bytes are first copied
    // into a zeroed block that really is that large.
    uint8_t buffer[kDataBuffer] = {0};
    std::copy_n(data, length, buffer);
    ZuRdmSendMsg(rdm_, kStartCode, deviceId_, manufacturerId_, 0, commandClass, pid, length, buffer, kDataBuffer);
}

void CEditRdm::OnPoll()
{
    if (closed_ || rdm_ == nullptr)
        return;
    uint8_t buffer[RdmAnswerText::kPacketSize + 1] = {0};
    lastRead_ = ZuRdmRead(rdm_, buffer);
    // A negative result ends the link for good: the timers stop before the handle is released, and
    // closed_ keeps CloseLink from releasing it again.
    if (lastRead_ < 0) {
        SetLinkPicture(false);
        poll_->stop();
        blink_->stop();
        ZuRdmDisconnect(rdm_);
        ZuRdmDestory(rdm_);
        rdm_ = nullptr;
        closed_ = true;
        linked_ = false;
        return;
    }
    // Nothing received, or less than a whole packet, is ignored until the next poll.
    if (lastRead_ >= RdmAnswerText::kPacketSize)
        Dispatch(buffer);
}

// The parameter id alone picks the branch. Device info, manufacturer label and supported
// parameters form a chain, each answer sending the next request, so they are asked for one after
// another and not all at once.
void CEditRdm::Dispatch(const uint8_t* packet)
{
    const RdmAnswerText answer(packet);
    auto setField = [this](int id, const QString& text) {
        if (auto* edit = KitIds::Find<QLineEdit>(this, id))
            edit->setText(text);
    };
    switch (answer.ParameterId()) {
    case kDiscoveryReport: {
        const QString uid = answer.UidText();
        // Repeated reports of one device, as after an additive discovery, add no second line.
        if (deviceUids_.contains(uid))
            break;
        deviceUids_.append(uid);
        if (deviceUids_.size() == 1)
            root_->setIcon(0, KitResources::Icon(kRootFoundIcon));
        auto* item = new QTreeWidgetItem(root_, QStringList(uid));
        item->setIcon(0, KitResources::Icon(kDeviceIcon));
        root_->setExpanded(true);
        break;
    }
    case kDeviceInfo: {
        const RdmAnswerText::DeviceInfo info = answer.ReadDeviceInfo();
        setField(IDC_PROTOCOL_VERSION, info.protocolVersion);
        setField(IDC_MODEL_ID, info.modelId);
        setField(IDC_CATEGORY, info.category);
        setField(IDC_PERSONALITY, info.personality);
        setField(IDC_SOFTWARE_VERSION, info.softwareVersion);
        setField(IDC_FOOTPRINT, info.footprint);
        setField(IDC_SUB_DEVICES, info.subDeviceCount);
        setField(IDC_SENSORS, info.sensorCount);
        startAddress_->setValue(int(info.startAddress));
        // Selecting a device again brings a new answer, but its lines are added only once. The
        // start address must stay the first child, since the branch for kStartAddressPid changes
        // child 0.
        if (deviceItem_ != nullptr && deviceItem_->childCount() == 0) {
            for (const QString& text : {kStartAddressPrefix + QString::number(info.startAddress),
                                        QStringLiteral("FootPrint:") + info.footprint}) {
                auto* child = new QTreeWidgetItem(deviceItem_, QStringList(text));
                child->setIcon(0, KitResources::Icon(kInfoIcon));
            }
            deviceItem_->setExpanded(true);
        }
        SendToDevice(kGetCommand, kManufacturerLabel, nullptr, 0);
        break;
    }
    case kManufacturerLabel:
        setField(IDC_MANUFACTURER, answer.ManufacturerLabel());
        SendToDevice(kGetCommand, kSupportedParameters, nullptr, 0);
        break;
    case kSupportedParameters:
        // The count is left as it was when the answer carries none.
        if (answer.HasParameterCount())
            setField(IDC_PARAMETER_COUNT, QString::number(answer.ParameterCount()));
        supported_->setPlainText(answer.SupportedParameters());
        break;
    case kStartAddressPid:
        if (answer.Acknowledged()) {
            // The line can be missing, for instance after a full discovery has cleared the tree;
            // then neither the text nor the success message appears.
            QTreeWidgetItem* first = deviceItem_ != nullptr ? deviceItem_->child(0) : nullptr;
            if (first != nullptr && first->text(0).startsWith(kStartAddressPrefix)) {
                first->setText(0, kStartAddressPrefix + QString::number(StartAddress()));
                ShowMessage("IDC_RDMCHANGESUCCE");
            }
        } else {
            ShowMessage("IDC_RDMCHANGEERROR");
        }
        break;
    default:
        break;
    }
}

void CEditRdm::OnSelectionChanged(QTreeWidgetItem* item)
{
    const QString text = item != nullptr ? item->text(0) : QString();
    // The root and the info lines below a device have no such prefix. They switch off Change but
    // leave the last device as the target of SendToDevice.
    if (!text.startsWith(QStringLiteral("UID:"))) {
        change_->setEnabled(false);
        return;
    }
    bool ok = false;
    // Skips "UID:" and takes "0x" with 12 hex digits. From "UID:0x123401020304" the manufacturer
    // becomes 0x1234 and the device 0x01020304, the upper 16 and lower 32 bits of the value.
    const QString digits = text.mid(4, 14);
    const qulonglong value = digits.mid(2).toULongLong(&ok, 16);
    if (!ok || !digits.startsWith(QStringLiteral("0x")))
        return;
    deviceId_ = uint32_t(value);
    manufacturerId_ = uint16_t(value >> 32);
    deviceItem_ = item;
    SendToDevice(kGetCommand, kDeviceInfo, nullptr, 0);
    selectedUid_->setText(text);
    change_->setEnabled(true);
}

void CEditRdm::OnChange()
{
    const int address = startAddress_->value();
    if (lastRead_ >= 0 && !closed_ && address >= 1 && address <= 512) {
        // RDM sends the high byte first: address 300 is 0x012C and goes out as 0x01, 0x2C.
        const uint8_t data[2] = {uint8_t(address >> 8), uint8_t(address)};
        SendToDevice(kSetCommand, kStartAddressPid, data, 2);
    } else {
        startAddress_->setValue(1);
    }
}

void CEditRdm::OnIdentify()
{
    // Checking the box sends nothing by itself; the first command follows with the first timeout,
    // kBlinkMs later.
    if (identify_->isChecked() && !closed_)
        blink_->start();
    else
        blink_->stop();
}

void CEditRdm::OnBlink()
{
    // Alternates between 1 and 0, so identify is switched on and off in turn. Each command goes to
    // the device selected at that moment, so the blinking follows a new selection.
    const uint8_t state = blinkState_ == 1 ? 0 : 1;
    blinkState_ = state;
    SendToDevice(kSetCommand, kIdentifyDevice, &state, 1);
}
