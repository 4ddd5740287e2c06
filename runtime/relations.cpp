// The tiny step of the relations' precision.
#include "runtime/relations.h"

double calcTinyStep(double x) {
    const double eps = machinePrecision();
    return x == 0.0 ? 5.0 * eps : 5.0 * eps * std::fabs(x);
}
