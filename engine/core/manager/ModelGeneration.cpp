/*
 * Draws numbers for all engines from one counter under one mutex, so no value is handed out twice.
 */
#include "core/manager/ModelGeneration.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace zuvaro::dmx {
namespace {

std::mutex g_mutex;
std::unordered_map<const DmxMng*, uint64_t> g_generations;
uint64_t g_last = 0;

}  // namespace

uint64_t ModelGeneration(const DmxMng* mng) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto [it, added] = g_generations.try_emplace(mng, 0);
    // First query: the engine gets a fresh number, so one created at a forgotten address never
    // inherits the old value.
    if (added) it->second = ++g_last;
    return it->second;
}

void ModelChanged(const DmxMng* mng) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_generations[mng] = ++g_last;
}

void ForgetModelGeneration(const DmxMng* mng) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_generations.erase(mng);
}

}  // namespace zuvaro::dmx
