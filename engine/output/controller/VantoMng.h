#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "output/controller/LiveWatch.h"
#include "output/controller/VantoDevice.h"
#include "output/links/UDPPipe.h"

// The controllers the engine can reach: the one on USB (key "usb") or those found on
// the network (keyed by the address they answered from). Owns every record and its link.
class VantoMng {
public:
    enum Kind : int { kNone = 0, kUsb = 1, kNetwork = 2 };

    VantoMng();
    ~VantoMng();
    VantoMng(const VantoMng&) = delete;
    VantoMng& operator=(const VantoMng&) = delete;

    // Called once at the engine's creation. "usb" or "": the controller on USB;
    // "network": a discovery request to `link`; any other mode: the same with broadcast
    // allowed, so that `link` may be a broadcast address. Always 0.
    int Connect(std::string mode, const std::string& link);

    // Replaces every record. "usb" or "": the first attached controller (path unused),
    // 0; "network": the controller at `path` over TCP, 8 when none answered; any other
    // type: 1, nothing changed.
    int SetCurrentDevice(const std::string& path, std::string type);

    // Broadcast scan through the discovery link: every controller that answers within
    // kDiscoveryWaitMs gets a record with its own UDP link. 1 when an answer was not a
    // discovery answer, the send's code when the request could not go out, else 0.
    // Nothing is done (0) unless the manager is on the network.
    int ScanNetwork(std::vector<std::string>& addresses, std::vector<std::string>& uuids);

    // Directed scan of the discovery pipe's peer: a controller that answers within
    // kDirectedWaitMs gets a record with a TCP link; its identifier text, "" when none
    // answered.
    std::string ScanNetworkTcp();

    // The discovery request (the device information to address 0xFF) as an exchange that
    // gathers every answer heard within limit_ms, each with its sender.
    static vanto::Request DiscoveryRequest(int limit_ms);

    // The first record, in key order, with exactly this identifier; null when none.
    VantoDevice* FindDevice(std::string uuid);
    // The record with the smallest key; null when there is none.
    VantoDevice* FirstDevice();

    // Destroys every record, closing its link.
    void Destroy();

    // Each watch hears every change of whether the controllers answer: gone once a
    // command found its controller gone, silent once its link is there but no probe was
    // answered, reached once one reached it again. A watch keeps hearing until `ended` is
    // set; adding one never ends another.
    using LinkWatch = std::function<void(VantoDevice::Finding)>;
    void AddLinkWatch(LinkWatch watch, std::shared_ptr<const std::atomic<bool>> ended);
    // The watches registered and not ended.
    size_t LinkWatchCount();
    // What an exchange found; the watches hear it when it differs from the last finding.
    // Called from any thread that uses a link.
    void Reach(VantoDevice::Finding finding);

    // Live channel values to the device (VantoDevice::Control), with the watch going on:
    // now and then a question rides behind a frame and later frames gather its answer, so
    // that a controller that stops answering is told (silent) while the output flows, and
    // so is its return. While its questions go unanswered, a frame that reached the link
    // does not count as the controller reached. The result is Control's.
    int Live(VantoDevice& device, uint16_t start, const uint8_t* values, int count);
    // Every exchange with a controller but live output: the link is the exchange's from
    // now on, and the live watch leaves it what its questions still owe.
    void HandOver() { live_.HandOver(); }

    // On USB: whether a controller is attached now, open or not (false on the network).
    bool UsbAttached() const;
    // On USB: a new record for the first attached controller, as at connecting; a
    // controller pulled out and plugged in again needs a new handle.
    void ReopenUsb();
    // On USB: closes the controller's link; its record stays.
    void CloseUsb();

    int kind() const { return kind_; }
    const std::map<std::string, std::unique_ptr<VantoDevice>>& Controllers() const { return controllers_; }
    UDPPipe& DiscoveryPipe() { return *discovery_pipe_; }

private:
    void ConnectUsb();
    // Stores a record under `key`, replacing (and destroying) one stored there before.
    VantoDevice* Store(const std::string& key, std::unique_ptr<VantoDevice> device);
    // A datagram sent from one of this host's addresses (its own discovery request or
    // another scan's heard back), which is no controller's answer. On loopback, where a
    // controller program of this host may answer, only a discovery request or a datagram
    // from the discovery pipe's own port counts as such.
    bool FromThisHost(const std::string& from, int port, const uint8_t* bytes, int n);

    // The discovery requests and their answers go through this link over discovery_pipe_.
    UDPPipe* discovery_pipe_;
    VantoLink discovery_;
    std::map<std::string, std::unique_ptr<VantoDevice>> controllers_;
    int kind_ = kNone;
    // Nothing heard of the controllers yet: the next finding is told whatever it is.
    void ForgetFinding();

    struct Watch {
        LinkWatch hear;
        std::shared_ptr<const std::atomic<bool>> ended;
    };
    std::mutex watch_mutex_;
    std::vector<Watch> watches_;
    std::optional<VantoDevice::Finding> reached_;  // the last finding, none yet when empty
    LiveWatch live_;
    std::atomic<bool> in_live_frame_{false};  // Control runs for Live
};
