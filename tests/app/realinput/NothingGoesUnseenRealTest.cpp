// Nothing the user made goes without a word, through the X server: a scene that time
// triggers, a port or another scene's Next start is deleted only after a question naming
// them (No keeps everything); a matrix rectangle drawn by hand covers the fixtures it
// encloses exactly, so the fixtures beside it keep their timeline rows and an effect dropped
// on their group reaches every one of them, and their cut row caption shows whole on hover.
// Pictures: realinput-unseen-*.png in the test output folder.
#include "ProgramGestures.h"
#include "ProjectFlag.h"
#include "RealInput.h"

#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <kit/KitApplication.h>
#include <kit/KitReportGrid.h>
#include <kit/KitToolBar.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupGrid.h>
#include <layout/CGroupsPane.h>
#include <layout/CListBoxCH.h>
#include <layout/CScenesPane.h>
#include <shell/CMainFrame.h>
#include <timeline/CEffectsPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/TimelineTrackControl.h>

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/RectObj.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolTip>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using realinput::Driver;

// The main frame over a demo engine project of one area, "Stage", in a language.
class StageFrame {
protected:
    void Open(const char* language)
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        LanguageTexts::Instance().SetLanguage(language);
    }
    void ShowFrame()
    {
        facade.SetCurrentArea(area);
        SetProjectModified(facade, false);
        frame = std::make_unique<CMainFrame>(facade);
        frame->ApplyLanguage();
        frame->move(0, 0);
        frame->resize(1400, 900);
        frame->show();
    }
    void ShowArea(Driver& d)
    {
        ASSERT_TRUE(d.WaitForExposed(frame.get()));
        ASSERT_TRUE(d.ActivateWindow(frame.get()));
        ASSERT_NO_FATAL_FAILURE(
            realinput::ClickNamedRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), QStringLiteral("Stage")));
        ASSERT_TRUE(d.WaitUntil([&] { return frame->ScenesPane()->AreaId() == area; }));
    }
    KitReportGrid* SceneRows(Driver& d) { return d.Gui([&] { return frame->ScenesPane()->Report(); }); }
    void ClickSceneRow(Driver& d, int row)
    {
        KitReportGrid* rows = SceneRows(d);
        const QPoint at = d.Gui([&] {
            const QRect cell = rows->visualItemRect(rows->topLevelItem(row));
            return QPoint(rows->columnViewportPosition(CScenesPane::ColName) + 10, cell.center().y());
        });
        d.Click(d.Gui([&] { return rows->viewport(); }), at);
    }
    CGroupsPane* Groups() const { return dynamic_cast<CGroupsPane*>(frame->GroupsPane()); }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    void Picture(Driver& d, const QString& name, QWidget* window)
    {
        EXPECT_TRUE(Driver::SavePicture(d.Screen(window), QStringLiteral("realinput-unseen-%1.png").arg(name)));
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    int area = -1;
    std::unique_ptr<CMainFrame> frame;
};

// Scene deleted -------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    const char* language;
    std::vector<const char*> crons;  // time triggers of Weekend
    int port;                        // 0: none
    std::vector<int> linking;        // the scenes whose Next is Weekend
    bool yes;                        // the answer, when asked
};

constexpr int kWeekend = 1;
constexpr int kIntro = 2;
constexpr int kOutro = 3;
const char* const kSceneNames[] = {"", "Weekend", "Intro", "Outro"};

class SceneDeleteReal : public testing::TestWithParam<DeleteCase>, protected StageFrame {
protected:
    void SetUp() override
    {
        const DeleteCase& c = GetParam();
        Open(c.language);
        const int fixture = project.AddFixture(PaneTestProject::kRgb, 1);
        area = project.AddArea("Stage", {fixture});
        for (int id : {kWeekend, kIntro, kOutro})
            ASSERT_EQ(project.AddScene(area, kSceneNames[id]), id);
        for (const char* cron : c.crons) {
            JsonRequest add;
            add.AddInt("area_id", area);
            add.AddInt("scene_id", kWeekend);
            add.AddString("cron", cron);
            ASSERT_EQ(facade.Send("AddTimeTrigger", add), 0);
        }
        // Intro starts on port 2 whatever Weekend has.
        ASSERT_EQ(Bind(2, kIntro), 0);
        if (c.port) {
            ASSERT_EQ(Bind(c.port, kWeekend), 0);
        }
        for (int id : c.linking)
            project.Scene(area, id)->next_scene_id = kWeekend;
        ShowFrame();
    }
    void TearDown() override { LanguageTexts::Instance().SetLanguage("english"); }

    int Bind(int port, int scene)
    {
        JsonRequest bind;
        bind.AddInt("area_id", area);
        bind.AddInt("id", port);
        bind.AddInt("scene_id", scene);
        return facade.Send("UpdateTrigger", bind);
    }
    // What names the scenes of the area: time triggers, ports and Next links.
    struct Schedule {
        std::vector<int> scenes;
        std::multiset<int> timed;              // scene of each time trigger
        std::vector<std::pair<int, int>> ports;  // port, scene
        std::vector<int> next;                   // next scene of each scene
        bool operator==(const Schedule&) const = default;
    };
    Schedule Now()
    {
        Schedule now;
        const zuvaro::dmx::Area* a = project.Area(area);
        for (const auto& [id, scene] : a->scenes) {
            now.scenes.push_back(id);
            now.next.push_back(scene->next_scene_id);
        }
        for (const auto& [id, trigger] : a->time_triggers)
            now.timed.insert(trigger->scene_id);
        now.ports = project.Ports(area);
        return now;
    }
};

// Weekend selected and Delete clicked on the scenes list's toolbar. A question names what
// starts Weekend, in the language shown; No leaves the scene and all that names it as it
// was, and the project unchanged; Yes deletes the scene with its time triggers, its port and
// the links to it, and nothing of the other scenes. Nothing to lose: no question.
TEST_P(SceneDeleteReal, DeletingAScheduledSceneAsksFirstNamingWhatGoes)
{
    const DeleteCase& c = GetParam();
    const LanguageTexts& texts = LanguageTexts::Instance();
    const bool asks = !c.crons.empty() || c.port != 0 || !c.linking.empty();
    const Schedule before = Now();
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowArea(d));
        KitReportGrid* rows = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return rows->topLevelItemCount() == 3; }));
        ClickSceneRow(d, 0);
        ASSERT_TRUE(d.WaitUntil([&] { return facade.CurrentSceneId() == kWeekend; }));
        // Showing the scene gave the fixture its part in it; that is not what is looked at.
        d.Gui([&] { SetProjectModified(facade, false); });
        KitToolBar* bar = d.Gui([&] { return frame->ScenesPane()->ToolBar(); });
        ASSERT_NO_FATAL_FAILURE(realinput::ClickToolButton(d, bar, CScenesPane::ID_DELETE_SCENE));

        if (asks) {
            auto* box = qobject_cast<QMessageBox*>(d.WaitForModal());
            ASSERT_NE(box, nullptr) << "deleted without a question";
            const QString text = d.Gui([&] { return box->text(); });
            EXPECT_TRUE(text.startsWith(texts.GetText("ID_SCENE_DELETE_ASK").arg(QStringLiteral("Weekend")))) << text.toStdString();
            EXPECT_EQ(text.contains(texts.GetText("ID_SCENE_DELETE_TIMES").arg(c.crons.size())), !c.crons.empty())
                << text.toStdString();
            EXPECT_EQ(text.contains(texts.GetText("ID_SCENE_DELETE_PORT").arg(c.port)), c.port != 0) << text.toStdString();
            for (int id : {kIntro, kOutro}) {
                const bool links = std::count(c.linking.begin(), c.linking.end(), id) > 0;
                EXPECT_EQ(text.contains(texts.GetText("ID_SCENE_DELETE_NAME").arg(QString::fromLatin1(kSceneNames[id]))),
                          links)
                    << text.toStdString();
            }
            EXPECT_TRUE(text.endsWith(texts.GetText("ID_SCENE_DELETE_CONFIRM"))) << text.toStdString();
            Picture(d, QStringLiteral("delete-%1").arg(QString::fromLatin1(c.name)), box);
            ASSERT_NO_FATAL_FAILURE(Answer(d, box, c.yes ? QMessageBox::YesRole : QMessageBox::NoRole));
            ASSERT_TRUE(d.WaitForNoModal());
        }
        const bool deleted = !asks || c.yes;
        ASSERT_TRUE(d.WaitUntil([&] { return rows->topLevelItemCount() == (deleted ? 2 : 3); }));
        d.Settle();
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
        d.Gui([&] {
            const Schedule now = Now();
            if (!deleted) {
                EXPECT_EQ(now, before);
                EXPECT_FALSE(facade.IsModified());
                EXPECT_EQ(facade.CurrentSceneId(), kWeekend);
                return;
            }
            Schedule expected = before;
            expected.scenes = {kIntro, kOutro};
            expected.next.clear();
            for (int id : {kIntro, kOutro}) {
                const int next = before.next[size_t(id - 1)];
                expected.next.push_back(next == kWeekend ? -1 : next);
            }
            expected.timed.clear();
            expected.ports = {{2, kIntro}};
            EXPECT_EQ(now, expected);
            EXPECT_TRUE(facade.IsModified());
            EXPECT_EQ(facade.CurrentSceneId(), -1);
        });
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SceneDeleteReal,
    testing::Values(
        DeleteCase{"TimesPortAndLinksNo", "english", {"0 10 * * 6 *", "0 10 * * 0 *"}, 5, {kIntro, kOutro}, false},
        DeleteCase{"TimesPortAndLinksYes", "english", {"0 10 * * 6 *", "0 10 * * 0 *"}, 5, {kIntro, kOutro}, true},
        DeleteCase{"TimesOnlyYes", "english", {"30 8 19 12 * 2026"}, 0, {}, true},
        DeleteCase{"PortOnlyNo", "english", {}, 7, {}, false},
        DeleteCase{"LinkOnlyYes", "english", {}, 0, {kOutro}, true},
        DeleteCase{"ChineseNo", "chinese", {"0 10 * * 6 *"}, 5, {kIntro}, false},
        DeleteCase{"ChineseYes", "chinese", {"0 10 * * 6 *"}, 5, {kIntro}, true},
        DeleteCase{"NothingStartsItNoQuestion", "english", {}, 0, {}, true}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

// Rectangle drawn by hand ---------------------------------------------------------------

struct DrawCase {
    const char* name;
    int zoomClicks;  // presses of the rectangles' Zoom button: 1.0, 0.4, 0.2
    QPoint from;     // layout units
    QPoint to;
};

// A window matrix of eight RGB fixtures (two rows of four, 100-220 by 100-160, in the
// layout's units), and six pars of a model with three channel groups: two touching the
// matrix on the right, two under it, two further away; the group "Pars" holds the six.
class RectDrawReal : public testing::TestWithParam<DrawCase>, protected StageFrame {
protected:
    static constexpr int kPar = 3;
    const QString kParCaption = QStringLiteral("Par RGB Dimmer Strobe");

    void SetUp() override
    {
        Open("english");
        ASSERT_EQ(facade.Send("DmxQControllerAddFixtureModel",
                              R"({"id":3,"name":"Par RGB Dimmer Strobe","metas":[3,1,3,1]})"),
                  0);
        std::vector<int> all;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                matrix.push_back(Place(PaneTestProject::kRgb, QPoint(100 + 30 * c, 100 + 30 * r)));
        for (QPoint p : {QPoint(220, 100), QPoint(220, 130), QPoint(100, 160), QPoint(130, 160), QPoint(300, 100),
                         QPoint(300, 160)})
            pars.push_back(Place(kPar, p));
        all = matrix;
        all.insert(all.end(), pars.begin(), pars.end());
        area = project.AddArea("Stage", all);
        scene = project.AddScene(area, "Shop window");
        JsonRequest group;
        group.AddInt("area_id", area);
        group.AddIntArray("fixture_ids", pars);
        int id = -1;
        ASSERT_EQ(facade.Send("AddGroup", group, [&id](EventData* r) { id = r->GetInt("id"); }), 0);
        JsonRequest name;
        name.AddInt("area_id", area);
        name.AddInt("id", id);
        name.AddString("name", "Pars");
        ASSERT_EQ(facade.Send("UpdateGroup", name), 0);
        ShowFrame();
    }
    int Place(int model, QPoint at)
    {
        const int id = project.AddFixture(model, nextAddress);
        nextAddress += model == kPar ? 5 : 3;
        facade.GetFixture(id)->pos_x = float(at.x());
        facade.GetFixture(id)->pos_y = float(at.y());
        return id;
    }
    // The fixtures the timeline's rows stand for.
    std::set<int> RowFixtures()
    {
        std::set<int> ids;
        for (const auto& [row, info] : facade.timelineRows)
            ids.insert(info.ids.begin(), info.ids.end());
        return ids;
    }
    // The fixtures whose RGB group plays the effect in the scene.
    std::set<int> Reached(int effect)
    {
        std::set<int> reached;
        for (const auto& [fixture, role] : project.Scene(area, scene)->roles)
            for (size_t track = 0; track < role->tracks.size(); ++track)
                for (const auto& [slot, id] : role->tracks[track])
                    if (id == effect)
                        reached.insert(fixture);
        return reached;
    }
    QPoint OnGrid(CGroupGrid* grid, QPoint content) { return grid->mapToGlobal(grid->ToClient(content)); }

    std::vector<int> matrix, pars;
    int scene = -1;
    int nextAddress = 1;
};

// The rectangle is drawn with the mouse on the groups pane's second page, from and to the
// case's points, at the case's zoom: it covers the matrix exactly. The group Pars then has
// all six pars on the timeline, its caption, cut in its column, shows whole on hover, and a
// static colour dropped on its RGB row reaches all six.
TEST_P(RectDrawReal, AHandDrawnRectangleCoversTheFixturesItEnclosesAndNoNeighbour)
{
    const DrawCase& c = GetParam();
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowArea(d));
        KitReportGrid* sceneRows = SceneRows(d);
        ASSERT_TRUE(d.WaitUntil([&] { return sceneRows->topLevelItemCount() == 1; }));
        ClickSceneRow(d, 0);
        ASSERT_TRUE(d.WaitUntil([&] { return facade.CurrentSceneId() == scene; }));

        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        QTabBar* tabs = d.Gui([&] { return groups->Tabs(); });
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CGroupsPane::TabRects).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return groups->ShowsRects(); }));
        CGroupGrid* grid = d.Gui([&] { return groups->Grid(); });
        KitToolBar* rectTools = d.Gui([&] { return groups->RectsToolBar(); });
        for (int i = 0; i < c.zoomClicks; ++i)
            ASSERT_NO_FATAL_FAILURE(realinput::ClickToolButton(d, rectTools, CGroupsPane::CmdRectZoom));
        ASSERT_TRUE(d.WaitUntil([&] { return grid->zoomIndex == c.zoomClicks; }));
        ASSERT_NO_FATAL_FAILURE(realinput::ClickToolButton(d, rectTools, CGroupsPane::CmdRectAdd));
        d.Drag(d.Gui([&] { return OnGrid(grid, c.from); }), d.Gui([&] { return OnGrid(grid, c.to); }), 8);
        ASSERT_TRUE(d.WaitUntil([&] { return groups->RectsList()->RowCount() == 1; }));
        d.Settle();
        Picture(d, QStringLiteral("rect-%1").arg(QString::fromLatin1(c.name)), groups);
        d.Gui([&] {
            const zuvaro::dmx::Area* a = project.Area(area);
            ASSERT_EQ(a->rects.size(), 1u);
            const zuvaro::dmx::RectObj* rect = a->rects.begin()->second;
            EXPECT_EQ((std::vector<float>{rect->l, rect->t, rect->r, rect->b}), (std::vector<float>{100, 100, 220, 160}));
        });

        // The group Pars on the first page: a row set for all six pars.
        d.Click(tabs, d.Gui([&] { return tabs->tabRect(CGroupsPane::TabFixtures).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return !groups->ShowsRects(); }));
        CListBoxCH* list = d.Gui([&] { return groups->GroupsList(); });
        ASSERT_TRUE(d.WaitUntil([&] { return list->RowCount() == 1; }));
        d.Click(d.Gui([&] { return list->viewport(); }), d.Gui([&] { return list->visualItemRect(list->item(0)).center(); }));
        const std::set<int> six(pars.begin(), pars.end());
        ASSERT_TRUE(d.WaitUntil([&] { return RowFixtures() == six; })) << "rows for " << d.Gui([&] {
            return RowFixtures().size();
        });
        TimelineTrackControl* track = d.Gui([&] { return Track(); });
        KitTrackModel& rows = *d.Gui([&] { return &track->Model(); });
        const QString caption = QStringLiteral("%1[%2...%3](x6)")
                                    .arg(kParCaption)
                                    .arg(pars.front(), 3, 10, QLatin1Char('0'))
                                    .arg(pars.back(), 3, 10, QLatin1Char('0'));
        ASSERT_EQ(d.Gui([&] { return rows.RecordCount(); }), 3);
        EXPECT_EQ(d.Gui([&] { return rows.Record(0)->Caption(0); }), caption);

        // Cut in its column, the caption shows whole where the pointer rests.
        const QPoint captionAt = d.Gui([&] { return rows.CellRect(1, 0).center(); });
        ASSERT_EQ(d.Gui([&] { return track->CutCaptionAt(captionAt); }), caption) << "the caption fits: nothing cut";
        d.MoveTo(track, captionAt + QPoint(3, 0));
        d.MoveTo(track, captionAt);
        EXPECT_TRUE(d.WaitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == caption; }))
            << d.Gui([] { return QToolTip::text(); }).toStdString();
        Picture(d, QStringLiteral("caption-%1").arg(QString::fromLatin1(c.name)), frame.get());

        // A static colour on the RGB row reaches every par.
        int rgbRow = -1;
        d.Gui([&] {
            for (int r = 0; r < rows.RecordCount(); ++r)
                if (rows.Record(r)->Caption(1).startsWith(QStringLiteral("RGB")))
                    rgbRow = r;
        });
        ASSERT_GE(rgbRow, 0);
        CEffectList* effects = d.Gui([&] { return frame->EffectsPane()->EffectsList(); });
        const QPoint to = d.Gui([&] {
            return track->mapToGlobal(QPoint(rows.PositionToTrack(0) + 4, rows.CellRect(rgbRow, 2).center().y()));
        });
        realinput::DragListItem(d, effects, 0, to);
        auto* dialog = dynamic_cast<CustomColorV2Dialog*>(d.WaitForModal());
        ASSERT_NE(dialog, nullptr);
        d.Click(d.Gui([&]() -> QWidget* { return dialog->OkButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        ASSERT_TRUE(d.WaitUntil([&] { return rows.RecordCount() > rgbRow && rows.Record(rgbRow)->Item()->BlockCount() == 1; }));
        d.Gui([&] {
            ASSERT_EQ(project.Scene(area, scene)->effects.size(), 1u);
            const int effect = project.Scene(area, scene)->effects.begin()->first;
            EXPECT_EQ(Reached(effect), six);
        });
        Picture(d, QStringLiteral("effect-%1").arg(QString::fromLatin1(c.name)), frame.get());
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RectDrawReal,
    testing::Values(DrawCase{"OnePastTheCorner", 0, QPoint(101, 101), QPoint(221, 161)},
                    DrawCase{"FromTheFarCorner", 0, QPoint(219, 159), QPoint(99, 99)},
                    DrawCase{"ZoomedOut", 1, QPoint(105, 105), QPoint(230, 170)},
                    DrawCase{"ZoomedFurtherOut", 2, QPoint(105, 105), QPoint(240, 170)},
                    DrawCase{"WideOfTheMatrix", 0, QPoint(92, 94), QPoint(236, 178)}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

}  // namespace
