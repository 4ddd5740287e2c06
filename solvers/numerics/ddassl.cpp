// ddassl_: the shared driver without root finding, its messages composed
// with Fortran internal writes and printed by xermsg_.
#include <string>

#include "solvers/numerics/dassl_driver.h"
#include "solvers/numerics/daux.h"
#include "solvers/numerics/xerror.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
// Runs the shared driver as plain DASSL: ddassl_ bundles its arguments with a style whose
// callbacks build the message texts. Numbers are formatted by libf2c into fixed-width fields,
// spliced into a std::string and passed to xermsg_ with an error number and a level. Illegal input
// gets a positive number, a failed integration its negative IDID, and a caller that goes on after
// a failure without reacting to it gets the fatal level. The constant below is the fixed part of
// the RWORK length: with NEQ = 3, MAXORD = 5 and a dense matrix, 40 + 27 + 9 = 76.
const fortran_integer kFixedRealSlots = 40;
const fortran_integer kRecoverable = 1;
const fortran_integer kFatal = 2;
const fortran_integer kUnhandledFailureNumber = -998;

// The formats are writable arrays because icilist takes a plain char pointer. Their field widths,
// 8 and 15, must agree with the buffer widths given in integerText and realText.
char kIntegerFormat[] = "(i8)";
// The 1p scale puts one digit before the decimal point, so 0.5 prints as 5.000000 with exponent
// -01.
char kRealFormat[] = "(1p,d15.6)";

// Does a Fortran internal write of one item into a string. The three libf2c calls share hidden
// global state, so they must run in this order with no other formatted I/O between them. SIZE must
// be the storage size of the item, since libf2c reads it through an untyped pointer.
std::string internalWrite(char* format, fortran_integer width, void* item, ftnlen size) {
    std::string text(static_cast<size_t>(width), ' ');
    // One record of WIDTH characters, written straight into the string's buffer; the leading zero
    // asks for no error return, so libf2c itself ends the program on a format error.
    icilist control = {0, &text[0], 0, format, width, 1};
    ftnint count = 1;
    s_wsfi(&control);
    do_fio(&count, static_cast<char*>(item), size);
    e_wsfi();
    return text;
}

// The value is right-justified: -1 becomes six blanks and "-1". One that needs more than 8
// characters, such as 123456789, prints as eight asterisks.
std::string integerText(fortran_integer value) { return internalWrite(kIntegerFormat, 8, &value, sizeof(integer)); }

std::string realText(double value) { return internalWrite(kRealFormat, 15, &value, sizeof(doublereal)); }

void message(const std::string& text, fortran_integer nerr, fortran_integer level) {
    // The two sixes are the hidden lengths of the literals. The text needs no terminating zero
    // because its length is passed, and NERR and LEVEL are addresses of this function's own
    // copies.
    xermsg_("SLATEC", "DDASSL", text.data(), &nerr, &level, 6, 6, static_cast<fortran_integer>(text.size()));
}

void reportIllegal(DasslIllegalInput what, const DasslIllegalValues& v) {
    std::string text;
    // The number identifies the message to xermsg_, so a new case needs one that is not used
    // below.
    fortran_integer number = 1;
    switch (what) {
        case DasslIllegalInput::InfoNotZeroOne:
            text = "SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE";
            number = 1;
            break;
        case DasslIllegalInput::NeqNotPositive:
            text = "NEQ = " + integerText(v.i1) + " .LE. 0";
            number = 2;
            break;
        case DasslIllegalInput::MaxOrderOutOfRange:
            text = "MAXORD = " + integerText(v.i1) + " NOT IN RANGE";
            number = 3;
            break;
        case DasslIllegalInput::RworkTooShort:
            text = "RWORK LENGTH NEEDED, LENRW = " + integerText(v.i1) + ", EXCEEDS LRW = " + integerText(v.i2);
            number = 4;
            break;
        case DasslIllegalInput::IworkTooShort:
            text = "IWORK LENGTH NEEDED, LENIW = " + integerText(v.i1) + ", EXCEEDS LIW = " + integerText(v.i2);
            number = 5;
            break;
        case DasslIllegalInput::RtolNegative:
            text = "SOME ELEMENT OF RTOL IS .LT. 0";
            number = 6;
            break;
        case DasslIllegalInput::AtolNegative:
            text = "SOME ELEMENT OF ATOL IS .LT. 0";
            number = 7;
            break;
        case DasslIllegalInput::AllTolerancesZero:
            text = "ALL ELEMENTS OF RTOL AND ATOL ARE ZERO";
            number = 8;
            break;
        case DasslIllegalInput::TstopBehindTout:
            // The order of r1 and r2 is a contract with the driver: here TSTOP comes first and
            // TOUT second, while for TstopBehindT the second value is T.
            text = "INFO(4) = 1 AND TSTOP = " + realText(v.r1) + " BEHIND TOUT = " + realText(v.r2);
            number = 9;
            break;
        case DasslIllegalInput::HmaxNotPositive:
            text = "HMAX = " + realText(v.r1) + " .LT. 0.0";
            number = 10;
            break;
        case DasslIllegalInput::ToutBehindT:
            text = "TOUT = " + realText(v.r1) + " BEHIND T = " + realText(v.r2);
            number = 11;
            break;
        case DasslIllegalInput::InitialStepZero:
            text = "INFO(8)=1 AND H0=0.0";
            number = 12;
            break;
        case DasslIllegalInput::WeightNotPositive:
            text = "SOME ELEMENT OF WT IS .LE. 0.0";
            number = 13;
            break;
        case DasslIllegalInput::ToutTooCloseToT:
            text = "TOUT = " + realText(v.r1) + " TOO CLOSE TO T = " + realText(v.r2) + " TO START INTEGRATION";
            number = 14;
            break;
        case DasslIllegalInput::TstopBehindT:
            text = "INFO(4)=1 AND TSTOP = " + realText(v.r1) + " BEHIND T = " + realText(v.r2);
            number = 15;
            break;
        case DasslIllegalInput::LowerBandIllegal:
            text = "ML = " + integerText(v.i1) + " ILLEGAL.  EITHER .LT. 0 OR .GT. NEQ";
            number = 17;
            break;
        case DasslIllegalInput::UpperBandIllegal:
            text = "MU = " + integerText(v.i1) + " ILLEGAL.  EITHER .LT. 0 OR .GT. NEQ";
            number = 18;
            break;
        case DasslIllegalInput::ToutEqualsT:
            // Both values are equal in this case, so r1 alone is printed.
            text = "TOUT = T = " + realText(v.r1);
            number = 19;
            break;
        case DasslIllegalInput::NgNegative:
        case DasslIllegalInput::RootAtInitialPoint:
            // Returning here skips the xermsg_ call after the switch, which would otherwise print
            // an empty text.
            return;  // no root functions here
    }
    message(text, number, kRecoverable);
}

void reportFailure(fortran_integer idid, double tn, double h) {
    // Both prefixes are built before the case is known. The -2 and -3 texts use the time alone,
    // the others add the step size.
    const std::string at = "AT T = " + realText(tn);
    const std::string withStep = at + " AND STEPSIZE H = " + realText(h);
    std::string text;
    switch (idid) {
        case -2:
            text = at + " TOO MUCH ACCURACY REQUESTED FOR PRECISION OF MACHINE. RTOL AND ATOL WERE INCREASED TO "
                        "APPROPRIATE VALUES";
            break;
        case -3:
            text = at + " SOME ELEMENT OF WT HAS BECOME .LE. 0.0";
            break;
        case -6:
            text = withStep + " THE ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN";
            break;
        case -7:
            text = withStep + " THE CORRECTOR FAILED TO CONVERGE REPEATEDLY OR WITH ABS(H)=HMIN";
            break;
        case -8:
            text = withStep + " THE ITERATION MATRIX IS SINGULAR";
            break;
        case -9:
            text = withStep + " THE CORRECTOR COULD NOT CONVERGE.  ALSO, THE ERROR TEST FAILED REPEATEDLY.";
            break;
        case -10:
            text = withStep + " THE CORRECTOR COULD NOT CONVERGE BECAUSE IRES WAS EQUAL TO MINUS ONE";
            break;
        case -11:
            text = withStep + " IRES WAS EQUAL TO MINUS TWO";
            break;
        case -12:
            text = withStep + " THE INITIAL YPRIME COULD NOT BE COMPUTED";
            break;
        default:  // -1: the step budget of the call, no message
            return;
    }
    // IDID doubles as the error number; being negative, it cannot collide with the numbers for
    // illegal input.
    message(text, idid, kRecoverable);
}

void reportUnhandledFailure(fortran_integer idid) {
    // IDID appears in the text but not as the error number, which is one fixed value for this
    // situation. The fatal level makes xermsg_ end the process.
    message("THE LAST STEP TERMINATED WITH A NEGATIVE VALUE OF IDID = " + integerText(idid) +
                " AND NO APPROPRIATE ACTION WAS TAKEN.  RUN TERMINATED",
            kUnhandledFailureNumber, kFatal);
}

const DasslDriverStyle kDasslStyle = {false, kFixedRealSlots, d1mach_, reportIllegal, reportFailure,
                                      reportUnhandledFailure};
}  // namespace

int ddassl_(DasslResidualFn res, fortran_integer* neq, double* t, double* y, double* yprime, double* tout,
            fortran_integer* info, double* rtol, double* atol, fortran_integer* idid, double* rwork,
            fortran_integer* lrw, fortran_integer* iwork, fortran_integer* liw, double* rpar, fortran_integer* ipar,
            DasslJacobianFn jac) {
    // Gives the driver a valid address to read NG = 0 from, while the root function and JROOT stay
    // null. The local outlives the call to dasslDrive, which is as long as it is needed.
    fortran_integer noRootFunctions = 0;
    const DasslDriverCall call = {res,  neq,   t,   y,   yprime, tout, info,    rtol, atol, idid,
                                  rwork, lrw, iwork, liw, rpar,   ipar, jac, nullptr, &noRootFunctions, nullptr};
    dasslDrive(call, kDasslStyle);
    return 0;
}
