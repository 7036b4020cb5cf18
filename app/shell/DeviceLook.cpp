#include "shell/DeviceLook.h"

#include "ResultCodes.h"
#include "ZuSocket.h"
#include "client/UIDataServer.h"
#include "kit/KitRelay.h"
#include "output/links/DevicePorts.h"
#include "output/links/NetDiscovery.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int kAnswerWaitMs = 1000;  // how long the discovery answers are waited for
constexpr int kSliceMs = 100;        // a stop is looked at this often while waiting
constexpr int kAnswerBytes = 256;

// The engine's exchange with the chosen controller: true when it answered. Not while
// played frames go to the controller: the question would hold them back, and the engine
// watches the controller behind the frames itself.
bool AskChosen(UIDataServer& facade)
{
    if (facade.LiveOutputFlowing())
        return false;
    return facade.Send("DmxQControllerQueryDeviceInfo", "{}", [](EventData*) {}) == zu::kOk;
}

}  // namespace

DeviceLook::DeviceLook(UIDataServer& facade, std::function<void(bool reached)> reached, QObject* parent)
    : QObject(parent), facade_(facade), reached_(std::move(reached)), scan_(&DeviceLook::Discover)
{
    connect(&timer_, &QTimer::timeout, this, &DeviceLook::Tick);
}

DeviceLook::~DeviceLook()
{
    Stop();
    if (run_)
        run_->owner = nullptr;
    Release();
}

void DeviceLook::Start(int periodMs) { Begin(periodMs, false); }

void DeviceLook::Watch(int periodMs) { Begin(periodMs, true); }

void DeviceLook::Begin(int periodMs, bool watch)
{
    if (watch != watching_ && run_)
        run_->stop = true;  // what the other kind finds no longer counts
    if (!timer_.isActive() || timer_.interval() != periodMs || watch != watching_)
        timer_.start(periodMs);
    watching_ = watch;
}

void DeviceLook::Stop()
{
    timer_.stop();
    if (run_)
        run_->stop = true;
}

bool DeviceLook::Running() const { return run_ && !run_->ended; }

void DeviceLook::Release()
{
    if (!worker_.joinable())
        return;
    if (run_ && run_->ended)
        worker_.join();
    else
        facade_.JoinAtEnd(std::move(worker_));  // still in the engine: nobody waits for it here
}

void DeviceLook::Tick()
{
    // One at a time, and none beside a transfer, whose link it would share.
    if (Running() || (facade_.deviceTask && facade_.deviceTask->running) || facade_.engine == nullptr)
        return;
    const std::string chosen = facade_.chosenNetworkDevice;
    if (watching_ && chosen.empty())
        return;
    Release();
    auto run = std::make_shared<Run>();
    run->owner = this;
    run_ = run;
    const unsigned choices = facade_.NetworkChoices();
    // The thread gets what it uses; it never touches this object, which may go first.
    worker_ = std::thread([run, chosen, choices, watch = watching_, scan = scan_, &facade = facade_] {
        if (watch)
            Probe(facade, scan, run, chosen);
        else
            Search(facade, scan, run, chosen, choices);
        RetakePort(facade, run, chosen, choices);
        run->ended = true;
    });
}

void DeviceLook::Search(UIDataServer& facade, const Scan& scan, const std::shared_ptr<Run>& run,
                        const std::string& chosen, unsigned choices)
{
    // The chosen controller is asked alone; without one, the whole network.
    std::vector<std::string> targets;
    if (chosen.empty())
        NetDiscovery::DiscoveryTargets(&targets);
    else
        targets.push_back(chosen);
    if (targets.empty())
        return;
    const std::string found = scan(targets, [&run] { return run->stop.load(); });
    if (found.empty() || run->stop || (!chosen.empty() && found != chosen))
        return;
    if (!chosen.empty()) {
        // Chosen already: the engine's link to it is used again.
        if (AskChosen(facade))
            Tell(run, chosen, false, choices);
        return;
    }
    // The first that answered, unless the user chose one meanwhile.
    if (facade.SelectUnlessChosen(found, choices))
        Tell(run, found, true, choices);
}

void DeviceLook::Probe(UIDataServer& facade, const Scan& scan, const std::shared_ptr<Run>& run,
                       const std::string& chosen)
{
    if (scan({chosen}, [&run] { return run->stop.load(); }) == chosen || run->stop)
        return;
    // Silent: the engine's own exchange decides, and its link watch tells the windows
    // when it finds the controller gone.
    AskChosen(facade);
}

void DeviceLook::RetakePort(UIDataServer& facade, const std::shared_ptr<Run>& run, const std::string& chosen,
                            unsigned choices)
{
    const int wanted = facade.udpPortTaken;
    if (wanted == 0 || chosen.empty() || run->stop)
        return;
    // Whether the other program has let the port go: a socket of ours can have it now.
    {
        ZuSocket probe;
        probe.init();
        if (!probe.Create(2, 2, 17, -1) || !probe.Bind(static_cast<unsigned short>(wanted), nullptr))
            return;
    }
    // Selected anew, the engine binds the port it asks for; the facade learns what it got.
    facade.SelectUnlessChosen(chosen, choices);
    KitRelay::Global().Post([run, &facade] {
        if (run->owner != nullptr)
            facade.TellControllerChanged();
    });
}

void DeviceLook::Tell(const std::shared_ptr<Run>& run, const std::string& address, bool selected, unsigned choices)
{
    KitRelay::Global().Post([run, address, selected, choices] {
        if (DeviceLook* owner = run->owner)
            owner->Reached(run, address, selected, choices);
    });
}

void DeviceLook::Reached(const std::shared_ptr<Run>& run, const std::string& address, bool selected, unsigned choices)
{
    if (run->stop)
        return;
    if (selected && !facade_.TakeSelectedDevice(address, choices))
        return;  // chosen meanwhile: that one stays
    if (reached_)
        reached_(true);
}

std::string DeviceLook::Discover(const std::vector<std::string>& targets, const std::function<bool()>& stop)
{
    ZuSocket socket;
    socket.init();
    if (targets.empty() || !socket.Create(2, 2, 17, -1))
        return {};
    socket.SetBroadcast();
    const std::vector<uint8_t> request = NetDiscovery::Request();
    for (const std::string& target : targets)
        socket.send_to(reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), target,
                       DevicePorts::Udp());
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
    char datagram[kAnswerBytes];
    while (!(stop && stop())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            break;
        if (!socket.WaitReadable(static_cast<int>(std::min<long long>(left, kSliceMs))))
            continue;
        std::string from;
        int port = 0;
        // Any answer counts, as in the engine's scan: its content is not looked at.
        if (socket.recv_from_with_timeout(datagram, kAnswerBytes, from, port, 0) >= 0)
            return from;
    }
    return {};
}
