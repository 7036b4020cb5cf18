#include "core/model/ModelJson.h"

#include <cmath>
#include <climits>

#include "EventData.h"
#include "JsonRead.h"
#include "JsonReply.h"

namespace zuvaro::dmx::model_json {

bool ReadInt(const EventData& in, const char* key, int& field) { return in.GetInt(key, field); }

bool ReadU8(const EventData& in, const char* key, uint8_t& field) {
    int v;
    if (!in.GetInt(key, v)) return false;
    field = static_cast<uint8_t>(v & 0xFF);
    return true;
}

bool ReadDouble(const EventData& in, const char* key, double& field) {
    return in.GetDouble(key, field);
}

bool ReadFloat(const EventData& in, const char* key, float& field) {
    double v;
    if (!in.GetDouble(key, v)) return false;
    field = static_cast<float>(v);
    return true;
}

bool ReadString(const EventData& in, const char* key, std::string& field) {
    return in.GetString(key, field);
}

bool ReadIntList(const EventData& in, const char* key, std::vector<int>& field) {
    std::vector<int> list;
    if (!zu::json::AppendIntArray(in.doc, key, list)) return false;
    field.swap(list);
    return true;
}

void AddMsArray(JsonReply& out, const char* key, const std::vector<int>& ticks) {
    rapidjson::Value arr(rapidjson::kArrayType);
    for (int t : ticks) arr.PushBack(static_cast<int64_t>(MsFromTicks(t)), out.Allocator());
    out.AddValue(key, arr);
}

}  // namespace zuvaro::dmx::model_json
