/*
 * Test support that puts a real UIDataServer on a scripted RecordingEngine backed by one in-memory
 * Area. The constructor installs a handler for each command and then starts the facade, so a test
 * can work at once. Commands sent through the facade change the area's maps, while AddScene and
 * AddTrigger fill them directly. Sent shows which requests were made.
 */
#pragma once

#include "RecordingEngine.h"

#include <JsonReply.h>
#include <client/UIDataServer.h>
#include <timeline/calendar/CCalendarDataProviderCron.h>

#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"

#include <memory>
#include <string>

// A facade on a recording engine that keeps one area's scenes and time triggers the way
// the engine does: "AddTimeTrigger" adds with the next id and answers the new object,
// "UpdateTimeTrigger" and "DelTimeTrigger" change the map. Each can be made to refuse.
class TriggerAreaEngine {
public:
    TriggerAreaEngine()
    {
        area.id = kAreaId;
        facade.SetEngineLink(engine);
        // Gives the address of the member itself, whatever id is asked for, so the facade and the
        // test look at the same object.
        engine->Answer("GetArea", [this](EventData* request) {
            RecordingEngine::Reply(request, R"({"object":")" + PointerText(&area) + R"("})");
            return 0;
        });
        engine->Answer("AddTimeTrigger", [this](EventData* request) {
            if (addResult != 0)
                return addResult;
            auto* trigger = new zuvaro::dmx::TimeTrigger();
            trigger->FromJson(request->doc);
            // Replaces any id the request carried. With triggers 2 and 5 the new one gets 6; an
            // empty map starts at 1.
            trigger->id = area.time_triggers.empty() ? 1 : area.time_triggers.rbegin()->first + 1;
            area.time_triggers[trigger->id] = trigger;
            RecordingEngine::Reply(request, R"({"id":)" + std::to_string(trigger->id) + R"(,"object":")" +
                                                PointerText(trigger) + R"("})");
            return 0;
        });
        engine->Answer("UpdateTimeTrigger", [this](EventData* request) {
            zuvaro::dmx::TimeTrigger* trigger = area.FindTimeTrigger(request->GetInt("id"));
            // A set updateResult wins over the lookup; otherwise an unknown id gives 1.
            if (updateResult != 0 || !trigger)
                return updateResult != 0 ? updateResult : 1;
            trigger->FromJson(request->doc);
            return 0;
        });
        engine->Answer("DelTimeTrigger", [this](EventData* request) {
            auto it = area.time_triggers.find(request->GetInt("id"));
            if (deleteResult != 0 || it == area.time_triggers.end())
                return deleteResult != 0 ? deleteResult : 1;
            // The map holds plain pointers, so erasing the entry alone would not free the trigger.
            delete it->second;
            area.time_triggers.erase(it);
            return 0;
        });
        CCalendarDataProviderCron::RegisterWith(facade);
        facade.Init();
        facade.SetCurrentArea(kAreaId);
        // Drops what the setup itself sent, so Sent reports only the test's own requests.
        engine->ClearRequests();
    }

    void AddScene(int id, const std::string& name)
    {
        auto* scene = new zuvaro::dmx::Scene(&area);
        scene->id = id;
        scene->name = name;
        area.scenes[id] = scene;
    }
    zuvaro::dmx::TimeTrigger* AddTrigger(int id, int sceneId, const std::string& cron)
    {
        auto* trigger = new zuvaro::dmx::TimeTrigger();
        trigger->id = id;
        trigger->scene_id = sceneId;
        trigger->cron = cron;
        area.time_triggers[id] = trigger;
        return trigger;
    }
    // The requests of one command, as sent.
    std::vector<std::string> Sent(const std::string& command) const
    {
        std::vector<std::string> out;
        for (const RecordingEngine::Request& r : engine->Requests())
            if (r.command == command)
                out.push_back(r.json);
        return out;
    }

    static constexpr int kAreaId = 3;
    zuvaro::dmx::Area area{nullptr};
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    // Any value but 0 is returned by its command before the map is touched.
    int addResult = 0;
    int updateResult = 0;
    int deleteResult = 0;
};
