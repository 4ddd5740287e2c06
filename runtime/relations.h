// The one relative-epsilon comparison of times and values, and the
// relations built on it. Inline: the model's relations and the step planner
// call them in every evaluation.
#pragma once

#include <cmath>
#include <cstddef>

extern "C" double dlamch_(const char* cmach, size_t cmachLength);

// Relative machine precision of doubles (LAPACK dlamch "P"), fetched once
// as the program starts (no static initializer compares values).
inline const double machinePrecisionValue = dlamch_("P", 1);
inline double machinePrecision() { return machinePrecisionValue; }

// 1 when a == b; else, for a == 0, 1 when |b| < eps; else 1 when
// |a - b| < 4 eps |a|. Scaled by the first argument only: not symmetric.
inline int minEpsFrom(double a, double b) {
    if (a == b) return 1;
    const double eps = machinePrecision();
    if (a == 0.0) return std::fabs(b) < eps ? 1 : 0;
    return std::fabs(a - b) < 4.0 * eps * std::fabs(a) ? 1 : 0;
}

inline bool Equal(double a, double b) { return minEpsFrom(a, b) != 0; }
inline bool greaterThan(double a, double b) { return !Equal(a, b) && a > b; }
inline bool lessThan(double a, double b) { return !Equal(a, b) && a < b; }
inline int greaterThanEqual(double a, double b) { return (Equal(a, b) || a > b) ? 1 : 0; }
inline int lessThanEqual(double a, double b) { return (Equal(a, b) || a < b) ? 1 : 0; }

// 5 eps |x|, or 5 eps for x == 0.
double calcTinyStep(double x);
