#include "timeline/EffectDuration.h"

#include "timeline/CDurationDialogV2.h"

#include <algorithm>

int ClampInitialDuration(const EffectRowSpace& space)
{
    return std::min(space.requestedMs, space.RoomFrames() * 40);
}

int RunDurationCommand(QWidget* parent, const EffectRowSpace& space, int durationMs)
{
    const int available = space.RoomFrames();
    CDurationDialogV2 dialog(parent);
    dialog.m_maxFrames = available;
    dialog.m_frames = std::min(available, std::max(durationMs / 40, dialog.m_minFrames));
    if (dialog.exec() != QDialog::Accepted)
        return durationMs;
    return dialog.m_frames * 40;
}

QString EffectLengthText(int durationMs)
{
    const double s = durationMs / 1000.0;
    const int whole = int(s);
    const int hours = int(s / 3600);
    const int minutes = whole / 60 - hours * 60;
    const int seconds = whole % 60;
    const int hundredths = int(s * 100) % 100;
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
