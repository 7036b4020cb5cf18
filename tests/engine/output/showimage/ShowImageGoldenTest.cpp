// Compiled show images of varied shows, pinned to their size and digest: every kind of
// effect on role tracks, fades, overlapping and stacked effects, gaps, effects past the
// scene's end, several scenes and universes, fixtures at the universe's end. A change to
// the compile that alters a single byte of any image shows here.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "RenderProject.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/effects/PatternRandom.h"
#include "output/links/ByteBuffer.h"

using namespace zuvaro::dmx;

namespace {

uint64_t Fnv1a(const uint8_t* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// A repeatable source for the shuffling and raining patterns.
struct RepeatableRandom {
    RepeatableRandom() {
        PatternRandom::Set([this] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<int>(state >> 33);
        });
    }
    ~RepeatableRandom() { PatternRandom::Set({}); }
    uint64_t state = 7;
};

class ShowBuilder {
public:
    explicit ShowBuilder(DmxMng& mng) : mng_(mng), project_(mng) { scenes_.push_back(project_.scene); }

    RenderProject& project() { return project_; }
    Scene* scene() { return project_.scene; }

    // A further scene of area 1; the builder's effects go to it from now on.
    void NextScene() {
        auto* s = new Scene(project_.area);
        int id = 0, next = -1;
        ASSERT_EQ(mng_.AddSceneToArea(1, s, &id, &next, 0), 0);
        project_.scene = s;
        scenes_.push_back(s);
    }

    template <class E>
    E* Add(int tick_s, int tick_e) {
        return project_.AddEffect<E>(tick_s, tick_e);
    }

private:
    DmxMng& mng_;
    RenderProject project_;
    std::vector<Scene*> scenes_;
};

// Fixtures: RGB pars, dimmers, a dimmer+RGB model and a two-RGB bar, on universes 1..3,
// laid out on a grid of 30 units.
struct Rig {
    std::vector<Fixture*> rgb;     // universes 1 and 2
    std::vector<Fixture*> dimmer;  // universe 1 after the pars, and 3
    std::vector<Fixture*> mixed;   // universe 2
    std::vector<Fixture*> bar;     // universe 3, the last one ending at channel 512
    std::vector<int> rgb_ids;
};

Rig MakeRig(RenderProject& p) {
    Rig rig;
    const int rgb = p.AddModel({3});
    const int dimmer = p.AddModel({1});
    const int mixed = p.AddModel({1, 3});
    const int bar = p.AddModel({3, 3, 1});
    int n = 0;
    auto place = [&n](RenderProject& pr, int model, int universe, int addr) {
        const float x = static_cast<float>(30 * (n % 12));
        const float y = static_cast<float>(30 * (n / 12));
        ++n;
        return pr.AddFixture(model, universe, addr, x, y);
    };
    for (int i = 0; i < 40; ++i) rig.rgb.push_back(place(p, rgb, 1, 1 + 3 * i));
    for (int i = 0; i < 12; ++i) rig.dimmer.push_back(place(p, dimmer, 1, 200 + 2 * i));
    for (int i = 0; i < 20; ++i) rig.rgb.push_back(place(p, rgb, 2, 300 + 3 * i));
    for (int i = 0; i < 10; ++i) rig.mixed.push_back(place(p, mixed, 2, 1 + 4 * i));
    for (int i = 0; i < 8; ++i) rig.bar.push_back(place(p, bar, 3, 1 + 7 * i));
    rig.bar.push_back(place(p, bar, 3, 506));  // its last channel is 512
    rig.dimmer.push_back(place(p, dimmer, 3, 512));
    for (const Fixture* f : rig.rgb) rig.rgb_ids.push_back(f->id);
    return rig;
}

// Scene 1: static colours with both fades, gradients and curves of every type, stacked
// on the same tracks with gaps between them and one effect running past the scene's end.
void FillFirstScene(ShowBuilder& show, const Rig& rig) {
    RenderProject& p = show.project();
    for (int fade_type : {0, 1, 2}) {
        auto* s = show.Add<EffectStaticForRGB>(fade_type * 200, fade_type * 200 + 150);
        s->prev_r = 10;
        s->prev_g = 200;
        s->prev_b = 40;
        s->r = static_cast<uint8_t>(255 - 60 * fade_type);
        s->g = 30;
        s->b = static_cast<uint8_t>(90 + 50 * fade_type);
        s->fade_type = fade_type;
        s->fade_percent = 30000 + 20000 * fade_type;
        for (size_t i = 0; i < rig.rgb.size(); i += 1 + static_cast<size_t>(fade_type)) p.Link(rig.rgb[i], 0, s);
        auto* d = show.Add<EffectStaticForSingle>(fade_type * 200 + 20, fade_type * 200 + 170);
        d->prev_v = 250;
        d->v = static_cast<uint8_t>(40 * fade_type + 20);
        d->fade_type = fade_type;
        d->fade_percent = 60000;
        for (const Fixture* f : rig.dimmer) p.Link(f, 0, d);
        for (const Fixture* f : rig.mixed) p.Link(f, 0, d);
    }
    auto* gradient = show.Add<EffectGradientForRGB>(620, 900);
    gradient->t = {0, 90, 200, 280};
    gradient->r = {255, 0, 40, 255};
    gradient->g = {0, 255, 0, 128};
    gradient->b = {10, 0, 255, 0};
    gradient->phasing = 2.5;
    gradient->fixture_ids = rig.rgb_ids;
    for (const Fixture* f : rig.rgb) p.Link(f, 0, gradient);
    for (const Fixture* f : rig.mixed) p.Link(f, 1, gradient);
    auto* fade_down = show.Add<EffectGradientForSingle>(640, 1000);
    fade_down->t = {0, 180, 360};
    fade_down->v = {255, 60, 0};
    for (const Fixture* f : rig.dimmer) p.Link(f, 0, fade_down);

    for (int type = 0; type <= 7; ++type) {
        auto* c = show.Add<EffectCurveForRGB>(1000 + 100 * type, 1100 + 100 * type);
        c->red.Reset(type);
        c->green.Reset((type + 3) % 8);
        c->blue.Reset((type + 5) % 8);
        for (EffectCurveParams* params : {&c->red, &c->green, &c->blue}) {
            params->fixture_ids = rig.rgb_ids;
            params->phasing = 1.5 * type;
            params->x_scale = 10.0 + 5 * type;
        }
        for (size_t i = type % 2; i < rig.rgb.size(); i += 2) p.Link(rig.rgb[i], 0, c);
        for (const Fixture* f : rig.bar) p.Link(f, type % 2, c);
        auto* single = show.Add<EffectCurveForSingle>(1000 + 100 * type, 1080 + 100 * type);
        single->params.Reset(type);
        single->params.amplitude = 200.0 - 10 * type;
        for (const Fixture* f : rig.dimmer) p.Link(f, 0, single);
        for (const Fixture* f : rig.bar) p.Link(f, 2, single);
    }
    // Past the scene's end: it plays on to its own end.
    auto* late = show.Add<EffectStaticForRGB>(1750, 2200);
    late->r = 9;
    late->g = 99;
    late->b = 199;
    for (const Fixture* f : rig.bar) p.Link(f, 0, late);
    show.scene()->timeline_duration = 1900;
}

// Scene 2: colour mixing of every type and matrix patterns over a rectangle of the rig.
void FillSecondScene(ShowBuilder& show, const Rig& rig) {
    RenderProject& p = show.project();
    for (int type = 1; type <= 11; ++type) {
        auto* mix = show.Add<EffectColorMixing>(120 * (type - 1), 120 * type);
        mix->pattern.Reset(type);
        mix->pattern.fixture_ids = rig.rgb_ids;
        mix->pattern.rs = {255, 0, 0, 200};
        mix->pattern.gs = {0, 255, 0, 100};
        mix->pattern.bs = {0, 0, 255, 50};
        mix->pattern.size = 1 + type % 4;
        mix->pattern.dir = type % 2;
        mix->pattern.speed_preview = 1 + type % 10;
        for (const Fixture* f : rig.rgb) p.Link(f, 0, mix);
    }
    const int rect = p.AddRect(0, 0, 360, 240);
    for (int type = 1; type <= 5; ++type) {
        auto* matrix = show.Add<EffectForMatrix>(200 * (type - 1), 200 * type - 20);
        matrix->rect_id = rect;
        matrix->pattern.Reset(type);
        matrix->pattern.left = 0;
        matrix->pattern.top = 0;
        matrix->pattern.right = 360;
        matrix->pattern.bottom = 240;
        matrix->pattern.rs = {255, 30, 0};
        matrix->pattern.gs = {0, 200, 60};
        matrix->pattern.bs = {40, 0, 255};
        matrix->pattern.size = 2;
        matrix->pattern.dir = type % 2;
        matrix->pattern.speed_preview = 3;
        for (const Fixture* f : rig.mixed) p.Link(f, 1, matrix);
        for (const Fixture* f : rig.bar) p.Link(f, 1, matrix);
    }
    show.scene()->timeline_duration = 1400;
}

// Scene 3 is left empty; scene 4 drives everything with one long static colour.
void FillLastScene(ShowBuilder& show, const Rig& rig) {
    RenderProject& p = show.project();
    auto* all = show.Add<EffectStaticForRGB>(0, 3000);
    all->r = 1;
    all->g = 2;
    all->b = 3;
    for (const Fixture* f : rig.rgb) p.Link(f, 0, all);
    for (const Fixture* f : rig.bar) p.Link(f, 1, all);
    show.scene()->timeline_duration = 3000;
}

struct Digest {
    int universe;
    size_t size;
    uint64_t fnv;
};

std::string Describe(const std::vector<Digest>& digests) {
    std::string text;
    for (const Digest& d : digests) {
        char line[96];
        std::snprintf(line, sizeof line, "{%d, %zu, 0x%016" PRIx64 "ull},\n", d.universe, d.size, d.fnv);
        text += line;
    }
    return text;
}

}  // namespace

TEST(ShowImageGolden, ImagesOfVariedShowsKeepTheirBytes) {
    const RepeatableRandom random;
    TestEngine engine;
    DmxMng& mng = *engine.handle();
    ShowBuilder show(mng);
    const Rig rig = MakeRig(show.project());
    FillFirstScene(show, rig);
    show.NextScene();
    FillSecondScene(show, rig);
    show.NextScene();
    show.scene()->timeline_duration = 500;
    show.NextScene();
    FillLastScene(show, rig);

    std::vector<Digest> digests;
    for (int universe : {1, 2, 3, 4, 300}) {
        // After bytes already in the buffer, some of them read, as the callers leave it.
        ByteBuffer out(16);
        out.AppendU16(0x1234);
        out.ReadU8();
        ASSERT_EQ(mng.BuildDeviceImage(1, universe, out, {}), 0) << universe;
        ASSERT_EQ(out.Data()[0], 0x12);
        digests.push_back({universe, static_cast<size_t>(out.Unread() - 1),
                           Fnv1a(out.Data() + 1, static_cast<size_t>(out.Unread() - 1))});
    }
    const std::vector<Digest> expected = {
        {1, 252228, 0xfb406e5a1e29c15dull},  {2, 131934, 0x98cd6c8d45238bfeull}, {3, 53297, 0x9de240e5b4af0993ull},
        {4, 328, 0xa90dda495f464f6bull},     {300, 328, 0xa90dda495f464f6bull},
    };
    EXPECT_EQ(Describe(digests), Describe(expected));
}
