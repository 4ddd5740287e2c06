// The scratch memory pool: stack discipline, capacity and release checks
// with their exact texts, printing.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/arrays/memory_pool.h"
#include "tests/fixtures/assertion_pattern.h"

namespace {

// Drives the process-wide current_state through allocation, release, snapshot and restore, and
// checks the levels after these steps. One table row per element type lets the same checks loop
// over seven kinds, with the expected assertion texts beside each. Tests that need a level near a
// limit set it with restore_memory_state instead of allocating up to it. The state outlives a
// test, so it is cleared before and after each one.
class MemoryPool : public ::testing::Test {
protected:
    void SetUp() override { clear_current_state(); }
    void TearDown() override { clear_current_state(); }
};

// alloc returns void* so that differently typed pointers fit one signature. level is a pointer to
// member, so the same row can read its field from a snapshot or from current_state.
struct Kind {
    const char* name;
    std::function<void*(int64_t)> alloc;
    std::function<void(int64_t)> release;
    int32_t memory_state_s::*level;
    int32_t capacity;
    // The condition as the failing assertion prints it. Spacing and operand order differ between
    // kinds, so rewording a condition in the pool means changing its row here.
    const char* allocText;
    const char* releaseText;
};

const Kind kinds[] = {
    {"real", [](int64_t n) -> void* { return real_alloc(n); }, real_free, &memory_state_s::real_buffer_ptr,
     NR_REAL_ELEMENTS, "current_state.real_buffer_ptr +n < NR_REAL_ELEMENTS", "current_state.real_buffer_ptr>=n"},
    {"integer", [](int64_t n) -> void* { return integer_alloc(n); }, integer_free, &memory_state_s::integer_buffer_ptr,
     NR_INTEGER_ELEMENTS, "current_state.integer_buffer_ptr +n < NR_INTEGER_ELEMENTS",
     "current_state.integer_buffer_ptr>=n"},
    {"string", [](int64_t n) -> void* { return string_alloc(n); }, string_free, &memory_state_s::string_buffer_ptr,
     NR_STRING_ELEMENTS, "current_state.string_buffer_ptr +n < NR_STRING_ELEMENTS",
     "current_state.string_buffer_ptr>=n"},
    {"boolean", [](int64_t n) -> void* { return boolean_alloc(n); }, boolean_free, &memory_state_s::boolean_buffer_ptr,
     NR_BOOLEAN_ELEMENTS, "current_state.boolean_buffer_ptr +n < NR_BOOLEAN_ELEMENTS",
     "current_state.boolean_buffer_ptr>=n"},
    {"size", [](int64_t n) -> void* { return size_alloc(n); }, size_free, &memory_state_s::size_buffer_ptr,
     NR_SIZE_ELEMENTS, "n + current_state.size_buffer_ptr < NR_SIZE_ELEMENTS", "current_state.size_buffer_ptr>=n"},
    {"index", [](int64_t n) -> void* { return index_alloc(n); }, index_free, &memory_state_s::index_buffer_ptr,
     NR_INDEX_ELEMENTS, "n + current_state.index_buffer_ptr < NR_INDEX_ELEMENTS",
     "current_state.index_buffer_ptr>=n"},
    {"char", [](int64_t n) -> void* { return char_alloc(n); }, char_free, &memory_state_s::char_buffer_ptr,
     NR_CHAR_ELEMENTS, "n + current_state.char_buffer_ptr < NR_CHAR_ELEMENTS", "current_state.char_buffer_ptr>=n"},
};

// The other levels stay zero: for the real level and 2 the result is {2, 0, 0, 0, 0, 0, 0}.
memory_state_s withLevel(int32_t memory_state_s::*level, int32_t value) {
    memory_state_s state = {0, 0, 0, 0, 0, 0, 0};
    state.*level = value;
    return state;
}

TEST_F(MemoryPool, AllocationsStackAndRestoreGivesTheSameAddressesBack) {
    double* a = real_alloc(3);
    EXPECT_EQ(real_alloc(0), a + 3);  // a zero request changes nothing
    EXPECT_EQ(current_state.real_buffer_ptr, 3);
    // The snapshot holds real 3 and size 0; the next two allocations raise them to 8 and 2.
    const memory_state_s taken = get_memory_state();
    double* b = real_alloc(5);
    EXPECT_EQ(b, a + 3);
    int32_t* sizes = size_alloc(2);
    // Goes back to 3 and 0 without any free call, so b and sizes are given up together.
    restore_memory_state(taken);
    EXPECT_EQ(current_state.size_buffer_ptr, 0);
    EXPECT_EQ(real_alloc(1), b);
    EXPECT_EQ(size_alloc(1), sizes);
    // The real level is 3 + 1 = 4 here, so releasing 1 and then 3 brings it to zero.
    real_free(1);
    size_free(1);
    real_free(3);
    EXPECT_EQ(current_state.real_buffer_ptr, 0);
}

TEST_F(MemoryPool, EveryKindKeepsItsOwnLevel) {
    for (const Kind& kind : kinds) {
        clear_current_state();
        kind.alloc(4);
        const memory_state_s state = get_memory_state();
        EXPECT_EQ(state.*kind.level, 4) << kind.name;
        // The kind's own level is 4, so a sum of 4 means that the other levels did not move.
        EXPECT_EQ(state.real_buffer_ptr + state.integer_buffer_ptr + state.string_buffer_ptr +
                      state.boolean_buffer_ptr + state.size_buffer_ptr + state.index_buffer_ptr +
                      state.char_buffer_ptr,
                  4)
            << kind.name;
        kind.release(4);
        EXPECT_EQ(current_state.*kind.level, 0) << kind.name;
    }
}

using MemoryPoolDeathTest = MemoryPool;

TEST_F(MemoryPoolDeathTest, AtMostCapacityMinusOneElementsAreInUse) {
    for (const Kind& kind : kinds) {
        // With capacity C the level starts at C - 2. One more element gives C - 1, which is below
        // C; the next would give C and must stop.
        restore_memory_state(withLevel(kind.level, kind.capacity - 2));
        EXPECT_NE(kind.alloc(1), nullptr) << kind.name;
        EXPECT_EQ(current_state.*kind.level, kind.capacity - 1);
        // The statement dies in a child process, so the level here stays at capacity - 1 for the
        // checks that follow.
        EXPECT_DEATH(kind.alloc(1), quoted(kind.allocText)) << kind.name;
        EXPECT_DEATH(kind.alloc(INT_MAX), quoted(kind.allocText)) << kind.name;  // no wrap-around
        // Counts beyond 32 bits (element counts of arrays) reach the check
        // as they are.
        EXPECT_DEATH(kind.alloc(int64_t{1} << 32), quoted(kind.allocText)) << kind.name;
        // Adding the level to this count does not fit in int64_t, and a sum wrapped to a negative
        // value would pass the limit. The count has to be refused without relying on that sum.
        EXPECT_DEATH(kind.alloc(INT64_MAX), quoted(kind.allocText)) << kind.name;
    }
}

TEST_F(MemoryPoolDeathTest, ReleaseBelowZeroStops) {
    for (const Kind& kind : kinds) {
        restore_memory_state(withLevel(kind.level, 2));
        EXPECT_DEATH(kind.release(3), quoted(kind.releaseText)) << kind.name;
        // Cut to 32 bits this count would be 1, which a level of 2 would allow.
        EXPECT_DEATH(kind.release((int64_t{1} << 32) + 1), quoted(kind.releaseText)) << kind.name;
        kind.release(2);
        EXPECT_EQ(current_state.*kind.level, 0);
    }
}

// At level zero a count of -1 satisfies both the capacity and the release condition, so only the
// separate n>=0 check can stop it.
TEST_F(MemoryPoolDeathTest, NegativeCountsStop) {
    for (const Kind& kind : kinds) {
        EXPECT_DEATH(kind.alloc(-1), quoted("n>=0")) << kind.name;
        EXPECT_DEATH(kind.release(-1), quoted("n>=0")) << kind.name;
    }
}

TEST_F(MemoryPool, PrintsTheLevels) {
    // Distinct values reveal swapped fields. The expected text has no line for the size level (5
    // and 50) and puts char before index_t.
    restore_memory_state(memory_state_s{1, 2, 3, 4, 5, 6, 7});
    testing::internal::CaptureStdout();
    print_current_state();
    print_state(memory_state_s{10, 20, 30, 40, 50, 60, 70});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "=== Current state ===\nreal index: 1\ninteger index: 2\nstring index: 3\nboolean: 4\nchar: 7\n"
              "index_t index: 6\n"
              "=== State ===\nreal index: 10\ninteger index: 20\nstring index: 30\nboolean: 40\nchar: 70\n");
}

}  // namespace
