/*
 * Keeps one QTimer per id, made on the first Start and reused after Stop, and passes each timeout
 * to the shared handler with that id.
 */
#include "kit/KitTimers.h"

#include <QTimer>

KitTimers::KitTimers(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void KitTimers::Start(int id, int periodMs)
{
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            if (handler_)
                handler_(id);
        });
    }
    // A negative period counts as 0, which fires whenever the event loop has no other events
    // waiting.
    timer->start(qMax(0, periodMs));
}

void KitTimers::Stop(int id)
{
    const auto it = timers_.find(id);
    if (it != timers_.end())
        it->second->stop();
}

void KitTimers::StopAll()
{
    for (auto& [id, timer] : timers_)
        timer->stop();
}

bool KitTimers::IsActive(int id) const
{
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

int KitTimers::Period(int id) const { return IsActive(id) ? timers_.at(id)->interval() : -1; }
