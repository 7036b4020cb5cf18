/*
 * Converts milliseconds to 40 ms frames, keeps an effect's length within the room on its row and
 * writes that length as text for the dialogs.
 */
#include "timeline/EffectDuration.h"

#include "timeline/CDurationDialogV2.h"

#include <algorithm>
#include <cmath>

int FramesOfMs(double ms)
{
    // ms / 40.0 of a whole number of milliseconds is exact whenever it is a whole number.
    return static_cast<int>(std::floor(ms / 40.0));
}

// With 100 free frames, a request of 10000 ms is cut to 4000 ms.
int ClampInitialDuration(const EffectRowSpace& space)
{
    return std::min(space.requestedMs, space.RoomFrames() * 40);
}

int RunDurationCommand(QWidget* parent, const EffectRowSpace& space, int durationMs)
{
    const int available = space.RoomFrames();
    CDurationDialogV2 dialog(parent);
    dialog.m_maxFrames = available;
    // Raised to the dialog's minimum first and capped at the room last, so the room wins when it
    // is the smaller.
    dialog.m_frames = std::min(available, std::max(durationMs / 40, dialog.m_minFrames));
    if (dialog.exec() != QDialog::Accepted)
        return durationMs;
    return dialog.m_frames * 40;
}

QString EffectLengthText(int durationMs)
{
    // Whole milliseconds: 17400 ms reads 17.40, not the 17.39 of a binary fraction.
    const int whole = durationMs / 1000;
    // 3725400 ms gives whole 3725, hours 1, minutes 62 - 60 = 2, seconds 5 and hundredths 40:
    // "1h:2m:5.40s".
    const int hours = whole / 3600;
    const int minutes = whole / 60 - hours * 60;
    const int seconds = whole % 60;
    const int hundredths = durationMs % 1000 / 10;
    QString text;
    if (hours != 0)
        text += QStringLiteral("%1h:").arg(hours);
    if (minutes != 0)
        text += QStringLiteral("%1m:").arg(minutes);
    if (seconds != 0)
        text += QString::number(seconds);
    if (hundredths != 0) {
        if (seconds == 0)
            text += QLatin1Char('0');
        text += QStringLiteral(".%1s").arg(hundredths, 2, 10, QLatin1Char('0'));
    } else {
        text += QLatin1Char('s');
    }
    return text;
}
