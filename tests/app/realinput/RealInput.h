#pragma once
// Real input: the program's windows run on an X server of the test's own (Xvfb) and every
// mouse and keyboard event goes through that server (XTest), the path a user's input takes:
// window-system grabs, focus, drag pictures, popups and modal loops all take part.
//
// The test program's main() starts the server (XServer) and makes Qt use it before the
// application object exists. A test then hands a script to Driver::Run:
//
//   Driver::Run([&](Driver& d) {
//       d.Click(button);                          // centre of a widget
//       QWidget* dialog = d.WaitForModal();       // the dialog's own loop is running now
//       d.Type("12"); d.Key(XK_Return);
//       EXPECT_TRUE(d.WaitUntil([&] { return model.Count() == 12; }));
//   });
//
// The script runs on a thread of its own while the GUI thread keeps Qt's event loop turning,
// also inside the modal dialogs, context menus and drags the script's input opens. Widgets
// are only touched on the GUI thread: wrap every read or call in d.Gui([&] { ... }). The
// input helpers take widgets and points of the widget (mapped to the screen on the GUI
// thread) or screen points, and return once the program has taken the events in.
//
// Pointer:   MoveTo, Press, Release, Click, DoubleClick, Drag (moves in steps, the event loop
//            runs between them; optional held modifier keys), Wheel (X buttons 4 and 5).
// Keyboard:  Key(keysym, modifiers), KeyDown/KeyUp, Type(text), SelectAllAndType.
// Waiting:   WaitUntil(condition on the GUI thread, timeout), WaitForModal, WaitForPopup,
//            WaitForActive, WaitForExposed, Settle (the program has taken in all input sent so far).
// Pictures:  Screen() grabs the root window, Screen(widget) the widget's part of it, as the X
//            server shows them; SavePicture keeps a PNG where ZU_TEST_PICTURES names a folder.
// GUI side:  Gui(f) runs f on the GUI thread and returns its result; ActivateWindow gives a
//            top-level the keyboard focus (no window manager runs on the server).

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include <X11/keysym.h>

namespace realinput {

// An Xvfb of this test process on a display number of its own (-displayfd), stopped with it.
class XServer {
public:
    ~XServer();
    // Starts the server with one screen of the size; DISPLAY is set to it. nullptr on failure.
    static std::unique_ptr<XServer> Start(int width, int height);
    const QString& Display() const { return display_; }

private:
    int pid_ = -1;
    QString display_;
};

// Prepares the process before the QApplication: starts Xvfb with one screen of the size
// (unless the tests are only being listed) and makes Qt use it through its xcb platform.
// Returns the server (kept by main).
std::unique_ptr<XServer> PrepareProcess(bool listOnly, int screenWidth = 1600, int screenHeight = 1000);

class Driver {
public:
    enum Button : int { Left = 1, Middle = 2, Right = 3 };

    // Runs the script on its own thread; returns when it ends. Input still held (buttons,
    // keys) is let go and windows it left open (modal dialogs, popups) are closed after it.
    static void Run(const std::function<void(Driver&)>& script, int timeoutMs = 240000);

    // Runs f on the GUI thread and returns its result.
    template <class F>
    auto Gui(F&& f) -> std::invoke_result_t<F&>
    {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            OnGui([&] { f(); });
        } else {
            std::optional<R> result;
            OnGui([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }

    // Pointer, in screen points or points of a widget (its centre when none is given).
    void MoveTo(QPoint screen);
    void MoveTo(QWidget* widget, QPoint local);
    void MoveTo(QWidget* widget);
    void Press(int button = Left);
    void Release(int button = Left);
    void Click(QWidget* widget, QPoint local, int button = Left, Qt::KeyboardModifiers modifiers = {});
    void Click(QWidget* widget, int button = Left);
    void ClickAt(QPoint screen, int button = Left, Qt::KeyboardModifiers modifiers = {});
    void DoubleClick(QWidget* widget, QPoint local);
    void DoubleClickAt(QPoint screen);
    // Press at from, moves in steps to to (the event loop runs between them), release there.
    void Drag(QPoint fromScreen, QPoint toScreen, int steps = 8, Qt::KeyboardModifiers modifiers = {},
              int button = Left);
    void Drag(QWidget* from, QPoint fromLocal, QWidget* to, QPoint toLocal, int steps = 8,
              Qt::KeyboardModifiers modifiers = {});
    // Wheel turns at the pointer's place: positive away from the user (X button 4), negative
    // towards (button 5).
    void Wheel(int clicks);
    void Wheel(QWidget* widget, QPoint local, int clicks);

    // Keyboard: X keysyms (X11/keysym.h, e.g. XK_Return, XK_a).
    void KeyDown(unsigned long keysym);
    void KeyUp(unsigned long keysym);
    void Key(unsigned long keysym, Qt::KeyboardModifiers modifiers = {});
    // Types text: the keyboard's own characters (Latin letters, digits, punctuation), and
    // any other character through a spare key that is given its symbol first.
    void Type(const QString& text);
    // Ctrl+A then the text: replaces the contents of a focused edit or spin box.
    void SelectAllAndType(const QString& text);

    // Polls the condition on the GUI thread until it holds; false after the timeout.
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
    // The modal window once it is shown, active and exposed; nullptr after the timeout.
    QWidget* WaitForModal(int timeoutMs = 10000);
    // Waits until no modal window is open any more.
    bool WaitForNoModal(int timeoutMs = 10000);
    QWidget* WaitForPopup(int timeoutMs = 10000);
    bool WaitForActive(QWidget* window, int timeoutMs = 10000);
    // Waits until the top-level window is mapped and exposed on the server.
    bool WaitForExposed(QWidget* window, int timeoutMs = 10000);
    // Gives a top-level window the keyboard focus and waits until Qt counts it active.
    bool ActivateWindow(QWidget* window);
    // Returns once the program has taken in the input sent so far and handled its events.
    void Settle();
    // Lets the program run on for a while (timers, animations, playback).
    void Pause(int ms);

    // What the X server shows: the whole screen, or a widget's rectangle of it.
    QImage Screen();
    QImage Screen(QWidget* widget);
    // Writes the picture into the test's output folder (where the program started); false
    // when it could not.
    static bool SavePicture(const QImage& image, const QString& fileName);

    QPoint ToScreen(QWidget* widget, QPoint local);

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

private:
    Driver();
    ~Driver();
    void OnGui(const std::function<void()>& f);
    void Flush();
    void PressModifiers(Qt::KeyboardModifiers modifiers);
    // The key that types the keysym; a spare key is mapped to it when none does (0: none).
    unsigned char KeyFor(unsigned long keysym);
    void ReleaseModifiers(Qt::KeyboardModifiers modifiers);
    void ReleaseHeld();

    struct Connection;
    std::unique_ptr<Connection> x_;
};

}  // namespace realinput
