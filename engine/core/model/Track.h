#pragma once

#include <map>

namespace zuvaro::dmx {

// The effects linked to one channel group or rectangle: slot number -> effect id,
// walked in ascending slot order.
using Track = std::map<int, int>;

}  // namespace zuvaro::dmx
