#pragma once

#include "JsonTypes.h"
#include <uv.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>

class DmxMng;
class EventData;
class QueryParams;
class RequestBuffer;

// The engine's small HTTP/1.1 server: a welcome page, 404 pages and the JSON API under
// "/devicecloud/v1/" through which other programs authenticate ("Auth") and run engine
// commands ("Magic"). It runs its own libuv loop on a thread of its own and answers one
// request per connection.
//
// Settings read from the environment when the engine creates it (FromEnvironment):
//   ZU_CLOUD_PORT        TCP port (default 2702); "0" takes any free port, "off" means no server
//   ZU_CLOUD_ADDR        IPv4 address to listen on (default 0.0.0.0)
//   ZU_CLOUD_PASSWD_DIR  folder of the credential file "passwd" (default the program folder)
//   ZU_CLOUD_DATA_DIR    the only folder whose files API commands may name
//                        (default <program folder>/clouddata)
//
// Against hostile clients: at most max_connections are open (a new one closes the oldest
// that has not delivered its request), never while fewer than fd_reserve descriptors are
// left below the process's soft RLIMIT_NOFILE; a connection must deliver its whole request
// within request_timeout_ms of its first byte; buffered requests beyond the header limit
// share body_budget bytes; password checks run on libuv's worker threads, one at a time
// per peer address, and each failed one makes that address wait longer before its next.
class DeviceCloudServer {
public:
    static constexpr uint16_t kDefaultPort = 2702;
    static constexpr size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr uint64_t kIdleTimeoutMs = 15000;
    static constexpr size_t kDefaultMaxConnections = 256;
    static constexpr int kDefaultFdReserve = 128;
    static constexpr size_t kDefaultBodyBudget = 32 * 1024 * 1024;
    static constexpr uint64_t kDefaultLoginDelayMs = 250;
    static constexpr uint64_t kDefaultLoginDelayMaxMs = 10000;  // below the request time, so a turn is reached

    DeviceCloudServer();
    ~DeviceCloudServer();
    DeviceCloudServer(const DeviceCloudServer&) = delete;
    DeviceCloudServer& operator=(const DeviceCloudServer&) = delete;

    // A server for `engine` set up from the environment (above), not yet started; null when
    // ZU_CLOUD_PORT is "off".
    static DeviceCloudServer* FromEnvironment(DmxMng* engine, const std::string& device_id);

    // Listens and starts the server thread. 0, or 1 when the address cannot be listened on
    // (the engine then runs without the API).
    int Start();
    // Closes the listener and every connection, ends the loop and joins the thread.
    void Stop();

    // The port listened on once started (the one chosen for port 0), else 0.
    uint16_t Port() const { return bound_port_; }

    // The whole answer: header (status text, content type, body length) and body.
    static std::string MakeResponse(const std::string& status, const std::string& content_type,
                                    const std::string& body);
    // The header block as it may be shown: values of "password", "new_password" and
    // "token" masked.
    static std::string MaskSecrets(const std::string& header);

    // Settings, written only before Start.
    std::string bind_address;  // "" means 0.0.0.0
    uint16_t port = kDefaultPort;
    std::string device_id;
    DmxMng* engine = nullptr;
    std::string app_dir;   // folder of the "passwd" file
    std::string data_dir;  // folder the file paths of API commands are kept in
    size_t max_connections = kDefaultMaxConnections;
    int fd_reserve = kDefaultFdReserve;             // descriptors always left to the process
    uint64_t idle_timeout_ms = kIdleTimeoutMs;      // from accepting to the first byte
    uint64_t request_timeout_ms = kIdleTimeoutMs;   // from the first byte to the answer written
    size_t body_budget = kDefaultBodyBudget;        // buffered bytes beyond kMaxHeaderBytes, all connections
    uint64_t login_delay_ms = kDefaultLoginDelayMs;  // wait after a peer's first failed check, doubled per failure
    uint64_t login_delay_max_ms = kDefaultLoginDelayMaxMs;

    // Connections open now, and request bytes buffered beyond kMaxHeaderBytes (loop thread;
    // read elsewhere only as a hint).
    size_t ConnectionCount() const { return connection_count_.load(); }
    size_t BudgetInUse() const { return budget_used_.load(); }

private:
    struct Connection;
    struct CredentialCheck;
    // Failed password checks of one peer address and the requests waiting for their turn.
    struct PeerLogins {
        int failures = 0;
        uint64_t next_ms = 0;  // loop time before which no check of this peer starts
        bool busy = false;     // a check of this peer is running
        std::deque<Connection*> waiting;
    };

    static void OnConnection(uv_stream_t* listener, int status);
    static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
    static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
    static void OnWriteDone(uv_write_t* req, int status);
    static void OnClientClosed(uv_handle_t* handle);
    static void OnIdle(uv_timer_t* timer);
    static void OnStop(uv_async_t* async);
    static void OnLoginTimer(uv_timer_t* timer);
    static void OnCheckWork(uv_work_t* req);
    static void OnCheckDone(uv_work_t* req, int status);
    void ThreadMain();

    bool MakeRoom(Connection* keep);
    bool GrowBuffer(Connection* conn, const char* bytes, size_t n);
    bool QueueCredentialCheck(Connection* conn, const std::string& name, const std::string& query);
    void PumpLogins();
    void ForgetWaiting(Connection* conn);

    void HandleChunk(Connection* conn);
    void Answer(Connection* conn, std::string text);
    void CloseConnection(Connection* conn);

    std::string Route(const std::string& path, const std::string& query, const std::string& body);
    std::string HandleApi(const std::string& name, const std::string& query, const std::string& body);
    std::string GetOnlineDeviceByGateway();
    std::string HandleAuth(bool verified);
    std::string HandleUpdatePassword(bool verified, int stored);
    std::string HandleMagic(const QueryParams& params, const std::string& body);
    static void OnMagicReply(zu::json::Document& answer, EventData* reply);
    std::string StatusAnswer(int status) const;
    bool TokenAccepted(const std::string& offered) const;
    static std::string NotFound(const std::string& path);

    std::string token_;
    bool token_issued_ = false;

    uv_loop_t loop_{};
    uv_tcp_t listener_{};
    uv_async_t stop_async_{};
    bool running_ = false;
    uint16_t bound_port_ = 0;
    std::thread thread_;
    std::set<Connection*> connections_;
    uint64_t accepted_ = 0;
    std::atomic<size_t> connection_count_{0};
    std::atomic<size_t> budget_used_{0};
    bool stopping_ = false;
    uv_timer_t login_timer_{};
    std::map<uint32_t, PeerLogins> logins_;
    char read_buffer_[64 * 1024];
};
