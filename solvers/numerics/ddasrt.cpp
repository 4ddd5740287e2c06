// ddasrt_: the shared driver with root finding, silent failed returns and
// the integrator's own illegal-input messages written with xerrwv_.
#include "solvers/numerics/ddasrt.h"

#include <cstring>

#include "solvers/numerics/blas_lapack.h"
#include "solvers/numerics/dassl_driver.h"
#include "solvers/numerics/daux.h"

// Packs the arguments of the Fortran-style entry point into one DasslDriverCall and hands it to
// dasslDrive with a style, a table of constants and callbacks that makes the shared driver behave
// as DASRT. The driver reports illegal input or an unhandled failure through those callbacks,
// which turn an enumerator and its values into text for xerrwv_. The flag ierode_ is defined here
// once for the whole process, not once per integration.
fortran_integer ierode_ = 0;

namespace {
// Fixed part of the RWORK length. With NEQ = 3, MAXORD = 5, a dense matrix and NG = 2 the need is
// 50 + 27 + 9 + 6 = 92.
const fortran_integer kFixedRealSlots = 50;
const fortran_integer kMessageLevel = 1;

double machinePrecision() {
    // The static local asks LAPACK on the first call and serves the stored value afterwards.
    static const double precision = dlamch_("P", 1);
    return precision;
}

// NI and NR tell xerrwv_ how many of the integers and reals to print, so a message with reals
// alone still has to pass three zeros before NR.
void write(const char* text, fortran_integer ni = 0, fortran_integer i1 = 0, fortran_integer i2 = 0,
           fortran_integer nr = 0, double r1 = 0.0, double r2 = 0.0) {
    fortran_integer length = static_cast<fortran_integer>(std::strlen(text));
    fortran_integer nerr = 0;
    fortran_integer level = kMessageLevel;
    // The last argument is the hidden length that Fortran calling conventions append for a
    // character argument; the scalars go by address and therefore need named variables.
    xerrwv_(text, &length, &nerr, &level, &ni, &i1, &i2, &nr, &r1, &r2, length);
}

void reportIllegal(DasslIllegalInput what, const DasslIllegalValues& v) {
    // There is no default, so a new enumerator without a case would print nothing. What i1, i2, r1
    // and r2 hold depends on the case, as the (=I1) and (=R1) marks in the texts show.
    switch (what) {
        case DasslIllegalInput::InfoNotZeroOne:
            return write("DASSL--  SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE");
        case DasslIllegalInput::NeqNotPositive:
            return write("DASSL--  NEQ (=I1) .LE. 0", 1, v.i1);
        case DasslIllegalInput::MaxOrderOutOfRange:
            return write("DASSL--  MAXORD (=I1) NOT IN RANGE", 1, v.i1);
        case DasslIllegalInput::LowerBandIllegal:
            return write("DASSL--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", 1, v.i1);
        case DasslIllegalInput::UpperBandIllegal:
            return write("DASSL--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ", 1, v.i1);
        case DasslIllegalInput::RworkTooShort:
            return write("DASSL--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)", 2, v.i1, v.i2);
        case DasslIllegalInput::IworkTooShort:
            return write("DASSL--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)", 2, v.i1, v.i2);
        case DasslIllegalInput::ToutEqualsT:
            return write("DASSL--  TOUT (=R1) IS EQUAL TO T (=R2)", 0, 0, 0, 2, v.r1, v.r2);
        case DasslIllegalInput::NgNegative:
            return write("DASSL--  NG (=I1) .LT. 0", 1, v.i1);
        case DasslIllegalInput::HmaxNotPositive:
            return write("DASSL--  HMAX (=R1) .LT. 0.0", 0, 0, 0, 1, v.r1);
        case DasslIllegalInput::RtolNegative:
            return write("DASSL--  SOME ELEMENT OF RTOL IS .LT. 0");
        case DasslIllegalInput::AtolNegative:
            return write("DASSL--  SOME ELEMENT OF ATOL IS .LT. 0");
        case DasslIllegalInput::AllTolerancesZero:
            return write("DASSL--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO");
        case DasslIllegalInput::WeightNotPositive:
            return write("DASSL--  SOME ELEMENT OF WT IS .LE. 0.0");
        case DasslIllegalInput::ToutTooCloseToT:
            return write("DASSL-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION", 0, 0, 0, 2, v.r1, v.r2);
        case DasslIllegalInput::ToutBehindT:
            return write("DASSL--  TOUT (=R1) BEHIND T (=R2)", 0, 0, 0, 2, v.r1, v.r2);
        case DasslIllegalInput::InitialStepZero:
            return write("DASSL--  INFO(8)=1 AND H0=0.0");
        case DasslIllegalInput::TstopBehindT:
            return write("DASSL--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)", 0, 0, 0, 2, v.r1, v.r2);
        case DasslIllegalInput::TstopBehindTout:
            return write("DASSL--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)", 0, 0, 0, 2, v.r1, v.r2);
        case DasslIllegalInput::RootAtInitialPoint:
            write("DASSL--  ONE OR MORE COMPONENTS OF G HAS A ROOT");
            return write("         TOO NEAR TO THE INITIAL POINT");
    }
}

void reportUnhandledFailure(fortran_integer idid) {
    write("DASSL--  THE LAST STEP TERMINATED WITH A NEGATIVE");
    write("DASSL--  VALUE (=I1) OF IDID AND NO APPROPRIATE", 1, idid);
    write("DASSL--  ACTION WAS TAKEN. RUN TERMINATED");
}

// The null entry stands where ddassl_ supplies its reporter for failed returns, so here a caller
// learns of a failure from IDID. The leading true selects root finding.
const DasslDriverStyle kDasrtStyle = {true, kFixedRealSlots, machinePrecision, reportIllegal, nullptr,
                                      reportUnhandledFailure};
}  // namespace

int ddasrt_(DasslResidualFn res, fortran_integer* neq, double* t, double* y, double* yprime, double* tout,
            fortran_integer* info, double* rtol, double* atol, fortran_integer* idid, double* rwork,
            fortran_integer* lrw, fortran_integer* iwork, fortran_integer* liw, double* rpar, fortran_integer* ipar,
            DasslJacobianFn jac, DasrtRootFn g, fortran_integer* ng, fortran_integer* jroot) {
    // The initializers go by position and must follow the member order of DasslDriverCall.
    const DasslDriverCall call = {res,  neq,   t,   y,   yprime, tout, info, rtol, atol, idid,
                                  rwork, lrw, iwork, liw, rpar,   ipar, jac,  g,    ng,   jroot};
    dasslDrive(call, kDasrtStyle);
    return 0;
}
