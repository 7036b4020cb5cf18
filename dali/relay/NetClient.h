#pragma once

#include <uv.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NetCommand.h"
#include "NetPacket.h"
#include "RelaySettings.h"
#include "ZuSocket.h"

class DaliMng;
class JsonReply;

// The cloud relay client: keeps a TCP connection to the relay server, logs in with the
// gateway's serial and realm, sends a heartbeat once the server has acknowledged the
// login, and runs the raw DALI frames that the server sends on the manager.
//
// Threads: the client thread runs a libuv loop with four timers (heartbeat, session,
// reconnect, keep-alive); the socket reports on a thread of its own, where packets are
// parsed and server commands run under the manager's command lock. Timer changes asked
// for by the socket side are carried out on the client thread.
class NetClient {
public:
    // Timer periods in milliseconds; tests shorten them.
    struct Timings {
        int heartbeat_ms = 5000;         // timer 1, first expiry = period, from the ack
        int session_ms = 300000;         // timer 2, restarted with the heartbeat
        int reconnect_first_ms = 1002;   // timer 3
        int reconnect_ms = 10000;
        int keepalive_first_ms = 1003;   // timer 4
        int keepalive_ms = 1000;
    };

    NetClient(DaliMng* owner, std::string serial);
    // Stops the loop and joins its thread, then closes the socket (which waits for a
    // server command under way); no server command reaches the owner afterwards.
    ~NetClient();
    NetClient(const NetClient&) = delete;
    NetClient& operator=(const NetClient&) = delete;

    // Reads the settings file (RelaySettings::Path) and configures the client with it.
    void LoadSettings();
    void Configure(const RelaySettings& settings);
    // Before Activate only.
    void SetTimings(const Timings& timings);

    // "NetActive": installs the socket callback when a server is set and starts the
    // client thread (once).
    void Activate();
    bool Started() const { return started_; }

    // Storage held by the receive buffer, as of the last data event.
    size_t ReceiveCapacity() const { return receive_capacity_.load(); }

    // Timer expiry (1..4), on the client thread.
    void OnTimer(int id);
    // Socket events: 2 connected, 4 data, 5 closed, 6 failed.
    void OnSocketEvent(int event, char* data, int length);

private:
    enum class Action { kStartHeartbeat, kStopHeartbeat, kStop };
    struct Timer {
        uv_timer_t handle{};
        NetClient* owner = nullptr;
        int id = 0;
    };
    // Largest receive buffer; a connection that would pass it is closed.
    static constexpr size_t kReceiveLimit = 32 * 1024;

    void Run();
    void Login();
    // Takes the next whole packet out of `buffer`: false when none is there yet.
    bool ParsePacket(NetPacket& buffer, uint32_t& command, std::string& payload);
    void OnServerCommand(uint32_t command, const std::string& payload);
    void Send(NetCommand command, JsonReply& payload);
    bool CanConnect() const;
    void Drop();  // connection gone: forget the login, stop the heartbeat, close
    void Post(Action action);
    static void OnWake(uv_async_t* async);
    static void OnTimerHandle(uv_timer_t* timer);

    RelaySettings settings_;
    std::string settings_path_;
    ZuSocket socket_{0xFFFFFFFFu};
    NetPacket receive_{1024, false, kReceiveLimit};
    std::atomic<size_t> receive_capacity_{1024};
    uv_loop_t loop_{};
    std::array<Timer, 4> timers_{};
    uv_async_t wake_{};
    DaliMng* owner_;
    std::string serial_;
    std::thread thread_;

    Timings timings_;
    bool started_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> logged_in_{false};  // login acknowledged on the current connection
    std::atomic<bool> connecting_{false};  // a connect is under way, its outcome not reported yet
    std::mutex send_mutex_;
    std::mutex actions_mutex_;
    std::vector<Action> actions_;
};
