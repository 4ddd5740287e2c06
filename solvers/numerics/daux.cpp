// xerrwv_ writes with Fortran formats through libf2c (unit 6, standard
// output), so numbers look exactly as the Fortran library prints them.
#include "solvers/numerics/daux.h"

#include "solvers/numerics/fortran_write.h"

namespace {
const fortran_integer kLevelFatal = 2;

char kMessageFormat[] = "(1x,80a1)";
char kOneIntegerFormat[] = "(6x,'In above message,  I1 =',i10)";
char kTwoIntegersFormat[] = "(6x,'In above message,  I1 =',i10,3x,'I2 =',i10)";
char kOneRealFormat[] = "(6x,'In above message,  R1 =',e21.13)";
char kTwoRealsFormat[] = "(6x,'In above,  R1 =',e21.13,3x,'R2 =',e21.13)";
char kBoundsFormat[] = "(' I1MACH - I OUT OF BOUNDS',i10)";
char kNoText[] = "";
char kSanityText[] = "777";
}  // namespace

int xerrwv_(const char* msg, fortran_integer* nmes, fortran_integer* nerr, fortran_integer* level,
            fortran_integer* ni, fortran_integer* i1, fortran_integer* i2, fortran_integer* nr, double* r1,
            double* r2, fortran_integer msg_len) {
    static fortran_integer i, count;
    (void)nerr;

    // Never read past the text, whatever NMES says.
    count = *nmes < msg_len ? *nmes : msg_len;
    {
        FormattedWrite line(kMessageFormat);
        for (i = 0; i < count; ++i) line << msg[i];
    }
    if (*ni == 1 || *ni == 2) {
        FormattedWrite line(*ni == 1 ? kOneIntegerFormat : kTwoIntegersFormat);
        line << *i1;
        if (*ni == 2) line << *i2;
    }
    if (*nr == 1 || *nr == 2) {
        FormattedWrite line(*nr == 1 ? kOneRealFormat : kTwoRealsFormat);
        line << *r1;
        if (*nr == 2) line << *r2;
    }
    if (*level == kLevelFatal) s_stop(kNoText, 0);
    return 0;
}

double d1mach_() {
    // volatile: the sum must be rounded to double at every trial.
    static volatile double sum;
    static double u;
    u = 1.0;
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

    if (sanity != kSanity) s_stop(kSanityText, 3);
    if (*i >= 1 && *i <= 16) return *i == 6 ? 1 : table[*i - 1];

    FormattedWrite(kBoundsFormat) << *i;
    s_stop(kNoText, 0);
    return 0;
}
