#pragma once

#include <string>

class DaliMng;
class EventData;
class IDaliListener;

// Exports of the DALI library. Every result is an int result code.
extern "C" {
int ZuDaliCreate(DaliMng** out);
int ZuDaliMagic(DaliMng* mng, std::string command, EventData* data);
int ZuDaliMagicInThread(DaliMng* mng, std::string command, EventData* data);
int ZuDaliDestory(DaliMng* mng);
int ZuDaliAddListener(DaliMng* mng, IDaliListener* listener);
int ZuDaliRemoveListener(DaliMng* mng, IDaliListener* listener);
}
