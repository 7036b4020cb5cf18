// The timeline of the whole program in Demo against what the engine renders, through the X
// server's mouse: where short white accents lie over a long blue block, the pixel under the
// pointer, the block a click selects and the block the accessibility lookup names are the
// block the rendered output plays, at several zooms; the accents show in a hatched strip
// that a click selects and whose description says they do not play there. A block
// lengthened in its effect dialog is painted, clicked and named past its old end at once.
// The program runs the shipped "RGB wash rig" template; "Cool wash" holds one blue block of
// 10 s linked to all eight RGB fixtures (universe 1, fixture n at channel 3n - 2).
// Pictures: realinput-plays-*.png in the test output folder.
#include "DemoProgramTest.h"
#include "ProgramGestures.h"
#include "RealInput.h"

#include <client/JsonReplyReaders.h>
#include <client/JsonRequest.h>
#include <kit/KitReportGrid.h>
#include <kit/KitTrackModel.h>
#include <layout/CAreasPane.h>
#include <layout/CScenesPane.h>
#include <shell/CMainFrame.h>
#include <timeline/CDurationDialogV2.h>
#include <timeline/CTimelinesPane.h>
#include <timeline/CustomColorV2Dialog.h>
#include <timeline/TimelineBlockKey.h>
#include <timeline/TimelineTrackBlock.h>
#include <timeline/TimelineTrackControl.h>

#include "core/model/Fixture.h"
#include "output/playback/PlaybackEngine.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

#include <string>

namespace {

using realinput::Driver;

constexpr int kGlobalArea = 1;
constexpr int kCoolWash = 2;
constexpr int kBlue = 1;  // the effect id of Cool wash's blue block
constexpr int kFrameMs = 40;

class RealPlaysOnTop : public DemoProgramTest {
protected:
    void SetUp() override { StartDemo(true); }

    CTimelinesPane* Timelines() const { return qobject_cast<CTimelinesPane*>(frame->TimelinesPane()); }
    TimelineTrackControl* Track() const { return Timelines()->TrackControl(); }
    KitTrackModel& Rows() const { return Track()->Model(); }
    KitTrackItem* Row(int row) const { return Rows().RecordCount() > row ? Rows().Record(row)->Item() : nullptr; }
    static int EffectOf(const KitTrackBlock* block)
    {
        return block ? TimelineBlockKey::Parse(block->description).effectId : 0;
    }
    KitTrackBlock* BlockOfEffect(int row, int id) const
    {
        KitTrackItem* item = Row(row);
        for (int i = 0; item && i < item->BlockCount(); ++i)
            if (EffectOf(item->Block(i)) == id)
                return item->Block(i);
        return nullptr;
    }

    // ---- the engine (GUI thread) ----
    int Send(const char* command, const std::string& keys)
    {
        int id = -1;
        const std::string json = "{\"area_id\":1,\"scene_id\":" + std::to_string(kCoolWash) + "," + keys + "}";
        const int rc = facade->Send(command, json, [&id](EventData* reply) { reply->GetInt("id", id); });
        return rc == 0 ? id : -2;
    }
    // A white accent over frames [from, to) linked to fixture 1's colour track after what
    // it holds; its effect id.
    int AddAccent(int from, int to)
    {
        const int model = facade->GetFixture(1)->model_id;
        const int id = Send("SceneAddEffect", "\"fixture_model_id\":" + std::to_string(model) +
                                                  ",\"meta_id\":0,\"effect_type\":\"static\",\"r\":255,\"g\":255,\"b\":255,"
                                                  "\"fade_type\":0,\"fade_percent\":0,\"tick_s\":" +
                                                  std::to_string(from * kFrameMs) + ",\"tick_e\":" + std::to_string(to * kFrameMs));
        EXPECT_GT(id, 0);
        EXPECT_GE(Send("AddEffect", "\"fixture_id\":1,\"meta_id\":0,\"effect_id\":" + std::to_string(id)), 0);
        return id;
    }
    // The colour the engine renders for fixture 1 at the frame.
    QColor Rendered(int frame)
    {
        QColor colour;
        JsonRequest request;
        request.AddInt("area_id", kGlobalArea);
        request.AddInt("scene_id", kCoolWash);
        request.AddInt("tick", frame);
        facade->Send("SceneGetFrameByTick", request, [&](EventData* reply) {
            const auto* table = static_cast<const PlaybackEngine::UniverseTable*>(ReadJsonPointer(reply, "uvs"));
            const zuvaro::dmx::Fixture* fixture = facade->GetFixture(1);
            const auto& row = (*table)[size_t(fixture->universe_id)];
            const size_t at = size_t(fixture->addr);
            colour = QColor(row[at].value, row[at + 1].value, row[at + 2].value);
        });
        return colour;
    }
    // The effect the engine plays on fixture 1's colour track at the frame (-1 none).
    int Playing(int frame)
    {
        JsonRequest request;
        request.AddInt("area_id", kGlobalArea);
        request.AddInt("scene_id", kCoolWash);
        request.AddInt("fixture_id", 1);
        request.AddInt("meta_id", 0);
        request.AddInt("tick_ms", frame * kFrameMs);
        int id = -1;
        facade->Send("TickToIDOfEffect", request, [&id](EventData* reply) { reply->GetInt("id", id); });
        return id;
    }

    // ---- steps (driver thread) ----
    void ChooseCoolWash(Driver& d, int blocksOnRow0)
    {
        realinput::ClickGridRow(d, d.Gui([&] { return frame->AreasPane()->Report(); }), 0);
        KitReportGrid* scenes = d.Gui([&] { return frame->ScenesPane()->Report(); });
        ASSERT_TRUE(d.WaitUntil([&] { return scenes->topLevelItemCount() == 2; }));
        realinput::ClickGridRow(d, scenes, 1, CScenesPane::ColName);
        ASSERT_TRUE(d.WaitUntil([&] {
            return facade->CurrentSceneId() == kCoolWash && Timelines()->ShowsCurrentScene() && Row(0) &&
                   Row(0)->BlockCount() == blocksOnRow0;
        }));
    }
    // The accessible item under a point of the track: the effect of the block it names (0
    // the row itself or nothing) and its description.
    std::pair<int, QString> Named(Driver& d, QPoint at)
    {
        return d.Gui([&] {
            const int index = Track()->AccessibleItemAt(at);
            KitAccessibleItems::Item item;
            if (index < 1 || !Track()->AccessibleItem(index, item) || item.role != QAccessible::Cell)
                return std::pair<int, QString>{0, QString()};
            // Row 0's own item comes first, its blocks after it in the order they were added.
            return std::pair<int, QString>{EffectOf(Row(0)->Block(index - 1)), item.description};
        });
    }
    // A click at the point: the effect of the block it selects, 0 none.
    int ClickSelects(Driver& d, QPoint at)
    {
        d.Gui([&] { Rows().ClearSelection(); });
        d.Click(Track(), at);
        d.Settle();
        return d.Gui([&] { return Rows().SelectedBlocks().size() == 1 ? EffectOf(Rows().SelectedBlocks().front()) : 0; });
    }
};

// Blue made 40 s long (frames 0-1000, no fade); white accents at frames 100-110 and 300-340
// linked after it on fixture 1, which then has a row of its own, row 0. At each zoom and
// scroll the middle of a frame's pixels, near the blocks' top, shows the colour the engine
// renders there, and a click and the lookup give the block the engine plays; in the covered
// strip along the blocks' bottom edge they give the accent, said not to play there.
TEST_F(RealPlaysOnTop, WhatIsDrawnClickedAndNamedOnTopIsWhatPlays)
{
    int first = 0, second = 0;
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        d.Gui([&] {
            ASSERT_EQ(Send("SceneUpdateEffect", "\"id\":" + std::to_string(kBlue) +
                                                    ",\"tick_s\":0,\"tick_e\":40000,\"fade_type\":0,\"fade_percent\":0"),
                      -1);
            first = AddAccent(100, 110);
            second = AddAccent(300, 340);
        });
        ASSERT_NO_FATAL_FAILURE(ChooseCoolWash(d, 3));
        ASSERT_EQ(d.Gui([&] { return facade->timelineRows[0].ids; }), std::vector<int>{1});

        const struct {
            int viewStart, viewEnd;
            int frame;        // under the pointer
            bool accentUnder; // an accent lies under the block that plays there
        } cases[] = {
            {0, 1500, 105, true},  {0, 1500, 320, true}, {0, 1500, 500, false}, {0, 1500, 1200, false},
            {80, 140, 105, true},  {80, 140, 112, false}, {95, 115, 109, true},  {290, 350, 300, true},
            {290, 350, 339, true}, {290, 350, 345, false}, {0, 60, 30, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "view " << c.viewStart << "-" << c.viewEnd << ", frame " << c.frame);
            d.Gui([&] { Rows().SetViewRange(c.viewStart, c.viewEnd); });
            d.Settle();
            const QColor rendered = d.Gui([&] { return Rendered(c.frame); });
            const int playing = d.Gui([&] { return Playing(c.frame); });
            const auto [x, cell] = d.Gui([&] {
                return std::pair{(Rows().PositionToTrack(c.frame) + Rows().PositionToTrack(c.frame + 1) - 1) / 2,
                                 Rows().CellRect(0, 2)};
            });
            const QPoint top(x, cell.top() + 5);
            const QImage shown = d.Screen(Track());
            if (c.viewStart == 80 && c.frame == 105)
                Driver::SavePicture(shown, QStringLiteral("realinput-plays-accent.png"));
            if (playing > 0) {
                EXPECT_EQ(shown.pixelColor(top).rgb(), rendered.rgb());
                EXPECT_EQ(rendered.rgb(), QColor(60, 120, 255).rgb());
            }
            EXPECT_EQ(Named(d, top).first, std::max(playing, 0));
            EXPECT_EQ(ClickSelects(d, top), std::max(playing, 0));

            // The covered strip: the accent, dimmed and hatched, said not to play there.
            const QRect strip = d.Gui([&] {
                const KitTrackBlock* blue = BlockOfEffect(0, kBlue);
                return blue->CoveredRect(Rows(), Rows().CellRect(0, 2));
            });
            const QPoint low(x, strip.center().y());
            const int accent = c.frame < 200 ? first : second;
            const auto [named, description] = Named(d, low);
            if (c.accentUnder) {
                EXPECT_EQ(named, accent);
                EXPECT_TRUE(description.startsWith(QStringLiteral("Does not play from "))) << description.toStdString();
                EXPECT_TRUE(description.endsWith(QStringLiteral(", where Static plays"))) << description.toStdString();
                EXPECT_EQ(ClickSelects(d, low), accent);
                EXPECT_NE(shown.pixelColor(low).rgb(), rendered.rgb());
                EXPECT_NE(shown.pixelColor(low).rgb(), QColor(255, 255, 255).rgb());
            } else {
                EXPECT_EQ(named, std::max(playing, 0));
                EXPECT_TRUE(description.isEmpty()) << description.toStdString();
            }
        }
        // The accents' descriptions give their whole stretch.
        d.Gui([&] {
            Rows().SetViewRange(0, 1500);
            KitAccessibleItems::Item item;
            ASSERT_TRUE(Track()->AccessibleItem(1 + BlockOfEffect(0, second)->Index(), item));
            EXPECT_EQ(item.description, QStringLiteral("Does not play from 12s to 13.60s, where Static plays"));
        });
    });
}

// Cool wash's blue block of 10 s (frames 0-250) made 20 s long in its dialog (double click,
// Size, 20 in the seconds, OK, OK): with the view past its old end, and with the whole scene
// in view, the block is painted, named and clicked at frame 400.
TEST_F(RealPlaysOnTop, ABlockLengthenedInItsDialogIsPaintedAndHitPastItsOldEnd)
{
    Driver::Run([&](Driver& d) {
        ASSERT_NO_FATAL_FAILURE(realinput::ShowAndActivate(d, frame));
        d.Gui([&] {
            ASSERT_EQ(Send("SceneUpdateEffect", "\"id\":" + std::to_string(kBlue) + ",\"fade_type\":0,\"fade_percent\":0"),
                      -1);
        });
        ASSERT_NO_FATAL_FAILURE(ChooseCoolWash(d, 1));
        d.Gui([&] { Rows().SetViewRange(0, 1500); });
        d.Settle();
        const QPoint onBlock = d.Gui([&] {
            return BlockOfEffect(0, kBlue)->LayoutRect(Rows(), Rows().CellRect(0, 2)).center();
        });
        d.DoubleClick(Track(), onBlock);
        auto modalOf = [&](auto* type) {
            using T = std::remove_pointer_t<decltype(type)>;
            T* found = nullptr;
            d.WaitUntil([&] { return (found = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr; });
            return found && d.WaitForModal() == found ? found : nullptr;
        };
        auto* dialog = modalOf(static_cast<CustomColorV2Dialog*>(nullptr));
        ASSERT_NE(dialog, nullptr);
        d.Click(d.Gui([&] { return dialog->ToolBar()->widgetForAction(dialog->Action(32844)); }));
        auto* duration = modalOf(static_cast<CDurationDialogV2*>(nullptr));
        ASSERT_NE(duration, nullptr);
        QLineEdit* seconds = d.Gui([&] { return duration->SecondsEdit(); });
        d.Click(seconds);
        d.Key(XK_a, Qt::ControlModifier);
        d.Type(QStringLiteral("20"));
        d.Click(d.Gui([&] { return static_cast<QWidget*>(duration->OkButton()); }));
        ASSERT_EQ(modalOf(static_cast<CustomColorV2Dialog*>(nullptr)), dialog);
        d.Click(d.Gui([&] { return static_cast<QWidget*>(dialog->OkButton()); }));
        ASSERT_TRUE(d.WaitForNoModal());
        ASSERT_TRUE(d.WaitUntil([&] { return BlockOfEffect(0, kBlue)->length == 500; }));

        for (const auto& [viewStart, viewEnd] : {std::pair{300, 900}, std::pair{0, 1500}}) {
            SCOPED_TRACE(testing::Message() << "view " << viewStart << "-" << viewEnd);
            d.Gui([&] { Rows().SetViewRange(viewStart, viewEnd); });
            d.Settle();
            const QPoint at = d.Gui([&] {
                return QPoint((Rows().PositionToTrack(400) + Rows().PositionToTrack(401) - 1) / 2,
                              Rows().CellRect(0, 2).top() + 5);
            });
            const QImage shown = d.Screen(Track());
            if (viewStart == 300)
                Driver::SavePicture(shown, QStringLiteral("realinput-plays-lengthened.png"));
            EXPECT_EQ(shown.pixelColor(at).rgb(), QColor(60, 120, 255).rgb());
            EXPECT_EQ(Named(d, at).first, kBlue);
            EXPECT_EQ(ClickSelects(d, at), kBlue);
            EXPECT_EQ(d.Gui([&] { return Playing(400); }), kBlue);
        }
    });
}

}  // namespace
