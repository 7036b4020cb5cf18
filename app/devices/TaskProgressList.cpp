#include "devices/TaskProgressList.h"

#include "client/TaskProgressMessage.h"

TaskProgressList::TaskProgressList(QWidget* parent) : QListWidget(parent)
{
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A long line (a failure, what was not read back) wraps within the list's width, so
    // that it is read whole without scrolling sideways.
    setWordWrap(true);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
}

int TaskProgressList::Percent(int row) const
{
    const QListWidgetItem* line = item(row);
    return line != nullptr ? line->data(Qt::UserRole).toInt() : -1;
}

int TaskProgressList::BarPercent(int shown, const TaskProgressMessage& message)
{
    if (message.closing || message.stopping)
        return message.finished ? 100 : 0;
    return message.percent >= 0 ? message.percent : shown;
}

void TaskProgressList::AddLine(const TaskProgressMessage& message)
{
    QString text = QString::fromStdString(message.text);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);  // a list item is one line
    const int last = count() - 1;
    if (last >= 0 && Percent(last) >= 0) {
        // A line after a progress line takes its place: only that item's text changes, and
        // the list repaints it when it next paints.
        QListWidgetItem* line = item(last);
        line->setText(text);
        line->setData(Qt::UserRole, message.percent);
        return;
    }
    auto* line = new QListWidgetItem(text, this);
    line->setData(Qt::UserRole, message.percent);
    setCurrentItem(line);
    scrollToItem(line);
    viewport()->repaint();
}
