#pragma once

#include <memory>
#include <string>

#include "ZuSocket.h"
#include "output/links/IOPipe.h"

// A controller over a TCP stream.
class TCPPipe : public IOPipe {
public:
    TCPPipe() = default;
    ~TCPPipe() override;

    // Connects to peer (dotted IPv4) at DevicePorts::Tcp() and waits up to 5000 ms for
    // the connection. A socket held before is closed first. Always 0: a connection that
    // failed shows as IsOpen() false.
    int Open(std::string peer);
    int Open(std::string peer, int port, int wait_ms = 5000);

    // Waits up to timeout_ms for bytes, then takes every byte waiting; 8 when a read
    // fails. max_length is not used.
    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override;
    int Send(uint8_t command, const uint8_t* payload, int length) override;
    // Reads and drops every waiting byte; 8 when a read fails.
    int Flush() override;
    bool IsOpen() override { return socket_ && socket_->Connected(); }
    // Connects again to the peer and port of the last Open when the stream is closed or
    // broke; false without an earlier Open.
    bool Reopen(int wait_ms) override;

    ZuSocket* Socket() { return socket_.get(); }
    const std::string& Peer() const { return peer_; }

private:
    void CloseSocket();

    std::unique_ptr<ZuSocket> socket_;
    std::string peer_;
    int port_ = 0;
};
