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
    void SetUp() override {
        Area* area = nullptr;
        ASSERT_EQ(mng.FindArea(1, area), 0);
        for (auto [id, next, cycles, name] : {std::tuple{3, -1, 0, "Intro"}, std::tuple{5, 9, 2, "Show"},
                                              std::tuple{9, -1, 0, "Bad\r\nName"}}) {
            auto* s = new Scene(area);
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
    void AddPortTrigger(int port, int scene_id) {
        auto* t = new Trigger;
        t->scene_id = scene_id;
        ASSERT_EQ(mng.AddTriggerToArea(1, t, &port), 0);
    }

    TestEngine engine;
    DmxMng& mng = *engine.handle();
};

}  // namespace

TEST_F(ControllerTables, SceneLinks) {
    ByteBuffer out(8);
    ASSERT_EQ(mng.WriteSceneLinkTable(1, out), 0);
    EXPECT_EQ(HexOf(out), "12 00 00 00 03 00 FF FF 00 00 02 00 02 00 FF FF 00 00");

    auto* area = new Area(&mng);
    int area_id = 0;
    ASSERT_EQ(mng.AddArea(area, &area_id), 0);
    ByteBuffer empty(8);
    ASSERT_EQ(mng.WriteSceneLinkTable(area_id, empty), 0);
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
    EXPECT_EQ(HexOf(out), "30 20 32 0A 31 20 30 0A");
    EXPECT_EQ(mng.WritePortTriggerTable(99, out), 1);
}

TEST_F(ControllerTables, SceneNamesOneLineEach) {
    Scene* show = nullptr;
    ASSERT_EQ(mng.FindScene(1, 5, show), 0);
    show->name = "Lumi\xC3\xA8re";
    std::string text;
    ASSERT_EQ(mng.WriteSceneNameTable(1, text), 0);
    EXPECT_EQ(text, "1.Intro\r\n2.Lumi\xC3\xA8re\r\n3.Bad  Name\r\n");
    std::string none;
    EXPECT_EQ(mng.WriteSceneNameTable(99, none), 1);
}
