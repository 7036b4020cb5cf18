#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// Looks at the USB HID devices present at a fixed period and says when the set changed
// (a device was plugged in or pulled out): our stand-in for the system's device-change
// broadcast. The list comes from /sys/class/hidraw unless a test gives its own.
class KitDeviceWatcher : public QObject {
    Q_OBJECT
public:
    using Lister = std::function<QStringList()>;
    static constexpr int kPeriodMs = 1000;

    explicit KitDeviceWatcher(QObject* parent = nullptr, Lister lister = {});

    void Start(int periodMs = kPeriodMs);
    void Stop();
    // Takes one look; emits DevicesChanged when the set differs from the last look.
    void Poll();
    // The HID devices present now: one name per device node.
    static QStringList PresentHidDevices();

signals:
    void DevicesChanged();

private:
    Lister lister_;
    QStringList last_;
    QTimer* timer_;
};
