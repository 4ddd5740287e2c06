// Array construction shared by both families: stacking and concatenating
// operands, ranges, linspace and diagonal matrices.
#pragma once

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>

#include "runtime/arrays/array_ops.h"

namespace array_impl {

// The n operand pointers of a variadic call, in a heap list for the call;
// the operands' shapes are read from the first, so there must be one.
template <typename Array>
class OperandList {
public:
    OperandList(int n, va_list ap) {
        FAMILY_ASSERT(Array, n > 0, "n > 0");
        elts = static_cast<const Array**>(std::malloc(sizeof(const Array*) * static_cast<size_t>(n)));
        FAMILY_ASSERT(Array, elts, "elts");
        for (int i = 0; i < n; ++i) elts[i] = va_arg(ap, Array*);
    }
    ~OperandList() { std::free(elts); }
    OperandList(const OperandList&) = delete;
    OperandList& operator=(const OperandList&) = delete;

    const Array* const* list() const { return elts; }
    const Array* operator[](int i) const { return elts[i]; }

private:
    const Array** elts;
};

// A new first dimension n over the operands' common shape.
template <typename Array>
void stackAlloc(Array* dest, int n, va_list ap) {
    const OperandList<Array> elts(n, ap);
    checkDimSizes(elts.list(), n);
    const int ndims = elts[0]->ndims;
    FAMILY_ASSERT(Array, ndims >= 1 && ndims <= 4, ARRAY_NOTE("0", "Dimension size > 4 not impl. yet"));
    dest->ndims = ndims + 1;
    dest->dim_size = size_alloc(ndims + 1);
    dest->dim_size[0] = n;
    for (int i = 0; i < ndims; ++i) dest->dim_size[i + 1] = elts[0]->dim_size[i];
    allocData(dest);
    const int each = nrOfElements(elts[0]);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < each; ++j) dest->data[i * each + j] = elts[i]->data[j];
}

template <typename Array>
void fillFromArgs(Array* dest, int n, va_list ap) {
    using Element = ElementOf<Array>;
    // Variadic ints and doubles arrive as themselves.
    for (int i = 0; i < n; ++i) dest->data[i] = va_arg(ap, Element);
}

// Concatenation along dimension k (1 or 2); the result keeps the operands'
// number of dimensions.
template <typename Array>
void concatenateAlloc(int k, Array* dest, int n, va_list ap) {
    FAMILY_ASSERT(Array, k == 1 || k == 2, "0&&\"Only concatenation dimension 1 and 2 supported\"");
    const OperandList<Array> elts(n, ap);
    for (int i = 0; i < n; ++i) FAMILY_ASSERT(Array, elts[i]->ndims >= k, "elts[i]->ndims >= k");
    checkDimSizesExcept(k, elts.list(), n);
    cloneShape(elts[0], dest, false);
    int64_t size = 0;
    for (int i = 0; i < n; ++i) size += elts[i]->dim_size[k - 1];
    FAMILY_ASSERT(Array, size <= INT_MAX, "sum of the concatenated sizes <= INT_MAX");
    dest->dim_size[k - 1] = static_cast<size_element>(size);
    allocData(dest);
    int outer = 1;
    for (int d = 0; d < k - 1; ++d) outer *= dest->dim_size[d];
    // Per outer index, each operand contributes its block of dimension k.
    int written = 0;
    for (int o = 0; o < outer; ++o) {
        for (int i = 0; i < n; ++i) {
            const int block = nrOfElements(elts[i]) / outer;
            for (int j = 0; j < block; ++j) dest->data[written++] = elts[i]->data[o * block + j];
        }
    }
}

// Elements start + step * i over dest's first dimension.
template <typename Array>
void range(ElementOf<Array> start, ElementOf<Array> step, Array* dest) {
    FAMILY_ASSERT(Array, step != 0, "step != 0");
    for (int i = 0; i < dest->dim_size[0]; ++i) dest->data[i] = Family<Array>::rangeElement(start, step, i);
}

// floor((stop - start) / step) + 1 elements, none when stop lies before
// start in the direction of the step.
template <typename Array>
void rangeAlloc(ElementOf<Array> start, ElementOf<Array> stop, ElementOf<Array> step, Array* dest) {
    FAMILY_ASSERT(Array, step != 0, "step != 0");
    const double quotient = (static_cast<double>(stop) - start) / step;
    SIM_ASSERT_TEXT(!std::isnan(quotient), "!isnan((stop - start) / step)");
    const double count = std::floor(quotient) + 1;
    const int size = count <= 0 ? 0 : count >= INT_MAX ? INT_MAX : static_cast<int>(count);
    setShape(dest, {size});
    allocData(dest);
    range(start, step, dest);
}

template <typename Array>
void linspace(double x1, double x2, int n, Array* dest) {
    FAMILY_ASSERT(Array, n != 1, "n != 1");
    for (int i = 1; i <= n; ++i) dest->data[i - 1] = Family<Array>::fromReal(x1 + (x2 - x1) * (i - 1) / (n - 1));
}

template <typename Array>
void diagonal(const Array* v, Array* dest) {
    FAMILY_ASSERT(Array, v->ndims == 1, "v->ndims == 1");
    const int n = v->dim_size[0];
    FAMILY_ASSERT(Array, dest->ndims == 2, "dest->ndims == 2");
    FAMILY_ASSERT(Array, (dest->dim_size[0] == n) && (dest->dim_size[1] == n),
                  "(dest->dim_size[0] == n) && (dest->dim_size[1] == n)");
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) dest->data[i * n + j] = i == j ? v->data[i] : 0;
}

}  // namespace array_impl
