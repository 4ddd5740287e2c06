// Scratch memory of generated code: seven static buffers, one per element
// kind, each used as a stack. Evaluations release their temporaries at once
// by restoring the state they took on entry.
#pragma once

#include <cstdint>

typedef double modelica_real;
typedef int32_t modelica_integer;
typedef char* modelica_string;
typedef int64_t modelica_boolean;  // 8-byte element
typedef int32_t size_element;      // dimension sizes and index entries

constexpr int32_t NR_REAL_ELEMENTS = 10000000;
constexpr int32_t NR_INTEGER_ELEMENTS = 1000000;
constexpr int32_t NR_STRING_ELEMENTS = 1000000;
constexpr int32_t NR_BOOLEAN_ELEMENTS = 1000000;
constexpr int32_t NR_SIZE_ELEMENTS = 1000000;
constexpr int32_t NR_INDEX_ELEMENTS = 1000000;
constexpr int32_t NR_CHAR_ELEMENTS = 10000000;

// Fill levels: elements in use in each buffer.
struct memory_state_s {
    int32_t real_buffer_ptr;
    int32_t integer_buffer_ptr;
    int32_t string_buffer_ptr;
    int32_t boolean_buffer_ptr;
    int32_t size_buffer_ptr;
    int32_t index_buffer_ptr;
    int32_t char_buffer_ptr;
};

// The pool's one live state; all levels 0 at process start.
extern memory_state_s current_state;

// Inline: every evaluation of generated code takes and gives back the state.
inline memory_state_s get_memory_state() { return current_state; }
inline void restore_memory_state(memory_state_s state) { current_state = state; }
void clear_current_state();

// n consecutive elements at the current level; a negative n or a request
// that does not stay below the capacity is an assertion failure. Counts
// are 64 bits wide, so that an element count of an array (a product of
// sizes) reaches the check unwrapped.
modelica_real* real_alloc(int64_t n);
modelica_integer* integer_alloc(int64_t n);
modelica_string* string_alloc(int64_t n);
modelica_boolean* boolean_alloc(int64_t n);
size_element* size_alloc(int64_t n);
size_element** index_alloc(int64_t n);
char* char_alloc(int64_t n);

// level -= n; releases come in the reverse order of their allocations.
void real_free(int64_t n);
void integer_free(int64_t n);
void string_free(int64_t n);
void boolean_free(int64_t n);
void size_free(int64_t n);
void index_free(int64_t n);
void char_free(int64_t n);

void print_current_state();
void print_state(memory_state_s state);
