/*
 * Wraps the zu::json readers for the model's field types and reports by the result whether the
 * field was read. Readers that narrow or replace a list go through a local value and assign it
 * only after success, so a failed read leaves the old field whole.
 */
#include "core/model/ModelJson.h"

#include "JsonTypes.h"

#include "JsonRead.h"
#include "JsonReply.h"
#include "core/model/FixtureIds.h"

namespace zuvaro::dmx::model_json {

bool ReadInt(const zu::json::Value& in, const char* key, int& field) { return zu::json::ReadInt(in, key, field); }

bool ReadU8(const zu::json::Value& in, const char* key, uint8_t& field) {
    int v;
    if (!zu::json::ReadInt(in, key, v)) return false;
    // Wraps instead of clamping: 256 becomes 0 and -1 becomes 255.
    field = static_cast<uint8_t>(v & 0xFF);
    return true;
}

bool ReadDouble(const zu::json::Value& in, const char* key, double& field) {
    return zu::json::ReadDouble(in, key, field);
}

bool ReadFloat(const zu::json::Value& in, const char* key, float& field) {
    double v;
    if (!zu::json::ReadDouble(in, key, v)) return false;
    field = static_cast<float>(v);
    return true;
}

bool ReadString(const zu::json::Value& in, const char* key, std::string& field) {
    return zu::json::ReadString(in, key, field);
}

bool ReadIntList(const zu::json::Value& in, const char* key, std::vector<int>& field) {
    // Starting from an empty local list makes the swap replace the old elements instead of adding
    // to them.
    std::vector<int> list;
    if (!zu::json::AppendIntArray(in, key, list)) return false;
    field.swap(list);
    return true;
}

bool ReadIntList(const zu::json::Value& in, const char* key, FixtureIds& field) {
    std::vector<int> list;
    if (!zu::json::AppendIntArray(in, key, list)) return false;
    field = FixtureIds(std::move(list));
    return true;
}

bool HasList(const zu::json::Value& in, const char* key) {
    const zu::json::Value* v = zu::json::Member(in, key);
    return v != nullptr && v->IsArray();
}

void AddMsArray(JsonReply& out, const char* key, const std::vector<int>& ticks) {
    // MsFromTicks(1) is the factor 40, so ticks {25, 50} are written as {1000, 2000}.
    out.AddScaledArray(key, ticks, MsFromTicks(1));
}

}  // namespace zuvaro::dmx::model_json
