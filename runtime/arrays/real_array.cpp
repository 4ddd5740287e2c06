// The real array family: the shared array templates over doubles, and the
// operations only real arrays have.
#include "runtime/arrays/real_array.h"

#include <cstdio>

#include "runtime/arrays/array_construction.h"
#include "runtime/arrays/array_print.h"
#include "runtime/arrays/array_reshape.h"
#include "runtime/arrays/array_selection.h"
#include "runtime/sim_assert.h"

using namespace array_impl;

// Provides the double-valued array operations by forwarding to the shared templates and the base
// array functions, with base_array_s as the descriptor. Results go through dest; the elementwise
// allocating forms give it an operand's shape and pool storage before running the plain form.
// Functions ending in _mem work on bare double memory, so the caller supplies the sizes or
// guarantees enough room. Getters and put functions count from 0, while the element_addr functions
// count from 1. Pool storage stays valid until it is freed or an earlier pool state is restored.
modelica_real real_get(const base_array_s* a, int i) { return a->data[i]; }

modelica_real real_get_mem(const modelica_real* data, int i) { return data[i]; }

modelica_real real_get_2D(const base_array_s* a, int i, int j) { return at(a, i, j); }

modelica_real real_get_3D(const base_array_s* a, int i, int j, int k) { return at(a, i, j, k); }

modelica_real real_get_4D(const base_array_s* a, int i, int j, int k, int l) { return at(a, i, j, k, l); }

// dim2 is the row length; the number of rows is not needed to find an element. With dim2 = 3, i =
// 1 and j = 2 give position 5.
modelica_real real_get_2D_mem(const modelica_real* data, int i, int j, int dim2) { return data[i * dim2 + j]; }

modelica_real real_get_3D_mem(const modelica_real* data, int i, int j, int k, int dim2, int dim3) {
    // Each step scales the position so far by the next size, so the last subscript varies fastest.
    // For sizes 2 x 3 x 4, subscripts (1, 2, 3) give (1 * 3 + 2) * 4 + 3 = 23, the last of 24
    // elements.
    return data[(i * dim2 + j) * dim3 + k];
}

// Extends the three-dimensional formula by one more step; the first size is again not needed and
// not passed.
modelica_real real_get_4D_mem(const modelica_real* data, int i, int j, int k, int l, int dim2, int dim3, int dim4) {
    return data[((i * dim2 + j) * dim3 + k) * dim4 + l];
}

void put_real_element(modelica_real value, int i, base_array_s* dest) { dest->data[i] = value; }

// at yields a reference to the element, so the assignment writes straight into dest's storage.
void put_real_matrix_element(modelica_real value, int r, int c, base_array_s* dest) { at(dest, r, c) = value; }

modelica_real* calc_real_index(int ndims, const size_element* idx_vec, const base_array_s* arr) {
    return arr->data + calc_base_index(ndims, idx_vec, arr);
}

// Consumes subscripts from ap, so the caller must not read further from its list, merely end it.
modelica_real* calc_real_index_va(const base_array_s* source, int ndims, va_list ap) {
    return source->data + calc_base_index_va(source, ndims, ap);
}

modelica_real* real_array_element_addr1(const base_array_s* source, int, int dim1) { return source->data + dim1 - 1; }

modelica_real* real_array_element_addr1_mem(modelica_real* data, int, int dim1) { return data + dim1 - 1; }

// The subscripts are 1-based and are lowered before at, which counts from 0. The unnamed argument
// is not used.
modelica_real* real_array_element_addr2(const base_array_s* source, int, int dim1, int dim2) {
    return &at(source, dim1 - 1, dim2 - 1);
}

modelica_real* real_array_element_addr2_mem(modelica_real* data, int, int dim1, int dim2, int size2) {
    // Both subscripts are 1-based and size2 is the row length: dim1 = 2, dim2 = 3 and size2 = 4
    // give (2 - 1) * 4 + 3 - 1 = 6.
    return data + (dim1 - 1) * size2 + dim2 - 1;
}

modelica_real* real_array_element_addr(const base_array_s* source, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    modelica_real* element = calc_real_index_va(source, ndims, ap);
    va_end(ap);
    return element;
}

// The variadic part holds 2 * ndims ints: first the 1-based subscripts, then the size of each
// dimension in the same order.
modelica_real* real_array_element_addr_mem(modelica_real* data, int ndims, ...) {
    modelica_integer* values = integer_alloc(int64_t{2} * ndims);  // the indexes, then the sizes
    va_list ap;
    va_start(ap, ndims);
    for (int i = 0; i < 2 * ndims; ++i) values[i] = va_arg(ap, int);
    va_end(ap);
    // values + ndims is where the sizes start. The integer scratch can serve as size_element
    // because both types are int32_t.
    modelica_real* element = calculatePositioninArray(ndims, values, values + ndims, data);
    // The scratch is given back with the same count it was taken with, which leaves the integer
    // level as it was on entry. The result stays valid because it points into data, not into the
    // scratch.
    integer_free(int64_t{2} * ndims);
    return element;
}

// dest refers to data instead of copying it, so data must live as long as dest, and writes through
// either one show in the other.
void real_array_create(base_array_s* dest, modelica_real* data, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    base_array_create(dest, data, ndims, ap);
    va_end(ap);
}

void simple_alloc_1d_real_array(base_array_s* dest, int n) { simple_alloc_1d_base_array(dest, n, real_alloc(n)); }

void simple_alloc_2d_real_array(base_array_s* dest, int r, int c) {
    // Widening r first keeps the product from overflowing an int, so real_alloc checks the true
    // element count.
    simple_alloc_2d_base_array(dest, r, c, real_alloc(int64_t{r} * c));
}

void alloc_real_array(base_array_s* dest, int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    // Sizes come before storage, since allocData has just dest to learn the element count from.
    setShapeFromArgs(dest, ndims, ap);
    va_end(ap);
    allocData(dest);
}

void alloc_real_array_data(base_array_s* a) { allocData(a); }

void free_real_array_data(base_array_s* a) { freeData(a); }

void copy_real_array_data(const base_array_s* source, base_array_s* dest) { copyData(source, dest); }

void copy_real_array_data_mem(const base_array_s* source, modelica_real* dest) { copyDataToMemory(source, dest); }

void copy_real_array(const base_array_s* source, base_array_s* dest) { copyArray(source, dest); }

// Note the swapped order: this function takes dest first, the template takes source first. The
// conversion is exact, as a double represents each 32-bit int.
void cast_real_array(base_array_s* dest, const integer_array_s* source) { convertArray(source, dest); }

void index_real_array(const base_array_s* source, const index_spec_s* source_spec, base_array_s* dest) {
    indexArray(source, source_spec, dest);
}

void index_alloc_real_array(const base_array_s* source, const index_spec_s* source_spec, base_array_s* dest) {
    indexAllocArray(source, source_spec, dest);
}

void indexed_assign_real_array(const base_array_s* source, base_array_s* dest, const index_spec_s* dest_spec) {
    indexedAssignArray(source, dest, dest_spec);
}

void indexed_assign_modelica_real_array(const base_array_s* source, modelica_real* dest, index_spec_s* dest_spec,
                                        int ndims, ...) {
    va_list ap;
    va_start(ap, ndims);
    // Whole dimensions become full lists 1 .. size in the caller's spec.
    assignInMemoryFromArgs(source, dest, dest_spec, ndims, ap, [dest_spec, ndims](const size_element* sizes) {
        for (int k = 0; k < ndims; ++k) {
            // Dimensions of other kinds keep the sizes and lists the caller gave them.
            if (dest_spec->index_type[k] != 'W') continue;
            dest_spec->dim_size[k] = sizes[k];
            // The list is taken from the size buffer and stays referenced by the caller's spec
            // after the call, so the spec must not be used once the pool has been restored to an
            // earlier state.
            dest_spec->index[k] = size_alloc(sizes[k]);
            for (int i = 0; i < sizes[k]; ++i) dest_spec->index[k][i] = i + 1;
        }
    });
    va_end(ap);
}

modelica_real* calculatePositioninArray(int ndims, const size_element* idx_vec, const size_element* sizes,
                                        modelica_real* data) {
    int p = 0;
    // Lowers each 1-based subscript while accumulating. For subscripts (2, 1, 3) and sizes (2, 3,
    // 4), p goes 1, then 1 * 3 + 0 = 3, then 3 * 4 + 2 = 14. The first size multiplies zero and
    // has no effect, and with ndims = 0 the result is data itself.
    for (int k = 0; k < ndims; ++k) p = p * sizes[k] + idx_vec[k] - 1;
    return data + p;
}

modelica_real* calc_modelica_real_index_spec(int ndims, const size_element* idx_vec, modelica_real* data,
                                             const index_spec_s* spec) {
    return specStridedPosition(ndims, idx_vec, data, spec);
}

// i1 is a 0-based flat position, used unchanged in both arrays.
void simple_indexed_assign_real_array1(const base_array_s* source, int i1, base_array_s* dest) {
    dest->data[i1] = source->data[i1];
}

void simple_indexed_assign_real_array2(const base_array_s* source, int i1, int i2, base_array_s* dest) {
    // The row length is read from source alone, so dest must have the same one for k to mean the
    // same row and column there.
    const int k = i1 * source->dim_size[1] + i2;
    dest->data[k] = source->data[k];
}

void simple_index_alloc_real_array1(const base_array_s*, int, base_array_s*) { ARRAY_NOT_IMPLEMENTED(); }

void simple_index_real_array1(const base_array_s*, int, base_array_s*) { ARRAY_NOT_IMPLEMENTED(); }

void simple_index_real_array2(const base_array_s*, int, int, base_array_s*) { ARRAY_NOT_IMPLEMENTED(); }

void array_real_array(base_array_s*, int, ...) { ARRAY_NOT_IMPLEMENTED(); }

void cat_real_array(int, base_array_s*, int, ...) { ARRAY_NOT_IMPLEMENTED(); }

void array_alloc_real_array(base_array_s* dest, int n, ...) {
    va_list ap;
    va_start(ap, n);
    stackAlloc(dest, n, ap);
    va_end(ap);
}

// Fills an array that already exists, whereas array_scalar_integer_array creates its own.
void array_scalar_real_array(base_array_s* dest, int n, ...) {
    SIM_ASSERT_TEXT(base_array_ok(dest), "base_array_ok(dest)");
    SIM_ASSERT_TEXT(dest->ndims == 1, "dest->ndims == 1");
    // The size must equal the argument count, because n values are about to be written into dest's
    // present storage.
    SIM_ASSERT_TEXT(dest->dim_size[0] == n, "dest->dim_size[0] == n");
    va_list ap;
    va_start(ap, n);
    fillFromArgs(dest, n, ap);
    va_end(ap);
}

void array_alloc_scalar_real_array(base_array_s* dest, int n, ...) {
    // Sets shape and storage, so dest may be uninitialised on entry.
    simple_alloc_1d_real_array(dest, n);
    va_list ap;
    va_start(ap, n);
    fillFromArgs(dest, n, ap);
    va_end(ap);
}

void cat_alloc_real_array(int k, base_array_s* dest, int n, ...) {
    va_list ap;
    va_start(ap, n);
    concatenateAlloc(k, dest, n, ap);
    va_end(ap);
}

void range_alloc_real_array(modelica_real start, modelica_real stop, modelica_real inc, base_array_s* dest) {
    rangeAlloc(start, stop, inc, dest);
}

// stop is ignored: the values follow from start and inc, and dest must already have the size the
// range calls for.
void range_real_array(modelica_real start, modelica_real, modelica_real inc, base_array_s* dest) {
    range(start, inc, dest);
}

void fill_real_array(base_array_s* dest, modelica_real s) { fill(dest, s); }

void linspace_real_array(modelica_real x1, modelica_real x2, int n, base_array_s* dest) { linspace(x1, x2, n, dest); }

void identity_real_array(int n, base_array_s* dest) { identity(n, dest); }

void diagonal_real_array(const base_array_s* v, base_array_s* dest) { diagonal(v, dest); }

void add_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest) { add(a, b, dest); }

void add_alloc_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest) {
    // The result shape is taken from a alone; b is expected to match it.
    allocShapeOf(a, dest);
    add_real_array(a, b, dest);
}

void sub_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest) { subtract(a, b, dest); }

void sub_alloc_real_array(const base_array_s* a, const base_array_s* b, base_array_s* dest) {
    allocShapeOf(a, dest);
    sub_real_array(a, b, dest);
}

// Subtracts in flat order into bare memory. a sets the count and no shapes are compared, so b and
// dest must each have room for at least as many elements as a.
void sub_real_array_data_mem(const base_array_s* a, const base_array_s* b, modelica_real* dest) {
    const int n = base_array_nr_of_elements(a);
    for (int i = 0; i < n; ++i) dest[i] = a->data[i] - b->data[i];
}

// Negates in place without looking at the descriptor first; negate_real_array adds that check and
// then comes here.
void usub_real_array(base_array_s* a) {
    negate(a);
}

void mul_scalar_real_array(modelica_real a, const base_array_s* b, base_array_s* dest) {
    scaleLeft(a, b, dest);
}

void mul_alloc_scalar_real_array(modelica_real a, const base_array_s* b, base_array_s* dest) {
    // b is the array operand, so it provides the shape.
    allocShapeOf(b, dest);
    mul_scalar_real_array(a, b, dest);
}

void mul_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest) {
    scaleRight(a, b, dest);
}

void mul_alloc_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest) {
    allocShapeOf(a, dest);
    mul_real_array_scalar(a, b, dest);
}

void div_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest) {
    // A zero divisor is passed on as it is, unlike in the integer form, which asserts b != 0
    // beforehand.
    divideBy(a, b, dest);
}

void div_alloc_real_array_scalar(const base_array_s* a, modelica_real b, base_array_s* dest) {
    allocShapeOf(a, dest);
    div_real_array_scalar(a, b, dest);
}

modelica_real mul_real_scalar_product(const base_array_s* a, const base_array_s* b) { return scalarProduct(a, b); }

void mul_real_matrix_product(const base_array_s* a, const base_array_s* b, base_array_s* dest) {
    matrixProduct(a, b, dest);
}

void mul_real_matrix_vector(const base_array_s* a, const base_array_s* b, base_array_s* dest) {
    matrixVector(a, b, dest);
}

void mul_real_vector_matrix(const base_array_s* a, const base_array_s* b, base_array_s* dest) {
    vectorMatrix(a, b, dest);
}

void mul_alloc_real_matrix_product_smart(const base_array_s* a, const base_array_s* b, base_array_s* dest) {
    smartProductAlloc(a, b, dest);
}

void exp_real_array(const base_array_s* a, int n, base_array_s* dest) { matrixPower(a, n, dest); }

void exp_alloc_real_array(const base_array_s* a, int n, base_array_s* dest) {
    // The result of a square matrix power is as large as the matrix, so a's shape fits dest.
    allocShapeOf(a, dest);
    exp_real_array(a, n, dest);
}

void negate_real_array(base_array_s* a) {
    SIM_ASSERT_TEXT(base_array_ok(a), "base_array_ok(a)");
    usub_real_array(a);
}

modelica_real max_real_array(const base_array_s* a) {
    // Comparisons with NaN are false, so a NaN element does not replace the best value so far, and
    // a NaN that is already the best is not replaced either.
    return extreme(a, [](modelica_real x, modelica_real best) { return x > best; });
}

modelica_real min_real_array(const base_array_s* a) {
    return extreme(a, [](modelica_real x, modelica_real best) { return x < best; });
}

modelica_real sum_real_array(const base_array_s* a) { return sum(a); }

modelica_real product_real_array(const base_array_s* a) { return product(a); }

modelica_real scalar_real_array(const base_array_s* a) { return onlyElement(a); }

// dest is an integer array even though a holds doubles, because sizes are whole numbers.
void size_real_array(const base_array_s* a, integer_array_s* dest) { sizesInto(a, dest); }

void vector_real_array(const base_array_s* a, base_array_s* dest) { vectorOf(a, dest); }

// Sets just the first element; shape and storage of dest must have been prepared by the caller.
void vector_real_scalar(modelica_real a, base_array_s* dest) { dest->data[0] = a; }

void matrix_real_array(const base_array_s* a, base_array_s* dest) { matrixOf(a, dest); }

void matrix_real_scalar(modelica_real a, base_array_s* dest) { matrixOfScalar(a, dest); }

void transpose_real_array(const base_array_s* a, base_array_s* dest) { transpose(a, dest); }

void transpose_alloc_real_array(const base_array_s* a, base_array_s* dest) { transposeAlloc(a, dest); }

void outer_product_real_array(const base_array_s* v1, const base_array_s* v2, base_array_s* dest) {
    outerProduct(v1, v2, dest);
}

void symmetric_real_array(const base_array_s* a, base_array_s* dest) { symmetric(a, dest); }

void cross_real_array(const base_array_s* x, const base_array_s* y, base_array_s* dest) { cross(x, y, dest); }

void skew_real_array(const base_array_s* x, base_array_s* dest) { skew(x, dest); }

// n counts the dimensions to add, while the template wants the total: a matrix with n = 1 is
// promoted to 2 + 1 = 3 dimensions.
void promote_real_array(const base_array_s* a, int n, base_array_s* dest) { promote(a, a->ndims + n, dest); }

void promote_alloc_real_array(const base_array_s* a, int n, base_array_s* dest) { promote_real_array(a, n, dest); }

// n needs no adjustment here: a scalar starts with no dimensions, so the number added is also the
// total.
void promote_scalar_real_array(modelica_real s, int n, base_array_s* dest) { promoteScalar(s, n, dest); }

void convert_alloc_real_array_to_f77(const base_array_s* a, base_array_s* dest) { convertToF77(a, dest); }

void convert_alloc_real_array_from_f77(base_array_s* a, base_array_s* dest) { convertFromF77(a, dest); }

void print_real_matrix(const base_array_s* source) {
    // Other dimension counts produce one line naming the count, and the early return keeps
    // dim_size[1] from being read where it may not exist.
    if (source->ndims != 2) {
        std::printf("array with %d dimensions\n", source->ndims);
        return;
    }
    // The heading shows rows, then columns, such as "2 X 3 matrix:"; the integer form prints its
    // rows without one.
    std::printf("%d X %d matrix:\n", source->dim_size[0], source->dim_size[1]);
    printMatrixRows("%e\t", source);
}

void print_real_array(const base_array_s* source) { printArray(source); }
