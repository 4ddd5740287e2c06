// Real-time pacing of a run and the wall clock expressed as model time.
#pragma once

#include <sys/time.h>

#include "runtime/options.h"

struct RealTimeData {
    long missedDeadlines;
    timeval* startClock;
    double startSimTime;
    double stepSize;
};

extern RealTimeData globalRTData;

constexpr double lowestSampleRate = 0.001;

// The monotonic millisecond clock as seconds and microseconds.
void getClock(timeval* tv);

// Milliseconds from b to a, truncated.
int clockDiffmsecs(timeval* a, timeval* b);

// 0 when the run may go on, -1 when pacing was asked for but is impossible.
int initializeRealTimeClock(SIM_OPTIONS* options);

double getRealTimeClock();
void resetRealTimeClock();
double syncronizeWithRealTime(double t);
void deInitializeRealTimeClock();
