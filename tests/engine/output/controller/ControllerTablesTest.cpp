/*
 * Checks the four tables that DmxMng writes for an area: scene links, time triggers, port triggers
 * and scene names. The model refers to scenes by stored id, while the tables give a scene's place
 * in the area, counted from 0 in the first three and from 1 in the names. The fixture builds the
 * same small area for each test, which adds its own triggers and compares the output exactly. The
 * last test changes the scene order through engine commands and reads the tables back through the
 * same engine's DmxMng.
 */
#include <gtest/gtest.h>

#include "ByteText.h"
#include "EngineHarness.h"
#include "core/model/Area.h"
#include "core/model/Scene.h"
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"
#include "output/links/ByteBuffer.h"

using namespace zuvaro::dmx;

namespace {

std::string HexOf(const ByteBuffer& b) { return Hex(b.Data(), static_cast<size_t>(b.Unread())); }

std::string TextOf(const ByteBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.Data()), static_cast<size_t>(b.Unread()));
}

// Area 1 with scenes 3, 5 and 9: 5 is followed by 9 and cycles twice; 3 and 9 lead nowhere.
class ControllerTables : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a half-built
    // area.
    void SetUp() override {
        Area* area = nullptr;
        ASSERT_EQ(mng.FindArea(1, area), 0);
        for (auto [id, next, cycles, name] : {std::tuple{3, -1, 0, "Intro"}, std::tuple{5, 9, 2, "Show"},
                                              std::tuple{9, -1, 0, "Bad\r\nName"}}) {
            auto* s = new Scene(area);
            // The call takes both ids by pointer, so it gets copies, and next_scene_id below is
            // set from the untouched value.
            int sid = id, snext = next;
            ASSERT_EQ(mng.AddSceneToArea(1, s, &sid, &snext, cycles), 0);
            s->next_scene_id = next;
            s->name = name;
        }
    }
    void AddTimeTrigger(int scene_id, const std::string& cron) {
        auto* t = new TimeTrigger;
        t->scene_id = scene_id;
        t->cron = cron;
        int id = 0;
        ASSERT_EQ(mng.AddTimeTriggerToArea(1, t, &id), 0);
    }
    // The port is passed as the trigger's id, by the address of this function's own copy, so the
    // caller's value can't change.
    void AddPortTrigger(int port, int scene_id) {
        auto* t = new Trigger;
        t->scene_id = scene_id;
        ASSERT_EQ(mng.AddTriggerToArea(1, t, &port), 0);
    }

    TestEngine engine;
    // Bound from engine, so it must stay declared after it: members are initialised in declaration
    // order.
    DmxMng& mng = *engine.handle();
};

}  // namespace

TEST_F(ControllerTables, SceneLinks) {
    ByteBuffer out(8);
    ASSERT_EQ(mng.WriteSceneLinkTable(1, out), 0);
    // A 4-byte little-endian total length (0x12 = 18), a 2-byte scene count, then 4 bytes per
    // scene: the place of the next scene (FFFF for none) and the cycles. Scene 5 leads to 9, the
    // third scene, hence 02 00 02 00; 4 + 2 + 3 * 4 = 18.
    EXPECT_EQ(HexOf(out), "12 00 00 00 03 00 FF FF 00 00 02 00 02 00 FF FF 00 00");

    auto* area = new Area(&mng);
    int area_id = 0;
    ASSERT_EQ(mng.AddArea(area, &area_id), 0);
    ByteBuffer empty(8);
    ASSERT_EQ(mng.WriteSceneLinkTable(area_id, empty), 0);
    // With no scenes just the header remains, and the length counts the header itself: 4 + 2 = 6.
    EXPECT_EQ(HexOf(empty), "06 00 00 00 00 00");
    EXPECT_EQ(mng.WriteSceneLinkTable(99, empty), 1);
}

TEST_F(ControllerTables, TimeTriggersByCronLine) {
    AddTimeTrigger(5, "0 8 * * 1-5 *");
    AddTimeTrigger(7, "0 9 * * * *");          // no such scene in the area
    AddTimeTrigger(9, "0 10 * * *\n1 2 3");    // a line break would forge a line
    AddTimeTrigger(3, "30 18 24 12 * 2030");
    AddTimeTrigger(9, "0 11 * * *\r1 2 3");
    AddTimeTrigger(5, "15\t7 * * 0,6 *");      // tabs separate fields too: kept as stored
    ByteBuffer out(8);
    ASSERT_EQ(mng.WriteTimeTriggerTable(1, out), 0);
    // Lines keep the order in which the triggers were added, each being the cron text, a space and
    // the scene's place: scene 5 gives 1, scene 3 gives 0. Rejected triggers leave no gap and
    // don't make the call fail.
    EXPECT_EQ(TextOf(out), "0 8 * * 1-5 * 1\n30 18 24 12 * 2030 0\n15\t7 * * 0,6 * 1\n");
    EXPECT_EQ(mng.WriteTimeTriggerTable(99, out), 1);
}

TEST_F(ControllerTables, PortTriggersByPort) {
    AddPortTrigger(2, 3);
    AddPortTrigger(1, 9);
    AddPortTrigger(0, 5);   // ports count from 1
    AddPortTrigger(12, 4);  // no such scene
    ByteBuffer out(8);
    ASSERT_EQ(mng.WritePortTriggerTable(1, out), 0);
    // The text "0 2\n1 0\n": ports are written from 0 and in port order, though port 2 was added
    // first. Port 1 starts scene 9 at place 2, port 2 starts scene 3 at place 0.
    EXPECT_EQ(HexOf(out), "30 20 32 0A 31 20 30 0A");
    EXPECT_EQ(mng.WritePortTriggerTable(99, out), 1);
}

TEST_F(ControllerTables, SceneNamesOneLineEach) {
    Scene* show = nullptr;
    ASSERT_EQ(mng.FindScene(1, 5, show), 0);
    show->name = "Lumi\xC3\xA8re";
    std::string text;
    ASSERT_EQ(mng.WriteSceneNameTable(1, text), 0);
    // CR and LF in a name each become one space, hence the two in "Bad  Name", so a name can't
    // break its line; the UTF-8 bytes pass through unchanged.
    EXPECT_EQ(text, "1.Intro\r\n2.Lumi\xC3\xA8re\r\n3.Bad  Name\r\n");
    std::string none;
    EXPECT_EQ(mng.WriteSceneNameTable(99, none), 1);
}

// Moving or inserting scenes exchanges their ids: the triggers and links of each scene go
// with it, so the compiled tables name the same scenes by their new places.
TEST_F(ControllerTables, TriggersAndLinksFollowMovedScenes) {
    AddTimeTrigger(5, "0 22 * * * *");  // Show
    AddTimeTrigger(3, "0 7 * * * *");   // Intro
    AddPortTrigger(1, 9);               // Bad Name
    AddPortTrigger(2, 5);               // Show
    // Joins the three tables as time|ports|links. The checks inside are EXPECT because ASSERT
    // can't be used in a function that returns a value.
    auto tables = [&] {
        ByteBuffer time(8), ports(8), links(8);
        EXPECT_EQ(mng.WriteTimeTriggerTable(1, time), 0);
        EXPECT_EQ(mng.WritePortTriggerTable(1, ports), 0);
        EXPECT_EQ(mng.WriteSceneLinkTable(1, links), 0);
        return TextOf(time) + "|" + TextOf(ports) + "|" + HexOf(links);
    };
    auto names = [&] {
        std::string text;
        EXPECT_EQ(mng.WriteSceneNameTable(1, text), 0);
        return text;
    };
    ASSERT_EQ(tables(), "0 22 * * * * 1\n0 7 * * * * 0\n|0 2\n1 1\n|12 00 00 00 03 00 FF FF 00 00 02 00 02 00 FF FF 00 00");

    struct Step {
        const char* command;
        const char* json;
        const char* reply;
        const char* names;
        const char* tables;
    } steps[] = {
        {"MoveUpScene", R"({"area_id":1,"id":5})", R"({"new_id":3})", "1.Show\r\n2.Intro\r\n3.Bad  Name\r\n",
         "0 22 * * * * 0\n0 7 * * * * 1\n|0 2\n1 0\n|12 00 00 00 03 00 02 00 02 00 FF FF 00 00 FF FF 00 00"},
        {"MoveDownScene", R"({"area_id":1,"id":5})", R"({"new_id":9})", "1.Show\r\n2.Bad  Name\r\n3.Intro\r\n",
         "0 22 * * * * 0\n0 7 * * * * 2\n|0 1\n1 0\n|12 00 00 00 03 00 01 00 02 00 FF FF 00 00 FF FF 00 00"},
        {"AddScene", R"({"area_id":1,"id":3,"name":"New","next_scene_id":3})", R"({"id":3})",
         "1.New\r\n2.Show\r\n3.Bad  Name\r\n4.Intro\r\n",
         "0 22 * * * * 1\n0 7 * * * * 3\n|0 2\n1 1\n|16 00 00 00 04 00 01 00 00 00 02 00 02 00 FF FF 00 00 FF FF 00 00"},
    };
    // The steps build on each other: id 5 is Show in the first, but Intro in the second, since the
    // first exchanged their ids. The added scene's next_scene_id 3 means Show, which held that id
    // before the insertion, so its link reads place 1 afterwards.
    for (const Step& step : steps) {
        CommandResult result = engine.Run(step.command, step.json);
        ASSERT_EQ(result.code, 0) << step.command;
        ASSERT_EQ(result.replies.size(), 1u) << step.command;
        EXPECT_EQ(result.replies[0], step.reply) << step.command;
        EXPECT_EQ(names(), step.names) << step.command;
        EXPECT_EQ(tables(), step.tables) << step.command;
    }
}
