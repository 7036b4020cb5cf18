// Gestures that change the project in place, through the X server: a fixture dragged on the
// groups pane makes Close ask to save; Ctrl+Z and Delete leave the blocks of a playing scene
// alone.
#include "ProjectFlag.h"
#include "RealInput.h"

#include "PaneTestProject.h"
#include "QStringPrinter.h"
#include "TimelineTestPane.h"

#include <kit/KitMessageBox.h>
#include <layout/CGroupGrid.h>
#include <layout/CGroupsPane.h>
#include <shell/CMainFrame.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>

#include "core/effects/EffectStaticForRGB.h"
#include "core/model/Fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using realinput::Driver;

// Runs one gesture from press to prompt: a click selects the fixture without marking the project,
// a drag moves and marks it, and closing the frame then has to ask exactly once.
TEST(UnsavedWorkReal, AFixtureDraggedOnTheGridMakesCloseAskToSave)
{
    UIDataServer facade;
    PaneTestProject project(facade);
    ASSERT_TRUE(project.ok);
    ASSERT_TRUE(UseEnglishTexts());
    std::vector<int> ids;
    for (QPoint p : {QPoint(40, 40), QPoint(200, 40)}) {
        // The address is taken before the id is stored, so the two RGB fixtures get addresses 1
        // and 4 and their three channels do not overlap.
        const int id = project.AddFixture(PaneTestProject::kRgb, 1 + 3 * int(ids.size()));
        facade.GetFixture(id)->pos_x = float(p.x());
        facade.GetFixture(id)->pos_y = float(p.y());
        ids.push_back(id);
    }
    facade.SetCurrentArea(project.AddArea("Stage", ids));
    facade.projectPath = QStringLiteral("/shows/stage.dmx");
    // Cleared after the setup, so that a mark seen later can only come from the gestures.
    SetProjectModified(facade, false);

    std::vector<QString> asked;
    // Answers each message box with No while it is in scope, so close() is not held up by a
    // prompt; it has to outlive the driver run.
    KitMessageBox::Scope answers([&](const KitMessageBox::Request& r) {
        asked.push_back(r.text);
        return int(KitMessageBox::AnswerNo);
    });
    CMainFrame frame(facade);
    frame.ApplyLanguage();
    frame.move(0, 0);
    frame.resize(1400, 860);
    frame.show();
    auto* pane = dynamic_cast<CGroupsPane*>(frame.GroupsPane());
    ASSERT_NE(pane, nullptr);
    CGroupGrid* grid = pane->Grid();

    // The steps run on the driver thread, so widget and project reads go through Gui(). A failed
    // ASSERT leaves only this lambda, and the check of the asked texts still runs.
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(&frame));
        ASSERT_TRUE(d.ActivateWindow(&frame));
        const QPoint on = d.Gui([&] { return grid->ToClient(QPoint(50, 50)); });
        d.Click(grid, on);
        ASSERT_TRUE(d.WaitUntil([&] { return grid->SelectedIds() == std::vector<int>{ids[0]}; }));
        EXPECT_FALSE(d.Gui([&] { return facade.IsModified(); }));
        const QPoint to = d.Gui([&] { return grid->ToClient(QPoint(110, 90)); });
        d.Drag(grid, on, grid, to);
        d.Settle();
        // The grab point moves from (50, 50) to (110, 90), a shift of (60, 40), which takes the
        // fixture from (40, 40) to (100, 80).
        EXPECT_EQ(d.Gui([&] { return facade.GetFixture(ids[0])->pos_x; }), 100.0f);
        EXPECT_EQ(d.Gui([&] { return facade.GetFixture(ids[0])->pos_y; }), 80.0f);
        EXPECT_TRUE(d.Gui([&] { return facade.IsModified(); }));
        EXPECT_TRUE(d.Gui([&] { return frame.close(); }));
    });
    EXPECT_EQ(asked, std::vector<QString>{LanguageTexts::Instance().GetText("ID_MAINFREAM_SAVE")});
}

// While a scene plays the player reads the effects: Ctrl+Z and Delete typed on the track
// change neither a block nor its effect; stopped, the same Ctrl+Z undoes the drag.
TEST_F(TimelinePane, RealCtrlZAndDeleteLeaveAPlayingScenesBlocksAlone)
{
    zuvaro::dmx::EffectStaticForRGB* effect = AddStatic(1, 0, 12, 1000, 3000, 255, 0, 0);
    bool deleted = false;
    // Replaces the delete action with a flag, so a Delete that gets through is noticed even though
    // no block is removed.
    pane->TrackControl()->deleteSelected = [&] { deleted = true; };
    pane->move(0, 0);
    pane->show();
    SelectFixtures({1});
    TimelineTrackControl* track = pane->TrackControl();
    Rows().SetViewRange(0, Rows().ColumnWidth(2));  // one pixel a frame
    track->Snapshot();
    TimelineTrackBlock* block = BlockAt(0, 0);

    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        ASSERT_TRUE(d.ActivateWindow(pane.get()));
        // At 40 ms a frame the block is 50 pixels wide, so 10 pixels right of its centre is still
        // well inside it.
        const QPoint start = d.Gui([&] { return block->rect.center() + QPoint(10, 0); });
        d.Drag(track, start, track, start + QPoint(25, 0));
        // The drag of 25 pixels is 25 frames, from 25 to 50; waiting for tracking to end makes
        // sure the release was handled too.
        ASSERT_TRUE(d.WaitUntil([&] { return !track->IsTracking() && block->position == 50; }));

        d.Gui([&] {
            pane->SetStopped(false);
            SetProjectModified(facade, false);
            track->setFocus();
        });
        d.Key(XK_z, Qt::ControlModifier);
        d.Key(XK_Delete);
        // The keys should change nothing, so there is no condition to wait for; the events are
        // left to settle before the checks.
        d.Settle();
        EXPECT_EQ(d.Gui([&] { return block->position; }), 50);
        EXPECT_EQ(d.Gui([&] { return effect->tick_s * 40; }), 2000);
        EXPECT_EQ(d.Gui([&] { return effect->tick_e * 40; }), 4000);
        EXPECT_FALSE(d.Gui([&] { return deleted || facade.IsModified(); }));

        d.Gui([&] { pane->SetStopped(true); });
        d.Key(XK_z, Qt::ControlModifier);
        // Going back to 25 also shows that the Ctrl+Z typed during play did not use up the undo
        // step.
        EXPECT_TRUE(d.WaitUntil([&] { return block->position == 25; }));
        EXPECT_EQ(d.Gui([&] { return effect->tick_s * 40; }), 1000);
    });
}

}  // namespace
