/*
 * Lets tests run the facade without the engine library, or with the real one forced into demo
 * mode. In the recording link, each command is noted with its JSON first and then answered by the
 * script registered under its name; replies go back through the request itself. One mutex guards
 * scripts and recorded requests, while the creation and destruction fields are plain members
 * outside it.
 */
#pragma once

#include <client/EngineLink.h>

#include "EventData.h"
#include "ResultCodes.h"
#include "core/manager/DmxMng.h"
#include <ostream>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Stands in for the engine library: records every request the facade sends and answers
// from a script per command. A command without a script gives 14, as an unknown name does.
class RecordingEngine : public EngineLink {
public:
    struct Request {
        std::string command;
        std::string json;
        bool operator==(const Request&) const = default;
    };
    using Script = std::function<int(EventData* request)>;

    // Mode and link are noted even when createResult makes the call fail; the caller then gets a
    // null engine.
    int Create(DmxMng** out, std::string mode, std::string link) override
    {
        createdMode = mode;
        createdLink = link;
        *out = createResult == zu::kOk ? &handle : nullptr;
        return createResult;
    }

    int Magic(DmxMng* engine, std::string command, EventData* request) override
    {
        // The script is copied under the lock and run after its release, so it may itself call
        // Answer or Requests without deadlocking on the non-recursive mutex.
        Script script;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back({command, request != nullptr ? request->json : std::string()});
            auto it = scripts_.find(command);
            if (it != scripts_.end())
                script = it->second;
        }
        return script ? script(request) : zu::kUnknownCommand;
    }

    int Destroy(DmxMng* engine) override
    {
        ++destroyed;
        if (onDestroy)
            onDestroy();
        return zu::kOk;
    }

    // Replaces an earlier script for the same command.
    void Answer(const std::string& command, Script script)
    {
        std::lock_guard<std::mutex> hold(lock_);
        scripts_[command] = std::move(script);
    }
    // One reply per text, then the result.
    void AnswerWith(const std::string& command, std::vector<std::string> replies, int result = zu::kOk)
    {
        Answer(command, [replies, result](EventData* request) {
            for (const std::string& text : replies)
                Reply(request, text);
            return result;
        });
    }
    static void Reply(EventData* request, const std::string& json)
    {
        // The reply lives just for this call, so a receiver must copy what it wants to keep.
        EventData reply(json);
        if (request != nullptr)
            request->Reply(&reply);
    }

    std::vector<Request> Requests() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    std::vector<std::string> Commands() const
    {
        std::vector<std::string> names;
        // Locking happens inside Requests; taking the lock here as well would deadlock.
        for (const Request& r : Requests())
            names.push_back(r.command);
        return names;
    }
    // Scripts stay registered.
    void ClearRequests()
    {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.clear();
    }

    int createResult = zu::kOk;
    // Tells "Create was not called" apart from an empty mode.
    std::string createdMode = "(none)";
    std::string createdLink = "(none)";
    int destroyed = 0;
    std::function<void()> onDestroy;
    DmxMng handle;  // never initialised: only its address is handed out

private:
    mutable std::mutex lock_;
    std::map<std::string, Script> scripts_;
    std::vector<Request> requests_;
};

inline void PrintTo(const RecordingEngine::Request& r, std::ostream* os) { *os << r.command << " " << r.json; }

// The real engine library, created in demo mode whatever the facade asks for.
class DemoEngineLink : public EngineLink {
public:
    int Create(DmxMng** out, std::string mode, std::string link) override
    {
        // The requested mode is dropped, but the link is passed on.
        return EngineLink::Create(out, "demo", link);
    }
};
