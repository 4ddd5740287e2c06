// Event data, the event iteration and its pre/backup copies, and the event
// API of generated model code.
#include "runtime/simulation_events.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "runtime/event_snapshot.h"
#include "runtime/model_evaluation.h"
#include "runtime/model_unit.h"
#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/time_event_queue.h"

// Carries a model through an event and keeps the copies of its values that this needs. The _saved
// arrays hold the values of the previous round, which pre, edge and change read; the _backup
// arrays hold values from before an evaluation, to detect changes or to undo them.
// initializeEventData must size them all from globalData before anything else is used.
// EventIteration then evaluates the model until discrete variables, helpers and zero crossings
// settle, while sample and the time relations, called from model code, queue coming time events.
double* x_saved = nullptr;
double* xd_saved = nullptr;
double* y_saved = nullptr;
double* h_saved = nullptr;
double* hif_saved = nullptr;
double* x_backup = nullptr;
double* xd_backup = nullptr;
double* y_backup = nullptr;
double* h_backup = nullptr;
double* hif_backup = nullptr;
// Zero crossing values of the latest evaluation and of the last comparison; a negative product of
// the two means a sign change.
double* gout = nullptr;
double* oldgout = nullptr;
int* zeroCrossingEnabled = nullptr;

int inUpdate = 0;

namespace {

// Null for an empty group; allocationFailed is raised when calloc fails.
template <typename T>
T* zeroedArray(long count, bool& allocationFailed) {
    // An empty group is not a failure: loops over its count never touch the null pointer.
    if (count <= 0) return nullptr;
    T* array = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
    if (array == nullptr) allocationFailed = true;
    return array;
}

// Takes the pointer by reference to leave null behind; as free accepts null, releaseEventData may
// run any number of times.
template <typename T>
void release(T*& array) {
    std::free(array);
    array = nullptr;
}

void releaseEventData() {
    release(x_saved);
    release(xd_saved);
    release(y_saved);
    release(h_saved);
    release(hif_saved);
    release(x_backup);
    release(xd_backup);
    release(y_backup);
    release(h_backup);
    release(hif_backup);
    release(gout);
    release(oldgout);
    release(zeroCrossingEnabled);
}

void copyValues(const double* from, double* to, long count) {
    for (long i = 0; i < count; ++i) to[i] = from[i];
}

// True when any value is not Equal to its copy (the copy comes first).
bool differsFrom(const double* copy, const double* values, long count) {
    // The order matters because Equal scales its tolerance by the first argument: a copy of 0 and
    // a value of 5e-16 differ, while 1 and 1 + 5e-16 count as equal. A NaN is not Equal even to
    // itself, so it always counts as a difference.
    bool differs = false;
    for (long i = 0; i < count; ++i)
        if (!Equal(copy[i], values[i])) differs = true;
    return differs;
}

bool hasAttribute(long algebraic, long bit) {
    // The attribute table lists the states first: with 3 states, algebraic 2 is described by
    // var_attr[5].
    return (var_attr[globalData->nStates + algebraic] & bit) != 0;
}

void copyAlgebraicsWith(long bit, const double* from, double* to) {
    for (long j = 0; j < globalData->nAlgebraic; ++j)
        if (hasAttribute(j, bit)) to[j] = from[j];
}

bool algebraicsWithDiffer(long bit, const double* copy) {
    const double* values = globalData->algebraics;
    bool differs = false;
    for (long j = 0; j < globalData->nAlgebraic; ++j)
        if (hasAttribute(j, bit) && !Equal(copy[j], values[j])) differs = true;
    return differs;
}

const char* algebraicName(long j) { return getName(&globalData->algebraics[j]); }

// Index of v in array[0 .. count-1] by address, or -1.
long indexIn(const double* v, const double* array, long count) {
    if (array == nullptr || count <= 0) return -1;
    // The addresses are compared as integers, since ordering pointers into unrelated arrays has no
    // specified result in C++. An address 16 bytes after the first element gives 16 / 8 = index 2.
    const uintptr_t address = reinterpret_cast<uintptr_t>(v);
    const uintptr_t first = reinterpret_cast<uintptr_t>(array);
    const uintptr_t end = reinterpret_cast<uintptr_t>(array + count);
    if (address < first || address >= end) return -1;
    return static_cast<long>((address - first) / sizeof(double));
}

// The slot of v in the copies that correspond to the record's groups, in
// the given order; null when v belongs to none of them.
struct GroupCopy {
    double* values;
    long count;
    double* copy;
};

double* slotIn(const double* v, const GroupCopy* groups, int nGroups) {
    for (int g = 0; g < nGroups; ++g) {
        const long i = indexIn(v, groups[g].values, groups[g].count);
        // A match ends the search even when that group has no copy; the caller then sees null, as
        // for an unknown variable.
        if (i >= 0) return groups[g].copy != nullptr ? &groups[g].copy[i] : nullptr;
    }
    return nullptr;
}

// Evaluates the crossing functions at the current time and states into gout and leaves the
// comparison with oldgout to the caller. Counts and time are passed by address from local copies,
// so the call cannot change the record's own fields through them.
void evaluateZeroCrossings() {
    sim_DATA* data = globalData;
    fortran_integer neq = static_cast<fortran_integer>(data->nStates);
    fortran_integer ng = static_cast<fortran_integer>(data->nZeroCrossing);
    double t = data->time;
    function_zeroCrossing(&neq, &t, data->states, &ng, gout, nullptr, nullptr);
}

void evaluateDiscretely() {
    sim_DATA* data = globalData;
    // Stays raised on return so that the caller can evaluate more, such as the outputs, in the
    // same mode; the caller has to clear it.
    data->discreteCall = 1;
    // A continued run starts from the init file's values: the initial
    // equations would put the states back to their start parameters.
    const bool continuing = globalSimOptions != nullptr && globalSimOptions->ContinueSimulation != 0;
    if (data->inInitialization && hasInitializationFunction && !continuing) initial_function();
    functionODE();
}

// --- time relations --------------------------------------------------------

using Comparison = bool (*)(double, double);

// The int results of the header's relations do not fit the function type Comparison, hence these
// two wrappers.
bool greaterThanEqualAsBool(double a, double b) { return greaterThanEqual(a, b) != 0; }
bool lessThanEqualAsBool(double a, double b) { return lessThanEqual(a, b) != 0; }

// During events: by phase on the current time, and x becomes a time event.
// Between events: on the last-event snapshot, of which only the time is
// compared. The comparisons are template arguments so that every model
// evaluation calls them directly.
template <Comparison phase0, Comparison phase1, Comparison phase2, Comparison betweenEvents>
bool timeRelation(double x) {
    sim_DATA* data = globalData;
    if (reachedEvent) {
        bool result = false;
        switch (data->eventIterationPhase) {
        case 0: result = phase0(data->time, x); break;
        case 1: result = phase1(data->time, x); break;
        case 2: result = phase2(data->time, x); break;
        default: break;
        }
        // Queued whatever the result, and only during events; between events a relation adds
        // nothing to the queue.
        AddTimeEvent(x);
        return result;
    }
    // The last event's time keeps the result constant while time moves on. With x = 2 and the last
    // event at 1, lessThanTime remains true even for an evaluation at 2.1, until an event updates
    // the snapshot.
    return betweenEvents(data->lastEventTime, x);
}

// --- sample clocks ----------------------------------------------------------

// An instant of the clock: exactly on the grid, or Equal to its nearest
// grid point (a start time such as 0.3 on a 0.1 grid is not exact in
// floating point).
bool onSampleGrid(double time, double start, double interval) {
    if (std::fmod(std::fabs(time - start), interval) == 0.0) return true;
    // Catches what the exact test misses: for time 0.3, start 0 and interval 0.1 the remainder is
    // about 0.1, but the quotient rounds to 3 and 0.1 * 3 is Equal to 0.3.
    const double nearest = start + interval * std::round((time - start) / interval);
    return Equal(nearest, time);
}

// The first instant of the clock after time (time > start).
double firstInstantAfter(double time, double start, double interval) {
    // Without a positive interval there is no grid, and the division below would be meaningless;
    // the negated test also catches NaN.
    if (!(interval > 0.0)) return start;
    const double k = std::floor((time - start) / interval) + 1.0;
    const double instant = start + interval * k;
    // Rounding can put the first candidate on time itself: 0.3 / 0.1 comes out just below 3, so k
    // is 3 and the instant is Equal to 0.3. Then the next grid point, 0.4, is returned. From time
    // 0.25 the first candidate, 0.3, already fits.
    return greaterThan(instant, time) ? instant : start + interval * (k + 1.0);
}

double floorOrCeil(bool atEvent, double x, double result, const char* name) {
    // Both branches return the result the caller computed; atEvent only decides whether the
    // printed time is read before or after the switch to the last-event snapshot.
    if (atEvent) {
        std::printf("%s(%f) reached event at time %2.20f, returning %f\n", name, x, globalData->time, result);
        return result;
    }
    // The view must be restored before returning, or the rest of the model evaluation would go on
    // with the snapshot.
    const record_view_s saved = switchToLastEventSnapshot();
    std::printf("%s(%f) at time %2.20f, returning %f\n", name, x, globalData->time, result);
    restoreRecordView(saved);
    return result;
}

}  // namespace

// --- event data --------------------------------------------------------------

int initializeEventData() {
    releaseEventData();  // left over when an earlier run ended early
    const sim_DATA* data = globalData;
    bool failed = false;
    x_saved = zeroedArray<double>(data->nStates, failed);
    xd_saved = zeroedArray<double>(data->nStates, failed);
    y_saved = zeroedArray<double>(data->nAlgebraic, failed);
    h_saved = zeroedArray<double>(data->nHelpVars, failed);
    hif_saved = zeroedArray<double>(data->nHelpIfVars, failed);
    x_backup = zeroedArray<double>(data->nStates, failed);
    xd_backup = zeroedArray<double>(data->nStates, failed);
    y_backup = zeroedArray<double>(data->nAlgebraic, failed);
    h_backup = zeroedArray<double>(data->nHelpVars, failed);
    hif_backup = zeroedArray<double>(data->nHelpIfVars, failed);
    gout = zeroedArray<double>(data->nZeroCrossing, failed);
    oldgout = zeroedArray<double>(data->nZeroCrossing, failed);
    zeroCrossingEnabled = zeroedArray<int>(data->nZeroCrossing, failed);
    // The failures of all groups meet in one flag, so one check releases whatever was obtained and
    // no half-built set remains.
    if (failed) {
        releaseEventData();
        sim_error() << "Could not allocate memory for global event data structures" << std::endl;
        return -1;
    }
    return 0;
}

void deinitializeEventData() { releaseEventData(); }

// --- event iteration ---------------------------------------------------------

bool EventIteration(long* flags) {
    sim_DATA* data = globalData;
    // Bounds a model that never settles: 3 zero crossings and 2 helpers give 2 * 5 + 11 = 21, and
    // as i starts at 1 that allows 20 rounds.
    const long maxIter = 2 * (data->nZeroCrossing + data->nHelpVars) + 11;

    // Must precede the first evaluation: the return value compares the final states and
    // derivatives with this backup to tell whether the event moved them.
    saveBackupStatesAndDerivatives();
    // triggersThisSample accepts a clock only in phase 1, so it has to be set before the model is
    // evaluated.
    data->eventIterationPhase = 1;
    saveall();
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "Starting event iteration at time = " << data->time << std::endl;

    long i = 1;
    while (i < maxIter) {
        evaluateDiscretely();
        data->discreteCall = 0;
        i += 1;
        // Both checks run before their results are joined, so that each logs what it found.
        const bool discreteChanged = checkPreDiscreteVariables();
        const bool helperChanged = checkPreHelperVariables();
        bool changed = helperChanged || discreteChanged;
        // Crossings are examined only in a round that is otherwise quiet. Skipped rounds leave
        // oldgout alone, so the later test compares against the values of the last examined round.
        if (!changed) changed = checkNewEventsZC(flags);
        // Has to follow the checks, because it overwrites the copies they compare with. From here
        // pre gives this round's values to the next one.
        savePreAllVariables();
        if (changed)
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "new event iteration triggered" << std::endl;
        else
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "No new events where found" << std::endl;
        if (!changed) break;
    }

    SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "Finished event iteration at time = " << data->time << std::endl;
    if (i >= maxIter)
        SIM_DEBUG(LOG_NORMAL, SUBSYS_EVENT) << "The event solver could not find a stable solution at time(t="
                                            << data->time << ")" << std::endl;

    // The closing evaluation runs with the settled values: sample no longer fires and the time
    // relations use their phase 2 comparison.
    data->eventIterationPhase = 2;
    evaluateDiscretely();
    evaluateOutputs();
    // Cleared only after the outputs, so that edge and change can still respond while they are
    // evaluated.
    data->discreteCall = 0;
    data->eventIterationPhase = 0;

    // Brings the copies level with the closing evaluation, so pre returns the current values after
    // the event. saveall goes first because it logs the discrete changes, which the second copy
    // would hide.
    saveall();
    savePreAllVariables();
    const bool changed = checkBackupStatesAndDerivatives();
    if (changed)
        SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "Chages to the states were detected. The simulator will restart."
                                             << std::endl;
    else
        SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "No chages to the states were detected." << std::endl;
    return changed;
}

bool checkNewEventsZC(long* flags) {
    evaluateZeroCrossings();
    bool found = false;
    for (long i = 0; i < globalData->nZeroCrossing; ++i) {
        // Crossings whose flag is set are left out, so flags needs an entry for each of the
        // nZeroCrossing functions. Values of 0.5 and then -0.2 give -0.1 and count; a value of
        // exactly 0 gives a product of 0 and does not.
        if (gout[i] * oldgout[i] < 0 && flags[i] == 0) {
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "\tnew event triggered by zero crossing no: " << i << std::endl;
            found = true;
        }
        // Updated for flagged crossings too, so a sign change is seen in one comparison only.
        oldgout[i] = gout[i];
    }
    return found;
}

void updateZeroCrossingEps() {
    // The mode must be back at 0 before the next ordinary evaluation. The call passes gout as
    // usual, so its contents may change, while oldgout stays.
    globalData->zeroCrossingEpsMode = 1;
    evaluateZeroCrossings();
    globalData->zeroCrossingEpsMode = 0;
}

void saveall() {
    sim_DATA* data = globalData;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << "saveall\n";
    copyValues(data->states, x_saved, data->nStates);
    copyValues(data->statesDerivatives, xd_saved, data->nStates);
    for (long j = 0; j < data->nAlgebraic; ++j) {
        // The exact comparison serves the log alone; the copy below takes every algebraic, changed
        // or not.
        if (hasAttribute(j, VAR_ATTR_DISCRETE) && data->algebraics[j] != y_saved[j])
            SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << "  saving discrete variable  " << algebraicName(j) << " = "
                                               << data->algebraics[j] << ", from previous " << y_saved[j] << std::endl;
    }
    copyValues(data->algebraics, y_saved, data->nAlgebraic);
    // helpVars are not copied here. At the start of EventIteration h_saved therefore still holds
    // earlier values, and a helper that has changed since then triggers a round.
    copyValues(data->helpIfVars, hif_saved, data->nHelpIfVars);
}

void storeLastEvent() {
    sim_DATA* data = globalData;
    copyValues(data->states, data->lastEventStates, data->nStates);
    copyValues(data->statesDerivatives, data->lastEventStatesDerivatives, data->nStates);
    copyValues(data->algebraics, data->lastEventAlgebraics, data->nAlgebraic);
    // Belongs with the values above: timeRelation reads this time between events, so it must
    // describe the same instant as the copied arrays.
    data->lastEventTime = data->time;
}

void updateParametersAndDiscreteVariables() {
    // Together with the restore at the end this hides the evaluations from the continuous values:
    // states, derivatives and non-discrete algebraics come back unchanged, while discrete
    // algebraics keep what was computed. It overwrites x_backup and xd_backup, so it must not run
    // between the backup and the final check of EventIteration.
    saveBackupStatesDerivativesAndAlgebraics();
    bound_parameters(0);
    bound_variables();
    initial_function();
    // Raised for this one evaluation, after the bound parameters have their new values.
    recalculateParamLU = 1;
    evaluateModel();
    recalculateParamLU = 0;
    restoreBackupStatesDerivativesAndAlgebraics();
}

// --- pre and backup copies ---------------------------------------------------

void savePreHelperVariables() {
    copyValues(globalData->helpVars, h_saved, globalData->nHelpVars);
    copyValues(globalData->helpIfVars, hif_saved, globalData->nHelpIfVars);
}

bool checkPreHelperVariables() {
    const sim_DATA* data = globalData;
    // The loops do not stop at the first difference, so the log names each helper that changed.
    bool changed = false;
    for (long i = 0; i < data->nHelpVars; ++i) {
        if (!Equal(h_saved[i], data->helpVars[i])) {
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "\tnew event triggered by helper variable no:" << i << std::endl;
            changed = true;
        }
    }
    for (long i = 0; i < data->nHelpIfVars; ++i) {
        if (!Equal(hif_saved[i], data->helpIfVars[i])) {
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "\tnew event triggered by if_helper variable no:" << i
                                                 << std::endl;
            changed = true;
        }
    }
    return changed;
}

void saveBackupHelperVariables() {
    copyValues(globalData->helpVars, h_backup, globalData->nHelpVars);
    copyValues(globalData->helpIfVars, hif_backup, globalData->nHelpIfVars);
}

bool checkBackupHelperVariables() {
    // Meaningful only after saveBackupHelperVariables or saveBackupAllVariables; EventIteration
    // does not fill these two backups.
    const bool helpers = differsFrom(h_backup, globalData->helpVars, globalData->nHelpVars);
    const bool ifHelpers = differsFrom(hif_backup, globalData->helpIfVars, globalData->nHelpIfVars);
    return helpers || ifHelpers;
}

// Writes only the slots of trigger variables; other slots of the shared y_saved keep their earlier
// contents.
void savePreTriggerVariables() { copyAlgebraicsWith(VAR_ATTR_TRIGGER, globalData->algebraics, y_saved); }

bool checkPreTriggerVariables() {
    const sim_DATA* data = globalData;
    bool changed = false;
    for (long j = 0; j < data->nAlgebraic; ++j) {
        if (hasAttribute(j, VAR_ATTR_TRIGGER) && !Equal(y_saved[j], data->algebraics[j])) {
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "\tnew event triggered by variable no." << j << std::endl;
            changed = true;
        }
    }
    return changed;
}

void savePreDiscreteVariables() { copyAlgebraicsWith(VAR_ATTR_DISCRETE, globalData->algebraics, y_saved); }

bool checkPreDiscreteVariables() {
    const sim_DATA* data = globalData;
    bool changed = false;
    for (long j = 0; j < data->nAlgebraic; ++j) {
        if (hasAttribute(j, VAR_ATTR_DISCRETE) && !Equal(y_saved[j], data->algebraics[j])) {
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "\tnew event triggered by discrete variable " << algebraicName(j)
                                                 << ". Previous value = " << y_saved[j]
                                                 << " New value = " << data->algebraics[j] << std::endl;
            changed = true;
        }
    }
    return changed;
}

// Discrete, trigger and complete backups share y_backup, so a later save replaces the slots it
// covers and a check must follow its own save.
void saveBackupDiscreteVariables() { copyAlgebraicsWith(VAR_ATTR_DISCRETE, globalData->algebraics, y_backup); }

bool checkBackupDiscreteVariables() { return algebraicsWithDiffer(VAR_ATTR_DISCRETE, y_backup); }

void saveBackupTriggerVariables() { copyAlgebraicsWith(VAR_ATTR_TRIGGER, globalData->algebraics, y_backup); }

bool checkBackupTriggerVariables() { return algebraicsWithDiffer(VAR_ATTR_TRIGGER, y_backup); }

// Afterwards pre returns the current value for all variables of the five groups, and edge and
// change are false until a value moves.
void savePreAllVariables() {
    const sim_DATA* data = globalData;
    copyValues(data->states, x_saved, data->nStates);
    copyValues(data->statesDerivatives, xd_saved, data->nStates);
    copyValues(data->algebraics, y_saved, data->nAlgebraic);
    copyValues(data->helpIfVars, hif_saved, data->nHelpIfVars);
    copyValues(data->helpVars, h_saved, data->nHelpVars);
}

bool checkPreAllVariables() {
    const sim_DATA* data = globalData;
    bool changed = differsFrom(x_saved, data->states, data->nStates);
    changed = differsFrom(xd_saved, data->statesDerivatives, data->nStates) || changed;
    changed = differsFrom(y_saved, data->algebraics, data->nAlgebraic) || changed;
    changed = differsFrom(hif_saved, data->helpIfVars, data->nHelpIfVars) || changed;
    changed = differsFrom(h_saved, data->helpVars, data->nHelpVars) || changed;
    return changed;
}

void saveBackupAllVariables() {
    const sim_DATA* data = globalData;
    copyValues(data->states, x_backup, data->nStates);
    copyValues(data->statesDerivatives, xd_backup, data->nStates);
    copyValues(data->algebraics, y_backup, data->nAlgebraic);
    copyValues(data->helpIfVars, hif_backup, data->nHelpIfVars);
    copyValues(data->helpVars, h_backup, data->nHelpVars);
}

bool checkBackupAllVariables() {
    const sim_DATA* data = globalData;
    bool changed = differsFrom(x_backup, data->states, data->nStates);
    changed = differsFrom(xd_backup, data->statesDerivatives, data->nStates) || changed;
    changed = differsFrom(y_backup, data->algebraics, data->nAlgebraic) || changed;
    changed = differsFrom(hif_backup, data->helpIfVars, data->nHelpIfVars) || changed;
    changed = differsFrom(h_backup, data->helpVars, data->nHelpVars) || changed;
    return changed;
}

void saveBackupStatesAndDerivatives() {
    copyValues(globalData->states, x_backup, globalData->nStates);
    copyValues(globalData->statesDerivatives, xd_backup, globalData->nStates);
}

bool checkBackupStatesAndDerivatives() {
    const bool states = differsFrom(x_backup, globalData->states, globalData->nStates);
    const bool derivatives = differsFrom(xd_backup, globalData->statesDerivatives, globalData->nStates);
    return states || derivatives;
}

void saveBackupStatesDerivativesAndAlgebraics() {
    saveBackupStatesAndDerivatives();
    for (long j = 0; j < globalData->nAlgebraic; ++j)
        if (!hasAttribute(j, VAR_ATTR_DISCRETE)) y_backup[j] = globalData->algebraics[j];
}

void restoreBackupStatesDerivativesAndAlgebraics() {
    sim_DATA* data = globalData;
    copyValues(x_backup, data->states, data->nStates);
    copyValues(xd_backup, data->statesDerivatives, data->nStates);
    // The matching save skips the discrete slots, so copying them back would bring in values from
    // some other backup.
    for (long j = 0; j < data->nAlgebraic; ++j)
        if (!hasAttribute(j, VAR_ATTR_DISCRETE)) data->algebraics[j] = y_backup[j];
}

// --- event API of model code ---------------------------------------------------

double sample(double start, double interval, long) {
    sim_DATA* data = globalData;
    const double time = data->time;
    if (data->inInitialization) {
        // In phase 2 of initialization the clock neither fires nor queues anything; its pulse
        // belongs to the evaluations before.
        if (data->eventIterationPhase == 2) return 0.0;
        if (Equal(start, time) || (time > start && onSampleGrid(time, start, interval))) {
            // A run that begins on the grid fires at once: with start 0, interval 0.1 and time 0.3
            // it returns 1 and queues 0.4.
            AddTimeEvent(time + interval);
            return 1.0;
        }
        // A run that starts after the clock's start waits for its next
        // instant; an instant in the past would never be reached.
        const double first = time > start ? firstInstantAfter(time, start, interval) : start;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << "Adding time event for start of sample at " << start << std::endl;
        AddTimeEvent(first);
    }
    double next = 0.0;
    // After initialization a clock can fire only at a reached time event. The test that fills next
    // comes last, and next is queued only for a clock that fired, which keeps the chain of its
    // instants going.
    if (lessThan(time, start) || !reachedEvent || !reachedTimeEvent ||
        !triggersThisSample(nextTimeEvent, start, interval, &next))
        return 0.0;
    AddTimeEvent(next);
    return 1.0;
}

bool triggersThisSample(double t, double start, double interval, double* next) {
    if (lessThan(t, start)) return false;
    const double k = std::round((t - start) / interval);
    *next = start + interval * (k + 1.0);
    const long phase = globalData->eventIterationPhase;
    if (phase == 0 || phase == 2) return false;
    const double instant = start + interval * k;
    return Equal(instant, t) || Equal(instant, t - interval) || Equal(instant, t + interval);
}

// Finds the _saved slot of a variable by its address. A variable outside the record, or in a group
// without a copy, is returned itself: pre then gives its current value, and writing through the
// result changes the variable.
double* preLhsRef(double& v) {
    sim_DATA* data = globalData;
    const GroupCopy groups[] = {
        {data->states, data->nStates, x_saved},
        {data->statesDerivatives, data->nStates, xd_saved},
        {data->algebraics, data->nAlgebraic, y_saved},
        {data->helpVars, data->nHelpVars, h_saved},
        {data->helpIfVars, data->nHelpIfVars, hif_saved},
    };
    double* slot = slotIn(&v, groups, 5);
    return slot != nullptr ? slot : &v;
}

double pre(double& v) { return *preLhsRef(v); }

// True for a step from zero to nonzero. As EventIteration renews the copies after each round, such
// a step shows in one round only.
bool edge(double& v) { return v != 0.0 && pre(v) == 0.0 && globalData->discreteCall == 1; }

// Compares exactly, unlike checkPreDiscreteVariables: a difference within the tolerance of Equal
// counts here although it starts no further round.
bool change(double& v) { return pre(v) != v && globalData->discreteCall == 1; }

bool change(int&) { return false; }

// During initialization the current value takes the place of the older copy. A variable outside
// the three groups, such as a helper, gives 0.0, whereas pre would return its own value.
double old(double* v) {
    const sim_DATA* data = globalData;
    if (data->inInitialization) return *v;
    long i = indexIn(v, data->states, data->nStates);
    if (i >= 0) return data->oldStates[i];
    i = indexIn(v, data->statesDerivatives, data->nStates);
    if (i >= 0) return data->oldStatesDerivatives[i];
    i = indexIn(v, data->algebraics, data->nAlgebraic);
    if (i >= 0) return data->oldAlgebraics[i];
    return 0.0;
}

// Has no exception for initialization, so the second set of copies must be allocated and filled
// before model code asks for it.
double old2(double* v) {
    const sim_DATA* data = globalData;
    long i = indexIn(v, data->states, data->nStates);
    if (i >= 0) return data->oldStates2[i];
    i = indexIn(v, data->statesDerivatives, data->nStates);
    if (i >= 0) return data->oldStatesDerivatives2[i];
    i = indexIn(v, data->algebraics, data->nAlgebraic);
    if (i >= 0) return data->oldAlgebraics2[i];
    return 0.0;
}

void save(double& v) {
    sim_DATA* data = globalData;
    // Logged before the slot is written, since pre reads that same slot and would otherwise show
    // the new value twice.
    SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << "save " << getName(&v) << " = " << v << ", from previous " << pre(v)
                                       << std::endl;
    const GroupCopy groups[] = {
        {data->helpVars, data->nHelpVars, h_saved},
        {data->helpIfVars, data->nHelpIfVars, hif_saved},
        {data->states, data->nStates, x_saved},
        {data->statesDerivatives, data->nStates, xd_saved},
        {data->algebraics, data->nAlgebraic, y_saved},
    };
    // Renews this one slot, so pre(v) equals v at once, without waiting for the end of the round;
    // a variable without a slot is ignored.
    if (double* slot = slotIn(&v, groups, 5)) *slot = v;
}

// Writes the highest bit first, so 5 appears as 29 zeros and 101. The unsigned copy keeps the sign
// bit out of the shifts for negative numbers.
void binary(int n) {
    std::ostream& out = debug(LOG_DEBUG, SUBSYS_NONE);
    const uint32_t bits = static_cast<uint32_t>(n);
    for (int bit = 31; bit >= 0; --bit) out << ((bits >> bit) & 1u);
}

// The first argument is ignored here and in the relations below: the time comes from the record,
// current during events and that of the last event otherwise.
bool lessThanTime(double, double x) { return timeRelation<lessThan, lessThan, lessThan, lessThan>(x); }

// Strict in phase 0 but inclusive from phase 1 on, so the event at x itself switches the relation:
// with x = 2 it turns true in the rounds at time 2 and stays true afterwards, as the last event's
// time is then 2.
bool greaterThanTime(double, double x) {
    return timeRelation<greaterThan, greaterThanEqualAsBool, greaterThanEqualAsBool, greaterThanEqualAsBool>(x);
}

bool greaterThanEqualTime(double, double x) {
    return timeRelation<greaterThanEqualAsBool, greaterThanEqualAsBool, greaterThanEqualAsBool,
                        greaterThanEqualAsBool>(x);
}

// The mirror image of greaterThanTime: inclusive in phase 0, then strict, so the event at x turns
// it false.
bool lessThanEqualTime(double, double x) {
    return timeRelation<lessThanEqualAsBool, lessThan, lessThan, lessThan>(x);
}

bool EqualTime(double, double x) { return timeRelation<Equal, Equal, greaterThan, Equal>(x); }

double MODELICAFLOOR(bool atEvent, double& x) { return floorOrCeil(atEvent, x, std::floor(x), "floor"); }

double MODELICACEIL(bool atEvent, double& x) { return floorOrCeil(atEvent, x, std::ceil(x), "ceil"); }

void deactivateTimeEvents() {
    sim_DATA* data = globalData;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << "Deactivating time events" << std::endl;
    // Local copies are used so that the _saved and _backup arrays, which an event iteration may
    // rely on, stay as they are.
    const std::vector<double> algebraics(data->algebraics, data->algebraics + data->nAlgebraic);
    const std::vector<double> states(data->states, data->states + data->nStates);
    const std::vector<double> derivatives(data->statesDerivatives, data->statesDerivatives + data->nStates);

    const long savedInInitialization = data->inInitialization;
    data->inInitialization = 0;
    // With no event reached and initialization off, sample returns 0 and the time relations answer
    // from the last event's time without queueing anything; the model is thus evaluated as if
    // between events.
    reachedEvent = 0;
    data->eventIterationPhase = 2;
    data->discreteCall = 1;
    functionODE();
    data->discreteCall = 0;
    data->eventIterationPhase = 0;
    data->inInitialization = savedInInitialization;
    // Set to 1 whatever it was before, so the call belongs inside an event.
    reachedEvent = 1;

    // Takes back the evaluation's effect on these three groups; helper variables are not restored
    // and keep their new values.
    copyValues(algebraics.data(), data->algebraics, data->nAlgebraic);
    copyValues(states.data(), data->states, data->nStates);
    copyValues(derivatives.data(), data->statesDerivatives, data->nStates);
}

// Evaluates f at the fraction theta of the way from x0 to x1 (2 and 4 with theta 0.25 give 2.5)
// and tells whether all outputs match the reference exactly. A failed allocation also answers
// false, which the step search takes as a change.
bool unchangedRelation(double theta, mixed_system_function f, double* x0, double* x1, double* reference, int nOut,
                       int nIn) {
    // At least one element is requested, because malloc may return null for size 0 and that would
    // look like a failure.
    const size_t inCount = nIn > 0 ? static_cast<size_t>(nIn) : 1;
    const size_t outCount = nOut > 0 ? static_cast<size_t>(nOut) : 1;
    double* in = static_cast<double*>(std::malloc(inCount * sizeof(double)));
    double* out = static_cast<double*>(std::malloc(outCount * sizeof(double)));
    if (in == nullptr || out == nullptr) {
        std::free(in);
        std::free(out);
        std::cerr << "error allocating memory " << std::endl;
        return false;
    }
    for (int i = 0; i < nIn; ++i) in[i] = x0[i] + theta * (x1[i] - x0[i]);
    f(in, out);
    bool unchanged = true;
    for (int i = 0; i < nOut; ++i)
        if (out[i] != reference[i]) unchanged = false;
    std::free(in);
    std::free(out);
    return unchanged;
}

// Searches by halving steps for the largest fraction of the way from x0 to x1 at which the
// relations still match the reference. If they change at 0.6, it tries 0.5 (kept), 0.75, 0.625 and
// then 0.5625 (kept), closing in from below. When no tried fraction matches, the result is the
// smallest step, derived from globalSimOptions, which must be set.
double determineMixedSystemStepSize(mixed_system_function f, double* x0, double* x1, double* reference, int nOut,
                                    int nIn) {
    const double smallest = 10.0 * globalSimOptions->eventHystersisEps;
    double result = smallest;
    double theta = 0.5;
    double step = 0.25;
    for (;;) {
        const bool unchanged = unchangedRelation(theta, f, x0, x1, reference, nOut, nIn);
        // A step that has shrunk to nothing ends the search as well.
        const bool lastRound = (unchanged && theta >= 1.0) || smallest > step || step <= 0.0;
        if (unchanged) {
            result = theta;
            theta += step;
        } else {
            theta -= step;
        }
        step /= 2.0;
        // Decided before the step was halved but applied here, so the last fraction tried still
        // counts.
        if (lastRound) break;
    }
    return result < 1.0 ? result : 1.0;
}
