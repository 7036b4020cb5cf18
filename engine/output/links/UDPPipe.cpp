/*
 * Carries frames to one peer as datagrams through an endpoint shared with other pipes. Open binds
 * the endpoint and records the peer; sends and receives then pass that peer to the endpoint, which
 * picks out its datagrams. Awaiting registers the peer with the endpoint while an answer is due,
 * and Release withdraws it before letting the endpoint go. Recv and Flush also set the two arrival
 * bounds that callers read afterwards.
 */
#include "output/links/UDPPipe.h"

#include <algorithm>
#include <chrono>

#include "DmxLog.h"
#include "ResultCodes.h"
#include "output/links/DevicePorts.h"
#include "output/links/VantoLimits.h"

using vanto_limits::kUdpGatherMs;

UDPPipe::~UDPPipe() {
    Release();
    peer_.clear();
}

void UDPPipe::Release() {
    // Must come before the reset, and while peer_ still holds the old peer: the endpoint may live
    // on in other pipes and would keep this registration.
    Awaiting(false);
    endpoint_.reset();
}

int UDPPipe::Open(std::string peer, bool broadcast) {
    return Open(std::move(peer), broadcast, DevicePorts::Udp(), DevicePorts::UdpLocal());
}

int UDPPipe::Open(std::string peer, bool broadcast, int peer_port, int local_port, const char* local_address) {
    // Runs before peer_ is overwritten, because Release withdraws the wait under the old name.
    Release();
    endpoint_ = UdpEndpoint::Bind(local_port, local_address != nullptr ? local_address : "", broadcast);
    peer_ = std::move(peer);
    peer_port_ = peer_port;
    return zu::kOk;
}

void UDPPipe::Awaiting(bool awaiting) {
    // Repeated calls with the same value stop here, so the endpoint sees strictly alternating true
    // and false from this pipe.
    if (!endpoint_ || awaiting == awaiting_) return;
    awaiting_ = awaiting;
    endpoint_->Await(peer_, awaiting);
}

int UDPPipe::Send(uint8_t command, const uint8_t* payload, int length) {
    ByteBuffer frame = Frame(command, payload, length);
    if (frame.Length() == 0 || !endpoint_) return zu::kWriteFailed;
    const char* bytes = reinterpret_cast<const char*>(frame.Bytes());
    int sent = 0;
    while (sent < frame.Length()) {
        int n = endpoint_->Socket().send_to(bytes + sent, frame.Length() - sent, peer_, peer_port_);
        if (n <= 0) {
            endpoint_->Socket().GetError();
            return zu::kWriteFailed;
        }
        sent += n;
    }
    return zu::kOk;
}

int UDPPipe::Recv(int /*max_length*/, int timeout_ms, ByteBuffer* into) {
    if (into == nullptr) return zu::kNetRead;
    if (!endpoint_) return zu::kOk;
    const auto start = std::chrono::steady_clock::now();
    UdpEndpoint::Datagram d;
    // Positive means a datagram was taken, 0 that none came in time, negative that the read
    // failed.
    int r = endpoint_->Take(peer_, timeout_ms, &d);
    // The first datagram came first: its bound holds for those behind it.
    arrived_after_ = r > 0 ? d.arrived_after : start;
    // Watched when the first came, the link was read on from then: all had come by the end.
    const bool watched = r > 0 && d.arrived_by != std::chrono::steady_clock::time_point{};
    // What follows at once is taken too, but a peer that keeps sending does not hold the
    // receive past its time limit (or a short while after its first datagram).
    const auto end = std::max(start + std::chrono::milliseconds(std::max(timeout_ms, 0)),
                              std::chrono::steady_clock::now() + std::chrono::milliseconds(kUdpGatherMs));
    // With a 100 ms limit and a first datagram at 20 ms, gathering may go on until 100 ms; with a
    // limit of 0 it still gets kUdpGatherMs from the first take.
    while (r > 0) {
        if (!into->Append(reinterpret_cast<const uint8_t*>(d.bytes.data()), static_cast<int>(d.bytes.size())))
            return zu::kNetRead;
        // Checked after the append, so a datagram already taken from the endpoint is kept even
        // when time is up.
        if (std::chrono::steady_clock::now() >= end) break;
        // Zero timeout: the loop ends as soon as nothing more is waiting.
        r = endpoint_->Take(peer_, 0, &d);
    }
    // A failure on a later take also lands here, with the earlier datagrams already in `into`.
    if (r < 0) return zu::kNetRead;
    // Read after the last take, so it is no earlier than any arrival gathered above.
    arrived_by_ = watched ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    LogReceived(*into);
    return zu::kOk;
}

int UDPPipe::Flush(ByteBuffer* dropped) {
    if (!endpoint_) return zu::kOk;
    // Starts at now, the answer when nothing is dropped; each dropped datagram can only move the
    // bound earlier.
    arrived_after_ = std::chrono::steady_clock::now();
    // Leftovers may have waited unwatched, so they give no round trip.
    arrived_by_ = {};
    const auto seen = [this, dropped](const UdpEndpoint::Datagram& d) {
        arrived_after_ = std::min(arrived_after_, d.arrived_after);
        if (dropped != nullptr)
            dropped->Append(reinterpret_cast<const uint8_t*>(d.bytes.data()), static_cast<int>(d.bytes.size()));
    };
    return endpoint_->Discard(peer_, seen) < 0 ? zu::kNetRead : zu::kOk;
}

int UDPPipe::ReceiveAny(int timeout_ms, UdpEndpoint::Datagram* out) {
    // Unlike Recv, a pipe without an endpoint reports failure here, not an empty result.
    if (!endpoint_ || out == nullptr) return -1;
    return endpoint_->Take(std::string(), timeout_ms, out);
}

int UDPPipe::ReceiveFrom(int timeout_ms, Datagram* out) {
    if (out == nullptr) return zu::kNetRead;
    *out = {};
    UdpEndpoint::Datagram d;
    // Turns ReceiveAny's 1, 0 and -1 into result codes; since *out was cleared first, a timeout
    // leaves its bytes empty.
    const int r = ReceiveAny(timeout_ms, &d);
    if (r < 0) return zu::kNetRead;
    if (r == 0) return zu::kOk;
    out->bytes.assign(d.bytes.begin(), d.bytes.end());
    out->from = std::move(d.from);
    out->port = d.port;
    return zu::kOk;
}
