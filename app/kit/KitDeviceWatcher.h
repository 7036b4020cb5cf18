#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// Looks at the USB HID devices present at a fixed period and says when the set changed
// (a device was plugged in or pulled out): our stand-in for the system's device-change
// broadcast. The list comes from the hidraw class folder (/sys/class/hidraw, or another
// root given with SetRoot) unless a test gives a lister of its own.
class KitDeviceWatcher : public QObject {
    Q_OBJECT
public:
    using Lister = std::function<QStringList()>;
    static constexpr int kPeriodMs = 1000;
    static constexpr const char* kHidrawRoot = "/sys/class/hidraw";

    explicit KitDeviceWatcher(QObject* parent = nullptr, Lister lister = {});

    // Looks at the device nodes under this folder from now on; what is there now is the
    // starting set (no change is reported for it).
    void SetRoot(const QString& root);

    void Start(int periodMs = kPeriodMs);
    void Stop();
    // Takes one look; emits DevicesChanged when the set differs from the last look.
    void Poll();
    // The HID devices present now under the root: one name per device node.
    static QStringList PresentHidDevices(const QString& root = QString::fromLatin1(kHidrawRoot));

signals:
    void DevicesChanged();

private:
    Lister lister_;
    QStringList last_;
    QTimer* timer_;
};
