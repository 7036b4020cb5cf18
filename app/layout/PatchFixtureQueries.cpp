/*
 * Turns named engine commands sent through the UIDataServer facade into plain Fixture and Model
 * values. Lookups by id share AskById, and the listing calls gather one entry per reply. Nothing
 * is cached, so every call asks again. UsesOf combines such requests with the area objects from
 * the facade to tell what depends on a set of fixtures. The reply handlers write to local
 * variables by reference, so the code relies on Send having run them before it returns.
 */
#include "layout/PatchFixtureQueries.h"

#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/UIDataServer.h"

#include "core/model/Area.h"
#include "core/model/Group.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

#include <algorithm>
#include <set>

namespace {

PatchFixtureQueries::Fixture ReadFixture(EventData* reply)
{
    PatchFixtureQueries::Fixture f;
    f.id = reply->GetInt("id");
    f.universe = reply->GetInt("universe_id");
    f.addr = reply->GetInt("addr");
    f.channelCount = reply->GetInt("channel_count");
    f.modelId = reply->GetInt("model_id");
    // When uuid can't be read from the reply, the fixture carries -1, the same value as the
    // field's default.
    if (!reply->GetInt("uuid", f.uuid))
        f.uuid = -1;
    return f;
}

PatchFixtureQueries::Model ReadModel(EventData* reply)
{
    PatchFixtureQueries::Model m;
    m.id = reply->GetInt("id");
    m.name = QString::fromStdString(reply->GetString("name"));
    m.channelCount = reply->GetInt("channel_count");
    return m;
}

}  // namespace

std::vector<PatchFixtureQueries::Fixture> PatchFixtureQueries::AllFixtures() const
{
    std::vector<Fixture> fixtures;
    facade_.Send("ForEachFixture", "{}", [&](EventData* reply) { fixtures.push_back(ReadFixture(reply)); });
    return fixtures;
}

std::vector<int> PatchFixtureQueries::AllFixtureIds() const
{
    std::vector<int> ids;
    for (const Fixture& f : AllFixtures())
        ids.push_back(f.id);
    return ids;
}

bool PatchFixtureQueries::AskById(const char* command, int id, const std::function<void(EventData*)>& read) const
{
    JsonRequest request;
    request.AddInt("id", id);
    bool replied = false;
    const int result = facade_.Send(command, request, [&](EventData* reply) {
        read(reply);
        replied = true;
    });
    // Both conditions matter: a command may succeed without any reply, and then the output was
    // never filled. The output may already be overwritten when this returns false, so callers
    // should use it only on true.
    return result == 0 && replied;
}

bool PatchFixtureQueries::GetFixture(int id, Fixture& out) const
{
    return AskById("GetFixture", id, [&](EventData* reply) { out = ReadFixture(reply); });
}

bool PatchFixtureQueries::GetModel(int id, Model& out) const
{
    return AskById("GetFixtureModel", id, [&](EventData* reply) { out = ReadModel(reply); });
}

bool PatchFixtureQueries::FindModelByName(const QString& name, Model& out) const
{
    bool found = false;
    facade_.Send("ForEachFixtureModel", "{}", [&](EventData* reply) {
        Model m = ReadModel(reply);
        // The scan doesn't stop at a match, so a later model with the same name replaces an
        // earlier one. Without a match the output stays untouched.
        if (m.name == name) {
            out = m;
            found = true;
        }
    });
    return found;
}

void PatchFixtureQueries::PutAllFixturesIntoGlobalArea() const
{
    facade_.ListFixturesInGlobalArea(AllFixtureIds());
}

void PatchFixtureQueries::DeleteFromProject(int id) const
{
    JsonRequest request;
    request.AddInt("id", id);
    // The second command is sent whatever the first one returned.
    facade_.Send("DelFixture", request);
    JsonRequest again;
    again.AddInt("id", id);
    facade_.Send("DelteFixtureFromProject", again);
}

PatchFixtureQueries::Uses PatchFixtureQueries::UsesOf(const std::vector<int>& fixtureIds) const
{
    constexpr int kGlobalArea = 1;
    // The set drops duplicate ids, so a fixture passed twice isn't examined twice.
    const std::set<int> leaving(fixtureIds.begin(), fixtureIds.end());
    auto holdsAny = [&](const std::vector<int>& ids) {
        return std::any_of(ids.begin(), ids.end(), [&](int id) { return leaving.count(id) > 0; });
    };
    std::vector<int> areaIds;
    // The ids are collected first, so the requests made for each area below don't run inside this
    // listing's reply handler.
    facade_.Send("ForEachArea", "{}", [&](EventData* reply) { areaIds.push_back(reply->GetInt("id")); });
    Uses uses;
    for (int areaId : areaIds) {
        const zuvaro::dmx::Area* area = facade_.GetArea(areaId);
        if (area == nullptr)
            continue;
        const QString areaName = QString::fromStdString(area->name);
        for (const auto& [sceneId, scene] : area->scenes) {
            if (scene == nullptr)
                continue;
            // A set counts an effect once even if several leaving fixtures or slots carry it: two
            // fixtures with effects 7 and 7, 9 give a count of 2.
            std::set<int> effects;
            for (int fixtureId : leaving)
                if (const zuvaro::dmx::Role* role = scene->FindRole(fixtureId))
                    for (const auto& [group, track] : role->tracks)
                        for (const auto& [slot, effectId] : track)
                            effects.insert(effectId);
            if (!effects.empty())
                uses.scenes.push_back({areaName, QString::fromStdString(scene->name), static_cast<int>(effects.size())});
        }
        // Scenes and groups are examined before the area's own fixture list, so they are reported
        // even for an area that lists none of the leaving fixtures.
        for (const auto& [groupId, group] : area->groups)
            if (group != nullptr && holdsAny(group->fixture_ids))
                uses.groups.push_back({areaName, QString::fromStdString(group->name)});
        std::vector<int> inArea;
        std::copy_if(area->fixture_ids.begin(), area->fixture_ids.end(), std::back_inserter(inArea), [&](int id) { return leaving.count(id) > 0; });
        if (inArea.empty())
            continue;
        // The global area is left out of the area names only; its scenes, groups and rectangles
        // are still reported.
        if (areaId != kGlobalArea)
            uses.areas.push_back(areaName);
        // The rectangles of the area over any of its leaving fixtures.
        JsonRequest request;
        request.AddInt("area_id", areaId);
        request.AddIntArray("fixture_ids", inArea);
        // Ids from all replies merge here, so a rectangle over several leaving fixtures is listed
        // once, in ascending order.
        std::set<int> rects;
        facade_.Send("GetFixtureIntersectRect", request, [&](EventData* reply) {
            std::vector<int> ids;
            ReadJsonIntArray(reply, "rect_ids", ids);
            rects.insert(ids.begin(), ids.end());
        });
        for (int rect : rects)
            uses.rects.push_back({areaName, QString::number(rect)});
    }
    return uses;
}
