#include "QStringPrinter.h"
#include "RecordingEngine.h"

#include <JsonReply.h>
#include <client/UIDataServer.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackControlItem.h>
#include <timeline/TimelineTrackPaintManager.h>

#include "core/effects/EffectStaticForRGB.h"

#include <kit/KitPaint.h>

#include <QDir>
#include <QImage>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <memory>
#include "TestPicture.h"

namespace {

TEST(TimelineTimeText, WritesHoursMinutesAndSeconds)
{
    struct Case {
        int frames;
        const char* text;
    };
    const Case cases[] = {
        {0, ""},         {1, "0.04s"},    {25, "1s"},          {37, "1.48s"},
        {1500, "1m "},   {1525, "1m 1s"}, {90000, "1h "},      {90000 + 2 * 1500 + 87, "1h 2m 3.48s"},
        {1499, "59.96s"}, {3000, "2m "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimelineTrackPaintManager::FormatFrames(c.frames), QString::fromLatin1(c.text)) << c.frames;
}

// A track control of a known width with frames 0..range shown over the track column.
class TimelinePaint : public testing::Test {
protected:
    void SetUp() override
    {
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        engine->Answer("SceneGetEffect", [this](EventData* r) {
            RecordingEngine::Reply(r, std::string(R"({"object":")") + PointerText(&effect) + R"("})");
            return 0;
        });
        track.resize(840, track.Model().headerHeight + 4 * 40 + track.Model().footerHeight);
        track.Model().rowHeight = 40;
        track.SetPaintManager(new TimelineTrackPaintManager);
        track.Model().SetTimeLineRange(0, 9000);
        for (int r = 0; r < 4; ++r) {
            auto item = std::make_unique<TimelineTrackControlItem>(facade);
            items[r] = item.get();
            track.Model().AddRecord(std::make_unique<CReportViewRecord>(QStringLiteral("Par.%1").arg(r + 1),
                                                                        QStringLiteral("RGB"), 0, std::move(item)));
        }
    }
    TimelineTrackBlock* Add(int row, int position, int length, int kind, QColor colour = QColor(255, 255, 255))
    {
        auto* block = new TimelineTrackBlock(facade);
        block->position = position;
        block->length = length;
        block->previewKind = kind;
        block->color = colour;
        block->description = QStringLiteral("1:3:12:0");
        items[row]->Add(block);
        return block;
    }
    // The view spans `frames` frames over the 600-pixel track column.
    void ShowFrames(int frames) { track.Model().SetViewRange(0, frames); }
    QImage Paint() { return track.Snapshot(); }
    static bool Near(QColor a, QColor b, int tolerance = 24)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    zuvaro::dmx::EffectStaticForRGB effect{nullptr};
    TimelineTrackControl track;
    TimelineTrackControlItem* items[4] = {};
};

TEST_F(TimelinePaint, ChoosesTheRulerStepByZoom)
{
    struct Case {
        int frames;  // over 600 pixels
        double step;
        int ticks;
    };
    const Case cases[] = {
        {500, 1.0, 5},   // 30 pixels a second
        {10, 0.04, 5},   // 60 pixels a frame: nothing within 10..50, the closest to 30
        {3000, 3.0, 5},  // 6 pixels a second
        {45000, 60.0, 5},  // 20 pixels a minute
    };
    for (const Case& c : cases) {
        ShowFrames(c.frames);
        int ticks = 0;
        EXPECT_DOUBLE_EQ(TimelineTrackPaintManager::ChooseRulerStep(track.Model(), ticks), c.step) << c.frames;
        EXPECT_EQ(ticks, c.ticks) << c.frames;
    }
}

TEST_F(TimelinePaint, LabelsEveryFifthSecondAtThirtyPixelsASecond)
{
    ShowFrames(500);  // 1.2 pixels a frame, 30 a second
    const QImage image = Paint();
    const KitTrackModel& m = track.Model();
    const int top = 10;
    const int bottom = m.headerHeight - 5;  // above the ticks
    auto inkAround = [&](int frame) {
        const int x = m.PositionToTrack(frame);
        int dark = 0;
        for (int dx = -8; dx <= 8; ++dx)
            for (int y = top; y < bottom; ++y)
                dark += qGray(image.pixel(x + dx, y)) < 90;
        return dark;
    };
    // The band is grey; labels stand at 5 s and 10 s, none at 0 (empty) or between.
    EXPECT_EQ(image.pixelColor(m.PositionToTrack(40), top + 3), QColor(166, 166, 166));
    EXPECT_GT(inkAround(125), 0);
    EXPECT_GT(inkAround(250), 0);
    EXPECT_EQ(inkAround(0), 0);
    EXPECT_EQ(inkAround(50), 0);
    EXPECT_EQ(inkAround(175), 0);
    // Ticks every second.
    for (int frame : {25, 50, 125})
        EXPECT_LT(qGray(image.pixel(m.PositionToTrack(frame), m.headerHeight - 2)), 60) << frame;
    EXPECT_GT(qGray(image.pixel(m.PositionToTrack(37), m.headerHeight - 2)), 100);
}

// A time line that ends at the right edge of the view ends with a label: it is shown
// whole, inside the band, as are the labels beside it.
TEST_F(TimelinePaint, TheLastLabelStaysWholeInsideTheBand)
{
    track.Model().SetTimeLineRange(0, 1500);
    ShowFrames(1500);  // 1-second ticks, a label every 5 s, "1m " at the right edge
    const QImage image = Paint();
    const KitTrackModel& m = track.Model();
    const int top = 10;
    const int bottom = m.headerHeight - 5;  // above the ticks
    const int bandRight = m.ColumnRect(2).right() + 1 - 7;
    // The columns with ink in the label rows between two x.
    auto inkColumns = [&](int x0, int x1) {
        std::vector<int> columns;
        for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x)
            for (int y = top; y < bottom; ++y)
                if (qGray(image.pixel(x, y)) < 90) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    const int previous = m.PositionToTrack(1375);  // "55s"
    ASSERT_FALSE(inkColumns(previous - 16, previous + 16).empty());
    const std::vector<int> last = inkColumns(previous + 16, image.width());
    ASSERT_FALSE(last.empty());
    EXPECT_LT(last.back(), bandRight);
    const int width = QFontMetrics(track.font()).tightBoundingRect(QStringLiteral("1m")).width();
    EXPECT_GE(last.back() - last.front() + 1, width - 2);
    EXPECT_TRUE(KeepTestPicture(image, "timeline-ruler-end.png"));
}

TEST_F(TimelinePaint, PaintsEachPreviewKind)
{
    ShowFrames(600);  // one pixel a frame: frame f at x = 240 + f
    effect.prev_r = 0;
    effect.prev_g = 0;
    effect.prev_b = 0;
    TimelineTrackBlock* stat = Add(0, 100, 200, TimelineTrackBlock::StaticRgb, QColor(0, 0, 255));
    stat->fadeFraction = 0.5;
    stat->previewBlue = 255;
    TimelineTrackBlock* gradient = Add(1, 0, 400, TimelineTrackBlock::Gradient);
    gradient->SetGradient({255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 1000, 4000});
    TimelineTrackBlock* curve = Add(2, 20, 80, TimelineTrackBlock::Curve, QColor(255, 255, 255));  // off the cursor
    Add(2, 100, 100, TimelineTrackBlock::ColorMixing);  // touches the curve block
    Add(2, 201, 100, TimelineTrackBlock::Matrix);      // one frame apart
    TimelineTrackBlock* bare = Add(3, 50, 100, 4);
    bare->caption = QStringLiteral("Bare");
    const QImage image = Paint();
    const KitTrackModel& m = track.Model();
    auto at = [&](int frame, int row, int dy = 0) {
        const QRect cell = m.CellRect(row, 2);
        return image.pixelColor(m.PositionToTrack(frame), cell.center().y() + dy);
    };

    // Static: block colour on the right half, ramp on the left, fade line in the middle.
    EXPECT_EQ(at(250, 0), QColor(0, 0, 255));
    EXPECT_EQ(at(200, 0), QColor(0, 0, 0));
    EXPECT_EQ(at(101, 0, -stat->rect.height() / 2 + 2), QColor(66, 128, 128));  // the triangle
    EXPECT_TRUE(Near(at(190, 0, 10), QColor(0, 0, 230), 40)) << at(190, 0, 10).name().toStdString();

    // Gradient: red to green over the first quarter, green to blue over the rest.
    EXPECT_TRUE(Near(at(4, 1), QColor(255, 0, 0))) << at(4, 1).name().toStdString();
    EXPECT_TRUE(Near(at(100, 1), QColor(0, 255, 0))) << at(100, 1).name().toStdString();
    EXPECT_TRUE(Near(at(398, 1), QColor(0, 0, 255))) << at(398, 1).name().toStdString();
    EXPECT_TRUE(Near(at(250, 1), QColor(0, 128, 128), 40)) << at(250, 1).name().toStdString();

    // Curve: white with a small red wave in its first 14 pixels, from the middle up to the
    // top, down to the bottom and back to the middle; plain blocks white with a black
    // right edge.
    auto redIn = [&](int x0, int x1, int y0, int y1) {
        int red = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y) {
                const QColor c = image.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 150;
            }
        return red;
    };
    const QRect wave = curve->rect;
    const int left = wave.left();
    const int mid = wave.top() + (wave.bottom() + 1 - wave.top()) / 2;
    EXPECT_GT(redIn(left, left + 15, wave.top(), wave.bottom() + 1), 20);
    EXPECT_EQ(redIn(left + 16, wave.right() + 1, wave.top(), wave.bottom() + 1), 0);
    EXPECT_GT(redIn(left + 2, left + 7, wave.top(), wave.top() + 3), 0);           // up to the top
    EXPECT_GT(redIn(left + 7, left + 12, wave.bottom() - 2, wave.bottom() + 1), 0);  // down to the bottom
    EXPECT_GT(redIn(left, left + 3, mid - 2, mid + 3), 0);                          // starts in the middle
    EXPECT_GT(redIn(left + 12, left + 15, mid - 2, mid + 3), 0);                    // and ends there
    EXPECT_EQ(at(150, 2), QColor(255, 255, 255));
    EXPECT_EQ(at(199, 2, -10), QColor(0, 0, 0));
    // A chain where curve and colour mixing touch, none at the one-frame gap.
    auto inkNear = [&](int frame) {
        int dark = 0;
        for (int dx = 0; dx < 8; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                dark += qGray(image.pixel(m.PositionToTrack(frame) + dx, m.CellRect(2, 2).center().y() + dy)) < 100;
        return dark;
    };
    EXPECT_GT(inkNear(100), 4);
    EXPECT_EQ(inkNear(201), 0);

    // Kind 4: nothing but its caption on the row's background.
    EXPECT_EQ(at(55, 3, -12), image.pixelColor(m.PositionToTrack(40), m.CellRect(3, 2).center().y() - 12));

    EXPECT_TRUE(KeepTestPicture(image, "timeline-blocks.png"));
}

TEST_F(TimelinePaint, FadeHandleSitsAtTheFadePoint)
{
    ShowFrames(600);
    TimelineTrackBlock* block = Add(0, 100, 200, TimelineTrackBlock::StaticRgb, QColor(255, 0, 0));
    struct Case {
        double fraction;
        int left;  // -1: no handle
    };
    for (const Case& c : {Case{0.5, 240 + 200 - 3}, Case{0.1, 240 + 120 - 3}, Case{0.0, -1}}) {
        block->fadeFraction = c.fraction;
        Paint();
        const QRect handle = block->GetFadeHandleRect();
        if (c.left < 0) {
            EXPECT_TRUE(handle.isEmpty());
            EXPECT_EQ(handle.left(), 0);
        } else {
            EXPECT_EQ(handle.left(), c.left) << c.fraction;
            EXPECT_EQ(handle.width(), 6);
        }
    }
}

// A caption stands out from the block under it, whatever the block's colour or preview,
// locked or not: measured on the painted pixels, the text's colour against the colour most
// of its box shows.
TEST_F(TimelinePaint, CaptionsAreReadableOnEveryBlock)
{
    ShowFrames(600);  // one pixel a frame
    struct Case {
        const char* name;
        int kind;
        QColor colour;
        bool gradient;  // black to white across the caption
    };
    const Case cases[] = {
        {"Static", TimelineTrackBlock::StaticRgb, QColor(255, 0, 0), false},
        {"Static", TimelineTrackBlock::StaticRgb, QColor(150, 0, 0), false},
        {"Static", TimelineTrackBlock::StaticRgb, QColor(0, 0, 255), false},
        {"Static", TimelineTrackBlock::StaticRgb, QColor(255, 255, 0), false},
        {"Static", TimelineTrackBlock::StaticRgb, QColor(128, 128, 128), false},
        {"Single", TimelineTrackBlock::StaticSingle, QColor(255, 255, 255), false},
        {"Curve", TimelineTrackBlock::Curve, QColor(20, 20, 20), false},
        {"Gradient", TimelineTrackBlock::Gradient, QColor(255, 255, 255), true},
    };
    effect.prev_r = effect.prev_g = effect.prev_b = 0;
    for (const bool locked : {false, true}) {
        for (const Case& c : cases) {
            TimelineTrackBlock* block = Add(0, 100, 300, c.kind, c.colour);
            block->fadeFraction = 0;
            if (c.gradient)
                block->SetGradient({0, 255}, {0, 255}, {0, 255}, {0, 1000});
            block->locked = locked;
            const QImage bare = Paint();
            block->caption = QString::fromLatin1(c.name);
            const QImage image = Paint();
            const QRect ink = QFontMetrics(track.font()).boundingRect(block->rect.adjusted(4, 0, -4, 0),
                                                                       Qt::AlignCenter | Qt::TextSingleLine, block->caption);
            // The box's usual colour: the middle of its pixels by luminance.
            std::vector<QColor> box;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    box.push_back(image.pixelColor(x, y));
            std::sort(box.begin(), box.end(), [](const QColor& a, const QColor& b) {
                return KitPaint::Luminance(a) < KitPaint::Luminance(b);
            });
            const QColor usual = box[box.size() / 2];
            // The text: of the pixels the caption changed, the one farthest from that colour.
            double contrast = 1;
            int changed = 0;
            for (int y = ink.top(); y <= ink.bottom(); ++y)
                for (int x = ink.left(); x <= ink.right(); ++x)
                    if (image.pixel(x, y) != bare.pixel(x, y)) {
                        ++changed;
                        contrast = std::max(contrast, KitPaint::ContrastRatio(image.pixelColor(x, y), usual));
                    }
            const std::string what = std::string(c.name) + " " + c.colour.name().toStdString() + (locked ? " locked" : "");
            EXPECT_GT(changed, 10) << what;
            EXPECT_GE(contrast, locked ? 3.0 : 4.5) << what;
            items[0]->Remove(block);
        }
    }
    // On a deep blue block white text stands out well: the block's own colour stays around
    // it. On pure red neither black nor white does (5.3 and 4.0 to 1), so the text gets a
    // light plate; the block keeps its red around the plate.
    TimelineTrackBlock* blue = Add(0, 0, 250, TimelineTrackBlock::StaticRgb, QColor(0, 0, 255));
    TimelineTrackBlock* red = Add(1, 300, 250, TimelineTrackBlock::StaticRgb, QColor(255, 0, 0));
    for (TimelineTrackBlock* block : {blue, red}) {
        block->fadeFraction = 0;
        block->caption = QStringLiteral("Static");
    }
    const QImage image = Paint();
    auto besideText = [&](TimelineTrackBlock* block) {
        const QRect ink = QFontMetrics(track.font()).boundingRect(block->rect.adjusted(4, 0, -4, 0),
                                                                   Qt::AlignCenter | Qt::TextSingleLine, block->caption);
        return image.pixelColor(ink.left() - 1, ink.center().y());
    };
    EXPECT_EQ(besideText(blue), QColor(0, 0, 255));
    EXPECT_GT(KitPaint::Luminance(besideText(red)), 0.5);
    EXPECT_EQ(image.pixelColor(red->rect.left() + 3, red->rect.center().y()), QColor(255, 0, 0));
    EXPECT_TRUE(KeepTestPicture(image, "timeline-captions.png"));
}

}  // namespace
