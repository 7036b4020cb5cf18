#include "output/links/TCPPipe.h"

#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/DevicePorts.h"

namespace {
// How long a connect may stay under way before a new one replaces it.
constexpr auto kConnectPatience = std::chrono::milliseconds(vanto_limits::kTcpConnectPatienceMs);
}  // namespace

TCPPipe::~TCPPipe() {
    CloseSocket();
    peer_.clear();
}

void TCPPipe::CloseSocket() {
    if (socket_) socket_->Close();
    socket_.reset();
    pending_.clear();
}

void TCPPipe::Abandon() {
    if (!socket_) return;
    DmxLog(kLogInfo, "VantoMng", "exchange failed: dropping the connection to %s", peer_.c_str());
    socket_->Abort();
    socket_.reset();
    pending_.clear();
}

int TCPPipe::Open(std::string peer) { return Open(std::move(peer), DevicePorts::Tcp()); }

int TCPPipe::Open(std::string peer, int port, int wait_ms) {
    CloseSocket();
    socket_ = std::make_unique<ZuSocket>(0xFFFFFFFFu);
    socket_->init();
    socket_->Create(2, 1, 6, -1);
    socket_->SetSendBuffer(kSendQueueBytes);
    // A request and its proof go out as they are written, never held back for an
    // acknowledgement of what went before.
    socket_->NoDelay();
    KeepAlive(true);
    peer_ = std::move(peer);
    port_ = port;
    connect_started_ = std::chrono::steady_clock::now();
    if (socket_->Connect(peer_.c_str(), static_cast<unsigned short>(port))) socket_->WaitConnected(wait_ms);
    return zu::kOk;
}

void TCPPipe::Target(std::string peer, int port) {
    CloseSocket();
    peer_ = std::move(peer);
    port_ = port;
}

bool TCPPipe::Reopen(int wait_ms) {
    if (IsOpen()) return true;
    if (peer_.empty()) return false;
    if (socket_ && socket_->Connecting() && std::chrono::steady_clock::now() - connect_started_ < kConnectPatience) {
        socket_->WaitConnected(wait_ms);
        return IsOpen();
    }
    Open(std::string(peer_), port_, wait_ms);
    return IsOpen();
}

void TCPPipe::KeepAlive(bool on) {
    if (socket_) socket_->SetKeepAlive(on ? kKeepAliveSeconds : 0, kKeepAliveSeconds, vanto_limits::kTcpKeepAliveProbes);
}

void TCPPipe::Awaiting(bool awaiting) { KeepAlive(!awaiting); }

bool TCPPipe::Delivered() { return IsOpen() && pending_.empty() && socket_->Unacknowledged() == 0; }

bool TCPPipe::SendBytes(const char* bytes, int length) {
    int sent = 0;
    while (sent < length) {
        int n = socket_->Send(bytes + sent, length - sent, 0);
        if (n <= 0) {
            socket_->GetError();
            return false;
        }
        sent += n;
    }
    // A write makes the stack delay its acknowledgements again (it hopes to carry them on
    // the next write): set back, the answer's first piece is acknowledged as it arrives,
    // whenever this thread gets to read it. A controller whose stack holds a second small
    // answer until the first is acknowledged (Nagle) then sends it at once, not after our
    // delayed acknowledgement (40 ms and more).
    socket_->AcknowledgeAtOnce();
    return true;
}

bool TCPPipe::SendPending(bool wait) {
    if (pending_.empty()) return true;
    if (wait) {
        const bool sent = SendBytes(pending_.data(), static_cast<int>(pending_.size()));
        pending_.clear();
        return sent;
    }
    const int n = socket_->Send(pending_.data(), static_cast<int>(pending_.size()), MSG_DONTWAIT);
    if (n > 0) pending_.erase(pending_.begin(), pending_.begin() + n);
    return pending_.empty();
}

int TCPPipe::Send(uint8_t command, const uint8_t* payload, int length) {
    ByteBuffer frame = Frame(command, payload, length);
    if (frame.Length() == 0 || !socket_) return zu::kWriteFailed;
    if (!SendPending(true)) return zu::kWriteFailed;
    const char* bytes = reinterpret_cast<const char*>(frame.Bytes());
    if (!SendBytes(bytes, frame.Length())) return zu::kWriteFailed;
    return zu::kOk;
}

int TCPPipe::SendFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) {
    if (!socket_) return zu::kWriteFailed;
    std::vector<char> bytes;
    for (const auto& [command, payload] : frames) {
        ByteBuffer frame = Frame(command, payload.data(), static_cast<int>(payload.size()));
        if (frame.Length() == 0) return zu::kWriteFailed;
        const char* at = reinterpret_cast<const char*>(frame.Bytes());
        bytes.insert(bytes.end(), at, at + frame.Length());
    }
    if (!SendPending(true)) return zu::kWriteFailed;
    return SendBytes(bytes.data(), static_cast<int>(bytes.size())) ? zu::kOk : zu::kWriteFailed;
}

int TCPPipe::SendLive(uint8_t command, const uint8_t* payload, int length) {
    ByteBuffer frame = Frame(command, payload, length);
    if (frame.Length() == 0 || !socket_) return zu::kWriteFailed;
    if (!SendPending(false)) return zu::kWriteFailed;
    const int in_flight = socket_->Unacknowledged();
    if (in_flight < 0 || in_flight >= kLiveInFlightBytes) return zu::kWriteFailed;
    const char* bytes = reinterpret_cast<const char*>(frame.Bytes());
    const int n = socket_->Send(bytes, frame.Length(), MSG_DONTWAIT);
    if (n <= 0) return zu::kWriteFailed;
    pending_.assign(bytes + n, bytes + frame.Length());
    return zu::kOk;
}

int TCPPipe::ReadWaiting(ByteBuffer* into, bool acknowledge) {
    std::vector<char> chunk;
    for (;;) {
        const auto asked = std::chrono::steady_clock::now();
        const int waiting = socket_->available();
        if (waiting <= 0) {
            empty_at_ = asked;
            return zu::kOk;
        }
        chunk.resize(static_cast<size_t>(waiting));
        const int n = socket_->Recv(chunk.data(), waiting, 0);
        if (n < 0) {
            socket_->GetError();
            return zu::kNetRead;
        }
        if (n == 0) return zu::kOk;
        if (into != nullptr && !into->Append(reinterpret_cast<const uint8_t*>(chunk.data()), n)) return zu::kNetRead;
        if (acknowledge) socket_->AcknowledgeAtOnce();
    }
}

int TCPPipe::Recv(int /*max_length*/, int timeout_ms, ByteBuffer* into) {
    if (into == nullptr) return zu::kNetRead;
    if (!socket_) return zu::kOk;
    const int before = into->Unread();
    bool broken = !socket_->Connected();
    // Nothing waiting now: what comes arrives from now on, while the link is watched. Bytes
    // already waiting came while it was not, unless it was found empty just before.
    const auto start = std::chrono::steady_clock::now();
    if (!broken && socket_->available() == 0) empty_at_ = start;
    arrived_after_ = empty_at_;
    const bool watched = start - empty_at_ <= std::chrono::milliseconds(vanto_limits::kWatchedSlackMs);
    if (!broken && socket_->WaitReadable(timeout_ms)) {
        if (socket_->available() == 0) {
            // Readable with nothing counted: the stream ended or broke, or bytes came just now.
            char probe;
            const int n = socket_->Recv(&probe, 1, MSG_PEEK);
            if (n <= 0) broken = true;
        }
        if (!broken && ReadWaiting(into, false) != zu::kOk) return zu::kNetRead;
        // The stack may have gone back to delaying (Linux leaves the quick mode on its
        // own): what came is acknowledged now, so that a frame the controller's stack holds
        // back until this one is acknowledged comes at once.
        if (into->Unread() > before) socket_->AcknowledgeAtOnce();
    }
    if (broken && into->Unread() == before) {
        DmxLog(kLogInfo, "VantoMng", "stream ended or reset before an answer");
        return zu::kNetRead;
    }
    arrived_by_ = watched ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    LogReceived(*into);
    return zu::kOk;
}

int TCPPipe::Flush(ByteBuffer* dropped) {
    if (!socket_) return zu::kOk;
    if (!socket_->Connected()) return zu::kNetRead;
    arrived_after_ = empty_at_;
    arrived_by_ = {};
    if (ReadWaiting(dropped, true) != zu::kOk) return zu::kNetRead;
    return socket_->Connected() ? zu::kOk : zu::kNetRead;
}
