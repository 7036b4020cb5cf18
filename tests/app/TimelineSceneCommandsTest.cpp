#include "PaneTestProject.h"
#include "QStringPrinter.h"

#include <timeline/CDurationDialogV2.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/EffectAdd.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>
#include <timeline/TimelineTrackControlItem.h>

#include "core/model/Scene.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two RGB lamps in a scene of the demo engine: lamp A red for 2 s, lamp B blue for 6 s,
// both added through the timeline as a person drops them.
class TimelineSceneCommands : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(project.ok);
        ASSERT_TRUE(UseEnglishTexts());
        lampA = project.AddFixture(PaneTestProject::kRgb, 1);
        lampB = project.AddFixture(PaneTestProject::kRgb, 4);
        facade.SetCurrentArea(project.AddArea("Stage", {lampA, lampB}));
        facade.SetCurrentScene(project.AddScene(facade.CurrentAreaId(), "Show"));
        pane = std::make_unique<CTimelinesPane>(facade);
        pane->CreatePane();
        // The grid's choice: the lamps the project still holds.
        pane->links.selectedFixtureIds = [this](std::vector<int>& ids) {
            ids = {lampA, lampB};
            std::erase_if(ids, [this](int id) { return facade.GetFixture(id) == nullptr; });
        };
        pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
        facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
        pane->RebuildRows();
        AddStatic(0, 0, 2000, 255, 0, 0);
        AddStatic(1, 0, 6000, 0, 0, 255);
    }
    void TearDown() override { EffectAddDialogRunner() = nullptr; }

    void AddStatic(int row, int frame, int lengthMs, int r, int g, int b)
    {
        EffectAddDialogRunner() = [=](EffectDialog& dialog) {
            auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog);
            if (!colour)
                return int(QDialog::Rejected);
            colour->m_red = r;
            colour->m_green = g;
            colour->m_blue = b;
            colour->m_durationMs = lengthMs;
            return int(QDialog::Accepted);
        };
        EffectDropInfo drop;
        drop.key = "ID_EFFECT_STATIC";
        drop.text = LanguageTexts::Instance().GetText(drop.key.c_str());
        drop.position = frame;
        drop.rows = facade.timelineRows;
        Row(row)->AddEffectAt(drop);
    }
    TimelineTrackControlItem* Row(int i)
    {
        return static_cast<TimelineTrackControlItem*>(pane->TrackControl()->Model().Record(i)->Item());
    }
    // Position and length of each block of a row, in frames.
    std::vector<std::pair<int, int>> Blocks(int row)
    {
        std::vector<TimelineTrackBlock*> blocks;
        Row(row)->CollectBlocks(blocks);
        std::vector<std::pair<int, int>> spans;
        for (const TimelineTrackBlock* block : blocks)
            spans.emplace_back(block->position, block->length);
        return spans;
    }

    UIDataServer facade;
    PaneTestProject project{facade};
    int lampA = -1;
    int lampB = -1;
    std::unique_ptr<CTimelinesPane> pane;
};

TEST_F(TimelineSceneCommands, StretchAndRepeatFillEachRowToTheSceneEnd)
{
    ASSERT_EQ(Blocks(0), (std::vector<std::pair<int, int>>{{0, 50}}));
    ASSERT_EQ(Blocks(1), (std::vector<std::pair<int, int>>{{0, 150}}));

    pane->Action(CTimelinesPane::BtnRepeat)->trigger();
    EXPECT_EQ(Blocks(0), (std::vector<std::pair<int, int>>{{0, 50}, {50, 50}, {100, 50}}));
    EXPECT_EQ(Blocks(1), (std::vector<std::pair<int, int>>{{0, 150}}));

    // B grows to 8 s; stretching brings A's last copy to the new end.
    AddStatic(1, 150, 2000, 0, 255, 0);
    pane->Action(CTimelinesPane::BtnStretch)->trigger();
    EXPECT_EQ(Blocks(0), (std::vector<std::pair<int, int>>{{0, 50}, {50, 50}, {100, 100}}));
    EXPECT_EQ(Blocks(1), (std::vector<std::pair<int, int>>{{0, 150}, {150, 50}}));
}

// The edit runs inside the engine's walk over the scene's effects; the engine keeps what
// the dialog gave, as a rebuild of the rows shows.
TEST_F(TimelineSceneCommands, AnEditReachesTheEngine)
{
    EffectAddDialogRunner() = [](EffectDialog& dialog) {
        auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog);
        if (!colour)
            return int(QDialog::Rejected);
        colour->Init();  // shows the effect's colour
        colour->m_green = 255;
        colour->m_durationMs = 4000;
        return int(QDialog::Accepted);
    };
    std::vector<TimelineTrackBlock*> blocks;
    Row(0)->CollectBlocks(blocks);
    ASSERT_EQ(blocks.size(), 1u);
    Row(0)->EditBlock(blocks[0]);
    pane->RebuildRows();
    EXPECT_EQ(Blocks(0), (std::vector<std::pair<int, int>>{{0, 100}}));
    blocks.clear();
    Row(0)->CollectBlocks(blocks);
    EXPECT_EQ(blocks[0]->color, QColor(255, 255, 0));
}

// Lamp B removed from the project, as the patch manager does: its row goes at once.
TEST_F(TimelineSceneCommands, AFixtureRemovedFromTheProjectLeavesTheRowsAtOnce)
{
    ASSERT_EQ(pane->TrackControl()->Model().RecordCount(), 2);
    const std::string id = "{\"id\":" + std::to_string(lampB) + "}";
    ASSERT_EQ(facade.Send("DelFixture", id), 0);
    ASSERT_EQ(facade.Send("DelteFixtureFromProject", id), 0);
    facade.NotifyObservers(nullptr, PanelEvent::FixturesChanged, 0);
    EXPECT_EQ(pane->TrackControl()->Model().RecordCount(), 1);
    EXPECT_EQ(Blocks(0), (std::vector<std::pair<int, int>>{{0, 50}}));
}

// The length dialog offers at least a minute and at least the scene's effects.
TEST_F(TimelineSceneCommands, SizeOffersAtLeastAMinuteAndSetsTheSceneLength)
{
    zuvaro::dmx::Scene* scene = project.Scene(facade.CurrentAreaId(), facade.CurrentSceneId());
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->timeline_duration, 150);
    const struct {
        int timeLine;
        int sceneDuration;
        int minimum;
        int offered;
    } cases[] = {{500, 150, 1500, 1500}, {4000, 150, 1500, 4000}, {500, 2000, 2000, 2000}};
    KitTrackModel& model = pane->TrackControl()->Model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeLine);
        model.SetTimeLineRange(0, c.timeLine);
        scene->timeline_duration = c.sceneDuration;
        QTimer::singleShot(0, [&c] {
            auto* dialog = qobject_cast<CDurationDialogV2*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->m_minFrames, c.minimum);
            EXPECT_EQ(dialog->m_frames, c.offered);
            dialog->close();
        });
        pane->Action(CTimelinesPane::BtnSize)->trigger();
        EXPECT_EQ(model.TimeLineMax(), c.timeLine);  // cancelled
    }
    // Two minutes typed and accepted: the time line and the scene take them.
    scene->timeline_duration = 150;
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CDurationDialogV2*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->MinutesEdit()->setText(QStringLiteral("2"));
        dialog->accept();
    });
    pane->Action(CTimelinesPane::BtnSize)->trigger();
    EXPECT_EQ(model.TimeLineMax(), 3000);
    EXPECT_EQ(scene->timeline_length, 3000);
}

}  // namespace
