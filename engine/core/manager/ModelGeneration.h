#pragma once

#include <cstdint>

class DmxMng;

// A number per engine that changes with every command and whenever ModelChanged is
// called, never the same for two engines (nor for one made where another one was). The
// engine player's thread keeps what it looked up in the model while it holds.
namespace zuvaro::dmx {

uint64_t ModelGeneration(const DmxMng* mng);
// Every command calls it before and after it runs; edits made outside a command (under
// the engine lock) while the engine's player plays call it too.
void ModelChanged(const DmxMng* mng);
// The engine is gone.
void ForgetModelGeneration(const DmxMng* mng);

}  // namespace zuvaro::dmx
