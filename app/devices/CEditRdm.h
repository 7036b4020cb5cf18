/*
 * Declares a dialog that works with one USB interface through a ZuRdm handle and presents RDM
 * devices in a tree. Reading and identifying are driven by two timers, so whatever must last from
 * one tick to the next lives in members. The state of the link is spread over rdm_, linked_,
 * closed_ and lastRead_, which have to be kept in step with each other.
 */
#pragma once

#include <QDialog>
#include <QStringList>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
struct ZuRdm;

// The RDM editor: finds the RDM devices behind the USB RDM interface, shows a device's
// information, changes its DMX512 start address and lets it identify itself.
class CEditRdm : public QDialog {
    Q_OBJECT
public:
    // The ids have explicit values in no numeric order, so entries can be moved without changing
    // them. The enum is unscoped, so an entry converts to the int that FieldText takes without a
    // cast.
    enum Control : int {
        IDD = 496,
        IDC_DEVICE_TREE = 1198,
        IDC_LINK_PICTURE = 1196,
        IDC_INTERFACE_LIST = 1202,
        IDC_START_ADDRESS = 1021,
        IDC_OPEN = 1199,
        IDC_FULL_DISCOVERY = 1200,
        IDC_ADDITIVE_DISCOVERY = 1201,
        IDC_CHANGE = 1197,
        IDC_IDENTIFY = 1068,
        IDC_SELECTED_UID = 1218,
        IDC_SUPPORTED_PARAMETERS = 1030,
        IDC_PROTOCOL_VERSION = 1215,
        IDC_MODEL_ID = 1216,
        IDC_CATEGORY = 1014,
        IDC_SOFTWARE_VERSION = 1217,
        IDC_FOOTPRINT = 1018,
        IDC_PERSONALITY = 1020,
        IDC_SUB_DEVICES = 1022,
        IDC_SENSORS = 1025,
        IDC_MANUFACTURER = 1027,
        IDC_PARAMETER_COUNT = 1026,
    };
    static constexpr uint16_t kVendorId = 0x0483;
    static constexpr uint16_t kProductId = 0x5750;
    // In milliseconds: 250 gives about four reads a second, so roughly two polls fall into each
    // 500 ms blink interval.
    static constexpr int kPollMs = 250;
    static constexpr int kBlinkMs = 500;

    explicit CEditRdm(QWidget* parent = nullptr);
    ~CEditRdm() override;

    void OnOpen();
    void OnFullDiscovery();
    void OnAdditiveDiscovery();
    void OnChange();
    void OnIdentify();
    // Timer 1: one read of the interface.
    void OnPoll();
    // Timer 2: the next identify request.
    void OnBlink();

    QTreeWidget* Tree() const { return tree_; }
    bool Linked() const { return linked_; }
    // Only a negative read result counts as lost; lastRead_ starts at 0, so this is false before
    // the first read.
    bool LinkLost() const { return lastRead_ < 0; }
    QStringList DeviceUids() const { return deviceUids_; }
    unsigned StartAddress() const;
    QString FieldText(int controlId) const;

protected:
    void done(int result) override;

private:
    void OnSelectionChanged(QTreeWidgetItem* item);
    void Dispatch(const uint8_t* packet);
    // The 8-bit length limits the parameter data to 255 bytes per call.
    void SendToDevice(uint8_t commandClass, uint16_t pid, const uint8_t* data, uint8_t length);
    void ShowMessage(const char* key);
    void SetLinkPicture(bool linked);
    void InsertRoot();
    void CloseLink();

    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* root_ = nullptr;
    QTreeWidgetItem* deviceItem_ = nullptr;  // the device last selected
    QLabel* linkPicture_ = nullptr;
    QComboBox* interfaces_ = nullptr;
    QSpinBox* startAddress_ = nullptr;
    QPushButton* change_ = nullptr;
    QCheckBox* identify_ = nullptr;
    QLabel* selectedUid_ = nullptr;
    QPlainTextEdit* supported_ = nullptr;
    QTimer* poll_ = nullptr;
    QTimer* blink_ = nullptr;

    ZuRdm* rdm_ = nullptr;
    bool linked_ = false;
    bool closed_ = false;  // handle freed after a read error
    int lastRead_ = 0;
    // An RDM UID has 48 bits: the 16-bit manufacturer id and this 32-bit device id. Both must
    // change together to go on naming one device.
    uint32_t deviceId_ = 0;
    uint16_t manufacturerId_ = 0;
    int blinkState_ = 1;
    QStringList deviceUids_;
    uint16_t vendorId_ = 0;
    uint16_t productId_ = 0;
};
