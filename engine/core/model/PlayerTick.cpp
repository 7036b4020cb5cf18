/*
 * Gives each thread its own flag, false until a PlayerTick sets it.
 */
#include "core/model/PlayerTick.h"

namespace zuvaro::dmx {

[[gnu::tls_model("initial-exec")]] constinit thread_local bool t_player_tick = false;

}  // namespace zuvaro::dmx
