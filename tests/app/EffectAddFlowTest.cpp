/*
 * Drops four kinds of effect on timeline rows and checks the whole path from the drop to the block
 * it leaves. A table gives the row, a driver function, the expected engine requests and the
 * expected preview kind. Drop hands the dialog to a callback, which calls Init, lets the driver
 * work the controls and returns the dialog's result. The recording engine is shared state: it
 * answers the curve defaults that the dialogs read and keeps the commands that are compared
 * afterwards.
 */
#include "QStringPrinter.h"
#include "TimelineTestPane.h"

#include <timeline/CCurveColorDialog.h>
#include <timeline/CCustomStatic.h>
#include <timeline/CGradientColorDialog.h>
#include <timeline/ColorMiXingDlg.h>
#include <timeline/CurveEditorPanel.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Adds through the dialogs, set up as when shown and driven through their controls, with
// the engine's curve defaults (offset 127 for every curve but the constant).
class EffectAddFlow : public TimelineEffects {
protected:
    // The base set-up runs first, because the lines after it use the engine and the pane, which
    // this class does not create itself.
    void SetUp() override
    {
        TimelineEffects::SetUp();
        // The reply depends on the type asked for, and the expected JSON of the curve case rests
        // on it: red and blue (type 0) keep y_offset 0.0, green (type 1) gets 127.0.
        engine->Answer("CurveGetDefaultPara", [](EventData* request) {
            const int offset = request->GetInt("curve_type") == 0 ? 0 : 127;
            RecordingEngine::Reply(request, R"({"x_offset":0.0,"y_offset":)" + std::to_string(offset) +
                                                R"(.0,"x_scale":30.0,"amplitude":255.0,"phasing":0.0})");
            return 0;
        });
        pane->Action(CTimelinesPane::BtnCompress)->setChecked(true);
    }
    // The commands that make the effect, in their order.
    std::vector<std::string> EffectCommands()
    {
        // Four queries are dropped by name and everything else stays, so an unexpected command
        // still breaks the comparison with the expected list.
        std::vector<std::string> names;
        for (const std::string& name : engine->Commands())
            if (name != "CurveGetDefaultPara" && name != "CurveCalcArray" && name != "GetRect" && name != "GetArea")
                names.push_back(name);
        return names;
    }
};

// A key in the middle of the band, coloured from the chooser.
int GradientWithAMiddleKey(EffectDialog& dialog)
{
    // A dialog of another kind gives null here; Rejected then goes back instead of a null pointer
    // being used.
    auto* gradient = dynamic_cast<CGradientColorDialog*>(&dialog);
    if (!gradient)
        return QDialog::Rejected;
    // Inner keys lie between x 10 and 410, so x 210 is half way and becomes time 5000 of 10000.
    QTest::mouseDClick(gradient->KeysControl(), Qt::LeftButton, {}, QPoint(210, 75));
    // The key just added is the selected one, so the chooser's colour lands on it and not on an
    // end key.
    gradient->Chooser()->setCurrentColor(QColor(10, 20, 30));
    gradient->OkButton()->click();
    return gradient->result();
}

// Green becomes a sine of amplitude 200; red and blue keep the constant curve.
int CurveWithAGreenSine(EffectDialog& dialog)
{
    auto* curve = dynamic_cast<CCurveColorDialog*>(&dialog);
    if (!curve)
        return QDialog::Rejected;
    // Green has to be chosen before the type and the amplitude, because the panel edits the
    // channel that is selected at the time.
    QTest::mouseClick(curve->ChannelRadio(1), Qt::LeftButton);
    static_cast<QRadioButton*>(curve->Panel()->Types()->button(1))->click();
    curve->Panel()->Edit(CurveEditorPanel::Amplitude)->setText(QStringLiteral("200"));
    curve->OkButton()->click();
    return curve->result();
}

// The first pattern of the list, everything else as the dialog offers it.
int FirstPattern(EffectDialog& dialog)
{
    auto* pattern = dynamic_cast<ColorMiXingDlg*>(&dialog);
    if (!pattern)
        return QDialog::Rejected;
    // setCurrentIndex alone does not emit activated, which Qt keeps for a choice by the user, so
    // the signal is emitted by hand. Without a chosen pattern the OK button stays disabled and
    // click() would do nothing.
    pattern->TypeList()->setCurrentIndex(0);
    emit pattern->TypeList()->activated(0);
    pattern->OkButton()->click();
    return pattern->result();
}

TEST_F(EffectAddFlow, DialogsOfEachKindAddTheEffectWithTheirKeys)
{
    // The part shared by the updates: 400 is frame 10 at 40 ms a frame, and 10400 is that plus the
    // 10000 ms length.
    const std::string kSpan = R"({"area_id":1,"scene_id":3,"id":40,"tick_s":400,"tick_e":10400,)";
    // Builds the six constant-curve members for one channel prefix, without a trailing comma. Each
    // piece ends with the opening quote of the next name, so "r_" yields
    // "r_curve_type":0,"r_x_offset":0.0 and so on.
    auto constant = [](const std::string& p) {
        return "\"" + p + R"(curve_type":0,")" + p + R"(x_offset":0.0,")" + p + R"(y_offset":0.0,")" + p +
               R"(x_scale":30.0,")" + p + R"(amplitude":255.0,")" + p + R"(phasing":0.0)";
    };
    const struct {
        const char* key;
        int groupsTab;
        // The row dropped on; the same number is expected as meta_id in the add and link requests.
        int row;
        int (*drive)(EffectDialog&);
        std::string add;
        std::string update;
        std::string link;
        int previewKind;
    } cases[] = {
        {"ID_EFFECT_GRADIENT", 0, 1, GradientWithAMiddleKey,
         R"({"area_id":1,"scene_id":3,"fixture_model_id":5,"meta_id":1,"effect_type":"gradient"})",
         kSpan + R"("r":[0,10,255],"g":[0,20,255],"b":[0,30,255],"t":[0,5000,10000]})",
         R"({"area_id":1,"scene_id":3,"fixture_id":1,"meta_id":1,"effect_id":40})", TimelineTrackBlock::Gradient},
        {"ID_EFFECT_CURVE", 0, 0, CurveWithAGreenSine,
         R"({"area_id":1,"scene_id":3,"fixture_model_id":5,"meta_id":0,"effect_type":"curve"})",
         kSpan + R"("fixture_ids":[1],)" + constant("r_") + R"(,"g_curve_type":1,"g_x_offset":0.0,"g_y_offset":127.0,)"
                 R"("g_x_scale":30.0,"g_amplitude":200.0,"g_phasing":0.0,)" + constant("b_") + "}",
         R"({"area_id":1,"scene_id":3,"fixture_id":1,"meta_id":0,"effect_id":40})", TimelineTrackBlock::Curve},
        {"ID_EFFECT_COLORMIXING", 0, 0, FirstPattern,
         R"({"area_id":1,"scene_id":3,"fixture_model_id":5,"meta_id":0,"effect_type":"colormixing"})",
         kSpan + R"("color_mixing_type":1,"dir":0,"size":1,"speed_preview":10,"fixture_ids":[1],)"
                 R"("rs":[0,0],"gs":[57,229],"bs":[229,229]})",
         R"({"area_id":1,"scene_id":3,"fixture_id":1,"meta_id":0,"effect_id":40})", TimelineTrackBlock::ColorMixing},
        {"ID_EFFECT_MATRIX", 1, 0, FirstPattern,
         R"({"area_id":1,"scene_id":3,"fixture_model_id":-1,"meta_id":0,"rect_id":4,"effect_type":"matrix"})",
         kSpan + R"("matrix_type":1,"dir":0,"size":1,"speed_preview":10,)"
                 R"("rs":[0,0,76,191,255],"gs":[57,229,254,255,197],"bs":[229,229,121,127,25]})",
         R"({"area_id":1,"scene_id":3,"fixture_id":-1,"rect_id":4,"meta_id":0,"effect_id":40})",
         TimelineTrackBlock::Matrix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        groupsTab = c.groupsTab;
        SelectFixtures({1});
        const auto drive = c.drive;
        Drop(c.row, c.key, 10, [drive](EffectDialog& dialog) {
            // Init comes before the driver, so the driver's input lands on top of what Init sets
            // up.
            dialog.Init();
            return drive(dialog);
        });
        // On the groups tab the row is a rectangle: no fixture is looked up and the add request
        // carries fixture_model_id -1 with a rect_id. On the other tab GetFixture comes first.
        const std::vector<std::string> expected =
            c.groupsTab == 1
                ? std::vector<std::string>{"SceneAddEffect", "SceneUpdateEffect", "AddEffect", "UpdateScene"}
                : std::vector<std::string>{"GetFixture", "SceneAddEffect", "SceneUpdateEffect", "AddEffect",
                                           "UpdateScene"};
        EXPECT_EQ(EffectCommands(), expected);
        EXPECT_EQ(Sent("SceneAddEffect"), c.add);
        EXPECT_EQ(Sent("SceneUpdateEffect"), c.update);
        EXPECT_EQ(Sent("AddEffect"), c.link);
        // Three cases use row 0 and still expect one block, so blocks must not pile up between
        // cases. The assertion also guards the block access that follows.
        ASSERT_EQ(Rows().Record(c.row)->Item()->BlockCount(), 1);
        const TimelineTrackBlock* block = BlockAt(c.row, 0);
        EXPECT_EQ(block->previewKind, c.previewKind);
        EXPECT_EQ(block->position, 10);
        // 250 frames of 40 ms are the 10000 ms between tick_s and tick_e.
        EXPECT_EQ(block->length, 250);
    }
}

}  // namespace
