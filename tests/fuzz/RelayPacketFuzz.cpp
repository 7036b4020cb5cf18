// The relay client's receive path: packets in any split, garbage, huge lengths, and the
// server commands they carry (run on a manager without a DALI interface).
#include "DaliMng.h"
#include "FuzzInput.h"
#include "NetClient.h"
#include "ZuSocket.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DaliMng* mng = [] {
        auto* m = new DaliMng();
        m->Init("demo");
        return m;
    }();
    NetClient client(mng, "fuzz");
    for (std::string& chunk : AsChunks(data, size)) {
        client.OnSocketEvent(ZuSocket::kEventData, chunk.data(), static_cast<int>(chunk.size()));
        if (client.ReceiveCapacity() > 64 * 1024) std::abort();  // the receive buffer stays bounded
    }
    client.OnSocketEvent(ZuSocket::kEventClosed, nullptr, 0);
    return 0;
}
