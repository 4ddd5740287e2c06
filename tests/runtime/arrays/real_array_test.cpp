// What only the real array family does: wrapping existing elements, casts,
// assignment into plain memory with the rewrite of the caller's 'W'
// entries, linspace, sign-bit negation, promotion by added dimensions,
// and the matrix print.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/arrays/integer_array.h"
#include "runtime/arrays/real_array.h"
#include "tests/fixtures/assertion_pattern.h"
#include "tests/runtime/arrays/array_cases.h"

namespace {

using RealArray = ArrayCase;
using V = std::vector<double>;

// Runs the real array operations on small arrays whose results can be worked out by hand. Inputs
// are built with reals, ints and makeSpec, and results are read back through elementsOf and
// shapeOf or straight from data. Where an operation takes pool memory, poolUseOf measures how
// much. Element and matrix positions passed to the put functions count from 0, while index specs
// and calculatePositioninArray count from 1. The death tests at the end cover the checks that stop
// a call with unsuitable arguments.
TEST_F(RealArray, CastsCopiesAndPlainMemory) {
    integer_array_s counts = ints({2, 2}, {1, -2, 3, 4});
    base_array_s cast;
    const PoolUse use = poolUseOf([&] { cast_real_array(&cast, &counts); });
    // The first figure matches the four elements and the last the two dimension sizes of the new
    // array.
    EXPECT_EQ(use, (PoolUse{4, 0, 2}));
    EXPECT_EQ(shapeOf(cast), (std::vector<int>{2, 2}));
    EXPECT_EQ(elementsOf(cast), (V{1, -2, 3, 4}));

    double plain[4] = {};
    copy_real_array_data_mem(&cast, plain);
    EXPECT_EQ(V(plain, plain + 4), (V{1, -2, 3, 4}));
    base_array_s ones = reals({2, 2}, {1, 1, 1, 1});
    // Element by element, cast minus ones: 1-1, -2-1, 3-1 and 4-1. The result replaces what the
    // copy above left in plain.
    sub_real_array_data_mem(&cast, &ones, plain);
    EXPECT_EQ(V(plain, plain + 4), (V{0, -3, 2, 3}));

    base_array_s a = reals({3}, {1, 2, 4});
    put_real_element(9, 1, &a);
    EXPECT_EQ(elementsOf(a), (V{1, 9, 4}));
    base_array_s m = reals({2, 3}, {});
    // Row 1, column 2 of a matrix with three columns is stored at 1 * 3 + 2 = 5, row after row.
    put_real_matrix_element(5, 1, 2, &m);
    EXPECT_EQ(m.data[5], 5.0);
    base_array_s half;
    div_alloc_real_array_scalar(&a, 2, &half);
    EXPECT_EQ(elementsOf(half), (V{0.5, 4.5, 2}));
}

TEST_F(RealArray, AssignmentIntoPlainMemoryRewritesTheWholeEntries) {
    double dest[12] = {};
    base_array_s source = reals({2, 4}, {1, 2, 3, 4, 5, 6, 7, 8});
    index_spec_s spec = makeSpec({{'A', {3, 1}}, {'W', {}}});
    const memory_state_s before = get_memory_state();
    // The destination is 3 x 4. Source row 1 goes to row 3, offset 8, and source row 2 to row 1,
    // offset 0. Row 2 is not listed, so it keeps its zeros.
    indexed_assign_modelica_real_array(&source, dest, &spec, 2, 3, 4);
    EXPECT_EQ(V(dest, dest + 12), (V{5, 6, 7, 8, 0, 0, 0, 0, 1, 2, 3, 4}));
    const memory_state_s after = get_memory_state();
    EXPECT_EQ(after.size_buffer_ptr, before.size_buffer_ptr);
    // The caller's 'W' entry now lists 1 .. 4 in memory given back to the pool.
    EXPECT_EQ(spec.dim_size[1], 4);
    ASSERT_NE(spec.index[1], nullptr);
    EXPECT_EQ(V(spec.index[1], spec.index[1] + 4), (V{1, 2, 3, 4}));
    // A request for zero entries gives the pool's current position. The list lies at or beyond it,
    // so a later size allocation may overwrite it, and the caller must not rely on it for long.
    EXPECT_GE(spec.index[1], size_alloc(0));

    double column[6] = {};
    base_array_s three = reals({3}, {7, 8, 9});
    index_spec_s single = makeSpec({{'W', {}}, {'S', {2}}});
    // All three rows of column 2 in a 3 x 2 matrix are written, which are offsets 1, 3 and 5. The
    // scalar entry takes up no dimension of the source, so a vector fits.
    indexed_assign_modelica_real_array(&three, column, &single, 2, 3, 2);
    EXPECT_EQ(V(column, column + 6), (V{0, 7, 0, 8, 0, 9}));

    const int indexes[] = {2, 3};
    const int sizes[] = {3, 4};
    // Indexes start at 1: (2-1) * 4 + (3-1) = 6.
    EXPECT_EQ(calculatePositioninArray(2, indexes, sizes, dest), dest + 6);
    index_spec_s lists = makeSpec({{'A', {3, 1}}, {'A', {1, 2, 3, 4}}});
    const int positions[] = {0, 2};  // indexes 3 and 3; the spec's sizes 2, 4 are the strides
    EXPECT_EQ(calc_modelica_real_index_spec(2, positions, dest, &lists), dest + 2 * 4 + 2);
}

TEST_F(RealArray, LinspaceAndRangeWithFractionalSteps) {
    base_array_s grid = reals({5}, {});
    // The step is (1 - 0) / (5 - 1) = 0.25, so both ends are included. The divisor n - 1 is why a
    // single element is refused in the death test.
    linspace_real_array(0, 1, 5, &grid);
    EXPECT_EQ(elementsOf(grid), (V{0, 0.25, 0.5, 0.75, 1}));
    base_array_s r;
    // The length comes from the range: (2 - 1) / 0.5 + 1 = 3 elements.
    range_alloc_real_array(1, 2, 0.5, &r);
    EXPECT_EQ(elementsOf(r), (V{1, 1.5, 2}));
    base_array_s down = reals({3}, {});
    // The destination's three elements set the count, giving 1, 1 - 0.25 and 1 - 0.5.
    range_real_array(1, 99, -0.25, &down);  // the stop is not used
    EXPECT_EQ(elementsOf(down), (V{1, 0.75, 0.5}));
}

TEST_F(RealArray, NegationFlipsTheSignBit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    base_array_s a = reals({4}, {0.0, -2.5, nan, 1e300});
    negate_real_array(&a);
    // Since -0.0 equals 0.0, the equality check below can't show that the sign changed. Only
    // signbit can.
    EXPECT_TRUE(std::signbit(a.data[0]));
    EXPECT_EQ(a.data[0], 0.0);
    EXPECT_EQ(a.data[1], 2.5);
    EXPECT_TRUE(std::isnan(a.data[2]));
    EXPECT_TRUE(std::signbit(a.data[2]));
    EXPECT_EQ(a.data[3], -1e300);
    usub_real_array(&a);
    EXPECT_FALSE(std::signbit(a.data[0]));
    EXPECT_FALSE(std::signbit(a.data[2]));
}

TEST_F(RealArray, TheFirstOfEqualExtremesWins) {
    // The two zeros compare equal, so neither is greater or smaller than the other, and the sign
    // bit tells which one was returned.
    base_array_s zeros = reals({2}, {-0.0, 0.0});
    EXPECT_TRUE(std::signbit(max_real_array(&zeros)));
    EXPECT_TRUE(std::signbit(min_real_array(&zeros)));
}

TEST_F(RealArray, PromotionAddsDimensionsAndSharesTheElements) {
    base_array_s a = reals({3}, {1, 2, 3});
    base_array_s p;
    // The second argument counts the dimensions to add, not the final number: 1 + 3 = 4. The added
    // sizes are all 1, so the element count stays the same and the data can be shared.
    promote_real_array(&a, 3, &p);
    EXPECT_EQ(shapeOf(p), (std::vector<int>{3, 1, 1, 1}));
    EXPECT_EQ(p.data, a.data);
    promote_alloc_real_array(&a, 1, &p);
    EXPECT_EQ(shapeOf(p), (std::vector<int>{3, 1}));

    base_array_s s;
    const PoolUse use = poolUseOf([&] { promote_scalar_real_array(2.5, 2, &s); });
    EXPECT_EQ(use, (PoolUse{1, 0, 2}));
    EXPECT_EQ(shapeOf(s), (std::vector<int>{1, 1}));
    EXPECT_EQ(s.data[0], 2.5);

    base_array_s m = reals({2, 2}, {});
    // The 2 x 2 destination is reshaped to 1 x 1, so its earlier sizes don't matter.
    matrix_real_scalar(4.5, &m);
    EXPECT_EQ(shapeOf(m), (std::vector<int>{1, 1}));
    EXPECT_EQ(m.data[0], 4.5);
    vector_real_scalar(-1, &m);
    EXPECT_EQ(m.data[0], -1.0);
}

TEST_F(RealArray, ScalarListsFillOrBuildVectors) {
    base_array_s v = reals({3}, {});
    array_scalar_real_array(&v, 3, 1.5, -2.0, 3.25);
    EXPECT_EQ(elementsOf(v), (V{1.5, -2.0, 3.25}));
    base_array_s w;
    const PoolUse use = poolUseOf([&] { array_alloc_scalar_real_array(&w, 2, 7.0, 8.0); });
    EXPECT_EQ(use, (PoolUse{2, 0, 1}));
    EXPECT_EQ(elementsOf(w), (V{7, 8}));
}

TEST_F(RealArray, PrintsMatricesWithTheirSize) {
    base_array_s m = reals({2, 2}, {1, -0.5, 1e-7, 250});
    // A tab follows each element, the last of a row included.
    EXPECT_EQ(printed([&] { print_real_matrix(&m); }),
              "2 X 2 matrix:\n1.000000e+00\t-5.000000e-01\t\n1.000000e-07\t2.500000e+02\t\n");
    base_array_s v = reals({3}, {});
    EXPECT_EQ(printed([&] { print_real_matrix(&v); }), "array with 1 dimensions\n");
}

using RealArrayDeathTest = RealArray;

TEST_F(RealArrayDeathTest, ChecksOfTheRealOnlyOperations) {
    base_array_s v = reals({3}, {});
    base_array_s m = reals({2, 2}, {});
    EXPECT_DEATH(array_scalar_real_array(&v, 2, 1.0, 2.0), quoted("dest->dim_size[0] == n"));
    // The first size of m is 2 and matches the count, so the number of dimensions is what fails
    // here.
    EXPECT_DEATH(array_scalar_real_array(&m, 2, 1.0, 2.0), quoted("dest->ndims == 1"));
    EXPECT_DEATH(linspace_real_array(0, 1, 1, &v), quoted("n != 1"));
    EXPECT_DEATH(range_real_array(0, 1, 0, &v), quoted("step != 0"));
    // This copies the struct only, so clearing its dim_size pointer leaves v usable for the checks
    // below.
    base_array_s broken = v;
    broken.dim_size = nullptr;
    EXPECT_DEATH(negate_real_array(&broken), quoted("base_array_ok(a)"));
    EXPECT_DEATH(free_real_array_data(&broken), quoted("base_array_ok(a)"));
    double dest[4];
    index_spec_s spec = makeSpec({{'W', {}}});
    EXPECT_DEATH(indexed_assign_modelica_real_array(&broken, dest, &spec, 1, 4), quoted("base_array_ok(source)"));
    spec.dim_size[0] = 2;
    EXPECT_DEATH(indexed_assign_modelica_real_array(&v, dest, &spec, 1, 4), quoted("index_spec_ok(dest_spec)"));
    const int positions[] = {0};
    EXPECT_DEATH(calc_modelica_real_index_spec(2, positions, dest, &spec), quoted("index_spec_ok(spec)"));
    // With size 1 the spec is accepted again, and the call fails on asking for two dimensions from
    // a spec with one entry.
    spec.dim_size[0] = 1;
    EXPECT_DEATH(calc_modelica_real_index_spec(2, positions, dest, &spec), quoted("(ndims == spec->ndims)"));
}

}  // namespace
