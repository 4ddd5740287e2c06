// The integration driver of ddasrt_ and ddassl_ (see dassl_driver.h).
// Everything an integration needs between calls lives in INFO, IWORK and
// RWORK; the scalars below only carry values within one call.
#include "solvers/numerics/dassl_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "solvers/numerics/dassl_layout.h"
#include "solvers/numerics/one_based.h"
#include "solvers/numerics/libf2c_calls.h"

namespace {
using namespace dassl_slot;

// Drives one call of a variable-step integration: it checks the caller's input, starts or resumes,
// takes steps until an output condition holds, and stores what the next call needs. INFO(1)
// selects the path: 0 goes through checkFirstCall and initialBlock, 1 through continuationBlock,
// and both share checkTolerances, which also computes the RWORK offsets used afterwards. Each
// stage returns a Flow value that either lets run go on or names the ending that finish writes
// back. The reached time and step size survive between calls in RWORK, because the static scalars
// are rebuilt each time.
const fortran_integer kDefaultMaxOrder = 5;
const fortran_integer kFixedIntegerSlots = 20;
// Limit for a single call, not for the whole integration: stepLoop compares the step counter with
// its value at the start of the call.
const fortran_integer kStepsPerCall = 500;
const fortran_integer kStartFailed = -12;

// Proceed and StepLoop keep run going; the other values are endings and go straight to finish.
enum class Flow { Proceed, StepLoop, Success, Failure, Root, Illegal, Abandon };

// The driver's scalars, in static storage as in the published code.
struct DriverScalars {
    double tn, h, ho, uround, hmin, hmax, tstop, tdist, ypnorm, rh, r, tnext, rtoli, atoli;
    // Names starting with l are one-based positions in RWORK; ntemp instead counts from the start
    // of the matrix storage at lwm.
    fortran_integer ldelta, lg0, lg1, lgx, le, lwt, lphi, lwm, ntemp, mxord, irt, job;
};
// One set serves every call, so calls must not overlap or be nested inside a callback.
DriverScalars s;

// Lengths are computed in 64 bits but reported and stored as fortran_integer; a larger one is cut
// to the maximum instead of wrapping to a negative number.
fortran_integer clampToInteger(int64_t value) {
    return static_cast<fortran_integer>(std::min<int64_t>(value, std::numeric_limits<fortran_integer>::max()));
}

class Driver {
public:
    Driver(const DasslDriverCall& call, const DasslDriverStyle& style)
        : c(call), style(style), INFO(call.info), IWORK(call.iwork), RWORK(call.rwork), RTOL(call.rtol),
          ATOL(call.atol) {}

    void run() {
        Flow flow;
        if (INFO(kInfoStart) == 0) {
            flow = checkFirstCall();
        } else if (INFO(kInfoStart) == 1) {
            // Moves the base of the per-call step limit, so a continued integration gets a fresh
            // allowance while the total in IWORK(kSteps) keeps growing.
            IWORK(kStepsAtCallStart) = IWORK(kSteps);
            flow = Flow::Proceed;
        } else if (INFO(kInfoStart) == -1) {
            // The last call failed and the caller has not reset INFO(1), so nothing is integrated
            // and finish is skipped.
            style.reportUnhandledFailure(*c.idid);
            return;
        } else {
            flow = illegal(DasslIllegalInput::InfoNotZeroOne);
        }
        if (flow == Flow::Proceed) flow = checkTolerances();
        if (flow == Flow::Proceed) flow = INFO(kInfoStart) == 0 ? initialBlock() : continuationBlock();
        if (flow == Flow::StepLoop) flow = stepLoop();
        finish(flow);
    }

private:
    const DasslDriverCall& c;
    const DasslDriverStyle& style;
    // One-based views of the caller's arrays: an assignment through them, such as INFO(1) = -1 or
    // the enlarged tolerances, is visible to the caller.
    const OneBased<fortran_integer> INFO, IWORK;
    const OneBased<double> RWORK, RTOL, ATOL;

    bool roots() const { return style.rootFinding && *c.ng > 0; }
    // ierode_ is set outside this driver and counts just with root finding. It is tested after
    // calls that can run user code and before their results are used, since finish then leaves T,
    // INFO(1) and the saved step as they are.
    bool abandoned() const { return style.rootFinding && ierode_ > 0; }
    double* wt() const { return RWORK.at(s.lwt); }
    double* phi() const { return RWORK.at(s.lphi); }

    Flow illegal(DasslIllegalInput what, DasslIllegalValues values = DasslIllegalValues{0, 0, 0.0, 0.0}) {
        style.reportIllegal(what, values);
        return Flow::Illegal;
    }

    // Y, YPRIME at XOUT from the differences of the last step.
    Flow interpolate(double* xout) {
        ddatrp_(&s.tn, xout, c.y, c.yprime, c.neq, IWORK.at(kOldOrder), phi(), RWORK.at(kPsi));
        return abandoned() ? Flow::Abandon : Flow::Success;
    }

    // T and IDID change only once the interpolation has succeeded. XOUT may be the address of
    // s.tn, which gives output exactly at the reached point.
    Flow returnAt(double* xout, fortran_integer idid) {
        if (interpolate(xout) == Flow::Abandon) return Flow::Abandon;
        *c.t = *xout;
        *c.idid = idid;
        return Flow::Success;
    }

    // Job 1 examines the initial point, 2 runs on re-entry and 3 follows a step. Only IRT = 1
    // becomes Flow::Root; initialBlock reads s.irt itself, because after job 1 any nonzero value
    // rejects the start.
    Flow rootCheck(fortran_integer job, double* tn) {
        s.job = job;
        drchek_(&s.job, c.g, c.ng, c.neq, tn, c.tout, c.y, RWORK.at(s.le), phi(), RWORK.at(kPsi),
                IWORK.at(kOldOrder), RWORK.at(s.lg0), RWORK.at(s.lg1), RWORK.at(s.lgx), c.jroot, &s.irt,
                RWORK.at(kRound), INFO.at(kInfoEveryStep), c.rwork, c.iwork, c.rpar, c.ipar);
        if (abandoned()) return Flow::Abandon;
        return s.irt == 1 ? Flow::Root : Flow::Proceed;
    }

    void boundByHmax(double* step) {
        if (INFO(kInfoMaxStep) == 0) return;
        // Dividing by the ratio keeps the sign of the step: with a maximum of 2, a step of -5
        // gives a ratio of 2.5 and becomes -2.
        s.rh = std::fabs(*step) / RWORK(kMaxStep);
        if (s.rh > 1.0) *step = *step / s.rh;
    }

    // The tolerance grows with time and step size, so rounding in the last step cannot leave a
    // tiny remainder before TSTOP that would need another step.
    bool nearTstop() const { return std::fabs(s.tn - s.tstop) <= 100.0 * s.uround * (std::fabs(s.tn) + std::fabs(s.h)); }

    Flow checkFirstCall() {
        const fortran_integer neq = *c.neq;
        for (fortran_integer i = 2; i <= 11; ++i) {
            if (INFO(i) != 0 && INFO(i) != 1) return illegal(DasslIllegalInput::InfoNotZeroOne);
        }
        if (neq <= 0) return illegal(DasslIllegalInput::NeqNotPositive, {neq, 0, 0.0, 0.0});

        s.mxord = kDefaultMaxOrder;
        if (INFO(kInfoMaxOrder) != 0) {
            s.mxord = IWORK(kMaxOrder);
            if (s.mxord < 1 || s.mxord > kDefaultMaxOrder)
                return illegal(DasslIllegalInput::MaxOrderOutOfRange, {s.mxord, 0, 0.0, 0.0});
        }
        IWORK(kMaxOrder) = s.mxord;

        // Lengths in 64 bits: a huge NEQ must give the length message.
        const int64_t rootVectors = style.rootFinding ? 3 * static_cast<int64_t>(*c.ng) : 0;
        // The order plus one columns of PHI, and one vector each for DELTA, E and the weights: NEQ
        // = 2 at order 5 takes (5 + 4) * 2 = 18 slots.
        const int64_t history = static_cast<int64_t>(IWORK(kMaxOrder) + 4) * neq;
        int64_t lenpd, lenrw;
        if (INFO(kInfoBanded) == 0) {
            lenpd = static_cast<int64_t>(neq) * neq;
            lenrw = style.fixedRealSlots + history + lenpd + rootVectors;
            IWORK(kMatrixType) = INFO(kInfoUserJacobian) != 0 ? 1 : 2;
        } else {
            const fortran_integer ml = IWORK(kML), mu = IWORK(kMU);
            if (ml < 0 || ml >= neq) return illegal(DasslIllegalInput::LowerBandIllegal, {ml, 0, 0.0, 0.0});
            if (mu < 0 || mu >= neq) return illegal(DasslIllegalInput::UpperBandIllegal, {mu, 0, 0.0, 0.0});
            // The extra ML rows leave room for fill-in from row exchanges during the band
            // factorization.
            lenpd = (2 * static_cast<int64_t>(ml) + mu + 1) * neq;
            if (INFO(kInfoUserJacobian) == 0) {
                IWORK(kMatrixType) = 5;
                const int64_t mband = static_cast<int64_t>(ml) + mu + 1;
                // Difference quotients on a band perturb every MBAND-th component together, and
                // two vectors of MSAVE entries hold the values to restore. With NEQ = 10, ML = 1
                // and MU = 2, MBAND is 4 and MSAVE is 10 / 4 + 1 = 3, so 6 slots are added.
                const int64_t msave = neq / mband + 1;
                lenrw = style.fixedRealSlots + history + lenpd + 2 * msave + rootVectors;
            } else {
                IWORK(kMatrixType) = 4;
                lenrw = style.fixedRealSlots + history + lenpd + rootVectors;
            }
        }
        const int64_t leniw = static_cast<int64_t>(kFixedIntegerSlots) + neq;
        // A clamped value never reaches the solver, since LENRW is then larger than any LRW and
        // the next test rejects the call.
        IWORK(kMatrixLength) = clampToInteger(lenpd);
        if (*c.lrw < lenrw) return illegal(DasslIllegalInput::RworkTooShort, {clampToInteger(lenrw), *c.lrw, 0.0, 0.0});
        if (*c.liw < leniw) return illegal(DasslIllegalInput::IworkTooShort, {clampToInteger(leniw), *c.liw, 0.0, 0.0});

        if (*c.tout == *c.t) return illegal(DasslIllegalInput::ToutEqualsT, {0, 0, *c.tout, *c.t});
        if (style.rootFinding && *c.ng < 0) return illegal(DasslIllegalInput::NgNegative, {*c.ng, 0, 0.0, 0.0});
        if (INFO(kInfoMaxStep) != 0) {
            s.hmax = RWORK(kMaxStep);
            if (s.hmax <= 0.0) return illegal(DasslIllegalInput::HmaxNotPositive, {0, 0, s.hmax, 0.0});
        }

        // The counters are cleared on a first call only, so they add up over all continuation
        // calls.
        IWORK(kSteps) = 0;
        IWORK(kResidualCalls) = 0;
        IWORK(kJacobianCalls) = 0;
        if (style.rootFinding) IWORK(kRootFunctionCalls) = 0;
        IWORK(kStepsAtCallStart) = 0;
        *c.idid = 1;
        return Flow::Proceed;
    }

    Flow checkTolerances() {
        bool someNonZero = false;
        s.rtoli = RTOL(1);
        s.atoli = ATOL(1);
        for (fortran_integer i = 1; i <= *c.neq; ++i) {
            // With scalar tolerances the first elements stay in use for every component, and the
            // arrays may have length one.
            if (INFO(kInfoVectorTolerances) == 1) {
                s.rtoli = RTOL(i);
                s.atoli = ATOL(i);
            }
            // One positive tolerance in one component is enough here; whether each single weight
            // is positive is tested after ddawts_.
            if (s.rtoli > 0.0 || s.atoli > 0.0) someNonZero = true;
            if (s.rtoli < 0.0) return illegal(DasslIllegalInput::RtolNegative);
            if (s.atoli < 0.0) return illegal(DasslIllegalInput::AtolNegative);
        }
        if (!someNonZero) return illegal(DasslIllegalInput::AllTolerancesZero);

        const fortran_integer neq = *c.neq;
        // Computed on each call, because the scalars may hold another integration's offsets. With
        // F fixed slots, NEQ = 2, NG = 1 and order 5, DELTA starts at F+1, the root vectors at
        // F+3, F+4 and F+5, E at F+6, the weights at F+8, PHI at F+10 and the matrix at F+22. This
        // order must agree with the length formula in checkFirstCall.
        s.ldelta = style.fixedRealSlots + 1;
        if (style.rootFinding) {
            s.lg0 = s.ldelta + neq;
            s.lg1 = s.lg0 + *c.ng;
            s.lgx = s.lg1 + *c.ng;
            s.le = s.lgx + *c.ng;
        } else {
            s.le = s.ldelta + neq;
        }
        s.lwt = s.le + neq;
        s.lphi = s.lwt + neq;
        s.lwm = s.lphi + (IWORK(kMaxOrder) + 1) * neq;
        s.ntemp = 1 + IWORK(kMatrixLength);
        return Flow::Proceed;
    }

    Flow initialBlock() {
        const fortran_integer neq = *c.neq;
        const double t = *c.t, tout = *c.tout;
        s.tn = t;
        *c.idid = 1;

        ddawts_(c.neq, INFO.at(kInfoVectorTolerances), c.rtol, c.atol, c.y, wt(), c.rpar, c.ipar);
        for (fortran_integer i = 1; i <= neq; ++i) {
            if (RWORK(s.lwt + i - 1) <= 0.0) return illegal(DasslIllegalInput::WeightNotPositive);
        }

        s.uround = style.unitRoundoff();
        RWORK(kRound) = s.uround;
        // The smallest step that still changes T noticeably at this magnitude; an interval shorter
        // than that cannot be integrated.
        s.hmin = 4.0 * s.uround * std::max(std::fabs(t), std::fabs(tout));
        s.tdist = std::fabs(tout - t);
        if (s.tdist < s.hmin) return illegal(DasslIllegalInput::ToutTooCloseToT, {0, 0, tout, t});

        if (INFO(kInfoInitialStep) != 0) {
            s.ho = RWORK(kStep);
            if ((tout - t) * s.ho < 0.0) return illegal(DasslIllegalInput::ToutBehindT, {0, 0, tout, t});
            if (s.ho == 0.0) return illegal(DasslIllegalInput::InitialStepZero);
        } else {
            s.ho = 0.001 * s.tdist;
            s.ypnorm = ddanrm_(c.neq, c.yprime, wt(), c.rpar, c.ipar);
            // Limits the weighted norm of H * YPRIME to one half. With a distance of 10 the first
            // guess is 0.01; a norm of 100 exceeds 0.5 / 0.01 = 50, so the step becomes 0.005.
            if (s.ypnorm > 0.5 / s.ho) s.ho = 0.5 / s.ypnorm;
            double direction = tout - t;
            // The step must have its sign before the TSTOP tests, which multiply by it to work in
            // both directions of integration.
            s.ho = d_sign(&s.ho, &direction);
        }
        boundByHmax(&s.ho);
        if (INFO(kInfoStopTime) != 0) {
            s.tstop = RWORK(kStopTime);
            if ((s.tstop - t) * s.ho < 0.0) return illegal(DasslIllegalInput::TstopBehindT, {0, 0, s.tstop, t});
            // A first step that would pass TSTOP is shortened to end on it.
            if ((t + s.ho - s.tstop) * s.ho > 0.0) s.ho = s.tstop - t;
            if ((s.tstop - tout) * s.ho < 0.0)
                return illegal(DasslIllegalInput::TstopBehindTout, {0, 0, s.tstop, tout});
        }

        if (INFO(kInfoConsistentStart) != 0) {
            ddaini_(&s.tn, c.y, c.yprime, c.neq, c.res, c.jac, &s.ho, wt(), c.idid, c.rpar, c.ipar, phi(),
                    RWORK.at(s.ldelta), RWORK.at(s.le), RWORK.at(s.lwm), c.iwork, &s.hmin, RWORK.at(kRound),
                    INFO.at(kInfoNonNegative), &s.ntemp);
            if (abandoned()) return Flow::Abandon;
            if (*c.idid < 0) {
                // The failure return reports the reduced initial step.
                s.h = s.ho;
                // stepLoop checks for IDID = -12 before it takes a step and turns it into
                // Flow::Failure.
                return Flow::StepLoop;
            }
        }

        s.h = s.ho;
        RWORK(kStep) = s.h;
        const OneBasedMatrix PHI(phi(), neq);
        const OneBased<double> Y(c.y), YPRIME(c.yprime);
        for (fortran_integer i = 1; i <= neq; ++i) {
            // The history starts at order 1: the solution and the step times its derivative. It
            // uses s.h after the starting routine, which receives the step by address and may have
            // reduced it.
            PHI(i, 1) = Y(i);
            PHI(i, 2) = s.h * YPRIME(i);
        }

        if (style.rootFinding) {
            RWORK(kRootSearchStart) = t;
            IWORK(kRootReturned) = 0;
        }
        RWORK(kPsi) = s.h;
        RWORK(kPsi + 1) = 2.0 * s.h;
        IWORK(kOldOrder) = 1;

        if (roots()) {
            // The history, PSI and the old order must be filled in by now, because the root check
            // receives all of them.
            const Flow first = rootCheck(1, c.t);
            if (first == Flow::Abandon) return first;
            if (s.irt != 0) {
                // The check moved Y a little past T; give it back unchanged.
                for (fortran_integer i = 1; i <= neq; ++i) Y(i) = PHI(i, 1);
                return illegal(DasslIllegalInput::RootAtInitialPoint);
            }
            // The starting routine may have stepped over a root.
            if (INFO(kInfoConsistentStart) != 0) {
                const Flow moved = rootCheck(3, &s.tn);
                if (moved != Flow::Proceed) return moved;
            }
        }
        return Flow::StepLoop;
    }

    // Output from the last step without a new one (INFO(3) decides).
    Flow outputWithoutStep() {
        const double tout = *c.tout;
        if (INFO(kInfoEveryStep) == 0) {
            // Multiplying by the step makes one test serve both directions: going backwards with a
            // step of -0.1, TN = 0.9 has passed TOUT = 1 because (-0.1) * (-0.1) is positive.
            if ((s.tn - tout) * s.h >= 0.0) return returnAt(c.tout, 3);
        } else if ((s.tn - *c.t) * s.h > 0.0) {
            // One-step mode with TN ahead of T: from T = 1 with TN = 1.5, TOUT = 1.2 is
            // interpolated with IDID 3, while TOUT = 2 gives output at 1.5 with IDID 1.
            if ((s.tn - tout) * s.h > 0.0) return returnAt(c.tout, 3);
            return returnAt(&s.tn, 1);
        }
        return Flow::StepLoop;
    }

    Flow continuationBlock() {
        s.uround = RWORK(kRound);
        s.tn = RWORK(kReached);
        s.h = RWORK(kStep);
        if (roots()) {
            // Runs before the output tests, so that a root it finds is returned ahead of a later
            // TOUT.
            const Flow check = rootCheck(2, &s.tn);
            if (check != Flow::Proceed) return check;
        }
        boundByHmax(&s.h);
        const double t = *c.t, tout = *c.tout;
        if (t == tout) return illegal(DasslIllegalInput::ToutEqualsT, {0, 0, tout, t});
        if ((t - tout) * s.h > 0.0) return illegal(DasslIllegalInput::ToutBehindT, {0, 0, tout, t});

        if (INFO(kInfoStopTime) == 0) return outputWithoutStep();

        s.tstop = RWORK(kStopTime);
        if ((s.tn - s.tstop) * s.h > 0.0) return illegal(DasslIllegalInput::TstopBehindT, {0, 0, s.tstop, t});
        if ((s.tstop - tout) * s.h < 0.0) return illegal(DasslIllegalInput::TstopBehindTout, {0, 0, s.tstop, tout});
        const Flow output = outputWithoutStep();
        if (output != Flow::StepLoop) return output;
        // Already at TSTOP within rounding, so the result is interpolated there instead of
        // attempting a step of almost zero length.
        if (nearTstop()) return returnAt(&s.tstop, 2);
        s.tnext = s.tn + s.h;
        if ((s.tnext - s.tstop) * s.h > 0.0) {
            s.h = s.tstop - s.tn;
            RWORK(kStep) = s.h;
        }
        return Flow::StepLoop;
    }

    Flow stepLoop() {
        const fortran_integer neq = *c.neq;
        for (;;) {
            if (*c.idid == kStartFailed) return Flow::Failure;
            if (IWORK(kSteps) - IWORK(kStepsAtCallStart) >= kStepsPerCall) {
                *c.idid = -1;
                return Flow::Failure;
            }

            // The weights come from the first column of PHI, the solution at TN, since Y may still
            // hold values interpolated at an earlier output point.
            ddawts_(c.neq, INFO.at(kInfoVectorTolerances), c.rtol, c.atol, phi(), wt(), c.rpar, c.ipar);
            if (abandoned()) return Flow::Abandon;
            for (fortran_integer i = 1; i <= neq; ++i) {
                // Written as a negation so that a NaN weight fails as well.
                if (!(RWORK(s.lwt + i - 1) > 0.0)) {
                    *c.idid = -3;
                    return Flow::Failure;
                }
            }

            // Too much accuracy asked for the machine precision.
            s.r = ddanrm_(c.neq, phi(), wt(), c.rpar, c.ipar) * 100.0 * s.uround;
            if (s.r > 1.0) {
                // The enlarged tolerances go back to the caller, who may continue with them: a
                // ratio of 2.5 multiplies each by 2.5. With scalar tolerances just the first
                // elements are touched, as no others need exist.
                const fortran_integer scaled = INFO(kInfoVectorTolerances) == 1 ? neq : 1;
                for (fortran_integer i = 1; i <= scaled; ++i) {
                    RTOL(i) = s.r * RTOL(i);
                    ATOL(i) = s.r * ATOL(i);
                }
                *c.idid = -2;
                return Flow::Failure;
            }

            // Recomputed before each step because TN moves and its rounding error with it.
            s.hmin = 4.0 * s.uround * std::max(std::fabs(s.tn), std::fabs(*c.tout));
            boundByHmax(&s.h);

            ddastp_(&s.tn, c.y, c.yprime, c.neq, c.res, c.jac, &s.h, wt(), INFO.at(kInfoStart), c.idid, c.rpar,
                    c.ipar, phi(), RWORK.at(s.ldelta), RWORK.at(s.le), RWORK.at(s.lwm), c.iwork, RWORK.at(kAlpha),
                    RWORK.at(kBeta), RWORK.at(kGamma), RWORK.at(kPsi), RWORK.at(kSigma), RWORK.at(kCJ),
                    RWORK.at(kCJOld), RWORK.at(kLastStep), RWORK.at(kRate), &s.hmin, RWORK.at(kRound),
                    IWORK.at(kPhase), IWORK.at(kJcalc), IWORK.at(kOrder), IWORK.at(kOldOrder),
                    IWORK.at(kStepsAtOrder), INFO.at(kInfoNonNegative), &s.ntemp);
            if (abandoned()) return Flow::Abandon;
            if (*c.idid < 0) return Flow::Failure;

            if (roots()) {
                // Comes before the stop tests, so a root inside the last step wins over TOUT or
                // TSTOP.
                const Flow check = rootCheck(3, &s.tn);
                if (check != Flow::Proceed) return check;
            }

            // Stop tests: TOUT reached, TSTOP reached, one step asked for.
            if ((s.tn - *c.tout) * s.h >= 0.0) return returnAt(c.tout, 3);
            if (INFO(kInfoStopTime) != 0 && nearTstop()) return returnAt(&s.tstop, 2);
            // No interpolation is needed here, as the step has left Y and YPRIME at TN.
            if (INFO(kInfoEveryStep) != 0) {
                *c.t = s.tn;
                *c.idid = 1;
                return Flow::Success;
            }
            if (INFO(kInfoStopTime) != 0) {
                s.tnext = s.tn + s.h;
                // The next step is cut to end on TSTOP, so the equations are not evaluated beyond
                // it through an oversized step.
                if ((s.tnext - s.tstop) * s.h > 0.0) s.h = s.tstop - s.tn;
            }
        }
    }

    void finish(Flow flow) {
        switch (flow) {
            case Flow::Root: {
                // Kept in IWORK so that the root check of the next call knows that this return was
                // at a root.
                IWORK(kRootReturned) = 1;
                *c.idid = 4;
                *c.t = RWORK(kRootSearchStart);
                // The derivative interpolated at the root by the root check.
                const OneBased<double> YPRIME(c.yprime);
                for (fortran_integer i = 1; i <= *c.neq; ++i) YPRIME(i) = RWORK(s.le + i - 1);
                success();
                return;
            }
            case Flow::Success:
                success();
                return;
            case Flow::Failure:
                // The callback is optional; it gets the time and step at which the integration
                // stopped.
                if (style.reportFailure) style.reportFailure(*c.idid, s.tn, s.h);
                INFO(kInfoStart) = -1;
                *c.t = s.tn;
                RWORK(kReached) = s.tn;
                RWORK(kStep) = s.h;
                return;
            case Flow::Illegal:
                // Blocks further calls until the caller resets INFO(1); unlike a failed step,
                // rejected input leaves T and the saved time and step alone.
                INFO(kInfoStart) = -1;
                *c.idid = -33;
                return;
            default:  // abandoned through ierode_
                return;
        }
    }

    void success() {
        RWORK(kReached) = s.tn;
        RWORK(kStep) = s.h;
        // Start of the range in which the next call's root check looks for roots, which can lie
        // before the reached time when the output was interpolated.
        if (style.rootFinding) RWORK(kLastReturnTime) = *c.t;
    }
};
}  // namespace

// The Driver keeps references to both arguments and lives only for this statement, so they outlast
// it.
void dasslDrive(const DasslDriverCall& call, const DasslDriverStyle& style) { Driver(call, style).run(); }
