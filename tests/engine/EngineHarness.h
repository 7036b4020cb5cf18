#pragma once

#include "JsonTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventData.h"
#include "core/manager/DmxMng.h"
#include "core/manager/ZuDmx.h"

// An engine created for one test, and a way to run commands on it and collect the replies.
struct CommandResult {
    int code = -1;
    std::vector<std::string> replies;  // every reply text, in order

    // Parsed reply i (an object; null document when out of range).
    zu::json::Document Doc(size_t i = 0) const;
    // Integer member of reply i; `fallback` when absent.
    int Int(const char* key, size_t i = 0, int fallback = -999999) const;
    std::string Str(const char* key, size_t i = 0) const;
};

class TestEngine {
public:
    explicit TestEngine(const std::string& mode = "demo", const std::string& link = "");
    ~TestEngine();
    TestEngine(const TestEngine&) = delete;
    TestEngine& operator=(const TestEngine&) = delete;

    DmxMng* handle() const { return handle_; }
    DmxMng* operator->() const { return handle_; }

    // Runs a command; every reply is recorded. `answer`, when given, is called for each
    // reply with its index and may return a JSON text to send back through the reply's
    // callback (e.g. {"end_sign":1} or {"stop_sign":1}); an empty text sends nothing.
    CommandResult Run(const std::string& command, const std::string& json = "{}",
                      std::function<std::string(size_t, const std::string&)> answer = {});

    // Runs a command that must succeed with one reply and returns its integer member.
    int RunForInt(const std::string& command, const std::string& json, const char* key);

private:
    DmxMng* handle_ = nullptr;
};
