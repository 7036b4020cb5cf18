// Controller answers through the strict and the lenient frame readers.
#include "output/links/ByteBuffer.h"
#include "output/links/DeviceFrame.h"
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
        // The length reported is the header and the payload that really arrived.
        if (SeekAnswerPayload(answer, &length, limit) &&
            (length != 6 + answer.Unread() || (limit >= 0 && answer.Unread() > limit)))
            std::abort();
    }
    return 0;
}
