// The patch manager's device list, addressing and blink test through the engine library
// to the simulated controller on USB, with the fixture library shipped beside the program.

#include "../engine/ControllerRig.h"
#include "PatchDeviceDialog.h"
#include "QStringPrinter.h"
#include "TaskLines.h"

#include <kit/KitTimers.h>
#include <kit/KitToolBar.h>
#include <layout/CPatchGrid.h>
#include <client/ConnectType.h>
#include <shell/FixtureLibraryLoader.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <ZuOS.h>

#include <QDir>
#include <QImage>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace fs = std::filesystem;

namespace {

// The payload bytes of a request frame (between the command byte and the checksum).
std::vector<uint8_t> Payload(const std::vector<uint8_t>& frame)
{
    return frame.size() < 6 ? std::vector<uint8_t>{} : std::vector<uint8_t>(frame.begin() + 5, frame.end() - 1);
}

std::vector<std::vector<uint8_t>> Payloads(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : frames)
        out.push_back(Payload(frame));
    return out;
}

// A device number with the top bit set, as the engine carries it in an int.
constexpr uint32_t kLong = 0xA1B2C3D4u;

// The controller on USB is the light device too (device code 1): two devices are on its
// line, 0x1F at 17 and 0xA1B2C3D4 at 200. The engine is made after the controller is plugged in.
class PatchDevicesSim : public PatchDeviceDialog {
protected:
    UIDataServer& Facade() override { return facade; }
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        rig.sim.Configure([](SimControllerState& s) {
            s.device_code = 1;
            s.online = {SimOnlineDevice{0x1F, 17}, SimOnlineDevice{kLong, 200}};
        });
        ASSERT_EQ(facade.Init(), 0);
        ASSERT_GT(FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine), library), 0);
        facade.connectType = kConnectUsb;
        facade.deviceConnected = true;
        settings.Load(folder.path / AppSettings::kFileName);
        dialog = std::make_unique<CPatchManager>(facade, settings, nullptr, library);
        dialog->show();
        // The dialog's own first scan fills the list.
        ASSERT_TRUE(WaitFor([this] {
            return !dialog->Timers()->IsActive(CPatchManager::kFirstScanTimer) &&
                   !dialog->Timers()->IsActive(CPatchManager::kScanTimer);
        }));
        rig.sim.ClearTranscript();
    }

    int ModelId(const std::string& name)
    {
        int id = -1;
        facade.Send("ForEachFixtureModel", "{}", [&](EventData* r) {
            if (r->GetString("name") == name)
                id = r->GetInt("id");
        });
        return id;
    }
    // id -> "addr/uuid/model name"
    std::map<int, std::string> Fixtures()
    {
        std::map<int, std::string> names;
        facade.Send("ForEachFixtureModel", "{}",
                    [&](EventData* r) { names[r->GetInt("id")] = r->GetString("name"); });
        std::map<int, std::string> all;
        facade.Send("ForEachFixture", "{}", [&](EventData* r) {
            all[r->GetInt("id")] = std::to_string(r->GetInt("addr")) + "/" + std::to_string(r->GetInt("uuid")) +
                                   "/" + names[r->GetInt("model_id")];
        });
        return all;
    }
    std::map<uint32_t, uint16_t> Online() const
    {
        std::map<uint32_t, uint16_t> at;
        for (const SimOnlineDevice& d : rig.sim.State().online)
            at[d.uuid] = d.address;
        return at;
    }

    ControllerRig rig;
    const std::string library = (fs::path(ZuOSAppDir()) / "ScanLibrary" / "*").string();
    UIDataServer facade;
};

}  // namespace

TEST_F(PatchDevicesSim, OnlineDevicesArePatchedAddressedAndCheckedOnTheLine)
{
    EXPECT_EQ(Entries(), (QStringList{"uuid:1F(addr:0017)", "uuid:A1B2C3D4(addr:0200)"}));

    // Patch: a fixture of the shipped "rgbw" model at the device's address, the address
    // confirmed on the wire, the controller's own playback off again afterwards.
    PatchEntry(0);
    EXPECT_EQ(Fixtures().begin()->second, "17/31/rgbw");
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0017)-(added)");
    EXPECT_EQ(Payloads(rig.sim.Requests(0x07)), (std::vector<std::vector<uint8_t>>{{0x1F, 0, 0, 0, 17, 0}}));
    EXPECT_EQ(rig.sim.State().decode_mode, 1);

    // Dropped on channel 300: the device gets the new address, which it then reports.
    DropEntry(1, CellCentre(300));
    EXPECT_EQ(Payload(rig.sim.Requests(0x07).back()), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1, 0x2C, 0x01}));
    EXPECT_EQ(Online().at(kLong), 300);
    EXPECT_EQ(Entries()[1], "uuid:A1B2C3D4(addr:0300)-(added)");
    EXPECT_EQ(Fixtures().rbegin()->second, "300/-1582119980/rgbw");
    // The whole entry, mark and all, shows without scrolling.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->DeviceList()->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(KeepTestPicture(dialog->grab().toImage(), "patchmanager-devices-line.png"));

    // Device 0x1F moves to 30 on its own: the later check unbinds its fixture.
    rig.sim.Configure([](SimControllerState& s) { s.online[0].address = 30; });
    dialog->CheckDeviceAddresses();
    EXPECT_EQ(Fixtures().begin()->second, "17/-1/rgbw");
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0030)");
}

TEST_F(PatchDevicesSim, AssignmentTheControllerRefusesLeavesTheEntryUnmarked)
{
    rig.sim.InjectFault(SimFault::kWrongAck, 0x07);
    PatchEntry(0);
    EXPECT_EQ(Fixtures().begin()->second, "17/31/rgbw");
    EXPECT_EQ(Entries()[0], "uuid:1F(addr:0017)");
    // Without the confirmation the controller was not asked to play and stop again.
    EXPECT_TRUE(rig.sim.Requests(0x0B).empty());
}

TEST_F(PatchDevicesSim, BlinkTestSendsOnOffOnToEachBoundDevice)
{
    const int rgbw = ModelId("rgbw");
    ASSERT_NE(rgbw, -1);
    for (auto [addr, uuid] : {std::pair{1, static_cast<int>(kLong)}, std::pair{5, -1}, std::pair{9, 0x1F}})
        AddFixture(addr, rgbw, uuid);
    Reload();
    CPatchGrid* grid = dialog->Grid();
    SendMouse(grid, QEvent::MouseButtonPress, CellCentre(64), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseMove, QPoint(30, 2), Qt::LeftButton);
    SendMouse(grid, QEvent::MouseButtonRelease, QPoint(30, 2), Qt::NoButton);
    ASSERT_EQ(grid->Logic().SelectedIds().size(), 3u);
    waits.clear();
    dialog->ToolBar()->Button(2)->click();

    const std::vector<std::vector<uint8_t>> expected = {
        {0xD4, 0xC3, 0xB2, 0xA1, 1}, {0xD4, 0xC3, 0xB2, 0xA1, 0}, {0xD4, 0xC3, 0xB2, 0xA1, 1},
        {0x1F, 0, 0, 0, 1}, {0x1F, 0, 0, 0, 0}, {0x1F, 0, 0, 0, 1},
    };
    EXPECT_EQ(Payloads(rig.sim.Requests(0x09)), expected);
    EXPECT_EQ(waits, (std::vector<int>{500, 500, 500, 500}));
}
