/*
 * Shows records as tree rows, with columns that look up their item by item index instead of by
 * position. The delegate opens the editors, draws the drop-down arrow and passes a finished edit
 * to CommitEdit, which writes the record before it emits ValueChanged. Caption and fit-option
 * changes fit the columns at once; added records, changed texts, expanding and collapsing go
 * through ScheduleFit, which gathers them into one later fit. Rows must come from AddRecord,
 * because AsRow casts an item to Row without a check.
 */
#include "kit/KitReportGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QToolTip>

// A record behind a row: its items by item index.
class KitReportGrid::Row : public QTreeWidgetItem {
public:
    // May be shorter than the columns reach: a missing item reads as an empty text and 0, and its
    // cell cannot be edited.
    QList<KitReportItem> items;
    // Locks the record as a whole: a cell opens for editing only if its column, this flag and its
    // item all allow it.
    bool editable = true;
};

// Text editors for text columns, a list without typing for drop-down columns.
class KitReportDelegate : public QStyledItemDelegate {
public:
    explicit KitReportDelegate(KitReportGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows all carry Qt's editable flag, so this is where a click or the edit key is turned
        // away: with no editor returned, the view opens none.
        if (!grid_->IsCellEditable(grid_->itemFromIndex(index), index.column()))
            return nullptr;
        const auto& column = grid_->columns_.value(index.column());
        if (column.choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        for (const KitReportChoice& choice : column.choices)
            combo->addItem(choice.caption, choice.value);
        // Picking an entry ends the edit at once.
        auto* self = const_cast<KitReportDelegate*>(this);
        connect(combo, &QComboBox::activated, self, [self, combo] {
            // Must be set before commitData, which reaches setModelData while the signal is being
            // emitted and reads the mark there.
            combo->setProperty(kPicked, true);
            emit self->commitData(combo);
            emit self->closeEditor(combo);
        });
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // A cell text that matches no entry gives -1 from findText; the list then starts on
            // its first entry.
            combo->setCurrentIndex(qMax(0, combo->findText(index.data().toString())));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // Leaves the model alone and goes through the grid, so that the record behind the row and the
    // text in the cell change together.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        QString text;
        bool picked = false;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            text = combo->currentText();
            picked = combo->property(kPicked).toBool();
            // The mark counts for one commit only: a later commit from the same editor is compared
            // with the cell's text again.
            combo->setProperty(kPicked, false);
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            text = line->text();
        }
        grid_->CommitEdit(grid_->itemFromIndex(index), index.column(), text, picked);
    }

    // Rows tall enough for a drop-down editor.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A font 16 pixels high gives rows of at least 24. The grid uses uniform row heights, so
        // the height should not depend on the single row.
        size.setHeight(qMax(size.height(), option.fontMetrics.height() + 8));
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Drop-down cells carry a combo button at their right end, beside their text.
        const auto& column = grid_->columns_.value(index.column());
        if (column.choices.isEmpty() || !grid_->IsCellEditable(grid_->itemFromIndex(index), index.column())) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The arrow's square: in a row 24 high it is 16 wide and starts 4 pixels below the row's
        // top.
        const int side = qMin(option.rect.height(), 16);
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // Without its text the item paints only the background, over the full width, so that
        // selection and alternating colours also lie under the arrow. The text follows in a
        // narrower rectangle, where it is cut before it reaches the arrow.
        cell.text.clear();
        grid_->style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, grid_);  // the cell's background
        QStyleOptionViewItem text = option;
        text.rect.setRight(option.rect.right() - side);
        QStyledItemDelegate::paint(painter, text, index);
        QStyleOptionViewItem arrow = option;
        arrow.rect = QRect(option.rect.right() - side, option.rect.top() + (option.rect.height() - side) / 2, side, side);
        grid_->style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, grid_);
    }

    // A cell whose text is cut shows it whole as its tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override
    {
        // Cells with a tooltip of their own, and help events of other kinds, keep Qt's handling.
        if (event->type() != QEvent::ToolTip || !index.data(Qt::ToolTipRole).isNull())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QStyle* style = view->style();
        QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // The same strip that paint keeps for the arrow is not available to the text.
        if (!grid_->columns_.value(index.column()).choices.isEmpty() &&
            grid_->IsCellEditable(grid_->itemFromIndex(index), index.column()))
            text.setRight(text.right() - qMin(option.rect.height(), 16));
        // Item views keep this margin on both sides of the text. With a frame margin of 2 it is 3,
        // so a text rectangle 60 wide holds 54 pixels and a text of 55 counts as cut.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
        if (!cell.text.isEmpty() && cell.fontMetrics.horizontalAdvance(cell.text) > text.width() - 2 * margin) {
            QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
            return true;
        }
        // The text fits here, so a tooltip still up from a neighbouring cell is taken away.
        QToolTip::hideText();
        return true;
    }

private:
    // Set on a drop-down editor while the entry the user picked is committed.
    static constexpr const char* kPicked = "kitPicked";
    // Also the delegate's parent, which deletes it.
    KitReportGrid* grid_;
};

KitReportGrid::KitReportGrid(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(0);
    setItemDelegate(new KitReportDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Text cells open on a click into a selected row or on the edit key; drop-down cells open
    // sooner, through mousePressEvent.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setIndentation(20);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &KitReportGrid::SelectionChanged);
    // Child rows that appear or vanish change what sizeHintForColumn measures.
    connect(this, &QTreeWidget::itemExpanded, this, [this] { ScheduleFit(); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this] { ScheduleFit(); });
}

// Add the columns before the records: rows that are already there do not get the new column's text
// from this call. Positions count up from 0 in the order of the calls.
int KitReportGrid::AddColumn(int itemIndex, const QString& caption, int width, bool editable)
{
    Column column;
    column.itemIndex = itemIndex;
    column.editable = editable;
    column.width = width;
    columns_.append(column);
    const int position = int(columns_.size()) - 1;
    setColumnCount(int(columns_.size()));
    QTreeWidgetItem* head = headerItem();
    head->setText(position, caption);
    setColumnWidth(position, width);
    FitColumns();
    return position;
}

// A position out of range reads a default Column and gives 0, which is also a valid item index.
int KitReportGrid::ColumnItemIndex(int position) const { return columns_.value(position).itemIndex; }

QString KitReportGrid::ColumnCaption(int position) const { return headerItem()->text(position); }

void KitReportGrid::SetColumnCaption(int position, const QString& caption)
{
    if (position >= 0 && position < ColumnCount()) {
        headerItem()->setText(position, caption);
        FitColumns();
    }
}

void KitReportGrid::SetTreeColumn(int position) { setTreePosition(position); }

void KitReportGrid::SetAutoSizeColumns(bool autoSize)
{
    autoSize_ = autoSize;
    FitColumns();
}

void KitReportGrid::SetShrinkColumnsToFit(bool shrink)
{
    shrinkToFit_ = shrink;
    FitColumns();
}

void KitReportGrid::SetNameColumn(int position)
{
    nameColumn_ = position;
    FitColumns();
}

void KitReportGrid::SetElidedColumns(const QList<int>& positions)
{
    elidedColumns_ = positions;
    FitColumns();
}

void KitReportGrid::FitColumns()
{
    // Cleared before the early return, or a fit skipped here would keep ScheduleFit from ever
    // queueing another.
    fitPending_ = false;
    if (!autoSize_ || columns_.isEmpty())
        return;
    // Each column gets what its caption and its cells need, and the rest of the visible
    // width is shared in proportion to the widths the columns were given. A list too
    // narrow for that scrolls sideways.
    const QFontMetrics metrics = header()->fontMetrics();
    const int arrow = 18;  // a drop-down cell's combo button
    QList<int> widths;
    int given = 0;
    int used = 0;
    for (int position = 0; position < ColumnCount(); ++position) {
        // The size hint does not count the arrow that paint draws, so its room is added for
        // drop-down columns.
        const int cells = sizeHintForColumn(position) + (columns_[position].choices.isEmpty() ? 0 : arrow);
        // The header never makes a section narrower than its minimum.
        widths.append(qMax(qMax(metrics.horizontalAdvance(ColumnCaption(position)) + 12, cells),
                           header()->minimumSectionSize()));
        used += widths.back();
        // At least 1 each, so a column given width 0 still gets a share and the division by the
        // sum below is never by zero.
        given += qMax(columns_[position].width, 1);
    }
    if (shrinkToFit_ && used > viewport()->width()) {
        // What is missing comes off the columns in proportion to what each has beyond its
        // caption: first off the others, then off the name column, which keeps what its
        // top-level rows need (up to the visible width); the others then lie beyond it.
        QList<int> floors;
        for (int position = 0; position < ColumnCount(); ++position) {
            const int caption =
                qMax(header()->minimumSectionSize(), metrics.horizontalAdvance(ColumnCaption(position)) + 12);
            // A floor is never above the column's present width, so the differences taken below
            // cannot go negative.
            floors.append(qMin(widths[position], position == nameColumn_
                                                     ? qMax(caption, qMin(TopLevelNeed(position), viewport()->width()))
                                                     : caption));
        }
        // The columns whose texts are cut first give what they have beyond their captions
        // before the others give anything.
        auto turn = [this](int position) {
            return elidedColumns_.contains(position) ? 0 : position == nameColumn_ ? 2 : 1;
        };
        // Carried from pass to pass: a later group is cut only by what the earlier ones could not
        // give. What remains after the last pass is left to sideways scrolling.
        int missing = used - viewport()->width();
        for (const int pass : {0, 1, 2}) {
            QList<int> cuttable;
            int room = 0;
            for (int position = 0; position < ColumnCount(); ++position)
                if (turn(position) == pass) {
                    cuttable.append(position);
                    room += widths[position] - floors[position];
                }
            const int cut = qMin(room, missing);
            int taken = 0;
            for (int k = 0; k < cuttable.size() && room > 0; ++k) {
                const int position = cuttable[k];
                // In proportion to the surplus, with the last column taking the rest. Surpluses of
                // 30, 20 and 10 with a cut of 25 give 12, 8 and 5.
                const int share = k + 1 < cuttable.size()
                                      ? int(qint64(cut) * (widths[position] - floors[position]) / room)
                                      : cut - taken;
                const int applied = qMin(share, widths[position] - floors[position]);
                widths[position] -= applied;
                taken += applied;
            }
            // Rounding leaves a few pixels: the first column that can give them does.
            for (int k = 0; k < cuttable.size() && taken < cut; ++k) {
                const int position = cuttable[k];
                // Surpluses of 15, 15 and 0 with a cut of 5 give shares of 2, 2 and 1; the last
                // column has nothing to give, so the first gives that 1 here.
                const int more = qMin(cut - taken, widths[position] - floors[position]);
                widths[position] -= more;
                taken += more;
            }
            used -= taken;
            missing -= taken;
        }
    }
    const int spare = qMax(0, viewport()->width() - used);
    int shared = 0;
    for (int position = 0; position < ColumnCount(); ++position) {
        // Shares round down and the last column takes what is left, so the widths fill the view
        // exactly. With 100 spare and given widths of 50, 100 and 150 the shares are 16, 33 and
        // 51.
        const int share = position + 1 < ColumnCount() ? int(qint64(spare) * qMax(columns_[position].width, 1) / given)
                                                       : spare - shared;
        shared += share;
        setColumnWidth(position, widths[position] + share);
    }
}

// Asks for the size hint of each top-level cell, which leaves out the indentation. Child rows are
// not measured, so a name column narrowed to this may cut their texts.
int KitReportGrid::TopLevelNeed(int position) const
{
    int need = 0;
    for (int row = 0; row < topLevelItemCount(); ++row)
        need = qMax(need, sizeHintForIndex(model()->index(row, position)).width());
    // Rows at the top stand one indentation in when they have branches.
    return need + (position == treePosition() && rootIsDecorated() ? indentation() : 0);
}

void KitReportGrid::ScheduleFit()
{
    if (!autoSize_ || fitPending_)
        return;
    // Stays set until FitColumns runs, so a hundred records added in a row queue one fit, not a
    // hundred.
    fitPending_ = true;
    QMetaObject::invokeMethod(this, [this] { FitColumns(); }, Qt::QueuedConnection);
}

void KitReportGrid::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    FitColumns();
}

bool KitReportGrid::viewportEvent(QEvent* event)
{
    // Queued and not done here, because new column widths can change the scroll bars while the
    // view is still handling this resize.
    if (event->type() == QEvent::Resize && shrinkToFit_)
        ScheduleFit();
    return QTreeWidget::viewportEvent(event);
}

void KitReportGrid::SetColumnChoices(int position, const QList<KitReportChoice>& choices)
{
    if (position >= 0 && position < ColumnCount()) {
        columns_[position].choices = choices;
        // Repaints for the arrows only; the room they need enters the widths at the next fit.
        viewport()->update();
    }
}

QList<KitReportChoice> KitReportGrid::ColumnChoices(int position) const { return columns_.value(position).choices; }

KitReportGrid::Row* KitReportGrid::AsRow(QTreeWidgetItem* item) { return static_cast<Row*>(item); }

const KitReportGrid::Row* KitReportGrid::AsRow(const QTreeWidgetItem* item) { return static_cast<const Row*>(item); }

QTreeWidgetItem* KitReportGrid::AddRecord(const QList<KitReportItem>& items, QTreeWidgetItem* parent, bool editable)
{
    auto* row = new Row;
    row->items = items;
    row->editable = editable;
    // The same flags for all rows: IsCellEditable and the view's drag setting decide what is
    // really allowed.
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    ShowItems(row);
    if (parent)
        parent->addChild(row);
    else
        addTopLevelItem(row);
    ScheduleFit();
    return row;
}

void KitReportGrid::RemoveChildren(QTreeWidgetItem* row)
{
    // takeChildren hands over ownership, so the rows are deleted here together with their own
    // children. Pointers to them held elsewhere are dead afterwards.
    if (row)
        qDeleteAll(row->takeChildren());
}

// Deletes the rows and keeps the columns; row pointers held by the caller become invalid.
void KitReportGrid::ClearRecords() { clear(); }

KitReportItem KitReportGrid::Item(const QTreeWidgetItem* row, int itemIndex) const
{
    // A null row or an index out of range gives a default item. The result is a copy, so changing
    // it does not touch the record.
    return row ? AsRow(row)->items.value(itemIndex) : KitReportItem{};
}

QString KitReportGrid::ItemText(const QTreeWidgetItem* row, int itemIndex) const { return Item(row, itemIndex).text; }

int KitReportGrid::ItemData(const QTreeWidgetItem* row, int itemIndex) const { return Item(row, itemIndex).data; }

void KitReportGrid::SetItemText(QTreeWidgetItem* row, int itemIndex, const QString& text)
{
    if (!row || itemIndex < 0)
        return;
    Row* record = AsRow(row);
    // Fills the gap with default items: a record of 2 items asked for index 4 gets 3 more, and
    // index 4 then exists.
    while (record->items.size() <= itemIndex)
        record->items.append(KitReportItem{});
    record->items[itemIndex].text = text;
    // Shows the whole row again, since more than one column may show this item.
    ShowItems(record);
    ScheduleFit();
}

void KitReportGrid::SetItemData(QTreeWidgetItem* row, int itemIndex, int data)
{
    if (!row || itemIndex < 0)
        return;
    Row* record = AsRow(row);
    while (record->items.size() <= itemIndex)
        record->items.append(KitReportItem{});
    // The number is not displayed, so neither the cells nor the widths need an update.
    record->items[itemIndex].data = data;
}

void KitReportGrid::ShowItems(Row* row)
{
    for (int position = 0; position < ColumnCount(); ++position)
        row->setText(position, row->items.value(columns_[position].itemIndex).text);
}

// Asked before an editor opens and again in CommitEdit, so an edit whose cell was locked meanwhile
// is dropped.
bool KitReportGrid::IsCellEditable(const QTreeWidgetItem* row, int position) const
{
    if (!row || position < 0 || position >= ColumnCount() || !columns_[position].editable)
        return false;
    const Row* record = AsRow(row);
    const int itemIndex = columns_[position].itemIndex;
    return record->editable && itemIndex < record->items.size() && record->items[itemIndex].editable;
}

QList<QTreeWidgetItem*> KitReportGrid::TopLevelRows() const
{
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < topLevelItemCount(); ++i)
        rows.append(topLevelItem(i));
    return rows;
}

QList<QTreeWidgetItem*> KitReportGrid::SelectedRows() const { return selectedItems(); }

void KitReportGrid::SelectRow(QTreeWidgetItem* row)
{
    if (!row)
        return;
    // Replaces the selection with this row and makes its first cell current; SelectionChanged
    // follows if the selection really changed.
    setCurrentItem(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollToItem(row);
}

bool KitReportGrid::EditCell(QTreeWidgetItem* row, int position)
{
    if (!IsCellEditable(row, position))
        return false;
    // Makes the row current first, so that FocusedRow names the row being edited.
    setCurrentItem(row, position);
    editItem(row, position);
    return true;
}

void KitReportGrid::CommitEdit(QTreeWidgetItem* row, int position, const QString& text, bool picked)
{
    if (!IsCellEditable(row, position))
        return;
    const int itemIndex = columns_[position].itemIndex;
    // Leaving an editor without a change stays silent; only a picked entry is reported with the
    // same text.
    if (ItemText(row, itemIndex) == text && !picked)
        return;
    // Stored before the signal, so a handler that reads the record finds the new text.
    SetItemText(row, itemIndex, text);
    // Turns invalid if a handler removes the row. The row pointer itself may be dangling after the
    // signal and must not be used to find out.
    const QPersistentModelIndex edited = indexFromItem(row, position);
    emit ValueChanged(row, itemIndex, text);
    // The owner may have rebuilt the rows: the editor went with the edited row, and the
    // view's closing of it that follows is skipped (this turn of the event loop only).
    editorGone_ = !edited.isValid();
    // If no closeEditor call comes to use up the flag, this clears it, so that it cannot swallow
    // the closing of a later editor.
    if (editorGone_)
        QMetaObject::invokeMethod(this, [this] { editorGone_ = false; }, Qt::QueuedConnection);
}

void KitReportGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editorGone_) {
        editorGone_ = false;
        return;
    }
    QTreeWidget::closeEditor(editor, hint);
}

void KitReportGrid::SetRowDragEnabled(bool enabled)
{
    setDragEnabled(enabled);
    // Forgets a drag whose release never arrived; otherwise startDrag and mouseMoveEvent would go
    // on ignoring the mouse.
    dragging_ = false;
}

void KitReportGrid::mousePressEvent(QMouseEvent* event)
{
    // Selection comes first and its handlers may rebuild the rows, so the cell under the mouse is
    // looked up only afterwards.
    QTreeWidget::mousePressEvent(event);
    // A drop-down cell opens its list on the first click.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && !columns_.value(index.column()).choices.isEmpty() &&
        IsCellEditable(itemFromIndex(index), index.column()))
        edit(index);
}

// The view calls this when a pressed row is moved. The base version is not called: its QDrag would
// take over the mouse, and the release would not reach mouseReleaseEvent.
void KitReportGrid::startDrag(Qt::DropActions)
{
    if (dragging_)
        return;
    QTreeWidgetItem* row = currentItem();
    if (!row)
        return;
    // Set before the signal, so a handler that lets events run does not cause a second BeginDrag.
    dragging_ = true;
    emit BeginDrag(row);
}

void KitReportGrid::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        return;  // the drag is the owner's: the rows under the mouse do not get selected
    QTreeWidget::mouseMoveEvent(event);
}

void KitReportGrid::mouseReleaseEvent(QMouseEvent* event)
{
    // Another button's release leaves the drag going. The flag is cleared before the signal, so
    // the handler already finds the drag ended.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        emit DragReleased(event->globalPosition().toPoint());
    }
    // Runs after a drag too, so the view can finish the press it began.
    QTreeWidget::mouseReleaseEvent(event);
}
