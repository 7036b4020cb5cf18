/*
 * Searches one universe's occupancy table for free stretches and claims them for new fixtures.
 * FirstFreeChannel and PlanBatch both search through FindRunEnd, then turn its 0-based end slot
 * into a 1-based channel with end - length + 2. Only PlanBatch writes to the table it is given,
 * and no state is kept between calls.
 */
#include "layout/ChannelRangePlanner.h"

#include <QStringList>

#include <algorithm>

int ChannelRangePlanner::FindRunEnd(const OccupancyTable& table, int fromSlot, int length)
{
    if (length < 1 || fromSlot < 0)
        return -1;
    int run = 0;
    for (int slot = fromSlot; slot < kUniverseChannels; ++slot) {
        run = table[slot] == 0 ? run + 1 : 0;
        if (run == length)
            return slot;
    }
    return -1;
}

int ChannelRangePlanner::FirstFreeChannel(const OccupancyTable& table, int length)
{
    const int end = FindRunEnd(table, 0, length);
    // With slots 0 to 2 taken and length 4, the run ends at slot 6, so the result is 6 - 4 + 2 =
    // channel 4.
    return end < 0 ? -1 : end - length + 2;
}

ChannelRangePlanner::Batch ChannelRangePlanner::PlanBatch(OccupancyTable& table, int firstChannel, int length,
                                                          int count)
{
    Batch batch;
    int from = firstChannel - 1;
    if (firstChannel < 1 || length < 1 || count < 1) {
        batch.message = NoRoom;
        return batch;
    }
    for (int k = 0; k < count; ++k) {
        const int end = FindRunEnd(table, from, length);
        if (end < 0) {
            // Only the first fixture can get here: later ones start on checked free slots.
            batch.message = NoRoom;
            return batch;
        }
        for (int slot = end - length + 1; slot <= end; ++slot)
            table[slot] = 1;
        if (batch.count == 0)
            batch.firstChannel = end - length + 2;
        ++batch.count;
        // The next fixture goes right after this one when all its slots are free.
        for (int slot = end + 1; slot <= end + length; ++slot) {
            // Length 100 from channel 401 fills slots 400 to 499, then the look-ahead hits slot
            // 512: the batch returns count 1 and NoMessage, so only the count shows the shortfall.
            if (slot >= kUniverseChannels)
                return batch;
            if (table[slot] != 0) {
                batch.message = ChannelsTaken;
                return batch;
            }
        }
        from = end + 1;
    }
    return batch;
}

int ChannelRangePlanner::ParseFirstChannel(const QString& text)
{
    bool ok = false;
    // Text too large for an int also clears ok and gives 0.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok && value > 0 ? value : 0;
}

QStringList ChannelRangePlanner::FreeChannelTexts(const OccupancyTable& table)
{
    QStringList texts;
    for (int slot = 0; slot < kUniverseChannels; ++slot)
        if (table[slot] == 0)
            texts.append(QString::number(slot + 1));
    return texts;
}

int ChannelRangePlanner::ClampCount(int count) { return std::clamp(count, 1, kUniverseChannels); }
