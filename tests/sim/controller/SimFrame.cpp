/*
 * Builds frames whose bytes add up to 0 modulo 256 and cuts them back out of a byte stream. Feed
 * keeps an incomplete tail in `pending_` for the next call, so a frame may arrive in pieces.
 * Finish empties that buffer by rejecting what cannot be completed.
 */
#include "SimFrame.h"

#include <algorithm>
#include <cstdio>

std::vector<uint8_t> SimBuildFrame(uint8_t address, uint8_t command, const std::vector<uint8_t>& payload) {
    // The 6 is the start byte, address, two length bytes, command and checksum; the buffer starts
    // one shorter because the checksum is appended last.
    const size_t length = payload.size() + 6;
    std::vector<uint8_t> f(length - 1);
    f[0] = 0xFB;
    f[1] = address;
    f[2] = static_cast<uint8_t>(length & 0xFF);
    f[3] = static_cast<uint8_t>(length >> 8);
    f[4] = command;
    std::copy(payload.begin(), payload.end(), f.begin() + 5);
    unsigned sum = 0;
    for (uint8_t b : f) sum += b;
    // FB FF 06 00 0C adds up to 0x20C, so the checksum is 0x100 - 0x0C = 0xF4.
    f.push_back(static_cast<uint8_t>(0x100 - (sum & 0xFF)));
    return f;
}

std::string SimHex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char cell[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", bytes[i]);
        text += cell;
    }
    return text;
}

std::vector<SimFrameReader::Segment> SimFrameReader::Feed(const uint8_t* data, size_t n) {
    if (data != nullptr) pending_.insert(pending_.end(), data, data + n);
    std::vector<Segment> out;
    for (;;) {
        auto start = std::find(pending_.begin(), pending_.end(), uint8_t{0xFB});
        pending_.erase(pending_.begin(), start);
        // The length field ends at the fourth byte.
        if (pending_.size() < 4) break;
        const size_t length = pending_[2] | (pending_[3] << 8);
        if (length < 6) {
            out.push_back({false, {pending_.begin(), pending_.begin() + 4}});
            pending_.erase(pending_.begin());
            continue;
        }
        if (pending_.size() < length) break;
        unsigned sum = 0;
        for (size_t i = 0; i < length; ++i) sum += pending_[i];
        if ((sum & 0xFF) != 0) {
            out.push_back({false, {pending_.begin(), pending_.begin() + static_cast<long>(length)}});
            // Only the start byte goes, so a real frame beginning inside the rejected bytes is
            // still found.
            pending_.erase(pending_.begin());
            continue;
        }
        out.push_back({true, {pending_.begin(), pending_.begin() + static_cast<long>(length)}});
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
    }
    return out;
}

std::vector<SimFrameReader::Segment> SimFrameReader::Finish() {
    // The first unfinished frame is rejected; whole frames behind its start byte still count.
    std::vector<Segment> out;
    while (!pending_.empty()) {
        out.push_back({false, pending_});
        pending_.erase(pending_.begin());
        for (auto& segment : Feed(nullptr, 0)) out.push_back(std::move(segment));
    }
    return out;
}
