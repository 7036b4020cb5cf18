#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class CGroupGrid;
class KitToolBar;
class QTreeWidget;
class UIDataServer;

// The rows of the fixture-order dialog and what moves them: the selected row up or down,
// and, while recording, each fixture clicked on the grid to the next place from the top.
class FixtureSortRows {
public:
    struct Row {
        QString model;
        QString range;
        int id = 0;
    };

    // What a recording step did.
    enum Step { Ignored, Placed, Finished };

    std::vector<Row> rows;
    int selected = 0;             // the row last clicked or moved; -1 none
    std::vector<int> recorded;    // the fixtures clicked while recording
    int lastRecorded = 0;
    int counter = -1;             // the place the last recorded fixture took
    std::vector<std::pair<int, int>> marks;  // fixture id, place

    bool MoveUp();
    bool MoveDown();
    // The clicked fixture takes the next place; the last place ends the recording.
    Step RecordStep(int fixtureId);
    void StopRecording();
    std::vector<int> Ids() const;
    int RowOf(int fixtureId) const;  // -1 when not listed
};

// Puts fixtures into an order: a list whose order is the result, and the fixtures on a
// grid of their own on which a recording takes them in click order.
class CFixtureSort : public QDialog {
    Q_OBJECT
public:
    static constexpr int kGridId = 1247;
    static constexpr int kListId = 1248;
    enum Command : int { CmdUp = 32977, CmdDown = 32978, CmdZoom = 32981, CmdRecord = 32986, CmdStop = 32975 };

    CFixtureSort(UIDataServer& facade, const std::vector<int>& fixtureIds, QWidget* parent = nullptr);
    ~CFixtureSort() override;

    // After OK: the fixtures in list order; otherwise as given.
    const std::vector<int>& FixtureIds() const { return fixtureIds_; }

    void OnCommand(int commandId);
    bool Recording() const { return recording_; }
    // A fixture clicked on the grid (what the grid reports).
    void OnGridClick(int fixtureId);
    // A click on a list row.
    void OnListClick(int row);

    CGroupGrid* Grid() const { return grid_; }
    QTreeWidget* List() const { return list_; }
    KitToolBar* ToolBar() const { return toolBar_; }
    const FixtureSortRows& Rows() const { return rows_; }

    void accept() override;

private:
    void ShowRows();
    void SetRecording(bool on);
    void ApplyMarks();

    UIDataServer& facade_;
    std::vector<int> fixtureIds_;
    FixtureSortRows rows_;
    bool recording_ = false;
    KitToolBar* toolBar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    CGroupGrid* grid_ = nullptr;
};
