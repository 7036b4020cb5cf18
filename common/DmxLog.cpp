/*
 * Formats a printf-style message once and hands the text to stderr, to an observer, or to both.
 * With neither in place a call returns before any formatting. The level is passed along as a
 * number and filters nothing here.
 */
#include "DmxLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex g_observer_mutex;
std::function<void(int, const std::string&, const std::string&)> g_observer;

bool SinkEnabled() {
    // Read once, on the first call; a later change of the environment has no effect.
    static const bool enabled = std::getenv("ZU_LOG") != nullptr;
    return enabled;
}
}  // namespace

void DmxLogSetObserver(std::function<void(int, const std::string&, const std::string&)> observer) {
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    g_observer = std::move(observer);
}

bool DmxLogActive() {
    if (SinkEnabled()) return true;
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    return static_cast<bool>(g_observer);
}

void DmxLog(int level, const char* tag, const char* format, ...) {
    if (!DmxLogActive()) return;

    char stack_buf[512];
    std::string text;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up `args`, so a second pass needs its own copy.
    va_copy(copy, args);
    int n = std::vsnprintf(stack_buf, sizeof stack_buf, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // `n` leaves out the terminator: 511 characters fit, 512 take the second pass.
    if (static_cast<size_t>(n) < sizeof stack_buf) {
        text.assign(stack_buf, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);

    if (SinkEnabled()) std::fprintf(stderr, "[%d][%s] %s\n", level, tag ? tag : "", text.c_str());
    // Held while the observer runs, so the observer must not log or replace itself: the mutex is
    // not recursive.
    std::lock_guard<std::mutex> lock(g_observer_mutex);
    if (g_observer) g_observer(level, tag ? tag : "", text);
}
