// Fortran formatted sequential writes to unit 6 (standard output) through
// libf2c, for the messages and printed reports of the numerical routines.
// libf2c is called rather than imitated so that the layout (no leading zero,
// E for D exponents, scale factors, format reversion) is Fortran's own.
#pragma once

#include "runtime/fortran_types.h"
#include "solvers/numerics/libf2c_calls.h"

// One WRITE statement: the constructor starts it with the format, each <<
// transfers one list item, the destructor ends the record.
class FormattedWrite {
public:
    explicit FormattedWrite(const char* format);
    ~FormattedWrite();
    FormattedWrite(const FormattedWrite&) = delete;
    FormattedWrite& operator=(const FormattedWrite&) = delete;

    FormattedWrite& operator<<(fortran_integer value);
    FormattedWrite& operator<<(double value);
    FormattedWrite& operator<<(char value);

private:
    cilist control_;  // libf2c keeps its address for the whole statement
};

