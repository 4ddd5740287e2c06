// Shape functions shared by both array families: vector and matrix views,
// transposes, outer, cross and skew products, symmetric mirroring,
// promotion to more dimensions and the conversions to and from Fortran's
// column-major order.
#pragma once

#include "runtime/arrays/array_ops.h"

namespace array_impl {

template <typename Array>
void vectorOf(const Array* a, Array* dest) {
    const int n = nrOfElements(a);
    for (int i = 0; i < n; ++i) dest->data[i] = a->data[i];
}

// dest's two sizes become a's first and second (1 without one); that many
// elements are copied.
template <typename Array>
void matrixOf(const Array* a, Array* dest) {
    dest->dim_size[0] = a->dim_size[0];
    dest->dim_size[1] = a->ndims < 2 ? 1 : a->dim_size[1];
    const int n = intCount(elementCount(dest->dim_size, 2));
    for (int i = 0; i < n; ++i) dest->data[i] = a->data[i];
}

template <typename Array>
void matrixOfScalar(ElementOf<Array> x, Array* dest) {
    dest->ndims = 2;
    dest->dim_size[0] = 1;
    dest->dim_size[1] = 1;
    dest->data[0] = x;
}

template <typename Array>
void transpose(const Array* a, Array* dest) {
    if (a->ndims == 1) {
        copyData(a, dest);
        return;
    }
    FAMILY_ASSERT(Array, a->ndims == 2 && dest->ndims == 2, "a->ndims==2 && dest->ndims==2");
    const int n = a->dim_size[0], m = a->dim_size[1];
    FAMILY_ASSERT(Array, dest->dim_size[0] == m && dest->dim_size[1] == n,
                  "dest->dim_size[0] == m && dest->dim_size[1] == n");
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) dest->data[j * n + i] = a->data[i * m + j];
}

template <typename Array>
void transposeAlloc(const Array* a, Array* dest) {
    FAMILY_ASSERT(Array, a->ndims == 2, "a->ndims == 2");
    cloneShape(a, dest, true);
    allocData(dest);
    transpose(a, dest);
}

template <typename Array>
void outerProduct(const Array* a, const Array* b, Array* dest) {
    const int na = nrOfElements(a), nb = nrOfElements(b);
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) dest->data[i * nb + j] = Family<Array>::product(a->data[i], b->data[j]);
}

// The upper triangle of the n x n matrix a, mirrored.
template <typename Array>
void symmetric(const Array* a, Array* dest) {
    const int n = a->dim_size[0];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dest->data[i * n + j] = j >= i ? a->data[i * n + j] : a->data[j * n + i];
}

template <typename Array>
void cross(const Array* a, const Array* b, Array* dest) {
    using F = Family<Array>;
    const auto* x = a->data;
    const auto* y = b->data;
    dest->data[0] = F::difference(F::product(x[1], y[2]), F::product(x[2], y[1]));
    dest->data[1] = F::difference(F::product(x[2], y[0]), F::product(x[0], y[2]));
    dest->data[2] = F::difference(F::product(x[0], y[1]), F::product(x[1], y[0]));
}

template <typename Array>
void skew(const Array* a, Array* dest) {
    const auto* x = a->data;
    auto* s = dest->data;
    const auto minus = Family<Array>::negation;
    s[0] = 0;
    s[1] = minus(x[2]);
    s[2] = x[1];
    s[3] = x[2];
    s[4] = 0;
    s[5] = minus(x[0]);
    s[6] = minus(x[1]);
    s[7] = x[0];
    s[8] = 0;
}

// ndims dimensions: a's sizes, then sizes of 1; a's elements are shared.
template <typename Array>
void promote(const Array* a, int ndims, Array* dest) {
    dest->ndims = ndims;
    dest->dim_size = size_alloc(ndims);
    for (int i = 0; i < ndims; ++i) dest->dim_size[i] = i < a->ndims ? a->dim_size[i] : 1;
    dest->data = a->data;
}

template <typename Array>
void promoteScalar(ElementOf<Array> x, int n, Array* dest) {
    dest->ndims = n;
    dest->dim_size = size_alloc(n);
    for (int i = 0; i < n; ++i) dest->dim_size[i] = 1;
    allocData(dest);
    dest->data[0] = x;
}

// Visits every element: visit(row-major position, column-major position).
// Scratch indexes come from the size buffer and are given back.
template <typename Array, typename Visit>
void forEachRowAndColumnMajor(const Array* shape, Visit visit) {
    const memory_state_s state = get_memory_state();
    const int ndims = shape->ndims;
    size_element* index = size_alloc(ndims);
    for (int k = 0; k < ndims; ++k) index[k] = 0;
    const int n = nrOfElements(shape);
    for (int rowMajor = 0; rowMajor < n; ++rowMajor) {
        int columnMajor = 0;
        for (int k = ndims - 1; k >= 0; --k) columnMajor = columnMajor * shape->dim_size[k] + index[k];
        visit(rowMajor, columnMajor);
        next_index(ndims, index, shape->dim_size);
    }
    restore_memory_state(state);
}

template <typename Array>
void convertToF77(const Array* a, Array* dest) {
    allocShapeOf(a, dest);
    forEachRowAndColumnMajor(a, [&](int rowMajor, int columnMajor) { dest->data[columnMajor] = a->data[rowMajor]; });
}

// a's elements read as column-major; a's size list is left reversed.
template <typename Array>
void convertFromF77(Array* a, Array* dest) {
    allocShapeOf(a, dest);
    forEachRowAndColumnMajor(dest, [&](int rowMajor, int columnMajor) { dest->data[rowMajor] = a->data[columnMajor]; });
    for (int i = 0, j = a->ndims - 1; i < j; ++i, --j) {
        const size_element size = a->dim_size[i];
        a->dim_size[i] = a->dim_size[j];
        a->dim_size[j] = size;
    }
}

}  // namespace array_impl
