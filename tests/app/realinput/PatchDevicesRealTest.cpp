// The patch manager's device markers and online devices moved with the X server's pointer
// (XTest): the simulated controller on USB lists its devices, a marker is dragged from one
// fixture to another and a device from the list is dropped on a fixture. Checks read the
// frames the controller receives, the addresses its devices then have, the fixtures the
// engine keeps and the markers on the screen.
#include "RealInput.h"

#include "../../engine/ControllerRig.h"
#include "PatchDeviceDialog.h"

#include <kit/KitTimers.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <client/ConnectType.h>
#include <shell/FixtureLibraryLoader.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <ZuOS.h>

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

// The payload bytes of a request frame (between the command byte and the checksum).
std::vector<uint8_t> Payload(const std::vector<uint8_t>& frame)
{
    return frame.size() < 6 ? std::vector<uint8_t>{} : std::vector<uint8_t>(frame.begin() + 5, frame.end() - 1);
}

// Where the marker of the fixture starting at the channel is drawn (grid coordinates).
QPoint MarkerCentre(int channel) { return PatchGridLogic::CellRect(channel - 1, 1).topLeft() + QPoint(10, 17); }

// Pixels of the shaded grey ball within a small disc around the point: grey (no hue) and
// neither white nor the strip's fill nor black text.
int BallPixels(const QImage& image, QPoint centre)
{
    int count = 0;
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
            if (dx * dx + dy * dy > 16)
                continue;
            const QColor c = image.pixelColor(centre + QPoint(dx, dy));
            const int high = std::max({c.red(), c.green(), c.blue()});
            const int low = std::min({c.red(), c.green(), c.blue()});
            if (high - low <= 12 && high >= 95 && high <= 232)
                ++count;
        }
    return count;
}

// The controller on USB is the light device too: the devices 0x1F at 17 and 0x2A at 200
// are on its line. Three fixtures of the shipped "rgbw" model: at 17 bound to 0x1F, at 30
// and at 60 without a device.
class RealPatchDevices : public PatchDeviceDialog {
protected:
    UIDataServer& Facade() override { return facade; }
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(fs::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        rig.sim.Configure([](SimControllerState& s) {
            s.device_code = 1;
            s.online = {SimOnlineDevice{0x1F, 17}, SimOnlineDevice{0x2A, 200}};
        });
        ASSERT_EQ(facade.Init(), 0);
        ASSERT_GT(FixtureLibraryLoader::Load(FixtureLibraryLoader::EngineRegistrar(facade.engine), library), 0);
        facade.connectType = kConnectUsb;
        facade.deviceConnected = true;
        int rgbw = -1;
        facade.Send("ForEachFixtureModel", "{}", [&](EventData* r) {
            if (r->GetString("name") == "rgbw")
                rgbw = r->GetInt("id");
        });
        ASSERT_NE(rgbw, -1);
        bound = AddFixture(17, rgbw, 0x1F);
        target = AddFixture(30, rgbw);
        spare = AddFixture(60, rgbw);
        settings.Load(folder.path / AppSettings::kFileName);
        dialog = std::make_unique<CPatchManager>(facade, settings, nullptr, library);
        dialog->move(0, 0);
        dialog->show();
    }
    void TearDown() override
    {
        PatchDeviceDialog::TearDown();
        QDir::setCurrent(outputFolder);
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
    std::map<uint32_t, uint16_t> Online() const
    {
        std::map<uint32_t, uint16_t> at;
        for (const SimOnlineDevice& d : rig.sim.State().online)
            at[d.uuid] = d.address;
        return at;
    }
    bool HasMarker(int fixtureId) const
    {
        for (const PatchRecord& r : dialog->Grid()->Logic().records)
            if (r.fixtureId == fixtureId)
                return r.HasDevice();
        return false;
    }

    ControllerRig rig;
    const std::string library = (fs::path(ZuOSAppDir()) / "ScanLibrary" / "*").string();
    UIDataServer facade;
    const QString outputFolder = QDir::currentPath();
    int bound = -1, target = -1, spare = -1;
};

}  // namespace

TEST_F(RealPatchDevices, MarkerDraggedToAnotherFixtureAndDeviceDroppedFromTheListReaddressTheDevices)
{
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(dialog.get()));
        ASSERT_TRUE(d.ActivateWindow(dialog.get()));
        // The dialog's own first scan fills the list.
        ASSERT_TRUE(d.WaitUntil(
            [&] {
                return !dialog->Timers()->IsActive(CPatchManager::kFirstScanTimer) &&
                       !dialog->Timers()->IsActive(CPatchManager::kScanTimer) && Entries().size() == 2;
            },
            30000));
        EXPECT_EQ(d.Gui([&] { return Entries(); }),
                  (QStringList{"uuid:1F(addr:0017)-(added)", "uuid:2A(addr:0200)"}));
        d.Gui([&] { rig.sim.ClearTranscript(); });
        CPatchGrid* grid = d.Gui([&] { return dialog->Grid(); });

        // Before: the marker on the fixture at 17, none on the one at 30.
        QImage screen = d.Screen(grid);
        EXPECT_GE(BallPixels(screen, MarkerCentre(17)), 40);
        EXPECT_LE(BallPixels(screen, MarkerCentre(30)), 10);

        // The pointer takes the marker at 17 and carries it over the grid: it is drawn under
        // the pointer and no longer on its fixture.
        d.MoveTo(grid, MarkerCentre(17) + QPoint(0, -3));
        d.MoveTo(grid, MarkerCentre(17));
        d.Press();
        const QPoint between = PatchGridLogic::CellRect(22, 1).center() + QPoint(0, 6);
        for (int step = 1; step <= 6; ++step)
            d.MoveTo(grid, MarkerCentre(17) + (between - MarkerCentre(17)) * step / 6);
        d.Settle();
        screen = d.Screen(grid);
        EXPECT_LE(BallPixels(screen, MarkerCentre(17)), 10);
        EXPECT_GE(BallPixels(screen, between + QPoint(-2, -2)), 30);
        EXPECT_TRUE(Driver::SavePicture(screen, "patchgrid-marker-dragged.png"));
        // Dropped on the fixture at 30 (same model, no device).
        const QPoint onTarget = PatchGridLogic::CellRect(30, 1).center();
        for (int step = 1; step <= 4; ++step)
            d.MoveTo(grid, between + (onTarget - between) * step / 4);
        d.Release();
        d.Settle();

        // The controller was told the new address (uuid little-endian, address 30), the device
        // answers there and the fixture at 30 keeps it.
        const auto assigned = d.Gui([&] { return rig.sim.Requests(0x07); });
        ASSERT_FALSE(assigned.empty());
        EXPECT_EQ(Payload(assigned.back()), (std::vector<uint8_t>{0x1F, 0, 0, 0, 30, 0}));
        EXPECT_EQ(d.Gui([&] { return Online().at(0x1F); }), 30);
        const auto fixtures = d.Gui([&] { return Fixtures(); });
        EXPECT_EQ(fixtures.at(bound), "17/-1");
        EXPECT_EQ(fixtures.at(target), "30/31");
        EXPECT_EQ(d.Gui([&] { return Entries()[0]; }), "uuid:1F(addr:0030)-(added)");
        EXPECT_TRUE(d.Gui([&] { return HasMarker(target) && !HasMarker(bound); }));
        // Moved away from the marker, so it is drawn without the hover outline.
        d.MoveTo(grid, PatchGridLogic::CellRect(200, 1).center());
        d.Settle();
        screen = d.Screen(grid);
        EXPECT_LE(BallPixels(screen, MarkerCentre(17)), 10);
        EXPECT_GE(BallPixels(screen, MarkerCentre(30)), 40);

        // The device at 200 is taken from the list and dropped on the fixture at 60.
        d.Gui([&] { rig.sim.ClearTranscript(); });
        CPatchListCtrl* list = d.Gui([&] { return dialog->DeviceList(); });
        QWidget* listView = d.Gui([&] { return list->viewport(); });
        const QPoint entry = d.Gui([&] {
            const QRect r = list->visualItemRect(list->topLevelItem(1));
            return QPoint(r.left() + 30, r.center().y());
        });
        d.Drag(listView, entry, grid, PatchGridLogic::CellRect(60, 1).center(), 12);
        d.Settle();
        const auto dropped = d.Gui([&] { return rig.sim.Requests(0x07); });
        ASSERT_FALSE(dropped.empty());
        EXPECT_EQ(Payload(dropped.back()), (std::vector<uint8_t>{0x2A, 0, 0, 0, 60, 0}));
        EXPECT_EQ(d.Gui([&] { return Online().at(0x2A); }), 60);
        EXPECT_EQ(d.Gui([&] { return Fixtures().at(spare); }), "60/42");
        EXPECT_EQ(d.Gui([&] { return Entries()[1]; }), "uuid:2A(addr:0060)-(added)");
        d.MoveTo(grid, PatchGridLogic::CellRect(200, 1).center());
        d.Settle();
        screen = d.Screen(grid);
        EXPECT_GE(BallPixels(screen, MarkerCentre(60)), 40);
        EXPECT_GE(BallPixels(screen, MarkerCentre(30)), 40);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(dialog.get()), "patchmanager-markers-moved.png"));
    });
}
