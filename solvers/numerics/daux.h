// Message writer of the DASRT integrator and the machine constants.
//
// Text arguments are followed, after the last ordinary argument, by their
// lengths (the calling convention of the Fortran formatted-output library).
#pragma once

#include "runtime/fortran_types.h"

// Writes the first NMES characters of MSG on standard output (one blank,
// then the text), then I1 (and I2) when NI is 1 (2), then R1 (and R2) when
// NR is 1 (2), each group on a line of its own. NERR is not printed;
// LEVEL 2 ends the process.
int xerrwv_(const char* msg, fortran_integer* nmes, fortran_integer* nerr, fortran_integer* level,
            fortran_integer* ni, fortran_integer* i1, fortran_integer* i2, fortran_integer* nr, double* r1,
            double* r2, fortran_integer msg_len);

// Relative machine precision of the arithmetic in use (2^-52 for double).
double d1mach_();

// Integer constant I (1..16) of the arithmetic: units 5, 6, 7, 6; 32 bits
// per integer; 1 character per integer storage unit (index 6); base 2;
// 31 digits; 2147483647; base 2; 24, -125, 128; 53, -1021, 1024.
// Any other index writes a line and ends the process.
fortran_integer i1mach_(fortran_integer* i);
