/*
 * Moves the calling thread to real-time scheduling, trying the cheap way before the slow one. The
 * direct system call comes first, at the full priority and then at the process's own limit; only
 * when that fails is the system bus opened and RealtimeKit asked. Both ways report the priority
 * they got through a pointer, and the bus way also leaves a reason text for the log. The calls
 * share no state but the flag that holds back repeated refusal messages.
 */
#include "output/playback/PlaybackRealtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "DmxLog.h"

namespace PlaybackRealtime {
namespace {

constexpr const char* kRtkitName = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtkitPath = "/org/freedesktop/RealtimeKit1";
// RealtimeKit answers at once; a bus that does not must not hold up playback.
constexpr uint64_t kBusTimeoutUs = 500000;

std::atomic<bool> g_refusal_logged{false};

bool SetFifo(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    // The thread itself (0); a child of a fork starts at normal priority again.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// Directly: a privileged process may take any priority, another one up to its RLIMIT_RTPRIO.
bool TryDirect(int* priority) {
    if (SetFifo(kPriority)) {
        *priority = kPriority;
        return true;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
    // A limit of 10 gives a second try at 10. A limit of 50, or none at all, is cut to 20, which
    // has just been refused, so no second try follows.
    const int allowed = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kPriority));
    if (allowed < kPriority && SetFifo(allowed)) {
        *priority = allowed;
        return true;
    }
    return false;
}

// Closes the bus on every way out of the function; a null bus, left by a failed open, is accepted.
struct BusCloser {
    sd_bus* bus = nullptr;
    ~BusCloser() { sd_bus_flush_close_unref(bus); }
};

// Through RealtimeKit: it wants the process to cap its real-time CPU time first.
bool TryRealtimeKit(int* priority, std::string* why) {
    BusCloser holder;
    int r = sd_bus_open_system(&holder.bus);
    if (r < 0) {
        *why = std::string("no system bus (") + std::strerror(-r) + ")";
        return false;
    }
    sd_bus_set_method_call_timeout(holder.bus, kBusTimeoutUs);

    sd_bus_error error = SD_BUS_ERROR_NULL;
    int32_t max_priority = 0;
    r = sd_bus_get_property_trivial(holder.bus, kRtkitName, kRtkitPath, kRtkitName, "MaxRealtimePriority", &error,
                                    'i', &max_priority);
    if (r < 0) {
        *why = std::string("RealtimeKit: ") + (error.message ? error.message : std::strerror(-r));
        sd_bus_error_free(&error);
        return false;
    }
    int64_t rttime_max = 0;
    r = sd_bus_get_property_trivial(holder.bus, kRtkitName, kRtkitPath, kRtkitName, "RTTimeUSecMax", &error, 'x',
                                    &rttime_max);
    sd_bus_error_free(&error);
    // The cap is only ever lowered, for the whole process: a hard limit already at or below the
    // maximum stays as it is. A failure here does not end the attempt, since RealtimeKit itself
    // decides on the request below.
    if (r >= 0 && rttime_max > 0) {
        rlimit limit{};
        if (getrlimit(RLIMIT_RTTIME, &limit) == 0 &&
            (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > static_cast<rlim_t>(rttime_max))) {
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(rttime_max);
            setrlimit(RLIMIT_RTTIME, &limit);
        }
    }

    // A maximum of 15 gives 15 and one of 99 gives 20; zero or less becomes 1, the lowest
    // SCHED_FIFO priority.
    const int wanted = std::max(1, std::min<int>(kPriority, max_priority));
    // The id sent is the caller's own, so this has to run on the thread that is to be raised.
    r = sd_bus_call_method(holder.bus, kRtkitName, kRtkitPath, kRtkitName, "MakeThreadRealtime", &error, nullptr,
                           "tu", static_cast<uint64_t>(gettid()), static_cast<uint32_t>(wanted));
    if (r < 0) {
        *why = std::string("RealtimeKit: ") + (error.message ? error.message : std::strerror(-r));
        sd_bus_error_free(&error);
        return false;
    }
    *priority = wanted;
    return true;
}

}  // namespace

Grant RequestForThisThread() {
    int priority = 0;
    if (TryDirect(&priority)) {
        DmxLog(kLogInfo, "DmxMng", "playback thread: real-time priority %d", priority);
        return Grant::kDirect;
    }
    std::string why;
    if (TryRealtimeKit(&priority, &why)) {
        DmxLog(kLogInfo, "DmxMng", "playback thread: real-time priority %d from RealtimeKit", priority);
        return Grant::kRealtimeKit;
    }
    // The exchange lets one caller through even when several threads are refused at the same time.
    if (!g_refusal_logged.exchange(true))
        DmxLog(kLogError, "DmxMng",
               "playback thread: no real-time priority (not permitted; %s), frames may come late on a busy "
               "machine; grant it with an rtprio limit or RealtimeKit",
               why.c_str());
    return Grant::kNone;
}

}  // namespace PlaybackRealtime
