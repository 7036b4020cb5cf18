#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A relay packet and the byte buffer that builds or receives it.
//
// Packet: magic "ALMB" (u32), payload length (u32), u16 0, u16 1, command (u32), then the
// payload (compact JSON, no NUL). Header fields follow the buffer's byte order; the relay
// speaks big-endian.
//
// The buffer keeps a read and a write position: appended bytes go behind the write
// position, consumed bytes move the read position; room is made by moving the unread
// bytes to the front and then by doubling, never beyond the buffer's limit.
class NetPacket {
public:
    static constexpr uint32_t kMagic = 0x414C4D42;
    static constexpr size_t kLengthOffset = 4;
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kMaxPacket = 12306;        // header included
    static constexpr size_t kSendCapacity = 4096;
    static constexpr size_t kDefaultLimit = 64 * 1024;  // most bytes a buffer ever holds

    // An empty buffer.
    NetPacket(size_t capacity, bool big_endian, size_t limit = kDefaultLimit);
    // A packet for sending, begun with `command` (4096 bytes, big-endian).
    explicit NetPacket(uint32_t command);

    // Starts a packet: header with payload length 0.
    void BeginPacket(uint32_t command);
    // Appends bytes; false (and nothing appended) when they would pass the limit.
    // A null source appends nothing and succeeds.
    bool Append(const void* bytes, size_t count);
    bool Append(const std::string& text) { return Append(text.data(), text.size()); }
    // Writes the payload length (bytes written behind the header) into the header.
    void FinishPacket();
    // Drops every byte; the storage shrinks back to its first capacity.
    void Free();

    bool big_endian() const { return big_endian_; }
    void set_big_endian(bool on) { big_endian_ = on; }

    const uint8_t* Data() const { return data_.data() + read_; }  // unread bytes
    size_t Unread() const { return write_ - read_; }
    size_t Capacity() const { return data_.size(); }
    void Consume(size_t count);

    // u16 / u32 in the buffer's byte order, at `at` bytes past the read position.
    uint16_t ReadU16(size_t at) const;
    uint32_t ReadU32(size_t at) const;

private:
    void PutU16(uint16_t v);
    void PutU32(uint32_t v);
    void WriteU32At(size_t pos, uint32_t v);
    void Compact();

    std::vector<uint8_t> data_;
    size_t read_ = 0;
    size_t write_ = 0;
    size_t packet_start_ = 0;  // header of the packet being built
    size_t first_capacity_;
    size_t limit_;
    bool big_endian_;
};
