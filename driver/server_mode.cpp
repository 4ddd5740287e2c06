// The run loop of server mode: each run starts a solver thread, waits for
// its first hand-over, publishes the model, serves control connections
// until the thread ends, and starts again on a restart request.
#include "driver/server_mode.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "driver/simulation_runtime.h"
#include "files/simulation_result.h"
#include "runtime/model_data_alloc.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_signals.h"
#include "server/kvcom_server.h"
#include "server/solver_handover.h"

namespace {

constexpr int kSolverStackSize = 4194304;
constexpr int kServeRoundMilliseconds = 500;

// Ends the process at once with status 1: a thread of it may still wait
// on the server, so no static object may be destroyed under it.
[[noreturn]] void endProcessWithFailure() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(1);
}

// Serves one run from its first hand-over until its solver thread ends or
// a restart is requested; from then until the next run has handed over no
// control connection is served, so that its packets reach the new run.
void serveRun(KvComServer& server, SolverThread& solver, bool firstRun) {
    server.onSolverReady();
    if (firstRun && !server.startup(globalSimOptions->SyncWithRealTime != 0)) {
        std::cerr << "Failed to start communication server." << std::endl;
        endProcessWithFailure();
    }
    while (solver.isRunning() && !solver.hasFinished() && !server.keepRunning()) {
        server.handleIncommingRequests(kServeRoundMilliseconds);
        server.endRunOnStopSignal();
    }
}

// After an exception on the main thread: the run is stopped and its thread
// joined before the exception goes on to the process entry.
void endRunAfterException(KvComServer& server, SolverThread& solver) {
    server.setKeepRunning(false);
    server.endRun();
    solver.join();
    server.shutdown();
}

}  // namespace

SolverThread::SolverThread(int argc, char** argv) : KvThread(kSolverStackSize), argc(argc), argv(argv) {}

void SolverThread::run() {
    try {
        status = simMain(argc, argv);
    } catch (...) {
        std::cout << "Internal error" << std::endl;
        deinitializeResult();
        status = 1;
    }
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Solver thread finished." << std::endl;
    finished = true;
    // Releases main at once: from its wait when the run ended before its
    // first hand-over, else from its current round of serving.
    kvcomServer->solverReadyEvent().trigger();
    kvcomServer->interruptRequestHandling();
}

int runServerMode(int argc, char** argv, const std::string& host, int port) {
    KvComServer* server = new KvComServer(host, port);
    kvcomServer = server;
    // A console interrupt, SIGTERM or SIGHUP ends the wait of a round.
    wakeOnStopRequest(server->requestWakeUpDescriptor());
    int status = 0;
    bool firstRun = true;
    do {
        server->beginRun();
        SIM_DEBUG(LOG_NORMAL, SUBSYS_COM) << "Starting solver thread" << std::endl;
        SolverThread solver(argc, argv);
        if (!solver.start()) {
            sim_error() << "Failed to start solver thread" << std::endl;
            server->shutdown();
            return 1;
        }
        server->solverReadyEvent().wait();
        if (server->hasSolverHandedOver()) {
            try {
                serveRun(*server, solver, firstRun);
            } catch (...) {
                endRunAfterException(*server, solver);
                throw;
            }
            firstRun = false;
        }
        SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Joining solver thread" << std::endl;
        solver.join();
        status = solver.exitCode();
        server->solverReadyEvent().reset();
        // Each run allocates a record of its own; the ended run's is used
        // by nobody any more.
        destroyModelData(globalData);
        globalData = nullptr;
        // A stop signal ends server mode, also one that reached a run
        // which was ending for a restart.
    } while (server->keepRunning() && !stopSignalReceived);
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Shutting down server" << std::endl;
    server->shutdown();
    return status;
}
