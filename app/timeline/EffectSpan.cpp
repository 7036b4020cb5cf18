#include "timeline/EffectSpan.h"

#include "client/JsonRequest.h"

#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/model/Effect.h"

#include <memory>
#include <vector>

void SetEffectSpan(zuvaro::dmx::Effect& effect, int startMs, int endMs)
{
    // Stretch at the old start, so the keys scale by new length over old length, then
    // shift: the keys count from the start and a move leaves them as they are.
    const int oldStartMs = effect.tick_s * 40;
    effect.SetEndMs(oldStartMs + (endMs - startMs));
    effect.SetStartMs(startMs);
    effect.zuvaro::dmx::Effect::SetEndMs(endMs);
}

void AddEffectSpan(zuvaro::dmx::Effect& effect, int startMs, int endMs, JsonRequest& request)
{
    const std::unique_ptr<zuvaro::dmx::Effect> moved(effect.Clone(nullptr));
    SetEffectSpan(*moved, startMs, endMs);
    request.AddInt("tick_s", moved->tick_s * 40);
    request.AddInt("tick_e", moved->tick_e * 40);
    const std::vector<int>* keys = nullptr;
    if (auto* rgb = dynamic_cast<zuvaro::dmx::EffectGradientForRGB*>(moved.get()))
        keys = &rgb->t;
    else if (auto* single = dynamic_cast<zuvaro::dmx::EffectGradientForSingle*>(moved.get()))
        keys = &single->t;
    if (!keys)
        return;
    std::vector<int> keysMs;
    for (int tick : *keys)
        keysMs.push_back(tick * 40);
    request.AddIntArray("t", keysMs);
}
