// DASRTSolver: tolerances, work arrays and INFO of the integrator, one
// integrator call per step, and the reactions to its IDID.
#include "solvers/solver_dasrt.h"

#include <cmath>
#include <iostream>

#include "runtime/common_base_exceptions.h"
#include "runtime/error_msg_queue.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_error_codes.h"
#include "runtime/solver_loop_helpers.h"
#include "solvers/numerics/ddasrt.h"

namespace {

// INFO(k) and RWORK(k), counted from 1 as the integrator documents them.
fortran_integer& infoAt(fortran_integer* info, int k) { return info[k - 1]; }
double& rworkAt(double* rwork, int k) { return rwork[k - 1]; }

constexpr int INFO_START = 1;       // 0: new problem, 1: continue
constexpr int INFO_VECTOR_TOL = 2;  // RTOL and ATOL are vectors
constexpr int INFO_ONE_STEP = 3;    // return after every internal step
constexpr int INFO_TSTOP = 4;       // RWORK(1) holds TSTOP
constexpr int INFO_USER_JAC = 5;    // JAC supplies the iteration matrix
constexpr int INFO_MAX_STEP = 7;    // RWORK(2) holds the largest step
constexpr int INFO_FIRST_STEP = 8;  // RWORK(3) holds the first step

constexpr int RWORK_TSTOP = 1;
constexpr int RWORK_MAX_STEP = 2;
constexpr int RWORK_FIRST_STEP = 3;
constexpr int RWORK_LAST_STEP = 7;
constexpr int RWORK_ROOT_VALUES = 51;  // G0 starts at RWORK(51 + NEQ)

constexpr double kFirstStepFraction = 1e-6;
constexpr double kRecoveredAbsTolerance = 1e-6;
constexpr int kStepsPerCall = 500;
constexpr int kAtolZeroRecoveries = 10;

std::ostream& queued() { return ErrorMsgQueue::getInstance().stream(); }

}  // namespace

DASRTSolver::~DASRTSolver() {
    delete[] rtol;
    delete[] atol;
    delete[] iwork;
    delete[] rwork;
    delete[] jroot;
}

// Sizes everything from the record's counts, so the numbers of states and zero crossings must be
// known by now. solve later rewrites the INFO and RWORK entries that vary per call: start or
// continue, the stop time and, without a user limit, the largest step.
bool DASRTSolver::init(SIM_OPTIONS* runOptions) {
    options = runOptions;
    sim_DATA* data = globalData;
    neq = static_cast<fortran_integer>(data->nStates);
    ng = static_cast<fortran_integer>(data->nZeroCrossing);
    rtol = new double[neq];
    atol = new double[neq];
    setUpAbsTolerance(options->tolerance, atol);
    for (fortran_integer i = 0; i < neq; ++i) rtol[i] = options->tolerance;

    ipar = 0;
    // Both lengths are the least the integrator accepts at its default maximum order of 5. With 2
    // states and 3 zero crossings, liw is 22 and lrw is 11 * 2 + 9 + 50 = 81.
    liw = neq + 20;
    lrw = (neq + 9) * neq + 3 * ng + 50;
    iwork = new fortran_integer[liw]();
    rwork = new double[lrw]();
    jroot = new fortran_integer[ng]();

    for (fortran_integer& element : info) element = 0;
    infoAt(info, INFO_VECTOR_TOL) = 1;
    if (hasAnalyticODEJacobian == 1) {
        infoAt(info, INFO_USER_JAC) = 1;
        jac = analyticJacobian;
    } else {
        jac = dummyJacobianDASSL;
    }
    if (options->automaticOutput) {
        infoAt(info, INFO_ONE_STEP) = 1;
        infoAt(info, INFO_FIRST_STEP) = 1;
        rworkAt(rwork, RWORK_FIRST_STEP) = std::fabs(options->stop - options->start) * kFirstStepFraction;
    }
    if (options->maxStepSize > 0) {
        infoAt(info, INFO_MAX_STEP) = 1;
        rworkAt(rwork, RWORK_MAX_STEP) = options->maxStepSize;
    }
    dropSensitivityParameters("DASSL");
    return true;
}

// Time, states and derivatives are passed as pointers into the record, so the integrator advances
// the record itself; after the call data->time is the point it reached. The return value tells
// whether that is tout, a root or an intermediate point, and failures leave by exception.
int DASRTSolver::solve(const double& tout, SOLVERCALL call, const double& tstop) {
    sim_DATA* data = globalData;
    double localTout = tout;
    infoAt(info, INFO_START) = call == SOLVERCALL_CONTINUE ? 1 : 0;
    // Without a user limit the cap is renewed at each call to the distance left: at time 0.2 with
    // a stop at 1.0 it is 0.8. A user limit was stored by init and stays untouched.
    if (!(globalSimOptions->maxStepSize > 0)) {
        infoAt(info, INFO_MAX_STEP) = 1;
        rworkAt(rwork, RWORK_MAX_STEP) = tstop - data->time;
    }
    infoAt(info, INFO_TSTOP) = 1;
    rworkAt(rwork, RWORK_TSTOP) = tstop;

    // The integrator reads IDID on continuation calls.
    fortran_integer idid = 0;
    ddasrt_(functionDAE_res, &neq, &data->time, data->states, data->statesDerivatives, &localTout, info, rtol, atol,
            &idid, rwork, &lrw, iwork, &liw, data->algebraics, &ipar, jac, function_zeroCrossing, &ng, jroot);
    storeSolverStat();

    // This may rewrite idid: a return of -1 or -3 that is recovered becomes 1, so it leaves the
    // switch below as SOLVE_STEP_TAKEN and the caller has to call again to get to tout.
    if (!continueWithDASSL(&idid)) {
        if (modelErrorCode != 0)
            throw TerminateSimulationException(data->time, modelErrorCodeToStr(modelErrorCode),
                                               modelErrorCodeToExitCode(modelErrorCode));
        throw TerminateSimulationException(data->time, "", TERMINATE_ERROR);
    }
    // Messages queued during a call that ends well are dropped; on failure the throw above leaves
    // them in the queue.
    ErrorMsgQueue::getInstance().clear();
    switch (idid) {
    case 2:
    case 3: return SOLVE_TOUT_REACHED;
    case 4: return SOLVE_ROOT_FOUND;
    default: return SOLVE_STEP_TAKEN;  // 1 and -11
    }
}

void DASRTSolver::getRootInfo(long* flags) {
    for (fortran_integer i = 0; i < ng; ++i) flags[i] = jroot[i];
}

void DASRTSolver::refreshRootValues() {
    if (ng == 0) return;
    sim_DATA* data = globalData;
    // The integrator finds roots by comparing signs against G0. After an event has changed the
    // model, old values could show a sign change that never happened, so they are overwritten in
    // place inside rwork. With 2 states G0 begins at RWORK(53), which is rwork[52].
    double* g0 = &rworkAt(rwork, RWORK_ROOT_VALUES + neq);
    function_zeroCrossing(&neq, &data->time, data->states, &ng, g0, data->algebraics, &ipar);
}

void DASRTSolver::storeSolverStat() {
    sim_DATA* data = globalData;
    const double h = rworkAt(rwork, RWORK_LAST_STEP);
    if (h > data->maxStepSizeTaken) data->maxStepSizeTaken = h;
    if (h < data->minStepSizeTaken) data->minStepSizeTaken = h;
}

bool DASRTSolver::continueWithDASSL(fortran_integer* idid) {
    static int tooMuchWorkCounter = 0;
    static int atolZeroIterations = 0;  // one budget for the whole process
    bool goOn = false;
    bool countedContinuation = false;
    switch (*idid) {
    case 1:
    case 2:
    case 3:
    case 4:
    case -11: goOn = true; break;
    // The integrator returns -1 after 500 steps in one call. With a limit of 1200, returns are
    // accepted while 0, 500 and 1000 lie below it, and the fourth in a row, at 1500, ends the run.
    case -1:
        if (options->maxInternalSteps <= 0) {
            infoAt(info, INFO_START) = 1;
            *idid = 1;
            goOn = true;
        } else if (tooMuchWorkCounter * kStepsPerCall < options->maxInternalSteps) {
            infoAt(info, INFO_START) = 1;
            *idid = 1;
            tooMuchWorkCounter += 1;
            countedContinuation = true;
            goOn = true;
        } else {
            sim_error() << "[DASSL] Too much work. The solver took more than " << options->maxInternalSteps
                        << " steps without reaching tout." << std::endl;
        }
        break;
    case -2: queued() << "DASSL failed bacause the error tolerances are too stringent." << std::endl; break;
    case -3:
        if (atolZeroIterations <= kAtolZeroRecoveries) {
            // All components are overwritten with 1e-6, not just the one at zero, and solve does
            // not set them back, so the new tolerance stays in force for later calls.
            for (fortran_integer i = 0; i < neq; ++i) atol[i] = kRecoveredAbsTolerance;
            atolZeroIterations += 1;
            infoAt(info, INFO_START) = 1;
            *idid = 1;
            goOn = true;
        } else {
            queued() << "The local error test cannot be satisfied because you specified a zero component in ATOL "
                        "and the corresponding computed solution component is zero. Thus, a pure relative error "
                        "test is impossible for this component."
                     << std::endl;
        }
        break;
    case -6: queued() << "DASSL had repeated error test failures on the last attempted step." << std::endl; break;
    case -7: queued() << "DASSL fails because the corrector could not converge." << std::endl; break;
    case -8: queued() << "DASSL failed because the matrix of partial derivatives is singular." << std::endl; break;
    case -9:
        queued() << "DASSL failed because the corrector could not converge. There were repeated error test "
                    "failures in this step."
                 << std::endl;
        break;
    case -10: queued() << "DASSL stopped due to error in model equations." << std::endl; break;
    case -12: queued() << "DASSL failed to compute the initial derivatives." << std::endl; break;
    case -33: queued() << "DASSL has encountered trouble from which it cannot recover. " << std::endl; break;
    default: queued() << "Unknown DASSL error " << *idid << std::endl; break;
    }
    // Any other outcome ends the series, so the limit applies to consecutive too-much-work
    // returns, not to the run's total.
    if (!countedContinuation) tooMuchWorkCounter = 0;
    return goOn;
}

// Fills the JAC argument when the model has no analytic Jacobian. INFO(5) is then 0, so the
// integrator forms the matrix by finite differences and does not call this.
int dummyJacobianDASSL(double*, double*, double*, double*, double*, double*, fortran_integer*) { return 0; }

// Stores one entry, with row and column counted from 1, column by column as Fortran lays out a
// matrix. With 3 states, row 2 and column 3 go to index 2 * 3 + 1 = 7.
int dasrtBandedPlacer(void* pd, int row, int col, double value) {
    const long n = globalData->nStates;
    if (row < 1 || row > n || col < 1 || col > n) {
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Jacobian entry (" << row << ", " << col << ") outside the " << n << " x "
                                          << n << " matrix ignored" << std::endl;
        return 0;
    }
    static_cast<double*>(pd)[(col - 1) * n + (row - 1)] = value;
    return 0;
}

// Delivers the iteration matrix dG/dy + cj * dG/dyprime for a residual of the form f(y) - yprime.
// The derivatives have factor -1 there, so cj is subtracted on the diagonal of the ODE Jacobian:
// an entry of -4 with cj = 10 becomes -14.
int analyticJacobian(double* t, double* y, double* yprime, double* pd, double* cj, double*, fortran_integer*) {
    sim_DATA* data = globalData;
    double* savedStates = data->states;
    double* savedDerivatives = data->statesDerivatives;
    const double savedTime = data->time;
    // The model works on globalData, so the integrator's trial point is put there for the call.
    // The saved pointers must go back afterwards, or the record could keep pointing into the
    // integrator's work memory.
    data->states = y;
    data->statesDerivatives = yprime;
    data->time = *t;
    jacODE(pd, dasrtBandedPlacer, 10);
    const long n = data->nStates;
    for (long i = 0; i < n; ++i) pd[i * n + i] -= *cj;
    data->states = savedStates;
    data->statesDerivatives = savedDerivatives;
    data->time = savedTime;
    return 0;
}
