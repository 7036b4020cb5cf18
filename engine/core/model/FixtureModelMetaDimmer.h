#pragma once

#include "core/model/FixtureModelMeta.h"

namespace zuvaro::dmx {

// A one-channel group.
class FixtureModelMetaDimmer : public FixtureModelMeta {
public:
    FixtureModelMetaDimmer() : FixtureModelMeta(1, 1, "Single") {}
};

}  // namespace zuvaro::dmx
