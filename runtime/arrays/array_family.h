// What differs between the real and the integer array family, for the
// templates both families share: element type, pool buffer, print format,
// and the names in their assertion texts.
#pragma once

#include "runtime/arrays/base_array.h"
#include "runtime/arrays/memory_pool.h"
#include "runtime/sim_assert.h"

namespace array_impl {

template <typename Array>
struct Family;

template <>
struct Family<base_array_s> {
    using Element = modelica_real;
    static constexpr bool integer = false;
    static constexpr const char* elementFormat = "%f";
    static Element* alloc(int n) { return real_alloc(n); }
    static void release(int n) { real_free(n); }
};

template <>
struct Family<integer_array_s> {
    using Element = modelica_integer;
    static constexpr bool integer = true;
    static constexpr const char* elementFormat = "%d";
    static Element* alloc(int n) { return integer_alloc(n); }
    static void release(int n) { integer_free(n); }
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
