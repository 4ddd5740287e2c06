// newuoa_ against Powell's published Chebyquad runs (every RHO reduction,
// the final count and value), and its limits: the NPT interval, the
// evaluation budget, the workspace bounds and the printed reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "solvers/numerics/newuoa.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {

// Bounds the fixed tables in chebyquad and CallRecord, so no run that uses them may have more
// variables; the largest N below is 8. A bigger N would write past both arrays.
constexpr int MAX_N = 10;

// The Chebyquad test function of the published NEWUOA driver, in its
// order of operations: Chebyshev polynomials of 2x - 1 averaged over the
// variables, compared with their integrals over [0, 1].
double chebyquad(int n, const double* x) {
    // Indexes start at 1 as in the Fortran driver, so row 0 and column 0 stay unused. Rows 1 to n
    // + 1 hold the polynomials of degree 0 to n, which needs n + 2 rows.
    double y[MAX_N + 2][MAX_N + 1];
    for (int j = 1; j <= n; ++j) {
        y[1][j] = 1.0;
        y[2][j] = 2.0 * x[j - 1] - 1.0;
    }
    // Row 2 holds 2x - 1, so this is the recurrence T(k+1) = 2(2x - 1)T(k) - T(k-1). Each row
    // needs the two before it, hence the increasing i.
    for (int i = 2; i <= n; ++i)
        for (int j = 1; j <= n; ++j) y[i + 1][j] = 2.0 * y[2][j] * y[i][j] - y[i - 1][j];
    double f = 0.0;
    int sign = 1;
    for (int i = 1; i <= n + 1; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= n; ++j) sum = sum + y[i][j];
        sum = sum / static_cast<double>(n);
        // Row i has degree i - 1. Over [0, 1] the odd degrees integrate to 0 and the even ones to
        // -1/(i*i - 2*i), so adding the reciprocal subtracts the integral. For i = 1 the mean is 1
        // and the term is -1, which leaves 0; for i = 3 the term is 1/3.
        if (sign > 0) sum = sum + 1.0 / static_cast<double>(i * i - 2 * i);
        sign = -sign;
        f = f + sum * sum;
    }
    return f;
}

// The objective also records its calls and the best point it was asked
// for (the first one of the least value).
struct CallRecord {
    int calls = 0;
    // Starting at infinity makes the first finite value the best one without a special case.
    double best = std::numeric_limits<double>::infinity();
    double bestX[MAX_N] = {};
};
// The objective's signature has no room for user data, so the record is reached through this
// global. Null switches the recording off.
CallRecord* record = nullptr;

int chebyquadObjective(fortran_integer* n, double* x, double* f) {
    *f = chebyquad(*n, x);
    if (record) {
        record->calls += 1;
        // The strict comparison keeps the earlier point when two values are equal, which is what
        // the MAXFUN test compares with the returned X.
        if (*f < record->best) {
            record->best = *f;
            std::copy(x, x + *n, record->bestX);
        }
    }
    return 0;
}

// newuoa_ takes its arguments by pointer, so the settings sit in one modifiable object. x is the
// starting point on entry and the result on return.
struct MinimizerSettings {
    fortran_integer n, npt, iprint, maxfun;
    double rhobeg, rhoend;
    std::vector<double> x;
};

// The published driver's settings: NPT = 2N + 1, X(i) = i/(N+1),
// RHOBEG = 0.2 X(1), RHOEND = 1e-6, MAXFUN = 5000.
MinimizerSettings publishedRun(fortran_integer n, fortran_integer iprint) {
    MinimizerSettings run{n, 2 * n + 1, iprint, 5000, 0.0, 1.0e-6, std::vector<double>(static_cast<size_t>(n))};
    for (int i = 1; i <= n; ++i) run.x[static_cast<size_t>(i - 1)] = static_cast<double>(i) / static_cast<double>(n + 1);
    // RHOBEG depends on X(1) and can be set only after the loop, so the initializer leaves 0.0 in
    // its place. For N = 2 it is 0.2/3 = 0.066667.
    run.rhobeg = 0.2 * run.x[0];
    return run;
}

void minimize(MinimizerSettings& run, double* w) {
    newuoa_(&run.n, &run.npt, run.x.data(), &run.rhobeg, &run.rhoend, &run.iprint, &run.maxfun, w,
            chebyquadObjective);
}

std::vector<double> workspace(const MinimizerSettings& run) {
    return std::vector<double>(static_cast<size_t>(newuoa_workspace_size(run.n, run.npt)));
}

// Runs in a child, capturing the printed reports; the record comes back
// through shared memory.
ChildRun runPrinting(MinimizerSettings run, CallRecord* shared) {
    // The child works on its own copy of the settings, and its assignment to record does not reach
    // the parent. The final x is therefore lost here; tests that need it hand it back themselves.
    return runInChild([run, shared]() mutable {
        record = shared;
        std::vector<double> w = workspace(run);
        minimize(run, w.data());
        return 0;
    });
}

// The number after "Number of function values =" on every line that
// holds heading.
std::vector<int> countsAfter(const std::string& output, const std::string& heading) {
    std::vector<int> counts;
    const std::string label = "Number of function values =";
    for (size_t at = output.find(heading); at != std::string::npos; at = output.find(heading, at + 1)) {
        const size_t lineEnd = output.find('\n', at);
        const size_t number = output.find(label, at);
        // The label must stand on the heading's own line: a match further down belongs to another
        // report, and npos is never below lineEnd. atoi skips the blanks that pad the number.
        if (number < lineEnd) counts.push_back(std::atoi(output.c_str() + number + label.size()));
    }
    return counts;
}

// The value printed after "At the return from NEWUOA".
std::string finalValueText(const std::string& output) {
    const std::string label = "Least value of F =";
    // Searching from the return heading passes over the values printed at the RHO reductions.
    // Without that heading the search starts at npos, finds nothing, and the result is an empty
    // string.
    const size_t at = output.find(label, output.find("At the return from NEWUOA"));
    if (at == std::string::npos) return std::string();
    const size_t begin = output.find_first_not_of(' ', at + label.size());
    return output.substr(begin, output.find(' ', begin) - begin);
}

// newRhoCounts holds the evaluation count printed at each RHO reduction, in order; finalCount is
// the total at the return. N = 2 reduces RHO after 10, 16, 20, 23 and 27 evaluations and ends
// after 31.
struct PublishedChebyquad {
    fortran_integer n;
    std::vector<int> newRhoCounts;
    int finalCount;
    const char* finalValue;  // as libf2c prints 1PD23.15
};

class ChebyquadPublished : public ::testing::TestWithParam<PublishedChebyquad> {};

TEST_P(ChebyquadPublished, ReproducesEveryCountAndTheFinalValue) {
    const PublishedChebyquad& expected = GetParam();
    SharedWithChild<CallRecord> calls;
    const ChildRun child = runPrinting(publishedRun(expected.n, 2), &*calls);
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(countsAfter(child.out, "New RHO ="), expected.newRhoCounts) << child.out;
    EXPECT_EQ(countsAfter(child.out, "At the return from NEWUOA"), std::vector<int>{expected.finalCount});
    // The printed count comes from the routine and this one from the objective itself, so a wrong
    // counter on either side shows.
    EXPECT_EQ(calls->calls, expected.finalCount);
    // Compared as text, so every printed digit and the form of the exponent must agree.
    EXPECT_EQ(finalValueText(child.out), expected.finalValue);
}

INSTANTIATE_TEST_SUITE_P(Newuoa, ChebyquadPublished,
                         ::testing::Values(PublishedChebyquad{2, {10, 16, 20, 23, 27}, 31, "3.788471046857957E-19"},
                                           PublishedChebyquad{4, {21, 34, 60, 75, 83}, 90, "3.526693206487107E-14"},
                                           PublishedChebyquad{6, {14, 79, 127, 149, 176}, 198,
                                                              "4.343402133989936E-14"}),
                         [](const ::testing::TestParamInfo<PublishedChebyquad>& info) {
                             return "N" + std::to_string(info.param.n);
                         });

TEST(Newuoa, ChebyquadEightReachesThePublishedMinimum) {
    CallRecord calls;
    // Nothing is printed at level 0, so this run needs no child. The pointer must go back to null
    // before the test returns, because the record is a local and later tests use the same
    // objective in this process.
    record = &calls;
    MinimizerSettings run = publishedRun(8, 0);
    std::vector<double> w = workspace(run);
    minimize(run, w.data());
    record = nullptr;
    EXPECT_NEAR(chebyquad(8, run.x.data()), 3.5168737258e-3, 1e-12);
    // N = 8 has a nonzero minimum. The count is held to a range here, not to one exact number as
    // for the smaller N.
    EXPECT_GE(calls.calls, 250);
    EXPECT_LE(calls.calls, 400);
}

TEST(Newuoa, TheReportsHaveTheFortranLayout) {
    SharedWithChild<CallRecord> calls;
    const ChildRun child = runPrinting(publishedRun(2, 2), &*calls);
    ASSERT_EQ(child.exitCode, 0);
    // The first reduction divides RHO by ten: 0.2/3 = 6.6667E-02 becomes 6.6667E-03. The leading
    // newline and the blanks belong to the expected layout.
    EXPECT_NE(child.out.find("\n    New RHO = 6.6667E-03     Number of function values =    10\n"
                                "    Least value of F =  2.306405855199966E-03         The corresponding X is:\n  "),
              std::string::npos)
        << child.out;
    EXPECT_NE(child.out.find("\n    At the return from NEWUOA     Number of function values =    31\n"),
              std::string::npos);
}

TEST(Newuoa, PrintLevelThreeReportsEveryEvaluation) {
    SharedWithChild<CallRecord> calls;
    const ChildRun child = runPrinting(publishedRun(2, 3), &*calls);
    ASSERT_EQ(child.exitCode, 0);
    const std::string label = "\n    Function number";
    int lines = 0;
    for (size_t at = child.out.find(label); at != std::string::npos; at = child.out.find(label, at + 1)) {
        ++lines;
        // The number printed after the label must run 1, 2, 3 and so on, so a skipped or repeated
        // report fails at its own line.
        EXPECT_EQ(std::atoi(child.out.c_str() + at + label.size()), lines);
    }
    EXPECT_EQ(lines, 31);
    EXPECT_EQ(calls->calls, 31);
    // Level 3 keeps the reports of level 2: the same five reductions as in the published N = 2
    // run.
    EXPECT_EQ(countsAfter(child.out, "New RHO =").size(), 5u);
}

TEST(Newuoa, EqualRhoBoundsNeverReduceRho) {
    MinimizerSettings run = publishedRun(2, 2);
    // With both bounds equal there is no smaller RHO to go to, so the run must end without a
    // reduction and still print its final report.
    run.rhoend = run.rhobeg;
    SharedWithChild<CallRecord> calls;
    const ChildRun child = runPrinting(run, &*calls);
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.out.find("New RHO"), std::string::npos);
    EXPECT_EQ(countsAfter(child.out, "At the return from NEWUOA"), std::vector<int>{calls->calls});
}

// One variable: NPT = 3 is the only admissible value and H has one
// column.
TEST(Newuoa, OneVariable) {
    fortran_integer n = 1, npt = 3, iprint = 0, maxfun = 500;
    double x = 0.0, rhobeg = 0.5, rhoend = 1e-8;
    std::vector<double> w(static_cast<size_t>(newuoa_workspace_size(n, npt)));
    // The derivative is 2(v - 2)(2v^2 - 2v + 1), and its quadratic factor has no real root. v = 2
    // is thus the single stationary point, and the start at 0 cannot end in another minimum.
    newuoa_(&n, &npt, &x, &rhobeg, &rhoend, &iprint, &maxfun, w.data(),
            [](fortran_integer*, double* v, double* f) {
                *f = (*v - 2.0) * (*v - 2.0) * (1.0 + *v * *v) + 1.0;
                return 0;
            });
    EXPECT_NEAR(x, 2.0, 1e-6);
}

// NPT outside N + 2 <= NPT <= (N + 1)(N + 2)/2: the message even at print
// level 0, and nothing evaluated or touched.
TEST(Newuoa, NptOutsideItsIntervalOnlyPrintsTheMessage) {
    struct Case {
        fortran_integer n, npt;
    };
    // For N = 2 the interval is 4 to 6, so 3 and 7 miss it by one on either side. N = 3 starts at
    // 5 and N = 1 admits just 3. For N = 0 the bounds are 2 and 1, so no NPT fits.
    for (const Case c : {Case{2, 3}, Case{2, 7}, Case{3, 4}, Case{0, 1}, Case{1, 2}}) {
        SCOPED_TRACE("N = " + std::to_string(c.n) + ", NPT = " + std::to_string(c.npt));
        struct Outcome {
            int calls;
            bool untouched;
        };
        SharedWithChild<Outcome> outcome;
        const ChildRun child = runInChild([&c, &outcome]() {
            CallRecord calls;
            record = &calls;
            const double sentinel = -1234.5;
            std::vector<double> x(4, 0.25), w(200, sentinel);
            fortran_integer n = c.n, npt = c.npt, iprint = 0, maxfun = 100;
            double rhobeg = 0.1, rhoend = 1e-6;
            newuoa_(&n, &npt, x.data(), &rhobeg, &rhoend, &iprint, &maxfun, w.data(), chebyquadObjective);
            outcome->calls = calls.calls;
            // The vectors live in the child's memory, so the child compares them with their fill
            // values and passes back a single flag.
            outcome->untouched = std::all_of(x.begin(), x.end(), [](double v) { return v == 0.25; }) &&
                                 std::all_of(w.begin(), w.end(), [sentinel](double v) { return v == sentinel; });
            return 0;
        });
        ASSERT_EQ(child.exitCode, 0);
        EXPECT_EQ(child.out, "\n    Return from NEWUOA because NPT is not in the required interval\n");
        EXPECT_EQ(outcome->calls, 0);
        EXPECT_TRUE(outcome->untouched);
    }
}

// The budget: never more calls than max(MAXFUN, 1), the message at print
// level 1, the count printed at the return equal to the calls, and the
// returned point the best one evaluated (also among the initial points).
TEST(Newuoa, MaxfunBoundsTheEvaluations) {
    // -3 and 0 must act like 1. With NPT = 5, the budget 3 ends among the initial points and 5
    // exactly after them; 6 and 20 end later. The full run takes 31 evaluations, so each of these
    // budgets runs out.
    for (const fortran_integer maxfun : {-3, 0, 1, 3, 5, 6, 20}) {
        SCOPED_TRACE("MAXFUN = " + std::to_string(maxfun));
        MinimizerSettings run = publishedRun(2, 1);
        run.maxfun = maxfun;
        // Shared memory holds trivially copyable types, so the result travels in a plain array and
        // not in the vector of the settings.
        struct Outcome {
            CallRecord calls;
            double x[2];
        };
        SharedWithChild<Outcome> outcome;
        const ChildRun child = runInChild([run, &outcome]() mutable {
            record = &outcome->calls;
            std::vector<double> w = workspace(run);
            minimize(run, w.data());
            std::copy(run.x.begin(), run.x.end(), outcome->x);
            return 0;
        });
        ASSERT_EQ(child.exitCode, 0);
        const int allowed = std::max<int>(maxfun, 1);
        EXPECT_EQ(outcome->calls.calls, allowed);
        EXPECT_NE(child.out.find("\n    Return from NEWUOA because CALFUN has been called MAXFUN times.\n"),
                  std::string::npos);
        EXPECT_EQ(countsAfter(child.out, "At the return from NEWUOA"), std::vector<int>{allowed});
        // Exact equality is meant: X must be the recorded point itself, not one close to it.
        EXPECT_EQ(outcome->x[0], outcome->calls.bestX[0]);
        EXPECT_EQ(outcome->x[1], outcome->calls.bestX[1]);
        // A single call can evaluate just the starting point, i/(N + 1) = 1/3 and 2/3, which must
        // come back unchanged.
        if (allowed == 1) {
            EXPECT_EQ(outcome->x[0], 1.0 / 3.0);
            EXPECT_EQ(outcome->x[1], 2.0 / 3.0);
        }
    }
}

// The routines stay inside the documented workspace and the N elements of X.
TEST(Newuoa, StaysInsideItsWorkspace) {
    constexpr size_t GUARD = 32;
    const double sentinel = 7.0e77;
    for (const fortran_integer n : {2, 5}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        MinimizerSettings run = publishedRun(n, 0);
        const size_t size = static_cast<size_t>(newuoa_workspace_size(run.n, run.npt));
        // The usable part lies between two guard zones of 32 elements. A write outside it replaces
        // a sentinel instead of hitting foreign memory, as long as it stays within the guards.
        std::vector<double> w(size + 2 * GUARD, sentinel);
        std::vector<double> x(static_cast<size_t>(n) + 2 * GUARD, sentinel);
        std::copy(run.x.begin(), run.x.end(), x.begin() + GUARD);
        // Called directly because minimize would pass the unguarded vector of the settings.
        newuoa_(&run.n, &run.npt, x.data() + GUARD, &run.rhobeg, &run.rhoend, &run.iprint, &run.maxfun,
                w.data() + GUARD, chebyquadObjective);
        for (size_t i = 0; i < GUARD; ++i) {
            EXPECT_EQ(w[i], sentinel) << "before the workspace, " << GUARD - i;
            EXPECT_EQ(w[GUARD + size + i], sentinel) << "after the workspace, " << i + 1;
            EXPECT_EQ(x[i], sentinel);
            EXPECT_EQ(x[GUARD + static_cast<size_t>(n) + i], sentinel);
        }
        // Intact guards would mean little if the routine had done nothing, so the point must also
        // have come near the minimum.
        EXPECT_LT(chebyquad(n, x.data() + GUARD), 1e-2);
    }
}

}  // namespace
