#pragma once

// Real-time scheduling for the playback thread, the way Linux audio and lighting programs
// get it: SCHED_FIFO at a modest priority set directly when the process may (root, or an
// RLIMIT_RTPRIO limit above 0, e.g. "@audio - rtprio 20" in /etc/security/limits.d), else
// granted by RealtimeKit over the system D-Bus when it runs, else the thread stays at
// normal priority and the log says so, once per process.
namespace PlaybackRealtime {

enum class Grant { kNone, kDirect, kRealtimeKit };

// The priority asked for; a smaller RLIMIT_RTPRIO or RealtimeKit maximum lowers it.
constexpr int kPriority = 20;

// Asks for SCHED_FIFO (reset on fork) for the calling thread. Never throws; without a
// D-Bus system bus the RealtimeKit step fails at once.
Grant RequestForThisThread();

}  // namespace PlaybackRealtime
