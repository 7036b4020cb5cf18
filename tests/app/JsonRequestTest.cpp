/*
 * Checks both directions of the client's JSON traffic: requests built member by member must give
 * an exact text, and replies must be read without failing on absent or wrongly typed members. The
 * request cases compare whole strings, so a change in member order, spacing or number format
 * breaks them.
 */
#include <client/JsonReplyReaders.h>
#include <client/JsonRequest.h>

#include "EventData.h"
#include "JsonReply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(JsonRequest, TextsKeepMemberOrderAndValues)
{
    JsonRequest empty;
    EXPECT_STREQ(empty.ToText(), "{}");

    JsonRequest negative;
    negative.AddInt("area_id", -1);
    EXPECT_STREQ(negative.ToText(), R"({"area_id":-1})");

    JsonRequest lights;
    lights.AddInt("start_addr", 1);
    lights.AddIntArray("light_data", {});
    EXPECT_STREQ(lights.ToText(), R"({"start_addr":1,"light_data":[]})");

    JsonRequest mixed;
    {
        std::string key = "name";  // keys and texts are copied
        std::string value = "Show \"A\"";
        // Both strings are gone before ToText runs below, so a request holding only their pointers
        // would read freed memory.
        mixed.AddString(key.c_str(), value.c_str());
    }
    mixed.AddDouble("fade", 0.1);
    mixed.AddIntArray("fixture_ids", {5, -6});
    mixed.AddString("path", nullptr);
    mixed.AddInt("id", 2147483647);
    EXPECT_STREQ(mixed.ToText(),
                 R"({"name":"Show \"A\"","fade":0.1,"fixture_ids":[5,-6],"path":"","id":2147483647})");
    // A second call must give the same text: reading a request neither uses it up nor closes it.
    EXPECT_STREQ(mixed.ToText(),
                 R"({"name":"Show \"A\"","fade":0.1,"fixture_ids":[5,-6],"path":"","id":2147483647})");
}

TEST(JsonReplyReaders, MissingOrMistypedMembersReadAsNothing)
{
    int engineObject = 0;
    JsonReply built;
    built.AddPointer("object", &engineObject);
    EventData reply(built.ToString());
    EXPECT_EQ(ReadJsonPointer(&reply, "object"), &engineObject);
    // "obj" is a prefix of "object"; only the full name matches.
    EXPECT_EQ(ReadJsonPointer(&reply, "obj"), nullptr);

    EventData odd(R"({"object":"not an address","count":7,"ids":[1,"x",3],"usb":["a",2,"b"],"num":12})");
    EXPECT_EQ(ReadJsonPointer(&odd, "object"), nullptr);
    EXPECT_EQ(ReadJsonPointer(&odd, "count"), nullptr);  // a number is not an address text
    EXPECT_DOUBLE_EQ(ReadJsonDouble(&odd, "count"), 7.0);
    // Zero also stands for a missing member, so a caller cannot tell it from a real 0.
    EXPECT_DOUBLE_EQ(ReadJsonDouble(&odd, "missing"), 0.0);

    // The 9 shows that reading appends: 1 and 3 follow it, and "x" is skipped without ending the
    // read.
    std::vector<int> ids{9};
    ReadJsonIntArray(&odd, "ids", ids);
    EXPECT_EQ(ids, (std::vector<int>{9, 1, 3}));
    ReadJsonIntArray(&odd, "missing", ids);
    // "num" holds 12, not an array, and adds nothing.
    ReadJsonIntArray(&odd, "num", ids);
    EXPECT_EQ(ids, (std::vector<int>{9, 1, 3}));

    std::vector<std::string> texts{"first"};
    ReadJsonStringArray(&odd, "usb", texts);
    ReadJsonStringArray(&odd, "missing", texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "a", "b"}));

    EXPECT_EQ(IntToString(-12), "-12");
    EXPECT_EQ(IntToString(0), "0");
}
