#pragma once

#include "layout/PatchFixtureQueries.h"
#include "layout/PatchGridLogic.h"

#include <QWidget>

class QPainter;
class UIDataServer;

// What the patch grid asks of the dialog that holds it.
class IPatchGridHost {
public:
    virtual ~IPatchGridHost() = default;
    // Adds one fixture of the named model at the first room at or after the channel under
    // the point (grid coordinates), appends its record to the grid and gives its id (-1:
    // none added).
    virtual int PatchModelAtCursor(const QString& modelName, QPoint point, int deviceUuid) = 0;
    // "DelFixture" of one fixture.
    virtual void DeleteFixture(int fixtureId) = 0;
    // The fixtures added to the shown universe while the dialog is open.
    virtual FixtureIdSlots& AddedFixturesOfShownUniverse() = 0;
    // The grid changed the patch: the form suggests a new first channel.
    virtual void GridChanged() = 0;
    // Re-addresses a device and marks its entry bound or not.
    virtual void AssignDeviceAddress(uint32_t uuid, int addr, bool patched) = 0;
    // Binds the device chosen in the device list to the fixture under the point, when it has none.
    virtual void LinkDeviceAtCursor(QPoint point) = 0;
};

// One DMX universe as 32 x 16 cells of 24 x 33 pixels: fixtures as labelled strips, a click
// selects, a rubber band selects several, a drag moves the selection to other channels, and
// models dragged from the model tree are dropped on it. Every change goes to the engine at
// once; a refused move is put back without a message.
class CPatchGrid : public QWidget, public KitAccessibleItems {
    Q_OBJECT
public:
    static constexpr int kControlId = 1020;
    static constexpr int kDeviceSettleMs = 1000;  // after a moved device was re-addressed

    CPatchGrid(UIDataServer& facade, QWidget* parent = nullptr);

    void SetHost(IPatchGridHost* host) { host_ = host; }
    PatchGridLogic& Logic() { return logic_; }
    const PatchGridLogic& Logic() const { return logic_; }

    // Rebuilds the records of the shown universe and its occupancy from the engine.
    void Reload();
    // Rebuilds the occupancy of every universe that has a table.
    void LoadOccupancy();

    // A model from the tree is dragged over the point (grid coordinates).
    void ModelDragMove(int modelId, QPoint point);
    // The model drag ends: the new fixture stays when its channels are free.
    void DropModel();

    // An online device of the given model is dragged from the device list over the point.
    void DeviceDragMove(int modelId, QPoint point);
    // The device drag ends at the point: the device is bound to the fixture there, or a
    // fixture of its model is added on free channels.
    void DropOnlineDevice(uint32_t uuid, QPoint point);
    void EndDeviceDrag();
    // The fixture loses its device; the device is kept as the dragged one.
    void DetachDevice(int fixtureId);

    int AccessibleItemCount() const override { return PatchGridLogic::CaptionItemCount(); }
    bool AccessibleItem(int index, Item& out) const override { return logic_.CaptionItem(index, out); }
    int AccessibleItemAt(QPoint point) const override { return PatchGridLogic::CaptionItemAt(point); }

    // The part of the grid its parent shows (less than all of it in a scroll view); drops
    // and drags count only there.
    QRect ShownRect() const;

    // Paints the whole picture (what paintEvent shows).
    void Render(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void DragSelectionTo(QPoint point);
    void EndRubberBand();
    void EndFixtureDrag(QPoint point);
    void DropMarker(QPoint point);
    void UpdateHover(QPoint point);
    // The fixture of the shown universe whose channels hold the channel.
    bool FixtureAtChannel(int channel, PatchFixtureQueries::Fixture& out) const;
    void BindDevice(int fixtureId, uint32_t uuid);
    void ShowForbidden(bool forbidden);
    void PaintRecord(QPainter& painter, const PatchRecord& record);

    UIDataServer& facade_;
    PatchFixtureQueries queries_;
    IPatchGridHost* host_ = nullptr;
    PatchGridLogic logic_;
    bool normalCursorShown_ = true;
    QPoint lastDragPoint_;

    // Device markers.
    int hoveredFixture_ = -1;
    bool hover_ = false;
    bool markerDrag_ = false;
    bool deviceDrag_ = false;
    QPoint markerPoint_;
    uint32_t draggedDevice_ = PatchRecord::kNoDevice;
    int draggedDeviceAddr_ = -1;
    int draggedDeviceModel_ = -1;
};
