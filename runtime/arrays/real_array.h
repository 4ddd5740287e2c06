// Real arrays of generated code (base_array_s over doubles): element
// access, creation and copying, slicing, construction, arithmetic,
// reductions, shape functions, Fortran conversions and printing.
// Conventions: "dest" is a record the caller provides; functions without
// "alloc" write into a dest whose shape and elements exist, the "alloc"
// forms first give dest the shape of their first array operand (or the one
// stated) and new elements from the pool. Nothing is freed individually:
// the calling evaluation restores the pool state. Shape mismatches of the
// arithmetic are not checked; loops follow the first operand.
#pragma once

#include <cstdarg>

#include "runtime/arrays/base_array.h"
#include "runtime/arrays/index_spec.h"

// Element access; positions are 0-based, "element address" functions take
// 1-based indexes. The _mem forms work on plain memory with the sizes of
// dimensions 2 to n; their n argument is not used where noted.
modelica_real real_get(const base_array_s* a, int i);
modelica_real real_get_mem(const modelica_real* data, int i);
modelica_real real_get_2D(const base_array_s* a, int i, int j);
modelica_real real_get_3D(const base_array_s* a, int i, int j, int k);
modelica_real real_get_4D(const base_array_s* a, int i, int j, int k, int l);
modelica_real real_get_2D_mem(const modelica_real* data, int i, int j, int dim2);
modelica_real real_get_3D_mem(const modelica_real* data, int i, int j, int k, int dim2, int dim3);
modelica_real real_get_4D_mem(const modelica_real* data, int i, int j, int k, int l, int dim2, int dim3, int dim4);
void put_real_element(modelica_real value, int i, base_array_s* dest);
void put_real_matrix_element(modelica_real value, int r, int c, base_array_s* dest);
modelica_real* calc_real_index(int ndims, const size_element* idx_vec, const base_array_s* arr);
modelica_real* calc_real_index_va(const base_array_s* source, int ndims, va_list ap);
modelica_real* real_array_element_addr1(const base_array_s* source, int ndims, int dim1);
modelica_real* real_array_element_addr1_mem(modelica_real* data, int ndims, int dim1);
modelica_real* real_array_element_addr2(const base_array_s* source, int ndims, int dim1, int dim2);
modelica_real* real_array_element_addr2_mem(modelica_real* data, int ndims, int dim1, int dim2, int size2);
// ndims 1-based indexes (the _mem form: then ndims sizes).
modelica_real* real_array_element_addr(const base_array_s* source, int ndims, ...);
modelica_real* real_array_element_addr_mem(modelica_real* data, int ndims, ...);

// Creation and copying.
void real_array_create(base_array_s* dest, modelica_real* data, int ndims, ...);
void simple_alloc_1d_real_array(base_array_s* dest, int n);
void simple_alloc_2d_real_array(base_array_s* dest, int r, int c);
void alloc_real_array(base_array_s* dest, int ndims, ...);
void alloc_real_array_data(base_array_s* a);
void free_real_array_data(base_array_s* a);
void copy_real_array_data(const base_array_s* source, base_array_s* dest);
void copy_real_array_data_mem(const base_array_s* source, modelica_real* dest);
void copy_real_array(const base_array_s* source, base_array_s* dest);
// Result first: dest := the integer array converted to doubles.
void cast_real_array(base_array_s* dest, const integer_array_s* source);

// Slicing with index specifications.
void index_real_array(const base_array_s* source, const index_spec_s* source_spec, base_array_s* dest);
void index_alloc_real_array(const base_array_s* source, const index_spec_s* source_spec, base_array_s* dest);
void indexed_assign_real_array(const base_array_s* source, base_array_s* dest, const index_spec_s* dest_spec);
// A destination in plain memory with its ndims sizes as the variadic
// arguments. The spec's 'W' entries are rewritten into full lists from the
// pool, which are released before returning: such a spec must not be used
// again.
void indexed_assign_modelica_real_array(const base_array_s* source, modelica_real* dest, index_spec_s* dest_spec,
                                        int ndims, ...);
// data + the row-major position of the 1-based indexes.
modelica_real* calculatePositioninArray(int ndims, const size_element* idx_vec, const size_element* sizes,
                                        modelica_real* data);
// data + p, p := p * (spec size of dimension k) + selected index.
modelica_real* calc_modelica_real_index_spec(int ndims, const size_element* idx_vec, modelica_real* data,
                                             const index_spec_s* spec);
void simple_indexed_assign_real_array1(const base_array_s* source, int i1, base_array_s* dest);
void simple_indexed_assign_real_array2(const base_array_s* source, int i1, int i2, base_array_s* dest);
// Not provided: each stops with an assertion failure.
void simple_index_alloc_real_array1(const base_array_s* source, int i1, base_array_s* dest);
void simple_index_real_array1(const base_array_s* source, int i1, base_array_s* dest);
void simple_index_real_array2(const base_array_s* source, int i1, int i2, base_array_s* dest);
void array_real_array(base_array_s* dest, int n, ...);
void cat_real_array(int k, base_array_s* dest, int n, ...);

// Construction. The variadic arrays are passed as const base_array_s*.
void array_alloc_real_array(base_array_s* dest, int n, ...);
void array_scalar_real_array(base_array_s* dest, int n, ...);
void array_alloc_scalar_real_array(base_array_s* dest, int n, ...);
void cat_alloc_real_array(int k, base_array_s* dest, int n, ...);
void range_alloc_real_array(modelica_real start, modelica_real stop, modelica_real inc, base_array_s* dest);
void range_real_array(modelica_real start, modelica_real stop, modelica_real inc, base_array_s* dest);
void fill_real_array(base_array_s* dest, modelica_real s);
void linspace_real_array(modelica_real x1, modelica_real x2, int n, base_array_s* dest);
void identity_real_array(int n, base_array_s* dest);
void diagonal_real_array(const base_array_s* v, base_array_s* dest);

// Arithmetic.
void add_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void add_alloc_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void sub_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void sub_alloc_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void sub_real_array_data_mem(const base_array_s* a, const base_array_s* b, modelica_real* dest);
void usub_real_array(base_array_s* a);
void mul_scalar_real_array(modelica_real a, const base_array_s* b, base_array_s* dest);
void mul_alloc_scalar_real_array(modelica_real a, const base_array_s* b, base_array_s* dest);
void mul_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest);
void mul_alloc_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest);
void div_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest);
void div_alloc_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest);
modelica_real mul_real_scalar_product(const base_array_s* a, const base_array_s* b);
void mul_real_matrix_product(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void mul_real_matrix_vector(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void mul_real_vector_matrix(const base_array_s* a, const base_array_s* b, base_array_s* dest);
void mul_alloc_real_matrix_product_smart(const base_array_s* a, const base_array_s* b, base_array_s* dest);
// The n-th power of a square matrix (n >= 0).
void exp_real_array(const base_array_s* a, int n, base_array_s* dest);
void exp_alloc_real_array(const base_array_s* a, int n, base_array_s* dest);
// Flips the sign bit of every element.
void negate_real_array(base_array_s* a);

// Reductions (0.0 for max and min of no elements) and shape functions.
modelica_real max_real_array(const base_array_s* a);
modelica_real min_real_array(const base_array_s* a);
modelica_real sum_real_array(const base_array_s* a);
modelica_real product_real_array(const base_array_s* a);
modelica_real scalar_real_array(const base_array_s* a);
void size_real_array(const base_array_s* a, integer_array_s* dest);
void vector_real_array(const base_array_s* a, base_array_s* dest);
void vector_real_scalar(modelica_real a, base_array_s* dest);
void matrix_real_array(const base_array_s* a, base_array_s* dest);
void matrix_real_scalar(modelica_real a, base_array_s* dest);
void transpose_real_array(const base_array_s* a, base_array_s* dest);
void transpose_alloc_real_array(const base_array_s* a, base_array_s* dest);
void outer_product_real_array(const base_array_s* v1, const base_array_s* v2, base_array_s* dest);
void symmetric_real_array(const base_array_s* a, base_array_s* dest);
void cross_real_array(const base_array_s* x, const base_array_s* y, base_array_s* dest);
void skew_real_array(const base_array_s* x, base_array_s* dest);
// n more dimensions of size 1; dest shares a's elements.
void promote_real_array(const base_array_s* a, int n, base_array_s* dest);
void promote_alloc_real_array(const base_array_s* a, int n, base_array_s* dest);
void promote_scalar_real_array(modelica_real s, int n, base_array_s* dest);
// Column-major copies for Fortran, and back; the back conversion leaves
// a's size list reversed.
void convert_alloc_real_array_to_f77(const base_array_s* a, base_array_s* dest);
void convert_alloc_real_array_from_f77(base_array_s* a, base_array_s* dest);

void print_real_matrix(const base_array_s* source);
void print_real_array(const base_array_s* source);
