// The min/max attribute check of states, algebraic variables and
// parameters, the initial event iteration, the millisecond tick, the run's
// duration and the active-event listing.
#include "runtime/solver_loop_helpers.h"

#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "platform/clock.h"

#include "runtime/error_msg_queue.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_error_codes.h"
#include "runtime/simulation_events.h"

namespace {

// Both comparisons are strict, so a value equal to one of its bounds counts as inside.
bool outside(double value, double lower, double upper) { return value < lower || value > upper; }

// Finishes a line the caller has begun: the variable's name and value must already be in the
// stream passed in.
std::ostream& region(std::ostream& out, double lower, double upper) {
    return out << " is outside its region ([" << lower << "," << upper
               << "]) as defined by its min and max attributes." << std::endl;
}

}  // namespace

int checkMinMax() {
    if (!globalSimOptions->CheckMinMax) return 0;
    const sim_DATA* data = globalData;
    const double* lower = data->minValues;
    const double* upper = data->maxValues;
    // Only remembers that something was out of bounds; the loops run on, so one call reports all
    // violations before it returns -1.
    bool violated = false;
    for (long i = 0; i < data->nStates; ++i) {
        const double value = data->states[i];
        if (!outside(value, lower[i], upper[i])) continue;
        violated = true;
        region(sim_error() << "At time " << data->time << ", variable " << data->stateNames[i] << " = " << value,
               lower[i], upper[i]);
    }
    for (long j = 0; j < data->nAlgebraic; ++j) {
        // The bound tables hold states, then algebraics, then parameters, while the values and
        // names are indexed per group. With 3 states and 2 algebraics, algebraic 1 has its bounds
        // at index 4 and parameter 0 at index 5.
        const long k = data->nStates + j;
        const double value = data->algebraics[j];
        if (!outside(value, lower[k], upper[k])) continue;
        violated = true;
        region(sim_error() << "At time " << data->time << ",  variable " << data->algvarsNames[j] << " = " << value,
               lower[k], upper[k]);
    }
    for (long p = 0; p < data->nParameters; ++p) {
        const long k = data->nStates + data->nAlgebraic + p;
        const double value = data->parameters[p];
        if (!outside(value, lower[k], upper[k])) continue;
        violated = true;
        region(sim_error() << "Parameter " << data->paramNames[p] << " = " << value, lower[k], upper[k]);
    }
    return violated ? -1 : 0;
}

void initialEventIteration(long* flags) {
    updateZeroCrossingEps();
    // Silences the selectable log streams in every thread, since they all read this flag, until it
    // is reset below.
    noMessages = 1;
    functionDAE_output();
    ErrorMsgQueue::getInstance().clear();
    noMessages = 0;
    // Must follow the evaluation above, or an error code left by it would still be set during the
    // event iteration.
    modelErrorCode = 0;
    // The event time and flag are set before the iteration so that it runs as an event; its
    // result, whether states or derivatives changed, is not passed on.
    timeAtEvent = globalData->time;
    reachedEvent = 1;
    EventIteration(flags);
    reachedEvent = 0;
}

void dropSensitivityParameters(const char* solver) {
    sim_DATA* data = globalData;
    if (data->nSensitivityParameters <= 0) return;
    sim_warning() << solver << " does not support sensitivity analysis, disabling sensitivity analysis for "
                  << data->nSensitivityParameters << " parameters." << std::endl;
    // With the count at zero, a later call returns early and does not warn again.
    data->nSensitivityParameters = 0;
}

// Flags 1, 0, 1 give "0 ,2 ,"; with no flag set the text is empty.
std::string activeEvent(int n, const long* flags) {
    std::ostringstream text;
    for (int i = 0; i < n; ++i)
        if (flags[i]) text << i << " ,";
    return text.str();
}

long get_Time() { return static_cast<long>(platform::tickMilliseconds()); }

std::string elapsedRunTime() {
    constexpr double kLongRunSeconds = 10.0;
    const sim_DATA* data = globalData;
    std::ostringstream elapsed;
    const double wallSeconds = std::difftime(data->wallClockEnd, data->wallClockStart);
    // Exactly 10 seconds still takes the millisecond branch, which measures up to this call and
    // not to wallClockEnd.
    if (wallSeconds > kLongRunSeconds) {
        elapsed << wallSeconds;
    } else {
        const long ms = get_Time() - data->startTick;
        // The zero fill keeps the decimals in place: 2045 ms gives "2.045", not "2.45".
        elapsed << ms / 1000 << "." << std::setw(3) << std::setfill('0') << ms % 1000;
    }
    return elapsed.str();
}
