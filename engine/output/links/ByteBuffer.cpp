/*
 * Holds bytes in one heap block, with appends writing at length_ and reads taking from read_.
 * Bytes are added only after Room has found space by sliding the unread bytes to the front or
 * moving to a larger block, so pointers and offsets taken earlier may go stale with an append.
 * Reads that would pass length_ leave the cursor where it was. The block's size is kept in
 * capacity_, since freeing depends on it as well as growing.
 */
#include "output/links/ByteBuffer.h"

#include <sys/mman.h>

#include <climits>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Storage this large starts on a 2 MB boundary and asks for huge pages, so that writing
// into fresh memory (a show image of many megabytes) faults once per 2 MB, not per 4 KB.
constexpr size_t kLargeStorage = size_t{8} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

// Null when the storage cannot be had.
uint8_t* Allocate(size_t n) {
    // The size picks the kind of allocation, and Release makes the same test to pick the matching
    // delete. The bytes are left uninitialised.
    if (n < kLargeStorage) return new (std::nothrow) uint8_t[n];
    void* at = ::operator new[](n, std::align_val_t{kHugePage}, std::nothrow);
#ifdef MADV_HUGEPAGE
    // The length is rounded down to whole huge pages: 9 MB of storage advises the first 8 MB. The
    // result is ignored because this is a hint, and the storage works without it.
    if (at != nullptr) madvise(at, n & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(at);
}

// Frees storage of n bytes from Allocate.
void Release(uint8_t* storage, size_t n) {
    if (storage == nullptr) return;
    // n must be the size given to Allocate; one from the other side of the threshold would pair
    // the wrong delete with the storage.
    if (n < kLargeStorage) delete[] storage;
    else ::operator delete[](storage, std::align_val_t{kHugePage});
}

}  // namespace

ByteBuffer::ByteBuffer(int capacity) {
    if (capacity <= 0) return;
    storage_ = Allocate(static_cast<size_t>(capacity));
    // Set only on success, so a failed allocation leaves a valid empty buffer whose next append
    // tries to allocate again.
    if (storage_ != nullptr) capacity_ = capacity;
}

ByteBuffer::~ByteBuffer() {
    Release(storage_, static_cast<size_t>(capacity_));
    storage_ = nullptr;
    capacity_ = read_ = length_ = 0;
}

// The source is left with null storage and zero counts, so its destructor frees nothing and it can
// be appended to again.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : storage_(std::exchange(other.storage_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      read_(std::exchange(other.read_, 0)),
      length_(std::exchange(other.length_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test a self-move would free the storage and then keep the pointer to it.
    if (this != &other) {
        Release(storage_, static_cast<size_t>(capacity_));
        storage_ = std::exchange(other.storage_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        read_ = std::exchange(other.read_, 0);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

bool ByteBuffer::Room(int n) {
    // Subtracting keeps the test from overflowing. With capacity 16, length 12, read position 8
    // and n 10, only 4 bytes are free; sliding the 4 unread bytes down leaves 12 free, and nothing
    // is allocated.
    if (n <= capacity_ - length_) return true;
    // Reclaim the bytes already read.
    if (read_ > 0) {
        // The two ranges may overlap, hence memmove.
        std::memmove(storage_, storage_ + read_, static_cast<size_t>(length_ - read_));
        length_ -= read_;
        read_ = 0;
    }
    if (n <= capacity_ - length_) return true;
    if (n > INT_MAX - length_) return false;
    const int needed = length_ + n;
    // Starts from 1 because doubling 0 would never end, and in a long long because doubling may
    // pass INT_MAX. Capacity 1024 with 5000 needed goes 2048, 4096, 8192.
    long long grown = capacity_ > 0 ? capacity_ : 1;
    while (grown < needed) grown *= 2;
    // Falls back to the exact need, which the test above has shown to fit an int.
    if (grown > INT_MAX) grown = needed;
    uint8_t* bigger = Allocate(static_cast<size_t>(grown));
    // The old storage and its unread bytes are still intact here, though they may have moved to
    // the front.
    if (bigger == nullptr) return false;
    if (length_ > 0) std::memcpy(bigger, storage_, static_cast<size_t>(length_));
    Release(storage_, static_cast<size_t>(capacity_));
    storage_ = bigger;
    capacity_ = static_cast<int>(grown);
    return true;
}

// Room takes a negative n for one that fits, so it must be refused first.
bool ByteBuffer::Reserve(int n) { return n >= 0 && Room(n); }

bool ByteBuffer::Append(const uint8_t* bytes, int n) {
    if (n < 0) return false;
    if (bytes == nullptr || n == 0) return true;
    if (!Room(n)) return false;
    // The source must not lie in this buffer: Room may have moved or freed what it points to.
    std::memcpy(storage_ + length_, bytes, static_cast<size_t>(n));
    length_ += n;
    return true;
}

uint8_t* ByteBuffer::AppendSpace(int n) {
    if (n < 0 || !Room(n)) return nullptr;
    uint8_t* at = storage_ + length_;
    // The bytes count as stored before the caller has written them.
    length_ += n;
    return at;
}

bool ByteBuffer::AppendU8(uint8_t value) { return Append(&value, 1); }

bool ByteBuffer::AppendU16(uint16_t value) {
    const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    return Append(b, 2);
}

bool ByteBuffer::AppendU32(uint32_t value) {
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return Append(b, 4);
}

uint8_t ByteBuffer::ReadU8() {
    if (Unread() < 1) return 0;
    return storage_[read_++];
}

uint16_t ByteBuffer::ReadU16() {
    // A stored 0 looks the same as too few bytes, so a caller that must tell them apart checks
    // Unread first.
    if (Unread() < 2) return 0;
    uint16_t v = static_cast<uint16_t>(storage_[read_] | (storage_[read_ + 1] << 8));
    read_ += 2;
    return v;
}

uint32_t ByteBuffer::ReadU32() {
    if (Unread() < 4) return 0;
    uint32_t v = 0;
    // Goes from the highest byte down: 04 03 02 01 reads as 0x01020304.
    for (int i = 3; i >= 0; --i) v = (v << 8) | storage_[read_ + i];
    read_ += 4;
    return v;
}

bool ByteBuffer::Read(uint8_t* out, int n) {
    if (n < 0 || Unread() < n || (out == nullptr && n > 0)) return false;
    if (n > 0) std::memcpy(out, storage_ + read_, static_cast<size_t>(n));
    read_ += n;
    return true;
}

bool ByteBuffer::Skip(int n) {
    if (n < 0 || Unread() < n) return false;
    read_ += n;
    return true;
}

bool ByteBuffer::PutU8(int offset, uint8_t value) {
    if (offset < 0 || offset >= length_) return false;
    storage_[offset] = value;
    return true;
}

bool ByteBuffer::PutU16(int offset, uint16_t value) {
    // With fewer than 2 bytes stored the bound is negative and no offset passes.
    if (offset < 0 || offset > length_ - 2) return false;
    storage_[offset] = static_cast<uint8_t>(value);
    storage_[offset + 1] = static_cast<uint8_t>(value >> 8);
    return true;
}

void ByteBuffer::KeepUnread(int n) {
    // Can only shorten: with read position 6, length 20 and n 4, the length becomes 10.
    if (n >= 0 && n < Unread()) length_ = read_ + n;
}
