// Controller answers through the strict and the lenient frame readers, and a link's byte
// stream through the frame reader, whole and in pieces.
#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"
#include "output/links/FrameReader.h"
#include "FuzzInput.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Every frame the reader gives is whole: its start byte, its length field, a sum of 0.
std::vector<std::vector<uint8_t>> Frames(const uint8_t* data, size_t size, size_t piece) {
    FrameReader reader;
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at < size; at += piece) {
        reader.Feed(data + at, std::min(piece, size - at));
        std::vector<uint8_t> f;
        while (reader.Next(&f)) {
            if (f.size() < 6 || f.size() > static_cast<size_t>(FrameReader::kMaxFrame) || f[0] != 0xFB ||
                (f[2] | (f[3] << 8)) != static_cast<int>(f.size()))
                std::abort();
            uint8_t sum = 0;
            for (uint8_t b : f) sum = static_cast<uint8_t>(sum + b);
            if (sum != 0) std::abort();
            out.push_back(f);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const int n = static_cast<int>(size);
    ByteBuffer strict(64);
    if (ParseDeviceFrame(data, n, &strict) && strict.Unread() > n) std::abort();
    for (int limit : {-1, 0, 237, 1024}) {
        ByteBuffer answer(64);
        if (!answer.Append(data, n)) return 0;
        uint16_t length = 0;
        // The length reported is the header and the payload that really arrived.
        if (SeekAnswerPayload(answer, &length, limit) &&
            (length != 6 + answer.Unread() || (limit >= 0 && answer.Unread() > limit)))
            std::abort();
    }
    // However the stream is cut, the same frames come out.
    const auto whole = Frames(data, size, size > 0 ? size : 1);
    for (size_t piece : {1, 7, 64})
        if (Frames(data, size, piece) != whole) std::abort();
    return 0;
}
