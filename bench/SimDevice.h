#pragma once
// A controller record on a loopback link to a simulated controller, over TCP or UDP.
#include <memory>

#include "SimController.h"
#include "output/controller/VantoDevice.h"
#include "output/links/TCPPipe.h"
#include "output/links/UDPPipe.h"

inline std::unique_ptr<VantoDevice> SimDevice(SimController& sim, bool tcp) {
    std::unique_ptr<IOPipe> pipe;
    if (tcp) {
        auto link = std::make_unique<TCPPipe>();
        link->Open("127.0.0.1", sim.StartTcp(0), 2000);
        pipe = std::move(link);
    } else {
        auto link = std::make_unique<UDPPipe>();
        link->Open("127.0.0.1", false, sim.StartUdp(0), 0);
        pipe = std::move(link);
    }
    return std::make_unique<VantoDevice>(std::move(pipe), "bench");
}
