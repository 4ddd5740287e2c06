// The seven static scratch buffers and their fill levels.
#include "runtime/arrays/memory_pool.h"

#include <cstdio>

#include "runtime/sim_assert.h"

// Hands out and takes back scratch elements by moving one fill level per buffer; no element is
// constructed, cleared or moved. The typed alloc and free functions pick a buffer, its level and
// its message text, and leave the work to take and giveBack. Because the levels sit together in
// this one global, copying it saves the whole pool and assigning it back releases everything taken
// since. There is no locking, so the pool must not be used from several threads at once.
memory_state_s current_state = {0, 0, 0, 0, 0, 0, 0};

namespace {

modelica_real real_buffer[NR_REAL_ELEMENTS];
modelica_integer integer_buffer[NR_INTEGER_ELEMENTS];
modelica_string string_buffer[NR_STRING_ELEMENTS];
modelica_boolean boolean_buffer[NR_BOOLEAN_ELEMENTS];
size_element size_buffer[NR_SIZE_ELEMENTS];
// Holds pointers to lists of size_element, not the list entries themselves.
size_element* index_buffer[NR_INDEX_ELEMENTS];
char char_buffer[NR_CHAR_ELEMENTS];

// n elements at the kind's level; the failed checks quote the kind's own
// texts. The level and a count that passed the check both stay below the
// capacity, so the sum cannot wrap.
template <typename T>
T* take(T* buffer, int32_t& level, int64_t n, int32_t capacity, const char* capacityText) {
    SIM_ASSERT_TEXT(n >= 0, "n>=0");
    // The comparison is strict, so the last element of a buffer is never handed out. In the
    // integer buffer at level 999990, n = 9 passes with 999999, while n = 10 reaches 1000000 and
    // fails.
    SIM_ASSERT_TEXT(n < capacity && level + n < capacity, capacityText);
    // For n = 0 this is the current top, and the level does not move, so the next allocation gets
    // the same address.
    T* start = buffer + level;
    // The cast loses nothing, because n has just been found to lie below a 32-bit capacity.
    level += static_cast<int32_t>(n);
    return start;
}

// Just lowers the level. The released elements keep their values until a later allocation reuses
// them, so pointers to them must be dropped.
void giveBack(int32_t& level, int64_t n, const char* levelText) {
    SIM_ASSERT_TEXT(n >= 0, "n>=0");
    // Keeps the level from going negative: with 5 elements in use, n = 5 empties the buffer and n
    // = 6 fails.
    SIM_ASSERT_TEXT(level >= n, levelText);
    level -= static_cast<int32_t>(n);
}

}  // namespace

// Empties the seven buffers at once, so pointers handed out earlier now refer to memory that will
// be given out again.
void clear_current_state() { current_state = memory_state_s{0, 0, 0, 0, 0, 0, 0}; }

modelica_real* real_alloc(int64_t n) {
    return take(real_buffer, current_state.real_buffer_ptr, n, NR_REAL_ELEMENTS,
                "current_state.real_buffer_ptr +n < NR_REAL_ELEMENTS");
}

modelica_integer* integer_alloc(int64_t n) {
    return take(integer_buffer, current_state.integer_buffer_ptr, n, NR_INTEGER_ELEMENTS,
                "current_state.integer_buffer_ptr +n < NR_INTEGER_ELEMENTS");
}

modelica_string* string_alloc(int64_t n) {
    return take(string_buffer, current_state.string_buffer_ptr, n, NR_STRING_ELEMENTS,
                "current_state.string_buffer_ptr +n < NR_STRING_ELEMENTS");
}

modelica_boolean* boolean_alloc(int64_t n) {
    return take(boolean_buffer, current_state.boolean_buffer_ptr, n, NR_BOOLEAN_ELEMENTS,
                "current_state.boolean_buffer_ptr +n < NR_BOOLEAN_ELEMENTS");
}

size_element* size_alloc(int64_t n) {
    return take(size_buffer, current_state.size_buffer_ptr, n, NR_SIZE_ELEMENTS,
                "n + current_state.size_buffer_ptr < NR_SIZE_ELEMENTS");
}

size_element** index_alloc(int64_t n) {
    return take(index_buffer, current_state.index_buffer_ptr, n, NR_INDEX_ELEMENTS,
                "n + current_state.index_buffer_ptr < NR_INDEX_ELEMENTS");
}

char* char_alloc(int64_t n) {
    return take(char_buffer, current_state.char_buffer_ptr, n, NR_CHAR_ELEMENTS,
                "n + current_state.char_buffer_ptr < NR_CHAR_ELEMENTS");
}

void real_free(int64_t n) { giveBack(current_state.real_buffer_ptr, n, "current_state.real_buffer_ptr>=n"); }

void integer_free(int64_t n) { giveBack(current_state.integer_buffer_ptr, n, "current_state.integer_buffer_ptr>=n"); }

void string_free(int64_t n) { giveBack(current_state.string_buffer_ptr, n, "current_state.string_buffer_ptr>=n"); }

void boolean_free(int64_t n) { giveBack(current_state.boolean_buffer_ptr, n, "current_state.boolean_buffer_ptr>=n"); }

void size_free(int64_t n) { giveBack(current_state.size_buffer_ptr, n, "current_state.size_buffer_ptr>=n"); }

void index_free(int64_t n) { giveBack(current_state.index_buffer_ptr, n, "current_state.index_buffer_ptr>=n"); }

void char_free(int64_t n) { giveBack(current_state.char_buffer_ptr, n, "current_state.char_buffer_ptr>=n"); }

void print_current_state() {
    std::printf("=== Current state ===\n");
    std::printf("real index: %d\n", current_state.real_buffer_ptr);
    std::printf("integer index: %d\n", current_state.integer_buffer_ptr);
    std::printf("string index: %d\n", current_state.string_buffer_ptr);
    std::printf("boolean: %d\n", current_state.boolean_buffer_ptr);
    std::printf("char: %d\n", current_state.char_buffer_ptr);
    std::printf("index_t index: %d\n", current_state.index_buffer_ptr);
}

// Takes the state by value, so a snapshot from get_memory_state can be printed later without
// touching the live levels.
void print_state(memory_state_s state) {
    std::printf("=== State ===\n");
    std::printf("real index: %d\n", state.real_buffer_ptr);
    std::printf("integer index: %d\n", state.integer_buffer_ptr);
    std::printf("string index: %d\n", state.string_buffer_ptr);
    std::printf("boolean: %d\n", state.boolean_buffer_ptr);
    std::printf("char: %d\n", state.char_buffer_ptr);
}
