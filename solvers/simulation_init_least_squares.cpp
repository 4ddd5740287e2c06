// Least-squares initialization of an over-determined initial system: the
// free start values are fitted by NEWUOA or the Nelder-Mead simplex.
#include <cmath>
#include <iostream>
#include <vector>

#include "runtime/model_evaluation.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/stop_request.h"
#include "solvers/numerics/nelmead.h"
#include "solvers/numerics/newuoa.h"
#include "solvers/simulation_init.h"

namespace {

// The first two limits apply to the sum of squares and the third to a single residual, so they are
// on different scales: a sum of 1e-5 corresponds to one residual of about 3.2e-3. Since 1e-6 lies
// far below that, an inconsistent system of ordinary size has at least one residual large enough
// to be listed.
constexpr double kFulfilledResidual = 1e-9;
constexpr double kInconsistentResidual = 1e-5;
constexpr double kReportedResidual = 1e-6;

constexpr fortran_integer kNewuoaMaxEvaluations = 50000;
constexpr double kNewuoaFinalRadius = 1e-9;
// An absolute trust-region radius in the units of the unknowns, applied to all of them alike
// without scaling. NEWUOA needs it to be no smaller than the final radius.
constexpr double kNewuoaFirstRadius = 10.0;
constexpr fortran_integer kNewuoaPrintLevel = 2;

constexpr fortran_integer kSimplexMaxEvaluations = 500000;
constexpr double kSimplexFirstStep = 0.5;
constexpr double kSimplexStopCriterion = 1e-6;
constexpr fortran_integer kSimplexCyclesPerTest = 6000;
// With the fit switched off, the last evaluation is at the returned point. simplex_initialization
// relies on this and does not evaluate again; switching the fit on would require a final
// leastSquare call there.
constexpr fortran_integer kSimplexNoQuadraticFit = 0;
constexpr double kSimplexFitSpread = 1e-6;
constexpr fortran_integer kSimplexPrintEvery = 100;
constexpr fortran_integer kSimplexSilent = -1;

// Without a flag array nothing counts as fixed, so every state and parameter becomes an unknown.
bool isFixed(const sim_DATA* data, long flagIndex) {
    return data->initFixed != nullptr && data->initFixed[flagIndex] != 0;
}

// Addresses of the unknowns in vector order: the free states, then the free
// parameters. Taken afresh for every use, since model calls may repoint
// the record's arrays.
std::vector<double*> unknownVariables() {
    sim_DATA* data = globalData;
    std::vector<double*> unknowns;
    for (long i = 0; i < data->nStates; ++i)
        if (!isFixed(data, i)) unknowns.push_back(&data->states[i]);
    // Parameter flags come after 2 * nStates + nAlgebraic other entries: with 3 states and 4
    // algebraics the first one is at index 10. Of the entries before it, only the first nStates
    // are consulted here.
    const long firstParameterFlag = 2 * data->nStates + data->nAlgebraic;
    for (long j = 0; j < data->nParameters; ++j)
        if (!isFixed(data, firstParameterFlag + j)) unknowns.push_back(&data->parameters[j]);
    return unknowns;
}

// noMessages overrides both debug settings.
bool minimizerMayPrint() {
    return !noMessages && ((selectedDbgSubsys & SUBSYS_INIT) != 0 || selectedDbgLevel >= LOG_VERBOSE);
}

}  // namespace

// A stop request ends the minimization here: the exception unwinds
// through the minimizer, which starts afresh at its next call.
extern "C" int leastSquare(fortran_integer*, double* x, double* f) {
    // Checked before x is written, so a stopped call leaves the unknowns as the previous
    // evaluation set them.
    endRunIfStopRequested();
    const std::vector<double*> unknowns = unknownVariables();
    for (size_t k = 0; k < unknowns.size(); ++k) *unknowns[k] = x[k];

    // acceptedStep is 0 only while the model is evaluated and is back at 1 for the residuals. The
    // unknowns must be written before both calls, as the sum below has to belong to x.
    acceptedStep = 0;
    evaluateModel();
    acceptedStep = 1;
    initial_residual();

    const sim_DATA* data = globalData;
    // Residuals 0.003 and -0.004 give 9e-6 + 1.6e-5 = 2.5e-5, which reportResidualValue treats as
    // inconsistent. A single NaN residual makes the whole sum NaN.
    double sum = 0.0;
    for (long i = 0; i < data->nInitialResiduals; ++i) sum += data->initialResiduals[i] * data->initialResiduals[i];
    *f = sum;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Initial residual: " << *f << std::endl;
    return 0;
}

int reportResidualValue(double f) {
    // A NaN fails every comparison, hence the separate test. The list below reads the residuals
    // held by the model, so the last leastSquare call must have been the one that produced f.
    if (f > kInconsistentResidual || std::isnan(f)) {
        sim_error() << "In initialization. System of initial equations are not consistent." << std::endl;
        std::cerr << "(Least Square function value is " << f << ")" << std::endl;
        const sim_DATA* data = globalData;
        for (long i = 0; i < data->nInitialResiduals; ++i) {
            const double residual = data->initialResiduals[i];
            if (std::fabs(residual) > kReportedResidual || std::isnan(residual))
                sim_error() << "residual[" << i << "] = " << residual << std::endl;
        }
    }
    return 0;
}

int newuoa_initialization(long& n, double* x) {
    fortran_integer unknowns = static_cast<fortran_integer>(n);
    // NEWUOA accepts between n + 2 and (n + 1)(n + 2) / 2 points; for 3 unknowns this gives 7,
    // within 5 to 10. The workspace size is computed from the same two numbers, so they must
    // change together.
    fortran_integer interpolationPoints = 2 * unknowns + 1;
    fortran_integer printLevel = minimizerMayPrint() ? kNewuoaPrintLevel : 0;
    fortran_integer maxEvaluations = kNewuoaMaxEvaluations;
    double finalRadius = kNewuoaFinalRadius;
    double firstRadius = kNewuoaFirstRadius;
    std::vector<double> workspace(newuoa_workspace_size(unknowns, interpolationPoints));

    double f0;
    // Evaluating the start values first lets a system that already holds skip the minimizer, with
    // the model left evaluated at x.
    leastSquare(&unknowns, x, &f0);
    if (std::fabs(f0) <= kFulfilledResidual) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
            << "Initial equations fulfilled for guessing values, no initialization required" << std::endl;
        return 0;
    }
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Initial residual for guessing values is " << f0 << std::endl;

    newuoa_(&unknowns, &interpolationPoints, x, &firstRadius, &finalRadius, &printLevel, &maxEvaluations,
            workspace.data(), leastSquare);

    // The minimizer does not hand back the value at its point; evaluating
    // it also leaves the model at that point.
    double f;
    leastSquare(&unknowns, x, &f);
    return reportResidualValue(f);
}

int simplex_initialization(long& n, double* x) {
    // Each unknown gets the same first step, whatever its magnitude.
    std::vector<double> steps(n, kSimplexFirstStep);
    std::vector<double> variances(n);
    fortran_integer maxEvaluations = kSimplexMaxEvaluations;
    fortran_integer printLevel = minimizerMayPrint() ? kSimplexPrintEvery : kSimplexSilent;
    fortran_integer unknowns = static_cast<fortran_integer>(n);

    double f0;
    leastSquare(&unknowns, x, &f0);
    if (std::fabs(f0) <= kFulfilledResidual) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
            << "Initial equations fulfilled for guessing values, no initialization required." << std::endl;
        return 0;
    }
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Initial residual for gessing values is " << f0 << std::endl;

    double stopCriterion = kSimplexStopCriterion;
    fortran_integer cyclesPerTest = kSimplexCyclesPerTest;
    fortran_integer quadraticFit = kSimplexNoQuadraticFit;
    double fitSpread = kSimplexFitSpread;
    double f = 0.0;
    fortran_integer fault = 0;
    // Without the quadratic fit the last evaluation is at the returned
    // point, so the model already holds it.
    nelmead_(x, steps.data(), &unknowns, &f, &maxEvaluations, &printLevel, &stopCriterion, &cyclesPerTest,
             &quadraticFit, &fitSpread, variances.data(), leastSquare, &fault);

    // Fault 0 means only that the simplex converged; a residual that is still too large is
    // reported, yet the result stays 0. The other faults return -1, which callers treat as a
    // failed initialization.
    switch (fault) {
    case 0: return reportResidualValue(f);
    case 1:
        sim_error() << "In initialization. Solver iterated " << kSimplexMaxEvaluations
                    << " times without finding a solution" << std::endl;
        return -1;
    case 2: sim_error() << "In initialization. Inconsistent initial conditions." << std::endl; return -1;
    case 3: sim_error() << "In initialization. Number of initial values to calculate < 1" << std::endl; return -1;
    case 4: sim_error() << "In initialization. Internal error, NLOOP < 1." << std::endl; return -1;
    default: return -1;
    }
}

int initializeOverDetermined(const std::string& method) {
    const sim_DATA* data = globalData;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Fixed attribute for states:" << std::endl;
    for (long i = 0; i < data->nStates; ++i)
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
            << data->stateNames[i] << "(fixed=" << (isFixed(data, i) ? "true" : "false") << ")" << std::endl;
    std::vector<double*> unknowns = unknownVariables();
    long n = static_cast<long>(unknowns.size());
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "number of non-fixed variables: " << n << std::endl;
    // This return comes before the method name is looked at and before any residual is evaluated.
    if (n == 0) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "No initial values to calculate." << std::endl;
        return 0;
    }

    std::vector<double> x(n);
    // The present values are the minimizer's starting guess, in the order in which leastSquare
    // writes them back. The addresses are dropped afterwards because model calls may make them
    // stale.
    for (long k = 0; k < n; ++k) x[k] = *unknowns[k];
    unknowns.clear();

    if (method == "simplex") return simplex_initialization(n, x.data());
    if (method == "newuoa") return newuoa_initialization(n, x.data());
    // An empty name would end here too; initialize replaces it with "newuoa" beforehand.
    sim_error() << "Unrecognized option -im " << method << std::endl;
    sim_error() << "current options are: simplex or newuoa" << std::endl;
    return -1;
}
