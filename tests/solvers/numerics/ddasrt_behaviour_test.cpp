// ddasrt_'s entry checks with their printed messages, the continuation and
// stop rules, the silent failure returns and the abandon flag.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/solvers/numerics/dasrt_run.h"
#include "tests/solvers/numerics/problem_p1.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {
using namespace dassl_slot;
using Lines = std::vector<std::string>;

// Drives ddasrt_ through DasrtRun into its different returns and checks IDID, INFO(1), the time
// and the counters it leaves behind. Small residual and root callbacks each provoke one behaviour.
// Two tables feed parameterized tests: illegal input, which prints a message and returns -33, and
// failures, which print nothing. The other tests carry one run over several calls, where INFO(1)
// has to be set back to 1 after a failure before the integration can go on.
int rootAboveOne(fortran_integer*, double*, double* y, fortran_integer*, double* gout, double*, fortran_integer*) {
    gout[0] = y[0] - 1.0;
    return 0;
}

// Zero at the start and just after it as well, which is what the check for a root too near the
// initial point rejects.
int rootAlwaysZero(fortran_integer*, double*, double*, fortran_integer*, double* gout, double*, fortran_integer*) {
    gout[0] = 0.0;
    return 0;
}

// Keeps root finding switched on without ever reporting a root, because P1's solution is positive.
int rootNever(fortran_integer*, double*, double* y, fortran_integer*, double* gout, double*, fortran_integer*) {
    gout[0] = y[0] + 100.0;
    return 0;
}

// The P1 problem from t = 1, with one root function far from zero.
DasrtRun p1Run(DasrtRootFn g = rootNever, fortran_integer ng = 1) {
    DasrtRun run(1, ng, p1Residual, g);
    // A consistent start: the solution is y = exp(-t^2 + 5t - 4), so y(1) = exp(0) = 1 and y' = (5
    // - 2t) y = 3.
    run.t = 1.0;
    run.y[0] = 1.0;
    run.yprime[0] = 3.0;
    // rtol stays 0 from the constructor, so the error control is purely absolute.
    run.atol[0] = 1e-6;
    return run;
}

// One deviation from a valid P1 run, together with the exact lines it has to print.
struct IllegalCase {
    const char* name;
    std::function<void(DasrtRun&)> setUp;
    Lines expected;
};

// The value 1.0 in the solver's output format: no digit before the point, thirteen after it, then
// the exponent.
const char* kOne = ".1000000000000E+01";

// Right-aligns each value in 21 columns; kOne has 18 characters and gets three blanks. A value
// longer than 21 would wrap the unsigned subtraction, so arguments must fit.
std::string reals(const std::string& r1, const std::string& r2) {
    auto field = [](const std::string& v) { return std::string(21 - v.size(), ' ') + v; };
    return "      In above,  R1 =" + field(r1) + "   R2 =" + field(r2);
}

// Lets a failing test show the case name instead of the raw bytes of the struct.
void PrintTo(const IllegalCase& c, std::ostream* os) { *os << c.name; }

class DdasrtIllegalInput : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(DdasrtIllegalInput, WritesItsMessageAndReturnsMinus33Untouched) {
    DasrtRun run = p1Run();
    GetParam().setUp(run);
    // Copied after setUp, because a case may change the start values itself, as WeightZero does
    // with y.
    const std::vector<double> y = run.y, yprime = run.yprime;
    const double t = run.t;
    // setUp has stored the wanted TOUT in the run, so it is passed on from there.
    const Lines lines = linesOf(captureStdout([&] { run.call(run.tout); }));
    EXPECT_EQ(lines, GetParam().expected);
    EXPECT_EQ(run.idid, -33);
    // INFO(1) = -1 marks the call as failed; the caller has to reset it before continuing.
    EXPECT_EQ(run.infoAt(kInfoStart), -1);
    EXPECT_EQ(run.t, t);
    EXPECT_EQ(run.y, y);
    EXPECT_EQ(run.yprime, yprime);
}

// Each entry sets TOUT and otherwise changes only what its own check needs. UpperBand shows that a
// bandwidth of 1 is already too large for NEQ = 1. ToutTooClose uses the next double after 1.0,
// which passes the test for equality although both values print alike. InitialStepAgainstTout asks
// for a step of -0.1 while TOUT lies ahead, and this is reported as TOUT behind T.
const IllegalCase kIllegalCases[] = {
    {"InfoSlot", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoStopTime) = 2; },
     {" DASSL--  SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE"}},
    {"InfoStart", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoStart) = 2; },
     {" DASSL--  SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE"}},
    {"Neq", [](DasrtRun& r) { r.tout = 2; r.neq = 0; },
     {" DASSL--  NEQ (=I1) .LE. 0", "      In above message,  I1 =         0"}},
    {"MaxOrder", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoMaxOrder) = 1; r.iworkAt(kMaxOrder) = 6; },
     {" DASSL--  MAXORD (=I1) NOT IN RANGE", "      In above message,  I1 =         6"}},
    {"LowerBand", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoBanded) = 1; r.iworkAt(kML) = -1; },
     {" DASSL--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", "      In above message,  I1 =        -1"}},
    {"UpperBand", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoBanded) = 1; r.iworkAt(kMU) = 1; },
     {" DASSL--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", "      In above message,  I1 =         1"}},
    // 50 + (5+4)*1 + 1 + 3*1 = 63 reals (+ 2*(1/1 + 1) for band
    // differences), 20 + 1 integers.
    {"RworkLength", [](DasrtRun& r) { r.tout = 2; r.lrw = 62; },
     {" DASSL--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)",
      "      In above message,  I1 =        63   I2 =        62"}},
    {"RworkLengthBandDifferences",
     [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoBanded) = 1; r.lrw = 66; },
     {" DASSL--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)",
      "      In above message,  I1 =        67   I2 =        66"}},
    {"IworkLength", [](DasrtRun& r) { r.tout = 2; r.liw = 20; },
     {" DASSL--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)",
      "      In above message,  I1 =        21   I2 =        20"}},
    {"ToutEqualsT", [](DasrtRun& r) { r.tout = 1; },
     {" DASSL--  TOUT (=R1) IS EQUAL TO T (=R2)", reals(kOne, kOne)}},
    {"NgNegative", [](DasrtRun& r) { r.tout = 2; r.ng = -1; },
     {" DASSL--  NG (=I1) .LT. 0", "      In above message,  I1 =        -1"}},
    {"HmaxZero", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoMaxStep) = 1; r.rworkAt(kMaxStep) = 0.0; },
     {" DASSL--  HMAX (=R1) .LT. 0.0", "      In above message,  R1 =   .0000000000000E+00"}},
    {"RtolNegative", [](DasrtRun& r) { r.tout = 2; r.rtol[0] = -1e-6; },
     {" DASSL--  SOME ELEMENT OF RTOL IS .LT. 0"}},
    {"AtolNegative", [](DasrtRun& r) { r.tout = 2; r.atol[0] = -1e-6; },
     {" DASSL--  SOME ELEMENT OF ATOL IS .LT. 0"}},
    {"AllTolerancesZero", [](DasrtRun& r) { r.tout = 2; r.atol[0] = 0.0; },
     {" DASSL--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO"}},
    {"WeightZero", [](DasrtRun& r) { r.tout = 2; r.rtol[0] = 1e-3; r.atol[0] = 0.0; r.y[0] = 0.0; },
     {" DASSL--  SOME ELEMENT OF WT IS .LE. 0.0"}},
    {"ToutTooClose", [](DasrtRun& r) { r.tout = std::nextafter(1.0, 2.0); },
     {" DASSL-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION", reals(kOne, kOne)}},
    {"InitialStepAgainstTout",
     [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoInitialStep) = 1; r.rworkAt(kStep) = -0.1; },
     {" DASSL--  TOUT (=R1) BEHIND T (=R2)", reals(".2000000000000E+01", kOne)}},
    {"InitialStepZero", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoInitialStep) = 1; r.rworkAt(kStep) = 0.0; },
     {" DASSL--  INFO(8)=1 AND H0=0.0"}},
    {"TstopBehindT", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoStopTime) = 1; r.rworkAt(kStopTime) = 0.5; },
     {" DASSL--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)", reals(".5000000000000E+00", kOne)}},
    {"TstopBehindTout", [](DasrtRun& r) { r.tout = 2; r.infoAt(kInfoStopTime) = 1; r.rworkAt(kStopTime) = 1.5; },
     {" DASSL--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)",
      reals(".1500000000000E+01", ".2000000000000E+01")}},
    {"RootAtInitialPoint", [](DasrtRun& r) { r.tout = 2; r.g = rootAlwaysZero; },
     {" DASSL--  ONE OR MORE COMPONENTS OF G HAS A ROOT", "          TOO NEAR TO THE INITIAL POINT"}},
};

// The case name becomes part of the test name, so it must be unique and contain only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Checks, DdasrtIllegalInput, ::testing::ValuesIn(kIllegalCases),
                         [](const ::testing::TestParamInfo<IllegalCase>& info) { return info.param.name; });

TEST(DdasrtContinuation, ChecksToutAgainstTheCurrentTime) {
    DasrtRun run = p1Run();
    // IDID 3 means that TOUT was reached by interpolation, so T is now 2.0 and the later checks
    // compare against it.
    ASSERT_EQ(run.call(2.0), 3);
    EXPECT_EQ(linesOf(captureStdout([&] { run.call(2.0); })),
              Lines({" DASSL--  TOUT (=R1) IS EQUAL TO T (=R2)", reals(".2000000000000E+01", ".2000000000000E+01")}));
    EXPECT_EQ(run.idid, -33);

    // The illegal call left INFO(1) at -1. Without this reset the next call would stop at the
    // complaint about an unhandled failure and never get to the check on TOUT.
    run.infoAt(kInfoStart) = 1;
    EXPECT_EQ(linesOf(captureStdout([&] { run.call(1.5); })),
              Lines({" DASSL--  TOUT (=R1) BEHIND T (=R2)", reals(".1500000000000E+01", ".2000000000000E+01")}));

    run.infoAt(kInfoStart) = 1;
    run.infoAt(kInfoStopTime) = 1;
    // TSTOP = 1.9 lies behind the current T = 2.0, so the stop time is rejected before TOUT = 3.0
    // matters.
    run.rworkAt(kStopTime) = 1.9;
    EXPECT_EQ(linesOf(captureStdout([&] { run.call(3.0); })),
              Lines({" DASSL--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)",
                     reals(".1900000000000E+01", ".2000000000000E+01")}));
}

TEST(DdasrtContinuation, AnUnhandledFailureOnlyWritesThreeMessages) {
    DasrtRun run = p1Run();
    ASSERT_EQ(run.call(2.0), 3);
    // Imitates a caller who ignores a failed step: INFO(1) still holds -1 and IDID a negative
    // code, here -7, which the message has to repeat.
    run.infoAt(kInfoStart) = -1;
    run.idid = -7;
    const std::vector<double> rwork = run.rwork;
    const std::vector<fortran_integer> iwork = run.iwork;
    EXPECT_EQ(linesOf(captureStdout([&] { run.call(3.0); })),
              Lines({" DASSL--  THE LAST STEP TERMINATED WITH A NEGATIVE",
                     " DASSL--  VALUE (=I1) OF IDID AND NO APPROPRIATE", "      In above message,  I1 =        -7",
                     " DASSL--  ACTION WAS TAKEN. RUN TERMINATED"}));
    EXPECT_EQ(run.idid, -7);
    EXPECT_EQ(run.infoAt(kInfoStart), -1);
    EXPECT_EQ(run.t, 2.0);
    // The whole work arrays are compared, so a call that only complains may not change any stored
    // state.
    EXPECT_EQ(run.rwork, rwork);
    EXPECT_EQ(run.iwork, iwork);
}

TEST(DdasrtSteps, IntermediateOutputReturnsAfterEveryStep) {
    DasrtRun run = p1Run();
    run.infoAt(kInfoEveryStep) = 1;
    fortran_integer steps = 0;
    // With this option each call returns IDID 1 after one internal step, at the mesh point itself,
    // until a step passes TOUT.
    while (run.call(2.0) == 1) {
        EXPECT_EQ(run.iworkAt(kSteps), ++steps);
        EXPECT_EQ(run.t, run.rworkAt(kReached));
        EXPECT_LT(run.t, 2.0);
        run.infoAt(kInfoStart) = 1;
    }
    EXPECT_EQ(run.idid, 3);
    EXPECT_EQ(run.t, 2.0);
    // The final call took one more step, which went beyond 2.0, and T was then interpolated back
    // to TOUT.
    EXPECT_EQ(run.iworkAt(kSteps), steps + 1);
    EXPECT_GT(run.rworkAt(kReached), 2.0);
    // A new TOUT before the point already reached needs no step.
    EXPECT_EQ(run.call(std::nextafter(2.0, 3.0) + 1e-9), 3);
    EXPECT_EQ(run.iworkAt(kSteps), steps + 1);
}

TEST(DdasrtSteps, NeverStepsPastTheStopTime) {
    DasrtRun run = p1Run();
    run.infoAt(kInfoStopTime) = 1;
    run.rworkAt(kStopTime) = 1.5;
    ASSERT_EQ(run.call(1.2), 3);
    // A step may overshoot TOUT = 1.2, but not TSTOP = 1.5.
    EXPECT_LE(run.rworkAt(kReached), 1.5);
    // TOUT at TSTOP: reached within rounding (IDID 2) or exactly (IDID 3).
    const fortran_integer idid = run.call(1.5);
    EXPECT_TRUE(idid == 2 || idid == 3) << idid;
    EXPECT_EQ(run.t, 1.5);
    EXPECT_LE(run.rworkAt(kReached), 1.5);
    EXPECT_NEAR(run.rworkAt(kReached), 1.5, 1e-12);
    // The exact solution at t = 1.5: exp(-2.25 + 7.5 - 4) = exp(1.25).
    EXPECT_NEAR(run.y[0], std::exp(-2.25 + 7.5 - 4.0), 1e-4);
    // Beyond TSTOP is illegal input.
    run.infoAt(kInfoStart) = 1;
    captureStdout([&] { run.call(2.0); });
    EXPECT_EQ(run.idid, -33);
}

TEST(DdasrtSteps, FiveHundredStepsPerCall) {
    // Tight tolerances over a long stretch of P1's decay.
    DasrtRun run = p1Run();
    run.rtol[0] = 1e-12;
    run.atol[0] = 1e-14;
    // IDID -1 means that the step limit for one call was used up, not that a step failed, so the
    // integration can be resumed.
    ASSERT_EQ(run.call(6.0), -1);
    EXPECT_EQ(run.iworkAt(kSteps), 500);
    EXPECT_EQ(run.infoAt(kInfoStart), -1);
    // There is no interpolation on this return: T is the last mesh point reached.
    EXPECT_EQ(run.t, run.rworkAt(kReached));
    EXPECT_LT(run.t, 6.0);
    run.infoAt(kInfoStart) = 1;
    const fortran_integer idid = run.call(6.0);
    // The counter runs on over the calls, so another full quota ends at 500 + 500 = 1000 unless
    // TOUT is reached earlier.
    EXPECT_TRUE(idid == 3 || (idid == -1 && run.iworkAt(kSteps) == 1000)) << idid;
}

TEST(DdasrtRoots, NoRootFunctionsLeaveJrootAndTheCounterAlone) {
    DasrtRun run(1, 0, p1Residual, p1Roots);
    run.t = 1.0;
    run.y[0] = 1.0;
    run.yprime[0] = 3.0;
    run.atol[0] = 1e-6;
    // A marker value shows whether JROOT is written. The element exists even with NG = 0, because
    // DasrtRun allocates at least one.
    run.jroot[0] = 77;
    for (int out = 2; out <= 6; ++out) ASSERT_EQ(run.runTo(out), 3);
    EXPECT_EQ(run.jroot[0], 77);
    EXPECT_EQ(run.iworkAt(kRootFunctionCalls), 0);
    EXPECT_TRUE(run.roots.empty());
    // The same steps as with root functions (they cost no steps).
    EXPECT_EQ(run.iworkAt(kSteps), 156);
}

TEST(DdasrtRoots, AZeroOnlyAtTheInitialPointIsNotARoot) {
    // g = y - 1 is zero at t = 1 and again at t = 4, where it changes sign.
    DasrtRun run = p1Run(rootAboveOne);
    for (int out = 2; out <= 6; ++out) ASSERT_EQ(run.runTo(out), 3);
    ASSERT_EQ(run.roots.size(), 1u);
    // The exponent -t^2 + 5t - 4 equals (t - 1)(4 - t), so y is 1 at t = 1 and t = 4 only. The
    // first is the initial point, which leaves one root to report.
    EXPECT_NEAR(run.roots[0].t, 4.0, 1e-4);
    EXPECT_EQ(run.roots[0].jroot, std::vector<fortran_integer>({1}));
}

TEST(DdasrtRoots, YprimeAtARootIsTheInterpolatedDerivative) {
    DasrtRun run = p1Run(p1Roots, 2);
    for (int out = 2; out <= 3; ++out) ASSERT_EQ(run.runTo(out), 3);
    ASSERT_EQ(run.roots.size(), 3u);
    for (const DasrtRoot& root : run.roots) {
        // The derivative comes from the interpolating polynomial and not from the residual, hence
        // a tolerance wider than the one used for the integration.
        EXPECT_NEAR(root.yprime[0], p1Right(root.t, root.y[0]), 1e-3) << "root at " << root.t;
        EXPECT_GT(root.t, 2.0);
    }
    // y' = (5 - 2t) y is zero at t = 2.5, which is the middle one of the three roots.
    EXPECT_NEAR(run.roots[1].yprime[0], 0.0, 1e-3);  // g1 = y' vanishes there
}

// The residual does not depend on y or y', so every difference quotient is zero and the iteration
// matrix is singular.
int singularResidual(double*, double*, double*, double* delta, fortran_integer*, double*, fortran_integer*) {
    delta[0] = 1.0;
    return 0;
}

// IRES = -1 rejects the current values but lets the solver retry with a smaller step, so the
// failures add up before it gives up.
int refusingResidual(double*, double*, double*, double* delta, fortran_integer* ires, double*, fortran_integer*) {
    delta[0] = 0.0;
    *ires = -1;
    return 0;
}

// IRES = -2 asks the solver to stop, so there is no retry after the first failure.
int givingUpResidual(double*, double*, double*, double* delta, fortran_integer* ires, double*, fortran_integer*) {
    delta[0] = 0.0;
    *ires = -2;
    return 0;
}

// One residual and tolerance setting with the IDID it must lead to. The failure count is compared
// only when the solver does not compute the starting derivative itself.
struct FailureCase {
    const char* name;
    DasslResidualFn res;
    fortran_integer consistentStart;
    double rtol, atol;
    fortran_integer idid, convergenceFailures;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DdasrtFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DdasrtFailures, ReturnSilentlyAtTheLastPoint) {
    const FailureCase c = GetParam();
    DasrtRun run(1, 1, c.res, rootNever);
    run.t = 1.0;
    run.y[0] = 1.0;
    run.rtol[0] = c.rtol;
    run.atol[0] = c.atol;
    run.infoAt(kInfoConsistentStart) = c.consistentStart;
    // yprime is left at zero, since none of these runs gets as far as an accepted step. The
    // captured output must be empty: unlike illegal input, these failures are reported through
    // IDID alone.
    EXPECT_EQ(captureStdout([&] { run.call(2.0); }), "");
    EXPECT_EQ(run.idid, c.idid);
    EXPECT_EQ(run.infoAt(kInfoStart), -1);
    EXPECT_EQ(run.t, 1.0);
    // The point reached is stored even though no step succeeded, so it equals the initial time.
    EXPECT_EQ(run.rworkAt(kReached), 1.0);
    EXPECT_EQ(run.y[0], 1.0);
    if (c.consistentStart == 0) {
        EXPECT_EQ(run.iworkAt(kConvergenceFailures), c.convergenceFailures);
    }
    EXPECT_EQ(run.iworkAt(kSteps), 0);
}

// The first three rows fail inside the step, after 3, 10 and 1 convergence failures.
// StartingDerivative uses the same residual as ResidualGivesUp, but fails while the initial y' is
// computed and so gets -12 instead of -11. ToleranceTooSmall is refused before the first step, so
// its residual plays no part.
const FailureCase kFailureCases[] = {
    {"SingularMatrix", singularResidual, 0, 0.0, 1e-6, -8, 3},
    {"ResidualRefuses", refusingResidual, 0, 0.0, 1e-6, -10, 10},
    {"ResidualGivesUp", givingUpResidual, 0, 0.0, 1e-6, -11, 1},
    {"StartingDerivative", givingUpResidual, 1, 0.0, 1e-6, -12, 0},
    {"ToleranceTooSmall", singularResidual, 0, 1e-20, 1e-30, -2, 0},
};

INSTANTIATE_TEST_SUITE_P(Returns, DdasrtFailures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(DdasrtFailures, ToleranceTooSmallEnlargesTheTolerances) {
    DasrtRun run(1, 0, p1Residual, nullptr);
    run.t = 1.0;
    run.y[0] = 1.0;
    run.yprime[0] = 3.0;
    run.rtol[0] = 1e-20;
    run.atol[0] = 1e-30;
    ASSERT_EQ(run.call(2.0), -2);
    // R = norm(y)*100*UROUND with WT = RTOL*|y| + ATOL.
    const double r = (1.0 / (1e-20 + 1e-30)) * 100.0 * std::ldexp(1.0, -52);
    // Here r is about 1e20 * 100 * 2.2e-16 = 2.2e6, so RTOL grows from 1e-20 to about 2.2e-14.
    // Both tolerances get the same factor, which keeps their ratio.
    EXPECT_DOUBLE_EQ(run.rtol[0], r * 1e-20);
    EXPECT_DOUBLE_EQ(run.atol[0], r * 1e-30);
}

TEST(DdasrtFailures, StartingFailureIsReportedAgainAtTheHeadOfTheStepLoop) {
    DasrtRun run(1, 0, givingUpResidual, nullptr);
    run.t = 1.0;
    run.y[0] = 1.0;
    run.atol[0] = 1e-6;
    run.infoAt(kInfoConsistentStart) = 1;
    ASSERT_EQ(run.call(2.0), -12);
    // Claims that the failure was dealt with although nothing has changed; the solver has to
    // remember the failed start and return -12 again without taking a step.
    run.infoAt(kInfoStart) = 1;
    EXPECT_EQ(run.call(2.0), -12);
    EXPECT_EQ(run.iworkAt(kSteps), 0);
}

// The callback is a plain function without captures, so its state lives in globals that the test
// sets before each run.
int abandonCountdown = 0;
int residualCallsAfterAbandon = 0;

int abandoningResidual(double* t, double* y, double* yprime, double* delta, fortran_integer* ires, double* rpar,
                       fortran_integer* ipar) {
    // Tested before the countdown, so the call that raises the flag is not counted, only calls
    // made after it.
    if (ierode_ > 0) ++residualCallsAfterAbandon;
    if (--abandonCountdown == 0) ierode_ = 1;
    return p1Residual(t, y, yprime, delta, ires, rpar, ipar);
}

TEST(DdasrtAbandon, TheFlagEndsTheCallAtOnce) {
    DasrtRun run(1, 1, abandoningResidual, rootNever);
    run.t = 1.0;
    run.y[0] = 1.0;
    run.yprime[0] = 3.0;
    run.atol[0] = 1e-6;
    // The third residual call raises the flag, in the middle of the integration.
    abandonCountdown = 3;
    residualCallsAfterAbandon = 0;
    // A value that the step routine must overwrite; the check for 1 below would otherwise prove
    // nothing.
    run.idid = 5;
    run.call(6.0);
    // The flag is global, so it is cleared before the checks; left set, it would end integrations
    // in later tests as well.
    ierode_ = 0;
    EXPECT_EQ(residualCallsAfterAbandon, 0);
    EXPECT_EQ(run.idid, 1);                // as the step routine left it
    EXPECT_EQ(run.infoAt(kInfoStart), 1);  // no failure return
    EXPECT_EQ(run.t, 1.0);                 // no return stored T
    // Still the zero from the constructor, because the call ended before any return stored the
    // point reached.
    EXPECT_EQ(run.rworkAt(kReached), 0.0);
}
}  // namespace

namespace {
TEST(DdasrtFailures, TheCauseOfAFailureIsNotCarriedOverFromAnEarlierIntegration) {
    // A singular matrix ends the first integration; in the next one the
    // residual refuses before any matrix is formed: that is -10, not -8.
    for (DasslResidualFn res : {singularResidual, refusingResidual}) {
        // Each pass builds new arrays, so a cause carried over could only come from state kept
        // inside the solver. The singular case has to run first for this to show.
        DasrtRun run(1, 0, res, nullptr);
        run.t = 1.0;
        run.y[0] = 1.0;
        run.atol[0] = 1e-6;
        run.call(2.0);
        EXPECT_EQ(run.idid, res == singularResidual ? -8 : -10);
    }
}
}  // namespace
