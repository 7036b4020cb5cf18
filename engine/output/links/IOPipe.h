#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ResultCodes.h"
#include "output/links/ByteBuffer.h"

// A link to one controller. Frames go out with the pipe's address byte: 0xFF until
// the controller's device code is known.
class IOPipe {
public:
    virtual ~IOPipe() = default;
    // Appends what arrives within timeout_ms to `into`; 0 also when nothing came.
    virtual int Recv(int max_length, int timeout_ms, ByteBuffer* into) = 0;
    // Frames the payload (cut to 1024 bytes) and writes it whole.
    virtual int Send(uint8_t command, const uint8_t* payload, int length) = 0;
    // Sends each (command, payload) as Send does, in order; a stream link writes them at
    // once, in one write, so that a request and the question behind it leave together.
    virtual int SendFrames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& frames);
    // As Send for a frame that nobody answers and that is worth nothing late (live
    // output): a link that cannot take it now drops it (7) instead of waiting.
    virtual int SendLive(uint8_t command, const uint8_t* payload, int length) { return Send(command, payload, length); }
    // The result of a read that found the link gone: 7 on USB, 8 on the network.
    virtual int ReadFailure() const { return zu::kNetRead; }
    // Whether everything sent so far is known to have reached the controller.
    virtual bool Delivered() { return false; }
    // Drops input left from an earlier exchange; what was dropped is appended to `dropped`
    // when given.
    virtual int Flush(ByteBuffer* dropped = nullptr) = 0;
    // A time no later than the arrival of the bytes the last Recv or Flush gave: when the
    // link was last found with nothing waiting before them. Bytes that waited unread while
    // the engine stood still are judged by it, not by when they were read. A link that
    // cannot tell gives the time it is asked.
    virtual std::chrono::steady_clock::time_point ArrivedAfter() const { return std::chrono::steady_clock::now(); }
    // A time no earlier than the arrival of the bytes the last Recv gave, and close to it:
    // the link was watched while they came (a wait woke for them, or a read found them just
    // after finding the link empty). Time{} when they may have waited unwatched (the engine
    // was elsewhere or stood still): they tell no round trip. A link that cannot tell gives
    // the time it is asked.
    virtual std::chrono::steady_clock::time_point ArrivedBy() const { return std::chrono::steady_clock::now(); }
    virtual bool IsOpen() = 0;
    // Opens a closed link again towards the same controller, waiting up to wait_ms for
    // it; whether the link is open afterwards. A link that cannot be reopened only
    // tells whether it is open.
    virtual bool Reopen(int wait_ms) {
        (void)wait_ms;
        return IsOpen();
    }

    // An exchange failed (no answer, a stop, a broken link): nothing of it may reach the
    // controller later. TCP drops the connection with its send queue (the next exchange
    // connects anew, and an answer still owed lands on the dropped connection); UDP and
    // USB have nothing queued.
    virtual void Abandon() {}
    // Whether an answer owed when an exchange was abandoned may still arrive on this link
    // (not over TCP, where it lands on the dropped connection).
    virtual bool AnswersOutliveAbandon() const { return true; }
    // Whether nothing sent or answered is lost or copied on the way while the link holds (a
    // stream, a USB pipe): a request unanswered is still with the controller (or the
    // controller dropped it), never worth sending again on a timer.
    virtual bool LosesNothing() const { return false; }
    // Whether the controller's side may hold small answers back and send them together (a
    // TCP stack using Nagle): an answer's round trip then tells nothing of the controller's
    // pace.
    virtual bool BunchesAnswers() const { return false; }
    // A request is out and its answer awaited (true) until the wait ends (false). Only
    // the answer's time limit may end such a wait: nothing of the link's own upkeep does.
    virtual void Awaiting(bool awaiting) { (void)awaiting; }

    // One datagram as it came, with its sender.
    struct Datagram {
        std::vector<uint8_t> bytes;
        std::string from;
        int port = 0;
    };
    // Whether the link hears many senders and tells each datagram's sender (ReceiveFrom):
    // a UDP link does, a stream or USB link does not.
    virtual bool HearsSenders() const { return false; }
    // The next datagram from any sender, waiting or arriving within timeout_ms: 0 with it
    // in *out, 0 with out->bytes empty when none came; the read failure; 1 on a link that
    // does not hear senders.
    virtual int ReceiveFrom(int timeout_ms, Datagram* out) {
        (void)timeout_ms;
        (void)out;
        return zu::kFail;
    }

    // Learnt by the thread that uses the link while other threads may read it.
    std::atomic<uint8_t> address{0xFF};

protected:
    // Frames and logs a send; an empty buffer when the frame could not be built.
    ByteBuffer Frame(uint8_t command, const uint8_t* payload, int length) const;
    // Logs the unread bytes of a receive.
    static void LogReceived(const ByteBuffer& into);
};
