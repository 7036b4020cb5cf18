// A large show (16 universes, 1,008 lamps, 20 scenes) downloaded from the download dialog
// into a folder and to the simulated controller on USB, while the pointer rests on lamps of
// the main fixture grid, whose hover label asks the engine at every repaint: the grid keeps
// taking the pointer, the dialog shows the end and every file arrives whole.
// Pictures: realinput-big-download-*.png in the test output folder.

#include "ProgramGestures.h"
#include "RealInput.h"

#include "../../engine/ControllerRig.h"
#include "AppTestFiles.h"
#include "ProgramFolder.h"
#include "TaskLines.h"

#include <devices/CDownloadSceneDialog.h>
#include <devices/TaskProgressList.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitReportGrid.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupGrid.h>
#include <shell/CMainFrame.h>
#include <client/ConnectType.h>
#include <client/EngineLink.h>
#include <client/JsonRequest.h>
#include <client/UIDataServer.h>

#include "core/effects/EffectStaticForRGB.h"
#include "core/manager/DmxMng.h"
#include "core/model/Fixture.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include <ResultCodes.h>

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

constexpr int kUniverses = 16;
constexpr int kLampsPerUniverse = 63;  // RGB: 189 of 512 channels
constexpr int kScenes = 20;
constexpr int kModelId = 900;

// The program's engine on USB, where the simulated controller is plugged in.
class UsbEngineLink : public EngineLink {
public:
    int Create(DmxMng** out, std::string, std::string link) override { return EngineLink::Create(out, "usb", link); }
};

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Equal contents, told by their sizes when they differ (shows are too long to print).
testing::AssertionResult Same(const std::string& got, const std::string& wanted)
{
    if (got == wanted)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "got " << got.size() << " bytes, wanted " << wanted.size();
}

class RealBigDownload : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, "english", false);
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<UsbEngineLink>(),
                                   [](CConnectDlg& dialog) { return dialog.UsbButton()->isEnabled() ? dialog.UsbButton() : nullptr; }));
        ASSERT_EQ(facade->connectType, kConnectUsb) << "the simulated controller was not found";
        frame->move(0, 0);
        frame->show();
        // The dialog lists the test's folder as a FAT32 card.
        frame->links.runDownloadDialog = [this] {
            auto drives = std::make_shared<ListedDrives>(
                std::vector<DriveRoot>{{QString::fromStdString(card.path.string()), true, QStringLiteral("FAT32")}});
            CDownloadSceneDialog dialog(*facade, drives, frame);
            dialog.exec();
        };
        BuildShow();
    }
    void TearDown() override
    {
        CloseProgram();
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }

    // The show, made through the engine and opened as a user opens a project file: an area
    // "Stage" with every lamp, in rows of 42 cells on the grid, and scenes that each light
    // every lamp in a colour of their own for ten seconds, the first started by a time and
    // a port trigger.
    void BuildShow()
    {
        ASSERT_EQ(facade->Send("DmxQControllerAddFixtureModel",
                               "{\"id\":" + std::to_string(kModelId) + R"(,"name":"Big RGB","metas":[1,3]})"),
                  0);
        for (int u = 1; u <= kUniverses; ++u) {
            for (int i = 0; i < kLampsPerUniverse; ++i) {
                const int n = static_cast<int>(lamps.size());
                JsonRequest lamp;
                lamp.AddInt("universe_id", u);
                lamp.AddInt("addr", 1 + 3 * i);
                lamp.AddInt("model_id", kModelId);
                lamp.AddInt("pos_x", 20 + 30 * (n % 42));
                lamp.AddInt("pos_y", 20 + 30 * (n / 42));
                int id = -1;
                ASSERT_EQ(facade->Send("AddFixture", lamp, [&id](EventData* reply) { id = reply->GetInt("id"); }), 0);
                lamps.push_back(id);
            }
        }
        JsonRequest stage;
        stage.AddInt("id", -1);
        stage.AddString("name", "Stage");
        stage.AddIntArray("fixture_ids", lamps);
        ASSERT_EQ(facade->Send("AddArea", stage, [this](EventData* reply) { areaId = reply->GetInt("id"); }), 0);
        std::vector<int> scenes;
        for (int s = 0; s < kScenes; ++s) {
            JsonRequest scene;
            scene.AddInt("area_id", areaId);
            scene.AddInt("id", -1);
            scene.AddString("name", "Look " + std::to_string(s + 1));
            int id = -1;
            ASSERT_EQ(facade->Send("AddScene", scene, [&id](EventData* reply) { id = reply->GetInt("id"); }), 0);
            scenes.push_back(id);
        }
        {
            std::lock_guard<std::recursive_mutex> hold(facade->engine->EngineLock());
            for (int s = 0; s < kScenes; ++s) {
                zuvaro::dmx::Scene* scene = facade->GetScene(areaId, scenes[s]);
                ASSERT_NE(scene, nullptr);
                auto* colour = new zuvaro::dmx::EffectStaticForRGB(scene);
                colour->tick_s = 0;
                colour->tick_e = 250;
                colour->r = static_cast<uint8_t>(12 * s);
                colour->g = static_cast<uint8_t>(255 - 12 * s);
                colour->b = static_cast<uint8_t>(40 + 9 * s);
                colour->fixture_ids = lamps;
                int effectId = 0;
                ASSERT_EQ(scene->AddEffect(colour, &effectId), 0);
                for (int lamp : lamps) {
                    zuvaro::dmx::Role* role = nullptr;
                    ASSERT_EQ(facade->engine->GetOrAddRole(areaId, scene->id, lamp, role), 0);
                    int slot = 0;
                    ASSERT_EQ(scene->AddEffectToRole(lamp, 0, colour, &slot), 0);
                }
                scene->UpdateDuration();
            }
        }
        ASSERT_EQ(facade->Send("AddTimeTrigger", "{\"area_id\":" + std::to_string(areaId) + ",\"scene_id\":" +
                                                     std::to_string(scenes[0]) + R"(,"cron":"0 30 8 * * *"})"),
                  0);
        ASSERT_EQ(facade->Send("AddTrigger", "{\"area_id\":" + std::to_string(areaId) +
                                                 ",\"id\":1,\"scene_id\":" + std::to_string(scenes[0]) + "}"),
                  0);
        project = work.path / "big.dmx";
        JsonRequest save;
        save.AddString("path", project.string());
        ASSERT_EQ(facade->Send("SaveToFile", save), 0);
        ASSERT_TRUE(commands->LoadProject(QString::fromStdString(project.string()), false));
    }

    // The show images of universes 1 and 2 as the engine compiles them now.
    std::vector<std::string> FreshImages()
    {
        TempFolder out;
        std::vector<std::string> images;
        for (int u = 1; u <= 2; ++u) {
            JsonRequest request;
            request.AddInt("area_id", areaId);
            request.AddInt("universe_id", u);
            request.AddString("path", (out.path / "image.bin").string());
            EXPECT_EQ(facade->Send("DmxQControllerCompileToFile", request), 0);
            images.push_back(ReadWhole(out.path / "image.bin"));
        }
        return images;
    }

    // Through the real X server: the area is chosen in the areas pane, the pointer rests on
    // a lamp of the grid until its hover label shows, the dialog's button starts the
    // download, and the pointer goes on from lamp to lamp, each time until the grid has
    // taken it, until the dialog shows the closing line. A window that waited for the task
    // for good never takes the pointer again.
    void DownloadWithThePointerOnTheGrid(int button, const char* name)
    {
        Driver::Run([&](Driver& d) {
            OpenTheDialogBesideTheLamps(d);
            if (testing::Test::HasFatalFailure())
                return;
            ASSERT_TRUE(RestOn(d, 0));

            d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(dialog, button); }));
            size_t stop = 1;
            auto ended = [&] {
                const auto texts = ListTexts(dialog->ProgressList());
                return !texts.empty() && (texts.back() == "Download has finished" || texts.back().rfind("failed", 0) == 0);
            };
            while (!d.Gui(ended))
                ASSERT_TRUE(RestOn(d, stop++)) << "the grid did not take the pointer during the download";
            EXPECT_EQ(d.Gui([&] { return ListTexts(dialog->ProgressList()).back(); }), "Download has finished");
            EXPECT_EQ(d.Gui([&] { return dialog->ProgressBar()->value(); }), 100);
            EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-big-download-%1-finished.png")
                                                            .arg(QString::fromUtf8(name))));
            images = d.Gui([&] { return FreshImages(); });
            d.Key(XK_Escape);
            EXPECT_TRUE(d.WaitForNoModal());
        });
    }

    // The area is chosen in the areas pane, the dialog opened from the ribbon and moved
    // beside the lamps the pointer visits, which are listed in `stops`.
    void OpenTheDialogBesideTheLamps(Driver& d)
    {
        realinput::ShowAndActivate(d, frame);
        KitReportGrid* areas = d.Gui([&] { return frame->AreasPane()->Report(); });
        realinput::ClickGridRow(d, areas, [&]() -> QTreeWidgetItem* {
            for (int row = 0; row < areas->topLevelItemCount(); ++row)
                if (areas->topLevelItem(row)->text(0) == QStringLiteral("Stage"))
                    return areas->topLevelItem(row);
            return nullptr;
        });
        grid = d.Gui([&] { return frame->MainGrid(); });
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentAreaId() == areaId && grid->cells.size() == lamps.size(); }))
            << d.Gui([&] { return grid->cells.size(); });

        realinput::ClickRibbonButton(d, frame->RibbonBar(), CMainFrame::ID_DOWNLOAD_SCENE);
        dialog = qobject_cast<CDownloadSceneDialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        // The dialog sits beside the lamps the pointer visits.
        d.Gui([&] { dialog->move(frame->geometry().right() - dialog->width(), frame->geometry().bottom() - dialog->height()); });
        d.Settle();
        const QRect dialogOnScreen = d.Gui([&] { return dialog->frameGeometry(); });
        stops.clear();
        d.Gui([&] {
            const QRect view(grid->mapToGlobal(QPoint(0, 0)), grid->ClientSize());
            for (int n = 0; n < static_cast<int>(lamps.size()) && stops.size() < 12; n += 37) {
                const zuvaro::dmx::Fixture* lamp = facade->GetFixture(lamps[n]);
                const QPoint at = grid->mapToGlobal(grid->ToClient(QPoint(int(lamp->pos_x) + 12, int(lamp->pos_y) + 12)));
                if (view.contains(at) && !dialogOnScreen.contains(at))
                    stops.push_back({lamps[n], at});
            }
        });
        ASSERT_GE(stops.size(), 3u);
    }

    // The pointer rests on a listed lamp until the grid's hover label shows it.
    bool RestOn(Driver& d, size_t stop, int timeoutMs = 60000)
    {
        d.MoveTo(stops[stop % stops.size()].second);
        return d.WaitUntil([&] { return grid->hoverFixtureId == stops[stop % stops.size()].first; }, timeoutMs);
    }

    const QString outputFolder = QDir::currentPath();
    ControllerRig rig;
    TempFolder folder;
    TempFolder work;
    TempFolder card;
    std::vector<int> lamps;
    int areaId = -1;
    fs::path project;
    std::vector<std::string> images;  // universes 1 and 2 compiled again after the download
    CGroupGrid* grid = nullptr;
    CDownloadSceneDialog* dialog = nullptr;
    std::vector<std::pair<int, QPoint>> stops;  // lamps in view and clear of the dialog
};

TEST_F(RealBigDownload, ToAFolderWhileThePointerRestsOnTheGrid)
{
    if (HasFatalFailure())
        return;
    DownloadWithThePointerOnTheGrid(CDownloadSceneDialog::IDC_DOWNLOAD_TO_DRIVE, "folder");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(images.size(), 2u);
    EXPECT_TRUE(Same(ReadWhole(card.path / "SC0.DAT"), ReadWhole(project)));
    EXPECT_TRUE(Same(ReadWhole(card.path / "SCENE0.BIN"), images[0]));
    EXPECT_TRUE(Same(ReadWhole(card.path / "SCENE1.BIN"), images[1]));
    EXPECT_FALSE(images[0].empty());
    for (const char* table : {"CRON.BIN", "TRIGNODE.BIN", "SLINK.BIN"})
        EXPECT_FALSE(ReadWhole(card.path / table).empty()) << table;
    const std::string names = ReadWhole(card.path / "SNAME.csv");
    for (int s = 1; s <= kScenes; ++s)
        EXPECT_NE(names.find("Look " + std::to_string(s)), std::string::npos) << s;
    EXPECT_TRUE(rig.sim.State().received.empty());
}

TEST_F(RealBigDownload, ToTheControllerWhileThePointerRestsOnTheGrid)
{
    if (HasFatalFailure())
        return;
    DownloadWithThePointerOnTheGrid(CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE, "controller");
    if (HasFatalFailure())
        return;
    ASSERT_EQ(images.size(), 2u);
    const auto received = rig.sim.State().received;
    for (uint8_t kind : {0x80, 0x00, 0x01, 0x91, 0x92, 0x90, 0x93})
        ASSERT_EQ(received.count(kind), 1u) << int(kind);
    EXPECT_TRUE(Same(Text(received.at(0x80)), ReadWhole(project)));
    EXPECT_TRUE(Same(Text(received.at(0x00)), images[0]));
    EXPECT_TRUE(Same(Text(received.at(0x01)), images[1]));
    const std::string names = Text(received.at(0x93));
    for (int s = 1; s <= kScenes; ++s)
        EXPECT_NE(names.find("Look " + std::to_string(s)), std::string::npos) << s;
    EXPECT_TRUE(fs::is_empty(card.path));
}

// The controller leaves the first block of the download unanswered. Meanwhile the grid's
// hover label follows the pointer from lamp to lamp, and closing the dialog (Escape,
// confirmed) stops the task at the controller's answer: the dialog goes and the controller
// is left with no file. A window waiting for the transfer would take the pointer only once
// the controller answers (at the latest after 20 s, so that it fails rather than hangs).
TEST_F(RealBigDownload, WhileTheControllerHoldsABlockTheWindowAnswersAndClosingStops)
{
    if (HasFatalFailure())
        return;
    KitMessageBox::Scope yes([](const KitMessageBox::Request&) { return int(KitMessageBox::AnswerYes); });
    facade->StopTask();  // makes the task's state, which the releaser reads
    rig.sim.Hold(0x08);
    std::mutex released;
    std::condition_variable releasedChanged;
    bool letGo = false;
    auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(released);
            letGo = true;
        }
        releasedChanged.notify_all();
        rig.sim.Release();
    };
    // Lets the controller answer once the task is asked to stop, or after 20 s.
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock<std::mutex> lock(released);
        while (!letGo && !facade->deviceTask->stopRequested && std::chrono::steady_clock::now() < deadline)
            releasedChanged.wait_for(lock, std::chrono::milliseconds(10));
        lock.unlock();
        rig.sim.Release();
    });
    Driver::Run([&](Driver& d) {
        OpenTheDialogBesideTheLamps(d);
        if (testing::Test::HasFatalFailure())
            return;
        ASSERT_TRUE(RestOn(d, 0));
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(dialog, CDownloadSceneDialog::IDC_DOWNLOAD_TO_DEVICE); }));
        ASSERT_TRUE(d.WaitUntil([&] { return rig.sim.Held() == 1; }, 60000)) << "no block reached the controller";
        for (size_t stop = 1; stop <= 3; ++stop) {
            EXPECT_TRUE(RestOn(d, stop, 10000));
            EXPECT_EQ(rig.sim.Held(), 1) << "the grid took the pointer only once the controller answered";
        }
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-big-download-held-block.png")));
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitForNoModal(30000));
    });
    release();
    releaser.join();
    EXPECT_FALSE(facade->deviceTask->running);
    EXPECT_EQ(facade->deviceTask->result, zu::kCancelled);
    EXPECT_TRUE(rig.sim.State().received.empty());
}

}  // namespace
