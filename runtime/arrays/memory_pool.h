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
// that does not stay below the capacity is an assertion failure.
modelica_real* real_alloc(int n);
modelica_integer* integer_alloc(int n);
modelica_string* string_alloc(int n);
modelica_boolean* boolean_alloc(int n);
size_element* size_alloc(int n);
size_element** index_alloc(int n);
char* char_alloc(int n);

// level -= n; releases come in the reverse order of their allocations.
void real_free(int n);
void integer_free(int n);
void string_free(int n);
void boolean_free(int n);
void size_free(int n);
void index_free(int n);
void char_free(int n);

void print_current_state();
void print_state(memory_state_s state);
