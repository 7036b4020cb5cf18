/*
 * Draws the timeline's time ruler and turns frame counts into time texts at 25 frames a second.
 * DrawTimeRuler asks ChooseRulerStep for a tick distance that suits the zoom, walks the ticks in
 * view and takes each label from GetTickLabel, which hands the work to FormatFrames. The colours
 * are set by RefreshMetrics, which the constructor runs so that they are there before the first
 * paint. The chain pictures stand apart from this: they are loaded on first request and then
 * shared.
 */
#include "timeline/TimelineTrackPaintManager.h"

#include "kit/KitResources.h"

#include <QPainter>
#include <QIcon>

#include <cmath>
#include <cstdlib>

namespace {

// 3600 s × 25 frames = 90000, and 60 s × 25 = 1500.
constexpr int kFramesPerHour = 90000;
constexpr int kFramesPerMinute = 1500;

struct RulerStep {
    double seconds;
    int ticksPerLabel;
};
// Ordered from fine to coarse, because ChooseRulerStep takes the first step that fits. Each step
// is a whole number of frames: 0.04 s is 1 frame, 0.2 s is 5.
constexpr RulerStep kSteps[] = {{0.04, 5}, {0.08, 5}, {0.2, 5}, {1, 5}, {3, 5}, {10, 6}, {60, 5}, {180, 5}, {600, 6}};

QImage LoadChain(const char* name)
{
    KitResources::Init();
    const QIcon icon(QStringLiteral(":/kit/res/icons/%1.svg").arg(QLatin1String(name)));
    return icon.pixmap(QSize(8, 14)).toImage();
}

}  // namespace

TimelineTrackPaintManager::TimelineTrackPaintManager()
{
    // A virtual call in a constructor does not reach an override in a derived class; the qualified
    // name makes that plain.
    TimelineTrackPaintManager::RefreshMetrics();
}

void TimelineTrackPaintManager::RefreshMetrics()
{
    gridColor = QColor(193, 193, 193);
    headerColor = QColor(166, 166, 166);
    captionColor = QColor(210, 210, 210);
    textColor = QColor(0, 0, 0);
    // Read by index: DrawTimeRuler fills its band with entry 1, so the order matters.
    trackColors = {QColor(166, 166, 166), QColor(166, 166, 166), QColor(178, 178, 178), QColor(178, 178, 178),
                   QColor(96, 96, 96),    QColor(146, 146, 146), QColor(210, 210, 210), QColor(190, 190, 190),
                   QColor(70, 70, 70),    QColor(217, 217, 217)};
}

// Units that are zero are left out: 91587 frames are 1 h (90000), 1 m (1500) and 87 frames, giving
// "1h 1m 3.48s". Zero frames give an empty text, so DrawTimeRuler marks that tick without a label.
QString TimelineTrackPaintManager::FormatFrames(int frames)
{
    const int h = frames / kFramesPerHour;
    int rest = frames - h * kFramesPerHour;
    const int m = rest / kFramesPerMinute;
    rest -= m * kFramesPerMinute;
    const float s = float(rest) / 25.0f;
    QString text;
    if (h != 0)
        text += QStringLiteral("%1h ").arg(h);
    if (m != 0)
        text += QStringLiteral("%1m ").arg(m);
    if (s != 0) {
        if (s == float(int(s)))
            text += QStringLiteral("%1s").arg(int(s));
        else
            text += QString::asprintf("%.2fs", double(s));
    }
    return text;
}

// Leaves colour and length as they came in, so the caller's defaults decide how the tick looks.
QString TimelineTrackPaintManager::GetTickLabel(int frames, QColor&, int&) const { return FormatFrames(frames); }

// Takes the first step whose ticks lie 10 to 50 pixels apart. With 2 pixels a frame, 0.04 s gives
// 2 and 0.08 s gives 4, so 0.2 s with 10 is chosen. If none fits, the step nearest to 30 pixels
// wins, and on a tie the finer one.
double TimelineTrackPaintManager::ChooseRulerStep(const KitTrackModel& model, int& ticksPerLabel)
{
    const RulerStep* chosen = nullptr;
    const RulerStep* closest = nullptr;
    int closestDistance = 0;
    for (const RulerStep& step : kSteps) {
        const int width = model.PositionToTrack(int(step.seconds * 25.0)) - model.PositionToTrack(0);
        if (width >= 10 && width <= 50) {
            chosen = &step;
            break;
        }
        const int distance = std::abs(width - 30);
        if (!closest || distance < closestDistance) {
            closest = &step;
            closestDistance = distance;
        }
    }
    if (!chosen)
        chosen = closest;
    ticksPerLabel = chosen->ticksPerLabel;
    return chosen->seconds;
}

void TimelineTrackPaintManager::DrawTimeRuler(QPainter& painter, const KitTrackControl& control)
{
    const KitTrackModel& model = control.Model();
    const QRect track = model.ColumnRect(2);
    const int left = track.left() + 7;
    const int right = track.right() + 1 - 7;
    const int top = model.TimeHeaderRect().top() + 10;
    const int bottom = model.RowsRect().top();
    painter.fillRect(QRect(left, top, right - left, bottom - top), trackColors[1]);

    int ticksPerLabel = 5;
    const double step = ChooseRulerStep(model, ticksPerLabel);
    // At least one frame, as the step is a divisor below and also moves the loops forward.
    const int stepFrames = std::max(1, int(step * 25.0));
    const int labelFrames = stepFrames * ticksPerLabel;
    painter.setFont(control.font());
    const QFontMetrics metrics(control.font());

    // Only the stretch that can be seen (20 pixels either side) is walked.
    const int firstVisible = std::max(model.TimeLineMin(), model.TrackToPosition(track.left() - 20) - stepFrames);
    long long first = (firstVisible / stepFrames) * stepFrames;
    if (first < model.TimeLineMin())
        first += stepFrames;
    // Labels keep a gap between them: where the widest of those in view would run into the
    // next, only every n-th label (counted from the time line's start) is written.
    constexpr int kLabelGap = 6;
    int widest = 0;
    // Rounds up to the first label position: from 150 with a label every 125 frames, 274 / 125
    // gives 2, so it starts at 250.
    for (long long p = (first + labelFrames - 1) / labelFrames * labelFrames; p <= model.TimeLineMax(); p += labelFrames) {
        if (model.PositionToTrack(int(p)) > track.right() + 20)
            break;
        QColor colour;
        int length = 8;
        widest = std::max(widest, metrics.horizontalAdvance(GetTickLabel(int(p), colour, length)));
    }
    const int labelSpacing = std::max(1, model.PositionToTrack(labelFrames) - model.PositionToTrack(0));
    // Rounds up to whole label distances: a widest text of 70 plus the gap of 6 at a spacing of 50
    // gives 125 / 50 = 2, so every second label is written.
    const long long labelEvery = labelFrames * ((widest + kLabelGap + labelSpacing - 1) / labelSpacing);
    const QRect clip = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : control.rect();
    // A label waits until the next one is known: where two would run into each other the
    // later one is left out, unless it is the one pushed inside the band's right end.
    QRect pendingBox;
    QString pending;
    auto writePending = [&] {
        if (!pending.isEmpty() && pendingBox.intersects(clip)) {
            painter.setPen(QColor(0, 0, 0));
            painter.drawText(pendingBox, Qt::AlignVCenter | Qt::TextSingleLine, pending);
        }
        pending.clear();
    };
    for (long long p = first; p <= model.TimeLineMax(); p += stepFrames) {
        const int x = model.PositionToTrack(int(p));
        if (x > track.right() + 20)
            break;
        if (x < track.left() - 20)
            continue;
        QColor colour(35, 35, 35);
        int length = 8;
        if (p % labelFrames != 0) {
            painter.fillRect(QRect(x, bottom - 4, 1, 8), colour);
            continue;
        }
        const QString label = p % labelEvery == 0 ? GetTickLabel(int(p), colour, length) : QString();
        // A length of 8 starts 4 pixels above the rows and is 16 high, so the mark reaches 12
        // pixels into them.
        painter.fillRect(QRect(x, bottom - std::min(length, 4), 1, 2 * length), colour);
        if (label.isEmpty())
            continue;
        const int w = metrics.horizontalAdvance(label);
        // Centred on its tick, but pushed inside the band at either end so it shows whole.
        const int labelLeft = std::max(left, std::min(x - w / 2, right - w));
        const QRect box(labelLeft, top, w, bottom - top);
        if (!pending.isEmpty() && box.left() < pendingBox.right() + 1 + kLabelGap) {
            if (x - w / 2 <= right - w)
                continue;
            pending.clear();
        }
        writePending();
        pending = label;
        pendingBox = box;
    }
    // The loop leaves its last label pending, so it is written here.
    writePending();
}

const QImage& TimelineTrackPaintManager::ChainLeftImage()
{
    static const QImage image = LoadChain("chain-left");
    return image;
}

const QImage& TimelineTrackPaintManager::ChainRightImage()
{
    static const QImage image = LoadChain("chain-right");
    return image;
}
