/*
 * Builds a JSON object member by member in one of two modes fixed at construction: with a stream,
 * each Add call writes key and value straight to it; without one, it grows doc_, which ToString
 * serialises into text_. SendTo passes that text to a request's callback in a temporary EventData,
 * and the answer returns through the reply callback, for which the two readers at the end supply
 * functions that record a stop. A repeated key is not looked for, so both members appear in the
 * text.
 */
#include "JsonReply.h"

#include "JsonTypes.h"

#include <cstdio>

#include "EventData.h"

// A fresh document is null, and members can only be added to an object, hence SetObject.
JsonReply::JsonReply() : text_(nullptr, 256) { doc_.SetObject(); }

// The stream is kept by address and must outlive the builder; opening and closing the object
// around the members is left to its owner.
JsonReply::JsonReply(Stream& stream) : text_(nullptr, 256), stream_(&stream) { doc_.SetObject(); }

namespace {
// Copies the key into the document's pool, so the caller's text need not outlive the call.
zu::json::Value Key(const char* key, zu::json::Document::AllocatorType& a) {
    return zu::json::Value(key, a);
}
}  // namespace

JsonReply& JsonReply::AddInt(const char* key, int value) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        stream_->Int(value);
        return *this;
    }
    doc_.AddMember(Key(key, Allocator()), zu::json::Value(value), Allocator());
    return *this;
}

JsonReply& JsonReply::AddInt64(const char* key, int64_t value) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        stream_->Int64(value);
        return *this;
    }
    doc_.AddMember(Key(key, Allocator()), zu::json::Value(value), Allocator());
    return *this;
}

JsonReply& JsonReply::AddDouble(const char* key, double value) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        // The write stands before ok_, so it still happens after an earlier refusal, and a later
        // success cannot turn ok_ true again.
        ok_ = stream_->Double(value) && ok_;
        return *this;
    }
    doc_.AddMember(Key(key, Allocator()), zu::json::Value(value), Allocator());
    return *this;
}

JsonReply& JsonReply::AddString(const char* key, const char* value) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        // A null text becomes an empty string in both modes.
        stream_->String(value ? value : "");
        return *this;
    }
    doc_.AddMember(Key(key, Allocator()), zu::json::Value(value ? value : "", Allocator()),
                   Allocator());
    return *this;
}

JsonReply& JsonReply::AddString(const char* key, const std::string& value) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        // The explicit length keeps an embedded NUL, which is written as an escape instead of
        // ending the text.
        stream_->String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
        return *this;
    }
    doc_.AddMember(Key(key, Allocator()),
                   zu::json::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()),
                                    Allocator()),
                   Allocator());
    return *this;
}

JsonReply& JsonReply::AddIntArray(const char* key, const std::vector<int>& values) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        stream_->StartArray();
        for (int v : values) stream_->Int(v);
        stream_->EndArray();
        return *this;
    }
    zu::json::Value arr(rapidjson::kArrayType);
    for (int v : values) arr.PushBack(v, Allocator());
    // AddMember moves arr into the document and leaves it null; its elements already lie in the
    // same pool.
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddScaledArray(const char* key, const std::vector<int>& values, int64_t scale) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        stream_->StartArray();
        // The 64-bit scale widens the product: 3000000 times 1000 gives 3000000000, beyond an int.
        for (int v : values) stream_->Int64(v * scale);
        stream_->EndArray();
        return *this;
    }
    zu::json::Value arr(rapidjson::kArrayType);
    for (int v : values) arr.PushBack(static_cast<int64_t>(v * scale), Allocator());
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddDoubleArray(const char* key, const std::vector<double>& values) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        stream_->StartArray();
        // A refused number leaves its place empty: 1, NaN, 2 is written as [1.0,,2.0] and ok_
        // turns false.
        for (double v : values) ok_ = stream_->Double(v) && ok_;
        stream_->EndArray();
        return *this;
    }
    zu::json::Value arr(rapidjson::kArrayType);
    for (double v : values) arr.PushBack(v, Allocator());
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddStringArray(const char* key, const std::vector<std::string>& values) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        stream_->StartArray();
        for (const auto& v : values) stream_->String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
        stream_->EndArray();
        return *this;
    }
    zu::json::Value arr(rapidjson::kArrayType);
    for (const auto& v : values)
        arr.PushBack(zu::json::Value(v.data(), static_cast<rapidjson::SizeType>(v.size()), Allocator()),
                     Allocator());
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddPointer(const char* key, const void* ptr) {
    return AddString(key, PointerText(ptr));
}

JsonReply& JsonReply::AddValue(const char* key, const zu::json::Value& value) {
    if (stream_ != nullptr) {
        stream_->Key(key);
        ok_ = value.Accept(*stream_) && ok_;
        return *this;
    }
    // The deep copy lets the value come from another document that is destroyed first.
    doc_.AddMember(Key(key, Allocator()), zu::json::Value(value, Allocator()), Allocator());
    return *this;
}

const char* JsonReply::ToString() {
    // Without clearing, a second call would append to the first text; a pointer returned earlier
    // does not keep its old content.
    text_.Clear();
    zu::json::Writer writer(text_);
    doc_.Accept(writer);
    return text_.GetString();
}

void JsonReply::SendTo(EventData* request, std::function<void(EventData*)> reply_callback) {
    if (request == nullptr || !request->callback) return;
    // The reply lives on this stack frame, so its address is good only until the request's
    // callback returns.
    EventData reply(ToString(), std::move(reply_callback));
    request->callback(&reply);
}

std::string PointerText(const void* ptr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", ptr);
    return buf;
}

// Only the start of the text has to read as an address; what follows it is ignored.
void* PointerFromText(const std::string& text) {
    void* ptr = nullptr;
    if (std::sscanf(text.c_str(), "%p", &ptr) != 1) return nullptr;
    return ptr;
}

// The function holds this reader's address, so the reader must outlive it and stay in place. Once
// set, stopped_ stays set whatever later answers hold.
std::function<void(EventData*)> EndSignReader::Callback() {
    return [this](EventData* answer) {
        if (answer != nullptr && answer->Has("end_sign")) stopped_ = true;
    };
}

// Unlike the end sign, this does not latch: each non-null answer overwrites the value, so 1
// followed by an answer without the member ends as 0.
std::function<void(EventData*)> StopSignReader::Callback() {
    return [this](EventData* answer) {
        if (answer != nullptr) stop_sign_ = answer->GetInt("stop_sign");
    };
}
