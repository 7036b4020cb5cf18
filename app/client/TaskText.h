#pragma once

#include <QString>

#include <string>
#include <vector>

// A device task's text in the language the window shows: the key of a language text whose
// %1, %2 ... take the arguments in turn. A task thread builds it; the GUI thread shows it.
struct TaskText {
    std::string key;
    std::vector<std::string> args;

    bool Empty() const { return key.empty(); }
    // In the current language (GUI thread only).
    QString Shown() const;
    // The built-in English text.
    std::string English() const;
};
