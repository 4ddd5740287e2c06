// 1-based views over caller-owned arrays, so that the minimizers index
// vectors and column-major matrices as their published algorithms do.
#pragma once

#include <cstddef>

#include "runtime/fortran_types.h"

namespace minimizer_arrays {

// v(i), i = 1..length.
class Vector1 {
public:
    explicit Vector1(double* data) : data_(data) {}
    double& operator()(fortran_integer i) const { return data_[i - 1]; }
    // Address of element i, for passing a tail of the vector on.
    double* at(fortran_integer i) const { return data_ + (i - 1); }

private:
    double* data_;
};

// m(i, j), stored by columns with leading dimension ld.
class Matrix1 {
public:
    Matrix1(double* data, fortran_integer ld) : data_(data), ld_(ld) {}
    double& operator()(fortran_integer i, fortran_integer j) const {
        return data_[static_cast<std::ptrdiff_t>(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * ld_];
    }

private:
    double* data_;
    std::ptrdiff_t ld_;
};

}  // namespace minimizer_arrays
