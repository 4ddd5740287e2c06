// The integer of the numerical routines in the published calling style
// (f2c's integer): 32 bits on every platform.
#pragma once

#include <cstdint>

typedef int32_t fortran_integer;
