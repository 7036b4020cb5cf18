/*
 * Checks the JSON requests that adding a timeline effect sends, and that a refusal ends the
 * sequence early. MakeSceneEffect runs against a UIDataServer linked to a RecordingEngine, so the
 * tests compare recorded command names and exact JSON text, key order included. The handlers
 * installed in SetUp answer according to addResult and updateResult, and requests pile up until
 * ClearRequests is called. The gradient test at the end needs no engine: it compares the lists
 * that FromStops computes from bar positions and colours.
 */
#include "client/JsonRequest.h"
#include "timeline/EffectRequests.h"
#include "RecordingEngine.h"
#include "client/UIDataServer.h"
#include "core/model/Fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Request = RecordingEngine::Request;

// A facade on a recording engine that knows fixtures 1..3 of model 7 in area 2, scene 3,
// and answers "SceneAddEffect" with effect id 17.
class EffectRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 7 must come back as "fixture_model_id" in the expected SceneAddEffect requests.
        for (auto& f : fixtures)
            f.model_id = 7;
        // The reply carries the address of an element of `fixtures` as text, so the array has to
        // stay in place while the facade is in use. An id outside 1..3 gets no object although the
        // command still returns 0; the "unknown fixture" case relies on this.
        engine->Answer("GetFixture", [this](EventData* request) {
            const int id = request->GetInt("id");
            if (id >= 1 && id <= 3)
                RecordingEngine::Reply(request, R"({"object":")" + PointerText(&fixtures[id - 1]) + R"("})");
            return 0;
        });
        // A nonzero addResult is a refusal, and then no id is written to the reply.
        engine->Answer("SceneAddEffect", [this](EventData* request) {
            if (addResult == 0)
                RecordingEngine::Reply(request, R"({"id":17})");
            return addResult;
        });
        engine->Answer("SceneUpdateEffect", [this](EventData*) { return updateResult; });
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.SetCurrentArea(2);
        facade.SetCurrentScene(3);
        // Drops whatever the calls above recorded, so that a test's expected list starts with its
        // own first request.
        engine->ClearRequests();
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    zuvaro::dmx::Fixture fixtures[3] = {zuvaro::dmx::Fixture(nullptr), zuvaro::dmx::Fixture(nullptr),
                                        zuvaro::dmx::Fixture(nullptr)};
    // Return codes of the add and update handlers, 0 for success. The handlers read them at each
    // call, so a test can change them between cases.
    int addResult = 0;
    int updateResult = 0;
};

// Start of each expected update in the first test: a start of 10 frames of 40 ms gives tick_s 400,
// and a length of 10000 ms gives tick_e 10400. The id is the one answered to the add. The text
// ends in a comma because the keys of the effect's kind complete the object.
const std::string kSpan = R"({"area_id":2,"scene_id":3,"id":17,"tick_s":400,"tick_e":10400,)";

TEST_F(EffectRequests, EachKindSendsItsKeysAfterTheSpan)
{
    ColorMixingParams mixing;
    mixing.type = 3;
    mixing.dir = 1;
    mixing.fixtureIds = {2, 1};
    mixing.speedPreview = 5;
    mixing.size = 2;
    mixing.rs = {255, 0};
    mixing.gs = {0, 255};
    mixing.bs = {9, 8};
    // The values are given as type, x scale, y offset, amplitude, x offset, phasing, which is not
    // the order of the JSON keys. Green has six different numbers, so two swapped members would
    // show up in the expected text.
    CurveParams red{1, 30, 0, 255, 0, 0}, green{2, 40, 10, 200, 5, 6}, blue{0, 1, 255, 0, 100, 100};
    // The type goes into the add request, `keys` writes the part of the update that belongs to the
    // kind, and `update` is the expected text of that part. In the first case a red of 0x1FF has
    // to arrive as 255.
    const struct {
        const char* type;
        std::function<void(JsonRequest&)> keys;
        std::string update;
    } cases[] = {
        {"static", [](JsonRequest& r) { EffectKeys::StaticRgb(r, 0, 100, 0x1FF, 128, 0); },
         R"("fade_type":0,"fade_percent":100,"r":255,"g":128,"b":0})"},
        {"static", [](JsonRequest& r) { EffectKeys::StaticSingle(r, 127); }, R"("v":127})"},
        {"gradient",
         [](JsonRequest& r) {
             // Red is the low byte of a colour, so 0x0000FF gives r 255 and b 0. Position 210 is
             // the middle of the bar: (210 - 10) / 400 * 10000 = 5000.
             EffectKeys::Gradient(r, EffectKeys::FromStops({{5, 0x0000FF}, {210, 0x00FF00}, {415, 0xFF0000}}, 10000));
         },
         R"("r":[255,0,0],"g":[0,255,0],"b":[0,0,255],"t":[0,5000,10000]})"},
        {"gradient", [](JsonRequest& r) { EffectKeys::GradientSingle(r, 10, 250, 10000); },
         R"("v":[10,250],"t":[0,10000]})"},
        {"curve", [&](JsonRequest& r) { EffectKeys::CurveRgb(r, red, green, blue, {3, 1}); },
         R"("fixture_ids":[3,1],"r_curve_type":1,"r_x_offset":0.0,"r_y_offset":0.0,"r_x_scale":30.0,)"
         R"("r_amplitude":255.0,"r_phasing":0.0,"g_curve_type":2,"g_x_offset":5.0,"g_y_offset":10.0,)"
         R"("g_x_scale":40.0,"g_amplitude":200.0,"g_phasing":6.0,"b_curve_type":0,"b_x_offset":100.0,)"
         R"("b_y_offset":255.0,"b_x_scale":1.0,"b_amplitude":0.0,"b_phasing":100.0})"},
        {"curve", [&](JsonRequest& r) { EffectKeys::CurveSingle(r, green, {1}); },
         R"("curve_type":2,"x_offset":5.0,"y_offset":10.0,"x_scale":40.0,"amplitude":200.0,"phasing":6.0,)"
         R"("fixture_ids":[1]})"},
        {"colormixing", [&](JsonRequest& r) { EffectKeys::ColorMixing(r, mixing); },
         R"("color_mixing_type":3,"dir":1,"size":2,"speed_preview":5,"fixture_ids":[2,1],)"
         R"("rs":[255,0],"gs":[0,255],"bs":[9,8]})"},
    };
    for (const auto& c : cases) {
        engine->ClearRequests();
        // Of the three ids only the first is looked up, and its model stands for the whole row.
        // The 1 after the flag is sent as meta_id.
        const NewEffectPlace place{{1, 2, 3}, false, 1, 10, 10000};
        EXPECT_EQ(MakeSceneEffect(facade, place, c.type, c.keys), 17) << c.type;
        EXPECT_EQ(engine->Requests(),
                  (std::vector<Request>{
                      {"GetFixture", R"({"id":1})"},
                      {"SceneAddEffect", std::string(R"({"area_id":2,"scene_id":3,"fixture_model_id":7,"meta_id":1,)") +
                                             R"("effect_type":")" + c.type + R"("})"},
                      {"SceneUpdateEffect", kSpan + c.update}}))
            << c.update;
    }
}

TEST_F(EffectRequests, RectangleRowsAndMatricesAddressTheRectangle)
{
    ColorMixingParams matrix;
    matrix.type = 2;
    matrix.size = 4;
    matrix.speedPreview = 1;
    matrix.rs = {1};
    matrix.gs = {2};
    matrix.bs = {3};
    // A rectangle row has no fixture model: it sends fixture_model_id -1 with rect_id 40, and no
    // GetFixture precedes the add.
    NewEffectPlace place{{40}, true, 0, 0, 4000};
    EXPECT_EQ(MakeSceneEffect(facade, place, "static", [](JsonRequest& r) { EffectKeys::StaticRgb(r, 2, 99999, 1, 2, 3); }),
              17);
    place.rectRow = false;  // a matrix addresses the rectangle whatever the row says
    place.metaIndex = 2;
    EXPECT_EQ(MakeSceneEffect(facade, place, "matrix", [&](JsonRequest& r) { EffectKeys::Matrix(r, matrix); }), 17);
    // The requests are compared as text, so the position of rect_id counts: before meta_id for the
    // static effect, after it for the matrix. The matrix also sends meta_id 0 although the place
    // holds 2.
    EXPECT_EQ(
        engine->Requests(),
        (std::vector<Request>{
            {"SceneAddEffect", R"({"area_id":2,"scene_id":3,"fixture_model_id":-1,"rect_id":40,"meta_id":0,"effect_type":"static"})"},
            {"SceneUpdateEffect",
             R"({"area_id":2,"scene_id":3,"id":17,"tick_s":0,"tick_e":4000,"fade_type":2,"fade_percent":99999,"r":1,"g":2,"b":3})"},
            {"SceneAddEffect", R"({"area_id":2,"scene_id":3,"fixture_model_id":-1,"meta_id":0,"rect_id":40,"effect_type":"matrix"})"},
            {"SceneUpdateEffect", R"({"area_id":2,"scene_id":3,"id":17,"tick_s":0,"tick_e":4000,"matrix_type":2,"dir":0,)"
                                  R"("size":4,"speed_preview":1,"rs":[1],"gs":[2],"bs":[3]})"}}));
}

// Nothing is made, or nothing more is sent, when the span, the row or the engine says no.
TEST_F(EffectRequests, RefusedPlacesAndRequestsStopTheAdd)
{
    // Each case lists the commands that may go out before the add stops. A length of 39 ms is one
    // short of a frame and sends nothing at all.
    const struct {
        const char* what;
        int fixture;  // the place's one fixture; 0: none
        int lengthMs;
        int addResult;
        int updateResult;
        std::vector<std::string> commands;
    } cases[] = {
        {"under one frame", 1, 39, 0, 0, {}},
        {"zero length", 1, 0, 0, 0, {}},
        {"negative length", 1, -400, 0, 0, {}},
        {"no ids", 0, 1000, 0, 0, {}},
        {"unknown fixture", 9, 1000, 0, 0, {"GetFixture"}},
        {"add refused", 1, 1000, 20, 0, {"GetFixture", "SceneAddEffect"}},
        {"update refused", 1, 1000, 0, 1, {"GetFixture", "SceneAddEffect", "SceneUpdateEffect"}},
    };
    for (const auto& c : cases) {
        engine->ClearRequests();
        addResult = c.addResult;
        updateResult = c.updateResult;
        NewEffectPlace place{{}, false, 0, 10, c.lengthMs};
        if (c.fixture != 0)
            place.ids.push_back(c.fixture);
        // A refused update also gives -1, even though the add before it was answered with an id.
        EXPECT_EQ(MakeSceneEffect(facade, place, "static", [](JsonRequest& r) { EffectKeys::StaticSingle(r, 1); }), -1)
            << c.what;
        EXPECT_EQ(engine->Commands(), c.commands) << c.what;
    }
    // One frame is enough.
    addResult = updateResult = 0;
    // 40 ms is exactly one frame, and an empty function in place of the key writer is accepted
    // too.
    EXPECT_EQ(MakeSceneEffect(facade, {{1}, false, 0, 10, 40}, "static", {}), 17);
}

// Times are (position - 10) * length / 400, with the end stops at 5 and 415 landing on 0 and the
// full length. So 110 in a length of 4000 gives 100 * 4000 / 400 = 1000, while 10 and 410 already
// share the time of the nearer end. In the 86400000 case the product with 400 no longer fits in 32
// bits.
TEST(GradientStops, TimesFollowTheBarPositions)
{
    const struct {
        GradientKeys::Keys stops;
        int length;
        std::vector<int> t;
    } cases[] = {
        {{{5, 0}, {415, 0}}, 10000, {0, 10000}},
        {{{5, 0}, {210, 0}, {415, 0}}, 10000, {0, 5000, 10000}},
        {{{5, 0}, {410, 0}, {415, 0}}, 86400000, {0, 86400000, 86400000}},
        {{{5, 0}, {10, 0}, {110, 0}, {110, 0}, {415, 0}}, 4000, {0, 0, 1000, 1000, 4000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EffectKeys::FromStops(c.stops, c.length).t, c.t) << c.length;
    // Colours split into their components, stops at one position in their stored order.
    GradientKeys::Keys stops{{5, 0x010203}, {110, 0xAABBCC}, {110, 0x112233}, {415, 0xFFFFFF}};
    // Both stops at 110 must survive, 0xAABBCC ahead of 0x112233; a sort that is not stable could
    // swap them.
    const EffectKeys::GradientLists lists = EffectKeys::FromStops(stops, 400);
    EXPECT_EQ(lists.r, (std::vector<int>{0x03, 0xCC, 0x33, 0xFF}));
    EXPECT_EQ(lists.g, (std::vector<int>{0x02, 0xBB, 0x22, 0xFF}));
    EXPECT_EQ(lists.b, (std::vector<int>{0x01, 0xAA, 0x11, 0xFF}));
}

}  // namespace
