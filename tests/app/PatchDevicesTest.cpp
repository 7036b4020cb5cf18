#include "PatchDeviceDialog.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <kit/KitTimers.h>
#include <kit/KitToolBar.h>
#include <layout/CPatchGrid.h>
#include <shell/FixtureLibraryLoader.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <ZuOS.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace fs = std::filesystem;

namespace {

// The engine in demo mode, with the device commands answered by the test: the devices on
// the line and their addresses, and a record of every device command.
class DeviceLineEngine : public DemoEngineLink {
public:
    int Magic(DmxMng* engine, std::string command, EventData* request) override
    {
        if (command.rfind("DmxQController", 0) == 0 || command == "DmxLightQueryOnlineDevice") {
            sent.push_back(command + " " + (request ? request->json : std::string()));
            if (command == "DmxLightQueryOnlineDevice") {
                std::string uuids, addrs;
                for (const auto& [uuid, addr] : online) {
                    uuids += (uuids.empty() ? "" : ",") + std::to_string(uuid);
                    addrs += (addrs.empty() ? "" : ",") + std::to_string(addr);
                }
                RecordingEngine::Reply(request, "{\"uuids\":[" + uuids + "],\"addrs\":[" + addrs + "]}");
            }
            if (command == "DmxQControllerAssignAddr" && request && followAssignments)
                online[request->GetInt("uuid")] = request->GetInt("addr");
            return 0;
        }
        return EngineLink::Magic(engine, command, request);
    }
    std::vector<std::string> Sent(const std::string& prefix) const
    {
        std::vector<std::string> matching;
        for (const std::string& s : sent)
            if (s.rfind(prefix, 0) == 0)
                matching.push_back(s);
        return matching;
    }

    std::map<int, int> online;  // uuid -> address
    bool followAssignments = true;
    std::vector<std::string> sent;
};

QPoint MarkerPoint(int addr) { return PatchGridLogic::CellRect(addr - 1, 1).topLeft() + QPoint(10, 17); }

// The patch manager on a USB controller with two devices on the line: 0x1F at 17 and 0x2A
// at 200. The library has an "rgbw" model (id 9, four channels) and an RGB model (id 2).
class PatchDevicesTest : public PatchDeviceDialog {
protected:
    UIDataServer& Facade() override { return facade; }
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        folder.Write("ScanLibrary/Generic/RGB.fmd", "ID:2E3");
        folder.Write("ScanLibrary/Generic/rgbw.fmd", "ID:9E31");
        engine->online = {{0x1F, 17}, {0x2A, 200}};
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine),
                                   (folder.path / "ScanLibrary" / "*").string());
        facade.connectType = kConnectUsb;
        facade.deviceConnected = true;
        settings.Load(folder.path / AppSettings::kFileName);
        dialog = std::make_unique<CPatchManager>(facade, settings, nullptr, (folder.path / "ScanLibrary" / "*").string());
        dialog->show();
        dialog->ShowScanAnimation();
    }

    // id -> "addr/uuid"
    std::map<int, std::string> Fixtures()
    {
        std::map<int, std::string> all;
        facade.Send("ForEachFixture", "{}", [&](EventData* r) {
            all[r->GetInt("id")] = std::to_string(r->GetInt("addr")) + "/" + std::to_string(r->GetInt("uuid"));
        });
        return all;
    }
    std::shared_ptr<DeviceLineEngine> engine = std::make_shared<DeviceLineEngine>();
    UIDataServer facade;
};

}  // namespace

TEST_F(PatchDevicesTest, DeviceEntriesAndTheirAddresses)
{
    EXPECT_EQ(Entries(), (QStringList{"uuid:1F(addr:0017)", "uuid:2A(addr:0200)"}));
    const struct {
        const char* text;
        int addr;
    } texts[] = {{"uuid:1F(addr:0017)", 17}, {"uuid:1F(addr:0017)-(added)", 17}, {"uuid:7(addr:)", 0}, {"junk", 0}};
    for (const auto& t : texts)
        EXPECT_EQ(CPatchManager::ParseDeviceAddress(t.text), t.addr) << t.text;
    EXPECT_EQ(CPatchManager::DeviceEntryText(0xFFFFFFFEu, 5, true), "uuid:FFFFFFFE(addr:0005)-(added)");

    // With the demo connection the scan shows and lists nothing new.
    facade.connectType = kConnectDemo;
    engine->sent.clear();
    dialog->ShowScanAnimation();
    EXPECT_TRUE(engine->sent.empty());
}

TEST_F(PatchDevicesTest, PatchingADeviceAddsAnRgbwFixtureAndChecksItLater)
{
    PatchEntry(0);
    EXPECT_EQ(Fixtures().begin()->second, "17/31");
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0017)-(added)");
    EXPECT_EQ(engine->Sent("DmxQControllerAssignAddr"),
              (std::vector<std::string>{R"(DmxQControllerAssignAddr {"uuid":31,"addr":17})"}));
    EXPECT_EQ(waits, (std::vector<int>{200, 100}));
    for (int slot = 16; slot < 20; ++slot)
        EXPECT_EQ(dialog->Grid()->Logic().Shown()[slot], 1);
    EXPECT_EQ(dialog->Timers()->Period(CPatchManager::kCheckTimer), 5000);

    // Patch again: nothing. The other device's channels 200-203 are free, but not after a fixture there.
    PatchEntry(0);
    EXPECT_EQ(Fixtures().size(), 1u);
    AddFixture(202, 2);
    Reload();
    PatchEntry(1);
    EXPECT_EQ(Fixtures().size(), 2u);
    EXPECT_EQ(Entries()[1], "uuid:2A(addr:0200)");

    // The device now answers at 30: after the check the fixture has no device, the entry shows 30.
    engine->online[0x1F] = 30;
    dialog->CheckDeviceAddresses();
    EXPECT_EQ(Fixtures().begin()->second, "17/-1");
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0030)");
    EXPECT_FALSE(dialog->Timers()->IsActive(CPatchManager::kCheckTimer));
}

TEST_F(PatchDevicesTest, RefusedOrMovedAssignmentsLeaveTheEntryUnmarked)
{
    engine->followAssignments = false;
    engine->online[0x1F] = 18;  // the device keeps answering at another address
    dialog->RefreshDeviceList();
    PatchEntry(0);
    EXPECT_EQ(Fixtures().begin()->second, "18/31");
    engine->online[0x1F] = 40;
    dialog->AssignDeviceAddress(0x1F, 18, true);
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0018)");
}

TEST_F(PatchDevicesTest, TestBlinksTheDevicesOfSelectedFixtures)
{
    const int bound = AddFixture(1, 9, 0x1F);
    AddFixture(10, 2);
    Reload();
    CPatchGrid* grid = dialog->Grid();
    // Selecting by rubber band both fixtures; only the bound one blinks.
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(64), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, QPoint(30, 2), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, QPoint(30, 2), Qt::NoButton);
    ASSERT_EQ(grid->Logic().SelectedIds().size(), 2u);
    ASSERT_EQ(grid->Logic().SelectedIds()[0], bound);
    engine->sent.clear();
    waits.clear();
    KitToolBar* toolbar = dialog->ToolBar();
    EXPECT_EQ(toolbar->ButtonTooltip(2), LanguageTexts::Instance().GetText("ID_TEST_FIXTURE"));
    toolbar->Button(2)->click();
    EXPECT_EQ(engine->Sent("DmxQControllerSetState"),
              (std::vector<std::string>{R"(DmxQControllerSetState {"uuid":31,"state":1})",
                                        R"(DmxQControllerSetState {"uuid":31,"state":0})",
                                        R"(DmxQControllerSetState {"uuid":31,"state":1})"}));
    EXPECT_EQ(waits, (std::vector<int>{500, 500}));

    // Deleting the bound fixture unbinds its device's entry.
    dialog->RefreshDeviceList();
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0017)-(added)");
    toolbar->Button(1)->click();
    EXPECT_TRUE(Fixtures().empty());
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0001)");
}

TEST_F(PatchDevicesTest, DeviceMarkersMoveBetweenFixturesOfTheSameModel)
{
    const int from = AddFixture(17, 9, 0x1F);
    const int same = AddFixture(30, 9);
    const int other = AddFixture(40, 2);
    Reload();
    CPatchGrid* grid = dialog->Grid();
    auto dragMarker = [&](int fromAddr, QPoint to) {
        SendMouse(grid, QEvent::MouseMove, MarkerPoint(fromAddr), Qt::NoButton);
        SendMouse(grid, QEvent::MouseButtonPress, MarkerPoint(fromAddr), Qt::LeftButton);
        SendMouse(grid, QEvent::MouseMove, to, Qt::LeftButton);
        SendMouse(grid, QEvent::MouseButtonRelease, to, Qt::NoButton);
    };
    dragMarker(17, CellCentre(31));
    EXPECT_EQ(Fixtures().at(from), "17/-1");
    EXPECT_EQ(Fixtures().at(same), "30/31");
    EXPECT_EQ(engine->online.at(0x1F), 30);

    // Onto a fixture of another model: back where it came from.
    dragMarker(30, CellCentre(41));
    EXPECT_EQ(Fixtures().at(same), "30/31");
    EXPECT_EQ(Fixtures().at(other), "40/-1");

    // Onto empty cells: unbound at its old address.
    dragMarker(30, CellCentre(300));
    EXPECT_EQ(Fixtures().at(same), "30/-1");
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0030)");

    // A fixture with a device follows a move by re-addressing the device.
    facade.Send("UpdateFixture", "{\"id\":" + std::to_string(other) + ",\"uuid\":42}");
    Reload();
    SendMouse(grid, QEvent::MouseMove, CellCentre(42), Qt::NoButton);
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(42), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, CellCentre(52), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, CellCentre(52), Qt::NoButton);
    EXPECT_EQ(Fixtures().at(other), "50/42");
    EXPECT_EQ(engine->online.at(0x2A), 50);
    EXPECT_EQ(waits.back(), CPatchGrid::kDeviceSettleMs);
}

TEST_F(PatchDevicesTest, OnlineDeviceDroppedOnTheGrid)
{
    const int taken = AddFixture(100, 2);
    const int free = AddFixture(120, 9);
    Reload();
    CPatchListCtrl* list = dialog->DeviceList();
    // On empty cells: a new "rgbw" fixture there, bound to the device.
    DropEntry(1, CellCentre(60));
    EXPECT_EQ(Fixtures().size(), 3u);
    EXPECT_EQ(Fixtures().rbegin()->second, "60/42");
    EXPECT_EQ(Entries()[1], "uuid:2A(addr:0060)-(added)");
    // Where its channels would overlap a fixture: nothing.
    DropEntry(0, CellCentre(98));
    EXPECT_EQ(Fixtures().size(), 3u);
    // On a fixture of the "rgbw" model: bound to it; on another model: nothing.
    DropEntry(0, CellCentre(101));
    EXPECT_EQ(Fixtures().at(taken), "100/-1");
    DropEntry(0, CellCentre(121));
    EXPECT_EQ(Fixtures().at(free), "120/31");
    // A bound entry is not dragged.
    ChooseEntry(0);
    list->BeginDrag();
    EXPECT_FALSE(list->Dragging());

    // For a person to look at: the device list beside the grid with its markers.
    EXPECT_TRUE(KeepTestPicture(dialog->grab().toImage(), "patchmanager-devices.png"));
}
