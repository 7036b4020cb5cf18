#pragma once

#include <string>

#include "CommandTestUtil.h"

// Building scenes through commands: fixtures of model 12 (an RGB group, then a single
// channel), scenes of area 1 and static effects with times in ticks.
namespace scene_test {

inline std::string Str(int v) { return std::to_string(v); }

inline void AddModel(TestEngine& engine, int id, const std::string& groups) {
    ASSERT_EQ(engine.Run("DmxQControllerAddFixtureModel",
                         R"({"name":"m","id":)" + Str(id) + R"(,"metas":[)" + Str(id) + groups + "]}")
                  .code,
              0);
}

// Registers model 12 and adds `count` fixtures of it (ids 1 .. count).
inline void AddFixtures(TestEngine& engine, int count) {
    AddModel(engine, 12, ",3,1");
    for (int i = 0; i < count; ++i)
        engine.RunForInt("AddFixture", R"({"model_id":12,"universe_id":1,"addr":)" + Str(1 + 4 * i) + "}", "id");
}

inline int AddScene(TestEngine& engine, const std::string& keys = "") {
    return engine.RunForInt("AddScene", R"({"area_id":1)" + keys + "}", "id");
}

// A new unlinked static effect of model 12's channel group `group`, ticks [s, e).
inline int NewStatic(TestEngine& engine, int scene, int s, int e, int group = 0, const std::string& keys = "") {
    return engine.RunForInt("SceneAddEffect",
                            R"({"area_id":1,"scene_id":)" + Str(scene) + R"(,"fixture_model_id":12,"meta_id":)" +
                                Str(group) + R"(,"effect_type":"static","tick_s":)" + Str(s * 40) +
                                R"(,"tick_e":)" + Str(e * 40) + keys + "}",
                            "id");
}

// Links an effect onto a fixture's track; gives the slot.
inline int Link(TestEngine& engine, int scene, int effect, int fixture, int group = 0) {
    return engine.RunForInt("AddEffect",
                            R"({"area_id":1,"scene_id":)" + Str(scene) + R"(,"effect_id":)" + Str(effect) +
                                R"(,"fixture_id":)" + Str(fixture) + R"(,"meta_id":)" + Str(group) + "}",
                            "id");
}

inline std::string TrackKeys(int scene, int fixture, int group) {
    return R"({"area_id":1,"scene_id":)" + Str(scene) + R"(,"fixture_id":)" + Str(fixture) + R"(,"meta_id":)" +
           Str(group) + "}";
}

// The track as the timeline shows it: "id:start-end" per entry in slot order, in ticks.
inline std::string Track(TestEngine& engine, int scene, int fixture, int group = 0) {
    CommandResult walk = engine.Run("ForEachEffect", TrackKeys(scene, fixture, group));
    EXPECT_EQ(walk.code, 0);
    std::string out;
    for (size_t i = 0; i < walk.replies.size(); ++i) {
        if (!out.empty()) out += " ";
        out += Str(walk.Int("id", i)) + ":" + Str(walk.Int("tick_s", i) / 40) + "-" + Str(walk.Int("tick_e", i) / 40);
    }
    return out;
}

inline int SceneInt(TestEngine& engine, int scene, const char* key) {
    return engine.Run("GetScene", R"({"area_id":1,"id":)" + Str(scene) + "}").Int(key);
}

inline int EffectCount(TestEngine& engine, int scene) {
    return engine.RunForInt("SceneGetCountOfEffect", R"({"area_id":1,"scene_id":)" + Str(scene) + "}", "count");
}

}  // namespace scene_test
