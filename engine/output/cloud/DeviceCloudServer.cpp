/*
 * Serves a small HTTP API from one libuv loop thread and passes commands on to the engine. OnRead
 * collects bytes, HandleChunk waits for a whole request, Route builds the reply, and Answer sends
 * it and closes the connection. Password checks leave that path: they queue per client address,
 * run on a libuv worker and return to the loop thread, where their reply is built. Connections,
 * login queues and the body budget are handled on the loop thread, so they carry no locks. Start
 * listens before it creates that thread, and Stop wakes the loop and joins the thread before
 * closing the loop.
 */
#include "output/cloud/DeviceCloudServer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include "JsonTypes.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "DmxLog.h"
#include "EventData.h"
#include "Utf8Text.h"
#include "ZuOS.h"
#include "core/manager/DmxMng.h"
#include "output/cloud/CloudCredential.h"
#include "output/cloud/CloudPathGuard.h"
#include "output/cloud/HttpRequestHead.h"
#include "output/cloud/QueryParams.h"
#include "output/cloud/RequestBuffer.h"

namespace {
// The trailing slash belongs to the prefix: cutting the prefix off a path leaves the bare command
// name, such as "Auth".
constexpr const char* kApiPrefix = "/devicecloud/v1/";
constexpr const char* kWelcome = "Welcome to zaveduv. <a href=\"index.html\">index.html</a>";
constexpr const char* kPageNotFound = "<h3>404 Page Not Found<h3>";
constexpr size_t kTokenBytes = 32;
// An address's failed password checks are forgotten this many longest delays after its last.
constexpr uint64_t kForgetFactor = 10;

// A reset peer must not end the process: writes to it fail with EPIPE instead.
void IgnoreSigpipe() {
    // The setting holds for the whole process and Stop does not undo it. Only the default action
    // is replaced, so a handler the process installed earlier stays in force.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
}

// Each input byte is looked at once, so the ampersands of the added entities are not escaped
// again. Bytes of multi-byte UTF-8 characters pass through unchanged.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Returns 64 lower-case hex digits for 32 random bytes, or an empty string when the generator
// fails. HandleAuth and TokenAccepted both refuse an empty token, so the server then runs but
// grants no login.
std::string RandomToken() {
    unsigned char bytes[kTokenBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        token.push_back(digits[b >> 4]);
        token.push_back(digits[b & 0x0F]);
    }
    // A plain memset just before the array goes out of scope could be optimised away;
    // OPENSSL_cleanse is not.
    OPENSSL_cleanse(bytes, sizeof bytes);
    return token;
}

std::string Serialize(const zu::json::Document& doc) {
    zu::json::StringBuffer text;
    zu::json::Writer writer(text);
    doc.Accept(writer);
    return std::string(text.GetString(), text.GetSize());
}

// Reply record of one "Magic" request. The engine may keep the callback beyond the
// request ("ScenePlay"); once the answer is sent the callback does nothing.
struct MagicAnswer {
    // Guards open and doc, since a callback the engine has kept may run while HandleMagic finishes
    // the answer.
    std::mutex mutex;
    bool open = true;
    zu::json::Document doc;
};
}  // namespace

// One client, from its acceptance until both its handles have closed and no password check uses it
// any more. It is deleted by whichever comes last, OnClientClosed or OnCheckDone. The buffer's
// limit is one largest header plus one largest body.
struct DeviceCloudServer::Connection {
    explicit Connection(DeviceCloudServer* s) : server(s), buffer(kMaxHeaderBytes + kMaxBodyBytes) {}

    DeviceCloudServer* server;
    uv_tcp_t tcp{};
    uv_timer_t idle{};  // idle until the first byte, then the deadline of the whole request
    RequestBuffer buffer;
    uint64_t serial = 0;      // order of acceptance
    uint32_t peer = 0;        // the client's IPv4 address
    size_t charged = 0;       // the buffer's share of body_budget
    // Counts tcp and idle; each reports once to OnClientClosed.
    int open_handles = 0;
    int pending_work = 0;     // password checks still running for it
    // Set once by CloseConnection. The object lives on for a while after that, so callbacks must
    // test it before they answer.
    bool closing = false;
    bool first_byte = false;
    // True while the connection stands in the queue of its address. CloseConnection relies on it
    // to take the pointer out of the queue before the object goes.
    bool waiting_login = false;
    bool header_done = false;
    // Set once the request is complete, before any reply is written. Later input is ignored, and
    // MakeRoom spares such connections while others can give way.
    bool answered = false;
    bool is_post = false;
    size_t body_start = 0;     // first byte after the blank line
    long long body_length = -1;  // from Content-Length; -1: whatever came with the header
    std::string path;
    std::string query;
};

struct WriteRequest {
    // Must stay the first member: OnWriteDone casts the uv_write_t pointer back to the whole
    // struct.
    uv_write_t req{};
    std::string text;
};

// One password check, run on a libuv worker thread with copies of everything it reads.
struct DeviceCloudServer::CredentialCheck {
    // Wiping in the destructor covers both a finished check and one that could not be queued.
    ~CredentialCheck() {
        OPENSSL_cleanse(password.data(), password.size());
        OPENSSL_cleanse(new_password.data(), new_password.size());
    }

    uv_work_t req{};
    // Stays valid while the check runs even if the client has left, because pending_work holds off
    // the deletion.
    Connection* conn = nullptr;
    std::string app_dir;
    std::string name;  // "Auth" or "UpdatePassword"
    std::string user, password, new_password;
    bool verified = false;
    // Keeps kFail for "Auth" and for a wrong password, as OnCheckWork writes it only for a
    // verified "UpdatePassword".
    int stored = zu::kFail;
};

DeviceCloudServer::DeviceCloudServer() = default;

// Destroying a std::thread that is still joinable ends the process, so the thread is joined here
// if the server still runs.
DeviceCloudServer::~DeviceCloudServer() { Stop(); }

// Returns nullptr when the port variable is "off", else a server allocated with new that is
// configured but not yet started.
DeviceCloudServer* DeviceCloudServer::FromEnvironment(DmxMng* engine, const std::string& device_id) {
    uint16_t port = kDefaultPort;
    if (const char* text = std::getenv("ZU_CLOUD_PORT"); text != nullptr && *text != '\0') {
        std::string value(text);
        if (value == "off") return nullptr;
        char* end = nullptr;
        // The whole text must be a number in range: "8080" is taken, while "8080x" and "70000" are
        // logged and leave the default port. "0" is valid and lets the system choose a port, which
        // Start reads back.
        long n = std::strtol(text, &end, 10);
        if (*end == '\0' && n >= 0 && n <= 65535) port = static_cast<uint16_t>(n);
        else DmxLog(kLogError, "DmxMng", "ZU_CLOUD_PORT \"%s\" ignored", text);
    }

    char app_dir[256];
    // Zeroed first, so that the buffer reads as an empty string if no folder is written to it.
    std::memset(app_dir, 0, sizeof app_dir);
    ZuOSGetAppDir(app_dir, sizeof app_dir);

    auto* server = new DeviceCloudServer();
    server->engine = engine;
    server->device_id = device_id;
    server->port = port;
    // A variable that is set but empty gives an empty address, which Start takes as 0.0.0.0.
    if (const char* addr = std::getenv("ZU_CLOUD_ADDR")) server->bind_address = addr;
    const char* passwd_dir = std::getenv("ZU_CLOUD_PASSWD_DIR");
    server->app_dir = passwd_dir != nullptr && *passwd_dir != '\0' ? passwd_dir : app_dir;
    const char* data_dir = std::getenv("ZU_CLOUD_DATA_DIR");
    if (data_dir != nullptr && *data_dir != '\0') server->data_dir = data_dir;
    else if (app_dir[0] != '\0') server->data_dir = std::string(app_dir) + "/clouddata";
    return server;
}

// Does nothing when already running. Binding and listening happen on the calling thread, so their
// errors come back as the return value. Each start makes a new token, which ends the validity of
// those from an earlier run.
int DeviceCloudServer::Start() {
    if (running_) return zu::kOk;
    IgnoreSigpipe();
    token_ = RandomToken();
    token_issued_ = false;

    sockaddr_in addr{};
    std::string host = bind_address.empty() ? "0.0.0.0" : bind_address;
    // Takes numeric IPv4 only, so a host name such as "localhost" fails here, before there is a
    // loop to clean up.
    if (uv_ip4_addr(host.c_str(), port, &addr) != 0) {
        DmxLog(kLogError, "DmxMng", "cloud server: bad address %s", host.c_str());
        return zu::kFail;
    }
    if (uv_loop_init(&loop_) != 0) return zu::kFail;
    uv_tcp_init(&loop_, &listener_);
    listener_.data = this;
    // uv_async_send is the libuv call that may come from another thread, so Stop needs this
    // handle, and it must exist before the loop thread does.
    uv_async_init(&loop_, &stop_async_, &DeviceCloudServer::OnStop);
    stop_async_.data = this;
    uv_timer_init(&loop_, &login_timer_);
    login_timer_.data = this;
    stopping_ = false;

    int rc = uv_tcp_bind(&listener_, reinterpret_cast<const sockaddr*>(&addr), 0);
    if (rc == 0) rc = uv_listen(reinterpret_cast<uv_stream_t*>(&listener_), SOMAXCONN, &DeviceCloudServer::OnConnection);
    if (rc == 0) {
        sockaddr_storage local{};
        int len = sizeof local;
        // With port 0 the system picks the port, so the real one is asked for and kept in host
        // byte order.
        if (uv_tcp_getsockname(&listener_, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
            local.ss_family == AF_INET)
            bound_port_ = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    }
    if (rc != 0) {
        DmxLog(kLogError, "DmxMng", "cloud server: cannot listen on %s:%u (%s)", host.c_str(),
               static_cast<unsigned>(port), uv_strerror(rc));
        // uv_close only completes inside the loop, and uv_loop_close fails while handles are open.
        // The loop therefore runs once here to finish the three closes.
        uv_close(reinterpret_cast<uv_handle_t*>(&listener_), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&stop_async_), nullptr);
        uv_close(reinterpret_cast<uv_handle_t*>(&login_timer_), nullptr);
        uv_run(&loop_, UV_RUN_DEFAULT);
        uv_loop_close(&loop_);
        return zu::kFail;
    }
    running_ = true;
    thread_ = std::thread(&DeviceCloudServer::ThreadMain, this);
    return zu::kOk;
}

// Returns once no handle or request is left, that is after OnStop has closed everything and
// running password checks have come back.
void DeviceCloudServer::ThreadMain() { uv_run(&loop_, UV_RUN_DEFAULT); }

// Must not be called on the loop thread, which it joins. It waits for an engine command or
// password check in progress. The loop and the token may only go after the join, since the loop
// thread uses both.
void DeviceCloudServer::Stop() {
    if (!running_) return;
    uv_async_send(&stop_async_);
    if (thread_.joinable()) thread_.join();
    uv_loop_close(&loop_);
    running_ = false;
    bound_port_ = 0;
    OPENSSL_cleanse(token_.data(), token_.size());
    token_.clear();
}

void DeviceCloudServer::OnStop(uv_async_t* async) {
    auto* self = static_cast<DeviceCloudServer*>(async->data);
    // Set before anything is closed: a check that finishes later still calls PumpLogins, which
    // must then neither queue work nor start the closed login timer.
    self->stopping_ = true;
    // A copy, because CloseConnection erases from connections_ during the walk.
    std::set<Connection*> open = self->connections_;
    for (Connection* conn : open) self->CloseConnection(conn);
    // Checks still running find their address missing in OnCheckDone and skip the bookkeeping.
    self->logins_.clear();
    uv_close(reinterpret_cast<uv_handle_t*>(&self->listener_), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->stop_async_), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&self->login_timer_), nullptr);
}

void DeviceCloudServer::OnConnection(uv_stream_t* listener, int status) {
    if (status != 0) return;
    auto* self = static_cast<DeviceCloudServer*>(listener->data);
    auto* conn = new Connection(self);
    uv_tcp_init(&self->loop_, &conn->tcp);
    conn->tcp.data = conn;
    uv_timer_init(&self->loop_, &conn->idle);
    conn->idle.data = conn;
    // Set before the first possible CloseConnection, whose two close callbacks count it down to
    // zero.
    conn->open_handles = 2;
    conn->serial = ++self->accepted_;
    self->connections_.insert(conn);
    self->connection_count_ = self->connections_.size();
    if (uv_accept(listener, reinterpret_cast<uv_stream_t*>(&conn->tcp)) != 0) {
        self->CloseConnection(conn);
        return;
    }
    // The address serves only as the key of the login queue. If it cannot be read it stays 0, and
    // such clients share one queue.
    sockaddr_storage peer{};
    int peer_len = sizeof peer;
    if (uv_tcp_getpeername(&conn->tcp, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0 &&
        peer.ss_family == AF_INET)
        conn->peer = reinterpret_cast<sockaddr_in*>(&peer)->sin_addr.s_addr;

    // Over the cap, or into the descriptors kept for the rest of the process: the oldest
    // connection gives way, so a flood of slow clients never locks out a new one.
    bool room = self->connections_.size() <= self->max_connections || self->MakeRoom(conn);
    // The system hands out the lowest free descriptor, so its number shows how full the table is.
    // With a limit of 1024 and a reserve of 64, descriptor 960 is the first that makes another
    // connection give way.
    uv_os_fd_t fd = -1;
    rlimit files{};
    if (room && uv_fileno(reinterpret_cast<uv_handle_t*>(&conn->tcp), &fd) == 0 &&
        getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(fd) + static_cast<rlim_t>(std::max(self->fd_reserve, 0)) >= files.rlim_cur)
        room = self->MakeRoom(conn);
    // Reached when there was no other connection to close, so the new one has to go.
    if (!room) {
        self->CloseConnection(conn);
        return;
    }
    uv_timer_start(&conn->idle, &DeviceCloudServer::OnIdle, self->idle_timeout_ms, 0);
    uv_read_start(reinterpret_cast<uv_stream_t*>(&conn->tcp), &DeviceCloudServer::OnAlloc,
                  &DeviceCloudServer::OnRead);
}

bool DeviceCloudServer::MakeRoom(Connection* keep) {
    // The oldest that has not delivered its request; else the oldest of all.
    Connection* oldest = nullptr;
    for (Connection* conn : connections_) {
        if (conn == keep || conn->closing) continue;
        // With serial 3 answered and 5 and 8 still sending, 5 is chosen; with all three answered
        // it is 3.
        if (oldest == nullptr || (conn->answered == oldest->answered ? conn->serial < oldest->serial : !conn->answered))
            oldest = conn;
    }
    if (oldest == nullptr) return false;
    CloseConnection(oldest);
    return true;
}

// Books the memory against the shared budget before growing the buffer. Only capacity above
// kMaxHeaderBytes counts: 1000 bytes above it charge 1000, and growing to 3000 above charges 2000
// more. On false the caller must close the connection, which returns what was charged.
bool DeviceCloudServer::GrowBuffer(Connection* conn, const char* bytes, size_t n) {
    const size_t capacity = conn->buffer.CapacityFor(n);
    if (capacity == 0 && n != 0) return false;
    const size_t charge = capacity > kMaxHeaderBytes ? capacity - kMaxHeaderBytes : 0;
    if (charge > conn->charged) {
        const size_t more = charge - conn->charged;
        if (budget_used_ + more > body_budget) return false;
        budget_used_ += more;
        conn->charged = charge;
    }
    return conn->buffer.Append(bytes, n);
}

// The bytes last only until the next read, so OnRead copies them into the connection's own buffer
// before it returns.
void DeviceCloudServer::OnAlloc(uv_handle_t* handle, size_t, uv_buf_t* buf) {
    auto* conn = static_cast<Connection*>(handle->data);
    // Reads are handled one at a time on the loop thread, so one buffer serves them all.
    buf->base = conn->server->read_buffer_;
    buf->len = sizeof conn->server->read_buffer_;
}

// Serves both deadlines. The timer is not stopped when the request is complete, so the request's
// deadline also covers a queued password check and the sending of the reply.
void DeviceCloudServer::OnIdle(uv_timer_t* timer) {
    auto* conn = static_cast<Connection*>(timer->data);
    conn->server->CloseConnection(conn);
}

void DeviceCloudServer::OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
    auto* conn = static_cast<Connection*>(stream->data);
    DeviceCloudServer* self = conn->server;
    // A negative count is an error or the end of the stream; either one drops a request that is
    // not yet complete.
    if (nread < 0) {
        self->CloseConnection(conn);
        return;
    }
    // Zero means that nothing was there to read just now, not that the stream has ended.
    if (nread == 0 || conn->answered || conn->closing) return;
    if (!self->GrowBuffer(conn, buf->base, static_cast<size_t>(nread))) {
        self->CloseConnection(conn);
        return;
    }
    // The whole request has its time from the first byte on, however slowly it comes.
    if (!conn->first_byte) {
        conn->first_byte = true;
        uv_timer_start(&conn->idle, &DeviceCloudServer::OnIdle, self->request_timeout_ms, 0);
    }
    self->HandleChunk(conn);
}

// Runs after every chunk on all the bytes held so far. The header is parsed once, and later calls
// only test whether the body is complete.
void DeviceCloudServer::HandleChunk(Connection* conn) {
    const char* data = conn->buffer.data();
    size_t length = conn->buffer.length();

    if (!conn->header_done) {
        std::string_view held(data, length);
        // Searches the whole held text, so a blank line split between two chunks is still found.
        size_t blank = held.find("\r\n\r\n");
        if (blank == std::string_view::npos) {
            if (length > kMaxHeaderBytes) CloseConnection(conn);  // a header that never ends
            return;
        }
        // The length test above sees only headers without an end; this one catches a header whose
        // end arrives past the limit.
        if (blank + 4 > kMaxHeaderBytes) {
            CloseConnection(conn);
            return;
        }
        conn->header_done = true;
        conn->body_start = blank + 4;
        std::string header(data, blank);

        // The query can carry passwords and the token, so the header is masked before logging. The
        // body is not logged here.
        if (DmxLogActive())
            DmxLog(kLogInfo, "DmxMng", "----Zaveduv client request: ----\n%s", MaskSecrets(header).c_str());

        HttpRequestHead head;
        // Too large a body is refused from its declared length, before it is awaited. A missing
        // length is -1 and passes.
        if (!ParseHttpRequestHead(header, head) || head.content_length > static_cast<long long>(kMaxBodyBytes)) {
            CloseConnection(conn);
            return;
        }
        conn->is_post = head.is_post;
        conn->path = std::move(head.path);
        conn->query = std::move(head.query);
        conn->body_length = head.content_length;
    }

    size_t held_body = length - conn->body_start;
    size_t body_size = held_body;
    // With a declared length of 10, 4 held bytes wait for more, and of 12 held bytes the last 2
    // are ignored.
    if (conn->body_length >= 0) {
        if (held_body < static_cast<size_t>(conn->body_length)) return;  // the rest is on its way
        body_size = static_cast<size_t>(conn->body_length);
    }
    // Other methods get an empty body, though a declared length has still been waited for.
    std::string body = conn->is_post ? std::string(data + conn->body_start, body_size) : std::string();

    conn->answered = true;
    // A connection carries one request; whatever the client sends after it is not read.
    uv_read_stop(reinterpret_cast<uv_stream_t*>(&conn->tcp));
    // Password checks are answered when their turn has come and the worker is done.
    if (conn->path.find('.') == std::string::npos && conn->path.rfind(kApiPrefix, 0) == 0 &&
        QueueCredentialCheck(conn, conn->path.substr(std::strlen(kApiPrefix)), conn->query))
        return;
    // Engine commands run inside this call on the loop thread, so all other connections wait until
    // it returns.
    Answer(conn, Route(conn->path, conn->query, body));
}

void DeviceCloudServer::Answer(Connection* conn, std::string text) {
    auto* write = new WriteRequest();
    write->text = std::move(text);
    write->req.data = conn;
    // uv_buf_init keeps just the pointer, so the text must live in the WriteRequest until
    // OnWriteDone.
    uv_buf_t buf = uv_buf_init(write->text.data(), static_cast<unsigned>(write->text.size()));
    if (uv_write(&write->req, reinterpret_cast<uv_stream_t*>(&conn->tcp), &buf, 1,
                 &DeviceCloudServer::OnWriteDone) != 0) {
        // When uv_write fails at once its callback does not run, so the request is freed here.
        delete write;
        CloseConnection(conn);
    }
}

// The status does not matter, as the connection closes either way. A write cancelled by closing is
// reported before the close callbacks, so conn still exists here.
void DeviceCloudServer::OnWriteDone(uv_write_t* req, int) {
    auto* write = reinterpret_cast<WriteRequest*>(req);
    auto* conn = static_cast<Connection*>(req->data);
    delete write;
    conn->server->CloseConnection(conn);
}

// May be called repeatedly; only the first call acts. It undoes the bookkeeping at once, while the
// object itself stays until both close callbacks have run.
void DeviceCloudServer::CloseConnection(Connection* conn) {
    if (conn->closing) return;
    conn->closing = true;
    connections_.erase(conn);
    connection_count_ = connections_.size();
    budget_used_ -= conn->charged;
    conn->charged = 0;
    if (conn->waiting_login) ForgetWaiting(conn);
    uv_close(reinterpret_cast<uv_handle_t*>(&conn->tcp), &DeviceCloudServer::OnClientClosed);
    uv_close(reinterpret_cast<uv_handle_t*>(&conn->idle), &DeviceCloudServer::OnClientClosed);
}

void DeviceCloudServer::OnClientClosed(uv_handle_t* handle) {
    auto* conn = static_cast<Connection*>(handle->data);
    // If a password check is still running, the last handle leaves the object for OnCheckDone to
    // delete.
    if (--conn->open_handles == 0 && conn->pending_work == 0) delete conn;
}

// True means that the reply comes later and the caller must not answer. False sends the request on
// to Route.
bool DeviceCloudServer::QueueCredentialCheck(Connection* conn, const std::string& name, const std::string& query) {
    if (name != "Auth" && name != "UpdatePassword") return false;
    // Without the token there is nothing to check: Route refuses it at once.
    if (name == "UpdatePassword" && !TokenAccepted(QueryParams(query).Get("token"))) return false;
    conn->waiting_login = true;
    logins_[conn->peer].waiting.push_back(conn);
    PumpLogins();
    return true;
}

// Leaves the address's entry in place, so its failure count outlives the connection. PumpLogins
// drops the entry when its time is over.
void DeviceCloudServer::ForgetWaiting(Connection* conn) {
    conn->waiting_login = false;
    auto it = logins_.find(conn->peer);
    if (it == logins_.end()) return;
    auto& waiting = it->second.waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), conn), waiting.end());
}

// Starts whatever checks are due, one at a time for each address and in order of arrival. It runs
// after a connection is queued, after a check ends and when a delay is over.
void DeviceCloudServer::PumpLogins() {
    if (stopping_) return;
    const uint64_t now = uv_now(&loop_);
    // The largest value stands for no address waiting out a delay.
    uint64_t wake = UINT64_MAX;
    for (auto it = logins_.begin(); it != logins_.end();) {
        PeerLogins& peer = it->second;
        // Addresses with nothing pending and no delay left are forgotten.
        if (!peer.busy && peer.waiting.empty() && (peer.failures == 0 || now >= peer.next_ms + kForgetFactor * login_delay_max_ms)) {
            // An address with failures is kept well past its delay so that its count can go on
            // rising. If the longest delay were 60000 ms, the entry would go 600000 ms after
            // next_ms.
            it = logins_.erase(it);
            continue;
        }
        if (!peer.busy && !peer.waiting.empty()) {
            if (now < peer.next_ms) {
                wake = std::min(wake, peer.next_ms);
            } else {
                Connection* conn = peer.waiting.front();
                peer.waiting.pop_front();
                // Cleared as soon as the connection leaves the queue, so that closing it during
                // the check does not search for it there.
                conn->waiting_login = false;
                QueryParams params(conn->query);
                auto* check = new CredentialCheck();
                check->req.data = check;
                check->conn = conn;
                check->app_dir = app_dir;
                check->name = conn->path.substr(std::strlen(kApiPrefix));
                check->user = params.Get("user");
                check->password = params.Get("password");
                check->new_password = params.Get("new_password");
                if (uv_queue_work(&loop_, &check->req, &DeviceCloudServer::OnCheckWork,
                                  &DeviceCloudServer::OnCheckDone) == 0) {
                    // Holds back the next check of this address until OnCheckDone. That callback
                    // runs on this same thread, so setting both values after queueing is early
                    // enough.
                    peer.busy = true;
                    ++conn->pending_work;
                } else {
                    delete check;
                    Answer(conn, MakeResponse("200 OK", "text/plain", StatusAnswer(zu::kFail)));
                }
            }
        }
        ++it;
    }
    // One timer serves all addresses by taking the earliest time; the pass it triggers works out
    // the next. At 1000, with addresses due at 1500 and 3000, it is set to 500 ms.
    if (wake != UINT64_MAX) uv_timer_start(&login_timer_, &DeviceCloudServer::OnLoginTimer, wake - now, 0);
}

void DeviceCloudServer::OnLoginTimer(uv_timer_t* timer) { static_cast<DeviceCloudServer*>(timer->data)->PumpLogins(); }

// Runs on a worker thread, so it may touch only the check itself, not the connection or the
// server.
void DeviceCloudServer::OnCheckWork(uv_work_t* req) {
    auto* check = static_cast<CredentialCheck*>(req->data);
    check->verified = CloudCredential::Verify(check->app_dir, check->user, check->password);
    if (check->verified && check->name == "UpdatePassword")
        check->stored = CloudCredential::Store(check->app_dir, check->user, check->new_password);
}

void DeviceCloudServer::OnCheckDone(uv_work_t* req, int) {
    std::unique_ptr<CredentialCheck> check(static_cast<CredentialCheck*>(req->data));
    Connection* conn = check->conn;
    DeviceCloudServer* self = conn->server;
    // Lowered first, because the deletion tests below and in OnClientClosed depend on it.
    --conn->pending_work;

    // Each failure of an address doubles its wait before the next check; a success ends it.
    if (auto it = self->logins_.find(conn->peer); it != self->logins_.end()) {
        // The result counts even when the client has left meanwhile, so hanging up does not spare
        // an address its delay.
        PeerLogins& peer = it->second;
        const uint64_t now = uv_now(&self->loop_);
        peer.busy = false;
        if (check->verified) {
            peer.failures = 0;
            peer.next_ms = 0;
        } else {
            // After a long enough quiet time a failure counts as the first again.
            if (peer.failures > 0 && now >= peer.next_ms + kForgetFactor * self->login_delay_max_ms) peer.failures = 0;
            ++peer.failures;
            // The limit of 30 bounds the shift however many failures there are. With a first delay
            // of 500 ms and a longest of 30000, the waits are 500, 1000, 2000 and so on; the
            // seventh would be 32000 and is cut to 30000.
            const int doublings = std::min(peer.failures - 1, 30);
            const uint64_t delay = std::min(self->login_delay_ms << doublings, self->login_delay_max_ms);
            peer.next_ms = now + delay;
        }
    }

    if (conn->closing) {
        // Both close callbacks may have run during the check and left the object alive. If one is
        // still due, OnClientClosed deletes it.
        if (conn->open_handles == 0 && conn->pending_work == 0) delete conn;
    } else {
        const std::string answer = check->name == "Auth" ? self->HandleAuth(check->verified)
                                                         : self->HandleUpdatePassword(check->verified, check->stored);
        self->Answer(conn, MakeResponse("200 OK", "text/plain", answer));
    }
    // Starts the address's next check or sets the timer for the delay just worked out.
    self->PumpLogins();
}

std::string DeviceCloudServer::MakeResponse(const std::string& status, const std::string& content_type,
                                            const std::string& body) {
    // The length counts bytes, not characters, as HTTP requires.
    std::string out = "HTTP/1.1 " + status + "\r\nContent-Type:" + content_type +
                      ";charset=utf-8\r\nContent-Length:" + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

// The plain text search also catches "new_password=", which ends in "password=":
// "new_password=x&token=y" becomes "new_password=***&token=***".
std::string DeviceCloudServer::MaskSecrets(const std::string& header) {
    std::string out = header;
    for (const char* key : {"password=", "token="}) {
        size_t n = std::strlen(key);
        size_t pos = 0;
        while ((pos = out.find(key, pos)) != std::string::npos) {
            size_t start = pos + n;
            size_t end = out.find_first_of("& \t\r\n#", start);
            if (end == std::string::npos) end = out.size();
            if (end > start) out.replace(start, end - start, "***");
            // Going on behind the key, even when its value is empty, guarantees that the search
            // ends.
            pos = start;
        }
    }
    return out;
}

// The page shows the client's own path, so that text is repaired and escaped first. The page is at
// most 1023 bytes long, and a cut one loses its closing tag.
std::string DeviceCloudServer::NotFound(const std::string& path) {
    // The page is sent as UTF-8: a path that is not is shown with U+FFFD where it fails.
    std::string body = "<h1>404 Not Found</h1><p>" + HtmlEscape(zu::utf8::Repaired(path)) + "</p>";
    if (body.size() > 1023) {
        body.resize(zu::utf8::FitPrefix(body, 1023));
        // Never leave half an entity at the cut.
        size_t amp = body.rfind('&');
        // Escaping makes every ampersand in the page the start of an entity, so one with no
        // semicolon after it was cut: a trailing "&am" is removed, a whole "&amp;" stays.
        if (amp != std::string::npos && body.find(';', amp) == std::string::npos) body.resize(amp);
    }
    return body;
}

// The order matters: a dot anywhere gives 404, even below the API prefix. API calls reply 200 OK
// even on failure, with the result as a status in the body.
std::string DeviceCloudServer::Route(const std::string& path, const std::string& query, const std::string& body) {
    if (path.find('.') != std::string::npos)
        return MakeResponse("404 Not Found", "text/html", NotFound(path));
    if (path == "/") return MakeResponse("200 OK", "text/html", kWelcome);
    if (path == "/404") return MakeResponse("404 Not Found", "text/html", kPageNotFound);
    if (path.rfind(kApiPrefix, 0) == 0)
        return MakeResponse("200 OK", "text/plain", HandleApi(path.substr(std::strlen(kApiPrefix)), query, body));
    return MakeResponse("404 Not Found", "text/html", kPageNotFound);
}

std::string DeviceCloudServer::StatusAnswer(int status) const {
    zu::json::Document doc;
    doc.SetObject();
    auto& a = doc.GetAllocator();
    doc.AddMember("device_id", zu::json::Value(device_id.c_str(), a), a);
    doc.AddMember("status", status, a);
    return Serialize(doc);
}

bool DeviceCloudServer::TokenAccepted(const std::string& offered) const {
    // No token counts until an Auth has succeeded in this run. The sizes must match before the
    // comparison, which reads token_.size() bytes from both sides.
    if (!token_issued_ || token_.empty() || offered.size() != token_.size()) return false;
    return CRYPTO_memcmp(offered.data(), token_.data(), token_.size()) == 0;
}

std::string DeviceCloudServer::HandleApi(const std::string& name, const std::string& query, const std::string& body) {
    // "Auth" and "UpdatePassword" with the token go through the password checks instead.
    QueryParams params(query);
    if (!TokenAccepted(params.Get("token"))) return StatusAnswer(zu::kFail);
    if (name == "Magic") return HandleMagic(params, body);
    if (name == "GetOnlineDeviceByGateway") return GetOnlineDeviceByGateway();
    // An unknown name with a valid token gets an empty body.
    return std::string();
}

// Every successful login of a run receives the same token, so a new login does not end earlier
// ones. It is valid until Stop clears it.
std::string DeviceCloudServer::HandleAuth(bool verified) {
    if (token_.empty() || !verified) return StatusAnswer(zu::kFail);
    token_issued_ = true;
    zu::json::Document doc;
    doc.SetObject();
    auto& a = doc.GetAllocator();
    doc.AddMember("device_id", zu::json::Value(device_id.c_str(), a), a);
    doc.AddMember("token", zu::json::Value(token_.c_str(), a), a);
    doc.AddMember("status", 0, a);
    return Serialize(doc);
}

std::string DeviceCloudServer::HandleUpdatePassword(bool verified, int stored) {
    return StatusAnswer(verified && stored == zu::kOk ? zu::kOk : zu::kFail);
}

// Looks nothing up: the answer carries this server's own device id.
std::string DeviceCloudServer::GetOnlineDeviceByGateway() { return StatusAnswer(zu::kOk); }

void DeviceCloudServer::OnMagicReply(zu::json::Document& answer, EventData* reply) {
    auto& a = answer.GetAllocator();
    zu::json::Value copy;
    // A deep copy into the answer's allocator, so the answer does not depend on the engine's reply
    // afterwards. Without a reply the member is JSON null.
    if (reply != nullptr) copy.CopyFrom(reply->doc, a);
    answer.AddMember("event_data_out", copy, a);
    answer.AddMember("serial_number", 0, a);
}

// The query's "evt" names the command and the body is its JSON request. The engine receives the
// guarded text, never the raw body, and a refused path ends the request before the engine is
// called.
std::string DeviceCloudServer::HandleMagic(const QueryParams& params, const std::string& body) {
    std::string command = params.Get("evt");
    // An HTTP request ends with its answer, so a watch of the link would outlive it: the
    // link's state is answered at once instead, and nothing stays registered.
    if (command == "DmxQControllerWatchLink") command = "DmxQControllerConnected";
    std::string request;
    if (!CloudPathGuard::GuardRequest(data_dir, command, body, request)) return StatusAnswer(zu::kFail);

    // Shared with the callback, which may outlive this call when the engine keeps it.
    auto answer = std::make_shared<MagicAnswer>();
    answer->doc.SetObject();
    auto& a = answer->doc.GetAllocator();
    answer->doc.AddMember("device_id", zu::json::Value(device_id.c_str(), a), a);

    int result = zu::kUnknownCommand;
    {
        EventData ed(request, [answer](EventData* reply) {
            std::lock_guard<std::mutex> lock(answer->mutex);
            if (answer->open) {
                OnMagicReply(answer->doc, reply);
            } else if (reply != nullptr) {
                // Nobody hears this request any more: a reply that can end what sends it
                // (a link watch) is told to.
                EventData end(R"({"end_sign":1})");
                reply->Reply(&end);
            }
        });
        // The mutex must not be held here: a reply given during the call locks it in the callback,
        // and the same thread would block itself.
        result = engine != nullptr ? engine->Magic(command, &ed) : zu::kFail;
    }
    // Replies are not waited for: one that comes after this point finds open false and leaves doc
    // alone while it is serialized.
    std::lock_guard<std::mutex> lock(answer->mutex);
    answer->open = false;
    answer->doc.AddMember("status", result, a);
    return Serialize(answer->doc);
}
