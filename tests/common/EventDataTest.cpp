/*
 * Exercises the path from JSON request text to JSON reply text. EventData parses a request, and
 * its typed getters fall back to a default, or leave a list as it was, when a member is absent or
 * of another type. JsonReply collects members in the order they are added, either in its own
 * document or straight into a caller's stream, and SendTo hands the finished text to a request's
 * callback. The reader classes sit at the far end of that path and turn such replies into a
 * stopped flag.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EventData.h"
#include "JsonReply.h"

TEST(EventData, ReadsTypedMembersAndTreatsWrongTypesAsMissing) {
    EventData ed(R"({"i":7,"big":4294967296,"f":2.5,"s":"x","n":null,"neg":-3})");
    int v = 0;
    EXPECT_TRUE(ed.GetInt("i", v));
    EXPECT_EQ(v, 7);
    EXPECT_EQ(ed.GetInt("neg"), -3);
    // The value is 2^32, so cutting it to 32 bits would give 0; the getter has to report failure
    // instead.
    EXPECT_FALSE(ed.GetInt("big", v));  // not a 32-bit int
    EXPECT_FALSE(ed.GetInt("f", v));    // fraction is not an int
    EXPECT_FALSE(ed.GetInt("s", v));
    EXPECT_FALSE(ed.GetInt("n", v));
    EXPECT_EQ(ed.GetInt("missing"), 0);
    std::string s;
    EXPECT_FALSE(ed.GetString("i", s));
    EXPECT_EQ(ed.GetString("s"), "x");
    // Widening is allowed in this direction: an integer member reads as a double, while a fraction
    // is refused as an int.
    EXPECT_DOUBLE_EQ(ed.GetDouble("i"), 7.0);
    EXPECT_DOUBLE_EQ(ed.GetDouble("f"), 2.5);
    EXPECT_DOUBLE_EQ(ed.GetDouble("s"), 0.0);
}

TEST(EventData, TextsThatAreNotObjectsHaveNoMembers) {
    // Several of these are valid JSON whose root is not an object, so the getters must check the
    // root as well as the parse result.
    for (const char* text : {"", "not json", "[1,2]", "42", "\"k\"", "{\"a\":"}) {
        EventData ed(text);
        EXPECT_FALSE(ed.Has("a")) << text;
        EXPECT_EQ(ed.GetInt("a"), 0) << text;
        std::vector<int> out;
        ed.GetIntArray("a", out);
        EXPECT_TRUE(out.empty()) << text;
    }
}

// Blank text is a request without members; any other text that is not one object within
// 32 levels of nesting is malformed, and the parse of a very deep one does not recurse
// without bound.
TEST(EventData, MalformedTextIsToldFromBlankText) {
    // The enclosing object counts as one level: nested(31) inside it makes 32 levels and passes,
    // nested(32) makes 33 and is refused.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string text;
        bool malformed;
    };
    const Case cases[] = {
        {"", false},
        {" \t\r\n", false},
        {"{}", false},
        {R"({"a":1})", false},
        {"not json", true},
        {"[1,2]", true},
        {"42", true},
        {"{\"a\":", true},
        {"{} {}", true},
        {"{\"x\":" + nested(31) + "}", false},
        {"{\"x\":" + nested(32) + "}", true},
        {nested(1000000), true},
    };
    for (const Case& c : cases) {
        EventData ed(c.text);
        EXPECT_EQ(ed.Malformed(), c.malformed) << c.text.substr(0, 40);
        // Even text that is valid JSON, such as 42, leaves a null document, so code that reads doc
        // directly finds no root of the wrong type.
        if (c.malformed) {
            EXPECT_TRUE(ed.doc.IsNull()) << c.text.substr(0, 40);
        }
    }
}

TEST(EventData, IntArrayAppendsInOrderAndSkipsOtherTypes) {
    EventData ed(R"({"a":[3,1,"x",2.5,2],"b":5})");
    // The 9 already in the list shows that the getter appends and does not clear; 2.5 is skipped,
    // not rounded.
    std::vector<int> out{9};
    ed.GetIntArray("a", out);
    EXPECT_EQ(out, (std::vector<int>{9, 3, 1, 2}));
    ed.GetIntArray("b", out);        // not an array
    ed.GetIntArray("absent", out);
    EXPECT_EQ(out.size(), 4u);
}

TEST(EventData, LightDataKeepsTheLowByte) {
    // 256 is 0x100 and keeps 0x00, 511 is 0x1FF and keeps 0xFF; the text element adds no byte at
    // all.
    EventData ed(R"({"light_data":[0,255,256,511,"z"]})");
    std::vector<uint8_t> out;
    ed.GetLightData(out);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 255, 0, 255}));
}

TEST(JsonReply, KeepsMemberOrderAndWritesCompactly) {
    JsonReply r;
    r.AddInt("id", 3).AddString("name", "A \"q\"").AddIntArray("ids", {3, 1}).AddDouble("d", 0.5);
    EXPECT_STREQ(r.ToString(), R"({"id":3,"name":"A \"q\"","ids":[3,1],"d":0.5})");
}

// Every kind of member, built once into the reply's document and once streamed into
// an object opened by the caller: both give the same text.
TEST(JsonReply, StreamedMembersGiveTheTextOfTheBuiltReply) {
    zu::json::Document nested;
    nested.Parse(R"({"k":[1,{"x":-2.25}],"s":"\u00e9"})");
    // One lambda fills both replies, so a difference in the text can only come from the way it is
    // written. The explicit length 8 carries the text past its embedded zero byte.
    const auto fill = [&](JsonReply& r) {
        r.AddInt("i", -7).AddInt64("big", int64_t{1} << 40).AddDouble("d", 105.26943413487587).AddDouble("z", 0);
        r.AddString("c", "tab\t \"q\" \xC4\xE3").AddString("s", std::string("with\0nul", 8)).AddString("null", nullptr);
        r.AddIntArray("ids", {3, -1}).AddScaledArray("ms", {0, 25, -3}, 40).AddDoubleArray("ds", {0.1, 1e300});
        r.AddStringArray("names", {"a", ""}).AddPointer("object", &nested).AddValue("v", nested);
    };
    JsonReply built;
    fill(built);

    zu::json::StringBuffer text;
    JsonReply::Stream stream(text);
    // The caller owns the braces: the object must be open before the first member is added and
    // closed before the text is compared.
    stream.StartObject();
    JsonReply streamed(stream);
    fill(streamed);
    stream.EndObject();
    EXPECT_TRUE(streamed.Streamed());
    EXPECT_EQ(std::string(text.GetString(), text.GetSize()), built.ToString());
    // Streamed members bypass the reply's own document, which therefore stays an empty object.
    EXPECT_STREQ(streamed.ToString(), "{}");

    // A number JSON cannot hold leaves a hole in the text, and the reply says so.
    zu::json::StringBuffer holed;
    JsonReply::Stream holed_stream(holed);
    holed_stream.StartObject();
    JsonReply infinite(holed_stream);
    infinite.AddDouble("a", 1.0).AddDouble("inf", HUGE_VAL);
    EXPECT_FALSE(infinite.Streamed());
}

TEST(JsonReply, PointerTextRoundTrips) {
    int x = 0;
    EXPECT_EQ(PointerFromText(PointerText(&x)), &x);
    EXPECT_EQ(PointerFromText("garbage"), nullptr);
}

TEST(JsonReply, SendToSkipsRequestsWithoutCallback) {
    JsonReply r;
    r.AddInt("a", 1);
    // Neither a null request nor one without a callback may crash; the reply stays usable for the
    // next SendTo.
    r.SendTo(nullptr);
    EventData silent("{}");
    r.SendTo(&silent);
    std::string got;
    EventData listening("{}", [&](EventData* reply) { got = reply->json; });
    r.SendTo(&listening);
    EXPECT_EQ(got, R"({"a":1})");
}

TEST(ReplyReaders, EndSignCountsByPresenceStopSignByValue) {
    EndSignReader end;
    auto cb = end.Callback();
    EventData none("{}");
    cb(&none);
    EXPECT_FALSE(end.stopped());
    // The same value 0 ends one reader and leaves the other running, so the two signs cannot be
    // swapped.
    EventData zero(R"({"end_sign":0})");
    cb(&zero);
    EXPECT_TRUE(end.stopped());

    StopSignReader stop;
    auto scb = stop.Callback();
    EventData keep(R"({"stop_sign":0})");
    scb(&keep);
    EXPECT_FALSE(stop.stopped());
    EventData halt(R"({"stop_sign":1})");
    scb(&halt);
    EXPECT_TRUE(stop.stopped());
}
