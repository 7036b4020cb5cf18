#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class UIDataServer;

// While the network controller does not answer, looks for it now and then on a thread of
// its own: the network is scanned, and when a controller answers, the one chosen (or, when
// none was found at start-up, the first that answers) is reached through the engine.
// `reached` runs on the GUI thread with whether it was.
class DeviceLook : public QObject {
    Q_OBJECT
public:
    DeviceLook(UIDataServer& facade, std::function<void(bool reached)> reached, QObject* parent = nullptr);
    ~DeviceLook() override;  // waits for a look under way

    // Looks every `periodMs` from now on (the first look after one period).
    void Start(int periodMs);
    void Stop();
    bool Active() const { return timer_.isActive(); }

private:
    void Look();
    // On the look's thread: whether the controller at the address answers through the engine.
    bool Reach(const std::string& address, const std::string& chosen);
    void Reached(const std::string& address, const std::vector<std::string>& usb,
                 const std::vector<std::string>& network);

    UIDataServer& facade_;
    std::function<void(bool)> reached_;
    QTimer timer_;
    std::thread worker_;
    std::atomic<bool> busy_{false};
};
