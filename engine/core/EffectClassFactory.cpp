/*
 * Creates effects from their class names through a table that pairs each name with a function
 * calling the constructor. A new effect class becomes available here by adding its row.
 */
#include "EffectClassFactory.h"

#include "EffectColorMixing.h"
#include "EffectCurveForRGB.h"
#include "EffectCurveForSingle.h"
#include "EffectForMatrix.h"
#include "EffectGradientForRGB.h"
#include "EffectGradientForSingle.h"
#include "EffectStaticForRGB.h"
#include "EffectStaticForSingle.h"

namespace zuvaro::dmx {

namespace {
// Gives every constructor the same plain function signature, which a table of pointers needs.
template <class T>
Effect* New(DMXObj* owner) {
    return new T(owner);
}

struct Maker {
    const char* class_name;
    Effect* (*make)(DMXObj*);
};

constexpr Maker kMakers[] = {
    {EffectStaticForRGB::kClassName, &New<EffectStaticForRGB>},
    {EffectGradientForRGB::kClassName, &New<EffectGradientForRGB>},
    {EffectCurveForRGB::kClassName, &New<EffectCurveForRGB>},
    {EffectColorMixing::kClassName, &New<EffectColorMixing>},
    {EffectStaticForSingle::kClassName, &New<EffectStaticForSingle>},
    {EffectGradientForSingle::kClassName, &New<EffectGradientForSingle>},
    {EffectCurveForSingle::kClassName, &New<EffectCurveForSingle>},
    {EffectForMatrix::kClassName, &New<EffectForMatrix>},
};
}  // namespace

// Compares whole names, case included, and returns nullptr when none matches, so callers must test
// the result before using it.
Effect* EffectClassFactory::Make(const std::string& class_name, DMXObj* owner) {
    for (const Maker& m : kMakers)
        if (class_name == m.class_name) return m.make(owner);
    return nullptr;
}

}  // namespace zuvaro::dmx
