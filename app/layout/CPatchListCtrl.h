#pragma once

#include <QPoint>
#include <QTreeWidget>

class CPatchGrid;
class UIDataServer;

// The fixture-model tree of the patch manager: folders of the library with their models
// (item data: the model id; 0 for a folder). A model dragged from it onto the patch grid
// becomes a new fixture that follows the pointer; releasing keeps it when it fits.
class CPatchListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    CPatchListCtrl(UIDataServer& facade, QWidget* parent = nullptr);

    void SetGrid(CPatchGrid* grid) { grid_ = grid; }
    // Device mode: the items are online devices (item data: the uuid); they drag as
    // fixtures of the model "rgbw".
    void SetDeviceMode(bool on) { deviceMode_ = on; }
    bool DeviceMode() const { return deviceMode_; }
    // Model id of an item (0 for a folder).
    static int ItemModelId(const QTreeWidgetItem* item);

    // The drag of the selected item: start, a move to a point and the drop (tree coordinates).
    void BeginDrag();
    void DragMoveTo(QPoint point);
    void DropOnTree(QPoint point);
    bool Dragging() const { return dragging_; }
    int DraggedModelId() const { return draggedModelId_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UIDataServer& facade_;
    CPatchGrid* grid_ = nullptr;
    bool dragging_ = false;
    int draggedModelId_ = -1;
    int rgbwModelId_ = -1;
    bool deviceMode_ = false;
    QPoint pressPoint_;
    bool pressed_ = false;
};
