/*
 * Turns a class-name text into a new effect by searching a fixed table that pairs each class's own
 * kClassName with a function that constructs it. Make goes through the rows in order and calls the
 * function of the first exact match. A further effect class can be made here only once it has a
 * row in the table.
 */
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
// Each instantiation has the same plain function type whatever T is, which lets one table hold the
// makers of unrelated constructors.
template <class T>
Effect* New(DMXObj* owner) {
    return new T(owner);
}

struct Maker {
    const char* class_name;
    Effect* (*make)(DMXObj*);
};

// The rows use the same constants that the classes write as "class_name" in ToJson, so a written
// effect finds its class again.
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

Effect* EffectClassFactory::Make(const std::string& class_name, DMXObj* owner) {
    for (const Maker& m : kMakers)
        if (class_name == m.class_name) return m.make(owner);
    return nullptr;
}

}  // namespace zuvaro::dmx
