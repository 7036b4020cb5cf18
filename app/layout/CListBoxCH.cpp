/*
 * Draws and edits a list of named rows: a delegate paints each row from its state flags, while the
 * list keeps m_nCurRow beside Qt's own current row. SetCurrent sets both, and mouse releases and
 * kept edits go through it. An editor placed on the viewport over one row grabs the mouse in
 * BeginEdit and writes its text back through SetItemText when EndEdit keeps it. BeginEdit must
 * come first, since it sets the row and the grab that EndEdit relies on.
 */
#include "layout/CListBoxCH.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Rows in the row colour with a sunken bottom line; the current row orange, outlined in
// black; the text from 14 pixels in and 7 down. A disabled list greys out, its current row
// only outlined.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {100, CListBoxCH::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = option.state & QStyle::State_Enabled;
        painter->save();
        if (enabled)
            painter->fillRect(r, QColor(selected ? CListBoxCH::kSelectedColor : CListBoxCH::kRowColor));
        else
            painter->fillRect(r, QColor(selected ? CListBoxCH::kDisabledSelectedColor : CListBoxCH::kDisabledRowColor));
        if (selected) {
            painter->setPen(QPen(enabled ? QColor(Qt::black) : QColor(150, 150, 150), 1));
            // With a one-pixel pen drawRect covers one pixel more than the rectangle's size each
            // way, so it is shrunk to keep the right and bottom edges inside the row.
            painter->drawRect(r.adjusted(0, 0, -1, -1));
        }
        painter->setPen(QColor(128, 128, 128));
        painter->drawLine(r.left(), r.bottom() - 1, r.right(), r.bottom() - 1);
        painter->setPen(Qt::white);
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter->setPen(enabled ? QColor(Qt::black) : QColor(CListBoxCH::kDisabledTextColor));
        // A 100 by 30 row at the origin gives a text box of 86 by 23 from (14, 7); the clip cuts
        // longer names there, and restore() lifts it again.
        const QRect textBox(r.left() + 14, r.top() + 7, r.width() - 14, r.height() - 7);
        painter->setClipRect(textBox);
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

QString Fit(const QString& text) { return text.left(CListBoxCH::kMaxTextLength); }

}  // namespace

CListBoxCH::CListBoxCH(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new RowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::Box);
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(kRowColor).lighter(112));
    setPalette(p);
}

void CListBoxCH::AddItem(const QString& text) { addItem(Fit(text)); }

QString CListBoxCH::GetItemText(int n) const
{
    const QListWidgetItem* row = n >= 0 ? item(n) : nullptr;
    return row ? row->text() : QString();
}

void CListBoxCH::SetItemText(int n, const QString& text)
{
    if (QListWidgetItem* row = n >= 0 ? item(n) : nullptr)
        row->setText(Fit(text));
}

void CListBoxCH::DeleteRow(int n)
{
    if (n < 0 || n >= count())
        return;
    // takeItem hands the row over to the caller, so it must be deleted here. Deleting the last of
    // three rows while it is current moves m_nCurRow from 2 to 1; deleting the only row gives -1.
    delete takeItem(n);
    if (m_nCurRow >= count())
        m_nCurRow = count() - 1;
}

void CListBoxCH::DeleteAllRows()
{
    clear();
    m_nCurRow = -1;
}

void CListBoxCH::SetCurrent(int row)
{
    if (row < 0 || row >= count())
        return;
    m_nCurRow = row;
    setCurrentRow(row);
    viewport()->update();
}

int CListBoxCH::RowForY(int y) const
{
    if (count() == 0)
        return -1;
    // With three unscrolled rows, y 45 gives row 1, y 200 gives row 2 and y -5 gives row 0.
    const QModelIndex index = indexAt(QPoint(1, y));
    return index.isValid() ? index.row() : (y < 0 ? 0 : count() - 1);
}

void CListBoxCH::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && count() > 0) {
        SetCurrent(RowForY(event->position().toPoint().y()));
        emit RowClicked(m_nCurRow);
    }
    QListWidget::mouseReleaseEvent(event);
}

// ------------------------------------------------------------------------------------------

CLBEditorWnd::CLBEditorWnd(CListBoxCH* list) : QLineEdit(list ? list->viewport() : nullptr), list_(list)
{
    hide();
}

CLBEditorWnd::~CLBEditorWnd()
{
    if (!ended_)
        releaseMouse();
}

bool CLBEditorWnd::BeginEdit(int row)
{
    if (!list_ || row < 0 || row >= list_->count()) {
        // Keeps the destructor from releasing a mouse grab that was not taken.
        ended_ = true;
        deleteLater();
        return false;
    }
    row_ = row;
    setGeometry(list_->visualItemRect(list_->item(row)).adjusted(-1, -1, 1, 1));
    setFont(list_->font());
    setText(list_->GetItemText(row));
    selectAll();
    show();
    raise();
    // With the grab, a press outside the editor still arrives at its own mousePressEvent, which
    // ends the edit.
    grabMouse();
    setFocus(Qt::OtherFocusReason);
    return true;
}

void CLBEditorWnd::EndEdit(bool keep)
{
    if (ended_)
        return;
    // Set before hide(), which can take the focus away and so call EndEdit(true) again from
    // focusOutEvent; without the flag, Escape could still save the text.
    ended_ = true;
    releaseMouse();
    if (keep && list_) {
        list_->SetItemText(row_, text());
        emit list_->ItemEdited(row_);
        list_->SetCurrent(row_);
    }
    hide();
    // Deferred because the editor's own event handlers call this and are still running.
    deleteLater();
}

bool CLBEditorWnd::event(QEvent* event)
{
    // Tab is caught here because QWidget::event would use it to move the focus before
    // keyPressEvent saw it.
    if (event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EndEdit(true);
            return true;
        case Qt::Key_Escape:
            EndEdit(false);
            return true;
        default:
            break;
        }
    }
    return QLineEdit::event(event);
}

void CLBEditorWnd::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    EndEdit(true);
}

void CLBEditorWnd::mousePressEvent(QMouseEvent* event)
{
    if (!rect().contains(event->position().toPoint())) {
        EndEdit(true);
        return;
    }
    QLineEdit::mousePressEvent(event);
}
