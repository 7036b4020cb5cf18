#pragma once

#include "kit/KitTrackControl.h"

#include <QImage>
#include <QString>

// The timeline's look: grey grid, the time ruler with its step chosen by zoom, and the
// time texts of frame counts.
class TimelineTrackPaintManager : public KitTrackPaintManager {
public:
    TimelineTrackPaintManager();

    void RefreshMetrics() override;
    void DrawTimeRuler(QPainter& painter, const KitTrackControl& control) override;
    QString GetTickLabel(int frames, QColor& tickColour, int& tickLength) const override;

    // The ruler step in seconds for the control's zoom; ticksPerLabel gets the minor ticks
    // between two labels.
    static double ChooseRulerStep(const KitTrackModel& model, int& ticksPerLabel);
    // "1h 2m 3.48s": the time text of a frame count (25 frames a second).
    static QString FormatFrames(int frames);

    // The pictures drawn where two blocks touch.
    static const QImage& ChainLeftImage();
    static const QImage& ChainRightImage();
};
