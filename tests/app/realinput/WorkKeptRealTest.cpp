// Work made on one page stays where it plays, through the X server: an effect dropped on a
// rectangle asks before it clears the colour effects of the fixtures under it; a scene's
// blocks stay listed while another scene has a rectangle effect over the same fixtures;
// Cancel and an unchanged length leave the project unmarked; a new project from the start
// guide is saved where the guide says, and the title names it at once.
// Pictures: realinput-workkept-*.png in the test output folder.
#include "ProjectFlag.h"
#include "ProgramGestures.h"
#include "RealInput.h"

#include "AppTestFiles.h"
#include "PaneTestProject.h"
#include "ProgramFolder.h"
#include "QStringPrinter.h"

#include <kit/KitBrowseEdit.h>
#include <kit/KitFileDialog.h>
#include <kit/KitIds.h>
#include <kit/KitReportGrid.h>
#include <kit/KitStatusBar.h>
#include <kit/KitToolBar.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupsPane.h>
#include <layout/CListBoxCH.h>
#include <layout/CScenesPane.h>
#include <shell/CGuidDialog.h>
#include <shell/CMainFrame.h>
#include <timeline/CDurationDialogV2.h>
#include <timeline/CEffectsPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/ColorMiXingDlg.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>

#include "core/model/Fixture.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

// Opens the drop-down and clicks its first entry.
void ChooseFirst(Driver& d, QComboBox* combo)
{
    d.Click(combo);
    ASSERT_NE(d.WaitForPopup(), nullptr);
    QAbstractItemView* view = d.Gui([&] { return combo->view(); });
    d.Click(d.Gui([&] { return view->viewport(); }), d.Gui([&] {
        return view->visualRect(view->model()->index(0, combo->modelColumn(), view->rootIndex())).center();
    }));
    EXPECT_TRUE(d.WaitUntil([&] { return QApplication::activePopupWidget() == nullptr && combo->currentIndex() == 0; }));
}

// Waits until the modal window on top is of the type (a box that just closed may still be).
template <class T>
T* WaitForModalOf(Driver& d)
{
    T* found = nullptr;
    d.WaitUntil([&] { return (found = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; });
    return found && d.WaitForModal() == found ? found : nullptr;
}

// Three RGB fixtures of one area in the main frame: the first two under rectangle A with a
// static effect of 20 s in scene One; the third, without effects, under rectangle B.
class RectStage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        for (QPoint p : {QPoint(40, 40), QPoint(100, 40), QPoint(300, 200)}) {
            const int id = project.AddFixture(PaneTestProject::kRgb, 1 + 3 * int(fixtures.size()));
            facade.GetFixture(id)->pos_x = float(p.x());
            facade.GetFixture(id)->pos_y = float(p.y());
            fixtures.push_back(id);
        }
        area = project.AddArea("Stage", fixtures);
        one = project.AddScene(area, "One");
        two = project.AddScene(area, "Two");
        rectA = AddRect(20, 20, 170, 100);
        rectB = AddRect(280, 180, 380, 280);
        staticId = AddEffect(one, "static", -1, 0, 20000);
        for (int i : {0, 1})
            Link(one, staticId, fixtures[i], -1);
        facade.SetCurrentArea(area);
        SetProjectModified(facade, false);
        frame = std::make_unique<CMainFrame>(facade);
        frame->ApplyLanguage();
        frame->move(0, 0);
        frame->resize(1400, 900);
        frame->show();
    }

    int Reply(const char* command, JsonRequest& request)
    {
        int id = -1;
        EXPECT_EQ(facade.Send(command, request, [&id](EventData* r) { id = r->GetInt("id"); }), 0) << command;
        return id;
    }
    int AddRect(int l, int t, int r, int b)
    {
        JsonRequest request;
        request.AddInt("area_id", area);
        for (auto [key, value] : {std::pair{"l", l}, {"t", t}, {"r", r}, {"b", b}})
            request.AddInt(key, value);
        return Reply("AddRect", request);
    }
    // An effect of the scene from 0 to the end; a rectangle's when rect is not -1.
    int AddEffect(int scene, const char* type, int rect, int startMs, int endMs)
    {
        JsonRequest add;
        add.AddInt("area_id", area);
        add.AddInt("scene_id", scene);
        add.AddInt("fixture_model_id", rect == -1 ? PaneTestProject::kRgb : -1);
        add.AddInt("meta_id", 0);
        if (rect != -1)
            add.AddInt("rect_id", rect);
        add.AddString("effect_type", type);
        const int id = Reply("SceneAddEffect", add);
        JsonRequest update;
        update.AddInt("area_id", area);
        update.AddInt("scene_id", scene);
        update.AddInt("id", id);
        update.AddInt("tick_s", startMs);
        update.AddInt("tick_e", endMs);
        update.AddInt("r", 255);
        EXPECT_EQ(facade.Send("SceneUpdateEffect", update), 0);
        return id;
    }
    void Link(int scene, int effect, int fixture, int rect)
    {
        JsonRequest request;
        request.AddInt("area_id", area);
        request.AddInt("scene_id", scene);
        request.AddInt("fixture_id", fixture);
        request.AddInt("meta_id", 0);
        if (rect != -1)
            request.AddInt("rect_id", rect);
        request.AddInt("effect_id", effect);
        EXPECT_EQ(facade.Send("AddEffect", request), 0);
    }

    zuvaro::dmx::Scene* Scene(int id) { return facade.GetScene(area, id); }
    std::set<int> EffectIds(int scene)
    {
        std::set<int> ids;
        for (const auto& [id, effect] : Scene(scene)->effects)
            ids.insert(id);
        return ids;
    }
    // The effect ids on the RGB track of each fixture that has a role in the scene.
    std::map<int, std::vector<int>> ColourTracks(int scene)
    {
        std::map<int, std::vector<int>> tracks;
        for (const auto& [fixture, role] : Scene(scene)->roles)
            for (const auto& [slot, effect] : role->tracks[0])
                tracks[fixture].push_back(effect);
        return tracks;
    }
    std::string Saved(const char* name)
    {
        const fs::path file = files.path / name;
        JsonRequest request;
        request.AddString("path", file.string());
        EXPECT_EQ(facade.Send("SaveToFile", request), 0);
        return ReadWhole(file);
    }

    CGroupsPane* Groups() const { return dynamic_cast<CGroupsPane*>(frame->GroupsPane()); }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    int BlockCount(int row) const
    {
        KitTrackModel& rows = Track()->Model();
        return row < rows.RecordCount() ? rows.Record(row)->Item()->BlockCount() : -1;
    }
    TimelineTrackBlock* Block(int row, int index) const
    {
        return static_cast<TimelineTrackBlock*>(Track()->Model().Record(row)->Item()->Block(index));
    }

    // ---- steps (driver thread) ----
    void ShowScene(Driver& d, int scene)
    {
        ASSERT_TRUE(d.WaitForExposed(frame.get()));
        ASSERT_TRUE(d.ActivateWindow(frame.get()));
        ASSERT_NO_FATAL_FAILURE(
            realinput::ClickNamedRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), QStringLiteral("Stage")));
        KitReportGrid* rows = d.Gui([&] { return frame->ScenesPane()->Report(); });
        ASSERT_TRUE(d.WaitUntil([&] { return rows->topLevelItemCount() == 2; }));
        const QPoint at = d.Gui([&] {
            const QRect cell = rows->visualItemRect(rows->topLevelItem(scene - 1));
            return QPoint(rows->columnViewportPosition(CScenesPane::ColName) + 10, cell.center().y());
        });
        d.Click(d.Gui([&] { return rows->viewport(); }), at);
        ASSERT_TRUE(d.WaitUntil([&] { return Timelines()->ShowsCurrentScene() && facade.CurrentSceneId() == scene; }));
    }
    // The rectangles page with the list's row clicked, and the matrix kinds on the effects pane.
    void ShowRectRow(Driver& d, int listRow)
    {
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        QTabBar* tabs = d.Gui([&] { return groups->Tabs(); });
        if (!d.Gui([&] { return groups->ShowsRects(); }))
            d.Click(tabs, d.Gui([&] { return tabs->tabRect(CGroupsPane::TabRects).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return groups->ShowsRects() && groups->RectsList()->count() == 2; }));
        CListBoxCH* list = d.Gui([&] { return groups->RectsList(); });
        d.Click(d.Gui([&] { return list->viewport(); }),
                d.Gui([&] { return list->visualItemRect(list->item(listRow)).center(); }));
        const int rect = listRow == 0 ? rectA : rectB;
        ASSERT_TRUE(d.WaitUntil([&] {
            return Track()->Model().RecordCount() == 1 && facade.timelineRows[0].ids == std::vector<int>{rect};
        }));
        QTabBar* effectTabs = d.Gui([&] { return frame->EffectsPane()->Tabs(); });
        d.Click(effectTabs, d.Gui([&] { return effectTabs->tabRect(CEffectsPane::TabMatrix).center(); }));
        ASSERT_TRUE(d.WaitUntil([&] { return !frame->EffectsPane()->MatrixList()->Draggable().empty(); }));
    }
    // Drags the first matrix kind onto the first row of the timeline; returns the first
    // modal window that opens.
    QWidget* DropMatrix(Driver& d)
    {
        CEffectList* list = d.Gui([&] { return frame->EffectsPane()->MatrixList(); });
        const QPoint to = d.Gui([&] {
            KitTrackModel& rows = Track()->Model();
            return Track()->mapToGlobal(QPoint(rows.PositionToTrack(0) + 2, rows.CellRect(0, 2).center().y()));
        });
        realinput::DragListItem(d, list, 0, to);
        return d.WaitForModal();
    }
    void Picture(Driver& d, const char* name, QWidget* window)
    {
        EXPECT_TRUE(Driver::SavePicture(d.Screen(window), QStringLiteral("realinput-workkept-%1.png").arg(name)));
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    TempFolder files;
    std::vector<int> fixtures;
    int area = -1, one = -1, two = -1, rectA = -1, rectB = -1, staticId = -1;
    std::unique_ptr<CMainFrame> frame;
};

// A matrix dropped on rectangle A asks first: No leaves scene One as it was, in the engine
// and in the saved file; Yes replaces the static effect with the matrix. Rectangle B, whose
// fixture has no colour effects, asks nothing, and its dialog's Cancel marks nothing.
TEST_F(RectStage, RealRectEffectAsksBeforeItReplacesColourEffects)
{
    const int duration = Scene(one)->timeline_duration;
    ASSERT_EQ(duration, 500);
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d, one));
        ShowRectRow(d, 0);
        const std::string before = d.Gui([&] { return Saved("before.dmx"); });

        auto* box = qobject_cast<QMessageBox*>(DropMatrix(d));
        ASSERT_NE(box, nullptr) << "no question before the rectangle's effect";
        EXPECT_EQ(d.Gui([&] { return box->text(); }), LanguageTexts::Instance().GetText("ID_EFFECT_RECT_REPLACE"));
        Picture(d, "rect-question", box);
        Answer(d, box, QMessageBox::NoRole);
        ASSERT_TRUE(d.WaitForNoModal());
        d.Settle();
        d.Gui([&] {
            EXPECT_EQ(EffectIds(one), std::set<int>{staticId});
            EXPECT_EQ(Scene(one)->timeline_duration, duration);
            EXPECT_EQ(ColourTracks(one)[fixtures[0]], std::vector<int>{staticId});
            EXPECT_EQ(ColourTracks(one)[fixtures[1]], std::vector<int>{staticId});
            EXPECT_EQ(BlockCount(0), 0);
            EXPECT_FALSE(facade.IsModified());
        });
        EXPECT_EQ(d.Gui([&] { return Saved("after-no.dmx"); }), before);

        auto* again = qobject_cast<QMessageBox*>(DropMatrix(d));
        ASSERT_NE(again, nullptr);
        Answer(d, again, QMessageBox::YesRole);
        auto* matrix = WaitForModalOf<ColorMiXingDlg>(d);
        ASSERT_NE(matrix, nullptr);
        ChooseFirst(d, d.Gui([&] { return matrix->TypeList(); }));
        d.Click(d.Gui([&] { return matrix->OkButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == 1; }));
        d.Gui([&] {
            EXPECT_EQ(Block(0, 0)->previewKind, TimelineTrackBlock::Matrix);
            const std::set<int> left = EffectIds(one);
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.count(staticId), 0u);
            EXPECT_EQ(Scene(one)->timeline_duration, 250);  // the matrix's 10 s
            EXPECT_TRUE(ColourTracks(one)[fixtures[0]].empty());
            EXPECT_TRUE(ColourTracks(one)[fixtures[1]].empty());
            EXPECT_TRUE(facade.IsModified());
        });
        EXPECT_EQ(d.Gui([&] { return Saved("after-yes.dmx"); }).find("EffectStaticForRGB"), std::string::npos);

        ShowRectRow(d, 1);
        d.Gui([&] { SetProjectModified(facade, false); });
        QWidget* first = DropMatrix(d);
        EXPECT_NE(qobject_cast<ColorMiXingDlg*>(first), nullptr) << "a question where nothing is replaced";
        if (auto* dialog = qobject_cast<ColorMiXingDlg*>(first))
            d.Click(d.Gui([&] { return dialog->CancelButton(); }));
        else if (auto* asked = qobject_cast<QMessageBox*>(first))
            Answer(d, asked, QMessageBox::NoRole);
        ASSERT_TRUE(d.WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        EXPECT_FALSE(d.Gui([&] { return facade.IsModified(); })) << "Cancel marked the project";
    });
}

// Scene Two's matrix on rectangle A does not hide scene One's block on the same fixtures:
// the row is listed and the block opens its dialog; Cancel leaves the project unmarked.
// The third fixture, under rectangle B and without effects, stays left out.
TEST_F(RectStage, RealBlocksStayListedWhileAnotherSceneCoversTheirFixtures)
{
    const int matrix = AddEffect(two, "matrix", rectA, 0, 10000);
    Link(two, matrix, -1, rectA);
    SetProjectModified(facade, false);
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d, one));
        CGroupsPane* groups = d.Gui([&] { return Groups(); });
        KitToolBar* tools = d.Gui([&] { return groups->GroupsToolBar(); });
        d.Click(d.Gui([&] { return tools->Button(tools->IndexOf(CGroupsPane::CmdSelectAll)); }));
        const bool listed = d.WaitUntil([&] { return Track()->Model().RecordCount() == 1 && BlockCount(0) == 1; });
        Picture(d, "scene-one-rows", d.Gui([&] { return static_cast<QWidget*>(Timelines()); }));
        ASSERT_TRUE(listed) << "rows: " << d.Gui([&] { return Track()->Model().RecordCount(); });
        EXPECT_EQ(d.Gui([&] { return facade.timelineRows[0].ids; }), (std::vector<int>{fixtures[0], fixtures[1]}));

        const QPoint block = d.Gui([&] { return Block(0, 0)->rect.center(); });
        d.DoubleClick(d.Gui([&] { return static_cast<QWidget*>(Track()); }), block);
        auto* dialog = WaitForModalOf<CustomColorV2Dialog>(d);
        ASSERT_NE(dialog, nullptr) << "the block does not open its dialog";
        d.Click(d.Gui([&] { return dialog->CancelButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        d.Settle();
        EXPECT_FALSE(d.Gui([&] { return facade.IsModified(); })) << "Cancel marked the project";
        EXPECT_EQ(d.Gui([&] { return EffectIds(one); }), std::set<int>{staticId});
    });
}

// The scene's length from the timeline's first button: OK without a change marks nothing,
// a new length marks the project.
TEST_F(RectStage, RealChangedSceneLengthMarksTheProject)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(ShowScene(d, one));
        QWidget* button = d.Gui([&] {
            return Timelines()->ToolBar()->widgetForAction(Timelines()->Action(CTimelinesPane::BtnSize));
        });
        ASSERT_NE(button, nullptr);
        const int length = d.Gui([&] { return Scene(one)->timeline_length; });

        d.Click(button);
        auto* dialog = WaitForModalOf<CDurationDialogV2>(d);
        ASSERT_NE(dialog, nullptr);
        d.Click(d.Gui([&] { return dialog->OkButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return Scene(one)->timeline_length; }), length);
        EXPECT_FALSE(d.Gui([&] { return facade.IsModified(); }));

        d.Click(button);
        dialog = WaitForModalOf<CDurationDialogV2>(d);
        ASSERT_NE(dialog, nullptr);
        QLineEdit* minutes = d.Gui([&] { return dialog->MinutesEdit(); });
        d.Click(minutes);
        d.SelectAllAndType(QStringLiteral("3"));
        d.Click(d.Gui([&] { return dialog->OkButton(); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return Scene(one)->timeline_length; }), 3 * 1500);
        EXPECT_TRUE(d.Gui([&] { return facade.IsModified(); }));
    });
}

// The whole program with a home folder that has no Documents folder.
class NewProjectReal : public testing::Test, protected program_folder::RunningProgram {
protected:
    void SetUp() override
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (const char* value = std::getenv(name))
                savedEnv[name] = value;
        setenv("HOME", home.path.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        if (auto* application = KitApplication::Instance())
            application->SetKeyHook([this](const KitApplication::KeyPress& press) {
                return app && app->PreTranslateMessage(press);
            });
        QApplication::setQuitOnLastWindowClosed(false);
        program_folder::ScanLoopbackOnly();
        program_folder::Fill(folder, "english", false);
    }
    void TearDown() override
    {
        if (auto* application = KitApplication::Instance())
            application->SetKeyHook({});
        CloseProgram();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            if (savedEnv.count(name))
                setenv(name, savedEnv[name].c_str(), 1);
            else
                unsetenv(name);
        QDir::setCurrent(outputFolder);
        program_folder::ScanEveryInterface();
    }
    // The program with the start guide that New opens, as the program's main sets it up.
    void Start()
    {
        ASSERT_TRUE(StartProgramIn(folder, std::make_shared<EngineLink>(), program_folder::Demo));
        app->showStartGuide = [this] {
            CGuidDialog guide(*facade, *settings, *commands, KitApplication::ProgramDirectory(), {}, frame);
            guide.exec();
        };
        frame->move(0, 0);
        frame->show();
    }
    // New from the keyboard; the start guide that opens.
    CGuidDialog* New(Driver& d)
    {
        EXPECT_TRUE(d.WaitForExposed(frame));
        EXPECT_TRUE(d.ActivateWindow(frame));
        d.Key(XK_n, Qt::ControlModifier);
        return WaitForModalOf<CGuidDialog>(d);
    }

    const QString outputFolder = QDir::currentPath();
    std::map<std::string, std::string> savedEnv;
    TempFolder folder;
    TempFolder home;
};

// The guide proposes ~/Documents; OK makes it, the title and the path pane name the new
// file at once, and Ctrl+S writes the project there.
TEST_F(NewProjectReal, RealNewProjectIsSavedInTheProposedFolder)
{
    Start();
    ASSERT_NE(frame, nullptr);
    const fs::path documents = home.path / "Documents";
    ASSERT_FALSE(fs::exists(documents));
    Driver::Run([&](Driver& d) {
        CGuidDialog* guide = New(d);
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(d.Gui([&] { return guide->FolderEdit()->Text(); }), QString::fromStdString(documents.string()));
        const QString name = d.Gui([&] { return guide->NameEdit()->text(); });
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(guide, CGuidDialog::IDC_OK); }));
        ASSERT_TRUE(d.WaitForNoModal());
        const QString path = QString::fromStdString((documents / (name.toStdString() + ".dmx")).string());
        EXPECT_TRUE(fs::is_directory(documents));
        EXPECT_EQ(d.Gui([&] { return facade->projectPath; }), path);
        EXPECT_EQ(d.Gui([&] { return frame->StatusBar()->PanePlainText(CMainFrame::kPathPaneId); }), path);
        EXPECT_TRUE(d.Gui([&] { return frame->windowTitle(); }).startsWith(QStringLiteral("[%1.dmx]").arg(name)))
            << d.Gui([&] { return frame->windowTitle(); }).toStdString();

        // Something to save: one fixture of the library's first model.
        d.Gui([&] {
            int model = -1;
            facade->Send("ForEachFixtureModel", "{}", [&model](EventData* r) {
                if (model == -1)
                    model = r->GetInt("id");
            });
            JsonRequest request;
            request.AddInt("universe_id", 1);
            request.AddInt("addr", 1);
            request.AddInt("model_id", model);
            EXPECT_EQ(facade->Send("AddFixture", request), 0);
        });
        ASSERT_TRUE(d.ActivateWindow(frame));
        d.Key(XK_s, Qt::ControlModifier);
        EXPECT_TRUE(d.WaitUntil([&] { return fs::exists(path.toStdString()) && !facade->IsModified(); }));
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr) << "Save asked or failed";
    });
}

// A folder that cannot be made: the guide says so and stays open, and the project keeps
// its path.
TEST_F(NewProjectReal, RealFolderThatCannotBeMadeKeepsTheGuideOpen)
{
    home.Write("blocked", "a file where the home folder should be");
    setenv("HOME", (home.path / "blocked").c_str(), 1);
    Start();
    ASSERT_NE(frame, nullptr);
    Driver::Run([&](Driver& d) {
        const QString pathBefore = d.Gui([&] { return facade->projectPath; });
        CGuidDialog* guide = New(d);
        ASSERT_NE(guide, nullptr);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(guide, CGuidDialog::IDC_OK); }));
        auto* box = WaitForModalOf<QMessageBox>(d);
        ASSERT_NE(box, nullptr) << "the guide closed without a word";
        EXPECT_TRUE(d.Gui([&] { return box->text(); }).startsWith(LanguageTexts::Instance().GetText("ID_GUIDDLG_NOFOLDER")));
        EXPECT_TRUE(Driver::SavePicture(d.Screen(box), QStringLiteral("realinput-workkept-no-folder.png")));
        d.Key(XK_Return);
        EXPECT_EQ(WaitForModalOf<CGuidDialog>(d), guide);
        EXPECT_EQ(d.Gui([&] { return facade->projectPath; }), pathBefore);
        d.Key(XK_Escape);
        EXPECT_TRUE(d.WaitForNoModal());
    });
}

// A project with no change is replaced without a question: Ctrl+O right at the start, where
// the project was never saved, and again right after the guide's empty project.
TEST_F(NewProjectReal, RealOpenFromAnUnchangedProjectAsksNothing)
{
    Start();
    ASSERT_NE(frame, nullptr);
    // The file to open: a project of one fixture.
    const fs::path other = folder.path / "other.dmx";
    auto FixtureCount = [&] {
        int count = -1;
        facade->Send("GetCountOfFixture", "{}", [&count](EventData* r) { count = r->GetInt("count"); });
        return count;
    };
    int model = -1;
    facade->Send("ForEachFixtureModel", "{}", [&model](EventData* r) {
        if (model == -1)
            model = r->GetInt("id");
    });
    ASSERT_EQ(facade->Send("AddFixture", R"({"universe_id":1,"addr":1,"model_id":)" + std::to_string(model) + "}"), 0);
    ASSERT_EQ(facade->Send("SaveToFile", R"({"path":")" + other.string() + R"("})"), 0);
    ASSERT_EQ(facade->Send("Reset"), 0);
    ASSERT_TRUE(facade->projectPath.isEmpty());
    int chosen = 0;
    KitFileDialog::Scope choosing([&](const KitFileDialog::Request&) {
        ++chosen;
        return QString::fromStdString(other.string());
    });
    Driver::Run([&](Driver& d) {
        auto open = [&](int times) {
            ASSERT_TRUE(d.ActivateWindow(frame));
            d.Key(XK_o, Qt::ControlModifier);
            ASSERT_TRUE(d.WaitUntil([&] { return chosen == times && FixtureCount() == 1; }))
                << "a question before the open";
            d.Settle();
            EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr);
            EXPECT_EQ(d.Gui([&] { return facade->projectPath; }), QString::fromStdString(other.string()));
        };
        ASSERT_TRUE(d.WaitForExposed(frame));
        ASSERT_NO_FATAL_FAILURE(open(1));

        CGuidDialog* guide = New(d);
        ASSERT_NE(guide, nullptr);
        d.Click(d.Gui([&] { return KitIds::Find<QPushButton>(guide, CGuidDialog::IDC_OK); }));
        ASSERT_TRUE(d.WaitForNoModal());
        ASSERT_TRUE(d.WaitUntil([&] { return FixtureCount() == 0; }));
        d.Settle();
        EXPECT_FALSE(d.Gui([&] { return facade->IsModified(); }));
        ASSERT_NO_FATAL_FAILURE(open(2));
    });
}

// A project with unsaved changes, then Ctrl+O and another file chosen: the question offers
// Yes, No and Cancel; Cancel keeps the project as it was (its fixtures, its path, its
// unsaved changes) and opens nothing.
TEST_F(NewProjectReal, RealOpenCancelledAtTheSaveQuestionKeepsTheProject)
{
    Start();
    ASSERT_NE(frame, nullptr);
    const fs::path other = folder.path / "other.dmx";
    auto FixtureCount = [&] {
        int count = -1;
        facade->Send("GetCountOfFixture", "{}", [&count](EventData* r) { count = r->GetInt("count"); });
        return count;
    };
    int model = -1;
    facade->Send("ForEachFixtureModel", "{}", [&model](EventData* r) {
        if (model == -1)
            model = r->GetInt("id");
    });
    auto add = [&](int addr) {
        return facade->Send("AddFixture", R"({"universe_id":1,"addr":)" + std::to_string(addr) + R"(,"model_id":)" +
                                              std::to_string(model) + "}");
    };
    ASSERT_EQ(add(1), 0);
    ASSERT_EQ(facade->Send("SaveToFile", R"({"path":")" + other.string() + R"("})"), 0);
    ASSERT_EQ(facade->Send("Reset"), 0);
    for (int addr : {1, 20, 40})
        ASSERT_EQ(add(addr), 0);
    SetProjectModified(*facade, true);
    const QString path = facade->projectPath;
    int chosen = 0;
    KitFileDialog::Scope choosing([&](const KitFileDialog::Request&) {
        ++chosen;
        return QString::fromStdString(other.string());
    });
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(frame));
        ASSERT_TRUE(d.ActivateWindow(frame));
        d.Key(XK_o, Qt::ControlModifier);
        auto* box = WaitForModalOf<QMessageBox>(d);
        ASSERT_NE(box, nullptr) << "no question before the open";
        EXPECT_EQ(chosen, 1);
        const std::multiset<int> roles = d.Gui([&] {
            std::multiset<int> all;
            for (QAbstractButton* b : box->buttons())
                all.insert(box->buttonRole(b));
            return all;
        });
        EXPECT_EQ(roles, (std::multiset<int>{QMessageBox::YesRole, QMessageBox::NoRole, QMessageBox::RejectRole}));
        ASSERT_NO_FATAL_FAILURE(Answer(d, box, QMessageBox::RejectRole));
        ASSERT_TRUE(d.WaitForNoModal());
        d.Settle();
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr) << "a dialog after Cancel";
        EXPECT_EQ(d.Gui([&] { return FixtureCount(); }), 3);
        EXPECT_TRUE(d.Gui([&] { return facade->IsModified(); }));
        EXPECT_EQ(d.Gui([&] { return facade->projectPath; }), path);
    });
}

}  // namespace
