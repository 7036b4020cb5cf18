/*
 * Checks that a timeline pane turns a selection of fixtures or rectangles into rows of effect
 * blocks, and that edits to those blocks reach the effects and the engine. A typical test first
 * puts effects into the track table, then calls SelectFixtures, which builds the rows from the
 * engine's answers, and reads back captions, ids, blocks and recorded requests. Engine messages
 * carry times in milliseconds while blocks, effects and the view use frames of 40 ms, so 1000 ms
 * is frame 25. Order matters: effects must exist before the rows are built, and a Snapshot must
 * have laid out the blocks before their rectangles are used for mouse positions. Later tests
 * extend the same setup with drops that go through a dialog, and with a one-minute scene for
 * scrolling and zooming.
 */
#include "ProjectFlag.h"
#include "QStringPrinter.h"
#include "RecordingEngine.h"
#include "TimelineTestPane.h"

#include <timeline/CTimelinesPane.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/EffectAdd.h>
#include <timeline/EffectDialog.h>
#include <JsonReply.h>
#include <client/LanguageTexts.h>
#include <client/UIDataServer.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackControlItem.h>
#include <ZuOS.h>

#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace {

using zuvaro::dmx::Effect;
using zuvaro::dmx::EffectStaticForRGB;

TEST_F(TimelinePane, GroupsFixturesWithTheSameEffectsOnOneRowSetWithTheFirstFixturesBlocks)
{
    // The arguments are fixture, channel group, effect id, start and end in milliseconds, then the
    // colour. 1000 to 3000 ms gives the block at frame 25 with length 50 checked below.
    AddStatic(1, 0, 12, 1000, 3000, 255, 0, 0);
    AddStatic(1, 0, 13, 4000, 5000, 0, 0, 255);
    // Written as JSON because 1039 is not a multiple of 40, and an effect object counts in whole
    // frames. The raw message lets the test see how the pane rounds.
    tracks[{1, 1}].push_back(
        R"({"id":14,"tick_s":1039,"tick_e":2000,"class_name":"class zuvaro::dmx::EffectStaticForRGB","r":0,"g":255,"b":0})");
    SelectFixtures({1, 2, 7});

    // The model has two channel groups, so three fixtures that share a set give two rows, not six.
    ASSERT_EQ(Rows().RecordCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Rows().Record(row)->Caption(0), QStringLiteral("Par[001...007](x3)"));
        EXPECT_EQ(facade.timelineRows[row].ids, (std::vector<int>{1, 2, 7}));
        EXPECT_EQ(Rows().CaptionSpan(row), std::make_pair(0, 1));
    }
    EXPECT_EQ(Rows().Record(0)->Caption(1), QStringLiteral("RGB"));
    EXPECT_EQ(Rows().Record(1)->Caption(1), QStringLiteral("RGB1"));
    // One block per effect of the first fixture; the others' tracks are not asked.
    ASSERT_EQ(Rows().Record(0)->Item()->BlockCount(), 2);
    ASSERT_EQ(Rows().Record(1)->Item()->BlockCount(), 1);
    // One request for each channel group of fixture 1. Asking for fixtures 2 and 7 as well would
    // make six.
    EXPECT_EQ(CountOf("ForEachEffect"), 2);
    TimelineTrackBlock* block = BlockAt(0, 0);
    EXPECT_EQ(block->position, 25);
    EXPECT_EQ(block->length, 50);
    // The parts are area, scene, effect id and channel group, so area 1, scene 3, effect 12 on
    // group 0 reads 1:3:12:0.
    EXPECT_EQ(block->description, QStringLiteral("1:3:12:0"));
    EXPECT_EQ(block->color, QColor(255, 0, 0));
    EXPECT_EQ(block->caption, QStringLiteral("Static"));
    EXPECT_EQ(block->tooltip, QStringLiteral("Par"));
    // Half of the block: the effect keeps its fade as 50000 out of 100000.
    EXPECT_DOUBLE_EQ(block->fadeFraction, 0.5);
    // 1039 / 40 is 25.975, and the fraction is dropped rather than rounded up to 26.
    EXPECT_EQ(BlockAt(1, 0)->position, 25);  // 1039 ms is still frame 25
    EXPECT_EQ(BlockAt(1, 0)->description, QStringLiteral("1:3:14:1"));
    // The listener hears of the build once, with true because rows exist; a build without a scene
    // reports false.
    EXPECT_EQ(listener.rowsBuilt, std::vector<bool>{true});
}

TEST_F(TimelinePane, BuildsOneRowSetPerFixtureWhenCompressIsChecked)
{
    pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    SelectFixtures({1, 2, 7});
    // Three fixtures times two channel groups, with the rows of one fixture kept next to each
    // other.
    ASSERT_EQ(Rows().RecordCount(), 6);
    const char* captions[] = {"Par.1", "Par.1", "Par.2", "Par.2", "Par.7", "Par.7"};
    const int ids[] = {1, 1, 2, 2, 7, 7};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(Rows().Record(row)->Caption(0), QString::fromLatin1(captions[row]));
        EXPECT_EQ(facade.timelineRows[row].ids, std::vector<int>{ids[row]});
    }
    // The toggle rebuilds from the main grid's selection.
    gridSelection = {2};
    // Triggering a checked action unchecks it, so this rebuild groups again. A group of one
    // fixture is still captioned with its own number instead of a range.
    pane->Action(CTimelinesPane::BtnCompress)->trigger();
    ASSERT_EQ(Rows().RecordCount(), 2);
    EXPECT_EQ(Rows().Record(0)->Caption(0), QStringLiteral("Par.2"));
}

TEST_F(TimelinePane, GroupsOnlyFixturesOfOneModel)
{
    // Same effects (none) by the engine's word, but another model: rows of its own.
    SelectFixtures({1, 11, 2});
    ASSERT_EQ(Rows().RecordCount(), 4);
    EXPECT_EQ(Rows().Record(0)->Caption(0), QStringLiteral("Par[001...002](x2)"));
    EXPECT_EQ(facade.timelineRows[0].ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(Rows().Record(2)->Caption(0), QStringLiteral("Bar.11"));
    EXPECT_EQ(facade.timelineRows[3].ids, std::vector<int>{11});
}

TEST_F(TimelinePane, AsksPairsOnlyWithinTheEnginesPartitionByEffects)
{
    // The numbers in groups are set sizes that cut up ids in order: the first one id gives {2},
    // the next two give {1,7}.
    engine->AnswerWith("SceneGroupFixtures", {R"({"ids":[2,1,7],"groups":[1,2]})"});
    SelectFixtures({1, 2, 7});
    ASSERT_EQ(Rows().RecordCount(), 4);
    // Fixture 1 comes first in the selection, so its set leads although the engine listed the set
    // of 2 first.
    EXPECT_EQ(facade.timelineRows[0].ids, (std::vector<int>{1, 7}));
    EXPECT_EQ(facade.timelineRows[2].ids, std::vector<int>{2});
    std::vector<std::string> asked;
    for (const auto& r : engine->Requests())
        if (r.command == "SceneJudgeSameFixtures")
            asked.push_back(r.json);
    // Only 1 and 7 share a part, so a single pair is judged; 1 with 2 and 2 with 7 are settled by
    // the partition alone.
    EXPECT_EQ(asked, std::vector<std::string>{R"({"area_id":1,"scene_id":3,"fixture_ids":[1,7]})"});
}

// Fixtures the engine finds unlike the first wait for a later group; groups come in the order
// of their first fixture, each keeping the selection's order, whatever models lie between.
TEST_F(TimelinePane, FixturesLeftOutOfAGroupFormTheNextInTheSelectionsOrder)
{
    // Model 5 is that of fixtures 1, 2 and 7, so the new ones can share sets with them.
    for (int id : {3, 4})
        AddFixture(id, 5);
    // Alike when both ids are odd or both even.
    engine->Answer("SceneJudgeSameFixtures", [](EventData* r) {
        std::vector<int> ids;
        r->GetIntArray("fixture_ids", ids);
        // A request that does not hold exactly two ids is answered with "not the same", which
        // would break up the sets expected below.
        const bool same = ids.size() == 2 && ids[0] % 2 == ids[1] % 2;
        RecordingEngine::Reply(r, same ? R"({"same":1})" : R"({"same":0})");
        return 0;
    });
    // Fixture 2 leads and takes 4, passing over 1, 7 and 3. Then 11 is alone with its model, and 1
    // takes 7 and 3 in the order they were selected.
    SelectFixtures({2, 11, 1, 7, 4, 3});
    ASSERT_EQ(Rows().RecordCount(), 6);
    // The range shows the lowest and highest number, not the first and last selected: {1,7,3}
    // reads 001...007 although 3 comes last.
    const char* captions[] = {"Par[002...004](x2)", "Bar.11", "Par[001...007](x3)"};
    const std::vector<int> ids[] = {{2, 4}, {11}, {1, 7, 3}};
    for (int set = 0; set < 3; ++set) {
        EXPECT_EQ(Rows().Record(2 * set)->Caption(0), QString::fromLatin1(captions[set]));
        // Each set fills two neighbouring rows, so set 1 is rows 2 and 3, and both rows must carry
        // the same ids.
        EXPECT_EQ(facade.timelineRows[2 * set].ids, ids[set]);
        EXPECT_EQ(facade.timelineRows[2 * set + 1].ids, ids[set]);
    }
}

// Rectangles belong to every scene, their effects to one: a fixture under a rectangle keeps
// its rows while its role in the shown scene links an effect that the scene holds.
TEST_F(TimelinePane, KeepsFixturesInRectanglesWhoseTracksInTheSceneHoldEffects)
{
    pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    // Places fixture 2 under a rectangle, which is what makes the pane look at its role in the
    // scene.
    fixtureInRect = 2;
    auto* role = new zuvaro::dmx::Role(&scene);
    role->tracks[1][1] = 21;  // an effect the scene no longer holds
    scene.roles[2] = role;
    SelectFixtures({1, 2});
    // Fixture 2 is left out: its role names effect 21, but a link without an effect behind it does
    // not count.
    EXPECT_EQ(Rows().RecordCount(), 2);
    EXPECT_EQ(Rows().Record(0)->Caption(0), QStringLiteral("Par.1"));

    // With effect 21 present the same role is enough, and the second selection yields two rows for
    // each fixture.
    scene.effects[21] = new zuvaro::dmx::EffectStaticForRGB(nullptr);
    SelectFixtures({1, 2});
    ASSERT_EQ(Rows().RecordCount(), 4);
    EXPECT_EQ(Rows().Record(2)->Caption(0), QStringLiteral("Par.2"));
    EXPECT_EQ(facade.timelineRows[2].ids, std::vector<int>{2});
}

TEST_F(TimelinePane, LeavesOutFixturesInRectanglesAndBuildsRectangleRows)
{
    fixtureInRect = 2;
    SelectFixtures({1, 2});
    // Fixture 2 has no role in the scene here, so being under a rectangle removes its rows.
    ASSERT_EQ(Rows().RecordCount(), 2);
    EXPECT_EQ(Rows().Record(0)->Caption(0), QStringLiteral("Par.1"));

    // A negative first argument means a rectangle: -6 puts the effect on rectangle 6.
    AddStatic(-6, 1, 20, 0, 2000, 0, 0, 255);
    groupsTab = 1;
    // On the rectangles page the rows come from the rectangles themselves, so an empty selection
    // still builds them.
    SelectFixtures({});
    ASSERT_EQ(Rows().RecordCount(), 2);
    EXPECT_EQ(Rows().Record(0)->Caption(0), QStringLiteral("Rect 4"));
    EXPECT_EQ(Rows().Record(1)->Caption(0), QStringLiteral("Rect 6"));
    EXPECT_EQ(Rows().Record(1)->Caption(1), QStringLiteral("Color"));
    // The row map holds the plain rectangle number, without the minus sign used to set up the
    // track.
    EXPECT_EQ(facade.timelineRows[1].ids, std::vector<int>{6});
    ASSERT_EQ(Rows().Record(1)->Item()->BlockCount(), 1);
    EXPECT_EQ(BlockAt(1, 0)->description, QStringLiteral("1:3:20:1"));
    // Blocks on a rectangle row carry no tooltip, while those of a fixture show a text such as
    // Par.
    EXPECT_TRUE(BlockAt(1, 0)->tooltip.isEmpty());
    const auto requests = engine->Requests();
    // A rectangle is asked for with fixture_id -1 and its number in rect_id. The channel group is
    // 1, the same number that ends the block's description.
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        RecordingEngine::Request{"ForEachEffect",
                                                 R"({"area_id":1,"scene_id":3,"fixture_id":-1,"meta_id":1,"rect_id":6})"}),
              requests.end());
}

TEST_F(TimelinePane, ColoursStaticSingleBlocksByModel)
{
    // Pairs a fixture with the colour its model should give to a block of level 128.
    struct Case {
        int fixture;
        QColor colour;
    };
    // Fixture 12 gets model 8, so both passes use the same effect values and differ only in the
    // model.
    AddFixture(12, 8);
    for (const Case& c : {Case{9, QColor(128, 128, 0)}, Case{12, QColor(128, 128, 128)}}) {
        auto effect = std::make_unique<zuvaro::dmx::EffectStaticForSingle>(nullptr);
        effect->id = 30 + c.fixture;
        effect->tick_e = 50;
        effect->v = 128;
        // The effect is handed over as JSON only, so it may end with this pass of the loop; the
        // pane reads the track table.
        tracks[{c.fixture, 0}].push_back(EffectJson(*effect));
        pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
        SelectFixtures({c.fixture});
        ASSERT_GE(Rows().RecordCount(), 1);
        ASSERT_EQ(Rows().Record(0)->Item()->BlockCount(), 1);
        // The level becomes the strength of the tint: 128 gives (128,128,0) for one model and an
        // even grey for the other.
        EXPECT_EQ(BlockAt(0, 0)->color, c.colour) << c.fixture;
        EXPECT_EQ(BlockAt(0, 0)->previewKind, TimelineTrackBlock::StaticSingle);
        EXPECT_DOUBLE_EQ(BlockAt(0, 0)->fadeFraction, 0.0);
    }
}

TEST_F(TimelinePane, WithoutASceneShowsNoRowsAndSaysSo)
{
    // Scene id -1 stands for no current scene.
    facade.SetCurrentScene(-1);
    SelectFixtures({1});
    EXPECT_EQ(Rows().RecordCount(), 0);
    // The row map must be emptied along with the rows, since drops look up their ids there.
    EXPECT_TRUE(facade.timelineRows.empty());
    // The listener is still told, with false, so that it can react to a timeline without rows.
    EXPECT_EQ(listener.rowsBuilt, std::vector<bool>{false});
}

TEST_F(TimelinePane, FollowsTheCurrentScene)
{
    facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    EXPECT_EQ(facade.CurrentSceneId(), 3);
    EXPECT_TRUE(pane->ShowsCurrentScene());
    EXPECT_NE(pane->ShownScene(), nullptr);
    // The range follows the scene's timeline_length in frames, as the change to 2000 further down
    // shows.
    EXPECT_EQ(Rows().TimeLineMax(), 3000);
    EXPECT_EQ(Rows().RecordCount(), 0);  // the fixtures page announces its selection itself

    // The same scene again changes nothing.
    engine->ClearRequests();
    facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    EXPECT_TRUE(engine->Requests().empty());

    // On the rectangles page the rows follow a new scene at once.
    AddStatic(-4, 1, 40, 0, 1000, 9, 9, 9);
    groupsTab = 1;
    // Set before the scene changes, because the pane takes over the length when it moves to
    // another scene.
    scene.timeline_length = 2000;
    facade.SetCurrentScene(5);
    EXPECT_EQ(Rows().TimeLineMax(), 2000);
    ASSERT_EQ(Rows().RecordCount(), 2);
    // The second part is now 5: descriptions carry the id of the scene the rows were built for.
    EXPECT_EQ(BlockAt(0, 0)->description, QStringLiteral("1:5:40:1"));
}

TEST_F(TimelinePane, DraggingABlockMovesItsEffectAndOneUndoPutsItBack)
{
    EffectStaticForRGB* effect = AddStatic(1, 0, 12, 1000, 3000, 255, 0, 0);
    pane->show();
    SelectFixtures({1});
    TimelineTrackControl* track = pane->TrackControl();
    // Column 2 holds the track. A view as many frames wide as the column has pixels lets pointer
    // distances be read directly as frames.
    Rows().SetViewRange(0, Rows().ColumnWidth(2));  // one pixel a frame
    track->Snapshot();                              // lays the blocks out
    TimelineTrackBlock* block = BlockAt(0, 0);
    // The block is 50 pixels wide with its fade point at 25. Ten pixels further is 35, which
    // leaves 15 to the right edge, so the press means a move.
    const QPoint start = block->rect.center() + QPoint(10, 0);  // clear of edges and fade point
    // A move event has no button of its own, only the set of buttons held, so the two are passed
    // separately.
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(track->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(track, &event);
    };
    // The building of the rows has sent requests too; clearing them leaves only those of the drag
    // to be counted.
    engine->ClearRequests();
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(track->IsTracking());
    EXPECT_EQ(Rows().Markers().size(), 2u);
    send(QEvent::MouseMove, start + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    // Both moves are measured from the press point, so the total is 25 frames and not 10 + 25.
    send(QEvent::MouseMove, start + QPoint(25, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(25, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(track->IsTracking());
    // The two markers last only as long as the drag.
    EXPECT_TRUE(Rows().Markers().empty());

    EXPECT_EQ(block->position, 50);
    EXPECT_EQ(effect->tick_s * 40, 2000);
    EXPECT_EQ(effect->tick_e * 40, 4000);
    // The fade is a share of the effect's length, so moving the block leaves it alone.
    EXPECT_EQ(effect->fade_percent, 50000);
    EXPECT_EQ(CountOf("UpdateScene"), 2);  // one per step

    track->setFocus();
    // The drag took two steps but is one undo entry: a single Ctrl+Z goes back to frame 25, not to
    // the halfway position 35.
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(track, &undo);
    EXPECT_EQ(block->position, 25);
    EXPECT_EQ(effect->tick_s * 40, 1000);
}

// The drag writes into the effect in place and marks the project changed; while a scene
// plays (the player reads the effects) neither Ctrl+Z nor Delete touches a block.
TEST_F(TimelinePane, ADragMarksTheProjectAndPlaybackRefusesUndoAndDelete)
{
    EffectStaticForRGB* effect = AddStatic(1, 0, 12, 1000, 3000, 255, 0, 0);
    pane->show();
    SelectFixtures({1});
    TimelineTrackControl* track = pane->TrackControl();
    Rows().SetViewRange(0, Rows().ColumnWidth(2));
    track->Snapshot();
    TimelineTrackBlock* block = BlockAt(0, 0);
    const QPoint start = block->rect.center() + QPoint(10, 0);
    auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), QPointF(track->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(track, &event);
    };
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QApplication::sendEvent(track, &press);
    };
    // Clears the flag, so that the change seen after the release is the drag's own.
    SetProjectModified(facade, false);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(25, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(25, 0), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(block->position, 50);
    EXPECT_TRUE(facade.IsModified());

    // Puts the pane into its playing state without any scene being played.
    pane->SetStopped(false);
    SetProjectModified(facade, false);
    engine->ClearRequests();
    track->setFocus();
    key(Qt::Key_Z, Qt::ControlModifier);
    key(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(block->position, 50);
    // The same pointer as before, so Delete has neither removed the block nor rebuilt the row.
    EXPECT_EQ(BlockAt(0, 0), block);
    EXPECT_EQ(effect->tick_s * 40, 2000);
    EXPECT_EQ(effect->tick_e * 40, 4000);
    // A refused key must stay silent towards the engine as well, not just leave the block in
    // place.
    EXPECT_TRUE(engine->Requests().empty());
    EXPECT_FALSE(facade.IsModified());

    // Stopped again, the same undo step is still there.
    pane->SetStopped(true);
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(block->position, 25);
    EXPECT_EQ(effect->tick_s * 40, 1000);
    // Undo writes to the effect again and therefore marks the project just as the drag did.
    EXPECT_TRUE(facade.IsModified());
}

// Where a press on a block lands decides what the drag does.
TEST_F(TimelinePane, PressOnABlockChoosesResizeFadeOrMove)
{
    AddStatic(1, 0, 12, 0, 4000, 255, 0, 0);  // frames 0..100, fade point at 50
    SelectFixtures({1});
    TimelineTrackControl* track = pane->TrackControl();
    // Half as many frames as pixels makes the 100-frame block about 200 pixels wide, enough to
    // keep edges, fade point and body apart.
    Rows().SetViewRange(0, Rows().ColumnWidth(2) / 2);  // two pixels a frame
    track->Snapshot();
    TimelineTrackBlock* block = BlockAt(0, 0);
    const QRect r = block->rect;
    // One press position and the tracking state it must lead to.
    struct Case {
        int x;
        bool tracking;
        bool fade;
        int mode;
    };
    // The fade fraction is 0.5, so the handle lies at half the width.
    const int fadeX = r.left() + (r.width()) / 2;
    // Four pixels inside the left edge still resize and five already move. The right edge is
    // counted from right() + 1, because QRect::right() is the last pixel inside. Two pixels beside
    // the fade point grab it and twelve do not; for a fade the tracking flag is what tells it from
    // a left resize, as the mode is DragLeft in both.
    const Case cases[] = {
        {r.left() + 4, true, false, KitTrackModel::DragLeft},
        {r.left() + 5, true, false, KitTrackModel::DragMove},
        {r.right() + 1 - 4, true, false, KitTrackModel::DragRight},
        {fadeX + 2, true, true, KitTrackModel::DragLeft},
        {fadeX + 12, true, false, KitTrackModel::DragMove},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x - r.left());
        // The click is handed to the row item directly, so no mouse event or visible window is
        // needed.
        KitTrackClick click{track, Rows().CellRect(0, 2), QPoint(c.x, r.center().y()), Qt::NoModifier};
        EXPECT_TRUE(Rows().Record(0)->Item()->OnLButtonDown(click));
        EXPECT_EQ(track->IsTracking(), c.tracking);
        EXPECT_EQ(track->IsTrackingFade(), c.fade);
        EXPECT_EQ(track->TrackingMode(), c.mode);
        EXPECT_TRUE(Rows().IsSelected(block));
        // Closes the drag, so that the next case starts from an idle track.
        track->EndTracking();
    }
    // A fade step changes only the fade fraction.
    KitTrackClick click{track, Rows().CellRect(0, 2), QPoint(fadeX, r.center().y()), Qt::NoModifier};
    Rows().Record(0)->Item()->OnLButtonDown(click);
    ASSERT_TRUE(track->IsTrackingFade());
    // The handler expects a global position, hence the mapping from the track's own coordinates.
    track->OnMoveFadeHandle(track->mapToGlobal(QPoint(r.left() + r.width() / 4, 0)));
    track->EndTracking();
    // Repeats the whole-number division used for the pointer, so the comparison can be exact. With
    // a width of 200 it is 50 / 200 = 0.25, stored in the effect as 25000.
    const double quarter = double(r.width() / 4) / r.width();
    EXPECT_DOUBLE_EQ(block->fadeFraction, quarter);
    EXPECT_EQ(block->position, 0);
    EXPECT_EQ(static_cast<EffectStaticForRGB*>(effects[12].get())->fade_percent, int(quarter * 100000.0));

    // Ctrl on a selected block takes it out of the selection.
    KitTrackClick ctrl{track, Rows().CellRect(0, 2), QPoint(fadeX + 12, r.center().y()), Qt::ControlModifier};
    Rows().Record(0)->Item()->OnLButtonDown(ctrl);
    track->EndTracking();
    EXPECT_FALSE(Rows().IsSelected(block));
}

TEST_F(TimelinePane, ZoomKeepsAtLeastOneSecondAndSurvivesAnEmptyTimeLine)
{
    // The slider gives the share of the timeline that is cut from the view. At 100 nothing would
    // be left, so the width stops at 25 frames, which is one second.
    pane->ZoomSlider()->setValue(100);
    EXPECT_EQ(Rows().ViewStart(), 0);
    EXPECT_EQ(Rows().ViewEnd(), 25);
    // The slider keeps 100 even though the view is held at 25 frames and not at zero.
    EXPECT_EQ(pane->ZoomSlider()->value(), 100);

    pane->ZoomSlider()->setValue(50);
    // Half of a 1500-frame timeline.
    EXPECT_EQ(Rows().ViewEnd() - Rows().ViewStart(), 750);
    EXPECT_EQ(pane->ZoomSlider()->value(), 50);

    // A timeline of length zero gives no ratio to work out a slider value from; the pane must
    // settle on 100 and keep a view of at least 25 frames.
    Rows().SetTimeLineRange(0, 0);
    pane->ZoomSlider()->setValue(20);
    pane->SyncZoomSlider();
    EXPECT_EQ(pane->ZoomSlider()->value(), 100);
    EXPECT_GE(Rows().ViewEnd(), 25);
}

TEST_F(TimelinePane, TransportFollowsThePlayState)
{
    std::vector<int> output, played;
    int stops = 0, pauses = 0;
    // The pane reaches playback through these callbacks, so recording them shows which buttons got
    // through and with which frame.
    pane->links.outputSceneFrameAtTick = [&](int frame) { output.push_back(frame); };
    pane->links.playFromTick = [&](int frame) { played.push_back(frame); };
    pane->links.stopScene = [&] { ++stops; };
    pane->links.togglePause = [&] { ++pauses; };
    ASSERT_EQ(facade.GetCurrentScene(), &scene);  // timeline_duration 200

    // One frame before the end at 200. The step puts out the frame the cursor stands on and only
    // then moves on, hence 199 in the output and 200 as the new position.
    Rows().SetTimeLinePosition(199);
    pane->OnStepFrame();
    EXPECT_EQ(output, std::vector<int>{199});
    EXPECT_EQ(Rows().TimeLinePosition(), 200);
    // At the end a step puts out nothing and only returns the cursor to 0.
    pane->OnStepFrame();
    EXPECT_EQ(output.size(), 1u);
    EXPECT_EQ(Rows().TimeLinePosition(), 0);

    // While stopped, Stop and Pause must not reach their callbacks; only Play does, with the
    // cursor's frame 0.
    pane->Action(CTimelinesPane::BtnStop)->trigger();
    pane->OnPause();
    pane->OnPlay();
    EXPECT_EQ(played, std::vector<int>{0});
    EXPECT_EQ(stops + pauses, 0);

    facade.DispatchEvent(PanelEvent::PlaybackStarted, 0);
    EXPECT_FALSE(pane->IsStopped());
    pane->SetStopped(false);
    EXPECT_FALSE(pane->Action(CTimelinesPane::BtnPlay)->isEnabled());
    EXPECT_TRUE(pane->Action(CTimelinesPane::BtnStop)->isEnabled());
    // The rows are locked against editing for as long as the scene plays.
    EXPECT_TRUE(Rows().IsLocked());
    // While playing it is the other way round: Play is ignored, so played keeps its one entry, and
    // Pause and Stop each pass once.
    pane->OnPlay();
    pane->OnPause();
    pane->OnStop();
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(stops, 1);

    // The player moves the cursor through this event, with the frame as its value.
    facade.DispatchEvent(PanelEvent::TimelineCursor, 77);
    EXPECT_EQ(Rows().TimeLinePosition(), 77);
}

}  // namespace

namespace {

// The facade flips the pane's Pause/Continue button; the pane as a person sees it.
TEST_F(TimelinePane, PauseButtonFollowsTheFacadeAndThePaneLooksFinished)
{
    // The pane is never called directly here; a changed button proves that the facade passes its
    // pause state on.
    facade.TogglePause();
    EXPECT_TRUE(pane->PauseChecked());
    facade.TogglePause();
    EXPECT_FALSE(pane->PauseChecked());

    AddStatic(1, 0, 12, 0, 3000, 230, 60, 40);
    AddStatic(1, 0, 13, 3000, 6000, 40, 90, 230);
    AddStatic(1, 1, 14, 2000, 9000, 250, 210, 40);
    // A fixture of another model, so the picture also shows a row outside the Par set.
    AddStatic(9, 0, 15, 1000, 5000, 120, 200, 255);
    pane->show();
    SelectFixtures({1, 2, 7, 9});
    facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
    pane->ZoomSlider()->setValue(80);
    const QImage image = pane->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(image, "timeline-pane.png"));
    // The toolbar shows its eight buttons with our artwork.
    for (int i = 0; i < CTimelinesPane::kButtonCount; ++i)
        EXPECT_FALSE(pane->Action(i)->icon().isNull()) << i;
    EXPECT_EQ(pane->Action(CTimelinesPane::BtnPlay)->toolTip(), QStringLiteral("Play"));
}

}  // namespace

namespace {

// Blocks on one row: A red 0-100, B blue 100-200, C green 250-300 (ticks).
TEST_F(TimelinePane, FindsNeighboursAndChainsStartColours)
{
    EffectStaticForRGB* a = AddStatic(1, 0, 21, 0, 4000, 255, 0, 0);
    // Added before B although it starts later, so that the order of the blocks in the row differs
    // from their order in time.
    EffectStaticForRGB* c = AddStatic(1, 0, 23, 10000, 12000, 0, 255, 0);
    EffectStaticForRGB* b = AddStatic(1, 0, 22, 4000, 8000, 0, 0, 255);
    // A value that chaining would not produce, so each start colour checked below must have been
    // written by it.
    for (EffectStaticForRGB* e : {a, b, c})
        e->prev_r = e->prev_g = e->prev_b = 77;
    SelectFixtures({1});
    auto* row = static_cast<TimelineTrackControlItem*>(Rows().Record(0)->Item());
    ASSERT_EQ(row->BlockCount(), 3);
    TimelineTrackBlock* blockA = BlockAt(0, 0);
    TimelineTrackBlock* blockC = BlockAt(0, 1);
    TimelineTrackBlock* blockB = BlockAt(0, 2);
    // The search takes a block's index but compares times: B has index 2, yet its neighbours are A
    // at index 0 and C at index 1.
    EXPECT_EQ(row->FindPreviousBlock(blockB->Index()), blockA);
    EXPECT_EQ(row->FindNextBlock(blockB->Index()), blockC);
    EXPECT_EQ(row->FindPreviousBlock(blockA->Index()), nullptr);
    EXPECT_EQ(row->FindNextBlock(blockC->Index()), nullptr);
    // An index outside the row finds nothing rather than failing.
    EXPECT_EQ(row->FindNextBlock(99), nullptr);
    // Block ends count up to and including the given frame. B ends at 200, so it is found at 200,
    // while at 199 only A, which ends at 100, qualifies.
    EXPECT_EQ(row->FindBlockBefore(200), blockB);  // ends exactly there
    EXPECT_EQ(row->FindBlockBefore(199), blockA);
    // B starts exactly at 100 and is passed over, so the next one is C at 250.
    EXPECT_EQ(row->FindBlockAfter(100), blockC);   // never one starting exactly there
    EXPECT_EQ(row->FindBlockAfter(250), nullptr);

    row->ChainStaticColors();
    // A has no block before it and so starts from black.
    EXPECT_EQ((std::array<int, 3>{a->prev_r, a->prev_g, a->prev_b}), (std::array<int, 3>{0, 0, 0}));
    // B starts at 100 where A ends, so it starts from A's red.
    EXPECT_EQ((std::array<int, 3>{b->prev_r, b->prev_g, b->prev_b}), (std::array<int, 3>{255, 0, 0}));
    // The gap from 200 to 250 breaks the chain: C starts from black and not from B's blue.
    EXPECT_EQ((std::array<int, 3>{c->prev_r, c->prev_g, c->prev_b}), (std::array<int, 3>{0, 0, 0}));
}

// A drop opens the effect kind's dialog with the row's ids and channel-group index.
TEST_F(TimelinePane, DropsOpenTheDroppedKindWithTheRowsIdsAndGroup)
{
    pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    SelectFixtures({1, 9});  // rows RGB, RGB1 of fixture 1 and Single of fixture 9
    std::vector<std::string> opened;
    std::vector<TimelineTrackControlItem::AddRequest> requests;
    auto& openers = TimelineTrackControlItem::Openers();
    // The table of openers is shared by the rows. The entries set below refer to local variables,
    // so the copy is put back at the end.
    const auto saved = openers;
    for (const char* key : {"ID_EFFECT_STATIC", "ID_EFFECT_COLORMIXING", "ID_EFFECT_MATRIX"})
        openers[key] = [&opened, &requests, key, this](TimelineTrackControlItem::AddRequest& r) {
            opened.push_back(key);
            requests.push_back(r);
            EXPECT_FALSE(facade.drawGridCells);  // no cell layer while a dialog is open
        };
    // A row to drop on, the kind dropped, and what the opener must learn about the row.
    struct Case {
        int row;
        const char* key;
        bool rgbRow;
        int meta;
    };
    // The matrix reaches its opener even on a fixture row; choosing the opener goes by the kind
    // alone.
    for (const Case& c : {Case{1, "ID_EFFECT_STATIC", true, 1}, Case{2, "ID_EFFECT_STATIC", false, 0},
                          Case{0, "ID_EFFECT_MATRIX", true, 0}}) {
        opened.clear();
        requests.clear();
        EffectDropInfo drop;
        // A drop names its kind by the text shown in the current language, which AddEffectAt has
        // to lead back to the matching key.
        drop.text = LanguageTexts::Instance().GetText(c.key);
        drop.rows = facade.timelineRows;
        static_cast<TimelineTrackControlItem*>(Rows().Record(c.row)->Item())->AddEffectAt(drop);
        ASSERT_EQ(opened, std::vector<std::string>{c.key}) << c.row;
        EXPECT_EQ(requests[0].rgbRow, c.rgbRow);
        EXPECT_EQ(requests[0].metaIndex, c.meta);
        EXPECT_EQ(requests[0].rowIds, facade.timelineRows[c.row].ids);
        // The cell layer is switched on again once the opener has returned.
        EXPECT_TRUE(facade.drawGridCells);
        EXPECT_FALSE(facade.IsModified());  // the add's own commands mark the project, a drop does not
    }
    // An empty row map does nothing, not even mark the project changed.
    SetProjectModified(facade, false);
    opened.clear();
    EffectDropInfo empty;
    // Carries a valid kind but no rows, so the empty map alone must stop the drop.
    empty.text = LanguageTexts::Instance().GetText("ID_EFFECT_STATIC");
    static_cast<TimelineTrackControlItem*>(Rows().Record(0)->Item())->AddEffectAt(empty);
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(facade.IsModified());
    // Reads the digits that end a channel caption; a caption without any gives 0.
    EXPECT_EQ(TrailingNumber(QStringLiteral("RGB12")), 12);
    EXPECT_EQ(TrailingNumber(QStringLiteral("Color")), 0);
    openers = saved;
}

// ---- adding effects by drop, and the block commands ----

TEST_F(TimelineEffects, DroppingStaticOnAFixtureRowAddsTheEffectThenItsBlock)
{
    pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    SelectFixtures({1});
    // Dropped at frame 10, which is 400 ms. Ten seconds later is 10400 ms, and the block gets 250
    // frames.
    Drop(0, "ID_EFFECT_STATIC", 10, OrangeFor10s);
    // SceneAddEffect has to come first of the effect commands because its answer supplies id 40,
    // which the update and the link to the fixture both name.
    EXPECT_EQ(engine->Commands(),
              (std::vector<std::string>{"GetFixture", "SceneAddEffect", "SceneUpdateEffect", "AddEffect", "UpdateScene"}));
    EXPECT_EQ(Sent("SceneAddEffect"), R"({"area_id":1,"scene_id":3,"fixture_model_id":5,"meta_id":0,"effect_type":"static"})");
    EXPECT_EQ(Sent("SceneUpdateEffect"), R"({"area_id":1,"scene_id":3,"id":40,"tick_s":400,"tick_e":10400,)"
                                         R"("fade_type":0,"fade_percent":100,"r":255,"g":128,"b":0})");
    EXPECT_EQ(Sent("AddEffect"), R"({"area_id":1,"scene_id":3,"fixture_id":1,"meta_id":0,"effect_id":40})");
    ASSERT_EQ(Rows().Record(0)->Item()->BlockCount(), 1);
    TimelineTrackBlock* block = BlockAt(0, 0);
    EXPECT_EQ(block->position, 10);
    EXPECT_EQ(block->length, 250);
    EXPECT_EQ(block->description, QStringLiteral("1:3:40:0"));
    EXPECT_EQ(block->color, QColor(255, 128, 0));
    // The dialog's fade of 100 is out of 100000, which makes 0.001 of the block.
    EXPECT_DOUBLE_EQ(block->fadeFraction, 0.001);

    // Cancel adds nothing; so does a length under one frame.
    Drop(0, "ID_EFFECT_STATIC", 300, [](EffectDialog&) { return int(QDialog::Rejected); });
    EXPECT_TRUE(engine->Commands().empty());
    Drop(0, "ID_EFFECT_STATIC", 300, [](EffectDialog& d) {
        OrangeFor10s(d);
        // 39 ms is less than one 40 ms frame and would make a block of length 0.
        d.m_durationMs = 39;
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(CountOf("SceneAddEffect"), 0);
    EXPECT_EQ(Rows().Record(0)->Item()->BlockCount(), 1);
}

TEST_F(TimelineEffects, AGroupedRowLinksEveryFixtureAndDeletesFromEveryFixture)
{
    SelectFixtures({1, 2, 7});
    ASSERT_EQ(facade.timelineRows[0].ids, (std::vector<int>{1, 2, 7}));
    Drop(0, "ID_EFFECT_STATIC", 0, OrangeFor10s);
    // The fixtures of the row share one effect, and each gets a link to it; the row itself shows a
    // single block.
    EXPECT_EQ(CountOf("AddEffect"), 3);
    ASSERT_EQ(Rows().Record(0)->Item()->BlockCount(), 1);

    // Delete acts on the selection, so the block has to be selected before the key is sent.
    Rows().Select(BlockAt(0, 0));
    engine->ClearRequests();
    QTest::keyClick(pane->TrackControl(), Qt::Key_Delete);
    // The link is removed fixture by fixture, and the scene is updated once after the last.
    EXPECT_EQ(engine->Commands(), (std::vector<std::string>{"DelEffect", "DelEffect", "DelEffect", "UpdateScene"}));
    EXPECT_EQ(engine->Requests()[2].json, R"({"area_id":1,"scene_id":3,"effect_id":40,"meta_id":0,"fixture_id":7})");
    EXPECT_EQ(Rows().Record(0)->Item()->BlockCount(), 0);
}

TEST_F(TimelineEffects, AMatrixGoesOnlyOnARectangleRow)
{
    SelectFixtures({1});
    // The dialog would be accepted, so the lack of commands comes from the kind of row and not
    // from a cancel.
    Drop(0, "ID_EFFECT_MATRIX", 0, [](EffectDialog&) { return int(QDialog::Accepted); });
    EXPECT_TRUE(engine->Commands().empty());
}

// A gradient of ticks 25..125 with keys at 0, 50 and 100 ticks, dragged on its row.
TEST_F(TimelineEffects, MovingAGradientBlockKeepsItsKeysAndUndoPutsItBack)
{
    auto gradient = std::make_unique<zuvaro::dmx::EffectGradientForRGB>(nullptr);
    gradient->id = 30;
    gradient->tick_s = 25;
    gradient->tick_e = 125;
    // Key times count from the start of the effect, not of the scene: the last key, 100, lies at
    // frame 125.
    gradient->t = {0, 50, 100};
    gradient->r = gradient->g = gradient->b = {0, 128, 255};
    // Taken before the effect is moved into the table; moving a unique_ptr leaves the object where
    // it is, so the pointer stays good.
    zuvaro::dmx::EffectGradientForRGB* effect = gradient.get();
    tracks[{1, 0}].push_back(EffectJson(*effect));
    effects[30] = std::move(gradient);
    pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    SelectFixtures({1});
    TimelineTrackBlock* block = BlockAt(0, 0);
    ASSERT_EQ(block->position, 25);
    ASSERT_EQ(block->length, 100);

    // A move shifts only start and end. Stretching from 100 to 200 frames doubles the key times,
    // so 50 becomes 100.
    const struct {
        const char* what;
        int position, length;
        std::vector<int> keys;
    } drags[] = {{"moved", 75, 100, {0, 50, 100}}, {"stretched", 75, 200, {0, 100, 200}}};
    for (const auto& d : drags) {
        // Each drag is a group of its own, so one Ctrl+Z takes back one drag. The old position and
        // length must be recorded before they are overwritten.
        Rows().StartGroup();
        Rows().RecordUndo(block, block->position, block->length);
        block->position = d.position;
        block->length = d.length;
        Rows().EndGroup();
        // The block was changed by hand, so the signal that makes the effect follow has to be sent
        // by hand too.
        emit pane->TrackControl()->BlockChanged(block);
        EXPECT_EQ(effect->t, d.keys) << d.what;
        EXPECT_EQ(effect->tick_s, d.position) << d.what;
        EXPECT_EQ(effect->tick_e, d.position + d.length) << d.what;
    }
    // Ctrl+Z takes back the stretch, and the effect follows.
    QTest::keyClick(pane->TrackControl(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(block->length, 100);
    EXPECT_EQ(effect->t, (std::vector<int>{0, 50, 100}));
    // Only the stretch is undone: the block stays at 75, and 75 + 100 is 175.
    EXPECT_EQ(effect->tick_e, 175);
}

}  // namespace

namespace {

// The caption and channel columns start at 120 pixels and give way down to 80.
TEST_F(TimelinePane, CaptionColumnsStartAt120AndResizeDownTo80)
{
    for (int column : {0, 1}) {
        EXPECT_EQ(Rows().ColumnWidth(column), 120) << column;
        // Asks for less than allowed; the column stops at 80 instead of refusing the change.
        Rows().ResizeColumn(column, 40);
        EXPECT_EQ(Rows().ColumnWidth(column), 80) << column;
    }
    // Both columns now take 80 pixels, and the track column starts right after them.
    EXPECT_EQ(Rows().ColumnRect(2).left(), 160);
}

// A scene of one minute (1500 frames) whose last block lies at 58 s to 60 s.
class TimelineScroll : public TimelinePane {
protected:
    // The length is set before the scene changes, since announcing a scene already shown would
    // change nothing. The selection comes last because a scene change leaves the fixtures page
    // without rows.
    void SetUp() override
    {
        TimelinePane::SetUp();
        scene.timeline_length = 1500;
        AddStatic(1, 0, 12, 0, 20000, 230, 60, 40);
        AddStatic(1, 0, 13, 58000, 60000, 40, 90, 230);
        pane->show();
        facade.SetCurrentScene(4);
        facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
        SelectFixtures({1});
        ASSERT_EQ(Rows().TimeLineMax(), 1500);
    }
    // The bar's value is the first frame in view, and its maximum is the timeline's length less
    // the view's width.
    QScrollBar* Bar() { return pane->TrackControl()->TimeScrollBar(); }
    // How many pixels of the track column, near the top of row 0's blocks (above their
    // captions), show the last block's blue.
    int LastBlockPixels(const QImage& image)
    {
        const QRect track = Rows().ColumnRect(2);
        const int y = Rows().CellRect(0, 2).top() + 6;
        int blue = 0;
        // Needs the exact colour given to the last block in SetUp; a change there has to be
        // repeated here.
        for (int x = track.left(); x <= track.right(); ++x)
            blue += image.pixelColor(x, y) == QColor(40, 90, 230);
        return blue;
    }
};

TEST_F(TimelineScroll, TheEndOfAMinuteCanBeReachedAtTheWidestZoom)
{
    // One percent is cut from 1500 frames, so the view is 1485 wide and 15 frames remain to
    // scroll.
    pane->ZoomSlider()->setValue(1);
    EXPECT_EQ(Rows().ViewStart(), 0);
    EXPECT_EQ(Rows().ViewEnd(), 1485);
    EXPECT_EQ(Bar()->maximum(), 15);
    EXPECT_TRUE(Bar()->isEnabled());

    Bar()->setValue(Bar()->maximum());
    EXPECT_EQ(Rows().ViewStart(), 15);
    EXPECT_EQ(Rows().ViewEnd(), 1500);
    EXPECT_EQ(pane->ZoomSlider()->value(), 1);
    const QImage image = pane->TrackControl()->Snapshot();
    // The last block shows whole: it ends inside the track column.
    EXPECT_LE(Rows().PositionToTrack(1500), Rows().ColumnRect(2).right() + 1);
    EXPECT_GT(LastBlockPixels(image), 10);
}

// Every move of the view reaches the zoom slider; zooming keeps the view's start.
TEST_F(TimelineScroll, ScrollingAndZoomingKeepTheSliderAndTheStart)
{
    pane->ZoomSlider()->setValue(50);  // 750 frames wide
    EXPECT_EQ(Rows().ViewWidth(), 750);
    // The last block starts at frame 1450, far outside the view of 0 to 750, so none of its blue
    // may show.
    EXPECT_EQ(LastBlockPixels(pane->TrackControl()->Snapshot()), 0);

    // Shift+wheel towards the user, two notches: 150 frames later.
    QWheelEvent wheel(QPointF(400, 100), pane->TrackControl()->mapToGlobal(QPointF(400, 100)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    // A notch is 120 units, so -240 is two of them, and each moves the view by 75 frames here.
    QApplication::sendEvent(pane->TrackControl(), &wheel);
    EXPECT_EQ(Rows().ViewStart(), 150);
    EXPECT_EQ(Bar()->value(), 150);

    // The slider shows the view whatever it was left at.
    {
        // Blocks the slider's signal, so the pane does not learn of the wrong value and has to
        // correct it on the next scroll.
        const QSignalBlocker quiet(pane->ZoomSlider());
        pane->ZoomSlider()->setValue(5);
    }
    // Beyond the bar's maximum of 1500 - 750, so the view stops at 750.
    Bar()->setValue(900);
    EXPECT_EQ(Rows().ViewStart(), 750);
    EXPECT_EQ(Rows().ViewEnd(), 1500);
    EXPECT_EQ(pane->ZoomSlider()->value(), 50);
    EXPECT_GT(LastBlockPixels(pane->TrackControl()->Snapshot()), 10);

    Bar()->setValue(300);
    // The width becomes a quarter of 1500. Starting from 300 the view ends at 675, and the bar's
    // page step takes on the new width.
    pane->ZoomSlider()->setValue(75);  // 375 frames wide, from the same start
    EXPECT_EQ(Rows().ViewStart(), 300);
    EXPECT_EQ(Rows().ViewEnd(), 675);
    EXPECT_EQ(Bar()->value(), 300);
    EXPECT_EQ(Bar()->pageStep(), 375);
}

// While a scene plays the view turns a page whenever the cursor leaves it.
TEST_F(TimelineScroll, TheViewFollowsThePlayingCursor)
{
    // The end of the view does not belong to it: frame 374 still shows, and 375 is the first to
    // turn the page.
    pane->ZoomSlider()->setValue(75);  // frames 0..375
    facade.DispatchEvent(PanelEvent::PlaybackStarted, 0);
    for (int frame : {1, 200, 374})
        facade.DispatchEvent(PanelEvent::TimelineCursor, frame);
    EXPECT_EQ(Rows().ViewStart(), 0);
    facade.DispatchEvent(PanelEvent::TimelineCursor, 375);
    EXPECT_EQ(Rows().TimeLinePosition(), 375);
    // The new page starts at the cursor itself.
    EXPECT_EQ(Rows().ViewStart(), 375);
    facade.DispatchEvent(PanelEvent::TimelineCursor, 1300);
    // A page from 1300 would end at 1675, past the timeline, so the start is held at 1500 - 375.
    EXPECT_EQ(Rows().ViewStart(), 1125);  // the last page
    EXPECT_EQ(Rows().ViewEnd(), 1500);
    EXPECT_EQ(pane->ZoomSlider()->value(), 75);
    const int x = Rows().PositionToTrack(1300);
    EXPECT_GT(x, Rows().ColumnRect(2).left());
    EXPECT_LT(x, Rows().ColumnRect(2).right());
    // A new pass puts the cursor, and the view, back to the start.
    facade.DispatchEvent(PanelEvent::TimelineCursor, -1);
    EXPECT_EQ(Rows().TimeLinePosition(), 0);
    EXPECT_EQ(Rows().ViewStart(), 0);
    // Ends the playing state, so that the pane is stopped again when the test finishes.
    facade.DispatchEvent(PanelEvent::PlaybackStopped, 0);
}

// The pane at a wide and a close zoom, for a person to look at (timeline-zoom-wide.png,
// timeline-zoom-close.png).
TEST_F(TimelineScroll, RendersTheTimeLineAtTwoZoomLevels)
{
    AddStatic(1, 1, 14, 4000, 30000, 250, 210, 40);
    AddStatic(1, 1, 15, 30000, 52000, 120, 200, 255);
    // The rows read their blocks while being built, so the two effects just added need a new
    // selection to show up.
    SelectFixtures({1, 2});
    pane->resize(1000, 300);
    pane->ZoomSlider()->setValue(1);
    const QImage wide = pane->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(wide, "timeline-zoom-wide.png"));
    pane->ZoomSlider()->setValue(85);  // 225 frames
    // With 225 frames in view the bar stops at 1275, which is why the view ends exactly at 1500
    // below.
    Bar()->setValue(1300);
    const QImage close = pane->grab().toImage();
    EXPECT_TRUE(KeepTestPicture(close, "timeline-zoom-close.png"));
    // Equal pictures would mean that the zoom never reached the drawing.
    EXPECT_NE(wide, close);
    EXPECT_EQ(Rows().ViewEnd(), 1500);
}

}  // namespace
