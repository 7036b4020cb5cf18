#pragma once

#include <string>
#include <vector>

class AppSettings;

// The recently opened projects, most recent first, at most four. The list lives in the
// settings file under "recentFile" 1 to 4, which the start guide reads as well.
class RecentFileList {
public:
    static constexpr int kCapacity = 4;
    // The recent-file commands of the application menu.
    static constexpr int kFirstCommand = 57616;
    static constexpr int kLastCommand = 57631;

    // Puts the path first; an equal entry moves up instead of doubling, the oldest
    // entry falls off beyond the capacity. An empty path changes nothing.
    void Add(const std::string& path);
    // Removes the first entry equal to the path; false when there is none.
    bool Remove(const std::string& path);
    void RemoveAt(int index);

    int Size() const { return static_cast<int>(entries.size()); }
    // Entry index (0 = most recent); "" for a free entry.
    std::string Entry(int index) const;

    // Entry index of a recent-file command: the first four commands name entries 0 to 3,
    // the rest of the range entry 0; -1 outside the range.
    static int IndexOfCommand(int commandId);

    // Takes the non-empty values of "recentFile" 1 to 4, in that order.
    void LoadFrom(const AppSettings& settings);
    // Sets "recentFile" 1 to 4 (empty text for a free entry) and saves the settings file.
    bool SaveTo(AppSettings& settings) const;

private:
    std::vector<std::string> entries;
};
