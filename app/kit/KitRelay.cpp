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
        bool done = false;
        bool ran = false;
        std::exception_ptr error;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> pending;
    bool closed = false;
    bool woken = false;

    // Appends the call and has the GUI thread take it up; false when the relay is closed.
    bool Queue(const std::shared_ptr<Call>& call);

    void RunPending()
    {
        for (;;) {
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
        pending.push_back(call);
    }
    changed.notify_all();  // a GUI thread in WaitUntil takes it from here
    std::lock_guard<std::mutex> post(handover);
    std::weak_ptr<State> weak = shared_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            std::shared_ptr<State> state;
            {
                std::lock_guard<std::mutex> take(handover);
                state = weak.lock();
            }
            if (state)
                state->RunPending();
        },
        Qt::QueuedConnection);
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

bool KitRelay::Post(std::function<void()> fn)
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
    return state->Queue(call);
}

void KitRelay::WaitUntil(const std::function<bool()>& done)
{
    const bool gui = IsGuiThread();
    for (;;) {
        if (gui)
            state_->RunPending();
        if (done())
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
}

bool KitRelay::IsClosed() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->closed;
}
