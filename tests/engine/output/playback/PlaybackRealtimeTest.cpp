#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "DmxLog.h"
#include "output/playback/PlaybackRealtime.h"

namespace {

// How a new thread came out of asking: "<grant> <policy> <priority> <refusals logged>",
// asked twice on two threads.
std::string AskOnTwoThreads() {
    int refusals = 0;
    DmxLogSetObserver([&refusals](int level, const std::string&, const std::string& text) {
        if (level == kLogError && text.find("no real-time priority") != std::string::npos) ++refusals;
    });
    std::string out;
    for (int i = 0; i < 2; ++i) {
        std::thread([&out] {
            const auto grant = PlaybackRealtime::RequestForThisThread();
            sched_param param{};
            const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            sched_getparam(0, &param);
            out = std::to_string(static_cast<int>(grant)) + " " + (policy == SCHED_FIFO ? "fifo" : "other") + " " +
                  std::to_string(param.sched_priority);
        }).join();
    }
    DmxLogSetObserver({});
    return out + " " + std::to_string(refusals);
}

// AskOnTwoThreads in a child process with an rtprio limit, as an unprivileged user when
// `drop` is set, and no system bus.
std::string AskInChild(rlim_t rtprio, bool drop) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zu-test-bus", 1);
        const rlimit limit{rtprio, rtprio};
        bool ok = setrlimit(RLIMIT_RTPRIO, &limit) == 0;
        if (drop) ok = ok && setgid(65534) == 0 && setuid(65534) == 0;
        const std::string answer = ok ? AskOnTwoThreads() : "cannot set up";
        (void)!write(fds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[128];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return answer;
}

}  // namespace

// The playback thread's real-time request: directly when the process may (privileged, or
// up to its rtprio limit), else it stays at normal priority and the log says so once.
TEST(PlaybackRealtime, FifoWhenPermittedElseNormalPriorityLoggedOnce) {
    if (geteuid() != 0) {
        // As an ordinary user only what this machine grants can be seen: FIFO or one refusal.
        const std::string seen = AskInChild(0, false);
        EXPECT_TRUE(seen == "1 fifo 20 0" || seen == "2 fifo 20 0" || seen == "0 other 0 1") << seen;
        GTEST_SKIP() << "the unprivileged cases need root";
    }
    struct Case {
        rlim_t rtprio;
        bool drop;
        const char* expected;
    };
    for (const Case& c : {Case{0, false, "1 fifo 20 0"},     // root: the priority asked for
                          Case{10, true, "1 fifo 10 0"},     // a user with a smaller limit: that limit
                          Case{50, true, "1 fifo 20 0"},     // a larger limit: still the modest one
                          Case{0, true, "0 other 0 1"}}) {   // no limit, no RealtimeKit: logged once
        SCOPED_TRACE(std::to_string(c.rtprio) + (c.drop ? " user" : " root"));
        const std::string seen = AskInChild(c.rtprio, c.drop);
        // Raising the limit needs CAP_SYS_RESOURCE, which a container may hold back.
        if (seen == "cannot set up" && c.rtprio > 0) {
            std::printf("rtprio %d: the limit cannot be raised here\n", static_cast<int>(c.rtprio));
            continue;
        }
        EXPECT_EQ(seen, c.expected);
    }
}
