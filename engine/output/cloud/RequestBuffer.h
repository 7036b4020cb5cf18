#pragma once

#include <cstddef>
#include <vector>

// The bytes received on one API connection so far. Grows by doubling from 128 bytes and
// refuses to grow beyond its limit.
class RequestBuffer {
public:
    explicit RequestBuffer(size_t limit, size_t initial_capacity = 128);

    // Appends n bytes; false (and nothing appended) when the limit would be passed.
    bool Append(const char* bytes, size_t n);
    // The capacity the buffer has after appending n bytes; 0 when the limit would be passed.
    size_t CapacityFor(size_t n) const;

    const char* data() const { return bytes_.data(); }
    size_t length() const { return length_; }
    size_t capacity() const { return bytes_.size(); }
    size_t limit() const { return limit_; }

private:
    std::vector<char> bytes_;
    size_t length_ = 0;
    size_t limit_;
};
