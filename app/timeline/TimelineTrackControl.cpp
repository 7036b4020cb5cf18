/*
 * Runs the drags of timeline blocks on top of the base track control and shows frame markers while
 * they last. A drag starts with TrackBlocks or TrackFadeHandle, gets its pointer moves through
 * TrackStep and closes in EndTracking; `fade_` decides whether a step goes to the fade handle or
 * to the base class. The markers are kept in the dragged blocks, so creating and removing them
 * both depend on the model's list of drag blocks.
 */
#include "timeline/TimelineTrackControl.h"

#include "timeline/TimelineTrackBlock.h"
#include "timeline/TimelineTrackControlItem.h"
#include "timeline/TimelineTrackPaintManager.h"

#include "core/model/Effect.h"
#include "core/effects/EffectStaticForRGB.h"

#include <QKeyEvent>

#include <cstring>

TimelineTrackControl::TimelineTrackControl(QWidget* parent) : KitTrackControl(parent) {}

void TimelineTrackControl::TrackBlocks(int mode)
{
    fade_ = false;
    BeginTracking(mode);
    CreateDragMarkers(false);
}

void TimelineTrackControl::TrackFadeHandle()
{
    BeginTracking(KitTrackModel::DragLeft);  // the size cursor
    // Sends the coming steps to OnMoveFadeHandle, so the DragLeft mode above resizes nothing.
    fade_ = true;
    CreateDragMarkers(true);
}

void TimelineTrackControl::TrackStep(QPoint screenPoint)
{
    if (fade_)
        OnMoveFadeHandle(screenPoint);
    else
        KitTrackControl::TrackStep(screenPoint);
}

void TimelineTrackControl::EndTracking()
{
    if (!IsTracking())
        return;
    // The markers are found through the drag blocks, so they go before the base class ends the
    // drag.
    ReleaseDragMarkers();
    fade_ = false;
    KitTrackControl::EndTracking();
}

void TimelineTrackControl::OnMoveFadeHandle(QPoint pt)
{
    setUpdatesEnabled(false);
    std::vector<TimelineTrackBlock*> stepped;
    for (const KitTrackModel::DragBlock& d : Model().DragBlocks()) {
        auto* block = dynamic_cast<TimelineTrackBlock*>(d.block);
        if (!block || !block->IsResizable() || (block->Row() && block->Row()->locked))
            continue;
        // Pointer and block are compared in screen pixels. With the block from 300 to 499 and the
        // pointer at 350 the fraction is 50 / 200 = 0.25; at or beyond an edge the old fraction
        // stays, so a drag never yields 0 or 1.
        const QRect r(mapToGlobal(block->rect.topLeft()), block->rect.size());
        const int left = r.left();
        const int right = r.right() + 1;
        if (left < pt.x() && pt.x() < right)
            block->fadeFraction = double(pt.x() - left) / double(right - left);
        if (block->fadeMarker) {
            if (zuvaro::dmx::Effect* effect = block->GetEffect();
                effect && std::strcmp(effect->ClassName(), zuvaro::dmx::EffectStaticForRGB::kClassName) == 0) {
                const int percent = static_cast<zuvaro::dmx::EffectStaticForRGB*>(effect)->fade_percent;
                // A fade_percent of 50000 is half the block: at position 100 with length 200 the
                // marker stands at frame 200.
                block->fadeMarker->position = int(block->position + block->length * percent / 100000.0);
                block->fadeMarker->caption = TimelineTrackPaintManager::FormatFrames(block->fadeMarker->position);
            }
        }
        stepped.push_back(block);
    }
    // Signals go out after the loop, so handlers run when the fractions of the dragged blocks are
    // set.
    for (auto it = stepped.rbegin(); it != stepped.rend(); ++it)
        emit BlockChanged(*it);
    setUpdatesEnabled(true);
    update();
}

void TimelineTrackControl::CreateDragMarkers(bool withFade)
{
    KitTrackModel& model = Model();
    for (const KitTrackModel::DragBlock& d : model.DragBlocks()) {
        auto* block = dynamic_cast<TimelineTrackBlock*>(d.block);
        if (!block)
            continue;
        block->startMarker = model.AddMarker(block->position, QString());
        // The end marker stands on the block's last frame, not on the first free one.
        block->endMarker = model.AddMarker(block->position + block->length - 1, QString());
        if (!withFade)
            continue;
        zuvaro::dmx::Effect* effect = block->GetEffect();
        if (effect && std::strcmp(effect->ClassName(), zuvaro::dmx::EffectStaticForRGB::kClassName) == 0) {
            auto* rgb = static_cast<zuvaro::dmx::EffectStaticForRGB*>(effect);
            if (rgb->fade_type == 1)
                block->fadeMarker =
                    model.AddMarker(int(block->position + block->length * rgb->fade_percent / 100000.0), QString());
        }
    }
}

void TimelineTrackControl::ReleaseDragMarkers()
{
    KitTrackModel& model = Model();
    for (const KitTrackModel::DragBlock& d : model.DragBlocks()) {
        auto* block = dynamic_cast<TimelineTrackBlock*>(d.block);
        if (!block)
            continue;
        // The pointers are nulled too, as OnMoveFadeHandle takes a set fadeMarker as the sign that
        // there is one to move.
        for (KitTrackModel::Marker** marker : {&block->startMarker, &block->endMarker, &block->fadeMarker}) {
            if (*marker)
                model.RemoveMarker(*marker);
            *marker = nullptr;
        }
    }
}

void TimelineTrackControl::keyPressEvent(QKeyEvent* event)
{
    // Locked blocks (a scene plays) are not deleted.
    if (!IsTracking() && event->key() == Qt::Key_Delete && deleteSelected && !Model().IsLocked())
        deleteSelected();
    KitTrackControl::keyPressEvent(event);
}
