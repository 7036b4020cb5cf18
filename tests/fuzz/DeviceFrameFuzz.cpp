// Controller answers through the strict and the lenient frame readers.
#include "ByteBuffer.h"
#include "DeviceFrame.h"
#include "FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const int n = static_cast<int>(size);
    ByteBuffer strict(64);
    if (ParseDeviceFrame(data, n, &strict) && strict.Unread() > n) std::abort();
    for (int limit : {-1, 0, 237, 1024}) {
        ByteBuffer answer(64);
        if (!answer.Append(data, n)) return 0;
        uint16_t length = 0;
        if (SeekAnswerPayload(answer, &length, limit) && length > size) std::abort();
    }
    return 0;
}
