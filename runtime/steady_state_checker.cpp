// Consecutive steady checks over the current state derivatives.
#include "runtime/steady_state_checker.h"

#include <cmath>

#include "runtime/run_globals.h"

namespace {
// Derives one threshold per state at construction, then counts the consecutive checks in which all
// derivatives stay within theirs; a failing check sets the count back to zero.
constexpr int kConsecutiveChecksNeeded = 3;  // more than this many in a row
}  // namespace

SteadyStateChecker::SteadyStateChecker(double tolerance) : tolerance(tolerance) {
    const double* nominal = globalData->nominalValues;
    for (long i = 0; i < globalData->nStates; ++i) {
        const bool scaled = nominal != nullptr && nominal[i] != 0.0;
        thresholds.push_back(scaled ? tolerance * std::fabs(nominal[i]) : tolerance);
    }
}

bool SteadyStateChecker::checkForSteadyState() {
    bool steady = true;
    for (long i = 0; i < globalData->nStates && steady; ++i)
        steady = std::fabs(globalData->statesDerivatives[i]) <= thresholds[i];
    // The count must exceed 3, so the fourth steady check in a row is the first to return true. A
    // NaN derivative compares false and resets it.
    count = steady ? count + 1 : 0;
    return reachedSteadyState();
}

bool SteadyStateChecker::reachedSteadyState() const { return count > kConsecutiveChecksNeeded; }
