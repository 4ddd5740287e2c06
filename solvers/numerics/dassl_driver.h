// The driver shared by ddasrt_ (with root finding) and ddassl_ (without):
// input checks, the initial and continuation blocks, the step loop with
// its stop tests and the returns. Each entry point supplies its style:
// the work-array layout, the messages and the machine precision.
#pragma once

#include "solvers/numerics/ddasrt.h"

enum class DasslIllegalInput {
    InfoNotZeroOne,
    NeqNotPositive,     // I1 = NEQ
    MaxOrderOutOfRange, // I1 = MAXORD
    LowerBandIllegal,   // I1 = ML
    UpperBandIllegal,   // I1 = MU
    RworkTooShort,      // I1 = LENRW, I2 = LRW
    IworkTooShort,      // I1 = LENIW, I2 = LIW
    ToutEqualsT,        // R1 = TOUT, R2 = T
    NgNegative,         // I1 = NG
    HmaxNotPositive,    // R1 = HMAX
    RtolNegative,
    AtolNegative,
    AllTolerancesZero,
    WeightNotPositive,
    ToutTooCloseToT,    // R1 = TOUT, R2 = T
    ToutBehindT,        // R1 = TOUT, R2 = T
    InitialStepZero,
    TstopBehindT,       // R1 = TSTOP, R2 = T
    TstopBehindTout,    // R1 = TSTOP, R2 = TOUT
    RootAtInitialPoint,
};

struct DasslIllegalValues {
    fortran_integer i1;
    fortran_integer i2;
    double r1;
    double r2;
};

struct DasslDriverStyle {
    // Root functions, the root checks and the ierode_ tests.
    bool rootFinding;
    // Number of fixed RWORK slots before DELTA.
    fortran_integer fixedRealSlots;
    double (*unitRoundoff)();
    void (*reportIllegal)(DasslIllegalInput what, const DasslIllegalValues& values);
    // Failed step returns (IDID -1 to -12); null when they are silent.
    void (*reportFailure)(fortran_integer idid, double tn, double h);
    // A call with INFO(1) = -1.
    void (*reportUnhandledFailure)(fortran_integer idid);
};

struct DasslDriverCall {
    DasslResidualFn res;
    fortran_integer* neq;
    double* t;
    double* y;
    double* yprime;
    double* tout;
    fortran_integer* info;
    double* rtol;
    double* atol;
    fortran_integer* idid;
    double* rwork;
    fortran_integer* lrw;
    fortran_integer* iwork;
    fortran_integer* liw;
    double* rpar;
    fortran_integer* ipar;
    DasslJacobianFn jac;
    DasrtRootFn g;
    fortran_integer* ng;
    fortran_integer* jroot;
};

void dasslDrive(const DasslDriverCall& call, const DasslDriverStyle& style);
