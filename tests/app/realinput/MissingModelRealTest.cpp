// A show made on another computer, with fixtures of a model this one lacks, opened through
// the X server (XTest): the program names the model and its fixtures, the areas pane, the
// timeline and the patch grid show those fixtures as having no model here, their channels
// stay taken (a model dropped onto them is refused), their rows take no new effect and Ctrl+S
// writes their channels back.
#include "DemoProgramTest.h"
#include "ProgramGestures.h"
#include "QStringPrinter.h"
#include "RealInput.h"

#include <client/LanguageTexts.h>
#include <client/MissingModels.h>
#include <client/UIDataServer.h>
#include <kit/KitApplication.h>
#include <kit/KitCommandRegistry.h>
#include <kit/KitFileDialog.h>
#include <kit/KitIds.h>
#include <kit/KitReportGrid.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CGroupsPane.h>
#include <layout/CPatchGrid.h>
#include <layout/CPatchListCtrl.h>
#include <layout/CPatchManager.h>
#include <layout/CScenesPane.h>
#include <shell/CMainFrame.h>
#include <shell/CZuvaroOrvinApp.h>
#include <shell/ProjectCommands.h>
#include "core/model/Scene.h"
#include <timeline/CEffectsPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackControl.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "JsonTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using realinput::Driver;

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fixture 1 of the library's "RGB" model (id 2) on channels 1-3; heads 2 and 3 of model
// 9000, which no library here holds, on channels 93-99 and 100-106. The scene "Show" has a
// red block on fixture 1 and on the first track of head 2, and a blue one on the second
// track of head 3.
std::string DesignerShow()
{
    const std::string red = R"({"id":5,"tick_s":0,"tick_e":4000,"r":255,"class_name":"class zuvaro::dmx::EffectStaticForRGB"})";
    const std::string blue = R"({"id":6,"tick_s":0,"tick_e":2000,"b":255,"class_name":"class zuvaro::dmx::EffectStaticForRGB"})";
    return R"({"doctype":"zudmxproj","versioncode":1,"fixtures":[)"
           R"({"id":1,"universe_id":1,"addr":1,"channel_count":3,"model_id":2,"uuid":-1,"pos_x":10,"pos_y":10,"width":30,"height":30},)"
           R"({"id":2,"universe_id":1,"addr":93,"channel_count":7,"model_id":9000,"uuid":-1,"pos_x":50,"pos_y":10,"width":30,"height":30},)"
           R"({"id":3,"universe_id":1,"addr":100,"channel_count":7,"model_id":9000,"uuid":-1,"pos_x":90,"pos_y":10,"width":30,"height":30}],)"
           R"("universes":[],"areas":[{"id":1,"name":"Global area","fixture_ids":[1,2,3],"scenes":[)"
           R"({"id":1,"name":"Show","timeline_duration":4000,"timeline_length":60000,"effects":[)" +
           red + "," + blue + R"(],"roles":[{"id":1,"metas":[[5]]},{"id":2,"metas":[[5],[]]},{"id":3,"metas":[[],[6]]}]}]}]})";
}

// Waits until the modal window on top is of the type.
template <class T>
T* WaitForModalOf(Driver& d)
{
    T* found = nullptr;
    d.WaitUntil([&] { return (found = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; });
    return found && d.WaitForModal() == found ? found : nullptr;
}

class RealMissingModel : public DemoProgramTest, public testing::WithParamInterface<std::string> {
protected:
    // Ctrl+O and Ctrl+S reach the program as its main lets them.
    void SetUp() override
    {
        if (auto* application = KitApplication::Instance())
            application->SetKeyHook([this](const KitApplication::KeyPress& press) {
                return app && app->PreTranslateMessage(press);
            });
    }
    void TearDown() override
    {
        if (auto* application = KitApplication::Instance())
            application->SetKeyHook({});
        DemoProgramTest::TearDown();
    }
    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    // Fixture id by its address in universe 1.
    std::map<int, int> FixturesByAddress()
    {
        std::map<int, int> ids;
        facade->Send("ForEachFixture", "{}", [&](EventData* r) {
            if (r->GetInt("universe_id") == 1)
                ids[r->GetInt("addr")] = r->GetInt("id");
        });
        return ids;
    }
    // The rows of the timeline: caption -> number of blocks.
    std::map<QString, int> TimelineRows()
    {
        std::map<QString, int> rows;
        KitTrackModel& model = Timelines()->TrackControl()->Model();
        for (int r = 0; r < model.RecordCount(); ++r)
            rows[model.Record(r)->Caption(0)] += model.Record(r)->Item()->BlockCount();
        return rows;
    }
    // The first area and its first scene clicked, and every fixture selected: the timeline
    // shows each fixture's tracks.
    void ShowTheSceneOfEveryFixture(Driver& d)
    {
        realinput::ClickGridRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        KitReportGrid* scenes = d.Gui([&] { return frame->ScenesPane()->Report(); });
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 1; }));
        realinput::ClickGridRow(d, scenes, 0, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return facade->CurrentSceneId() == 1 && Timelines()->ShowsCurrentScene(); }));
        auto* groups = d.Gui([&] { return qobject_cast<CGroupsPane*>(frame->GroupsPane()); });
        realinput::ClickToolButton(d, d.Gui([&] { return groups->GroupsToolBar(); }), CGroupsPane::CmdSelectAll);
    }
    // Ctrl+S in the main window; the file it wrote.
    void SaveWithCtrlS(Driver& d, const fs::path& file, zu::json::Document& saved)
    {
        ASSERT_TRUE(d.ActivateWindow(frame));
        d.Key(XK_s, Qt::ControlModifier);
        ASSERT_TRUE(d.WaitUntil([&] { return !facade->IsModified(); }));
        saved.Parse(Bytes(file).c_str());
        ASSERT_FALSE(saved.HasParseError());
    }
    // The patch manager opened from the ribbon.
    CPatchManager* OpenPatchManager(Driver& d)
    {
        realinput::ClickRibbonButton(d, d.Gui([&] { return frame->RibbonBar(); }), CMainFrame::ID_ADD_FIXTURE);
        return dynamic_cast<CPatchManager*>(d.WaitForModal());
    }
};

TEST_P(RealMissingModel, ShowWithAModelThisComputerLacksKeepsShowsAndNamesItsFixtures)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo(false, GetParam()));
    const fs::path show = folder.path / "designer.dmx";
    folder.Write("designer.dmx", DesignerShow());
    KitFileDialog::Scope choosing([&](const KitFileDialog::Request&) { return QString::fromStdString(show.string()); });
    // The heads' name and the message's line in the program's language.
    const QString head = MissingModelName(9000);
    const QString line = LanguageTexts::Instance().GetText("ID_PROJECT_MODEL_MISSING_LINE").arg(9000).arg(QStringLiteral("2, 3"));
    ASSERT_EQ(head == QStringLiteral("No model 9000"), GetParam() == "english") << head.toStdString();
    ASSERT_EQ(line == QStringLiteral("Model 9000: fixtures 2, 3"), GetParam() == "english") << line.toStdString();
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        d.Key(XK_o, Qt::ControlModifier);

        // The message names the model and the fixtures that use it.
        auto* box = WaitForModalOf<QMessageBox>(d);
        ASSERT_NE(box, nullptr) << "nothing said about the missing model";
        const QString text = d.Gui([&] { return box->text(); });
        EXPECT_TRUE(text.startsWith(LanguageTexts::Instance().GetText("ID_PROJECT_MODELS_MISSING"))) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n") + line)) << text.toStdString();

        // Behind it the areas pane lists the heads under their model's name, with their channels.
        KitReportGrid* areas = d.Gui([&] { return frame->AreasPane()->Report(); });
        const auto areaRow = [&](const QString& name, int column) {
            return d.Gui([&] {
                const QList<QTreeWidgetItem*> found = areas->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
                return found.isEmpty() ? QString() : found.first()->text(column);
            });
        };
        EXPECT_TRUE(d.WaitUntil([&] { return !areas->findItems(head, Qt::MatchExactly | Qt::MatchRecursive).isEmpty(); }));
        EXPECT_EQ(areaRow(head + QStringLiteral(" 1"), CAreasPane::ColAddress), QStringLiteral("93-99"));
        EXPECT_EQ(areaRow(head + QStringLiteral(" 2"), CAreasPane::ColAddress), QStringLiteral("100-106"));
        EXPECT_TRUE(Driver::SavePicture(d.Screen(), QStringLiteral("realinput-missing-model-message.png")));
        d.Key(XK_Return);
        ASSERT_TRUE(d.WaitForNoModal());

        // The timeline shows the heads' own tracks with their blocks, under the same name.
        ASSERT_NO_FATAL_FAILURE(ShowTheSceneOfEveryFixture(d));
        EXPECT_TRUE(d.WaitUntil([&] {
            const std::map<QString, int> rows = TimelineRows();
            return rows.count(head + QStringLiteral(".2")) && rows.at(head + QStringLiteral(".2")) == 1 &&
                   rows.count(head + QStringLiteral(".3")) && rows.at(head + QStringLiteral(".3")) == 1 &&
                   rows.count(QStringLiteral("RGB.1"));
        })) << d.Gui([&] { return TimelineRows().size(); });
        EXPECT_TRUE(Driver::SavePicture(d.Screen(frame), QStringLiteral("realinput-missing-model-panes.png")));

        // The heads' rows take no new effect: a kind dropped on one opens nothing, while on
        // the fixture of a model here it opens the kind's dialog.
        const auto dropStatic = [&](const QString& rowCaption) {
            CEffectList* kinds = d.Gui([&] { return frame->EffectsPane()->EffectsList(); });
            const QPoint to = d.Gui([&] {
                KitTrackModel& model = Timelines()->TrackControl()->Model();
                int row = 0;
                while (row < model.RecordCount() && model.Record(row)->Caption(0) != rowCaption)
                    ++row;
                const QRect cell = model.CellRect(row, 2);
                return Timelines()->TrackControl()->mapToGlobal(QPoint(model.PositionToTrack(150) + 2, cell.center().y()));
            });
            realinput::DragListItem(d, kinds, 0, to);
            d.Settle();
            return d.Gui([] { return QApplication::activeModalWidget(); });
        };
        EXPECT_EQ(dropStatic(head + QStringLiteral(".3")), nullptr);
        EXPECT_EQ(d.Gui([&] { return facade->GetScene(1, 1)->effects.size(); }), 2u);
        ASSERT_NE(dropStatic(QStringLiteral("RGB.1")), nullptr);
        d.Key(XK_Escape);
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return facade->GetScene(1, 1)->effects.size(); }), 2u);

        // Switched to the other language and back, the areas pane and the timeline name the
        // heads in the language shown.
        const bool english = GetParam() == "english";
        for (const int language : {english ? CMainFrame::ID_LANGUAGE_CHINESE : CMainFrame::ID_LANGUAGE_ENGLISH,
                                   english ? CMainFrame::ID_LANGUAGE_ENGLISH : CMainFrame::ID_LANGUAGE_CHINESE}) {
            d.Click(d.Gui([&] { return frame->LanguagePopup(); }));
            auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
            ASSERT_NE(menu, nullptr);
            QAction* entry = d.Gui([&] { return frame->Commands()->Action(language); });
            d.Click(menu, d.Gui([&] { return menu->actionGeometry(entry).center(); }));
            const QString shown = d.Gui([] { return MissingModelName(9000); });
            EXPECT_EQ(shown == head, language == (english ? CMainFrame::ID_LANGUAGE_ENGLISH : CMainFrame::ID_LANGUAGE_CHINESE));
            EXPECT_TRUE(d.WaitUntil([&] {
                return !areas->findItems(shown + QStringLiteral(" 2"), Qt::MatchExactly | Qt::MatchRecursive).isEmpty() &&
                       TimelineRows().count(shown + QStringLiteral(".3")) == 1;
            })) << shown.toStdString();
        }

        // The patch grid draws the heads on their channels; a model dropped there is refused,
        // one dropped beside them stays.
        CPatchManager* dialog = OpenPatchManager(d);
        ASSERT_NE(dialog, nullptr);
        CPatchListCtrl* tree = d.Gui([&] { return dialog->ModelTree(); });
        CPatchGrid* grid = d.Gui([&] { return dialog->Grid(); });
        const auto cellName = [&](int channel) {
            return d.Gui([&] {
                KitAccessibleItems::Item item;
                return grid->AccessibleItem(channel - 1, item) ? item.caption : QStringLiteral("none");
            });
        };
        EXPECT_EQ(cellName(93), QStringLiteral("93 ") + head + QStringLiteral(".2"));
        EXPECT_EQ(cellName(106), QStringLiteral("106 ") + head + QStringLiteral(".3"));
        EXPECT_EQ(cellName(107), QStringLiteral("107"));
        const QPoint model = d.Gui([&] {
            const auto items = tree->findItems(QStringLiteral("RGB"), Qt::MatchExactly | Qt::MatchRecursive);
            if (items.isEmpty())
                return QPoint(-1, -1);
            tree->scrollToItem(items.first());
            return tree->visualItemRect(items.first()).center();
        });
        ASSERT_NE(model, QPoint(-1, -1));
        const auto cell = [](int channel) { return PatchGridLogic::CellRect(channel - 1, 1).center(); };
        d.Drag(d.Gui([&] { return tree->viewport(); }), model, grid, cell(96), 12);
        d.Settle();
        EXPECT_EQ(d.Gui([&] { return FixturesByAddress(); }), (std::map<int, int>{{1, 1}, {93, 2}, {100, 3}}));
        EXPECT_TRUE(Driver::SavePicture(d.Screen(grid), QStringLiteral("realinput-missing-model-patch-grid.png")));
        d.Drag(d.Gui([&] { return tree->viewport(); }), model, grid, cell(110), 12);
        EXPECT_TRUE(d.WaitUntil([&] { return FixturesByAddress().count(110) == 1; }));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(KitIds::Find<QPushButton>(dialog, CPatchManager::IdOkButton)); }));
        ASSERT_TRUE(d.WaitForNoModal());

        // Ctrl+S writes the heads' channels back.
        zu::json::Document saved;
        ASSERT_NO_FATAL_FAILURE(SaveWithCtrlS(d, show, saved));
        std::map<int, int> channels;
        for (const auto& fixture : saved["fixtures"].GetArray())
            channels[fixture["addr"].GetInt()] = fixture["channel_count"].GetInt();
        EXPECT_EQ(channels, (std::map<int, int>{{1, 3}, {93, 7}, {100, 7}, {110, 3}}));
    });
}

// The same show at the venue: the heads are dragged in the patch grid to free channels and
// go there with their seven channels; dragged onto taken channels they go back without a
// word, as the fixture of a model here does. New over these unsaved changes offers Cancel,
// which keeps the project as it is; Ctrl+S writes the heads' new addresses with their counts,
// and the file opened again shows them there with their blocks.
TEST_P(RealMissingModel, HeadsWithoutTheirModelMoveInThePatchGrid)
{
    ASSERT_NO_FATAL_FAILURE(StartDemo(false, GetParam()));
    const fs::path show = folder.path / "designer.dmx";
    folder.Write("designer.dmx", DesignerShow());
    KitFileDialog::Scope choosing([&](const KitFileDialog::Request&) { return QString::fromStdString(show.string()); });
    int guides = 0;
    app->showStartGuide = [&guides] { ++guides; };
    const QString head = MissingModelName(9000);
    const auto cell = [](int channel) { return PatchGridLogic::CellRect(channel - 1, 1).center(); };
    const auto channelCounts = [&] {
        std::map<int, int> counts;  // address -> channels
        facade->Send("ForEachFixture", "{}", [&](EventData* r) { counts[r->GetInt("addr")] = r->GetInt("channel_count"); });
        return counts;
    };
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        const auto open = [&] {
            d.Key(XK_o, Qt::ControlModifier);
            auto* box = WaitForModalOf<QMessageBox>(d);
            ASSERT_NE(box, nullptr) << "nothing said about the missing model";
            EXPECT_TRUE(d.Gui([&] { return box->text(); }).startsWith(LanguageTexts::Instance().GetText("ID_PROJECT_MODELS_MISSING")));
            d.Key(XK_Return);
            ASSERT_TRUE(d.WaitForNoModal());
        };
        ASSERT_NO_FATAL_FAILURE(open());

        CPatchManager* dialog = OpenPatchManager(d);
        ASSERT_NE(dialog, nullptr);
        CPatchGrid* grid = d.Gui([&] { return dialog->Grid(); });
        const auto cellName = [&](int channel) {
            return d.Gui([&] {
                KitAccessibleItems::Item item;
                return grid->AccessibleItem(channel - 1, item) ? item.caption : QStringLiteral("none");
            });
        };
        const auto noMessage = [&] {
            d.Settle();
            return d.Gui([] { return QApplication::activeModalWidget(); }) == dialog;
        };

        // Head 2 by its fourth channel to channel 203: it starts at 200, seven channels long.
        d.Drag(grid, cell(96), grid, cell(203), 12);
        EXPECT_TRUE(d.WaitUntil([&] { return FixturesByAddress() == std::map<int, int>{{1, 1}, {100, 3}, {200, 2}}; }))
            << d.Gui([&] { return FixturesByAddress().size(); });
        EXPECT_EQ(cellName(200), QStringLiteral("200 ") + head + QStringLiteral(".2"));
        EXPECT_EQ(cellName(206), QStringLiteral("206 ") + head + QStringLiteral(".2"));
        EXPECT_EQ(cellName(207), QStringLiteral("207"));
        EXPECT_EQ(cellName(93), QStringLiteral("93"));
        EXPECT_TRUE(noMessage());

        // Onto taken channels a head goes back, and so does the fixture of the RGB model.
        d.Drag(grid, cell(103), grid, cell(5), 12);  // head 3 onto 2-8, over fixture 1
        EXPECT_TRUE(noMessage());
        EXPECT_EQ(d.Gui([&] { return FixturesByAddress(); }), (std::map<int, int>{{1, 1}, {100, 3}, {200, 2}}));
        d.Drag(grid, cell(2), grid, cell(104), 12);  // fixture 1 onto 103-105, over head 3
        EXPECT_TRUE(noMessage());
        EXPECT_EQ(d.Gui([&] { return FixturesByAddress(); }), (std::map<int, int>{{1, 1}, {100, 3}, {200, 2}}));
        EXPECT_EQ(cellName(100), QStringLiteral("100 ") + head + QStringLiteral(".3"));
        // Over its own old channels it moves.
        d.Drag(grid, cell(103), grid, cell(107), 12);
        EXPECT_TRUE(d.WaitUntil([&] { return FixturesByAddress() == std::map<int, int>{{1, 1}, {104, 3}, {200, 2}}; }));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(KitIds::Find<QPushButton>(dialog, CPatchManager::IdOkButton)); }));
        ASSERT_TRUE(d.WaitForNoModal());
        EXPECT_EQ(d.Gui([&] { return channelCounts(); }), (std::map<int, int>{{1, 3}, {104, 7}, {200, 7}}));

        // New over the unsaved moves asks; Cancel keeps the project and makes nothing new.
        ASSERT_TRUE(d.Gui([&] { return facade->IsModified(); }));
        const QString path = d.Gui([&] { return facade->projectPath; });
        ASSERT_TRUE(d.ActivateWindow(frame));
        d.Key(XK_n, Qt::ControlModifier);
        auto* question = WaitForModalOf<QMessageBox>(d);
        ASSERT_NE(question, nullptr) << "no question before New";
        EXPECT_EQ(d.Gui([&] { return question->text(); }), LanguageTexts::Instance().GetText("ID_UIDATASERVER_PRO"));
        ASSERT_NO_FATAL_FAILURE(realinput::Answer(d, question, QMessageBox::RejectRole));
        ASSERT_TRUE(d.WaitForNoModal());
        d.Settle();
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr) << "a dialog after Cancel";
        EXPECT_EQ(guides, 0);
        EXPECT_TRUE(d.Gui([&] { return facade->IsModified(); }));
        EXPECT_EQ(d.Gui([&] { return facade->projectPath; }), path);
        EXPECT_EQ(d.Gui([&] { return channelCounts(); }), (std::map<int, int>{{1, 3}, {104, 7}, {200, 7}}));

        // Ctrl+S writes the new addresses with the heads' counts and keeps their effects.
        zu::json::Document saved;
        ASSERT_NO_FATAL_FAILURE(SaveWithCtrlS(d, show, saved));
        std::map<int, std::pair<int, int>> written;  // id -> address, channels
        for (const auto& fixture : saved["fixtures"].GetArray())
            written[fixture["id"].GetInt()] = {fixture["addr"].GetInt(), fixture["channel_count"].GetInt()};
        EXPECT_EQ(written, (std::map<int, std::pair<int, int>>{{1, {1, 3}}, {2, {200, 7}}, {3, {104, 7}}}));
        EXPECT_EQ(saved["areas"][0]["scenes"][0]["effects"].Size(), 2u);

        // Opened again: the heads stand there, named as before, with their blocks.
        ASSERT_NO_FATAL_FAILURE(open());
        EXPECT_EQ(d.Gui([&] { return channelCounts(); }), (std::map<int, int>{{1, 3}, {104, 7}, {200, 7}}));
        KitReportGrid* areas = d.Gui([&] { return frame->AreasPane()->Report(); });
        EXPECT_TRUE(d.WaitUntil([&] {
            std::set<QString> addresses;
            for (const QString& name : {head + QStringLiteral(" 1"), head + QStringLiteral(" 2")})
                for (QTreeWidgetItem* row : areas->findItems(name, Qt::MatchExactly | Qt::MatchRecursive))
                    addresses.insert(row->text(CAreasPane::ColAddress));
            return addresses == std::set<QString>{QStringLiteral("104-110"), QStringLiteral("200-206")};
        }));
        ASSERT_NO_FATAL_FAILURE(ShowTheSceneOfEveryFixture(d));
        EXPECT_TRUE(d.WaitUntil([&] {
            const std::map<QString, int> rows = TimelineRows();
            return rows.count(head + QStringLiteral(".2")) && rows.at(head + QStringLiteral(".2")) == 1 &&
                   rows.count(head + QStringLiteral(".3")) && rows.at(head + QStringLiteral(".3")) == 1;
        }));
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, RealMissingModel, testing::Values("english", "chinese"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
