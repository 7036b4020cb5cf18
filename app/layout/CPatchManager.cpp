/*
 * Runs a modal-style dialog that patches lighting fixtures into DMX universes through an engine
 * reached by JSON requests. The library tree, the form, the grid and the device list all end in
 * such requests, after which the occupancy tables and grid are reloaded from the engine. Tabs,
 * universe combo box, occupancy tables and added_ are parallel lists indexed by zero-based
 * universe, while requests and fixtures number universes from 1. Fixture ids recorded in added_
 * are deleted again unless OK set okFlag_ first. Timers start the first device scan, end the busy
 * window and check device addresses some time after patching.
 */
#include "layout/CPatchManager.h"

#include "kit/KitComboBox.h"
#include "kit/KitIds.h"
#include "kit/KitMessageBox.h"
#include "kit/KitResources.h"
#include "kit/KitSleeper.h"
#include "kit/KitTabStrip.h"
#include "kit/KitTimers.h"
#include "kit/KitToolBar.h"
#include "layout/ChannelRangePlanner.h"
#include "layout/CPatchListCtrl.h"
#include "client/IPatchSettings.h"
#include "client/IPanelObserver.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/ScanLibrary.h"
#include "client/UIDataServer.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QStringList>

#include <algorithm>

namespace {

QString Text(const char* key) { return LanguageTexts::Instance().GetText(key); }

// Creates a control with its id already set. The parent owns the widget, so nothing in this class
// deletes the controls made here.
template <typename W>
W* Make(QWidget* parent, int id)
{
    auto* widget = new W(parent);
    KitIds::Set(widget, id);
    return widget;
}

// Works on its own copy, so the caller's list keeps its order. The rollback compares two such
// lists, and sorting by id keeps a mere change of order in the engine's answer from counting as a
// difference.
std::vector<PatchFixtureQueries::Fixture> SortedById(std::vector<PatchFixtureQueries::Fixture> fixtures)
{
    std::sort(fixtures.begin(), fixtures.end(),
              [](const PatchFixtureQueries::Fixture& a, const PatchFixtureQueries::Fixture& b) { return a.id < b.id; });
    return fixtures;
}

}  // namespace

// Takes the snapshot for the rollback before anything can change the project. The order of the
// rest matters too: LayoutControls reads the grid's size, so the controls must exist, and
// CreateUniverseTabs must have appended the occupancy tables before LoadOccupancy fills them.
// ApplyLanguage comes last because it also captions the tabs.
CPatchManager::CPatchManager(UIDataServer& facade, IPatchSettings& settings, QWidget* parent,
                             const std::string& libraryPattern)
    : QDialog(parent), facade_(facade), settings_(settings), queries_(facade)
{
    modifiedAtOpen_ = facade_.IsModified();
    fixturesAtOpen_ = SortedById(queries_.AllFixtures());
    CreateControls();
    FillModelTree(libraryPattern);
    LayoutControls();
    CreateUniverseTabs();
    grid_->LoadOccupancy();
    grid_->Reload();
    ApplyLanguage();
    timers_->Start(kFirstScanTimer, 500);
    // Installed on the application, not on the dialog, since a key press goes first to the child
    // widget that has the focus. The destructor takes the filter off again.
    qApp->installEventFilter(this);
}

CPatchManager::~CPatchManager()
{
    qApp->removeEventFilter(this);
    // Closed some other way than OK: what was added goes again.
    if (!okFlag_)
        RollbackAddedFixtures();
}

// Builds the widgets without positions or captions, which LayoutControls and ApplyLanguage supply.
// Signals are connected at the end, so setting the initial values above does not run the handlers.
void CPatchManager::CreateControls()
{
    toolbar_ = new KitToolBar(this);
    toolbar_->LoadToolBar(kToolBarResource);
    // Commands arrive by id here, whereas ApplyLanguage sets the tooltips by button index. A
    // change to the toolbar's button order therefore touches the tooltip table but not this
    // switch.
    connect(toolbar_, &KitToolBar::CommandRequested, this, [this](int command) {
        switch (command) {
        case ID_SCAN_DEVICES: ShowScanAnimation(); break;
        case ID_DELETE_SELECTED: DeleteSelectedFixtures(); break;
        case ID_TEST_SELECTED: TestSelectedFixtures(); break;
        case ID_DELETE_UNIVERSE: DeleteAllFixturesOfUniverse(); break;
        default: break;
        }
    });
    // The one callback serves three timers, told apart by id in OnTimer.
    timers_ = new KitTimers([this](int id) { OnTimer(id); }, this);

    libraryBox_ = Make<QGroupBox>(this, IdLibraryBox);
    tree_ = new CPatchListCtrl(facade_, this);
    KitIds::Set(tree_, IdModelTree);
    rgbLabel_ = Make<QLabel>(this, IdRgbLabel);
    rgbLabel_->setText(QStringLiteral("RGB:"));
    modelLabel_ = Make<QLabel>(this, IdModelLabel);
    modelName_ = Make<QLineEdit>(this, IdModelName);
    modelName_->setReadOnly(true);
    universeLabel_ = Make<QLabel>(this, IdUniverseLabel);
    universeList_ = Make<KitComboBox>(this, IdUniverseList);
    firstChannelLabel_ = Make<QLabel>(this, IdFirstChannelLabel);
    firstChannel_ = Make<KitComboBox>(this, IdFirstChannelList);
    countLabel_ = Make<QLabel>(this, IdCountLabel);
    count_ = Make<QSpinBox>(this, IdCountEdit);
    count_->setRange(1, kUniverseChannels);
    count_->setValue(1);
    patch_ = Make<QPushButton>(this, IdPatchButton);
    ok_ = Make<QPushButton>(this, IdOkButton);
    cancel_ = Make<QPushButton>(this, IdCancelButton);
    devicesLabel_ = Make<QLabel>(this, IdDevicesLabel);
    devices_ = new CPatchListCtrl(facade_, this);
    KitIds::Set(devices_, IdDeviceList);
    // The device list uses the same class as the model tree, switched to another mode. Its items
    // hold a device uuid in Qt::UserRole, where the tree's items hold a model id.
    devices_->SetDeviceMode(true);
    // Device entries stand at the root; long ones scroll instead of being cut.
    devices_->setRootIsDecorated(false);
    devices_->setTextElideMode(Qt::ElideNone);
    devices_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    devices_->header()->setStretchLastSection(false);
    // A point smaller than the dialog, so that a full entry fits the column.
    QFont entryFont = devices_->font();
    entryFont.setPointSizeF(entryFont.pointSizeF() - 1);
    devices_->setFont(entryFont);
    devicePatch_ = Make<QPushButton>(this, IdDevicePatchButton);
    // The grid scrolls where the dialog is smaller than the screen it was made for.
    gridView_ = new QScrollArea(this);
    gridView_->setFrameShape(QFrame::NoFrame);
    grid_ = new CPatchGrid(facade_, gridView_);
    gridView_->setWidget(grid_);
    // The grid gets the dialog as its host, and both lists get the grid, so that a drop or click
    // can be turned into a patch at a channel.
    grid_->SetHost(this);
    tree_->SetGrid(grid_);
    devices_->SetGrid(grid_);
    tabs_ = new KitTabStrip(this);
    KitIds::Set(tabs_, IdTabStrip);

    // Enter never closes the dialog: no button is a default button.
    for (QPushButton* button : {patch_, ok_, cancel_, devicePatch_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The form stays disabled until OnModelSelected has found a model, because OnPatch sends
    // modelId_ and modelChannels_ as they stand.
    SetFormEnabled(false);

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CPatchManager::OnModelSelected);
    connect(firstChannel_, &KitComboBox::AboutToDropDown, this, &CPatchManager::OnFirstChannelDropDown);
    // Only activated is connected, which Qt emits for a user's choice and not for setCurrentIndex.
    // The tab handler can therefore set the combo box without being called back.
    connect(universeList_, &QComboBox::activated, this, &CPatchManager::OnUniverseListChanged);
    connect(patch_, &QPushButton::clicked, this, &CPatchManager::OnPatch);
    connect(devicePatch_, &QPushButton::clicked, this, &CPatchManager::PatchSelectedDevice);
    connect(ok_, &QPushButton::clicked, this, &CPatchManager::OnOkButton);
    // The same reject also serves Escape and the window's close button, as QDialog routes both
    // there, so the rollback has one common path.
    connect(cancel_, &QPushButton::clicked, this, &CPatchManager::reject);
    connect(tabs_, &KitTabStrip::TabSelected, this, &CPatchManager::OnUniverseTabSelected);
    connect(tabs_, &KitTabStrip::AddClicked, this, &CPatchManager::AddUniverseTab);
    connect(tabs_, &KitTabStrip::CloseClicked, this, &CPatchManager::CloseUniverseTab);
}

// Returns a reference to a static function object, so a caller can assign a replacement for the
// screen area. While it is empty, LayoutControls asks the primary screen. The setting is shared by
// all dialogs of this class and must be assigned before one is constructed to affect it.
std::function<QRect()>& CPatchManager::ScreenAreaSource()
{
    static std::function<QRect()> source;
    return source;
}

// Takes the smaller of the designed size and the area less the room kept for the window frame, for
// width and height separately. An empty area means that no screen is known and gives the designed
// size.
QSize CPatchManager::FittedSize(const QRect& area)
{
    if (area.isEmpty())
        return {kWidth, kHeight};
    return {std::min(kWidth, area.width() - kFrameRoomX), std::min(kHeight, area.height() - kFrameRoomY)};
}

void CPatchManager::LayoutControls()
{
    QRect area;
    if (ScreenAreaSource())
        area = ScreenAreaSource()();
    else if (const QScreen* screen = QApplication::primaryScreen())
        area = screen->availableGeometry();
    // A screen smaller than the dialog gets a dialog that fits it: first the device list
    // gives up width, then the grid scrolls in what is left; a lower dialog shortens the
    // tree, the grid and the device list, and the controls below them move up.
    const QSize size = FittedSize(area);
    setFixedSize(size);
    // Half of the space left over, with the frame counted in, goes to the left and top. The lower
    // bound of 0 keeps the title bar on the screen when nothing is left over.
    if (!area.isEmpty())
        move(area.left() + std::max(0, (area.width() - size.width() - kFrameRoomX) / 2),
             area.top() + std::max(0, (area.height() - size.height() - kFrameRoomY) / 2));
    toolbar_->setGeometry(0, 0, size.width(), toolbar_->LayoutHeight());
    // The height lost against the design, 0 on a large enough screen. Stretching parts subtract it
    // from their height, the parts below them from their y. With up = 40 the tree is 288 high
    // instead of 328 and the model label moves from 449 to 409, so the gaps between them stay as
    // designed.
    const int up = kHeight - size.height();
    struct Place {
        QWidget* window;
        int x, y, w, h;
    };
    const Place places[] = {
        {libraryBox_, 11, 36, 305, 549 - up},   {tree_, 12, 62, 302, 328 - up},
        // The labels are wide enough for "Number of fixtures"; the fields end inside the box.
        {rgbLabel_, 14, 418 - up, 294, 20},     {modelLabel_, 27, 449 - up, 124, 22},
        {modelName_, 155, 449 - up, 146, 23},   {universeLabel_, 27, 476 - up, 124, 22},
        {universeList_, 155, 475 - up, 146, 23}, {firstChannelLabel_, 27, 502 - up, 124, 22},
        {firstChannel_, 155, 500 - up, 146, 23}, {countLabel_, 27, 526 - up, 124, 22},
        {count_, 155, 525 - up, 146, 23},       {patch_, 11, 592 - up, 305, 26},
    };
    for (const Place& p : places)
        p.window->setGeometry(p.x, p.y, p.w, p.h);
    // The device column widens towards the grid until the longest entry (a full uuid,
    // bound) fits beside its icon; its right edge stays. Where even its narrowest leaves
    // the grid too little room, the grid scrolls.
    const QSize grid = grid_->size();
    // Measured with the largest 32-bit uuid and a four-digit address plus the bound mark. This
    // needs the smaller font from CreateControls to be set already; the extra 44 leaves room
    // beside the text.
    const int longest = devices_->fontMetrics().horizontalAdvance(DeviceEntryText(0xFFFFFFFFu, 512, true));
    const int deviceWidth = std::max(kDeviceWidth, longest + 44);
    const int deviceRight = width() - 9;
    // Starts the column 9 pixels right of the grid where that lies within its limits. The inner
    // min keeps it at least kDeviceWidth wide, even over the grid's space, and the outer max stops
    // it from growing beyond deviceWidth.
    const int deviceLeft = std::max(std::min(kGridLeft + grid.width() + 9, deviceRight - kDeviceWidth),
                                    deviceRight - deviceWidth);
    gridView_->setGeometry(kGridLeft, kGridTop, std::min(grid.width(), deviceLeft - 9 - kGridLeft),
                           grid.height() - up);
    tabs_->setGeometry(kGridLeft, kGridTop - 22, gridView_->width(), 22);
    // QRect::right() is left + width - 1, so the 1 gives the true edge. OK and Cancel hang on the
    // visible edge of the scroll area and not on the grid, which may be wider.
    const int gridRight = gridView_->geometry().right() + 1;
    ok_->setGeometry(gridRight - 219, 590 - up, 90, 26);
    cancel_->setGeometry(gridRight - 105, 590 - up, 90, 26);
    devices_->setGeometry(deviceLeft, 59, deviceRight - 1 - deviceLeft, 528 - up);
    devicePatch_->setGeometry(deviceLeft, 592 - up, deviceRight - deviceLeft, 26);
    devicesLabel_->setGeometry(deviceLeft, 38, deviceRight - 1 - deviceLeft, 20);
    // The box frames the tree and the form; the controls lie over it.
    libraryBox_->lower();
}

// Scans the library and turns its flat sequence of files into a two-level tree. A folder item is
// made whenever the folder name differs from the previous one, so files of one folder must arrive
// one after another to share a single item.
void CPatchManager::FillModelTree(const std::string& libraryPattern)
{
    ScanLibrary library(libraryPattern);
    library.ScanFolders();
    library.ScanFiles();
    std::string lastFolder;
    // Needed besides lastFolder because a first folder with an empty name would equal the initial
    // string, and its files would then get a null parent.
    bool haveFolder = false;
    QTreeWidgetItem* folderItem = nullptr;
    library.ForEach([&](const std::string& folder, const std::string& file, std::vector<int> values) {
        if (!haveFolder || folder != lastFolder) {
            folderItem = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(folder)));
            folderItem->setIcon(0, KitResources::Icon(466));
            // Folders carry 0 as their model id, the same value that a file without any values
            // gets below.
            folderItem->setData(0, Qt::UserRole, 0);
            lastFolder = folder;
            haveFolder = true;
        }
        // Cuts the last four characters, a dot and a three-letter extension: "spot.abc" becomes
        // "spot". A name shorter than four characters gives an empty caption, since substr would
        // otherwise get a wrapped-around length.
        const std::string name = file.size() >= 4 ? file.substr(0, file.size() - 4) : std::string();
        auto* item = new QTreeWidgetItem(folderItem, QStringList(QString::fromStdString(name)));
        item->setIcon(0, KitResources::Icon(330));
        item->setData(0, Qt::UserRole, values.empty() ? 0 : values[0]);
    });
    tree_->expandAll();
}

// Picks the number of tabs: the saved count, or the default if that is below 1, raised to the
// highest universe in use and capped at kMaxUniverses. A saved count of 2 with a fixture in
// universe 5 gives 5 tabs, provided the cap allows it.
void CPatchManager::CreateUniverseTabs()
{
    int n = settings_.UniverseCount();
    if (n < 1)
        n = kDefaultUniverses;
    // Every universe that holds a fixture gets its tab.
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures())
        n = std::max(n, f.universe);
    n = std::min(n, kMaxUniverses);
    for (int i = 0; i < n; ++i)
        AppendUniverse();
    universeList_->setCurrentIndex(0);
    tabs_->Select(0);
}

// Extends the four parallel lists together. They must keep equal lengths, because a universe index
// taken from one is used in the others. The count is read before the tab is added, so n is the new
// zero-based index and n + 1 the number shown.
void CPatchManager::AppendUniverse()
{
    const int n = UniverseCount();
    tabs_->AddTab(Text("IDC_STATICUNIVERSE") + QString::number(n + 1), n);
    added_.push_back(EmptyIdSlots());
    grid_->Logic().occupancy.push_back(EmptyOccupancy());
    universeList_->addItem(QStringLiteral("DMX universe%1").arg(n + 1));
}

// Sets the captions anew from the language table and changes no other state. Tab captions are
// rewritten in place, so their number and data stay.
void CPatchManager::ApplyLanguage()
{
    // The position in this array is the button's index in the toolbar, so the order here must
    // follow that of the toolbar's buttons.
    const char* tips[4] = {"ID_SCAN_FIXTURE", "ID_PATCHDELFIXTURE", "ID_TEST_FIXTURE", "ID_PATCHDELALLFIXTURE"};
    for (int i = 0; i < 4; ++i)
        toolbar_->SetButtonTooltip(i, Text(tips[i]));
    libraryBox_->setTitle(Text("IDC_STATICLIB"));
    modelLabel_->setText(Text("IDC_STATICMODE"));
    universeLabel_->setText(Text("IDC_STATICUNIVERSE"));
    firstChannelLabel_->setText(Text("IDC_STATICFIRSTCH"));
    countLabel_->setText(Text("IDC_STATICNUMBER"));
    devicePatch_->setText(Text("IDC_PATCHUUID"));
    patch_->setText(Text("IDC_PATCHUUID"));
    setWindowTitle(Text("IDD_PATCHMANAGER"));
    ok_->setText(Text("IDC_OK"));
    cancel_->setText(Text("IDC_CANCEL"));
    devicesLabel_->setText(Text("IDC_STATICUUIDS"));
    for (int k = 0; k < tabs_->Count(); ++k)
        tabs_->SetCaption(k, Text("IDC_STATICUNIVERSE") + QString::number(k + 1));
    // The controls that a label only stands beside, and those without a caption.
    const LanguageTexts& texts = LanguageTexts::Instance();
    tree_->setAccessibleName(texts.GetName("IDC_STATICLIB"));
    modelName_->setAccessibleName(texts.GetName("IDC_STATICMODE"));
    universeList_->setAccessibleName(texts.GetName("IDC_STATICUNIVERSE"));
    firstChannel_->setAccessibleName(texts.GetName("IDC_STATICFIRSTCH"));
    count_->setAccessibleName(texts.GetName("IDC_STATICNUMBER"));
    devices_->setAccessibleName(texts.GetName("IDC_STATICUUIDS"));
    // Both patch buttons show the same caption, so this one gets a name of its own for screen
    // readers.
    devicePatch_->setAccessibleName(texts.GetName("ACC_PATCH_DEVICE"));
    grid_->setAccessibleName(texts.GetName("ID_UNIVERSECHANNEL"));
    tabs_->SetButtonNames(texts.GetName("ACC_ADD_UNIVERSE"), texts.GetName("ACC_CLOSE_UNIVERSE"));
}

void CPatchManager::Message(const char* key)
{
    KitMessageBox::Show(this, Text(key), KitMessageBox::Ok, LanguageTexts::Instance().GetLanguageId());
}

void CPatchManager::SetFormEnabled(bool enabled)
{
    // The list type is spelled out because the pointers have different classes and no common type
    // could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{universeList_, firstChannel_, count_, patch_})
        w->setEnabled(enabled);
}

// Reads the index stored with the tab, not its position, which is why CloseUniverseTab must
// rewrite that data. With no tab selected the first universe counts as shown.
int CPatchManager::ShownUniverse() const
{
    const int selected = tabs_->Selected();
    return selected < 0 ? 0 : tabs_->Data(selected).toInt();
}

// Makes the chosen model the one that OnPatch will use and proposes a channel for it. An empty
// selection or an item with id -1 leaves the form and the last model untouched; an id unknown to
// the engine disables the form.
void CPatchManager::OnModelSelected()
{
    const QList<QTreeWidgetItem*> items = tree_->selectedItems();
    if (items.isEmpty())
        return;
    const int d = CPatchListCtrl::ItemModelId(items.first());
    if (d == -1)
        return;
    PatchFixtureQueries::Model model;
    if (!queries_.GetModel(d, model)) {
        SetFormEnabled(false);
        return;
    }
    modelId_ = model.id;
    modelChannels_ = model.channelCount;
    SetFormEnabled(true);
    // Must follow the assignment of modelChannels_, since the search looks for room for that many
    // channels.
    FindFirstFreeChannel();
    modelName_->setText(model.name);
}

// Proposes a start channel in the shown universe for the current model. Where nothing is found,
// the field keeps its old text. Entry 0 is overwritten, not added to, as the full list is built
// only when the box drops down.
void CPatchManager::FindFirstFreeChannel()
{
    const int u = ShownUniverse();
    const auto& tables = grid_->Logic().occupancy;
    if (u < 0 || u >= static_cast<int>(tables.size()))
        return;
    const int first = ChannelRangePlanner::FirstFreeChannel(tables[u], modelChannels_);
    if (first > 0) {
        const QString text = QString::number(first);
        if (firstChannel_->count() == 0)
            firstChannel_->addItem(text);
        else
            firstChannel_->setItemText(0, text);
        firstChannel_->setCurrentIndex(0);
    }
}

// Rebuilds the choices on each opening, so they follow what has been patched since. It looks at
// the universe chosen in the form, which the tab handlers keep equal to the shown tab.
void CPatchManager::OnFirstChannelDropDown()
{
    const int u = universeList_->currentIndex();
    const auto& tables = grid_->Logic().occupancy;
    firstChannel_->clear();
    if (u < 0 || u >= static_cast<int>(tables.size()))
        return;
    firstChannel_->addItems(ChannelRangePlanner::FreeChannelTexts(tables[u]));
    firstChannel_->setCurrentIndex(0);
}

// Patches count_ fixtures of the current model in one request. The planner settles the first
// channel and how many fixtures go in; the engine's ids are kept for the rollback. The button is
// disabled and shows a waiting text while this runs, so both exits of the branch below must reach
// the lines that restore it.
void CPatchManager::OnPatch()
{
    patch_->setEnabled(false);
    patch_->setText(Text("IDC_PATCLATER"));
    const int u = universeList_->currentIndex();
    auto& tables = grid_->Logic().occupancy;
    const int first = ChannelRangePlanner::ParseFirstChannel(firstChannel_->currentText());
    ChannelRangePlanner::Batch batch;
    if (u >= 0 && u < static_cast<int>(tables.size()) && first > 0)
        batch = ChannelRangePlanner::PlanBatch(tables[u], first, modelChannels_, count_->value());
    else
        batch.message = ChannelRangePlanner::NoRoom;  // no channel typed, or no universe
    if (batch.count == 0) {
        Message("ID_PATCH_UNIVE");
    } else {
        // Only a notice: the batch planned by PlanBatch is still sent, with its own first channel
        // and count, which may differ from those entered.
        if (batch.message == ChannelRangePlanner::ChannelsTaken)
            Message("ID_PATCH_CHANNEL");
        // Shows the number really planned, so that the form agrees with the request.
        count_->setValue(batch.count);
        JsonRequest request;
        request.AddInt("universe_id", u + 1);
        request.AddInt("first_dmx_channel", batch.firstChannel);
        request.AddInt("model_id", modelId_);
        request.AddInt("count", batch.count);
        std::vector<int> ids;
        facade_.Send("AddFixtureBatch", request, [&](EventData* reply) { reply->GetIntArray("ids", ids); });
        FixtureIdSlots& added = added_.at(u);
        for (int id : ids)
            if (!PutIdInFirstFreeSlot(added, id))
                break;
        // Whatever the engine took or refused, the tables follow it.
        RefreshFromEngine();
        // Runs after the refresh so that the proposal sees the channels just taken.
        FindFirstFreeChannel();
    }
    patch_->setEnabled(true);
    patch_->setText(Text("IDC_PATCHUUID"));
}

// Reads the occupancy tables and the grid's content from the engine again and repaints. Calling
// this after a change avoids keeping local tables in step by hand.
void CPatchManager::RefreshFromEngine()
{
    grid_->LoadOccupancy();
    grid_->Reload();
    grid_->update();
}

// Brings grid, selection, combo box and proposed channel over to the shown universe. The selection
// is cleared because its ids belong to the universe that was shown before, and Delete would
// otherwise act on fixtures no longer visible.
void CPatchManager::OnUniverseTabSelected()
{
    const int u = ShownUniverse();
    grid_->Logic().universeIndex = u;
    grid_->Logic().ClearSelection();
    grid_->Reload();
    grid_->update();
    universeList_->setCurrentIndex(u);
    FindFirstFreeChannel();
}

void CPatchManager::OnUniverseListChanged(int index)
{
    if (index < 0 || index >= tabs_->Count())
        return;
    {
        // Select would emit TabSelected and run the handler by itself. With the signal blocked,
        // the direct call below runs it exactly once, even if the tab was already selected.
        const QSignalBlocker quiet(tabs_);
        tabs_->Select(index);
    }
    OnUniverseTabSelected();
}

void CPatchManager::AddUniverseTab()
{
    if (tabs_->Count() >= kMaxUniverses) {
        Message("ID_OUTMAXUNIVERSENUM");
        return;
    }
    AppendUniverse();
}

// Answers from the occupancy table, where 0 marks a free channel, so it is only as current as the
// last LoadOccupancy. An index outside the tables counts as empty.
bool CPatchManager::UniverseHasFixtures(int universeIndex) const
{
    const auto& tables = grid_->Logic().occupancy;
    if (universeIndex < 0 || universeIndex >= static_cast<int>(tables.size()))
        return false;
    const OccupancyTable& table = tables[universeIndex];
    return std::any_of(table.begin(), table.end(), [](int slot) { return slot != 0; });
}

// Removes the shown universe if it is empty and moves the later ones down by one. The first
// universe stays: with fixtures it gives the message, empty it is left without one.
void CPatchManager::CloseUniverseTab()
{
    const int u = ShownUniverse();
    if (UniverseHasFixtures(u)) {
        Message("ID_PATCHMANAGER_MSG");
        return;
    }
    if (u == 0)
        return;
    {
        // Keeps the tab handler from running while the lists have different lengths; it is called
        // by hand once they agree again.
        const QSignalBlocker quiet(tabs_);
        tabs_->RemoveTab(tabs_->Selected());
    }
    universeList_->removeItem(u);
    DeleteAddedFixturesOfUniverse(u);
    added_.erase(added_.begin() + u);
    auto& tables = grid_->Logic().occupancy;
    tables.erase(tables.begin() + u);
    // The engine must have the new numbers before RefreshFromEngine below, or the later fixtures
    // would be loaded into the wrong tables.
    RenumberUniverses(u);
    // From u onwards the captions and stored indices are one too high. If the second of four tabs
    // is closed, u is 1 and the remaining tabs at positions 1 and 2 get data 1 and 2 again, in
    // place of 2 and 3.
    for (int k = u; k < tabs_->Count(); ++k) {
        tabs_->SetCaption(k, Text("IDC_STATICUNIVERSE") + QString::number(k + 1));
        tabs_->SetData(k, k);
        universeList_->setItemText(k, QStringLiteral("DMX universe%1").arg(k + 1));
    }
    RefreshFromEngine();
    OnUniverseTabSelected();
}

void CPatchManager::DeleteAddedFixturesOfUniverse(int universeIndex)
{
    DeleteFixtureIds(added_.at(universeIndex));
}

// Takes the zero-based index of the removed universe and lowers the number of each fixture behind
// it. For index 1, the removed universe 2, a fixture in universe 3 goes to 2 while those in 1
// stay.
void CPatchManager::RenumberUniverses(int universeIndex)
{
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        if (f.universe <= universeIndex + 1)
            continue;
        JsonRequest request;
        request.AddInt("id", f.id);
        request.AddInt("universe_id", f.universe - 1);
        facade_.Send("UpdateFixture", request);
    }
}

// Skips free slots, marked -1, and frees each slot after the delete, so a second pass or the
// rollback does not send the same id again.
void CPatchManager::DeleteFixtureIds(FixtureIdSlots& ids)
{
    for (int& id : ids) {
        if (id == -1)
            continue;
        queries_.DeleteFromProject(id);
        id = -1;
    }
}

// Lets the delete go on without a question when nothing uses the fixtures. Otherwise it lists the
// scenes, groups, areas and rectangles concerned and returns true only for Yes. It changes nothing
// itself.
bool CPatchManager::MayDeleteWithWhatUsesThem(const std::vector<int>& fixtureIds)
{
    const PatchFixtureQueries::Uses uses = queries_.UsesOf(fixtureIds);
    if (uses.Empty())
        return true;
    const LanguageTexts& texts = LanguageTexts::Instance();
    QStringList items;
    // The form of arg with two strings fills both places in one pass, so a scene name that happens
    // to contain "%2" is not taken for the place of the area.
    for (const auto& s : uses.scenes)
        items.append(texts.GetText("ID_PATCH_DELETE_EFFECTS").arg(s.scene, s.area).arg(s.effects));
    for (const auto& g : uses.groups)
        items.append(texts.GetText("ID_PATCH_DELETE_GROUP").arg(g.name, g.area));
    for (const QString& a : uses.areas)
        items.append(texts.GetText("ID_PATCH_DELETE_AREA").arg(a));
    for (const auto& r : uses.rects)
        items.append(texts.GetText("ID_PATCH_DELETE_RECT").arg(r.name, r.area));
    // A long list is cut so that the question keeps to the screen.
    constexpr qsizetype kMaxItems = 12;
    QStringList lines{texts.GetText("ID_PATCH_DELETE_ASK").arg(fixtureIds.size())};
    for (qsizetype i = 0; i < std::min(items.size(), kMaxItems); ++i)
        lines.append(QStringLiteral("- ") + items[i]);
    // With 15 entries, 12 are listed and this line reports the other 3.
    if (items.size() > kMaxItems)
        lines.append(QStringLiteral("- ") + texts.GetText("ID_PATCH_DELETE_MORE").arg(items.size() - kMaxItems));
    const QString text = lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + texts.GetText("ID_PATCH_DELETE_CONFIRM");
    return KitMessageBox::Show(this, text, KitMessageBox::YesNo, texts.GetLanguageId(), KitMessageBox::Question) ==
           KitMessageBox::AnswerYes;
}

// Deletes the grid's selection and returns false only if the user refused, which
// DeleteAllFixturesOfUniverse relies on. An empty selection asks nothing and still returns true.
bool CPatchManager::DeleteSelectedFixtures()
{
    std::vector<int> chosen;
    for (int id : grid_->Logic().selection)
        if (id != -1)
            chosen.push_back(id);
    if (!chosen.empty() && !MayDeleteWithWhatUsesThem(chosen))
        return false;
    for (int& id : grid_->Logic().selection) {
        if (id == -1)
            continue;
        PatchFixtureQueries::Fixture f;
        // Read before the delete, as the uuid and address are needed afterwards to release the
        // device and the engine no longer has the fixture then.
        const bool known = queries_.GetFixture(id, f);
        queries_.DeleteFromProject(id);
        id = -1;
        // The device of a deleted fixture is no longer bound.
        if (known && f.uuid != -1)
            AssignDeviceAddress(static_cast<uint32_t>(f.uuid), f.addr, false);
    }
    grid_->Logic().selectionCount = 0;
    RefreshFromEngine();
    FindFirstFreeChannel();
    return true;
}

// Puts the fixtures of the shown universe into the selection and lets DeleteSelectedFixtures do
// the rest, so the question and the release of devices are the same for both commands. The number
// of slots bounds how many one call can take.
void CPatchManager::DeleteAllFixturesOfUniverse()
{
    const int universe = ShownUniverse() + 1;
    FixtureIdSlots& selection = grid_->Logic().selection;
    const FixtureIdSlots selected = selection;
    size_t next = 0;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures())
        if (f.universe == universe && next < selection.size())
            selection[next++] = f.id;
    // Refused: the selection stays what the user had chosen.
    if (!DeleteSelectedFixtures())
        selection = selected;
}

// Keeps the changes. The fixtures go into the global area before observers are told, so these find
// the finished state. okFlag_ is set before the dialog closes, because reject and the destructor
// both undo the additions while it is false.
void CPatchManager::OnOkButton()
{
    queries_.PutAllFixturesIntoGlobalArea();
    facade_.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    settings_.SetUniverseCount(tabs_->Count());
    settings_.Save();
    okFlag_ = true;
    accept();
}

// Deletes the fixtures still recorded in added_. Cancel reaches this through reject and then again
// through the destructor; rolledBack_ makes the second call do nothing.
void CPatchManager::RollbackAddedFixtures()
{
    if (rolledBack_)
        return;
    rolledBack_ = true;
    for (FixtureIdSlots& ids : added_) {
        for (int& id : ids) {
            if (id == -1)
                continue;
            DeleteFixture(id);
            id = -1;
        }
    }
    // Done before the comparison below, so that the fixtures are compared in the state in which
    // they are left. If they equal the snapshot, the project gets back the modified state it had
    // at opening, which may itself be true.
    queries_.PutAllFixturesIntoGlobalArea();
    // What was added went again; only fixtures deleted, moved or bound meanwhile count.
    if (SortedById(queries_.AllFixtures()) == fixturesAtOpen_)
        facade_.ChangesUndone(modifiedAtOpen_);
    facade_.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
}

void CPatchManager::reject()
{
    if (!okFlag_)
        RollbackAddedFixtures();
    QDialog::reject();
}

// Other keys go on to QDialog, which among other things turns Escape into reject.
void CPatchManager::keyPressEvent(QKeyEvent* event)
{
    // Enter presses OK or Cancel when it has the focus and closes the dialog no other way.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        if (focusWidget() == ok_ || focusWidget() == cancel_)
            static_cast<QPushButton*>(focusWidget())->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sees the events of the whole application and keeps only Delete for widgets whose window is this
// dialog; message boxes are windows of their own and are left alone. Accepting ShortcutOverride
// makes Qt deliver the key as a normal press instead of running a shortcut, and only that press
// deletes. Returning true ends delivery, so text fields here never get the key.
bool CPatchManager::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key anywhere in the dialog deletes the grid's selected fixtures.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->window() == this) {
            if (event->type() == QEvent::KeyPress)
                DeleteSelectedFixtures();
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Adds one fixture of the named model at a point of the grid and returns its id, or -1 if the
// point hits no channel, the model is unknown, no room is found or the engine refuses. The id goes
// back to the caller; neither added_ nor the occupancy table is written here, only the grid's
// record list.
int CPatchManager::PatchModelAtCursor(const QString& modelName, QPoint point, int deviceUuid)
{
    const int u = ShownUniverse();
    const int channel = PatchGridLogic::ChannelAtPoint(point, grid_->size());
    if (channel == -1)
        return -1;
    PatchFixtureQueries::Model model;
    if (!queries_.FindModelByName(modelName, model))
        return -1;
    int id = -1;
    const auto& tables = grid_->Logic().occupancy;
    const int end = u < static_cast<int>(tables.size())
                        ? ChannelRangePlanner::FindRunEnd(tables[u], channel - 1, model.channelCount)
                        : -1;
    if (end >= 0) {
        // FindRunEnd works with zero-based indices, addresses start at 1. For four channels ending
        // at index 9 the address is 9 - 4 + 2 = 7, covering channels 7 to 10; the record below
        // then gets first 6 and last 9.
        const int addr = end - model.channelCount + 2;
        JsonRequest request;
        request.AddInt("id", -1);
        request.AddInt("universe_id", u + 1);
        request.AddInt("addr", addr);
        request.AddInt("model_id", model.id);
        request.AddInt("uuid", deviceUuid);
        const int result = facade_.Send("AddFixture", request, [&](EventData* reply) { id = reply->GetInt("id"); });
        // A reply may have set an id even though the request failed; the result code decides.
        if (result != 0)
            id = -1;
        if (id != -1) {
            PatchRecord record;
            record.fixtureId = id;
            record.first = addr - 1;
            record.last = addr + model.channelCount - 2;
            record.modelId = model.id;
            record.deviceUuid = static_cast<uint32_t>(deviceUuid);
            record.modelName = model.name;
            grid_->Logic().records.push_back(record);
        }
    }
    FindFirstFreeChannel();
    grid_->update();
    return id;
}

void CPatchManager::DeleteFixture(int fixtureId)
{
    JsonRequest request;
    request.AddInt("id", fixtureId);
    facade_.Send("DelFixture", request);
}

// Gives direct access to the rollback list of the shown universe, so ids written through it are
// deleted if the dialog is not closed by OK. The reference is valid only until a universe is added
// or removed.
FixtureIdSlots& CPatchManager::AddedFixturesOfShownUniverse() { return added_.at(ShownUniverse()); }

void CPatchManager::GridChanged() { FindFirstFreeChannel(); }

// Reads the address back out of an entry's text. In "uuid:1A2B(addr:0017)" the marker starts at 10
// and the bracket stands at 19, so four characters from 15 are read and give 17. A missing marker
// or bracket, or a bracket before the number, gives 0, which PatchSelectedDevice refuses.
int CPatchManager::ParseDeviceAddress(const QString& text)
{
    const QByteArray narrow = text.toUtf8();
    const int p = narrow.indexOf("addr:");
    const int q = narrow.indexOf(')');
    if (p < 0 || q < p + 5)
        return 0;
    // As atoi reads it: leading digits, nothing gives 0.
    return std::atoi(narrow.mid(p + 5, q - p - 5).constData());
}

// Uuid 0x1A2B at address 17 gives "uuid:1A2B(addr:0017)", followed by "-(added)" when bound. The
// text is also data: ParseDeviceAddress looks for "addr:" and the bracket, and PatchSelectedDevice
// for "added", so the format and these readers must change together.
QString CPatchManager::DeviceEntryText(uint32_t uuid, int addr, bool bound)
{
    return QStringLiteral("uuid:%1(addr:%2)%3")
        .arg(QString::number(uuid, 16).toUpper())
        .arg(addr, 4, 10, QLatin1Char('0'))
        .arg(bound ? QStringLiteral("-(added)") : QString());
}

// Rebuilds the device list from the devices now online and marks those whose uuid a fixture in the
// project holds. If the query brings no arrays, the list ends up empty.
void CPatchManager::RefreshDeviceList()
{
    // The devices are read through the USB light link, which nothing else opens; it is
    // opened afresh each time, so that a controller plugged in again is reached.
    if (facade_.connectType == kConnectUsb)
        facade_.Magic("DmxLightConnect", nullptr);
    std::vector<int> uuids, addrs;
    facade_.Send("DmxLightQueryOnlineDevice", "", [&](EventData* reply) {
        reply->GetIntArray("uuids", uuids);
        reply->GetIntArray("addrs", addrs);
    });
    std::vector<int> bound;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures())
        if (f.uuid != -1)
            bound.push_back(f.uuid);
    devices_->clear();
    // The two arrays are matched by position; a surplus in the longer one is ignored.
    for (size_t k = 0; k < uuids.size() && k < addrs.size(); ++k) {
        const auto uuid = static_cast<uint32_t>(uuids[k]);
        const bool isBound = std::find(bound.begin(), bound.end(), uuids[k]) != bound.end();
        auto* item = new QTreeWidgetItem(devices_, QStringList(DeviceEntryText(uuid, addrs[k], isBound)));
        item->setData(0, Qt::UserRole, QVariant::fromValue(uuid));
        item->setIcon(0, KitResources::Icon(418));
    }
}

// Does nothing in demo mode or without a connected device. The list is already filled when the
// busy window opens, so the window only shows the user that a scan took place.
void CPatchManager::ShowScanAnimation()
{
    if (facade_.connectType == kConnectDemo || !facade_.deviceConnected)
        return;
    RefreshDeviceList();
    // Must be started before exec, which returns only once OnTimer has called accept on the busy
    // window.
    timers_->Start(kScanTimer, 100);
    // The flags are passed on because setParent without them would reset them and turn the window
    // into an embedded child.
    busy_.setParent(this, busy_.windowFlags());
    busy_.placement = QRect(mapToGlobal(QPoint(0, 0)), size());
    busy_.exec();
}

// The scan timers are stopped as they fire, which makes them single-shot. The check timer is
// stopped at the end of CheckDeviceAddresses.
void CPatchManager::OnTimer(int id)
{
    if (id == kScanTimer) {
        timers_->Stop(kScanTimer);
        busy_.accept();
    } else if (id == kFirstScanTimer) {
        timers_->Stop(kFirstScanTimer);
        ShowScanAnimation();
    } else if (id == kCheckTimer) {
        CheckDeviceAddresses();
    }
}

// Patches the chosen device as an "rgbw" fixture at the address that the device itself reports, in
// the shown universe. The channels must all be free, as the address is not shifted to find room.
// An entry already marked as bound is left alone.
void CPatchManager::PatchSelectedDevice()
{
    const QTreeWidgetItem* item = devices_->currentItem();
    if (!item)
        return;
    const QString text = item->text(0);
    const int addr = ParseDeviceAddress(text);
    const uint32_t uuid = item->data(0, Qt::UserRole).toUInt();
    const int u = ShownUniverse();
    if (text.contains(QStringLiteral("added")))
        return;
    PatchFixtureQueries::Model rgbw;
    auto& tables = grid_->Logic().occupancy;
    // Without an "rgbw" model, or with an address whose channels do not fit, nothing is patched.
    bool fits = queries_.FindModelByName(QStringLiteral("rgbw"), rgbw) && rgbw.channelCount > 0 && addr >= 1 &&
                addr + rgbw.channelCount - 1 <= kUniverseChannels && u < static_cast<int>(tables.size());
    // Tests each channel the fixture would cover and stops at the first one taken. With addr 7 and
    // a four-channel model these are the table indices 6 to 9. The range checks above come first,
    // since the index would otherwise leave the table.
    for (int channel = addr; fits && channel <= addr + rgbw.channelCount - 1; ++channel)
        fits = tables[u][channel - 1] == 0;
    if (fits) {
        JsonRequest request;
        request.AddInt("id", -1);
        request.AddInt("universe_id", u + 1);
        request.AddInt("model_id", rgbw.id);
        request.AddInt("uuid", static_cast<int>(uuid));
        request.AddInt("addr", addr);
        facade_.Send("AddFixture", request);
        AssignDeviceAddress(uuid, addr, true);
        RefreshFromEngine();
    }
    FindFirstFreeChannel();
    grid_->update();
}

// Sends the address to a listed device, reads the devices back and rewrites the entry. patched
// says whether a fixture now holds the device: true allows the bound mark and starts the later
// check, false clears the mark. With an empty list nothing happens at all; a device missing from a
// filled list is sent nothing.
void CPatchManager::AssignDeviceAddress(uint32_t uuid, int addr, bool patched)
{
    if (devices_->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* entry = nullptr;
    for (int i = 0; i < devices_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = devices_->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toUInt() == uuid) {
            entry = item;
            break;
        }
    }
    // Starts from what the caller wants and can only fall to false: when the assignment or the
    // query fails, or when the device reports another address. A device absent from a successful
    // answer does not change it.
    bool bound = patched;
    if (entry) {
        JsonRequest request;
        request.AddInt("uuid", static_cast<int>(uuid));
        request.AddInt("addr", addr);
        if (facade_.Send("DmxQControllerAssignAddr", request) != 0) {
            bound = false;
        } else {
            KitSleeper::Sleep(200);
            facade_.Send("DmxQControllerEnableDecode", "{\"scene_index\":-1}");
            KitSleeper::Sleep(100);
            facade_.Send("DmxQControllerDisableDecode", "{}");
            std::vector<int> uuids, addrs;
            const int result = facade_.Send("DmxLightQueryOnlineDevice", "", [&](EventData* reply) {
                reply->GetIntArray("uuids", uuids);
                reply->GetIntArray("addrs", addrs);
            });
            if (result != 0) {
                bound = false;
            } else {
                for (size_t k = 0; k < uuids.size() && k < addrs.size(); ++k)
                    if (static_cast<uint32_t>(uuids[k]) == uuid && addrs[k] != addr)
                        bound = false;
            }
        }
    }
    // Started only when patching. CheckDeviceAddresses calls this method with false, so a check
    // does not set off the next one.
    if (patched)
        timers_->Start(kCheckTimer, 5000);
    if (entry)
        entry->setText(0, DeviceEntryText(uuid, addr, bound));
}

// Binds the chosen device to the fixture under the point. Nothing happens if there is no fixture,
// if it already has a device or if no entry is chosen. The device is then given the fixture's
// address, not the other way round.
void CPatchManager::LinkDeviceAtCursor(QPoint point)
{
    const int channel = PatchGridLogic::ChannelAtPoint(point, grid_->size());
    if (channel == -1)
        return;
    const int universe = ShownUniverse() + 1;
    PatchFixtureQueries::Fixture target;
    bool found = false;
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        // Both ends count: a fixture at 7 with four channels is hit by 7 to 10. The loop runs on
        // after a hit, so among overlapping fixtures the last one is taken.
        if (f.universe == universe && channel >= f.addr && channel <= f.addr + f.channelCount - 1) {
            target = f;
            found = true;
        }
    }
    const QTreeWidgetItem* entry = devices_->currentItem();
    if (!found || target.uuid != -1 || !entry)
        return;
    const uint32_t device = entry->data(0, Qt::UserRole).toUInt();
    if (device == PatchRecord::kNoDevice)
        return;
    JsonRequest request;
    request.AddInt("id", target.id);
    request.AddInt("uuid", static_cast<int>(device));
    facade_.Send("UpdateFixture", request);
    AssignDeviceAddress(device, target.addr, true);
    grid_->Reload();
    grid_->update();
}

// Compares the address each bound device reports with that of its fixture and separates those that
// differ. A device that does not answer keeps its fixture, so unplugging one for a while does not
// unbind it.
void CPatchManager::CheckDeviceAddresses()
{
    std::vector<int> uuids, addrs;
    facade_.Send("DmxLightQueryOnlineDevice", "", [&](EventData* reply) {
        reply->GetIntArray("uuids", uuids);
        reply->GetIntArray("addrs", addrs);
    });
    for (const PatchFixtureQueries::Fixture& f : queries_.AllFixtures()) {
        if (f.uuid == -1)
            continue;
        const auto at = std::find(uuids.begin(), uuids.end(), f.uuid);
        const size_t k = static_cast<size_t>(at - uuids.begin());
        // The order of the tests matters: addrs[k] is read only after the uuid was found and k
        // lies within the shorter array.
        if (at == uuids.end() || k >= addrs.size() || addrs[k] == f.addr)
            continue;
        // The device answers at another address: it has left its fixture.
        grid_->DetachDevice(f.id);
        // Passes the address the device already has, so the entry shows that address and loses its
        // bound mark.
        AssignDeviceAddress(static_cast<uint32_t>(f.uuid), addrs[k], false);
    }
    grid_->Reload();
    grid_->update();
    timers_->Stop(kCheckTimer);
}

// Blinks the devices of the selected fixtures one after another, so the time grows with the
// selection. Fixtures without a device are passed over in BlinkDevice.
void CPatchManager::TestSelectedFixtures()
{
    for (int id : grid_->Logic().selection) {
        if (id == -1)
            continue;
        PatchFixtureQueries::Fixture f;
        if (queries_.GetFixture(id, f))
            BlinkDevice(f.uuid);
    }
}

// Sends the states 1, 0 and 1 with a wait between them, none before the first, and leaves the
// device in state 1. A uuid of -1 means no device.
void CPatchManager::BlinkDevice(int uuid)
{
    if (uuid == -1)
        return;
    const int states[3] = {1, 0, 1};
    for (int step = 0; step < 3; ++step) {
        if (step > 0)
            KitSleeper::Sleep(500);
        JsonRequest request;
        request.AddInt("uuid", uuid);
        request.AddInt("state", states[step]);
        facade_.Send("DmxQControllerSetState", request);
    }
}
