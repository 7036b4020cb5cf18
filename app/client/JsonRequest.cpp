/*
 * Collects members in a JSON object and serialises it on demand. Each Add method copies its key
 * and data into memory owned by the document, so the caller's buffers may go away before ToText
 * runs.
 */
#include "client/JsonRequest.h"

#include "JsonTypes.h"

namespace {
// Keys are copied, so a caller's temporary key text cannot outlive its use.
zu::json::Value Key(const char* key, zu::json::Document::AllocatorType& allocator)
{
    return zu::json::Value(key != nullptr ? key : "", allocator);
}
}  // namespace

// A fresh document is null, and members can be added only to an object.
JsonRequest::JsonRequest() : text_(nullptr, 256) { doc_.SetObject(); }

void JsonRequest::AddInt(const char* key, int value)
{
    auto& allocator = doc_.GetAllocator();
    doc_.AddMember(Key(key, allocator), zu::json::Value(value), allocator);
}

void JsonRequest::AddString(const char* key, const char* value)
{
    // The std::string conversion selects the other overload; a plain pointer would call this one
    // again without end.
    AddString(key, std::string(value != nullptr ? value : ""));
}

void JsonRequest::AddString(const char* key, const std::string& value)
{
    auto& allocator = doc_.GetAllocator();
    // The explicit length keeps zero bytes inside the text, and the allocator makes it a copy.
    zu::json::Value text(value.data(), static_cast<rapidjson::SizeType>(value.size()), allocator);
    doc_.AddMember(Key(key, allocator), text, allocator);
}

void JsonRequest::AddDouble(const char* key, double value)
{
    auto& allocator = doc_.GetAllocator();
    doc_.AddMember(Key(key, allocator), zu::json::Value(value), allocator);
}

void JsonRequest::AddIntArray(const char* key, const std::vector<int>& values)
{
    auto& allocator = doc_.GetAllocator();
    zu::json::Value array(rapidjson::kArrayType);
    array.Reserve(static_cast<rapidjson::SizeType>(values.size()), allocator);
    for (int v : values)
        array.PushBack(v, allocator);
    doc_.AddMember(Key(key, allocator), array, allocator);
}

void JsonRequest::AddValue(const char* key, const zu::json::Value& value)
{
    auto& allocator = doc_.GetAllocator();
    // A deep copy, because the value may belong to another document's allocator.
    doc_.AddMember(Key(key, allocator), zu::json::Value(value, allocator), allocator);
}

const char* JsonRequest::ToText()
{
    // Without clearing, a second call would append the object after the earlier text.
    text_.Clear();
    zu::json::Writer writer(text_);
    doc_.Accept(writer);
    return text_.GetString();
}
