// Editing the effect of a timeline block: the effect's dialog filled from the engine's
// values, then the new values to the engine and to the block.
#include "timeline/TimelineTrackControlItem.h"

#include "EventData.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/UIDataServer.h"
#include "kit/KitTrackModel.h"
#include "timeline/CCurveColorDialog.h"
#include "timeline/CCurveCustomStatic.h"
#include "timeline/CCurveSingleDialog.h"
#include "timeline/CCustomStatic.h"
#include "timeline/CGradientColorDialog.h"
#include "timeline/CGradientSingleDialog.h"
#include "timeline/ColorMiXingDlg.h"
#include "timeline/CStaticSingleV2Dialog.h"
#include "timeline/CurveEditorPanel.h"
#include "timeline/CustomColorV2Dialog.h"
#include "timeline/EffectAdd.h"
#include "timeline/EffectRequests.h"
#include "timeline/TimelineBlockKey.h"
#include "timeline/TimelineTrackBlock.h"

#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"

#include <QApplication>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// What one edit carries from the block to the engine's reply.
struct EditContext {
    // Row and block are borrowed pointers. EditBlock fills everything except the two times, which
    // EditEffect takes from the engine's reply.
    TimelineTrackControlItem* row = nullptr;
    TimelineTrackBlock* block = nullptr;
    TimelineBlockKey key;
    // True when the row's caption contains "wwcw"; with channel group 0 it makes the block's blue
    // part 0.
    bool wwcw = false;
    std::vector<int> rowIds;
    QString rowName;
    // The effect's span as the engine holds it, in ms. It can differ from the block's length,
    // which is counted in frames.
    int startMs = 0;
    int endMs = 0;

    UIDataServer& Facade() const { return row->Facade(); }
};

// The block's room: from its start to the next block, or to the end of the time line.
EffectRowSpace SpaceOf(const EditContext& edit)
{
    // The room is measured from the block's own start, so the block's present length counts as
    // free and the dialog can lengthen it up to the next block.
    EffectRowSpace space = edit.row->RoomFrom(edit.block->position, edit.row->FindNextBlock(edit.block->Index()));
    space.requestedMs = edit.block->length * kFrameMs;
    space.adding = false;
    return space;
}

// Has to run before the dialog does, because the preview is built from these ids and this channel
// group.
void Prepare(EffectDialog& dialog, const EditContext& edit, int metaIndex)
{
    dialog.SetRow(edit.rowIds, metaIndex, edit.rowName);
}

// After the dialog. On OK the values go to the effect: its span is the dialog's length from
// the effect's start, or its own span when `lengthMs` is empty. A length under one frame
// is refused before anything is sent. After OK and Cancel the scene is updated. Returns
// the block's new length in frames, 0 when refused.
int Finish(const EditContext& edit, bool accepted, std::optional<int> lengthMs,
           const std::function<void(JsonRequest&)>& writeKeys)
{
    // Cancel returns the present length, so callers go on and write the block again with unchanged
    // values; only 0 tells them to leave it alone.
    int frames = edit.block->length;
    if (accepted) {
        if (lengthMs && *lengthMs < kFrameMs)
            return 0;
        JsonRequest update;
        update.AddInt("area_id", edit.key.areaId);
        update.AddInt("scene_id", edit.key.sceneId);
        update.AddInt("id", edit.key.effectId);
        update.AddInt("tick_s", edit.startMs);
        // With a start of 2000 ms and a length of 4000 ms the effect ends at 6000 ms. Without a
        // length the old end is sent back, so the span stays as it was.
        update.AddInt("tick_e", lengthMs ? edit.startMs + *lengthMs : edit.endMs);
        // Adds the keys of the effect's kind after the common ones. It is called only after OK, so
        // a caller's lambda may read the dialog's final values.
        writeKeys(update);
        edit.Facade().Send("SceneUpdateEffect", update, [](EventData*) {});
        if (lengthMs)
            frames = *lengthMs / kFrameMs;
    }
    edit.Facade().UpdateScene();
    return frames;
}

// Null when no window of the application is active; the dialog then opens without a parent.
QWidget* Parent() { return QApplication::activeWindow(); }

std::vector<int> IntArray(const EventData& reply, const char* key)
{
    std::vector<int> values;
    reply.GetIntArray(key, values);
    return values;
}

// The prefix picks the channel: "r_" reads "r_x_offset" and so on, while an empty prefix reads the
// plain names of a single-channel curve. Apart from the type, the values arrive as doubles and
// lose their fraction: 12.9 becomes 12.
CurveParams ReadCurve(const EventData& reply, const std::string& prefix)
{
    auto number = [&](const char* name) { return static_cast<int>(reply.GetDouble((prefix + name).c_str())); };
    CurveParams curve;
    curve.curveType = reply.GetInt((prefix + "curve_type").c_str());
    curve.xOffset = number("x_offset");
    curve.yOffset = number("y_offset");
    curve.xScale = number("x_scale");
    curve.amplitude = number("amplitude");
    curve.phasing = number("phasing");
    return curve;
}

bool EditStaticRgb(EditContext& edit, const EventData& reply)
{
    // The mask keeps each channel within 0 to 255 by dropping higher bits, so 300 would turn into
    // 44.
    int r = reply.GetInt("r") & 0xFF, g = reply.GetInt("g") & 0xFF, b = reply.GetInt("b") & 0xFF;
    int fadeType = reply.GetInt("fade_type");
    int fadePercent = reply.GetInt("fade_percent");
    CustomColorV2Dialog dialog(SpaceOf(edit), MakeColorRef(r, g, b), Parent(), edit.Facade());
    dialog.m_fadeType = fadeType;
    // The engine counts the fade in thousandths of a percent and the dialog in percent: 50000
    // shows as 50.0. After OK the value is scaled back by the same factor.
    dialog.m_fadePercent = fadePercent / 1000.0;
    Prepare(dialog, edit, edit.key.metaId);
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    // The locals still hold the engine's values after Cancel, so the block below is painted from
    // them and not from what was left in the dialog.
    if (ok) {
        r = dialog.m_red & 0xFF;
        g = dialog.m_green & 0xFF;
        b = dialog.m_blue & 0xFF;
        fadeType = dialog.m_fadeType;
        fadePercent = static_cast<int>(dialog.m_fadePercent * 1000.0);
    }
    const int length = Finish(edit, ok, dialog.m_durationMs,
                              [&](JsonRequest& keys) { EffectKeys::StaticRgb(keys, fadeType, fadePercent, r, g, b); });
    if (length == 0)
        return false;
    TimelineTrackBlock& block = *edit.block;
    block.length = length;
    block.previewKind = TimelineTrackBlock::StaticRgb;
    block.previewRed = r;
    block.previewGreen = g;
    block.previewBlue = b;
    block.color = QColor(r, g, b);
    // The block wants the fade as a fraction of one, hence 100000 for a full fade: 50000 gives
    // 0.5.
    block.fadeFraction = fadePercent / 100000.0;
    return true;
}

bool EditStaticSingle(EditContext& edit, const EventData& reply)
{
    int v = reply.GetInt("v");
    CStaticSingleV2Dialog dialog(SpaceOf(edit), v, Parent(), edit.Facade());
    Prepare(dialog, edit, edit.key.metaId);
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    // Read only after OK; otherwise v remains the engine's value and the block is repainted with
    // it.
    if (ok)
        v = dialog.GetValue();
    const int length =
        Finish(edit, ok, dialog.m_durationMs, [&](JsonRequest& keys) { EffectKeys::StaticSingle(keys, v); });
    if (length == 0)
        return false;
    TimelineTrackBlock& block = *edit.block;
    // Only the painted level is masked to one byte; the engine was sent v as it is.
    const int level = v & 0xFF;
    block.length = length;
    block.previewKind = TimelineTrackBlock::StaticSingle;
    block.previewRed = block.previewGreen = block.previewBlue = level;
    block.fadeFraction = 0.0;
    // The warm channel of a warm/cold-white fixture shows yellow.
    block.color = QColor(level, level, edit.wwcw && edit.key.metaId == 0 ? 0 : level);
    return true;
}

bool EditGradientRgb(EditContext& edit, const EventData& reply)
{
    std::vector<int> r = IntArray(reply, "r"), g = IntArray(reply, "g"), b = IntArray(reply, "b"),
                     t = IntArray(reply, "t");
    // A point needs all four values; extra values of a longer list are left out.
    const size_t points = std::min({r.size(), g.size(), b.size(), t.size()});
    // Joins the four parallel lists into one key per point. With r, g and b of three values and t
    // of two, two keys result.
    std::vector<GradientKeys::Key> keys;
    for (size_t i = 0; i < points; ++i)
        keys.push_back({t[i], MakeColorRef(r[i], g[i], b[i])});
    // The dialog needs a starting colour even when the effect has no complete point; 0 stands in
    // then.
    const ColorRef first = keys.empty() ? 0 : keys.front().color;
    CGradientColorDialog dialog(SpaceOf(edit), first, Parent(), edit.Facade());
    // The key times belong to the effect's own span, so that span is passed and not the block's
    // length or the room on the row.
    dialog.LoadKeys(keys, edit.endMs - edit.startMs);
    Prepare(dialog, edit, edit.key.metaId);
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    // Starts from the engine's lists so that Cancel paints the block from them. After OK they are
    // replaced by the lists made from the dialog's keys and its final length.
    EffectKeys::GradientLists lists{r, g, b, t};
    if (ok)
        lists = EffectKeys::FromStops(dialog.KeysControl()->m_keys.All(), dialog.m_durationMs);
    const int length =
        Finish(edit, ok, dialog.m_durationMs, [&](JsonRequest& request) { EffectKeys::Gradient(request, lists); });
    if (length == 0)
        return false;
    edit.block->length = length;
    // Uses the same lists that went to the engine, so block and effect show the same points.
    edit.block->SetGradient(lists.r, lists.g, lists.b, lists.t);
    return true;
}

bool EditGradientSingle(EditContext& edit, const EventData& reply)
{
    std::vector<int> levels = IntArray(reply, "v");
    // Guarantees a start and an end level before they are indexed: a reply with the single value
    // 80 becomes 80 and 0, an empty one 0 and 0.
    levels.resize(std::max<size_t>(levels.size(), 2), 0);
    CGradientSingleDialog dialog(SpaceOf(edit), Parent(), edit.Facade());
    dialog.m_startValue = levels[0];
    dialog.m_endValue = levels[1];
    Prepare(dialog, edit, edit.key.metaId);
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    if (ok) {
        levels[0] = dialog.m_startValue;
        levels[1] = dialog.m_endValue;
    }
    // Read after the dialog has closed, so it holds the length finally chosen. The same value sets
    // the effect's end and goes into the gradient's keys.
    const int lengthMs = dialog.m_durationMs;
    const int length = Finish(edit, ok, lengthMs, [&](JsonRequest& keys) {
        EffectKeys::GradientSingle(keys, levels[0], levels[1], lengthMs);
    });
    if (length == 0)
        return false;
    edit.block->length = length;
    const bool warm = edit.wwcw && edit.key.metaId == 0;
    // The painter uses only the ratios of the times.
    edit.block->SetGradient(levels, levels, warm ? std::vector<int>{0, 0} : levels, {0, length * 100});
    return true;
}

bool EditCurveRgb(EditContext& edit, const EventData& reply)
{
    CCurveColorDialog dialog(SpaceOf(edit), Parent(), edit.Facade());
    const char* prefixes[3] = {"r_", "g_", "b_"};
    // All three channels are loaded although the panel shows one at a time, because OK writes all
    // three back.
    for (int channel = 0; channel < 3; ++channel)
        dialog.m_channelParams[channel] = ReadCurve(reply, prefixes[channel]);
    dialog.m_effectFixtureIds = IntArray(reply, "fixture_ids");
    const CurveParams& shown = dialog.m_channelParams[dialog.m_editChannel];
    // The preview gets the parameters of the channel being edited, so this must follow the loop
    // that fills them. The pointer refers to the dialog's own member, not to a temporary.
    dialog.Panel()->Preview()->SetCurve(shown.curveType, &shown);
    Prepare(dialog, edit, edit.key.metaId);
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    // The lambda reads the dialog's members when Finish calls it, so it sends the curves as the
    // user left them. The dialog must therefore outlive this call.
    const int length = Finish(edit, ok, dialog.m_durationMs, [&](JsonRequest& keys) {
        EffectKeys::CurveRgb(keys, dialog.m_channelParams[0], dialog.m_channelParams[1], dialog.m_channelParams[2],
                             dialog.m_effectFixtureIds);
    });
    if (length == 0)
        return false;
    edit.block->length = length;
    // The block gets just the kind and the length; no curve values are stored on it here.
    edit.block->previewKind = TimelineTrackBlock::Curve;
    return true;
}

bool EditCurveSingle(EditContext& edit, const EventData& reply)
{
    CCurveSingleDialog dialog(SpaceOf(edit), Parent(), edit.Facade());
    dialog.m_params = ReadCurve(reply, "");
    // The dialog keeps the selected type apart from the other parameters, so both are filled from
    // the same reply before it opens.
    dialog.m_currentCurveType = dialog.m_params.curveType;
    dialog.m_effectFixtureIds = IntArray(reply, "fixture_ids");
    Prepare(dialog, edit, edit.key.metaId);
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    const int length = Finish(edit, ok, dialog.m_durationMs, [&](JsonRequest& keys) {
        CurveParams curve = dialog.m_params;
        // The selected type may have moved away from the one in m_params. A copy is completed with
        // it before sending, which leaves the dialog's parameters untouched.
        curve.curveType = dialog.m_currentCurveType;
        EffectKeys::CurveSingle(keys, curve, dialog.m_effectFixtureIds, EffectKeys::IdsFirst);
    });
    if (length == 0)
        return false;
    edit.block->length = length;
    edit.block->previewKind = TimelineTrackBlock::Curve;
    return true;
}

// Colour mixing and matrix patterns keep the effect's span.
bool EditPattern(EditContext& edit, const EventData& reply, bool matrix)
{
    ColorMiXingDlg dialog(SpaceOf(edit), Parent(), edit.Facade());
    ColorMixingParams& params = dialog.m_params;
    // Both kinds share the dialog and differ in the key of the type, the fixture ids, the channel
    // group and the mode text.
    params.type = reply.GetInt(matrix ? "matrix_type" : "color_mixing_type");
    params.dir = reply.GetInt("dir");
    params.speedPreview = reply.GetInt("speed_preview");
    params.size = reply.GetInt("size");
    if (!matrix)
        params.fixtureIds = IntArray(reply, "fixture_ids");
    const std::vector<int> r = IntArray(reply, "rs"), g = IntArray(reply, "gs"), b = IntArray(reply, "bs");
    // Cuts the three lists to a common length so that each index is a whole colour: sizes 3, 3 and
    // 2 leave two colours. With an empty list no colours remain, and the iterator ranges below are
    // empty.
    const size_t colours = std::min({r.size(), g.size(), b.size()});
    params.rs.assign(r.begin(), r.begin() + colours);
    params.gs.assign(g.begin(), g.begin() + colours);
    params.bs.assign(b.begin(), b.begin() + colours);
    // A matrix pattern is given channel group 0 whatever group the block's key names.
    Prepare(dialog, edit, matrix ? 0 : edit.key.metaId);
    if (matrix)
        dialog.m_modeText = LanguageTexts::Instance().GetText("ID_EFFECT_MATRIX");
    const bool ok = RunEffectDialog(dialog) == QDialog::Accepted;
    // No length is passed, so the dialog's m_durationMs is ignored: Finish sends the old start and
    // end and returns the block's present length.
    const int length = Finish(edit, ok, std::nullopt, [&](JsonRequest& keys) {
        if (matrix)
            EffectKeys::Matrix(keys, dialog.m_params);
        else
            EffectKeys::ColorMixing(keys, dialog.m_params);
    });
    if (length == 0)
        return false;
    edit.block->length = length;
    edit.block->previewKind = matrix ? TimelineTrackBlock::Matrix : TimelineTrackBlock::ColorMixing;
    return true;
}

// One reply of the walk over the scene's effects: the block's effect opens its dialog.
void EditEffect(EditContext& edit, EventData* reply)
{
    // The walk replies for the scene's effects in turn; replies without data or with another id
    // are passed over before anything is changed.
    if (!reply || reply->GetInt("id") != edit.key.effectId)
        return;
    UIDataServer& facade = edit.Facade();
    // Grid cell drawing is off for as long as the dialog runs. The flag is set again at the end,
    // which is also reached when no kind matches, so a new early return in between would leave it
    // off.
    facade.drawGridCells = false;
    // Must be filled before a kind's function runs: Finish builds the new span from these times,
    // and the gradient dialog takes the key range from them.
    edit.startMs = reply->GetInt("tick_s");
    edit.endMs = reply->GetInt("tick_e");
    const std::string className = reply->GetString("class_name");
    using namespace zuvaro::dmx;
    // Maps the engine's class name to the function that edits it. The two lambdas give the pattern
    // kinds the same signature, differing only in the matrix flag. A name not in the table opens
    // no dialog.
    const struct {
        const char* className;
        bool (*edit)(EditContext&, const EventData&);
    } kinds[] = {
        {EffectStaticForRGB::kClassName, EditStaticRgb},
        {EffectStaticForSingle::kClassName, EditStaticSingle},
        {EffectGradientForRGB::kClassName, EditGradientRgb},
        {EffectGradientForSingle::kClassName, EditGradientSingle},
        {EffectCurveForRGB::kClassName, EditCurveRgb},
        {EffectCurveForSingle::kClassName, EditCurveSingle},
        {EffectColorMixing::kClassName, [](EditContext& e, const EventData& r) { return EditPattern(e, r, false); }},
        {EffectForMatrix::kClassName, [](EditContext& e, const EventData& r) { return EditPattern(e, r, true); }},
    };
    for (const auto& kind : kinds) {
        if (className != kind.className)
            continue;
        // Remembered because the edit function writes the new length straight into the block.
        const int lengthBefore = edit.block->length;
        // False means the length was refused and the block was left as it was, so neither the undo
        // steps nor the drawing need attention. True also follows a Cancel, where the length has
        // not changed and only the redraw happens.
        if (kind.edit(edit, *reply)) {
            // A length set here is no undo step: undoing a drag must not take it back.
            if (edit.block->length != lengthBefore && edit.row->Model())
                edit.row->Model()->EndStepsAgainst(edit.block);
            edit.row->RedrawControl();
        }
        break;
    }
    facade.drawGridCells = true;
}

}  // namespace

// Starts an edit: collects what is known of the block and its row, then has the engine walk the
// scene's effects until the one with the block's id opens its dialog. Does nothing without a block
// or while the row map is empty.
void TimelineTrackControlItem::EditBlock(TimelineTrackBlock* block)
{
    if (!block || facade_.timelineRows.empty())
        return;
    EditContext edit;
    edit.row = this;
    edit.block = block;
    edit.key = block->Key();
    KitTrackRecord* record = Record();
    edit.rowName = record ? record->Caption(0) : QString();
    edit.wwcw = edit.rowName.contains(QStringLiteral("wwcw"));
    // Without a record the index -1 is looked up. When the row is not found, rowIds stays empty
    // and the edit still goes on.
    const auto row = facade_.timelineRows.find(record ? record->GetIndex() : -1);
    if (row != facade_.timelineRows.end())
        edit.rowIds = row->second.ids;
    JsonRequest walk;
    walk.AddInt("area_id", edit.key.areaId);
    walk.AddInt("scene_id", edit.key.sceneId);
    // The walk names only area and scene; picking out the effect by its id is left to EditEffect.
    facade_.Send("SceneForEachEffect", walk, [&edit](EventData* reply) { EditEffect(edit, reply); });
}
