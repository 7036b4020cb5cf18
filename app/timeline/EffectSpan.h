#pragma once

namespace zuvaro::dmx {
class Effect;
}

// Gives an engine effect a new start and end (ms) after its block was moved or resized.
// Effects with keys (gradients) rescale them from the span they had before the change, so
// a pure move keeps them and a resize stretches them.
void SetEffectSpan(zuvaro::dmx::Effect& effect, int startMs, int endMs);
