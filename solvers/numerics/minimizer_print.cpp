// libf2c's formatted-write entry points, declared here with the layouts of
// f2c.h (whose macros would clash with C++ headers).
#include "solvers/numerics/minimizer_print.h"

namespace {

constexpr fortran_integer STANDARD_OUTPUT_UNIT = 6;

}  // namespace

extern "C" {
fortran_integer s_wsfe(minimizer_print::ControlList*);
fortran_integer do_fio(fortran_integer* number, char* item, fortran_integer length);
fortran_integer e_wsfe(void);
}

namespace minimizer_print {

// libf2c only reads the format; its interface predates const.
FormattedWrite::FormattedWrite(const char* format)
    : control_{0, STANDARD_OUTPUT_UNIT, 0, const_cast<char*>(format), 0} {
    s_wsfe(&control_);
}

FormattedWrite::~FormattedWrite() { e_wsfe(); }

FormattedWrite& FormattedWrite::operator<<(fortran_integer value) {
    fortran_integer one = 1;
    do_fio(&one, reinterpret_cast<char*>(&value), static_cast<fortran_integer>(sizeof value));
    return *this;
}

FormattedWrite& FormattedWrite::operator<<(double value) {
    fortran_integer one = 1;
    do_fio(&one, reinterpret_cast<char*>(&value), static_cast<fortran_integer>(sizeof value));
    return *this;
}

}  // namespace minimizer_print
