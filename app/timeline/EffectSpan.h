#pragma once

class JsonRequest;
namespace zuvaro::dmx {
class Effect;
}

// Gives an engine effect a new start and end (ms) after its block was moved or resized.
// Effects with keys (gradients) rescale them from the span they had before the change, so
// a pure move keeps them and a resize stretches them.
void SetEffectSpan(zuvaro::dmx::Effect& effect, int startMs, int endMs);

// The keys of a "SceneUpdateEffect" that gives the effect that span as SetEffectSpan does:
// "tick_s", "tick_e" and, for a gradient, its rescaled keys "t". The effect stays as it is.
void AddEffectSpan(zuvaro::dmx::Effect& effect, int startMs, int endMs, JsonRequest& request);
