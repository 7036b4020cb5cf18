#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakeHidBackend.h"
#include "ResultCodes.h"
#include "SimController.h"
#include "output/controller/VantoDevice.h"
#include "output/links/HIDPipe.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"

// Sets an environment variable for as long as it lives (the old value comes back).
class EnvOverride {
public:
    EnvOverride(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    EnvOverride(const char* name, int value) : EnvOverride(name, std::to_string(value)) {}
    ~EnvOverride() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

enum class Link { kUdp, kTcp, kHid };

inline const char* LinkName(Link link) {
    switch (link) {
        case Link::kUdp: return "Udp";
        case Link::kTcp: return "Tcp";
        case Link::kHid: return "Hid";
    }
    return "";
}

// A link whose reads stand still on demand, as when the engine's process stalls: what the
// controller sends meanwhile waits on the link, and the next read after Stall(ms) first
// stands still for ms.
class StallingPipe : public IOPipe {
public:
    explicit StallingPipe(std::unique_ptr<IOPipe> inner) : inner_(std::move(inner)) {}
    void Stall(int ms) { stall_ms_.store(ms); }
    // Whether the stall asked for has been stood through.
    bool Stood() const { return stall_ms_.load() == 0; }

    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override {
        if (const int ms = stall_ms_.load(); ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            stall_ms_.store(0);
        }
        return inner_->Recv(max_length, timeout_ms, into);
    }
    int Send(uint8_t command, const uint8_t* payload, int length) override {
        inner_->address.store(address.load());
        return inner_->Send(command, payload, length);
    }
    int SendFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) override {
        inner_->address.store(address.load());
        return inner_->SendFrames(frames);
    }
    int SendLive(uint8_t command, const uint8_t* payload, int length) override {
        inner_->address.store(address.load());
        return inner_->SendLive(command, payload, length);
    }
    int ReadFailure() const override { return inner_->ReadFailure(); }
    bool Delivered() override { return inner_->Delivered(); }
    int Flush(ByteBuffer* dropped) override { return inner_->Flush(dropped); }
    std::chrono::steady_clock::time_point ArrivedAfter() const override { return inner_->ArrivedAfter(); }
    std::chrono::steady_clock::time_point ArrivedBy() const override { return inner_->ArrivedBy(); }
    bool IsOpen() override { return inner_->IsOpen(); }
    bool Reopen(int wait_ms) override { return inner_->Reopen(wait_ms); }
    void Abandon() override { inner_->Abandon(); }
    bool AnswersOutliveAbandon() const override { return inner_->AnswersOutliveAbandon(); }
    bool LosesNothing() const override { return inner_->LosesNothing(); }
    bool BunchesAnswers() const override { return inner_->BunchesAnswers(); }
    void Awaiting(bool awaiting) override { inner_->Awaiting(awaiting); }
    bool HearsSenders() const override { return inner_->HearsSenders(); }
    int ReceiveFrom(int timeout_ms, Datagram* out) override { return inner_->ReceiveFrom(timeout_ms, out); }

private:
    std::unique_ptr<IOPipe> inner_;
    std::atomic<int> stall_ms_{0};
};

// A simulated controller on loopback UDP and TCP (free ports) and behind a fake HID
// back end, with the engine's controller ports pointed at it and its own UDP sockets
// on free ports.
class ControllerRig {
public:
    // On 127.0.0.1, or on another loopback address (see OwnLoopbackAddress).
    explicit ControllerRig(std::string address = "127.0.0.1")
        : address(std::move(address)),
          udp_port(sim.StartUdp(0, this->address)),
          tcp_port(sim.StartTcp(0, this->address)),
          udp_env("ZU_UDP_PORT", udp_port),
          tcp_env("ZU_TCP_PORT", tcp_port),
          local_env("ZU_UDP_LOCAL_PORT", 0) {
        PlugUsb();
    }
    // Whose controller answers the link's echo or keeps silent to it.
    ControllerRig(std::string address, bool echo) : ControllerRig(std::move(address)) { sim.AnswerEcho(echo); }

    // The controller plugged into USB, or pulled out (its open handles fail from then on).
    void PlugUsb() { usb_port = hid.Attach(HIDPipe::kVendorId, HIDPipe::kProductId, sim.HidDevice()); }
    void UnplugUsb() { hid.Detach(usb_port->Info().path); }

    // A controller record on one link, its address byte set to the device code as the
    // manager does for TCP and USB.
    std::unique_ptr<VantoDevice> Device(Link link, StallingPipe** stalling = nullptr) {
        std::unique_ptr<IOPipe> pipe;
        switch (link) {
            case Link::kUdp: {
                auto udp = std::make_unique<UDPPipe>();
                udp->Open(address, false, udp_port, 0);
                pipe = std::move(udp);
                break;
            }
            case Link::kTcp: {
                auto tcp = std::make_unique<TCPPipe>();
                tcp->Open(address, tcp_port, 2000);
                tcp->address = sim.State().device_code;
                pipe = std::move(tcp);
                break;
            }
            case Link::kHid: {
                auto usb = std::make_unique<HIDPipe>();
                usb->Open();
                usb->address = sim.State().device_code;
                pipe = std::move(usb);
                break;
            }
        }
        if (stalling != nullptr) {
            auto wrapped = std::make_unique<StallingPipe>(std::move(pipe));
            *stalling = wrapped.get();
            pipe = std::move(wrapped);
        }
        return std::make_unique<VantoDevice>(std::move(pipe), "test");
    }

    const std::string address;
    SimController sim;
    FakeHidBackend hid;
    std::shared_ptr<FakeHidPort> usb_port;
    const int udp_port;
    const int tcp_port;

private:
    EnvOverride udp_env;
    EnvOverride tcp_env;
    EnvOverride local_env;
};

// The controller the exchange tables speak to: channel c (below 512) holds c + 1, the bytes
// the engine skips hold zeros, receiver 77 is on the line.
inline void CountingChannels(SimController& sim) {
    sim.Configure([](SimControllerState& s) {
        s.skipped_fill = 0;
        for (int c = 0; c < 512; ++c) s.channels[c] = static_cast<uint8_t>(c + 1);
        s.online = {{77, 0}};
    });
}

// Channel c of a controller FillChannels prepared: each value unlike its neighbours'.
inline uint8_t FilledChannel(int c) { return static_cast<uint8_t>(c * 5 + 3); }

// The controller's first 1024 channels hold FilledChannel's values.
inline void FillChannels(SimController& sim) {
    sim.Configure([](SimControllerState& s) {
        for (int c = 0; c < 1024; ++c) s.channels[c] = FilledChannel(c);
    });
}

// A Query of the i-th few channels (1 to 5 from 1 + 41 i mod 480) of a controller FillChannels
// prepared: its result, and whether it handed back exactly their values.
inline std::pair<int, bool> FilledQuery(VantoDevice& d, int i) {
    const uint16_t start = static_cast<uint16_t>(1 + (i * 41) % 480);
    const int count = 1 + i % 5;
    std::vector<uint8_t> values;
    const int r = d.Query(start, count, &values);
    bool own = values.size() == static_cast<size_t>(count);
    for (int k = 0; k < count && own; ++k) own = values[k] == FilledChannel(start + k);
    return {r, own};
}

// A loopback address of this test process's own (127.P.P.1, P from the process id): a
// simulated controller there is told apart from those of tests running beside it, whose
// late answers may reach a port this process took over from one of them.
inline std::string OwnLoopbackAddress() {
    const unsigned pid = static_cast<unsigned>(getpid());
    return "127." + std::to_string((pid >> 8) & 0xFFu) + "." + std::to_string(pid & 0xFFu) + ".1";
}

// A rig on this process's own loopback address whose controller holds FillChannels' values,
// and a device on `link` to it whose reads stand still on demand.
struct StallingRig : ControllerRig {
    explicit StallingRig(Link link) : ControllerRig(OwnLoopbackAddress()) {
        FillChannels(sim);
        device = Device(link, &stalling);
    }
    StallingPipe* stalling = nullptr;
    std::unique_ptr<VantoDevice> device;
};

// Polls `done` until it holds or a minute has passed (a state reached, not a time waited).
inline bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A UDP port on loopback that nobody listens on (taken and given back at once).
inline int FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Waits until the controller sent `n` late answers or copies in all; false if it has not
// within a minute (one that never comes, far beyond any lateness the tests set).
[[nodiscard]] inline bool AwaitLateSent(const SimController& sim, size_t n) {
    return Eventually([&] { return sim.LateSent() >= n; });
}

// The echo probes the link sent (upload requests at offsets from 0xF0000000 up to the
// echoes behind requests, which start at 0xF8000000).
inline size_t EchoProbes(const SimController& sim) {
    size_t n = 0;
    for (const auto& f : sim.Requests(0x0A)) n += f.size() >= 13 && f[11] >= 0xF0 && f[11] < 0xF8 ? 1 : 0;
    return n;
}

// Has the link learn what the controller does with the echo (with a question that learning
// sends too) before a test puts faults on answers: a key press, or the device information
// where the test counts key presses.
inline void LearnTheEcho(VantoDevice& device, uint8_t besides) {
    int code = 0;
    const int r = besides == VantoDevice::kKeyPress ? device.QueryDeviceInfo(&code, nullptr, nullptr)
                                                    : device.KeyPress(0xFFFF);
    EXPECT_EQ(r, zu::kOk) << "learning the echo";
}

// The Query requests other than the link's proof questions (which ask from channel 0 on).
inline size_t AskedQueries(const SimController& sim) {
    size_t n = 0;
    for (const auto& f : sim.Requests(0x03)) n += f.size() >= 10 && (f[5] != 0 || f[6] != 0) ? 1 : 0;
    return n;
}

// The upload requests for files: all but the link's echoes (offsets from 0xF0000000 on).
inline size_t FileUploads(const SimController& sim) {
    size_t n = 0;
    for (const auto& f : sim.Requests(0x0A)) n += f.size() >= 13 && f[11] >= 0xF0 ? 0 : 1;
    return n;
}

inline std::vector<uint8_t> RandomBytes(size_t n, unsigned seed = 7) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}
