/*
 * Turns a target and an effect type text into a new effect. ClassNameFor looks the pair up in a
 * fixed table, and Make passes the class name found to EffectClassFactory to build the object. The
 * four RGB classes serve both RGB groups and rectangles; a rectangle has the matrix type on top.
 */
#include "core/effects/EffectTypeFactory.h"

#include "core/effects/EffectClassFactory.h"
#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"

namespace zuvaro::dmx {

namespace {
struct Choice {
    EffectTarget target;
    const char* type;
    const char* class_name;
};

// kOtherGroup has no row, so each type gives null for it. The search stops at the first match, so
// a second row for the same target and type would never be used.
constexpr Choice kChoices[] = {
    {EffectTarget::kRgbGroup, "static", EffectStaticForRGB::kClassName},
    {EffectTarget::kRgbGroup, "gradient", EffectGradientForRGB::kClassName},
    {EffectTarget::kRgbGroup, "curve", EffectCurveForRGB::kClassName},
    {EffectTarget::kRgbGroup, "colormixing", EffectColorMixing::kClassName},
    {EffectTarget::kSingleGroup, "static", EffectStaticForSingle::kClassName},
    {EffectTarget::kSingleGroup, "gradient", EffectGradientForSingle::kClassName},
    {EffectTarget::kSingleGroup, "curve", EffectCurveForSingle::kClassName},
    {EffectTarget::kRect, "matrix", EffectForMatrix::kClassName},
    {EffectTarget::kRect, "static", EffectStaticForRGB::kClassName},
    {EffectTarget::kRect, "gradient", EffectGradientForRGB::kClassName},
    {EffectTarget::kRect, "curve", EffectCurveForRGB::kClassName},
    {EffectTarget::kRect, "colormixing", EffectColorMixing::kClassName},
};
}  // namespace

const char* EffectTypeFactory::ClassNameFor(EffectTarget target, const std::string& type) {
    for (const Choice& c : kChoices)
        if (c.target == target && type == c.type) return c.class_name;
    return nullptr;
}

Effect* EffectTypeFactory::Make(EffectTarget target, const std::string& type, DMXObj* owner) {
    const char* class_name = ClassNameFor(target, type);
    // A pair without a class ends here as null, before the class factory is asked.
    return class_name != nullptr ? EffectClassFactory::Make(class_name, owner) : nullptr;
}

}  // namespace zuvaro::dmx
