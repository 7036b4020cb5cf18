/*
 * Collects a byte stream in held_ and cuts checked frames out of it, with at_ marking the first
 * byte not yet handled. Feed adds bytes, and Next is then called until it returns false; it uses
 * Seek to reach a plausible start byte. Piece ends and frame positions count from the last Clear,
 * not from the front of held_, so they survive the erasing of handled bytes.
 */
#include "output/links/FrameReader.h"

#include <algorithm>

#include "output/links/DeviceFrame.h"

namespace {

int LengthAt(const uint8_t* p) { return p[2] | (p[3] << 8); }

bool SumsToZero(const uint8_t* p, int length) {
    uint8_t sum = 0;
    for (int i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
    return sum == 0;
}

}  // namespace

void FrameReader::Feed(const uint8_t* bytes, size_t n, Time arrived_after, Time arrived_by) {
    if (bytes == nullptr || n == 0) return;
    // Bytes already handled go first, so that the held ones stay few.
    if (at_ > 0 && (at_ == held_.size() || at_ >= 4096)) {
        // Waiting for 4096 handled bytes, or for nothing left over, avoids shifting the rest at
        // each call. fed_before_ takes over what at_ loses, so their sum stays the same.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at_));
        fed_before_ += at_;
        at_ = 0;
    }
    held_.insert(held_.end(), bytes, bytes + n);
    pieces_.push_back({fed_before_ + held_.size(), arrived_after, arrived_by});
    if (held_.size() - at_ > kMaxHeld) {
        // Dropping moves at_ alone; the bytes leave held_ in a later Feed.
        const size_t drop = held_.size() - at_ - kMaxHeld;
        dropped_ += drop;
        at_ += drop;
    }
    while (!pieces_.empty() && pieces_.front().end <= fed_before_ + at_) pieces_.pop_front();
}

void FrameReader::Seek() {
    while (at_ < held_.size()) {
        const uint8_t* p = held_.data() + at_;
        const size_t left = held_.size() - at_;
        if (p[0] != DeviceFrame::kStart) {
            ++at_;
            ++dropped_;
            continue;
        }
        if (left < 4) return;  // its length field is still coming
        const int length = LengthAt(p);
        if (length < DeviceFrame::kMinLength || length > kMaxFrame) {
            // Only the start byte is passed over, as a real start may lie within the bytes just
            // read as a length.
            ++at_;
            ++dropped_;
            continue;
        }
        return;
    }
}

bool FrameReader::Next(std::vector<uint8_t>* frame, Time* arrived_after, Time* arrived_by) {
    for (;;) {
        Seek();
        const size_t left = held_.size() - at_;
        // Covers both nothing held and a start byte whose length field is incomplete, so LengthAt
        // never reads past the end.
        if (left < 4) return false;
        const uint8_t* p = held_.data() + at_;
        const int length = LengthAt(p);
        if (left < static_cast<size_t>(length)) return false;  // the rest is still coming
        if (!SumsToZero(p, length)) {
            // No frame after all: what it claimed is searched again from its next byte.
            ++at_;
            ++dropped_;
            continue;
        }
        if (frame != nullptr) frame->assign(p, p + length);
        // Pieces that ended before this frame go, so the front piece is the one that brought its
        // first byte. With pieces ending at 10 and 16, a 9-byte frame from position 4 takes
        // arrived_after from the first and arrived_by from the second.
        const size_t first = fed_before_ + at_;
        while (!pieces_.empty() && pieces_.front().end <= first) pieces_.pop_front();
        if (arrived_after != nullptr && !pieces_.empty()) *arrived_after = pieces_.front().arrived_after;
        if (arrived_by != nullptr) {
            // The piece that brought its last byte.
            const size_t end = first + static_cast<size_t>(length);
            const auto last = std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.end >= end; });
            *arrived_by = last != pieces_.end() ? last->arrived_by : Time{};
        }
        at_ += static_cast<size_t>(length);
        return true;
    }
}

int FrameReader::Missing() const {
    size_t at = at_;
    // The same walk as Seek, without moving: a const look.
    while (at < held_.size()) {
        const uint8_t* p = held_.data() + at;
        const size_t left = held_.size() - at;
        if (p[0] != DeviceFrame::kStart) {
            ++at;
            continue;
        }
        // left is 1 to 3 here, so the result is 4 to 2.
        if (left < 4) return static_cast<int>(DeviceFrame::kHeaderBytes - left);
        const int length = LengthAt(p);
        if (length < DeviceFrame::kMinLength || length > kMaxFrame) {
            ++at;
            continue;
        }
        // A whole frame not yet taken gives 0, even if its checksum will fail in Next.
        return std::max(0, length - static_cast<int>(left));
    }
    return 0;
}

void FrameReader::GiveUpPending() {
    Seek();
    // A whole frame still waiting is not pending and stays. After the start byte is dropped,
    // calling Next searches the bytes behind it.
    if (at_ < held_.size() && Pending()) {
        ++at_;
        ++dropped_;
    }
}

void FrameReader::Clear() {
    held_.clear();
    pieces_.clear();
    fed_before_ = 0;
    at_ = 0;
    dropped_ = 0;
}
