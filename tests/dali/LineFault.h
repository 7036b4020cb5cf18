#pragma once

// The faults a sweep puts on the frames of a DALI line.
enum class LineFault { kMissed, kLate400, kLate2000, kCorrupted, kPowerCycle };
