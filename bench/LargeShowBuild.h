/*
 * Fills an engine with fixture models, area 1, universes, fixtures, groups, rectangles and scenes,
 * in that order, because each later step refers to earlier ones by id. Effects are first written
 * as JSON text and read back through FromJson, so they take the same form as a request. One number
 * generator runs through the whole build, so the values of an effect depend on every draw before
 * it. An effect belongs to no scene until its first link to a track, and one effect is then shared
 * by the tracks of a whole band.
 */
#pragma once
// A large show made in code, the same on every run: 32 universes, 3,000 fixtures, 50 scenes
// of 3 minutes and 70,000 effects of every kind (a project file of about 41 MB).
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "EventData.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/manager/DmxMng.h"
#include "core/model/Area.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaDimmer.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "core/model/Group.h"
#include "core/model/RectObj.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/Universe.h"

namespace large_show {

using namespace zuvaro::dmx;

constexpr int kUniverses = 32;
constexpr int kFixtures = 3000;
constexpr int kScenes = 50;
// 4,500 ticks at 25 a second. A tick is 40 ms, the factor used wherever ticks become JSON times,
// so a scene ends at 180,000 ms.
constexpr int kSceneTicks = 3 * 60 * 25;
constexpr int kBand = 30;                // fixtures that share a run of effects
// The run lengths set the size of the show: 100 bands with 10 colour and 4 level effects each,
// plus 4 matrix effects, make 1,404 effects a scene and 70,200 in 50 scenes.
constexpr int kColourRun = 10;           // colour effects one after the other on a band
constexpr int kLevelRun = 4;             // dimmer effects one after the other on a band
constexpr int kRects = 4;

// A small deterministic generator, so that every run makes the same show.
class Numbers {
public:
    // The state wraps at 32 bits by unsigned arithmetic. The low 8 bits are dropped because they
    // repeat soonest in this kind of generator, which leaves 0 to 16777215. From the seed 12345
    // the first result is 342300.
    unsigned Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_ >> 8;
    }
    // Gives 0 to n - 1, so n must be above 0. With 342300 drawn, Below(256) gives 28.
    int Below(int n) { return static_cast<int>(Next() % static_cast<unsigned>(n)); }
    // A fraction with every digit of a double.
    double Fraction(double scale) { return scale * static_cast<double>(Next()) / 16777216.0 / 3.0; }

private:
    unsigned state_ = 12345u;
};

// {1,2,3} becomes "[1,2,3]", and an empty list "[]".
inline std::string IdList(const std::vector<int>& ids) {
    std::string text = "[";
    for (size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + std::to_string(ids[i]);
    return text + "]";
}

// An effect from its request; the fixtures are listed for the kinds that phase over them.
template <class T>
inline Effect* Make(Scene* scene, const std::string& fields, int tick_s, int tick_e, const std::vector<int>& ids) {
    auto* effect = new T(scene);
    const bool phased = std::is_same_v<T, EffectCurveForRGB> || std::is_same_v<T, EffectColorMixing> ||
                        std::is_same_v<T, EffectCurveForSingle>;
    const std::string text = "{\"tick_s\":" + std::to_string(tick_s * 40) + ",\"tick_e\":" + std::to_string(tick_e * 40) +
                             (phased ? ",\"fixture_ids\":" + IdList(ids) : std::string()) + "," + fields + "}";
    EventData in(text);
    effect->FromJson(in.doc);
    return effect;
}

inline Effect* ColourEffect(Scene* scene, Numbers& n, int kind, int s, int e, const std::vector<int>& ids) {
    const auto byte = [&] { return std::to_string(n.Below(256)); };
    // 17 significant digits let a double be read back exactly, and they also make the file long.
    // Fraction divides by 3, so num(60) stays below 20.
    const auto num = [&](double scale) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", n.Fraction(scale));
        return std::string(text);
    };
    // The gradient times count from 0 to the effect's own length: a colour effect of 450 ticks
    // gives d = 18000 and times 0, 9000 and 18000.
    const int d = (e - s) * 40;
    switch (kind) {
        case 0:
            return Make<EffectStaticForRGB>(scene, "\"r\":" + byte() + ",\"g\":" + byte() + ",\"b\":" + byte() +
                                                       ",\"fade_type\":1,\"fade_percent\":" + std::to_string(n.Below(100000)),
                                            s, e, ids);
        case 1:
            return Make<EffectGradientForRGB>(scene,
                                              "\"r\":[" + byte() + "," + byte() + "," + byte() + "],\"g\":[" + byte() + "," +
                                                  byte() + "," + byte() + "],\"b\":[" + byte() + "," + byte() + "," + byte() +
                                                  "],\"t\":[0," + std::to_string(d / 2) + "," + std::to_string(d) + "]",
                                              s, e, ids);
        case 2: {
            std::string fields;
            for (const char* c : {"r", "g", "b"})
                fields += std::string(fields.empty() ? "" : ",") + "\"" + c + "_curve_type\":" + std::to_string(1 + n.Below(7)) +
                          ",\"" + c + "_x_offset\":" + num(100) + ",\"" + c + "_x_scale\":" + num(60) + ",\"" + c +
                          "_amplitude\":" + num(255) + ",\"" + c + "_phasing\":" + num(4);
            return Make<EffectCurveForRGB>(scene, fields + ",\"phasing\":" + num(2), s, e, ids);
        }
        default:
            return Make<EffectColorMixing>(scene,
                                           "\"color_mixing_type\":" + std::to_string(1 + n.Below(4)) + ",\"dir\":1,\"size\":" +
                                               std::to_string(1 + n.Below(5)) + ",\"speed_preview\":" +
                                               std::to_string(1 + n.Below(10)) + ",\"rs\":[255," + byte() + "],\"gs\":[" +
                                               byte() + ",255],\"bs\":[0," + byte() + "],\"ws\":[0,0]",
                                           s, e, ids);
    }
}

inline Effect* LevelEffect(Scene* scene, Numbers& n, int kind, int s, int e, const std::vector<int>& ids) {
    const int d = (e - s) * 40;
    switch (kind) {
        case 0:
            return Make<EffectStaticForSingle>(scene, "\"v\":" + std::to_string(n.Below(256)) + ",\"fade_type\":2", s, e, ids);
        case 1:
            return Make<EffectGradientForSingle>(scene,
                                                 "\"v\":[0," + std::to_string(n.Below(256)) + ",255],\"t\":[0," +
                                                     std::to_string(d / 3) + "," + std::to_string(d) + "]",
                                                 s, e, ids);
        // At most about 90 characters are written, so 160 is enough; a longer text would be cut
        // and no longer parse.
        default: {
            char fields[160];
            std::snprintf(fields, sizeof fields, "\"curve_type\":%d,\"x_offset\":%.17g,\"amplitude\":%.17g", 1 + n.Below(7),
                          n.Fraction(90), n.Fraction(255));
            return Make<EffectCurveForSingle>(scene, fields, s, e, ids);
        }
    }
}

// A negative id marks an effect that is not in the scene yet, so only the first link adds it, and
// the track entry is written after that because it needs the id. link_count ends as the number of
// tracks that hold the effect: 30 for a colour effect on a full band.
inline void Link(Scene* scene, Track& track, Effect* effect) {
    int id = 0;
    if (effect->id < 0) scene->AddEffect(effect, &id);
    track[effect->id] = effect->id;
    ++effect->link_count;
}

// Fixture models 1 (RGB) and 2 (RGB and dimmer).
inline void AddModels(DmxMng& mng) {
    auto* rgb = new FixtureModel(&mng);
    rgb->id = 1;
    rgb->name = "RGB par";
    rgb->metas = {new FixtureModelMetaRGB};
    mng.fixture_models[1] = rgb;
    auto* rgbd = new FixtureModel(&mng);
    rgbd->id = 2;
    rgbd->name = "RGB par with dimmer";
    rgbd->metas = {new FixtureModelMetaRGB, new FixtureModelMetaDimmer};
    mng.fixture_models[2] = rgbd;
}

// The show: fixture models 1 and 2 taking turns, 94 fixtures a universe; area 1 lists them
// all, with groups of the bands, port and time triggers and rectangles; every scene gives
// each band of 30 fixtures a run of colour effects, its dimmers a run of level effects, and
// each rectangle a matrix effect.
inline void BuildShow(DmxMng& mng) {
    AddModels(mng);
    Area* global = nullptr;
    // An engine that already has area 1 keeps it, and the show is added to that one.
    if (mng.areas.count(1) == 0) {
        auto* area = new Area(&mng);
        area->name = "Global area";
        int id = 1;
        mng.AddArea(area, &id);
    }
    global = mng.areas.at(1);
    for (int u = 1; u <= kUniverses; ++u) {
        auto* universe = new Universe(&mng);
        universe->ip_addr = "10.0.0." + std::to_string(u);
        int id = u;
        mng.AddUniverse(universe, &id);
    }
    // Rounds up: 3000 / 32 gives 94, so the last universe holds the remaining 86 fixtures.
    const int per_universe = (kFixtures + kUniverses - 1) / kUniverses;
    for (int i = 0; i < kFixtures; ++i) {
        auto* fixture = new Fixture(&mng);
        fixture->model_id = 1 + i % 2;
        fixture->universe_id = 1 + i / per_universe;
        // Four channels are set aside for either model, so addresses never overlap; the last start
        // in a universe is 1 + 4 * 93 = 373, well inside 512.
        fixture->addr = 1 + 4 * (i % per_universe);
        fixture->uuid = 100000 + i;
        fixture->pos_x = static_cast<float>(20 * (i % 60));
        fixture->pos_y = static_cast<float>(20 * (i / 60));
        int id = i + 1;
        mng.AddFixture(fixture, &id);
        // Comes after AddModels and after model_id is set, as the count depends on the fixture's
        // model.
        mng.UpdateChannelCount(fixture);
        global->fixture_ids.push_back(id);
    }

    std::vector<std::vector<int>> bands;
    for (int first = 1; first <= kFixtures; first += kBand) {
        std::vector<int> band;
        // Relies on the fixtures having ids 1 to kFixtures without gaps. The second test shortens
        // the last band if kFixtures is no multiple of kBand.
        for (int id = first; id < first + kBand && id <= kFixtures; ++id) band.push_back(id);
        bands.push_back(band);
    }
    for (size_t b = 0; b < bands.size(); ++b) {
        auto* group = new Group;
        group->name = "Band " + std::to_string(b + 1);
        group->fixture_ids = bands[b];
        int id = 0;
        mng.AddGroupToArea(1, group, &id);
    }
    for (int r = 0; r < kRects; ++r) {
        auto* rect = new RectObj;
        // Fixtures stand 20 apart in rows of 60, so each rectangle covers 15 whole columns (x 0 to
        // 280, then 300 to 580) and none falls in the 10 wide gaps.
        rect->l = static_cast<float>(300 * r);
        rect->t = 0;
        rect->r = static_cast<float>(300 * r + 290);
        rect->b = 1000;
        int id = 0;
        mng.AddRectToArea(1, rect, &id);
    }

    Numbers n;
    for (int s = 0; s < kScenes; ++s) {
        auto* scene = new Scene(global);
        scene->name = "Scene " + std::to_string(s + 1);
        int id = 0;
        // Scenes are expected to get ids from 1 up, so scene s + 1 names s + 2 as its next, which
        // may not exist yet. The last one leads back to scene 1.
        int next = s + 2 <= kScenes ? s + 2 : 1;
        mng.AddSceneToArea(1, scene, &id, &next, 1);
        scene->timeline_length = kSceneTicks;
        for (const std::vector<int>& band : bands) {
            std::vector<Role*> roles;
            for (int fixture_id : band) {
                Role* role = nullptr;
                mng.GetOrAddRole(1, scene->id, fixture_id, role);
                roles.push_back(role);
            }
            for (int k = 0; k < kColourRun; ++k) {
                // Multiplying before dividing keeps the borders exact: effect 0 runs from tick 0
                // to 450, effect 1 from 450 to 900. Adding s to k makes each scene start with a
                // different kind than the one before.
                Effect* e = ColourEffect(scene, n, (k + s) % 4, kSceneTicks * k / kColourRun,
                                         kSceneTicks * (k + 1) / kColourRun, band);
                for (Role* role : roles) Link(scene, role->tracks[0], e);
            }
            for (int k = 0; k < kLevelRun; ++k) {
                Effect* e = LevelEffect(scene, n, (k + s) % 3, kSceneTicks * k / kLevelRun,
                                        kSceneTicks * (k + 1) / kLevelRun, band);
                // Models alternate, so 15 fixtures of a band have a dimmer. The effect joins the
                // scene through the first role that has track 1.
                for (Role* role : roles)
                    if (role->tracks.count(1) != 0) Link(scene, role->tracks[1], e);
            }
        }
        // Takes the rectangles added above to have ids 1 to kRects.
        for (int r = 1; r <= kRects; ++r) {
            RectRole* rect_role = nullptr;
            mng.GetOrAddRectRole(1, scene->id, r, rect_role);
            char fields[200];
            std::snprintf(fields, sizeof fields,
                          "{\"tick_s\":0,\"tick_e\":%d,\"rect_id\":%d,\"matrix_type\":%d,\"dir\":1,\"size\":2,"
                          "\"speed_preview\":3,\"rs\":[255,0],\"gs\":[0,255],\"bs\":[0,0],\"ws\":[0,0]}",
                          kSceneTicks * 40, r, 1 + (r + s) % 5);
            auto* matrix = new EffectForMatrix(scene);
            EventData in(fields);
            matrix->FromJson(in.doc);
            Link(scene, rect_role->track, matrix);
        }
        // Last, once the timeline length is set and all effects of the scene are linked.
        scene->UpdateDuration();
    }
}

}  // namespace large_show
