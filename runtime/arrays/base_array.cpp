// The shape helpers of real arrays, as the shared templates.
#include "runtime/arrays/base_array.h"

#include "runtime/arrays/array_selection.h"
#include "runtime/sim_assert.h"

using namespace array_impl;

// Only the pointer in data is stored, so that memory must outlive dest. The caller starts and ends
// ap.
void base_array_create(base_array_s* dest, modelica_real* data, int ndims, va_list ap) {
    setShapeFromArgs(dest, ndims, ap);
    dest->data = data;
}

int base_array_ok(const base_array_s* a) { return arrayOk(a); }

int base_array_shape_eq(const base_array_s* a, const base_array_s* b) { return shapeEq(a, b); }

int base_array_one_element_ok(const base_array_s* a) { return oneElementOk(a); }

int index_spec_fit_base_array(const index_spec_s* s, const base_array_s* a) { return specFits(s, a); }

int base_array_nr_of_elements(const base_array_s* a) { return nrOfElements(a); }

void simple_alloc_1d_base_array(base_array_s* dest, int n, modelica_real* data) {
    setShape(dest, {n});
    dest->data = data;
}

// Here r is the outer size and c the row length; data must already hold r * c elements.
void simple_alloc_2d_base_array(base_array_s* dest, int r, int c, modelica_real* data) {
    setShape(dest, {r, c});
    dest->data = data;
}

// dest->data keeps its earlier value here, so the caller must use the returned count to provide
// storage before touching elements. Sizes 2 and 3 return 6.
int alloc_base_array(base_array_s* dest, int ndims, va_list ap) {
    setShapeFromArgs(dest, ndims, ap);
    return nrOfElements(dest);
}

void clone_base_array_spec(const base_array_s* source, base_array_s* dest) { cloneShape(source, dest, false); }

void clone_reverse_base_array_spec(const base_array_s* source, base_array_s* dest) {
    cloneShape(source, dest, true);
}

void check_base_array_dim_sizes(const base_array_s* const* elts, int n) { checkDimSizes(elts, n); }

void check_base_array_dim_sizes_except(int k, const base_array_s* const* elts, int n) {
    checkDimSizesExcept(k, elts, n);
}

// With sizes {2,3}, the 0-based indexes {1,2} give 1 * 3 + 2 = 5.
int calc_base_index(int ndims, const size_element* idx_vec, const base_array_s* arr) {
    return flatIndex(ndims, idx_vec, arr);
}

// The indexes in ap are 1-based, so for sizes {2,3} the arguments 2, 3 reach the same position 5
// that calc_base_index finds for {1,2}.
int calc_base_index_va(const base_array_s* source, int ndims, va_list ap) {
    return flatIndexOfArgs(source, ndims, ap);
}

int calc_base_index_spec(int ndims, const size_element* idx_vec, const base_array_s* arr, const index_spec_s* spec) {
    return checkedSelectedFlatIndex(ndims, idx_vec, arr, spec, "index_spec_fit_base_array(spec, arr)");
}

int ndims_base_array(const base_array_s* a) {
    SIM_ASSERT_TEXT(base_array_ok(a), "base_array_ok(a)");
    return a->ndims;
}

// The record is passed by value, but its dim_size pointer still refers to the caller's sizes.
int size_of_dimension_base_array(base_array_s a, int i) { return dimensionSize(a, i); }
