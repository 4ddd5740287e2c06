// The shared half of the communication server: run state, the hand-over
// with the solver thread, the shared snapshot, the name maps and the
// client setters of parameters and inputs.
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
    // A new snapshot holds no client change, so publishing it needs no copy
    // into the model record, which only the solver thread writes.
    bool wakeStreamer;
    {
        KvMutexLocker lock(mutex);
        sharedData = std::make_unique<DynamicSimData>();
        wakeStreamer = publishModelLocked();
    }
    fillNameMaps();
    if (wakeStreamer) streamer.wakeUp();
    KvMutexLocker lock(mutex);
    snapshotCurrent = true;
}

bool KvComServer::publishModelLocked() {
    sharedData->updateFrom(globalData);
    publications.store(publications.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    functionEvaluations = globalData->numberOfFunctionEvaluations;
    events = globalData->numberOfEvents;
    inputWindowMs = static_cast<int>(globalRTData.stepSize * kMillisPerSecond * kInputWindowShare);
    // A streamer that is busy, or has nobody to send to, is not woken.
    const bool wakeStreamer = streamerAwaitsPublication;
    streamerAwaitsPublication = false;
    return wakeStreamer;
}

void KvComServer::fillNameMaps() {
    const sim_DATA* model = globalData;
    long index = 1;
    auto addGroup = [&](const char** names, long count, bool named, bool input) {
        for (long i = 0; i < count; ++i, ++index) {
            nameMap[names[i]] = index;
            if (named) indexNameMap[index] = names[i];
            if (input) inputNameMap[names[i]] = index;
        }
    };
    addGroup(model->stateNames, model->nStates, true, false);
    addGroup(model->derivativeNames, model->nStates, true, false);
    addGroup(model->algvarsNames, model->nAlgebraic, true, false);
    addGroup(model->paramNames, model->nParameters, true, false);
    addGroup(model->inputNames, model->nInputVars, false, true);
    addGroup(model->outputNames, model->nOutputVars, false, false);
}

void KvComServer::copyClientChangesToModel(bool& parametersChanged) {
    parametersChanged = false;
    if (sharedData == nullptr) return;
    sim_DATA* model = globalData;
    const double* inputs = sharedData->inputVars();
    for (long i = 0; i < sharedData->nInputVars(); ++i) model->inputVars[i] = inputs[i];
    parametersChanged = sharedData->getParameterChangedFlag();
    if (!parametersChanged) return;
    const double* parameters = sharedData->parameters();
    const long firstParameterBinding = 2 * model->nStates + model->nAlgebraic;
    for (long i = 0; i < sharedData->nParameters(); ++i) {
        // NaN on either side counts as a change
        if (parameters[i] == model->parameters[i]) continue;
        model->parameters[i] = parameters[i];
        if (model->boundEquation != nullptr) model->boundEquation[firstParameterBinding + i] = 0;
    }
    sharedData->setParameterChangedFlag(false);
}

bool KvComServer::onCompletedSolverStep() {
    bool parametersChanged;
    bool wakeStreamer = false;
    DRQSimulationState current;
    {
        KvMutexLocker lock(mutex);
        copyClientChangesToModel(parametersChanged);
        if (sharedData != nullptr) wakeStreamer = publishModelLocked();
        current = state;
    }
    if (wakeStreamer) streamer.wakeUp();
    if (current == SIMULATION_SUSPENDED) waitWhileSuspended();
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
    KvMutexLocker lock(mutex);
    bool parametersChanged;
    copyClientChangesToModel(parametersChanged);
}

void KvComServer::onNewInputData() {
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
        inputCount = sharedData != nullptr ? sharedData->nInputVars() : 0;
    }
    std::vector<double> inputs(static_cast<size_t>(inputCount));
    if (streamer.getInputVars(inputs.data(), inputCount)) {
        KvMutexLocker lock(mutex);
        if (sharedData != nullptr && sharedData->nInputVars() == inputCount)
            std::copy(inputs.begin(), inputs.end(), sharedData->inputVars());
    }
    startEvent.trigger();
}

void KvComServer::getDynamicData(DynamicSimData* target) {
    KvMutexLocker lock(mutex);
    if (sharedData != nullptr) target->updateFrom(sharedData.get());
}

long KvComServer::getPublishedData(DynamicSimData* target, long held, DRQSimulationState& stateNow) {
    KvMutexLocker lock(mutex);
    if (publications == held) return held;
    if (sharedData != nullptr) target->updateFrom(sharedData.get());
    stateNow = state;
    return publications;
}

bool KvComServer::publishedAfter(long copied) {
    KvMutexLocker lock(mutex);
    if (publications != copied) return true;
    streamerAwaitsPublication = true;
    return false;
}

bool KvComServer::publishedWithin(long copied, uint64_t microseconds) const {
    const uint64_t until = platform::tickMicroseconds() + microseconds;
    do {
        if (publications.load(std::memory_order_acquire) != copied) return true;
        std::this_thread::yield();
    } while (platform::tickMicroseconds() < until);
    return false;
}

double KvComServer::time() {
    KvMutexLocker lock(mutex);
    return sharedData != nullptr ? sharedData->time() : 0.0;
}

void KvComServer::solverStatistics(long& functionEvaluationCount, long& eventCount) {
    KvMutexLocker lock(mutex);
    functionEvaluationCount = functionEvaluations;
    eventCount = events;
}

int KvComServer::inputWindowMilliseconds() {
    KvMutexLocker lock(mutex);
    return inputWindowMs;
}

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
        if (sharedData == nullptr) return;
        double* data = sharedData->data();
        for (size_t k = 0; k < indices.size(); ++k) {
            const long index = indices[k];
            if (index < 0 || index >= sharedData->size()) continue;
            data[index] = values[k];
            if (areParameters)
                SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Set param " << lookUpIndex(index) << " = " << values[k] << " "
                                                   << data[index] << std::endl;
            else
                SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Set input " << index << " to " << values[k] << " " << data[index]
                                                   << std::endl;
        }
        if (areParameters) sharedData->setParameterChangedFlag(true);
    }
    onNewInputData();
}

void KvComServer::setInputVariables(const double* values) {
    {
        KvMutexLocker lock(mutex);
        if (sharedData == nullptr) return;
        std::copy(values, values + sharedData->nInputVars(), sharedData->inputVars());
    }
    onNewInputData();
}
