/*
 * Opens the effect dialogs from blocks on a timeline track, by double click or menu, and checks
 * what an edit sends to the engine and leaves on the block. A test first adds effects, then lays
 * out rows, then scripts the dialog, and only then triggers the edit. The edit asks the engine for
 * the scene's effects, fills a dialog from the matching one, sends the changed values back and
 * refreshes the block. Times go over the wire in milliseconds while block lengths count frames of
 * 40 ms, so 2000 ms is a length of 50.
 */
#include "QStringPrinter.h"
#include "TimelineTestPane.h"

#include <kit/KitContextMenu.h>
#include <timeline/CCustomStatic.h>
#include <timeline/CDurationDialogV2.h>
#include <timeline/CGradientColorDialog.h>
#include <timeline/CStaticSingleV2Dialog.h>
#include <timeline/CZuColorPageForSingle.h>
#include <timeline/RgbColorEditor.h>

#include "core/effects/EffectStaticForSingle.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Request = RecordingEngine::Request;

// Blocks are edited on a scripted engine: the walk over the scene's effects gives the
// fixture's effects, and the dialog runs set up as when it is shown, then answers as
// the test says.
class EffectEdit : public TimelineEffects {
protected:
    void SetUp() override
    {
        TimelineEffects::SetUp();
        // The reply is built when the command runs, not here, so effects that a test adds or
        // changes after SetUp still appear in the walk. The base SetUp has to come first because
        // the engine and the pane are used from here on.
        engine->Answer("SceneForEachEffect", [this](EventData* r) {
            for (const auto& [id, effect] : effects)
                RecordingEngine::Reply(r, EffectJson(*effect));
            for (const std::string& json : walkOnly)
                RecordingEngine::Reply(r, json);
            return 0;
        });
        pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    }

    // Replaces the function that would run the dialog, so no test waits for a user. Init runs
    // before the answer, which may therefore read and change controls already filled from the
    // effect. The returned code stands for the dialog's result. The count restarts with each call,
    // so a test that scripts several edits checks each one alone.
    void Answer(std::function<int(EffectDialog&)> answer)
    {
        opened = 0;
        EffectAddDialogRunner() = [this, answer](EffectDialog& dialog) {
            ++opened;
            dialog.Init();
            return answer(dialog);
        };
    }
    // An effect that the rows and the walk give as this JSON.
    void AddJson(int owner, int meta, const std::string& json)
    {
        // The row and the walk need the same JSON: the row yields the block to click, and the walk
        // yields the effect that the edit looks up. With the row alone there would be a block but
        // no effect behind it.
        tracks[{owner, meta}].push_back(json);
        walkOnly.push_back(json);
    }
    // Aims at the centre of the block's rectangle, which is only meaningful once ShowRows has laid
    // the blocks out.
    void DoubleClick(TimelineTrackBlock* block)
    {
        TimelineTrackControl* track = pane->TrackControl();
        QTest::mouseDClick(track, Qt::LeftButton, {}, block->rect.center());
    }
    // Call this after the effects are added, since the blocks come from the selected fixtures'
    // tracks. Requests made while loading are dropped at the end, so later comparisons see only
    // what the edit itself asked.
    void ShowRows(std::vector<int> fixtures)
    {
        pane->show();
        SelectFixtures(std::move(fixtures));
        Rows().SetViewRange(0, Rows().ColumnWidth(2));  // one pixel a frame
        pane->TrackControl()->Snapshot();               // lays the blocks out
        engine->ClearRequests();
    }

    std::vector<std::string> walkOnly;
    int opened = 0;
};

// Red static colour 1..3 s with a half fade of 30 %, then a block at 4 s.
TEST_F(EffectEdit, DoubleClickEditsTheStaticColourWithinTheRoomOnTheRow)
{
    zuvaro::dmx::EffectStaticForRGB* effect = AddStatic(1, 0, 12, 1000, 3000, 255, 0, 0);
    // The fade percent is held in thousandths of a percent, so 30000 is 30 % and the 50000
    // expected below is 50 %, drawn on the block as a fraction of 0.5.
    effect->fade_type = 1;
    effect->fade_percent = 30000;
    AddStatic(1, 0, 13, 4000, 5000, 0, 0, 255);
    ShowRows({1});
    TimelineTrackBlock* block = BlockAt(0, 0);
    Answer([](EffectDialog& dialog) {
        // A dialog of another class is answered with a cancel instead of dereferencing null; the
        // test then fails on the missing update rather than crashing.
        auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog);
        if (!colour)
            return int(QDialog::Rejected);
        // The dialog shows the effect and may grow it up to the next block.
        EXPECT_EQ(colour->Editor()->Color(), MakeColorRef(255, 0, 0));
        EXPECT_EQ(colour->m_fadeType, 1);
        EXPECT_EQ(colour->m_durationMs, 2000);
        // The room runs from this effect's start to the next block: 4000 - 1000 = 3000 ms, or 75
        // frames of 40 ms, against the 50 frames it fills now.
        EXPECT_EQ(colour->Space().RoomFrames(), 75);
        EXPECT_EQ(colour->m_fixtureIds, std::vector<int>{1});
        colour->Editor()->SetColor(MakeColorRef(0, 128, 255));
        return int(QDialog::Accepted);
    });
    DoubleClick(block);
    EXPECT_EQ(opened, 1);
    // The dialog's fixed percent of a half fade replaces the effect's own.
    EXPECT_EQ(engine->Requests(),
              (std::vector<Request>{
                  {"SceneForEachEffect", R"({"area_id":1,"scene_id":3})"},
                  {"SceneUpdateEffect", R"({"area_id":1,"scene_id":3,"id":12,"tick_s":1000,"tick_e":3000,)"
                                        R"("fade_type":1,"fade_percent":50000,"r":0,"g":128,"b":255})"},
                  {"UpdateScene", R"({"area_id":1,"scene_id":3})"}}));
    // The block takes the new colour and fade straight from the edit; its length stays at 50
    // frames because the duration was not touched.
    EXPECT_EQ(block->color, QColor(0, 128, 255));
    EXPECT_DOUBLE_EQ(block->fadeFraction, 0.5);
    EXPECT_EQ(block->length, 50);
    EXPECT_TRUE(facade.drawGridCells);

    // While a scene plays a double click opens nothing.
    facade.stopped = false;
    // Clears the first edit's requests, so the empty list proves that a playing scene stops even
    // the walk over the effects.
    engine->ClearRequests();
    DoubleClick(block);
    EXPECT_TRUE(engine->Requests().empty());
}

// A gradient over 4 s with points at 0, 1000, 1005 and 4000 ms, edited from the menu and
// stretched to 8 s with the dialog's duration command.
TEST_F(EffectEdit, MenuEditOfAGradientScalesItsPointsToTheNewLength)
{
    // Point times count from the effect's start, so the last one, 4000, equals tick_e - tick_s =
    // 5000 - 1000.
    AddJson(1, 0, R"({"id":30,"tick_s":1000,"tick_e":5000,"r":[255,0,0,9],"g":[0,255,0,9],"b":[0,0,255,9],)"
                  R"("t":[0,1000,1005,4000],"class_name":"class zuvaro::dmx::EffectGradientForRGB"})");
    // The second block starts 9 s after the gradient does, which leaves room for the stretch to 8
    // s. It also gives the test something else to select first.
    AddStatic(1, 0, 13, 10000, 10400, 0, 0, 255);
    ShowRows({1});
    TimelineTrackBlock* block = BlockAt(0, 0);
    // Selects the other block on purpose: the menu has to move the selection to the block it was
    // opened on, as checked below.
    Rows().Select(BlockAt(0, 1));
    Answer([](EffectDialog& dialog) {
        auto* colours = dynamic_cast<CGradientColorDialog*>(&dialog);
        if (!colours)
            return int(QDialog::Rejected);
        std::vector<int> xs;
        for (const auto& [x, colour] : colours->KeysControl()->m_keys.All())
            xs.push_back(x);
        // The points at 1000 and 1005 ms share one position in the dialog. That is why both come
        // back as 2000 after doubling, and not as 2000 and 2010.
        EXPECT_EQ(xs, (std::vector<int>{5, 110, 110, 415}));
        // Queued before the command is triggered, because the duration dialog is modal and holds
        // up the trigger until it closes. The timer fires inside that dialog's event loop, where
        // it is the active modal widget, types 8 seconds and accepts.
        QTimer::singleShot(0, [] {
            auto* duration = qobject_cast<CDurationDialogV2*>(QApplication::activeModalWidget());
            ASSERT_NE(duration, nullptr);
            duration->SecondsEdit()->setText(QStringLiteral("8"));
            duration->accept();
        });
        colours->Action(32849)->trigger();
        return int(QDialog::Accepted);
    });
    // Answers the context menu with the edit command instead of showing it, for as long as this
    // object lives.
    KitContextMenu::Scope menu([](const QList<KitContextMenu::Entry>&, QPoint) { return 32823; });
    pane->ShowBlockMenu(static_cast<TimelineTrackControlItem*>(Rows().Record(0)->Item()), block, QPoint());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Rows().SelectedBlocks(), std::vector<KitTrackBlock*>{block});
    // The start stays at 1000 and the end moves to 1000 + 8000 = 9000. The point times double with
    // the length while the colours keep their values.
    EXPECT_EQ(Sent("SceneUpdateEffect"), R"({"area_id":1,"scene_id":3,"id":30,"tick_s":1000,"tick_e":9000,)"
                                         R"("r":[255,0,0,9],"g":[0,255,0,9],"b":[0,0,255,9],"t":[0,2000,2000,8000]})");
    EXPECT_EQ(block->length, 200);
    EXPECT_EQ(block->gradientTimes, (std::vector<int>{0, 2000, 2000, 8000}));
}

// Nothing reaches the effect when the dialog is cancelled, gives less than a frame, or the
// effect has gone; only a cancel still updates the scene.
TEST_F(EffectEdit, CancelShortAndVanishedEditsLeaveTheEffect)
{
    AddStatic(1, 0, 12, 1000, 3000, 255, 0, 0);
    ShowRows({1});
    TimelineTrackBlock* block = BlockAt(0, 0);
    // Each case gives the block's key, the scripted answer, how many dialogs should open and the
    // complete list of commands in order, so an extra command fails as well as a missing one.
    const struct {
        const char* what;
        QString key;
        std::function<int(EffectDialog&)> answer;
        int opened;
        std::vector<std::string> commands;
    } cases[] = {
        {"cancel", "1:3:12:0", [](EffectDialog&) { return int(QDialog::Rejected); }, 1,
         {"SceneForEachEffect", "UpdateScene"}},
        {"under a frame", "1:3:12:0",
         [](EffectDialog& d) {
             // One millisecond short of a 40 ms frame, so the edit is dropped even though the
             // dialog was accepted.
             d.m_durationMs = 39;
             return int(QDialog::Accepted);
         },
         1, {"SceneForEachEffect"}},
        {"effect gone", "1:3:99:0", [](EffectDialog&) { return int(QDialog::Accepted); }, 0, {"SceneForEachEffect"}},
    };
    for (const auto& c : cases) {
        engine->ClearRequests();
        // The edit finds its effect through this key, whose first three parts are the area, the
        // scene and the effect id. No effect in the walk has id 99, so that case ends before a
        // dialog opens.
        block->description = c.key;
        Answer(c.answer);
        DoubleClick(block);
        EXPECT_EQ(opened, c.opened) << c.what;
        EXPECT_EQ(engine->Commands(), c.commands) << c.what;
        // No case may alter the block, which also lets the next one start from the same 50 red
        // frames.
        EXPECT_EQ(block->length, 50) << c.what;
        EXPECT_EQ(block->color, QColor(255, 0, 0)) << c.what;
    }
    // Without rows nothing at all is asked.
    facade.timelineRows.clear();
    engine->ClearRequests();
    DoubleClick(block);
    EXPECT_TRUE(engine->Requests().empty());
}

// Level 200 on the warm channel of a warm/cold-white fixture, set to 50 % in the dialog.
TEST_F(EffectEdit, StaticLevelInPercentOnAWarmWhiteRowShowsYellow)
{
    auto level = std::make_unique<zuvaro::dmx::EffectStaticForSingle>(nullptr);
    level->id = 31;
    // The effect object holds its times in frames: 50 frames of 40 ms are the 2000 sent as tick_e
    // below.
    level->tick_e = 50;
    level->v = 200;
    // The JSON has to be made before the effect is moved into the map, which leaves the pointer
    // empty.
    tracks[{9, 0}].push_back(EffectJson(*level));
    effects[31] = std::move(level);
    ShowRows({9});
    Answer([](EffectDialog& dialog) {
        auto* single = dynamic_cast<CStaticSingleV2Dialog*>(&dialog);
        if (!single)
            return int(QDialog::Rejected);
        EXPECT_EQ(single->Page()->m_value, 200);
        // The switch to percent comes before the value, so 50 is taken as a percentage: half of
        // 255 is 127.5, sent as 127. The block then shows that level in red and green, which makes
        // yellow.
        single->Action(32943)->trigger();  // percent
        single->Page()->SetValue(50);
        return int(QDialog::Accepted);
    });
    DoubleClick(BlockAt(0, 0));
    EXPECT_EQ(Sent("SceneUpdateEffect"), R"({"area_id":1,"scene_id":3,"id":31,"tick_s":0,"tick_e":2000,"v":127})");
    EXPECT_EQ(BlockAt(0, 0)->color, QColor(127, 127, 0));
}

// Level gradients, curves, colour mixing and matrix: the dialog of the class opens with the effect's values
// and OK sends them back in the order the engine takes them. Patterns keep their span.
TEST_F(EffectEdit, EachKindSendsItsValuesBackInItsOrder)
{
    // Ends with a comma so that it can be spliced between other fields, in the incoming JSON and
    // in the expected update.
    const std::string kCurve = R"("curve_type":2,"x_offset":5.0,"y_offset":10.0,"x_scale":40.0,"amplitude":200.0,)";
    const struct {
        const char* what;
        int owner;  // fixture, or minus the rectangle
        int meta;
        std::string json;
        // Compared as exact text, so the order of the fields counts. The curve, for instance,
        // arrives with phasing ahead of the curve fields and must leave with it behind them.
        std::string update;
        int previewKind;
    } cases[] = {
        {"curve single", 9, 0,
         R"({"id":50,"tick_s":0,"tick_e":2000,"fixture_ids":[9],"phasing":3.0,)" + kCurve +
             R"("class_name":"class zuvaro::dmx::EffectCurveForSingle"})",
         R"({"area_id":1,"scene_id":3,"id":50,"tick_s":0,"tick_e":2000,"fixture_ids":[9],)" + kCurve +
             R"("phasing":3.0})",
         TimelineTrackBlock::Curve},
        {"level gradient", 9, 0,
         R"({"id":52,"tick_s":0,"tick_e":2000,"v":[10,200],"t":[0,2000],)"
         R"("class_name":"class zuvaro::dmx::EffectGradientForSingle"})",
         R"({"area_id":1,"scene_id":3,"id":52,"tick_s":0,"tick_e":2000,"v":[10,200],"t":[0,2000]})",
         TimelineTrackBlock::Gradient},
        {"curve colour", 1, 0,
         R"({"id":51,"tick_s":0,"tick_e":2000,"fixture_ids":[1],"r_curve_type":1,"r_x_offset":0.0,"r_y_offset":0.0,)"
         R"("r_x_scale":30.0,"r_amplitude":255.0,"r_phasing":0.0,"g_curve_type":2,"g_x_offset":5.0,"g_y_offset":10.0,)"
         R"("g_x_scale":40.0,"g_amplitude":200.0,"g_phasing":6.0,"b_curve_type":0,"b_x_offset":100.0,)"
         R"("b_y_offset":255.0,"b_x_scale":1.0,"b_amplitude":0.0,"b_phasing":100.0,)"
         R"("class_name":"class zuvaro::dmx::EffectCurveForRGB"})",
         R"({"area_id":1,"scene_id":3,"id":51,"tick_s":0,"tick_e":2000,"fixture_ids":[1],"r_curve_type":1,)"
         R"("r_x_offset":0.0,"r_y_offset":0.0,"r_x_scale":30.0,"r_amplitude":255.0,"r_phasing":0.0,"g_curve_type":2,)"
         R"("g_x_offset":5.0,"g_y_offset":10.0,"g_x_scale":40.0,"g_amplitude":200.0,"g_phasing":6.0,"b_curve_type":0,)"
         R"("b_x_offset":100.0,"b_y_offset":255.0,"b_x_scale":1.0,"b_amplitude":0.0,"b_phasing":100.0})",
         TimelineTrackBlock::Curve},
        {"colour mixing", 1, 0,
         R"({"id":60,"tick_s":1000,"tick_e":5000,"fixture_ids":[1],"color_mixing_type":2,"dir":1,"size":1,)"
         R"("speed_preview":4,"rs":[255,0],"gs":[0,255],"bs":[0,0],"class_name":"class zuvaro::dmx::EffectColorMixing"})",
         R"({"area_id":1,"scene_id":3,"id":60,"tick_s":1000,"tick_e":5000,"color_mixing_type":2,"dir":1,"size":1,)"
         R"("speed_preview":4,"fixture_ids":[1],"rs":[255,0],"gs":[0,255],"bs":[0,0]})",
         TimelineTrackBlock::ColorMixing},
        {"matrix", -4, 1,
         R"({"id":70,"tick_s":0,"tick_e":4000,"matrix_type":1,"dir":0,"size":1,"speed_preview":5,)"
         R"("rs":[10,40],"gs":[20,50],"bs":[30,60],"class_name":"class zuvaro::dmx::EffectForMatrix"})",
         R"({"area_id":1,"scene_id":3,"id":70,"tick_s":0,"tick_e":4000,"matrix_type":1,"dir":0,"size":1,)"
         R"("speed_preview":5,"rs":[10,40],"gs":[20,50],"bs":[30,60]})",
         TimelineTrackBlock::Matrix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fixtures 9 and 1 each serve two cases; without clearing, the block of the earlier case
        // would still be in the row and in the walk.
        tracks.clear();
        walkOnly.clear();
        AddJson(c.owner, c.meta, c.json);
        // A negative owner is a rectangle and not a fixture, so its row has to be looked for with
        // the groups tab chosen.
        groupsTab = c.owner < 0 ? 1 : 0;
        ShowRows({c.owner});
        TimelineTrackBlock* block = BlockAt(0, 0);
        const int length = block->length;
        Answer([](EffectDialog& dialog) {
            // Presses the real OK button and returns the dialog's own result, so the values pass
            // through its OK handling and a refused OK does not count as accepted.
            dialog.OkButton()->click();
            return dialog.result();
        });
        DoubleClick(block);
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(Sent("SceneUpdateEffect"), c.update);
        EXPECT_EQ(block->previewKind, c.previewKind);
        EXPECT_EQ(block->length, length);
    }
}

}  // namespace
