// The step planner over the output grid, the time-event queue and the stop
// time.
#include "runtime/solver_utils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/time_event_queue.h"

namespace {

constexpr double kNoCandidate = DBL_MAX;
// Beyond this a grid index no longer fits the 64-bit counter.
constexpr double kCounterLimit = 9.0e18;

// The grid counts from time 0, not from the start time.
double nextGridPoint(double t, double h, double tol) {
    const double k = std::floor((t + tol) / h);
    if (std::fabs(k) < kCounterLimit) return static_cast<double>(static_cast<int64_t>(k) + 1) * h;
    return (k + 1.0) * h;
}

// Events left from an earlier run or announced before the start time can
// never be reached; they must not become spurious events.
void dropStaleTimeEvents() {
    while (!TimeEventQueueEmpty() && !greaterThan(TimeEventQueueTop(), globalData->time)) TimeEventQueuePop();
}

}  // namespace

double newTime(double t, double h, double tstop) {
    dropStaleTimeEvents();
    const double tol = std::fabs(t) * (4.0 * machinePrecision());
    const double next = nextGridPoint(t, h, tol);

    const double outputTime = h + globalData->lastOutputTime;
    const double outputCandidate = (outputTime - next <= tol && outputTime - t >= tol) ? next : kNoCandidate;

    double eventCandidate = kNoCandidate;
    if (!TimeEventQueueEmpty()) {
        const double top = TimeEventQueueTop();
        if (top - next <= tol && greaterThan(top, globalData->time)) eventCandidate = top;
    }

    const double stopCandidate = (tstop - next <= tol || next > tstop) ? tstop : kNoCandidate;

    double m = next;
    for (double candidate : {outputCandidate, eventCandidate, stopCandidate})
        m = Equal(candidate, m) ? std::max(candidate, m) : std::min(candidate, m);

    if (outputTime - m <= tol) {
        globalData->lastOutputTime = m;
        globalData->emitNow = 1;
    }
    if (!TimeEventQueueEmpty() && TimeEventQueueTop() - m <= tol) {
        TimeEventQueuePop();
        reachedTimeEvent = 1;
        nextTimeEvent = m;
    }
    return (tstop - m <= tol || m > tstop) ? tstop : m;
}

double nextTStop(const double& tout, const double& tstop) {
    if (reachedTimeEvent) return tout;
    if (!TimeEventQueueEmpty() && TimeEventQueueTop() < tstop) return TimeEventQueueTop();
    return tstop;
}
