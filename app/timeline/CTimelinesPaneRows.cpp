// The timelines pane's rows: one per rectangle, or one per channel group of each fixture or
// group of fixtures with the same effects, with a block for each effect of the row's track.
#include "timeline/CTimelinesPane.h"

#include "client/JsonReplyReaders.h"
#include "client/JsonRequest.h"
#include "client/LanguageTexts.h"
#include "client/MissingModels.h"
#include "client/UIDataServer.h"
#include "timeline/EffectDuration.h"
#include "timeline/SceneRoleEffects.h"
#include "timeline/TimelineBlockKey.h"
#include "timeline/TimelineTrackBlock.h"
#include "timeline/TimelineTrackControl.h"
#include "timeline/TimelineTrackControlItem.h"

#include "core/effects/EffectColorMixing.h"
#include "core/effects/EffectCurveForRGB.h"
#include "core/effects/EffectCurveForSingle.h"
#include "core/effects/EffectForMatrix.h"
#include "core/effects/EffectGradientForRGB.h"
#include "core/effects/EffectGradientForSingle.h"
#include "core/effects/EffectStaticForRGB.h"
#include "core/effects/EffectStaticForSingle.h"
#include "core/model/Fixture.h"
#include "core/model/FixtureModel.h"
#include "core/model/FixtureModelMeta.h"
#include "core/model/Role.h"
#include "core/model/Scene.h"

#include <algorithm>
#include <deque>
#include <map>

namespace {

// The channel captions of a model: each group's name, with its index from the second on.
std::vector<QString> ChannelCaptions(const zuvaro::dmx::FixtureModel* model)
{
    // The suffix is the position among all groups, not a count of equal names: RGB, RGB, White
    // become RGB, RGB1, White2. A null group still gets an entry, so the list matches the model's
    // groups index for index.
    std::vector<QString> captions;
    for (size_t k = 0; k < model->metas.size(); ++k) {
        const QString name = QString::fromStdString(model->metas[k] ? model->metas[k]->name : std::string());
        captions.push_back(k == 0 ? name : name + QString::number(k));
    }
    return captions;
}

}  // namespace

// Creates a row and files its ids under the new record's index, where the block commands look them
// up. The caller gets the item back to fill it with blocks.
int CTimelinesPane::AddRow(const QString& caption, const QString& channel, uint32_t data, const std::vector<int>& ids,
                           TimelineTrackControlItem** item)
{
    // The record takes ownership of the item; the caller's raw pointer is set before the move and
    // must not outlive the row.
    auto owned = std::make_unique<TimelineTrackControlItem>(facade_);
    *item = owned.get();
    const int index = track_->Model().AddRecord(std::make_unique<CReportViewRecord>(caption, channel, data, std::move(owned)));
    facade_.timelineRows[index] = TimelineRowInfo{ids};
    return index;
}

// Turns one effect reply into a block: its place, its key and a preview chosen by the effect's
// class. The row builders call it once for each effect that ForEachEffect reports.
void CTimelinesPane::AddBlock(TimelineTrackControlItem* item, EventData* reply, bool rectRow, const QString& modelName,
                              int metaId)
{
    using namespace zuvaro::dmx;
    auto* block = new TimelineTrackBlock(facade_);
    const double start = ReadJsonDouble(reply, "tick_s");
    const double end = ReadJsonDouble(reply, "tick_e");
    block->position = FramesOfMs(start);
    // The length is the difference of the two converted ends, not a converted duration. An effect
    // ending at tick 1010 and the next one starting there convert the same number, so their blocks
    // meet without a gap or overlap however FramesOfMs rounds.
    block->length = FramesOfMs(end) - block->position;
    int effectId = -1;
    reply->GetInt("id", effectId);
    // The key records the ids current at the time of building; deleting and copying a block later
    // address its effect by them.
    block->description = TimelineBlockKey{facade_.CurrentAreaId(), facade_.CurrentSceneId(), effectId, metaId}.Text();
    const std::string cls = reply->GetString("class_name");
    // For this model, single channel previews leave blue at 0: a value of 200 shows as (200, 200,
    // 0) instead of the grey (200, 200, 200).
    const bool wwcw = modelName == QStringLiteral("wwcw");
    // Stays null for a class that does not suit the row, such as a matrix effect on a fixture row.
    // The block is still added, with its place and key but without a caption from here.
    const char* key = nullptr;
    if (cls == EffectStaticForRGB::kClassName) {
        block->previewKind = TimelineTrackBlock::StaticRgb;
        block->previewRed = reply->GetInt("r");
        block->previewGreen = reply->GetInt("g");
        block->previewBlue = reply->GetInt("b");
        // QColor takes components from 0 to 255, so only the low byte is used, while the preview
        // fields keep the values as received.
        block->color = QColor(block->previewRed & 0xFF, block->previewGreen & 0xFF, block->previewBlue & 0xFF);
        // The reply gives the fade in thousandths of a percent: 50000 becomes 0.5.
        block->fadeFraction = reply->GetInt("fade_percent") / 100000.0;
        key = "ID_EFFECT_STATIC";
    } else if (cls == EffectStaticForSingle::kClassName && !rectRow) {
        const int v = reply->GetInt("v") & 0xFF;
        block->previewKind = TimelineTrackBlock::StaticSingle;
        // The preview fields hold v in all three components for every model; only the color below
        // differs for wwcw.
        block->previewRed = block->previewGreen = block->previewBlue = v;
        block->fadeFraction = 0.0;
        block->color = wwcw ? QColor(v, v, 0) : QColor(v, v, v);
        key = "ID_EFFECT_STATIC";
    } else if (cls == EffectGradientForRGB::kClassName) {
        std::vector<int> r, g, b, t;
        ReadJsonIntArray(reply, "r", r);
        ReadJsonIntArray(reply, "g", g);
        ReadJsonIntArray(reply, "b", b);
        ReadJsonIntArray(reply, "t", t);
        block->SetGradient(r, g, b, t);
        key = "ID_EFFECT_GRADIENT";
    } else if (cls == EffectGradientForSingle::kClassName && !rectRow) {
        std::vector<int> v, t;
        ReadJsonIntArray(reply, "v", v);
        ReadJsonIntArray(reply, "t", t);
        // One list of values serves as red, green and blue. The zero list for wwcw is as long as
        // v, so the three stay equal in length.
        block->SetGradient(v, v, wwcw ? std::vector<int>(v.size(), 0) : v, t);
        key = "ID_EFFECT_GRADIENT";
    } else if (cls == EffectCurveForRGB::kClassName || (cls == EffectCurveForSingle::kClassName && !rectRow)) {
        // No settings are read from the reply here: the block shows the kind of effect, not the
        // values of its curve.
        block->previewKind = TimelineTrackBlock::Curve;
        block->color = QColor(255, 255, 255);
        key = "ID_EFFECT_CURVE";
    } else if (cls == EffectColorMixing::kClassName) {
        block->previewKind = TimelineTrackBlock::ColorMixing;
        key = "ID_EFFECT_COLORMIXING";
    } else if (cls == EffectForMatrix::kClassName && rectRow) {
        block->previewKind = TimelineTrackBlock::Matrix;
        key = "ID_EFFECT_MATRIX";
    }
    if (key) {
        block->captionKey = key;
        block->caption = LanguageTexts::Instance().GetText(key);
    }
    if (!rectRow)
        block->tooltip = modelName;
    // Added last, when the block's place, key and preview are complete.
    item->Add(block);
}

// Makes one row per rectangle and fills it with that rectangle's effects in the current scene.
void CTimelinesPane::BuildRectRows(const std::vector<int>& ids)
{
    // Cleared before the scene is checked, so that without a scene the pane ends up empty instead
    // of keeping old rows.
    ClearRows();
    if (facade_.CurrentSceneId() == -1)
        return;
    for (int rectId : ids) {
        TimelineTrackControlItem* item = nullptr;
        // The rectangle id is both the record's data and the row's only id, so a row command
        // reaches just this rectangle.
        AddRow(QStringLiteral("Rect %1").arg(rectId), QStringLiteral("Color"), uint32_t(rectId), {rectId}, &item);
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("scene_id", facade_.CurrentSceneId());
        // A rectangle's track is asked for with fixture -1 and channel group 1; the same 1 goes
        // into the keys of its blocks.
        request.AddInt("fixture_id", -1);
        request.AddInt("meta_id", 1);
        request.AddInt("rect_id", rectId);
        facade_.Send("ForEachEffect", request,
                     [this, item](EventData* reply) { AddBlock(item, reply, true, QString(), 1); });
    }
    // Called once, after all the rows and their blocks are in the model.
    track_->Model().Populate();
    track_->update();
}

// Takes the ids by value because the filter shrinks the list. The old rows are gone by then, so a
// failed filter leaves the pane empty.
void CTimelinesPane::BuildFixtureRows(std::vector<int> ids)
{
    ClearRows();
    if (FilterFixturesOutsideRects(ids) != 0)
        return;
    if (facade_.CurrentSceneId() == -1)
        return;
    // Checked, the button gives each fixture its own rows; otherwise fixtures with the same
    // effects share theirs.
    if (actions_[BtnCompress]->isChecked())
        BuildSingleFixtureRows(ids);
    else
        BuildGroupedFixtureRows(ids);
    track_->update();
}

// Drops the fixtures that lie under a rectangle, unless their own tracks hold effects. Returns 0
// on success; on a failed request it returns that result and leaves ids as they were, since the
// list is replaced only at the end.
int CTimelinesPane::FilterFixturesOutsideRects(std::vector<int>& ids)
{
    std::vector<int> kept;
    const zuvaro::dmx::Scene* scene = nullptr;
    // A separate flag, since the scene may come back null: it is then not asked for again, and
    // fixtures under a rectangle are dropped.
    bool sceneRead = false;
    for (int id : ids) {
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        // One fixture per request, so the rectangles in the reply belong to this id alone.
        request.AddIntArray("fixture_ids", {id});
        std::vector<int> rects;
        const int result = facade_.Send("GetFixtureIntersectRect", request,
                                        [&rects](EventData* reply) { ReadJsonIntArray(reply, "rect_ids", rects); });
        if (result != 0)
            return result;
        // A rectangle's effects belong to one scene: a fixture under one stays while its
        // own tracks in the shown scene still hold effects.
        if (!rects.empty() && !sceneRead) {
            scene = facade_.GetScene(facade_.CurrentAreaId(), facade_.CurrentSceneId());
            sceneRead = true;
        }
        if (rects.empty() || (scene && RoleHasEffects(facade_, *scene, id, false)))
            kept.push_back(id);
    }
    ids = std::move(kept);
    return 0;
}

void CTimelinesPane::BuildGroupedFixtureRows(const std::vector<int>& ids)
{
    // Fixtures join a group only with fixtures of their own model: rows show one model's
    // channel groups, and an effect added on the row is linked to every fixture of it.
    std::vector<zuvaro::dmx::Fixture*> fixtures;
    // Runs parallel to ids, with null for an id the facade does not know, so one index serves both
    // lists.
    fixtures.reserve(ids.size());
    for (int id : ids)
        fixtures.push_back(facade_.GetFixture(id));
    // The engine's partition by effect key tells which fixtures can carry the same effects
    // at all, so the pairwise question is asked only within a partition.
    std::vector<int> partitionOf(ids.size(), 0);
    if (ids.size() >= 2) {
        // A single fixture has nothing to be grouped with, so the request is made only from two
        // on.
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("scene_id", facade_.CurrentSceneId());
        request.AddIntArray("fixture_ids", ids);
        std::vector<int> sorted, sizes;
        const int result = facade_.Send("SceneGroupFixtures", request, [&](EventData* reply) {
            ReadJsonIntArray(reply, "ids", sorted);
            ReadJsonIntArray(reply, "groups", sizes);
        });
        // The reply lists the ids partition by partition with the size of each. For ids 5, 2, 9 a
        // reply of 2, 9, 5 with sizes 2, 1 puts 2 and 9 in partition 0 and 5 in partition 1, so
        // partitionOf becomes 1, 0, 0.
        std::map<int, int> partition;
        // Counts the ids consumed. Together with the map's size it shows whether the reply covers
        // the whole selection: a repeated id makes the map smaller, and the answer is then not
        // used.
        size_t at = 0;
        for (size_t g = 0; result == 0 && g < sizes.size(); ++g)
            for (int n = 0; n < sizes[g] && at < sorted.size(); ++n)
                partition[sorted[at++]] = int(g);
        // Without a usable answer every pair of one model is asked.
        if (result == 0 && at == ids.size() && partition.size() == ids.size())
            for (size_t i = 0; i < ids.size(); ++i)
                partitionOf[i] = partition[ids[i]];
    }
    // The fixtures that may share rows, by model and partition, in the selection's order: a
    // group is its first fixture with those of the rest of its set that the engine finds
    // equal to it, and the others wait for a later group.
    std::map<std::pair<int, int>, std::deque<size_t>> waiting;
    for (size_t i = 0; i < ids.size(); ++i)
        if (fixtures[i])
            waiting[{fixtures[i]->model_id, partitionOf[i]}].push_back(i);
    // Marks fixtures that joined an earlier group; the loop passes over them, as their rows exist
    // already.
    std::vector<bool> placed(ids.size(), false);
    for (size_t i = 0; i < ids.size(); ++i) {
        if (placed[i])
            continue;
        zuvaro::dmx::Fixture* fixture = fixtures[i];
        if (!fixture)
            return;
        // A reference, because the fixtures left over are written back to the same set below.
        std::deque<size_t>& set = waiting[{fixture->model_id, partitionOf[i]}];
        set.pop_front();  // i: every one before it in the set is placed
        zuvaro::dmx::FixtureModel* model = facade_.GetFixtureModel(fixture->model_id);
        if (!model) {
            // Only this fixture leaves the set. The others of the unknown model follow on their
            // own turns and are not grouped.
            AddMissingModelRows(*fixture);
            continue;
        }
        // For a waiting set of 0, 1, 3 where 3 equals 0, the group takes fixtures 0 and 3 and
        // leaves 1. When the outer loop reaches 1, it is at the front of the set, as the pop above
        // requires.
        std::vector<int> group{ids[i]};
        std::deque<size_t> rest;
        for (size_t other : set) {
            // Each candidate is compared with the group's first fixture only, not with the other
            // members.
            if (facade_.IsSameFixtures(facade_.CurrentAreaId(), facade_.CurrentSceneId(), ids[i], ids[other])) {
                group.push_back(ids[other]);
                placed[other] = true;
            } else {
                rest.push_back(other);
            }
        }
        // Replaced only after the loop, which iterates over the old set.
        set = std::move(rest);
        AddFixtureGroupRows(model, QString::fromStdString(model->name), ChannelCaptions(model), group);
    }
}

void CTimelinesPane::BuildSingleFixtureRows(const std::vector<int>& ids)
{
    for (int id : ids) {
        zuvaro::dmx::Fixture* fixture = facade_.GetFixture(id);
        zuvaro::dmx::FixtureModel* model = fixture ? facade_.GetFixtureModel(fixture->model_id) : nullptr;
        // The model is null both for an unknown fixture and for an unknown model; this test picks
        // out the second case, where locked rows can still be shown.
        if (fixture && !model) {
            AddMissingModelRows(*fixture);
            continue;
        }
        if (!model)
            return;
        AddFixtureRows(model, QString::fromStdString(model->name), ChannelCaptions(model), id);
    }
}

void CTimelinesPane::AddMissingModelRows(const zuvaro::dmx::Fixture& fixture)
{
    // Without the model its channel groups are unknown: the rows follow the tracks the
    // file gave the fixture in this scene, numbered, and take no changes.
    size_t tracks = 1;
    // With no scene, no role or no tracks the count stays at 1, so the fixture still appears with
    // one row.
    if (const zuvaro::dmx::Scene* scene = facade_.GetCurrentScene()) {
        const auto role = scene->roles.find(fixture.id);
        if (role != scene->roles.end() && role->second && !role->second->tracks.empty())
            tracks = role->second->tracks.size();
    }
    const QString modelName = MissingModelName(fixture.model_id);
    const QString caption = QStringLiteral("%1.%2").arg(modelName).arg(fixture.id);
    KitTrackModel& rows = track_->Model();
    // Noted before any row is added, as the start of the range whose captions are merged at the
    // end.
    const int firstRow = rows.RecordCount();
    for (size_t k = 0; k < tracks; ++k) {
        TimelineTrackControlItem* item = nullptr;
        // The label counts from 1 but the data and requests count from 0: three tracks read 1, 2,
        // 3 and are asked for as meta_id 0, 1, 2.
        const int index = AddRow(caption, QString::number(k + 1), uint32_t(k), {fixture.id}, &item);
        static_cast<CReportViewRecord*>(rows.Record(index))->modelMissing = true;
        // ShowBlockMenu returns at once on a locked row, so its blocks get no menu.
        item->locked = true;
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("scene_id", facade_.CurrentSceneId());
        request.AddInt("fixture_id", fixture.id);
        request.AddInt("meta_id", int(k));
        const int meta = int(k);
        // The item is captured as a raw pointer, which holds because the record just added owns
        // it.
        facade_.Send("ForEachEffect", request,
                     [this, item, modelName, meta](EventData* reply) { AddBlock(item, reply, false, modelName, meta); });
    }
    rows.Populate();
    if (tracks > 1)
        rows.MergeCaption(firstRow, rows.RecordCount() - 1);
}

// A single fixture is a group of one, so both layouts build their rows in the same way.
void CTimelinesPane::AddFixtureRows(zuvaro::dmx::FixtureModel* model, const QString& modelName,
                                    const std::vector<QString>& captions, int fixtureId)
{
    AddFixtureGroupRows(model, modelName, captions, {fixtureId});
}

// Adds one row per channel group of the model, all with the same caption, and fills each from the
// first fixture of the group. The captions must hold an entry for each group of the model, as
// ChannelCaptions provides.
void CTimelinesPane::AddFixtureGroupRows(zuvaro::dmx::FixtureModel* model, const QString& modelName,
                                         const std::vector<QString>& captions, const std::vector<int>& group)
{
    if (group.empty())
        return;
    const auto [low, high] = std::minmax_element(group.begin(), group.end());
    // Fixture 7 of model PAR reads PAR.7, and fixtures 3, 5 and 12 read PAR[003...012](x3). The
    // brackets give the lowest and highest id, not an unbroken range, so the count is added.
    const QString caption = *low == *high ? QStringLiteral("%1.%2").arg(modelName).arg(*low)
                                          : QString::asprintf("%s[%03d...%03d](x%d)", modelName.toUtf8().constData(),
                                                              *low, *high, int(group.size()));
    KitTrackModel& rows = track_->Model();
    const int firstRow = rows.RecordCount();
    for (size_t k = 0; k < model->metas.size(); ++k) {
        TimelineTrackControlItem* item = nullptr;
        // The row keeps every id of the group, so a delete or paste on it reaches all of them. The
        // index k kept as data is the channel group that a paste reads back.
        const int index = AddRow(caption, captions[k], uint32_t(k), group, &item);
        static_cast<CReportViewRecord*>(rows.Record(index))->meta = model->metas[k];
        JsonRequest request;
        request.AddInt("area_id", facade_.CurrentAreaId());
        request.AddInt("scene_id", facade_.CurrentSceneId());
        // One fixture is enough to ask, since the others joined the group only by being found the
        // same in this scene.
        request.AddInt("fixture_id", group.front());
        request.AddInt("meta_id", int(k));
        const int meta = int(k);
        facade_.Send("ForEachEffect", request,
                     [this, item, modelName, meta](EventData* reply) { AddBlock(item, reply, false, modelName, meta); });
    }
    rows.Populate();
    // Merges the repeated caption over the rows just added: with firstRow 4 and three channel
    // groups, rows 4 to 6. A single row has nothing to merge.
    if (model->metas.size() > 1)
        rows.MergeCaption(firstRow, rows.RecordCount() - 1);
}
