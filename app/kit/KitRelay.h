#pragma once
#include <functional>
#include <memory>

// Runs calls on the GUI thread for other threads, in the order they came: Send waits until
// its call has run (in place of a window message sent from another thread), Post returns at
// once. Called on the GUI thread, a call runs directly. A GUI thread that must wait for a
// sending thread waits through WaitUntil, which runs the pending calls of this relay (and
// only those) meanwhile, so neither side can block the other.
class KitRelay {
public:
    KitRelay();
    ~KitRelay();
    KitRelay(const KitRelay&) = delete;
    KitRelay& operator=(const KitRelay&) = delete;

    // Runs fn on the GUI thread and returns once it has run; an exception it throws comes
    // back to the caller. False when the relay is closed and nothing ran.
    bool Send(std::function<void()> fn);
    // Queues fn behind the relay's pending calls and returns without waiting; on the GUI
    // thread the pending calls and then fn run directly. What fn throws is dropped. False
    // when the relay is closed and fn will not run.
    bool Post(std::function<void()> fn);
    // Post for a call that only supersedes the one before it (the latest value of
    // something): while the call queued last is still waiting and came from PostLatest
    // too, fn takes its place, so that a GUI thread that falls behind runs only the latest.
    bool PostLatest(std::function<void()> fn);

    // On the GUI thread: returns when done() holds, running the relay's calls until then,
    // and once more after it held: every call queued before done() held has run.
    void WaitUntil(const std::function<bool()>& done);
    void Wake();  // tells a WaitUntil to look at done() again

    // A closed relay turns every call away (pending ones too, their senders are released).
    void Close();
    void Open();
    bool IsClosed() const;

    static bool IsGuiThread();
    static KitRelay& Global();  // the relay behind SendToGui

private:
    struct State;
    bool PostCall(std::function<void()> fn, bool latest);
    std::shared_ptr<State> state_;
};
