// Dense and banded LU factorization and solution (the LINPACK routines the
// integrator uses for its Newton iteration matrix).
//
// Dense A(LDA, N) is column-major. A band matrix with lower bandwidth ML
// and upper bandwidth MU is stored as ABD(LDA, N), LDA >= 2*ML+MU+1:
// element A(i, j) lies in ABD(i-j+M, j) with M = ML+MU+1; rows 1..ML are
// room for the fill-in of the factorization. After factoring, U is in the
// upper part (rows 1..M for the band) and the negated multipliers of L
// below it; IPVT(k) is the row exchanged with row k at step k. INFO is 0,
// or the last k whose pivot is exactly zero (the solves must not be used
// then). JOB 0 solves A*x = b, any other JOB trans(A)*x = b; x replaces b.
#pragma once

#include "runtime/fortran_types.h"

int dgefa_(double* a, fortran_integer* lda, fortran_integer* n, fortran_integer* ipvt, fortran_integer* info);
int dgesl_(double* a, fortran_integer* lda, fortran_integer* n, fortran_integer* ipvt, double* b, fortran_integer* job);
int dgbfa_(double* abd, fortran_integer* lda, fortran_integer* n, fortran_integer* ml, fortran_integer* mu,
           fortran_integer* ipvt, fortran_integer* info);
int dgbsl_(double* abd, fortran_integer* lda, fortran_integer* n, fortran_integer* ml, fortran_integer* mu,
           fortran_integer* ipvt, double* b, fortran_integer* job);
