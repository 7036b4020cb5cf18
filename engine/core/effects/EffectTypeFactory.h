#pragma once

#include <string>

#include "core/model/DMXObj.h"

namespace zuvaro::dmx {

class Effect;

// What a new effect is made for.
enum class EffectTarget {
    kRgbGroup,     // an RGB channel group
    kSingleGroup,  // a single-channel group
    kOtherGroup,   // a channel group of any other kind: no effect fits
    kRect,         // a layout rectangle
};

// Chooses the effect class for an "effect_type" text ("static", "gradient", "curve",
// "colormixing", "matrix"; compared exactly) and a target.
class EffectTypeFactory {
public:
    // The class-name text, or null when the target cannot have that type.
    static const char* ClassNameFor(EffectTarget target, const std::string& type);
    // A new effect with its class's defaults owned by owner, or null as above.
    static Effect* Make(EffectTarget target, const std::string& type, DMXObj* owner);
};

}  // namespace zuvaro::dmx
