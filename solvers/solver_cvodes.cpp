// CVODESSolver: set-up of the integrator with its linear solver, roots and
// sensitivities, one CVode call per step, and the reactions to its returns.
#include "solvers/solver_cvodes.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sunlinsol/sunlinsol_band.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_band.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "runtime/common_base_exceptions.h"
#include "runtime/error_msg_queue.h"
#include "runtime/model_unit.h"
#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/sim_assert.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_error_codes.h"
#include "solvers/cvodes_adapters.h"

namespace {

constexpr double kNoStepLimit = 0.0;
// Without a configured maximum, a step covers at most this part of the
// distance to tstop.
constexpr double kStepFractionOfTStop = 0.25;
// The library's difference quotients of the sensitivity right-hand sides
// move the states by about one of their error weights, so rounding leaves
// a relative noise of about eps / tolerance in them. An error test finer
// than this share of it measures that noise and drives the steps down
// (and the states, with many more steps, lose accuracy).
constexpr double kQuotientNoiseShare = 0.01;

// Relative tolerance of the sensitivities' error test: the states', or the
// floor of what the quotients deliver at tolerances below about 1.5e-9.
double sensitivityTolerance(double tolerance) {
    return std::max(tolerance, kQuotientNoiseShare * machinePrecision() / tolerance);
}

// Returning false lets init report and fail in one statement.
bool failed(const char* text) {
    sim_error() << text << std::endl;
    return false;
}

// Queued texts are discarded by solve after a good return; on failure it throws before clearing
// them.
std::ostream& queued() { return ErrorMsgQueue::getInstance().stream(); }

template <typename T>
T* zeroedArray(long count) {
    // At least one element is requested, because calloc may return null for a size of zero and
    // trip the assertion. The memory has to be released with free.
    T* array = static_cast<T*>(std::calloc(static_cast<size_t>(count > 0 ? count : 1), sizeof(T)));
    SIM_ASSERT(array != nullptr);
    return array;
}

}  // namespace

// The integrator goes first because it refers to the solver, matrix and vectors, and the context
// last because they were created in it. The null checks cover an init that stopped part-way.
CVODESSolver::~CVODESSolver() {
    CVodeFree(&cvode_mem);
    if (linearSolver != nullptr) SUNLinSolFree(linearSolver);
    if (matrix != nullptr) SUNMatDestroy(matrix);
    delete[] jroot;
    // This frees the vectors but not the rows in data->sensitivities, which they merely wrap; the
    // same holds for y and data->states.
    if (yS != nullptr) N_VDestroyVectorArray(yS, sensitivityRows);
    if (atol != nullptr) N_VDestroy(atol);
    if (y != nullptr) N_VDestroy(y);
    if (context != nullptr) SUNContext_Free(&context);
}

bool CVODESSolver::init(SIM_OPTIONS* runOptions) {
    sim_DATA* data = globalData;
    options = runOptions;
    itask = CV_NORMAL;
    if (SUNContext_Create(nullptr, &context) != 0) return failed("Failed to allocate CVODES workspace.");
    const sunindextype n = data->nStates;
    atol = N_VNew_Serial(n, context);
    // CVode writes its solution straight into data->states. The address is taken once, so that
    // array must not be moved while the solver lives.
    y = N_VMake_Serial(n, data->states, context);
    if (atol == nullptr || y == nullptr) return failed("Failed to allocate CVODES workspace.");
    reltol = options->tolerance;
    setUpAbsTolerance(options->tolerance, NV_DATA_S(atol));

    cvode_mem = CVodeCreate(CV_BDF, context);  // Newton iteration is the default
    // The chain stops at the first failure, so no later call works on an integrator that was not
    // set up.
    if (cvode_mem == nullptr || CVodeInit(cvode_mem, functionODE_CVODES, options->start, y) != CV_SUCCESS ||
        CVodeSVtolerances(cvode_mem, reltol, atol) != CV_SUCCESS)
        return failed("Failed to allocate CVODES workspace.");
    if (!installLinearSolver()) return failed("Failed to install CVODES solver.");
    // Without a positive limit CVODES keeps its own default, and continueWithCVODES then treats
    // reaching it as a normal return.
    if (options->maxInternalSteps > 0 && CVodeSetMaxNumSteps(cvode_mem, options->maxInternalSteps) != CV_SUCCESS)
        return failed("Failed to setup maximum number of internal steps.");
    // CVODES reads a maximum of 0 as no limit. solve sets the limit again before each step.
    if (CVodeSetMaxStep(cvode_mem, options->maxStepSize > 0 ? options->maxStepSize : kNoStepLimit) != CV_SUCCESS)
        return failed("Failed to setup maximum step size.");
    if (options->automaticOutput) itask = CV_ONE_STEP;
    // jroot exists only when there are zero crossings; the parentheses zero it.
    if (data->nZeroCrossing != 0) {
        if (CVodeRootInit(cvode_mem, static_cast<int>(data->nZeroCrossing), function_zeroCrossing_CVODES) !=
            CV_SUCCESS)
            return failed("Failed to initilize zero crossing detection.");
        jroot = new int[data->nZeroCrossing]();
    }
    // CVODES accepts a Jacobian function only once a linear solver is attached, so this must
    // follow installLinearSolver.
    if (hasAnalyticODEJacobian == 1) {
        if (CVodeSetJacFn(cvode_mem, functionJac_CVODES) != CV_SUCCESS)
            return failed("Failed to setup jacobian function.");
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Setting analytic jacobian function successfull" << std::endl;
    }
    if (data->nSensitivityParameters > 0 && !setUpSensitivities())
        return failed("Failed to setup sensitivity analysis.");
    if (CVodeSetStopTime(cvode_mem, options->stop) != CV_SUCCESS) return failed("Failed to set solver stop time.");
    return true;
}

// A band solver for the analytic Jacobian, else a dense one on CVODES's
// difference-quotient Jacobian.
bool CVODESSolver::installLinearSolver() {
    sim_DATA* data = globalData;
    const sunindextype n = data->nStates;
    if (hasAnalyticODEJacobian == 1) {
        // The upper bandwidth comes before the lower in this call. SUNBandMatrix also reserves
        // room for the fill-in that pivoting causes.
        matrix = SUNBandMatrix(n, data->upperBandwidth, data->lowerBandwidth, context);
        if (matrix != nullptr) linearSolver = SUNLinSol_Band(y, matrix, context);
    } else {
        matrix = SUNDenseMatrix(n, n, context);
        if (matrix != nullptr) linearSolver = SUNLinSol_Dense(y, matrix, context);
    }
    // A null solver covers both failures, that of the matrix and that of the solver itself.
    return linearSolver != nullptr && CVodeSetLinearSolver(cvode_mem, linearSolver, matrix) == CVLS_SUCCESS;
}

// The record's sensitivity arrays, one non-owning vector per row, and the
// simultaneous corrector on difference quotients of the right-hand side,
// the sensitivities error-controlled like the states.
bool CVODESSolver::setUpSensitivities() {
    sim_DATA* data = globalData;
    const long count = data->nSensitivityParameters;
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_NONE) << "Setting up sensitivity analysis for " << count << " parameters."
                                        << std::endl;
    data->sensitivities = zeroedArray<double*>(count);
    data->sensitivityParameterValues = zeroedArray<double>(count);
    data->sensitivityParameterIndexes = zeroedArray<long>(count);
    long found = 0;
    for (long j = 0; j < data->nParameters && found < count; ++j)
        if (data->saFlags[j] > 0) data->sensitivityParameterIndexes[found++] = j;

    sensitivityRows = static_cast<int>(count);
    yS = N_VNewVectorArray(sensitivityRows);
    if (yS == nullptr) return false;
    for (int i = 0; i < sensitivityRows; ++i) N_VSetVecAtIndexVectorArray(yS, i, nullptr);
    for (int i = 0; i < sensitivityRows; ++i) {
        data->sensitivities[i] = zeroedArray<double>(data->nStates);
        N_Vector row = N_VMake_Serial(data->nStates, data->sensitivities[i], context);
        if (row == nullptr) return false;
        N_VSetVecAtIndexVectorArray(yS, i, row);
    }
    updateSensitivityParameters();
    if (CVodeSensInit(cvode_mem, sensitivityRows, CV_SIMULTANEOUS, nullptr, yS) != CV_SUCCESS) return false;
    // The sensitivities take part in the error test: the library leaves
    // them out by default, and their columns then drift far beyond the
    // tolerance the states meet. Their tolerances are the states', relative
    // and absolute both raised to the floor of the quotients.
    const double relative = sensitivityTolerance(reltol);
    N_Vector* absolute = N_VCloneVectorArray(sensitivityRows, atol);
    if (absolute == nullptr) return false;
    for (int i = 0; i < sensitivityRows; ++i) N_VScale(relative / reltol, atol, absolute[i]);
    const bool set = CVodeSensSVtolerances(cvode_mem, relative, absolute) == CV_SUCCESS;
    N_VDestroyVectorArray(absolute, sensitivityRows);
    return set && CVodeSetSensErrCon(cvode_mem, SUNTRUE) == CV_SUCCESS &&
           CVodeSetSensParams(cvode_mem, data->sensitivityParameterValues, nullptr, nullptr) == CV_SUCCESS;
}

void CVODESSolver::postInitialize() {
    sim_DATA* data = globalData;
    if (data->nSensitivityParameters == 0) return;
    if (!options->ContinueSimulation) {
        initializeSensitivityAnalysis();
        return;
    }
    // A continued run starts from the given values without initializing the
    // model: they do not move with the parameters.
    for (long i = 0; i < data->nSensitivityParameters; ++i)
        std::fill(data->sensitivities[i], data->sensitivities[i] + data->nStates, 0.0);
}

int CVODESSolver::solve(const double& tout, SOLVERCALL call, const double& tstop) {
    sim_DATA* data = globalData;
    const bool restart = call != SOLVERCALL_CONTINUE;
    // A stop time behind the integrator's internal time (after a root
    // return) is refused, so the re-initialization comes first.
    if (restart || reinitializeAtNextCall) {
        long steps = 0;
        CVodeGetNumSteps(cvode_mem, &steps);  // the re-initialization restarts the count
        stepsBeforeReInit += steps;
        if (CVodeReInit(cvode_mem, data->time, y) != CV_SUCCESS) {
            sim_error() << "Failed to reinit after event." << std::endl;
            throw TerminateSimulationException(data->time, "Failed to re-init after event.", TERMINATE_ERROR);
        }
        const bool fromCurrentRows = call == SOLVERCALL_RESTART || reinitializeAtNextCall;
        if (fromCurrentRows && data->nSensitivityParameters > 0 &&
            CVodeSensReInit(cvode_mem, CV_SIMULTANEOUS, yS) != CV_SUCCESS)
            throw TerminateSimulationException(data->time, "Failed to re-init after event.", TERMINATE_ERROR);
        reinitializeAtNextCall = false;
    }
    if (CVodeSetStopTime(cvode_mem, tstop) != CV_SUCCESS)
        sim_error() << "Failed to set solver stop time." << std::endl;
    // A parameter changed from outside since the last step must not be
    // overwritten by its old working value.
    updateSensitivityParameters();
    CVodeSetMaxStep(cvode_mem,
                    options->maxStepSize > 0 ? options->maxStepSize : kStepFractionOfTStop * (tstop - data->time));

    int flag = CVode(cvode_mem, tout, y, &data->time, restart ? CV_ONE_STEP : itask);
    if (flag == CV_ROOT_RETURN) {
        CVodeGetRootInfo(cvode_mem, jroot);
        for (long i = 0; i < data->nZeroCrossing; ++i) jroot[i] = jroot[i] != 0 ? 1 : 0;  // 6.x gives directions
    }
    storeSolverStat();
    resetSolverStopTime();
    if (data->nSensitivityParameters > 0) {
        // The difference quotients leave the last perturbed value committed.
        commitSensitivityParameters();
        realtype sensitivityTime = data->time;
        if (CVodeGetSens(cvode_mem, &sensitivityTime, yS) != CV_SUCCESS)
            throw TerminateSimulationException(data->time, "Failed to retrieve sensitivity result.",
                                               TERMINATE_ERROR);
    }

    if (!continueWithCVODES(flag)) {
        if (modelErrorCode != 0)
            throw TerminateSimulationException(data->time, modelErrorCodeToStr(modelErrorCode),
                                               modelErrorCodeToExitCode(modelErrorCode));
        throw TerminateSimulationException(data->time, "", TERMINATE_ERROR);
    }
    ErrorMsgQueue::getInstance().clear();
    if (flag == CV_ROOT_RETURN) return SOLVE_ROOT_FOUND;
    return minEpsFrom(tout, data->time) ? SOLVE_TOUT_REACHED : SOLVE_STEP_TAKEN;
}

void CVODESSolver::getRootInfo(long* flags) {
    // jroot is refreshed only on a root return, so the flags describe the most recent root found.
    for (long i = 0; i < globalData->nZeroCrossing; ++i) flags[i] = jroot[i];
}

void CVODESSolver::refreshRootValues() {
    // Nothing is recomputed here; the next solve reinitializes the integrator, which then
    // evaluates the root functions anew.
    if (globalData->nZeroCrossing != 0) reinitializeAtNextCall = true;
}

bool CVODESSolver::continueWithCVODES(int& flag) {
    switch (flag) {
    case CV_SUCCESS:
    case CV_TSTOP_RETURN:
    case CV_ROOT_RETURN: return true;
    case CV_TOO_MUCH_WORK:
        // Without a configured maximum, CVODES has merely used up its default number of steps. The
        // progress is kept, and solve reports a step taken unless tout is reached, so its caller
        // can continue.
        if (options->maxInternalSteps <= 0) {
            flag = CV_SUCCESS;
            return true;
        }
        sim_error() << "[CVODES] Too much work. The solver took more than " << options->maxInternalSteps
                    << " steps without reaching tout." << std::endl;
        return false;
    // This case and those below queue their text and leave the switch for the common false.
    case CV_TOO_MUCH_ACC: queued() << "[CVODES] Failed to satisfy accuracy demand." << std::endl; break;
    case CV_ERR_FAILURE: queued() << "[CVODES] Too many test failures." << std::endl; break;
    case CV_CONV_FAILURE: queued() << "[CVODES] Failed to converge." << std::endl; break;
    case CV_LINIT_FAIL: queued() << "[CVODES] Linear solver initialization failed." << std::endl; break;
    case CV_LSETUP_FAIL: queued() << "[CVODES] Liner solver setup failed." << std::endl; break;
    case CV_LSOLVE_FAIL: queued() << "[CVODES] Linear solver failed." << std::endl; break;
    case CV_RHSFUNC_FAIL:
        queued() << "[CVODES] Right-hand side function failed in an unrecoverable manner." << std::endl;
        break;
    case CV_FIRST_RHSFUNC_ERR:
        queued() << "[CVODES] Right-hand side funtion failed at first call in an unrecoverable manner." << std::endl;
        break;
    case CV_REPTD_RHSFUNC_ERR:
        queued() << "[CVODES] Right-hand side function failed repeatedly in a recoverbal manner." << std::endl;
        break;
    case CV_UNREC_RHSFUNC_ERR:
        queued() << "[CVODES] Right-hand side function failed repeatedly in a recoverbale manner, but no recovery "
                    "was possible."
                 << std::endl;
        break;
    case CV_RTFUNC_FAIL: queued() << "[CVODES] Rootfinding function failed." << std::endl; break;
    case CV_MEM_NULL: queued() << "[CVODES] Workspace is NULL." << std::endl; break;
    case CV_ILL_INPUT: queued() << "[CVODES] Illegal input." << std::endl; break;
    case CV_NO_MALLOC: queued() << "[CVODES] No workspace allocated." << std::endl; break;
    case CV_TOO_CLOSE: queued() << "[CVODES] Too small step size." << std::endl; break;
    // Codes not listed, such as those of sensitivity failures, also count as failures.
    default: queued() << "[CVODES] Unknown error" << std::endl; break;
    }
    return false;
}

void CVODESSolver::setSolverStopTime(double t) {
    // Outside a time event the stop time passed to solve stays in force.
    if (!reachedTimeEvent) return;
    std::cout << "Set stop time " << t << std::endl;
    if (CVodeSetStopTime(cvode_mem, t) != CV_SUCCESS) sim_error() << "Failed to set solver stop time." << std::endl;
}

void CVODESSolver::resetSolverStopTime() {
    // Puts the end of the run back as stop time after a step towards a time event; the next solve
    // sets its own again.
    if (reachedTimeEvent && CVodeSetStopTime(cvode_mem, options->stop) != CV_SUCCESS)
        sim_error() << "Failed to set solver stop time." << std::endl;
}

long CVODESSolver::integratorSteps() const {
    long steps = 0;
    if (cvode_mem != nullptr) CVodeGetNumSteps(cvode_mem, &steps);
    return stepsBeforeReInit + steps;
}

void CVODESSolver::storeSolverStat() {
    if (cvode_mem == nullptr) return;
    sim_DATA* data = globalData;
    realtype h = 0.0;
    // Gives the last internal step alone, so when one CVode call takes several, the earlier ones
    // do not enter the extremes.
    CVodeGetLastStep(cvode_mem, &h);
    if (h > data->maxStepSizeTaken) data->maxStepSizeTaken = h;
    if (h < data->minStepSizeTaken) data->minStepSizeTaken = h;
}
