// The timeline's zoom slider worked with the keyboard through the X server: Left and Right
// step by one from every position and Page Up and Page Down by a page, in scenes of several
// lengths, and the view shows the width of the position the slider stands at. Scrolling the
// view keeps the slider where the keys left it.
#include "RealInput.h"
#include "TimelineTestPane.h"

#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using realinput::Driver;

class TimelineZoomKeys : public TimelinePane {
protected:
    void SetUp() override
    {
        TimelinePane::SetUp();
        AddStatic(1, 0, 12, 0, 2000, 230, 60, 40);
        pane->resize(1000, 320);
        pane->show();
        SelectFixtures({1});
    }
    // Shows a scene of the length (frames) with the view from frame 0.
    void ShowScene(int sceneId, int frames)
    {
        scene.timeline_length = frames;
        facade.SetCurrentScene(sceneId);
        facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
        Rows().SetViewRange(0, std::min(500, frames));
    }
    // The view a slider position shows from frame 0: its width, at least one second.
    static int ShownWidth(int position, int frames)
    {
        return std::max(25, CTimelinesPane::ZoomWidth(position, frames));
    }
};

TEST_F(TimelineZoomKeys, ArrowAndPageKeysStepTheSliderAndTheViewFollows)
{
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        QSlider* zoom = pane->ZoomSlider();
        // 48.72 s, 10 s and one minute.
        for (const int frames : {1218, 250, 1500}) {
            SCOPED_TRACE("scene of " + std::to_string(frames) + " frames");
            d.Gui([&] { ShowScene(frames, frames); });
            ASSERT_EQ(d.Gui([&] { return Rows().TimeLineMax(); }), frames);
            d.Gui([&] {
                zoom->setValue(1);
                zoom->setFocus();
            });
            ASSERT_TRUE(d.ActivateWindow(pane.get()));
            ASSERT_TRUE(d.WaitUntil([&] { return zoom->hasFocus(); }));
            auto expectAt = [&](int position, const char* key) {
                const auto [value, start, end] = d.Gui([&] {
                    return std::tuple(zoom->value(), Rows().ViewStart(), Rows().ViewEnd());
                });
                EXPECT_EQ(value, position) << key;
                EXPECT_EQ(start, 0) << key << " at " << position;
                EXPECT_EQ(end - start, ShownWidth(position, frames)) << key << " at " << position;
                return value == position;
            };
            // Right from every position to the end, and Left all the way back.
            for (int position = 2; position <= 100; ++position) {
                d.Key(XK_Right);
                if (!expectAt(position, "Right"))
                    break;
            }
            d.Key(XK_Right);
            expectAt(100, "Right at the end");
            for (int position = 99; position >= 1; --position) {
                d.Key(XK_Left);
                if (!expectAt(position, "Left"))
                    break;
            }
            // A page at a time: 1, 11, ..., 91, 100, then 90, 80, ..., 10, 1.
            const struct {
                unsigned long key;
                const char* name;
                std::vector<int> positions;
            } pages[] = {{XK_Page_Up, "Page Up", {11, 21, 31, 41, 51, 61, 71, 81, 91, 100}},
                         {XK_Page_Down, "Page Down", {90, 80, 70, 60, 50, 40, 30, 20, 10, 1}}};
            for (const auto& page : pages)
                for (int position : page.positions) {
                    d.Key(page.key);
                    if (!expectAt(position, page.name))
                        break;
                }
        }
    });
}

// In a one-minute scene position 44 gives 840 frames, which the view's own formula reads as
// 43: a view scrolled by the wheel keeps the width, and the slider stays at 44.
TEST_F(TimelineZoomKeys, ScrollingKeepsThePositionTheKeysSet)
{
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        QSlider* zoom = pane->ZoomSlider();
        d.Gui([&] {
            ShowScene(7, 1500);
            zoom->setValue(45);
            zoom->setFocus();
        });
        ASSERT_TRUE(d.ActivateWindow(pane.get()));
        d.Key(XK_Left);
        ASSERT_TRUE(d.WaitUntil([&] { return zoom->value() == 44; }));
        EXPECT_EQ(d.Gui([&] { return Rows().ViewWidth(); }), 840);

        const QPoint overRows = d.Gui([&] { return Rows().CellRect(0, 2).center(); });
        d.KeyDown(XK_Shift_L);
        d.Wheel(pane->TrackControl(), overRows, -2);
        d.KeyUp(XK_Shift_L);
        EXPECT_TRUE(d.WaitUntil([&] { return Rows().ViewStart() > 0; }));
        d.Settle();
        EXPECT_EQ(d.Gui([&] { return zoom->value(); }), 44);
        EXPECT_EQ(d.Gui([&] { return Rows().ViewWidth(); }), 840);
        EXPECT_TRUE(Driver::SavePicture(d.Screen(pane.get()), QStringLiteral("timeline-zoom-keys.png")));
    });
}

}  // namespace
