#pragma once

#include <QEvent>

#include <string>

// One progress line of a device task as the task hands it to its window.
struct TaskProgressMessage {
    // -1 a step's heading, which stays in the window's list; 0 to 100 a progress line,
    // which the next line replaces; 100 also for the closing lines.
    int percent = 0;
    std::string text;  // the whole line: "hh:mm:ss: <text>\n"
    // The task's last line (finished, failed or stopping); a step's progress may reach 100
    // while further steps follow.
    bool closing = false;
    bool finished = false;  // the closing line of a task that ran to its end
    // A line about a stop that was asked for: the task goes on until it takes the stop.
    bool stopping = false;
};

// The event that carries a line to the task's window. It is sent on the GUI thread from
// the task's queued line, so the message it points to lives only while it is handled.
inline const QEvent::Type WM_TASK_PROGRESS = static_cast<QEvent::Type>(QEvent::User + 100);

// Sent to the task's window once the task thread's body has returned, after its last line.
inline const QEvent::Type WM_TASK_ENDED = static_cast<QEvent::Type>(QEvent::User + 101);

class TaskProgressEvent : public QEvent {
public:
    explicit TaskProgressEvent(const TaskProgressMessage& message) : QEvent(WM_TASK_PROGRESS), message_(message) {}
    const TaskProgressMessage& Message() const { return message_; }

private:
    const TaskProgressMessage& message_;
};
