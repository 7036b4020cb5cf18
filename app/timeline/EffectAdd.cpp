/*
 * Adds a new effect to a timeline row, for the effect kinds registered at the end. An adder works
 * out the room at the drop, prepares and runs the matching dialog and, after OK, hands AddToRow
 * the length, the type name and two callbacks: one writes the effect's keys for the engine, the
 * other sets how the block looks. AddToRow does the work the kinds have in common, in the order
 * engine, row, scene. A cancelled dialog ends the adder before an effect or block is created.
 */
#include "timeline/EffectAdd.h"

#include "client/JsonRequest.h"
#include "kit/KitTrackModel.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "timeline/CCurveColorDialog.h"
#include "timeline/CCurveSingleDialog.h"
#include "timeline/CCustomStatic.h"
#include "timeline/CGradientColorDialog.h"
#include "timeline/CGradientSingleDialog.h"
#include "timeline/ColorMiXingDlg.h"
#include "timeline/CStaticSingleV2Dialog.h"
#include "timeline/CustomColorV2Dialog.h"
#include "timeline/CZuColorFixed.h"
#include "timeline/EffectRequests.h"
#include "timeline/TimelineTrackBlock.h"
#include "timeline/TimelineTrackControlItem.h"

#include <QApplication>

namespace {

using AddRequest = TimelineTrackControlItem::AddRequest;

// While this page is open a row stands for rectangles, and the adders take the colour dialogs even
// if the row is not an RGB row.
bool RectPage(UIDataServer& facade) { return facade.GroupsPaneTab() == 1; }

// The room of the new block: from the drop to the next block, or to the time line's end.
EffectRowSpace SpaceFor(const AddRequest& request)
{
    const int start = request.drop->position;
    EffectRowSpace space = request.item->RoomFrom(start, request.item->FindBlockAfter(start));
    // A new effect asks for ten seconds.
    space.requestedMs = 10000;
    space.adding = true;
    return space;
}

void Prepare(EffectDialog& dialog, const AddRequest& request, int metaIndex)
{
    dialog.SetRow(request.rowIds, metaIndex, request.rowName);
}

// After OK: the effect in the engine, its links, its block on the row, then the scene.
void AddToRow(AddRequest& request, int lengthMs, const char* type, int metaIndex,
              const std::function<void(JsonRequest&)>& writeKeys,
              const std::function<void(TimelineTrackBlock&)>& setUpBlock)
{
    // The callbacks capture the caller's locals by reference, so they must be used up before this
    // returns and must not be stored.
    UIDataServer& facade = request.item->Facade();
    // Set before the drop is passed to CreateBlock, which gets the chosen length with it.
    request.drop->length = lengthMs;
    const NewEffectPlace place{request.rowIds, RectPage(facade), metaIndex, request.drop->position, lengthMs};
    const int effectId = MakeSceneEffect(facade, place, type, writeKeys);
    // Without an effect id there is nothing to link or draw, so no block is added.
    if (effectId < 0)
        return;
    request.item->AttachEffect(request.rowIds, metaIndex, effectId);
    // The engine was given milliseconds, the block counts frames.
    TimelineTrackBlock* block = request.item->CreateBlock(*request.drop, lengthMs / kFrameMs, metaIndex, effectId);
    // The look is set before the block joins the row, so the row gets it complete.
    if (setUpBlock)
        setUpBlock(*block);
    request.item->Add(block);
    // No undo may put another block where the new one lies.
    if (request.item->Model())
        request.item->Model()->EndStepsAgainst(block);
    facade.UpdateScene();
}

void AddStatic(AddRequest& request)
{
    UIDataServer& facade = request.item->Facade();
    QWidget* parent = QApplication::activeWindow();
    if (request.rgbRow || RectPage(facade)) {
        CustomColorV2Dialog dialog(SpaceFor(request), MakeColorRef(255, 255, 255), parent, facade);
        Prepare(dialog, request, request.metaIndex);
        if (RunEffectDialog(dialog) != QDialog::Accepted)
            return;
        // Keeps the low byte, which holds the values to 0 to 255.
        const int r = dialog.m_red & 0xFF, g = dialog.m_green & 0xFF, b = dialog.m_blue & 0xFF;
        const int fadeType = dialog.m_fadeType;
        // Thousandths of a percent: 50.0 becomes 50000, and the division by 100000 below turns
        // that into a fraction of 0.5.
        const int fadePercent = static_cast<int>(dialog.m_fadePercent * 1000.0);
        AddToRow(
            request, dialog.m_durationMs, "static", request.metaIndex,
            [&](JsonRequest& keys) { EffectKeys::StaticRgb(keys, fadeType, fadePercent, r, g, b); },
            [&](TimelineTrackBlock& block) {
                block.color = QColor(r, g, b);
                block.previewKind = TimelineTrackBlock::StaticRgb;
                block.previewRed = r;
                block.previewGreen = g;
                block.previewBlue = b;
                block.fadeFraction = fadePercent / 100000.0;
            });
        return;
    }
    CStaticSingleV2Dialog dialog(SpaceFor(request), 255, parent, facade);
    Prepare(dialog, request, request.metaIndex);
    if (RunEffectDialog(dialog) != QDialog::Accepted)
        return;
    const int v = dialog.GetValue();
    // The first channel of a wwcw row is drawn without blue: level 200 gives the block colour 200,
    // 200, 0, while the three preview values stay at 200.
    const bool yellow = request.metaIndex == 0 && request.item->wwcw;
    AddToRow(
        request, dialog.m_durationMs, "static", request.metaIndex,
        [&](JsonRequest& keys) { EffectKeys::StaticSingle(keys, v); },
        [&](TimelineTrackBlock& block) {
            const int level = v & 0xFF;
            block.color = QColor(level, level, yellow ? 0 : level);
            block.previewKind = TimelineTrackBlock::StaticSingle;
            block.previewRed = block.previewGreen = block.previewBlue = level;
            block.fadeFraction = 0.0;
        });
}

void AddGradient(AddRequest& request)
{
    UIDataServer& facade = request.item->Facade();
    QWidget* parent = QApplication::activeWindow();
    if (request.rgbRow || RectPage(facade)) {
        CGradientColorDialog dialog(SpaceFor(request), 0, parent, facade);
        Prepare(dialog, request, request.metaIndex);
        if (RunEffectDialog(dialog) != QDialog::Accepted)
            return;
        // Built once from the stops and the length, then used for both engine and block, so the
        // two agree.
        const EffectKeys::GradientLists lists =
            EffectKeys::FromStops(dialog.KeysControl()->m_keys.All(), dialog.m_durationMs);
        AddToRow(
            request, dialog.m_durationMs, "gradient", request.metaIndex,
            [&](JsonRequest& keys) { EffectKeys::Gradient(keys, lists); },
            [&](TimelineTrackBlock& block) { block.SetGradient(lists.r, lists.g, lists.b, lists.t); });
        return;
    }
    CGradientSingleDialog dialog(SpaceFor(request), parent, facade);
    Prepare(dialog, request, request.metaIndex);
    if (RunEffectDialog(dialog) != QDialog::Accepted)
        return;
    const int start = dialog.m_startValue, end = dialog.m_endValue, length = dialog.m_durationMs;
    const bool yellow = request.metaIndex == 0 && request.item->wwcw;
    AddToRow(
        request, length, "gradient", request.metaIndex,
        [&](JsonRequest& keys) { EffectKeys::GradientSingle(keys, start, end, length); },
        [&](TimelineTrackBlock& block) {
            // Two stops, at 0 and at the end. A change from 0 to 255 over 4000 ms gives red and
            // green 0 and 255 at times 0 and 4000; blue matches them, or stays 0 on a yellow
            // channel.
            block.SetGradient({start, end}, {start, end}, yellow ? std::vector<int>{0, 0} : std::vector<int>{start, end},
                              {0, length});
        });
}

void AddCurve(AddRequest& request)
{
    UIDataServer& facade = request.item->Facade();
    QWidget* parent = QApplication::activeWindow();
    // Shared by both branches: a curve block is set to white whatever its channels.
    auto white = [](TimelineTrackBlock& block) {
        block.previewKind = TimelineTrackBlock::Curve;
        block.color = QColor(255, 255, 255);
    };
    if (request.rgbRow || RectPage(facade)) {
        CCurveColorDialog dialog(SpaceFor(request), parent, facade);
        Prepare(dialog, request, request.metaIndex);
        if (RunEffectDialog(dialog) != QDialog::Accepted)
            return;
        AddToRow(
            request, dialog.m_durationMs, "curve", request.metaIndex,
            [&](JsonRequest& keys) {
                EffectKeys::CurveRgb(keys, dialog.m_channelParams[0], dialog.m_channelParams[1],
                                     dialog.m_channelParams[2], dialog.m_effectFixtureIds);
            },
            white);
        return;
    }
    CCurveSingleDialog dialog(SpaceFor(request), parent, facade);
    Prepare(dialog, request, request.metaIndex);
    if (RunEffectDialog(dialog) != QDialog::Accepted)
        return;
    // The dialog keeps the current type apart from m_params, so the copy takes it from there
    // before the keys are written.
    CurveParams curve = dialog.m_params;
    curve.curveType = dialog.m_currentCurveType;
    AddToRow(
        request, dialog.m_durationMs, "curve", request.metaIndex,
        [&](JsonRequest& keys) { EffectKeys::CurveSingle(keys, curve, dialog.m_effectFixtureIds); }, white);
}

void AddColorMixing(AddRequest& request)
{
    UIDataServer& facade = request.item->Facade();
    // A single channel has no colours to mix.
    if (!request.rgbRow && !RectPage(facade))
        return;
    ColorMiXingDlg dialog(SpaceFor(request), QApplication::activeWindow(), facade);
    Prepare(dialog, request, request.metaIndex);
    if (RunEffectDialog(dialog) != QDialog::Accepted)
        return;
    // The block is told just its kind here; the pattern's parameters go into the effect's keys.
    AddToRow(
        request, dialog.m_durationMs, "colormixing", request.metaIndex,
        [&](JsonRequest& keys) { EffectKeys::ColorMixing(keys, dialog.m_params); },
        [](TimelineTrackBlock& block) { block.previewKind = TimelineTrackBlock::ColorMixing; });
}

void AddMatrix(AddRequest& request)
{
    UIDataServer& facade = request.item->Facade();
    // Only a rectangle row names a rectangle.
    if (!RectPage(facade))
        return;
    ColorMiXingDlg dialog(SpaceFor(request), QApplication::activeWindow(), facade);
    // Index 0 is used here and in AddToRow in place of the request's own; the two must agree so
    // that the dialog and the new effect address the same place.
    Prepare(dialog, request, 0);
    // Has to be set before the dialog runs; without it the same class opens for colour mixing.
    dialog.m_modeText = LanguageTexts::Instance().GetText("ID_EFFECT_MATRIX");
    if (RunEffectDialog(dialog) != QDialog::Accepted)
        return;
    AddToRow(
        request, dialog.m_durationMs, "matrix", 0, [&](JsonRequest& keys) { EffectKeys::Matrix(keys, dialog.m_params); },
        [](TimelineTrackBlock& block) { block.previewKind = TimelineTrackBlock::Matrix; });
}

}  // namespace

// One shared object, empty until a caller assigns it; while empty, dialogs run through exec. A
// replacement must return QDialog::Accepted for the effect to be added.
std::function<int(EffectDialog& dialog)>& EffectAddDialogRunner()
{
    static std::function<int(EffectDialog&)> runner;
    return runner;
}

int RunEffectDialog(EffectDialog& dialog)
{
    const auto& runner = EffectAddDialogRunner();
    return runner ? runner(dialog) : dialog.exec();
}

void RegisterEffectAdders()
{
    auto& openers = TimelineTrackControlItem::Openers();
    // A repeated call sets the same entries again, so registering twice does no more than
    // registering once.
    openers["ID_EFFECT_STATIC"] = AddStatic;
    openers["ID_EFFECT_GRADIENT"] = AddGradient;
    openers["ID_EFFECT_CURVE"] = AddCurve;
    openers["ID_EFFECT_COLORMIXING"] = AddColorMixing;
    openers["ID_EFFECT_MATRIX"] = AddMatrix;
}
