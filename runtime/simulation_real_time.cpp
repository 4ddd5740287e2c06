// Pacing model time to the wall clock, on the platform's monotonic tick.
#include "runtime/simulation_real_time.h"

#include <iostream>

#include "platform/clock.h"
#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "runtime/simulation_debug.h"

// Ties model time to a monotonic tick through one shared anchor: a tick reading paired with the
// model time at that moment. initializeRealTimeClock allocates and sets the anchor, and
// resetRealTimeClock moves it to the current model time. syncronizeWithRealTime compares a model
// time with the clock, sleeps when it is ahead and counts a missed deadline when it is behind.
// Clock reads need the anchor, so they belong between initializeRealTimeClock and
// deInitializeRealTimeClock.
RealTimeData globalRTData = {0, nullptr, 0.0, 0.0};

namespace {
constexpr long kMicrosPerSecond = 1000000;
constexpr double kMillisPerSecond = 1000.0;
}  // namespace

void getClock(timeval* tv) {
    const uint64_t ms = platform::tickMilliseconds();
    tv->tv_sec = static_cast<time_t>(ms / 1000);
    tv->tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
}

int clockDiffmsecs(timeval* a, timeval* b) {
    double seconds = static_cast<double>(a->tv_sec - b->tv_sec);
    double micros = static_cast<double>(a->tv_usec - b->tv_usec);
    // Borrows one second when the microseconds go negative: 5 s 100000 us minus 3 s 900000 us
    // gives 2 s and -800000 us, then 1 s and 200000 us, so 1200 ms.
    if (micros < 0) {
        micros += kMicrosPerSecond;
        seconds -= 1;
    }
    return static_cast<int>(seconds * kMillisPerSecond + micros / kMillisPerSecond);
}

int initializeRealTimeClock(SIM_OPTIONS* options) {
    platform::beginTimerResolution();
    delete globalRTData.startClock;
    globalRTData.startClock = new timeval();
    resetRealTimeClock();
    globalRTData.missedDeadlines = 0;
    globalRTData.stepSize = options->stepSize;
    // The anchor is already set here, so getRealTimeClock also works in a run without pacing.
    if (!options->SyncWithRealTime) return 0;
    if (options->automaticOutput) {
        sim_error() << "Real time synchronization is not available in Automatic output mode" << std::endl;
        return -1;
    }
    if (globalRTData.stepSize < lowestSampleRate) {
        sim_error() << "The selected sample rate (" << globalRTData.stepSize
                    << ") is lower the the system sample rate (" << lowestSampleRate << ")" << std::endl;
        return -1;
    }
    return 0;
}

double getRealTimeClock() {
    timeval now{};
    getClock(&now);
    return globalRTData.startSimTime + clockDiffmsecs(&now, globalRTData.startClock) * 0.001;
}

void resetRealTimeClock() {
    globalRTData.startSimTime = globalData->time;
    getClock(globalRTData.startClock);
}

double syncronizeWithRealTime(double t) {
    const double ahead = t - getRealTimeClock();
    if (ahead > 0.001) {
        // Whole milliseconds only, the fraction is dropped; a lead or lag of up to 1 ms neither
        // sleeps nor counts as missed.
        const uint64_t sleep = static_cast<uint64_t>(ahead / 0.001);
        // Rows must not wait in memory through a long sleep.
        if (sleep > kResultRowMaxWaitMilliseconds) runHooks.flushResultRows();
        platform::sleepMilliseconds(sleep);
    } else if (ahead < -0.001) {
        globalRTData.missedDeadlines += 1;
        SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "RT missed " << globalRTData.missedDeadlines << " at "
                                           << t + globalRTData.stepSize << std::endl;
        // ahead is negative here, so the lag is added on top of two steps: t = 1, stepSize = 0.1
        // and ahead = -0.25 give 1.45.
        return t + globalRTData.stepSize + (globalRTData.stepSize - ahead);
    }
    return t + globalRTData.stepSize;
}

void deInitializeRealTimeClock() {
    if (globalRTData.missedDeadlines > 0)
        sim_warning() << "Real-Time sync missed: " << globalRTData.missedDeadlines << " deadlines." << std::endl;
    platform::endTimerResolution();
    delete globalRTData.startClock;
    globalRTData.startClock = nullptr;
}
