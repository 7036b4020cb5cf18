/*
 * Collects bytes in a vector whose size is the capacity, while length_ counts those filled; Append
 * asks CapacityFor before changing anything.
 */
#include "output/cloud/RequestBuffer.h"

#include <cstring>

RequestBuffer::RequestBuffer(size_t limit, size_t initial_capacity)
    : bytes_(initial_capacity), limit_(limit) {}

size_t RequestBuffer::CapacityFor(size_t n) const {
    // Subtracting instead of adding keeps a huge n from wrapping around.
    if (n > limit_ || length_ > limit_ - n) return 0;
    size_t needed = length_ + n;
    if (needed <= bytes_.size()) return bytes_.size();
    size_t cap = bytes_.empty() ? n : bytes_.size();
    while (cap < needed) cap *= 2;
    return cap;
}

bool RequestBuffer::Append(const char* bytes, size_t n) {
    size_t cap = CapacityFor(n);
    if (cap == 0 && n != 0) return false;
    size_t needed = length_ + n;
    if (cap > bytes_.size()) bytes_.resize(cap);
    if (n != 0) std::memcpy(bytes_.data() + length_, bytes, n);
    length_ = needed;
    return true;
}
