// nelmead_: the Rosenbrock valley, the quadratic-surface fit on a known
// quadratic (minimum, value, variances), every fault code, fixed
// parameters, more than 20 unknowns, a hand-traced flat function and the
// printed reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "solvers/numerics/nelmead.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {

// The objective of the current test, and its calls.
std::function<double(const double*)> objective;
int calls = 0;

int evaluate(fortran_integer*, double* x, double* f) {
    ++calls;
    *f = objective(x);
    return 0;
}

struct Settings {
    std::vector<double> p, step;
    fortran_integer max = 20000, iprint = -1, nloop = 0, iquad = 0;
    double stopcr = 1e-6, simp = 1e-6;
};

struct Result {
    std::vector<double> p, step, var;
    double func = 0.0;
    fortran_integer ifault = -1;
    int calls = 0;
};

Result minimize(Settings s) {
    Result r;
    r.p = s.p;
    r.step = s.step;
    r.var.assign(s.p.size(), -1.0);
    fortran_integer nop = static_cast<fortran_integer>(s.p.size());
    if (s.nloop == 0) s.nloop = 2 * nop;
    calls = 0;
    nelmead_(r.p.data(), r.step.data(), &nop, &r.func, &s.max, &s.iprint, &s.stopcr, &s.nloop, &s.iquad, &s.simp,
             r.var.data(), evaluate, &r.ifault);
    r.calls = calls;
    return r;
}

double rosenbrock(const double* x) {
    const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
    return 100.0 * a * a + b * b;
}

TEST(Nelmead, RosenbrockValley) {
    objective = rosenbrock;
    Settings s;
    s.p = {-1.2, 1.0};
    s.step = {0.5, 0.5};
    const Result r = minimize(s);
    EXPECT_EQ(r.ifault, 0);
    EXPECT_LT(r.func, 1e-6);
    EXPECT_LT(std::hypot(r.p[0] - 1.0, r.p[1] - 1.0), 1e-2);
    EXPECT_EQ(r.func, rosenbrock(r.p.data()));  // the value at the returned point
}

// A fixed parameter (step 0) keeps its start value exactly, in every
// evaluated point and in the result.
TEST(Nelmead, FixedParametersNeverMove) {
    bool moved = false;
    objective = [&moved](const double* x) {
        if (x[1] != 2.5) moved = true;
        const double y[2] = {x[0], x[2]};
        return rosenbrock(y) + (x[1] - 5.0) * (x[1] - 5.0);
    };
    Settings s;
    s.p = {-1.2, 2.5, 1.0};
    s.step = {0.5, 0.0, 0.5};
    const Result r = minimize(s);
    EXPECT_EQ(r.ifault, 0);
    EXPECT_FALSE(moved);
    EXPECT_EQ(r.p[1], 2.5);
    EXPECT_LT(std::hypot(r.p[0] - 1.0, r.p[2] - 1.0), 1e-2);
}

// f = 1/2 (x - a)' A (x - a) + c. The fit reports the minimum a and the
// value c, and VAR holds diag(A^-1).
struct Quadratic {
    int n;
    std::vector<double> a, matrix;  // matrix row-major, n x n
    double c;
    double operator()(const double* x) const {
        double f = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) f += 0.5 * (x[i] - a[i]) * matrix[i * n + j] * (x[j] - a[j]);
        return f + c;
    }
};

std::vector<double> printedNumbers(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    for (std::string word; in >> word;) values.push_back(std::strtod(word.c_str(), nullptr));
    return values;
}

// The text between begin and the following end, empty when absent.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
    const size_t start = text.find(begin);
    if (start == std::string::npos) return std::string();
    const size_t stop = text.find(end, start + begin.size());
    return stop == std::string::npos ? std::string() : text.substr(start + begin.size(), stop - start - begin.size());
}

TEST(Nelmead, QuadraticFitFindsTheMinimumAndTheVariances) {
    // A^-1 of this A is known in closed form: A = [[4, 1, 0], [1, 3, 1], [0, 1, 2]],
    // det A = 18, diag(A^-1) = (5, 8, 11)/18.
    const Quadratic q{3, {1.0, -2.0, 0.5}, {4, 1, 0, 1, 3, 1, 0, 1, 2}, 0.75};
    objective = [q](const double* x) { return q(x); };
    struct Outcome {
        double var[3];
        fortran_integer ifault;
    };
    SharedWithChild<Outcome> outcome;
    const ChildRun child = runInChild([&outcome]() {
        Settings s;
        s.p = {0.0, 0.0, 0.0};
        s.step = {0.5, 0.5, 0.5};
        s.iprint = 0;
        s.iquad = 1;
        s.stopcr = 1e-10;
        const Result r = minimize(s);
        std::copy(r.var.begin(), r.var.end(), outcome->var);
        outcome->ifault = r.ifault;
        return 0;
    });
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(outcome->ifault, 0);
    const double variances[3] = {5.0 / 18.0, 8.0 / 18.0, 11.0 / 18.0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(outcome->var[i], variances[i], 1e-8) << i;

    const size_t fit = child.out.find(" Minimum of quadratic surface =");
    ASSERT_NE(fit, std::string::npos) << child.out;
    const std::string report = child.out.substr(fit);
    const std::vector<double> value = printedNumbers(between(report, "=", " at\n"));
    ASSERT_EQ(value.size(), 1u);
    EXPECT_NEAR(value[0], q.c, 1e-5);
    const std::vector<double> minimum = printedNumbers(between(report, " at\n", " IF THIS DIFFERS"));
    ASSERT_EQ(minimum.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(minimum[static_cast<size_t>(i)], q.a[static_cast<size_t>(i)], 1e-4);
    EXPECT_NE(child.out.find(" Rank of information matrix =  3\n Inverse of information matrix:-\n"),
              std::string::npos);
    EXPECT_NE(child.out.find(" INFORMATION MATRIX:-"), std::string::npos);
    EXPECT_NE(child.out.find(" CORRELATION MATRIX:-"), std::string::npos);
}

// The old limit of 20 parameters is gone: 24 of them, two fixed, with the
// fit. (In so many dimensions the simplex tends to flatten, so the fit may
// find its second-derivative estimate indefinite and restart the search.)
TEST(Nelmead, MoreThanTwentyParameters) {
    constexpr int N = 24;
    objective = [](const double* x) {
        double f = 0.0;
        for (int i = 0; i < N; ++i) {
            const double d = x[i] - 0.1 * (i + 1);
            f += 0.5 * (i + 1) * d * d;
        }
        return f;
    };
    struct Outcome {
        double p[N], var[N];
        fortran_integer ifault;
    };
    SharedWithChild<Outcome> outcome;
    const ChildRun child = runInChild([&outcome]() {
        Settings s;
        s.p.assign(N, 0.0);
        s.step.assign(N, 0.2);
        s.p[5] = 0.6;  // its minimizer
        s.step[5] = 0.0;
        s.p[21] = 1.0;
        s.step[21] = 0.0;
        s.iquad = 1;
        s.stopcr = 1e-12;
        s.max = 400000;
        const Result r = minimize(s);
        std::copy(r.p.begin(), r.p.end(), outcome->p);
        std::copy(r.var.begin(), r.var.end(), outcome->var);
        outcome->ifault = r.ifault;
        return 0;
    });
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(outcome->ifault, 0);
    EXPECT_EQ(outcome->p[5], 0.6);
    EXPECT_EQ(outcome->p[21], 1.0);
    EXPECT_EQ(outcome->var[5], 0.0);
    EXPECT_EQ(outcome->var[21], 0.0);
    for (int i = 0; i < N; ++i) {
        if (i == 5 || i == 21) continue;
        EXPECT_NEAR(outcome->p[i], 0.1 * (i + 1), 1e-3) << i;
        EXPECT_NEAR(outcome->var[i], 1.0 / (i + 1), 1e-4) << i;
    }
}

// Every fault code. Budget: IFAULT 1, P the centroid and FUNC its value,
// at most NLOOP cycles beyond MAX.
TEST(Nelmead, FaultCodes) {
    objective = rosenbrock;
    struct Case {
        fortran_integer nop, nloop, expected;
    };
    for (const Case c : {Case{0, 1, 3}, Case{0, 0, 4}, Case{2, 0, 4}, Case{-1, 5, 3}}) {
        SCOPED_TRACE("NOP " + std::to_string(c.nop) + ", NLOOP " + std::to_string(c.nloop));
        std::vector<double> p = {-1.2, 1.0}, step = {0.5, 0.5}, var(2);
        fortran_integer nop = c.nop, max = 100, iprint = -1, nloop = c.nloop, iquad = 0, ifault = -1;
        double func = 0.0, stopcr = 1e-6, simp = 1e-6;
        calls = 0;
        nelmead_(p.data(), step.data(), &nop, &func, &max, &iprint, &stopcr, &nloop, &iquad, &simp, var.data(),
                 evaluate, &ifault);
        EXPECT_EQ(ifault, c.expected);
        EXPECT_EQ(calls, 0);
    }

    Settings s;
    s.p = {-1.2, 1.0};
    s.step = {0.5, 0.5};
    s.max = 30;
    s.nloop = 4;
    const Result r = minimize(s);
    EXPECT_EQ(r.ifault, 1);
    EXPECT_GT(r.calls, 30);
    EXPECT_LE(r.calls, 30 + 4 * (2 + 2) + 1);
    EXPECT_EQ(r.func, rosenbrock(r.p.data()));
}

// x^2 - x^4 + y^2 has a minimum at 0, but the simplex expanded until its
// values differ by SIMP = 10 sees the negative curvature: the search
// restarts (the notice printed even at IPRINT -1) until the budget is
// spent, then IFAULT 2.
TEST(Nelmead, NonConvexFitRestartsThenReportsFaultTwo) {
    objective = [](const double* x) { return x[0] * x[0] - x[0] * x[0] * x[0] * x[0] + x[1] * x[1]; };
    struct Outcome {
        fortran_integer ifault;
        double step0;
    };
    SharedWithChild<Outcome> outcome;
    const ChildRun child = runInChild([&outcome]() {
        Settings s;
        s.p = {0.3, 0.2};
        s.step = {0.1, 0.1};
        s.iquad = 1;
        s.simp = 10.0;
        s.max = 600;
        const Result r = minimize(s);
        outcome->ifault = r.ifault;
        outcome->step0 = r.step[0];
        return 0;
    });
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(outcome->ifault, 2);
    const std::string notice = "\n          Search restarting\n\n";
    ASSERT_FALSE(child.out.empty());
    std::string rest = child.out;
    int restarts = 0;
    while (rest.rfind(notice, 0) == 0) {
        rest.erase(0, notice.size());
        ++restarts;
    }
    EXPECT_GE(restarts, 1);
    EXPECT_EQ(rest, "") << "only restart notices at IPRINT -1";
    EXPECT_DOUBLE_EQ(outcome->step0, 0.1 * std::pow(0.5, restarts));
}

TEST(Nelmead, AllStepsZeroEvaluatesOnce) {
    objective = rosenbrock;
    Settings s;
    s.p = {-1.2, 1.0};
    s.step = {0.0, 0.0};
    const Result r = minimize(s);
    EXPECT_EQ(r.ifault, 0);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.p, s.p);
    EXPECT_EQ(r.func, rosenbrock(s.p.data()));
}

// A flat function, traced by hand: NP1 start values, two per cycle
// (reflection and contraction, both accepted), a centroid at each of the
// two stopping tests NLOOP cycles apart: 3 + 2*2*3 + 2 = 17 for NOP 2,
// NLOOP 3.
TEST(Nelmead, FlatFunctionConvergesAfterTwoTests) {
    objective = [](const double*) { return 0.5; };
    struct Outcome {
        int calls;
        fortran_integer ifault;
    };
    SharedWithChild<Outcome> outcome;
    const ChildRun child = runInChild([&outcome]() {
        Settings s;
        s.p = {1.0, 2.0};
        s.step = {1.0, 1.0};
        s.nloop = 3;
        s.iprint = 0;
        const Result r = minimize(s);
        outcome->calls = r.calls;
        outcome->ifault = r.ifault;
        return 0;
    });
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(outcome->ifault, 0);
    EXPECT_EQ(outcome->calls, 17);
    EXPECT_NE(child.out.find("\n EVIDENCE OF CONVERGENCE\n Centroid of last simplex =\n"), std::string::npos)
        << child.out;
    EXPECT_NE(child.out.find("\n\n Minimum found after   17 function evaluations\n Minimum at\n"),
              std::string::npos);
    EXPECT_NE(child.out.find("\n Function value at minimum =   .500000    \n"), std::string::npos);
}

// The same function with the fit: the expansion of a vertex whose value
// never changes ends once the vertex overflows, so the call returns.
TEST(Nelmead, FlatFunctionFitTerminates) {
    objective = [](const double*) { return 0.5; };
    struct Outcome {
        fortran_integer ifault;
    };
    SharedWithChild<Outcome> outcome;
    const ChildRun child = runInChild(
        [&outcome]() {
            Settings s;
            s.p = {1.0, 2.0};
            s.step = {1.0, 1.0};
            s.iquad = 1;
            const Result r = minimize(s);
            outcome->ifault = r.ifault;
            return 0;
        },
        60);
    ASSERT_EQ(child.exitCode, 0) << "the fit did not return";
    EXPECT_EQ(outcome->ifault, 0);
}

// IPRINT 100: the heading, every initial vertex and every hundredth
// evaluation as a progress line.
TEST(Nelmead, ProgressReport) {
    objective = rosenbrock;
    struct Outcome {
        int calls;
    };
    SharedWithChild<Outcome> outcome;
    const ChildRun child = runInChild([&outcome]() {
        Settings s;
        s.p = {-1.2, 1.0};
        s.step = {0.5, 0.5};
        s.iprint = 100;
        outcome->calls = minimize(s).calls;
        return 0;
    });
    ASSERT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.out.rfind(" Progress Report every 100 function evaluations\n"
                                 " EVAL.   FUNC.VALUE.          PARAMETER VALUES\n\n    1    24.200    ",
                                 0),
              0u)
        << child.out;
    // A progress line follows an empty line: a blank, the count as i4, two blanks.
    std::vector<int> printed;
    std::istringstream lines(child.out);
    std::string previous = "not empty";
    for (std::string line; std::getline(lines, line); previous = line) {
        if (!previous.empty() || line.size() < 8 || line.compare(5, 2, "  ") != 0) continue;
        const std::string count = line.substr(0, 5);
        if (count.find_first_not_of(" 0123456789") == std::string::npos && std::isdigit(static_cast<unsigned char>(count[4])))
            printed.push_back(std::atoi(count.c_str()));
    }
    std::vector<int> expected = {1, 2, 3};
    for (int k = 100; k <= outcome->calls; k += 100) expected.push_back(k);
    EXPECT_EQ(printed, expected);
}

}  // namespace
