// Shape helpers over either array record: validity, comparison, counts,
// spec fit, shape cloning and the checks of operand lists. The base_array
// and integer_array helpers are these templates under their own names.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "runtime/arrays/array_family.h"
#include "runtime/arrays/index_spec.h"
#include "runtime/sim_assert.h"

namespace array_impl {

// The data pointer is not examined, so a record whose shape is set but whose elements are not yet
// allocated passes. Sizes of 0 pass too, and ndims == 0 passes as long as dim_size is non-null.
template <typename Array>
int arrayOk(const Array* a) {
    if (!a || a->ndims < 0 || !a->dim_size) return 0;
    for (int i = 0; i < a->ndims; ++i)
        if (a->dim_size[i] < 0) return 0;
    return 1;
}

// The two records may be of different families, since only ndims and dim_size are read. Both are
// dereferenced without a check, which is why copyData runs arrayOk on each first.
template <typename A, typename B>
int shapeEq(const A* a, const B* b) {
    if (a->ndims != b->ndims) {
        std::fprintf(stderr, "a->ndims != b->ndims, %d != %d\n", a->ndims, b->ndims);
        return 0;
    }
    for (int i = 0; i < a->ndims; ++i) {
        if (a->dim_size[i] != b->dim_size[i]) {
            std::fprintf(stderr, "a->dim_size[%d] != b->dim_size[%d], %d != %d\n", i, i, a->dim_size[i],
                         b->dim_size[i]);
            return 0;
        }
    }
    return 1;
}

// With ndims == 0 the loop does not run and the result is 1, matching nrOfElements; a size of 0 in
// some dimension gives 0.
template <typename Array>
int oneElementOk(const Array* a) {
    for (int i = 0; i < a->ndims; ++i)
        if (a->dim_size[i] != 1) return 0;
    return 1;
}

// Beyond every pool's capacity and every int: a product kept within it
// cannot wrap, and one more size cannot take it beyond 64 bits.
constexpr int64_t kBeyondEveryCount = int64_t{1} << 31;

// The product of the sizes in 64 bits (clamped at kBeyondEveryCount), for
// the pool's capacity check.
inline int64_t elementCount(const size_element* sizes, int ndims) {
    int64_t n = 1;
    for (int i = 0; i < ndims; ++i) n = std::clamp(n * sizes[i], -kBeyondEveryCount, kBeyondEveryCount);
    return n;
}

template <typename Array>
int64_t elementCount(const Array* a) {
    return elementCount(a->dim_size, a->ndims);
}

// A count as the int of the loops and of the functions that return one.
inline int intCount(int64_t n) {
    SIM_ASSERT_TEXT(n <= INT_MAX, "nr_of_elements <= INT_MAX");
    return static_cast<int>(n);
}

template <typename Array>
int nrOfElements(const Array* a) {
    return intCount(elementCount(a));
}

// A size-0 entry is a single index, except an 'A' or 'W' entry whose list
// is empty: that one selects nothing.
inline bool isSingleIndex(const index_spec_s* s, int k) {
    return s->dim_size[k] == 0 && s->index_type[k] != 'A' && s->index_type[k] != 'W';
}

template <typename Array>
int specFits(const index_spec_s* s, const Array* a) {
    if (s->ndims != a->ndims) return 0;
    for (int i = 0; i < s->ndims; ++i) {
        // A null list selects the whole dimension, so there is no index to check.
        if (!s->index[i]) continue;
        // A single index has size 0 yet stores its value in index[i][0]. The list loop below would
        // run zero times and let it through unchecked.
        if (isSingleIndex(s, i)) {
            const int index = s->index[i][0];
            if (index <= 0 || index > a->dim_size[i]) {
                std::fprintf(stderr, "scalar s->index[%d][0] == %d incorrect, a->dim_size[%d] == %d\n", i, index, i,
                             a->dim_size[i]);
                return 0;
            }
            continue;
        }
        // Indexes are 1-based, so 1 to dim_size[i] is the accepted range. An empty 'A' or 'W' list
        // passes without a comparison.
        for (int j = 0; j < s->dim_size[i]; ++j) {
            const int index = s->index[i][j];
            if (index <= 0 || index > a->dim_size[i]) {
                std::fprintf(stderr, "array s->index[%d][%d] == %d incorrect, a->dim_size[%d] == %d\n", i, j, index, i,
                             a->dim_size[i]);
                return 0;
            }
        }
    }
    return 1;
}

// Takes ndims int arguments from ap, after which the caller must not read further from its own ap.
// Only the shape is set; data stays as it was.
template <typename Array>
void setShapeFromArgs(Array* dest, int ndims, va_list ap) {
    dest->ndims = ndims;
    dest->dim_size = size_alloc(ndims);
    for (int i = 0; i < ndims; ++i) dest->dim_size[i] = va_arg(ap, int);
}

template <typename Array>
void setShape(Array* dest, std::initializer_list<int> sizes) {
    dest->ndims = static_cast<int>(sizes.size());
    dest->dim_size = size_alloc(dest->ndims);
    int i = 0;
    for (int size : sizes) dest->dim_size[i++] = size;
}

// With reversed set, sizes 2 x 3 become 3 x 2, as transposeAlloc needs. Elements are left to the
// caller. The records must be distinct, because dest->dim_size is replaced before the source sizes
// are read.
template <typename Dest, typename Source>
void cloneShape(const Source* source, Dest* dest, bool reversed) {
    FAMILY_ASSERT(Source, arrayOk(source), "base_array_ok(source)");
    dest->ndims = source->ndims;
    dest->dim_size = size_alloc(dest->ndims);
    FAMILY_ASSERT(Source, dest->dim_size, "dest->dim_size");
    for (int i = 0; i < dest->ndims; ++i)
        dest->dim_size[i] = source->dim_size[reversed ? dest->ndims - 1 - i : i];
}

// elts[0] is the reference and is read unconditionally, so n must be at least 1. Dimension counts
// are compared first, so that the size loop cannot index past a shorter size list.
template <typename Array>
void checkDimSizes(const Array* const* elts, int n) {
    const int ndims = elts[0]->ndims;
    for (int i = 1; i < n; ++i)
        FAMILY_ASSERT(Array, elts[i]->ndims == ndims,
                      ARRAY_NOTE("elts[i]->ndims == ndims", "Not same number of dimensions"));
    for (int curdim = 0; curdim < ndims; ++curdim) {
        const int dimsize = elts[0]->dim_size[curdim];
        for (int i = 1; i < n; ++i)
            FAMILY_ASSERT(Array, dimsize == elts[i]->dim_size[curdim],
                          ARRAY_NOTE("dimsize == elts[i]->dim_size[curdim]", "Dimensions size not same"));
    }
}

// k is 1-based.
template <typename Array>
void checkDimSizesExcept(int k, const Array* const* elts, int n) {
    FAMILY_ASSERT(Array, elts[0], "elts[0]");
    const int ndims = elts[0]->ndims;
    for (int i = 1; i < n; ++i)
        FAMILY_ASSERT(Array, elts[i]->ndims == ndims,
                      ARRAY_NOTE("elts[i]->ndims == ndims", "Not same number of dimensions"));
    for (int curdim = 0; curdim < ndims; ++curdim) {
        // The dimension numbered k may differ: with k = 2, operands of 2 x 3 and 2 x 5 pass.
        if (curdim == k - 1) continue;
        const int dimsize = elts[0]->dim_size[curdim];
        // Outside dimension k a size of 0 is rejected, even when all operands agree on it.
        FAMILY_ASSERT(Array, elts[0]->dim_size[curdim], "elts[0]->dim_size[curdim]");
        for (int i = 1; i < n; ++i)
            FAMILY_ASSERT(Array, dimsize == elts[i]->dim_size[curdim],
                          ARRAY_NOTE("dimsize == elts[i]->dim_size[curdim]", "Dimensions size not same"));
    }
}

// Row-major position of 0-based indexes.
template <typename Array>
int flatIndex(int ndims, const size_element* idx_vec, const Array* arr) {
    FAMILY_ASSERT(Array, ndims == arr->ndims, "ndims == arr->ndims");
    int p = 0;
    // For sizes 2, 3, 4 and indexes 1, 2, 3, p goes 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23,
    // the last element.
    for (int k = 0; k < ndims; ++k) p = p * arr->dim_size[k] + idx_vec[k];
    return p;
}

// Row-major position of ndims 1-based indexes read from ap.
template <typename Array>
int flatIndexOfArgs(const Array* arr, int ndims, va_list ap) {
    int p = 0;
    // The - 1 turns each argument 0-based before the next multiplication: sizes 3, 4 with
    // arguments 2, 3 give 1, then 1 * 4 + 3 - 1 = 6.
    for (int k = 0; k < ndims; ++k) p = p * arr->dim_size[k] + va_arg(ap, int) - 1;
    return p;
}

// The index a spec selects at a 0-based position within dimension k.
inline int selectedIndex(const index_spec_s* spec, int k, int position) {
    // For the list {4, 2}, position 0 gives 3; without a list the position is already the 0-based
    // index.
    return spec->index[k] ? spec->index[k][position] - 1 : position;
}

// Row-major position in arr of the element the spec selects at the given
// positions; the caller has checked arr, spec and their fit.
template <typename Array>
int selectedFlatIndex(int ndims, const size_element* positions, const Array* arr, const index_spec_s* spec) {
    int p = 0;
    // Strides are arr's full sizes, not the selection's. In a 3 x 4 array with single row 2 and
    // all columns, positions 0, 3 give 1 * 4 + 3 = 7.
    for (int k = 0; k < ndims; ++k) p = p * arr->dim_size[k] + selectedIndex(spec, k, positions[k]);
    return p;
}

// i is 1-based, so a call on an array with ndims == 0 fails the range assertion for every i.
template <typename Array>
int dimensionSize(const Array& a, int i) {
    FAMILY_ASSERT(Array, arrayOk(&a), "base_array_ok(&a)");
    FAMILY_ASSERT(Array, (i > 0) && (i <= a.ndims), "(i > 0) && (i <= a.ndims)");
    return a.dim_size[i - 1];
}

}  // namespace array_impl
