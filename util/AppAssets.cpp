/*
 * Keeps one asset table for the whole process behind a lock, so a lookup never meets a
 * half-replaced table; both are made on first use, which lets other static initialisers register
 * assets.
 */
#include "AppAssets.h"

#include <mutex>
#include <vector>

namespace {

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

// Use the result only while TableLock is held.
std::vector<AppAsset>& Table() {
    static std::vector<AppAsset> table;
    return table;
}

}  // namespace

void AppAssets::Register(const AppAsset* table, size_t count) {
    std::lock_guard<std::mutex> guard(TableLock());
    if (table == nullptr) count = 0;
    Table().assign(table, table + count);
}

bool AppAssets::Find(int id, const unsigned char*& data, size_t& size) {
    std::lock_guard<std::mutex> guard(TableLock());
    for (const AppAsset& asset : Table()) {
        if (asset.id != id) continue;
        data = static_cast<const unsigned char*>(asset.data);
        // An entry without data is still found, with size 0 whatever it states.
        size = asset.data != nullptr ? asset.size : 0;
        return true;
    }
    return false;
}
