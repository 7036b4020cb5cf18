/*
 * Formats a message in a stack buffer, or in a heap string when it is too long, before handing it
 * to DmxLog.
 */
#include "DaliLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "DmxLog.h"

void DaliLog(int level, const char* tag, const char* format, ...) {
    char stack_buf[512];
    std::string text;
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(stack_buf, sizeof stack_buf, format, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof stack_buf) {
        text.assign(stack_buf, static_cast<size_t>(n));
    } else if (n >= 0) {
        // One more for the NUL: 512 characters need 513 bytes.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<size_t>(n));
    }
    va_end(copy);
    if (n < 0) return;
    // Passed through %s, a percent sign in the text is not formatted again.
    DmxLog(level, tag, "%s", text.c_str());
}
