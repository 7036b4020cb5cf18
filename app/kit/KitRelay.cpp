#include "kit/KitRelay.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

struct KitRelay::State : std::enable_shared_from_this<KitRelay::State> {
    struct Call {
        std::function<void()> fn;
        bool latest = false;  // from PostLatest: the next such call may take its place
        bool done = false;
        bool ran = false;
        std::exception_ptr error;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> pending;
    bool closed = false;
    bool woken = false;
    // A take-up is on its way to the GUI thread: one event runs every call queued before
    // it, so a busy sender does not fill Qt's event queue with events of its own.
    bool scheduled = false;

    // Appends the call (or puts a latest call in place of the waiting one before it) and
    // has the GUI thread take it up; false when the relay is closed.
    bool Queue(const std::shared_ptr<Call>& call);

    // Runs the calls queued before it started, not those that come meanwhile: a sender
    // faster than the GUI thread must not keep it from its other events.
    void RunPending()
    {
        size_t left = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            left = pending.size();
        }
        for (; left > 0; --left) {
            std::shared_ptr<Call> call;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (pending.empty())
                    return;
                call = pending.front();
                pending.pop_front();
            }
            bool ran = false;
            std::exception_ptr error;
            try {
                call->fn();
                ran = true;
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                call->ran = ran;
                call->error = error;
                call->done = true;
            }
            changed.notify_all();
        }
    }
};

namespace {
// Qt hands a queued call to the GUI thread under locks of its own that the thread checker
// cannot see; posting and taking up our calls under this lock as well makes the hand-over
// (the call's captured state, Qt's event list) visibly ordered.
std::mutex handover;
}  // namespace

bool KitRelay::State::Queue(const std::shared_ptr<Call>& call)
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (closed)
            return false;
        if (call->latest && !pending.empty() && pending.back()->latest) {
            pending.back()->fn = std::move(call->fn);  // still waiting: nobody runs it now
            return true;
        }
        pending.push_back(call);
        if (scheduled) {
            changed.notify_all();
            return true;
        }
        scheduled = true;
    }
    changed.notify_all();  // a GUI thread in WaitUntil takes it from here
    std::lock_guard<std::mutex> post(handover);
    std::weak_ptr<State> weak = shared_from_this();
    const bool posted = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            std::shared_ptr<State> state;
            {
                std::lock_guard<std::mutex> take(handover);
                state = weak.lock();
            }
            if (!state)
                return;
            {
                // A call queued from here on schedules a take-up of its own.
                std::lock_guard<std::mutex> hold(state->lock);
                state->scheduled = false;
            }
            state->RunPending();
        },
        Qt::QueuedConnection);
    if (!posted) {
        // No take-up is coming: the next call tries again.
        std::lock_guard<std::mutex> hold(lock);
        scheduled = false;
    }
    return true;
}

KitRelay::KitRelay() : state_(std::make_shared<State>()) {}

KitRelay::~KitRelay() { Close(); }

bool KitRelay::IsGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || app->thread() == QThread::currentThread();
}

KitRelay& KitRelay::Global()
{
    static KitRelay relay;
    return relay;
}

bool KitRelay::Send(std::function<void()> fn)
{
    if (IsClosed())
        return false;
    if (IsGuiThread()) {
        fn();
        return true;
    }
    // Our own hold on the state: the relay may go away while we wait.
    const std::shared_ptr<State> state = state_;
    auto call = std::make_shared<State::Call>();
    call->fn = std::move(fn);
    if (!state->Queue(call))
        return false;
    std::unique_lock<std::mutex> hold(state->lock);
    state->changed.wait(hold, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
    return call->ran;
}

bool KitRelay::Post(std::function<void()> fn) { return PostCall(std::move(fn), false); }

bool KitRelay::PostLatest(std::function<void()> fn) { return PostCall(std::move(fn), true); }

bool KitRelay::PostCall(std::function<void()> fn, bool latest)
{
    if (IsClosed())
        return false;
    if (IsGuiThread()) {
        state_->RunPending();
        try {
            fn();
        } catch (...) {
        }
        return true;
    }
    const std::shared_ptr<State> state = state_;
    auto call = std::make_shared<State::Call>();
    call->fn = std::move(fn);
    call->latest = latest;
    return state->Queue(call);
}

void KitRelay::WaitUntil(const std::function<bool()>& done)
{
    const bool gui = IsGuiThread();
    for (;;) {
        // Read before the run: what was queued before done() held runs in this round.
        const bool finished = done();
        if (gui)
            state_->RunPending();
        if (finished)
            return;
        std::unique_lock<std::mutex> hold(state_->lock);
        // The short period only covers a done() whose owner forgot to Wake.
        state_->changed.wait_for(hold, std::chrono::milliseconds(20),
                                 [&] { return state_->woken || (gui && !state_->pending.empty()); });
        state_->woken = false;
    }
}

void KitRelay::Wake()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->woken = true;
    }
    state_->changed.notify_all();
}

void KitRelay::Close()
{
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->closed = true;
        for (auto& call : state_->pending)
            call->done = true;
        state_->pending.clear();
    }
    state_->changed.notify_all();
}

void KitRelay::Open()
{
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->closed = false;
    state_->scheduled = false;  // a take-up lost while closed must not hold up the next
}

bool KitRelay::IsClosed() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->closed;
}
