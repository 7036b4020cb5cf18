#pragma once

#include "JsonFwd.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

class JsonReply;

namespace zuvaro::dmx {
class FixtureIds;
}

// Field readers and number conversions shared by the model's JSON forms. A key
// that is missing, or holds another JSON type, leaves the field as it is.
namespace zuvaro::dmx::model_json {

bool ReadInt(const zu::json::Value& in, const char* key, int& field);
// Low byte of an int member.
bool ReadU8(const zu::json::Value& in, const char* key, uint8_t& field);
// Any JSON number.
bool ReadDouble(const zu::json::Value& in, const char* key, double& field);
bool ReadFloat(const zu::json::Value& in, const char* key, float& field);
bool ReadString(const zu::json::Value& in, const char* key, std::string& field);
// An int array replaces the whole list; elements that are not ints are skipped.
bool ReadIntList(const zu::json::Value& in, const char* key, std::vector<int>& field);
bool ReadIntList(const zu::json::Value& in, const char* key, FixtureIds& field);
// Whether ReadIntList reads the key: it holds an array.
bool HasList(const zu::json::Value& in, const char* key);

// A double truncated toward zero and held inside the int range (NaN gives 0).
inline int TruncToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}
// A float field as JSON writes it: a whole number, truncated toward zero.
inline int WholeNumber(float value) { return TruncToInt(value); }

// Milliseconds to 40 ms ticks (truncating) and back.
inline int TicksFromMs(int ms) { return ms / 40; }
inline int64_t MsFromTicks(int64_t ticks) { return ticks * 40; }

// Appends key: [ticks × 40, ...] in milliseconds.
void AddMsArray(JsonReply& out, const char* key, const std::vector<int>& ticks);

}  // namespace zuvaro::dmx::model_json
