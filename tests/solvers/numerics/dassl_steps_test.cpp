// The DASSL building blocks against closed forms and hand traces: the
// weighted norm, interpolation of a polynomial, the iteration matrix of
// every type, and one backward Euler step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/ddassl.h"

extern "C" void dgesv_(const fortran_integer* n, const fortran_integer* nrhs, double* a, const fortran_integer* lda,
                       fortran_integer* ipiv, double* b, const fortran_integer* ldb, fortran_integer* info);

namespace {
using namespace dassl_slot;

double norm(std::vector<double> v, std::vector<double> wt) {
    fortran_integer n = static_cast<fortran_integer>(v.size());
    return ddanrm_(&n, v.data(), wt.data(), nullptr, nullptr);
}

TEST(Ddanrm, WeightedRootMeanSquare) {
    EXPECT_DOUBLE_EQ(norm({3.0, 4.0}, {1.0, 1.0}), std::sqrt(12.5));
    EXPECT_DOUBLE_EQ(norm({3.0, 8.0}, {1.0, 2.0}), std::sqrt(12.5));
    EXPECT_EQ(norm({0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}), 0.0);
    // Entries whose squares overflow are scaled first.
    EXPECT_DOUBLE_EQ(norm({1e300, 1e300}, {1.0, 1.0}), 1e300);
    EXPECT_DOUBLE_EQ(norm({1e200, -1e200, 0.0, 0.0}, {1e-100, 1e-100, 1.0, 1.0}), 1e300 * std::sqrt(0.5));
}

// p(t) = 1 + 2t - 3t^2 + 0.5t^3 and its derivative.
double p(double t) { return 1.0 + t * (2.0 + t * (-3.0 + 0.5 * t)); }
double dp(double t) { return 2.0 + t * (-6.0 + 1.5 * t); }

TEST(Ddatrp, ReproducesAPolynomialOfItsOrderExactly) {
    // Mesh points x_i = X - PSI(i) (PSI(0) = 0); PHI(., j+1) is the
    // divided difference on x_0..x_j times PSI(1)*...*PSI(j).
    const double x = 1.0;
    std::vector<double> psi = {0.5, 0.75, 1.25, 2.0, 3.0, 4.0};
    fortran_integer kold = 3, neq = 1;
    std::vector<double> nodes = {x, x - psi[0], x - psi[1], x - psi[2]};
    std::vector<double> table = {p(nodes[0]), p(nodes[1]), p(nodes[2]), p(nodes[3])};
    std::vector<double> phi(6, 0.0);
    phi[0] = table[0];
    double scale = 1.0;
    for (int order = 1; order <= 3; ++order) {
        for (int i = 3; i >= order; --i) table[i] = (table[i - 1] - table[i]) / (nodes[i - order] - nodes[i]);
        scale *= psi[order - 1];
        phi[order] = table[order] * scale;
    }
    for (double xout : {-1.5, 0.2, 1.0, 1.7, 3.0}) {
        double yout = 0.0, ypout = 0.0, at = xout, from = x;
        ddatrp_(&from, &at, &yout, &ypout, &neq, &kold, phi.data(), psi.data());
        EXPECT_NEAR(yout, p(xout), 1e-13) << "x " << xout;
        EXPECT_NEAR(ypout, dp(xout), 1e-13) << "x " << xout;
    }
}

// G(t, y, y') = A y + B y' - c: the iteration matrix is A + CJ*B exactly.
const fortran_integer kN = 5;
int residualCalls = 0;

double coefficientA(int i, int j) { return std::abs(i - j) <= 1 ? (i == j ? -2.0 - 0.1 * i : 0.5 + 0.1 * j) : 0.0; }
double coefficientB(int i, int j) { return i == j ? 1.0 + 0.2 * i : (i == j + 1 ? 0.3 : 0.0); }

int linearResidual(double*, double* y, double* yprime, double* delta, fortran_integer*, double*, fortran_integer*) {
    ++residualCalls;
    for (int i = 1; i <= kN; ++i) {
        delta[i - 1] = -1.0;
        for (int j = 1; j <= kN; ++j) delta[i - 1] += coefficientA(i, j) * y[j - 1] + coefficientB(i, j) * yprime[j - 1];
    }
    return 0;
}

// Dense fills PD(i, j); banded (ML = MU = 1) puts it in row i-j+ML+MU+1.
int linearJacobian(double*, double*, double*, double* pd, double* cj, double*, fortran_integer* ipar) {
    const bool banded = *ipar != 0;
    for (int j = 1; j <= kN; ++j) {
        for (int i = std::max(1, j - 1); i <= std::min<int>(kN, j + 1); ++i) {
            const double value = coefficientA(i, j) + *cj * coefficientB(i, j);
            if (banded) pd[(j - 1) * 4 + (i - j + 3) - 1] = value;
            else pd[(j - 1) * kN + i - 1] = value;
        }
    }
    return 0;
}

struct MatrixCase {
    fortran_integer type;
    int residualCallsExpected;  // for forming the matrix
};

void PrintTo(const MatrixCase& c, std::ostream* os) { *os << "matrix type " << c.type; }

class Ddajac : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(Ddajac, FormsAndFactorsTheIterationMatrix) {
    const MatrixCase c = GetParam();
    const bool banded = c.type >= 4;
    fortran_integer neq = kN, ier = -1, ires = 0, ipar = banded ? 1 : 0;
    double x = 0.0, cj = 7.5, h = 0.2, uround = std::ldexp(1.0, -52);
    std::vector<double> y = {0.3, -1.0, 2.0, 0.0, 1e-3}, yprime = {1.0, 0.5, -0.25, 0.0, 2.0};
    std::vector<double> wt(kN, 1.0), e(kN), delta(kN), wm(std::max(kN * kN, 4 * kN + 2 * (kN / 3 + 1)));
    std::vector<fortran_integer> iwm(20 + kN, 0);
    iwm[kML - 1] = 1;
    iwm[kMU - 1] = 1;
    iwm[kMatrixType - 1] = c.type;
    fortran_integer ntemp = 1 + 4 * kN;
    linearResidual(&x, y.data(), yprime.data(), delta.data(), &ires, nullptr, nullptr);
    residualCalls = 0;
    ddajac_(&neq, &x, y.data(), yprime.data(), delta.data(), &cj, &h, &ier, wt.data(), e.data(), wm.data(), iwm.data(),
            linearResidual, &ires, &uround, linearJacobian, nullptr, &ipar, &ntemp);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(residualCalls, c.residualCallsExpected);
    EXPECT_EQ(y, std::vector<double>({0.3, -1.0, 2.0, 0.0, 1e-3}));  // restored after the differences

    // Solve PD*x = b with the factors and with LAPACK on the exact matrix.
    std::vector<double> b = {1.0, -2.0, 0.5, 3.0, -1.0}, exact(kN * kN);
    for (int j = 1; j <= kN; ++j)
        for (int i = 1; i <= kN; ++i) exact[(j - 1) * kN + i - 1] = coefficientA(i, j) + cj * coefficientB(i, j);
    std::vector<double> solution = b;
    std::vector<fortran_integer> pivots(kN);
    fortran_integer one = 1, info = 0;
    dgesv_(&neq, &one, exact.data(), &neq, pivots.data(), solution.data(), &neq, &info);
    ASSERT_EQ(info, 0);
    ddaslv_(&neq, b.data(), wm.data(), iwm.data());
    const double tolerance = c.type == 1 || c.type == 4 ? 1e-14 : 1e-6;
    for (int i = 0; i < kN; ++i) EXPECT_NEAR(b[i], solution[i], tolerance * std::fabs(solution[i]) + 1e-15);
}

std::string matrixTypeName(const ::testing::TestParamInfo<MatrixCase>& info) {
    switch (info.param.type) {
        case 1: return "DenseUser";
        case 2: return "DenseDifferences";
        case 4: return "BandUser";
        default: return "BandDifferences";
    }
}

// Band differences need ML+MU+1 = 3 residuals whatever NEQ is.
INSTANTIATE_TEST_SUITE_P(Types, Ddajac,
                         ::testing::Values(MatrixCase{1, 0}, MatrixCase{2, kN}, MatrixCase{4, 0}, MatrixCase{5, 3}),
                         matrixTypeName);

// y' = lambda*y as G = y' - lambda*y.
const double kLambda = -1.0;
int decayResidual(double*, double* y, double* yprime, double* delta, fortran_integer*, double*, fortran_integer*) {
    delta[0] = yprime[0] - kLambda * y[0];
    return 0;
}

TEST(Ddastp, FirstStepIsBackwardEulerAndStartsThePhaseOfDoubling) {
    fortran_integer neq = 1, jstart = 0, idid = 0, iphase = -1, jcalc = 0, k = 0, kold = -1, ns = -1, nonneg = 0;
    fortran_integer ntemp = 2;
    const double h0 = 0.01;
    double x = 0.0, h = h0, cj = 0.0, cjold = 0.0, hold = -1.0, s = 0.0, hmin = 1e-12;
    double uround = std::ldexp(1.0, -52);
    std::vector<double> y = {1.0}, yprime = {kLambda}, wt = {1.0}, delta(1), e(1), wm(3);
    std::vector<double> phi = {1.0, h0 * kLambda, 0, 0, 0, 0};
    std::vector<double> alpha(6), beta(6), gamma(6), psi = {h0, 2 * h0, 0, 0, 0, 0}, sigma(6);
    std::vector<fortran_integer> iwm(21, 0);
    iwm[kMaxOrder - 1] = 5;
    iwm[kMatrixType - 1] = 2;

    ddastp_(&x, y.data(), yprime.data(), &neq, decayResidual, nullptr, &h, wt.data(), &jstart, &idid, nullptr, nullptr,
            phi.data(), delta.data(), e.data(), wm.data(), iwm.data(), alpha.data(), beta.data(), gamma.data(),
            psi.data(), sigma.data(), &cj, &cjold, &hold, &s, &hmin, &uround, &iphase, &jcalc, &k, &kold, &ns,
            &nonneg, &ntemp);

    // y1 = y0/(1 - h*lambda), y1' = (y1 - y0)/h; one Newton iteration on
    // the linear problem (its correction is far below the bound).
    const double y1 = 1.0 / (1.0 - h0 * kLambda);
    EXPECT_EQ(idid, 1);
    EXPECT_EQ(jstart, 1);
    EXPECT_EQ(x, h0);
    EXPECT_NEAR(y[0], y1, 1e-15);
    EXPECT_NEAR(yprime[0], kLambda * y1, 1e-13);
    EXPECT_NEAR(phi[0], y1, 1e-15);                                  // solution at the new point
    EXPECT_NEAR(phi[2], y1 - (1.0 + h0 * kLambda), 1e-15);           // E, the corrector's change
    EXPECT_NEAR(phi[1], h0 * kLambda + phi[2], 1e-15);
    EXPECT_EQ(iwm[kSteps - 1], 1);
    EXPECT_EQ(iwm[kResidualCalls - 1], 1);
    EXPECT_EQ(iwm[kJacobianCalls - 1], 1);
    EXPECT_EQ(iwm[kErrorTestFailures - 1], 0);
    EXPECT_EQ(iwm[kConvergenceFailures - 1], 0);
    // Start phase: order 2 and twice the step next; coefficients of BDF1.
    EXPECT_EQ(iphase, 0);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(kold, 1);
    EXPECT_EQ(ns, 1);
    EXPECT_EQ(h, 2 * h0);
    EXPECT_EQ(hold, h0);
    EXPECT_EQ(cj, 1.0 / h0);
    EXPECT_EQ(jcalc, 1);
    EXPECT_EQ(psi[0], h0);
    EXPECT_EQ(psi[1], 2 * h0);
    EXPECT_EQ(alpha[1], 0.5);
    EXPECT_EQ(sigma[1], 0.5);
    EXPECT_EQ(gamma[1], 1.0 / h0);
}
}  // namespace
