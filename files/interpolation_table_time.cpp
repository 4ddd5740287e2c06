// Time tables: the value at a run time, extrapolation before and after the
// table's time range, and the jumps and period boundaries that become time
// events. Times are compared in the run's time axis (row time plus start
// time, plus whole periods for the copies of a periodic table) with the
// relative-epsilon relations, so that a time reached as a time event meets
// the row time that registered it.
#include <cmath>
#include <limits>

#include "files/interpolation_tables.h"
#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/time_event_queue.h"

namespace {

constexpr int kHold = 0;
constexpr int kLinear = 1;
constexpr int kPeriodic = 2;
// Rounding can put the whole number of periods found for a time one off.
constexpr int kCopyCorrections = 2;

}  // namespace

InterpolationTableTime::InterpolationTableTime(double timeIn, double startTime, int ipoType, int expoType,
                                               const char* tableName, const char* fileName, const double* table,
                                               int nRows, int nCols)
    : InterpolationTable(ipoType, tableName, fileName, table, nRows, nCols),
      timeIn(timeIn),
      startTime(startTime),
      expoType(expoType),
      jumpTakenAt(std::numeric_limits<double>::quiet_NaN()),
      registeredCopy(-HUGE_VAL),
      registeredUntil(HUGE_VAL) {
    timesSorted = std::isfinite(startTime);
    for (int i = 1; i < this->nRows && this->nCols > 0; ++i)
        timesSorted = timesSorted && getElt(i - 1, 0) <= getElt(i, 0);
    registerTimeEvents();
}

double InterpolationTableTime::period() const { return getElt(nRows - 1, 0) - getElt(0, 0); }

// Without a positive period a periodic table holds its values.
bool InterpolationTableTime::periodic() const {
    if (expoType != kPeriodic || nRows < 2 || nCols < 1) return false;
    const double p = period();
    return std::isfinite(p) && p > 0.0;
}

double InterpolationTableTime::rowTime(int i, double k) const {
    const double shifted = getElt(i, 0) + startTime;
    return k == 0.0 ? shifted : shifted + k * period();
}

void InterpolationTableTime::registerTimeEvents() {
    if (data == nullptr || nRows < 2 || nCols < 1) return;
    for (int i = 1; i < nRows; ++i)
        if (rowTime(i, 0) == rowTime(i - 1, 0)) jumpRows.push_back(i);
    if (periodic()) {
        registerPeriodCopyHolding(globalSimOptions->start);
        return;
    }
    for (int i : jumpRows) AddTimeEvent(rowTime(i, 0));
}

void InterpolationTableTime::registerJumpsOfCopy(double k) const {
    for (int i : jumpRows) {
        const double jump = rowTime(i, k);
        if (jump >= globalSimOptions->start && jump <= globalSimOptions->stop) AddTimeEvent(jump);
    }
}

// Copy k spans the boundaries rowTime(0, k) to rowTime(0, k + 1); its
// jumps within the run and its end boundary strictly inside the run are
// registered. A next copy that starts at the stop time is never reached:
// its jumps there are registered with this one.
void InterpolationTableTime::registerPeriodCopyHolding(double time) {
    const double start = globalSimOptions->start;
    const double stop = globalSimOptions->stop;
    double k = std::floor((time - rowTime(0, 0)) / period());
    for (int i = 0; i < kCopyCorrections && rowTime(0, k) > time; ++i) k -= 1.0;
    for (int i = 0; i < kCopyCorrections && !greaterThan(rowTime(0, k + 1.0), time); ++i) k += 1.0;
    const double end = rowTime(0, k + 1.0);
    // A period below the resolution of the times: no boundary lies after
    // the time.
    if (!std::isfinite(k) || !greaterThan(end, time)) {
        registeredUntil = HUGE_VAL;
        return;
    }
    if (k <= registeredCopy) return;
    registeredCopy = k;
    registerJumpsOfCopy(k);
    if (end > start && end < stop) AddTimeEvent(end);
    registeredUntil = end < stop ? end : HUGE_VAL;
    if (end == stop) registerJumpsOfCopy(k + 1.0);
}

void InterpolationTableTime::followRun() {
    if (registeredUntil != HUGE_VAL && greaterThanEqual(globalData->time, registeredUntil))
        registerPeriodCopyHolding(globalData->time);
}

InterpolationTableTime::JumpSide InterpolationTableTime::jumpSideAt(double t) {
    // The event rules hold at the time event the run reaches, not at the
    // start of a step planned to end on it.
    const bool atTimeEvent = reachedTimeEvent && Equal(t, nextTimeEvent);
    if (atTimeEvent && globalData->eventIterationPhase != 0) jumpTakenAt = t;
    // Once the event is handled the run goes on from the value after the
    // jump, also for an integrator that evaluates the step's start again.
    if (Equal(jumpTakenAt, t)) return {true, true};
    return {atTimeEvent, false};
}

int InterpolationTableTime::firstRowNotBefore(double t, double k) {
    const auto time = [&](int i) { return rowTime(i, k); };
    if (timesSorted) return firstTimeNotBefore(rowSearch, nRows, t, time);
    return firstNotBeforeFromStart(0, nRows, [&](int i) { return lessThan(time(i), t); });
}

int InterpolationTableTime::periodStartRow() const {
    int row = 0;
    while (row + 1 < nRows && rowTime(row + 1, 0) == rowTime(0, 0)) ++row;
    return row;
}

int InterpolationTableTime::periodEndRow() const {
    int row = nRows - 1;
    while (row > 0 && rowTime(row - 1, 0) == rowTime(nRows - 1, 0)) --row;
    return row;
}

bool InterpolationTableTime::eventValue(int i, double k, double t, int c, JumpSide side, double& value) const {
    if (!Equal(rowTime(i, k), t)) return false;
    const bool atBoundary = rowTime(i, 0) == rowTime(0, 0) || rowTime(i, 0) == rowTime(nRows - 1, 0);
    if (periodic() && atBoundary) {
        value = getElt(side.after ? periodStartRow() : periodEndRow(), c);
        return true;
    }
    if (i + 1 < nRows && rowTime(i + 1, 0) == rowTime(i, 0)) {
        value = side.after ? getElt(i + 1, c) : getElt(i, c);
        return true;
    }
    return false;
}

double InterpolationTableTime::interpolate(double t, int c) {
    if (data == nullptr || nRows == 0 || nCols == 0) return 0.0;
    if (nRows == 1) return getElt(0, c);
    followRun();
    const JumpSide side = jumpSideAt(t);
    const double x = t - startTime;
    const int i = firstRowNotBefore(t, 0.0);
    if (i == nRows) return extrapolate(x, c, false, side);
    double value;
    if (i == 0) {
        if (!Equal(rowTime(0, 0.0), t) || (periodic() && !side.atEvent)) return extrapolate(x, c, true, side);
        if (side.atEvent && eventValue(0, 0.0, t, c, side, value)) return value;
        return getElt(0, c);
    }
    if (side.atEvent && eventValue(i, 0.0, t, c, side, value)) return value;
    return interpolateRows(x, i - 1, i, c);
}

double InterpolationTableTime::extrapolate(double x, int c, bool beforeStart) {
    return extrapolate(x, c, beforeStart, jumpSideAt(x + startTime));
}

double InterpolationTableTime::extrapolate(double x, int c, bool beforeStart, JumpSide side) {
    const int last = nRows - 1;
    const double hold = beforeStart ? getElt(0, c) : getElt(last, c);
    switch (expoType) {
    case kHold: return hold;
    case kLinear: {
        const int i = beforeStart ? 1 : last;
        // Through a jump there is no line: the value next to it is held.
        if (getElt(i - 1, 0) == getElt(i, 0)) return hold;
        return interpolateRows(x, i - 1, i, c);
    }
    case kPeriodic: {
        if (!periodic()) return hold;
        // The whole number of periods to fold by, taken at once: folding
        // period by period would take as many steps as periods.
        const double p = period();
        const double k = beforeStart ? std::floor((x - getElt(0, 0)) / p) : std::ceil((x - getElt(last, 0)) / p);
        if (!std::isfinite(k)) return hold;
        const double t = x + startTime;
        if (Equal(rowTime(0, k), t) || Equal(rowTime(last, k), t)) {
            if (Equal(t, globalSimOptions->start)) return getElt(periodStartRow(), c);
            if (Equal(t, globalSimOptions->stop)) return getElt(last, c);
        }
        return valueInPeriodCopy(t, c, k, side);
    }
    default: return 0.0;
    }
}

// The table's rules within period copy k, which holds t. At the copy's
// first time outside a time event the value is the one before the boundary,
// as at every other period boundary.
double InterpolationTableTime::valueInPeriodCopy(double t, int c, double k, JumpSide side) {
    const int i = firstRowNotBefore(t, k);
    if (i == nRows) return getElt(nRows - 1, c);
    if (i == 0) return getElt(side.atEvent && side.after ? periodStartRow() : periodEndRow(), c);
    double value;
    if (side.atEvent && eventValue(i, k, t, c, side, value)) return value;
    const double t0 = rowTime(i - 1, k);
    const double t1 = rowTime(i, k);
    const double v0 = getElt(i - 1, c);
    const double v1 = getElt(i, c);
    return linearInterpolate(t, t0, t1, v0, v1);
}

double InterpolationTableTime::getMaxTime() const {
    return data != nullptr && nRows > 0 && nCols > 0 ? getElt(nRows - 1, 0) : 0.0;
}

double InterpolationTableTime::getMinTime() const {
    return data != nullptr && nRows > 0 && nCols > 0 ? getElt(0, 0) : 0.0;
}
