#include "devices/TaskProgressList.h"

#include "client/TaskProgressMessage.h"

TaskProgressList::TaskProgressList(QWidget* parent) : QListWidget(parent)
{
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

int TaskProgressList::Percent(int row) const
{
    const QListWidgetItem* line = item(row);
    return line != nullptr ? line->data(Qt::UserRole).toInt() : -1;
}

int TaskProgressList::BarPercent(int shown, const TaskProgressMessage& message)
{
    if (message.closing)
        return message.finished ? 100 : 0;
    return message.percent >= 0 ? message.percent : shown;
}

void TaskProgressList::AddLine(const TaskProgressMessage& message)
{
    if (count() > 0 && Percent(count() - 1) >= 0)
        delete takeItem(count() - 1);
    QString text = QString::fromStdString(message.text);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);  // a list item is one line
    auto* line = new QListWidgetItem(text, this);
    line->setData(Qt::UserRole, message.percent);
    setCurrentItem(line);
    scrollToItem(line);
    viewport()->repaint();
}
