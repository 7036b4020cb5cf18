#pragma once

#include <string>

#include "EventData.h"
#include "JsonReply.h"

// JSON text of a model object with its own address shown as "@", so that texts of
// different objects compare.
template <class T>
std::string JsonOf(const T& obj) {
    JsonReply reply;
    obj.ToJson(reply);
    std::string text = reply.ToString();
    const std::string address = PointerText(&obj);
    for (size_t at = text.find(address); at != std::string::npos; at = text.find(address, at))
        text.replace(at, address.size(), "@");
    return text;
}

// Reads a request text into an object, as a command or the project reader does.
template <class T>
void ReadJson(T& obj, const std::string& text) {
    EventData in(text);
    obj.FromJson(in.doc);
}
