/*
 * Frees a model's channel groups, which it owns, and reports the model as JSON. The channel count
 * is summed from the groups at each call, so it follows changes to the list.
 */
#include "core/model/FixtureModel.h"

#include "JsonReply.h"
#include "core/model/FixtureModelMeta.h"

namespace zuvaro::dmx {

FixtureModel::~FixtureModel() {
    for (FixtureModelMeta* meta : metas) delete meta;
}

int FixtureModel::ChannelCount() const {
    int count = 0;
    for (const FixtureModelMeta* meta : metas) count += meta->channel_count;
    return count;
}

void FixtureModel::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddString("name", name);
    out.AddInt("channel_count", ChannelCount());
    auto& alloc = out.Allocator();
    zu::json::Value list(rapidjson::kArrayType);
    for (const FixtureModelMeta* meta : metas) {
        zu::json::Value item(rapidjson::kObjectType);
        item.AddMember("channel_count", meta->channel_count, alloc);
        // Passing the allocator makes the value copy the name, so the reply does not point into
        // the group's string.
        item.AddMember("name",
                       zu::json::Value(meta->name.data(),
                                        static_cast<rapidjson::SizeType>(meta->name.size()), alloc),
                       alloc);
        list.PushBack(item, alloc);
    }
    out.AddValue("metas", list);
}

}  // namespace zuvaro::dmx
