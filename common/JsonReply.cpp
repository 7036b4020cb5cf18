#include "JsonReply.h"

#include <rapidjson/writer.h>

#include <cstdio>

#include "EventData.h"

JsonReply::JsonReply() : text_(nullptr, 256) { doc_.SetObject(); }

namespace {
rapidjson::Value Key(const char* key, rapidjson::Document::AllocatorType& a) {
    return rapidjson::Value(key, a);
}
}  // namespace

JsonReply& JsonReply::AddInt(const char* key, int value) {
    doc_.AddMember(Key(key, Allocator()), rapidjson::Value(value), Allocator());
    return *this;
}

JsonReply& JsonReply::AddInt64(const char* key, int64_t value) {
    doc_.AddMember(Key(key, Allocator()), rapidjson::Value(value), Allocator());
    return *this;
}

JsonReply& JsonReply::AddDouble(const char* key, double value) {
    doc_.AddMember(Key(key, Allocator()), rapidjson::Value(value), Allocator());
    return *this;
}

JsonReply& JsonReply::AddString(const char* key, const char* value) {
    doc_.AddMember(Key(key, Allocator()), rapidjson::Value(value ? value : "", Allocator()),
                   Allocator());
    return *this;
}

JsonReply& JsonReply::AddString(const char* key, const std::string& value) {
    doc_.AddMember(Key(key, Allocator()),
                   rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()),
                                    Allocator()),
                   Allocator());
    return *this;
}

JsonReply& JsonReply::AddIntArray(const char* key, const std::vector<int>& values) {
    rapidjson::Value arr(rapidjson::kArrayType);
    for (int v : values) arr.PushBack(v, Allocator());
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddDoubleArray(const char* key, const std::vector<double>& values) {
    rapidjson::Value arr(rapidjson::kArrayType);
    for (double v : values) arr.PushBack(v, Allocator());
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddStringArray(const char* key, const std::vector<std::string>& values) {
    rapidjson::Value arr(rapidjson::kArrayType);
    for (const auto& v : values)
        arr.PushBack(rapidjson::Value(v.data(), static_cast<rapidjson::SizeType>(v.size()), Allocator()),
                     Allocator());
    doc_.AddMember(Key(key, Allocator()), arr, Allocator());
    return *this;
}

JsonReply& JsonReply::AddPointer(const char* key, const void* ptr) {
    return AddString(key, PointerText(ptr));
}

JsonReply& JsonReply::AddValue(const char* key, const rapidjson::Value& value) {
    doc_.AddMember(Key(key, Allocator()), rapidjson::Value(value, Allocator()), Allocator());
    return *this;
}

const char* JsonReply::ToString() {
    text_.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(text_);
    doc_.Accept(writer);
    return text_.GetString();
}

void JsonReply::SendTo(EventData* request, std::function<void(EventData*)> reply_callback) {
    if (request == nullptr || !request->callback) return;
    EventData reply(ToString(), std::move(reply_callback));
    request->callback(&reply);
}

std::string PointerText(const void* ptr) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", ptr);
    return buf;
}

void* PointerFromText(const std::string& text) {
    void* ptr = nullptr;
    if (std::sscanf(text.c_str(), "%p", &ptr) != 1) return nullptr;
    return ptr;
}

std::function<void(EventData*)> EndSignReader::Callback() {
    return [this](EventData* answer) {
        if (answer != nullptr && answer->Has("end_sign")) stopped_ = true;
    };
}

std::function<void(EventData*)> StopSignReader::Callback() {
    return [this](EventData* answer) {
        if (answer != nullptr) stop_sign_ = answer->GetInt("stop_sign");
    };
}
