#pragma once

#include "kit/KitTrackControl.h"

#include <functional>

class TimelineTrackBlock;

// The timelines pane's track control: a press on a block selects it and starts a move, a
// resize at either edge or a drag of its fade handle; each drag shows markers at the edges
// of the dragged blocks and is one undo step. Delete runs the pane's delete first.
class TimelineTrackControl : public KitTrackControl {
    Q_OBJECT
public:
    explicit TimelineTrackControl(QWidget* parent = nullptr);

    // A move (0) or a resize at the left (1) or right (2) edge of the selected blocks,
    // running until the button goes up or Escape is pressed.
    void TrackBlocks(int mode);
    // A drag of the fade handle of the selected blocks.
    void TrackFadeHandle();
    bool IsTrackingFade() const { return IsTracking() && fade_; }
    // One step of the fade-handle drag; pt in screen pixels.
    void OnMoveFadeHandle(QPoint pt);
    void CreateDragMarkers(bool withFade);
    void ReleaseDragMarkers();

    void TrackStep(QPoint screenPoint) override;
    void EndTracking() override;

    // What the Delete key runs before the control's own key handling.
    std::function<void()> deleteSelected;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool fade_ = false;
};
