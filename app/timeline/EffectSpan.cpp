#include "timeline/EffectSpan.h"

#include "core/model/Effect.h"

void SetEffectSpan(zuvaro::dmx::Effect& effect, int startMs, int endMs)
{
    // Stretch at the old start, so the keys scale by new length over old length, then
    // shift: the keys count from the start and a move leaves them as they are.
    const int oldStartMs = effect.tick_s * 40;
    effect.SetEndMs(oldStartMs + (endMs - startMs));
    effect.SetStartMs(startMs);
    effect.zuvaro::dmx::Effect::SetEndMs(endMs);
}
