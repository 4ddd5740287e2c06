// Error weights and the weighted norm of the DASSL method.
#include <cmath>

#include "solvers/numerics/ddassl.h"
#include "solvers/numerics/one_based.h"

// Turns the tolerances into one weight per component, then measures vectors in units of those
// weights, so a norm near 1 means an error about as large as the tolerances allow.
int ddawts_(fortran_integer* neq, fortran_integer* iwt, double* rtol, double* atol, double* y, double* wt,
            double* rpar, fortran_integer* ipar) {
    static fortran_integer i;
    static double rtoli, atoli;
    (void)rpar;
    (void)ipar;
    const OneBased<double> RTOL(rtol), ATOL(atol), Y(y), WT(wt);

    rtoli = RTOL(1);
    atoli = ATOL(1);
    for (i = 1; i <= *neq; ++i) {
        if (*iwt != 0) {
            rtoli = RTOL(i);
            atoli = ATOL(i);
        }
        WT(i) = rtoli * std::fabs(Y(i)) + atoli;
    }
    return 0;
}

double ddanrm_(fortran_integer* neq, double* v, double* wt, double* rpar, fortran_integer* ipar) {
    static fortran_integer i;
    static double vmax, sum, scaled;
    (void)rpar;
    (void)ipar;
    const OneBased<double> V(v), WT(wt);

    vmax = 0.0;
    for (i = 1; i <= *neq; ++i) {
        if (std::fabs(V(i) / WT(i)) > vmax) vmax = std::fabs(V(i) / WT(i));
    }
    // Leaving here for a zero vector, or for NEQ = 0, avoids a division by zero below.
    if (vmax <= 0.0) return 0.0;
    sum = 0.0;
    for (i = 1; i <= *neq; ++i) {
        // Dividing by the largest ratio keeps the squares at or below 1: ratios 3 and 4 give
        // 0.5625 + 1, hence 4*sqrt(1.5625/2) = 3.54.
        scaled = (V(i) / WT(i)) / vmax;
        sum = sum + scaled * scaled;
    }
    return vmax * std::sqrt(sum / *neq);
}
