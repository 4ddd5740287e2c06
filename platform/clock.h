// Clocks and sleeping on POSIX: the monotonic millisecond tick used for
// pacing and statistics, millisecond sleeps and calendar seconds.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds of CLOCK_MONOTONIC; 64 bits, so it never wraps in practice.
uint64_t tickMilliseconds();

// Microseconds of CLOCK_MONOTONIC, for intervals finer than a millisecond.
uint64_t tickMicroseconds();

// Milliseconds of CLOCK_MONOTONIC_COARSE: a few milliseconds coarse, and
// cheaper to read; for bounds on how long something may wait.
uint64_t coarseTickMilliseconds();

// Sleeps the full time, resuming after signals; 0 yields the processor.
void sleepMilliseconds(uint64_t ms);

// Requests and releases a 1 ms timer resolution; Linux sleeps are already
// finer than that, so both only exist to keep the callers' symmetry.
void beginTimerResolution();
void endTimerResolution();

// Calendar time in whole seconds.
std::time_t calendarSeconds();

}  // namespace platform
