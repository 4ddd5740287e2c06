// What the real and the integer array family do alike, run for both:
// slicing and indexed assignment with every index kind, construction,
// matrix products and powers, reductions, shape functions, the Fortran
// conversions, printing, and the assertion failures quoted in each
// family's names. Values are small integers, exact in both families.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/arrays/integer_array.h"
#include "runtime/arrays/real_array.h"
#include "tests/fixtures/assertion_pattern.h"
#include "tests/runtime/arrays/array_cases.h"

namespace {

// Two parallel families of C array functions are put through one set of typed tests. Each traits
// struct binds the same member names to its own family's functions, so a test body written against
// F compiles and runs for both. Arrays come from the shared memory pool, and the ArrayCase base
// restores the pool level after each case, which is why the tests do not release what they build.
// Many cases also measure how far an operation moved the pool levels. The death tests quote
// assertion texts in the real family's wording, and named() adapts them for the integer family.
struct RealFamily {
    using Array = base_array_s;
    using Element = double;
    static std::string named(std::string text) { return text; }
    // The members are function pointers deduced with auto, so each initializer must name exactly
    // one function: a second overload of that name would make the deduction ambiguous. Default
    // arguments would not survive the pointer either, so calls through F pass every argument.
    static constexpr auto index = index_real_array;
    static constexpr auto index_alloc = index_alloc_real_array;
    static constexpr auto indexed_assign = indexed_assign_real_array;
    static constexpr auto array_alloc = array_alloc_real_array;
    static constexpr auto cat_alloc = cat_alloc_real_array;
    static constexpr auto range_alloc = range_alloc_real_array;
    static constexpr auto identity = identity_real_array;
    static constexpr auto diagonal = diagonal_real_array;
    static constexpr auto fill = fill_real_array;
    static constexpr auto copy = copy_real_array;
    static constexpr auto copy_data = copy_real_array_data;
    static constexpr auto add_alloc = add_alloc_real_array;
    static constexpr auto sub_alloc = sub_alloc_real_array;
    static constexpr auto mul_alloc_scalar = mul_alloc_scalar_real_array;
    static constexpr auto mul_alloc_array_scalar = mul_alloc_real_array_scalar;
    static constexpr auto matrix_product = mul_real_matrix_product;
    static constexpr auto matrix_vector = mul_real_matrix_vector;
    static constexpr auto vector_matrix = mul_real_vector_matrix;
    static constexpr auto product_smart = mul_alloc_real_matrix_product_smart;
    static constexpr auto exp_alloc = exp_alloc_real_array;
    static constexpr auto exp = exp_real_array;
    static constexpr auto max = max_real_array;
    static constexpr auto min = min_real_array;
    static constexpr auto sum = sum_real_array;
    static constexpr auto product = product_real_array;
    static constexpr auto scalar = scalar_real_array;
    static constexpr auto size = size_real_array;
    static constexpr auto vector = vector_real_array;
    static constexpr auto matrix = matrix_real_array;
    static constexpr auto transpose = transpose_real_array;
    static constexpr auto transpose_alloc = transpose_alloc_real_array;
    static constexpr auto outer_product = outer_product_real_array;
    static constexpr auto symmetric = symmetric_real_array;
    static constexpr auto cross = cross_real_array;
    static constexpr auto skew = skew_real_array;
    static constexpr auto to_f77 = convert_alloc_real_array_to_f77;
    static constexpr auto from_f77 = convert_alloc_real_array_from_f77;
    static constexpr auto print = print_real_array;
    static constexpr auto free_data = free_real_array_data;
    static constexpr auto alloc_1d = simple_alloc_1d_real_array;
    static constexpr auto scalar_product = mul_real_scalar_product;
    static constexpr auto assign1 = simple_indexed_assign_real_array1;
    static constexpr auto assign2 = simple_indexed_assign_real_array2;
    // The unary plus converts each captureless lambda to a plain function pointer, which lets
    // different closure types share one vector. The null and zero arguments only satisfy the
    // signatures; the death test expects each call to stop at an assertion.
    static std::vector<void (*)()> notImplemented() {
        return {+[] { simple_index_alloc_real_array1(nullptr, 0, nullptr); },
                                             +[] { simple_index_real_array1(nullptr, 0, nullptr); },
                                             +[] { simple_index_real_array2(nullptr, 0, 0, nullptr); },
                                             +[] { array_real_array(nullptr, 0); },
                                             +[] { cat_real_array(1, nullptr, 0); }};
    }
};

// A test body is instantiated for both families, so a member that a test uses through F must exist
// here under the same name as in RealFamily, with a signature that accepts the same call.
// Otherwise the whole test file stops compiling.
struct IntegerFamily {
    using Array = integer_array_s;
    using Element = int;
    // The integer family's assertion texts name its own helpers.
    static std::string named(std::string text) {
        // The search restarts from the beginning after each replacement and still ends, because
        // "integer_array" does not contain "base_array". The 10 is the length of the text
        // replaced. For example, "base_array_ok(source)" becomes "integer_array_ok(source)", while
        // a text without the name, such as "n > 0", comes back unchanged.
        for (size_t at = text.find("base_array"); at != std::string::npos; at = text.find("base_array"))
            text.replace(at, 10, "integer_array");
        return text;
    }
    static constexpr auto index = index_integer_array;
    static constexpr auto index_alloc = index_alloc_integer_array;
    static constexpr auto indexed_assign = indexed_assign_integer_array;
    static constexpr auto array_alloc = array_alloc_integer_array;
    static constexpr auto cat_alloc = cat_alloc_integer_array;
    static constexpr auto range_alloc = range_alloc_integer_array;
    static constexpr auto identity = identity_integer_array;
    static constexpr auto diagonal = diagonal_integer_array;
    static constexpr auto fill = fill_integer_array;
    static constexpr auto copy = copy_integer_array;
    static constexpr auto copy_data = copy_integer_array_data;
    static constexpr auto add_alloc = add_alloc_integer_array;
    static constexpr auto sub_alloc = sub_alloc_integer_array;
    static constexpr auto mul_alloc_scalar = mul_alloc_scalar_integer_array;
    static constexpr auto mul_alloc_array_scalar = mul_alloc_integer_array_scalar;
    static constexpr auto matrix_product = mul_integer_matrix_product;
    static constexpr auto matrix_vector = mul_integer_matrix_vector;
    static constexpr auto vector_matrix = mul_integer_vector_matrix;
    static constexpr auto product_smart = mul_alloc_integer_matrix_product_smart;
    static constexpr auto exp_alloc = exp_alloc_integer_array;
    static constexpr auto exp = exp_integer_array;
    static constexpr auto max = max_integer_array;
    static constexpr auto min = min_integer_array;
    static constexpr auto sum = sum_integer_array;
    static constexpr auto product = product_integer_array;
    static constexpr auto scalar = scalar_integer_array;
    static constexpr auto size = size_integer_array;
    static constexpr auto vector = vector_integer_array;
    static constexpr auto matrix = matrix_integer_array;
    static constexpr auto transpose = transpose_integer_array;
    static constexpr auto transpose_alloc = transpose_alloc_integer_array;
    static constexpr auto outer_product = outer_product_integer_array;
    static constexpr auto symmetric = symmetric_integer_array;
    static constexpr auto cross = cross_integer_array;
    static constexpr auto skew = skew_integer_array;
    static constexpr auto to_f77 = convert_alloc_integer_array_to_f77;
    static constexpr auto from_f77 = convert_alloc_integer_array_from_f77;
    static constexpr auto print = print_integer_array;
    static constexpr auto free_data = free_integer_array_data;
    static constexpr auto alloc_1d = simple_alloc_1d_integer_array;
    static constexpr auto scalar_product = mul_integer_scalar_product;
    static constexpr auto assign1 = simple_indexed_assign_integer_array1;
    static constexpr auto assign2 = simple_indexed_assign_integer_array2;
    static std::vector<void (*)()> notImplemented() {
        return {+[] { simple_index_alloc_integer_array1(nullptr, 0, nullptr); },
                                             +[] { simple_index_integer_array1(nullptr, 0, nullptr); },
                                             +[] { simple_index_integer_array2(nullptr, 0, 0, nullptr); },
                                             +[] { array_integer_array(nullptr, 0); },
                                             +[] { cat_integer_array(1, nullptr, 0); }};
    }
};

// The fixture is a template, so the typed tests derive from a base that depends on the family.
// Unqualified names are not looked up in such a base, which is why the tests write
// TestFixture::make and TestFixture::counting.
template <typename F>
class ArrayFamily : public ArrayCase {
protected:
    using Array = typename F::Array;
    using Element = typename F::Element;

    // The value list may be shorter or longer than the shape needs: poolArray leaves the remaining
    // elements unset and drops the surplus. An empty list therefore gives an output buffer whose
    // elements must be written before they are compared.
    static Array make(const std::vector<int>& shape, std::initializer_list<Element> values) {
        return poolArray<Array>(shape, values);
    }
    // 0, 1, 2, ... in the given shape.
    static Array counting(const std::vector<int>& shape) {
        // elementsOf serves here only for the element count, the product of the sizes. The
        // numbering follows flat order with the last index fastest, so {2, 3} gives the rows 0 1 2
        // and 3 4 5.
        Array a = make(shape, {});
        for (int i = 0, n = static_cast<int>(elementsOf(a).size()); i < n; ++i) a.data[i] = i;
        return a;
    }
};

using Families = ::testing::Types<RealFamily, IntegerFamily>;
TYPED_TEST_SUITE(ArrayFamily, Families);

// Spec indices count from 1, so 'S' {2} with 'W' selects the second row, 4 to 7. A single index
// removes its dimension, while a list of one keeps it: column 4 chosen through 'A' has shape 3 x
// 1. Lists keep their own order, so {3, 1} puts the third row first. Two single indices leave no
// dimensions and one element.
TYPED_TEST(ArrayFamily, IndexingSelectsWithEveryIndexKind) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    struct Case {
        std::vector<Entry> spec;
        std::vector<int> shape;
        V selected;
    };
    // Source 3 x 4 holding 0 .. 11.
    const Case cases[] = {
        {{{'S', {2}}, {'W', {}}}, {4}, V{4, 5, 6, 7}},
        {{{'W', {}}, {'S', {1}}}, {3}, V{0, 4, 8}},
        {{{'A', {1, 3}}, {'A', {2, 4}}}, {2, 2}, V{1, 3, 9, 11}},
        {{{'A', {3, 1}}, {'W', {}}}, {2, 4}, V{8, 9, 10, 11, 0, 1, 2, 3}},
        {{{'W', {}}, {'A', {4}}}, {3, 1}, V{3, 7, 11}},
        {{{'S', {2}}, {'S', {3}}}, {}, V{6}},
        {{{'W', {}}, {'W', {}}}, {3, 4}, V{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        typename F::Array source = TestFixture::counting({3, 4});
        index_spec_s spec = makeSpec(c.spec);
        typename F::Array dest;
        const int n = static_cast<int>(c.selected.size());
        const PoolUse use = poolUseOf([&] { F::index_alloc(&source, &spec, &dest); });
        EXPECT_EQ(shapeOf(dest), c.shape);
        EXPECT_EQ(elementsOf(dest), c.selected);
        // The result's sizes and elements stay; the iteration's scratch is given back.
        const int reals = std::is_same_v<typename F::Array, base_array_s> ? n : 0;
        // Only the family's own element level may rise. Selecting the second row has n = 4 and one
        // dimension, so the expected use is {4, 0, 1} for reals and {0, 4, 1} for integers.
        EXPECT_EQ(use, (PoolUse{reals, n - reals, dest.ndims}));

        // The copy shares dest's sizes but gets storage of its own, taken before the measurement
        // starts. F::index must then fill memory supplied by the caller, leave the pool levels as
        // they were and produce the same elements as the allocating form.
        typename F::Array again = dest;
        again.data = TestFixture::make({static_cast<int>(c.selected.size())}, {}).data;
        EXPECT_EQ(poolUseOf([&] { F::index(&source, &spec, &again); }), (PoolUse{0, 0, 0}));
        EXPECT_EQ(elementsOf(again), c.selected);
    }
}

// Assignment reads the source in flat order and writes to the places the spec selects. With the
// lists {3, 1} and {2, 3}, the values 1 and 2 go to the third row and 3 and 4 to the first, which
// are flat positions 9, 10, 1 and 2. The other positions must keep their zeros.
TYPED_TEST(ArrayFamily, IndexedAssignmentWritesTheSelectedPositions) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    struct Case {
        std::vector<Entry> spec;
        std::vector<int> sourceShape;
        V after;  // the 3 x 4 destination of zeros after writing 1, 2, ...
    };
    const Case cases[] = {
        {{{'S', {2}}, {'W', {}}}, {4}, V{0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}},
        {{{'W', {}}, {'S', {4}}}, {3}, V{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {{{'A', {3, 1}}, {'A', {2, 3}}}, {2, 2}, V{0, 3, 4, 0, 0, 0, 0, 0, 0, 1, 2, 0}},
        {{{'S', {1}}, {'S', {1}}}, {}, V{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        typename F::Array dest = TestFixture::make({3, 4}, {});
        F::fill(&dest, 0);
        // One value list serves all the source shapes because poolArray stops at the element
        // count. Shape {3} keeps 1, 2, 3, and the empty shape, whose product of sizes is 1, keeps
        // just the 1.
        typename F::Array source = TestFixture::make(c.sourceShape, {1, 2, 3, 4});
        index_spec_s spec = makeSpec(c.spec);
        EXPECT_EQ(poolUseOf([&] { F::indexed_assign(&source, &dest, &spec); }), (PoolUse{0, 0, 0}));
        EXPECT_EQ(elementsOf(dest), c.after);
    }

    typename F::Array a = TestFixture::counting({3, 4});
    typename F::Array b = TestFixture::make({3, 4}, {});
    F::fill(&b, -1);
    // Unlike the specs, these helpers count from 0 and use the same position in source and
    // destination. The first takes a flat index, 5. The second takes row 2 and column 3, which is
    // flat position 2 * 4 + 3 = 11. The -1 filling shows that no other element was touched.
    F::assign1(&a, 5, &b);
    F::assign2(&a, 2, 3, &b);
    EXPECT_EQ(elementsOf(b), (V{-1, -1, -1, -1, -1, 5, -1, -1, -1, -1, -1, 11}));
}

TYPED_TEST(ArrayFamily, SelectionsWithoutElementsTouchNothing) {
    using F = TypeParam;
    typename F::Array source = TestFixture::counting({3, 4});
    index_spec_s emptyList = makeSpec({{'A', {}}, {'W', {}}});
    typename F::Array dest;
    F::index_alloc(&source, &emptyList, &dest);
    EXPECT_EQ(shapeOf(dest), (std::vector<int>{0, 4}));
    const typename F::Array guard = TestFixture::make({1}, {42});  // right after dest's no elements
    // Equal addresses show that the empty result took no elements, so a stray write through
    // dest.data would land on the guard's 42. This holds only while no other elements are
    // allocated between index_alloc and the guard.
    EXPECT_EQ(guard.data, dest.data);
    F::index(&source, &emptyList, &dest);
    // The roles are swapped here: the empty dest is now the source of the assignment and the
    // counting array is its destination. With no rows selected, all twelve elements must keep
    // their values, which the comparison with a fresh counting array checks.
    F::indexed_assign(&dest, &source, &emptyList);
    EXPECT_EQ(guard.data[0], 42);
    EXPECT_EQ(elementsOf(source), elementsOf(TestFixture::counting({3, 4})));

    typename F::Array none = TestFixture::make({0}, {});
    index_spec_s whole = makeSpec({{'W', {}}});
    typename F::Array copy;
    F::index_alloc(&none, &whole, &copy);
    EXPECT_EQ(shapeOf(copy), (std::vector<int>{0}));
}

TYPED_TEST(ArrayFamily, ConstructionStacksConcatenatesAndFills) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    typename F::Array a = TestFixture::make({2, 2}, {1, 2, 3, 4});
    typename F::Array b = TestFixture::make({2, 2}, {5, 6, 7, 8});
    typename F::Array stacked;
    // Stacking puts a new first dimension, the number of arrays, before the common shape. Two 2 x
    // 2 arrays become 2 x 2 x 2, with their elements one block after the other.
    F::array_alloc(&stacked, 2, &a, &b);
    EXPECT_EQ(shapeOf(stacked), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(elementsOf(stacked), (V{1, 2, 3, 4, 5, 6, 7, 8}));

    typename F::Array row = TestFixture::make({1, 2}, {9, 10});
    typename F::Array rows;
    F::cat_alloc(1, &rows, 2, &a, &row);
    EXPECT_EQ(shapeOf(rows), (std::vector<int>{3, 2}));
    EXPECT_EQ(elementsOf(rows), (V{1, 2, 3, 4, 9, 10}));

    typename F::Array column = TestFixture::make({2, 1}, {9, 10});
    typename F::Array columns;
    // Joining along dimension 2 has to interleave the inputs row by row. The first result row
    // takes 1 2 from a, 9 from column and 5 6 from b before the second row starts, and its width
    // is 2 + 1 + 2 = 5. Joining along dimension 1 amounts to appending the flat data, so it would
    // not show a mistake here.
    F::cat_alloc(2, &columns, 3, &a, &column, &b);
    EXPECT_EQ(shapeOf(columns), (std::vector<int>{2, 5}));
    EXPECT_EQ(elementsOf(columns), (V{1, 2, 9, 5, 6, 3, 4, 10, 7, 8}));

    typename F::Array u = TestFixture::make({2}, {1, 2});
    typename F::Array v = TestFixture::make({3}, {3, 4, 5});
    typename F::Array joined;
    F::cat_alloc(1, &joined, 2, &u, &v);
    EXPECT_EQ(shapeOf(joined), (std::vector<int>{5}));
    EXPECT_EQ(elementsOf(joined), (V{1, 2, 3, 4, 5}));

    typename F::Array eye = TestFixture::make({3, 3}, {});
    // The destination's elements were left unset by make, so identity and diagonal have to write
    // the zeros as well as the diagonal values.
    F::identity(3, &eye);
    EXPECT_EQ(elementsOf(eye), (V{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    typename F::Array diag = TestFixture::make({3, 3}, {});
    typename F::Array d = TestFixture::make({3}, {4, 5, 6});
    F::diagonal(&d, &diag);
    EXPECT_EQ(elementsOf(diag), (V{4, 0, 0, 0, 5, 0, 0, 0, 6}));
}

// The stop value is included when a step lands on it and is never passed: 10, 6, 2 ends there
// because -2 lies beyond 1. A step pointing away from stop gives an empty range. The case 1, 0, 3
// is a rounding trap, since (0 - 1) / 3 + 1 is 1 in integer division although no element belongs
// to the range.
TYPED_TEST(ArrayFamily, RangesCountInTheDirectionOfTheStep) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    struct Case {
        int start, stop, step;
        V elements;
    };
    const Case cases[] = {
        {1, 10, 3, V{1, 4, 7, 10}}, {10, 1, -4, V{10, 6, 2}}, {2, 2, 1, V{2}},
        {1, 0, 1, V{}},             {1, 0, 3, V{}},           {0, 5, -1, V{}},
    };
    for (const Case& c : cases) {
        typename F::Array r;
        const PoolUse use = poolUseOf([&] { F::range_alloc(c.start, c.stop, c.step, &r); });
        EXPECT_EQ(shapeOf(r), (std::vector<int>{static_cast<int>(c.elements.size())})) << c.start << ":" << c.step;
        EXPECT_EQ(elementsOf(r), c.elements);
        EXPECT_EQ(use.reals + use.integers, static_cast<int>(c.elements.size()));
    }
}

TYPED_TEST(ArrayFamily, ElementWiseArithmeticFollowsTheFirstOperand) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    typename F::Array a = TestFixture::make({2, 2}, {1, 2, 3, 4});
    typename F::Array b = TestFixture::make({2, 2}, {10, 20, 30, 40});
    typename F::Array sum, difference, left, right;
    const PoolUse use = poolUseOf([&] { F::add_alloc(&a, &b, &sum); });
    EXPECT_EQ(use.sizes, 2);
    // Adding the two levels gives the number of elements taken without asking which family is
    // running.
    EXPECT_EQ(use.reals + use.integers, 4);
    EXPECT_EQ(shapeOf(sum), (std::vector<int>{2, 2}));
    EXPECT_EQ(elementsOf(sum), (V{11, 22, 33, 44}));
    F::sub_alloc(&a, &b, &difference);
    EXPECT_EQ(elementsOf(difference), (V{-9, -18, -27, -36}));
    F::mul_alloc_scalar(3, &a, &left);
    EXPECT_EQ(elementsOf(left), (V{3, 6, 9, 12}));
    F::mul_alloc_array_scalar(&a, -2, &right);
    EXPECT_EQ(elementsOf(right), (V{-2, -4, -6, -8}));
    // The products 10, 40, 90 and 160 add up to 300, so two matrices are treated as flat lists of
    // elements. For empty operands the sum starts and stays at zero.
    EXPECT_EQ(F::scalar_product(&a, &b), 300.0);
    typename F::Array none = TestFixture::make({0}, {});
    EXPECT_EQ(F::scalar_product(&none, &none), 0.0);
}

TYPED_TEST(ArrayFamily, MatrixProductsAndPowers) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    typename F::Array a = TestFixture::make({2, 3}, {1, 2, 3, 4, 5, 6});
    typename F::Array b = TestFixture::make({3, 2}, {7, 8, 9, 10, 11, 12});
    typename F::Array v3 = TestFixture::make({3}, {1, 0, -1});
    typename F::Array v2 = TestFixture::make({2}, {1, 1});
    typename F::Array ab = TestFixture::make({2, 2}, {});
    F::matrix_product(&a, &b, &ab);
    EXPECT_EQ(elementsOf(ab), (V{58, 64, 139, 154}));
    typename F::Array av = TestFixture::make({2}, {});
    F::matrix_vector(&a, &v3, &av);
    EXPECT_EQ(elementsOf(av), (V{-2, -2}));
    typename F::Array va = TestFixture::make({3}, {});
    F::vector_matrix(&v2, &a, &va);
    EXPECT_EQ(elementsOf(va), (V{5, 7, 9}));

    typename F::Array smart;
    // The form of the product follows from the operands' numbers of dimensions. The first element
    // here is 1 * 7 + 0 * 9 - 1 * 11 = -4. Each successful call gives smart a new shape and new
    // storage, so the one header can be reused, and the earlier storage stays in the pool until
    // the case ends.
    F::product_smart(&v3, &b, &smart);  // 3-vector times 3 x 2
    EXPECT_EQ(shapeOf(smart), (std::vector<int>{2}));
    EXPECT_EQ(elementsOf(smart), (V{-4, -4}));
    F::product_smart(&a, &v3, &smart);
    EXPECT_EQ(shapeOf(smart), (std::vector<int>{2}));
    EXPECT_EQ(elementsOf(smart), (V{-2, -2}));
    F::product_smart(&a, &b, &smart);
    EXPECT_EQ(shapeOf(smart), (std::vector<int>{2, 2}));
    EXPECT_EQ(elementsOf(smart), (V{58, 64, 139, 154}));
    // Two vectors match none of the forms above. The call then reports on standard output and
    // returns instead of stopping at an assertion, and it leaves the pool levels unchanged, so a
    // caller gets no result array from it.
    EXPECT_EQ(printed([&] {
                  EXPECT_EQ(poolUseOf([&] { F::product_smart(&v2, &v3, &smart); }), (PoolUse{0, 0, 0}));
              }),
              "Invalid size of matrix\n");

    typename F::Array shear = TestFixture::make({2, 2}, {1, 1, 0, 1});
    struct Case {
        int n;
        V power;
    };
    // The n-th power of this matrix has n in its upper right corner, so the expected values can be
    // read off directly. Power 0 must give the identity and power 1 a plain copy, both without a
    // multiplication.
    for (const Case& c : {Case{0, V{1, 0, 0, 1}}, Case{1, V{1, 1, 0, 1}}, Case{3, V{1, 3, 0, 1}}}) {
        typename F::Array power;
        const PoolUse use = poolUseOf([&] { F::exp_alloc(&shear, c.n, &power); });
        EXPECT_EQ(elementsOf(power), c.power) << c.n;
        EXPECT_EQ(shapeOf(power), (std::vector<int>{2, 2}));
        // The result's elements stay, the temporary's are given back; n = 1
        // clones the shape once more, n >= 2 gives the temporary a shape.
        EXPECT_EQ(use.reals + use.integers, 4) << c.n;
        EXPECT_EQ(use.sizes, c.n == 0 ? 2 : 4) << c.n;
    }
    typename F::Array cube = TestFixture::make({2, 2}, {});
    F::exp(&shear, 3, &cube);
    EXPECT_EQ(elementsOf(cube), (V{1, 3, 0, 1}));
}

TYPED_TEST(ArrayFamily, ReductionsOfEmptyAndNonEmptyArrays) {
    using F = TypeParam;
    typename F::Array values = TestFixture::make({2, 3}, {3, -1, 4, 1, -5, 9});
    EXPECT_EQ(F::max(&values), 9.0);
    EXPECT_EQ(F::min(&values), -5.0);
    EXPECT_EQ(F::sum(&values), 11.0);
    EXPECT_EQ(F::product(&values), 540.0);
    typename F::Array factors = TestFixture::make({3}, {2, 3, 4});
    EXPECT_EQ(F::product(&factors), 24.0);

    // One size of zero makes the array empty although it still has two dimensions. Sum and product
    // then return their neutral values, 0 and 1, and max and min return 0, so a caller cannot tell
    // an empty array from one whose extreme is 0.
    typename F::Array none = TestFixture::make({2, 0}, {});
    EXPECT_EQ(F::max(&none), 0.0);
    EXPECT_EQ(F::min(&none), 0.0);
    EXPECT_EQ(F::sum(&none), 0.0);
    EXPECT_EQ(F::product(&none), 1.0);

    typename F::Array one = TestFixture::make({1, 1}, {7});
    EXPECT_EQ(F::scalar(&one), 7.0);
    // Sizes are written to an integer array in both families, hence ints and not make. It needs
    // one element for each dimension of the array asked about.
    integer_array_s sizes = ints({2}, {});
    F::size(&values, &sizes);
    EXPECT_EQ(elementsOf(sizes), (std::vector<int>{2, 3}));
}

TYPED_TEST(ArrayFamily, ShapeFunctions) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    typename F::Array a = TestFixture::make({2, 3}, {1, 2, 3, 4, 5, 6});
    typename F::Array t;
    F::transpose_alloc(&a, &t);
    EXPECT_EQ(shapeOf(t), (std::vector<int>{3, 2}));
    EXPECT_EQ(elementsOf(t), (V{1, 4, 2, 5, 3, 6}));
    typename F::Array v = TestFixture::make({3}, {1, 2, 3});
    typename F::Array vt = TestFixture::make({3}, {});
    // A vector has no second dimension to swap, so transposing it copies the elements in order.
    F::transpose(&v, &vt);
    EXPECT_EQ(elementsOf(vt), (V{1, 2, 3}));

    typename F::Array flat = TestFixture::make({6}, {});
    F::vector(&a, &flat);
    EXPECT_EQ(elementsOf(flat), (V{1, 2, 3, 4, 5, 6}));
    typename F::Array m = TestFixture::make({0, 0}, {});
    // F::matrix sets the destination's sizes itself, turning 0 x 0 into 3 x 1. The 0 x 0 array
    // brings the two size entries but no elements, so storage for three has to be attached before
    // the call.
    m.data = TestFixture::make({3}, {}).data;
    F::matrix(&v, &m);
    EXPECT_EQ(shapeOf(m), (std::vector<int>{3, 1}));
    EXPECT_EQ(elementsOf(m), (V{1, 2, 3}));

    typename F::Array w = TestFixture::make({2}, {10, 20});
    typename F::Array outer = TestFixture::make({3, 2}, {});
    F::outer_product(&v, &w, &outer);
    EXPECT_EQ(elementsOf(outer), (V{10, 20, 20, 40, 30, 60}));

    typename F::Array square = TestFixture::make({3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    typename F::Array sym = TestFixture::make({3, 3}, {});
    // The upper triangle is mirrored onto the lower one: 4, 7 and 8 give way to 2, 3 and 6, and
    // the diagonal stays.
    F::symmetric(&square, &sym);
    EXPECT_EQ(elementsOf(sym), (V{1, 2, 3, 2, 5, 6, 3, 6, 9}));

    typename F::Array x = TestFixture::make({3}, {1, 2, 3});
    typename F::Array y = TestFixture::make({3}, {4, 5, 6});
    typename F::Array c = TestFixture::make({3}, {});
    F::cross(&x, &y, &c);
    EXPECT_EQ(elementsOf(c), (V{-3, 6, -3}));
    typename F::Array s = TestFixture::make({3, 3}, {});
    // Multiplying this matrix by y gives the cross product of x and y. Its first row yields 0 * 4
    // - 3 * 5 + 2 * 6 = -3, the first element of c above, which is a quick check on the signs.
    F::skew(&x, &s);
    EXPECT_EQ(elementsOf(s), (V{0, -3, 2, 3, 0, -1, -2, 1, 0}));
}

TYPED_TEST(ArrayFamily, FortranConversionsRoundTrip) {
    using F = TypeParam;
    using V = std::vector<typename F::Element>;
    typename F::Array a = TestFixture::counting({2, 3});
    typename F::Array f77, back;
    const PoolUse use = poolUseOf([&] { F::to_f77(&a, &f77); });
    EXPECT_EQ(use.sizes, 2);  // the result's sizes; the scratch indexes are given back
    EXPECT_EQ(shapeOf(f77), (std::vector<int>{2, 3}));
    EXPECT_EQ(elementsOf(f77), (V{0, 3, 1, 4, 2, 5}));
    // The conversion back also changes its source: the sizes of f77 go from 2, 3 to 3, 2 in place.
    // Code that still needs the converted array in its first shape must not rely on that header
    // after this call.
    F::from_f77(&f77, &back);
    EXPECT_EQ(shapeOf(back), (std::vector<int>{2, 3}));
    EXPECT_EQ(elementsOf(back), elementsOf(a));
    EXPECT_EQ(shapeOf(f77), (std::vector<int>{3, 2}));  // left reversed

    typename F::Array cube = TestFixture::counting({2, 3, 4});
    typename F::Array cubeF77, cubeBack;
    F::to_f77(&cube, &cubeF77);
    // For index (i, j, k) in a 2 x 3 x 4 array the C position is 12i + 4j + k and the Fortran
    // position is i + 2j + 6k. The three unit steps therefore pair 1 with 12, 2 with 4, and 6 with
    // 1.
    EXPECT_EQ(cubeF77.data[1], cube.data[12]);  // (1,0,0): first index fastest
    EXPECT_EQ(cubeF77.data[2], cube.data[4]);   // (0,1,0)
    EXPECT_EQ(cubeF77.data[6], cube.data[1]);   // (0,0,1)
    F::from_f77(&cubeF77, &cubeBack);
    EXPECT_EQ(elementsOf(cubeBack), elementsOf(cube));

    typename F::Array v = TestFixture::make({3}, {7, 8, 9});
    typename F::Array vF77;
    F::to_f77(&v, &vF77);
    EXPECT_EQ(elementsOf(vF77), (V{7, 8, 9}));
}

TYPED_TEST(ArrayFamily, CopiesAndReleases) {
    using F = TypeParam;
    typename F::Array a = TestFixture::make({2, 2}, {1, 2, 3, 4});
    typename F::Array copy;
    F::copy(&a, &copy);
    EXPECT_NE(copy.data, a.data);
    EXPECT_EQ(elementsOf(copy), elementsOf(a));
    const memory_state_s before = get_memory_state();
    typename F::Array scratch;
    // The allocation takes five elements and one size entry. Releasing the data lowers only the
    // element level, so the size level ends one higher, and that entry is reclaimed when the
    // fixture restores the pool.
    F::alloc_1d(&scratch, 5);
    F::free_data(&scratch);  // the elements go back; the size entry stays
    const memory_state_s after = get_memory_state();
    EXPECT_EQ(after.real_buffer_ptr, before.real_buffer_ptr);
    EXPECT_EQ(after.integer_buffer_ptr, before.integer_buffer_ptr);
    EXPECT_EQ(after.size_buffer_ptr, before.size_buffer_ptr + 1);
}

// Elements are printed in storage order, with the first size as the line length and the second as
// the number of lines in a block. A 2 x 3 array thus gives three lines of two, which are not its
// rows. The separator stands between blocks only, and a vector gets no line break at its end.
TYPED_TEST(ArrayFamily, PrintsInFlatOrderBlocks) {
    using F = TypeParam;
    const bool real = std::is_same_v<typename F::Array, base_array_s>;
    typename F::Array v = TestFixture::make({3}, {1, -2, 3});
    EXPECT_EQ(printed([&] { F::print(&v); }), real ? "1.000000, -2.000000, 3.000000" : "1, -2, 3");
    typename F::Array m = TestFixture::counting({2, 3});
    EXPECT_EQ(printed([&] { F::print(&m); }), real ? "0.000000, 1.000000\n2.000000, 3.000000\n4.000000, 5.000000\n"
                                                   : "0, 1\n2, 3\n4, 5\n");
    typename F::Array cube = TestFixture::counting({1, 2, 2});
    EXPECT_EQ(printed([&] { F::print(&cube); }),
              real ? "0.000000\n1.000000\n\n ================= \n2.000000\n3.000000\n"
                   : "0\n1\n\n ================= \n2\n3\n");
}

// The alias reuses the fixture under a second suite name. GoogleTest runs suites whose names end
// in DeathTest before the others, so the child processes are started early.
template <typename F>
using ArrayFamilyDeathTest = ArrayFamily<F>;
TYPED_TEST_SUITE(ArrayFamilyDeathTest, Families);

TYPED_TEST(ArrayFamilyDeathTest, ShapeChecksStopQuotingTheFamilysCondition) {
    using F = TypeParam;
    typename F::Array a = TestFixture::make({2, 2}, {1, 2, 3, 4});
    typename F::Array wide = TestFixture::make({2, 3}, {});
    typename F::Array v = TestFixture::make({3}, {});
    typename F::Array cube = TestFixture::make({1, 1, 1, 1, 1}, {});
    // The copy shares the sizes and data of a and differs only in ndims, so the validity check is
    // the one that fails and a itself stays usable.
    typename F::Array broken = a;
    broken.ndims = -1;
    typename F::Array dest;

    // EXPECT_DEATH runs its statement in a child process. Whatever a call does to the pool or to
    // dest before it stops is lost with that process, so the same arrays serve all the checks
    // below.
    EXPECT_DEATH(F::copy_data(&a, &wide), quoted(F::named("base_array_shape_eq(source, dest)")));
    EXPECT_DEATH(F::copy_data(&broken, &a), quoted(F::named("base_array_ok(source)")));
    EXPECT_DEATH(F::identity(2, &wide), quoted("(dest->dim_size[0]==n) && (dest->dim_size[1]==n)"));
    EXPECT_DEATH(F::identity(3, &v), quoted("dest->ndims==2"));
    EXPECT_DEATH(F::diagonal(&v, &a), quoted("(dest->dim_size[0] == n) && (dest->dim_size[1] == n)"));
    EXPECT_DEATH(F::diagonal(&a, &a), quoted("v->ndims == 1"));
    EXPECT_DEATH(F::scalar(&a), quoted(F::named("base_array_one_element_ok(a)")));
    EXPECT_DEATH(F::max(&broken), quoted(F::named("base_array_ok(a)")));
    EXPECT_DEATH(F::transpose(&wide, &a), quoted("dest->dim_size[0] == m && dest->dim_size[1] == n"));
    EXPECT_DEATH(F::transpose(&cube, &a), quoted("a->ndims==2 && dest->ndims==2"));
    EXPECT_DEATH(F::transpose_alloc(&v, &dest), quoted("a->ndims == 2"));
    EXPECT_DEATH(F::array_alloc(&dest, 2, &a, &wide),
                 quoted("dimsize == elts[i]->dim_size[curdim] && \"Dimensions size not same\""));
    EXPECT_DEATH(F::array_alloc(&dest, 1, &cube), quoted("0 && \"Dimension size > 4 not impl. yet\""));
    EXPECT_DEATH(F::array_alloc(&dest, 0), quoted("n > 0"));
    EXPECT_DEATH(F::cat_alloc(1, &dest, 0), quoted("n > 0"));
    EXPECT_DEATH(F::cat_alloc(3, &dest, 1, &a), quoted("0&&\"Only concatenation dimension 1 and 2 supported\""));
    EXPECT_DEATH(F::cat_alloc(2, &dest, 2, &a, &v), quoted("elts[i]->ndims >= k"));
    // Along dimension 1 the inputs may differ in their number of rows but not in the other size,
    // and here 2 meets 3.
    EXPECT_DEATH(F::cat_alloc(1, &dest, 2, &a, &wide),
                 quoted("dimsize == elts[i]->dim_size[curdim] && \"Dimensions size not same\""));
    EXPECT_DEATH(F::range_alloc(1, 2, 0, &dest), quoted("step != 0"));
    const std::string overflow = std::is_same_v<typename F::Array, base_array_s>
                                     ? "current_state.real_buffer_ptr +n < NR_REAL_ELEMENTS"
                                     : "current_state.integer_buffer_ptr +n < NR_INTEGER_ELEMENTS";
    // The condition is strict, so asking for as many elements as the pool's limit fails even at
    // level 0. Both families use the real limit as the count. For integers this works only while
    // that count plus the current level reaches NR_INTEGER_ELEMENTS.
    EXPECT_DEATH(F::alloc_1d(&dest, NR_REAL_ELEMENTS), quoted(overflow));
    for (auto call : F::notImplemented()) EXPECT_DEATH(call(), quoted("0 && \"Not implemented yet\""));
}

TYPED_TEST(ArrayFamilyDeathTest, SlicingChecksStopQuotingTheFamilysCondition) {
    using F = TypeParam;
    typename F::Array a = TestFixture::counting({3, 4});
    typename F::Array row = TestFixture::make({4}, {});
    typename F::Array matrix = TestFixture::make({1, 4}, {});
    typename F::Array dest;
    // The source has three rows and indices count from 1, so row 4 is the first one outside.
    index_spec_s outside = makeSpec({{'S', {4}}, {'W', {}}});
    index_spec_s aRow = makeSpec({{'S', {2}}, {'W', {}}});
    index_spec_s invalid = makeSpec({{'S', {2}}, {'W', {}}});
    invalid.dim_size[1] = 4;  // a whole dimension needs size 1

    // The quoted text has to repeat the asserted condition character for character. The allocating
    // form has a space after the comma and the plain form below has none, so the two strings
    // cannot be shared.
    EXPECT_DEATH(F::index_alloc(&a, &outside, &dest), quoted(F::named("index_spec_fit_base_array(source_spec, source)")));
    EXPECT_DEATH(F::index(&a, &outside, &row), quoted(F::named("index_spec_fit_base_array(source_spec,source)")));
    EXPECT_DEATH(F::indexed_assign(&row, &a, &outside), quoted(F::named("index_spec_fit_base_array(dest_spec, dest)")));
    // The 1 x 4 matrix has room for exactly the four selected elements, yet it is rejected. A
    // single index removes its dimension, so the selection has one dimension where the matrix has
    // two. The next check applies the same rule to the source of an assignment.
    EXPECT_DEATH(F::index(&a, &aRow, &matrix), quoted("j == dest->ndims"));
    EXPECT_DEATH(F::indexed_assign(&matrix, &a, &aRow), quoted("j == source->ndims"));
    EXPECT_DEATH(F::index_alloc(&a, &invalid, &dest), quoted("index_spec_ok(source_spec)"));
    EXPECT_DEATH(F::indexed_assign(&row, &a, &invalid), quoted("index_spec_ok(dest_spec)"));
}

}  // namespace
