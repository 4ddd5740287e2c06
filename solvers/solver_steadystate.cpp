// The "steadystate" mode: initialization, the initial events, hybrd on the
// derivatives with the states as unknowns (restarted with a smaller step
// bound while it makes no progress), one result row.
#include "solvers/solver_steadystate.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "files/simulation_result.h"
#include "runtime/common_base_exceptions.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/solver_loop_helpers.h"
#include "runtime/stop_request.h"
#include "solvers/cminpack_library.h"
#include "solvers/simulation_init.h"
#include "solvers/steady_state_run.h"

namespace {

constexpr double XTOL = 1e-12;
constexpr int MAXFEV = 8000;
constexpr double EPSFCN = 1e-12;
constexpr int MODE = 1;  // hybrd scales the variables itself
constexpr double FACTOR = 100.0;
constexpr int NPRINT = 1;
constexpr int INFO_CONVERGED = 1;
constexpr int INFO_NO_PROGRESS_JACOBIANS = 4;
constexpr int INFO_NO_PROGRESS_ITERATIONS = 5;
constexpr int kProgressRetries = 2;

// The arrays of one hybrd search; x starts at the states.
struct HybrdWork {
    explicit HybrdWork(int n)
        : n(n), lr(n * (n + 1) / 2), x(globalData->states, globalData->states + n), fvec(n), diag(n, 1.0),
          fjac(static_cast<size_t>(n) * n), r(lr), qtf(n), wa1(n), wa2(n), wa3(n), wa4(n) {}
    int n, lr;
    std::vector<double> x, fvec, diag, fjac, r, qtf, wa1, wa2, wa3, wa4;
};

// A negative result makes hybrd return at once: a stop request ends the
// search at its next evaluation.
constexpr int kStopSearch = -1;

int hybrdResidualAdapter(void*, int n, const double* x, double* fvec, int iflag) {
    if (stopRequested()) return kStopSearch;
    ss_hybrd_residual(&n, const_cast<double*>(x), fvec, &iflag);
    return 0;
}

// One hybrd call from the current x; returns INFO. A stop request during
// the call ends the run.
int runHybrd(hybrd_function hybrd, HybrdWork& w, double factor) {
    const int band = w.n - 1;  // a full Jacobian
    int nfev = 0;
    const int info = hybrd(hybrdResidualAdapter, nullptr, w.n, w.x.data(), w.fvec.data(), XTOL, MAXFEV, band, band,
                           EPSFCN, w.diag.data(), MODE, factor, NPRINT, &nfev, w.fjac.data(), w.n, w.r.data(), w.lr,
                           w.qtf.data(), w.wa1.data(), w.wa2.data(), w.wa3.data(), w.wa4.data());
    endRunIfStopRequested();
    std::cout << "Info: " << info << std::endl;
    std::cout << "nfev: " << nfev << std::endl;
    return info;
}

// The search, inside the mode's end-of-run handler: initialization and the
// initial events, hybrd with its retries, then the result row at the last
// iterate.
int searchSteadyState(SIM_OPTIONS* options) {
    sim_DATA* data = globalData;
    std::string reason;
    const hybrd_function hybrd = loadHybrd(reason);
    if (hybrd == nullptr)
        throw TerminateSimulationException(data->time, "Could not load MINPACK's hybrd: " + reason + "\n",
                                           TERMINATE_ERROR);
    data->inInitialization = 1;
    if (initialize(options->initMethod) != 0)
        throw TerminateSimulationException(data->time, "Error in initialization. Storing results and exiting.\n",
                                           TERMINATE_ERROR);
    std::vector<long> zeroCrossingFlags(data->nZeroCrossing, 0);
    handleInitialEvents(zeroCrossingFlags);

    HybrdWork work(static_cast<int>(data->nStates));
    double factor = FACTOR;
    int retries = 0;
    int info;
    for (;;) {
        info = runHybrd(hybrd, work, factor);
        const bool retry = info == INFO_NO_PROGRESS_JACOBIANS ||
                           (info == INFO_NO_PROGRESS_ITERATIONS && retries <= kProgressRetries);
        if (!retry) break;
        factor /= 10;
        retries += 1;
        std::cout << "factor: " << factor << std::endl;
    }
    std::copy(work.x.begin(), work.x.end(), data->states);
    functionODE();
    // INFO 1 says only that the steps became small against the norm of
    // the states: at a huge or infinite state that holds far from a steady
    // state.
    const std::string fault = steadyStateFault(steadyStateTolerance(options));
    emit();
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Initialization finished." << std::endl;
    if (info == INFO_CONVERGED && fault.empty()) return 0;
    sim_error() << "No steady state found: hybrd ended with INFO " << info << " (" << hybrdInfoText(info) << ")"
                << (info == INFO_CONVERGED ? ", but " + fault : std::string())
                << "; the result holds the last iterate." << std::endl;
    return -1;
}

}  // namespace

void ss_hybrd_residual(int* n, double* x, double* fvec, int*) {
    sim_DATA* data = globalData;
    double* states = data->states;
    data->states = x;
    functionODE();
    data->states = states;
    std::copy(data->statesDerivatives, data->statesDerivatives + *n, fvec);
}

const char* hybrdInfoText(int info) {
    switch (info) {
    case 0: return "improper input parameters";
    case 1: return "converged";
    case 2: return "too many function evaluations";
    case 3: return "the tolerance XTOL is too small for further improvement";
    case 4: return "no progress over the last five Jacobian evaluations";
    case 5: return "no progress over the last ten iterations";
    default: return "unknown";
    }
}

int steadystate_main(int, char**, SIM_OPTIONS* options) {
    sim_DATA* data = globalData;
    dropSensitivityParameters("hybrd");
    data->time = options->start;
    return runSteadyStateMode(searchSteadyState, options, 1);
}
