// ddassl_, the driver without root finding: the same method as ddasrt_
// (identical steps and values on the same problem), and its SLATEC-style
// messages.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solvers/numerics/dassl_layout.h"
#include "tests/solvers/numerics/dasrt_run.h"
#include "tests/solvers/numerics/problem_p1.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {
using namespace dassl_slot;
using Lines = std::vector<std::string>;

// Depends on neither y nor y', so an iteration matrix formed by differences is exactly zero and
// cannot be factored.
int singularResidual(double*, double*, double*, double* delta, fortran_integer*, double*, fortran_integer*) {
    delta[0] = 1.0;
    return 0;
}

// Owns the arguments of a ddassl_ call for one equation. The solver gets their addresses and
// continues from what it left in them, so one object stands for one integration and a new problem
// needs a new object.
struct DasslRun {
    // The lengths are the minimum for one equation at the default order 5: 40 + 9*NEQ + NEQ*NEQ =
    // 50 reals and 20 + NEQ = 21 integers.
    fortran_integer neq = 1, idid = 0, lrw = 40 + 9 + 1, liw = 21;
    double t = 1.0, tout = 0.0;
    // The parentheses matter: braces would make a vector of the two values 50 and 0. The
    // allocation stays at 50 when a test lowers lrw.
    std::vector<double> y{1.0}, yprime{3.0}, rtol{0.0}, atol{1e-6}, rwork = std::vector<double>(50, 0.0);
    std::vector<fortran_integer> info = std::vector<fortran_integer>(15, 0), iwork = std::vector<fortran_integer>(21, 0);
    DasslResidualFn res = p1Residual;

    // tout is a member because the routine takes its address. With info all zero at the start the
    // matrix comes from differences, so the Jacobian argument may be null.
    fortran_integer call(double out) {
        tout = out;
        ddassl_(res, &neq, &t, y.data(), yprime.data(), &tout, info.data(), rtol.data(), atol.data(), &idid,
                rwork.data(), &lrw, iwork.data(), &liw, nullptr, nullptr, nullptr);
        return idid;
    }
};

TEST(Ddassl, TakesTheStepsOfDdasrtWithoutRootFunctions) {
    DasslRun plain;
    // Zero root functions, so the null root pointer is not called.
    DasrtRun rooted(1, 0, p1Residual, nullptr);
    rooted.t = 1.0;
    rooted.y[0] = 1.0;
    rooted.yprime[0] = 3.0;
    rooted.atol[0] = 1e-6;
    for (int out = 2; out <= 6; ++out) {
        ASSERT_EQ(plain.call(out), 3);
        ASSERT_EQ(rooted.runTo(out), 3);
        EXPECT_EQ(plain.t, out);
        // Compared for equality, without a tolerance: both drivers must do the same arithmetic in
        // the same order.
        EXPECT_EQ(plain.y[0], rooted.y[0]) << "t " << out;
        EXPECT_EQ(plain.yprime[0], rooted.yprime[0]) << "t " << out;
        EXPECT_LE(std::fabs(plain.y[0] - std::exp(-double(out) * out + 5.0 * out - 4.0)), 6e-5);
    }
    // Walks the counters by slot number, so it relies on kSteps to kConvergenceFailures being
    // consecutive.
    for (fortran_integer slot = kSteps; slot <= kConvergenceFailures; ++slot)
        EXPECT_EQ(plain.iwork[slot - 1], rooted.iworkAt(slot)) << "IWORK(" << slot << ")";
    // The same 156 steps and 199 residuals as the P1 run with two root functions: looking for
    // roots does not alter the steps.
    EXPECT_EQ(plain.iwork[kSteps - 1], 156);
    EXPECT_EQ(plain.iwork[kResidualCalls - 1], 199);
    EXPECT_EQ(plain.rwork[kLastStep - 1], rooted.rworkAt(kLastStep));
}

// Builds the expected lines of a recoverable message, the body prefixed and the number following
// it. The fatal form has another second line and is searched for piecewise in the last test.
Lines frame(const Lines& body, const std::string& number) {
    Lines lines = {" ***MESSAGE FROM ROUTINE DDASSL IN LIBRARY SLATEC.",
                   " ***POTENTIALLY RECOVERABLE ERROR, PROGRAM CONTINUES."};
    for (const std::string& line : body) lines.push_back(" *  " + line);
    lines.insert(lines.end(), {" *  ERROR NUMBER = " + number, " *   ", " ***END OF MESSAGE", " "});
    return lines;
}

TEST(Ddassl, IllegalInputIsOneFramedMessage) {
    DasslRun run;
    run.neq = 0;
    EXPECT_EQ(linesOf(captureStdout([&] { run.call(2.0); })), frame({"NEQ =        0 .LE. 0"}, "2"));
    EXPECT_EQ(run.idid, -33);
    // INFO(1) = -1 marks the failed call. A further call with it would count as a continuation,
    // which is why the next cases start from new objects.
    EXPECT_EQ(run.info[0], -1);

    DasslRun equal;
    EXPECT_EQ(linesOf(captureStdout([&] { equal.call(1.0); })), frame({"TOUT = T =    1.000000E+00"}, "19"));

    DasslRun shortWork;
    // One less than the 50 needed, so the boundary itself is tested.
    shortWork.lrw = 49;
    EXPECT_EQ(linesOf(captureStdout([&] { shortWork.call(2.0); })),
              frame({"RWORK LENGTH NEEDED, LENRW =       50, EXCEEDS LRW =       49"}, "4"));
}

TEST(Ddassl, FailedStepsAreReportedWithTimeAndStep) {
    DasslRun run;
    run.res = singularResidual;
    // A zero y' keeps the first step at 0.001. With y' = 3 and atol = 1e-6 the weighted norm would
    // be 3e6, and the solver would start at 0.5/3e6 instead. Three cuts then give 0.001/64 =
    // 1.5625e-5, the step in the message.
    run.yprime[0] = 0.0;
    // H0 = 0.001*(TOUT - T), cut by 4 three times on singular matrices.
    EXPECT_EQ(linesOf(captureStdout([&] { run.call(2.0); })),
              frame({"AT T =    1.000000E+00 AND STEPSIZE H =    1.562500E-05 THE ITERATION",
                     "MATRIX IS SINGULAR"},
                    "-8"));
    EXPECT_EQ(run.idid, -8);
    EXPECT_EQ(run.info[0], -1);
    // No step was accepted, so T stays at its starting value.
    EXPECT_EQ(run.t, 1.0);
}

TEST(Ddassl, CallingAgainAfterAnUnhandledFailureEndsTheProcess) {
    // Needs a process of its own, because the second call does not return and would end the test
    // program too.
    const ChildRun child = runInChild([] {
        DasslRun run;
        run.res = singularResidual;
        run.call(2.0);
        std::printf("IDID %d\n", run.idid);
        // Repeats the call with INFO(1) still -1 and IDID still -8, the state that the solver
        // treats as an ignored failure.
        run.call(2.0);
        std::printf("still running\n");
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitCode, 0);
    const std::string& out = child.out;
    EXPECT_NE(out.find("IDID -8"), std::string::npos);
    EXPECT_NE(out.find(" ***FATAL ERROR, PROGRAM ABORTED."), std::string::npos);
    EXPECT_NE(out.find(" *  THE LAST STEP TERMINATED WITH A NEGATIVE VALUE OF IDID =       -8 AND NO"), std::string::npos);
    EXPECT_NE(out.find(" *  ERROR NUMBER = -998"), std::string::npos);
    EXPECT_NE(out.find(" ***JOB ABORT DUE TO FATAL ERROR."), std::string::npos);
    // Shows that the second call did not return; the exit code cannot tell, being 0 here.
    EXPECT_EQ(out.find("still running"), std::string::npos);
}
}  // namespace
