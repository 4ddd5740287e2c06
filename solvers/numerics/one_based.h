// One-based views of caller-supplied arrays, so that the numerical routines
// index vectors and column-major matrices from 1 as their algorithms do.
#pragma once

#include <cstddef>

#include "runtime/fortran_types.h"

template <typename T>
class OneBased {
public:
    explicit OneBased(T* data) : data_(data) {}
    T& operator()(fortran_integer i) const { return data_[static_cast<std::ptrdiff_t>(i) - 1]; }
    // Address of element i, for passing a trailing part of the array on.
    T* at(fortran_integer i) const { return data_ + (static_cast<std::ptrdiff_t>(i) - 1); }

private:
    T* data_;
};

// Column-major matrix with leading dimension `lead`: element (i, j) at
// position (j-1)*lead + i.
class OneBasedMatrix {
public:
    OneBasedMatrix(double* data, fortran_integer lead) : data_(data), lead_(lead) {}
    double& operator()(fortran_integer i, fortran_integer j) const { return data_[offset(i, j)]; }
    double* at(fortran_integer i, fortran_integer j) const { return data_ + offset(i, j); }

private:
    std::ptrdiff_t offset(fortran_integer i, fortran_integer j) const {
        return (static_cast<std::ptrdiff_t>(j) - 1) * lead_ + (static_cast<std::ptrdiff_t>(i) - 1);
    }
    double* data_;
    std::ptrdiff_t lead_;
};
