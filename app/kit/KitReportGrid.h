#pragma once
#include <QList>
#include <QPoint>
#include <QString>
#include <QTreeWidget>

// One item of a record: a text, an int of the caller's, and whether it may be edited.
struct KitReportItem {
    QString text;
    int data = 0;
    bool editable = true;
};

// An entry of a column's drop-down list.
struct KitReportChoice {
    QString caption;
    int value = 0;
};

// A report grid: columns that each show one item of the records (the item index may differ
// from the column's position), records with children shown as a tree, in-place editing of
// text cells and drop-down editors that only offer their list. Selecting a row in code
// emits the same signal as a click. A cell too narrow for its text shows it cut with an
// ellipsis and whole as its tooltip.
class KitReportGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit KitReportGrid(QWidget* parent = nullptr);

    // Columns, in display order; returns the column's position.
    int AddColumn(int itemIndex, const QString& caption, int width, bool editable = false);
    int ColumnCount() const { return int(columns_.size()); }
    int ColumnItemIndex(int position) const;
    QString ColumnCaption(int position) const;
    void SetColumnCaption(int position, const QString& caption);
    void SetTreeColumn(int position);  // the column that shows the expand buttons
    // Auto-sizing: every column as wide as its caption and cells need, the rest of the
    // visible width shared in proportion to the widths the columns were given.
    void SetAutoSizeColumns(bool autoSize);
    // With auto-sized columns: a list too narrow for what its cells need narrows the
    // columns (never below their captions) before it scrolls sideways; long cell texts
    // are cut with an ellipsis.
    void SetShrinkColumnsToFit(bool shrink);
    // With shrinking: the column keeps what its cells need while the other columns narrow
    // to their captions; then it narrows no further than its top-level rows need (up to
    // the visible width), and the other columns lie beyond the visible width and scroll
    // into view (-1: none).
    void SetNameColumn(int position);
    // With shrinking: these columns narrow first, in proportion to what each has beyond its
    // caption and down to it, cutting their texts, so that the other columns keep what
    // their cells need.
    void SetElidedColumns(const QList<int>& positions);
    // A drop-down list for the column's cells (empty: plain text editing again).
    void SetColumnChoices(int position, const QList<KitReportChoice>& choices);
    QList<KitReportChoice> ColumnChoices(int position) const;

    // Records
    QTreeWidgetItem* AddRecord(const QList<KitReportItem>& items, QTreeWidgetItem* parent = nullptr,
                               bool editable = true);
    void RemoveChildren(QTreeWidgetItem* row);
    void ClearRecords();
    KitReportItem Item(const QTreeWidgetItem* row, int itemIndex) const;
    QString ItemText(const QTreeWidgetItem* row, int itemIndex) const;
    int ItemData(const QTreeWidgetItem* row, int itemIndex) const;
    void SetItemText(QTreeWidgetItem* row, int itemIndex, const QString& text);
    void SetItemData(QTreeWidgetItem* row, int itemIndex, int data);
    bool IsCellEditable(const QTreeWidgetItem* row, int position) const;
    QList<QTreeWidgetItem*> TopLevelRows() const;

    // Focus and selection
    QTreeWidgetItem* FocusedRow() const { return currentItem(); }
    QList<QTreeWidgetItem*> SelectedRows() const;
    void SelectRow(QTreeWidgetItem* row);  // focused and selected, as a click does

    // Starts the in-place editor on a cell; false when the cell cannot be edited.
    bool EditCell(QTreeWidgetItem* row, int position);

    // Row drags: BeginDrag when the user starts dragging a row (no drag-and-drop of Qt's
    // is started); DragReleased with the release point in screen coordinates, wherever the
    // button is let go.
    void SetRowDragEnabled(bool enabled);

signals:
    void SelectionChanged();
    void ValueChanged(QTreeWidgetItem* row, int itemIndex, const QString& text);
    void BeginDrag(QTreeWidgetItem* row);
    void DragReleased(const QPoint& globalPos);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The rows' area narrows when a vertical scroll bar comes: the columns fit again.
    bool viewportEvent(QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    friend class KitReportDelegate;
    struct Column {
        int itemIndex = 0;
        int width = 0;
        bool editable = false;
        QList<KitReportChoice> choices;
    };
    class Row;
    static Row* AsRow(QTreeWidgetItem* item);
    static const Row* AsRow(const QTreeWidgetItem* item);
    void ShowItems(Row* row);
    // A picked drop-down entry counts as a change even when the cell showed it already.
    void CommitEdit(QTreeWidgetItem* row, int position, const QString& text, bool picked = false);
    void FitColumns();
    int TopLevelNeed(int position) const;  // of the column's cells in top-level rows
    void ScheduleFit();  // once the current changes are done

    QList<Column> columns_;
    bool dragging_ = false;
    bool autoSize_ = false;
    bool shrinkToFit_ = false;
    int nameColumn_ = -1;
    QList<int> elidedColumns_;
    bool editorGone_ = false;
    bool fitPending_ = false;
};
