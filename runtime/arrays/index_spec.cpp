// Index specifications: validity, construction from the pool, the
// selection odometer and printing.
#include "runtime/arrays/index_spec.h"

#include <cstdarg>
#include <cstdio>

// A null list is accepted only with size 1, which marks a whole dimension. Size 0 needs a real
// list, because the single index is stored there. index_type is not examined, and even a spec of
// no dimensions needs non-null dim_size and index.
int index_spec_ok(const index_spec_s* s) {
    if (!s || s->ndims < 0 || !s->dim_size || !s->index) return 0;
    for (int i = 0; i < s->ndims; ++i) {
        if (s->dim_size[i] < 0) return 0;
        if (!s->index[i] && s->dim_size[i] != 1) {
            std::fprintf(stderr, "index[%d] == 0, size == %d\n", i, s->dim_size[i]);
            return 0;
        }
    }
    return 1;
}

void alloc_index_spec(index_spec_s* s) {
    s->index = index_alloc(s->ndims);
    // A dimension of size 0 leaves with a null list, which index_spec_ok rejects until the caller
    // assigns one.
    for (int i = 0; i < s->ndims; ++i) s->index[i] = s->dim_size[i] >= 1 ? size_alloc(s->dim_size[i]) : nullptr;
}

void create_index_spec(index_spec_s* dest, int nridx, ...) {
    dest->ndims = nridx;
    dest->dim_size = size_alloc(nridx);
    dest->index = index_alloc(nridx);
    dest->index_type = char_alloc(nridx);
    va_list ap;
    va_start(ap, nridx);
    for (int i = 0; i < nridx; ++i) {
        dest->dim_size[i] = va_arg(ap, int);
        dest->index[i] = va_arg(ap, size_element*);
        // Variadic arguments promote a char to int, so the type must be read as int and narrowed
        // afterwards.
        dest->index_type[i] = static_cast<char>(va_arg(ap, int));
    }
    va_end(ap);
}

size_element* make_index_array(int nridx, ...) {
    size_element* list = size_alloc(nridx);
    va_list ap;
    va_start(ap, nridx);
    for (int i = 0; i < nridx; ++i) list[i] = va_arg(ap, int);
    va_end(ap);
    return list;
}

// The caller starts with all positions at 0 and handles that combination before the first call.
// For sizes {2,3}, {0,2} becomes {1,0}, and {1,2} wraps to {0,0} and returns 1.
int next_index(int ndims, size_element* index, const size_element* size) {
    if (ndims <= 0) return 1;  // the one combination of no dimensions
    int d = ndims - 1;
    ++index[d];
    // A size of 0 acts like size 1: the position rises to 1, is reset at once and carries to the
    // dimension on its left.
    while (index[d] >= size[d]) {
        index[d] = 0;
        if (d == 0) return 1;
        ++index[--d];
    }
    return 0;
}

void print_size_array(int size, const size_element* arr) {
    std::printf("{");
    for (int i = 0; i < size; ++i) std::printf(i ? ",%d" : "%d", arr[i]);
    std::printf("}\n");
}

void print_index_spec(const index_spec_s* spec) {
    std::printf("[");
    for (int i = 0; i < spec->ndims; ++i) {
        if (i) std::printf(", ");
        switch (spec->index_type[i]) {
            case 'A':
                std::printf("{");
                for (int j = 0; j < spec->dim_size[i]; ++j) std::printf(j ? ",%d" : "%d", spec->index[i][j]);
                std::printf("}");
                break;
            case 'S':
                // The list is read although dim_size is 0 for this type, so its first entry must
                // exist.
                std::printf("%d", spec->index[i][0]);
                break;
            case 'W':
                std::printf(":");
                break;
            default:
                std::printf("INVALID TYPE %c.", spec->index_type[i]);
                break;
        }
    }
    std::printf("]");
}
