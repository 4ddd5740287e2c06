// The shared half of the communication server: run state, the hand-over
// with the solver thread, the published snapshot with the client values
// shown in it, the name maps and the client setters of parameters and
// inputs.
#include "server/kvcom_server.h"

#include <algorithm>
#include <thread>

#include "files/simulation_result.h"
#include "platform/clock.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"
#include "runtime/simulation_signals.h"

namespace {
// Clients and solver exchange values through sharedData under the mutex, and the setters write to
// this snapshot, not to the model. In each run, beginRun clears old signals, and onSolverReady
// then builds the snapshot and the name maps. From then on every completed step copies client
// changes into the model, publishes the model back and wakes the streamer. The start event
// releases a solver that waits to start or is suspended. Methods that lock the mutex themselves
// are called outside the locked scopes.
constexpr double kMillisPerSecond = 1000.0;
constexpr double kInputWindowShare = 0.5;
}  // namespace

DRQSimulationState KvComServer::simulationState() {
    KvMutexLocker lock(mutex);
    return state;
}

void KvComServer::setSimulationState(DRQSimulationState newState) {
    KvMutexLocker lock(mutex);
    state = newState;
}

void KvComServer::beginRun() {
    setKeepRunning(false);
    // A start or restart request that reached the previous run after its
    // last result row must not end or start this one.
    startEvent.reset();
    userTermination = 0;
    solverHandedOver = false;
    KvMutexLocker lock(mutex);
    state = SIMULATION_NOT_STARTED;
    runEnding = false;
    snapshotCurrent = false;
}

void KvComServer::onSolverReady() {
    // The solver waits for a start meanwhile, so main may write the
    // snapshot; a new run holds no client change yet.
    {
        KvMutexLocker lock(mutex);
        publishModel();
        clientValues.reset(globalData);
        clientChangesPending = true;
    }
    fillNameMaps();
    KvMutexLocker lock(mutex);
    snapshotCurrent = true;
}

void KvComServer::publishModel() {
    PublishedSnapshot::Figures figures;
    figures.functionEvaluations = globalData->numberOfFunctionEvaluations;
    figures.events = globalData->numberOfEvents;
    figures.inputWindowMs = static_cast<int>(globalRTData.stepSize * kMillisPerSecond * kInputWindowShare);
    // A streamer that is busy, or has nobody to send to, is not armed.
    if (snapshot.publish(globalData, figures)) streamer.wakeUp();
}

void KvComServer::fillNameMaps() {
    const sim_DATA* model = globalData;
    // Index 0 is the time. The groups must follow in the snapshot's order, because the indices
    // address its data directly: with 2 states, 1 algebraic variable and 3 parameters, states get
    // 1 to 2, derivatives 3 to 4, the algebraic variable 5, parameters 6 to 8, and inputs start at
    // 9.
    long index = 1;
    auto addGroup = [&](const char** names, long count, bool named, bool input) {
        for (long i = 0; i < count; ++i, ++index) {
            // A name that occurs twice resolves to its last index. The maps are not cleared, so
            // another run with the same names rewrites the same entries.
            nameMap[names[i]] = index;
            if (named) indexNameMap[index] = names[i];
            if (input) inputNameMap[names[i]] = index;
        }
    };
    addGroup(model->stateNames, model->nStates, true, false);
    addGroup(model->derivativeNames, model->nStates, true, false);
    addGroup(model->algvarsNames, model->nAlgebraic, true, false);
    addGroup(model->paramNames, model->nParameters, true, false);
    // Inputs and outputs are left out of indexNameMap, so lookUpIndex returns an empty string for
    // them, as it does for the time.
    addGroup(model->inputNames, model->nInputVars, false, true);
    addGroup(model->outputNames, model->nOutputVars, false, false);
}

bool KvComServer::takeClientValues() {
    KvMutexLocker lock(mutex);
    clientChangesPending = false;
    if (clientValues.empty()) return false;
    publicationForgetsTaken = true;
    return clientValues.take(globalData, solverInputs);
}

void KvComServer::copyClientInputsIntoModel() {
    // none before this run's first take
    if (static_cast<long>(solverInputs.size()) == globalData->nInputVars)
        std::copy(solverInputs.begin(), solverInputs.end(), globalData->inputVars);
}

bool KvComServer::onCompletedSolverStep() {
    // The mutex only when clients changed something since the last step.
    const bool parametersChanged = clientChangesPending.load(std::memory_order_acquire) && takeClientValues();
    copyClientInputsIntoModel();
    // Read before the publication: a step the solver stops at is published
    // after the suspension, so every copy of it carries the suspended state.
    const bool suspended = state.load(std::memory_order_acquire) == SIMULATION_SUSPENDED;
    publishModel();
    if (publicationForgetsTaken) {
        // The written values are in this publication now.
        KvMutexLocker lock(mutex);
        clientValues.forgetTaken();
        publicationForgetsTaken = false;
    }
    if (suspended) waitWhileSuspended();
    return parametersChanged;
}

void KvComServer::waitWhileSuspended() {
    bool waited = false;
    for (;;) {
        {
            KvMutexLocker lock(mutex);
            if (state != SIMULATION_SUSPENDED || runEnding) break;
        }
        // Clients may read the result file while the run is suspended.
        if (!waited) flushResultRows();
        waited = true;
        // Every way out of the suspension changes the state before it
        // triggers, so a signal left from an earlier command only makes
        // the state be read again.
        startEvent.wait();
    }
    if (waited) resetRealTimeClock();
}

void KvComServer::takeClientChanges() {
    takeClientValues();
    copyClientInputsIntoModel();
}

void KvComServer::onNewInputData() {
    // In the other states the next completed step picks the changes up. A trigger would stay
    // pending and end a later suspension at once.
    if (simulationState() != SIMULATION_NOT_STARTED) return;
    // The solver copies the changes into the model when it wakes; before
    // this run's snapshot exists it is not woken.
    KvMutexLocker lock(mutex);
    if (snapshotCurrent) startEvent.trigger();
}

bool KvComServer::changeStateAndWake(DRQSimulationState from, DRQSimulationState to) {
    {
        KvMutexLocker lock(mutex);
        if (state != from) return false;
        state = to;
    }
    startEvent.trigger();
    return true;
}

bool KvComServer::startRun() { return changeStateAndWake(SIMULATION_NOT_STARTED, SIMULATION_RUNNING); }

bool KvComServer::suspendRun() {
    // The solver reads the state at every hand-over, so no wake is needed.
    KvMutexLocker lock(mutex);
    if (state != SIMULATION_RUNNING || runEnding) return false;
    state = SIMULATION_SUSPENDED;
    return true;
}

// Set here, not by the woken solver: a second continue before it wakes
// finds the run running and leaves no wake-up behind.
bool KvComServer::continueRun() { return changeStateAndWake(SIMULATION_SUSPENDED, SIMULATION_RUNNING); }

bool KvComServer::stopRun() {
    if (simulationState() == SIMULATION_NOT_STARTED) return false;
    endRun();
    return true;
}

void KvComServer::restartRun() {
    setKeepRunning(true);
    requestEndOfRun(true);
}

void KvComServer::initializeRun() {
    if (simulationState() == SIMULATION_NOT_STARTED) startEvent.trigger();
}

void KvComServer::endRun() { requestEndOfRun(false); }

void KvComServer::requestEndOfRun(bool wakeInEveryState) {
    // The stop request stands before the solver can see the run ending.
    userTermination = 1;
    bool wake = wakeInEveryState;
    {
        KvMutexLocker lock(mutex);
        runEnding = true;
        // A running solver waits for nothing, or is woken by the command
        // that made it run; a released one goes on to its next result row.
        if (state != SIMULATION_RUNNING) wake = true;
        if (state == SIMULATION_SUSPENDED) state = SIMULATION_RUNNING;
    }
    if (wake) startEvent.trigger();
}

void KvComServer::endRunOnStopSignal() {
    if (!stopSignalReceived) return;
    {
        KvMutexLocker lock(mutex);
        if (runEnding) return;
    }
    endRun();
}

void KvComServer::startSimulation() {
    long inputCount;
    {
        KvMutexLocker lock(mutex);
        inputCount = clientValues.nInputVars();
    }
    std::vector<double> inputs(static_cast<size_t>(inputCount));
    if (streamer.getInputVars(inputs.data(), inputCount)) {
        KvMutexLocker lock(mutex);
        if (!clientValues.empty() && clientValues.nInputVars() == inputCount) {
            clientValues.writeInputs(inputs.data());
            clientChangesPending = true;
        }
    }
    startEvent.trigger();
}

void KvComServer::getDynamicData(DynamicSimData* target) {
    // Under the mutex the solver cannot forget values it took before the
    // copy shows its publication of them.
    KvMutexLocker lock(mutex);
    if (snapshot.read(target) != 0 && !clientValues.empty()) clientValues.overlay(target);
}

long KvComServer::getPublishedData(DynamicSimData* target, long held, DRQSimulationState& stateNow) {
    KvMutexLocker lock(mutex);
    if (snapshot.publications() == held) return held;
    const long copied = snapshot.read(target);
    if (!clientValues.empty()) clientValues.overlay(target);
    stateNow = state;
    return copied;
}

bool KvComServer::publishedAfter(long copied) { return snapshot.publishedAfterOrArm(copied); }

bool KvComServer::publishedWithin(long copied, uint64_t microseconds) const {
    const uint64_t until = platform::tickMicroseconds() + microseconds;
    do {
        if (snapshot.publications() != copied) return true;
        std::this_thread::yield();
    } while (platform::tickMicroseconds() < until);
    return false;
}

double KvComServer::time() { return snapshot.time(); }

void KvComServer::solverStatistics(long& functionEvaluationCount, long& eventCount) {
    const PublishedSnapshot::Figures figures = snapshot.figures();
    functionEvaluationCount = figures.functionEvaluations;
    eventCount = figures.events;
}

int KvComServer::inputWindowMilliseconds() { return snapshot.figures().inputWindowMs; }

long KvComServer::lookUpVariable(std::string_view name) const {
    auto found = nameMap.find(name);
    return found == nameMap.end() ? -1 : found->second;
}

long KvComServer::lookUpInputVariable(std::string_view name) const {
    auto found = inputNameMap.find(name);
    return found == inputNameMap.end() ? -1 : found->second;
}

std::string KvComServer::lookUpIndex(long index) const {
    auto found = indexNameMap.find(index);
    return found == indexNameMap.end() ? std::string() : found->second;
}

void KvComServer::setParameters(const std::vector<long>& indices, const std::vector<double>& values) {
    writeClientValues(indices, values, true);
}

void KvComServer::setInputVariables(const std::vector<long>& indices, const std::vector<double>& values) {
    writeClientValues(indices, values, false);
}

void KvComServer::writeClientValues(const std::vector<long>& indices, const std::vector<double>& values,
                                    bool areParameters) {
    {
        KvMutexLocker lock(mutex);
        if (clientValues.empty()) return;
        for (size_t k = 0; k < indices.size(); ++k) {
            const long index = indices[k];
            if (index < 0 || index >= clientValues.size()) continue;
            clientValues.write(index, values[k]);
            if (areParameters)
                SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Set param " << lookUpIndex(index) << " = " << values[k] << " "
                                                   << values[k] << std::endl;
            else
                SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Set input " << index << " to " << values[k] << " " << values[k]
                                                   << std::endl;
        }
        if (areParameters) clientValues.markParametersChanged();
        clientChangesPending = true;
    }
    onNewInputData();
}

void KvComServer::setInputVariables(const double* values) {
    {
        KvMutexLocker lock(mutex);
        if (clientValues.empty()) return;
        clientValues.writeInputs(values);
        clientChangesPending = true;
    }
    onNewInputData();
}
