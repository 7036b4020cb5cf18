#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Byte strings written as hexadecimal text, "FB FF 06 00 0C F4".
inline std::vector<uint8_t> Bytes(const std::string& text) {
    std::vector<uint8_t> out;
    std::istringstream in(text);
    std::string cell;
    while (in >> cell) out.push_back(static_cast<uint8_t>(std::stoul(cell, nullptr, 16)));
    return out;
}

// The same text with the frame checksum appended (all bytes sum to 0).
inline std::vector<uint8_t> Framed(const std::string& text) {
    std::vector<uint8_t> out = Bytes(text);
    unsigned sum = 0;
    for (uint8_t b : out) sum += b;
    out.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    return out;
}

inline std::string Hex(const uint8_t* bytes, size_t n) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        text += cell;
    }
    return text;
}
inline std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }
