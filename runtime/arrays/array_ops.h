// Operations shared by both array families: creation and copying, element-
// wise arithmetic, matrix products and powers, and reductions. Loops follow
// the first operand; results take their memory from the pool.
#pragma once

#include "runtime/arrays/array_shape.h"

namespace array_impl {

// Elements at 0-based indexes of a two- to four-dimensional array.
template <typename Array>
ElementOf<Array>& at(const Array* a, int i, int j) {
    return a->data[i * a->dim_size[1] + j];
}
template <typename Array>
ElementOf<Array>& at(const Array* a, int i, int j, int k) {
    return a->data[(i * a->dim_size[1] + j) * a->dim_size[2] + k];
}
template <typename Array>
ElementOf<Array>& at(const Array* a, int i, int j, int k, int l) {
    return a->data[((i * a->dim_size[1] + j) * a->dim_size[2] + k) * a->dim_size[3] + l];
}

template <typename Array>
void allocData(Array* dest) {
    dest->data = Family<Array>::alloc(elementCount(dest));
}

template <typename Array>
void allocShapeOf(const Array* source, Array* dest) {
    cloneShape(source, dest, false);
    allocData(dest);
}

template <typename Array>
void freeData(const Array* a) {
    FAMILY_ASSERT(Array, arrayOk(a), "base_array_ok(a)");
    Family<Array>::release(elementCount(a));
}

template <typename Array>
void copyData(const Array* source, Array* dest) {
    FAMILY_ASSERT(Array, arrayOk(source), "base_array_ok(source)");
    FAMILY_ASSERT(Array, arrayOk(dest), "base_array_ok(dest)");
    FAMILY_ASSERT(Array, shapeEq(source, dest), "base_array_shape_eq(source, dest)");
    const int n = nrOfElements(source);
    for (int i = 0; i < n; ++i) dest->data[i] = source->data[i];
}

// Into plain memory, converting each element.
template <typename Array, typename Element>
void copyDataToMemory(const Array* source, Element* dest) {
    FAMILY_ASSERT(Array, arrayOk(source), "base_array_ok(source)");
    const int n = nrOfElements(source);
    for (int i = 0; i < n; ++i) dest[i] = static_cast<Element>(source->data[i]);
}

template <typename Array>
void copyArray(const Array* source, Array* dest) {
    allocShapeOf(source, dest);
    copyData(source, dest);
}

// dest gets the shape of source and new elements converted from it.
template <typename Dest, typename Source>
void convertArray(const Source* source, Dest* dest) {
    cloneShape(source, dest, false);
    allocData(dest);
    copyDataToMemory(source, dest->data);
}

template <typename Array>
void fill(Array* dest, ElementOf<Array> value) {
    const int n = nrOfElements(dest);
    for (int i = 0; i < n; ++i) dest->data[i] = value;
}

// dest[i] := op(a[i], b[i]) over the elements of a.
template <typename Array, typename Op>
void combine(const Array* a, const Array* b, Array* dest, Op op) {
    const int n = nrOfElements(a);
    for (int i = 0; i < n; ++i) dest->data[i] = op(a->data[i], b->data[i]);
}

// dest[i] := op(a[i]) over the elements of a.
template <typename Array, typename Op>
void transform(const Array* a, Array* dest, Op op) {
    const int n = nrOfElements(a);
    for (int i = 0; i < n; ++i) dest->data[i] = op(a->data[i]);
}

template <typename Array>
void add(const Array* a, const Array* b, Array* dest) {
    combine(a, b, dest, Family<Array>::sum);
}

template <typename Array>
void subtract(const Array* a, const Array* b, Array* dest) {
    combine(a, b, dest, Family<Array>::difference);
}

template <typename Array>
void scaleLeft(ElementOf<Array> s, const Array* a, Array* dest) {
    transform(a, dest, [s](ElementOf<Array> x) { return Family<Array>::product(s, x); });
}

template <typename Array>
void scaleRight(const Array* a, ElementOf<Array> s, Array* dest) {
    transform(a, dest, [s](ElementOf<Array> x) { return Family<Array>::product(x, s); });
}

// Integer elements divide truncating toward zero.
template <typename Array>
void divideBy(const Array* a, ElementOf<Array> s, Array* dest) {
    transform(a, dest, [s](ElementOf<Array> x) { return Family<Array>::quotient(x, s); });
}

template <typename Array>
void negate(Array* a) {
    transform(a, a, Family<Array>::negation);
}

// The families' matrix products form each product of two elements in the
// element type, sum in double precision and store in the element type.
template <typename Array>
void matrixProduct(const Array* a, const Array* b, Array* dest) {
    const int rows = dest->dim_size[0], cols = dest->dim_size[1];
    const int inner = a->dim_size[1], bCols = b->dim_size[1];
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            double sum = 0.0;
            for (int k = 0; k < inner; ++k)
                sum += Family<Array>::product(a->data[i * inner + k], b->data[k * bCols + j]);
            dest->data[i * cols + j] = Family<Array>::fromReal(sum);
        }
    }
}

template <typename Array>
void matrixVector(const Array* a, const Array* v, Array* dest) {
    const int rows = a->dim_size[0], cols = a->dim_size[1];
    for (int i = 0; i < rows; ++i) {
        double sum = 0.0;
        for (int j = 0; j < cols; ++j) sum += Family<Array>::product(a->data[i * cols + j], v->data[j]);
        dest->data[i] = Family<Array>::fromReal(sum);
    }
}

template <typename Array>
void vectorMatrix(const Array* v, const Array* a, Array* dest) {
    const int cols = a->dim_size[1], n = v->dim_size[0];
    for (int i = 0; i < cols; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += Family<Array>::product(v->data[j], a->data[j * cols + i]);
        dest->data[i] = Family<Array>::fromReal(sum);
    }
}

// Vector-matrix, matrix-vector or matrix-matrix by the operands' ndims.
template <typename Array>
void smartProductAlloc(const Array* a, const Array* b, Array* dest) {
    if (a->ndims == 1 && b->ndims == 2) {
        setShape(dest, {b->dim_size[1]});
        allocData(dest);
        vectorMatrix(a, b, dest);
    } else if (a->ndims == 2 && b->ndims == 1) {
        setShape(dest, {a->dim_size[0]});
        allocData(dest);
        matrixVector(a, b, dest);
    } else if (a->ndims == 2 && b->ndims == 2) {
        setShape(dest, {a->dim_size[0], b->dim_size[1]});
        allocData(dest);
        matrixProduct(a, b, dest);
    } else {
        std::printf("Invalid size of matrix\n");
    }
}

template <typename Array>
double scalarProduct(const Array* a, const Array* b) {
    double sum = 0.0;
    const int n = nrOfElements(a);
    for (int i = 0; i < n; ++i) sum += Family<Array>::product(a->data[i], b->data[i]);
    return sum;
}

template <typename Array>
void identity(int n, Array* dest) {
    FAMILY_ASSERT(Array, arrayOk(dest), "base_array_ok(dest)");
    FAMILY_ASSERT(Array, dest->ndims == 2, "dest->ndims==2");
    FAMILY_ASSERT(Array, (dest->dim_size[0] == n) && (dest->dim_size[1] == n),
                  "(dest->dim_size[0]==n) && (dest->dim_size[1]==n)");
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dest->data[i * n + j] = i == j ? 1 : 0;
}

// The n-th power of the square matrix a: the identity for n = 0, else
// n - 1 products with a temporary from the pool whose elements are given
// back at the end.
template <typename Array>
void matrixPower(const Array* a, int n, Array* dest) {
    if (n == 0) {
        identity(a->dim_size[0], dest);
    } else if (n == 1) {
        cloneShape(a, dest, false);
        copyData(a, dest);
    } else if (n >= 2) {
        Array power;
        copyArray(a, &power);
        for (int i = 1; i < n; ++i) {
            matrixProduct(a, &power, dest);
            copyData(dest, &power);
        }
        freeData(&power);
    }
}

// The first of the largest (or smallest) elements; 0.0 for no elements.
template <typename Array, typename Better>
double extreme(const Array* a, Better better) {
    FAMILY_ASSERT(Array, arrayOk(a), "base_array_ok(a)");
    const int n = nrOfElements(a);
    if (n == 0) return 0.0;
    ElementOf<Array> best = a->data[0];
    for (int i = 1; i < n; ++i)
        if (better(a->data[i], best)) best = a->data[i];
    return best;
}

// The elements combined in index order, in double precision, from initial.
template <typename Array, typename Op>
double fold(const Array* a, double initial, Op op) {
    FAMILY_ASSERT(Array, arrayOk(a), "base_array_ok(a)");
    double total = initial;
    const int n = nrOfElements(a);
    for (int i = 0; i < n; ++i) total = op(total, a->data[i]);
    return total;
}

template <typename Array>
double sum(const Array* a) {
    return fold(a, 0.0, [](double total, double x) { return total + x; });
}

// The empty product is 1.
template <typename Array>
double product(const Array* a) {
    return fold(a, 1.0, [](double total, double x) { return total * x; });
}

template <typename Array>
double onlyElement(const Array* a) {
    FAMILY_ASSERT(Array, arrayOk(a), "base_array_ok(a)");
    FAMILY_ASSERT(Array, oneElementOk(a), "base_array_one_element_ok(a)");
    return a->data[0];
}

template <typename Array>
void sizesInto(const Array* a, integer_array_s* dest) {
    for (int i = 0; i < a->ndims; ++i) dest->data[i] = a->dim_size[i];
}

}  // namespace array_impl
