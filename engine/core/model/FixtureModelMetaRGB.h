#pragma once

#include "core/model/FixtureModelMeta.h"

namespace zuvaro::dmx {

// A three-channel group: red, green, blue.
class FixtureModelMetaRGB : public FixtureModelMeta {
public:
    FixtureModelMetaRGB() : FixtureModelMeta(3, 3, "RGB") {}
};

}  // namespace zuvaro::dmx
