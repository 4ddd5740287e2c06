// The main simulation loop. Every abnormal end after set-up is an
// end-of-run exception that the loop turns into its status.
#include "driver/solver_loop.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "files/save_flags.h"
#include "files/simulation_result.h"
#include "platform/clock.h"
#include "runtime/common_base_exceptions.h"
#include "runtime/error_msg_queue.h"
#include "runtime/model_evaluation.h"
#include "runtime/model_unit.h"
#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_error_codes.h"
#include "runtime/simulation_events.h"
#include "runtime/simulation_real_time.h"
#include "runtime/solver_loop_helpers.h"
#include "runtime/solver_utils.h"
#include "runtime/steady_state_checker.h"
#include "runtime/termination_report.h"
#include "runtime/time_event_queue.h"
#include "server/solver_handover.h"
#include "solvers/simulation_init.h"

namespace {

constexpr double kDefaultStepSize = 0.001;
constexpr double kAutomaticIntervals = 1000.0;

// Ends the run from any depth: solver_loop catches the exception and turns its code into the
// status. The model time at the throw goes along for the report.
[[noreturn]] void endRun(const std::string& message, int code) {
    throw TerminateSimulationException(globalData->time, message, code);
}

// Polls the global error code, because the evaluations before the calls do not hand their failure
// back to the loop. A check left out would let the run go on with values from a failed evaluation.
void throwIfModelError() {
    if (modelErrorCode != 0)
        endRun(modelErrorCodeToStr(modelErrorCode), modelErrorCodeToExitCode(modelErrorCode));
}

// Completes the output grid. The init-file reading has refused settings
// that would give an interval that is negative or not finite.
void completeOutputGrid(SIM_OPTIONS* options) {
    const double span = options->stop - options->start;
    // A positive count overrides a given step size: from 0 to 10 with 500 steps, stepSize becomes
    // 10 / 500 = 0.02.
    if (options->outputSteps > 0) {
        options->stepSize = span / options->outputSteps;
    } else if (options->outputSteps < 0) {
        // A model whose single state is "$dummy" has no real states, so automatic output is not
        // switched on and the count is fixed at 1000 instead.
        if (globalData->nStates == 1 && std::string(globalData->stateNames[0]) == "$dummy") {
            sim_warning() << "Output intervals was set to automatic but model contains no states, using 1000 "
                             "output intervals instead."
                          << std::endl;
            options->outputSteps = kAutomaticIntervals;
        } else {
            // Makes pass() write a row at the start of each pass, that is, after each solver step,
            // and adds the step size extremes to the statistics.
            options->automaticOutput = 1;
        }
        // Applies to both automatic cases: a span of 10 gives a stepSize of 0.01.
        options->stepSize = span / kAutomaticIntervals;
    } else if (options->stepSize == 0.0) {
        // Reached only with a count of 0 and no step size; a step size given with a count of 0 is
        // kept as it is.
        options->stepSize = kDefaultStepSize;
    }
}

void printStatistics(const SIM_OPTIONS* options) {
    sim_DATA* data = globalData;
    data->wallClockEnd = platform::calendarSeconds();
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Simulation stopped at time: " << data->time << std::endl;
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Simulation took " << elapsedRunTime() << " seconds of CPU time."
                                        << std::endl;
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Total number of function evaluations: "
                                        << data->numberOfFunctionEvaluations << std::endl;
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Total number of events: " << data->numberOfEvents << std::endl;
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Total number of step events (dynamic state switches): "
                                        << data->numberOfStepEvents << std::endl;
    if (options->automaticOutput) {
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Max step size: " << data->maxStepSizeTaken << std::endl;
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Min step size: " << data->minStepSizeTaken << std::endl;
    }
}

// The states of one run between set-up and the epilogue.
class MainLoop {
public:
    // Needs globalData to be set already. The data member is declared before zeroCrossingFlags,
    // whose size is read through it, so that order must stay. The default tolerance is repeated
    // here because setUpBeforePacing fills it into the options only later.
    MainLoop(SIM_OPTIONS* options, SolverInterface* solver)
        : options(options),
          solver(solver),
          data(globalData),
          zeroCrossingFlags(data->nZeroCrossing, 0),
          steadyStateChecker(options->tolerance == 0.0 ? kDefaultTolerance : options->tolerance) {}

    // 0 when set-up is complete; otherwise the early status.
    int setUpBeforePacing();
    int setUpAfterPacing();
    // -1 when the passes completed; otherwise the early status.
    int initializationPasses();
    // Returns only when the stop time was reached within the tolerance of minEpsFrom; every other
    // end leaves as an end-of-run exception.
    void integrate();
    bool reachedSteadyState() const { return steadyStateChecker.reachedSteadyState(); }

private:
    void initializationPass();
    // The pass up to its row; false after an early end (earlyStatus set).
    bool reachStartPoint();
    bool pass();
    void handleEvent();
    void endAtStopTime();

    SIM_OPTIONS* options;
    SolverInterface* solver;
    sim_DATA* data;
    // One entry per zero crossing. The solver's getRootInfo fills it just before EventIteration
    // reads it.
    std::vector<long> zeroCrossingFlags;
    SteadyStateChecker steadyStateChecker;
    // Kept beyond the pass because endAtStopTime has to know whether the last step ended on a
    // root.
    int lastResult = 0;
    // What the next solve is told: restart at first and after a step event or an event that
    // changed something, otherwise continue.
    SolverInterface::SOLVERCALL call = SolverInterface::SOLVERCALL_RESTART;
    // Counts the passes skipped since the last hand-over to the communication server.
    long handOverCounter = 0;
    int earlyStatus = -1;
};

int MainLoop::setUpBeforePacing() {
    for (long i = 0; i < data->nHelpVars; ++i) data->helpVars[i] = 0.0;
    inUpdate = 0;
    data->wallClockStart = platform::calendarSeconds();
    data->startTick = get_Time();
    // The grid, the step limit and the tolerance must be complete before solver->init, which takes
    // them from the options.
    completeOutputGrid(options);
    // A paced run may not step beyond one output interval. With stepSize 0.02, a limit of 0 or 0.1
    // becomes 0.02, while 0.005 stays.
    if (options->SyncWithRealTime)
        options->maxStepSize =
            options->maxStepSize <= 0 ? options->stepSize : std::min(options->maxStepSize, options->stepSize);
    if (options->tolerance == 0.0) options->tolerance = kDefaultTolerance;
    if (!solver->init(options)) return 1;
    data->time = options->start;
    if (initializeEventData() != 0) {
        sim_error() << "Allocating event data structures" << std::endl;
        return 1;
    }
    return 0;
}

int MainLoop::setUpAfterPacing() {
    if (bound_parameters(1) != 0) {
        sim_error() << "Error calculating bound parameters" << std::endl;
        return 1;
    }
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Calculated bound parameters" << std::endl;
    bound_variables();
    if (initializeResult(5 * numpoints, data->nStates, data->nAlgebraic, data->nParameters) != 0) {
        sim_error() << "Allocating result data structures" << std::endl;
        return 1;
    }
    return 0;
}

int MainLoop::initializationPasses() {
    bool repeat;
    do {
        // The answer taken before a pass decides whether another pass follows it, so at least one
        // pass runs.
        repeat = waitForStartSimulation();
        initializationPass();
        if (earlyStatus >= 0) return earlyStatus;
    } while (repeat);
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Initialization finished." << std::endl;
    resetRealTimeClock();
    return -1;
}

// A stop request before the pass's row (during a minimizer of the
// initialization, say) ends the run early: no row of an unfinished start
// point, the file closed with the rows so far.
void MainLoop::initializationPass() {
    try {
        if (!reachStartPoint()) return;
    } catch (const TerminateSimulationException& e) {
        if (e.code != TERMINATE_NORMAL) throw;
        earlyStatus = TERMINATE_NORMAL;
        return;
    }
    emit();
    copyGlobalDataToKvComServer();
    if (checkMinMax() != 0) {
        earlyStatus = TERMINATE_MINMAX;
        return;
    }
    data->inInitialization = 0;
}

bool MainLoop::reachStartPoint() {
    bound_parameters(1);
    bound_variables();
    checkForStepEvents();
    data->inInitialization = 1;
    data->eventIterationPhase = 1;
    saveall();
    if (!options->ContinueSimulation) {
        data->inInitializeCall = 1;
        if (initialize(options->initMethod) != 0) endRun("Error in initialization. Storing results and exiting.\n", 1);
        data->inInitializeCall = 0;
    }
    if (bound_parameters(0) != 0) {
        sim_error() << "Error calculating bound parameters" << std::endl;
        earlyStatus = 1;
        return false;
    }
    bound_variables();
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Checking events at initialization (at time " << data->time << ")."
                                       << std::endl;
    initialEventIteration(zeroCrossingFlags.data());
    updateZeroCrossingEps();
    storeLastEvent();

    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Starting numerical solver at time " << options->start << std::endl;
    data->wallClockStart = platform::calendarSeconds();
    data->startTick = get_Time();
    if (functionODE() != 0) endRun("Error calculating initial derivatives\n", 1);
    acceptedStep = 1;
    int outputResult = functionDAE_output();
    if (outputResult == 0) outputResult = functionDAE_output2();
    if (outputResult != 0 || modelErrorCode != 0) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Error calculating initial derivatives" << std::endl;
        endRun(modelErrorCodeToStr(modelErrorCode), modelErrorCodeToExitCode(modelErrorCode));
    }
    storeLastEvent();
    solver->postInitialize();
    resetRealTimeClock();
    return true;
}

// One solver step with its outputs; true when it ends with an event.
bool MainLoop::pass() {
    // Writes the state that the previous pass or event left behind; handleEvent sets emitNow to
    // get its row after the event written here.
    if (options->automaticOutput || data->emitNow) emit();
    if (checkMinMax() != 0) endRun("", TERMINATE_MINMAX);
    // Catches a time that went past the stop by more than the tolerance in integrate, which would
    // otherwise keep looping. It counts as a normal end.
    if (data->time >= options->stop) endRun("", TERMINATE_NORMAL);
    if (checkForStepEvents() != 0) {
        SIM_DEBUG(LOG_VERBOSE, SUBSYS_DSS) << "Handling step event at " << data->time << std::endl;
        data->numberOfStepEvents += 1;
        evaluateModel();
        if (globalSaveFlags & StoreEventPoints) emit();
        // The states may have been switched, so the solver must not build on its earlier steps.
        call = SolverInterface::SOLVERCALL_RESTART;
    }

    const double tout = newTime(data->time, options->stepSize, options->stop);
    const double tstop = nextTStop(tout, options->stop);
    lastResult = solver->solve(tout, call, tstop);
    if (lastResult == SOLVE_FAILED) endRun("", TERMINATE_ERROR);
    // Messages queued during a step that succeeded in the end are dropped. After a failed step the
    // throw above comes first, so reportEndOfRun can still print them.
    ErrorMsgQueue::getInstance().clear();
    throwIfModelError();

    // Raised only around the evaluation of the point the solver settled on, which sets it apart
    // from the evaluations inside solve.
    acceptedStep = 1;
    evaluateModel();
    acceptedStep = 0;
    throwIfModelError();

    if (options->SyncWithRealTime) syncronizeWithRealTime(data->time);

    bool parameterChange = false;
    // With a factor of 3 the counter goes 1, 2, 3 over three skipped passes, and the fourth hands
    // over and resets it. Factors of 1 or less hand over in each pass.
    if (options->decimatecommunicationfactor > 1 && options->decimatecommunicationfactor > handOverCounter) {
        handOverCounter += 1;
    } else {
        handOverCounter = 0;
        if (copyGlobalDataToKvComServer()) {
            // Ends this pass like an event, so that handleEvent runs the event iteration with the
            // new parameter values.
            parameterChange = true;
            updateParametersAndDiscreteVariables();
            SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Re initializing solver due to external parameter change."
                                               << std::endl;
        }
    }

    // Only a pass planned to end on a time event may re-queue it.
    bool atTimeEvent = false;
    if (reachedTimeEvent) {
        // If the pass aimed at a time event at 2.0 but a root stopped it at 1.4, the event is
        // still to come: it goes back into the queue and the flag is cleared.
        atTimeEvent = minEpsFrom(data->time, nextTimeEvent) != 0;
        if (!atTimeEvent) {
            AddTimeEvent(nextTimeEvent);
            reachedTimeEvent = 0;
        }
    }

    // Reaching the stop time also counts as an event, which is how the inner loop of integrate
    // ends.
    if (lastResult == SOLVE_ROOT_FOUND || atTimeEvent || parameterChange || data->time >= options->stop)
        return true;
    call = SolverInterface::SOLVERCALL_CONTINUE;
    return false;
}

void MainLoop::handleEvent() {
    data->numberOfEvents += 1;
    // Both are set before emit and the event iteration, so that these run with the event already
    // marked.
    reachedEvent = 1;
    timeAtEvent = data->time;
    // Writes the row with the values before the event. Together with emitNow below, an event at
    // 1.5 gives one row before and one after it, both at time 1.5.
    emit();
    solver->getRootInfo(zeroCrossingFlags.data());
    const bool changed = EventIteration(zeroCrossingFlags.data());
    throwIfModelError();
    updateZeroCrossingEps();
    saveall();
    reachedTimeEvent = 0;
    reachedEvent = 0;
    storeLastEvent();
    data->emitNow = 1;
    // Without a change the solver keeps its history, which is cheaper than a restart, but its
    // stored root values are refreshed because the iteration and the new zero-crossing tolerances
    // came after them.
    call = changed ? SolverInterface::SOLVERCALL_RESTART : SolverInterface::SOLVERCALL_CONTINUE;
    if (!changed) solver->refreshRootValues();
}

void MainLoop::endAtStopTime() {
    emit();
    data->stopTimeReached = 1;
    // A root at the very end gets one more event iteration here and a further row with its result,
    // because no later pass would write it.
    if (lastResult == SOLVE_ROOT_FOUND || reachedTimeEvent) {
        reachedEvent = 1;
        timeAtEvent = data->time;
        solver->getRootInfo(zeroCrossingFlags.data());
        EventIteration(zeroCrossingFlags.data());
        evaluateOutputs();
        reachedEvent = 0;
        emit();
        acceptedStep = 1;
        evaluateOutputs();
        acceptedStep = 0;
    }
    throwIfModelError();
    acceptedStep = 0;
}

void MainLoop::integrate() {
    // Each round makes passes until one ends with an event and then handles it. When start equals
    // stop no pass runs, and only endAtStopTime writes.
    while (!minEpsFrom(data->time, options->stop)) {
        while (!pass()) {
        }
        handleEvent();
    }
    endAtStopTime();
}

}  // namespace

int reportEndOfRun(const TerminateSimulationException& e, bool stopIsFailure) {
    const int status = reportTermination(e, stopIsFailure);
    if (status != TERMINATE_NORMAL) {
        ErrorMsgQueue::getInstance().print();
        std::cout << "Simulation terminated at time " << globalData->time << std::endl;
    }
    return status;
}

int solver_loop(int, char**, SIM_OPTIONS* options, SolverInterface* solver) {
    MainLoop loop(options, solver);
    int status = loop.setUpBeforePacing();
    if (status != 0) return status;
    try {
        if (initializeRealTimeClock(options) != 0) endRun("", TERMINATE_ERROR);
        if ((status = loop.setUpAfterPacing()) != 0) return status;
        // An early end skips the statistics, but the file is closed like
        // at every end: the rows so far, the stop values, no reservation.
        if ((status = loop.initializationPasses()) >= 0) return deinitializeResult() != 0 ? 1 : status;
        loop.integrate();
        status = 0;
    } catch (const TerminateSimulationException& e) {
        status = reportEndOfRun(e);
    }

    printStatistics(options);
    try {
        emit();
        copyGlobalDataToKvComServer();
    } catch (const TerminateSimulationException&) {
        // a stop request after the last row: the run's status stands
    }
    if (options->StopAtSteadyState && !loop.reachedSteadyState())
        sim_warning() << "Did not reach steady state." << std::endl;
    deinitializeEventData();
    const int resultClosed = deinitializeResult();
    deInitializeRealTimeClock();
    return resultClosed != 0 ? 1 : status;
}
