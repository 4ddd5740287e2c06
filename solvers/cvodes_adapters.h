// The routines through which CVODES reaches the model: right-hand side,
// zero crossings and band Jacobian, each pointing the model data record at
// CVODES's vectors for one evaluation; and the commits between the working
// values of the sensitivity parameters and the record's parameters.
#pragma once

#include <nvector/nvector_serial.h>
#include <sundials/sundials_matrix.h>

// The right-hand side. A model error raised by the evaluation is cleared
// and reported as a recoverable failure (1): CVODES retries with a smaller
// step.
int functionODE_CVODES(realtype t, N_Vector y, N_Vector ydot, void* userData);

// The model's zero-crossing functions at (t, y); always 0.
int function_zeroCrossing_CVODES(realtype t, N_Vector y, realtype* gout, void* userData);

// The model's analytic Jacobian into the band matrix J.
int functionJac_CVODES(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void* userData, N_Vector tmp1,
                       N_Vector tmp2, N_Vector tmp3);

// Element (row, col), counted from 1, of the band matrix J := value;
// entries outside the matrix or its band are ignored. Always 0.
int bandMatPlacer(void* J, int row, int col, double value);

// parameters := the working values of the sensitivity parameters, then the
// dependent parameters and variables follow (only with sensitivity
// parameters).
void commitSensitivityParameters();

// Working values := the parameters' current values.
void updateSensitivityParameters();
