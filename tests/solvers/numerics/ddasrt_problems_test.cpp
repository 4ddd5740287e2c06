// ddasrt_ on the published demonstration problems: roots, values and the
// integer statistics as the published code gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

#include "runtime/model_unit.h"

#include "tests/solvers/numerics/dasrt_run.h"
#include "tests/solvers/numerics/problem_p1.h"

namespace {
using namespace dassl_slot;

// The model unit's residual and zero-crossing functions are passed as RES
// and G as they are declared.
static_assert(std::is_same<decltype(&functionDAE_res), DasslResidualFn>::value, "RES type");
// A changed signature on either side stops the build here, before a mismatched function pointer
// can reach the solver.
static_assert(std::is_same<decltype(&function_zeroCrossing), DasrtRootFn>::value, "G type");

// The tolerance is relative to the expected time: 1e-12 at t = 81.16 allows about 8e-11, and an
// expected root at t = 0 would demand equality. Only t and jroot are compared, so callers leave
// the other two fields of an expected root empty.
void expectRoots(const std::vector<DasrtRoot>& actual, const std::vector<DasrtRoot>& expected, double tolerance) {
    // Must come before the loop, which indexes actual by the length of expected. A failed ASSERT
    // leaves this helper only; the calling test goes on to its statistics.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].t, expected[i].t, tolerance * std::fabs(expected[i].t)) << "root " << i;
        EXPECT_EQ(actual[i].jroot, expected[i].jroot) << "root " << i;
    }
}

// The start is consistent with the solution y = exp(-t*t + 5*t - 4): at t = 1 the exponent is 0,
// so y = 1, and y' = (5 - 2*t)*y = 3.
TEST(DdasrtProblems, P1RootsValuesAndStatistics) {
    DasrtRun run(1, 2, p1Residual, p1Roots);
    run.t = 1.0;
    run.y[0] = 1.0;
    run.yprime[0] = 3.0;
    // With a zero relative tolerance the error control is purely absolute, 1e-6 whatever the size
    // of y.
    run.rtol[0] = 0.0;
    run.atol[0] = 1.0e-6;
    // One run is carried through the five outputs, so the roots and counters checked after the
    // loop cover the whole interval. Return value 3 means TOUT was reached; the three roots near
    // 2.5 are passed on the way to TOUT = 3 and are expected in run.roots.
    for (int out = 2; out <= 6; ++out) {
        ASSERT_EQ(run.runTo(out), 3) << "TOUT " << out;
        EXPECT_EQ(run.t, out);
        const double exact = std::exp(-double(out) * out + 5.0 * out - 4.0);
        if (out == 2) {
            // Pins the solver's own result, integration error included. The exact value is exp(2)
            // = 7.3890561, about 3.1e-5 lower, which the 6e-5 bound below still accepts.
            EXPECT_NEAR(run.y[0], 7.3890874154, 1e-9);
        }
        EXPECT_LE(std::fabs(run.y[0] - exact), 6e-5) << "t " << out;
    }
    expectRoots(run.roots, {{2.46989720670219, {0, 1}, {}, {}}, {2.5000025042628, {1, 0}, {}, {}}, {2.53010549860613, {0, 1}, {}, {}}},
                1e-12);
    const DasrtStatistics s = run.statistics();
    EXPECT_EQ(s.steps, 156);
    EXPECT_EQ(s.residuals, 199);
    EXPECT_EQ(s.jacobians, 18);
    EXPECT_EQ(s.errorTestFailures, 4);
    EXPECT_EQ(s.convergenceFailures, 0);
    EXPECT_EQ(s.rootCalls, 191);
    // The slot constants are Fortran's 1-based positions, hence the -1 when a vector is indexed
    // directly.
    EXPECT_NEAR(run.rwork[kLastStep - 1], 5.610506e-2, 1e-7);
}

// P2: van der Pol, mu = 100.
int p2Residual(double*, double* y, double* yprime, double* delta, fortran_integer*, double*, fortran_integer*) {
    // The second-order equation is split into two first-order ones, y[0]' = y[1] being the first.
    // Both residuals are zero on the solution.
    delta[0] = yprime[0] - y[1];
    delta[1] = yprime[1] - (100.0 * (1.0 - y[0] * y[0]) * y[1] - y[0]);
    return 0;
}

// Fills dF/dy + cj*dF/dy' by columns, so pd[1] is row 2, column 1. It must follow p2Residual's
// signs: both residuals contain +y', hence +cj on the diagonal. A change to the residual needs the
// same change here.
int p2Jacobian(double*, double* y, double*, double* pd, double* cj, double*, fortran_integer*) {
    pd[0] = *cj;
    // Derivative of -(100*(1 - y0*y0)*y1 - y0) with respect to y0. At the start (2, 0) it is 1,
    // and pd[3] is cj + 300.
    pd[1] = 200.0 * y[0] * y[1] + 1.0;
    pd[2] = -1.0;
    pd[3] = *cj - 100.0 * (1.0 - y[0] * y[0]);
    return 0;
}

int p2Roots(fortran_integer*, double*, double* y, fortran_integer*, double* gout, double*, fortran_integer*) {
    gout[0] = y[0];
    return 0;
}

class DdasrtVanDerPol : public ::testing::TestWithParam<bool> {};

// Both parameter values must meet the same figures, residual count included, which holds because
// the residuals spent on differencing a matrix are not part of that counter.
TEST_P(DdasrtVanDerPol, P2RootsValuesAndStatistics) {
    const bool analytic = GetParam();
    DasrtRun run(2, 1, p2Residual, p2Roots, analytic ? p2Jacobian : nullptr);
    // Makes the solver read one rtol and one atol per component; both vectors are filled with two
    // entries below.
    run.info[kInfoVectorTolerances - 1] = 1;
    // Has to agree with the pointer given to the constructor: with 0 the matrix is formed by
    // differences and the null Jacobian is not needed.
    run.info[kInfoUserJacobian - 1] = analytic ? 1 : 0;
    run.y = {2.0, 0.0};
    // Consistent with the equations at (2, 0): y0' = y1 = 0 and y1' = 100*(1 - 4)*0 - 2 = -2.
    run.yprime = {0.0, -2.0};
    run.rtol = {1e-6, 1e-6};
    run.atol = {1e-6, 1e-4};
    for (int out = 20; out <= 200; out += 20) ASSERT_EQ(run.runTo(out), 3) << "TOUT " << out;
    expectRoots(run.roots, {{81.1635120149052, {1}, {}, {}}, {162.577634201458, {1}, {}, {}}}, 1e-12);
    EXPECT_NEAR(run.y[0], 1.7184635172, 1e-9);
    EXPECT_NEAR(run.y[1], -8.7980764846e-3, 1e-12);
    const DasrtStatistics s = run.statistics();
    EXPECT_EQ(s.steps, 578);
    EXPECT_EQ(s.residuals, 974);
    EXPECT_EQ(s.jacobians, 78);
    EXPECT_EQ(s.errorTestFailures, 20);
    EXPECT_EQ(s.convergenceFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(Jacobians, DdasrtVanDerPol, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Analytic" : "Differences"; });

// P3: Robertson's chemical kinetics as an index-1 DAE.
int p3Residual(double*, double* y, double* yprime, double* delta, fortran_integer*, double*, fortran_integer*) {
    delta[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2] - yprime[0];
    delta[1] = 0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * y[1] * y[1] - yprime[1];
    // The algebraic equation: no yprime[2] appears, so the third row of the iteration matrix gets
    // no cj term. The starting values must already sum to 1.
    delta[2] = y[0] + y[1] + y[2] - 1.0;
    return 0;
}

// y[0] falls from 1 and reaches 1e-4 late, y[2] rises from 0 and reaches 0.01 early. That is why
// the first root expected has flags {0, 1} and the second {1, 0}.
int p3Roots(fortran_integer*, double*, double* y, fortran_integer*, double* gout, double*, fortran_integer*) {
    gout[0] = y[0] - 1.0e-4;
    gout[1] = y[2] - 0.01;
    return 0;
}

TEST(DdasrtProblems, P3RootsValuesAndStatistics) {
    DasrtRun run(3, 2, p3Residual, p3Roots);
    run.info[kInfoVectorTolerances - 1] = 1;
    run.y = {1.0, 0.0, 0.0};
    // Inserting y = (1, 0, 0) in the first two equations gives -0.04 and 0.04; the three
    // derivatives sum to 0, as the constant sum of y requires.
    run.yprime = {-0.04, 0.04, 0.0};
    run.rtol = {1e-4, 1e-4, 1e-4};
    run.atol = {1e-8, 1e-6, 1e-6};
    double tout = 0.4;
    // Twelve outputs, from 0.4 up to 4e10. k = 2 is t = 40, and the second root, 2.08e7, falls
    // between k = 7 (4e6) and k = 8 (4e7).
    for (int k = 0; k <= 11; ++k, tout *= 10.0) {
        ASSERT_EQ(run.runTo(tout), 3) << "TOUT " << tout;
        if (k == 2) {
            EXPECT_NEAR(run.y[0], 0.7158411, 1e-7);
            EXPECT_NEAR(run.y[1], 9.188934e-6, 1e-12);
            EXPECT_NEAR(run.y[2], 0.2841497, 1e-7);
        }
    }
    expectRoots(run.roots, {{0.2640145, {0, 1}, {}, {}}, {2.079894e7, {1, 0}, {}, {}}}, 1e-6);
    const DasrtStatistics s = run.statistics();
    EXPECT_EQ(s.steps, 363);
    EXPECT_EQ(s.residuals, 550);
    EXPECT_EQ(s.jacobians, 61);
    EXPECT_EQ(s.errorTestFailures, 17);
    EXPECT_EQ(s.convergenceFailures, 0);
    EXPECT_EQ(s.rootCalls, 404);
}

// P4: the heat equation on 40 interior points of (0, 1), u = 0 at the ends.
const int kHeatPoints = 40;
// 40 interior points leave 41 intervals, so point i (from 0) lies at x = (i + 1)/41.
const double kHeatDx = 1.0 / (kHeatPoints + 1);

// Central second difference, with the zero end values supplied for the neighbours missing at i = 0
// and i = 39. f must not overlap u, since u[i - 1] is read after f[i - 1] has been written.
void heatRight(const double* u, double* f) {
    for (int i = 0; i < kHeatPoints; ++i) {
        const double left = i > 0 ? u[i - 1] : 0.0;
        const double right = i < kHeatPoints - 1 ? u[i + 1] : 0.0;
        f[i] = (left - 2.0 * u[i] + right) / (kHeatDx * kHeatDx);
    }
}

// Counts the calls really made, including those for difference matrices. It is shared by the heat
// tests, so they set it to 0 before integrating.
int heatResidualCalls = 0;

int p4Residual(double*, double* y, double* yprime, double* delta, fortran_integer*, double*, fortran_integer*) {
    ++heatResidualCalls;
    // delta first receives the right-hand side and then has y' subtracted in place, so y' enters
    // with a minus sign. heatBandJacobian depends on that sign.
    heatRight(y, delta);
    for (int i = 0; i < kHeatPoints; ++i) delta[i] = delta[i] - yprime[i];
    return 0;
}

// y[20] sits at x = 21/41, next to the middle. The sine start decays at about 9.865 per unit time
// on this grid, so 0.99927*exp(-9.865*t) = 0.1 gives t near 0.23334, the root the tests expect.
int p4Roots(fortran_integer*, double*, double* y, fortran_integer*, double* gout, double*, fortran_integer*) {
    gout[0] = y[20] - 0.1;
    return 0;
}

// Builds the problem without integrating, so a caller can still select band storage before the
// first runTo.
DasrtRun heatRun(DasslJacobianFn jac = nullptr) {
    DasrtRun run(kHeatPoints, 1, p4Residual, p4Roots, jac);
    const double pi = 4.0 * std::atan(1.0);
    for (int i = 0; i < kHeatPoints; ++i) run.y[i] = std::sin(pi * (i + 1) * kHeatDx);
    // Taking y' from the same difference formula makes the initial residual zero on the grid; the
    // derivative of the continuous solution would differ slightly.
    heatRight(run.y.data(), run.yprime.data());
    run.rtol[0] = 1e-6;
    run.atol[0] = 1e-8;
    return run;
}

TEST(DdasrtProblems, P4RootAndStatistics) {
    DasrtRun run = heatRun();
    heatResidualCalls = 0;
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(run.runTo(0.1 * k), 3) << "TOUT " << 0.1 * k;
    expectRoots(run.roots, {{0.233340943695, {1}, {}, {}}}, 1e-11);
    const DasrtStatistics s = run.statistics();
    EXPECT_EQ(s.steps, 80);
    // The counter leaves out the matrix differences: 18 matrices of 40 columns add 720 calls, 823
    // in all.
    EXPECT_EQ(s.residuals, 103);
    EXPECT_EQ(s.jacobians, 18);
    EXPECT_EQ(s.errorTestFailures, 2);
    EXPECT_EQ(s.rootCalls, 96);
    // A dense difference matrix costs one residual per column.
    EXPECT_EQ(heatResidualCalls, s.residuals + kHeatPoints * s.jacobians);
}

// The tridiagonal iteration matrix in band storage (ML = MU = 1, leading
// dimension 2*ML+MU+1 = 4, A(i, j) in row i-j+3).
int heatBandJacobian(double*, double*, double*, double* pd, double* cj, double*, fortran_integer*) {
    const double d = 1.0 / (kHeatDx * kHeatDx);
    for (int j = 1; j <= kHeatPoints; ++j) {
        if (j > 1) pd[(j - 1) * 4 + 1] = d;
        // cj is subtracted because p4Residual contains -y'. For j = 2 the three entries are pd[5],
        // pd[6] and pd[7], that is A(1,2), A(2,2) and A(3,2); pd[4] is the fill-in row and is not
        // set.
        pd[(j - 1) * 4 + 2] = -2.0 * d - *cj;
        // The first column has no entry above the diagonal and the last none below it, so those
        // positions are skipped.
        if (j < kHeatPoints) pd[(j - 1) * 4 + 3] = d;
    }
    return 0;
}

class DdasrtHeatBanded : public ::testing::TestWithParam<bool> {};

TEST_P(DdasrtHeatBanded, FindsTheRootWithABandMatrix) {
    const bool analytic = GetParam();
    DasrtRun run = heatRun(analytic ? heatBandJacobian : nullptr);
    run.infoAt(kInfoBanded) = 1;
    run.infoAt(kInfoUserJacobian) = analytic ? 1 : 0;
    // The half-bandwidths are inputs to the solver and must be in place before the first call.
    run.iworkAt(kML) = 1;
    run.iworkAt(kMU) = 1;
    heatResidualCalls = 0;
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(run.runTo(0.1 * k), 3) << "TOUT " << 0.1 * k;
    expectRoots(run.roots, {{0.233340943695, {1}, {}, {}}}, 1e-7);
    // The type slot tells the two band cases apart, so a run that ignored either switch would fail
    // here even with a correct root.
    EXPECT_EQ(run.iworkAt(kMatrixType), analytic ? 4 : 5);
    EXPECT_EQ(run.iworkAt(kMatrixLength), 4 * kHeatPoints);
    // Band differences: ML+MU+1 residuals per matrix, whatever NEQ is.
    const DasrtStatistics s = run.statistics();
    // Columns three apart touch no common row of a tridiagonal matrix, so they can be perturbed
    // together and 3 residuals serve all 40 columns. The analytic matrix needs none.
    EXPECT_EQ(heatResidualCalls, s.residuals + (analytic ? 0 : 3) * s.jacobians);
}

INSTANTIATE_TEST_SUITE_P(Jacobians, DdasrtHeatBanded, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Analytic" : "Differences"; });

TEST(DdasrtProblems, P3FromAnInconsistentDerivative) {
    // The starting routine finds y' from y' = 0; the run then follows the
    // published solution.
    DasrtRun run(3, 2, p3Residual, p3Roots);
    run.info[kInfoVectorTolerances - 1] = 1;
    // Asks the solver to compute y' itself. Only y has to satisfy the algebraic equation
    // beforehand; the derivatives it should find are -0.04 and 0.04.
    run.info[kInfoConsistentStart - 1] = 1;
    run.y = {1.0, 0.0, 0.0};
    run.yprime = {0.0, 0.0, 0.0};
    run.rtol = {1e-4, 1e-4, 1e-4};
    run.atol = {1e-8, 1e-6, 1e-6};
    ASSERT_EQ(run.runTo(0.4), 3);
    ASSERT_EQ(run.runTo(4.0), 3);
    ASSERT_EQ(run.runTo(40.0), 3);
    // The different start changes the step sequence, so the values are held to 1e-4 here and not
    // to the 1e-7 of the consistent run.
    EXPECT_NEAR(run.y[0], 0.7158411, 1e-4);
    EXPECT_NEAR(run.y[2], 0.2841497, 1e-4);
    // The run stops at t = 40, long before the other root near 2.08e7.
    ASSERT_EQ(run.roots.size(), 1u);
    EXPECT_NEAR(run.roots[0].t, 0.2640145, 1e-3);
    EXPECT_EQ(run.roots[0].jroot, std::vector<fortran_integer>({0, 1}));
}
}  // namespace
