#include "layout/PatchFixtureQueries.h"

#include "client/JsonRequest.h"
#include "client/UIDataServer.h"

namespace {

PatchFixtureQueries::Fixture ReadFixture(EventData* reply)
{
    PatchFixtureQueries::Fixture f;
    f.id = reply->GetInt("id");
    f.universe = reply->GetInt("universe_id");
    f.addr = reply->GetInt("addr");
    f.channelCount = reply->GetInt("channel_count");
    f.modelId = reply->GetInt("model_id");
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
    facade_.Send("DelFixture", request);
    JsonRequest again;
    again.AddInt("id", id);
    facade_.Send("DelteFixtureFromProject", again);
}
