#pragma once

// Logging hook: every call carries a level (4 information, 6 failure), a module tag
// and a printf format. Output goes to stderr only when the environment holds ZU_LOG.
enum DmxLogLevel : int { kLogInfo = 4, kLogError = 6 };

void DmxLog(int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Whether a DmxLog call writes a line anywhere (the sink or an observer): costly texts
// are made only then.
bool DmxLogActive();

// Test seam: receives every formatted line (level, tag, text) whether or not the
// sink writes. Pass an empty function to remove it.
#include <functional>
#include <string>
void DmxLogSetObserver(std::function<void(int, const std::string&, const std::string&)> observer);
