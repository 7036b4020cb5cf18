// Fixture-model commands: registering the models of the fixture library and reading them.
#include "JsonRead.h"
#include "core/commands/RequestKeys.h"
#include "core/manager/DmxMng.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"

using namespace zuvaro::dmx;
namespace keys = zuvaro::dmx::request_keys;

int DmxMng::OnDmxQControllerAddFixtureModel(EventData* ed) {
    if (!keys::HasString(ed, "name") || !keys::HasInts(ed, {"id"}) || !keys::HasArray(ed, "metas"))
        return zu::kFail;
    auto* model = new FixtureModel(this);
    // The first element is the model's own id, not a channel group: 1 is a single
    // channel, 3 an RGB group, anything else is skipped.
    const zu::json::Value& metas = *zu::json::Member(ed->doc, "metas");
    for (rapidjson::SizeType i = 1; i < metas.Size(); ++i) {
        int kind = 0;
        if (!zu::json::AsInt(metas[i], kind)) continue;
        if (kind == 1)
            model->metas.push_back(new FixtureModelMetaDimmer());
        else if (kind == 3)
            model->metas.push_back(new FixtureModelMetaRGB());
    }
    model->id = ed->GetInt("id");
    model->name = ed->GetString("name");
    // Taken as given, replacing an earlier model of that id; the replaced one stays
    // allocated for whoever holds its address.
    FixtureModel*& slot = fixture_models[model->id];
    if (slot != model) Retire(slot);
    slot = model;
    return zu::kOk;
}

int DmxMng::OnGetFixtureModel(EventData* ed) {
    FixtureModel* model = nullptr;
    if (FindFixtureModel(keys::IntOr(ed, "id", 0), model) != 0) return zu::kFail;
    JsonReply reply;
    model->ToJson(reply);
    Reply(ed, reply);
    return zu::kOk;
}

int DmxMng::OnForEachFixtureModel(EventData* ed) {
    for (auto& [id, model] : fixture_models) {
        JsonReply reply;
        model->ToJson(reply);
        reply.AddPointer("obj", model);
        if (ReplyWalk(ed, reply)) break;
    }
    return zu::kOk;
}

int DmxMng::OnGetCountOfFixtureModel(EventData* ed) {
    JsonReply reply;
    reply.AddInt("count", static_cast<int>(fixture_models.size()));
    Reply(ed, reply);
    return zu::kOk;
}
