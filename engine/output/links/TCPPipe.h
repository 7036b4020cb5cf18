#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ZuSocket.h"
#include "output/links/IOPipe.h"
#include "output/links/VantoLimits.h"

// A controller over a TCP stream. Writes go out at once (TCP_NODELAY), and what arrives is
// acknowledged at once (TCP_QUICKACK, set again after every write and read): a controller
// whose stack holds its second answer until the first is acknowledged sends it without
// waiting for our delayed acknowledgement.
class TCPPipe : public IOPipe {
public:
    TCPPipe() = default;
    ~TCPPipe() override;

    // Connects to peer (dotted IPv4) at DevicePorts::Tcp() and waits up to kTcpConnectWaitMs for
    // the connection. A socket held before is closed first. Always 0: a connection that
    // failed shows as IsOpen() false.
    int Open(std::string peer);
    int Open(std::string peer, int port, int wait_ms = vanto_limits::kTcpConnectWaitMs);
    // Keeps peer and port for Reopen without connecting now (a controller chosen while
    // it was away).
    void Target(std::string peer, int port);

    // Waits up to timeout_ms for bytes, then takes every byte waiting; 8 when a read
    // fails or the stream ended or was reset. max_length is not used. Nothing is ever
    // sent again: a request the controller may have carried out goes out once.
    int Recv(int max_length, int timeout_ms, ByteBuffer* into) override;
    int Send(uint8_t command, const uint8_t* payload, int length) override;
    int SendFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames) override;
    // Never waits: a frame is dropped (7) while the rest of an earlier one is still
    // unsent or while the link holds kLiveInFlightBytes or more that the controller has
    // not acknowledged; one taken in part is finished ahead of any later frame, so the
    // stream stays whole. A controller that was away gets at most those few frames late.
    int SendLive(uint8_t command, const uint8_t* payload, int length) override;
    // Reads and drops every waiting byte; 8 when a read fails or the stream ended or was
    // reset.
    int Flush(ByteBuffer* dropped = nullptr) override;
    bool IsOpen() override { return socket_ && socket_->Connected(); }
    std::chrono::steady_clock::time_point ArrivedAfter() const override { return arrived_after_; }
    std::chrono::steady_clock::time_point ArrivedBy() const override { return arrived_by_; }
    // Connects again to the peer and port of the last Open when the stream is closed or
    // broke; false without an earlier Open. A connect still under way is waited for
    // rather than started again, unless it has been under way for a while.
    bool Reopen(int wait_ms) override;
    // Drops the connection with a reset and everything still queued on it; the next
    // Reopen connects anew.
    void Abandon() override;
    bool AnswersOutliveAbandon() const override { return false; }
    bool LosesNothing() const override { return true; }
    bool BunchesAnswers() const override { return true; }
    // Keep-alive probes only an idle stream: while an answer is awaited a link that is
    // down for a while (and back within the answer's limit) does not end the wait.
    void Awaiting(bool awaiting) override;
    // Every byte sent has been acknowledged by the controller.
    bool Delivered() override;

    // Bytes the send queue holds at most.
    static constexpr int kSendQueueBytes = vanto_limits::kTcpSendQueueBytes;
    // Unacknowledged bytes below which a live frame may start: a few frames in flight, so
    // that acknowledgements the controller delays do not cut the frame rate.
    static constexpr int kLiveInFlightBytes = vanto_limits::kTcpLiveInFlightBytes;
    // An idle stream is probed after this many seconds, and then every second, so that a
    // controller that restarted silently answers with a reset before the next request.
    static constexpr int kKeepAliveSeconds = vanto_limits::kTcpKeepAliveSeconds;

    ZuSocket* Socket() { return socket_.get(); }
    const std::string& Peer() const { return peer_; }

private:
    // Reads what waits now into `into` (when given); notes when the stream was found empty.
    int ReadWaiting(ByteBuffer* into, bool acknowledge);
    // The stream was last found with nothing waiting then; and the bound of the last read.
    std::chrono::steady_clock::time_point empty_at_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point arrived_after_ = empty_at_;
    std::chrono::steady_clock::time_point arrived_by_{};
    void CloseSocket();
    // Writes the bytes whole, waiting for room as the socket allows; false when the
    // stream broke.
    bool SendBytes(const char* bytes, int length);
    // Sends the rest of a live frame taken in part; without waiting, false when some
    // is left.
    bool SendPending(bool wait);
    void KeepAlive(bool on);

    std::unique_ptr<ZuSocket> socket_;
    std::string peer_;
    int port_ = 0;
    std::chrono::steady_clock::time_point connect_started_{};
    std::vector<char> pending_;  // the unsent rest of a live frame
};
