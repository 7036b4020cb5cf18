#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "EngineHarness.h"

// A reply text with the addresses under "object" and "obj" shown as "@", so that
// replies compare as whole texts.
inline std::string Masked(const std::string& text) {
    static const std::regex address(R"re("(object|obj)":"[^"]*")re");
    return std::regex_replace(text, address, R"("$1":"@")");
}

inline std::vector<std::string> Masked(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(Masked(t));
    return out;
}

// A request that must be refused with 1 and no reply.
struct Refusal {
    const char* command;
    const char* json;
};

inline void ExpectRefused(TestEngine& engine, const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        CommandResult r = engine.Run(c.command, c.json);
        EXPECT_EQ(r.code, 1) << c.command << " " << c.json;
        EXPECT_TRUE(r.replies.empty()) << c.command << " " << c.json << " replied " << r.replies[0];
    }
}

// The one reply of a command that must succeed, masked.
inline std::string ReplyOf(TestEngine& engine, const std::string& command, const std::string& json) {
    CommandResult r = engine.Run(command, json);
    EXPECT_EQ(r.code, 0) << command << " " << json;
    EXPECT_EQ(r.replies.size(), 1u) << command << " " << json;
    return r.replies.empty() ? std::string() : Masked(r.replies[0]);
}
