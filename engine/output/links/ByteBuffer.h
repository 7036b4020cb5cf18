#pragma once

#include <cstdint>

// A growable byte area with a read cursor, in which frames, answers, show images and
// tables are built and read. Multi-byte values are little-endian.
// Invariant: 0 <= read position <= length <= capacity.
class ByteBuffer {
public:
    // Capacity 0 when the storage could not be had.
    explicit ByteBuffer(int capacity);
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Appends n bytes; null bytes or n == 0 changes nothing and succeeds. When they do
    // not fit, the unread bytes move to the front and then the capacity doubles until
    // they fit. False when the storage cannot grow (or n < 0): nothing is appended.
    bool Append(const uint8_t* bytes, int n);
    // Makes room for n more bytes as Append would, appending none: the bytes appended up to
    // that much later go in without growing. False when the storage cannot grow (or n < 0).
    bool Reserve(int n);
    // Appends n bytes for the caller to fill in and gives the first of them; null when the
    // storage cannot grow (or n < 0), with nothing appended. Valid until the next change.
    uint8_t* AppendSpace(int n);
    bool AppendU8(uint8_t value);
    bool AppendU16(uint16_t value);
    bool AppendU32(uint32_t value);

    // The next value, advancing the read position; 0 with the position kept when
    // fewer bytes remain unread.
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    // Copies the next n bytes and advances; false (nothing read) when fewer remain.
    bool Read(uint8_t* out, int n);
    // Advances by n only when at least n bytes remain unread.
    bool Skip(int n);

    // Overwrites a stored byte or u16 at an offset from the start of the storage.
    bool PutU8(int offset, uint8_t value);
    bool PutU16(int offset, uint16_t value);
    // Forgets the unread bytes past the first n of them (n >= 0).
    void KeepUnread(int n);
    // Empties the buffer (capacity kept).
    void Clear() { read_ = length_ = 0; }

    int Capacity() const { return capacity_; }
    int Length() const { return length_; }
    int ReadPosition() const { return read_; }
    int Unread() const { return length_ - read_; }
    // First unread byte; first stored byte.
    const uint8_t* Data() const { return storage_ + read_; }
    const uint8_t* Bytes() const { return storage_; }

private:
    // Room for n more bytes after the stored ones, moving the unread bytes to the front or
    // growing the storage when they do not fit; false when it cannot grow.
    bool Room(int n);

    uint8_t* storage_ = nullptr;
    int capacity_ = 0;
    int read_ = 0;
    int length_ = 0;
};
