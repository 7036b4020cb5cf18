#include <gtest/gtest.h>

#include "CommandTestUtil.h"

namespace {

// The areas as "id:name" in the order ForEachArea lists them.
std::vector<std::string> Areas(TestEngine& engine) {
    std::vector<std::string> out;
    CommandResult r = engine.Run("ForEachArea");
    EXPECT_EQ(r.code, 0);
    for (size_t i = 0; i < r.replies.size(); ++i)
        out.push_back(std::to_string(r.Int("id", i)) + ":" + r.Str("name", i));
    return out;
}

// An engine whose areas besides area 1 have the given ids, each named "a<id>".
void AddAreas(TestEngine& engine, const std::vector<int>& ids) {
    for (int id : ids) {
        const std::string json = "{\"id\":" + std::to_string(id) + ",\"name\":\"a" + std::to_string(id) + "\"}";
        ASSERT_EQ(engine.RunForInt("AddArea", json, "id"), id);
    }
}

const std::string kGlobal = "1:Global area";

}  // namespace

TEST(AreaCommands, AddUpdateGetAndDelete) {
    TestEngine engine;
    EXPECT_EQ(ReplyOf(engine, "AddArea", R"({"name":"stage","fixture_ids":[3,1,3]})"), R"({"id":2})");
    EXPECT_EQ(ReplyOf(engine, "AddArea", "{}"), R"({"id":3})");
    EXPECT_EQ(ReplyOf(engine, "AddArea", R"({"id":9,"name":7})"), R"({"id":9})");
    EXPECT_EQ(ReplyOf(engine, "GetArea", R"({"id":2})"), R"({"object":"@","id":2,"name":"stage","fixture_ids":[3,1,3]})");
    EXPECT_EQ(ReplyOf(engine, "GetArea", R"({"id":9})"), R"({"object":"@","id":9,"name":"","fixture_ids":[]})");

    CommandResult update = engine.Run("UpdateArea", R"({"id":2,"name":"front"})");
    EXPECT_EQ(update.code, 0);
    EXPECT_TRUE(update.replies.empty());
    EXPECT_EQ(ReplyOf(engine, "GetArea", R"({"id":2})"), R"({"object":"@","id":2,"name":"front","fixture_ids":[3,1,3]})");
    ASSERT_EQ(engine.Run("UpdateArea", R"({"id":2,"fixture_ids":[]})").code, 0);
    EXPECT_EQ(ReplyOf(engine, "GetArea", R"({"id":2})"), R"({"object":"@","id":2,"name":"front","fixture_ids":[]})");

    CommandResult del = engine.Run("DelArea", R"({"id":3})");
    EXPECT_EQ(del.code, 0);
    EXPECT_TRUE(del.replies.empty());
    EXPECT_EQ(Areas(engine), (std::vector<std::string>{kGlobal, "2:front", "9:"}));
    EXPECT_EQ(ReplyOf(engine, "GetCountOfArea", "{}"), R"({"count":3})");

    ExpectRefused(engine, {
        {"AddArea", R"({"id":2,"name":"twin"})"},
        {"UpdateArea", R"({"name":"x"})"},
        {"UpdateArea", R"({"id":"2","name":"x"})"},
        {"UpdateArea", R"({"id":3,"name":"x"})"},
        {"GetArea", "{}"},
        {"GetArea", R"({"id":3})"},
        {"DelArea", R"({"id":1})"},
        {"DelArea", R"({"id":3})"},
        {"DelArea", "{}"},
        {"MoveUpArea", "{}"},
        {"MoveUpArea", R"({"id":1})"},
        {"MoveUpArea", R"({"id":2})"},  // right below area 1
        {"MoveUpArea", R"({"id":3})"},
        {"MoveDownArea", R"({"id":1})"},
        {"MoveDownArea", R"({"id":3})"},
    });
    EXPECT_EQ(Areas(engine), (std::vector<std::string>{kGlobal, "2:front", "9:"}));
}

TEST(AreaCommands, MovesExchangePlacesAndKeepAreaOneFirst) {
    struct Case {
        const char* command;
        int id;
        const char* reply;  // null: refused with 1
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"MoveUpArea", 3, R"({"new_id":2})", {"-3:a-3", kGlobal, "2:a3", "3:a2"}},
        {"MoveDownArea", 2, R"({"new_id":3})", {"-3:a-3", kGlobal, "2:a3", "3:a2"}},
        {"MoveDownArea", 3, R"({"new_id":3})", {"-3:a-3", kGlobal, "2:a2", "3:a3"}},  // the last
        {"MoveUpArea", -3, R"({"new_id":-3})", {"-3:a-3", kGlobal, "2:a2", "3:a3"}},  // the first
        // The area before area 1 cannot move down past it.
        {"MoveDownArea", -3, nullptr, {"-3:a-3", kGlobal, "2:a2", "3:a3"}},
        {"MoveUpArea", 2, nullptr, {"-3:a-3", kGlobal, "2:a2", "3:a3"}},
    };
    for (const Case& c : cases) {
        TestEngine engine;
        AddAreas(engine, {-3, 2, 3});
        CommandResult r = engine.Run(c.command, "{\"id\":" + std::to_string(c.id) + "}");
        if (c.reply != nullptr) {
            EXPECT_EQ(r.code, 0) << c.command << " " << c.id;
            EXPECT_EQ(r.replies, std::vector<std::string>{c.reply}) << c.command << " " << c.id;
        } else {
            EXPECT_EQ(r.code, 1) << c.command << " " << c.id;
            EXPECT_TRUE(r.replies.empty()) << c.command << " " << c.id;
        }
        EXPECT_EQ(Areas(engine), c.after) << c.command << " " << c.id;
    }
}

TEST(AreaCommands, InsertTakesThePositionAndShiftsTheAreasAfterIt) {
    struct Case {
        std::vector<int> areas;
        const char* insert;
        const char* reply;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {{}, R"({"id":2,"name":"N"})", R"({"id":2})", {kGlobal, "2:N"}},
        {{2, 3}, R"({"id":2,"name":"N"})", R"({"id":2})", {kGlobal, "2:N", "3:a2", "4:a3"}},
        {{2, 5}, R"({"id":2,"name":"N"})", R"({"id":2})", {kGlobal, "2:N", "5:a2", "6:a5"}},
        {{2, 3}, R"({"id":3,"name":"N"})", R"({"id":3})", {kGlobal, "2:a2", "3:N", "4:a3"}},
        // At or above area 1 the new area stands right after it.
        {{2}, R"({"id":1,"name":"N"})", R"({"id":2})", {kGlobal, "2:N", "3:a2"}},
        {{-4, 2}, R"({"id":-4,"name":"N"})", R"({"id":2})", {"-4:a-4", kGlobal, "2:N", "3:a2"}},
        // A free id is taken as it is, gaps and negative ids included.
        {{2}, R"({"id":7,"name":"N"})", R"({"id":7})", {kGlobal, "2:a2", "7:N"}},
        {{2}, R"({"id":-4,"name":"N"})", R"({"id":-4})", {"-4:N", kGlobal, "2:a2"}},
        {{2}, R"({"name":"N"})", R"({"id":3})", {kGlobal, "2:a2", "3:N"}},
        {{2}, R"({"id":0,"name":"N"})", R"({"id":3})", {kGlobal, "2:a2", "3:N"}},
    };
    for (const Case& c : cases) {
        TestEngine engine;
        AddAreas(engine, c.areas);
        CommandResult r = engine.Run("InsertArea", c.insert);
        EXPECT_EQ(r.code, 0) << c.insert;
        EXPECT_EQ(r.replies, std::vector<std::string>{c.reply}) << c.insert;
        EXPECT_EQ(Areas(engine), c.after) << c.insert;
    }

    // An area keeps what it holds when it moves to another id.
    TestEngine engine;
    ASSERT_EQ(engine.RunForInt("AddArea", R"({"name":"old","fixture_ids":[4,5]})", "id"), 2);
    ASSERT_EQ(engine.RunForInt("InsertArea", R"({"id":2,"name":"new","fixture_ids":[6]})", "id"), 2);
    EXPECT_EQ(ReplyOf(engine, "GetArea", R"({"id":3})"), R"({"object":"@","id":3,"name":"old","fixture_ids":[4,5]})");
    EXPECT_EQ(ReplyOf(engine, "GetArea", R"({"id":2})"), R"({"object":"@","id":2,"name":"new","fixture_ids":[6]})");
}

TEST(AreaCommands, WalkRepliesCarryTheAddressTwiceAndStopOnEndSign) {
    TestEngine engine;
    AddAreas(engine, {2, 3});
    CommandResult all = engine.Run("ForEachArea");
    ASSERT_EQ(all.replies.size(), 3u);
    EXPECT_EQ(all.Str("object", 1), all.Str("obj", 1));
    EXPECT_EQ(Masked(all.replies[1]), R"({"object":"@","id":2,"name":"a2","fixture_ids":[],"obj":"@"})");

    CommandResult stopped = engine.Run("ForEachArea", "{}", [](size_t i, const std::string&) {
        return i == 1 ? std::string(R"({"end_sign":"yes"})") : std::string(R"({"other":1})");
    });
    EXPECT_EQ(stopped.code, 0);
    EXPECT_EQ(stopped.replies.size(), 2u);
}
