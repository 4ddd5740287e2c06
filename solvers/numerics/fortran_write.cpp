// WRITE statements on unit 6 through libf2c's formatted-write routines.
#include "solvers/numerics/fortran_write.h"

namespace {

// Each object carries one WRITE through libf2c, from its start to the end of the record. libf2c
// keeps the current write in global state, so one object must be destroyed before the next is
// constructed.
constexpr fortran_integer STANDARD_OUTPUT_UNIT = 6;

}  // namespace

// libf2c only reads the format; its interface predates const.
FormattedWrite::FormattedWrite(const char* format)
    : control_{0, STANDARD_OUTPUT_UNIT, 0, const_cast<char*>(format), 0} {
    s_wsfe(&control_);
}

FormattedWrite::~FormattedWrite() { e_wsfe(); }

FormattedWrite& FormattedWrite::operator<<(fortran_integer value) {
    fortran_integer one = 1;
    // do_fio takes the count by address and formats the item during the call, so pointers to
    // locals suffice.
    do_fio(&one, reinterpret_cast<char*>(&value), static_cast<fortran_integer>(sizeof value));
    return *this;
}

FormattedWrite& FormattedWrite::operator<<(double value) {
    fortran_integer one = 1;
    do_fio(&one, reinterpret_cast<char*>(&value), static_cast<fortran_integer>(sizeof value));
    return *this;
}

FormattedWrite& FormattedWrite::operator<<(char value) {
    fortran_integer one = 1;
    do_fio(&one, &value, static_cast<fortran_integer>(sizeof value));
    return *this;
}

