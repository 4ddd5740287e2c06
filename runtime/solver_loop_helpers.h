// Small helpers of the main loop that the other modes use too: the
// min/max check, the event iteration at the start point, the drop of
// sensitivity parameters, the millisecond tick, the run's duration and the
// active-event listing.
#pragma once

#include <string>

// With the option CheckMinMax: reports every variable outside its bounds
// and returns -1 when there was one; 0 otherwise.
int checkMinMax();

// The event iteration of an initialization: zero-crossing epsilons, the
// outputs evaluated with messages off, model errors of that evaluation
// dropped, then EventIteration(flags) as an event at the current time.
void initialEventIteration(long* flags);

// For a solver without sensitivities: parameters marked for them are
// dropped, with a warning that names the solver.
void dropSensitivityParameters(const char* solver);

// The indices of the set flags, each followed by " ,".
std::string activeEvent(int n, const long* flags);

// The millisecond tick count (64 bits: no wrap-around).
long get_Time();

// The run's duration for "Simulation took ... seconds of CPU time.": the
// calendar seconds since wallClockEnd - wallClockStart when that exceeds 10,
// otherwise the milliseconds since startTick as seconds with three decimals.
std::string elapsedRunTime();
