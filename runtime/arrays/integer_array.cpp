// The integer array family: the shared array templates over 32-bit ints,
// and the operations in which integer arrays differ from real ones.
#include "runtime/arrays/integer_array.h"

#include <cstdio>

#include "runtime/arrays/array_construction.h"
#include "runtime/arrays/array_print.h"
#include "runtime/arrays/array_reshape.h"
#include "runtime/arrays/array_selection.h"
#include "runtime/sim_assert.h"

using namespace array_impl;

// Gives the shared array templates fixed integer names, so most functions here are a single
// forwarded call on integer_array_s. Results go through dest: a plain form expects dest to have
// its shape and storage already, while the allocating forms of the elementwise operations first
// copy an operand's shape into dest and then run the plain form. Element storage comes from the
// pool's integer stack, so it lasts until the caller frees it or restores an earlier pool state.
// Variadic functions open a va_list, pass it to a template and close it again.
int integer_array_ok(const integer_array_s* a) { return arrayOk(a); }

int integer_array_shape_eq(const integer_array_s* a, const integer_array_s* b) { return shapeEq(a, b); }

int integer_array_one_element_ok(const integer_array_s* a) { return oneElementOk(a); }

int index_spec_fit_integer_array(const index_spec_s* s, const integer_array_s* a) { return specFits(s, a); }

int integer_array_nr_of_elements(const integer_array_s* a) { return nrOfElements(a); }

void check_integer_array_dim_sizes(const integer_array_s* const* elts, int n) { checkDimSizes(elts, n); }

void check_integer_array_dim_sizes_except(int k, const integer_array_s* const* elts, int n) {
    checkDimSizesExcept(k, elts, n);
}

void clone_integer_array_spec(const integer_array_s* source, integer_array_s* dest) {
    cloneShape(source, dest, false);
}

// Differs from clone_integer_array_spec just in the flag, which asks cloneShape for the dimensions
// in reverse order.
void clone_reverse_integer_array_spec(const integer_array_s* source, integer_array_s* dest) {
    cloneShape(source, dest, true);
}

// The descriptor is checked before ndims is read, so a malformed array stops at the assertion
// instead of yielding a meaningless count.
int ndims_integer_array(const integer_array_s* a) {
    SIM_ASSERT_TEXT(integer_array_ok(a), "integer_array_ok(a)");
    return a->ndims;
}

int size_of_dimension_integer_array(integer_array_s a, int i) { return dimensionSize(a, i); }

// i is a 0-based position in the flat element storage, whatever the number of dimensions; the
// caller must keep it below the element count.
modelica_integer integer_get(const integer_array_s* a, int i) { return a->data[i]; }

// The subscripts are 0-based, while the element_addr functions take 1-based ones.
// integer_get_2D(a, 0, 0) therefore reads the element that integer_array_element_addr2(a, 1, 1)
// points to.
modelica_integer integer_get_2D(const integer_array_s* a, int i, int j) { return at(a, i, j); }

modelica_integer integer_get_3D(const integer_array_s* a, int i, int j, int k) { return at(a, i, j, k); }

modelica_integer integer_get_4D(const integer_array_s* a, int i, int j, int k, int l) { return at(a, i, j, k, l); }

void put_integer_element(modelica_integer value, int i, integer_array_s* dest) { dest->data[i] = value; }

void put_integer_matrix_element(modelica_integer value, int r, int c, integer_array_s* dest) {
    // Rows are stored one after another, so the row number is scaled by the column count. With 3
    // columns, r = 1 and c = 2 give 1 * 3 + 2 = 5. dest needs at least two dimensions, because
    // dim_size[1] is read.
    const int position = r * dest->dim_size[1] + c;
    dest->data[position] = value;
    std::printf("Index %d\n", position);
}

// The result points into arr's own storage, so a write through it changes the array.
modelica_integer* calc_integer_index(int ndims, const size_element* idx_vec, const integer_array_s* arr) {
    return arr->data + flatIndex(ndims, idx_vec, arr);
}

// Reads the subscripts from the caller's va_list. Afterwards the caller may do no more with that
// list than va_end, as integer_array_element_addr does.
modelica_integer* calc_integer_index_va(const integer_array_s* source, int ndims, va_list ap) {
    return source->data + flatIndexOfArgs(source, ndims, ap);
}

// dim1 is 1-based: 1 gives the first element. The unnamed argument is the dimension count, which
// this one-subscript access does not need.
modelica_integer* integer_array_element_addr1(const integer_array_s* source, int, int dim1) {
    return source->data + dim1 - 1;
}

modelica_integer* integer_array_element_addr1_mem(modelica_integer* data, int, int dim1) { return data + dim1 - 1; }

modelica_integer* integer_array_element_addr2(const integer_array_s* source, int dim1, int dim2) {
    return &at(source, dim1 - 1, dim2 - 1);
}

// Exactly ndims int subscripts must follow, since ndims is what tells the callee how many to read.
modelica_integer* integer_array_element_addr(const integer_array_s* source, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    modelica_integer* element = calc_integer_index_va(source, ndims, ap);
    va_end(ap);
    return element;
}

modelica_integer* calc_integer_index_spec(int ndims, const size_element* idx_vec, const integer_array_s* arr,
                                          const index_spec_s* spec) {
    // Without dimensions there is nothing to select, so the first element is returned before
    // idx_vec or spec is looked at.
    if (ndims <= 0) return arr->data;
    return arr->data + checkedSelectedFlatIndex(ndims, idx_vec, arr, spec, "index_spec_fit_base_array(spec,arr)");
}

// Addresses doubles, not ints: data is plain memory without a descriptor, and the call is the same
// one that calc_modelica_real_index_spec makes.
modelica_real* calc_modelica_integer_index_spec(int ndims, const size_element* idx_vec, modelica_real* data,
                                                const index_spec_s* spec) {
    return specStridedPosition(ndims, idx_vec, data, spec);
}

void integer_array_create(integer_array_s* dest, const modelica_real* data, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    // The shape has to be set before allocData, which gets nothing but dest and so must take the
    // element count from there.
    setShapeFromArgs(dest, ndims, ap);
    va_end(ap);
    allocData(dest);
    const int n = nrOfElements(dest);
    // Conversion drops the fraction: 2.7 is stored as 2 and -2.7 as -2. The new array holds its
    // own elements, so data need not outlive the call.
    for (int i = 0; i < n; ++i) dest->data[i] = integerOf(data[i]);
}

void simple_alloc_1d_integer_array(integer_array_s* dest, int n) {
    dest->data = integer_alloc(n);
    setShape(dest, {n});
}

void simple_alloc_2d_integer_array(integer_array_s* dest, int r, int c) {
    // The product is formed in 64 bits. For r = c = 100000 it is 10000000000, which does not fit
    // an int; integer_alloc sees the true count and fails its capacity check instead of handing
    // out too little.
    dest->data = integer_alloc(int64_t{r} * c);
    setShape(dest, {r, c});
}

modelica_integer* alloc_integer_array(integer_array_s* dest, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    setShapeFromArgs(dest, ndims, ap);
    va_end(ap);
    allocData(dest);
    return dest->data;
}

// Allocates for the shape a already has, so the sizes must be set first.
void alloc_integer_array_data(integer_array_s* a) { allocData(a); }

// The integer buffer is a stack, so arrays must be released in the reverse order of their
// allocation.
void free_integer_array_data(integer_array_s* a) { freeData(a); }

void copy_integer_array_data(const integer_array_s* source, integer_array_s* dest) { copyData(source, dest); }

void copy_integer_array_data_mem(const integer_array_s* source, modelica_real* dest) {
    copyDataToMemory(source, dest);
}

void copy_integer_array(const integer_array_s* source, integer_array_s* dest) { copyArray(source, dest); }

// Hands out the array's own elements, not a copy: later writes to the array show in the index
// list, and the list is valid just as long as the array's storage.
modelica_integer* integer_array_make_index_array(const integer_array_s* a) { return a->data; }

void index_integer_array(const integer_array_s* source, const index_spec_s* source_spec, integer_array_s* dest) {
    indexArray(source, source_spec, dest);
}

void index_alloc_integer_array(const integer_array_s* source, const index_spec_s* source_spec,
                               integer_array_s* dest) {
    indexAllocArray(source, source_spec, dest);
}

void indexed_assign_integer_array(const integer_array_s* source, integer_array_s* dest,
                                  const index_spec_s* dest_spec) {
    indexedAssignArray(source, dest, dest_spec);
}

void indexed_assign_modelica_integer_array(const integer_array_s* source, modelica_real* dest,
                                           const index_spec_s* dest_spec, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    // The empty callback leaves the spec as it was. The real counterpart passes one that writes
    // full index lists into the caller's spec at this point.
    assignInMemoryFromArgs(source, dest, dest_spec, ndims, ap, [](const size_element*) {});
    va_end(ap);
}

// Copies the single element at flat position i1; source and dest use the same position.
void simple_indexed_assign_integer_array1(const integer_array_s* source, int i1, integer_array_s* dest) {
    dest->data[i1] = source->data[i1];
}

void simple_indexed_assign_integer_array2(const integer_array_s* source, int i1, int i2, integer_array_s* dest) {
    // The position is computed from source's column count and used for both arrays, so dest needs
    // the same row length. With 4 columns, i1 = 2 and i2 = 1 give 9.
    const int k = i1 * source->dim_size[1] + i2;
    dest->data[k] = source->data[k];
}

void simple_index_alloc_integer_array1(const integer_array_s*, int, integer_array_s*) { ARRAY_NOT_IMPLEMENTED(); }

void simple_index_integer_array1(const integer_array_s*, int, integer_array_s*) { ARRAY_NOT_IMPLEMENTED(); }

void simple_index_integer_array2(const integer_array_s*, int, int, integer_array_s*) { ARRAY_NOT_IMPLEMENTED(); }

void array_integer_array(integer_array_s*, int, ...) { ARRAY_NOT_IMPLEMENTED(); }

void cat_integer_array(int, integer_array_s*, int, ...) { ARRAY_NOT_IMPLEMENTED(); }

void array_alloc_integer_array(integer_array_s* dest, int n, ...) {
    va_list ap;
    va_start(ap, n);
    stackAlloc(dest, n, ap);
    va_end(ap);
}

// Builds dest from nothing, so its former shape and storage are ignored. The real counterpart
// instead demands a dest that already has one dimension of size n.
void array_scalar_integer_array(integer_array_s* dest, int n, ...) {
    dest->ndims = 1;
    // A size entry may live in the integer buffer because size_element and modelica_integer are
    // both int32_t. The array thus takes n + 1 integers: for n = 3, one size entry followed by
    // three elements.
    dest->dim_size = integer_alloc(1);
    dest->dim_size[0] = n;
    dest->data = integer_alloc(n);
    va_list ap;
    va_start(ap, n);
    fillFromArgs(dest, n, ap);
    va_end(ap);
}

// Here the shape is left to simple_alloc_1d_integer_array, and dest must be set up before
// fillFromArgs writes to it.
void array_alloc_scalar_integer_array(integer_array_s* dest, int n, ...) {
    simple_alloc_1d_integer_array(dest, n);
    va_list ap;
    va_start(ap, n);
    fillFromArgs(dest, n, ap);
    va_end(ap);
}

void cat_alloc_integer_array(int k, integer_array_s* dest, int n, ...) {
    // Text buffered earlier, such as the "Index" lines of put_integer_matrix_element, is written
    // out before the concatenation starts.
    std::fflush(stdout);
    va_list ap;
    va_start(ap, n);
    concatenateAlloc(k, dest, n, ap);
    va_end(ap);
}

void range_alloc_integer_array(modelica_integer start, modelica_integer stop, modelica_integer inc,
                               integer_array_s* dest) {
    rangeAlloc(start, stop, inc, dest);
}

// The stop value is ignored. The template sees start, inc and dest alone, so dest must already
// have the size that suits the intended range.
void range_integer_array(modelica_integer start, modelica_integer, modelica_integer inc, integer_array_s* dest) {
    range(start, inc, dest);
}

void fill_integer_array(integer_array_s* dest, modelica_integer s) { fill(dest, s); }

// The end points stay doubles until they reach the template, so a step between them need not be a
// whole number.
void linspace_integer_array(modelica_real x1, modelica_real x2, int n, integer_array_s* dest) {
    linspace(x1, x2, n, dest);
}

void identity_integer_array(int n, integer_array_s* dest) { identity(n, dest); }

void diagonal_integer_array(const integer_array_s* v, integer_array_s* dest) { diagonal(v, dest); }

void add_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    add(a, b, dest);
}

void add_alloc_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    // dest takes a's shape, so b is expected to have that shape too. The storage must exist before
    // the plain form runs.
    allocShapeOf(a, dest);
    add_integer_array(a, b, dest);
}

void sub_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    subtract(a, b, dest);
}

void sub_alloc_integer_array(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    allocShapeOf(a, dest);
    sub_integer_array(a, b, dest);
}

void mul_scalar_integer_array(modelica_integer a, const integer_array_s* b, integer_array_s* dest) {
    scaleLeft(a, b, dest);
}

void mul_alloc_scalar_integer_array(modelica_integer a, const integer_array_s* b, integer_array_s* dest) {
    // The shape comes from b because a is the scalar here.
    allocShapeOf(b, dest);
    mul_scalar_integer_array(a, b, dest);
}

void mul_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest) {
    scaleRight(a, b, dest);
}

void mul_alloc_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest) {
    allocShapeOf(a, dest);
    mul_integer_array_scalar(a, b, dest);
}

// The divisor is checked before divideBy touches dest. The real form passes its divisor on without
// such a check.
void div_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest) {
    SIM_ASSERT_TEXT(b != 0, "b != 0");  // an integer division by zero would trap
    divideBy(a, b, dest);
}

void div_alloc_integer_array_scalar(const integer_array_s* a, modelica_integer b, integer_array_s* dest) {
    allocShapeOf(a, dest);
    div_integer_array_scalar(a, b, dest);
}

modelica_real mul_integer_scalar_product(const integer_array_s* a, const integer_array_s* b) {
    return scalarProduct(a, b);
}

void mul_integer_matrix_product(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    matrixProduct(a, b, dest);
}

void mul_integer_matrix_vector(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    matrixVector(a, b, dest);
}

void mul_integer_vector_matrix(const integer_array_s* a, const integer_array_s* b, integer_array_s* dest) {
    vectorMatrix(a, b, dest);
}

void mul_alloc_integer_matrix_product_smart(const integer_array_s* a, const integer_array_s* b,
                                            integer_array_s* dest) {
    smartProductAlloc(a, b, dest);
}

void exp_integer_array(const integer_array_s* a, int n, integer_array_s* dest) { matrixPower(a, n, dest); }

void exp_alloc_integer_array(const integer_array_s* a, int n, integer_array_s* dest) {
    // A power of a square matrix has the shape of the matrix itself, so a's shape is right for
    // dest.
    allocShapeOf(a, dest);
    exp_integer_array(a, n, dest);
}

// Works in place: the former values are lost, and the check runs before anything is changed.
void negate_integer_array(integer_array_s* a) {
    SIM_ASSERT_TEXT(integer_array_ok(a), "integer_array_ok(a)");
    negate(a);
}

modelica_real max_integer_array(const integer_array_s* a) {
    // The callback says whether x replaces the best value so far. The comparison is strict, so an
    // equal element does not, and the minimum differs by the direction of the comparison alone.
    // Returning a double loses nothing, since it represents each 32-bit int exactly.
    return extreme(a, [](modelica_integer x, modelica_integer best) { return x > best; });
}

modelica_real min_integer_array(const integer_array_s* a) {
    return extreme(a, [](modelica_integer x, modelica_integer best) { return x < best; });
}

modelica_real sum_integer_array(const integer_array_s* a) { return sum(a); }

modelica_real product_integer_array(const integer_array_s* a) { return product(a); }

modelica_real scalar_integer_array(const integer_array_s* a) { return onlyElement(a); }

void size_integer_array(const integer_array_s* a, integer_array_s* dest) { sizesInto(a, dest); }

void vector_integer_array(const integer_array_s* a, integer_array_s* dest) { vectorOf(a, dest); }

// Writes one element and leaves the shape alone, so dest must already have storage for it; 3.9 is
// stored as 3.
void vector_integer_scalar(modelica_real a, integer_array_s* dest) { dest->data[0] = integerOf(a); }

void matrix_integer_array(const integer_array_s* a, integer_array_s* dest) { matrixOf(a, dest); }

void matrix_integer_scalar(modelica_real a, integer_array_s* dest) {
    // The value is truncated first, so the template already works with an int.
    matrixOfScalar(integerOf(a), dest);
}

void transpose_integer_array(const integer_array_s* a, integer_array_s* dest) { transpose(a, dest); }

void transpose_alloc_integer_array(const integer_array_s* a, integer_array_s* dest) { transposeAlloc(a, dest); }

void outer_product_integer_array(const integer_array_s* v1, const integer_array_s* v2, integer_array_s* dest) {
    outerProduct(v1, v2, dest);
}

void symmetric_integer_array(const integer_array_s* a, integer_array_s* dest) { symmetric(a, dest); }

void cross_integer_array(const integer_array_s* x, const integer_array_s* y, integer_array_s* dest) {
    cross(x, y, dest);
}

void skew_integer_array(const integer_array_s* x, integer_array_s* dest) { skew(x, dest); }

// n is passed on as the final dimension count. A vector with n = 3 gets three dimensions, whereas
// promote_real_array would ask for 1 + 3 = 4.
void promote_integer_array(const integer_array_s* a, int n, integer_array_s* dest) { promote(a, n, dest); }

// Unlike the arithmetic allocating forms, this reserves nothing beforehand: promotion reuses a's
// elements, so dest must not outlive them.
void promote_alloc_integer_array(const integer_array_s* a, int n, integer_array_s* dest) {
    promote_integer_array(a, n, dest);
}

void promote_scalar_integer_array(modelica_real s, int n, integer_array_s* dest) {
    promoteScalar(integerOf(s), n, dest);
}

void convert_alloc_integer_array_to_f77(const integer_array_s* a, integer_array_s* dest) { convertToF77(a, dest); }

void convert_alloc_integer_array_from_f77(integer_array_s* a, integer_array_s* dest) { convertFromF77(a, dest); }

void print_integer_matrix(const integer_array_s* source) {
    // The format has to match the element type, since the template receives it as text: %d for
    // 32-bit ints here, %e for doubles in the real form.
    if (source->ndims == 2) printMatrixRows("%d\t", source);
}

void print_integer_array(const integer_array_s* source) { printArray(source); }
