#include "kit/KitRelay.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

struct KitRelay::State {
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
    {
        std::lock_guard<std::mutex> hold(state->lock);
        if (state->closed)
            return false;
        state->pending.push_back(call);
    }
    state->changed.notify_all();  // a GUI thread in WaitUntil takes it from here
    std::weak_ptr<State> weak = state;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto state = weak.lock())
                state->RunPending();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> hold(state->lock);
    state->changed.wait(hold, [&] { return call->done; });
    if (call->error)
        std::rethrow_exception(call->error);
    return call->ran;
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
