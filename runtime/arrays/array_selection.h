// Slicing shared by both array families: reading the elements an
// index_spec_s selects into a compact array, writing a compact array into
// the selected positions, and the same for destinations in plain memory.
// Scratch indexes come from the size buffer and are given back.
#pragma once

#include "runtime/arrays/array_shape.h"

namespace array_impl {

// Which dimensions of the index_spec_s the compact side of a selection keeps.
enum class CompactRule {
    ListOrWhole,  // entries of type 'A' or 'W'
    NotSingleIndex,  // entries whose size is not 0, and empty lists
};

inline bool keepsDimension(const index_spec_s* spec, int k, CompactRule rule) {
    if (rule == CompactRule::ListOrWhole) return spec->index_type[k] == 'A' || spec->index_type[k] == 'W';
    return !isSingleIndex(spec, k);
}

inline int keptDimensions(const index_spec_s* spec, CompactRule rule) {
    int kept = 0;
    for (int k = 0; k < spec->ndims; ++k) kept += keepsDimension(spec, k, rule);
    return kept;
}

// Positions per dimension: one for a single index, the list's length, or
// the whole dimension. False when the selection holds no element.
inline bool setSelectionLimits(int ndims, const index_spec_s* spec, const size_element* dimSizes,
                               size_element* limits) {
    bool any = true;
    for (int k = 0; k < ndims; ++k) {
        if (!spec->index[k])
            limits[k] = dimSizes[k];
        else
            limits[k] = isSingleIndex(spec, k) ? 1 : spec->dim_size[k];
        any = any && limits[k] > 0;
    }
    return any;
}

// Row-major over the selection: visit(position in arr, position in
// compact), where compact holds the selection densely in the dimensions
// the rule keeps. A selection without elements visits nothing.
template <typename Array, typename Compact, typename Visit>
void forEachSelected(const index_spec_s* spec, const Array* arr, const Compact* compact, CompactRule rule,
                     Visit visit) {
    const memory_state_s state = get_memory_state();
    const int n = spec->ndims;
    size_element* positions = size_alloc(n);
    size_element* limits = size_alloc(n);
    for (int k = 0; k < n; ++k) positions[k] = 0;
    if (setSelectionLimits(n, spec, arr->dim_size, limits)) {
        do {
            int compactPosition = 0;
            for (int k = 0, j = 0; k < n; ++k)
                if (keepsDimension(spec, k, rule)) compactPosition = compactPosition * compact->dim_size[j++] + positions[k];
            visit(selectedFlatIndex(n, positions, arr, spec), compactPosition);
        } while (!next_index(n, positions, limits));
    }
    restore_memory_state(state);
}

template <typename Array>
void indexArray(const Array* source, const index_spec_s* source_spec, Array* dest) {
    FAMILY_ASSERT(Array, arrayOk(source), "base_array_ok(source)");
    FAMILY_ASSERT(Array, arrayOk(dest), "base_array_ok(dest)");
    FAMILY_ASSERT(Array, index_spec_ok(source_spec), "index_spec_ok(source_spec)");
    FAMILY_ASSERT(Array, specFits(source_spec, source), "index_spec_fit_base_array(source_spec,source)");
    const int j = keptDimensions(source_spec, CompactRule::ListOrWhole);
    FAMILY_ASSERT(Array, j == dest->ndims, "j == dest->ndims");
    forEachSelected(source_spec, source, dest, CompactRule::ListOrWhole,
                    [&](int from, int to) { dest->data[to] = source->data[from]; });
}

template <typename Array>
void indexAllocArray(const Array* source, const index_spec_s* source_spec, Array* dest) {
    FAMILY_ASSERT(Array, arrayOk(source), "base_array_ok(source)");
    FAMILY_ASSERT(Array, index_spec_ok(source_spec), "index_spec_ok(source_spec)");
    FAMILY_ASSERT(Array, specFits(source_spec, source), "index_spec_fit_base_array(source_spec, source)");
    dest->ndims = keptDimensions(source_spec, CompactRule::ListOrWhole);
    dest->dim_size = size_alloc(dest->ndims);
    for (int k = 0, j = 0; k < source_spec->ndims; ++k) {
        if (source_spec->index_type[k] == 'A') dest->dim_size[j++] = source_spec->dim_size[k];
        if (source_spec->index_type[k] == 'W') dest->dim_size[j++] = source->dim_size[k];
    }
    dest->data = Family<Array>::alloc(elementCount(dest));
    indexArray(source, source_spec, dest);
}

template <typename Array>
void indexedAssignArray(const Array* source, Array* dest, const index_spec_s* dest_spec) {
    FAMILY_ASSERT(Array, arrayOk(source), "base_array_ok(source)");
    FAMILY_ASSERT(Array, arrayOk(dest), "base_array_ok(dest)");
    FAMILY_ASSERT(Array, index_spec_ok(dest_spec), "index_spec_ok(dest_spec)");
    FAMILY_ASSERT(Array, specFits(dest_spec, dest), "index_spec_fit_base_array(dest_spec, dest)");
    const int j = keptDimensions(dest_spec, CompactRule::NotSingleIndex);
    FAMILY_ASSERT(Array, j == source->ndims, "j == source->ndims");
    forEachSelected(dest_spec, dest, source, CompactRule::NotSingleIndex,
                    [&](int to, int from) { dest->data[to] = source->data[from]; });
}

// The elements of source, in flat order, into the positions of a row-major
// destination of the given sizes that the spec selects (last dimension
// fastest); the caller takes and gives back the pool state.
template <typename Source, typename Dest>
void assignSelectedInMemory(const Source* source, Dest* dest, const index_spec_s* spec, int ndims,
                            const size_element* sizes) {
    size_element* positions = size_alloc(ndims);
    size_element* limits = size_alloc(ndims);
    for (int k = 0; k < ndims; ++k) positions[k] = 0;
    if (!setSelectionLimits(ndims, spec, sizes, limits)) return;
    int next = 0;
    do {
        int p = 0;
        for (int k = 0; k < ndims; ++k) p = p * sizes[k] + selectedIndex(spec, k, positions[k]);
        dest[p] = static_cast<Dest>(source->data[next++]);
    } while (!next_index(ndims, positions, limits));
}

// Reads the ndims destination sizes from ap, lets prepare adjust the spec
// to them, and assigns; the pool state is given back at the end.
template <typename Source, typename Dest, typename Prepare>
void assignInMemoryFromArgs(const Source* source, Dest* dest, const index_spec_s* dest_spec, int ndims, va_list ap,
                            Prepare prepare) {
    FAMILY_ASSERT(Source, arrayOk(source), "base_array_ok(source)");
    FAMILY_ASSERT(Source, index_spec_ok(dest_spec), "index_spec_ok(dest_spec)");
    const memory_state_s state = get_memory_state();
    size_element* sizes = size_alloc(ndims);
    for (int k = 0; k < ndims; ++k) sizes[k] = va_arg(ap, int);
    prepare(sizes);
    assignSelectedInMemory(source, dest, dest_spec, ndims, sizes);
    restore_memory_state(state);
}

// Position of the selected element with the spec's own sizes as strides.
template <typename Element>
Element* specStridedPosition(int ndims, const size_element* idx_vec, Element* data, const index_spec_s* spec) {
    SIM_ASSERT_TEXT(index_spec_ok(spec), "index_spec_ok(spec)");
    SIM_ASSERT_TEXT((ndims == spec->ndims), "(ndims == spec->ndims)");
    int p = 0;
    for (int k = 0; k < ndims; ++k) p = p * spec->dim_size[k] + selectedIndex(spec, k, idx_vec[k]);
    return data + p;
}

// The checked form of selectedFlatIndex; fitText is the real family's
// quote of the fit check, whose spacing differs between the two families.
template <typename Array>
int checkedSelectedFlatIndex(int ndims, const size_element* idx_vec, const Array* arr, const index_spec_s* spec,
                             const char* fitText) {
    FAMILY_ASSERT(Array, arrayOk(arr), "base_array_ok(arr)");
    FAMILY_ASSERT(Array, index_spec_ok(spec), "index_spec_ok(spec)");
    FAMILY_ASSERT(Array, specFits(spec, arr), fitText);
    FAMILY_ASSERT(Array, (ndims == arr->ndims) && (ndims == spec->ndims),
                  "(ndims == arr->ndims) && (ndims == spec->ndims)");
    return selectedFlatIndex(ndims, idx_vec, arr, spec);
}

}  // namespace array_impl
