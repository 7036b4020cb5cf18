#pragma once

#include "JsonTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The request and reply record of every engine and DALI command: the JSON text, the
// reply callback and the document parsed from the text at construction. Whoever
// constructs it owns it; a reply lives only while the callback runs.
class EventData {
public:
    using Callback = std::function<void(EventData*)>;

    explicit EventData(const std::string& json = std::string(), Callback callback = Callback());
    EventData(const EventData&) = delete;
    EventData& operator=(const EventData&) = delete;

    std::string json;
    Callback callback;
    zu::json::Document doc;  // always an object or null; a text that does not parse leaves it null

    // Whether the text is something other than blank or one JSON object within the depth
    // limit: it does not parse, nests too deep or is another kind of value.
    bool Malformed() const { return malformed_; }
    // Whether the text nests past the depth limit, the memory ran out while it was parsed,
    // or an escape in it names a lone surrogate: no command takes such a request.
    bool Refused() const { return refused_; }

    // Readers. A member of the wrong type, or an int that does not fit 32 bits, counts as missing.
    bool Has(const char* key) const;
    bool GetInt(const char* key, int& out) const;
    int GetInt(const char* key) const;  // 0 when missing
    bool GetString(const char* key, std::string& out) const;
    std::string GetString(const char* key) const;  // "" when missing
    double GetDouble(const char* key) const;        // 0.0 when missing; integer or fraction
    bool GetDouble(const char* key, double& out) const;
    // Appends every int element of the array member; a missing member appends nothing.
    void GetIntArray(const char* key, std::vector<int>& out) const;
    // Appends the low byte of every element of "light_data".
    void GetLightData(std::vector<uint8_t>& out) const;

    // Calls the callback with `reply` when one is set. Returns whether it was called.
    bool Reply(EventData* reply);
    bool HasCallback() const { return static_cast<bool>(callback); }

private:
    bool malformed_ = false;
    bool refused_ = false;
};
