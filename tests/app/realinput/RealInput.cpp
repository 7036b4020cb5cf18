/*
 * Gives a test process an X server of its own and drives the program through it with XTest input.
 * PrepareProcess sets the environment, so it has to run before the application object is made.
 * Driver::Run, called on the GUI thread, keeps an event loop going while the script runs on a
 * second thread with its own X connection. Most input steps end in Settle, which sends a numbered
 * message after the input and waits until the program's event filter has met it. Widgets are read
 * by functions posted to the GUI thread, which the script's thread waits for.
 */
#include "RealInput.h"

#include <kit/KitRelay.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include "TestPicture.h"

namespace realinput {

namespace {

// ---- the server ----

std::string ReadDisplayNumber(int fd, int timeoutMs)
{
    // The newline ends the number: the bytes "9", "7" and newline give "97". Digits cut off by the
    // end of the pipe or by the time limit are dropped, so the caller gets a whole number or an
    // empty string.
    std::string number;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 100 ms lets the time limit be checked while the server is still
        // silent.
        if (poll(&p, 1, 100) <= 0)
            continue;
        char c = 0;
        // A read of 0 bytes means that the last write end is closed, as when the server ended
        // before giving its number.
        if (read(fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return number;
        number += c;
    }
    return {};
}

// ---- knowing that the program has taken the input in ----
//
// After its input the driver sends a client message to a window of the program's own X
// connection. The server delivers events to a client in order, so once the program's event
// filter has seen the message every event the input caused has reached the program.

std::atomic<unsigned long> g_sent{0};
std::atomic<unsigned long> g_seen{0};
// Made on the script's connection and compared in the GUI thread's filter. Atoms belong to the
// server, so the number is the same on both connections.
std::atomic<unsigned long> g_syncAtom{0};
// Not atomic: Run sets it before it starts the script's thread, and starting a thread orders that
// write before the script's reads.
unsigned long g_syncWindow = 0;

class SyncFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        // The cast below holds only for events of the xcb platform.
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The server sets the top bit of events sent with XSendEvent. A client message, type 33,
        // arrives as 161, and the mask brings it back to 33.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->type != g_syncAtom.load() || client->window != g_syncWindow)
            return false;
        // This word is the serial that Settle put in; storing it ends the wait there.
        g_seen.store(client->data.data32[0]);
        return true;
    }
};

QWindow* g_syncWindowObject = nullptr;
SyncFilter* g_syncFilter = nullptr;

// Run as the application object goes, while its windows can still be closed.
void DropSyncWindow()
{
    delete g_syncFilter;  // leaves the event dispatcher's filters
    g_syncFilter = nullptr;
    delete g_syncWindowObject;
    g_syncWindowObject = nullptr;
    // Zero makes EnsureSyncWindow build a new window and filter if another application object
    // follows.
    g_syncWindow = 0;
}

// Made on the GUI thread before the first script runs; lives as long as the application.
void EnsureSyncWindow()
{
    // Run comes here each time; a second filter or post routine would be left over from the first.
    if (g_syncWindow)
        return;
    g_syncWindowObject = new QWindow;
    g_syncWindowObject->setObjectName(QStringLiteral("realinput-sync"));
    // Makes the native window without showing it, so it has an id to send to but never covers
    // anything or takes the focus.
    g_syncWindowObject->create();
    g_syncWindow = g_syncWindowObject->winId();
    g_syncFilter = new SyncFilter;
    qApp->installNativeEventFilter(g_syncFilter);
    qAddPostRoutine(DropSyncWindow);
}


unsigned long ModifierKeysym(Qt::KeyboardModifier modifier)
{
    switch (modifier) {
    case Qt::ShiftModifier:
        return XK_Shift_L;
    case Qt::ControlModifier:
        return XK_Control_L;
    case Qt::AltModifier:
        return XK_Alt_L;
    case Qt::MetaModifier:
        return XK_Super_L;
    default:
        return 0;
    }
}

// Pressing and releasing walk the same list, so what PressModifiers puts down ReleaseModifiers
// lifts.
constexpr Qt::KeyboardModifier kModifiers[] = {Qt::ControlModifier, Qt::ShiftModifier, Qt::AltModifier,
                                                Qt::MetaModifier};

}  // namespace

// ---- XServer ----

XServer::~XServer()
{
    // The wait collects the child, so no dead process entry stays behind, and it returns only when
    // the server has ended.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

// The server picks a free display number itself and writes it to the pipe, so test processes can
// run side by side. On success DISPLAY names the new server for Qt and for each Driver; a null
// result leaves DISPLAY as it was.
std::unique_ptr<XServer> XServer::Start(int width, int height)
{
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    // Both strings are built before the fork, so the child needs no memory of its own before exec.
    // A width of 1280 and a height of 800 give "1280x800x24", the last part being the colour
    // depth.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t pid = fork();
    if (pid < 0)
        return nullptr;
    if (pid == 0) {
        close(fds[0]);
        // Covers a test process that dies without running the destructor, as after the abort calls
        // in Run and OnGui.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        // The pipe's write end stays open across exec for -displayfd. With -noreset the server
        // keeps its state when its last client leaves, as drivers come and go.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", "+extension", "XTEST", static_cast<char*>(nullptr));
        // Reached only when exec fails. It leaves without running the exit handlers copied from
        // the parent, and the closing pipe tells the parent that no number will come.
        _exit(127);
    }
    // While the parent held this end open, the read would not report the end of the pipe, and a
    // server that failed would cost the whole time limit.
    close(fds[1]);
    auto server = std::unique_ptr<XServer>(new XServer);
    server->pid_ = pid;
    const std::string number = ReadDisplayNumber(fds[0], 20000);
    close(fds[0]);
    if (number.empty())
        return nullptr;  // the destructor stops what was started
    server->display_ = QStringLiteral(":") + QString::fromStdString(number);
    setenv("DISPLAY", server->display_.toUtf8().constData(), 1);
    return server;
}

// Null means either that only a listing was wanted or that the server failed; the caller tells
// them apart by listOnly. The server runs as long as the returned object lives, so it has to
// outlast the application.
std::unique_ptr<XServer> PrepareProcess(bool listOnly, int screenWidth, int screenHeight)
{
    if (listOnly) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return nullptr;
    }
    auto server = XServer::Start(screenWidth, screenHeight);
    if (!server) {
        std::fprintf(stderr, "Xvfb could not be started (is the xvfb package installed?)\n");
        return nullptr;
    }
    // Other test programs draw offscreen; these use the X server.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Keeps toolkit code from finding a Wayland session of the machine.
    unsetenv("WAYLAND_DISPLAY");
    // No session bus of the machine: an address that fails at once. Without one the bus
    // library tries to start a bus for the new display, and leaks when it cannot.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
    return server;
}

// ---- Driver ----

struct Driver::Connection {
    // Null when there is no connection or no XTest; Run checks it before it calls the script.
    Display* display = nullptr;
    // Filled by Press and emptied by Release for the sake of ReleaseHeld. Clicks and wheel turns
    // send both halves at once and are not entered.
    std::set<int> buttons;            // held down
    std::set<unsigned long> keys;     // held down
};

Driver::Driver() : x_(std::make_unique<Connection>())
{
    // A null name stands for DISPLAY. The connection is apart from Qt's and used by the script's
    // thread.
    x_->display = XOpenDisplay(nullptr);
    if (!x_->display)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(x_->display, &event, &error, &major, &minor)) {
        XCloseDisplay(x_->display);
        x_->display = nullptr;
        return;
    }
    // False has the server create the atom if it does not exist yet; later drivers then get the
    // same number.
    g_syncAtom.store(XInternAtom(x_->display, "ZU_REALINPUT_SYNC", False));
}

Driver::~Driver()
{
    if (x_->display)
        XCloseDisplay(x_->display);
}

void Driver::Run(const std::function<void(Driver&)>& script, int timeoutMs)
{
    EnsureSyncWindow();
    std::atomic<bool> done{false};
    std::thread runner([&] {
        {
            // The inner block ends before done is set: ReleaseHeld settles, which needs the GUI
            // loop still running. Releasing matters when a failed assertion leaves the script
            // early, as a button or key still down would carry over into the next script.
            Driver driver;
            if (driver.x_->display)
                script(driver);
            else
                ADD_FAILURE() << "no connection to the X server with XTest";
            if (driver.x_->display)
                driver.ReleaseHeld();
        }
        done = true;
    });
    // Runs until the script is over; then whatever it left open (popups, modal dialogs,
    // whose loops run inside this one) is closed until this loop is back on top.
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    // The timer also fires inside the loops of modal dialogs and menus, so the end of the script
    // and the time limit are noticed there too.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!done) {
            // A stuck thread cannot be stopped from outside, and joining it would hang, so the
            // whole process ends.
            if (clock.elapsed() > timeoutMs) {
                std::fprintf(stderr, "realinput: the script did not end within %d ms\n", timeoutMs);
                std::fflush(stderr);
                std::abort();
            }
            return;
        }
        // Each tick closes one widget, a popup before the dialog beneath it.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        else if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
        // This only marks the outer loop as finished. While a dialog's loop runs inside it, exec
        // cannot return, and further ticks go on closing.
        loop.quit();
    });
    poll.start();
    loop.exec();
    poll.stop();
    runner.join();
    QCoreApplication::processEvents();
}

void Driver::OnGui(const std::function<void()>& f)
{
    // The posted function refers to this promise and to f on the waiting thread's stack, so this
    // call may not return before it has run. The GUI thread has to be free to run it: call this
    // from the script's thread.
    std::promise<void> finished;
    std::future<void> result = finished.get_future();
    // Through the program's relay, whose queue the thread checker sees ordered.
    KitRelay::Global().Post([&] {
        f();
        finished.set_value();
    });
    // Ends the process instead of returning, because the relay could still run the function after
    // its references were gone.
    if (result.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
        std::fprintf(stderr, "realinput: the GUI thread did not answer within 90 s\n");
        std::fflush(stderr);
        std::abort();
    }
}

// Waits until the server has processed the requests, not just until they are sent.
void Driver::Flush() { XSync(x_->display, False); }

void Driver::Settle()
{
    Flush();
    // The count goes on across drivers, as g_seen does. Starting again at 1 would let an old,
    // higher g_seen end the wait at once.
    const unsigned long serial = ++g_sent;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = g_syncWindow;
    event.xclient.message_type = g_syncAtom.load();
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(serial);
    // With an empty event mask the message goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(x_->display, g_syncWindow, False, 0, &event);
    XSync(x_->display, False);
    QElapsedTimer clock;
    clock.start();
    while (g_seen.load() < serial) {
        // Records a failure and lets the script go on; the steps after it may then act on a
        // program that is behind.
        if (clock.elapsed() > 30000) {
            ADD_FAILURE() << "the program took no events for 30 s";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The events seen are delivered in the same round of the loop, posted events in the next.
    OnGui([] {});
    OnGui([] {});
}

void Driver::Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Settle();
}

QPoint Driver::ToScreen(QWidget* widget, QPoint local)
{
    return Gui([&] { return widget->mapToGlobal(local); });
}

void Driver::MoveTo(QPoint screen)
{
    // The -1 means the screen the pointer is on. The last argument of the XTest calls is a delay
    // in milliseconds; CurrentTime is 0, so there is none.
    XTestFakeMotionEvent(x_->display, -1, screen.x(), screen.y(), CurrentTime);
    Settle();
}

void Driver::MoveTo(QWidget* widget, QPoint local) { MoveTo(ToScreen(widget, local)); }

void Driver::MoveTo(QWidget* widget)
{
    MoveTo(Gui([&] { return widget->mapToGlobal(widget->rect().center()); }));
}

void Driver::Press(int button)
{
    XTestFakeButtonEvent(x_->display, unsigned(button), True, CurrentTime);
    x_->buttons.insert(button);
    Settle();
}

void Driver::Release(int button)
{
    XTestFakeButtonEvent(x_->display, unsigned(button), False, CurrentTime);
    x_->buttons.erase(button);
    Settle();
}

// A click's press and release reach the server together, as a hand's do: a program that is
// slow to handle the press still finds the release right behind it (a drop-down shown on the
// press keeps its list open, a release long after would pick the entry under the pointer).
void Driver::ClickAt(QPoint screen, int button, Qt::KeyboardModifiers modifiers)
{
    MoveTo(screen);
    PressModifiers(modifiers);
    XTestFakeButtonEvent(x_->display, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(x_->display, unsigned(button), False, CurrentTime);
    // Settled before the modifiers go up, so a handler that asks for the keyboard state still
    // finds them down.
    Settle();
    ReleaseModifiers(modifiers);
}

void Driver::Click(QWidget* widget, QPoint local, int button, Qt::KeyboardModifiers modifiers)
{
    ClickAt(ToScreen(widget, local), button, modifiers);
}

void Driver::Click(QWidget* widget, int button)
{
    ClickAt(Gui([&] { return widget->mapToGlobal(widget->rect().center()); }), button);
}

void Driver::DoubleClickAt(QPoint screen)
{
    MoveTo(screen);
    // All four events go out without settling between them, so a slow program cannot stretch the
    // gap beyond the double-click interval.
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(x_->display, Left, True, CurrentTime);
        XTestFakeButtonEvent(x_->display, Left, False, CurrentTime);
    }
    Settle();
}

void Driver::DoubleClick(QWidget* widget, QPoint local) { DoubleClickAt(ToScreen(widget, local)); }

void Driver::Drag(QPoint fromScreen, QPoint toScreen, int steps, Qt::KeyboardModifiers modifiers, int button)
{
    MoveTo(fromScreen);
    PressModifiers(modifiers);
    Press(button);
    // Zero or fewer steps would divide by zero or skip the movement; one step jumps straight to
    // the target.
    steps = std::max(steps, 1);
    for (int step = 1; step <= steps; ++step) {
        // Each point is worked out from the start, so rounding does not add up: from x 40 to 140
        // in 3 steps gives 73, 107 and exactly 140.
        MoveTo(fromScreen + (toScreen - fromScreen) * step / steps);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The button goes up first, so the drop still sees the modifiers.
    Release(button);
    ReleaseModifiers(modifiers);
}

void Driver::Drag(QWidget* from, QPoint fromLocal, QWidget* to, QPoint toLocal, int steps,
                  Qt::KeyboardModifiers modifiers)
{
    // Both ends are fixed before the pointer moves; a widget that shifts during the drag does not
    // change the target.
    const QPoint a = ToScreen(from, fromLocal);
    const QPoint b = ToScreen(to, toLocal);
    Drag(a, b, steps, modifiers);
}

void Driver::Wheel(int clicks)
{
    // X reports the wheel as buttons, 4 for up and 5 for down: -3 clicks press button 5 three
    // times, and 0 does nothing.
    const unsigned button = clicks > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(clicks); ++i) {
        XTestFakeButtonEvent(x_->display, button, True, CurrentTime);
        XTestFakeButtonEvent(x_->display, button, False, CurrentTime);
        Settle();
    }
}

void Driver::Wheel(QWidget* widget, QPoint local, int clicks)
{
    MoveTo(widget, local);
    Wheel(clicks);
}

void Driver::KeyDown(unsigned long keysym)
{
    // Only the key is looked up, not the level the symbol is on. A capital letter needs Shift from
    // the caller, which Type works out.
    const KeyCode code = XKeysymToKeycode(x_->display, keysym);
    if (code == 0) {
        ADD_FAILURE() << "no key for keysym " << keysym;
        return;
    }
    XTestFakeKeyEvent(x_->display, code, True, CurrentTime);
    x_->keys.insert(keysym);
    Settle();
}

void Driver::KeyUp(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(x_->display, keysym);
    // KeyDown has already reported a symbol without a key.
    if (code == 0)
        return;
    XTestFakeKeyEvent(x_->display, code, False, CurrentTime);
    x_->keys.erase(keysym);
    Settle();
}

void Driver::Key(unsigned long keysym, Qt::KeyboardModifiers modifiers)
{
    PressModifiers(modifiers);
    KeyDown(keysym);
    KeyUp(keysym);
    ReleaseModifiers(modifiers);
}

KeyCode Driver::KeyFor(unsigned long keysym)
{
    if (const KeyCode code = XKeysymToKeycode(x_->display, keysym))
        return code;
    // No key of the keyboard types it (a full-width digit, say): a key without symbols
    // is given it, as a keyboard of that script would have it.
    int first = 0, last = 0;
    XDisplayKeycodes(x_->display, &first, &last);
    int perCode = 0;
    // The table holds perCode symbols for each key in turn: with first 8 and perCode 7, those of
    // key 10 start at index 14.
    KeySym* map = XGetKeyboardMapping(x_->display, static_cast<KeyCode>(first), last - first + 1, &perCode);
    if (!map)
        return 0;
    // Zero can stand for none found, since X keycodes start at 8.
    KeyCode spare = 0;
    for (int code = last; code >= first && spare == 0; --code) {
        const KeySym* symbols = map + (code - first) * perCode;
        if (std::all_of(symbols, symbols + perCode, [](KeySym s) { return s == NoSymbol; }))
            spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    if (spare == 0)
        return 0;
    KeySym symbol = keysym;
    XChangeKeyboardMapping(x_->display, spare, 1, &symbol, 1);
    XSync(x_->display, False);
    Settle();  // the program has the new keyboard map
    return XKeysymToKeycode(x_->display, keysym);
}

void Driver::Type(const QString& text)
{
    // The letter a goes out as 0x61 and the full-width five, U+FF15, as 0x0100FF15; a newline
    // becomes the Return key.
    for (const QChar c : text) {
        // Latin-1 keysyms are the characters' codes; others are 0x01000000 plus the code.
        const unsigned long keysym =
            c == QLatin1Char('\n') ? XK_Return : c.unicode() < 0x100 ? c.unicode() : 0x01000000UL | c.unicode();
        const KeyCode code = KeyFor(keysym);
        if (code == 0) {
            ADD_FAILURE() << "no key types " << QString(c).toStdString();
            continue;
        }
        // The second level of the key needs Shift.
        const bool shifted = XkbKeycodeToKeysym(x_->display, code, 0, 0) != keysym &&
                             XkbKeycodeToKeysym(x_->display, code, 0, 1) == keysym;
        // For A, the key's first level is a and its second A, so Shift is added; for a the first
        // level already fits.
        Key(keysym, shifted ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

void Driver::SelectAllAndType(const QString& text)
{
    // Works on whatever has the focus, which has to treat Ctrl+A as select all. An empty text
    // leaves the selection in place.
    Key(XK_a, Qt::ControlModifier);
    Type(text);
}

void Driver::PressModifiers(Qt::KeyboardModifiers modifiers)
{
    for (Qt::KeyboardModifier m : kModifiers)
        if (modifiers & m)
            KeyDown(ModifierKeysym(m));
}

void Driver::ReleaseModifiers(Qt::KeyboardModifiers modifiers)
{
    for (Qt::KeyboardModifier m : kModifiers)
        if (modifiers & m)
            KeyUp(ModifierKeysym(m));
}

void Driver::ReleaseHeld()
{
    for (int button : std::set<int>(x_->buttons))
        XTestFakeButtonEvent(x_->display, unsigned(button), False, CurrentTime);
    for (unsigned long keysym : std::set<unsigned long>(x_->keys))
        XTestFakeKeyEvent(x_->display, XKeysymToKeycode(x_->display, keysym), False, CurrentTime);
    x_->buttons.clear();
    x_->keys.clear();
    Settle();
}

// The condition runs on the GUI thread, so it may read widgets directly but must not call Driver
// functions that wait for that thread. It is tried at least once, even with a limit of 0. Running
// out of time returns false without recording a failure; that is left to the caller.
bool Driver::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (Gui(condition))
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QWidget* Driver::WaitForModal(int timeoutMs)
{
    QWidget* found = nullptr;
    WaitUntil(
        [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Until the window is exposed, a click could land on what lies beneath it.
            if (!modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed())
                return false;
            // Activation takes a round trip through the server, so it is asked for here and
            // checked on the next try.
            if (!modal->isActiveWindow()) {
                modal->activateWindow();
                return false;
            }
            found = modal;
            return true;
        },
        timeoutMs);
    if (found)
        Settle();
    return found;
}

bool Driver::WaitForNoModal(int timeoutMs)
{
    return WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }, timeoutMs);
}

QWidget* Driver::WaitForPopup(int timeoutMs)
{
    QWidget* found = nullptr;
    WaitUntil(
        [&] {
            QWidget* popup = QApplication::activePopupWidget();
            // Unlike a dialog, a popup is not required to be the active window, as Qt popups take
            // input by a grab.
            if (popup && popup->isVisible() && popup->windowHandle() && popup->windowHandle()->isExposed())
                found = popup;
            return found != nullptr;
        },
        timeoutMs);
    if (found)
        Settle();
    return found;
}

bool Driver::WaitForActive(QWidget* window, int timeoutMs)
{
    // Only waits; ActivateWindow also asks for the focus.
    return WaitUntil([&] { return window->isActiveWindow(); }, timeoutMs);
}

bool Driver::WaitForExposed(QWidget* window, int timeoutMs)
{
    // The window handle is null until the widget has a native window.
    return WaitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, timeoutMs);
}

bool Driver::ActivateWindow(QWidget* window)
{
    Gui([&] {
        window->raise();
        window->activateWindow();
    });
    const bool active = WaitUntil(
        [&] {
            if (window->isActiveWindow())
                return true;
            // Asked again on each try, because a request made too early may come to nothing.
            window->activateWindow();
            return false;
        },
        10000);
    Settle();
    return active;
}

QImage Driver::Screen()
{
    Settle();
    // Window 0 is the whole screen as the server shows it, popups and overlapping windows
    // included.
    return Gui([] { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); });
}

QImage Driver::Screen(QWidget* widget)
{
    Settle();
    return Gui([&] {
        const QPoint at = widget->mapToGlobal(QPoint(0, 0));
        // Cut out of the screen, not drawn by the widget, so anything lying over the widget is in
        // the picture too.
        return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
    });
}

bool Driver::SavePicture(const QImage& image, const QString& fileName)
{
    return KeepTestPicture(image, fileName);
}

}  // namespace realinput
