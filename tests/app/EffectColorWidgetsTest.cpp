// The colour helpers and controls of the effect dialogs, and the duration dialog.
#include "client/LanguageTexts.h"
#include "timeline/CDIB.h"
#include "timeline/CDurationDialogV2.h"
#include "timeline/ColorHsv.h"
#include "timeline/ColorWheel.h"
#include "timeline/CZuColorPageForSingle.h"
#include "timeline/CZuColorSingle.h"
#include "timeline/EffectDuration.h"
#include "timeline/StepSpin.h"
#include "ToldMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>
#include "TestPicture.h"

// Hue is in degrees, saturation and value run from 0 to 255. For (10,20,30) the value is the
// largest component, 30, the saturation is 20 x 255 / 30 = 170, and the hue is 240 - 30 = 210.
TEST(ColorHsv, ConversionsTruncateAsTheDialogsShowThem)
{
    struct Case {
        Rgb rgb;
        Hsv hsv;
    };
    // Grey has no hue, so hue and saturation are both expected as 0. Magenta comes out at -60
    // degrees by the usual formula and must be wrapped to 300.
    const Case toHsv[] = {
        {{255, 0, 0}, {0, 255, 255}}, {{0, 0, 255}, {240, 255, 255}}, {{128, 128, 128}, {0, 0, 128}},
        {{255, 0, 255}, {300, 255, 255}}, {{10, 20, 30}, {210, 170, 30}},
    };
    for (const Case& c : toHsv)
        EXPECT_EQ(RgbToHsv(c.rgb), c.hsv) << c.rgb.r << "," << c.rgb.g << "," << c.rgb.b;
    // At saturation 0 the value goes into all three components. With saturation 128 and value 255
    // the two lower components are 255 - 128 = 127.
    const Case toRgb[] = {
        {{0, 255, 0}, {120, 255, 255}}, {{255, 0, 255}, {300, 255, 255}}, {{77, 77, 77}, {0, 0, 77}},
        {{255, 0, 0}, {0, 255, 255}}, {{255, 127, 127}, {0, 128, 255}},
    };
    for (const Case& c : toRgb)
        EXPECT_EQ(HsvToRgb(c.hsv), c.rgb) << c.hsv.h << "," << c.hsv.s << "," << c.hsv.v;
    EXPECT_EQ(PointDistance(0, 0, 3, 4), 5);
    // The first candidate (upward, or toward larger x) unless it is too far from an end.
    EXPECT_EQ(PointAlongLine(5, 10, 0, 0, 0, 20), QPoint(0, 5));
    EXPECT_EQ(PointAlongLine(5, 20, 0, 0, 20, 0), QPoint(5, 0));
}

// A pixel is one byte, an index into the palette, and a row is rounded up to a multiple of four
// bytes: width 20 stays 20, width 21 becomes 24.
TEST(CDIB, RowsArePaddedToFourBytesAndDrawnTopDown)
{
    CDIB dib;
    dib.Create(20, 201);
    EXPECT_EQ(dib.Stride(), 20);
    EXPECT_EQ(dib.PaletteSize(), 256);
    dib.Create(21, 3);
    EXPECT_EQ(dib.Stride(), 24);
    // Three bytes for each of 256 entries, so entry 1 starts at byte 3.
    std::vector<std::uint8_t> palette(256 * 3, 0);
    palette[3] = 200;  // entry 1: red
    dib.SetPalette(palette.data());
    // Fills the 21 real pixels of row 0 and leaves its three padding bytes alone.
    std::fill(dib.Row(0), dib.Row(0) + 21, std::uint8_t(1));
    const QImage image = dib.ToImage();
    // Column 20 is the last real pixel of the row. If the picture were drawn bottom up, the red
    // row would appear at y 2 instead of y 0.
    EXPECT_EQ(image.pixel(20, 0), qRgb(200, 0, 0));
    EXPECT_EQ(image.pixel(20, 2), qRgb(0, 0, 0));
}

// The level is the maximum times the height left below the point, cut to a whole number: with
// height 100, y 50 gives 255 x 50 / 100 = 127 and y 99 gives 2.
TEST(CZuColorSingle, ClickedRowGivesLevelFromTheTop)
{
    CZuColorSingle bar;
    bar.resize(24, 100);
    std::vector<int> levels;
    QObject::connect(&bar, &CZuColorSingle::colorChanged, [&](ColorRef level) { levels.push_back(int(level)); });
    for (int y : {0, 50, 99})
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, y));
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(5, 40));
    // The move is built by hand so that it carries the left button as held, which makes it a drag.
    // Its y of 300 is far below the bar, and the level is held at 0.
    QMouseEvent drag(QEvent::MouseMove, QPointF(5, 300), QPointF(5, 300), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &drag);
    // Five entries for three clicks, one press and one drag: the releases report nothing of their
    // own.
    EXPECT_EQ(levels, (std::vector<int>{255, 127, 2, 153, 0}));

    // The same row is scaled by the new maximum: 100 x 50 / 100 = 50.
    bar.m_maxValue = 100;
    levels.clear();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(5, 50));
    EXPECT_EQ(levels, std::vector<int>{50});
}

// A level beyond the maximum is told and refused: the edit shows again the level that
// stays. An emptied edit waits silently; OK then asks for a number.
TEST(CZuColorPageForSingle, EditOutsideTheRangeIsToldAndLeavesTheLevel)
{
    LanguageTexts::Instance().SetLanguage("english");
    ToldMessages told;
    CZuColorPageForSingle page;
    page.SetValue(40);
    // Remembered so that the bar, and not just the text, can be shown to be unmoved by the refused
    // entry.
    const int cursorAt40 = page.Bar()->CursorY();
    std::vector<ColorRef> reported;
    QObject::connect(&page, &CZuColorPageForSingle::colorChanged, [&](ColorRef c) { reported.push_back(c); });
    // setText already triggers the check, so the refusal comes at once and does not wait for
    // CommitEdit.
    page.Edit()->setText(QStringLiteral("300"));
    EXPECT_EQ(told.texts, (std::vector<QString>{QStringLiteral("Please enter an integer between 0 and 255.")}));
    EXPECT_EQ(page.m_value, 40);
    EXPECT_EQ(page.Edit()->text(), QStringLiteral("40"));
    EXPECT_EQ(page.Bar()->CursorY(), cursorAt40);
    // Putting the text back to 40 must not count as a change of colour either.
    EXPECT_TRUE(reported.empty());
    page.Edit()->setText(QStringLiteral("80"));
    EXPECT_EQ(page.m_value, 80);
    ASSERT_EQ(reported.size(), 1u);
    // A level is reported as a grey, with the same number in all three components.
    EXPECT_EQ(reported[0], MakeColorRef(80, 80, 80));
    emit page.Spin()->stepped(1);
    EXPECT_EQ(page.Edit()->text(), QStringLiteral("81"));

    // The present level, 81, lies within the new maximum and stays as it is.
    page.SetMaximum(100);  // percent: 101 is beyond
    page.Edit()->setText(QStringLiteral("101"));
    EXPECT_EQ(told.texts.back(), QStringLiteral("Please enter an integer between 0 and 100."));
    EXPECT_EQ(page.m_value, 81);

    told.texts.clear();
    page.Edit()->clear();
    EXPECT_TRUE(told.texts.empty());
    EXPECT_EQ(page.m_value, 81);
    // CommitEdit is where an empty edit is finally refused: it returns false, tells the message
    // and leaves the level.
    EXPECT_FALSE(page.CommitEdit());
    EXPECT_EQ(told.texts, (std::vector<QString>{QStringLiteral("Please enter an integer.")}));
    page.Edit()->setText(QStringLiteral("7"));
    EXPECT_TRUE(page.CommitEdit());
    EXPECT_EQ(page.m_value, 7);
}

TEST(ColorWheel, PointsGiveHueSaturationAndBrightness)
{
    ColorWheel wheel;
    wheel.Layout(QPoint(10, 20));
    const QPoint c = wheel.Centre();
    EXPECT_EQ(wheel.HitTest(c), ColorWheel::Wheel);
    // The centre gives hue 0 and saturation 0, while the brightness of 200 is taken over from the
    // colour passed in.
    EXPECT_EQ(wheel.Apply(ColorWheel::Wheel, c, {90, 90, 200}), (Hsv{0, 0, 200}));
    EXPECT_EQ(wheel.HitTest(c + QPoint(0, -100)), ColorWheel::Wheel);
    // Hue runs counter-clockwise from the right, so straight up is 90 and left is 180. A distance
    // of 100 is the full radius and gives saturation 255.
    EXPECT_EQ(wheel.Apply(ColorWheel::Wheel, c + QPoint(0, -100), {}), (Hsv{90, 255, 0}));
    // Beyond the radius and outside the bar: nothing; a drag out keeps saturation at 255.
    EXPECT_EQ(wheel.HitTest(c + QPoint(80, 80)), ColorWheel::None);
    // Apply still works beyond the radius, unlike HitTest: a drag that began on the wheel keeps
    // following the pointer's angle.
    EXPECT_EQ(wheel.Apply(ColorWheel::Wheel, c + QPoint(-300, 0), {}), (Hsv{180, 255, 0}));
    const QRect bar = wheel.BarRect();
    EXPECT_EQ(wheel.HitTest(bar.center()), ColorWheel::Bar);
    // The top of the bar is full brightness; a point far below it is held at 0.
    EXPECT_EQ(wheel.Apply(ColorWheel::Bar, QPoint(bar.left(), bar.top()), {}).v, 255);
    EXPECT_EQ(wheel.Apply(ColorWheel::Bar, QPoint(bar.left(), bar.top() + 500), {}).v, 0);

    const QImage picture = ColorWheel::WheelPicture(qRgb(1, 2, 3));
    // The picture's centre is at (100, 100): white there, full red at the right edge, and the
    // colour passed in where a corner lies outside the circle.
    EXPECT_EQ(picture.pixel(100, 100), qRgb(255, 255, 255));
    EXPECT_EQ(picture.pixel(200, 100), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(0, 0), qRgb(1, 2, 3));
    wheel.UpdateValueBar({0, 255, 255});
    const QImage barPicture = wheel.ValueBar().ToImage();
    EXPECT_EQ(qBlue(barPicture.pixel(5, 200)), 0);
    EXPECT_GT(qRed(barPicture.pixel(5, 0)), 250);
}

// The engine gives times in whole milliseconds of whole frames; each becomes its frame
// again (17.4 s is 435 frames, not the 434 of 17400 / 1000.0 x 25 cut short), and a time
// between frames lies in the frame the engine keeps for it (ms / 40).
TEST(EffectDuration, MillisecondsBecomeTheirFrame)
{
    // A frame lasts 40 ms and a part of one is dropped: 580 / 40 = 14.5 gives 14, and 1039 still
    // belongs to frame 25 while 1040 opens frame 26. The last entry is 24 hours, 2160000 frames.
    const std::pair<double, int> lengths[] = {
        {0, 0},    {40, 1},  {17400, 435}, {17360, 434}, {46200, 1155},      {1000, 25},
        {580, 14}, {39, 0},  {1039, 25},   {1040, 26},   {86399960, 2159999}, {86400000, 2160000},
    };
    for (const auto& [ms, frames] : lengths)
        EXPECT_EQ(FramesOfMs(ms), frames) << ms;
    int lost = 0;
    // Checks the first and the last millisecond of every frame up to 24 hours. Mismatches are
    // counted, so a failure prints one line and not thousands.
    for (int frames = 0; frames <= 2160000; ++frames)
        lost += FramesOfMs(frames * 40.0) != frames || FramesOfMs(frames * 40.0 + 39) != frames;
    EXPECT_EQ(lost, 0);
}

TEST(EffectDuration, LengthTextAndFirstLength)
{
    // Hundredths are cut, not rounded (2666 shows 2.66), and whole seconds show no decimals.
    const std::pair<int, const char*> texts[] = {
        {800, "0.80s"}, {1040, "1.04s"}, {8000, "8s"}, {60000, "1m:s"}, {2666, "2.66s"}, {3723480, "1h:2m:3.48s"},
        {17400, "17.40s"}, {4100, "4.10s"}, {580, "0.58s"},
    };
    for (const auto& [ms, text] : texts)
        EXPECT_EQ(EffectLengthText(ms), QString::fromLatin1(text)) << ms;
    // The first two numbers are frames and the third is milliseconds. The room here is (1100 -
    // 1000) x 40 = 4000, less than the 10000 wanted; in the next line the room is larger and the
    // 10000 stays.
    EXPECT_EQ(ClampInitialDuration({1000, 1100, 10000, true}), 4000);  // 4 s before the end
    EXPECT_EQ(ClampInitialDuration({0, 5000, 10000, true}), 10000);
    EXPECT_EQ(ClampInitialDuration({50, 60, 2000, false}), 400);       // a next block 10 frames on
}

namespace {
// Hours, minutes, seconds, hundredths. An empty field reads as 0 here, because toInt gives 0 for
// it.
std::vector<int> Fields(const CDurationDialogV2& d)
{
    return {d.HoursEdit()->text().toInt(), d.MinutesEdit()->text().toInt(), d.SecondsEdit()->text().toInt(),
            d.HundredthsEdit()->text().toInt()};
}
}  // namespace

TEST(CDurationDialogV2, FieldsAndStepsNormaliseTheLength)
{
    // Captions come from the language file beside the program.
    ASSERT_EQ(LanguageTexts::Instance().Load(
                  std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "language.ini"),
              0);
    LanguageTexts::Instance().SetLanguage("english");
    CDurationDialogV2 dialog;
    dialog.show();
    EXPECT_EQ(Fields(dialog), (std::vector<int>{0, 0, 10, 0}));
    EXPECT_EQ(dialog.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(KeepTestPicture(dialog.grab().toImage(), "effect-duration.png"));
    dialog.SecondsEdit()->setText(QStringLiteral("59"));
    // The spins are numbered like the fields, so 2 is the seconds. A step from 59 carries into the
    // minutes: 60 s x 25 = 1500 frames.
    emit dialog.Spin(2)->stepped(1);
    EXPECT_EQ(Fields(dialog), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(dialog.m_frames, 1500);
    // The hundredths step by one frame, 40 ms, which shows as 4.
    emit dialog.Spin(3)->stepped(1);
    EXPECT_EQ(Fields(dialog), (std::vector<int>{0, 1, 0, 4}));
    // Too many minutes are carried over: 75 become 1 hour and 15 minutes.
    dialog.MinutesEdit()->setText(QStringLiteral("75"));
    EXPECT_EQ(Fields(dialog), (std::vector<int>{1, 15, 0, 4}));
    // Beyond 24 hours the whole length is cut to the limit, so the minutes and hundredths fall to
    // 0 as well.
    dialog.HoursEdit()->setText(QStringLiteral("25"));
    EXPECT_EQ(Fields(dialog), (std::vector<int>{24, 0, 0, 0}));
    EXPECT_EQ(dialog.m_frames, 2160000);

    dialog.SetMilliseconds(40);
    emit dialog.Spin(3)->stepped(-1);  // 0 ms is raised to one frame
    EXPECT_EQ(dialog.m_frames, 1);
    emit dialog.Spin(0)->stepped(-1);  // negative: ignored
    EXPECT_EQ(Fields(dialog), (std::vector<int>{0, 0, 0, 4}));
    // The up key in an edit steps its spin.
    QTest::keyClick(dialog.SecondsEdit(), Qt::Key_Up);
    EXPECT_EQ(Fields(dialog), (std::vector<int>{0, 0, 1, 4}));
    dialog.close();
}

TEST(CDurationDialogV2, NoRoomOnTheRowRefusesOk)
{
    CDurationDialogV2 dialog;
    // Has to be set before show(), which brings the length down to the room there is.
    dialog.m_maxFrames = 0;
    dialog.show();
    EXPECT_EQ(dialog.m_frames, 0);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Called directly, past the disabled button: accept() must refuse on its own when there is no
    // room.
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
}

// Emptied hours, minutes and seconds wait silently while typed; OK tells that a field is
// no number, puts the focus into it and keeps the dialog open with the length it had.
TEST(CDurationDialogV2, EmptiedFieldsAreToldAndTheLengthStays)
{
    LanguageTexts::Instance().SetLanguage("english");
    ToldMessages told;
    CDurationDialogV2 dialog;
    // 435 frames x 40 ms = 17400 ms, shown as 17 s and 40 hundredths.
    dialog.m_frames = 435;
    dialog.show();
    EXPECT_EQ(Fields(dialog), (std::vector<int>{0, 0, 17, 40}));
    for (QLineEdit* edit : {dialog.HoursEdit(), dialog.MinutesEdit(), dialog.SecondsEdit()})
        edit->clear();
    EXPECT_TRUE(told.texts.empty());
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(told.texts, (std::vector<QString>{QStringLiteral("Please enter an integer.")}));
    // The focus goes to the first empty field in reading order; in the second attempt below that
    // is the seconds.
    EXPECT_EQ(dialog.focusWidget(), dialog.HoursEdit());
    EXPECT_EQ(dialog.m_frames, 435);
    dialog.HoursEdit()->setText(QStringLiteral("0"));
    dialog.MinutesEdit()->setText(QStringLiteral("1"));
    dialog.accept();  // seconds still empty
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), dialog.SecondsEdit());
    // The minute already typed is not taken while another field is empty.
    EXPECT_EQ(dialog.m_frames, 435);
    dialog.SecondsEdit()->setText(QStringLiteral("2"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_frames, 1560);  // 1 min 2.40 s
    // One message for each of the two refused attempts and none for the accepted one.
    EXPECT_EQ(told.texts.size(), 2u);
}

TEST(EffectDuration, CommandKeepsTheLengthWithinTheRoom)
{
    const EffectRowSpace space{100, 350, 10000, false};  // 250 frames of room
    // RunDurationCommand blocks in the modal dialog, so the work on it is queued beforehand and
    // runs inside the dialog's event loop.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CDurationDialogV2*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->m_maxFrames, 250);
        dialog->HoursEdit()->setText(QStringLiteral("1"));  // beyond the room
        dialog->accept();
    });
    // One hour is cut to the 350 - 100 = 250 frames of room, and the command returns milliseconds:
    // 250 x 40 = 10000.
    EXPECT_EQ(RunDurationCommand(nullptr, space, 4000), 10000);
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_EQ(RunDurationCommand(nullptr, space, 4000), 4000);  // cancelled
}
