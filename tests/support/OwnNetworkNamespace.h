#pragma once

#include <sched.h>

#include <cstdlib>
#include <functional>
#include <thread>

// Runs `body` in a thread whose network namespace is its own and whose loopback is up;
// false when no namespace can be made here.
inline bool InOwnNamespace(const std::function<void()>& body) {
    bool made = false;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0 || std::system("/usr/sbin/ip link set lo up") != 0) return;
        made = true;
        body();
    }).join();
    return made;
}
