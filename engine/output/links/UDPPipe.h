#pragma once

#include <memory>
#include <string>

#include "ZuSocket.h"
#include "output/links/IOPipe.h"

// A controller over UDP: each frame is one datagram to the peer. Receives take only
// the peer's datagrams; discovery, which hears every sender, reads Socket() itself.
class UDPPipe : public IOPipe {
public:
    UDPPipe() = default;
    ~UDPPipe() override;

    // Opens a socket bound to DevicePorts::UdpLocal() on every local address, towards
    // peer (dotted IPv4) at DevicePorts::Udp(). A socket held before is closed first.
    // Always 0: a socket that failed shows later as failed sends or empty receives.
    int Open(std::string peer, bool broadcast);
    int Open(std::string peer, bool broadcast, int peer_port, int local_port, const char* local_address = nullptr);

    // Waits up to timeout_ms for the peer's datagrams, then takes every datagram
    // waiting; others are dropped. 8 when a read fails. max_length is not used.
    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override;
    int Send(uint8_t command, const uint8_t* payload, int length) override;
    // Reads and drops every waiting datagram; 8 when a read fails.
    int Flush() override;
    bool IsOpen() override { return true; }
    // A new socket on a free local port other than the one before: an answer still owed
    // goes to the old port, which nobody reads any more.
    bool Renew(int owed_ms, int wait_ms) override;

    ZuSocket* Socket() { return socket_.get(); }
    const std::string& Peer() const { return peer_; }
    int PeerPort() const { return peer_port_; }

private:
    void CloseSocket();

    std::unique_ptr<ZuSocket> socket_;
    std::string peer_;
    int peer_port_ = 0;
    bool broadcast_ = false;
    std::string local_address_;
};
