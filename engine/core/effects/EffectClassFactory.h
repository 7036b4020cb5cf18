#pragma once

#include <string>

#include "core/model/DMXObj.h"

namespace zuvaro::dmx {

class Effect;

// Makes effects from the class-name texts that files and replies carry under
// "class_name" ("class zuvaro::dmx::EffectStaticForRGB", ...).
class EffectClassFactory {
public:
    // A new effect of that class with its constructor's defaults, owned by owner;
    // null for a text that names none of the eight classes (compared exactly).
    static Effect* Make(const std::string& class_name, DMXObj* owner);
};

}  // namespace zuvaro::dmx
