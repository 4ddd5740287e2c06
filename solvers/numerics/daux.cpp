// xerrwv_ writes with Fortran formats through libf2c (unit 6, standard
// output), so numbers look exactly as the Fortran library prints them.
#include "solvers/numerics/daux.h"

#include "solvers/numerics/libf2c_calls.h"

namespace {
const ftnint kOneItem = 1;
const ftnint kStandardOutput = 6;
const fortran_integer kLevelFatal = 2;

char kMessageFormat[] = "(1x,80a1)";
char kOneIntegerFormat[] = "(6x,'In above message,  I1 =',i10)";
char kTwoIntegersFormat[] = "(6x,'In above message,  I1 =',i10,3x,'I2 =',i10)";
char kOneRealFormat[] = "(6x,'In above message,  R1 =',e21.13)";
char kTwoRealsFormat[] = "(6x,'In above,  R1 =',e21.13,3x,'R2 =',e21.13)";
char kBoundsFormat[] = "(' I1MACH - I OUT OF BOUNDS',i10)";
char kNoText[] = "";
char kSanityText[] = "777";

// Valid only between s_wsfe and e_wsfe, since do_fio hands the item to the write statement that is
// open. The size must match the item's type, because the library sees only an address.
void writeItem(void* item, ftnlen size) {
    ftnint count = kOneItem;
    do_fio(&count, static_cast<char*>(item), size);
}

// The zeros leave the error and end flags off, so libf2c deals with a failed write itself and no
// status comes back to check.
cilist standardOutputLine(char* format) {
    cilist control = {0, kStandardOutput, 0, format, 0};
    return control;
}
}  // namespace

int xerrwv_(const char* msg, fortran_integer* nmes, fortran_integer* nerr, fortran_integer* level,
            fortran_integer* ni, fortran_integer* i1, fortran_integer* i2, fortran_integer* nr, double* r1,
            double* r2, fortran_integer msg_len) {
    static cilist control;
    static fortran_integer i, count;
    (void)nerr;

    // Never read past the text, whatever NMES says.
    count = *nmes < msg_len ? *nmes : msg_len;
    control = standardOutputLine(kMessageFormat);
    s_wsfe(&control);
    // Each character is an item of its own because the format repeats a1. A text of 100 characters
    // fills one line with 80 and carries the other 20 to a second line, again after a blank. A
    // count of zero or less sends no items.
    for (i = 0; i < count; ++i) writeItem(const_cast<char*>(msg) + i, 1);
    e_wsfe();

    if (*ni == 1 || *ni == 2) {
        control = standardOutputLine(*ni == 1 ? kOneIntegerFormat : kTwoIntegersFormat);
        s_wsfe(&control);
        writeItem(i1, sizeof(integer));
        if (*ni == 2) writeItem(i2, sizeof(integer));
        e_wsfe();
    }
    if (*nr == 1 || *nr == 2) {
        control = standardOutputLine(*nr == 1 ? kOneRealFormat : kTwoRealsFormat);
        s_wsfe(&control);
        writeItem(r1, sizeof(doublereal));
        if (*nr == 2) writeItem(r2, sizeof(doublereal));
        e_wsfe();
    }
    // The stop comes last so that the message and its values are written before the process ends.
    if (*level == kLevelFatal) s_stop(kNoText, 0);
    return 0;
}

double d1mach_() {
    // volatile: the sum must be rounded to double at every trial.
    static volatile double sum;
    static double u;
    u = 1.0;
    // Halving stops at the first U that is lost when added to 1. That is 2^-53, where the sum lies
    // halfway between two doubles and rounds to 1, so twice U gives 2^-52.
    do {
        u = u / 2.0;
        sum = 1.0 + u;
    } while (sum != 1.0);
    return 2.0 * u;
}

fortran_integer i1mach_(fortran_integer* i) {
    static const fortran_integer kSanity = 987;
    static fortran_integer table[16] = {5, 6, 7, 6, 32, 4, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    static fortran_integer sanity = kSanity;
    static cilist control;

    if (sanity != kSanity) s_stop(kSanityText, 3);
    // Index 6 is answered with 1 and not with the table's entry; the other indices, counted from
    // 1, are shifted to the array's base of 0.
    if (*i >= 1 && *i <= 16) return *i == 6 ? 1 : table[*i - 1];

    control = standardOutputLine(kBoundsFormat);
    s_wsfe(&control);
    writeItem(i, sizeof(integer));
    e_wsfe();
    s_stop(kNoText, 0);
    return 0;
}
