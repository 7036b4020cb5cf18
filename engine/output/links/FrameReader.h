#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "output/links/VantoLimits.h"

// Cuts a link's byte stream into frames. Bytes go in as they arrive (datagrams, stream
// pieces, USB reports); whole frames come out, each found from its start byte by its
// length field and given out only once all of it is there and its checksum holds. Bytes
// inside a frame are never searched for another one: a frame's values may hold the image
// of a whole frame.
//
// A start byte whose length field is impossible, or whose frame turns out whole but with a
// wrong checksum, was no frame: the search goes on from the byte behind it, so that a real
// frame among the bytes it claimed is still found. A start whose claimed rest never comes
// holds the frames behind it back until GiveUpPending() (the link fell silent). What is
// held stays bounded: a frame is at most kMaxFrame bytes long.
class FrameReader {
public:
    // The longest frame a controller link carries: a full payload.
    static constexpr int kMaxFrame = 6 + 1024;
    // Bytes held at most; beyond that the oldest are dropped (nobody takes frames).
    static constexpr size_t kMaxHeld = vanto_limits::kReaderHeldBytes;

    using Time = std::chrono::steady_clock::time_point;
    // `arrived_after`: no later than the bytes' arrival (IOPipe::ArrivedAfter). `arrived_by`:
    // no earlier than it and close to it (the link was watched while they came), or Time{}
    // when they may have waited unwatched.
    void Feed(const uint8_t* bytes, size_t n, Time arrived_after = std::chrono::steady_clock::now(),
              Time arrived_by = Time{});
    // The next whole frame (start byte to checksum) into *frame; false when none is whole.
    // *arrived_after, when given: the bound its first byte came with; *arrived_by: the one its
    // last byte came with (Time{}: not known).
    bool Next(std::vector<uint8_t>* frame, Time* arrived_after = nullptr, Time* arrived_by = nullptr);
    // Bytes the frame being received still lacks (its header included: at least 1 when
    // bytes of a started frame are held); 0 when no frame is started.
    int Missing() const;
    // Whether bytes of a frame not yet whole are held.
    bool Pending() const { return Missing() > 0; }
    // The link fell silent with a frame started: its start byte was no frame's, and the
    // bytes it claimed are searched again.
    void GiveUpPending();
    // Forgets everything held (a link opened anew).
    void Clear();
    // Bytes dropped as no frame's since the last Clear.
    size_t Dropped() const { return dropped_; }

private:
    // Moves the read position onto the next byte that may start a frame.
    void Seek();

    std::vector<uint8_t> held_;
    size_t at_ = 0;  // the first byte not yet given out or dropped
    // The bytes fed, by the count fed before them all (held_[0] is byte fed_before_), each
    // piece with its bound; pieces wholly given out are dropped.
    struct Piece {
        size_t end;
        Time arrived_after;
        Time arrived_by;
    };
    std::deque<Piece> pieces_;
    size_t fed_before_ = 0;
    size_t dropped_ = 0;
};
