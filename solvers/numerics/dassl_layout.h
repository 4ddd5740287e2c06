// Positions (from 1) of the integrators' values in INFO, IWORK and RWORK,
// shared by ddassl_, ddasrt_ and their callers.
#pragma once

#include "runtime/fortran_types.h"

namespace dassl_slot {
// INFO
constexpr fortran_integer kInfoStart = 1;
constexpr fortran_integer kInfoVectorTolerances = 2;
constexpr fortran_integer kInfoEveryStep = 3;
constexpr fortran_integer kInfoStopTime = 4;
constexpr fortran_integer kInfoUserJacobian = 5;
constexpr fortran_integer kInfoBanded = 6;
constexpr fortran_integer kInfoMaxStep = 7;
constexpr fortran_integer kInfoInitialStep = 8;
constexpr fortran_integer kInfoMaxOrder = 9;
constexpr fortran_integer kInfoNonNegative = 10;
constexpr fortran_integer kInfoConsistentStart = 11;

// IWORK
constexpr fortran_integer kML = 1;
constexpr fortran_integer kMU = 2;
constexpr fortran_integer kMaxOrder = 3;
// Picks the branch in ddajac_ and ddaslv_: 1 and 2 are dense, 4 and 5 banded, 3 means no matrix at
// all. Both routines must see the same value, or the solve reads the factors in the wrong storage
// form.
constexpr fortran_integer kMatrixType = 4;
constexpr fortran_integer kJcalc = 5;
constexpr fortran_integer kPhase = 6;
constexpr fortran_integer kOrder = 7;
constexpr fortran_integer kOldOrder = 8;
constexpr fortran_integer kStepsAtOrder = 9;
constexpr fortran_integer kStepsAtCallStart = 10;
constexpr fortran_integer kSteps = 11;
// ddaini_ raises this before each residual call of its own Newton loop; the extra calls that
// ddajac_ makes for difference quotients are not counted there.
constexpr fortran_integer kResidualCalls = 12;
constexpr fortran_integer kJacobianCalls = 13;
constexpr fortran_integer kErrorTestFailures = 14;
constexpr fortran_integer kConvergenceFailures = 15;
constexpr fortran_integer kRootFunctionCalls = 16;
constexpr fortran_integer kMatrixLength = 17;
constexpr fortran_integer kRootReturned = 18;
constexpr fortran_integer kRootLast = 19;
constexpr fortran_integer kRootImax = 20;
// The pivot indices of the LU factorization start here, one per equation, so IWORK needs 20 + NEQ
// entries.
constexpr fortran_integer kPivots = 21;

// RWORK
constexpr fortran_integer kStopTime = 1;
constexpr fortran_integer kMaxStep = 2;
constexpr fortran_integer kStep = 3;
constexpr fortran_integer kReached = 4;
constexpr fortran_integer kCJ = 5;
constexpr fortran_integer kCJOld = 6;
constexpr fortran_integer kLastStep = 7;
constexpr fortran_integer kRate = 8;
constexpr fortran_integer kRound = 9;
// The starts from here to kSigma lie six apart (11, 17, 23, 29, 35), which leaves six values for
// each array and ends the last one at slot 40.
constexpr fortran_integer kAlpha = 11;
constexpr fortran_integer kBeta = 17;
constexpr fortran_integer kGamma = 23;
constexpr fortran_integer kPsi = 29;
constexpr fortran_integer kSigma = 35;
constexpr fortran_integer kRootSearchStart = 41;  // DASRT only
constexpr fortran_integer kLastReturnTime = 42;   // DASRT only
constexpr fortran_integer kRootAlpha = 43;        // DASRT only
constexpr fortran_integer kRootX2 = 44;           // DASRT only
}  // namespace dassl_slot
