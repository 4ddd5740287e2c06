// Printing shared by both array families, on standard output.
#pragma once

#include <cstdio>

#include "runtime/arrays/array_shape.h"

namespace array_impl {

template <typename Array>
void printElement(const char* format, const Array* a, int i) {
    std::printf(format, a->data[i]);
}

// One- (or zero-) dimensional: the elements separated by ", ", no line end.
// More dimensions: the elements in flat order in blocks of first size x
// second size, each block as second-size lines of first-size elements.
template <typename Array>
void printArray(const Array* source) {
    FAMILY_ASSERT(Array, arrayOk(source), "base_array_ok(source)");
    const char* format = Family<Array>::elementFormat;
    const int n = nrOfElements(source);
    if (source->ndims <= 1) {
        for (int i = 0; i < n; ++i) {
            if (i) std::printf(", ");
            printElement(format, source, i);
        }
        return;
    }
    const int columns = source->dim_size[0], rows = source->dim_size[1];
    const int block = columns * rows;
    for (int start = 0; block > 0 && start < n; start += block) {
        if (start) std::printf("\n ================= \n");
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                if (c) std::printf(", ");
                printElement(format, source, start + r * columns + c);
            }
            std::printf("\n");
        }
    }
}

// The rows of a two-dimensional array, each element in the given format.
template <typename Array>
void printMatrixRows(const char* format, const Array* a) {
    for (int i = 0; i < a->dim_size[0]; ++i) {
        for (int j = 0; j < a->dim_size[1]; ++j) printElement(format, a, i * a->dim_size[1] + j);
        std::printf("\n");
    }
}

}  // namespace array_impl
