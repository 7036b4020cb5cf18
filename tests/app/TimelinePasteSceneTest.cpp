// The block clipboard of the timelines pane on the demo engine: Copy takes the effects as
// they are and Paste puts copies of them into the scene shown, whatever became of the source.
#include "PaneTestProject.h"

#include <kit/KitContextMenu.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/EffectRequests.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackControlItem.h>

#include "core/model/Fixture.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPaste = 32942;

// Two RGB lamps and a dimmer in the area "Stage" with the scenes "A" and "B"; the timeline
// has a row per lamp and one for the dimmer.
class TimelinePaste : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        lampA = project.AddFixture(PaneTestProject::kRgb, 1);
        lampB = project.AddFixture(PaneTestProject::kRgb, 4);
        dimmer = project.AddFixture(PaneTestProject::kDimmer, 7);
        area = project.AddArea("Stage", {lampA, lampB, dimmer});
        sceneA = project.AddScene(area, "A");
        sceneB = project.AddScene(area, "B");
        facade.SetCurrentArea(area);
        pane = std::make_unique<CTimelinesPane>(facade);
        pane->CreatePane();
        pane->links.selectedFixtureIds = [this](std::vector<int>& ids) { ids = {lampA, lampB, dimmer}; };
        pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    }

    // A linked effect of the type on the fixture's channel group 0; its id.
    int AddEffect(int scene, int fixture, const char* type, int startMs, int endMs,
                  const std::function<void(JsonRequest&)>& keys)
    {
        const int id = project.AddLinkedEffect(area, scene, facade.GetFixture(fixture)->model_id, fixture, type,
                                               startMs, endMs, keys);
        EXPECT_NE(id, -1);
        return id;
    }
    int AddRed(int scene, int fixture, int startMs, int endMs)
    {
        return AddEffect(scene, fixture, "static", startMs, endMs,
                         [](JsonRequest& k) { EffectKeys::StaticRgb(k, 1, 30000, 255, 0, 0); });
    }

    void Show(int scene)
    {
        facade.SetCurrentScene(scene);
        pane->RebuildRows();
    }
    KitTrackModel& Rows() { return pane->TrackControl()->Model(); }
    TimelineTrackControlItem* Row(int i) { return static_cast<TimelineTrackControlItem*>(Rows().Record(i)->Item()); }
    std::vector<TimelineTrackBlock*> Blocks(int row)
    {
        std::vector<TimelineTrackBlock*> blocks;
        Row(row)->CollectBlocks(blocks);
        return blocks;
    }
    // Copy from the menu of the row's first block, with every block of the row selected.
    void CopyRow(int row)
    {
        for (TimelineTrackBlock* block : Blocks(row))
            Rows().Select(block);
        KitContextMenu::Scope answer([](const QList<KitContextMenu::Entry>&, QPoint) { return 32825; });
        pane->ShowBlockMenu(Row(row), Blocks(row).front(), QPoint());
    }
    // Paste from the menu of a row; whether the menu offered it.
    bool PasteOn(int row)
    {
        bool offered = false;
        KitContextMenu::Scope answer([&](const QList<KitContextMenu::Entry>& entries, QPoint) {
            offered = entries.size() == 1 && entries.front().enabled;
            return kPaste;
        });
        pane->ShowBlockMenu(Row(row), nullptr, QPoint());
        return offered;
    }

    // The effect's kind and settings as the engine tells them, without its id, span and the
    // colour it takes from the block before it.
    std::string Settings(int scene, int effectId)
    {
        std::string json;
        facade.Send("SceneGetEffect",
                    "{\"area_id\":" + std::to_string(area) + ",\"scene_id\":" + std::to_string(scene) +
                        ",\"id\":" + std::to_string(effectId) + "}",
                    [&json](EventData* r) { json = r->json; });
        QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
        for (const char* key : {"object", "id", "tick_s", "tick_e", "prev_r", "prev_g", "prev_b"})
            object.remove(QLatin1String(key));
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }
    // Settings, start and length (frames) of each block of the row, in time order.
    std::vector<std::string> Shown(int row)
    {
        std::vector<std::string> shown;
        for (TimelineTrackBlock* block : Blocks(row)) {
            const QStringList key = block->description.split(QLatin1Char(':'));
            shown.push_back(Settings(key.value(1).toInt(), key.value(2).toInt()) + " at " +
                            std::to_string(block->position) + "+" + std::to_string(block->length));
        }
        return shown;
    }
    std::string At(const std::string& settings, int position, int length)
    {
        return settings + " at " + std::to_string(position) + "+" + std::to_string(length);
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    int lampA = -1, lampB = -1, dimmer = -1;
    int area = -1, sceneA = -1, sceneB = -1;
    std::unique_ptr<CTimelinesPane> pane;
};

// Three kinds copied in scene A and pasted in scene B, whose own effects hold the same ids:
// B gets copies with every setting behind its block, on the lamp's row only; A stays as it was.
TEST_F(TimelinePaste, PasteInAnotherSceneInsertsTrueCopiesBehindTheRowsBlocks)
{
    const int red = AddRed(sceneA, lampA, 0, 2000);
    const int gradient = AddEffect(sceneA, lampA, "gradient", 2000, 4000, [](JsonRequest& k) {
        EffectKeys::Gradient(k, {{255, 0, 10}, {0, 128, 20}, {40, 255, 30}, {0, 700, 2000}});
    });
    const int curve = AddEffect(sceneA, lampA, "curve", 4000, 7000, [&](JsonRequest& k) {
        const CurveParams r{2, 40, 10, 200, 5, 25}, g{3, 50, 0, 255, 0, 0}, b{7, 100, 30, 100, 50, 75};
        EffectKeys::CurveRgb(k, r, g, b, {lampA, lampB});
    });
    const int blue = AddEffect(sceneB, lampA, "static", 0, 1000,
                               [](JsonRequest& k) { EffectKeys::StaticRgb(k, 0, 0, 0, 0, 255); });
    AddEffect(sceneB, lampB, "static", 0, 3000, [](JsonRequest& k) { EffectKeys::StaticRgb(k, 0, 0, 0, 255, 0); });
    AddRed(sceneB, lampB, 3000, 4000);
    ASSERT_EQ(std::vector<int>({red, gradient, curve, blue}), std::vector<int>({1, 2, 3, 1}));

    Show(sceneB);
    const std::vector<std::string> ownB = Shown(1);
    EXPECT_FALSE(PasteOn(0)) << "nothing copied yet";
    Show(sceneA);
    const std::vector<std::string> sourceA = Shown(0);
    ASSERT_EQ(sourceA.size(), 3u);
    CopyRow(0);
    ASSERT_EQ(pane->CopiedBlocks().size(), 3u);

    Show(sceneB);
    EXPECT_TRUE(PasteOn(2)) << "offered on any row";
    EXPECT_EQ(Blocks(2).size(), 0u) << "a dimmer's row takes no RGB copy";
    EXPECT_TRUE(PasteOn(0));
    EXPECT_EQ(Shown(0), (std::vector<std::string>{At(Settings(sceneB, blue), 0, 25),
                                                  At(Settings(sceneA, red), 25, 50),
                                                  At(Settings(sceneA, gradient), 75, 50),
                                                  At(Settings(sceneA, curve), 125, 75)}));
    EXPECT_EQ(Shown(1), ownB);
    Show(sceneA);
    EXPECT_EQ(Shown(0), sourceA);
}

// Paste gives what Copy took, after the source was edited, moved or deleted, and after its
// scene went.
TEST_F(TimelinePaste, PasteGivesWhatCopyTookWhateverBecameOfTheSource)
{
    const int red = AddRed(sceneA, lampA, 0, 2000);
    Show(sceneA);
    const std::string copied = Settings(sceneA, red);
    CopyRow(0);
    auto send = [this](const char* command, int id, const std::string& more) {
        const std::string json = "{\"area_id\":" + std::to_string(area) + ",\"scene_id\":" + std::to_string(sceneA) +
                                 ",\"id\":" + std::to_string(id) + more + "}";
        EXPECT_EQ(facade.Send(command, json), 0) << command;
    };
    const struct {
        const char* step;
        std::function<void()> act;
    } steps[] = {
        {"edited", [&] { send("SceneUpdateEffect", red, R"(,"g":255,"fade_percent":0)"); }},
        {"moved", [&] { send("SceneUpdateEffect", red, R"(,"tick_s":3000,"tick_e":8000)"); }},
        {"deleted", [&] { send("SceneDelEffect", red, ""); }},
        {"its scene deleted", [&] { send("DelScene", sceneA, ""); }},
    };
    int pasted = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.act();
        Show(sceneB);
        ASSERT_TRUE(PasteOn(1));
        ++pasted;
        const std::vector<std::string> shown = Shown(1);
        ASSERT_EQ(shown.size(), size_t(pasted));
        EXPECT_EQ(shown.back(), At(copied, (pasted - 1) * 50, 50));
    }
}

// A copy that does not fit between the row's last block and the scene's end is not pasted.
TEST_F(TimelinePaste, ACopyWithoutRoomBeforeTheSceneEndIsNotPasted)
{
    AddRed(sceneA, lampA, 0, 2000);
    AddRed(sceneB, lampA, 0, 59000);
    Show(sceneA);
    CopyRow(0);
    Show(sceneB);
    EXPECT_TRUE(PasteOn(0));
    EXPECT_EQ(Blocks(0).size(), 1u);
    EXPECT_EQ(project.Scene(area, sceneB)->effects.size(), 1u);
}

}  // namespace
