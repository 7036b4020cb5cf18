/*
 * Checks the JSON text that the model and effect classes write and read, plus some lookups and
 * rectangle rules of Fixture and Area. Cases() pairs a function that fills an object with the
 * exact text expected, and two tests walk that table: one writes the object, the other also reads
 * the text into a second object and writes that. Whole texts are compared there, so member order
 * and number format count as much as values. Times are held in ticks of 40 ms and written in
 * milliseconds: 25 ticks show as 1000.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "ModelTestUtil.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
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
#include "core/model/TimeTrigger.h"
#include "core/model/Trigger.h"

using namespace zuvaro::dmx;

namespace {

// Classes that accept an owner get a null one, the rest are default constructed. The branch must
// be constexpr, because the call not taken would not compile for a class without such a
// constructor.
template <class T>
std::unique_ptr<T> Make() {
    if constexpr (std::is_constructible_v<T, DMXObj*>)
        return std::make_unique<T>(nullptr);
    else
        return std::make_unique<T>();
}

// One object: its exact JSON text, and the text again after the text was read back
// into a fresh object whose id is set from "id" (as the project reader does).
struct JsonCase {
    std::string name;
    std::string expected;
    // Both functions build their objects when called, so a table entry holds no model object and
    // can be run repeatedly.
    std::function<std::string()> written;
    std::function<std::string()> reread;
};

// Callers name T explicitly, which lets a plain lambda convert to std::function; T could not be
// deduced from a lambda.
template <class T>
JsonCase Case(std::string name, std::function<void(T&)> fill, std::string expected) {
    JsonCase c{std::move(name), std::move(expected), {}, {}};
    // The filler is captured by copy, since the returned case outlives this call and its
    // parameters.
    c.written = [fill] {
        auto obj = Make<T>();
        fill(*obj);
        return JsonOf(*obj);
    };
    c.reread = [fill] {
        auto source = Make<T>();
        fill(*source);
        JsonReply reply;
        source->ToJson(reply);
        const std::string text = reply.ToString();
        auto copy = Make<T>();
        ReadJson(*copy, text);
        // ReadJson leaves id alone, as FromJsonKeepsFieldsWhoseKeysAreMissing pins down, so
        // without this step the copy would print its default -1. Classes with no id member skip
        // the block at compile time.
        if constexpr (requires { copy->id; }) {
            EventData in(text);
            in.GetInt("id", copy->id);
        }
        return JsonOf(*copy);
    };
    return c;
}

// Sets the members the effects have in common. The values must stay in step with kBase: ticks 25
// and 75 appear there as 1000 and 3000 ms.
void FillBase(Effect& e) {
    e.id = 7;
    e.type = "static";
    e.para = "p=1";
    e.tick_s = 25;
    e.tick_e = 75;
    e.fixture_ids = {4, 5};
    e.phasing = 12.5;
}

// Carries no braces and no trailing comma, so each effect case adds "{" in front and continues
// with a comma and its own members. The rect_id of 0 is the default, which FillBase leaves
// untouched.
const char* kBase =
    R"("object":"@","id":7,"type":"static","para":"p=1","tick_s":1000,"tick_e":3000,)"
    R"("fixture_ids":[4,5],"phasing":12.5,"rect_id":0)";

std::vector<JsonCase> Cases() {
    // A std::string is needed here because "{" + kBase would try to add two character pointers.
    const std::string base = kBase;
    return {
        Case<Fixture>("Fixture",
                      [](Fixture& f) {
                          // channel_count is left unset and stays 0. Positions lose their fraction
                          // when written: 40.7 becomes 40 and -12.9 becomes -12.
                          f.id = 4, f.universe_id = 2, f.addr = 17, f.model_id = 3, f.uuid = 99;
                          f.pos_x = 40.7f, f.pos_y = -12.9f, f.width = 60.0f, f.height = 30.0f;
                      },
                      R"({"object":"@","id":4,"universe_id":2,"addr":17,"channel_count":0,"model_id":3,)"
                      R"("uuid":99,"pos_x":40,"pos_y":-12,"width":60,"height":30})"),
        Case<Area>("Area",
                   [](Area& a) { a.id = 2, a.name = "Stage", a.fixture_ids = {3, 1, 2}; },
                   R"({"object":"@","id":2,"name":"Stage","fixture_ids":[3,1,2]})"),
        Case<Group>("Group",
                    [](Group& g) { g.id = 5, g.name = "Front", g.fixture_ids = {7, 8}; },
                    R"({"object":"@","id":5,"name":"Front","fixture_ids":[7,8]})"),
        Case<RectObj>("RectObj",
                      [](RectObj& r) { r.l = 30.9f, r.t = -0.5f, r.r = 120.0f, r.b = 90.2f, r.id = 3; },
                      R"({"l":30,"t":0,"r":120,"b":90})"),
        Case<Scene>("Scene",
                    [](Scene& s) {
                        // In milliseconds these are 75 * 40 = 3000 and 1500 * 40 = 60000.
                        s.id = 3, s.name = "Intro", s.timeline_duration = 75, s.timeline_length = 1500;
                        s.next_scene_id = 4, s.cycles = 2, s.port_id = 6;
                    },
                    R"({"object":"@","id":3,"name":"Intro","timeline_duration":3000,"timeline_length":60000,)"
                    R"("next_scene_id":4,"cycles":2,"port_id":6,"fixture_ids":[]})"),
        Case<Trigger>("Trigger", [](Trigger& t) { t.id = 3, t.scene_id = 2; },
                      R"({"object":"@","id":3,"scene_id":2})"),
        Case<TimeTrigger>("TimeTrigger",
                          [](TimeTrigger& t) { t.id = 1, t.scene_id = 2, t.cron = "0 8 * * 1 *"; },
                          R"({"object":"@","id":1,"scene_id":2,"cron":"0 8 * * 1 *"})"),
        Case<EffectStaticForSingle>(
            "EffectStaticForSingle",
            [](EffectStaticForSingle& e) {
                FillBase(e);
                e.prev_v = 10, e.v = 200, e.fade_type = 1, e.fade_percent = 25000;
            },
            "{" + base +
                R"(,"v":200,"prev_v":10,"fade_type":1,"fade_percent":25000,)"
                R"("class_name":"class zuvaro::dmx::EffectStaticForSingle"})"),
        Case<EffectStaticForRGB>(
            "EffectStaticForRGB",
            [](EffectStaticForRGB& e) {
                FillBase(e);
                e.r = 255, e.g = 128, e.b = 1, e.prev_r = 9, e.prev_g = 8, e.prev_b = 7;
                // fade_len is written as it is held, 7 for 7, without the factor of 40 that tick_s
                // and tick_e get.
                e.fade_type = 1, e.fade_percent = 40000, e.fade_len = 7;
            },
            "{" + base +
                R"(,"r":255,"g":128,"b":1,"prev_r":9,"prev_g":8,"prev_b":7,"fade_type":1,)"
                R"("fade_percent":40000,"fade_len":7,"class_name":"class zuvaro::dmx::EffectStaticForRGB"})"),
        Case<EffectGradientForSingle>(
            "EffectGradientForSingle",
            [](EffectGradientForSingle& e) {
                FillBase(e);
                // Only the times are scaled: 10 and 50 ticks become 400 and 2000 ms, while the
                // values in v go out unchanged.
                e.t = {0, 10, 50}, e.v = {0, 255, 30};
            },
            "{" + base +
                R"(,"v":[0,255,30],"t":[0,400,2000],"class_name":"class zuvaro::dmx::EffectGradientForSingle"})"),
        Case<EffectGradientForRGB>(
            "EffectGradientForRGB",
            [](EffectGradientForRGB& e) {
                FillBase(e);
                e.t = {0, 50}, e.r = {1, 2}, e.g = {3, 4}, e.b = {5, 6};
            },
            "{" + base +
                R"(,"r":[1,2],"g":[3,4],"b":[5,6],"t":[0,2000],"class_name":"class zuvaro::dmx::EffectGradientForRGB"})"),
        Case<EffectCurveForSingle>(
            "EffectCurveForSingle",
            [](EffectCurveForSingle& e) {
                FillBase(e);
                // Reset(3) supplies the y_offset of 127.0 in the expected text, which the lambda
                // itself never assigns.
                e.params.Reset(3);
                e.params.x_offset = 1.5, e.params.x_scale = 20.0, e.params.amplitude = 100.0;
                e.params.phasing = e.phasing, e.params.fixture_ids = e.fixture_ids;
            },
            "{" + base +
                R"(,"curve_type":3,"x_offset":1.5,"y_offset":127.0,"x_scale":20.0,"amplitude":100.0,)"
                R"("class_name":"class zuvaro::dmx::EffectCurveForSingle"})"),
        Case<EffectCurveForRGB>(
            "EffectCurveForRGB",
            [](EffectCurveForRGB& e) {
                FillBase(e);
                // The starting y_offset depends on the curve type: 127.0 after Reset(1), 0.0 after
                // Reset(6). Blue is not touched at all and shows type 0 with its defaults.
                e.red.Reset(1);
                e.green.Reset(6);
                // Each colour has a phasing of its own: g_phasing is 5.0 here while the effect's
                // shared phasing stays 12.5.
                e.green.x_offset = 2.0, e.green.x_scale = 10.0, e.green.amplitude = 200.0, e.green.phasing = 5.0;
            },
            "{" + base +
                R"(,"r_curve_type":1,"r_x_offset":0.0,"r_y_offset":127.0,"r_x_scale":30.0,"r_amplitude":255.0,)"
                R"("r_phasing":0.0,"g_curve_type":6,"g_x_offset":2.0,"g_y_offset":0.0,"g_x_scale":10.0,)"
                R"("g_amplitude":200.0,"g_phasing":5.0,"b_curve_type":0,"b_x_offset":0.0,"b_y_offset":0.0,)"
                R"("b_x_scale":30.0,"b_amplitude":255.0,"b_phasing":0.0,)"
                R"("class_name":"class zuvaro::dmx::EffectCurveForRGB"})"),
        Case<EffectColorMixing>(
            "EffectColorMixing",
            [](EffectColorMixing& e) {
                FillBase(e);
                auto& p = e.pattern;
                // The expected duration is not assigned here. It equals the effect's span: 75 - 25
                // = 50 ticks, or 2000 ms.
                p.color_mixing_type = 8, p.dir = 1, p.size = 2, p.speed_preview = 3;
                p.rs = {255, 0}, p.gs = {0, 255}, p.bs = {0, 0}, p.ws = {0, 0};
            },
            "{" + base +
                R"(,"color_mixing_type":8,"dir":1,"size":2,"speed_preview":3,"duration":2000,)"
                R"("rs":[255,0],"gs":[0,255],"bs":[0,0],"ws":[0,0],"class_name":"class zuvaro::dmx::EffectColorMixing"})"),
        Case<EffectForMatrix>(
            "EffectForMatrix",
            [](EffectForMatrix& e) {
                FillBase(e);
                auto& p = e.pattern;
                p.matrix_type = 5, p.dir = 1, p.size = 1, p.speed_preview = 10;
                p.rs = {0, 255, 0}, p.gs = {0, 0, 255}, p.bs = {0, 0, 0};
            },
            "{" + base +
                R"(,"matrix_type":5,"dir":1,"size":1,"speed_preview":10,"duration":2000,)"
                R"("rs":[0,255,0],"gs":[0,0,255],"bs":[0,0,0],"ws":[],"class_name":"class zuvaro::dmx::EffectForMatrix"})"),
    };
}

}  // namespace

TEST(ModelJson, EveryClassWritesItsMembersInOrder) {
    for (const JsonCase& c : Cases()) EXPECT_EQ(c.written(), c.expected) << c.name;
}

// Catches a member that is written but not read, since the second object would then print its
// default instead.
TEST(ModelJson, EveryClassReadsBackToTheSameText) {
    for (const JsonCase& c : Cases()) EXPECT_EQ(c.reread(), c.expected) << c.name;
}

TEST(ModelJson, FixtureModelListsItsChannelGroups) {
    FixtureModel model(nullptr);
    model.id = 3;
    model.name = "rgbw";
    // The model's channel_count is the sum over its groups, 3 + 1 = 4, and a model without groups
    // gives 0.
    model.metas = {new FixtureModelMetaRGB, new FixtureModelMetaDimmer};
    EXPECT_EQ(JsonOf(model),
              R"({"object":"@","id":3,"name":"rgbw","channel_count":4,)"
              R"("metas":[{"channel_count":3,"name":"RGB"},{"channel_count":1,"name":"Single"}]})");

    FixtureModel empty(nullptr);
    EXPECT_EQ(JsonOf(empty), R"({"object":"@","id":-1,"name":"","channel_count":0,"metas":[]})");
}

// Unset ids are -1 and not 0, and a new scene already has a length of 60000 ms. Changing a default
// alters what is written for objects nobody has filled in.
TEST(ModelJson, NewObjectsShowTheirDefaults) {
    Fixture fixture(nullptr);
    EXPECT_EQ(JsonOf(fixture),
              R"({"object":"@","id":-1,"universe_id":-1,"addr":-1,"channel_count":0,"model_id":-1,)"
              R"("uuid":-1,"pos_x":-1,"pos_y":-1,"width":30,"height":30})");
    Scene scene(nullptr);
    EXPECT_EQ(JsonOf(scene),
              R"({"object":"@","id":-1,"name":"","timeline_duration":0,"timeline_length":60000,)"
              R"("next_scene_id":-1,"cycles":0,"port_id":-1,"fixture_ids":[]})");
    EffectStaticForRGB rgb(nullptr);
    EXPECT_EQ(JsonOf(rgb),
              R"({"object":"@","id":-1,"type":"","para":"","tick_s":0,"tick_e":0,"fixture_ids":[],)"
              R"("phasing":0.0,"rect_id":0,"r":0,"g":0,"b":0,"prev_r":0,"prev_g":0,"prev_b":0,)"
              R"("fade_type":0,"fade_percent":50000,"fade_len":0,"class_name":"class zuvaro::dmx::EffectStaticForRGB"})");
}

TEST(ModelJson, FloatFieldsTruncateTowardZero) {
    Fixture fixture(nullptr);
    // Values beyond the range of int are clamped to its limits. A plain cast from such a float
    // would be undefined behaviour in C++.
    ReadJson(fixture, R"({"pos_x":40.7,"pos_y":-40.7,"width":1e30,"height":-1e30})");
    const std::string text = JsonOf(fixture);
    EXPECT_NE(text.find(R"("pos_x":40,"pos_y":-40,"width":2147483647,"height":-2147483648)"), std::string::npos)
        << text;
}

TEST(ModelJson, FromJsonKeepsFieldsWhoseKeysAreMissing) {
    Group group;
    group.fixture_ids = {1, 2};
    ReadJson(group, R"({"name":"Back"})");
    EXPECT_EQ(group.fixture_ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(group.name, "Back");
    // An empty list is still a present key, so it replaces the old ids, unlike the missing key
    // above.
    ReadJson(group, R"({"fixture_ids":[]})");
    EXPECT_TRUE(group.fixture_ids.empty());
    EXPECT_EQ(group.name, "Back");

    // A member of another JSON type counts as missing.
    Fixture fixture(nullptr);
    // channel_count and id have the right type and are ignored all the same: neither is taken from
    // an object's own JSON.
    ReadJson(fixture, R"({"addr":"12","universe_id":2.5,"model_id":[1],"channel_count":9,"id":5})");
    EXPECT_EQ(fixture.addr, -1);
    EXPECT_EQ(fixture.universe_id, -1);
    EXPECT_EQ(fixture.model_id, -1);
    EXPECT_EQ(fixture.channel_count, 0);
    EXPECT_EQ(fixture.id, -1);
}

TEST(ModelJson, SceneTimesTravelInMilliseconds) {
    Scene scene(nullptr);
    // Reading drops the part of a tick left over: 1999 / 40 gives 49 and 79 / 40 gives 1. Writing
    // them again therefore yields 1960 and 40, not the original numbers.
    ReadJson(scene, R"({"timeline_length":1999,"timeline_duration":79})");
    EXPECT_EQ(scene.timeline_length, 49);
    EXPECT_EQ(scene.timeline_duration, 1);
    const std::string text = JsonOf(scene);
    EXPECT_NE(text.find(R"("timeline_duration":40,"timeline_length":1960)"), std::string::npos) << text;
}

TEST(ModelJson, SceneListsTheFixturesOfItsRoles) {
    Scene scene(nullptr);
    for (int fixture : {5, 2}) {
        auto* role = new Role(&scene);
        role->fixture_id = fixture;
        int id = fixture;
        ASSERT_EQ(scene.AddRole(role, &id), 0);
    }
    // The rectangle role must not show up in fixture_ids. The fixtures come out in ascending order
    // although 5 was added before 2.
    auto* rect_role = new RectRole(&scene);
    int rect_id = 9;
    ASSERT_EQ(scene.AddRectRole(rect_role, &rect_id), 0);
    const std::string text = JsonOf(scene);
    EXPECT_NE(text.find(R"("fixture_ids":[2,5]})"), std::string::npos) << text;
}

TEST(ModelJson, FixtureRectIsOrdered) {
    Fixture fixture(nullptr);
    // A negative width extends to the left of pos_x: 50 - 10 gives a left edge of 40 and makes 50
    // the right one.
    fixture.pos_x = 50.0f, fixture.width = -10.0f, fixture.pos_y = 5.0f, fixture.height = 30.0f;
    RectObj rect = fixture.GetRect();
    EXPECT_EQ(rect.l, 40.0f);
    EXPECT_EQ(rect.r, 50.0f);
    EXPECT_EQ(rect.t, 5.0f);
    EXPECT_EQ(rect.b, 35.0f);
}

TEST(ModelJson, AreaFindsItsScenesAndRectangles) {
    Area area(nullptr);
    // Positions follow ascending ids, not insertion: the order is 2, 4, 7, so scene 7 has index 2
    // although it was added second.
    for (int id : {2, 7, 4}) area.scenes[id] = new Scene(&area);
    EXPECT_EQ(area.SceneIndexOf(7), 2);
    EXPECT_EQ(area.SceneIndexOf(2), 0);
    EXPECT_EQ(area.SceneIndexOf(3), -1);
    EXPECT_EQ(area.FindScene(4), area.scenes[4]);
    EXPECT_EQ(area.FindScene(5), nullptr);

    auto* rect = new RectObj;
    // The corners are stored swapped on purpose. FindRect returns this very object, while
    // GetRectSorted returns an ordered copy.
    rect->l = 90, rect->t = 60, rect->r = 0, rect->b = 0;
    area.rects[3] = rect;
    EXPECT_EQ(area.FindRect(3), rect);
    RectObj sorted = area.GetRectSorted(3);
    EXPECT_EQ(std::vector<float>({sorted.l, sorted.t, sorted.r, sorted.b}), std::vector<float>({0, 0, 90, 60}));
    // An unknown id gives a rectangle of zeros, not an error.
    RectObj none = area.GetRectSorted(8);
    EXPECT_EQ(std::vector<float>({none.l, none.t, none.r, none.b}), std::vector<float>({0, 0, 0, 0}));
}
