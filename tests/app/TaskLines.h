#pragma once

#include <devices/DriveSource.h>
#include <devices/TaskProgressList.h>
#include <kit/KitApplication.h>
#include <client/DeviceTaskState.h>
#include <client/LanguageTexts.h>
#include <client/TaskProgressMessage.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

// A line's own text: "hh:mm:ss: <text>\n" gives <text>; a line not so formed fails the test.
inline std::string OwnText(const std::string& line)
{
    static const std::regex form(R"(^\d\d:\d\d:\d\d: (.*)\n$)");
    std::smatch match;
    if (!std::regex_match(line, match, form)) {
        ADD_FAILURE() << "badly formed line: " << line;
        return line;
    }
    return match[1];
}

// A task window that keeps every line it hears.
class LineCatcher : public QObject {
public:
    struct Line {
        int percent = 0;
        std::string text;  // own text
        bool operator==(const Line&) const = default;
    };

    std::vector<Line> lines;
    std::function<void(const Line&)> onLine;

    bool event(QEvent* event) override
    {
        if (event->type() != WM_TASK_PROGRESS)
            return QObject::event(event);
        const TaskProgressMessage& message = static_cast<TaskProgressEvent*>(event)->Message();
        lines.push_back({message.percent, OwnText(message.text)});
        if (onLine)
            onLine(lines.back());
        return true;
    }
    bool Ended() const { return !lines.empty() && lines.back().percent == 100; }
};

inline void PrintTo(const LineCatcher::Line& line, std::ostream* os) { *os << line.percent << " " << line.text; }

// The lines without each percent line that another percent line follows at once: a window
// that falls behind may be handed only the latest of those, as it would show only that.
inline std::vector<LineCatcher::Line> WithoutSupersededPercents(const std::vector<LineCatcher::Line>& lines)
{
    auto isPercent = [](const LineCatcher::Line& line) { return line.text.rfind("percent ", 0) == 0; };
    std::vector<LineCatcher::Line> kept;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!(isPercent(lines[i]) && i + 1 < lines.size() && isPercent(lines[i + 1])))
            kept.push_back(lines[i]);
    return kept;
}

// Runs the GUI thread's events until the condition holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A task that showed its start has ended and its window holds every line it sent: the
// lines a task leaves queued for the GUI thread are handed over once it has ended.
inline bool TaskEndShown(const DeviceTaskState& task, const QListWidget* list)
{
    if (task.running || list->count() < 2)
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// The texts of a task list's items without their time stamps.
inline std::vector<std::string> ListTexts(const TaskProgressList* list)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row)
        texts.push_back(OwnText(list->item(row)->text().toStdString() + "\n"));
    return texts;
}

// Drive roots the test chooses.
class ListedDrives : public DriveSource {
public:
    explicit ListedDrives(std::vector<DriveRoot> list = {}) : roots(std::move(list)) {}
    bool List(std::vector<DriveRoot>& out) const override
    {
        out = roots;
        return readable;
    }
    std::vector<DriveRoot> roots;
    bool readable = true;
};

// The language file shipped beside the program, in English.
inline void UseShippedEnglishTexts()
{
    LanguageTexts& texts = LanguageTexts::Instance();
    ASSERT_EQ(texts.Load(std::filesystem::path(KitApplication::ProgramDirectory().toStdString()) / "language.ini"), 0);
    texts.SetLanguage("english");
}
