// A day-long scene with tens of thousands of blocks, through the X server's mouse: "Repeat all
// blocks till the end" of a 1.6 s block in a 20-hour scene fills the row with 45,000 blocks
// under the wait cursor, and choosing the scene again afterwards shows them while the window
// still answers the next input at once (the whole day in view, then a minute of it, where a
// click selects the block under the pointer). The program runs in Demo on the shipped "RGB
// wash rig" template: eight RGB fixtures, the scenes "Warm wash" and "Cool wash".
// Pictures: realinput-manyblocks-*.png in the test output folder.
#include "DemoProgramTest.h"
#include "ProgramGestures.h"
#include "RealInput.h"

#include <client/IPanelObserver.h>
#include <client/JsonRequest.h>
#include <kit/KitReportGrid.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CScenesPane.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>

#include "core/model/Fixture.h"
#include "core/model/Scene.h"

#include <QApplication>
#include <QCursor>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using realinput::Driver;

constexpr int kGlobalArea = 1;
constexpr int kCoolWash = 2;
constexpr int kDayMs = 20 * 3600 * 1000;
constexpr int kBlockMs = 1600;
constexpr int kBlocks = kDayMs / kBlockMs;  // 45,000
constexpr int kFrameMs = 40;

// The cursor the program shows whenever the timeline's rows are built.
struct RowsBuiltCursor : IPanelObserver {
    void Notify(IPanelObserver*, int code, intptr_t) override
    {
        if (code == PanelEvent::TimelineRowsBuilt)
            shapes.push_back(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor);
    }
    std::vector<Qt::CursorShape> shapes;
};

class RealManyBlocks : public DemoProgramTest {
protected:
    void SetUp() override { StartDemo(true); }
    void TearDown() override
    {
        if (facade)
            facade->RemoveObserver(&cursor);
        DemoProgramTest::TearDown();
    }

    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    KitTrackModel& Rows() const { return Track()->Model(); }
    int BlockCount(int row) const { return Rows().RecordCount() > row ? Rows().Record(row)->Item()->BlockCount() : -1; }
    KitReportGrid* SceneRows(Driver& d) { return d.Gui([&] { return frame->ScenesPane()->Report(); }); }

    int Send(const char* command, const std::string& json)
    {
        int id = -1;
        const int rc = facade->Send(command, json, [&id](EventData* reply) { reply->GetInt("id", id); });
        return rc == 0 ? id : -2;
    }
    // Cool wash made 20 hours long: its blue block shortened to 1.6 s, and the last fixture's
    // track holding one block over the whole day instead (GUI thread).
    void MakeDayLongCoolWash()
    {
        const std::string scene = "\"area_id\":1,\"scene_id\":" + std::to_string(kCoolWash);
        zuvaro::dmx::Scene* cool = facade->GetScene(kGlobalArea, kCoolWash);
        ASSERT_NE(cool, nullptr);
        ASSERT_EQ(cool->effects.size(), 1u);
        const int blue = cool->effects.begin()->first;
        const int last = cool->roles.rbegin()->first;
        const int model = facade->GetFixture(last)->model_id;
        ASSERT_EQ(Send("UpdateScene", "{" + scene + ",\"timeline_length\":" + std::to_string(kDayMs) + "}"), -1);
        ASSERT_EQ(Send("SceneUpdateEffect", "{" + scene + ",\"id\":" + std::to_string(blue) +
                                                ",\"tick_s\":0,\"tick_e\":" + std::to_string(kBlockMs) + "}"),
                  -1);
        ASSERT_EQ(Send("DelEffect", "{" + scene + ",\"fixture_id\":" + std::to_string(last) +
                                        ",\"meta_id\":0,\"effect_id\":" + std::to_string(blue) + "}"),
                  -1);
        const int day = Send("SceneAddEffect", "{" + scene + ",\"fixture_model_id\":" + std::to_string(model) +
                                                   ",\"meta_id\":0,\"effect_type\":\"static\",\"r\":250,\"g\":250,"
                                                   "\"b\":40,\"tick_s\":0,\"tick_e\":" + std::to_string(kDayMs) + "}");
        ASSERT_GT(day, 0);
        ASSERT_GE(Send("AddEffect", "{" + scene + ",\"fixture_id\":" + std::to_string(last) +
                                        ",\"meta_id\":0,\"effect_id\":" + std::to_string(day) + "}"),
                  0);
    }
    // Clicks a scene of the global area and waits until its first row holds `blocks` blocks.
    void ChooseScene(Driver& d, int sceneRow, int blocks)
    {
        ClickGridRow(d, SceneRows(d), sceneRow, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == blocks; }, 60000))
            << "row 0 holds " << d.Gui([&] { return BlockCount(0); }) << " blocks";
    }
    // The timeline's row 0 at a frame, on the screen.
    QPoint OnRow(Driver& d, int frameAt)
    {
        return d.Gui([&] {
            const QRect cell = Rows().CellRect(0, 2);
            return Track()->mapToGlobal(QPoint(Rows().PositionToTrack(frameAt) + 1, cell.center().y()));
        });
    }
    void Picture(Driver& d, const char* name)
    {
        EXPECT_TRUE(Driver::SavePicture(d.Screen(d.Gui([&] { return static_cast<QWidget*>(Track()); })),
                                        QStringLiteral("realinput-manyblocks-%1.png").arg(QString::fromUtf8(name))));
    }

    RowsBuiltCursor cursor;
};

TEST_F(RealManyBlocks, RepeatFillsADayUnderTheWaitCursorAndTheSceneIsChosenAgainAtOnce)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        d.Gui([&] { MakeDayLongCoolWash(); });
        if (HasFatalFailure())  // failed on the GUI thread
            return;
        ClickGridRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        ASSERT_NO_FATAL_FAILURE(ChooseScene(d, 1, 1));
        ASSERT_EQ(d.Gui([&] { return Rows().Record(0)->Item()->Block(0)->length; }), kBlockMs / kFrameMs);

        // Repeat: the row fills up to the day's end, the rows built under the wait cursor.
        d.Gui([&] { facade->AddObserver(&cursor); });
        QWidget* repeat = d.Gui([&] {
            return Timelines()->ToolBar()->widgetForAction(Timelines()->Action(CTimelinesPane::BtnRepeat));
        });
        ASSERT_NE(repeat, nullptr);
        d.Click(repeat);
        ASSERT_TRUE(d.WaitUntil([&] { return BlockCount(0) == kBlocks; }, 60000))
            << "row 0 holds " << d.Gui([&] { return BlockCount(0); }) << " blocks";
        d.Gui([&] {
            ASSERT_FALSE(cursor.shapes.empty());
            EXPECT_EQ(cursor.shapes.back(), Qt::WaitCursor);
            EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor stayed";
            const KitTrackBlock* lastBlock = Rows().Record(0)->Item()->ByPosition().back();
            EXPECT_EQ(lastBlock->position + lastBlock->length, kDayMs / kFrameMs);
        });
        EXPECT_EQ(d.Gui([&] { return int(facade->GetScene(kGlobalArea, kCoolWash)->effects.size()); }), kBlocks + 1);

        // Warm wash, then the day-long scene again: its blocks show, and the very next input
        // is answered (the whole day in view at once, then a minute of it scrolled by the
        // wheel, where a click selects the block under the pointer).
        ASSERT_NO_FATAL_FAILURE(ChooseScene(d, 0, 1));
        ASSERT_NO_FATAL_FAILURE(ChooseScene(d, 1, kBlocks));
        d.Gui([&] { Rows().SetViewRange(0, kDayMs / kFrameMs); });
        d.Settle();
        Picture(d, "day");
        const int middle = kDayMs / kFrameMs / 2;
        d.Gui([&] { Rows().SetViewRange(middle, middle + 1500); });
        const QPoint overRows = d.Gui([&] { return Track()->mapToGlobal(Rows().CellRect(0, 2).center()); });
        d.MoveTo(overRows);
        d.KeyDown(XK_Shift_L);
        d.Wheel(-1);
        d.KeyUp(XK_Shift_L);
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().ViewStart() == middle + 150; })) << d.Gui([&] { return Rows().ViewStart(); });
        d.Settle();
        const int at = middle + 150 + 700;  // inside the block of 40 frames that starts at middle + 840
        d.ClickAt(OnRow(d, at));
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().SelectedBlocks().size() == 1; }));
        d.Gui([&] {
            const KitTrackBlock* chosen = Rows().SelectedBlocks().front();
            EXPECT_LE(chosen->position, at);
            EXPECT_GT(chosen->position + chosen->length, at);
        });
        d.Settle();
        Picture(d, "minute");
    });
}

}  // namespace
