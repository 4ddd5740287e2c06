// The integer family's element arithmetic in 32 bits, checked: a result that
// does not fit (INT_MIN / -1, the negation of INT_MIN, sums, differences and
// products beyond 32 bits, a double that is not a number or lies outside the
// range) is an assertion failure with its own text, never a trap or
// undefined behaviour.
#pragma once

#include <climits>
#include <cstdint>

#include "runtime/arrays/memory_pool.h"
#include "runtime/sim_assert.h"

namespace array_impl {

inline bool fitsInteger(int64_t value) { return value >= INT_MIN && value <= INT_MAX; }

inline modelica_integer checkedSum(modelica_integer a, modelica_integer b) {
    const int64_t sum = int64_t{a} + b;
    SIM_ASSERT_TEXT(fitsInteger(sum), "INT_MIN <= a + b && a + b <= INT_MAX");
    return static_cast<modelica_integer>(sum);
}

inline modelica_integer checkedDifference(modelica_integer a, modelica_integer b) {
    const int64_t difference = int64_t{a} - b;
    SIM_ASSERT_TEXT(fitsInteger(difference), "INT_MIN <= a - b && a - b <= INT_MAX");
    return static_cast<modelica_integer>(difference);
}

inline modelica_integer checkedProduct(modelica_integer a, modelica_integer b) {
    const int64_t product = int64_t{a} * b;
    SIM_ASSERT_TEXT(fitsInteger(product), "INT_MIN <= a * b && a * b <= INT_MAX");
    return static_cast<modelica_integer>(product);
}

inline modelica_integer checkedNegation(modelica_integer a) {
    SIM_ASSERT_TEXT(a != INT_MIN, "a != INT_MIN");
    return -a;
}

// Truncating toward zero; the divisor is not 0 (the caller's check).
inline modelica_integer checkedQuotient(modelica_integer a, modelica_integer b) {
    SIM_ASSERT_TEXT(a != INT_MIN || b != -1, "a != INT_MIN || b != -1");
    return a / b;
}

// Truncating toward zero.
inline modelica_integer integerOf(double x) {
    SIM_ASSERT_TEXT(x > INT_MIN - 1.0 && x < INT_MAX + 1.0, "INT_MIN - 1.0 < x && x < INT_MAX + 1.0");
    return static_cast<modelica_integer>(x);
}

// start + step * i, formed in 64 bits: every element of a range that fits
// is computed.
inline modelica_integer checkedRangeElement(modelica_integer start, modelica_integer step, int i) {
    const int64_t element = start + int64_t{step} * i;
    SIM_ASSERT_TEXT(fitsInteger(element), "INT_MIN <= start + step * i && start + step * i <= INT_MAX");
    return static_cast<modelica_integer>(element);
}

}  // namespace array_impl
