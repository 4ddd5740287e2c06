// Base arrays and index specifications: validity and shape messages,
// element counts and row-major positions in 0 to 4 dimensions, spec fit,
// the selection odometer, construction from the pool and printing.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/arrays/base_array.h"
#include "runtime/arrays/real_array.h"
#include "tests/fixtures/assertion_pattern.h"
#include "tests/runtime/arrays/array_cases.h"

namespace {

using BaseArray = ArrayCase;

// Calls f(array, n, ...) with the values as variadic ints.
int viaArgs(int (*f)(const base_array_s*, int, va_list), const base_array_s* a, std::vector<int> v) {
    // A va_list can only be started inside a function that itself has an ellipsis, so this
    // variadic lambda rebuilds one from plain ints. It hands f the same count n that va_start
    // names as the last fixed parameter.
    auto call = [&](int n, ...) {
        va_list ap;
        va_start(ap, n);
        const int result = f(a, n, ap);
        va_end(ap);
        return result;
    };
    // The number of variadic arguments is fixed at compile time, so each length needs its own
    // call. The default branch reads v[0] to v[3], so v must hold one to four values.
    switch (v.size()) {
        case 1: return call(1, v[0]);
        case 2: return call(2, v[0], v[1]);
        case 3: return call(3, v[0], v[1], v[2]);
        default: return call(4, v[0], v[1], v[2], v[3]);
    }
}

TEST_F(BaseArray, PositionsAreRowMajorInOneToFourDimensions) {
    struct Case {
        std::vector<int> shape, index;  // 0-based
        int flat;
    };
    // The last case works out as ((1*3 + 0)*4 + 2)*5 + 4 = 74: each step multiplies by the next
    // dimension's size and adds that index, so the size of the first dimension never enters.
    const Case cases[] = {
        {{5}, {3}, 3},
        {{3, 4}, {2, 1}, 9},
        {{2, 3, 4}, {1, 2, 3}, 23},
        {{2, 3, 4, 5}, {1, 0, 2, 4}, 60 + 10 + 4},
    };
    for (const Case& c : cases) {
        base_array_s a;
        a.ndims = static_cast<int>(c.shape.size());
        // The array borrows the sizes held by the case instead of copying them, so c has to
        // outlive a. The cast is needed because dim_size is a pointer to non-const int.
        a.dim_size = const_cast<int*>(c.shape.data());
        std::vector<double> data(120);
        // Each element holds its own position, so a getter's returned value can be compared
        // directly with c.flat. The 120 elements cover the largest shape, 2*3*4*5.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i);
        a.data = data.data();
        // Adds the expected position to each failure message, which tells the looped cases apart.
        SCOPED_TRACE(c.flat);
        EXPECT_EQ(calc_base_index(a.ndims, c.index.data(), &a), c.flat);
        EXPECT_EQ(calc_real_index(a.ndims, c.index.data(), &a), a.data + c.flat);
        // The variadic and element_addr forms count indices from 1, while calc_base_index and the
        // getters count from 0. The same element is therefore asked for with every index raised by
        // one.
        std::vector<int> oneBased;
        for (int i : c.index) oneBased.push_back(i + 1);
        EXPECT_EQ(viaArgs(calc_base_index_va, &a, oneBased), c.flat);
        const std::vector<int>& i = c.index;
        const std::vector<int>& d = c.shape;
        // The accessors differ by number of dimensions. The _mem forms get a bare pointer and so
        // need sizes as arguments: the getters take all but the first, as in 2*4 + 1 = 9 for a 3
        // by 4 matrix, while real_array_element_addr_mem takes every size, listed after all the
        // indices.
        switch (a.ndims) {
            case 1:
                EXPECT_EQ(real_get(&a, i[0]), c.flat);
                EXPECT_EQ(real_get_mem(a.data, i[0]), c.flat);
                EXPECT_EQ(real_array_element_addr1(&a, 1, i[0] + 1), a.data + c.flat);
                EXPECT_EQ(real_array_element_addr1_mem(a.data, 1, i[0] + 1), a.data + c.flat);
                EXPECT_EQ(real_array_element_addr(&a, 1, i[0] + 1), a.data + c.flat);
                EXPECT_EQ(real_array_element_addr_mem(a.data, 1, i[0] + 1, d[0]), a.data + c.flat);
                break;
            case 2:
                EXPECT_EQ(real_get_2D(&a, i[0], i[1]), c.flat);
                EXPECT_EQ(real_get_2D_mem(a.data, i[0], i[1], d[1]), c.flat);
                EXPECT_EQ(real_array_element_addr2(&a, 2, i[0] + 1, i[1] + 1), a.data + c.flat);
                EXPECT_EQ(real_array_element_addr2_mem(a.data, 2, i[0] + 1, i[1] + 1, d[1]), a.data + c.flat);
                EXPECT_EQ(real_array_element_addr(&a, 2, i[0] + 1, i[1] + 1), a.data + c.flat);
                EXPECT_EQ(real_array_element_addr_mem(a.data, 2, i[0] + 1, i[1] + 1, d[0], d[1]), a.data + c.flat);
                break;
            case 3:
                EXPECT_EQ(real_get_3D(&a, i[0], i[1], i[2]), c.flat);
                EXPECT_EQ(real_get_3D_mem(a.data, i[0], i[1], i[2], d[1], d[2]), c.flat);
                EXPECT_EQ(real_array_element_addr(&a, 3, i[0] + 1, i[1] + 1, i[2] + 1), a.data + c.flat);
                break;
            case 4:
                EXPECT_EQ(real_get_4D(&a, i[0], i[1], i[2], i[3]), c.flat);
                EXPECT_EQ(real_get_4D_mem(a.data, i[0], i[1], i[2], i[3], d[1], d[2], d[3]), c.flat);
                EXPECT_EQ(real_array_element_addr_mem(a.data, 4, i[0] + 1, i[1] + 1, i[2] + 1, i[3] + 1, d[0], d[1],
                                                      d[2], d[3]),
                          a.data + c.flat);
                break;
        }
    }
}

TEST_F(BaseArray, PlainMemoryAddressingGivesItsScratchBack) {
    double data[12];
    // Indices (3, 4) in a 3 by 4 block give 2*4 + 3 = 11, the last element. The three PoolUse
    // counts stand for real, integer and size entries, in that order.
    const PoolUse use = poolUseOf([&] { EXPECT_EQ(real_array_element_addr_mem(data, 2, 3, 4, 3, 4), data + 11); });
    EXPECT_EQ(use, (PoolUse{0, 0, 0}));
}

TEST_F(BaseArray, ScalarArrayHasOneElementAtPositionZero) {
    base_array_s scalar = reals({}, {7.0});
    // With no dimensions the product of sizes is the empty product, 1, so a scalar still owns one
    // element.
    EXPECT_EQ(base_array_nr_of_elements(&scalar), 1);
    EXPECT_EQ(base_array_one_element_ok(&scalar), 1);
    // A null index list is acceptable here because zero dimensions leave no index to read.
    EXPECT_EQ(calc_base_index(0, nullptr, &scalar), 0);
    EXPECT_EQ(base_array_ok(&scalar), 1);
    EXPECT_EQ(scalar_real_array(&scalar), 7.0);

    base_array_s ones = reals({1, 1, 1}, {2.0});
    EXPECT_EQ(base_array_one_element_ok(&ones), 1);
    base_array_s two = reals({1, 2}, {1, 2});
    EXPECT_EQ(base_array_one_element_ok(&two), 0);
    // One zero size makes the whole product zero, 3*0 = 0, whatever the other sizes are.
    base_array_s empty = reals({3, 0}, {});
    EXPECT_EQ(base_array_nr_of_elements(&empty), 0);
}

TEST_F(BaseArray, ValidityAndShapeComparisonReportTheFirstDifference) {
    base_array_s a = reals({2, 3}, {});
    EXPECT_EQ(base_array_ok(&a), 1);
    EXPECT_EQ(base_array_ok(nullptr), 0);
    base_array_s negative = reals({2, 1}, {});
    // This writes through the pointer into the array's own size list, which is why a separate
    // array is built for it. The two copies of a below change only struct fields and leave a
    // itself valid.
    negative.dim_size[1] = -1;
    EXPECT_EQ(base_array_ok(&negative), 0);
    base_array_s noSizes = a;
    noSizes.dim_size = nullptr;
    EXPECT_EQ(base_array_ok(&noSizes), 0);
    base_array_s negativeDims = a;
    negativeDims.ndims = -1;
    EXPECT_EQ(base_array_ok(&negativeDims), 0);

    base_array_s same = reals({2, 3}, {});
    base_array_s other = reals({2, 4}, {});
    base_array_s flat = reals({6}, {});
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(base_array_shape_eq(&a, &same), 1); }), "");
    // Comparison runs from dimension 0 and the message uses 0-based positions, so equal first
    // sizes lead to a report about dim_size[1].
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(base_array_shape_eq(&a, &other), 0); }),
              "a->dim_size[1] != b->dim_size[1], 3 != 4\n");
    // The numbers of dimensions are compared before any size, so a 2 by 3 matrix and a vector of 6
    // differ although both have six elements.
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(base_array_shape_eq(&a, &flat), 0); }), "a->ndims != b->ndims, 2 != 1\n");
}

TEST_F(BaseArray, ShapesAreSetAndClonedFromTheSizePool) {
    base_array_s a;
    double data[6];
    // The elements belong to the caller, so only the two size entries come from the pool.
    PoolUse use = poolUseOf([&] { simple_alloc_2d_base_array(&a, 2, 3, data); });
    EXPECT_EQ(use, (PoolUse{0, 0, 2}));
    EXPECT_EQ(a.data, data);
    EXPECT_EQ(shapeOf(a), (std::vector<int>{2, 3}));
    simple_alloc_1d_base_array(&a, 4, data);
    EXPECT_EQ(shapeOf(a), (std::vector<int>{4}));

    base_array_s b = reals({2, 3, 4}, {});
    base_array_s clone, reversed;
    use = poolUseOf([&] { clone_base_array_spec(&b, &clone); });
    EXPECT_EQ(use, (PoolUse{0, 0, 3}));
    clone_reverse_base_array_spec(&b, &reversed);
    EXPECT_EQ(shapeOf(clone), (std::vector<int>{2, 3, 4}));
    // The clone has a size list of its own, so later changes to one shape do not reach the other.
    EXPECT_NE(clone.dim_size, b.dim_size);
    EXPECT_EQ(shapeOf(reversed), (std::vector<int>{4, 3, 2}));

    base_array_s wrapped;
    double values[] = {1, 2, 3, 4, 5, 6};
    // The first 2 is the number of dimensions and the sizes 3 and 2 follow it. Only those sizes
    // use the pool, so values must live as long as wrapped is used.
    use = poolUseOf([&] { real_array_create(&wrapped, values, 2, 3, 2); });
    EXPECT_EQ(use, (PoolUse{0, 0, 2}));
    EXPECT_EQ(wrapped.data, values);  // wrapped, not copied
    EXPECT_EQ(shapeOf(wrapped), (std::vector<int>{3, 2}));

    base_array_s fresh;
    // Unlike the wrapping form, this one also takes the elements from the pool: 2*3*4 = 24 reals
    // besides the three sizes.
    use = poolUseOf([&] { alloc_real_array(&fresh, 3, 2, 3, 4); });
    EXPECT_EQ(use, (PoolUse{24, 0, 3}));
    EXPECT_EQ(ndims_base_array(&fresh), 3);
    // Dimensions are numbered from 1 here, so 1 names the size stored at dim_size[0].
    EXPECT_EQ(size_of_dimension_base_array(fresh, 1), 2);
    EXPECT_EQ(size_of_dimension_base_array(fresh, 3), 4);
}

TEST_F(BaseArray, SpecFitsWhenEveryListedIndexLiesInItsDimension) {
    base_array_s size3 = reals({3}, {});
    base_array_s size2 = reals({2}, {});
    // Each entry is a type letter with its 1-based indices: 'A' selects a list, 'S' a single index
    // and 'W' the whole dimension. Index 3 fits a size of 3 because the upper bound is inclusive.
    index_spec_s list = makeSpec({{'A', {3}}});
    EXPECT_EQ(index_spec_fit_base_array(&list, &size3), 1);
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(index_spec_fit_base_array(&list, &size2), 0); }),
              "array s->index[0][0] == 3 incorrect, a->dim_size[0] == 2\n");

    base_array_s matrix = reals({2, 4}, {});
    // A whole dimension has no index to check, so the test passes over dimension 0 and stops at
    // the 5 in dimension 1.
    index_spec_s single = makeSpec({{'W', {}}, {'S', {5}}});
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(index_spec_fit_base_array(&single, &matrix), 0); }),
              "scalar s->index[1][0] == 5 incorrect, a->dim_size[1] == 4\n");
    // The 1 is accepted and the 0 after it is refused, which pins the lower bound at 1 and shows
    // that entries past the first are checked too.
    index_spec_s zero = makeSpec({{'A', {1, 0}}, {'W', {}}});
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(index_spec_fit_base_array(&zero, &matrix), 0); }),
              "array s->index[0][1] == 0 incorrect, a->dim_size[0] == 2\n");
    index_spec_s fits = makeSpec({{'S', {2}}, {'A', {4, 1}}});
    EXPECT_EQ(index_spec_fit_base_array(&fits, &matrix), 1);
    // A spec with another number of dimensions than the array is refused without a message, so
    // callers see only the zero result.
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(index_spec_fit_base_array(&list, &matrix), 0); }), "");
}

TEST_F(BaseArray, SpecValidityNeedsSizeOneForAWholeDimension) {
    index_spec_s spec = makeSpec({{'W', {}}, {'A', {1, 2}}});
    EXPECT_EQ(index_spec_ok(&spec), 1);
    // A whole dimension carries a null index list, shown as 0 in the message, and its size entry
    // must be 1.
    spec.dim_size[0] = 2;
    EXPECT_EQ(printedToStderr([&] { EXPECT_EQ(index_spec_ok(&spec), 0); }), "index[0] == 0, size == 2\n");
    // The first size is put back so that the negative one is the only thing left to refuse.
    spec.dim_size[0] = 1;
    spec.dim_size[1] = -1;
    EXPECT_EQ(index_spec_ok(&spec), 0);
    EXPECT_EQ(index_spec_ok(nullptr), 0);
}

TEST_F(BaseArray, SpecSelectsThroughItsListsOrThePositionItself) {
    base_array_s a = reals({3, 4}, {});
    index_spec_s spec = makeSpec({{'A', {3, 1}}, {'W', {}}});
    const int positions[] = {1, 2};  // list entry 1 (index 1), column 2
    EXPECT_EQ(calc_base_index_spec(2, positions, &a, &spec), 0 * 4 + 2);
    // Positions count from 0 into the list, while its entries are 1-based. Entry 0 holds 3, which
    // is row 2, and the whole dimension passes column 3 through: 2*4 + 3 = 11.
    const int first[] = {0, 3};
    EXPECT_EQ(calc_base_index_spec(2, first, &a, &spec), 2 * 4 + 3);
}

TEST_F(BaseArray, OdometerRunsTheLastDimensionFastest) {
    int positions[] = {0, 0};
    const int limits[] = {2, 3};
    std::vector<std::vector<int>> visited;
    // The body has to run before the first advance, or {0, 0} would be missed. next_index returns
    // nonzero once every dimension has wrapped, which ends the loop.
    do {
        visited.push_back({positions[0], positions[1]});
    } while (!next_index(2, positions, limits));
    EXPECT_EQ(visited, (std::vector<std::vector<int>>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(positions[0], 0);
    // With no dimensions there is nothing to advance, so the odometer reports the end at once and
    // a do-while loop over a scalar runs exactly once.
    EXPECT_EQ(next_index(0, positions, limits), 1);
}

TEST_F(BaseArray, SpecsAreBuiltFromThePool) {
    index_spec_s spec;
    int* list = nullptr;
    PoolUse use = poolUseOf([&] { list = make_index_array(3, 4, 5, 6); });
    EXPECT_EQ(use, (PoolUse{0, 0, 3}));
    EXPECT_EQ(std::vector<int>(list, list + 3), (std::vector<int>{4, 5, 6}));
    int* single = make_index_array(1, 2);

    const memory_state_s before = get_memory_state();
    // After the number of dimensions come triples of size, list and type letter. The cast gives
    // the variadic argument the type int*, which a bare nullptr would not have.
    create_index_spec(&spec, 3, 2, list, 'A', 1, static_cast<int*>(nullptr), 'W', 0, single, 'S');
    const memory_state_s after = get_memory_state();
    EXPECT_EQ(after.size_buffer_ptr - before.size_buffer_ptr, 3);
    EXPECT_EQ(after.index_buffer_ptr - before.index_buffer_ptr, 3);
    EXPECT_EQ(after.char_buffer_ptr - before.char_buffer_ptr, 3);
    EXPECT_EQ(spec.index[0], list);  // lists are not copied
    // Three characters are taken for three dimensions, leaving no terminator, so the length is
    // given explicitly.
    EXPECT_EQ(std::string(spec.index_type, 3), "AWS");
    EXPECT_EQ(std::vector<int>(spec.dim_size, spec.dim_size + 3), (std::vector<int>{2, 1, 0}));

    index_spec_s sized;
    sized.ndims = 3;
    // alloc_index_spec works from ndims and dim_size, so both must be set first. Sizes 2, 0 and 1
    // need three list pointers from the index buffer and 2 + 0 + 1 = 3 entries for the lists; the
    // dimension of size 0 gets a null list.
    sized.dim_size = make_index_array(3, 2, 0, 1);
    const memory_state_s beforeLists = get_memory_state();
    alloc_index_spec(&sized);
    const memory_state_s afterLists = get_memory_state();
    EXPECT_EQ(afterLists.index_buffer_ptr - beforeLists.index_buffer_ptr, 3);
    EXPECT_EQ(afterLists.size_buffer_ptr - beforeLists.size_buffer_ptr, 3);
    EXPECT_NE(sized.index[0], nullptr);
    EXPECT_EQ(sized.index[1], nullptr);
    EXPECT_NE(sized.index[2], nullptr);
}

TEST_F(BaseArray, PrintsSizesAndSpecs) {
    const int sizes[] = {3, 10, 2};
    EXPECT_EQ(printed([&] { print_size_array(3, sizes); }), "{3,10,2}\n");
    EXPECT_EQ(printed([&] { print_size_array(0, sizes); }), "{}\n");
    index_spec_s spec = makeSpec({{'A', {1, 3}}, {'W', {}}, {'S', {2}}});
    EXPECT_EQ(printed([&] { print_index_spec(&spec); }), "[{1,3}, :, 2]");
    // An unknown letter is reported in place, and the remaining dimensions are still printed.
    spec.index_type[1] = 'X';
    EXPECT_EQ(printed([&] { print_index_spec(&spec); }), "[{1,3}, INVALID TYPE X., 2]");
}

using BaseArrayDeathTest = BaseArray;

// EXPECT_DEATH runs its statement in a child process, so the arrays stay usable afterwards. It
// reads the expected text as a regular expression, and these conditions contain brackets and
// parentheses, hence quoted.
TEST_F(BaseArrayDeathTest, ShapeHelpersStopOnTheirChecks) {
    base_array_s a = reals({2, 3}, {});
    base_array_s b = reals({2, 4}, {});
    base_array_s c = reals({2}, {});
    const base_array_s* sameNdims[] = {&a, &b};
    const base_array_s* otherNdims[] = {&a, &c};
    EXPECT_DEATH(check_base_array_dim_sizes(sameNdims, 2),
                 quoted("dimsize == elts[i]->dim_size[curdim] && \"Dimensions size not same\""));
    EXPECT_DEATH(check_base_array_dim_sizes(otherNdims, 2),
                 quoted("elts[i]->ndims == ndims && \"Not same number of dimensions\""));
    check_base_array_dim_sizes_except(2, sameNdims, 2);  // only dimension 2 differs
    // With dimension 1 left out, dimension 2 is still compared, and 3 against 4 stops the program.
    EXPECT_DEATH(check_base_array_dim_sizes_except(1, sameNdims, 2),
                 quoted("dimsize == elts[i]->dim_size[curdim] && \"Dimensions size not same\""));
    // The compared sizes of the first array must also be nonzero. Dimension 1 has size 0 here and
    // trips that check, not the comparison with the 2 rows of a.
    base_array_s zeroRows = reals({0, 3}, {});
    const base_array_s* firstEmpty[] = {&zeroRows, &a};
    EXPECT_DEATH(check_base_array_dim_sizes_except(2, firstEmpty, 2), quoted("elts[0]->dim_size[curdim]"));

    const int index[] = {0};
    EXPECT_DEATH(calc_base_index(1, index, &a), quoted("ndims == arr->ndims"));
    // The valid numbers for a matrix are 1 and 2, so 3 and 0 test both ends of the range.
    EXPECT_DEATH(size_of_dimension_base_array(a, 3), quoted("(i > 0) && (i <= a.ndims)"));
    EXPECT_DEATH(size_of_dimension_base_array(a, 0), quoted("(i > 0) && (i <= a.ndims)"));
    // Only the copied struct loses its size list; a keeps its own and is used again below.
    base_array_s broken = a;
    broken.dim_size = nullptr;
    EXPECT_DEATH(ndims_base_array(&broken), quoted("base_array_ok(a)"));
    EXPECT_DEATH(size_of_dimension_base_array(broken, 1), quoted("base_array_ok(&a)"));
    base_array_s clone;
    EXPECT_DEATH(clone_base_array_spec(&broken, &clone), quoted("base_array_ok(source)"));

    index_spec_s outside = makeSpec({{'S', {3}}, {'W', {}}});
    const int positions[] = {0, 0};
    EXPECT_DEATH(calc_base_index_spec(2, positions, &a, &outside), quoted("index_spec_fit_base_array(spec, arr)"));
    // This spec fits the array and both have two dimensions, so the passed count of 1 is the sole
    // mismatch in the next check.
    index_spec_s fits = makeSpec({{'S', {1}}, {'W', {}}});
    EXPECT_DEATH(calc_base_index_spec(1, positions, &a, &fits),
                 quoted("(ndims == arr->ndims) && (ndims == spec->ndims)"));
    EXPECT_DEATH(calc_base_index_spec(2, positions, &broken, &fits), quoted("base_array_ok(arr)"));
}

}  // namespace
