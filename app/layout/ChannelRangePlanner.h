#pragma once

#include "layout/PatchRecord.h"

#include <QString>
#include <QStringList>

// Finding room for fixtures in a universe's channel table. A run is a sequence of free
// slots; a taken slot ends it. Channels are 1-based, slots 0-based.
class ChannelRangePlanner {
public:
    enum Message { NoMessage, NoRoom, ChannelsTaken };

    struct Batch {
        int firstChannel = 0;  // of the first placed fixture; 0 when none was placed
        int count = 0;         // fixtures placed
        Message message = NoMessage;
    };

    // The slot where a run of `length` free slots, counted from `fromSlot` on, is complete;
    // -1 when there is none (or the length or the start are out of range).
    static int FindRunEnd(const OccupancyTable& table, int fromSlot, int length);

    // The first channel of the first run that holds `length` channels; -1 when none does.
    static int FirstFreeChannel(const OccupancyTable& table, int length);

    // Places up to `count` fixtures of `length` channels one after another from the first
    // run at or after `firstChannel`, marking their slots taken. Stops at the end of the
    // universe silently, and with ChannelsTaken when the channels after a placed fixture
    // are taken (also after the last one). NoRoom when nothing fits: the table is unchanged.
    static Batch PlanBatch(OccupancyTable& table, int firstChannel, int length, int count);

    // The first channel typed in the form: a positive decimal number, else 0.
    static int ParseFirstChannel(const QString& text);

    // Every free channel, ascending.
    static QStringList FreeChannelTexts(const OccupancyTable& table);

    // The count kept within 1 to 512.
    static int ClampCount(int count);
};
