// Integer arrays of generated code (integer_array_s over 32-bit ints): the
// real family's operations with integer elements from the pool's integer
// buffer, under the conventions of real_array.h. Maxima, minima, sums,
// products, scalar products and the single element come back as doubles;
// values taken from doubles are truncated toward zero.
#pragma once

#include <cstdarg>

#include "runtime/arrays/base_array.h"
#include "runtime/arrays/index_spec.h"

// Shape helpers.
int integer_array_ok(const integer_array_s* a);
int integer_array_shape_eq(const integer_array_s* a, const integer_array_s* b);
int integer_array_one_element_ok(const integer_array_s* a);
int index_spec_fit_integer_array(const index_spec_s* s, const integer_array_s* a);
int integer_array_nr_of_elements(const integer_array_s* a);
void check_integer_array_dim_sizes(const integer_array_s* const* elts, int n);
void check_integer_array_dim_sizes_except(int k, const integer_array_s* const* elts, int n);
void clone_integer_array_spec(const integer_array_s* source, integer_array_s* dest);
void clone_reverse_integer_array_spec(const integer_array_s* source, integer_array_s* dest);
int ndims_integer_array(const integer_array_s* a);
int size_of_dimension_integer_array(integer_array_s a, int i);

// Element access.
modelica_integer integer_get(const integer_array_s* a, int i);
modelica_integer integer_get_2D(const integer_array_s* a, int i, int j);
modelica_integer integer_get_3D(const integer_array_s* a, int i, int j, int k);
modelica_integer integer_get_4D(const integer_array_s* a, int i, int j, int k, int l);
void put_integer_element(modelica_integer value, int i, integer_array_s* dest);
// Also writes "Index <flat position>" to standard output.
void put_integer_matrix_element(modelica_integer value, int r, int c, integer_array_s* dest);
modelica_integer* calc_integer_index(int ndims, const size_element* idx_vec, const integer_array_s* arr);
modelica_integer* calc_integer_index_va(const integer_array_s* source, int ndims, va_list ap);
modelica_integer* integer_array_element_addr1(const integer_array_s* source, int ndims, int dim1);
modelica_integer* integer_array_element_addr1_mem(modelica_integer* data, int ndims, int dim1);
modelica_integer* integer_array_element_addr2(const integer_array_s* source, int dim1, int dim2);
modelica_integer* integer_array_element_addr(const integer_array_s* source, int ndims, ...);
// The element the spec selects at 0-based positions within the spec.
modelica_integer* calc_integer_index_spec(int ndims, const size_element* idx_vec, const integer_array_s* arr,
                                          const index_spec_s* spec);
// As calc_modelica_real_index_spec, among doubles.
modelica_real* calc_modelica_integer_index_spec(int ndims, const size_element* idx_vec, modelica_real* data,
                                                const index_spec_s* spec);

// Creation and copying.
// Unlike real_array_create, copies: each double truncated toward zero.
void integer_array_create(integer_array_s* dest, const modelica_real* data, int ndims, ...);
void simple_alloc_1d_integer_array(integer_array_s* dest, int n);
void simple_alloc_2d_integer_array(integer_array_s* dest, int r, int c);
// Returns the new elements.
modelica_integer* alloc_integer_array(integer_array_s* dest, int ndims, ...);
void alloc_integer_array_data(integer_array_s* a);
void free_integer_array_data(integer_array_s* a);
void copy_integer_array_data(const integer_array_s* source, integer_array_s* dest);
// The elements converted to double.
void copy_integer_array_data_mem(const integer_array_s* source, modelica_real* dest);
void copy_integer_array(const integer_array_s* source, integer_array_s* dest);
// The elements, for use as an index list.
modelica_integer* integer_array_make_index_array(const integer_array_s* a);

// Slicing.
void index_integer_array(const integer_array_s* source, const index_spec_s* source_spec, integer_array_s* dest);
void index_alloc_integer_array(const integer_array_s* source, const index_spec_s* source_spec,
                               integer_array_s* dest);
void indexed_assign_integer_array(const integer_array_s* source, integer_array_s* dest,
                                  const index_spec_s* dest_spec);
// Into doubles in plain memory with its ndims sizes as the variadic
// arguments; the spec is not changed.
void indexed_assign_modelica_integer_array(const integer_array_s* source, modelica_real* dest,
                                           const index_spec_s* dest_spec, int ndims, ...);
void simple_indexed_assign_integer_array1(const integer_array_s* source, int i1, integer_array_s* dest);
void simple_indexed_assign_integer_array2(const integer_array_s* source, int i1, int i2, integer_array_s* dest);
// Not provided: each stops with an assertion failure.
void simple_index_alloc_integer_array1(const integer_array_s* source, int i1, integer_array_s* dest);
void simple_index_integer_array1(const integer_array_s* source, int i1, integer_array_s* dest);
void simple_index_integer_array2(const integer_array_s* source, int i1, int i2, integer_array_s* dest);
void array_integer_array(integer_array_s* dest, int n, ...);
void cat_integer_array(int k, integer_array_s* dest, int n, ...);

// Construction. The variadic arrays are passed as const integer_array_s*.
void array_alloc_integer_array(integer_array_s* dest, int n, ...);
// A new one-dimensional array of the n int arguments; its size entry and
// elements come from the integer buffer.
void array_scalar_integer_array(integer_array_s* dest, int n, ...);
void array_alloc_scalar_integer_array(integer_array_s* dest, int n, ...);
// Flushes standard output first.
void cat_alloc_integer_array(int k, integer_array_s* dest, int n, ...);
void range_alloc_integer_array(modelica_integer start, modelica_integer stop, modelica_integer inc,
                               integer_array_s* dest);
void range_integer_array(modelica_integer start, modelica_integer stop, modelica_integer inc, integer_array_s* dest);
void fill_integer_array(integer_array_s* dest, modelica_integer s);
void linspace_integer_array(modelica_real x1, modelica_real x2, int n, integer_array_s* dest);
void identity_integer_array(int n, integer_array_s* dest);
void diagonal_integer_array(const integer_array_s* v, integer_array_s* dest);

// Arithmetic. Matrix products multiply in 32-bit ints, sum in double and
// store truncated.
void add_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void add_alloc_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void sub_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void sub_alloc_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void mul_scalar_integer_array(modelica_integer a, const integer_array_s* b, integer_array_s* dest);
void mul_alloc_scalar_integer_array(modelica_integer a, const integer_array_s* b, integer_array_s* dest);
void mul_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest);
void mul_alloc_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest);
void div_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest);
void div_alloc_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest);
modelica_real mul_integer_scalar_product(const integer_array_s* a, const integer_array_s* b);
void mul_integer_matrix_product(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void mul_integer_matrix_vector(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void mul_integer_vector_matrix(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest);
void mul_alloc_integer_matrix_product_smart(const integer_array_s* a, const integer_array_s* b,
                                            integer_array_s* dest);
void exp_integer_array(const integer_array_s* a, int n, integer_array_s* dest);
void exp_alloc_integer_array(const integer_array_s* a, int n, integer_array_s* dest);
void negate_integer_array(integer_array_s* a);

// Reductions and shape functions.
modelica_real max_integer_array(const integer_array_s* a);
modelica_real min_integer_array(const integer_array_s* a);
modelica_real sum_integer_array(const integer_array_s* a);
modelica_real product_integer_array(const integer_array_s* a);
modelica_real scalar_integer_array(const integer_array_s* a);
void size_integer_array(const integer_array_s* a, integer_array_s* dest);
void vector_integer_array(const integer_array_s* a, integer_array_s* dest);
void vector_integer_scalar(modelica_real a, integer_array_s* dest);
void matrix_integer_array(const integer_array_s* a, integer_array_s* dest);
void matrix_integer_scalar(modelica_real a, integer_array_s* dest);
void transpose_integer_array(const integer_array_s* a, integer_array_s* dest);
void transpose_alloc_integer_array(const integer_array_s* a, integer_array_s* dest);
void outer_product_integer_array(const integer_array_s* v1, const integer_array_s* v2, integer_array_s* dest);
void symmetric_integer_array(const integer_array_s* a, integer_array_s* dest);
void cross_integer_array(const integer_array_s* x, const integer_array_s* y, integer_array_s* dest);
void skew_integer_array(const integer_array_s* x, integer_array_s* dest);
// n is the result's total number of dimensions (the real form takes the
// number of dimensions added); dest shares a's elements.
void promote_integer_array(const integer_array_s* a, int n, integer_array_s* dest);
void promote_alloc_integer_array(const integer_array_s* a, int n, integer_array_s* dest);
void promote_scalar_integer_array(modelica_real s, int n, integer_array_s* dest);
void convert_alloc_integer_array_to_f77(const integer_array_s* a, integer_array_s* dest);
void convert_alloc_integer_array_from_f77(integer_array_s* a, integer_array_s* dest);

// The rows of a two-dimensional array, without heading; nothing otherwise.
void print_integer_matrix(const integer_array_s* source);
void print_integer_array(const integer_array_s* source);
