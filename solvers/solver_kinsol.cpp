// The "kinsol" mode: initialization, the initial events, KINSOL on the
// derivatives with the states as unknowns, one result row.
#include "solvers/solver_kinsol.h"

#include <kinsol/kinsol.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_spgmr.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "files/simulation_result.h"
#include "platform/clock.h"
#include "runtime/common_base_exceptions.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "runtime/simulation_debug.h"
#include "runtime/solver_loop_helpers.h"
#include "runtime/stop_request.h"
#include "solvers/simulation_init.h"
#include "solvers/steady_state_run.h"

namespace {

constexpr int kKrylovDefault = 0;
constexpr int kPrintProgress = 2;
// Must be negative: KINSOL takes a positive return as recoverable and may try again.
constexpr int kStopSearch = -1;

// Everything KINSOL needs for one mode, released when the mode ends.
class KinsolSession {
public:
    explicit KinsolSession(long n) : n(n) { SUNContext_Create(nullptr, &context); }
    // KINSOL's memory goes first because it uses the solver and the vectors, and the context last
    // because all of them were created in it. The null checks cover a setup that threw halfway.
    ~KinsolSession() {
        KINFree(&memory);
        if (linearSolver != nullptr) SUNLinSolFree(linearSolver);
        for (N_Vector v : {templateVector, scale, unknowns})
            if (v != nullptr) N_VDestroy(v);
        SUNContext_Free(&context);
    }
    KinsolSession(const KinsolSession&) = delete;
    KinsolSession& operator=(const KinsolSession&) = delete;

    // The unknowns start from the given states, which are KINSOL's initial guess. A scale of 1 for
    // each component leaves the norms in the states' and derivatives' own units.
    void createVectors(const double* states) {
        templateVector = N_VNew_Serial(n, context);
        scale = N_VNew_Serial(n, context);
        unknowns = N_VNew_Serial(n, context);
        N_VConst_Serial(1.0, scale);
        copyDataToKinsol(states, unknowns);
    }

    long n;
    SUNContext context = nullptr;
    void* memory = nullptr;
    SUNLinearSolver linearSolver = nullptr;
    N_Vector templateVector = nullptr;
    N_Vector scale = nullptr;
    N_Vector unknowns = nullptr;
};

void setPrintLevel(void* memory) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    KINSetPrintLevel(memory, kPrintProgress);
#pragma GCC diagnostic pop
}

void printKinsolStatistics(void* memory) {
    sim_DATA* data = globalData;
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Initialization finished." << std::endl;
    data->wallClockEnd = platform::calendarSeconds();
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Simulation took " << elapsedRunTime() << " seconds of CPU time."
                                        << std::endl;
    long iterations = 0, evaluations = 0;
    if (KINGetNumNonlinSolvIters(memory, &iterations) == KIN_SUCCESS &&
        KINGetNumFuncEvals(memory, &evaluations) == KIN_SUCCESS) {
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Number of non linear solver iterations: " << iterations << std::endl;
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Number of function evaluations: " << evaluations << std::endl;
    }
}

// The search, inside the mode's end-of-run handler: the wait for a start,
// initialization and the initial events, KINSOL from the states, then the
// outputs and the result row at what it found.
int searchSteadyState(SIM_OPTIONS* options) {
    sim_DATA* data = globalData;
    runHooks.waitForStartSimulation();
    data->inInitialization = 1;
    if (initialize(options->initMethod) != 0)
        throw TerminateSimulationException(data->time, "Initialization failed.\n", TERMINATE_ERROR);
    std::vector<long> zeroCrossingFlags(data->nZeroCrossing, 0);
    // Events must be handled before the session copies the states, since they can change the start
    // point.
    handleInitialEvents(zeroCrossingFlags);

    KinsolSession kinsol(data->nStates);
    kinsol.memory = KINCreate(kinsol.context);
    if (kinsol.memory == nullptr)
        throw TerminateSimulationException(data->time, "Initialization failed.\n", TERMINATE_ERROR);
    kinsol.createVectors(data->states);
    const char* setupFailure = "Failed to setup KINSOL solver";
    check_flag(KINSetFuncNormTol(kinsol.memory, options->tolerance), setupFailure);
    check_flag(KINSetScaledStepTol(kinsol.memory, options->tolerance), setupFailure);
    check_flag(KINInit(kinsol.memory, kinsol_residual, kinsol.templateVector), setupFailure);
    check_flag(KINSetUserData(kinsol.memory, kinsol.memory), setupFailure);
    if (selectedDbgLevel >= LOG_DEBUG) setPrintLevel(kinsol.memory);
    // GMRES needs products of the Jacobian and a vector, which KINSOL approximates by differences
    // of the residual. That is why no matrix is created and nullptr is passed for it below.
    kinsol.linearSolver = SUNLinSol_SPGMR(kinsol.templateVector, SUN_PREC_NONE, kKrylovDefault, kinsol.context);
    // The constructor reports failure by a null pointer, so this is translated into a negative
    // flag for check_flag.
    check_flag(kinsol.linearSolver == nullptr ? KIN_MEM_FAIL : KIN_SUCCESS, setupFailure);
    check_flag(KINSetLinearSolver(kinsol.memory, kinsol.linearSolver, nullptr), setupFailure);

    int status = 0;
    // KIN_NONE is plain Newton iteration without a line search. The same scale of ones serves the
    // unknowns and the residual.
    const int flag = KINSol(kinsol.memory, kinsol.unknowns, KIN_NONE, kinsol.scale, kinsol.scale);
    // Comes before the flag is looked at, because a stop request makes KINSol return a failure
    // that is not to be reported as one.
    endRunIfStopRequested();
    if (flag != KIN_SUCCESS && flag != KIN_INITIAL_GUESS_OK) {
        sim_error() << "KINSOL solver failed with error code " << kinsolFlagName(flag) << std::endl;
        // A failure sets the status without leaving: the outputs and the result row are still
        // produced at the point KINSOL left in the unknowns.
        status = -1;
    }

    // KINSOL's last residual evaluation need not have been at the point it returns, so the states
    // are copied back and the model is evaluated again before the outputs are taken.
    copyDataFromKinsol(kinsol.unknowns, data->states);
    functionODE();
    acceptedStep = 1;
    functionDAE_output();
    functionDAE_output2();
    data->discreteCall = 1;
    functionODE();
    data->discreteCall = 0;
    // KINSOL's maximum norm passes over values that are not numbers, so a
    // start point holding one would pass for a steady state.
    if (status == 0) {
        const std::string fault = steadyStateFault(steadyStateTolerance(options));
        if (!fault.empty()) {
            sim_error() << "KINSOL solver failed: " << fault << std::endl;
            status = -1;
        }
    }
    emit();
    printKinsolStatistics(kinsol.memory);
    return status;
}

}  // namespace

// A stop request ends the search at its next evaluation: KINSOL returns at
// once from an unrecoverable failure of the system function, which it is
// not to report (userData is KINSOL's memory).
int kinsol_residual(N_Vector u, N_Vector fval, void* userData) {
    if (stopRequested()) {
        if (userData != nullptr) KINSetErrFile(userData, nullptr);
        return kStopSearch;
    }
    sim_DATA* data = globalData;
    // The unknowns go into the record because functionODE works on globalData. The residual is the
    // derivatives themselves, which are 0 at a steady state: for x' = 2 - x the search ends at x =
    // 2.
    copyDataFromKinsol(u, data->states);
    functionODE();
    copyDataToKinsol(data->statesDerivatives, fval);
    return 0;
}

// The length is taken from the record, not from the vector, so the vector must have been created
// with nStates entries.
void copyDataToKinsol(const double* values, N_Vector vector) {
    std::copy(values, values + globalData->nStates, N_VGetArrayPointer_Serial(vector));
}

void copyDataFromKinsol(N_Vector vector, double* values) {
    const double* source = N_VGetArrayPointer_Serial(vector);
    std::copy(source, source + globalData->nStates, values);
}

// Zero and positive values pass; KINSOL marks errors by negative ones, such as -4 for
// KIN_MEM_FAIL.
void check_flag(int flag, const char* message) {
    if (flag < 0) throw TerminateSimulationException(globalData->time, message, TERMINATE_ERROR);
}

const char* kinsolFlagName(int flag) {
    switch (flag) {
    // A positive code that searchSteadyState still treats as a failure, since a step too small to
    // continue does not show that the residual is 0. Code 1, KIN_INITIAL_GUESS_OK, is accepted
    // there and needs no name.
    case 2: return "KIN_STEP_LT_STPTOL";
    case -1: return "KIN_MEM_NULL";
    case -2: return "KIN_ILL_INPUT";
    case -3: return "KIN_NO_MALLOC";
    case -4: return "KIN_MEM_FAIL";
    case -5: return "KIN_LINESEARCH_NONCONV";
    case -6: return "KIN_MAXITER_REACHED";
    case -7: return "KIN_MXNEWT_5X_EXCEEDED";
    case -8: return "KIN_LINESEARCH_BCFAIL";
    case -9: return "KIN_LINSOLV_NO_RECOVERY";
    case -10: return "KIN_LINIT_FAIL";
    case -11: return "KIN_LSETUP_FAIL";
    case -12: return "KIN_LSOLVE_FAIL";
    case -13: return "KIN_SYSFUNC_FAIL";
    case -14: return "KIN_FIRST_SYSFUNC_ERR";
    case -15: return "KIN_REPTD_SYSFUNC_ERR";
    default: return "UNKNOWN";
    }
}

int kinsol_main(int, char**, SIM_OPTIONS* options) {
    sim_DATA* data = globalData;
    dropSensitivityParameters("KINSOL");
    data->wallClockStart = platform::calendarSeconds();
    data->startTick = get_Time();
    // The record must stand at the start time before the mode runs, since the search begins with
    // the initialization and does not set the time itself.
    data->time = options->start;
    return runSteadyStateMode(searchSteadyState, options, -1);
}
