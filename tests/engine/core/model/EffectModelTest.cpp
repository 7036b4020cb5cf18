/*
 * Checks how effects take JSON requests, turn times into ticks, look after fixture lists and
 * run-time pattern state, and are cloned alone or with a scene. A test usually builds an effect
 * with a null owner, feeds it one or more requests through ReadJson and compares the fields or the
 * JsonOf text. Requests are partial: a key that is absent leaves its field alone, unless another
 * key in the request resets or recomputes it. Many tests therefore send several requests to one
 * object, and their order matters because each starts from the state the last one left.
 */
#include <gtest/gtest.h>

#include <memory>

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
#include "core/model/FixtureIndex.h"
#include "core/model/RectRole.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

using namespace zuvaro::dmx;

// One tick is 40 ms and the remainder is dropped, so 3019 ms becomes tick 75 and is written back
// as 3000 ms, not 3019.
TEST(EffectModel, TimesAreTicksOfFortyMilliseconds) {
    EffectStaticForSingle e(nullptr);
    ReadJson(e, R"({"tick_s":1000,"tick_e":3019})");
    EXPECT_EQ(e.tick_s, 25);
    EXPECT_EQ(e.tick_e, 75);
    EXPECT_EQ(e.GetDuration(), 50);
    const std::string text = JsonOf(e);
    EXPECT_NE(text.find(R"("tick_s":1000,"tick_e":3000)"), std::string::npos) << text;

    // Through the base pointer, as the GUI moves a block.
    Effect* base = &e;
    // Division rounds toward zero, also below it: -79 / 40 gives -1 and not -2, and 119 / 40 gives
    // 2.
    base->SetStartMs(-79);
    base->SetEndMs(119);
    EXPECT_EQ(e.tick_s, -1);
    EXPECT_EQ(e.tick_e, 2);
}

// The fade length is span in ticks times fade_percent / 100000, cut to a whole number. With 0 to
// 4000 ms the span is 100 ticks, so 50000 gives 50 and 33333 gives 33.
TEST(EffectModel, StaticRgbFadeLengthFollowsSpanAndPercent) {
    struct Step {
        const char* request;
        int fade_len;
    };
    // The rows build on each other. A fade_len in the request holds for that read only: the next
    // one, which sets just "r", is back at 50. In the fifth row the new end halves the span to 50
    // ticks, and 100000 takes all of it. In the last row the product is far beyond an int and must
    // stop at 2147483647 instead of wrapping.
    const Step steps[] = {
        {R"({"tick_s":0,"tick_e":4000,"fade_percent":50000})", 50},
        {R"({"fade_percent":50000,"fade_len":7})", 7},
        {R"({"r":1})", 50},  // recomputed from the current span and percentage
        {R"({"fade_percent":33333})", 33},
        {R"({"tick_e":2000,"fade_percent":100000})", 50},
        {R"({"fade_percent":2147483647,"tick_e":2147483647,"tick_s":-2147483648})", 2147483647},
    };
    EffectStaticForRGB e(nullptr);
    for (const Step& s : steps) {
        ReadJson(e, s.request);
        EXPECT_EQ(e.fade_len, s.fade_len) << s.request;
    }
}

// Numbers outside 0 to 255 wrap instead of being clamped: 300 - 256 = 44, -1 becomes 255 and 256
// becomes 0. The string "9" is not converted to a number, so prev_b ends as 0.
TEST(EffectModel, ByteFieldsTakeTheLowByte) {
    EffectStaticForRGB rgb(nullptr);
    ReadJson(rgb, R"({"r":300,"g":-1,"b":255,"prev_r":256,"prev_g":511,"prev_b":"9"})");
    EXPECT_EQ(rgb.r, 44);
    EXPECT_EQ(rgb.g, 255);
    EXPECT_EQ(rgb.b, 255);
    EXPECT_EQ(rgb.prev_r, 0);
    EXPECT_EQ(rgb.prev_g, 255);
    EXPECT_EQ(rgb.prev_b, 0);
    EffectStaticForSingle single(nullptr);
    // 513 is 2 * 256 + 1 and 1027 is 4 * 256 + 3, which leaves 1 and 3.
    ReadJson(single, R"({"v":513,"prev_v":1027})");
    EXPECT_EQ(single.v, 1);
    EXPECT_EQ(single.prev_v, 3);
}

// A curve type in the request puts the whole block back to its defaults, and only then are the
// other keys applied. A request may thus carry a type and its own values together, in the fourth
// row y_offset 10 in place of the 127 that type 2 brings.
TEST(EffectModel, CurveTypeResetsItsBlockBeforeTheOtherKeys) {
    struct Row {
        const char* request;
        double y_offset;
        double x_scale;
        double phasing;
    };
    const Row rows[] = {
        {R"({"r_curve_type":6})", 0.0, 30.0, 0.0},
        {R"({"r_curve_type":2})", 127.0, 30.0, 0.0},
        {R"({"r_curve_type":0})", 0.0, 30.0, 0.0},
        {R"({"r_curve_type":2,"r_y_offset":10,"r_x_scale":12.5,"r_phasing":3})", 10.0, 12.5, 3.0},
        {R"({"r_x_scale":7})", 10.0, 7.0, 3.0},  // no type: nothing is reset
    };
    // These values differ from the defaults, so the first row proves that the reset reaches fields
    // the request does not name: x_offset goes from 9 to 0 and amplitude from 1 to 255. Green must
    // keep its 55, since the rows hold only keys that start with "r_".
    EffectCurveForRGB e(nullptr);
    e.red.x_offset = 9.0;
    e.red.amplitude = 1.0;
    e.green.y_offset = 55.0;
    for (const Row& r : rows) {
        ReadJson(e, r.request);
        EXPECT_EQ(e.red.y_offset, r.y_offset) << r.request;
        EXPECT_EQ(e.red.x_scale, r.x_scale) << r.request;
        EXPECT_EQ(e.red.phasing, r.phasing) << r.request;
        EXPECT_EQ(e.red.x_offset, 0.0) << r.request;
        EXPECT_EQ(e.red.amplitude, 255.0) << r.request;
    }
    EXPECT_EQ(e.green.y_offset, 55.0);

    // The list has no colour prefix: one key fills the effect's own list and those of all three
    // curves.
    ReadJson(e, R"({"fixture_ids":[3,4]})");
    for (const EffectCurveParams* p : {&e.red, &e.green, &e.blue})
        EXPECT_EQ(p->fixture_ids, (std::vector<int>{3, 4}));
    EXPECT_EQ(e.fixture_ids, (std::vector<int>{3, 4}));
}

// The curves and the pattern read the effect's list with it; each list still changes on
// its own, and a copy's lists change apart from the original's.
TEST(EffectModel, ListsReadTogetherChangeApart) {
    using Ids = std::vector<int>;
    EffectCurveForRGB e(nullptr);
    ReadJson(e, R"({"fixture_ids":[3,4,5]})");
    std::unique_ptr<Effect> copy(e.Clone(nullptr));
    auto* c = dynamic_cast<EffectCurveForRGB*>(copy.get());
    ASSERT_NE(c, nullptr);
    // Forgetting a fixture has to reach the lists of the curves as well as the effect's own, and
    // only in the copy.
    c->ForgetFixture(4);
    EXPECT_EQ(c->fixture_ids, (Ids{3, 5}));
    EXPECT_EQ(e.fixture_ids, (Ids{3, 4, 5}));
    for (const EffectCurveForRGB* effect : {&e, c}) {
        const Ids& ids = effect->fixture_ids;
        for (const EffectCurveParams* p : {&effect->red, &effect->green, &effect->blue}) {
            EXPECT_EQ(p->fixture_ids, ids);
            // Lookups in a frozen scope may use an index built earlier. Fixture 5 is at position 2
            // in the original but at 1 in the copy, where 4 is gone, so a position carried over
            // from the original would show here.
            const FixtureIndex::Frozen frozen;
            EXPECT_EQ(p->IndexOfFixture(5), static_cast<int>(ids.size()) - 1);
        }
    }

    // One colour's list on its own: the others and the effect keep theirs.
    e.green.fixture_ids.push_back(9);
    EXPECT_EQ(e.green.fixture_ids, (Ids{3, 4, 5, 9}));
    EXPECT_EQ(e.red.fixture_ids, (Ids{3, 4, 5}));
    EXPECT_EQ(e.fixture_ids, (Ids{3, 4, 5}));
    ReadJson(e, R"({"phasing":1})");  // no list: each stays
    EXPECT_EQ(e.green.fixture_ids, (Ids{3, 4, 5, 9}));
    // The string "8" is left out of the list, not turned into a number, so only 7 remains. Green's
    // extra 9 goes too, because a list in the request replaces what was there.
    ReadJson(e, R"({"fixture_ids":[7,"8"]})");  // a list: all four read it
    for (const EffectCurveParams* p : {&e.red, &e.green, &e.blue}) EXPECT_EQ(p->fixture_ids, (Ids{7}));
    EXPECT_EQ(e.fixture_ids, (Ids{7}));

    EffectColorMixing mixing(nullptr);
    ReadJson(mixing, R"({"fixture_ids":[1,2]})");
    std::unique_ptr<Effect> mixing_copy(mixing.Clone(nullptr));
    // Removing fixture 1 moves fixture 2 from position 1 to 0 in the copy's pattern, while the
    // original's pattern still finds it at 1.
    mixing_copy->ForgetFixture(1);
    EXPECT_EQ(mixing.pattern.PositionOf(2), 1);
    EXPECT_EQ(dynamic_cast<EffectColorMixing*>(mixing_copy.get())->pattern.PositionOf(2), 0);
    EXPECT_EQ(mixing.fixture_ids, (Ids{1, 2}));
}

// One "phasing" key feeds two fields, the effect's own and the one in its curve block. The type in
// the same request resets the block, so the block's value has to be applied after that or it would
// be lost.
TEST(EffectModel, SingleCurvePhasingSetsBaseAndBlock) {
    EffectCurveForSingle e(nullptr);
    ReadJson(e, R"({"phasing":25,"curve_type":1,"fixture_ids":[8]})");
    EXPECT_EQ(e.phasing, 25.0);
    EXPECT_EQ(e.params.phasing, 25.0);  // read again after the type reset
    EXPECT_EQ(e.params.y_offset, 127.0);
    EXPECT_EQ(e.params.fixture_ids, (std::vector<int>{8}));
    EXPECT_EQ(e.fixture_ids, (std::vector<int>{8}));
}

TEST(EffectModel, SpeedPreviewIsClampedToOneToTen) {
    const std::pair<const char*, int> rows[] = {
        {R"({"speed_preview":25})", 10}, {R"({"speed_preview":0})", 1},
        {R"({"speed_preview":-4})", 1},  {R"({"speed_preview":6})", 6},
    };
    for (const auto& [request, expected] : rows) {
        // New effects for each row, so that no result can be left over from the row before.
        EffectColorMixing mixing(nullptr);
        ReadJson(mixing, request);
        EXPECT_EQ(mixing.pattern.speed_preview, expected) << request;
        EffectForMatrix matrix(nullptr);
        ReadJson(matrix, request);
        EXPECT_EQ(matrix.pattern.speed_preview, expected) << request;
    }
}

// Two kinds of state are told apart. Scratch data is emptied by each read, while settings and
// run-time progress last until a request brings a type, which puts them back to their defaults.
// The fixture list is not part of that reset.
TEST(EffectModel, PatternTypeResetsThePatternState) {
    EffectColorMixing mixing(nullptr);
    ReadJson(mixing, R"({"color_mixing_type":7,"dir":1,"size":3,"speed_preview":4,"fixture_ids":[1,2]})");
    // Set by hand, as the running pattern would have left them, so that the next reads have
    // something to clear or keep.
    mixing.pattern.random_slot = 5;
    mixing.pattern.color_cache.resize(2);
    ReadJson(mixing, R"({"dir":1})");
    EXPECT_TRUE(mixing.pattern.color_cache.empty());  // every read empties the cache
    EXPECT_EQ(mixing.pattern.random_slot, 5);
    ReadJson(mixing, R"({"color_mixing_type":2})");
    EXPECT_EQ(mixing.pattern.color_mixing_type, 2);
    EXPECT_EQ(mixing.pattern.dir, 0);
    EXPECT_EQ(mixing.pattern.size, 0);
    EXPECT_EQ(mixing.pattern.speed_preview, 1);
    EXPECT_EQ(mixing.pattern.random_slot, 0);
    EXPECT_EQ(mixing.pattern.fixture_ids, (std::vector<int>{1, 2}));

    EffectForMatrix matrix(nullptr);
    ReadJson(matrix, R"({"matrix_type":3,"dir":1,"size":2})");
    matrix.pattern.image = std::make_shared<MatrixImage>();
    matrix.pattern.start_color = 1;
    matrix.pattern.drop_rows = {1};
    matrix.pattern.drop_cols = {2};
    matrix.pattern.work_list = {3};
    // A read without a type empties the work list but keeps the picture, so changing a size does
    // not cost the loaded image.
    ReadJson(matrix, R"({"size":4})");
    EXPECT_TRUE(matrix.pattern.work_list.empty());
    EXPECT_NE(matrix.pattern.image, nullptr);
    // A new type drops the picture and the drop lists and sets start_color to -1, not 0.
    ReadJson(matrix, R"({"matrix_type":4})");
    EXPECT_EQ(matrix.pattern.image, nullptr);
    EXPECT_EQ(matrix.pattern.start_color, -1);
    EXPECT_EQ(matrix.pattern.dir, 0);
    EXPECT_EQ(matrix.pattern.size, 0);
    EXPECT_TRUE(matrix.pattern.drop_rows.empty());
    EXPECT_TRUE(matrix.pattern.drop_cols.empty());
}

// The matrix finds the rectangle by going from its owner, the scene, to the area and its rects, so
// the whole chain has to exist before rect_id is read.
TEST(EffectModel, MatrixTakesItsRectangleFromTheArea) {
    Area area(nullptr);
    auto* rect = new RectObj;
    // The corners are given the wrong way round on purpose: the pattern must get them sorted, left
    // 30 and right 120, top 0 and bottom 90.
    rect->l = 120, rect->t = 90, rect->r = 30, rect->b = 0;
    area.rects[2] = rect;
    auto* scene = new Scene(&area);
    area.scenes[1] = scene;
    auto* matrix = new EffectForMatrix(scene);
    scene->effects[1] = matrix;

    ReadJson(*matrix, R"({"rect_id":2})");
    EXPECT_EQ(matrix->pattern.left, 30.0f);
    EXPECT_EQ(matrix->pattern.top, 0.0f);
    EXPECT_EQ(matrix->pattern.right, 120.0f);
    EXPECT_EQ(matrix->pattern.bottom, 90.0f);

    // An id that is not in the area clears the copied rectangle, whereas id 0 leaves it alone. The
    // rectangle is therefore read again between the two, or the last check would only see the
    // zeros.
    ReadJson(*matrix, R"({"rect_id":5})");  // no such rectangle
    EXPECT_EQ(matrix->pattern.right, 0.0f);
    ReadJson(*matrix, R"({"rect_id":2})");
    ReadJson(*matrix, R"({"rect_id":0})");  // no rectangle: the copy stays
    EXPECT_EQ(matrix->pattern.right, 120.0f);
}

// Moving the end of a gradient scales its keys with the span, rounding down: from 50 ticks to 25,
// key 33 becomes 16. A lone key goes to 0, and an empty list stays empty.
TEST(EffectModel, GradientEndStretchesTheKeys) {
    struct Row {
        std::vector<int> keys;
        int tick_e;
        int end_ms;
        std::vector<int> stretched;
    };
    const Row rows[] = {
        {{0, 25, 50}, 50, 4000, {0, 50, 100}},
        {{0, 10, 33, 50}, 50, 1000, {0, 5, 16, 25}},
        {{5}, 50, 4000, {0}},
        {{}, 50, 4000, {}},
        {{0, 3, 7}, 0, 400, {0, 3, 7}},  // an empty span has no proportions to scale
    };
    for (const Row& r : rows) {
        EffectGradientForRGB e(nullptr);
        e.t = r.keys;
        e.tick_e = r.tick_e;
        // The setter is called on an Effect pointer, so the stretching must also happen for
        // callers that do not know they hold a gradient.
        Effect* base = &e;
        base->SetEndMs(r.end_ms);
        EXPECT_EQ(e.t, r.stretched);
        EXPECT_EQ(e.tick_e, r.end_ms / 40);
    }

    // "t" in the same request replaces the stretched keys.
    EffectGradientForSingle single(nullptr);
    ReadJson(single, R"({"tick_e":2000,"t":[0,1000,2000],"v":[0,9,0]})");
    // The end goes from tick 50 to 100, so the keys 0, 25, 50 double.
    ReadJson(single, R"({"tick_e":4000})");
    EXPECT_EQ(single.t, (std::vector<int>{0, 50, 100}));
    // The keys in the request are already meant for the new end: 400 ms is tick 10 and must not be
    // scaled again by the step from 100 to 200 ticks.
    ReadJson(single, R"({"tick_e":8000,"t":[0,400]})");
    EXPECT_EQ(single.t, (std::vector<int>{0, 10}));
    EXPECT_EQ(single.tick_e, 200);
}

// A clone gets the owner it is given and a link count of 0, since nothing refers to it yet.
TEST(EffectModel, CloneCopiesEverythingButOwnerAndLinks) {
    Scene old_owner(nullptr), new_owner(nullptr);
    EffectStaticForRGB rgb(&old_owner);
    ReadJson(rgb, R"({"type":"x","para":"y","tick_s":400,"tick_e":800,"phasing":2.5,"fixture_ids":[1],)"
                  R"("rect_id":3,"r":1,"g":2,"b":3,"prev_r":4,"prev_g":5,"prev_b":6,"fade_type":2,"fade_len":9})");
    rgb.id = 12;
    rgb.link_count = 4;
    rgb.Image() = cv::Mat(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    std::unique_ptr<Effect> copy(rgb.Clone(&new_owner));
    ASSERT_NE(dynamic_cast<EffectStaticForRGB*>(copy.get()), nullptr);
    EXPECT_EQ(copy->GetOwner(), &new_owner);
    EXPECT_EQ(copy->link_count, 0);
    // Equal data pointers mean both cv::Mat headers use one pixel buffer, so drawing into one
    // picture would change the other.
    EXPECT_EQ(copy->Image().data, rgb.Image().data);  // the picture is shared
    // The clone's count is already 0, so the original's is cleared before the two texts are
    // compared.
    rgb.link_count = 0;
    EXPECT_EQ(JsonOf(*copy), JsonOf(rgb));
    // An effect without a picture clones to one without.
    EffectCurveForRGB bare(nullptr);
    std::unique_ptr<Effect> bare_copy(bare.Clone(nullptr));
    EXPECT_TRUE(bare_copy->Image().empty());

    EffectForMatrix matrix(&old_owner);
    matrix.pattern.image = std::make_shared<MatrixImage>();
    matrix.pattern.rs = {1, 2};
    std::unique_ptr<Effect> matrix_copy(matrix.Clone(nullptr));
    auto* m = dynamic_cast<EffectForMatrix*>(matrix_copy.get());
    ASSERT_NE(m, nullptr);
    // The pointers are compared, not the contents: the clone holds the same MatrixImage, while rs
    // is compared by value.
    EXPECT_EQ(m->pattern.image, matrix.pattern.image);
    EXPECT_EQ(m->pattern.rs, matrix.pattern.rs);

    // Every class clones to its own class.
    std::vector<std::unique_ptr<Effect>> all;
    all.emplace_back(new EffectStaticForSingle(nullptr));
    all.emplace_back(new EffectGradientForSingle(nullptr));
    all.emplace_back(new EffectGradientForRGB(nullptr));
    all.emplace_back(new EffectCurveForSingle(nullptr));
    all.emplace_back(new EffectCurveForRGB(nullptr));
    all.emplace_back(new EffectColorMixing(nullptr));
    for (auto& e : all) {
        e->link_count = 2;
        std::unique_ptr<Effect> c(e->Clone(&new_owner));
        EXPECT_EQ(std::string(c->ClassName()), e->ClassName());
        // typeid of the dereferenced pointer gives the dynamic type, so a class that only
        // inherited its parent's Clone would fail here.
        EXPECT_EQ(typeid(*c), typeid(*e));
        EXPECT_EQ(c->link_count, 0);
        e->link_count = 0;
        EXPECT_EQ(JsonOf(*c), JsonOf(*e));
    }
}

// A cloned scene keeps the keys of its effects and roles, so the ids held in the copied tracks
// still find the right effects. The scene itself gets id -1 and " copy" after its name.
TEST(EffectModel, SceneCloneOwnsCopiesUnderTheSameIds) {
    Area area(nullptr);
    Scene scene(&area);
    scene.id = 4;
    scene.name = "Show";
    scene.timeline_length = 900;
    scene.timeline_duration = 60;
    scene.next_scene_id = 2;
    scene.cycles = 3;
    scene.port_id = 5;
    for (int id : {3, 8}) {
        auto* e = new EffectGradientForRGB(&scene);
        e->tick_e = 10 * id;
        e->link_count = id;
        // AddEffect takes the wanted id through a pointer, so it needs a variable of its own; 0
        // means the effect was added.
        int key = id;
        ASSERT_EQ(scene.AddEffect(e, &key), 0);
    }
    auto* role = new Role(&scene);
    role->fixture_id = 6;
    role->model_id = 2;
    // The values 3 and 8 are the effect ids from above. The second track is empty and must be
    // copied too, as an entry without content.
    role->tracks[0] = {{1, 3}, {2, 8}};
    role->tracks[1] = {};
    scene.roles[6] = role;
    auto* rect_role = new RectRole(&scene);
    rect_role->rect_id = 7;
    rect_role->track = {{4, 8}};
    scene.rect_roles[7] = rect_role;

    std::unique_ptr<Scene> copy(scene.Clone());
    EXPECT_EQ(copy->GetOwner(), &area);
    EXPECT_EQ(copy->id, -1);
    EXPECT_EQ(copy->name, "Show copy");
    EXPECT_EQ(copy->timeline_length, 900);
    EXPECT_EQ(copy->timeline_duration, 60);
    EXPECT_EQ(copy->next_scene_id, 2);
    EXPECT_EQ(copy->cycles, 3);
    EXPECT_EQ(copy->port_id, 5);
    ASSERT_EQ(copy->effects.size(), 2u);
    for (int id : {3, 8}) {
        Effect* e = copy->effects.at(id);
        EXPECT_NE(e, scene.effects.at(id));
        EXPECT_EQ(e->GetOwner(), copy.get());
        // Unlike a single cloned effect, which starts at 0, these keep their link counts, because
        // the tracks that refer to them are copied along.
        EXPECT_EQ(e->link_count, id);
        EXPECT_EQ(e->tick_e, 10 * id);
    }
    ASSERT_EQ(copy->roles.size(), 1u);
    Role* role_copy = copy->roles.at(6);
    EXPECT_NE(role_copy, role);
    // Both ways from the role to its scene must lead to the copy; a pointer left at the original
    // would tie the copy to another scene's lifetime.
    EXPECT_EQ(role_copy->GetOwner(), copy.get());
    EXPECT_EQ(role_copy->scene(), copy.get());
    EXPECT_EQ(role_copy->fixture_id, 6);
    EXPECT_EQ(role_copy->model_id, 2);
    EXPECT_EQ(role_copy->tracks, role->tracks);
    ASSERT_EQ(copy->rect_roles.size(), 1u);
    EXPECT_EQ(copy->rect_roles.at(7)->rect_id, 7);
    EXPECT_EQ(copy->rect_roles.at(7)->track, rect_role->track);
    EXPECT_EQ(copy->rect_roles.at(7)->GetOwner(), copy.get());
}
