// The timeline, Paste, the effect drops and the deletes follow what the panes show and the
// project holds, with the mouse and keyboard of an X server: the block menu copies the
// clicked block and pastes a true copy into another scene, also after the source went; a new
// area shows no old scene and takes no effect, a scene chosen again shows its blocks at once,
// the patch manager's OK leaves every pane on the current area, a deleted scene takes its
// time trigger along and a deleted fixture its place in groups. The program runs in Demo on
// the shipped "RGB wash rig" template: eight RGB fixtures, the area "Global area" with the
// scenes "Warm wash" and "Cool wash".
// Pictures: realinput-follow-*.png in the test output folder.
#include "ProgramGestures.h"
#include "RealInput.h"

#include "DemoProgramTest.h"

#include <kit/KitCalendarControl.h>
#include <kit/KitIds.h>
#include <kit/KitMessageBox.h>
#include <kit/KitReportGrid.h>
#include <kit/KitRibbonBar.h>
#include <kit/KitToolBar.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupGrid.h>
#include <layout/CGroupsPane.h>
#include <layout/CListBoxCH.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <layout/CScenesPane.h>
#include <client/JsonRequest.h>
#include <devices/CDownloadSceneDialog.h>
#include <client/LanguageTexts.h>
#include <timeline/CEffectsPane.h>
#include <timeline/CDurationDialogV2.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/EffectRequests.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/calendar/CCalendarView.h>

#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Area.h"
#include "core/model/Group.h"
#include "core/model/Fixture.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

constexpr int kGlobalArea = 1;
constexpr int kWarmWash = 1;
constexpr int kCoolWash = 2;
const QColor kWarm(255, 140, 40);
const QColor kCool(60, 120, 255);
const QColor kPurple(150, 0, 200);

// A scene of a project file, as the file holds it, without the object addresses of the
// session that wrote it.
QJsonObject SceneInFile(const fs::path& file, const QString& name)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    std::function<QJsonValue(const QJsonValue&)> strip = [&](const QJsonValue& value) -> QJsonValue {
        if (value.isObject()) {
            QJsonObject object = value.toObject();
            object.remove(QStringLiteral("object"));
            for (auto it = object.begin(); it != object.end(); ++it)
                *it = strip(*it);
            return object;
        }
        if (value.isArray()) {
            QJsonArray array;
            for (const QJsonValue& item : value.toArray())
                array.append(strip(item));
            return array;
        }
        return value;
    };
    const QJsonObject project = QJsonDocument::fromJson(in.readAll()).object();
    for (const QJsonValue& area : project[QStringLiteral("areas")].toArray())
        for (const QJsonValue& scene : area.toObject()[QStringLiteral("scenes")].toArray())
            if (scene.toObject()[QStringLiteral("name")].toString() == name)
                return strip(scene).toObject();
    return {};
}

// The first area of a project file; empty when the file has none.
QJsonObject FirstAreaInFile(const fs::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray areas = QJsonDocument::fromJson(in.readAll()).object()[QStringLiteral("areas")].toArray();
    return areas.isEmpty() ? QJsonObject() : areas[0].toObject();
}

class RealAreaSceneFollow : public DemoProgramTest {
protected:
    void SetUp() override { StartDemo(true); }

    QString Text(const char* key) const { return LanguageTexts::Instance().GetText(key); }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    KitTrackModel& Rows() const { return Track()->Model(); }
    TimelineTrackBlock* Block(int row, int index) const
    {
        return static_cast<TimelineTrackBlock*>(Rows().Record(row)->Item()->Block(index));
    }
    int BlockCount(int row) const { return Rows().RecordCount() > row ? Rows().Record(row)->Item()->BlockCount() : -1; }
    CGroupsPane* Groups() const { return dynamic_cast<CGroupsPane*>(frame->GroupsPane()); }
    int EffectsOf(int scene) const { return int(facade->GetScene(kGlobalArea, scene)->effects.size()); }
    // The scene's effects as the engine tells them, by id.
    QJsonObject EffectsInEngine(int scene) const
    {
        QJsonObject effects;
        facade->Send("SceneForEachEffect", "{\"area_id\":1,\"scene_id\":" + std::to_string(scene) + "}",
                     [&](EventData* reply) {
                         QJsonObject effect = QJsonDocument::fromJson(QByteArray::fromStdString(reply->json)).object();
                         effects[QString::number(effect[QStringLiteral("id")].toInt())] = effect;
                     });
        return effects;
    }

    void Picture(Driver& d, const char* name, QWidget* window = nullptr)
    {
        const QImage image = d.Screen(window ? window : d.Gui([&] { return static_cast<QWidget*>(frame); }));
        EXPECT_TRUE(Driver::SavePicture(image, QStringLiteral("realinput-follow-%1.png").arg(QString::fromUtf8(name))));
    }
    void WaitForFrame(Driver& d) { ShowAndActivate(d, frame); }
    // The title bar's Save; waits until `saved` is written and the project is unmodified.
    void ClickSave(Driver& d, const fs::path& saved)
    {
        QToolButton* save = d.Gui([&] {
            return KitIds::Find<QToolButton>(frame->RibbonBar()->QuickAccessBar(), CMainFrame::ID_FILE_SAVE);
        });
        ASSERT_NE(save, nullptr);
        d.Click(save);
        ASSERT_TRUE(d.WaitUntil([&] { return fs::exists(saved) && !facade->IsModified(); }));
    }
    // The new project named `name` in the work folder, saved with the title bar's Save.
    void SaveAs(Driver& d, const char* name, const fs::path& saved)
    {
        const QString folderName = QString::fromStdString(work.path.string());
        d.Gui([&] { commands->SetNewProjectPath(folderName, QString::fromLatin1(name)); });
        ClickSave(d, saved);
    }
    void ClickTool(Driver& d, KitToolBar* bar, int command) { ClickToolButton(d, bar, command); }
    void ClickRow(Driver& d, KitReportGrid* grid, int row, int column = 0) { ClickGridRow(d, grid, row, column); }
    KitReportGrid* AreaRows(Driver& d) { return d.Gui([&] { return frame->AreasPane()->Report(); }); }
    KitReportGrid* SceneRows(Driver& d) { return d.Gui([&] { return frame->ScenesPane()->Report(); }); }
    // A scene of the global area clicked: its blocks show on the timeline.
    void OpenScene(Driver& d, int sceneRow, const QColor& firstBlock)
    {
        ClickRow(d, SceneRows(d), sceneRow, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) > 0 && Block(0, 0)->color == firstBlock; }))
            << "the scene's blocks did not show";
    }
    // The timeline's row 0 at a frame, on the screen.
    QPoint OnRow(Driver& d, int frameAt)
    {
        return d.Gui([&] {
            const QRect cell = Rows().CellRect(0, 2);
            return Track()->mapToGlobal(QPoint(Rows().PositionToTrack(frameAt), cell.center().y()));
        });
    }
    QPoint OnBlock(Driver& d, int row, int index)
    {
        return d.Gui([&] { return Track()->mapToGlobal(Block(row, index)->rect.center()); });
    }
    // The block menu of a right click at the point.
    QMenu* MenuAt(Driver& d, QPoint screen)
    {
        d.ClickAt(screen, Driver::Right);
        return qobject_cast<QMenu*>(d.WaitForPopup());
    }
    QAction* Entry(Driver& d, QMenu* menu, const char* key)
    {
        return d.Gui([&]() -> QAction* {
            for (QAction* action : menu->actions())
                if (action->text().remove(QLatin1Char('&')) == Text(key).remove(QLatin1Char('&')))
                    return action;
            return nullptr;
        });
    }
    void Choose(Driver& d, QMenu* menu, QAction* entry)
    {
        d.Click(menu, d.Gui([&] { return menu->actionGeometry(entry).center(); }));
    }

    TempFolder work;
    KitMessageBox::Scope answering{realinput::AnswerNo()};
};

// Warm wash with two blocks on its row: its orange static shortened to 0-4 s, then a purple
// one of 4-6 s on every fixture (GUI thread).
void TwoBlocksInWarmWash(UIDataServer& facade)
{
    auto scene = [](JsonRequest& request) {
        request.AddInt("area_id", kGlobalArea);
        request.AddInt("scene_id", kWarmWash);
    };
    JsonRequest shorten;
    scene(shorten);
    shorten.AddInt("id", 1);
    shorten.AddInt("tick_s", 0);
    shorten.AddInt("tick_e", 4000);
    ASSERT_EQ(facade.Send("SceneUpdateEffect", shorten), 0);
    JsonRequest add;
    scene(add);
    add.AddInt("fixture_model_id", facade.GetFixture(1)->model_id);
    add.AddInt("meta_id", 0);
    add.AddString("effect_type", "static");
    int id = -1;
    ASSERT_EQ(facade.Send("SceneAddEffect", add, [&id](EventData* reply) { id = reply->GetInt("id"); }), 0);
    JsonRequest purple;
    scene(purple);
    purple.AddInt("id", id);
    purple.AddInt("tick_s", 4000);
    purple.AddInt("tick_e", 6000);
    EffectKeys::StaticRgb(purple, 0, 0, kPurple.red(), kPurple.green(), kPurple.blue());
    ASSERT_EQ(facade.Send("SceneUpdateEffect", purple), 0);
    for (int fixture = 1; fixture <= 8; ++fixture) {
        JsonRequest link;
        scene(link);
        link.AddInt("fixture_id", fixture);
        link.AddInt("meta_id", 0);
        link.AddInt("effect_id", id);
        ASSERT_EQ(facade.Send("AddEffect", link), 0);
    }
    JsonRequest update;
    scene(update);
    facade.Send("UpdateScene", update);
}

// Copy from the menu of a block that the left click did not choose copies that block alone.
// Paste in Cool wash, whose own block has the id of the copied one, puts a true copy behind
// that block and leaves Warm wash as it was; after the source block was deleted in Warm
// wash, Paste still gives what Copy took. The saved file shows the same.
TEST_F(RealAreaSceneFollow, TheMenuCopiesTheClickedBlockAndPastesATrueCopyIntoAnotherScene)
{
    const fs::path saved = work.path / "follow.dmx";
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        d.Gui([&] { TwoBlocksInWarmWash(*facade); });
        if (HasFatalFailure())  // failed on the GUI thread
            return;
        ClickRow(d, AreaRows(d), 0);
        ASSERT_NO_FATAL_FAILURE(OpenScene(d, 0, kWarm));
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == 2; }));
        d.Gui([&] { Rows().SetViewRange(0, 400); });
        const QJsonObject warmBefore = d.Gui([&] { return EffectsInEngine(kWarmWash); });

        // The purple block chosen with a left click; the menu of the orange one copies it.
        d.ClickAt(OnBlock(d, 0, 1));
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().IsSelected(Block(0, 1)); }));
        QMenu* menu = MenuAt(d, OnBlock(d, 0, 0));
        ASSERT_NE(menu, nullptr);
        QAction* copy = Entry(d, menu, "ID_BLOCK_COPY");
        ASSERT_NE(copy, nullptr);
        Choose(d, menu, copy);
        ASSERT_TRUE(d.WaitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
        EXPECT_EQ(d.Gui([&] { return Timelines()->CopiedBlocks().size(); }), 1u);

        // Cool wash: pasted behind its blue block of 10 s, an orange one of 4 s.
        auto pasteInCoolWash = [&](int blocks) {
            OpenScene(d, 1, kCool);
            d.Gui([&] { Rows().SetViewRange(0, 1500); });
            QMenu* pasteMenu = MenuAt(d, OnRow(d, 1200));
            ASSERT_NE(pasteMenu, nullptr);
            QAction* paste = Entry(d, pasteMenu, "ID_BLOCK_PASTE");
            ASSERT_NE(paste, nullptr);
            EXPECT_TRUE(d.Gui([&] { return paste->isEnabled(); }));
            Choose(d, pasteMenu, paste);
            ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == blocks; }));
            d.Gui([&] {
                EXPECT_EQ(Block(0, 0)->color, kCool);
                for (int i = 1; i < blocks; ++i) {
                    EXPECT_EQ(Block(0, i)->color, kWarm) << i;
                    EXPECT_EQ(Block(0, i)->length, 100) << i;
                    EXPECT_EQ(Block(0, i)->position, 250 + (i - 1) * 100) << i;
                }
                EXPECT_EQ(EffectsOf(kCoolWash), blocks);
            });
        };
        pasteInCoolWash(2);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(d.Gui([&] { return EffectsInEngine(kWarmWash); }), warmBefore);
        Picture(d, "pasted-in-another-scene");

        // The orange block deleted in Warm wash from its menu; Paste in Cool wash still gives it.
        OpenScene(d, 0, kWarm);
        d.Gui([&] { Rows().SetViewRange(0, 400); });
        d.ClickAt(OnBlock(d, 0, 0));
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().IsSelected(Block(0, 0)); }));
        menu = MenuAt(d, OnBlock(d, 0, 0));
        ASSERT_NE(menu, nullptr);
        QAction* remove = Entry(d, menu, "ID_BLOCK_DELETE");
        ASSERT_NE(remove, nullptr);
        Choose(d, menu, remove);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == 1 && EffectsOf(kWarmWash) == 1; }));
        pasteInCoolWash(3);
        if (HasFatalFailure())
            return;
        Picture(d, "pasted-after-the-source-went");

        // Saved with the Save button of the title bar.
        ASSERT_NO_FATAL_FAILURE(SaveAs(d, "follow", saved));
    });
    const QJsonArray effects = SceneInFile(saved, QStringLiteral("Cool wash"))[QStringLiteral("effects")].toArray();
    const QJsonArray template_ = SceneInFile(Template(), QStringLiteral("Warm wash"))[QStringLiteral("effects")].toArray();
    ASSERT_EQ(effects.size(), 3);
    ASSERT_EQ(template_.size(), 1);
    for (int i : {1, 2}) {
        QJsonObject copy = effects[i].toObject();
        QJsonObject orange = template_[0].toObject();
        EXPECT_EQ(copy[QStringLiteral("tick_s")].toInt(), 10000 + (i - 1) * 4000) << i;
        EXPECT_EQ(copy[QStringLiteral("tick_e")].toInt(), 14000 + (i - 1) * 4000) << i;
        for (const char* own : {"id", "tick_s", "tick_e", "fade_len", "prev_r", "prev_g", "prev_b"}) {
            copy.remove(QLatin1String(own));
            orange.remove(QLatin1String(own));
        }
        EXPECT_EQ(copy, orange) << i;
    }
}

// Delete in the scenes list takes the scene's time trigger along: the calendar drops it at
// once, the scene added next takes the freed id and no trigger, and the saved file holds
// only the other scene's trigger.
TEST_F(RealAreaSceneFollow, ADeletedScenesTimeTriggerGoesWithIt)
{
    const fs::path saved = work.path / "triggers.dmx";
    Driver::Run([&](Driver& d) {
        WaitForFrame(d);
        ClickRow(d, AreaRows(d), 0);
        QTabBar* tabs = d.Gui([&] { return frame->RibbonBar()->TabBar(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabCalendar).center(); }));
        auto* view = d.Gui([&] { return dynamic_cast<CCalendarView*>(frame->CalendarViewWindow()); });
        ASSERT_TRUE(d.WaitUntil([&] { return view && view->isVisible(); }));
        KitCalendarControl* calendar = d.Gui([&] { return view->Calendar(); });
        const QDateTime start(QDate(2026, 3, 2), QTime(9, 0));
        d.Gui([&] {
            view->CreateTrigger(start, QStringLiteral("Warm wash"), QString(), 0, kWarmWash);
            view->CreateTrigger(start.addSecs(3600), QStringLiteral("Cool wash"), QString(), 0, kCoolWash);
            calendar->ShowDate(start.date());
            calendar->ScrollToSlot(16);
        });
        ASSERT_TRUE(d.WaitUntil([&] { return calendar->Layout().Placed().size() == 2u; }));
        auto calendarItems = [&] { return calendar->DataProvider()->RetrieveDayEvents(start.date()).size(); };

        // Cool wash deleted with the scenes list of the editor.
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabEditor).center(); }));
        KitReportGrid* scenes = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->isVisible(); }));
        ClickRow(d, scenes, 1, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return frame->ScenesPane()->GetSelectedSceneId() == kCoolWash; }));
        KitToolBar* bar = d.Gui([&] { return frame->ScenesPane()->ToolBar(); });
        // It asks first, naming the time trigger; Yes.
        QString asked;
        d.Gui([&] {
            KitMessageBox::SetResponder([&asked](const KitMessageBox::Request& r) {
                asked = r.text;
                return int(KitMessageBox::AnswerYes);
            });
        });
        ClickTool(d, bar, CScenesPane::ID_DELETE_SCENE);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 1; }));
        d.Gui([&] { KitMessageBox::SetResponder(realinput::AnswerNo()); });
        EXPECT_TRUE(d.Gui([&] { return asked; }).contains(Text("ID_SCENE_DELETE_TIMES").arg(1))) << asked.toStdString();
        EXPECT_EQ(d.Gui(calendarItems), 1u);

        // The scene added next has the freed id and starts at no time.
        ClickTool(d, bar, CScenesPane::ID_ADD_SCENE);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 2; }));
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CMainFrame::TabCalendar).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return view->isVisible(); }));
        Picture(d, "scene-deleted-calendar");
        d.Gui([&] {
            EXPECT_EQ(frame->ScenesPane()->GetSelectedSceneId(), kCoolWash);
            EXPECT_EQ(calendarItems(), 1u);
            EXPECT_EQ(calendar->Layout().Placed().size(), 1u);
            const zuvaro::dmx::Area* area = facade->GetArea(kGlobalArea);
            ASSERT_EQ(area->time_triggers.size(), 1u);
            EXPECT_EQ(area->time_triggers.begin()->second->scene_id, kWarmWash);
        });

        ASSERT_NO_FATAL_FAILURE(SaveAs(d, "triggers", saved));
    });
    const QJsonArray triggers = FirstAreaInFile(saved)[QStringLiteral("time_triggers")].toArray();
    ASSERT_EQ(triggers.size(), 1);
    EXPECT_EQ(triggers[0].toObject()[QStringLiteral("scene_id")].toInt(), kWarmWash);
}

// Fixture 8 of the group "Pair" (7 and 8) carries the last 10 s of Cool wash. Deleted in the
// patch manager with the Delete key (Yes to the question that names its group and effect),
// then a new fixture patched from the model tree takes its id: the group lists neither, on
// the grid, the timeline and in the saved file, and the scenes list shows Cool wash's new
// duration at once.
TEST_F(RealAreaSceneFollow, AFixtureDeletedInThePatchManagerLeavesItsGroupsToNoSuccessor)
{
    const fs::path saved = work.path / "patched.dmx";
    Driver::Run([&](Driver& d) {
        WaitForFrame(d);
        d.Gui([&] {
            ASSERT_EQ(facade->Send("AddGroup", R"({"area_id":1,"name":"Pair","fixture_ids":[7,8]})"), 0);
            JsonRequest add;
            add.AddInt("area_id", kGlobalArea);
            add.AddInt("scene_id", kCoolWash);
            add.AddInt("fixture_model_id", facade->GetFixture(8)->model_id);
            add.AddInt("meta_id", 0);
            add.AddString("effect_type", "static");
            int id = -1;
            ASSERT_EQ(facade->Send("SceneAddEffect", add, [&id](EventData* r) { id = r->GetInt("id"); }), 0);
            const std::string scene = R"({"area_id":1,"scene_id":2,)";
            ASSERT_EQ(facade->Send("SceneUpdateEffect", scene + R"("id":)" + std::to_string(id) +
                                                            R"(,"tick_s":10000,"tick_e":20000,"r":255})"), 0);
            ASSERT_EQ(facade->Send("AddEffect", scene + R"("fixture_id":8,"meta_id":0,"effect_id":)" +
                                                    std::to_string(id) + "}"), 0);
        });
        if (HasFatalFailure())
            return;
        ClickRow(d, AreaRows(d), 0);
        OpenScene(d, 1, kCool);
        KitReportGrid* scenes = SceneRows(d);
        auto duration = [&] { return scenes->topLevelItem(1)->text(CScenesPane::ColDuration); };
        ASSERT_TRUE(d.WaitUntil([&] { return duration() == QStringLiteral("20.00s"); })) << duration().toStdString();

        d.Click(d.Gui([&] { return frame->RibbonBar()->FindButton(CMainFrame::ID_ADD_FIXTURE); }));
        auto* patch = qobject_cast<CPatchManager*>(d.WaitForModal());
        ASSERT_NE(patch, nullptr);
        CPatchGrid* grid = d.Gui([&] { return patch->Grid(); });
        auto cell = [](int channel) { return PatchGridLogic::CellRect(channel - 1, 1).center(); };
        d.Click(grid, cell(23));  // fixture 8 takes channels 22 to 24
        // It asks first, naming the group and the effect; Yes.
        QString asked;
        d.Gui([&] {
            KitMessageBox::SetResponder([&asked](const KitMessageBox::Request& r) {
                asked = r.text;
                return int(KitMessageBox::AnswerYes);
            });
        });
        d.Key(XK_Delete);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->GetFixture(8) == nullptr; }));
        d.Gui([&] { KitMessageBox::SetResponder(realinput::AnswerNo()); });
        const auto [areaName, groupName] = d.Gui([&] {
            const zuvaro::dmx::Area* a = facade->GetArea(kGlobalArea);
            return std::pair{QString::fromStdString(a->name), QString::fromStdString(a->groups.begin()->second->name)};
        });
        const QString question = d.Gui([&] { return asked; });
        EXPECT_TRUE(question.contains(Text("ID_PATCH_DELETE_GROUP").arg(groupName, areaName))) << question.toStdString();
        EXPECT_TRUE(question.contains(Text("ID_PATCH_DELETE_EFFECTS").arg(QStringLiteral("Cool wash"), areaName).arg(2)))
            << question.toStdString();
        CPatchListCtrl* tree = d.Gui([&] { return patch->ModelTree(); });
        const QPoint model = d.Gui([&] {
            const auto items = tree->findItems(QStringLiteral("RGB"), Qt::MatchExactly | Qt::MatchRecursive);
            if (items.isEmpty())
                return QPoint(-1, -1);
            tree->scrollToItem(items.first());
            return tree->visualItemRect(items.first()).center();
        });
        ASSERT_NE(model, QPoint(-1, -1));
        d.Drag(d.Gui([&] { return tree->viewport(); }), model, grid, cell(100), 12);
        ASSERT_TRUE(d.WaitUntil([&] {
            const zuvaro::dmx::Fixture* fixture = facade->GetFixture(8);
            return fixture && fixture->addr == 100;
        })) << "the new fixture takes the freed id";
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdOkButton); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_TRUE(d.WaitUntil([&] { return duration() == QStringLiteral("10.00s"); })) << duration().toStdString();

        // The group clicked: fixture 7 alone is chosen and has rows.
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        ASSERT_TRUE(d.WaitUntil([&] { return groups->GroupsList()->count() == 1; }));
        d.Click(d.Gui([&] { return groups->GroupsList()->viewport(); }),
                d.Gui([&] { return groups->GroupsList()->visualItemRect(groups->GroupsList()->item(0)).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return groups->Grid()->SelectedIds() == std::vector<int>{7}; }))
            << testing::PrintToString(d.Gui([&] { return groups->Grid()->SelectedIds(); }));
        d.Gui([&] {
            std::vector<int> shown;
            for (const auto& [row, info] : facade->timelineRows)
                shown.insert(shown.end(), info.ids.begin(), info.ids.end());
            EXPECT_EQ(shown, std::vector<int>{7});
            EXPECT_EQ(facade->GetGroup(kGlobalArea, groups->GroupIds().front())->fixture_ids, std::vector<int>{7});
        });
        Picture(d, "fixture-deleted-group");

        ASSERT_NO_FATAL_FAILURE(SaveAs(d, "patched", saved));
    });
    const QJsonArray groups = FirstAreaInFile(saved)[QStringLiteral("groups")].toArray();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].toObject()[QStringLiteral("fixture_ids")].toArray(), QJsonArray({7}));
}

// A new area empties the timeline and no effect goes into it: the effects list offers
// nothing to drag, and the matrix, which the rectangles page always offers, is dropped where
// the rows were and refused. Back in the first area, a click on the scene that was chosen
// there before shows its blocks at once.
TEST_F(RealAreaSceneFollow, ANewAreaShowsNoOldSceneAndTheFormerSceneComesBackAtOnce)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ClickRow(d, AreaRows(d), 0);
        ASSERT_NO_FATAL_FAILURE(OpenScene(d, 0, kWarm));
        CEffectList* effects = d.Gui([&] { return frame->EffectsPane()->EffectsList(); });
        ASSERT_TRUE(d.WaitUntil([&] { return !effects->Draggable().empty(); }));
        const QPoint row = OnRow(d, 100);

        ASSERT_NO_FATAL_FAILURE(ClickTool(d, d.Gui([&] { return frame->AreasPane()->ToolBar(); }), CAreasPane::ID_INSERT_AREA));
        ASSERT_TRUE(d.WaitUntil(
            [&] { return facade->CurrentAreaId() == 2 && frame->AreasPane()->GetSelectedAreaId() == 2; }));
        EXPECT_TRUE(d.WaitUntil([&] { return Rows().RecordCount() == 0 && effects->Draggable().empty(); }))
            << "rows: " << d.Gui([&] { return Rows().RecordCount(); });
        Picture(d, "new-area");

        // A rectangle drawn in the new area makes the matrix draggable; its drop reaches
        // the timeline, which takes nothing without a scene.
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        QTabBar* groupTabs = d.Gui([&] { return groups->Tabs(); });
        d.Click(groupTabs, d.Gui([&] { return groupTabs->tabRect(CGroupsPane::TabRects).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return groups->ShowsRects(); }));
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, d.Gui([&] { return groups->RectsToolBar(); }), CGroupsPane::CmdRectAdd));
        CGroupGrid* grid = d.Gui([&] { return groups->Grid(); });
        d.Drag(grid, QPoint(40, 40), grid, QPoint(160, 100));
        ASSERT_TRUE(d.WaitUntil([&] { return groups->RectsList()->RowCount() == 1; }));
        QTabBar* effectTabs = d.Gui([&] { return frame->EffectsPane()->Tabs(); });
        d.Click(effectTabs, d.Gui([&] { return effectTabs->tabRect(CEffectsPane::TabMatrix).center(); }));
        CEffectList* matrix = d.Gui([&] { return frame->EffectsPane()->MatrixList(); });
        ASSERT_TRUE(d.WaitUntil([&] { return !matrix->Draggable().empty(); }));
        int drops = 0;
        d.Gui([&] {
            auto drop = frame->EffectsPane()->dropEffect;
            frame->EffectsPane()->dropEffect = [&drops, drop](QPoint at, const QString& text, const std::string& key) {
                ++drops;
                drop(at, text, key);
            };
        });
        realinput::DragListItem(d, matrix, 0, row);
        d.Settle();
        EXPECT_EQ(d.Gui([&] { return drops; }), 1) << "the drop did not reach the timeline";
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
        d.Gui([&] {
            EXPECT_EQ(EffectsOf(kWarmWash), 1);
            EXPECT_EQ(EffectsOf(kCoolWash), 1);
            EXPECT_EQ(Rows().RecordCount(), 0);
        });
        d.Click(groupTabs, d.Gui([&] { return groupTabs->tabRect(CGroupsPane::TabFixtures).center(); }));
        d.Click(effectTabs, d.Gui([&] { return effectTabs->tabRect(CEffectsPane::TabEffects).center(); }));

        // Back to the first area, then a click on Warm wash shows its blocks.
        ClickRow(d, AreaRows(d), 0);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentAreaId() == kGlobalArea; }));
        KitReportGrid* scenes = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 2; }));
        ASSERT_NO_FATAL_FAILURE(OpenScene(d, 0, kWarm));
        EXPECT_TRUE(d.WaitUntil([&] { return !effects->Draggable().empty(); }));
        Picture(d, "former-scene-again");
    });
}

// After the patch manager's OK the areas list, the scenes list, the grid and the timeline
// still show the current area and scene, and the grid its chosen fixtures.
TEST_F(RealAreaSceneFollow, AfterThePatchManagersOkEveryPaneShowsTheCurrentArea)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ClickRow(d, AreaRows(d), 0);
        ASSERT_NO_FATAL_FAILURE(OpenScene(d, 1, kCool));
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        const std::vector<int> chosen = d.Gui([&] { return groups->Grid()->SelectedIds(); });
        ASSERT_EQ(chosen.size(), 8u);
        const int rows = d.Gui([&] { return Rows().RecordCount(); });

        d.Click(d.Gui([&] { return frame->RibbonBar()->FindButton(CMainFrame::ID_ADD_FIXTURE); }));
        auto* patch = qobject_cast<CPatchManager*>(d.WaitForModal());
        ASSERT_NE(patch, nullptr);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(patch, CPatchManager::IdOkButton); }));
        ASSERT_TRUE(d.WaitForNoModal());
        d.Settle();
        Picture(d, "after-patch-manager");
        d.Gui([&] {
            EXPECT_EQ(facade->CurrentAreaId(), kGlobalArea);
            EXPECT_EQ(facade->CurrentSceneId(), kCoolWash);
            EXPECT_EQ(frame->AreasPane()->GetSelectedAreaId(), kGlobalArea);
            EXPECT_EQ(frame->ScenesPane()->AreaId(), kGlobalArea);
            EXPECT_EQ(frame->ScenesPane()->GetSelectedSceneId(), kCoolWash);
            EXPECT_EQ(groups->AreaId(), kGlobalArea);
            EXPECT_EQ(groups->Grid()->SelectedIds(), chosen);
            EXPECT_TRUE(Timelines()->ShowsCurrentScene());
            EXPECT_EQ(Rows().RecordCount(), rows);
            EXPECT_TRUE(BlockCount(0) == 1 && Block(0, 0)->color == kCool);
        });
    });
}

// An area chosen in the download dialog is current as one chosen in the areas pane: no scene
// stays current, the timeline empties and its Scene length changes nothing, so the saved
// file shows the former area's scene unchanged.
TEST_F(RealAreaSceneFollow, AnAreaChosenForDownloadLeavesNoSceneForSceneLength)
{
    const fs::path saved = work.path / "download.dmx";
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(WaitForFrame(d));
        ASSERT_NO_FATAL_FAILURE(ClickTool(d, d.Gui([&] { return frame->AreasPane()->ToolBar(); }), CAreasPane::ID_INSERT_AREA));
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentAreaId() == 2; }));
        ClickRow(d, AreaRows(d), 0);
        ASSERT_NO_FATAL_FAILURE(OpenScene(d, 0, kWarm));
        const QString folderName = QString::fromStdString(work.path.string());
        d.Gui([&] { commands->SetNewProjectPath(folderName, QStringLiteral("download")); });

        // The download saves the project first, then its dialog shows the current area.
        ASSERT_NO_FATAL_FAILURE(ClickRibbonButton(d, d.Gui([&] { return frame->RibbonBar(); }), CMainFrame::ID_DOWNLOAD_SCENE));
        auto* download = qobject_cast<CDownloadSceneDialog*>(d.WaitForModal());
        ASSERT_NE(download, nullptr);
        ASSERT_TRUE(fs::exists(saved));
        QComboBox* areas = d.Gui([&] { return download->AreaList(); });
        ASSERT_EQ(d.Gui([&] { return areas->currentData().toInt(); }), kGlobalArea);
        d.Click(areas);
        ASSERT_NE(d.WaitForPopup(), nullptr);
        d.Key(XK_Down);
        d.Key(XK_Return);
        ASSERT_TRUE(d.WaitUntil([&] { return areas->currentData().toInt() == 2; }));
        Picture(d, "download-area", download);
        d.Gui([&] {
            EXPECT_EQ(facade->CurrentAreaId(), 2);
            EXPECT_EQ(facade->CurrentSceneId(), -1);
            EXPECT_EQ(facade->GetCurrentScene(), nullptr);
        });
        d.Key(XK_Escape);
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_TRUE(d.WaitUntil([&] { return Rows().RecordCount() == 0 && Timelines()->ShownScene() == nullptr; }))
            << "rows: " << d.Gui([&] { return Rows().RecordCount(); });
        EXPECT_TRUE(d.WaitUntil(
            [&] { return frame->ScenesPane()->AreaId() == 2 && frame->AreasPane()->GetSelectedAreaId() == 2; }));

        // Scene length with no scene current asks nothing; had it asked, three minutes go in.
        QWidget* sceneLength = d.Gui([&] {
            return Timelines()->ToolBar()->widgetForAction(Timelines()->Action(CTimelinesPane::BtnSize));
        });
        ASSERT_NE(sceneLength, nullptr);
        d.Click(sceneLength);
        d.Settle();
        if (auto* dialog = qobject_cast<CDurationDialogV2*>(d.Gui([] { return QApplication::activeModalWidget(); }))) {
            ADD_FAILURE() << "Scene length asked without a current scene";
            d.Click(d.Gui([&] { return dialog->MinutesEdit(); }));
            d.SelectAllAndType(QStringLiteral("3"));
            d.Click(d.Gui([&] { return dialog->OkButton(); }));
            ASSERT_TRUE(d.WaitForNoModal());
        }
        Picture(d, "download-area-scene-length");

        // Saved anew with the Save button of the title bar.
        fs::remove(saved);
        ASSERT_NO_FATAL_FAILURE(ClickSave(d, saved));
    });
    const QJsonObject warm = SceneInFile(saved, QStringLiteral("Warm wash"));
    ASSERT_FALSE(warm.isEmpty());
    EXPECT_EQ(warm, SceneInFile(Template(), QStringLiteral("Warm wash")));
}

}  // namespace
