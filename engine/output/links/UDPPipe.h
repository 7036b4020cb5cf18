#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "ZuSocket.h"
#include "output/links/IOPipe.h"
#include "output/links/UdpEndpoint.h"

// A controller over UDP: each frame is one datagram to the peer, sent from the local
// port that every pipe of this process shares (UdpEndpoint); receives take only the
// peer's datagrams, whatever port they come from and whichever pipe read them off the
// socket.
class UDPPipe : public IOPipe {
public:
    UDPPipe() = default;
    ~UDPPipe() override;

    // Speaks from DevicePorts::UdpLocal() on every local address towards peer (dotted
    // IPv4) at DevicePorts::Udp(). A socket held before is let go first. Always 0: a
    // socket that failed shows later as failed sends or empty receives.
    int Open(std::string peer, bool broadcast);
    int Open(std::string peer, bool broadcast, int peer_port, int local_port, const char* local_address = nullptr);

    // Waits up to timeout_ms for the peer's datagrams, then takes those that follow at
    // once, until the time limit or a few milliseconds after the first one, whichever is
    // later. 8 when a read fails. max_length is not used.
    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override;
    int Send(uint8_t command, const uint8_t* payload, int length) override;
    // Drops every datagram of the peer waiting; 8 when a read fails.
    int Flush(ByteBuffer* dropped = nullptr) override;
    bool IsOpen() override { return true; }
    std::chrono::steady_clock::time_point ArrivedAfter() const override { return arrived_after_; }
    std::chrono::steady_clock::time_point ArrivedBy() const override { return arrived_by_; }
    // Drops the peer's datagrams for window_ms.
    void Awaiting(bool awaiting) override;

    // A datagram from any sender but the peers that pipes await answers from; 1, 0 when
    // none came within timeout_ms, -1 when a read failed.
    int ReceiveAny(int timeout_ms, UdpEndpoint::Datagram* out);
    // As ReceiveAny, for an exchange that gathers the answers of many senders.
    bool HearsSenders() const override { return true; }
    int ReceiveFrom(int timeout_ms, Datagram* out) override;

    ZuSocket* Socket() { return endpoint_ ? &endpoint_->Socket() : nullptr; }
    // The local port the pipe speaks from, 0 when none is bound; and the port it asked for
    // when another program holds that one, else 0.
    int LocalPort() { return endpoint_ ? endpoint_->LocalPort() : 0; }
    int TakenLocalPort() const { return endpoint_ ? endpoint_->TakenPort() : 0; }
    const std::string& Peer() const { return peer_; }
    int PeerPort() const { return peer_port_; }

private:
    void Release();

    std::shared_ptr<UdpEndpoint> endpoint_;
    std::string peer_;
    int peer_port_ = 0;
    bool awaiting_ = false;
    std::chrono::steady_clock::time_point arrived_after_{};
    std::chrono::steady_clock::time_point arrived_by_{};
};
