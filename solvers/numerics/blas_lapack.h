// The reference BLAS level-1 routines and the LAPACK machine-parameter
// routine the integrator calls (Fortran symbols, every argument by address).
#pragma once

#include <cstddef>

#include "runtime/fortran_types.h"

extern "C" {
fortran_integer idamax_(const fortran_integer* n, const double* dx, const fortran_integer* incx);
void dscal_(const fortran_integer* n, const double* da, double* dx, const fortran_integer* incx);
void daxpy_(const fortran_integer* n, const double* da, const double* dx, const fortran_integer* incx, double* dy,
            const fortran_integer* incy);
double ddot_(const fortran_integer* n, const double* dx, const fortran_integer* incx, const double* dy,
             const fortran_integer* incy);
void dcopy_(const fortran_integer* n, const double* dx, const fortran_integer* incx, double* dy,
            const fortran_integer* incy);
double dlamch_(const char* cmach, std::size_t cmach_len);
}
