/*
 * Checks how SetEffectSpan gives an effect a new start and end. The span comes in milliseconds and
 * is stored in ticks of 40 ms, while gradient keys are ticks counted from the effect's own start.
 * A move therefore leaves the keys alone, and a new length scales them by new length over old
 * length.
 */
#include "timeline/EffectSpan.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A gradient of ticks 25..125 with keys at 0, 50 and 100 ticks, moved or resized as a
// block drag leaves it.
TEST(EffectSpan, MovingKeepsGradientKeysAndResizingStretchesThem)
{
    // In "longer", 1000..9000 ms becomes ticks 25..225, a length of 200 instead of 100, so key 50
    // moves to 100.
    const struct {
        const char* what;
        int startMs, endMs;
        std::vector<int> keys;
    } cases[] = {
        {"move right", 2000, 6000, {0, 50, 100}},
        {"move left", 0, 4000, {0, 50, 100}},
        {"move onto the old end", 5000, 9000, {0, 50, 100}},
        {"longer", 1000, 9000, {0, 100, 200}},
        {"shorter, moved", 4000, 6000, {0, 25, 50}},
        {"left edge dragged", 3000, 5000, {0, 25, 50}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, since SetEffectSpan changes both the span and the keys it
        // scales from.
        zuvaro::dmx::EffectGradientForRGB rgb(nullptr);
        zuvaro::dmx::EffectGradientForSingle single(nullptr);
        for (zuvaro::dmx::Effect* effect : {static_cast<zuvaro::dmx::Effect*>(&rgb), static_cast<zuvaro::dmx::Effect*>(&single)}) {
            effect->tick_s = 25;
            effect->tick_e = 125;
        }
        rgb.t = {0, 50, 100};
        single.t = {0, 50, 100};
        SetEffectSpan(rgb, c.startMs, c.endMs);
        SetEffectSpan(single, c.startMs, c.endMs);
        EXPECT_EQ(rgb.t, c.keys) << c.what;
        EXPECT_EQ(single.t, c.keys) << c.what;
        EXPECT_EQ(rgb.tick_s, c.startMs / 40) << c.what;
        EXPECT_EQ(rgb.tick_e, c.endMs / 40) << c.what;
        EXPECT_EQ(single.tick_e, c.endMs / 40) << c.what;
    }
}

TEST(EffectSpan, EffectsWithoutKeysTakeTheSpan)
{
    zuvaro::dmx::EffectStaticForRGB effect(nullptr);
    effect.tick_s = 25;
    effect.tick_e = 75;
    SetEffectSpan(effect, 2000, 4000);
    EXPECT_EQ(effect.tick_s, 50);
    EXPECT_EQ(effect.tick_e, 100);
}

}  // namespace
