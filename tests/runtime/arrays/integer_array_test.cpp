// Where the integer array family differs from the real one: truncation of
// values taken from doubles, integer division, results as doubles beyond
// the int range, element access without plain-memory forms, assignment
// into doubles, promotion to a total number of dimensions, and printing.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "runtime/arrays/integer_array.h"
#include "tests/fixtures/assertion_pattern.h"
#include "tests/runtime/arrays/array_cases.h"

namespace {

using IntegerArray = ArrayCase;
using I = std::vector<int>;
using D = std::vector<double>;

TEST_F(IntegerArray, ValuesFromDoublesAreTruncatedTowardZero) {
    const double values[] = {1.9, -1.9, 2.5, 3.0, 0.4, -0.4};
    integer_array_s a;
    // Doubles cannot be wrapped as integer elements, so six converted copies are taken from the
    // integer buffer, besides two sizes.
    const PoolUse use = poolUseOf([&] { integer_array_create(&a, values, 2, 2, 3); });
    EXPECT_EQ(use, (PoolUse{0, 6, 2}));
    EXPECT_EQ(shapeOf(a), (I{2, 3}));
    // Flooring would turn -1.9 into -2 and rounding would turn 1.9 into 2; only cutting off the
    // fraction gives both 1 and -1.
    EXPECT_EQ(elementsOf(a), (I{1, -1, 2, 3, 0, 0}));

    integer_array_s grid = ints({4}, {});
    // The inner points are 3.33 and 6.67, cut to 3 and 6, while both end points are kept exactly.
    linspace_integer_array(0, 10, 4, &grid);
    EXPECT_EQ(elementsOf(grid), (I{0, 3, 6, 10}));
    // The falling range separates truncation from flooring: -6.67 becomes -6, not -7.
    linspace_integer_array(0, -10, 4, &grid);
    EXPECT_EQ(elementsOf(grid), (I{0, -3, -6, -10}));

    integer_array_s m = ints({2, 2}, {});
    // The destination starts as 2 by 2 and comes back as 1 by 1, so the call sets the shape as
    // well as the element.
    matrix_integer_scalar(-3.9, &m);
    EXPECT_EQ(shapeOf(m), (I{1, 1}));
    EXPECT_EQ(m.data[0], -3);
    vector_integer_scalar(3.9, &m);
    EXPECT_EQ(m.data[0], 3);
    integer_array_s s;
    // The 2 is the number of dimensions of the result, each of size 1.
    promote_scalar_integer_array(-2.7, 2, &s);
    EXPECT_EQ(shapeOf(s), (I{1, 1}));
    EXPECT_EQ(s.data[0], -2);
}

TEST_F(IntegerArray, DivisionTruncatesAndResultsAreDoubles) {
    integer_array_s a = ints({4}, {-7, 7, 5, -1});
    integer_array_s q;
    // C++ integer division drops the fraction, so -7/2 gives -3 and -1/2 gives 0. The quotients go
    // to q and a keeps its values, which the negation at the end relies on.
    div_alloc_integer_array_scalar(&a, 2, &q);
    EXPECT_EQ(elementsOf(q), (I{-3, 3, 2, 0}));

    integer_array_s big = ints({2}, {INT_MAX, INT_MAX});
    // The sum is twice INT_MAX, which an int cannot hold but a double represents exactly, so
    // comparing with EXPECT_EQ is sound.
    EXPECT_EQ(sum_integer_array(&big), 2.0 * INT_MAX);
    EXPECT_EQ(max_integer_array(&big), static_cast<double>(INT_MAX));
    // 65536*65536 is 2 to the power 32, beyond the int range, so the running product has to be a
    // double too.
    integer_array_s factors = ints({2}, {65536, 65536});
    EXPECT_EQ(product_integer_array(&factors), 4294967296.0);
    // 46000*46000 is 2116000000, just below INT_MAX, while the sum of two such products,
    // 4232000000, is above it. Only the summation needs the wider range.
    integer_array_s x = ints({2}, {46000, 46000});
    EXPECT_EQ(mul_integer_scalar_product(&x, &x), 2.0 * 46000.0 * 46000.0);  // each product fits an int
    integer_array_s one = ints({}, {-5});
    EXPECT_EQ(scalar_integer_array(&one), -5.0);

    negate_integer_array(&a);
    EXPECT_EQ(elementsOf(a), (I{7, -7, -5, 1}));
}

TEST_F(IntegerArray, ElementAccessInOneToFourDimensions) {
    integer_array_s a = ints({2, 3, 4}, {});
    // Each value equals its own position, so the expected results below are plain flat positions.
    for (int i = 0; i < 24; ++i) a.data[i] = i;
    // The one-index getter takes a flat position and works on an array of three dimensions as
    // well.
    EXPECT_EQ(integer_get(&a, 5), 5);
    // The position is (1*3 + 2)*4 + 3 = 23, the last element.
    EXPECT_EQ(integer_get_3D(&a, 1, 2, 3), 23);
    integer_array_s m = ints({3, 4}, {});
    for (int i = 0; i < 12; ++i) m.data[i] = i;
    EXPECT_EQ(integer_get_2D(&m, 2, 1), 9);
    // The same element as in the getter above, now with 1-based indices: (3, 2) is row 2, column
    // 1, at 2*4 + 1 = 9.
    EXPECT_EQ(integer_array_element_addr2(&m, 3, 2), m.data + 9);
    EXPECT_EQ(integer_array_element_addr1(&m, 1, 4), m.data + 3);
    EXPECT_EQ(integer_array_element_addr1_mem(m.data, 1, 4), m.data + 3);
    EXPECT_EQ(integer_array_element_addr(&a, 3, 2, 3, 4), a.data + 23);
    const int index[] = {1, 2, 3};
    EXPECT_EQ(calc_integer_index(3, index, &a), a.data + 23);
    integer_array_s h = ints({2, 2, 2, 2}, {});
    for (int i = 0; i < 16; ++i) h.data[i] = i;
    // The position is ((1*2 + 0)*2 + 1)*2 + 1 = 11.
    EXPECT_EQ(integer_get_4D(&h, 1, 0, 1, 1), 11);

    // The value comes first, followed by a 0-based flat position.
    put_integer_element(-4, 2, &m);
    EXPECT_EQ(m.data[2], -4);
    // Storing at row 1, column 2 of four columns lands on 1*4 + 2 = 6. The call also prints that
    // position, so the output is captured and compared.
    EXPECT_EQ(printed([&] { put_integer_matrix_element(7, 1, 2, &m); }), "Index 6\n");
    EXPECT_EQ(m.data[6], 7);
    // The elements themselves are handed out as the index list, so writing through the result
    // would change m.
    EXPECT_EQ(integer_array_make_index_array(&m), m.data);

    index_spec_s spec = makeSpec({{'A', {3, 1}}, {'W', {}}});
    const int positions[] = {0, 2};
    EXPECT_EQ(calc_integer_index_spec(2, positions, &m, &spec), m.data + 2 * 4 + 2);
    // A count of zero returns the start of the data even though the array and the spec have two
    // dimensions. Other mismatched counts stop the program, as the death test shows for 1.
    EXPECT_EQ(calc_integer_index_spec(0, positions, &m, &spec), m.data);
}

TEST_F(IntegerArray, ShapeHelpersMatchTheBaseOnes) {
    integer_array_s a = ints({2, 3}, {});
    integer_array_s b = ints({2, 4}, {});
    EXPECT_EQ(integer_array_ok(&a), 1);
    EXPECT_EQ(integer_array_nr_of_elements(&a), 6);
    EXPECT_EQ(integer_array_one_element_ok(&a), 0);
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(integer_array_shape_eq(&a, &b), 0); }),
              "a->dim_size[1] != b->dim_size[1], 3 != 4\n");
    index_spec_s spec = makeSpec({{'A', {3}}, {'W', {}}});
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(index_spec_fit_integer_array(&spec, &a), 0); }),
              "array s->index[0][0] == 3 incorrect, a->dim_size[0] == 2\n");
    integer_array_s clone, reversed;
    clone_integer_array_spec(&a, &clone);
    clone_reverse_integer_array_spec(&a, &reversed);
    EXPECT_EQ(shapeOf(clone), (I{2, 3}));
    EXPECT_EQ(shapeOf(reversed), (I{3, 2}));
    EXPECT_EQ(ndims_integer_array(&a), 2);
    EXPECT_EQ(size_of_dimension_integer_array(a, 2), 3);
    const integer_array_s* same[] = {&a, &clone};
    // There is no result to compare: a failed check would end the process, so returning is the
    // success.
    check_integer_array_dim_sizes(same, 2);
    const integer_array_s* wider[] = {&a, &b};
    // Dimension 2, with 3 against 4, is the one left out, and the remaining sizes agree.
    check_integer_array_dim_sizes_except(2, wider, 2);
}

TEST_F(IntegerArray, AssignmentIntoDoublesUsesTheDestinationSizes) {
    struct Case {
        std::vector<Entry> spec;
        D after;
    };
    // Elements are taken from the source in order while the last selected dimension runs fastest.
    // In the third case rows 3 and 1 of column 2 are positions 2*3 + 1 = 7 and 0*3 + 1 = 1, so
    // they receive 1 and 2, and the source's third element is not used.
    const Case cases[] = {
        {{{'A', {2}}, {'W', {}}}, D{0, 0, 0, 1, 2, 3, 0, 0, 0}},
        {{{'W', {}}, {'S', {3}}}, D{0, 0, 1, 0, 0, 2, 0, 0, 3}},
        {{{'A', {3, 1}}, {'A', {2}}}, D{0, 2, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        double dest[9] = {};
        integer_array_s source = ints({3}, {1, 2, 3});
        index_spec_s spec = makeSpec(c.spec);
        // This copies the struct only, so both share the same size and index lists. Comparing
        // index[1] therefore detects a replaced pointer.
        const index_spec_s original = spec;
        // Plain memory carries no shape, so the number of dimensions and the destination sizes, 3
        // by 3, follow the spec.
        const PoolUse use = poolUseOf([&] { indexed_assign_modelica_integer_array(&source, dest, &spec, 2, 3, 3); });
        EXPECT_EQ(use, (PoolUse{0, 0, 0}));
        EXPECT_EQ(D(dest, dest + 9), c.after);
        EXPECT_EQ(spec.index[1], original.index[1]);  // the spec is not changed
        // A whole dimension must still have size 1 afterwards, although the assignment ran over
        // three elements in it.
        EXPECT_EQ(spec.dim_size[0], c.spec[0].type == 'W' ? 1 : static_cast<int>(c.spec[0].list.size()));
    }

    double plain[3];
    integer_array_s v = ints({3}, {-1, 0, 5});
    copy_integer_array_data_mem(&v, plain);
    EXPECT_EQ(D(plain, plain + 3), (D{-1, 0, 5}));
    double data[12];
    // The call receives no destination sizes, so the row width comes from the spec: the second
    // list has four entries. Positions {0, 2} select row 3 and column 3, giving 2*4 + 2 = 10. Only
    // an address is computed, so data needs no values.
    index_spec_s lists = makeSpec({{'A', {3, 1}}, {'A', {1, 2, 3, 4}}});
    const int positions[] = {0, 2};
    EXPECT_EQ(calc_modelica_integer_index_spec(2, positions, data, &lists), data + 10);
}

TEST_F(IntegerArray, ScalarListsBuildVectors) {
    integer_array_s v;
    PoolUse use = poolUseOf([&] { array_scalar_integer_array(&v, 3, 4, 5, 6); });
    EXPECT_EQ(use, (PoolUse{0, 4, 0}));  // the size entry comes from the integer buffer too
    EXPECT_EQ(shapeOf(v), (I{3}));
    EXPECT_EQ(elementsOf(v), (I{4, 5, 6}));
    integer_array_s w;
    // The allocating form takes its size entry from the size buffer, leaving only the two elements
    // in the integer buffer.
    use = poolUseOf([&] { array_alloc_scalar_integer_array(&w, 2, -1, 9); });
    EXPECT_EQ(use, (PoolUse{0, 2, 1}));
    EXPECT_EQ(elementsOf(w), (I{-1, 9}));

    integer_array_s fresh;
    int* elements = nullptr;
    use = poolUseOf([&] { elements = alloc_integer_array(&fresh, 2, 2, 5); });
    EXPECT_EQ(use, (PoolUse{0, 10, 2}));
    EXPECT_EQ(elements, fresh.data);
    simple_alloc_2d_integer_array(&fresh, 3, 2);
    EXPECT_EQ(shapeOf(fresh), (I{3, 2}));
    // The number of elements is derived from the shape, so the sizes must be set before this call;
    // 3*2 gives the six checked below.
    alloc_integer_array_data(&fresh);
    EXPECT_EQ(elementsOf(fresh).size(), 6u);
}

TEST_F(IntegerArray, PromotionTakesTheTotalNumberOfDimensions) {
    integer_array_s a = ints({4}, {1, 2, 3, 4});
    integer_array_s p;
    // The 3 is the final number of dimensions, not the number added, so one trailing 1 fewer than
    // that count is appended to the vector's size. The elements are shared with a, not copied.
    promote_integer_array(&a, 3, &p);
    EXPECT_EQ(shapeOf(p), (I{4, 1, 1}));
    EXPECT_EQ(p.data, a.data);
    promote_alloc_integer_array(&a, 2, &p);
    EXPECT_EQ(shapeOf(p), (I{4, 1}));
}

TEST_F(IntegerArray, PrintsMatrixRowsWithoutHeading) {
    integer_array_s m = ints({2, 3}, {1, -2, 3, 40, 5, 6});
    // Each value is followed by a tab, the last one in a row included.
    EXPECT_EQ(printed([&] { print_integer_matrix(&m); }), "1\t-2\t3\t\n40\t5\t6\t\n");
    integer_array_s v = ints({3}, {1, 2, 3});
    // Anything without exactly two dimensions has no rows to print, so a vector gives no output.
    EXPECT_EQ(printed([&] { print_integer_matrix(&v); }), "");
}

using IntegerArrayDeathTest = IntegerArray;

TEST_F(IntegerArrayDeathTest, ChecksOfTheIntegerOnlyOperations) {
    integer_array_s a = ints({2}, {1, 2});
    integer_array_s q;
    EXPECT_DEATH(div_alloc_integer_array_scalar(&a, 0, &q), quoted("b != 0"));
    // A single point leaves no interval between start and end to divide, so one element is
    // refused.
    EXPECT_DEATH(linspace_integer_array(0, 1, 1, &a), quoted("n != 1"));
    // Only the copied struct gets the negative count; a keeps its valid shape. The expected texts
    // differ between a and &a because the checked functions take a pointer or a value.
    integer_array_s broken = a;
    broken.ndims = -2;
    EXPECT_DEATH(negate_integer_array(&broken), quoted("integer_array_ok(a)"));
    EXPECT_DEATH(ndims_integer_array(&broken), quoted("integer_array_ok(a)"));
    EXPECT_DEATH(size_of_dimension_integer_array(broken, 1), quoted("integer_array_ok(&a)"));
    integer_array_s clone;
    EXPECT_DEATH(clone_integer_array_spec(&broken, &clone), quoted("integer_array_ok(source)"));
    double plain[2];
    EXPECT_DEATH(copy_integer_array_data_mem(&broken, plain), quoted("integer_array_ok(source)"));
    index_spec_s spec = makeSpec({{'W', {}}});
    EXPECT_DEATH(indexed_assign_modelica_integer_array(&broken, plain, &spec, 1, 2), quoted("integer_array_ok(source)"));

    integer_array_s m = ints({3, 4}, {});
    // Row 4 does not exist in a matrix of three rows, so the fit check stops the call before any
    // address is formed.
    index_spec_s outside = makeSpec({{'S', {4}}, {'W', {}}});
    const int positions[] = {0, 0};
    EXPECT_DEATH(calc_integer_index_spec(2, positions, &m, &outside), quoted("index_spec_fit_integer_array(spec,arr)"));
    index_spec_s fits = makeSpec({{'S', {1}}, {'W', {}}});
    EXPECT_DEATH(calc_integer_index_spec(1, positions, &m, &fits),
                 quoted("(ndims == arr->ndims) && (ndims == spec->ndims)"));
}

}  // namespace
