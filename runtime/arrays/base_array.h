// Array records of generated code and the shape helpers of real arrays:
// validity, shape comparison, element counts, row-major positions and the
// fit of an index specification. Sizes come from the pool's size buffer.
#pragma once

#include <cstdarg>

#include "runtime/arrays/index_spec.h"
#include "runtime/arrays/memory_pool.h"

// A real array: row-major doubles, the last index running fastest.
struct base_array_s {
    int ndims;  // 0 for a scalar array
    size_element* dim_size;
    modelica_real* data;
};

// The same record over 32-bit ints.
struct integer_array_s {
    int ndims;
    size_element* dim_size;
    modelica_integer* data;
};

// data is wrapped, not copied; the ndims sizes are read from ap.
void base_array_create(base_array_s* dest, modelica_real* data, int ndims, va_list ap);

int base_array_ok(const base_array_s* a);
// 0 after writing the first difference to standard error.
int base_array_shape_eq(const base_array_s* a, const base_array_s* b);
int base_array_one_element_ok(const base_array_s* a);
// 0 after writing the first index out of range to standard error.
int index_spec_fit_base_array(const index_spec_s* s, const base_array_s* a);
// The product of the sizes; 1 for ndims <= 0.
int base_array_nr_of_elements(const base_array_s* a);

void simple_alloc_1d_base_array(base_array_s* dest, int n, modelica_real* data);
void simple_alloc_2d_base_array(base_array_s* dest, int r, int c, modelica_real* data);
// Sets the shape from ap; returns the number of elements (data is left to
// the caller).
int alloc_base_array(base_array_s* dest, int ndims, va_list ap);
void clone_base_array_spec(const base_array_s* source, base_array_s* dest);
void clone_reverse_base_array_spec(const base_array_s* source, base_array_s* dest);

// Every array of elts has the shape of the first (the second form lets
// dimension k, 1-based, differ).
void check_base_array_dim_sizes(const base_array_s* const* elts, int n);
void check_base_array_dim_sizes_except(int k, const base_array_s* const* elts, int n);

// Flat positions: from 0-based indexes, from ndims 1-based indexes in ap,
// and of the element a spec selects at 0-based positions within the spec.
int calc_base_index(int ndims, const size_element* idx_vec, const base_array_s* arr);
int calc_base_index_va(const base_array_s* source, int ndims, va_list ap);
int calc_base_index_spec(int ndims, const size_element* idx_vec, const base_array_s* arr, const index_spec_s* spec);

int ndims_base_array(const base_array_s* a);
// i is 1-based.
int size_of_dimension_base_array(base_array_s a, int i);
