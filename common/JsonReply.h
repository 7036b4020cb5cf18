#pragma once

#include "JsonTypes.h"

#include <functional>
#include <string>
#include <vector>

class EventData;

// Builder of reply texts and of every object's JSON: members appear in call order,
// serialised compactly.
class JsonReply {
public:
    using Stream = zu::json::Writer;

    JsonReply();
    // Writes every member straight into the object that `stream` has open, in call order,
    // with the same text a built document would give; no document is built, so Doc()
    // stays empty and ToString() gives "{}".
    explicit JsonReply(Stream& stream);

    JsonReply& AddInt(const char* key, int value);
    JsonReply& AddInt64(const char* key, int64_t value);
    JsonReply& AddDouble(const char* key, double value);
    JsonReply& AddString(const char* key, const char* value);
    JsonReply& AddString(const char* key, const std::string& value);
    JsonReply& AddIntArray(const char* key, const std::vector<int>& values);
    // The values times `scale`, as 64-bit integers.
    JsonReply& AddScaledArray(const char* key, const std::vector<int>& values, int64_t scale);
    JsonReply& AddDoubleArray(const char* key, const std::vector<double>& values);
    JsonReply& AddStringArray(const char* key, const std::vector<std::string>& values);
    // Address of an engine object as "%p" text (the "object" / "obj" members).
    JsonReply& AddPointer(const char* key, const void* ptr);
    // Appends an already built value (deep copy), e.g. a nested object or array.
    JsonReply& AddValue(const char* key, const zu::json::Value& value);

    // False once the stream refused a value (a NaN or infinite number): the text has a
    // hole where it stands.
    bool Streamed() const { return ok_; }

    zu::json::Document& Doc() { return doc_; }
    zu::json::Document::AllocatorType& Allocator() { return doc_.GetAllocator(); }

    // Serialises the document; the text stays valid until the builder is destroyed.
    const char* ToString();

    // Sends the reply: builds a temporary EventData with `reply_callback` and calls the
    // request's callback with it. Nothing happens for a null request or one without callback.
    void SendTo(EventData* request, std::function<void(EventData*)> reply_callback = {});

private:
    zu::json::Document doc_;
    zu::json::StringBuffer text_;
    Stream* stream_ = nullptr;
    bool ok_ = true;
};

// "%p" text of an address, as every "object" member carries it.
std::string PointerText(const void* ptr);
// Reverse of PointerText; null for text that is not an address.
void* PointerFromText(const std::string& text);

// Reply callback of a walk: any reply answered with "end_sign" (value ignored) stops it.
class EndSignReader {
public:
    bool stopped() const { return stopped_; }
    std::function<void(EventData*)> Callback();

private:
    bool stopped_ = false;
};

// Reply callback of a cancellable transfer: keeps the int of "stop_sign" (0 when absent).
class StopSignReader {
public:
    int stop_sign() const { return stop_sign_; }
    bool stopped() const { return stop_sign_ != 0; }
    std::function<void(EventData*)> Callback();

private:
    int stop_sign_ = 0;
};
