// The timeline through the X server's mouse where a row's blocks overlap, and after scenes of
// very different lengths: what is painted under the pointer, what a click selects and what
// the accessibility lookup names are the same block, the one the renderer plays where blocks
// overlap; a scene chosen after a long one shows its blocks and a labelled ruler.
// Where three and four blocks overlap, each covered block shows, is clicked and has its menu
// in a strip of its own, in English and in Chinese.
// Pictures: timeline-realinput-overlap-*.png, timeline-realinput-covered-*.png and
// timeline-realinput-scenes-*.png.
#include "CoveredStrip.h"
#include "RealInput.h"
#include "TimelineTestPane.h"

#include <timeline/TimelineBlockKey.h>
#include <timeline/TimelineTrackPaintManager.h>

#include "core/model/Role.h"
#include "core/model/Scene.h"
#include "core/model/Track.h"

#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using realinput::Driver;

class TimelineRealOverlap : public TimelinePane {
protected:
    // A static colour without a fade on fixture 1's first track: one plain colour.
    void AddPlain(int owner, int id, int fromFrame, int toFrame, QColor colour)
    {
        zuvaro::dmx::EffectStaticForRGB* effect =
            AddStatic(owner, 0, id, fromFrame * 40, toFrame * 40, colour.red(), colour.green(), colour.blue());
        effect->fade_percent = 0;
        tracks[{owner, 0}].back() = EffectJson(*effect);
    }
    void ShowScene(int sceneId, int frames)
    {
        zuvaro::dmx::Scene* shown = &scene;
        if (sceneId != 3) {
            auto& other = otherScenes[sceneId];
            other = std::make_unique<zuvaro::dmx::Scene>(nullptr);
            other->id = sceneId;
            shown = other.get();
        }
        shown->timeline_length = frames;
        facade.SetCurrentScene(sceneId);
        facade.NotifyObservers(nullptr, PanelEvent::CurrentSceneChanged, 0);
        SelectFixtures({1});
    }
    TimelineTrackControl* Track() { return pane->TrackControl(); }
    // The effect the renderer plays at the frame on fixture 1's first track, its entries in
    // the order they were linked (0 for none).
    int Played(int frame)
    {
        zuvaro::dmx::Scene played(nullptr);
        zuvaro::dmx::Track track;
        int slot = 0;
        for (const std::string& json : tracks[{1, 0}]) {
            const int id = EventData(json).GetInt("id");
            played.effects[id] = effects[id].get();
            track[slot++] = id;
        }
        const zuvaro::dmx::Effect* effect = zuvaro::dmx::Role::FirstCovering(track, played, frame);
        played.effects.clear();  // the fixture owns them
        return effect ? effect->id : 0;
    }
    // The effect id of a block (0 for none).
    static int EffectOf(const KitTrackBlock* block)
    {
        return block ? TimelineBlockKey::Parse(block->description).effectId : 0;
    }
    const KitTrackBlock* BlockOfEffect(int id)
    {
        KitTrackItem* row = Rows().Record(0)->Item();
        for (int i = 0; i < row->BlockCount(); ++i)
            if (EffectOf(row->Block(i)) == id)
                return row->Block(i);
        return nullptr;
    }
};

// Frames 200-300 (added first), 0-1000 over it, then 10-20 and 30-40 over that: at each zoom
// and scroll the pointer's pixel shows, selects and names the block the renderer plays there.
TEST_F(TimelineRealOverlap, PaintClickAndLookupAgreeOnTheBlockThatPlays)
{
    const QColor colours[] = {QColor(240, 240, 240), QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220)};
    AddPlain(1, 20, 200, 300, colours[0]);
    AddPlain(1, 21, 0, 1000, colours[1]);
    AddPlain(1, 22, 10, 20, colours[2]);
    AddPlain(1, 23, 30, 40, colours[3]);
    pane->resize(1000, 260);
    pane->show();
    ShowScene(3, 1500);

    const struct {
        int viewStart, viewEnd;
        int frame;   // under the pointer
        int effect;  // played there, 0 none
    } cases[] = {
        {0, 1500, 500, 21},  {0, 1500, 250, 20},  {0, 1500, 1200, 0}, {0, 100, 15, 21},   {0, 100, 35, 21},
        {0, 100, 25, 21},    {35, 635, 36, 21},   {35, 635, 100, 21}, {35, 635, 500, 21}, {100, 700, 500, 21},
        {100, 700, 250, 20}, {900, 1500, 950, 21}, {900, 1500, 1100, 0}, {0, 25, 12, 21},
    };
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().RecordCount() > 0 && Rows().Record(0)->Item()->BlockCount() == 4; }));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "view " << c.viewStart << "-" << c.viewEnd << ", frame " << c.frame);
            ASSERT_EQ(d.Gui([&] { return Played(c.frame); }), c.effect);
            d.Gui([&] {
                Rows().ClearSelection();
                Rows().SetViewRange(c.viewStart, c.viewEnd);
            });
            d.Settle();
            // The middle of the frame's pixels, just inside the blocks' top edge (above their
            // captions).
            const QPoint at = d.Gui([&] {
                const int x = (Rows().PositionToTrack(c.frame) + Rows().PositionToTrack(c.frame + 1) - 1) / 2;
                return QPoint(x, Rows().CellRect(0, 2).top() + 4);
            });
            const QImage shown = d.Screen(Track());
            const KitTrackBlock* expected = d.Gui([&] { return BlockOfEffect(c.effect); });
            const QColor painted = shown.pixelColor(at);
            if (expected) {
                EXPECT_EQ(painted.rgb(), static_cast<const TimelineTrackBlock*>(expected)->color.rgb());
            } else {
                for (const QColor& colour : colours)
                    EXPECT_NE(painted.rgb(), colour.rgb());
            }

            const int named = d.Gui([&] {
                const int index = Track()->AccessibleItemAt(at);
                KitAccessibleItems::Item item;
                if (index < 0 || !Track()->AccessibleItem(index, item) || item.role != QAccessible::Cell)
                    return 0;
                // Row 0's own item comes first, its blocks after it in the order they were added.
                const KitTrackItem* row = Rows().Record(0)->Item();
                return index >= 1 && index <= row->BlockCount() ? EffectOf(row->Block(index - 1)) : -1;
            });
            EXPECT_EQ(named, c.effect);

            d.Click(Track(), at);
            if (c.effect == 0) {
                d.Settle();
                EXPECT_TRUE(d.Gui([&] { return Rows().SelectedBlocks().empty(); }));
            } else {
                EXPECT_TRUE(d.WaitUntil([&] { return Rows().SelectedBlocks().size() == 1; }));
                EXPECT_EQ(d.Gui([&] { return EffectOf(Rows().SelectedBlocks().front()); }), c.effect);
            }
            // The click selects; nothing moved.
            EXPECT_EQ(d.Gui([&] { return BlockOfEffect(21)->position; }), 0);
            if (c.viewStart == 35 && c.frame == 100)
                Driver::SavePicture(shown, QStringLiteral("timeline-realinput-overlap-scrolled.png"));
        }
    });
}

// Blocks linked A 100-200, B 0-300, C 50-250 and D 150-400 (frames) on fixture 1's first
// track, in the language of the test: three of them cover 100-150 and 200-250, four 150-200.
// The effect dialog opened from a block's menu tells the test the colour it edits.
class TimelineRealCovered : public TimelineRealOverlap, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        TimelineRealOverlap::SetUp();
        LanguageTexts::Instance().SetLanguage(GetParam());
        engine->Answer("SceneForEachEffect", [this](EventData* r) {
            for (const auto& [id, effect] : effects)
                RecordingEngine::Reply(r, EffectJson(*effect));
            return 0;
        });
        EffectAddDialogRunner() = [this](EffectDialog& dialog) {
            dialog.Init();
            if (auto* colour = dynamic_cast<CustomColorV2Dialog*>(&dialog))
                edited = QColor(colour->m_red, colour->m_green, colour->m_blue);
            return int(QDialog::Rejected);
        };
    }
    void TearDown() override
    {
        EffectAddDialogRunner() = nullptr;
        LanguageTexts::Instance().SetLanguage("english");
    }
    // The accessible description of a covered block in the language of the test.
    QString Described(int effect) const
    {
        const std::map<std::pair<std::string, int>, const char*> descriptions = {
            {{"english", 21}, "Does not play from 4s to 8s, where Static plays"},
            {{"english", 22},
             "Does not play from 2s to 4s, where Static plays; Does not play from 4s to 8s, where Static plays; "
             "Does not play from 8s to 10s, where Static plays"},
            {{"english", 23},
             "Does not play from 6s to 8s, where Static plays; Does not play from 8s to 12s, where Static plays"},
            {{"chinese", 21}, "4s 至 8s 不播放，该段播放静态"},
            {{"chinese", 22}, "2s 至 4s 不播放，该段播放静态; 4s 至 8s 不播放，该段播放静态; 8s 至 10s 不播放，该段播放静态"},
            {{"chinese", 23}, "6s 至 8s 不播放，该段播放静态; 8s 至 12s 不播放，该段播放静态"},
        };
        const auto it = descriptions.find({GetParam(), effect});
        return it == descriptions.end() ? QString() : QString::fromUtf8(it->second);
    }
    QColor edited;
};

// At each zoom, where three or four blocks overlap: the block the renderer plays shows on top,
// and every block under it shows its colour dimmed and hatched in a strip of its own, where a
// click selects it, its menu's Edit opens its dialog, and the lookup names it with where it
// does not play.
TEST_P(TimelineRealCovered, EveryCoveredBlockIsPaintedClickedAndHasItsMenuInAStripOfItsOwn)
{
    const QColor colours[] = {QColor(240, 240, 240), QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220)};
    const std::pair<int, int> spans[] = {{100, 200}, {0, 300}, {50, 250}, {150, 400}};
    for (int i = 0; i < 4; ++i)
        AddPlain(1, 20 + i, spans[i].first, spans[i].second, colours[i]);
    pane->resize(1000, 260);
    pane->show();
    ShowScene(3, 1500);

    const struct {
        int frame, top;
        std::vector<int> under;  // effect ids, the next under the one that plays first
    } stretches[] = {{125, 20, {21, 22}}, {175, 20, {21, 22, 23}}, {225, 21, {22, 23}}};
    const std::pair<int, int> views[] = {{0, 1500}, {0, 450}, {90, 260}, {140, 215}};
    const QString language = QString::fromLatin1(GetParam());
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        ASSERT_TRUE(d.WaitUntil([&] { return Rows().RecordCount() > 0 && Rows().Record(0)->Item()->BlockCount() == 4; }));
        for (const auto& [viewStart, viewEnd] : views) {
            d.Gui([&] {
                Rows().ClearSelection();
                Rows().SetViewRange(viewStart, viewEnd);
            });
            d.Settle();
            const QImage shown = d.Screen(Track());
            if (viewStart == 90)
                Driver::SavePicture(shown, QStringLiteral("timeline-realinput-covered-%1.png").arg(language));
            for (const auto& s : stretches) {
                if (s.frame < viewStart || s.frame >= viewEnd)
                    continue;
                SCOPED_TRACE(testing::Message() << "view " << viewStart << "-" << viewEnd << ", frame " << s.frame);
                ASSERT_EQ(d.Gui([&] { return Played(s.frame); }), s.top);
                // The pixels of the frames the same blocks cover, and the middle of the frame's.
                const int left = d.Gui([&] { return Rows().PositionToTrack(std::max(viewStart, s.frame / 50 * 50)); });
                const int right = d.Gui([&] { return Rows().PositionToTrack(std::min(viewEnd, s.frame / 50 * 50 + 50)); });
                const int x = d.Gui([&] {
                    return (Rows().PositionToTrack(s.frame) + Rows().PositionToTrack(s.frame + 1) - 1) / 2;
                });
                const QRect cell = d.Gui([&] { return Rows().CellRect(0, 2); });
                // The block that plays, just inside its top edge.
                const QPoint onTop(x, cell.top() + 4);
                EXPECT_EQ(shown.pixelColor(onTop).rgb(), colours[s.top - 20].rgb());
                const int lanes = int(s.under.size());
                for (int depth = 1; depth <= lanes; ++depth) {
                    const int effect = s.under[size_t(depth - 1)];
                    SCOPED_TRACE(testing::Message() << "depth " << depth << ", effect " << effect);
                    const KitTrackBlock* block = d.Gui([&] { return BlockOfEffect(effect); });
                    const QRect strip = d.Gui([&] { return block->CoveredRect(Rows(), cell, depth, lanes); });
                    const auto [light, dark] = CoveredPixels(shown, strip, left, right, colours[effect - 20]);
                    EXPECT_GT(light, 0);
                    EXPECT_GT(dark, 0);
                    const QPoint at(x, strip.center().y());
                    // Named there, and said not to play where the top one plays.
                    const QString description = d.Gui([&] {
                        const int index = Track()->AccessibleItemAt(at);
                        KitAccessibleItems::Item item;
                        return index == 1 + block->Index() && Track()->AccessibleItem(index, item) ? item.description
                                                                                                 : QString();
                    });
                    EXPECT_EQ(description, Described(effect)) << description.toStdString();
                    // A click selects it.
                    d.Click(Track(), at);
                    EXPECT_TRUE(d.WaitUntil([&] {
                        return Rows().SelectedBlocks() == std::vector<KitTrackBlock*>{const_cast<KitTrackBlock*>(block)};
                    }));
                    // Its menu edits it: chosen alone, its dialog opened on its colour.
                    d.Gui([&] {
                        Rows().ClearSelection();
                        edited = QColor();
                    });
                    d.ClickAt(d.ToScreen(Track(), at), Driver::Right);
                    auto* menu = qobject_cast<QMenu*>(d.WaitForPopup());
                    ASSERT_NE(menu, nullptr);
                    QAction* edit = d.Gui([&]() -> QAction* {
                        for (QAction* action : menu->actions())
                            if (action->text() == LanguageTexts::Instance().GetText("ID_BLOCK_EDIT"))
                                return action;
                        return nullptr;
                    });
                    ASSERT_NE(edit, nullptr);
                    d.Click(menu, d.Gui([&] { return menu->actionGeometry(edit).center(); }));
                    ASSERT_TRUE(d.WaitUntil([&] { return QApplication::activePopupWidget() == nullptr && edited.isValid(); }));
                    EXPECT_EQ(d.Gui([&] { return edited; }), colours[effect - 20]);
                    EXPECT_EQ(d.Gui([&] { return Rows().SelectedBlocks(); }),
                              std::vector<KitTrackBlock*>{const_cast<KitTrackBlock*>(block)});
                }
            }
        }
    });
}

// The handle of a slider or scroll bar, in its own pixels.
QRect Handle(QAbstractSlider* control, QStyle::ComplexControl kind, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(control);
    option.orientation = control->orientation();
    option.minimum = control->minimum();
    option.maximum = control->maximum();
    option.sliderPosition = control->sliderPosition();
    option.sliderValue = control->value();
    option.singleStep = control->singleStep();
    option.pageStep = control->pageStep();
    option.upsideDown = control->invertedAppearance();
    return control->style()->subControlRect(kind, &option, part, control);
}

// The texts written on the ruler band, as runs of dark pixels with at least `gap` light
// columns between them: [left, right) of each.
std::vector<std::pair<int, int>> RulerTexts(const QImage& image, const QRect& band, int gap)
{
    std::vector<std::pair<int, int>> runs;
    int lastDark = -1000;
    for (int x = band.left(); x <= band.right(); ++x) {
        bool dark = false;
        for (int y = band.top(); y <= band.bottom() && !dark; ++y)
            dark = qGray(image.pixel(x, y)) < 60;
        if (!dark)
            continue;
        if (x - lastDark > gap)
            runs.emplace_back(x, x + 1);
        else
            runs.back().second = x + 1;
        lastDark = x;
    }
    return runs;
}

// A scene of six hours zoomed in with the slider and scrolled to its end with the scroll
// bar, then another scene: the next one starts with its blocks in view, a scroll bar where
// it is longer than the view and a labelled ruler whose labels stand apart.
TEST_F(TimelineRealOverlap, ASceneChosenAfterALongOneShowsItsBlocksAndALabelledRuler)
{
    const QColor colour(230, 160, 20);
    const struct {
        const char* name;
        int sliderTo;     // the slider dragged to this share of its width (percent)
        int nextFrames;   // the scene chosen next: its length, 0 stays on the long scene
        int blockFrames;  // its one block from frame 0 on, 0 none
    } cases[] = {
        {"short-after-zoomed-in", 95, 750, 250},
        {"short-after-wide", 5, 750, 250},
        {"new-after-zoomed-in", 95, 1500, 0},
        {"long-end", 95, 0, 0},
        {"long-end-wider", 60, 0, 0},
    };
    pane->resize(1000, 260);
    pane->show();
    Driver::Run([&](Driver& d) {
        ASSERT_TRUE(d.WaitForExposed(pane.get()));
        int nextScene = 5;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            d.Gui([&] {
                tracks.clear();
                AddPlain(1, 30, 0, 25, colour);
                ShowScene(3, 6 * 3600 * 25);
                pane->ZoomSlider()->setValue(50);
            });
            // Zoomed by the slider's handle, then the scroll bar's handle to its right end.
            QSlider* slider = pane->ZoomSlider();
            const QPoint handle =
                d.Gui([&] { return Handle(slider, QStyle::CC_Slider, QStyle::SC_SliderHandle).center(); });
            const int sliderWidth = d.Gui([&] { return slider->width(); });
            d.Drag(d.ToScreen(slider, handle), d.ToScreen(slider, QPoint(sliderWidth * c.sliderTo / 100, handle.y())));
            ASSERT_TRUE(d.WaitUntil([&] { return !slider->isSliderDown(); }));
            QScrollBar* bar = Track()->TimeScrollBar();
            const int barWidth = d.Gui([&] { return bar->width(); });
            const QPoint barHandle =
                d.Gui([&] { return Handle(bar, QStyle::CC_ScrollBar, QStyle::SC_ScrollBarSlider).center(); });
            d.Drag(d.ToScreen(bar, barHandle), d.ToScreen(bar, QPoint(barWidth + 60, barHandle.y())));
            ASSERT_TRUE(d.WaitUntil([&] { return Rows().ViewEnd() == Rows().TimeLineMax(); }))
                << d.Gui([&] { return Rows().ViewEnd(); });

            if (c.nextFrames > 0) {
                d.Gui([&] {
                    tracks.clear();
                    if (c.blockFrames > 0)
                        AddPlain(1, 31, 0, c.blockFrames, colour);
                    ShowScene(nextScene++, c.nextFrames);
                });
                ASSERT_TRUE(d.WaitUntil([&] { return Rows().RecordCount() > 0; }));
                // The scene shows from its start, no wider than itself.
                d.Gui([&] {
                    EXPECT_EQ(Rows().ViewStart(), 0);
                    EXPECT_LE(Rows().ViewEnd(), c.nextFrames);
                    EXPECT_EQ(bar->isEnabled(), Rows().ViewEnd() < c.nextFrames);
                    EXPECT_GT(pane->ZoomSlider()->value(), 1);
                });
            }
            d.Settle();
            const QImage shown = d.Screen(Track());
            Driver::SavePicture(shown, QStringLiteral("timeline-realinput-scenes-%1.png").arg(QLatin1String(c.name)));
            if (c.blockFrames > 0) {
                // The block is wider than a caption's worth of pixels and painted in its colour.
                const QRect box = d.Gui([&] { return Rows().Record(0)->Item()->Block(0)->rect; });
                EXPECT_GE(box.width(), 40);
                EXPECT_EQ(shown.pixelColor(QPoint(box.left() + 2, box.center().y())).rgb(), colour.rgb());
            }
            const QRect band = d.Gui([&] {
                const QRect track = Rows().ColumnRect(2);
                return QRect(track.left() + 7, 10, track.width() - 14, Rows().headerHeight - 10 - 6);
            });
            // At least two labels, each standing apart from the next: the words of a label stand
            // a space apart, and no text is wider than the widest label the ruler's step can write
            // in view (two labels run together would be).
            const int space = d.Gui([&] { return Track()->fontMetrics().horizontalAdvance(QLatin1Char(' ')); });
            const int widest = d.Gui([&] {
                int ticksPerLabel = 5;
                const double step = TimelineTrackPaintManager::ChooseRulerStep(Rows(), ticksPerLabel);
                const int every = std::max(1, int(step * 25.0)) * ticksPerLabel;
                int most = 0;
                for (int p = Rows().ViewStart() / every * every; p <= Rows().ViewEnd(); p += every)
                    most = std::max(most, Track()->fontMetrics().horizontalAdvance(
                                              TimelineTrackPaintManager::FormatFrames(p).trimmed()));
                return most;
            });
            const std::vector<std::pair<int, int>> texts = RulerTexts(shown, band, space + 2);
            EXPECT_GE(texts.size(), 2u);
            for (const auto& [left, right] : texts)
                EXPECT_LE(right - left, widest) << "a text from " << left << " to " << right;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Languages, TimelineRealCovered, testing::Values("english", "chinese"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
