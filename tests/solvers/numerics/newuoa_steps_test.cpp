// The routines behind newuoa_, against their defining properties: the
// updating formula of the inverse interpolation matrix (update_), the
// trust-region step of a known quadratic (trsapp_), and the model steps'
// lengths and the vectors they hand to the update (biglag_, bigden_).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "solvers/numerics/newuoa_steps.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

// The state the NEWUOA routines share, stored as they expect it.
struct InterpolationState {
    fortran_integer n, npt, ndim, nptm, idz;
    std::vector<double> xpt, bmat, zmat, xopt;

    InterpolationState(fortran_integer n_, fortran_integer npt_, fortran_integer idz_, unsigned seed)
        : n(n_), npt(npt_), ndim(npt_ + n_), nptm(npt_ - n_ - 1), idz(idz_) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> uniform(-1.0, 1.0);
        xpt.resize(static_cast<size_t>(npt * n));
        bmat.resize(static_cast<size_t>(ndim * n));
        zmat.resize(static_cast<size_t>(npt * nptm));
        xopt.resize(static_cast<size_t>(n));
        for (double& v : xpt) v = uniform(random);
        for (double& v : zmat) v = uniform(random);
        for (double& v : xopt) v = 0.3 * uniform(random);
        for (fortran_integer j = 1; j <= n; ++j) {
            for (fortran_integer i = 1; i <= npt; ++i) b(i, j) = uniform(random);
            for (fortran_integer i = 1; i <= j; ++i) b(npt + i, j) = b(npt + j, i) = uniform(random);
        }
    }
    double& x(fortran_integer k, fortran_integer j) { return xpt[static_cast<size_t>((k - 1) + (j - 1) * npt)]; }
    double& b(fortran_integer i, fortran_integer j) { return bmat[static_cast<size_t>((i - 1) + (j - 1) * ndim)]; }
    double& z(fortran_integer k, fortran_integer j) { return zmat[static_cast<size_t>((k - 1) + (j - 1) * npt)]; }

    // The whole symmetric NDIM x NDIM matrix H, 0-based.
    Matrix inverse() {
        Matrix h(static_cast<size_t>(ndim), std::vector<double>(static_cast<size_t>(ndim), 0.0));
        for (fortran_integer k = 1; k <= npt; ++k)
            for (fortran_integer l = 1; l <= npt; ++l) {
                double sum = 0.0;
                for (fortran_integer j = 1; j <= nptm; ++j) sum += (j < idz ? -1.0 : 1.0) * z(k, j) * z(l, j);
                h[k - 1][l - 1] = sum;
            }
        for (fortran_integer j = 1; j <= n; ++j) {
            for (fortran_integer k = 1; k <= npt; ++k) h[k - 1][npt + j - 1] = h[npt + j - 1][k - 1] = b(k, j);
            for (fortran_integer i = 1; i <= n; ++i) h[npt + i - 1][npt + j - 1] = b(npt + i, j);
        }
        return h;
    }
};

double maxDifference(const Matrix& a, const Matrix& b) {
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a.size(); ++j) worst = std::max(worst, std::fabs(a[i][j] - b[i][j]));
    return worst;
}

// H+ = H + (alpha v v' - beta w w' - tau (w v' + v w')) / sigma with w = H e_t,
// v = VLAG - e_t, alpha = H_tt, tau = VLAG_t, sigma = alpha beta + tau^2.
Matrix updatedByFormula(const Matrix& h, const std::vector<double>& vlag, double beta, fortran_integer knew) {
    const size_t t = static_cast<size_t>(knew - 1);
    const double alpha = h[t][t], tau = vlag[t], sigma = alpha * beta + tau * tau;
    std::vector<double> v = vlag, w(h.size());
    v[t] -= 1.0;
    for (size_t i = 0; i < h.size(); ++i) w[i] = h[i][t];
    Matrix result = h;
    for (size_t i = 0; i < h.size(); ++i)
        for (size_t j = 0; j < h.size(); ++j)
            result[i][j] += (alpha * v[i] * v[j] - beta * w[i] * w[j] - tau * (w[i] * v[j] + v[i] * w[j])) / sigma;
    return result;
}

struct UpdateCase {
    const char* name;
    fortran_integer n, npt, idz;
    double betaSign;
    bool sigmaNegative;
};

class UpdateFormula : public ::testing::TestWithParam<UpdateCase> {};

// Whatever the groups of signs and the signs of BETA and of the
// denominator sigma, the stored factors represent the updated H, and IDZ
// still separates the -1 columns from the +1 columns.
TEST_P(UpdateFormula, StoredFactorsEqualTheUpdatedInverse) {
    const UpdateCase& c = GetParam();
    SCOPED_TRACE(c.name);
    InterpolationState state(c.n, c.npt, c.idz, 20240611u);
    std::mt19937 random(7u);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> vlag(static_cast<size_t>(state.ndim)), w(static_cast<size_t>(state.ndim));
    for (double& v : vlag) v = uniform(random);
    const Matrix before = state.inverse();

    // A point to move, and a BETA of the wanted sign that gives sigma =
    // alpha beta + tau^2 the wanted sign.
    fortran_integer knew = 0;
    for (fortran_integer k = 1; k <= state.npt && knew == 0; ++k)
        if (!c.sigmaNegative || before[k - 1][k - 1] * c.betaSign < 0.0) knew = k;
    ASSERT_GT(knew, 0);
    const double alpha = before[knew - 1][knew - 1], tau = vlag[knew - 1];
    double beta = c.betaSign * (c.sigmaNegative ? 2.0 * (tau * tau + 0.01) : 0.1 * tau * tau) / std::fabs(alpha);
    ASSERT_EQ(alpha * beta + tau * tau < 0.0, c.sigmaNegative);
    const Matrix expected = updatedByFormula(before, vlag, beta, knew);

    fortran_integer idz = state.idz;
    update_(&state.n, &state.npt, state.bmat.data(), state.zmat.data(), &idz, &state.ndim, vlag.data(), &beta,
            &knew, w.data());
    state.idz = idz;
    EXPECT_GE(idz, 1);
    EXPECT_LE(idz, state.nptm + 1);
    EXPECT_LT(maxDifference(state.inverse(), expected), 1e-10);
}

// Plus and Minus name the +1 and -1 groups of columns.
// NPTM = 1 (N = 1): one column, in either group; N = 2: all columns +1;
// N = 3: two groups. A +1 column whose update has sigma < 0 joins the -1
// group, a -1 column with sigma < 0 the +1 group.
INSTANTIATE_TEST_SUITE_P(
    Newuoa, UpdateFormula,
    ::testing::Values(UpdateCase{"OnePlusColumnSigmaPositive", 1, 3, 1, 1.0, false},
                      UpdateCase{"OnePlusColumnSigmaNegative", 1, 3, 1, -1.0, true},
                      UpdateCase{"OneMinusColumnSigmaPositive", 1, 3, 2, 1.0, false},
                      UpdateCase{"OneMinusColumnSigmaNegative", 1, 3, 2, 1.0, true},
                      UpdateCase{"AllColumnsPlusBetaPositive", 2, 5, 1, 1.0, false},
                      UpdateCase{"AllColumnsPlusBetaNegativeSigmaPositive", 2, 5, 1, -1.0, false},
                      UpdateCase{"AllColumnsPlusBetaNegativeSigmaNegative", 2, 5, 1, -1.0, true},
                      UpdateCase{"AllColumnsMinusSigmaPositive", 2, 5, 3, 1.0, false},
                      UpdateCase{"AllColumnsMinusSigmaNegative", 2, 5, 3, 1.0, true},
                      UpdateCase{"TwoGroupsBetaPositiveSigmaPositive", 3, 7, 2, 1.0, false},
                      UpdateCase{"TwoGroupsBetaPositiveSigmaNegative", 3, 9, 3, 1.0, true},
                      UpdateCase{"TwoGroupsBetaNegativeSigmaPositive", 3, 7, 2, -1.0, false},
                      UpdateCase{"TwoGroupsBetaNegativeSigmaNegative", 3, 7, 2, -1.0, true}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// A convex quadratic whose minimizer (1, 1) lies well inside the ball:
// conjugate gradients reach it, with a positive CRVMIN.
TEST(Trsapp, ConvexModelWithInteriorMinimizer) {
    fortran_integer n = 2, npt = 5;
    std::vector<double> xopt(2, 0.0), xpt(10, 0.0), gq = {-1.0, -4.0}, hq = {1.0, 0.0, 4.0}, pq(5, 0.0);
    std::vector<double> step(2), d(2), g(2), hd(2), hs(2);
    double delta = 10.0, crvmin = -1.0;
    trsapp_(&n, &npt, xopt.data(), xpt.data(), gq.data(), hq.data(), pq.data(), &delta, step.data(), d.data(),
            g.data(), hd.data(), hs.data(), &crvmin);
    EXPECT_NEAR(step[0], 1.0, 1e-12);
    EXPECT_NEAR(step[1], 1.0, 1e-12);
    EXPECT_GE(crvmin, 1.0 - 1e-12);
    EXPECT_LE(crvmin, 4.0 + 1e-12);
}

// The same model with a small radius, a saddle, and a zero gradient.
TEST(Trsapp, BoundaryStepsAndZeroGradient) {
    fortran_integer n = 2, npt = 5;
    std::vector<double> xopt(2, 0.0), xpt(10, 0.0), pq(5, 0.0), step(2), d(2), g(2), hd(2), hs(2);
    struct Case {
        std::vector<double> gq, hq;
        double delta, length;
    };
    for (Case c : {Case{{-1.0, -4.0}, {1.0, 0.0, 4.0}, 0.5, 0.5}, Case{{0.3, 0.1}, {1.0, 0.0, -2.0}, 2.0, 2.0},
                   Case{{0.0, 0.0}, {1.0, 0.0, 4.0}, 1.0, 0.0}}) {
        double crvmin = -1.0;
        trsapp_(&n, &npt, xopt.data(), xpt.data(), c.gq.data(), c.hq.data(), pq.data(), &c.delta, step.data(),
                d.data(), g.data(), hd.data(), hs.data(), &crvmin);
        EXPECT_NEAR(std::hypot(step[0], step[1]), c.length, 1e-12);
        EXPECT_EQ(crvmin, 0.0);
        // The model decreases (or stays) along the step.
        const double q = c.gq[0] * step[0] + c.gq[1] * step[1] +
                         0.5 * (c.hq[0] * step[0] * step[0] + 2 * c.hq[1] * step[0] * step[1] +
                                c.hq[2] * step[1] * step[1]);
        EXPECT_LE(q, 0.0);
    }
}

// Values of the KNEW-th Lagrange function's change from XOPT along d.
double lagrangeChange(InterpolationState& s, fortran_integer knew, const std::vector<double>& d) {
    std::vector<double> hcol(static_cast<size_t>(s.npt), 0.0);
    for (fortran_integer k = 1; k <= s.npt; ++k)
        for (fortran_integer j = 1; j <= s.nptm; ++j)
            hcol[k - 1] += (j < s.idz ? -1.0 : 1.0) * s.z(knew, j) * s.z(k, j);
    double change = 0.0;
    for (fortran_integer i = 1; i <= s.n; ++i) change += s.b(knew, i) * d[i - 1];
    for (fortran_integer k = 1; k <= s.npt; ++k) {
        double xd = 0.0, xx = 0.0;
        for (fortran_integer i = 1; i <= s.n; ++i) {
            xd += s.x(k, i) * d[i - 1];
            xx += s.x(k, i) * s.xopt[i - 1];
        }
        change += hcol[k - 1] * (xd * xx + 0.5 * xd * xd);
    }
    return change;
}

TEST(Biglag, StepHasTheRequestedLengthAndImprovesOnTheFirstDirection) {
    InterpolationState s(3, 7, 2, 99u);
    fortran_integer knew = 4;
    double delta = 0.25, alpha = 0.0;
    std::vector<double> d(3), hcol(7), gc(3), gd(3), sv(3), w(3);
    biglag_(&s.n, &s.npt, s.xopt.data(), s.xpt.data(), s.bmat.data(), s.zmat.data(), &s.idz, &s.ndim, &knew, &delta,
            d.data(), &alpha, hcol.data(), gc.data(), gd.data(), sv.data(), w.data());
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), delta, 1e-14);
    EXPECT_NEAR(alpha, s.inverse()[knew - 1][knew - 1], 1e-14);
    std::vector<double> first(3);
    double length = 0.0;
    for (int i = 0; i < 3; ++i) length += (first[i] = s.x(knew, i + 1) - s.xopt[i]) * first[i];
    for (double& v : first) v *= delta / std::sqrt(length);
    std::vector<double> opposite = first;
    for (double& v : opposite) v = -v;
    const double start = std::max(std::fabs(lagrangeChange(s, knew, first)), std::fabs(lagrangeChange(s, knew, opposite)));
    EXPECT_GE(std::fabs(lagrangeChange(s, knew, d)), start);
}

// BETA, Wcheck and H Wcheck + e_KOPT of the new point, as the main iteration
// forms them for a step d from XOPT.
struct UpdateVectors {
    std::vector<double> w, vlag;
    double beta;
};

UpdateVectors vectorsForStep(InterpolationState& s, fortran_integer kopt, const std::vector<double>& d) {
    UpdateVectors u{std::vector<double>(static_cast<size_t>(s.ndim)), {}, 0.0};
    double dx = 0.0, dsq = 0.0, xoptsq = 0.0;
    for (fortran_integer i = 1; i <= s.n; ++i) {
        dx += d[i - 1] * s.xopt[i - 1];
        dsq += d[i - 1] * d[i - 1];
        xoptsq += s.xopt[i - 1] * s.xopt[i - 1];
    }
    for (fortran_integer k = 1; k <= s.npt; ++k) {
        double xd = 0.0, xx = 0.0;
        for (fortran_integer i = 1; i <= s.n; ++i) {
            xd += s.x(k, i) * d[i - 1];
            xx += s.x(k, i) * s.xopt[i - 1];
        }
        u.w[k - 1] = xd * (0.5 * xd + xx);
    }
    for (fortran_integer i = 1; i <= s.n; ++i) u.w[s.npt + i - 1] = d[i - 1];
    const Matrix h = s.inverse();
    u.vlag.assign(static_cast<size_t>(s.ndim), 0.0);
    double whw = 0.0;
    for (size_t i = 0; i < h.size(); ++i) {
        for (size_t j = 0; j < h.size(); ++j) u.vlag[i] += h[i][j] * u.w[j];
        whw += u.w[i] * u.vlag[i];
    }
    u.beta = dx * dx + dsq * (xoptsq + dx + dx + 0.5 * dsq) - whw;
    u.vlag[kopt - 1] += 1.0;
    return u;
}

TEST(Bigden, ReturnsTheUpdateVectorsOfItsStepAndALargerDenominator) {
    for (unsigned seed : {3u, 11u, 42u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        InterpolationState s(3, 7, 2, seed);
        fortran_integer kopt = 2, knew = 5;
        std::vector<double> d = {0.1, -0.05, 0.08}, start = d;
        std::vector<double> w(static_cast<size_t>(s.ndim)), vlag(static_cast<size_t>(s.ndim)), sv(3),
            wvec(static_cast<size_t>(5 * s.ndim)), prod(static_cast<size_t>(5 * s.ndim));
        double beta = 0.0;
        bigden_(&s.n, &s.npt, s.xopt.data(), s.xpt.data(), s.bmat.data(), s.zmat.data(), &s.idz, &s.ndim, &kopt,
                &knew, d.data(), w.data(), vlag.data(), &beta, sv.data(), wvec.data(), prod.data());
        const auto length = [](const std::vector<double>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
        EXPECT_NEAR(length(d), length(start), 1e-14);

        const UpdateVectors expected = vectorsForStep(s, kopt, d);
        for (size_t i = 0; i < w.size(); ++i) {
            EXPECT_NEAR(w[i], expected.w[i], 1e-13) << i;
            EXPECT_NEAR(vlag[i], expected.vlag[i], 1e-12) << i;
        }
        EXPECT_NEAR(beta, expected.beta, 1e-12);

        const double alpha = s.inverse()[knew - 1][knew - 1];
        const UpdateVectors before = vectorsForStep(s, kopt, start);
        const double tauBefore = before.vlag[knew - 1], tauAfter = expected.vlag[knew - 1];
        EXPECT_GE(std::fabs(alpha * expected.beta + tauAfter * tauAfter),
                  std::fabs(alpha * before.beta + tauBefore * tauBefore));
    }
}

}  // namespace
