#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Helpers for the fuzz targets: the input as text, or cut into chunks whose sizes the input
// itself chooses (the first byte), so split arrivals are explored as well.
inline std::string AsText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

inline std::vector<std::string> AsChunks(const uint8_t* data, size_t size) {
    std::vector<std::string> chunks;
    if (size == 0) return chunks;
    const size_t step = 1 + data[0] % 64;
    for (size_t at = 1; at < size; at += step)
        chunks.emplace_back(reinterpret_cast<const char*>(data) + at, std::min(step, size - at));
    return chunks;
}
