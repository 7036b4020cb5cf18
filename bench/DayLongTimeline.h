// A day-long scene with many blocks on one row, shown by a timelines pane: one fixture whose
// RGB track holds `blocks` static colours of 1.6 s one after the other in a scene of 20 hours,
// on an engine of its own in demo mode, in a pane of 1,000 x 400 pixels.
#pragma once

#include <kit/KitTrackModel.h>
#include <client/EngineLink.h>
#include <client/UIDataServer.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackControl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace day_long {

constexpr int kBlockMs = 1600;
// 72,000,000 ms, which fits an int; 45,000 blocks of 1,600 ms fill the scene exactly, and a larger
// count runs past its end.
constexpr int kSceneMs = 20 * 3600 * 1000;
// One frame is 40 ms, so this is 1,800,000 frames.
constexpr int kSceneFrames = kSceneMs / 40;

class DemoLink : public EngineLink {
public:
    // Whatever mode the caller asks for is dropped in favour of "demo"; the link is passed on
    // unchanged.
    int Create(DmxMng** out, std::string, std::string link) override { return EngineLink::Create(out, "demo", link); }
};

inline int SendForId(UIDataServer& facade, const std::string& command, const std::string& json)
{
    // The callback writes to this local by reference, so the reply has to arrive before Send
    // returns; without one the result stays -1.
    int id = -1;
    facade.Send(command, json, [&id](EventData* reply) { reply->GetInt("id", id); });
    return id;
}

struct Show {
    explicit Show(int blocks) : blocks(blocks)
    {
        facade.SetEngineLink(std::make_shared<DemoLink>());
        if (facade.Init() != 0)
            std::abort();
        // AddFixture and SceneAddEffect refer to this model by the same id, 12.
        facade.Send("DmxQControllerAddFixtureModel", R"({"name":"Par","id":12,"metas":[12,3,1]})");
        fixture = SendForId(facade, "AddFixture", R"({"model_id":12,"universe_id":1,"addr":1})");
        scene = SendForId(facade, "AddScene", "{\"area_id\":1,\"timeline_length\":" + std::to_string(kSceneMs) + "}");
        if (fixture < 0 || scene < 0)
            std::abort();
        // Each block starts where the one before ends: block 2 covers 3,200 to 4,800 ms.
        for (int i = 0; i < blocks; ++i)
            AddBlock(i * kBlockMs);
        // Area and scene are picked before ShowCurrentScene, which takes no arguments.
        facade.SetCurrentArea(1);
        facade.SetCurrentScene(scene);
        pane = std::make_unique<CTimelinesPane>(facade);
        pane->resize(1000, 400);
        pane->CreatePane();
        // The handler captures this, so the Show must stay at its address while the pane can call
        // it.
        pane->links.selectedFixtureIds = [this](std::vector<int>& ids) { ids = {fixture}; };
        pane->ShowCurrentScene();
    }
    void AddBlock(int startMs)
    {
        // The effect is created first, because the AddEffect command below ties it to the fixture
        // by the id returned here.
        const int effect = SendForId(facade, "SceneAddEffect",
                                     "{\"area_id\":1,\"scene_id\":" + std::to_string(scene) +
                                         ",\"fixture_model_id\":12,\"meta_id\":0,\"effect_type\":\"static\",\"r\":220,"
                                         "\"tick_s\":" + std::to_string(startMs) +
                                         ",\"tick_e\":" + std::to_string(startMs + kBlockMs) + "}");
        facade.Send("AddEffect", "{\"area_id\":1,\"scene_id\":" + std::to_string(scene) + ",\"effect_id\":" +
                                     std::to_string(effect) + ",\"fixture_id\":" + std::to_string(fixture) +
                                     ",\"meta_id\":0}");
    }
    KitTrackModel& Rows() { return pane->TrackControl()->Model(); }
    // Adds up the blocks of every row in the model, not just the RGB row.
    int BlocksShown()
    {
        int shown = 0;
        for (int r = 0; r < Rows().RecordCount(); ++r)
            shown += Rows().Record(r)->Item()->BlockCount();
        return shown;
    }

    int blocks;
    UIDataServer facade;
    int fixture = -1;
    int scene = -1;
    // Declared after the facade it was built with, so it is destroyed first.
    std::unique_ptr<CTimelinesPane> pane;
};

}  // namespace day_long
