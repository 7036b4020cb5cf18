#pragma once

#include <QString>

class QWidget;

// Where an effect dialog's block stands on its timeline row, in 40 ms frames: its start
// (the block's position, or the drop position when adding), the limit it may not pass
// (the start of the next block on the row, or the end of the time line) and the length
// asked for (the block's length, or 10 s when adding).
struct EffectRowSpace {
    int startFrames = 0;
    int limitFrames = 0;
    int requestedMs = 10000;
    bool adding = true;

    int RoomFrames() const { return limitFrames - startFrames; }
};

// The 40 ms frame a time in milliseconds lies in, counted exactly as the engine keeps its
// ticks (ms / 40): what the engine gives back in milliseconds turns into the frames it
// holds, none lost to a binary fraction (17400 ms is frame 435, not 434.999...).
int FramesOfMs(double ms);

// The first length of an effect dialog: the length asked for, cut at the room on the row.
int ClampInitialDuration(const EffectRowSpace& space);

// The duration command of the effect dialogs: lets the user pick a length within the room
// on the row. Returns the new length in ms, or durationMs unchanged when cancelled.
int RunDurationCommand(QWidget* parent, const EffectRowSpace& space, int durationMs);

// The length text of the effect dialogs: "1h:", "2m:" and "3" parts where not zero,
// then ".hh" hundredths and "s" ("0.80s", "8s", "1m:s").
QString EffectLengthText(int durationMs);
