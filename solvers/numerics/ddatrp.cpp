// Interpolation of the solution and its derivative between mesh points
// from the modified divided differences PHI and the step history PSI.
#include "solvers/numerics/ddassl.h"
#include "solvers/numerics/one_based.h"

int ddatrp_(double* x, double* xout, double* yout, double* ypout, fortran_integer* neq, fortran_integer* kold,
            double* phi, double* psi) {
    static fortran_integer i, j;
    static double temp1, c, d, gamma;
    const OneBased<double> YOUT(yout), YPOUT(ypout), PSI(psi);
    const OneBasedMatrix PHI(phi, *neq);

    temp1 = *xout - *x;
    for (i = 1; i <= *neq; ++i) {
        YOUT(i) = PHI(i, 1);
        YPOUT(i) = 0.0;
    }
    c = 1.0;
    d = 0.0;
    gamma = temp1 / PSI(1);
    for (j = 2; j <= *kold + 1; ++j) {
        d = d * gamma + c / PSI(j - 1);
        c = c * gamma;
        gamma = (temp1 + PSI(j - 1)) / PSI(j);
        for (i = 1; i <= *neq; ++i) {
            YOUT(i) = YOUT(i) + c * PHI(i, j);
            YPOUT(i) = YPOUT(i) + d * PHI(i, j);
        }
    }
    return 0;
}
