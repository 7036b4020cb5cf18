#pragma once

#include "core/model/FlatMap.h"

namespace zuvaro::dmx {

// The effects linked to one channel group or rectangle: slot number -> effect id,
// walked in ascending slot order. One sorted array of pairs: a track holds a few
// entries, links are added after its last slot nearly always, and a large show holds
// millions of them, each of which a tree would allocate on its own.
using Track = FlatMap<int>;

}  // namespace zuvaro::dmx
