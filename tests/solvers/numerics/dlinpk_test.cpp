// The LU routines against LAPACK's dgetrf/dgbtrf as an oracle (same pivots,
// U to rounding, L as the negated multipliers; LINPACK reports the last
// zero pivot, LAPACK the first), and the band routines against the dense
// ones on the same matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "solvers/numerics/dlinpk.h"

extern "C" {
// Fortran interface: every argument goes by address, and the pivot indices that come back count
// from 1.
void dgetrf_(const fortran_integer* m, const fortran_integer* n, double* a, const fortran_integer* lda,
             fortran_integer* ipiv, fortran_integer* info);
void dgbtrf_(const fortran_integer* m, const fortran_integer* n, const fortran_integer* kl, const fortran_integer* ku,
             double* ab, const fortran_integer* ldab, fortran_integer* ipiv, fortran_integer* info);
}

namespace {
using Matrix = std::vector<double>;  // column-major

// Indices count from 1 as in the Fortran routines, and columns are contiguous: with n = 4, (2, 1)
// is a[1] and (1, 2) is a[4].
struct Dense {
    fortran_integer n;
    Matrix a;
    double& operator()(int i, int j) { return a[(j - 1) * n + (i - 1)]; }
    double operator()(int i, int j) const { return a[(j - 1) * n + (i - 1)]; }
};

// The seed is fixed by the caller, so a failing size fails again with the same matrix.
Dense randomDense(fortran_integer n, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Dense m{n, Matrix(n * n)};
    for (double& x : m.a) x = value(generator);
    return m;
}

// A band matrix (entries outside the band zero), dense and in band storage
// with leading dimension 2*ML+MU+1 (fill-in rows left as garbage).
struct Band {
    fortran_integer n, ml, mu, lda;
    Dense dense;
    Matrix abd;
};

Band randomBand(fortran_integer n, fortran_integer ml, fortran_integer mu, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Band b{n, ml, mu, 2 * ml + mu + 1, Dense{n, Matrix(n * n, 0.0)}, {}};
    // The filler also stays in the corners of the band array that match no matrix entry. A routine
    // that used such a cell as data would give results visibly off from the oracle.
    b.abd.assign(b.lda * n, 12345.0);
    // Band row of the diagonal, so entry (i, j) sits in row i - j + m. With ML = 2 and MU = 3, m
    // is 6 and there are 8 rows: (3, 1) lands in row 8 and (1, 4) in row 3, while rows 1 and 2 are
    // kept for fill-in.
    const fortran_integer m = ml + mu + 1;
    for (int j = 1; j <= n; ++j) {
        for (int i = std::max(1, j - mu); i <= std::min<int>(n, j + ml); ++i) {
            // One draw feeds both storages, so the dense and the band routines factor the
            // identical matrix.
            const double x = value(generator);
            b.dense(i, j) = x;
            b.abd[(j - 1) * b.lda + (i - j + m - 1)] = x;
        }
    }
    return b;
}

double maxAbs(const Matrix& a) {
    double m = 0.0;
    for (double x : a) m = std::max(m, std::fabs(x));
    return m;
}

// The matrix is overwritten by its factors, U on and above the diagonal and the multipliers below.
// The info value is 0, or the 1-based index of a zero pivot.
struct Factors {
    Matrix a;
    std::vector<fortran_integer> ipvt;
    fortran_integer info;
};

// Takes a copy because dgefa_ wants non-const pointers and factors in place. Starting info at -1
// shows that the routine sets it.
Factors linpackDense(Dense m) {
    Factors f{m.a, std::vector<fortran_integer>(m.n), -1};
    dgefa_(f.a.data(), &m.n, &m.n, f.ipvt.data(), &f.info);
    return f;
}

Factors lapackDense(Dense m) {
    Factors f{m.a, std::vector<fortran_integer>(m.n), -1};
    dgetrf_(&m.n, &m.n, f.a.data(), &m.n, f.ipvt.data(), &f.info);
    return f;
}

// LINPACK leaves the multipliers of column j in the rows they had at step
// j; LAPACK applies the later interchanges to them too.
Matrix linpackLowerInLapackOrder(const Factors& f, fortran_integer n) {
    Matrix lower(n * n, 0.0);
    // Column n has no entries below the diagonal, so it is left out and stays zero.
    for (int j = 1; j < n; ++j) {
        std::vector<double> column(n + 1, 0.0);
        for (int i = j + 1; i <= n; ++i) column[i] = -f.a[(j - 1) * n + (i - 1)];
        // A pivot row is never above its own step, so the swaps stay below the diagonal of column
        // j. With pivots {3, 2, 4, 4}, multipliers 0.5, 0.25, 0.5 in rows 2 to 4 of column 1
        // become 0.5, 0.5, 0.25, since step 3 exchanges rows 3 and 4.
        for (int k = j + 1; k < n; ++k) std::swap(column[k], column[f.ipvt[k - 1]]);
        for (int i = j + 1; i <= n; ++i) lower[(j - 1) * n + (i - 1)] = column[i];
    }
    return lower;
}

class DenseLu : public ::testing::TestWithParam<int> {};

TEST_P(DenseLu, MatchesLapackPivotsAndFactors) {
    const fortran_integer n = GetParam();
    const Dense a = randomDense(n, 17 + n);
    const Factors ours = linpackDense(a), oracle = lapackDense(a);
    ASSERT_EQ(ours.info, 0);
    ASSERT_EQ(oracle.info, 0);
    EXPECT_EQ(ours.ipvt, oracle.ipvt);
    // The last step has a single candidate row, so its pivot index is n itself.
    EXPECT_EQ(ours.ipvt[n - 1], n);

    // Rounding errors in elimination grow with the size and with the largest entry, so the bound
    // scales with both. 2.2e-16 is about the double precision epsilon.
    const double scale = 64 * 2.2e-16 * n * maxAbs(oracle.a);
    const Matrix lower = linpackLowerInLapackOrder(ours, n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
            const double expected = oracle.a[(j - 1) * n + (i - 1)];
            // U is stored alike by both libraries and compared directly. Only the part below the
            // diagonal needs the reordered, sign-changed copy.
            const double actual = i <= j ? ours.a[(j - 1) * n + (i - 1)] : lower[(j - 1) * n + (i - 1)];
            EXPECT_NEAR(actual, expected, scale) << "(" << i << ", " << j << ")";
        }
    }
}

TEST_P(DenseLu, SolvesTheSystemAndItsTranspose) {
    const fortran_integer n = GetParam();
    const Dense a = randomDense(n, 99 + n);
    Factors f = linpackDense(a);
    ASSERT_EQ(f.info, 0);
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) x[i] = 1.0 + i;
    for (fortran_integer job : {0, 1}) {
        std::vector<double> b(n, 0.0);
        for (int i = 1; i <= n; ++i) {
            // The right-hand side is built from the known solution 1, 2, ..., n, using the matrix
            // for JOB 0 and its transpose for JOB 1.
            for (int j = 1; j <= n; ++j) b[i - 1] += (job == 0 ? a(i, j) : a(j, i)) * x[j - 1];
        }
        // The solution replaces b in place, while the same factors serve both jobs. The casts are
        // needed because dgesl_ takes non-const pointers.
        dgesl_(f.a.data(), const_cast<fortran_integer*>(&n), const_cast<fortran_integer*>(&n), f.ipvt.data(),
               b.data(), &job);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-10) << "JOB " << job << " x(" << i + 1 << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DenseLu, ::testing::Values(1, 2, 5, 12),
                         [](const ::testing::TestParamInfo<int>& info) { return "N" + std::to_string(info.param); });

TEST(DenseLuPivots, ZeroPivotsAreReportedLastWhereLapackReportsFirst) {
    // Column 2 is half of column 1 and column 4 equals column 3, with
    // power-of-two pivots: both zero pivots come out exactly.
    Dense a{4, {1, 2, 4, 2, 0.5, 1, 2, 1, 2, 5, 4, 4, 2, 5, 4, 4}};
    const Factors ours = linpackDense(a), oracle = lapackDense(a);
    // After step 1 column 2 is zero from row 2 down, so step 2 eliminates nothing. Column 3 then
    // pivots on 2 in row 4, and its twin column 4 ends with 1 - 0.5 * 2 = 0. Pivots 2 and 4 are
    // zero, and LINPACK keeps the later index.
    EXPECT_EQ(ours.info, 4);
    EXPECT_EQ(oracle.info, 2);
    EXPECT_EQ(ours.ipvt, oracle.ipvt);
    EXPECT_EQ(ours.ipvt, std::vector<fortran_integer>({3, 2, 4, 4}));

    // With one row there is no elimination step, so only the check of the last pivot can report
    // the zero.
    Dense zero{1, {0.0}};
    const Factors single = linpackDense(zero);
    EXPECT_EQ(single.info, 1);
    EXPECT_EQ(single.ipvt[0], 1);
}

TEST(DenseLuPivots, TiesTakeTheTopmostCandidate) {
    Dense a{2, {1.0, -1.0, 2.0, 3.0}};
    // 1 and -1 have equal magnitude, and row 1 wins, so no interchange happens.
    const Factors f = linpackDense(a);
    EXPECT_EQ(f.ipvt, std::vector<fortran_integer>({1, 2}));
    EXPECT_EQ(f.a[1], 1.0);  // the negated multiplier -(-1/1)
    EXPECT_EQ(f.a[3], 5.0);  // 3 - (-1)*2
}

Factors linpackBand(const Band& b) {
    Factors f{b.abd, std::vector<fortran_integer>(b.n), -1};
    // The copy supplies non-const dimensions for dgbfa_ and leaves the caller's matrix as it was.
    Band copy = b;
    dgbfa_(f.a.data(), &copy.lda, &copy.n, &copy.ml, &copy.mu, f.ipvt.data(), &f.info);
    return f;
}

Factors lapackBand(const Band& b) {
    Factors f{b.abd, std::vector<fortran_integer>(b.n), -1};
    dgbtrf_(&b.n, &b.n, &b.ml, &b.mu, f.a.data(), &b.lda, f.ipvt.data(), &f.info);
    return f;
}

struct BandShape {
    fortran_integer n, ml, mu;
};

void PrintTo(const BandShape& b, std::ostream* os) { *os << "N " << b.n << " ML " << b.ml << " MU " << b.mu; }

class BandLu : public ::testing::TestWithParam<BandShape> {};

TEST_P(BandLu, MatchesLapackAndTheDenseFactorization) {
    const BandShape shape = GetParam();
    const Band b = randomBand(shape.n, shape.ml, shape.mu, 5 + shape.ml * 7 + shape.mu);
    const Factors ours = linpackBand(b), oracle = lapackBand(b), dense = linpackDense(b.dense);
    ASSERT_EQ(ours.info, 0);
    ASSERT_EQ(oracle.info, 0);
    EXPECT_EQ(ours.ipvt, oracle.ipvt);
    // Entries below the band are zero and cannot win a pivot search, so both routines choose the
    // same rows.
    EXPECT_EQ(ours.ipvt, dense.ipvt);

    const fortran_integer m = b.ml + b.mu + 1;
    const double scale = 64 * 2.2e-16 * b.n * maxAbs(oracle.a);
    for (int j = 1; j <= b.n; ++j) {
        // U: band rows 1..M, the diagonal in row M.
        for (int r = 1; r <= m; ++r) {
            // Row interchanges widen U to ML + MU superdiagonals, which is why the fill-in rows
            // are compared too. Band row 1 holds i = j - ML - MU.
            const int i = j + r - m;
            // Near the left edge these cells lie above row 1 of the matrix and hold only filler.
            if (i < 1) continue;
            const double actual = ours.a[(j - 1) * b.lda + (r - 1)];
            EXPECT_NEAR(actual, oracle.a[(j - 1) * b.lda + (r - 1)], scale) << "U(" << i << ", " << j << ")";
            EXPECT_NEAR(actual, dense.a[(j - 1) * b.n + (i - 1)], scale) << "dense U(" << i << ", " << j << ")";
        }
        // Multipliers: rows M+1..M+ML, negated against LAPACK's.
        for (int r = m + 1; r <= m + b.ml; ++r) {
            const int i = j + r - m;
            if (i > b.n) continue;
            const double actual = ours.a[(j - 1) * b.lda + (r - 1)];
            // No reordering is needed here: dgbtrf, unlike dgetrf, leaves the multipliers in the
            // rows they had at their own step, so only the sign differs.
            EXPECT_NEAR(actual, -oracle.a[(j - 1) * b.lda + (r - 1)], scale) << "L(" << i << ", " << j << ")";
            EXPECT_NEAR(actual, dense.a[(j - 1) * b.n + (i - 1)], scale) << "dense L(" << i << ", " << j << ")";
        }
    }
}

TEST_P(BandLu, SolvesLikeTheDenseRoutines) {
    const BandShape shape = GetParam();
    Band b = randomBand(shape.n, shape.ml, shape.mu, 41 + shape.ml + 3 * shape.mu);
    Factors band = linpackBand(b), dense = linpackDense(b.dense);
    for (fortran_integer job : {0, 1}) {
        std::vector<double> x(b.n), y(b.n);
        // Both solvers get the same right-hand side and are compared with each other, not with a
        // known solution.
        for (int i = 0; i < b.n; ++i) x[i] = y[i] = std::cos(1.0 + i);
        dgbsl_(band.a.data(), &b.lda, &b.n, &b.ml, &b.mu, band.ipvt.data(), x.data(), &job);
        dgesl_(dense.a.data(), &b.n, &b.n, dense.ipvt.data(), y.data(), &job);
        for (int i = 0; i < b.n; ++i) EXPECT_NEAR(x[i], y[i], 1e-11 * (1.0 + std::fabs(y[i]))) << "JOB " << job;
    }
}

// The shapes cover a diagonal matrix, a band on one side only, equal and unequal widths, a single
// entry, and a band so wide that it fills the whole 3 by 3 matrix.
INSTANTIATE_TEST_SUITE_P(Shapes, BandLu,
                         ::testing::Values(BandShape{9, 0, 0}, BandShape{9, 0, 2}, BandShape{9, 2, 0},
                                           BandShape{9, 1, 1}, BandShape{9, 2, 3}, BandShape{1, 0, 0},
                                           BandShape{3, 2, 2}),
                         [](const ::testing::TestParamInfo<BandShape>& info) {
                             const BandShape& b = info.param;
                             return "N" + std::to_string(b.n) + "_ML" + std::to_string(b.ml) + "_MU" +
                                    std::to_string(b.mu);
                         });

TEST(BandLuPivots, ZeroPivotsAreReportedLastWhereLapackReportsFirst) {
    // Tridiagonal; column 1 and column 3 are zero from the diagonal down,
    // and the last pivot is zero.
    Band b{4, 1, 1, 4, Dense{4, Matrix(16, 0.0)}, Matrix(16, 7.0)};
    b.dense(1, 2) = 1.0;
    b.dense(2, 2) = 2.0;
    b.dense(3, 4) = 3.0;
    for (int j = 1; j <= 4; ++j) {
        // ML = MU = 1 puts the diagonal in band row 3, hence the zero-based offset i - j + 2. Row
        // 1, the fill-in row, keeps its 7.0.
        for (int i = std::max(1, j - 1); i <= std::min(4, j + 1); ++i) b.abd[(j - 1) * 4 + (i - j + 2)] = b.dense(i, j);
    }
    const Factors ours = linpackBand(b), oracle = lapackBand(b), dense = linpackDense(b.dense);
    // Pivots 1, 3 and 4 are zero and pivot 2 is 2. LINPACK reports the last of the three, LAPACK
    // the first.
    EXPECT_EQ(ours.info, 4);
    EXPECT_EQ(dense.info, 4);
    EXPECT_EQ(oracle.info, 1);
    EXPECT_EQ(ours.ipvt, oracle.ipvt);
    EXPECT_EQ(ours.ipvt, dense.ipvt);
}
}  // namespace
