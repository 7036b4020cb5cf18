#pragma once

#include "layout/CLoadGif.h"
#include "layout/CPatchGrid.h"
#include "layout/PatchFixtureQueries.h"

#include <QDialog>

#include <functional>

#include <vector>

class CPatchListCtrl;
class IPatchSettings;
class KitComboBox;
class KitTimers;
class KitToolBar;
class KitTabStrip;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class UIDataServer;

// The modal dialog in which fixtures of the library's models are patched to DMX universes:
// the model tree with the channel-range form, one tab per universe over the patch grid,
// the device list, and OK and Cancel. Changes go to the engine at once; closing in any way
// but OK removes again the fixtures added while the dialog was open.
class CPatchManager : public QDialog, public IPatchGridHost {
    Q_OBJECT
public:
    enum ControlId : int {
        IdCountEdit = 1011,
        IdModelTree = 1019,
        IdPatchButton = 1024,
        IdRgbLabel = 1025,
        IdUniverseList = 1026,
        IdFirstChannelList = 1027,
        IdOkButton = 1028,
        IdCancelButton = 1029,
        IdDeviceList = 1077,
        IdDevicePatchButton = 1078,
        IdLibraryBox = 1089,
        IdModelLabel = 1090,
        IdUniverseLabel = 1091,
        IdFirstChannelLabel = 1092,
        IdCountLabel = 1093,
        IdDevicesLabel = 1094,
        IdModelName = 1135,
        IdTabStrip = 3001,
    };
    enum CommandId : int {
        ID_SCAN_DEVICES = 32864,
        ID_DELETE_SELECTED = 32866,
        ID_TEST_SELECTED = 32908,
        ID_DELETE_UNIVERSE = 32957,
    };
    static constexpr int kToolBarResource = 131;
    static constexpr int kMaxUniverses = 255;
    static constexpr int kDefaultUniverses = 3;

    CPatchManager(UIDataServer& facade, IPatchSettings& settings, QWidget* parent = nullptr,
                  const std::string& libraryPattern = "ScanLibrary/*");
    ~CPatchManager() override;

    // The form and the dialog's commands.
    void OnModelSelected();
    void FindFirstFreeChannel();
    void OnFirstChannelDropDown();
    void OnPatch();
    void OnUniverseTabSelected();
    void OnUniverseListChanged(int index);
    void AddUniverseTab();
    void CloseUniverseTab();
    // False when the user chose to keep the fixtures.
    bool DeleteSelectedFixtures();
    void DeleteAllFixturesOfUniverse();
    void OnOkButton();
    void RollbackAddedFixtures();

    // The device list: online devices by uuid and address, bound ones marked "-(added)".
    void ShowScanAnimation();
    void RefreshDeviceList();
    void PatchSelectedDevice();
    void CheckDeviceAddresses();
    void TestSelectedFixtures();
    void BlinkDevice(int uuid);
    void OnTimer(int id);
    static int ParseDeviceAddress(const QString& text);
    static QString DeviceEntryText(uint32_t uuid, int addr, bool bound);
    static constexpr int kScanTimer = 1, kFirstScanTimer = 2, kCheckTimer = 3;

    // IPatchGridHost
    void AssignDeviceAddress(uint32_t uuid, int addr, bool patched) override;
    void LinkDeviceAtCursor(QPoint point) override;
    int PatchModelAtCursor(const QString& modelName, QPoint point, int deviceUuid) override;
    void DeleteFixture(int fixtureId) override;
    FixtureIdSlots& AddedFixturesOfShownUniverse() override;
    void GridChanged() override;

    // Parts, for the windows around and for tests.
    CPatchGrid* Grid() const { return grid_; }
    QScrollArea* GridView() const { return gridView_; }
    CPatchListCtrl* ModelTree() const { return tree_; }
    CPatchListCtrl* DeviceList() const { return devices_; }
    KitTimers* Timers() const { return timers_; }
    KitTabStrip* Tabs() const { return tabs_; }
    KitToolBar* ToolBar() const { return toolbar_; }
    CLoadGif& BusyAnimation() { return busy_; }
    int UniverseCount() const { return static_cast<int>(added_.size()); }
    const FixtureIdSlots& AddedFixtures(int universeIndex) const { return added_.at(universeIndex); }
    int SelectedModelId() const { return modelId_; }
    int SelectedModelChannelCount() const { return modelChannels_; }

    void reject() override;

    // The dialog's own size, and what it takes when the screen has less room.
    static constexpr int kWidth = 1375, kHeight = 650;
    static constexpr int kFrameRoomX = 8, kFrameRoomY = 32;  // the window frame around it
    static constexpr int kGridLeft = 350, kGridTop = 60;      // the grid's place
    static constexpr int kDeviceWidth = 209;                  // the device list at its narrowest
    // The screen area the dialog opens in (the primary screen's available area); tests
    // put another one in place. An empty rectangle means the default.
    static std::function<QRect()>& ScreenAreaSource();
    // The dialog's size on a screen area: its own, or less where the area is smaller.
    static QSize FittedSize(const QRect& area);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void LayoutControls();
    void FillModelTree(const std::string& libraryPattern);
    void CreateUniverseTabs();
    void AppendUniverse();
    void ApplyLanguage();
    void SetFormEnabled(bool enabled);
    int ShownUniverse() const;
    bool UniverseHasFixtures(int universeIndex) const;
    void DeleteAddedFixturesOfUniverse(int universeIndex);
    void RenumberUniverses(int universeIndex);
    void DeleteFixtureIds(FixtureIdSlots& ids);
    // Asks before fixtures go that effects, groups, areas or rectangles use; true to go on.
    bool MayDeleteWithWhatUsesThem(const std::vector<int>& fixtureIds);
    void RefreshFromEngine();
    void Message(const char* key);

    UIDataServer& facade_;
    IPatchSettings& settings_;
    PatchFixtureQueries queries_;

    KitToolBar* toolbar_ = nullptr;
    CPatchGrid* grid_ = nullptr;
    QScrollArea* gridView_ = nullptr;
    CPatchListCtrl* tree_ = nullptr;
    CPatchListCtrl* devices_ = nullptr;
    KitTabStrip* tabs_ = nullptr;
    QGroupBox* libraryBox_ = nullptr;
    QLabel* rgbLabel_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    QLabel* universeLabel_ = nullptr;
    QLabel* firstChannelLabel_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* devicesLabel_ = nullptr;
    QLineEdit* modelName_ = nullptr;
    KitComboBox* universeList_ = nullptr;
    KitComboBox* firstChannel_ = nullptr;
    QSpinBox* count_ = nullptr;
    QPushButton* patch_ = nullptr;
    QPushButton* devicePatch_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    CLoadGif busy_;
    KitTimers* timers_ = nullptr;

    std::vector<FixtureIdSlots> added_;  // per universe, the fixtures added while open
    int modelId_ = 0;
    int modelChannels_ = 0;
    bool okFlag_ = false;
    bool rolledBack_ = false;
    // The project as the dialog found it: a closing that undoes everything keeps the flag.
    bool modifiedAtOpen_ = false;
    std::vector<PatchFixtureQueries::Fixture> fixturesAtOpen_;
};
