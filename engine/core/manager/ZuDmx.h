#pragma once

#include <string>

class DmxMng;
class EventData;

// Exports of the engine library. Every result is an int result code.
extern "C" {
int ZuDmxCreate(DmxMng** out, std::string mode, std::string link);
int ZuDmxMagic(DmxMng* handle, std::string command, EventData* data);
int ZuDmxDestory(DmxMng* handle);
int ZuDmxAddListener(DmxMng* handle, void* listener);
int ZuDmxRemoveListener(DmxMng* handle, void* listener);
}
