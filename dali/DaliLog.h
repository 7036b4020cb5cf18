#pragma once

// Log sink of the DALI library: a level, a module tag and a printf format. It goes
// through the same hook as the engine's log, so ZU_LOG and the test observer see it.
void DaliLog(int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
