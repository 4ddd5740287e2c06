// Building arrays and specs for the array-runtime tests, reading them back,
// and the pool fixture: each case starts from the level it found and gives
// its memory back at the end, as a generated function does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/arrays/base_array.h"
#include "runtime/arrays/index_spec.h"
#include "runtime/arrays/memory_pool.h"

// A pool array of the given shape holding the values in flat order.
template <typename Array, typename Value>
Array poolArray(const std::vector<int>& shape, std::initializer_list<Value> values) {
    Array a;
    a.ndims = static_cast<int>(shape.size());
    a.dim_size = size_alloc(a.ndims);
    int n = 1, i = 0;
    for (int size : shape) n *= (a.dim_size[i++] = size);
    if constexpr (std::is_same_v<Array, base_array_s>)
        a.data = real_alloc(n);
    else
        a.data = integer_alloc(n);
    i = 0;
    for (Value v : values)
        if (i < n) a.data[i++] = v;
    return a;
}

inline base_array_s reals(const std::vector<int>& shape, std::initializer_list<double> values) {
    return poolArray<base_array_s>(shape, values);
}

inline integer_array_s ints(const std::vector<int>& shape, std::initializer_list<int> values) {
    return poolArray<integer_array_s>(shape, values);
}

template <typename Array>
auto elementsOf(const Array& a) {
    int n = 1;
    for (int i = 0; i < a.ndims; ++i) n *= a.dim_size[i];
    return std::vector<std::remove_reference_t<decltype(a.data[0])>>(a.data, a.data + n);
}

template <typename Array>
std::vector<int> shapeOf(const Array& a) {
    return std::vector<int>(a.dim_size, a.dim_size + a.ndims);
}

// One spec entry: type 'S' (one index), 'A' (a list) or 'W' (whole).
struct Entry {
    char type;
    std::vector<int> list;
};

// A spec in the conventions of generated code: 'S' size 0, 'A' the list
// length, 'W' size 1 with a null list.
inline index_spec_s makeSpec(const std::vector<Entry>& entries) {
    index_spec_s spec;
    spec.ndims = static_cast<int>(entries.size());
    spec.dim_size = size_alloc(spec.ndims);
    spec.index_type = char_alloc(spec.ndims);
    spec.index = index_alloc(spec.ndims);
    int k = 0;
    for (const Entry& e : entries) {
        spec.index_type[k] = e.type;
        spec.dim_size[k] = e.type == 'S' ? 0 : e.type == 'W' ? 1 : static_cast<int>(e.list.size());
        spec.index[k] = nullptr;
        if (e.type != 'W') {
            spec.index[k] = size_alloc(static_cast<int>(e.list.size()));
            for (size_t j = 0; j < e.list.size(); ++j) spec.index[k][j] = e.list[j];
        }
        ++k;
    }
    return spec;
}

// The levels an operation took: real, integer and size elements (it never
// keeps index-list or char elements).
struct PoolUse {
    int reals, integers, sizes;
    bool operator==(const PoolUse& o) const { return reals == o.reals && integers == o.integers && sizes == o.sizes; }
};

inline std::ostream& operator<<(std::ostream& out, const PoolUse& u) {
    return out << "{reals " << u.reals << ", integers " << u.integers << ", sizes " << u.sizes << "}";
}

template <typename Body>
PoolUse poolUseOf(Body body) {
    const memory_state_s before = get_memory_state();
    body();
    const memory_state_s after = get_memory_state();
    EXPECT_EQ(after.index_buffer_ptr, before.index_buffer_ptr);
    EXPECT_EQ(after.char_buffer_ptr, before.char_buffer_ptr);
    return {after.real_buffer_ptr - before.real_buffer_ptr, after.integer_buffer_ptr - before.integer_buffer_ptr,
            after.size_buffer_ptr - before.size_buffer_ptr};
}

class ArrayCase : public ::testing::Test {
protected:
    void SetUp() override { start = get_memory_state(); }
    void TearDown() override { restore_memory_state(start); }
    memory_state_s start{};
};

// What body writes to standard output.
template <typename Body>
std::string printed(Body body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <typename Body>
std::string printedToStderr(Body body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}
