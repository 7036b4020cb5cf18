// The timeline's view moved by hand through the X server: Shift+wheel over the rows, the
// scroll bar's handle dragged to its end, and a caption column dragged narrower.
#include "RealInput.h"
#include "TimelineTestPane.h"

#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

namespace {

using realinput::Driver;

// A scene of one minute whose last block lies at 58 s to 60 s, shown 750 frames wide.
class TimelineRealScroll : public TimelinePane {
protected:
    void SetUp() override
    {
        TimelinePane::SetUp();
        scene.timeline_length = 1500;
        AddStatic(1, 0, 12, 0, 20000, 230, 60, 40);
        AddStatic(1, 0, 13, 58000, 60000, 40, 90, 230);
        pane->resize(1000, 320);
        pane->show();
        facade.SetCurrentScene(4);
        facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
        SelectFixtures({1});
        pane->ZoomSlider()->setValue(50);
    }
    // The scroll bar's handle, in the bar's own pixels.
    static QRect Handle(QScrollBar* bar)
    {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    }
};

TEST_F(TimelineRealScroll, ShiftWheelAndTheScrollBarMoveTheViewAndAColumnNarrows)
{
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        TimelineTrackControl* track = pane->TrackControl();
        QScrollBar* bar = track->TimeScrollBar();
        EXPECT_EQ(d.Gui([&] { return Rows().ViewStart(); }), 0);
        const QPoint overRows = d.Gui([&] { return Rows().CellRect(0, 2).center(); });

        // Two notches towards the user with Shift held: 150 frames later; the wheel alone
        // leaves the view where it is.
        d.KeyDown(XK_Shift_L);
        d.Wheel(track, overRows, -2);
        d.KeyUp(XK_Shift_L);
        EXPECT_TRUE(d.WaitUntil([&] { return Rows().ViewStart() == 150; })) << d.Gui([&] { return Rows().ViewStart(); });
        d.Wheel(track, overRows, -1);
        d.Settle();
        EXPECT_EQ(d.Gui([&] { return Rows().ViewStart(); }), 150);
        EXPECT_EQ(d.Gui([&] { return bar->value(); }), 150);

        // The handle dragged to the bar's right end shows the scene's last 750 frames.
        const QRect handle = d.Gui([&] { return Handle(bar); });
        const int barWidth = d.Gui([&] { return bar->width(); });
        d.Drag(d.ToScreen(bar, handle.center()), d.ToScreen(bar, QPoint(barWidth + 40, handle.center().y())));
        EXPECT_TRUE(d.WaitUntil([&] { return Rows().ViewStart() == 750 && Rows().ViewEnd() == 1500; }))
            << d.Gui([&] { return Rows().ViewStart(); });
        EXPECT_EQ(d.Gui([&] { return pane->ZoomSlider()->value(); }), 50);
        d.Settle();
        EXPECT_TRUE(Driver::SavePicture(d.Screen(pane.get()), QStringLiteral("timeline-realinput-scrolled.png")));

        // The caption column's edge dragged far left stops at 80 pixels.
        const int y = d.Gui([&] { return Rows().headerHeight / 2; });
        d.Drag(d.ToScreen(track, QPoint(120, y)), d.ToScreen(track, QPoint(20, y)));
        EXPECT_TRUE(d.WaitUntil([&] { return Rows().ColumnWidth(0) == 80; })) << d.Gui([&] { return Rows().ColumnWidth(0); });
        EXPECT_EQ(d.Gui([&] { return Rows().ColumnRect(2).left(); }), 200);
    });
}

}  // namespace
