#pragma once

namespace zuvaro::dmx {

// Set on the engine player's thread while its tick renders. Edits there come only through
// commands, so what one tick looked up in the model may serve the next ones until a command
// has run.
[[gnu::tls_model("initial-exec")]] extern constinit thread_local bool t_player_tick;

class PlayerTick {
public:
    PlayerTick() { t_player_tick = true; }
    ~PlayerTick() { t_player_tick = false; }
    PlayerTick(const PlayerTick&) = delete;
    PlayerTick& operator=(const PlayerTick&) = delete;
};

}  // namespace zuvaro::dmx
