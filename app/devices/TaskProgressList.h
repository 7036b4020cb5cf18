#pragma once

#include <QListWidget>

struct TaskProgressMessage;

// The list in which the task dialogs show a device task's lines, in the order they came.
// Each item keeps its line's percent: a heading (-1) stays, any other line is replaced
// by the next one. A line longer than the list is wide wraps onto further rows.
class TaskProgressList : public QListWidget {
    Q_OBJECT
public:
    explicit TaskProgressList(QWidget* parent = nullptr);

    void AddLine(const TaskProgressMessage& message);
    int Percent(int row) const;  // the item data of a row

    // What a task's progress bar shows after a line, from what it showed: a progress line
    // sets it, a heading leaves it, and the closing line fills it only for a task that ran
    // to its end; a failed or stopped task leaves it empty.
    static int BarPercent(int shown, const TaskProgressMessage& message);
};
