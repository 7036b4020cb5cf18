#pragma once

#include "JsonTypes.h"

#include <string>
#include <vector>

// Builder of one request object for the engine: members appear in the order they were
// added, and ToText gives the compact JSON text. One builder per request, on the stack.
class JsonRequest {
public:
    JsonRequest();
    JsonRequest(const JsonRequest&) = delete;
    JsonRequest& operator=(const JsonRequest&) = delete;

    void AddInt(const char* key, int value);
    // A null text is sent as the empty text.
    void AddString(const char* key, const char* value);
    void AddString(const char* key, const std::string& value);
    void AddDouble(const char* key, double value);
    void AddIntArray(const char* key, const std::vector<int>& values);
    // A copy of any value, such as a member of a reply.
    void AddValue(const char* key, const zu::json::Value& value);

    // The object as compact text; valid until the builder is destroyed. An object with
    // no members gives {}.
    const char* ToText();

private:
    zu::json::Document doc_;
    zu::json::StringBuffer text_;
};
