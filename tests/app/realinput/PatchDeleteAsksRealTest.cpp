// Patched fixtures deleted in the patch manager through the X server: when effects, groups,
// areas or rectangles use them, a question names what goes first; No keeps everything, Yes
// removes the fixtures and what the question named, and nothing else.
// Pictures: realinput-patch-delete-*.png in the test output folder.
#include "ProgramGestures.h"
#include "ProjectFlag.h"
#include "RealInput.h"

#include "AppTestFiles.h"
#include "PaneTestProject.h"
#include "PatchGridMouse.h"
#include "TempFolder.h"

#include <layout/CPatchGrid.h>
#include <layout/CPatchManager.h>
#include <shell/AppSettings.h>

#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/Group.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using realinput::Driver;

struct PatchDeleteCase {
    const char* name;
    const char* language;
    int lastChannel;  // the band is drawn from channel 1 to this one
    bool yes;         // the answer, when asked
};

// Five RGB pars at channels 1, 4, 7, 10 and 13, all in the area "Stage" and its group
// "Pars"; the scene "Show" has effects on the first two, the scene "Chase" on the third, the
// rectangle 1 of the area lies over the fourth. A dimmer at 31 is in no area.
class PatchDeleteReal : public testing::TestWithParam<PatchDeleteCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        LanguageTexts::Instance().SetLanguage(GetParam().language);
        for (int addr : {1, 4, 7, 10, 13})
            pars.push_back(project.AddFixture(PaneTestProject::kRgb, addr));
        dimmer = project.AddFixture(PaneTestProject::kDimmer, 31);
        area = project.AddArea("Stage", pars);
        show = project.AddScene(area, "Show");
        chase = project.AddScene(area, "Chase");
        auto red = [](JsonRequest& k) {
            for (const char* key : {"r", "g", "b"})
                k.AddInt(key, 255);
        };
        for (auto [scene, fixture] : {std::pair{show, pars[0]}, std::pair{show, pars[1]}, std::pair{chase, pars[2]}})
            ASSERT_NE(project.AddLinkedEffect(area, scene, PaneTestProject::kRgb, fixture, "static", 0, 4000, red), -1);
        JsonRequest group;
        group.AddInt("area_id", area);
        group.AddIntArray("fixture_ids", pars);
        int groupId = -1;
        ASSERT_EQ(facade.Send("AddGroup", group, [&groupId](EventData* r) { groupId = r->GetInt("id"); }), 0);
        JsonRequest name;
        name.AddInt("area_id", area);
        name.AddInt("id", groupId);
        name.AddString("name", "Pars");
        ASSERT_EQ(facade.Send("UpdateGroup", name), 0);
        int x = 40;
        for (int id : pars) {
            facade.GetFixture(id)->pos_x = float(x);
            facade.GetFixture(id)->pos_y = 40.0f;
            x += 100;
        }
        JsonRequest rect;
        rect.AddInt("area_id", area);
        rect.AddInt("id", 1);
        rect.AddInt("l", 330);
        rect.AddInt("t", 30);
        rect.AddInt("r", 400);
        rect.AddInt("b", 90);
        ASSERT_EQ(facade.Send("AddRect", rect), 0);
        SetProjectModified(facade, false);
        settings.Load(folder.path / AppSettings::kFileName);
        dialog = std::make_unique<CPatchManager>(facade, settings, nullptr, (folder.path / "none" / "*").string());
        dialog->move(0, 0);
        dialog->show();
    }
    void TearDown() override
    {
        dialog.reset();
        LanguageTexts::Instance().SetLanguage("english");
    }

    // What the project holds of the fixtures: those patched, the fixtures of each scene's
    // effects, the group and the area.
    struct Held {
        std::set<int> patched;
        std::map<int, std::multiset<int>> effectsOn;  // scene -> fixtures carrying effects
        std::vector<int> group, listed;
        bool operator==(const Held&) const = default;
    };
    Held Now()
    {
        Held now;
        facade.Send("ForEachFixture", "{}", [&](EventData* r) { now.patched.insert(r->GetInt("id")); });
        const zuvaro::dmx::Area* a = project.Area(area);
        for (const auto& [id, scene] : a->scenes)
            for (const auto& [fixture, role] : scene->roles)
                for (const auto& [group, track] : role->tracks)
                    if (!track.empty()) now.effectsOn[id].insert(fixture);
        now.group = a->groups.begin()->second->fixture_ids;
        now.listed = a->fixture_ids;
        return now;
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    TempFolder folder;
    AppSettings settings;
    std::unique_ptr<CPatchManager> dialog;
    std::vector<int> pars;
    int dimmer = -1, area = -1, show = -1, chase = -1;
};

// A band drawn over the grid from channel 1 selects the pars it touches (or, from 31, the
// dimmer); the Delete key asks when any is used and names each use in the language shown.
TEST_P(PatchDeleteReal, DeletingUsedFixturesAsksNamingWhatGoesAndNoKeepsAll)
{
    const PatchDeleteCase& c = GetParam();
    const LanguageTexts& texts = LanguageTexts::Instance();
    const bool dimmerOnly = c.lastChannel == 0;
    const Held before = Now();
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, dialog.get()));
        CPatchGrid* grid = d.Gui([&] { return dialog->Grid(); });
        if (dimmerOnly)
            d.Drag(grid, CellCentre(32), grid, CellCentre(30), 8);
        else
            d.Drag(grid, CellCentre(c.lastChannel) + QPoint(0, 8), grid, CellCentre(1) + QPoint(0, -8), 10);
        const std::vector<int> chosen = dimmerOnly ? std::vector<int>{dimmer} : pars;
        ASSERT_TRUE(d.WaitUntil([&] {
            const std::vector<int> ids = grid->Logic().SelectedIds();
            return std::set<int>(ids.begin(), ids.end()) == std::set<int>(chosen.begin(), chosen.end());
        }));
        d.Key(XK_Delete);

        if (!dimmerOnly) {
            auto* box = qobject_cast<QMessageBox*>(d.WaitForModal());
            ASSERT_NE(box, nullptr) << "deleted without a question";
            const QString text = d.Gui([&] { return box->text(); });
            const QString stage = QStringLiteral("Stage");
            for (const QString& named :
                 {texts.GetText("ID_PATCH_DELETE_ASK").arg(5),
                  texts.GetText("ID_PATCH_DELETE_EFFECTS").arg(QStringLiteral("Show"), stage).arg(2),
                  texts.GetText("ID_PATCH_DELETE_EFFECTS").arg(QStringLiteral("Chase"), stage).arg(1),
                  texts.GetText("ID_PATCH_DELETE_GROUP").arg(QStringLiteral("Pars"), stage),
                  texts.GetText("ID_PATCH_DELETE_AREA").arg(stage),
                  texts.GetText("ID_PATCH_DELETE_RECT").arg(QStringLiteral("1"), stage)})
                EXPECT_TRUE(text.contains(named)) << text.toStdString() << "\nlacks " << named.toStdString();
            EXPECT_TRUE(text.endsWith(texts.GetText("ID_PATCH_DELETE_CONFIRM"))) << text.toStdString();
            EXPECT_TRUE(Driver::SavePicture(
                d.Screen(box), QStringLiteral("realinput-patch-delete-%1.png").arg(QString::fromLatin1(c.name))));
            ASSERT_NO_FATAL_FAILURE(realinput::Answer(d, box, c.yes ? QMessageBox::YesRole : QMessageBox::NoRole));
            ASSERT_TRUE(d.WaitForNoModal());
        }
        const bool deleted = dimmerOnly || c.yes;
        ASSERT_TRUE(d.WaitUntil([&] { return Now().patched.size() == (deleted ? before.patched.size() - chosen.size() : before.patched.size()); }));
        d.Settle();
        EXPECT_EQ(d.Gui([] { return QApplication::activeModalWidget(); }), nullptr) << "a question left open";
        d.Gui([&] {
            const Held now = Now();
            if (!deleted) {
                EXPECT_EQ(now, before);
                EXPECT_FALSE(facade.IsModified());
                // The fixtures stay chosen for another try.
                EXPECT_EQ(grid->Logic().SelectedIds().size(), chosen.size());
                return;
            }
            Held expected = before;
            for (int id : chosen)
                expected.patched.erase(id);
            if (!dimmerOnly) {
                expected.effectsOn.clear();
                expected.group.clear();
                expected.listed.clear();
            }
            EXPECT_EQ(now, expected);
        });
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchDeleteReal,
                         testing::Values(PatchDeleteCase{"UsedNo", "english", 16, false},
                                         PatchDeleteCase{"UsedYes", "english", 16, true},
                                         PatchDeleteCase{"ChineseNo", "chinese", 16, false},
                                         PatchDeleteCase{"ChineseYes", "chinese", 16, true},
                                         PatchDeleteCase{"UnusedNoQuestion", "english", 0, true}),
                         [](const testing::TestParamInfo<PatchDeleteCase>& info) { return std::string(info.param.name); });

}  // namespace
