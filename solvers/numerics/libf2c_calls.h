// The libf2c run-time routines the numerical routines call: Fortran
// formatted writes, STOP, SIGN and real powers. Include this header last,
// and only in numerics sources: f2c.h defines lower-case macros that are
// removed here again so that later code is not affected.
#pragma once

#include <f2c.h>

#undef abs
#undef dabs
#undef min
#undef max
#undef dmin
#undef dmax
#undef bit_test
#undef bit_clear
#undef bit_set

extern "C" {
integer s_wsfe(cilist* control);
integer e_wsfe(void);
integer s_wsfi(icilist* control);
integer e_wsfi(void);
integer do_fio(ftnint* number, char* item, ftnlen length);
int s_stop(char* text, ftnlen length);
void f_exit(void);
double d_sign(doublereal* a, doublereal* b);
double pow_dd(doublereal* base, doublereal* exponent);
}
