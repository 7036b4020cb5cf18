#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "EventData.h"
#include "JsonRead.h"

// Key checks and reads of a command's request. A member of another JSON type counts
// as missing, and a null request has no members.
namespace zuvaro::dmx::request_keys {

// True when every key is present as a 32-bit int.
inline bool HasInts(const EventData* ed, std::initializer_list<const char*> keys) {
    if (ed == nullptr) return false;
    int unused;
    for (const char* key : keys)
        if (!ed->GetInt(key, unused)) return false;
    return true;
}

// True when every key is present as a number (integer or fraction).
inline bool HasNumbers(const EventData* ed, std::initializer_list<const char*> keys) {
    if (ed == nullptr) return false;
    double unused;
    for (const char* key : keys)
        if (!ed->GetDouble(key, unused)) return false;
    return true;
}

inline bool HasString(const EventData* ed, const char* key) {
    std::string unused;
    return ed != nullptr && ed->GetString(key, unused);
}

inline bool HasArray(const EventData* ed, const char* key) {
    if (ed == nullptr) return false;
    const zu::json::Value* v = zu::json::Member(ed->doc, key);
    return v != nullptr && v->IsArray();
}

// The int member, or fallback when it is missing.
inline int IntOr(const EventData* ed, const char* key, int fallback) {
    return ed == nullptr ? fallback : zu::json::IntOr(ed->doc, key, fallback);
}

// The int elements of an array member (others skipped); false when it is no array.
inline bool ReadIntArray(const EventData* ed, const char* key, std::vector<int>& out) {
    return ed != nullptr && zu::json::AppendIntArray(ed->doc, key, out);
}

}  // namespace zuvaro::dmx::request_keys
