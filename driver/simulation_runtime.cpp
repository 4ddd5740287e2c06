// The driver: options, model data record, flags, init file, then exactly
// one mode, then clean-up.
#include "driver/simulation_runtime.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "driver/solver_loop.h"
#include "files/simulation_data_input.h"
#include "files/simulation_input.h"
#include "files/simulation_result.h"
#include "files/tables.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_signals.h"
#include "server/simulation_message_handler.h"
#include "server/simulation_message_server.h"
#include "server/solver_handover.h"
#include "solvers/initial_values.h"
#include "solvers/linearize.h"
#include "solvers/solver_cvodes.h"
#include "solvers/solver_dasrt.h"
#include "solvers/solver_fixedstep.h"
#include "solvers/solver_kinsol.h"
#include "solvers/solver_steadystate.h"

namespace {

using FlagValue = std::unique_ptr<char, decltype(&std::free)>;

// The text from getFlagValue is owned here and released with std::free rather than delete. An
// absent value gives an empty pointer that tests false, so callers can write if (FlagValue v =
// ...).
FlagValue flagValue(const char* name, int argc, char** argv) {
    return FlagValue(getFlagValue(name, argc, argv), &std::free);
}

// Leaves through std::exit with status 0, so simMain does not continue after the call; it is made
// before the model data record is allocated.
[[noreturn]] void printUsageAndExit(const char* programName) {
    std::cout << "usage: " << programName << " <-f initfile> <-r resultfile> <flags>" << std::endl;
    static const char* const lines[] = {
        "-i        linearization",
        "-op       initial values",
        "-t        enable text mode when using linearization",
        "-ci file  enable custom initialization reading the values from file",
        "-v n      set verbosity level n",
        "-ls str   log subsystem indicated by str, possible subsystems are:",
        "             LOG_EVENTS - eventhandling",
        "             LOG_NONLIN_SYS - nonlinear systems",
        "             LOG_LIN_SYS - linear systems",
        "             LOG_INIT - initialization",
        "             LOG_INPUT - reading input file",
        "             LOG_COM - communication set up",
        "             LOG_ALL - turn on all logs",
        "             LOG_NONE - turn off all logs",
    };
    for (const char* line : lines) std::cout << line << std::endl;
    std::exit(0);
}

// The pipe id is empty without a value or when the value starts with "-".
std::string pipeIdFrom(int argc, char** argv) {
    FlagValue value = flagValue("c", argc, argv);
    if (!value || value.get()[0] == '-') return std::string();
    // The text is copied into the returned string before value frees it.
    return value.get();
}

// Owns the solver for the length of the loop; solver_loop only borrows it. The solver is gone
// before simMain starts its clean-up.
int runWithSolver(int argc, char** argv, SIM_OPTIONS* options, std::unique_ptr<SolverInterface> solver) {
    return solver_loop(argc, argv, options, solver.get());
}

// Picks one mode by precedence: initial values, then linearization, then the method named in the
// options. With both -op and -i given, only the initial values are computed. customInitFile may be
// null even when customInit is true.
int runMode(int argc, char** argv, SIM_OPTIONS* options, bool initialValuesMode, bool linearizeMode,
            bool textMode, bool customInit, const char* customInitFile) {
    if (initialValuesMode || linearizeMode) {
        // A failed initialization ends these modes like a failed run; so
        // does a stop request, which leaves their output unwritten.
        try {
            if (initialValuesMode) return initial_values(textMode, customInit, customInitFile);
            return linearize(options->tolerance, textMode, customInit, customInitFile);
        } catch (const TerminateSimulationException& e) {
            // Returning 1 instead of rethrowing lets simMain go on to its clean-up. Other
            // exception types pass through and skip it.
            reportEndOfRun(e, true);
            return 1;
        }
    }
    const std::string& method = options->method;
    // These three names share one solver and differ only in the step strategy. A further
    // fixed-step name needs an entry in this test and in the chain below, whose last branch takes
    // whatever is left as rk4.
    if (method == "explicit-euler" || method == "heuns-method" || method == "rk4") {
        FixedStepStateUpdateFcn* strategy;
        if (method == "explicit-euler")
            strategy = new ExplicitEulerStateUpdateFcn();
        else if (method == "heuns-method")
            strategy = new HeunStateUpdateFcn();
        else
            strategy = new RK4StateUpdateFcn();
        return runWithSolver(argc, argv, options, std::make_unique<FixedStepSolver>(strategy));
    }
    if (method == "cvodes") return runWithSolver(argc, argv, options, std::make_unique<CVODESSolver>());
    // This method and kinsol bring their own main function and do not pass through solver_loop.
    if (method == "steadystate") return steadystate_main(argc, argv, options);
    if (method == "kinsol") return kinsol_main(argc, argv, options);
    // An unknown name is not an error: "euler", for example, logs the warning and runs with
    // DASRTSolver, while "dassl" gets there silently.
    if (method != "dassl") sim_warning() << "Unrecognized solver: " << method << " switching to dassl." << std::endl;
    return runWithSolver(argc, argv, options, std::make_unique<DASRTSolver>());
}

}  // namespace

// Called once per run; in server mode that is again after each restart, on a new solver thread
// with the same arguments, so the globals are set anew here.
int simMain(int argc, char** argv) {
    runHooks.handleMessages = handleMessages;
    runHooks.waitForStartSimulation = waitForStartSimulation;
    runHooks.flushResultRows = flushResultRows;
    runHooks.closeResultFile = deinitializeResult;
    globalSimOptions = new SIM_OPTIONS();
    // Owns the record that globalSimOptions points to, so that pointer is valid only until this
    // call returns or throws.
    std::unique_ptr<SIM_OPTIONS> options(globalSimOptions);

    // Usage is shown only when this flag is the sole argument.
    if (argc == 2 && flagSet("?", argc, argv)) printUsageAndExit(argv[0]);

    registerSignals();

    globalData = initializeDataStruc(DATA_ALL);
    if (globalData == nullptr) {
        sim_error() << "Could not initialize the result file" << std::endl;
        return 1;
    }
    setLocalData(globalData);

    // A model with algebraic variables but no states passes; only one with neither is refused.
    if (globalData->nStates == 0 && globalData->nAlgebraic == 0) {
        sim_error() << "No variables in the model." << std::endl;
        return 1;
    }

    const bool initialValuesMode = flagSet("op", argc, argv);
    const bool linearizeMode = flagSet("i", argc, argv);
    const bool textMode = flagSet("t", argc, argv);
    parseDbgOptions(argc, argv);

    if (FlagValue result = flagValue("r", argc, argv)) {
        // The old name is freed and ownership of the new one moves to the global, so
        // resultFileName must hold null or memory that std::free accepts. Without -r it keeps its
        // value.
        std::free(resultFileName);
        resultFileName = result.release();
    }

    const bool customInit = flagSet("ci", argc, argv);
    FlagValue customInitFile(nullptr, &std::free);
    if (customInit) {
        customInitFile = flagValue("ci", argc, argv);
        if (customInitFile && std::strchr(customInitFile.get(), '-')) customInitFile.reset();
    }

    if (flagSet("c", argc, argv)) {
        const std::string pipeId = pipeIdFrom(argc, argv);
        // Also decides at the end whether finalizeMessageServer is called; the result of the
        // initialization is only logged.
        hasMessageConnection = 1;
        int result = initializeMessageServer(pipeId);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Initialize Message server returning " << result << " using pipeId "
                                         << pipeId << std::endl;
    }

    read_input(argc, argv, globalData, globalSimOptions);
    readDataInputFile(globalSimOptions);

    // Comes after read_input, so the flag has the last word on the initialization method. The
    // start time below is likewise taken only once the input has been read.
    if (FlagValue initMethod = flagValue("im", argc, argv)) globalSimOptions->initMethod = initMethod.get();
    globalData->lastOutputTime = globalSimOptions->start;
    globalData->emitNow = 0;

    int status = runMode(argc, argv, globalSimOptions, initialValuesMode, linearizeMode, textMode, customInit,
                         customInitFile.get());

    // Reached for failing statuses too, but not after an early return or an exception. The record
    // itself stays allocated: in server mode runServerMode destroys it after joining the thread.
    deInitializeDataStruc(globalData, DATA_ALL);
    if (hasMessageConnection) {
        SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Closing communication pipes." << std::endl;
        finalizeMessageServer();
    }
    // Tables go last, once no mode can evaluate the model and look values up in them.
    qzClearUpTables();
    return status;
}
