/*
 * Creates a DMX engine for a test, sends it commands and gathers the replies as text, which the
 * CommandResult readers parse anew on each call. Run passes the engine a request whose callback
 * records each reply and may answer it, then stores the command's return code. Before the tests
 * start, a global environment sets the port and address variables engines are to use.
 */
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include "JsonRead.h"

#include <cstdlib>

namespace {
// Engines made by tests never listen on the fixed API port or on outside addresses:
// every one takes a free port on loopback, so test programs can run side by side.
class LoopbackCloudPort : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("ZU_CLOUD_PORT", "0", 1);
        setenv("ZU_CLOUD_ADDR", "127.0.0.1", 1);
    }
};
// Initialised before main, so GoogleTest, which takes ownership of the object, runs SetUp ahead of
// the first test.
const ::testing::Environment* const kLoopbackCloudPort =
    ::testing::AddGlobalTestEnvironment(new LoopbackCloudPort);
}  // namespace

zu::json::Document CommandResult::Doc(size_t i) const {
    zu::json::Document d;
    if (i < replies.size()) d.Parse(replies[i].c_str());
    return d;
}

int CommandResult::Int(const char* key, size_t i, int fallback) const {
    zu::json::Document d = Doc(i);
    return zu::json::IntOr(d, key, fallback);
}

std::string CommandResult::Str(const char* key, size_t i) const {
    zu::json::Document d = Doc(i);
    return zu::json::StringOr(d, key, "");
}

TestEngine::TestEngine(const std::string& mode, const std::string& link) {
    // EXPECT does not stop the test, so handle_ can stay null here; the destructor checks for
    // that.
    EXPECT_EQ(ZuDmxCreate(&handle_, mode, link), 0);
    EXPECT_NE(handle_, nullptr);
}

TestEngine::~TestEngine() {
    if (handle_ != nullptr) ZuDmxDestory(handle_);
}

CommandResult TestEngine::Run(const std::string& command, const std::string& json,
                              std::function<std::string(size_t, const std::string&)> answer) {
    CommandResult result;
    EventData request(json, [&](EventData* reply) {
        result.replies.push_back(reply->json);
        if (answer) {
            // The reply is already stored, so size() - 1 is its own index: 0 for the first.
            std::string back = answer(result.replies.size() - 1, reply->json);
            if (!back.empty() && reply->callback) {
                EventData answer_data(back);
                reply->callback(&answer_data);
            }
        }
    });
    result.code = ZuDmxMagic(handle_, command, &request);
    return result;
}

int TestEngine::RunForInt(const std::string& command, const std::string& json, const char* key) {
    CommandResult r = Run(command, json);
    EXPECT_EQ(r.code, 0) << command << " " << json;
    EXPECT_EQ(r.replies.size(), 1u) << command << " " << json;
    return r.Int(key);
}
