// The hand-over hooks of the solver thread: waiting for a client to start
// the run, and publishing the model's values after steps.
#include "server/solver_handover.h"

#include "files/simulation_result.h"
#include "runtime/model_unit.h"
#include "server/kvcom_server.h"

KvComServer* kvcomServer = nullptr;

bool waitForStartSimulation() {
    if (kvcomServer == nullptr) return false;
    kvcomServer->noteSolverHandOver();
    kvcomServer->solverReadyEvent().trigger();
    // The rows of an earlier initialization pass are in the file while the
    // run waits for a client.
    flushResultRows();
    kvcomServer->startSimulationEvent().wait();
    kvcomServer->takeClientChanges();
    input_function();
    // A run suspended before its first step has been started: it leaves
    // the loop and its first hand-over holds it.
    return kvcomServer->simulationState() == SIMULATION_NOT_STARTED;
}

bool copyGlobalDataToKvComServer() {
    if (kvcomServer == nullptr) return false;
    output_function();
    const bool parametersChanged = kvcomServer->onCompletedSolverStep();
    input_function();
    return parametersChanged;
}
