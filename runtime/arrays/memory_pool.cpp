// The seven static scratch buffers and their fill levels.
#include "runtime/arrays/memory_pool.h"

#include <cstdio>

#include "runtime/sim_assert.h"

memory_state_s current_state = {0, 0, 0, 0, 0, 0, 0};

namespace {

modelica_real real_buffer[NR_REAL_ELEMENTS];
modelica_integer integer_buffer[NR_INTEGER_ELEMENTS];
modelica_string string_buffer[NR_STRING_ELEMENTS];
modelica_boolean boolean_buffer[NR_BOOLEAN_ELEMENTS];
size_element size_buffer[NR_SIZE_ELEMENTS];
size_element* index_buffer[NR_INDEX_ELEMENTS];
char char_buffer[NR_CHAR_ELEMENTS];

// Summed in 64 bits so that a huge request cannot wrap past the check.
bool staysBelow(int32_t level, int n, int32_t capacity) {
    return static_cast<int64_t>(level) + n < capacity;
}

}  // namespace

memory_state_s get_memory_state() { return current_state; }

void restore_memory_state(memory_state_s state) { current_state = state; }

void clear_current_state() { current_state = memory_state_s{0, 0, 0, 0, 0, 0, 0}; }

modelica_real* real_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.real_buffer_ptr, n, NR_REAL_ELEMENTS),
                    "current_state.real_buffer_ptr +n < NR_REAL_ELEMENTS");
    modelica_real* start = real_buffer + current_state.real_buffer_ptr;
    current_state.real_buffer_ptr += n;
    return start;
}

modelica_integer* integer_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.integer_buffer_ptr, n, NR_INTEGER_ELEMENTS),
                    "current_state.integer_buffer_ptr +n < NR_INTEGER_ELEMENTS");
    modelica_integer* start = integer_buffer + current_state.integer_buffer_ptr;
    current_state.integer_buffer_ptr += n;
    return start;
}

modelica_string* string_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.string_buffer_ptr, n, NR_STRING_ELEMENTS),
                    "current_state.string_buffer_ptr +n < NR_STRING_ELEMENTS");
    modelica_string* start = string_buffer + current_state.string_buffer_ptr;
    current_state.string_buffer_ptr += n;
    return start;
}

modelica_boolean* boolean_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.boolean_buffer_ptr, n, NR_BOOLEAN_ELEMENTS),
                    "current_state.boolean_buffer_ptr +n < NR_BOOLEAN_ELEMENTS");
    modelica_boolean* start = boolean_buffer + current_state.boolean_buffer_ptr;
    current_state.boolean_buffer_ptr += n;
    return start;
}

size_element* size_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.size_buffer_ptr, n, NR_SIZE_ELEMENTS),
                    "n + current_state.size_buffer_ptr < NR_SIZE_ELEMENTS");
    size_element* start = size_buffer + current_state.size_buffer_ptr;
    current_state.size_buffer_ptr += n;
    return start;
}

size_element** index_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.index_buffer_ptr, n, NR_INDEX_ELEMENTS),
                    "n + current_state.index_buffer_ptr < NR_INDEX_ELEMENTS");
    size_element** start = index_buffer + current_state.index_buffer_ptr;
    current_state.index_buffer_ptr += n;
    return start;
}

char* char_alloc(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT_TEXT(staysBelow(current_state.char_buffer_ptr, n, NR_CHAR_ELEMENTS),
                    "n + current_state.char_buffer_ptr < NR_CHAR_ELEMENTS");
    char* start = char_buffer + current_state.char_buffer_ptr;
    current_state.char_buffer_ptr += n;
    return start;
}

void real_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.real_buffer_ptr>=n);
    current_state.real_buffer_ptr -= n;
}

void integer_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.integer_buffer_ptr>=n);
    current_state.integer_buffer_ptr -= n;
}

void string_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.string_buffer_ptr>=n);
    current_state.string_buffer_ptr -= n;
}

void boolean_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.boolean_buffer_ptr>=n);
    current_state.boolean_buffer_ptr -= n;
}

void size_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.size_buffer_ptr>=n);
    current_state.size_buffer_ptr -= n;
}

void index_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.index_buffer_ptr>=n);
    current_state.index_buffer_ptr -= n;
}

void char_free(int n) {
    SIM_ASSERT(n>=0);
    SIM_ASSERT(current_state.char_buffer_ptr>=n);
    current_state.char_buffer_ptr -= n;
}

void print_current_state() {
    std::printf("=== Current state ===\n");
    std::printf("real index: %d\n", current_state.real_buffer_ptr);
    std::printf("integer index: %d\n", current_state.integer_buffer_ptr);
    std::printf("string index: %d\n", current_state.string_buffer_ptr);
    std::printf("boolean: %d\n", current_state.boolean_buffer_ptr);
    std::printf("char: %d\n", current_state.char_buffer_ptr);
    std::printf("index_t index: %d\n", current_state.index_buffer_ptr);
}

void print_state(memory_state_s state) {
    std::printf("=== State ===\n");
    std::printf("real index: %d\n", state.real_buffer_ptr);
    std::printf("integer index: %d\n", state.integer_buffer_ptr);
    std::printf("string index: %d\n", state.string_buffer_ptr);
    std::printf("boolean: %d\n", state.boolean_buffer_ptr);
    std::printf("char: %d\n", state.char_buffer_ptr);
}
