#pragma once
#include <QObject>
#include <functional>
#include <map>

class QTimer;

// Timers by id and period, each calling the one handler with its id (a window's timers).
class KitTimers : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int id)>;

    explicit KitTimers(Handler handler, QObject* parent = nullptr);

    void Start(int id, int periodMs);  // a running timer restarts with the new period
    void Stop(int id);
    void StopAll();
    bool IsActive(int id) const;
    int Period(int id) const;  // -1 when the timer does not run

private:
    Handler handler_;
    std::map<int, QTimer*> timers_;
};
