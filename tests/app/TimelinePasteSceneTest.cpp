// The block clipboard of the timelines pane pastes only into the scene its blocks came from.
#include "TimelineTestPane.h"

#include <kit/KitContextMenu.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Blocks copied in scene 3 of area 1; the engine's scene 4 is another object. After each
// step the row's menu offers Paste, or greys it and sends nothing when it is chosen.
TEST_F(TimelineEffects, PasteIsOfferedOnlyWhileTheSceneOfTheCopyIsShown)
{
    zuvaro::dmx::Scene other{nullptr};
    engine->Answer("GetScene", [&](EventData* r) {
        RecordingEngine::Reply(r, ObjectReply(r->GetInt("scene_id") == 4 ? &other : &scene));
        return 0;
    });
    engine->Answer("DelScene", [](EventData*) { return 0; });
    AddStatic(1, 0, 21, 0, 2000, 255, 0, 0);
    pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    gridSelection = {1, 2};
    SelectFixtures(gridSelection);  // rows: RGB and RGB1 of fixture 1, then of fixture 2
    auto row = [this](int i) { return static_cast<TimelineTrackControlItem*>(Rows().Record(i)->Item()); };
    Rows().Select(BlockAt(0, 0));
    pane->CopySelectedBlocks(Rows().Record(0)->Caption(1));
    ASSERT_EQ(pane->CopiedBlocks().size(), 1u);

    bool offered = false;
    KitContextMenu::Scope answer([&](const QList<KitContextMenu::Entry>& entries, QPoint) {
        offered = entries.size() == 1 && entries.front().enabled;
        return 32942;
    });
    auto show = [this](int sceneId, bool tell) {
        facade.SetCurrentScene(sceneId);
        if (tell)
            facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    };
    const struct {
        const char* step;
        std::function<void()> act;
        bool pastes;
    } steps[] = {
        {"its own scene", [] {}, true},
        {"another scene shown", [&] { show(4, true); }, false},
        {"its own scene again", [&] { show(3, true); }, true},
        {"rows of the scene while another is current", [&] { show(4, false); }, false},
        {"a scene deleted since the copy", [&] {
             show(3, false);
             facade.Send("DelScene", R"({"area_id":1,"id":5})");
         }, false},
    };
    for (const auto& s : steps) {
        s.act();
        engine->ClearRequests();
        pane->ShowBlockMenu(row(2), nullptr, QPoint());
        EXPECT_EQ(offered, s.pastes) << s.step;
        EXPECT_EQ(CountOf("CopyEffectLink"), s.pastes ? 1 : 0) << s.step;
    }
}

}  // namespace
