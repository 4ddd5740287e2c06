// A reduced SLATEC error-message package: every message is printed, on
// every unit of the unit list, each time (no message table, no counting,
// no traceback). Text arguments are followed by their lengths at the end.
#pragma once

#include "runtime/fortran_types.h"

// The unit list: N units (1..5) in UNITS. A count <= 0, the initial state,
// means the single unit 0, which stands for the error-message unit
// i1mach_(4) = 6 (standard output).
struct XerrorUnits {
    fortran_integer n;
    fortran_integer units[5];
};
extern XerrorUnits xeruni_;

// Prints a framed message from routine SUBROU of library LIBRAR with error
// number NERR; LEVEL -1/0 informative, 1 recoverable, 2 fatal (ends the
// process). An invalid NERR or LEVEL is fatal too.
int xermsg_(const char* librar, const char* subrou, const char* messg, fortran_integer* nerr,
            fortran_integer* level, fortran_integer librar_len, fortran_integer subrou_len,
            fortran_integer messg_len);

// Prints MESSG behind PREFIX (its first NPREF characters, all when NPREF
// < 0, at most 16), wrapped at NWRAP (16..132) columns; "$$" forces a new
// line.
int xerprn_(const char* prefix, fortran_integer* npref, const char* messg, fortran_integer* nwrap,
            fortran_integer prefix_len, fortran_integer messg_len);

// Ends the process (the text is ignored).
int xerhlt_(const char* messg, fortran_integer messg_len);

// Returns the unit list in IUNITA(1..N).
int xgetua_(fortran_integer* iunita, fortran_integer* n);

// Sets the unit list to IUNITA(1..N); N outside 1..5 is a fatal error.
int xsetua_(fortran_integer* iunita, fortran_integer* n);
