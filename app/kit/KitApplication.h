#pragma once
#include <QApplication>
#include <QString>
#include <functional>

// The program's application object. Built before any window; it sees every key press of the
// program exactly once, before the window that has the focus, and can swallow it.
class KitApplication : public QApplication {
    Q_OBJECT
public:
    struct KeyPress {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;             // the characters the press types ("" for none)
        bool autoRepeat = false;
        QObject* target = nullptr;  // the widget the press goes to
        bool modalOpen = false;   // a modal dialog is open
    };
    using KeyHook = std::function<bool(const KeyPress& press)>;  // true: swallowed

    KitApplication(int& argc, char** argv);

    static KitApplication* Instance();  // nullptr when the application object is another kind

    void SetKeyHook(KeyHook hook);
    static bool IsModalDialogOpen();

    // The folder of the running executable, and making it the current directory.
    static QString ProgramDirectory();
    static bool EnterProgramDirectory();

    bool notify(QObject* receiver, QEvent* event) override;

private:
    KeyHook keyHook_;
};
