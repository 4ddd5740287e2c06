// Relative-epsilon equality and the relations on it.
#include "runtime/relations.h"

#include <cmath>
#include <cstddef>

extern "C" double dlamch_(const char* cmach, size_t cmachLength);

double machinePrecision() {
    static const double eps = dlamch_("P", 1);
    return eps;
}

int minEpsFrom(double a, double b) {
    if (a == b) return 1;
    const double eps = machinePrecision();
    if (a == 0.0) return std::fabs(b) < eps ? 1 : 0;
    return std::fabs(a - b) < 4.0 * eps * std::fabs(a) ? 1 : 0;
}

bool Equal(double a, double b) { return minEpsFrom(a, b) != 0; }

bool greaterThan(double a, double b) { return !Equal(a, b) && a > b; }

bool lessThan(double a, double b) { return !Equal(a, b) && a < b; }

int greaterThanEqual(double a, double b) { return (Equal(a, b) || a > b) ? 1 : 0; }

int lessThanEqual(double a, double b) { return (Equal(a, b) || a < b) ? 1 : 0; }

double calcTinyStep(double x) {
    const double eps = machinePrecision();
    return x == 0.0 ? 5.0 * eps : 5.0 * eps * std::fabs(x);
}
