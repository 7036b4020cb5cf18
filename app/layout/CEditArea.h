#pragma once

#include <QDialog>

class CGroupGrid;
class KitReportGrid;
class KitToolBar;
class QPushButton;
class UIDataServer;

// Decides which fixtures belong to which area: the areas (but the global area 1) with
// their fixture counts, and every fixture of the project on a grid that marks those of the
// area chosen in the list. Fixtures clicked or banded on the grid move into that area.
class CEditArea : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListId = 100;
    static constexpr int kGridId = 1085;
    static constexpr int kOkId = 1024;
    static constexpr int kCancelId = 1025;
    static constexpr int kEmptyAreaCommand = 32924;

    explicit CEditArea(UIDataServer& facade, QWidget* parent = nullptr);

    CGroupGrid* Grid() const { return grid_; }
    KitReportGrid* List() const { return list_; }
    KitToolBar* ToolBar() const { return toolBar_; }

    // Rebuilds the list from the engine; the first area listed becomes the edited one.
    void LoadAreaList();
    void ApplyLanguage();
    // The row chosen in the list: its area becomes the edited one.
    void OnRowChosen(int row);
    // Empties the area of the focused row.
    void EmptyFocusedArea();

    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The id of the last area of that name in the engine's order; -1 when none.
    int AreaIdByName(const QString& name);

    UIDataServer& facade_;
    KitToolBar* toolBar_ = nullptr;
    KitReportGrid* list_ = nullptr;
    CGroupGrid* grid_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool changed_ = false;  // a change was sent to the engine
};
