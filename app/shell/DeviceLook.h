#pragma once

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class UIDataServer;

// The network controller's search and watch, each now and then on a thread of its own
// (one at a time, none beside a device task).
//
// Search (Start), while the controller does not answer: the network is asked who is there
// (the chosen controller's address alone when one is chosen), and when a controller
// answers, the one chosen (or, when none is chosen, the first that answers) is reached
// through the engine. A controller chosen meanwhile is never replaced: the engine then
// keeps that one. `reached` runs on the GUI thread once a controller was reached.
//
// Watch (Watch), while the chosen controller counts as there: it is asked whether it is
// there; when it stays silent, a command of the engine to it finds it gone, and the
// engine's link watch tells the windows. While played frames go to the controller the
// engine is not asked (its question would hold them back): it watches the controller
// behind the frames itself and tells the windows the same way.
//
// Either, while another program holds the UDP port the engine asked for, looks whether the
// port is free again; then the chosen controller is selected anew, so that the engine speaks
// from that port, and the windows are told (ControllerChanged).
//
// Stop ends either at once: the thread ends within a wait's slice (100 ms) unless it is in
// an engine command, and what it finds from then on is dropped. Neither ever waits on the
// GUI thread.
class DeviceLook : public QObject {
    Q_OBJECT
public:
    // The address of the first controller that answers the discovery request sent to the
    // targets; empty when none answered or once `stop` said so. Runs on the look's thread.
    using Scan = std::function<std::string(const std::vector<std::string>& targets, const std::function<bool()>& stop)>;

    DeviceLook(UIDataServer& facade, std::function<void(bool reached)> reached, QObject* parent = nullptr);
    ~DeviceLook() override;  // stops; a thread still in the engine is left to the facade

    // Searches every `periodMs` from now on (the first search after one period).
    void Start(int periodMs);
    // Watches the chosen controller every `periodMs` from now on.
    void Watch(int periodMs);
    void Stop();
    // A search or watch is due now and then.
    bool Active() const { return timer_.isActive(); }
    bool Searching() const { return Active() && !watching_; }
    // A thread of a search or watch has not ended yet.
    bool Running() const;
    // Replaces the discovery exchange (tests).
    void SetScan(Scan scan) { scan_ = std::move(scan); }

    // The discovery exchange over UDP: the request to each target, then the first answer
    // within a second, waited for in slices of 100 ms.
    static std::string Discover(const std::vector<std::string>& targets, const std::function<bool()>& stop);

private:
    // What one look's thread shares with this object.
    struct Run {
        std::atomic<bool> stop{false};
        std::atomic<bool> ended{false};
        DeviceLook* owner = nullptr;  // null once the object has gone; GUI thread only
    };
    void Begin(int periodMs, bool watch);
    void Tick();
    // The thread bodies: they use the facade (which outlives them) and never this object.
    static void Search(UIDataServer& facade, const Scan& scan, const std::shared_ptr<Run>& run,
                       const std::string& chosen, unsigned choices);
    static void Probe(UIDataServer& facade, const Scan& scan, const std::shared_ptr<Run>& run,
                      const std::string& chosen);
    static void RetakePort(UIDataServer& facade, const std::shared_ptr<Run>& run, const std::string& chosen,
                           unsigned choices);
    // Hands the finding to the object on the GUI thread, if it is still there then.
    static void Tell(const std::shared_ptr<Run>& run, const std::string& address, bool selected, unsigned choices);
    // Lets go of the last look's thread: joined when it has ended, else left to the facade.
    void Release();
    void Reached(const std::shared_ptr<Run>& run, const std::string& address, bool selected, unsigned choices);

    UIDataServer& facade_;
    std::function<void(bool)> reached_;
    QTimer timer_;
    bool watching_ = false;
    Scan scan_;
    std::shared_ptr<Run> run_;
    std::thread worker_;
};
