/*
 * Reads single members of an engine reply by key, turning a null reply into the same result as a
 * missing member. Scalars come back by value, while the array readers append to the caller's
 * vector.
 */
#include "client/JsonReplyReaders.h"

#include "EventData.h"
#include "JsonRead.h"
#include "JsonReply.h"

void* ReadJsonPointer(const EventData* reply, const char* key)
{
    std::string text;
    if (reply == nullptr || !reply->GetString(key, text))
        return nullptr;
    // The address travels as text, so the pointer is rebuilt by parsing it.
    return PointerFromText(text);
}

double ReadJsonDouble(const EventData* reply, const char* key)
{
    return reply != nullptr ? reply->GetDouble(key) : 0.0;
}

void ReadJsonIntArray(const EventData* reply, const char* key, std::vector<int>& out)
{
    // A null reply leaves the vector's earlier elements as they were.
    if (reply != nullptr)
        reply->GetIntArray(key, out);
}

void ReadDoubleArray(const EventData* reply, const char* key, std::vector<double>& out)
{
    if (reply != nullptr)
        zu::json::AppendDoubleArray(reply->doc, key, out);
}

void ReadJsonStringArray(const EventData* reply, const char* key, std::vector<std::string>& out)
{
    if (reply != nullptr)
        zu::json::AppendStringArray(reply->doc, key, out);
}

std::string IntToString(int value) { return std::to_string(value); }
