#include "shell/DeviceLook.h"

#include "ResultCodes.h"
#include "client/UIDataServer.h"

#include <QMetaObject>

#include <algorithm>
#include <vector>

DeviceLook::DeviceLook(UIDataServer& facade, std::function<void(bool reached)> reached, QObject* parent)
    : QObject(parent), facade_(facade), reached_(std::move(reached))
{
    connect(&timer_, &QTimer::timeout, this, &DeviceLook::Look);
}

DeviceLook::~DeviceLook()
{
    timer_.stop();
    if (worker_.joinable())
        worker_.join();
}

void DeviceLook::Start(int periodMs)
{
    if (!timer_.isActive() || timer_.interval() != periodMs)
        timer_.start(periodMs);
}

void DeviceLook::Stop() { timer_.stop(); }

void DeviceLook::Look()
{
    // One look at a time, and none beside a transfer, whose link it would share.
    if (busy_ || (facade_.deviceTask && facade_.deviceTask->running) || facade_.engine == nullptr)
        return;
    if (worker_.joinable())
        worker_.join();  // the last look has ended: busy_ is clear
    busy_ = true;
    const std::string chosen = facade_.chosenNetworkDevice;
    worker_ = std::thread([this, chosen] {
        std::vector<std::string> usb, network;
        facade_.ScanConnectedDevice(usb, network);
        // The controller chosen when it answers, else the first one when none was chosen.
        std::string address;
        if (std::find(network.begin(), network.end(), chosen) != network.end())
            address = chosen;
        else if (chosen.empty() && !network.empty())
            address = network.front();
        const bool reached = !address.empty() && Reach(address, chosen);
        // This object outlives the thread (its destructor joins it).
        QMetaObject::invokeMethod(
            this, [this, reached, address, usb, network] { Reached(reached ? address : std::string(), usb, network); },
            Qt::QueuedConnection);
        busy_ = false;
    });
}

bool DeviceLook::Reach(const std::string& address, const std::string& chosen)
{
    if (address != chosen)
        return facade_.SelectNetworkDevice(address);
    // Chosen already: the engine's link to it is used again.
    return facade_.Send("DmxQControllerQueryDeviceInfo", "{}", [](EventData*) {}) == zu::kOk;
}

void DeviceLook::Reached(const std::string& address, const std::vector<std::string>& usb,
                         const std::vector<std::string>& network)
{
    if (address.empty())
        return;
    facade_.SetScannedDevices(usb, network);
    facade_.chosenNetworkDevice = address;
    if (reached_)
        reached_(true);
}
