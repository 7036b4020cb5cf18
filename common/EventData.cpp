/*
 * Turns the text of a command into a document once, at construction, and answers the typed readers
 * from it. The readers pass through to the zu::json helpers, so on a null document they find
 * nothing and give their defaults. The two flags tell such an empty result from a request that was
 * really blank.
 */
#include "EventData.h"

#include "JsonDepth.h"
#include "JsonRead.h"

EventData::EventData(const std::string& text, Callback cb) : json(text), callback(std::move(cb)) {
    zu::json::Document parsed;
    const zu::json::ParseOutcome outcome = zu::json::ParseLimited(parsed, json.c_str(), json.size());
    // Plain bad syntax sets only `malformed_`; these three outcomes set both flags, as their text
    // is never blank.
    refused_ = outcome == zu::json::ParseOutcome::kTooDeep || outcome == zu::json::ParseOutcome::kNoMemory ||
               outcome == zu::json::ParseOutcome::kNotUtf8;
    // Only an object has members; anything else reads as an empty request.
    if (outcome == zu::json::ParseOutcome::kOk && parsed.IsObject()) doc.Swap(parsed);
    else malformed_ = json.find_first_not_of(" \t\r\n") != std::string::npos;
}

bool EventData::Has(const char* key) const { return zu::json::Has(doc, key); }

bool EventData::GetInt(const char* key, int& out) const { return zu::json::ReadInt(doc, key, out); }

int EventData::GetInt(const char* key) const { return zu::json::IntOr(doc, key, 0); }

bool EventData::GetString(const char* key, std::string& out) const {
    return zu::json::ReadString(doc, key, out);
}

std::string EventData::GetString(const char* key) const { return zu::json::StringOr(doc, key, ""); }

double EventData::GetDouble(const char* key) const { return zu::json::DoubleOr(doc, key, 0.0); }

bool EventData::GetDouble(const char* key, double& out) const {
    return zu::json::ReadDouble(doc, key, out);
}

void EventData::GetIntArray(const char* key, std::vector<int>& out) const {
    zu::json::AppendIntArray(doc, key, out);
}

void EventData::GetLightData(std::vector<uint8_t>& out) const {
    const zu::json::Value* v = zu::json::Member(doc, "light_data");
    if (v == nullptr || !v->IsArray()) return;
    for (const auto& e : v->GetArray()) {
        // Keeps the low eight bits: 256 becomes 0 and -1 becomes 255. Fractions and non-numbers
        // are skipped, which shifts later elements forward.
        if (e.IsInt64()) out.push_back(static_cast<uint8_t>(e.GetInt64() & 0xFF));
        else if (e.IsUint64()) out.push_back(static_cast<uint8_t>(e.GetUint64() & 0xFF));
    }
}

// Runs the callback synchronously, so `reply` need only outlive this call.
bool EventData::Reply(EventData* reply) {
    if (!callback) return false;
    callback(reply);
    return true;
}
