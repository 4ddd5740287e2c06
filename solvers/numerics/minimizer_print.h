// Fortran formatted sequential writes to unit 6 (standard output) through
// libf2c, for the printed reports of NEWUOA and the simplex minimizer.
// libf2c is called rather than imitated so that the layout (no leading zero,
// E for D exponents, scale factors, format reversion) is Fortran's own.
#pragma once

#include "runtime/fortran_types.h"

namespace minimizer_print {

// f2c's external-write control list (flag and ftnint are 32-bit integers).
// libf2c keeps its address for the whole statement.
struct ControlList {
    fortran_integer cierr;
    fortran_integer ciunit;
    fortran_integer ciend;
    char* cifmt;
    fortran_integer cirec;
};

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

private:
    ControlList control_;
};

}  // namespace minimizer_print
