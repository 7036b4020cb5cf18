/*
 * Keeps a logged-in session with a relay server and runs the DALI frames it sends through the
 * owning manager. Activate starts a thread with a libuv loop, whose timers open the connection and
 * send heartbeats. Socket events come in through a callback that logs in, gathers the received
 * bytes and cuts them into packets. That side leaves the timers to the loop thread: it queues an
 * action and wakes the loop.
 */
#include "NetClient.h"

#include <cstring>

#include "DaliLog.h"
#include "DaliMng.h"
#include "DaliResult.h"
#include "DmxLog.h"
#include "EventData.h"
#include "JsonReply.h"

namespace {
constexpr const char* kTag = "NetClient";
constexpr uint8_t kMagicBytes[4] = {'A', 'L', 'M', 'B'};
}  // namespace

NetClient::NetClient(DaliMng* owner, std::string serial) : owner_(owner), serial_(std::move(serial)) {
    socket_.init();
    uv_loop_init(&loop_);
    for (size_t i = 0; i < timers_.size(); ++i) {
        timers_[i].owner = this;
        // OnTimer tells the timers apart by this id, one above the index: timers_[0] is id 1, the
        // heartbeat, and timers_[2] is id 3, the reconnect.
        timers_[i].id = static_cast<int>(i) + 1;
        uv_timer_init(&loop_, &timers_[i].handle);
        // libuv hands back only the handle, so this pointer leads to the Timer; timers_ must not
        // move afterwards.
        timers_[i].handle.data = &timers_[i];
    }
    uv_async_init(&loop_, &wake_, &NetClient::OnWake);
    wake_.data = this;
}

NetClient::~NetClient() {
    // Set first, so that timer ticks and socket events during the teardown return at once and a
    // packet loop ends after its current command.
    stopping_ = true;
    if (thread_.joinable()) {
        Post(Action::kStop);
        thread_.join();
    }
    // Waits for the socket's thread, and with it for a server command under way.
    socket_.Close();
    for (Timer& t : timers_) uv_close(reinterpret_cast<uv_handle_t*>(&t.handle), nullptr);
    uv_close(reinterpret_cast<uv_handle_t*>(&wake_), nullptr);
    // uv_close only requests the close. With the loop thread joined, the loop is run here once
    // more to finish the closes, or uv_loop_close would find it busy.
    uv_run(&loop_, UV_RUN_DEFAULT);
    uv_loop_close(&loop_);
}

void NetClient::LoadSettings() {
    RelaySettings settings;
    settings_path_ = RelaySettings::Path();
    std::string error;
    if (!RelaySettings::Load(settings_path_, settings, &error)) {
        DaliLog(kLogError, kTag, "relay settings %s refused: %s", settings_path_.c_str(),
                error.c_str());
        settings = RelaySettings();
    }
    Configure(settings);
}

void NetClient::Configure(const RelaySettings& settings) {
    settings_ = settings;
    socket_.configServerInfo(settings_.host.c_str(), settings_.port);
}

void NetClient::SetTimings(const Timings& timings) {
    // Ignored once started: the loop thread reads timings_ without a lock.
    if (!started_) timings_ = timings;
}

bool NetClient::CanConnect() const { return settings_.Complete(); }

void NetClient::Activate() {
    DaliLog(kLogInfo, kTag, "**** Vovad Izevi SN: %s ****", serial_.c_str());
    if (started_) return;
    if (!settings_.host.empty() && settings_.port != 0) {
        receive_.set_big_endian(true);
        socket_.configServerInfo(settings_.host.c_str(), settings_.port);
        socket_.configCallback([this](int event, char* data, int length) {
            OnSocketEvent(event, data, length);
        });
    }
    // Not fatal: the thread starts all the same, and timer 3 opens nothing while CanConnect is
    // false.
    if (!CanConnect())
        DaliLog(kLogError, kTag, "no relay server or realm credentials in %s: not connecting",
                settings_path_.empty() ? "the settings" : settings_path_.c_str());
    started_ = true;
    thread_ = std::thread(&NetClient::Run, this);
}

void NetClient::Run() {
    auto start = [](Timer& t, int first, int repeat) {
        uv_timer_start(&t.handle, &NetClient::OnTimerHandle, static_cast<uint64_t>(first),
                       static_cast<uint64_t>(repeat));
    };
    // Timers 1 and 2 wait for the login acknowledgement.
    start(timers_[2], timings_.reconnect_first_ms, timings_.reconnect_ms);
    start(timers_[3], timings_.keepalive_first_ms, timings_.keepalive_ms);
    // The async handle keeps the loop alive even with no timer running, so this returns only after
    // OnWake has handled kStop.
    uv_run(&loop_, UV_RUN_DEFAULT);
    for (Timer& t : timers_) uv_timer_stop(&t.handle);
}

void NetClient::OnTimerHandle(uv_timer_t* handle) {
    auto* t = static_cast<Timer*>(handle->data);
    t->owner->OnTimer(t->id);
}

void NetClient::OnTimer(int id) {
    if (stopping_) return;
    if (id == 1) {
        // A tick can still come between a drop and the handling of its queued kStopHeartbeat.
        if (!logged_in_) return;
        JsonReply heartbeat;
        heartbeat.AddString("device_id", serial_);
        Send(NetCommand::kHeartbeat, heartbeat);
    } else if (id == 3) {
        // A connect under way is left to finish (or time out) rather than restarted.
        if (!CanConnect() || connecting_ || socket_.Connected()) return;
        // Set before the attempt, so that an event arriving at once can clear it again; until a
        // connect or a drop does, further ticks start nothing.
        connecting_ = true;
        socket_.StartConnect();
    }
}

// Of libuv's calls on a running loop only uv_async_send may come from another thread, so timer
// changes travel through this queue.
void NetClient::Post(Action action) {
    {
        std::lock_guard<std::mutex> lock(actions_mutex_);
        actions_.push_back(action);
    }
    uv_async_send(&wake_);
}

void NetClient::OnWake(uv_async_t* async) {
    auto* self = static_cast<NetClient*>(async->data);
    std::vector<Action> actions;
    {
        std::lock_guard<std::mutex> lock(self->actions_mutex_);
        // libuv may merge several sends into one wake-up, so the whole queue is taken each time.
        // Swapping keeps the lock short; an action posted later wakes the loop again.
        actions.swap(self->actions_);
    }
    const uint64_t hb = static_cast<uint64_t>(self->timings_.heartbeat_ms);
    const uint64_t session = static_cast<uint64_t>(self->timings_.session_ms);
    // Handled in the order posted: a login followed at once by a drop gives start, then stop, and
    // leaves the heartbeat off.
    for (Action a : actions) {
        switch (a) {
        case Action::kStartHeartbeat:
            // Starting a timer that already runs only resets it, so a repeated acknowledgement
            // does no more than move the next tick.
            uv_timer_start(&self->timers_[0].handle, &NetClient::OnTimerHandle, hb, hb);
            uv_timer_start(&self->timers_[1].handle, &NetClient::OnTimerHandle, session, session);
            break;
        case Action::kStopHeartbeat:
            uv_timer_stop(&self->timers_[0].handle);
            uv_timer_stop(&self->timers_[1].handle);
            break;
        case Action::kStop:
            uv_stop(&self->loop_);
            return;
        }
    }
}

void NetClient::Send(NetCommand command, JsonReply& payload) {
    NetPacket packet(static_cast<uint32_t>(command));
    packet.Append(std::string(payload.ToString()));
    packet.FinishPacket();
    // The loop thread's heartbeat and the socket callback's replies can meet here; the lock keeps
    // one packet's write from mixing with another's.
    std::lock_guard<std::mutex> lock(send_mutex_);
    socket_.SendBuf(reinterpret_cast<const char*>(packet.Data()), static_cast<int>(packet.Unread()));
}

void NetClient::Login() {
    if (!CanConnect()) return;
    DaliLog(kLogInfo, kTag, "logging in to %s:%d as %s, realm %d", settings_.host.c_str(),
            settings_.port, serial_.c_str(), settings_.realm_id);
    JsonReply login;
    login.AddString("device_id", serial_)
        .AddInt("realm_id", settings_.realm_id)
        .AddString("realm_passwd", settings_.realm_passwd)
        .AddString("type", "Windows");
    Send(NetCommand::kLogin, login);
}

// Starts no new connection itself: clearing connecting_ lets the next tick of timer 3 do so.
void NetClient::Drop() {
    connecting_ = false;
    logged_in_ = false;
    Post(Action::kStopHeartbeat);
    socket_.Close();
    receive_.Free();
    receive_capacity_ = receive_.Capacity();
}

void NetClient::OnSocketEvent(int event, char* data, int length) {
    if (stopping_) return;
    switch (event) {
    case ZuSocket::kEventConnected:
        connecting_ = false;
        // Half a packet left from an earlier connection must not be joined to the first bytes of
        // this one.
        receive_.Free();
        receive_capacity_ = receive_.Capacity();
        logged_in_ = false;
        Login();
        break;
    case ZuSocket::kEventData: {
        if (data == nullptr || length <= 0) break;
        if (!receive_.Append(data, static_cast<size_t>(length))) {
            DaliLog(kLogError, kTag, "receive buffer full: connection closed");
            Drop();
            break;
        }
        receive_capacity_ = receive_.Capacity();
        uint32_t command = 0;
        std::string payload;
        // A chunk may hold several packets or part of one: whole ones are handled here, and the
        // rest waits in receive_ for the next chunk.
        while (!stopping_ && ParsePacket(receive_, command, payload))
            OnServerCommand(command, payload);
        break;
    }
    case ZuSocket::kEventClosed:
    case ZuSocket::kEventFailed:
        Drop();
        break;
    default:
        break;
    }
}

// Takes the next whole packet out of the buffer, or returns false when more bytes are needed.
// Bytes ahead of the magic are skipped, so the parser finds its place again after stray data.
bool NetClient::ParsePacket(NetPacket& buffer, uint32_t& command, std::string& payload) {
    for (;;) {
        const size_t unread = buffer.Unread();
        if (unread < 4) return false;
        const uint8_t* bytes = buffer.Data();
        size_t at = 0;
        while (at + 4 <= unread && std::memcmp(bytes + at, kMagicBytes, 4) != 0) ++at;
        // With 10 unread bytes and no magic, at stops at 7: 7 bytes are dropped and 3 kept.
        if (at + 4 > unread) {
            // No magic: only its first three bytes may still be waiting for the rest.
            buffer.Consume(unread - 3);
            return false;
        }
        buffer.Consume(at);
        if (buffer.Unread() < NetPacket::kHeaderSize) return false;
        // Added in 64 bits: a length of 0xFFFFFFFF plus the header would wrap in 32 bits to a
        // small total and pass the limit below.
        const uint64_t total = uint64_t{buffer.ReadU32(NetPacket::kLengthOffset)} + NetPacket::kHeaderSize;
        if (total > NetPacket::kMaxPacket) {
            DaliLog(kLogError, kTag, "packet of %llu bytes refused",
                    static_cast<unsigned long long>(total));
            buffer.Consume(4);  // skip this magic, look for the next
            continue;
        }
        // The header stays in the buffer, so the next call reads the same length and tests again.
        if (buffer.Unread() < total) return false;
        command = buffer.ReadU32(12);
        // Data() is fetched again because bytes was taken before the Consume above. A length of 0
        // gives an empty payload.
        payload.assign(reinterpret_cast<const char*>(buffer.Data()) + NetPacket::kHeaderSize,
                       static_cast<size_t>(total) - NetPacket::kHeaderSize);
        buffer.Consume(static_cast<size_t>(total));
        return true;
    }
}

namespace {
// A request from the relay runs only with both keys present as ints.
bool HasFrameKeys(EventData& request) {
    // Both reads share v, as only presence counts here; a value such as 300 passes and is left to
    // the command's own range check.
    int v = 0;
    return request.GetInt("dali_address", v) && request.GetInt("dali_command", v);
}
}  // namespace

// Runs inside the socket callback, so the next packet waits until this one's command has run and
// its reply was passed to Send.
void NetClient::OnServerCommand(uint32_t command, const std::string& payload) {
    switch (static_cast<NetCommand>(command)) {
    case NetCommand::kLoginAck:
        DaliLog(kLogInfo, kTag, "login acknowledged");
        // Set before the post, so that the first heartbeat tick finds it true.
        logged_in_ = true;
        Post(Action::kStartHeartbeat);
        return;
    case NetCommand::kWriteDali: {
        if (!logged_in_) {
            DaliLog(kLogError, kTag, "frame before the login acknowledgement ignored");
            return;
        }
        EventData request(payload);
        if (HasFrameKeys(request))
            owner_->Magic("WriteToDali", &request, dali::kUnknownCommand);
        else
            DaliLog(kLogError, kTag, "frame without \"dali_address\" and \"dali_command\": not sent");
        // Sent whatever became of the frame, even one without its keys: it tells the server that
        // the request was handled, not that gear took it.
        JsonReply ack;
        ack.AddString("device_id", serial_);
        Send(NetCommand::kWriteDaliAck, ack);
        return;
    }
    case NetCommand::kQueryDali: {
        if (!logged_in_) {
            DaliLog(kLogError, kTag, "query before the login acknowledgement ignored");
            return;
        }
        JsonReply answer;
        answer.AddString("device_id", serial_);
        // The callback writes into answer by reference, so answer is declared first and outlives
        // request.
        EventData request(payload, [&answer](EventData* reply) {
            int v = 0;
            if (reply->GetInt("dali_response", v)) answer.AddInt("dali_response", v);
            if (reply->GetInt("dali_response_status", v)) answer.AddInt("dali_response_status", v);
        });
        if (HasFrameKeys(request))
            owner_->Magic("WriteToDaliReturnResponse", &request, dali::kUnknownCommand);
        else
            DaliLog(kLogError, kTag, "query without \"dali_address\" and \"dali_command\": not sent");
        // A query that brought no reply is still answered, with device_id alone.
        Send(NetCommand::kQueryDali, answer);
        return;
    }
    default:
        return;
    }
}
