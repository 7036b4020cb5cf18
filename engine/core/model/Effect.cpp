/*
 * Moves an effect's common fields between JSON, memory and copies, and rescales key ticks when the
 * effect's end moves. Times arrive in milliseconds and are held as 40 ms ticks, so a time that is
 * no multiple of 40 loses its remainder.
 */
#include "core/model/Effect.h"

#include <algorithm>

#include "JsonReply.h"
#include "core/model/ModelJson.h"

namespace zuvaro::dmx {

const std::string EffectText::kEmpty;

void Effect::FromJson(const zu::json::Value& in) {
    std::string text;
    if (model_json::ReadString(in, "type", text)) type.Set(std::move(text));
    if (model_json::ReadString(in, "para", text)) para.Set(std::move(text));
    int ms;
    // The start goes first: an override of SetEndMs that calls StretchKeys has both lengths
    // measured from tick_s.
    if (model_json::ReadInt(in, "tick_s", ms)) SetStartMs(ms);
    if (model_json::ReadInt(in, "tick_e", ms)) SetEndMs(ms);
    model_json::ReadDouble(in, "phasing", phasing);
    model_json::ReadIntList(in, "fixture_ids", fixture_ids);
    model_json::ReadInt(in, "rect_id", rect_id);
}

void Effect::ToJson(JsonReply& out) const {
    out.AddPointer("object", this);
    out.AddInt("id", id);
    out.AddString("type", type.Get());
    out.AddString("para", para.Get());
    out.AddInt64("tick_s", model_json::MsFromTicks(tick_s));
    out.AddInt64("tick_e", model_json::MsFromTicks(tick_e));
    out.AddIntArray("fixture_ids", fixture_ids);
    out.AddDouble("phasing", phasing);
    out.AddInt("rect_id", rect_id);
}

void Effect::ForgetFixture(int fixture_id) { fixture_ids.Erase(fixture_id); }

// The lookup index is left out, being a cache that is rebuilt on demand.
void Effect::CopyFrom(const Effect& source) {
    SetOwner(source.owner_);
    id = source.id;
    type = source.type;
    tick_s = source.tick_s;
    tick_e = source.tick_e;
    para = source.para;
    link_count = source.link_count;
    phasing = source.phasing;
    fixture_ids = source.fixture_ids;
    rect_id = source.rect_id;
    image_ = source.image_;
}

void Effect::StretchKeys(std::vector<int>& keys, int end_ms) {
    const int end = end_ms / 40;
    const int64_t new_len = static_cast<int64_t>(end) - tick_s;
    const int64_t old_len = static_cast<int64_t>(tick_e) - tick_s;
    // A span of no length has no proportions to scale: the keys stay as they are.
    if (old_len == 0) {
        tick_e = end;
        return;
    }
    // With tick_s 10, tick_e 60 and end_ms 4400, the length goes from 50 to 100 and keys 0, 15, 50
    // become 0, 30, 100.
    const double ratio = static_cast<double>(new_len) / static_cast<double>(old_len);
    const size_t n = keys.size();
    for (size_t i = 0; i < n; ++i) {
        // The first-key test comes before the last-key test, so a lone key becomes 0.
        if (i == 0)
            keys[i] = 0;
        else if (i + 1 == n)
            keys[i] = model_json::TruncToInt(static_cast<double>(new_len));
        else
            keys[i] = model_json::TruncToInt(keys[i] * ratio);
    }
    tick_e = end;
}

}  // namespace zuvaro::dmx
