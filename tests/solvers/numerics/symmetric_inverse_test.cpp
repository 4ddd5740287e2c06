// syminv_ and chola_ on positive definite, singular and indefinite packed
// matrices, against products with the matrix itself.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solvers/numerics/nelmead.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// Packed lower triangle, row by row, of a symmetric dense matrix.
std::vector<double> pack(const Dense& a) {
    std::vector<double> packed;
    // Element (i, j) with j <= i lands at i(i + 1)/2 + j, so {{1, 2}, {2, 1}} packs to 1, 2, 1.
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j <= i; ++j) packed.push_back(a[i][j]);
    return packed;
}

Dense unpackSymmetric(const std::vector<double>& packed, size_t n) {
    Dense a(n, std::vector<double>(n));
    size_t k = 0;
    // Reads in the order pack wrote, putting each element on both sides of the diagonal.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j) a[i][j] = a[j][i] = packed[k++];
    return a;
}

Dense unpackLower(const std::vector<double>& packed, size_t n) {
    // The zeros above the diagonal stay, as needed for a triangular factor.
    Dense a(n, std::vector<double>(n, 0.0));
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j <= i; ++j) a[i][j] = packed[k++];
    return a;
}

Dense multiply(const Dense& a, const Dense& b) {
    Dense c(a.size(), std::vector<double>(a.size(), 0.0));
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a.size(); ++j)
            for (size_t k = 0; k < a.size(); ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}

Dense transpose(const Dense& a) {
    Dense t = a;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a.size(); ++j) t[i][j] = a[j][i];
    return t;
}

void expectNear(const Dense& a, const Dense& b, double tolerance) {
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[i][j], b[i][j], tolerance) << i << ", " << j;
}

Dense identity(size_t n) {
    Dense a(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) a[i][i] = 1.0;
    return a;
}

struct Inversion {
    std::vector<double> c;
    // -1 is none of the values the tests expect, so a field that syminv_ leaves alone shows up.
    fortran_integer nullty = -1, ifault = -1;
    double rmax = 0.0;
};

Inversion invert(const Dense& a) {
    std::vector<double> packed = pack(a), w(a.size());
    Inversion r;
    r.c.assign(packed.size(), 0.0);
    fortran_integer n = static_cast<fortran_integer>(a.size());
    syminv_(packed.data(), &n, r.c.data(), w.data(), &r.nullty, &r.ifault, &r.rmax);
    return r;
}

// Each diagonal element exceeds the sum of the absolute values beside it (4 > 1.5, 3 > 1.3, 2 > 1,
// 1 > 0.4), which makes this symmetric matrix positive definite.
const Dense POSITIVE_DEFINITE = {{4, 1, 0.5, 0}, {1, 3, 0.2, 0.1}, {0.5, 0.2, 2, -0.3}, {0, 0.1, -0.3, 1}};

TEST(Syminv, InvertsAPositiveDefiniteMatrix) {
    const Inversion r = invert(POSITIVE_DEFINITE);
    EXPECT_EQ(r.ifault, 0);
    EXPECT_EQ(r.nullty, 0);
    expectNear(multiply(POSITIVE_DEFINITE, unpackSymmetric(r.c, 4)), identity(4), 1e-14);
    // rmax starts at 0 in invert, so a positive value has to come from the routine.
    EXPECT_GT(r.rmax, 0.0);
    EXPECT_LT(r.rmax, 1e-14);
}

TEST(Syminv, WorksInPlace) {
    std::vector<double> packed = pack(POSITIVE_DEFINITE), w(4);
    fortran_integer n = 4, nullty = -1, ifault = -1;
    double rmax = 0.0;
    // Input and output are the same array here, so the product is checked against the constant.
    syminv_(packed.data(), &n, packed.data(), w.data(), &nullty, &ifault, &rmax);
    EXPECT_EQ(ifault, 0);
    expectNear(multiply(POSITIVE_DEFINITE, unpackSymmetric(packed, 4)), identity(4), 1e-14);
}

// Rank 2 in three dimensions: a generalized inverse (A C A = A) whose row
// and column of the zero pivot are zero.
TEST(Syminv, SingularMatrixGetsAGeneralizedInverse) {
    const Dense a = {{1, 2, 1}, {2, 4, 2}, {1, 2, 2}};  // row 2 = 2 * row 1
    const Inversion r = invert(a);
    EXPECT_EQ(r.ifault, 0);
    // The second pivot is 4 - 2 * 2 / 1 = 0 and adds one to the nullity; the third is 2 - 1 = 1.
    EXPECT_EQ(r.nullty, 1);
    const Dense c = unpackSymmetric(r.c, 3);
    expectNear(multiply(multiply(a, c), a), a, 1e-12);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c[1][i], 0.0);
}

TEST(Syminv, RefusesIndefiniteMatricesAndEmptyOrders) {
    // The pivots fail in different ways: 1 - 2 * 2 = -3 at the second, -1 at the first, a zero
    // first pivot with a nonzero element below it, and 1 - 3 * 3 = -8 only at the third.
    for (const Dense& a : {Dense{{1, 2}, {2, 1}}, Dense{{-1}}, Dense{{0, 1}, {1, 0}}, Dense{{2, 0, 0}, {0, 1, 3}, {0, 3, 1}}}) {
        EXPECT_EQ(invert(a).ifault, 2);
    }
    // The arrays hold one element so that the pointers are valid even for order 0.
    std::vector<double> a(1, 1.0), c(1), w(1);
    fortran_integer n = 0, nullty = -1, ifault = -1;
    double rmax = 0.0;
    syminv_(a.data(), &n, c.data(), w.data(), &nullty, &ifault, &rmax);
    EXPECT_EQ(ifault, 1);
}

TEST(Chola, FactorReproducesTheMatrix) {
    std::vector<double> packed = pack(POSITIVE_DEFINITE), u(packed.size()), r(4);
    fortran_integer n = 4, nullty = -1, ifault = -1;
    double rmax = 0.0;
    chola_(packed.data(), &n, u.data(), &nullty, &ifault, &rmax, r.data());
    EXPECT_EQ(ifault, 0);
    EXPECT_EQ(nullty, 0);
    const Dense lower = unpackLower(u, 4);
    // A product L L^T stays the same if a column of L changes sign, so the sign of the diagonal
    // needs its own check.
    for (size_t i = 0; i < 4; ++i) EXPECT_GT(lower[i][i], 0.0);
    expectNear(multiply(lower, transpose(lower)), POSITIVE_DEFINITE, 1e-14);
    // The unit roundoff of doubles bounds the first diagonal element.
    EXPECT_EQ(r[0], std::ldexp(1.0, -52));
}

}  // namespace
