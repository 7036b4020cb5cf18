// The effect dialogs, driven directly: what they hand back, what they show on the main
// grid and what they send live to the row's fixtures.
#include "layout/CGroupGrid.h"
#include "timeline/CCurveColorDialog.h"
#include "timeline/CCurveCustomStatic.h"
#include "timeline/CCurveSingleDialog.h"
#include "timeline/CCustomStatic.h"
#include "timeline/CGradientColorDialog.h"
#include "timeline/CGradientSingleDialog.h"
#include "timeline/ColorMiXingDlg.h"
#include "timeline/ColorWheelWidget.h"
#include "timeline/CStaticSingleV2Dialog.h"
#include "timeline/CurveEditorPanel.h"
#include "timeline/CustomColorV2Dialog.h"
#include "timeline/CZuColorFixed.h"
#include "timeline/CZuColorPageForSingle.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMetaRGB.h"
#include "client/LanguageTexts.h"
#include "timeline/FixtureOrder.h"
#include "timeline/GradientKeys.h"
#include "RecordingEngine.h"
#include "client/UIDataServer.h"
#include "timeline/RgbColorEditor.h"
#include "timeline/StepSpin.h"
#include "ToldMessages.h"

#include <QAction>
#include <QButtonGroup>
#include <QLabel>
#include <QToolButton>
#include <QColorDialog>
#include <QCoreApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include "TestPicture.h"

namespace {

// The engine's replies name an object by its address as text. The objects passed here are members
// of the test class, so they live as long as the facade under test may read them.
std::string PointerText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// One live request, decoded: the first DMX address and the values sent from there on. The
// defaulted comparison lets whole lists be checked at once.
struct LiveColour {
    int startAddr;
    std::vector<int> data;
    bool operator==(const LiveColour&) const = default;
};

// A facade on a recording engine that knows two RGB fixtures (DMX 10 and 20 of universe 1),
// a rectangle of 6 x 5 cells, the curve defaults and a curve of three samples.
class EffectDialogs : public ::testing::Test {
protected:
    // The engine's answers are registered before the facade is given the engine and initialised,
    // and the grid is built on the initialised facade. The assertions stop the set-up, and with it
    // the test, when the language file or the facade fails.
    void SetUp() override
    {
        // The build puts the language file beside the program.
        ASSERT_EQ(LanguageTexts::Instance().Load(
                      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "language.ini"),
                  0);
        LanguageTexts::Instance().SetLanguage("english");
        model.metas.push_back(new zuvaro::dmx::FixtureModelMetaRGB);
        // Fixture ids 1 and 2 stand at addresses 10 and 20, which is how a test tells from a live
        // request which fixture it was for.
        for (int i = 0; i < 2; ++i) {
            fixtures[i].universe_id = 1;
            fixtures[i].addr = 10 * (i + 1);
            fixtures[i].model_id = 7;
        }
        // Other ids get no object in reply, although the command still returns 0. Tests use such
        // ids for rectangles and for rows of made-up fixtures.
        engine->Answer("GetFixture", [this](EventData* request) {
            const int id = request->GetInt("id");
            if (id == 1 || id == 2)
                RecordingEngine::Reply(request, R"({"object":")" + PointerText(&fixtures[id - 1]) + R"("})");
            return 0;
        });
        // The same RGB model is given whatever id is asked for; a live request therefore carries
        // three values.
        engine->AnswerWith("GetFixtureModel", {R"({"object":")" + PointerText(&model) + R"("})"});
        // Nothing is replied, but the request is recorded, and that record is what Live() reads.
        engine->AnswerWith("DmxQControllerControl", {});
        engine->AnswerWith("GetRect", {R"({"l":0,"t":0,"r":150,"b":180})"});
        engine->Answer("CurveGetDefaultPara", [](EventData* request) {
            const int type = request->GetInt("curve_type");
            // Types 0 and 6 start at offset 0 and the others at 127, so a change of type can be
            // seen in the offset field.
            const int offset = type == 0 || type == 6 ? 0 : 127;
            RecordingEngine::Reply(request, R"({"x_offset":0.0,"y_offset":)" + std::to_string(offset) +
                                                R"(.0,"x_scale":30.0,"amplitude":255.0,"phasing":0.0})");
            return 0;
        });
        // The samples are the bottom, the middle and the top of the range 0 to 255, which makes
        // the plotted points easy to work out.
        engine->AnswerWith("CurveCalcArray", {R"({"y_array":[0.0,127.5,255.0],"x_array":[0.0,150.0,299.0]})"});
        facade.SetEngineLink(engine);
        ASSERT_EQ(facade.Init(), 0);
        facade.connectType = kConnectUsb;
        grid = std::make_unique<CGroupGrid>(facade);
        facade.windows.mainGrid = [this] { return grid.get(); };
        // Requests made during set-up are dropped, so a test sees what its own dialog causes.
        engine->ClearRequests();
    }
    void TearDown() override
    {
        // The hook captures this test object, and a runner set by a test captures that test's
        // locals. Both are cleared here so that nothing calls into them after the test has ended.
        facade.windows.mainGrid = nullptr;
        SetFixtureOrderRunner(nullptr);
    }

    // The live colours in the order they were sent, one entry per request; requests of other kinds
    // are skipped.
    std::vector<LiveColour> Live() const
    {
        std::vector<LiveColour> out;
        for (const auto& r : engine->Requests()) {
            if (r.command != "DmxQControllerControl")
                continue;
            EventData parsed(r.json);
            LiveColour c{parsed.GetInt("start_addr"), {}};
            parsed.GetIntArray("light_data", c.data);
            out.push_back(c);
        }
        return out;
    }
    static void Screenshot(QWidget& dialog, const char* name)
    {
        // The dialog takes its preferred size first, so the picture shows its layout at that size.
        dialog.adjustSize();
        EXPECT_TRUE(KeepTestPicture(dialog.grab(), QString::fromLatin1(name)));
    }

    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    UIDataServer facade;
    zuvaro::dmx::Fixture fixtures[2] = {zuvaro::dmx::Fixture(nullptr), zuvaro::dmx::Fixture(nullptr)};
    zuvaro::dmx::FixtureModel model{nullptr};
    // Declared after the facade it is built on, so it is destroyed before it.
    std::unique_ptr<CGroupGrid> grid;
    // Start frame, end frame, wanted length in milliseconds, and true for an effect that is being
    // added: 3000 frames x 40 ms = 120 s.
    const EffectRowSpace newEffect{0, 3000, 10000, true};  // 2 minutes of room
};

// Static colour ------------------------------------------------------------------------

TEST_F(EffectDialogs, StaticColourOpensWhiteAndSendsItsColourLive)
{
    CustomColorV2Dialog dialog(newEffect, 0xFFFFFF, nullptr, facade);
    // The ids are set before show(), because showing the dialog already previews and sends the
    // colour to them.
    dialog.m_fixtureIds = {1, 2};
    dialog.m_rowCaption = QStringLiteral("Fixture 1");
    dialog.show();
    EXPECT_EQ(dialog.m_fadeType, 0);
    // The fade type picks the percentage: type 0 gives 0.1, type 1 gives 50 and type 2 gives
    // 99.999.
    EXPECT_DOUBLE_EQ(dialog.m_fadePercent, 0.1);
    EXPECT_EQ(grid->previewFixtureIds, (std::vector<int>{1, 2}));
    // White appears on the grid as mid grey, while the fixtures get the full 255. Other colours
    // are shown as they are, as the check of (255, 0, 255) below tells.
    EXPECT_EQ(grid->previewColor, MakeColorRef(128, 128, 128));
    // The flag is off while the dialog is open and must be on again once it closes, which the end
    // of the test checks.
    EXPECT_FALSE(facade.drawGridCells);
    EXPECT_EQ(Live(), (std::vector<LiveColour>{{10, {255, 255, 255}}, {20, {255, 255, 255}}}));

    engine->ClearRequests();
    dialog.Editor()->Edit(0)->setText(QStringLiteral("300"));  // red held at 255
    dialog.Editor()->Edit(1)->setText(QStringLiteral("0"));
    EXPECT_EQ(dialog.Editor()->Edit(0)->text(), QStringLiteral("255"));
    // A change goes to the fixtures in row order, so the last request is the one for fixture 2 at
    // address 20.
    EXPECT_EQ(Live().back(), (LiveColour{20, {255, 0, 255}}));
    EXPECT_EQ(grid->previewColor, MakeColorRef(255, 0, 255));
    // A quick colour, then the wheel's centre (white at full brightness).
    QTest::mousePress(dialog.Editor()->QuickSwatch(4), Qt::LeftButton);
    EXPECT_EQ((std::vector<int>{dialog.m_red, dialog.m_green, dialog.m_blue}), (std::vector<int>{0, 255, 0}));
    ColorWheelWidget* wheel = dialog.Editor()->Wheel();
    // The centre sets the saturation to 0 and keeps the brightness. The green picked before has
    // brightness 255, so the result is white; from a darker colour it would be grey.
    QTest::mousePress(wheel, Qt::LeftButton, {}, wheel->Model().Centre());
    EXPECT_EQ((std::vector<int>{dialog.m_red, dialog.m_green, dialog.m_blue}), (std::vector<int>{255, 255, 255}));
    // Ends the drag that the press began, before other controls are used.
    QTest::mouseRelease(wheel, Qt::LeftButton, {}, wheel->Model().Centre());

    dialog.FadeButton(2)->click();
    EXPECT_EQ(dialog.m_fadeType, 2);
    EXPECT_DOUBLE_EQ(dialog.m_fadePercent, 99.999);
    // The fade does not touch the length, which is still the one wanted for a new effect.
    EXPECT_EQ(dialog.m_durationMs, 10000);
    Screenshot(dialog, "effect-static-colour.png");

    engine->ClearRequests();
    dialog.reject();
    // Cancelling sends black to the fixtures, so they do not stay lit with the previewed colour.
    EXPECT_EQ(Live(), (std::vector<LiveColour>{{10, {0, 0, 0}}, {20, {0, 0, 0}}}));
    EXPECT_TRUE(grid->previewFixtureIds.empty());
    EXPECT_TRUE(facade.drawGridCells);
}

TEST_F(EffectDialogs, StaticColourOnARectangleRowSendsNothing)
{
    CustomColorV2Dialog dialog(newEffect, MakeColorRef(1, 2, 3), nullptr, facade);
    // An id alone does not say whether it means a fixture or a rectangle; of the two fields set
    // here, the caption is the one that does.
    dialog.m_fixtureIds = {3};
    dialog.m_rowCaption = QStringLiteral("Rect 3");
    // Set before show(), which works out the percentage from it.
    dialog.m_fadeType = 1;  // an edited effect with half fade
    dialog.show();
    EXPECT_DOUBLE_EQ(dialog.m_fadePercent, 50.0);
    // The edit still changes the colour, which shows that the empty list of live colours below is
    // not due to an edit that did nothing.
    dialog.Editor()->Edit(2)->setText(QStringLiteral("200"));
    EXPECT_EQ(dialog.m_blue, 200);
    dialog.accept();
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(EffectDialogs, StaticLevelPreviewsGreyAndScalesPercent)
{
    CStaticSingleV2Dialog dialog(newEffect, 255, nullptr, facade);
    dialog.m_fixtureIds = {1};
    dialog.show();
    // Unlike the colour dialog, this one shows the full level as plain white on the grid.
    EXPECT_EQ(grid->previewColor, 0xFFFFFFu);
    EXPECT_EQ(Live(), (std::vector<LiveColour>{{10, {255, 255, 255}}}));
    EXPECT_EQ(dialog.GetValue(), 255);

    dialog.Action(32943)->trigger();  // percent
    struct Case {
        int level, value;
    };
    // In percent the level is scaled to 0 to 255 and cut: 50 x 255 / 100 = 127.5 gives 127.
    for (const Case& c : {Case{50, 127}, Case{100, 255}, Case{0, 0}}) {
        dialog.Page()->Edit()->setText(QString::number(c.level));
        EXPECT_EQ(dialog.GetValue(), c.value) << c.level;
    }
    // The loop above ends at 0, so 50 is entered again to cause a fresh live request.
    dialog.Page()->Edit()->setText(QStringLiteral("50"));
    EXPECT_EQ(Live().back(), (LiveColour{10, {127, 127, 127}}));
    Screenshot(dialog, "effect-static-level.png");
    engine->ClearRequests();
    dialog.reject();
    // This differs from the static colour, which sends black when it is cancelled.
    EXPECT_TRUE(Live().empty());  // closing sends nothing
    EXPECT_TRUE(grid->previewFixtureIds.empty());
}

// Gradients ----------------------------------------------------------------------------

TEST(GradientKeys, KeysMapToTimesOverTheLength)
{
    // A new object already holds its two end keys, and the start key is selected.
    GradientKeys keys;
    ASSERT_EQ(keys.All().size(), 2u);
    EXPECT_EQ(keys.Selected()->first, GradientKeys::kStartX);
    // The start marker is drawn red, the end marker black.
    EXPECT_EQ(keys.Draw().pixel(0, 45), qRgb(255, 0, 0));
    EXPECT_EQ(keys.Draw().pixel(410, 45), qRgb(0, 0, 0));

    ASSERT_TRUE(keys.AddAt(QPoint(210, 75)));
    // Reads the colour from an untouched gradient at the same point. A new key takes the colour
    // already shown there, so adding it does not alter the look of the band.
    const QColor shown = GradientKeys().Draw().pixelColor(210, 75);
    EXPECT_EQ(keys.SelectedColor(), MakeColorRef(shown.red(), shown.green(), shown.blue()));
    // The end keys give exactly 0 and the full length, and x 210 gives 5000, the middle.
    EXPECT_EQ(keys.Times(10000),
              (std::vector<GradientKeys::Key>{{0, 0}, {5000, keys.SelectedColor()}, {10000, 0xFFFFFF}}));
    EXPECT_FALSE(keys.AddAt(QPoint(210, 30)));

    keys.Load({{0, 0x0000FF}, {2500, 0x00FF00}, {10000, 0xFF0000}}, 10000);
    std::vector<int> xs;
    for (const auto& [x, color] : keys.All())
        xs.push_back(x);
    // An inner key stands at 10 + 400 x t / length, so 2500 of 10000 lies at 110. The end keys
    // have fixed places outside that range, at 5 and 415, and so never share an x with an inner
    // key.
    EXPECT_EQ(xs, (std::vector<int>{5, 110, 415}));
    // The way back, (110 - 10) x 10000 / 400 = 2500, gives the time that was loaded.
    EXPECT_EQ(keys.Times(10000), (std::vector<GradientKeys::Key>{{0, 0x0000FF}, {2500, 0x00FF00}, {10000, 0xFF0000}}));
    // A day-long effect maps without overflow.
    keys.Load({{0, 1}, {43200000, 2}, {86400000, 3}}, 86400000);
    // Half a day times the 400 pixels is 17280000000, more than 32 bits hold, so the mapping needs
    // a wider type for the product.
    EXPECT_EQ(keys.Times(86400000)[1].t, 43200000);
}

TEST(GradientKeys, DragAndDeleteKeepTheEndKeys)
{
    GradientKeys keys;
    keys.Load({{0, 1}, {5000, 2}, {10000, 3}}, 10000);  // inner key at x 210
    // A press two pixels beside the marker still selects it.
    ASSERT_TRUE(keys.SelectAt(QPoint(212, 45)));
    EXPECT_FALSE(keys.DragTo(8));  // outside the band: stays
    EXPECT_EQ(keys.Selected()->first, 210);
    // 410 is the last place for an inner key and maps to the full length, so two keys may have the
    // same time and must stay separate keys.
    EXPECT_TRUE(keys.DragTo(410));
    EXPECT_EQ(keys.Times(10000)[1].t, 10000);
    // End keys can be selected (their colour stays editable) but neither moved nor deleted.
    ASSERT_TRUE(keys.SelectAt(QPoint(415, 45)));
    EXPECT_FALSE(keys.DragTo(300));
    EXPECT_FALSE(keys.DeleteSelected());
    keys.SetSelectedColor(9);
    // The colour goes to the end key at 415, although the inner key next to it has the same time.
    EXPECT_EQ(keys.Times(10000).back(), (GradientKeys::Key{10000, 9}));
    // Deleting the inner key selects the key after it; then nothing more goes.
    ASSERT_TRUE(keys.SelectAt(QPoint(408, 45)));
    // A press at 408 reaches the inner key at 410 and not the end key at 415.
    EXPECT_EQ(keys.Selected()->first, 410);
    EXPECT_TRUE(keys.DeleteSelected());
    // With the selection now on the end key, a second delete has nothing it may remove.
    EXPECT_EQ(keys.Selected()->first, GradientKeys::kEndX);
    EXPECT_EQ(keys.All().size(), 2u);
    EXPECT_FALSE(keys.DeleteSelected());
}

TEST_F(EffectDialogs, GradientColourGoesToTheSelectedKey)
{
    CGradientColorDialog dialog(newEffect, 0, nullptr, facade);
    dialog.m_fixtureIds = {2};
    dialog.m_rowCaption = QStringLiteral("Fixture 2");
    // Loaded before show(). The inner key at 2500 is placed at x 110, where the press below looks
    // for it.
    dialog.LoadKeys({{0, 0}, {2500, 0x00FF00}, {10000, 0xFFFFFF}}, 10000);
    dialog.show();
    // Press and release at the same point select the key without dragging it.
    QTest::mousePress(dialog.KeysControl(), Qt::LeftButton, {}, QPoint(110, 45));
    QTest::mouseRelease(dialog.KeysControl(), Qt::LeftButton, {}, QPoint(110, 45));
    dialog.Chooser()->setCurrentColor(QColor(10, 20, 30));
    EXPECT_EQ(dialog.KeyTimes()[1], (GradientKeys::Key{2500, MakeColorRef(10, 20, 30)}));
    // The chosen colour is sent live as well, to fixture 2 at address 20.
    EXPECT_EQ(Live().back(), (LiveColour{20, {10, 20, 30}}));
    // The band shows the key's colour below its marker.
    const QImage shown = dialog.KeysControl()->grab().toImage();
    // The pixel is one step right of the key, where the blend toward white has begun: 245 / 300 is
    // less than 1 for red. The tolerance of 3 below allows for that.
    const QColor under = shown.pixelColor(111, 51);
    EXPECT_NEAR(under.red(), 10, 3);
    EXPECT_NEAR(under.green(), 20, 3);
    EXPECT_NEAR(under.blue(), 30, 3);
    dialog.Action(32848)->trigger();  // delete
    // The two end keys are left.
    EXPECT_EQ(dialog.KeyTimes().size(), 2u);
    Screenshot(dialog, "effect-gradient-colour.png");
    engine->ClearRequests();
    dialog.accept();
    // OK also ends the live preview with black, just as Cancel does in the static colour dialog.
    EXPECT_EQ(Live(), (std::vector<LiveColour>{{20, {0, 0, 0}}}));
}

TEST_F(EffectDialogs, GradientLevelsFollowTheSlidersAndAreHeldOnOk)
{
    CGradientSingleDialog dialog(newEffect, nullptr, facade);
    dialog.m_fixtureIds = {1};
    dialog.show();
    // The sliders run the other way round: the level is 255 minus the slider's value, so 0 is the
    // full level and 255 is dark.
    EXPECT_EQ(dialog.StartSlider()->value(), 0);  // top: 255
    EXPECT_EQ(dialog.EndEdit()->text(), QStringLiteral("255"));
    EXPECT_EQ(grid->previewColor, 0xFFFFFFu);
    dialog.EndSlider()->setValue(255);
    EXPECT_EQ(dialog.m_endValue, 0);
    EXPECT_EQ(dialog.EndEdit()->text(), QStringLiteral("0"));
    // Moving the end slider sends its level as a grey, here black, and previews the same on the
    // grid.
    EXPECT_EQ(Live().back(), (LiveColour{10, {0, 0, 0}}));
    EXPECT_EQ(grid->previewColor, 0u);
    Screenshot(dialog, "effect-gradient-level.png");

    // A field that is no number or no level is told and keeps the dialog open, and
    // neither level changes until it is mended.
    ToldMessages told;
    // Each row gives both texts, the message expected and, as a pointer to the accessor, the edit
    // that must get the focus. The last two rows pair a good start with a bad end.
    const struct {
        const char* start;
        const char* end;
        const char* message;
        QLineEdit* (CGradientSingleDialog::*field)() const;
    } refused[] = {
        {"x", "0", "Please enter an integer.", &CGradientSingleDialog::StartEdit},
        {"300", "0", "Please enter an integer between 0 and 255.", &CGradientSingleDialog::StartEdit},
        {"12", "-4", "Please enter an integer between 0 and 255.", &CGradientSingleDialog::EndEdit},
        {"12", "", "Please enter an integer.", &CGradientSingleDialog::EndEdit},
    };
    for (const auto& c : refused) {
        told.texts.clear();
        dialog.StartEdit()->setText(QString::fromLatin1(c.start));
        dialog.EndEdit()->setText(QString::fromLatin1(c.end));
        // Both fields are checked before either level is stored. With "12" and "-4" the start is
        // valid, yet it must stay 255 because the end is refused.
        dialog.accept();
        EXPECT_TRUE(dialog.isVisible()) << c.start << " " << c.end;
        EXPECT_EQ(told.texts, (std::vector<QString>{QString::fromLatin1(c.message)})) << c.start << " " << c.end;
        EXPECT_EQ(dialog.focusWidget(), (dialog.*c.field)()) << c.start << " " << c.end;
        EXPECT_EQ(dialog.m_startValue, 255);
        EXPECT_EQ(dialog.m_endValue, 0);
    }
    // The start edit still holds the 12 of the last row, so mending the end is enough for OK to go
    // through.
    dialog.EndEdit()->setText(QStringLiteral("40"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_startValue, 12);
    EXPECT_EQ(dialog.m_endValue, 40);
}

// Colour mixing and matrix ---------------------------------------------------------------

TEST_F(EffectDialogs, ColourMixingChaserDefaults)
{
    ColorMiXingDlg dialog(EffectRowSpace{0, 200, 10000, true}, nullptr, facade);  // 8 s of room
    // The ids are not in ascending order on purpose: the result has to keep the order of the row.
    dialog.m_fixtureIds = {2, 1};
    dialog.m_rowCaption = QStringLiteral("Fixture 2");
    dialog.show();
    // A new effect has no pattern yet, and OK waits until one is chosen.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // 200 frames x 40 ms = 8000, less than the 10000 wanted, so the room decides.
    EXPECT_EQ(dialog.m_durationMs, 8000);
    dialog.TypeList()->setCurrentIndex(0);
    // Changing the index from code does not emit activated, so the choice a user would make is
    // signalled by hand.
    emit dialog.TypeList()->activated(0);
    ASSERT_TRUE(dialog.OkButton()->isEnabled());
    ASSERT_EQ(dialog.PaletteCount(), 2);
    EXPECT_EQ(dialog.PaletteSwatch(1)->m_color, MakeColorRef(0, 229, 229));
    Screenshot(dialog, "effect-colour-mixing.png");
    dialog.accept();
    const ColorMixingParams& p = dialog.m_params;
    // The type is the list index plus one, so the first entry is type 1.
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.dir, 0);
    EXPECT_EQ(p.speedPreview, 10);
    EXPECT_EQ(p.size, 1);
    EXPECT_EQ(p.fixtureIds, (std::vector<int>{2, 1}));
    EXPECT_EQ(p.rs, (std::vector<int>{0, 0}));
    EXPECT_EQ(p.gs, (std::vector<int>{57, 229}));
    EXPECT_EQ(p.bs, (std::vector<int>{229, 229}));
    // The length is worked out from size and speed once one of them is changed; until then the one
    // from the start stands.
    EXPECT_EQ(dialog.m_durationMs, 8000);  // neither size nor speed moved
}

// Both modes open showing the length the new block gets: 10 s, or the room before the next block.
TEST_F(EffectDialogs, PatternDialogOpensShowingTheLengthTheBlockGets)
{
    // Room in frames and the text expected for it: 75 x 40 ms = 3 s, 30 x 40 ms = 1.20 s, and 3000
    // frames leave the 10 s as they are.
    const struct {
        const char* name;
        bool matrix;
        int roomFrames;
        const char* shown;
    } cases[] = {{"colour mixing", false, 3000, "10s"}, {"matrix", true, 3000, "10s"},
                 {"colour mixing, 3 s of room", false, 75, "3s"}, {"matrix, 1.2 s of room", true, 30, "1.20s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColorMiXingDlg dialog(EffectRowSpace{0, c.roomFrames, 10000, true}, nullptr, facade);
        dialog.m_fixtureIds = {4};
        // The dialog turns into the matrix dialog through this text, which is set before show() in
        // the language in use.
        if (c.matrix)
            dialog.m_modeText = LanguageTexts::Instance().GetText("ID_EFFECT_MATRIX");
        dialog.show();
        EXPECT_EQ(dialog.LengthLabel()->text(), QString::fromLatin1(c.shown));
        dialog.reject();
    }
}

TEST_F(EffectDialogs, ColourMixingLengthFollowsSizeSpeedAndRoom)
{
    ColorMiXingDlg dialog(EffectRowSpace{0, 1000, 10000, true}, nullptr, facade);
    // Twenty ids, so that the size slider can reach the 20 that the fourth case needs.
    dialog.m_fixtureIds.resize(20);
    for (int i = 0; i < 20; ++i)
        dialog.m_fixtureIds[i] = 100 + i;
    dialog.show();
    struct Case {
        int type, size, speed, ms;
        const char* text;
    };
    // The length is size x base / speed, cut to whole milliseconds, with a base of 800 at index 5
    // and 400 at index 0: 7 x 800 / 3 = 1866 and 20 x 400 / 3 = 2666. By that rule the first case
    // would give 80, but 800 is expected.
    const Case cases[] = {
        {5, 1, 10, 800, "0.80s"}, {5, 10, 1, 8000, "8s"}, {0, 10, 1, 4000, "4s"},
        {0, 20, 3, 2666, "2.66s"}, {5, 7, 3, 1866, "1.86s"},
    };
    for (const Case& c : cases) {
        dialog.TypeList()->setCurrentIndex(c.type);
        emit dialog.TypeList()->activated(c.type);
        dialog.SizeSlider()->setValue(c.size);
        dialog.SpeedSlider()->setValue(c.speed);
        // A slider set to the value it already has emits nothing, so the length is worked out
        // explicitly for every case.
        dialog.UpdatePreviewDuration();
        EXPECT_EQ(dialog.m_durationMs, c.ms) << c.type << " " << c.size << " " << c.speed;
        EXPECT_EQ(dialog.LengthLabel()->text(), QString::fromLatin1(c.text));
    }
    // After "Chaser", "Rainbow" keeps two colours but opens the range.
    dialog.TypeList()->setCurrentIndex(0);
    emit dialog.TypeList()->activated(0);
    dialog.TypeList()->setCurrentIndex(5);
    emit dialog.TypeList()->activated(5);
    // The number of colours is carried over from the pattern before, while the limits of the
    // slider come from the new one.
    EXPECT_EQ(dialog.CountSlider()->value(), 2);
    EXPECT_EQ(dialog.CountSlider()->maximum(), 10);
    EXPECT_EQ(dialog.PaletteCount(), 2);
    dialog.reject();

    // The Chinese texts fit as well.
    LanguageTexts::Instance().SetLanguage("chinese");
    ColorMiXingDlg chinese(newEffect, nullptr, facade);
    chinese.m_fixtureIds = {1};
    chinese.show();
    Screenshot(chinese, "effect-colour-mixing-chinese.png");
    chinese.reject();
    // The language is shared by the whole program, so it is put back for the tests that follow.
    LanguageTexts::Instance().SetLanguage("english");

    // No more than the room on the row: 3 s before the next block.
    ColorMiXingDlg tight(EffectRowSpace{0, 75, 10000, true}, nullptr, facade);
    tight.m_fixtureIds = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    tight.show();
    tight.TypeList()->setCurrentIndex(5);
    emit tight.TypeList()->activated(5);
    tight.SizeSlider()->setValue(10);
    tight.SpeedSlider()->setValue(1);
    // Size 10 at speed 1 would last 8000 ms, but the row has 75 x 40 = 3000.
    EXPECT_EQ(tight.m_durationMs, 3000);
    EXPECT_EQ(tight.LengthLabel()->text(), QStringLiteral("3s"));
}

TEST_F(EffectDialogs, ColourMixingPaletteEditingAndClosing)
{
    ColorMiXingDlg dialog(newEffect, nullptr, facade);
    dialog.m_fixtureIds = {1};
    dialog.show();
    // The wheel right after opening changes the first swatch, unframed.
    ColorWheelWidget* wheel = dialog.Editor()->Wheel();
    // 100 pixels right of the centre is the rim: hue 0 and full saturation. No swatch has been
    // clicked, so the colour goes to the first one.
    QTest::mousePress(wheel, Qt::LeftButton, {}, wheel->Model().Centre() + QPoint(100, 0));
    EXPECT_EQ(dialog.PaletteSwatch(0)->m_color, dialog.Editor()->Color());
    EXPECT_FALSE(dialog.m_showSelection);
    // Clicking the third swatch loads its colour; typed components go to it, held to 0..255.
    QTest::mousePress(dialog.PaletteSwatch(2), Qt::LeftButton);
    // Clicking a swatch works the other way from the wheel: the editor takes over the swatch's
    // colour.
    EXPECT_EQ(dialog.Editor()->Color(), MakeColorRef(76, 254, 121));
    dialog.Editor()->Edit(0)->setText(QStringLiteral("-5"));
    dialog.Editor()->Edit(1)->setText(QStringLiteral("300"));
    // The minus five is held at 0 and the 300 at 255; blue keeps the 121 loaded with the swatch.
    EXPECT_EQ(dialog.PaletteSwatch(2)->m_color, MakeColorRef(0, 255, 121));
    EXPECT_TRUE(dialog.m_showSelection);
    EXPECT_EQ(Live().back(), (LiveColour{10, {0, 255, 121}}));
    // The selected swatch is framed in red.
    const QImage area = dialog.PaletteArea()->grab().toImage();
    const QRect swatch = dialog.PaletteSwatch(2)->geometry();
    // The frame is painted by the area around the swatch, so the pixel is taken two to the left of
    // the swatch, in the area's own coordinates.
    EXPECT_EQ(area.pixelColor(swatch.left() - 2, swatch.center().y()), QColor(255, 0, 0));

    engine->ClearRequests();
    dialog.reject();
    EXPECT_EQ(Live(), (std::vector<LiveColour>{{10, {0, 0, 0}}}));
}

TEST_F(EffectDialogs, ColourMixingOnARectangleAndInMatrixMode)
{
    ColorMiXingDlg rect(newEffect, nullptr, facade);
    rect.m_fixtureIds = {4};
    rect.m_rowCaption = QStringLiteral("Rect 4");
    rect.show();
    // On a rectangle the size goes up to the number of cells, 6 x 5 = 30.
    EXPECT_EQ(rect.SizeSlider()->maximum(), 30);
    // This action opens the fixture order, as the editing test below shows; on a rectangle it is
    // off.
    EXPECT_FALSE(rect.Action(32973)->isEnabled());
    rect.TypeList()->setCurrentIndex(1);
    emit rect.TypeList()->activated(1);
    QTest::mousePress(rect.Editor()->QuickSwatch(0), Qt::LeftButton);
    rect.accept();
    std::vector<int> cells;
    for (int i = 1; i <= 30; ++i)
        cells.push_back(i);
    // For a rectangle the result lists the numbers of its cells, starting at 1, and not the
    // rectangle's id 4.
    EXPECT_EQ(rect.m_params.fixtureIds, cells);
    EXPECT_EQ(rect.m_params.rs.size(), 5u);
    EXPECT_TRUE(Live().empty());

    ColorMiXingDlg matrix(newEffect, nullptr, facade);
    matrix.m_fixtureIds = {4};
    matrix.m_modeText = LanguageTexts::Instance().GetText("ID_EFFECT_MATRIX");
    matrix.show();
    // The count is asserted first because the next line reads the last entry by index.
    ASSERT_EQ(matrix.TypeList()->count(), 5);
    EXPECT_EQ(matrix.TypeList()->itemText(4), LanguageTexts::Instance().GetText("ID_MATRIX_EFFECT_LINES"));
    // In matrix mode the limit is 6, the longer side of the 6 x 5 cells, and not their number.
    EXPECT_EQ(matrix.SizeSlider()->maximum(), 6);
    matrix.TypeList()->setCurrentIndex(4);
    emit matrix.TypeList()->activated(4);
    EXPECT_EQ(matrix.PaletteCount(), 3);
    // This pattern needs at least three colours, so the slider cannot go below that.
    EXPECT_EQ(matrix.CountSlider()->minimum(), 3);
    matrix.TypeList()->setCurrentIndex(2);
    emit matrix.TypeList()->activated(2);
    // Going back to a pattern with two colours must also drop the third one again.
    EXPECT_EQ(matrix.PaletteCount(), 2);
    // The first of these is the direction that the editing test finds checked for dir 1; this
    // pattern does not offer it.
    EXPECT_FALSE(matrix.Action(32966)->isEnabled());
    EXPECT_FALSE(matrix.Action(32971)->isEnabled());
    matrix.reject();
}

TEST_F(EffectDialogs, ColourMixingEditingLoadsTheEffectAndKeepsTheRowOrder)
{
    ColorMiXingDlg dialog(EffectRowSpace{0, 3000, 4000, false}, nullptr, facade);
    dialog.m_fixtureIds = {1, 2};
    // An existing effect is handed over by filling the parameters before show(): type 3, direction
    // 1, its own fixture order, 2 for both size and speed, then the red, green and blue lists. Its
    // order {2, 1} differs from the row's {1, 2} on purpose.
    dialog.m_params = {3, 1, {2, 1}, 2, 2, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    dialog.show();
    // Type 3 is the third entry of the list, since types count from 1 and the list from 0.
    EXPECT_EQ(dialog.TypeList()->currentText(), QStringLiteral("Effect 2"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    ASSERT_EQ(dialog.PaletteCount(), 4);
    // Swatch 3 is made of the fourth number in each of the three lists; the grid previews the
    // first swatch.
    EXPECT_EQ(dialog.PaletteSwatch(3)->m_color, MakeColorRef(4, 8, 12));
    EXPECT_EQ(grid->previewColor, MakeColorRef(1, 5, 9));
    EXPECT_EQ(dialog.m_durationMs, 800);  // 2 x 0.8 / 2
    EXPECT_TRUE(dialog.Action(32966)->isChecked());

    // The fixture order starts from the effect's order; confirming it keeps that order.
    std::vector<int> offered;
    // Stands in for the order dialog: it gets the list by reference, leaves it unchanged and
    // returns true, which confirms it.
    SetFixtureOrderRunner([&](QWidget*, std::vector<int>& ids) {
        offered = ids;
        // Grid selection messages are off while the order is being chosen and on again afterwards.
        EXPECT_FALSE(facade.notifyGridSelection);
        return true;
    });
    dialog.Action(32973)->trigger();
    EXPECT_EQ(offered, (std::vector<int>{2, 1}));
    EXPECT_TRUE(facade.notifyGridSelection);
    dialog.accept();
    // OK keeps the effect's own order; taking the row's ids here would reorder the fixtures of a
    // saved effect.
    EXPECT_EQ(dialog.m_params.fixtureIds, (std::vector<int>{2, 1}));
    EXPECT_EQ(dialog.m_params.dir, 1);
    EXPECT_EQ(dialog.m_params.rs, (std::vector<int>{1, 2, 3, 4}));
}

// Curves -------------------------------------------------------------------------------

TEST_F(EffectDialogs, CurvePreviewPlotsTheEngineSamples)
{
    // The constructor itself asks for a curve, of type 0 and without a phasing member, so the one
    // request below comes from it.
    CCurveCustomStatic preview(facade);
    const auto requests = engine->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json,
              R"({"curve_type":0,"s":0.0,"e":300.0,"step":1.0,"x_offset":0.0,"y_offset":0.0,"x_scale":1.0,"amplitude":127.0})");
    ASSERT_EQ(preview.Points().size(), 3u);
    // The plot is 100 high with y counted downward, so a sample lies at 100 - 100 x value / 255: 0
    // is at the bottom, 127.5 at 50 and 255 at the top.
    EXPECT_EQ(preview.Points()[0], QPointF(0, 100));
    EXPECT_EQ(preview.Points()[1], QPointF(150, 50));
    EXPECT_EQ(preview.Points()[2], QPointF(299, 0));
    // The line runs through the middle sample; the background stays light grey.
    const QImage plot = preview.Render();
    // A limit and not an exact colour, because the edge of a drawn line may blend with the
    // background.
    EXPECT_LT(qGray(plot.pixel(150, 50)), 100);
    EXPECT_EQ(plot.pixel(250, 80), qRgb(220, 220, 220));
    // The line is dotted, so some of the ten pixels are gaps. The red ones are counted, and three
    // are enough whatever place the dots start at.
    int red = 0;  // the dotted base line
    for (int x = 200; x < 210; ++x)
        red += plot.pixel(x, 99) == qRgb(255, 0, 0);
    EXPECT_GE(red, 3);

    engine->ClearRequests();
    // Type 8 asks the engine for nothing, neither without parameters nor with a full set.
    preview.SetCurve(8, nullptr);
    // The last member, 5, is the one that arrives as phasing in the request below.
    CurveParams sinus{1, 30, 127, 255, 0, 5};
    preview.SetCurve(8, &sinus);
    EXPECT_TRUE(engine->Requests().empty());
    preview.SetCurve(1, &sinus);
    EXPECT_EQ(engine->Requests().at(0).json,
              R"({"curve_type":1,"s":0.0,"e":300.0,"step":1.0,"x_offset":0.0,"y_offset":127.0,"x_scale":30.0,"amplitude":255.0,"phasing":5.0})");
    // No reply: no points, only the axes.
    engine->AnswerWith("CurveCalcArray", {}, 1);
    preview.SetCurve(1, &sinus);
    // The points of the curve before must go too; otherwise an old curve would be shown for new
    // parameters.
    EXPECT_TRUE(preview.Points().empty());
}

TEST_F(EffectDialogs, CurveColourChannelsKeepTheirOwnSets)
{
    CCurveColorDialog dialog(newEffect, nullptr, facade);
    dialog.m_fixtureIds = {1, 2};
    dialog.show();
    // The dialog opens on red, and the grid shows the full colour of the channel being edited.
    EXPECT_EQ(grid->previewColor, MakeColorRef(255, 0, 0));
    CurveEditorPanel* panel = dialog.Panel();
    // Green becomes a sinus: its offset is the engine's 127; red keeps its values.
    panel->Edit(CurveEditorPanel::Amplitude)->setText(QStringLiteral("600"));
    // The amplitude is held at 510, twice the 255 of a full level; the phase below is held at 100.
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Amplitude)->text(), QStringLiteral("510"));
    panel->Edit(CurveEditorPanel::Phase)->setText(QStringLiteral("150"));
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Phase)->text(), QStringLiteral("100"));
    QTest::mouseClick(dialog.ChannelRadio(1), Qt::LeftButton);
    EXPECT_EQ(grid->previewColor, MakeColorRef(0, 255, 0));
    static_cast<QRadioButton*>(panel->Types()->button(1))->click();
    // Red has a constant curve with offset 0; the change to type 1 brings in the 127 the engine
    // gives for that type.
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Offset)->text(), QStringLiteral("127"));
    panel->Edit(CurveEditorPanel::Ratio)->setText(QStringLiteral("1"));
    // At the lower limit a step down changes nothing, and the amplitude does the same at its upper
    // limit.
    emit panel->Spin(CurveEditorPanel::Ratio)->stepped(-1);
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Ratio)->text(), QStringLiteral("1"));
    panel->Edit(CurveEditorPanel::Amplitude)->setText(QStringLiteral("510"));
    emit panel->Spin(CurveEditorPanel::Amplitude)->stepped(1);
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Amplitude)->text(), QStringLiteral("510"));
    // Leaving green stores its values, and the panel then shows those of red.
    QTest::mouseClick(dialog.ChannelRadio(0), Qt::LeftButton);
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Amplitude)->text(), QStringLiteral("510"));
    Screenshot(dialog, "effect-curve-colour.png");
    dialog.accept();
    // The members are type, ratio, offset, amplitude and phase, then one that is not edited here.
    // Red holds the 510 and 100 that its edits were cut to.
    EXPECT_EQ(dialog.m_channelParams[0], (CurveParams{0, 30, 0, 510, 100, 0}));
    EXPECT_EQ(dialog.m_channelParams[1], (CurveParams{1, 1, 127, 510, 0, 0}));
    // Blue was never selected and keeps the engine's defaults.
    EXPECT_EQ(dialog.m_channelParams[2], (CurveParams{0, 30, 0, 255, 0, 0}));
    EXPECT_EQ(dialog.m_effectFixtureIds, (std::vector<int>{1, 2}));
    EXPECT_EQ(dialog.m_durationMs, 10000);
    EXPECT_TRUE(Live().empty());  // curves send nothing live
    EXPECT_TRUE(grid->previewFixtureIds.empty());

    CCurveColorDialog rect(newEffect, nullptr, facade);
    rect.m_fixtureIds = {4};
    rect.m_rowCaption = QStringLiteral("Rect 4");
    rect.show();
    // For a rectangle this action is not available.
    EXPECT_FALSE(rect.Action(32993)->isEnabled());
    rect.reject();
}

TEST_F(EffectDialogs, CurveSingleKeepsValuesAcrossTypes)
{
    CCurveSingleDialog dialog(EffectRowSpace{0, 50, 10000, true}, nullptr, facade);
    dialog.m_fixtureIds = {1};
    dialog.show();
    // 50 frames x 40 ms = 2000, which is less than the 10000 wanted.
    EXPECT_EQ(dialog.m_durationMs, 2000);
    CurveEditorPanel* panel = dialog.Panel();
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Offset)->text(), QStringLiteral("127"));
    panel->Edit(CurveEditorPanel::Amplitude)->setText(QStringLiteral("100"));
    static_cast<QRadioButton*>(panel->Types()->button(3))->click();
    // The engine's default amplitude is 255 for every type, so the 100 shows that a change of type
    // does not reload it.
    EXPECT_EQ(panel->Edit(CurveEditorPanel::Amplitude)->text(), QStringLiteral("100"));
    EXPECT_EQ(panel->LengthLabel()->text(), QStringLiteral("2s"));
    Screenshot(dialog, "effect-curve-level.png");
    dialog.accept();
    EXPECT_EQ(dialog.m_params, (CurveParams{3, 30, 127, 100, 0, 0}));
    EXPECT_EQ(dialog.m_currentCurveType, 3);
}

// A parameter edit emptied and left stays empty, its value unchanged; OK, and in the RGB
// dialog another channel, tell that it is no number and wait until it holds one.
TEST_F(EffectDialogs, CurveEditLeftEmptyIsToldBeforeItsValuesAreTaken)
{
    ToldMessages told;
    CCurveSingleDialog dialog(EffectRowSpace{0, 50, 10000, true}, nullptr, facade);
    dialog.m_fixtureIds = {1};
    dialog.show();
    dialog.activateWindow();
    // Focus and typed keys depend on an active window, so the test waits for it before it uses
    // them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    CurveEditorPanel* panel = dialog.Panel();
    QLineEdit* amplitude = panel->Edit(CurveEditorPanel::Amplitude);
    amplitude->setFocus();
    amplitude->selectAll();
    QTest::keyClicks(amplitude, QStringLiteral("90"));
    ASSERT_EQ(amplitude->text(), QStringLiteral("90"));
    // Emptied with keys and then left by moving the focus, the way a user would do it, because
    // leaving the field is the step under test.
    QTest::keyClick(amplitude, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(amplitude, Qt::Key_Backspace);
    panel->Edit(CurveEditorPanel::Offset)->setFocus();
    EXPECT_EQ(amplitude->text(), QString());
    // The last number typed, 90, stays in force behind the empty field.
    EXPECT_EQ(panel->m_amplitude, 90);
    EXPECT_TRUE(told.texts.empty());
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(told.texts, (std::vector<QString>{QStringLiteral("Please enter an integer.")}));
    // The focus is back in the empty field, so the keys typed next go there without a click.
    EXPECT_TRUE(amplitude->hasFocus());
    QTest::keyClicks(amplitude, QStringLiteral("70"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_params.amplitude, 70);

    told.texts.clear();
    CCurveColorDialog colour(newEffect, nullptr, facade);
    colour.m_fixtureIds = {1};
    colour.show();
    QLineEdit* offset = colour.Panel()->Edit(CurveEditorPanel::Offset);
    offset->clear();
    // The click checks the green button by itself, so a refused change also has to check red
    // again.
    colour.ChannelRadio(1)->click();
    EXPECT_EQ(told.texts, (std::vector<QString>{QStringLiteral("Please enter an integer.")}));
    EXPECT_EQ(colour.m_editChannel, 0);
    EXPECT_TRUE(colour.ChannelRadio(0)->isChecked());
    offset->setText(QStringLiteral("9"));
    colour.ChannelRadio(1)->click();
    EXPECT_EQ(colour.m_editChannel, 1);
    // Leaving red is what puts the panel's values into its set, and that needs every field to hold
    // a number.
    EXPECT_EQ(colour.m_channelParams[0].yOffset, 9);
    colour.reject();
}

// The static colour with R emptied: OK tells that R is no number and keeps the dialog open;
// the colour stays until R holds a number.
TEST_F(EffectDialogs, StaticColourWithAnEmptiedComponentIsToldOnOk)
{
    ToldMessages told;
    CustomColorV2Dialog dialog(newEffect, 0xFFFFFF, nullptr, facade);
    dialog.m_fixtureIds = {1};
    dialog.show();
    dialog.Editor()->Edit(0)->clear();
    EXPECT_TRUE(told.texts.empty());
    // An empty field does not count as 0: the component keeps its last number.
    EXPECT_EQ(dialog.m_red, 255);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(told.texts, (std::vector<QString>{QStringLiteral("Please enter an integer.")}));
    // The message is followed by the focus moving to the field that caused it.
    EXPECT_EQ(dialog.focusWidget(), dialog.Editor()->Edit(0));
    dialog.Editor()->Edit(0)->setText(QStringLiteral("20"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_red, 20);
}

// Escape in any field of any effect dialog closes it as Cancel: the gradient's colour
// chooser, a widget of its own that Escape would otherwise close alone, included.
TEST_F(EffectDialogs, EscapeCancelsEveryEffectDialog)
{
    const EffectRowSpace space = newEffect;
    // The constructors differ, so each dialog comes from its own function. It is made inside the
    // loop and is gone before the next one opens.
    std::vector<std::pair<const char*, std::function<std::unique_ptr<EffectDialog>()>>> dialogs = {
        {"static colour", [&] { return std::make_unique<CustomColorV2Dialog>(space, 0xFFFFFF, nullptr, facade); }},
        {"static level", [&] { return std::make_unique<CStaticSingleV2Dialog>(space, 255, nullptr, facade); }},
        {"colour gradient", [&] { return std::make_unique<CGradientColorDialog>(space, 0, nullptr, facade); }},
        {"level gradient", [&] { return std::make_unique<CGradientSingleDialog>(space, nullptr, facade); }},
        {"colour curve", [&] { return std::make_unique<CCurveColorDialog>(space, nullptr, facade); }},
        {"level curve", [&] { return std::make_unique<CCurveSingleDialog>(space, nullptr, facade); }},
        {"colour mixing", [&] { return std::make_unique<ColorMiXingDlg>(space, nullptr, facade); }},
    };
    for (auto& [name, make] : dialogs) {
        std::unique_ptr<EffectDialog> dialog = make();
        dialog->m_fixtureIds = {1};
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get())) << name;
        // The first field that takes typing: in the gradient, one of the chooser's.
        const QList<QLineEdit*> fields = dialog->findChildren<QLineEdit*>();
        // Read-only and hidden fields are passed over, since they would not take the key as a
        // user's field does.
        auto field = std::find_if(fields.begin(), fields.end(), [](QLineEdit* e) { return !e->isReadOnly() && e->isVisible(); });
        // Guards the use of the iterator below, which must not be the end of the list.
        ASSERT_NE(field, fields.end()) << name;
        // Null for the other dialogs; the extra checks below apply to the gradient.
        auto* gradient = dynamic_cast<CGradientColorDialog*>(dialog.get());
        if (gradient) {
            // Makes sure that the key really goes into the embedded chooser, the case this test is
            // most about.
            EXPECT_TRUE(gradient->Chooser()->isAncestorOf(*field));
        }
        (*field)->setFocus();
        QTest::keyClick(*field, Qt::Key_Escape);
        EXPECT_FALSE(dialog->isVisible()) << name;
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << name;
        if (gradient) {
            // isHidden tells whether the chooser itself was hidden. isVisible would not help, as
            // it is false for a child of any closed dialog.
            EXPECT_FALSE(gradient->Chooser()->isHidden());
        }
    }
}

// The static colour's R, G and B take digits only: a sign typed is refused.
TEST_F(EffectDialogs, StaticColourComponentsTakeDigitsOnly)
{
    CustomColorV2Dialog dialog(newEffect, 0xFFFFFF, nullptr, facade);
    dialog.show();
    for (int i = 0; i < 3; ++i) {
        QLineEdit* edit = dialog.Editor()->Edit(i);
        edit->setFocus();
        // The selected 255 is replaced by the first digit accepted.
        edit->selectAll();
        // The sign and the letter are refused key by key, and the digits around them still go in,
        // which leaves 72.
        QTest::keyClicks(edit, QStringLiteral("-7x2"));
        EXPECT_EQ(edit->text(), QStringLiteral("72")) << i;
    }
    EXPECT_EQ((std::vector<int>{dialog.m_red, dialog.m_green, dialog.m_blue}), (std::vector<int>{72, 72, 72}));
}

}  // namespace
