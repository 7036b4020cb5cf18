/*
 * Google Test fixtures that run a CTimelinesPane on a scripted engine whose handlers answer from
 * maps and one scene held by the fixture itself. SetUp loads the texts, connects the engine, fills
 * the models and fixtures, registers the answers and picks area 1 and scene 3 before it creates
 * the pane, so that the pane's requests find answers. Tests put effects on tracks, announce a
 * fixture selection and read back rows and blocks. A derived fixture adds the commands for
 * dropping effects and replaces the dialog with a function.
 */
#pragma once

#include "RecordingEngine.h"

#include <JsonReply.h>
#include <ZuOS.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/EffectAdd.h>
#include <timeline/EffectDialog.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackControlItem.h>

#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/Scene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The reply carries the address only, so the object has to stay alive for as long as the receiver
// uses it.
inline std::string ObjectReply(const void* object)
{
    return std::string(R"({"object":")") + PointerText(object) + R"("})";
}

inline std::string EffectJson(const zuvaro::dmx::Effect& effect)
{
    JsonReply reply;
    effect.ToJson(reply);
    return reply.ToString();
}

// A facade on a scripted engine that holds fixtures of two models, a scene and the effects
// of each track, and a timelines pane that listens to it.
class TimelinePane : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LanguageTexts::Instance().Load(std::filesystem::path(ZuOSAppDir()) / "language.ini"), 0);
        LanguageTexts::Instance().SetLanguage("english");
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        // Models 5 and 8 have the same groups and channels under different ids, so fixture 11
        // differs from 1, 2 and 7 by its model alone. Fixture 9 has a single group with one
        // channel.
        AddModel(5, "Par", 2, 3);
        AddModel(6, "wwcw", 1, 1);
        AddModel(8, "Bar", 2, 3);
        for (int id : {1, 2, 7})
            AddFixture(id, 5);
        AddFixture(9, 6);
        AddFixture(11, 8);
        scene.timeline_length = 3000;
        scene.timeline_duration = 200;

        engine->Answer("GetFixture", [this](EventData* r) { return ReplyObject(r, fixtures, r->GetInt("id")); });
        engine->Answer("GetFixtureModel", [this](EventData* r) { return ReplyObject(r, models, r->GetInt("id")); });
        // Scene 3 is `scene`; any other id is an object of its own, of `scene`'s length
        // when first asked for.
        engine->Answer("GetScene", [this](EventData* r) {
            const int id = r->GetInt("scene_id");
            zuvaro::dmx::Scene* answer = &scene;
            if (id != 3) {
                // A reference to the map's slot, so the object made below is stored and a second
                // request for the same id gets the same address.
                std::unique_ptr<zuvaro::dmx::Scene>& other = otherScenes[id];
                if (!other) {
                    other = std::make_unique<zuvaro::dmx::Scene>(nullptr);
                    other->id = id;
                    other->timeline_length = scene.timeline_length;
                    other->timeline_duration = scene.timeline_duration;
                }
                answer = other.get();
            }
            RecordingEngine::Reply(r, ObjectReply(answer));
            return 0;
        });
        engine->Answer("GetFixtureIntersectRect", [this](EventData* r) {
            std::vector<int> ids;
            r->GetIntArray("fixture_ids", ids);
            // Only the first id of the request is compared. With fixtureInRect left at -1, a
            // request for the fixtures made here gets the empty list.
            const bool inRect = !ids.empty() && ids[0] == fixtureInRect;
            RecordingEngine::Reply(r, inRect ? R"({"rect_ids":[4]})" : R"({"rect_ids":[]})");
            return 0;
        });
        engine->Answer("SceneJudgeSameFixtures", [](EventData* r) {
            RecordingEngine::Reply(r, R"({"same":1})");
            return 0;
        });
        engine->Answer("ForEachEffect", [this](EventData* r) {
            // A rectangle's track is filed under its negated id with meta 1, whatever meta_id was
            // sent: rect_id 4 reads tracks[{-4, 1}]. A request without rect_id is looked up by
            // fixture and meta.
            const int rect = r->Has("rect_id") ? r->GetInt("rect_id") : -1;
            const auto key = rect >= 0 ? std::make_pair(-rect, 1) : std::make_pair(r->GetInt("fixture_id"), r->GetInt("meta_id"));
            // One reply per effect, in the order they were added. A track nobody filled is created
            // empty here, so the command succeeds without a reply.
            for (const std::string& json : tracks[key])
                RecordingEngine::Reply(r, json);
            return 0;
        });
        engine->Answer("SceneGetEffect", [this](EventData* r) {
            auto it = effects.find(r->GetInt("id"));
            if (it == effects.end())
                return 1;
            RecordingEngine::Reply(r, ObjectReply(it->second.get()));
            return 0;
        });
        engine->Answer("UpdateScene", [this](EventData* r) {
            scene.FromJson(r->doc);
            return 0;
        });
        engine->Answer("SceneUpdateEffect", [this](EventData* r) {
            auto it = effects.find(r->GetInt("id"));
            if (it == effects.end())
                return 1;
            // Changes the object but not the text in tracks: SceneGetEffect shows the update,
            // while ForEachEffect goes on sending the JSON recorded by AddStatic.
            it->second->FromJson(r->doc);
            return 0;
        });
        engine->Answer("SaveToFile", [](EventData*) { return 0; });
        engine->Answer("UpdateArea", [](EventData*) { return 0; });

        facade.SetCurrentArea(1);
        facade.SetCurrentScene(3);
        // Evaluated at each call, so a test can switch groupsTab after SetUp.
        facade.windows.groupsPaneShowsRects = [this] { return groupsTab == 1; };
        facade.windows.mainGridRects = [this](std::vector<int>& ids, int& selected) {
            ids = {4, 6};
            selected = -1;
        };
        pane = std::make_unique<CTimelinesPane>(facade);
        pane->resize(900, 320);
        pane->CreatePane();
        pane->links.selectedFixtureIds = [this](std::vector<int>& ids) { ids = gridSelection; };
        // Joined after the pane is created, so rowsBuilt holds only the builds announced from here
        // on.
        facade.AddObserver(&listener);
    }

    void AddModel(int id, const char* name, int groups, int channels)
    {
        auto model = std::make_unique<zuvaro::dmx::FixtureModel>(nullptr);
        model->id = id;
        model->name = name;
        for (int k = 0; k < groups; ++k)
            model->metas.push_back(new zuvaro::dmx::FixtureModelMeta(channels == 3 ? 3 : 1, channels,
                                                                   channels == 3 ? "RGB" : "Single"));
        models[id] = std::move(model);
    }
    void AddFixture(int id, int model)
    {
        auto fixture = std::make_unique<zuvaro::dmx::Fixture>(nullptr);
        fixture->id = id;
        fixture->model_id = model;
        fixtures[id] = std::move(fixture);
    }
    // Shared by the fixture and model answers: an unknown id returns 1 and sends no reply.
    template <class Map>
    static int ReplyObject(EventData* r, Map& map, int id)
    {
        auto it = map.find(id);
        if (it == map.end())
            return 1;
        RecordingEngine::Reply(r, ObjectReply(it->second.get()));
        return 0;
    }
    // A static RGB effect on a fixture's (or, with a negative id, a rectangle's) track.
    zuvaro::dmx::EffectStaticForRGB* AddStatic(int owner, int meta, int id, int tickS, int tickE, int r, int g, int b)
    {
        auto effect = std::make_unique<zuvaro::dmx::EffectStaticForRGB>(nullptr);
        effect->id = id;
        // Milliseconds become frames of 40 ms, rounded down: 2000 gives 50, and so does 2030.
        effect->tick_s = tickS / 40;
        effect->tick_e = tickE / 40;
        effect->r = r;
        effect->g = g;
        effect->b = b;
        zuvaro::dmx::EffectStaticForRGB* raw = effect.get();
        // The text is taken now, so the fields have to be set before this line; what a test later
        // changes through the returned pointer does not reach the track.
        tracks[{owner, meta}].push_back(EffectJson(*raw));
        // The map owns the effect. Adding the same id again destroys the earlier object and leaves
        // its returned pointer dangling.
        effects[id] = std::move(effect);
        return raw;
    }
    void SelectFixtures(std::vector<int> ids)
    {
        // The parameter is the address of this call's own vector, valid only until the function
        // returns. gridSelection is separate and stays as it was.
        facade.NotifyObservers(nullptr, PanelEvent::FixtureSelectionChanged, reinterpret_cast<intptr_t>(&ids));
    }
    KitTrackModel& Rows() { return pane->TrackControl()->Model(); }
    TimelineTrackBlock* BlockAt(int row, int i)
    {
        return static_cast<TimelineTrackBlock*>(Rows().Record(row)->Item()->Block(i));
    }
    int CountOf(const std::string& command)
    {
        int n = 0;
        for (const auto& name : engine->Commands())
            n += name == command;
        return n;
    }

    // Declared before the facade and therefore destroyed after it, as the facade is given its
    // address.
    struct Listener : IPanelObserver {
        void Notify(IPanelObserver*, int code, intptr_t parameter) override
        {
            if (code == PanelEvent::TimelineRowsBuilt)
                rowsBuilt.push_back(*reinterpret_cast<bool*>(parameter));
        }
        std::vector<bool> rowsBuilt;
    } listener;

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    std::map<int, std::unique_ptr<zuvaro::dmx::FixtureModel>> models;
    std::map<int, std::unique_ptr<zuvaro::dmx::Fixture>> fixtures;
    std::map<std::pair<int, int>, std::vector<std::string>> tracks;
    std::map<int, std::unique_ptr<zuvaro::dmx::Effect>> effects;
    zuvaro::dmx::Scene scene{nullptr};
    std::map<int, std::unique_ptr<zuvaro::dmx::Scene>> otherScenes;
    std::vector<int> gridSelection;
    int groupsTab = 0;
    int fixtureInRect = -1;
    // Declared last so that it is destroyed first, while the facade and the maps behind the
    // answers still exist.
    std::unique_ptr<CTimelinesPane> pane;
};

// ---- adding effects by drop, and the block commands ----

// The engine makes effect 40 for every add; the dialog of the kind gets its values from
// the test instead of a person.
class TimelineEffects : public TimelinePane {
protected:
    void SetUp() override
    {
        TimelinePane::SetUp();
        RegisterEffectAdders();
        // Only the id is answered; nothing enters effects or tracks, so a later ForEachEffect does
        // not list the new effect.
        engine->Answer("SceneAddEffect", [](EventData* r) {
            RecordingEngine::Reply(r, R"({"id":40})");
            return 0;
        });
        for (const char* command : {"AddEffect", "DelEffect", "CopyEffectLink"})
            engine->Answer(command, [](EventData*) { return 0; });
        // The effects the tests add have no object here: their update only answers.
        engine->Answer("SceneUpdateEffect", [this](EventData* r) {
            if (auto it = effects.find(r->GetInt("id")); it != effects.end())
                it->second->FromJson(r->doc);
            return 0;
        });
    }
    // The runner outlives a single test, so it is cleared before a function with captures of a
    // finished test could be called.
    void TearDown() override { EffectAddDialogRunner() = nullptr; }

    // Drops the kind at the frame on the row; the dialog answers with `answer`.
    void Drop(int row, const char* key, int frame, std::function<int(EffectDialog&)> answer)
    {
        EffectAddDialogRunner() = std::move(answer);
        EffectDropInfo drop;
        drop.text = LanguageTexts::Instance().GetText(key);
        drop.key = key;
        drop.position = frame;
        drop.rows = facade.timelineRows;
        // Cleared just before the drop, so that Sent finds only requests made by it.
        engine->ClearRequests();
        static_cast<TimelineTrackControlItem*>(Rows().Record(row)->Item())->AddEffectAt(drop);
    }
    // The JSON of the first request with that command, or an empty string if there was none.
    std::string Sent(const std::string& command)
    {
        for (const auto& r : engine->Requests())
            if (r.command == command)
                return r.json;
        return {};
    }
};

// A ready answer for Drop: 10000 ms is 250 frames of 40 ms. A dialog of another kind is rejected
// untouched.
inline int OrangeFor10s(EffectDialog& dialog)
{
    auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog);
    if (!colour)
        return QDialog::Rejected;
    colour->m_red = 255;
    colour->m_green = 128;
    colour->m_blue = 0;
    colour->m_durationMs = 10000;
    return QDialog::Accepted;
}
