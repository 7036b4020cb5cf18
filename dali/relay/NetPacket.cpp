/*
 * Builds and reads packets in one contiguous byte store with a read and a write position.
 * BeginPacket writes a header with length 0, Append adds the payload, and FinishPacket then
 * patches in the real length, so they must run in that order. The ReadU16 and ReadU32 offsets are
 * not range-checked: callers compare them with Unread() first.
 */
#include "NetPacket.h"

#include <algorithm>
#include <cstring>

NetPacket::NetPacket(size_t capacity, bool big_endian, size_t limit)
    : data_(std::max<size_t>(capacity, 1)),
      first_capacity_(std::max<size_t>(capacity, 1)),
      limit_(std::max(limit, std::max<size_t>(capacity, 1))),
      big_endian_(big_endian) {}

NetPacket::NetPacket(uint32_t command) : NetPacket(kSendCapacity, true) { BeginPacket(command); }

void NetPacket::BeginPacket(uint32_t command) {
    Compact();
    packet_start_ = write_;
    PutU32(kMagic);
    PutU32(0);
    PutU16(0);
    PutU16(1);
    PutU32(command);
}

void NetPacket::FinishPacket() {
    const size_t payload = write_ - packet_start_ - kHeaderSize;
    WriteU32At(packet_start_ + kLengthOffset, static_cast<uint32_t>(payload));
}

bool NetPacket::Append(const void* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return true;
    // Written as a subtraction so a huge count cannot wrap; write_ never exceeds the storage size.
    // The source must not point into this buffer, since making room moves the bytes.
    if (count > data_.size() - write_) {
        Compact();
        size_t capacity = data_.size();
        // With 1000 unread bytes in 1024 and 3000 more to add, capacity goes 1024, 2048, 4096 and
        // stops, as 3096 bytes are then free.
        while (count > capacity - write_) {
            if (capacity >= limit_) return false;
            capacity = std::min(capacity * 2, limit_);
        }
        if (capacity != data_.size()) data_.resize(capacity);
    }
    std::memcpy(data_.data() + write_, bytes, count);
    write_ += count;
    return true;
}

void NetPacket::Free() {
    read_ = write_ = packet_start_ = 0;
    // Swapping in a fresh vector releases the grown storage; clear() would keep it.
    std::vector<uint8_t>(first_capacity_).swap(data_);
}

void NetPacket::Consume(size_t count) {
    read_ += std::min(count, Unread());
    // Rewinding once empty gives the whole storage back without a later move.
    if (read_ == write_) read_ = write_ = packet_start_ = 0;
}

uint16_t NetPacket::ReadU16(size_t at) const {
    const uint8_t* p = Data() + at;
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t NetPacket::ReadU32(size_t at) const {
    const uint8_t* p = Data() + at;
    if (big_endian_)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

void NetPacket::PutU16(uint16_t v) {
    uint8_t b[2];
    if (big_endian_) {
        b[0] = static_cast<uint8_t>(v >> 8);
        b[1] = static_cast<uint8_t>(v);
    } else {
        b[0] = static_cast<uint8_t>(v);
        b[1] = static_cast<uint8_t>(v >> 8);
    }
    Append(b, sizeof b);
}

void NetPacket::PutU32(uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) {
        // Big-endian 0x11001 becomes 00 01 10 01, little-endian 01 10 01 00.
        const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
        b[i] = static_cast<uint8_t>(v >> shift);
    }
    Append(b, sizeof b);
}

void NetPacket::WriteU32At(size_t pos, uint32_t v) {
    if (pos + 4 > write_) return;
    for (int i = 0; i < 4; ++i) {
        const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
        data_[pos + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> shift);
    }
}

void NetPacket::Compact() {
    if (read_ == 0) return;
    const size_t unread = write_ - read_;
    // Source and target may overlap, hence memmove.
    std::memmove(data_.data(), data_.data() + read_, unread);
    packet_start_ = packet_start_ >= read_ ? packet_start_ - read_ : 0;
    read_ = 0;
    write_ = unread;
}
