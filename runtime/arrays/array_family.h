// What differs between the real and the integer array family, for the
// templates both families share: element type, pool buffer, element
// arithmetic, print format, and the names in their assertion texts.
#pragma once

#include "runtime/arrays/base_array.h"
#include "runtime/arrays/integer_arithmetic.h"
#include "runtime/arrays/memory_pool.h"
#include "runtime/sim_assert.h"

namespace array_impl {

template <typename Array>
struct Family;

// The element arithmetic: doubles as they come, ints checked.
template <>
struct Family<base_array_s> {
    using Element = modelica_real;
    static constexpr bool integer = false;
    static constexpr const char* elementFormat = "%f";
    static Element* alloc(int64_t n) { return real_alloc(n); }
    static void release(int64_t n) { real_free(n); }
    static Element sum(Element a, Element b) { return a + b; }
    static Element difference(Element a, Element b) { return a - b; }
    static Element product(Element a, Element b) { return a * b; }
    static Element negation(Element a) { return -a; }
    static Element quotient(Element a, Element b) { return a / b; }
    static Element fromReal(double x) { return x; }
    static Element rangeElement(Element start, Element step, int i) { return start + step * i; }
};

template <>
struct Family<integer_array_s> {
    using Element = modelica_integer;
    static constexpr bool integer = true;
    static constexpr const char* elementFormat = "%d";
    static Element* alloc(int64_t n) { return integer_alloc(n); }
    static void release(int64_t n) { integer_free(n); }
    static Element sum(Element a, Element b) { return checkedSum(a, b); }
    static Element difference(Element a, Element b) { return checkedDifference(a, b); }
    static Element product(Element a, Element b) { return checkedProduct(a, b); }
    static Element negation(Element a) { return checkedNegation(a); }
    static Element quotient(Element a, Element b) { return checkedQuotient(a, b); }
    static Element fromReal(double x) { return integerOf(x); }
    static Element rangeElement(Element start, Element step, int i) { return checkedRangeElement(start, step, i); }
};

template <typename Array>
using ElementOf = typename Family<Array>::Element;

// Quotes the real family's text; the integer family's texts name its own
// helpers ("integer_array_ok" for "base_array_ok" and so on).
[[noreturn]] void familyAssertionFailed(bool integerFamily, const char* realText, const char* file, int line,
                                        const char* function);

}  // namespace array_impl

// A condition with a note, quoted as the condition joined to the note.
#define ARRAY_NOTE(condition, note) condition " && \"" note "\""

// Entry points of operations this runtime does not provide.
#define ARRAY_NOT_IMPLEMENTED() SIM_ASSERT_TEXT(false, ARRAY_NOTE("0", "Not implemented yet"))

#define FAMILY_ASSERT(Array, condition, realText)                                                             \
    do {                                                                                                      \
        if (!(condition))                                                                                     \
            ::array_impl::familyAssertionFailed(::array_impl::Family<Array>::integer, realText, __FILE__,     \
                                                __LINE__, __func__);                                          \
    } while (0)
