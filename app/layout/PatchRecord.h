#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The channels of one universe: 0 free, 1 taken, indexed by address - 1.
constexpr int kUniverseChannels = 512;
using OccupancyTable = std::array<int, kUniverseChannels>;
// Fixture ids in slots filled from the front; -1 marks a free slot.
using FixtureIdSlots = std::array<int, kUniverseChannels>;

inline OccupancyTable EmptyOccupancy()
{
    OccupancyTable table;
    table.fill(0);
    return table;
}
inline FixtureIdSlots EmptyIdSlots()
{
    FixtureIdSlots ids;
    ids.fill(-1);
    return ids;
}
// Puts the id into the first free slot; false when every slot is used.
inline bool PutIdInFirstFreeSlot(FixtureIdSlots& ids, int id)
{
    for (int& slot : ids) {
        if (slot == -1) {
            slot = id;
            return true;
        }
    }
    return false;
}

// What the patch grid draws of one fixture of the shown universe.
struct PatchRecord {
    static constexpr uint32_t kNoDevice = 0xFFFFFFFFu;

    int fixtureId = -1;
    int first = 0;  // first channel index (address - 1)
    int last = 0;   // last channel index, inclusive
    int modelId = -1;
    uint32_t deviceUuid = kNoDevice;
    QString modelName;

    int Length() const { return last - first + 1; }
    bool HasDevice() const { return deviceUuid != kNoDevice; }
};
