#include "output/links/UDPPipe.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/DevicePorts.h"

namespace {
constexpr int kDatagramWaitMs = 200;

bool SameAddress(const std::string& a, const std::string& b) {
    in_addr x{}, y{};
    if (inet_pton(AF_INET, a.c_str(), &x) != 1 || inet_pton(AF_INET, b.c_str(), &y) != 1) return a == b;
    return x.s_addr == y.s_addr;
}
}  // namespace

UDPPipe::~UDPPipe() {
    CloseSocket();
    peer_.clear();
}

void UDPPipe::CloseSocket() {
    if (socket_) socket_->Close();
    socket_.reset();
}

int UDPPipe::Open(std::string peer, bool broadcast) {
    return Open(std::move(peer), broadcast, DevicePorts::Udp(), DevicePorts::UdpLocal());
}

int UDPPipe::Open(std::string peer, bool broadcast, int peer_port, int local_port, const char* local_address) {
    CloseSocket();
    socket_ = std::make_unique<ZuSocket>(0xFFFFFFFFu);
    socket_->init();
    socket_->Create(2, 2, 17, -1);
    if (broadcast) socket_->SetBroadcast();
    socket_->Bind(static_cast<unsigned short>(local_port), local_address);
    peer_ = std::move(peer);
    peer_port_ = peer_port;
    broadcast_ = broadcast;
    local_address_ = local_address != nullptr ? local_address : "";
    return zu::kOk;
}

bool UDPPipe::Renew(int /*owed_ms*/, int /*wait_ms*/) {
    const int old_port = socket_ ? socket_->LocalPort() : 0;
    // The old socket stays bound until the new one has another port.
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto fresh = std::make_unique<ZuSocket>(0xFFFFFFFFu);
        fresh->init();
        fresh->Create(2, 2, 17, -1);
        if (broadcast_) fresh->SetBroadcast();
        if (!fresh->Bind(0, local_address_.empty() ? nullptr : local_address_.c_str())) continue;
        const int port = fresh->LocalPort();
        if (port == 0 || port == old_port) continue;
        CloseSocket();
        socket_ = std::move(fresh);
        return true;
    }
    DmxLog(kLogError, "VantoMng", "no new local port for the link to %s", peer_.c_str());
    return true;
}

int UDPPipe::Send(uint8_t command, const uint8_t* payload, int length) {
    ByteBuffer frame = Frame(command, payload, length);
    if (frame.Length() == 0 || !socket_) return zu::kWriteFailed;
    const char* bytes = reinterpret_cast<const char*>(frame.Bytes());
    int sent = 0;
    while (sent < frame.Length()) {
        int n = socket_->send_to(bytes + sent, frame.Length() - sent, peer_, peer_port_);
        if (n <= 0) {
            socket_->GetError();
            return zu::kWriteFailed;
        }
        sent += n;
    }
    return zu::kOk;
}

int UDPPipe::Recv(int /*max_length*/, int timeout_ms, ByteBuffer* into) {
    if (into == nullptr) return zu::kNetRead;
    if (!socket_) return zu::kOk;
    const auto start = std::chrono::steady_clock::now();
    bool heard_peer = false;
    std::vector<char> datagram;
    while (!heard_peer) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const int left = timeout_ms - static_cast<int>(elapsed.count());
        if (left < 0 || !socket_->WaitReadable(left)) break;
        // Everything waiting now; an empty datagram still has to be taken off the queue.
        do {
            datagram.resize(static_cast<size_t>(std::max(1, socket_->available())));
            std::string from;
            int port = 0;
            int n = socket_->recv_from_with_timeout(datagram.data(), static_cast<int>(datagram.size()), from, port,
                                                    kDatagramWaitMs);
            if (n < 0) {
                socket_->GetError();
                return zu::kNetRead;
            }
            if (!SameAddress(from, peer_)) {
                DmxLog(kLogInfo, "VantoMng", "dropped %d bytes from %s(%d)", n, from.c_str(), port);
                continue;
            }
            if (!into->Append(reinterpret_cast<const uint8_t*>(datagram.data()), n)) return zu::kNetRead;
            heard_peer = true;
        } while (socket_->available() > 0);
    }
    LogReceived(*into);
    return zu::kOk;
}

int UDPPipe::Flush() {
    if (!socket_) return zu::kOk;
    std::vector<char> datagram;
    while (socket_->available() > 0) {
        datagram.resize(static_cast<size_t>(socket_->available()));
        std::string from;
        int port = 0;
        if (socket_->recv_from(datagram.data(), static_cast<int>(datagram.size()), from, port) < 0) {
            socket_->GetError();
            return zu::kNetRead;
        }
    }
    return zu::kOk;
}
