#pragma once

#include <rapidjson/document.h>
#include <uv.h>

#include <cstdint>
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
class DeviceCloudServer {
public:
    static constexpr uint16_t kDefaultPort = 2702;
    static constexpr size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr uint64_t kIdleTimeoutMs = 15000;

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

private:
    struct Connection;

    static void OnConnection(uv_stream_t* listener, int status);
    static void OnAlloc(uv_handle_t* handle, size_t suggested, uv_buf_t* buf);
    static void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf);
    static void OnWriteDone(uv_write_t* req, int status);
    static void OnClientClosed(uv_handle_t* handle);
    static void OnIdle(uv_timer_t* timer);
    static void OnStop(uv_async_t* async);
    void ThreadMain();

    void HandleChunk(Connection* conn);
    void Answer(Connection* conn, std::string text);
    void CloseConnection(Connection* conn);

    std::string Route(const std::string& path, const std::string& query, const std::string& body);
    std::string HandleApi(const std::string& name, const std::string& query, const std::string& body);
    std::string GetOnlineDeviceByGateway();
    std::string HandleAuth(const QueryParams& params);
    std::string HandleUpdatePassword(const QueryParams& params);
    std::string HandleMagic(const QueryParams& params, const std::string& body);
    static void OnMagicReply(rapidjson::Document& answer, EventData* reply);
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
    char read_buffer_[64 * 1024];
};
