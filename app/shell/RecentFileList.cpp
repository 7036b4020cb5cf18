/*
 * Keeps the recent projects in memory, with Add and LoadFrom holding the list free of empty and
 * repeated paths, and SaveTo carrying the result back to the settings.
 */
#include "shell/RecentFileList.h"

#include "shell/AppSettings.h"

#include <algorithm>

void RecentFileList::Add(const std::string& path) {
    if (path.empty()) return;
    entries.erase(std::remove(entries.begin(), entries.end(), path), entries.end());
    entries.insert(entries.begin(), path);
    if (entries.size() > static_cast<size_t>(kCapacity)) entries.resize(kCapacity);
}

bool RecentFileList::Remove(const std::string& path) {
    auto it = std::find(entries.begin(), entries.end(), path);
    if (it == entries.end()) return false;
    entries.erase(it);
    return true;
}

void RecentFileList::RemoveAt(int index) {
    if (index >= 0 && index < Size()) entries.erase(entries.begin() + index);
}

std::string RecentFileList::Entry(int index) const {
    if (index < 0 || index >= Size()) return std::string();
    return entries[static_cast<size_t>(index)];
}

int RecentFileList::IndexOfCommand(int commandId) {
    if (commandId < kFirstCommand || commandId > kLastCommand) return -1;
    // 57619 gives index 3; 57620 gives 4, which is past the last slot and so falls back to entry
    // 0.
    int index = commandId - kFirstCommand;
    return index < kCapacity ? index : 0;
}

void RecentFileList::LoadFrom(const AppSettings& settings) {
    entries.clear();
    for (int n = 1; n <= kCapacity; ++n) {
        std::string path = settings.RecentFile(n);
        // Skipped values leave no gap: stored as "a", "", "a", "b", the list becomes "a", "b".
        if (!path.empty() && std::find(entries.begin(), entries.end(), path) == entries.end())
            entries.push_back(path);
    }
}

bool RecentFileList::SaveTo(AppSettings& settings) const {
    // Every slot is written, so a shortened list also blanks the values it no longer fills.
    for (int n = 1; n <= kCapacity; ++n) settings.SetRecentFile(n, Entry(n - 1));
    return settings.Save();
}
