// Arrays at the limits of their counts and of 32-bit integers: element
// counts are formed in 64 bits, so a count that does not fit the pool is
// the pool's capacity assertion; integer results that fit are computed at
// the edges of the range, and those that do not are assertions with their
// own texts, never a trap or undefined behaviour (the sanitizer build
// checks the latter).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runtime/arrays/integer_array.h"
#include "runtime/arrays/real_array.h"
#include "tests/fixtures/assertion_pattern.h"
#include "tests/runtime/arrays/array_cases.h"

namespace {

using ArrayLimits = ArrayCase;
using ArrayLimitsDeathTest = ArrayCase;
using I = std::vector<int>;
using D = std::vector<double>;

// These texts must match the runtime's asserted expressions character by character, down to the
// missing space in "+n"; whoever rewords an assertion there has to change its text here. The
// comparison is strict, so a request that would bring the level exactly to NR_REAL_ELEMENTS stops
// too.
constexpr const char* kRealCapacity = "current_state.real_buffer_ptr +n < NR_REAL_ELEMENTS";
constexpr const char* kIntegerCapacity = "current_state.integer_buffer_ptr +n < NR_INTEGER_ELEMENTS";
constexpr const char* kSum = "INT_MIN <= a + b && a + b <= INT_MAX";
constexpr const char* kDifference = "INT_MIN <= a - b && a - b <= INT_MAX";
constexpr const char* kProduct = "INT_MIN <= a * b && a * b <= INT_MAX";
constexpr const char* kNegation = "a != INT_MIN";
// INT_MIN / -1 would be 2147483648, one more than INT_MAX. It is the one int quotient with a
// nonzero divisor that does not fit, so either half of the condition is enough.
constexpr const char* kQuotient = "a != INT_MIN || b != -1";
// The bounds are open and one beyond the int range because conversion drops the fraction:
// 2147483647.9 passes and becomes INT_MAX, while -2147483649.0 stops. NaN fails both comparisons,
// so it needs no test of its own.
constexpr const char* kConversion = "INT_MIN - 1.0 < x && x < INT_MAX + 1.0";
constexpr const char* kRangeElement = "INT_MIN <= start + step * i && start + step * i <= INT_MAX";
// NaN arises here from a NaN argument, but also from infinity over infinity, where neither the
// stop nor the step is NaN.
constexpr const char* kRangeSize = "!isnan((stop - start) / step)";

// One call that must end the process, with the assertion text expected on standard error; what
// only names the case in a failure message.
struct Stop {
    const char* what;
    std::function<void()> call;
    const char* text;
};

// EXPECT_DEATH runs the call in a child process, so a case changes neither the arrays nor the pool
// levels seen by the next one, and the cases can share their outputs. It matches a regular
// expression, and the texts are full of characters such as + * ( and |, hence quoted.
void expectEachStops(const std::vector<Stop>& cases) {
    for (const Stop& c : cases) EXPECT_DEATH(c.call(), quoted(c.text)) << c.what;
}

TEST_F(ArrayLimitsDeathTest, ElementCountsBeyondThePoolAreItsCapacityAssertion) {
    // Shapes whose element counts wrap in 32 bits (to 0, to 2) or beyond
    // 64 bits; wrapped arrays of such shapes point at no memory.
    static double nowhere;
    base_array_s huge;
    real_array_create(&huge, &nowhere, 2, 65536, 65536);
    // Its count of 1500000000 fits an int, so the array is valid by itself; joining two along the
    // first dimension gives 3000000000, which does not fit.
    base_array_s tall;
    real_array_create(&tall, &nowhere, 2, 1500000000, 1);
    // In 32 bits 65536 * 65536 = 2^32 wraps to 0, and 3 * 1431655766 = 4294967298 wraps to 2; a
    // wrapped count would pass the capacity check and yield an array far smaller than its sizes
    // say. Four sizes of 65536 make 2^64, which wraps to 0 even in 64 bits, so widening the
    // product alone does not cover that case.
    expectEachStops({
        {"alloc_real_array of 65536 x 65536", [] { base_array_s a; alloc_real_array(&a, 2, 65536, 65536); },
         kRealCapacity},
        {"simple_alloc_2d_real_array of 3 x 1431655766",
         [] { base_array_s c; simple_alloc_2d_real_array(&c, 3, 1431655766); }, kRealCapacity},
        {"four sizes of 65536",
         [] { base_array_s a; alloc_real_array(&a, 4, 65536, 65536, 65536, 65536); }, kRealCapacity},
        {"alloc_integer_array of 65536 x 65536",
         [] { integer_array_s a; alloc_integer_array(&a, 2, 65536, 65536); }, kIntegerCapacity},
        {"simple_alloc_2d_integer_array of 65536 x 65536",
         [] { integer_array_s a; simple_alloc_2d_integer_array(&a, 65536, 65536); }, kIntegerCapacity},
        {"a copy of a wrapped 65536 x 65536 array", [&] { base_array_s copy; copy_real_array(&huge, &copy); },
         kRealCapacity},
        {"the int count of a wrapped 65536 x 65536 array", [&] { base_array_nr_of_elements(&huge); },
         "nr_of_elements <= INT_MAX"},
        {"a sum over a wrapped 65536 x 65536 array", [&] { sum_real_array(&huge); }, "nr_of_elements <= INT_MAX"},
        {"concatenated sizes beyond 32 bits",
         [&] { base_array_s both; cat_alloc_real_array(1, &both, 2, &tall, &tall); },
         "sum of the concatenated sizes <= INT_MAX"},
    });
}

TEST_F(ArrayLimits, CountsThatFitAreTaken) {
    base_array_s none;
    // The product passes through 2^32 before the last size makes it 0, so a large intermediate
    // count must not stop the call. No real elements are taken, just the three sizes.
    const PoolUse use = poolUseOf([&] { alloc_real_array(&none, 3, 65536, 65536, 0); });
    EXPECT_EQ(use, (PoolUse{0, 0, 3}));
    EXPECT_EQ(base_array_nr_of_elements(&none), 0);
    base_array_s c;
    simple_alloc_2d_real_array(&c, 3, 1000);
    EXPECT_EQ(base_array_nr_of_elements(&c), 3000);
    // Index 2999 is the last of 3 * 1000 elements; the write shows the sanitizer build that the
    // memory reaches that far.
    c.data[2999] = 1.0;
}

TEST_F(ArrayLimitsDeathTest, IntegerResultsBeyond32BitsAreAssertions) {
    integer_array_s minimum = ints({1}, {INT_MIN});
    integer_array_s maximum = ints({1}, {INT_MAX});
    integer_array_s one = ints({1}, {1});
    integer_array_s big = ints({1}, {65536});
    integer_array_s bigSquare = ints({1, 1}, {65536});
    // Each product with ones is 2^30 and fits, but the two add up to 2^31, one more than INT_MAX.
    // The sum is formed in double precision, so it is the conversion back to int that stops, not
    // the product check.
    integer_array_s halves = ints({1, 2}, {1 << 30, 1 << 30});
    integer_array_s ones = ints({2, 1}, {1, 1});
    // With y this leaves a single nonzero product in the cross product, 65536 * 65536 in the third
    // component.
    integer_array_s x = ints({3}, {65536, 0, 0});
    integer_array_s y = ints({3}, {0, 65536, 0});
    integer_array_s skewed = ints({3}, {INT_MIN, 0, 0});
    // An empty value list leaves the elements unset; three, square, out and outMatrix serve as
    // outputs whose shapes matter, not their contents.
    integer_array_s three = ints({3}, {});
    integer_array_s square = ints({3, 3}, {});
    integer_array_s out = ints({1}, {});
    integer_array_s outMatrix = ints({1, 1}, {});
    const double beyond[] = {3e9};
    const double notANumber[] = {NAN};
    const double belowRange[] = {-2147483649.0};
    // The range case takes its length from three: element 1 is 2000000000 and fits, element 2
    // would be 4000000000. The linspace from 0 to 1e10 already leaves the range at its middle
    // point, 5e9.
    expectEachStops({
        {"INT_MIN / -1", [&] { div_integer_array_scalar(&minimum, -1, &out); }, kQuotient},
        {"INT_MIN / -1, allocating", [&] { integer_array_s q; div_alloc_integer_array_scalar(&minimum, -1, &q); },
         kQuotient},
        {"negation of INT_MIN", [&] { negate_integer_array(&minimum); }, kNegation},
        {"skew of INT_MIN", [&] { skew_integer_array(&skewed, &square); }, kNegation},
        {"INT_MAX + 1", [&] { add_integer_array(&maximum, &one, &out); }, kSum},
        {"INT_MAX + 1, allocating", [&] { integer_array_s s; add_alloc_integer_array(&maximum, &one, &s); }, kSum},
        {"INT_MIN - 1", [&] { sub_integer_array(&minimum, &one, &out); }, kDifference},
        {"65536 * 65536", [&] { mul_scalar_integer_array(65536, &big, &out); }, kProduct},
        {"65536 * 65536, scalar second", [&] { mul_integer_array_scalar(&big, 65536, &out); }, kProduct},
        {"the matrix product 65536 x 65536", [&] { mul_integer_matrix_product(&bigSquare, &bigSquare, &outMatrix); },
         kProduct},
        {"a matrix power", [&] { exp_integer_array(&bigSquare, 2, &outMatrix); }, kProduct},
        {"a scalar product", [&] { mul_integer_scalar_product(&big, &big); }, kProduct},
        {"a cross product", [&] { cross_integer_array(&x, &y, &three); }, kProduct},
        {"an outer product", [&] { outer_product_integer_array(&big, &big, &outMatrix); }, kProduct},
        {"a matrix product whose sum does not fit",
         [&] { mul_integer_matrix_product(&halves, &ones, &outMatrix); }, kConversion},
        {"a range element beyond the range", [&] { range_integer_array(0, 0, 2000000000, &three); }, kRangeElement},
        {"3e9 to integer", [&] { integer_array_s a; integer_array_create(&a, beyond, 1, 1); }, kConversion},
        {"NaN to integer", [&] { integer_array_s a; integer_array_create(&a, notANumber, 1, 1); }, kConversion},
        {"INT_MIN - 1 to integer", [&] { integer_array_s a; integer_array_create(&a, belowRange, 1, 1); },
         kConversion},
        {"a linspace beyond the range", [&] { linspace_integer_array(0, 1e10, 3, &three); }, kConversion},
        {"a scalar beyond the range", [&] { vector_integer_scalar(1e10, &out); }, kConversion},
        {"a matrix of NaN", [&] { matrix_integer_scalar(NAN, &outMatrix); }, kConversion},
        {"a promoted infinity", [&] { integer_array_s p; promote_scalar_integer_array(-INFINITY, 2, &p); },
         kConversion},
        {"a NaN range step", [] { base_array_s r; range_alloc_real_array(0, 1, NAN, &r); }, kRangeSize},
        {"a NaN range start", [] { base_array_s r; range_alloc_real_array(NAN, 1, 1, &r); }, kRangeSize},
        {"an infinite range over an infinite step",
         [] { base_array_s r; range_alloc_real_array(0, INFINITY, INFINITY, &r); }, kRangeSize},
    });
}

TEST_F(ArrayLimits, IntegerResultsThatFitAreComputedAtTheEdges) {
    integer_array_s r;
    // stop - start is 4000000000, which no int holds, yet the range has just 4000000000 /
    // 2000000000 + 1 = 3 elements, all of which fit.
    range_alloc_integer_array(-2000000000, 2000000000, 2000000000, &r);
    EXPECT_EQ(elementsOf(r), (I{-2000000000, 0, 2000000000}));
    // For the last element step * i is -4294967294, beyond an int, while start + step * i is
    // -INT_MAX; so the check must apply to the whole sum, formed in a wider type.
    range_alloc_integer_array(INT_MAX, INT_MIN + 1, -INT_MAX, &r);
    EXPECT_EQ(elementsOf(r), (I{INT_MAX, 0, -INT_MAX}));

    integer_array_s edges = ints({4}, {INT_MIN, INT_MAX, -1, 1});
    integer_array_s out = ints({4}, {});
    div_integer_array_scalar(&edges, 1, &out);
    EXPECT_EQ(elementsOf(out), (I{INT_MIN, INT_MAX, -1, 1}));
    // INT_MIN + 1 is the smallest value that has a negation, INT_MAX, so this array may be divided
    // by -1 and negated where edges may not.
    integer_array_s negatable = ints({4}, {INT_MIN + 1, INT_MAX, -1, 1});
    div_integer_array_scalar(&negatable, -1, &out);
    EXPECT_EQ(elementsOf(out), (I{INT_MAX, -INT_MAX, 1, -1}));
    negate_integer_array(&negatable);
    EXPECT_EQ(elementsOf(negatable), (I{INT_MAX, -INT_MAX, 1, -1}));
    integer_array_s opposite = ints({4}, {INT_MAX, INT_MIN, 1, -1});
    add_integer_array(&edges, &opposite, &out);
    EXPECT_EQ(elementsOf(out), (I{-1, -1, 0, 0}));
    // 46340 is the largest int whose square fits: 46341 * 46341 = 2147488281 is already above
    // INT_MAX = 2147483647.
    integer_array_s fits = ints({1}, {46340});
    integer_array_s square = ints({1}, {});
    mul_scalar_integer_array(46340, &fits, &square);
    EXPECT_EQ(elementsOf(square), (I{2147395600}));

    // Products that fit, summed in double precision to a sum that fits.
    integer_array_s row = ints({1, 2}, {65535, 65535});
    // 65535 * 32768 = 2147450880 is just below INT_MAX, and its negative cancels it to 0.
    integer_array_s column = ints({2, 1}, {32768, -32768});
    integer_array_s product = ints({1, 1}, {});
    mul_integer_matrix_product(&row, &column, &product);
    EXPECT_EQ(elementsOf(product), (I{0}));
    // Results in double precision beyond the int range.
    integer_array_s large = ints({2}, {INT_MAX, INT_MAX});
    integer_array_s unit = ints({2}, {1, 1});
    // The result is returned as a double and never converted to int, so 4294967294 is valid here.
    // The single products still have to fit an int, as INT_MAX * 1 does.
    EXPECT_EQ(mul_integer_scalar_product(&large, &unit), 2.0 * INT_MAX);
    EXPECT_EQ(sum_integer_array(&large), 2.0 * INT_MAX);

    // Both values lie less than one beyond the int range, so dropping the fraction brings them
    // back to its ends.
    const double nearEdges[] = {-2147483648.9, 2147483647.9};
    integer_array_s converted;
    integer_array_create(&converted, nearEdges, 1, 2);
    EXPECT_EQ(elementsOf(converted), (I{INT_MIN, INT_MAX}));
}

}  // namespace
