// Adapters between CVODES's vectors and the model data record, and the
// commits of the sensitivity parameters' working values.
#include "solvers/cvodes_adapters.h"

#include <iostream>
#include <sunmatrix/sunmatrix_band.h>

#include "runtime/fortran_types.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_error_codes.h"

namespace {

// Lets CVODES evaluate the model without copying its vectors: the right-hand side and Jacobian
// routines aim the global record at CVODES's own arrays through an EvaluationPoint, run the model,
// and have the record's pointers and time put back on leaving. The zero-crossing routine passes
// time and states as arguments instead. It and the right-hand side first copy the sensitivity
// parameters' working values into the record's parameters, so between evaluations the working
// values are the ones that count.
constexpr int kJacobianSelector = 10;  // the ODE Jacobian df/dy of jacODE

// Points the record's states, derivatives and time at one evaluation's
// arguments and puts them back afterwards.
class EvaluationPoint {
public:
    EvaluationPoint(realtype t, N_Vector y, N_Vector ydot)
        : data(globalData), states(data->states), derivatives(data->statesDerivatives), time(data->time) {
        data->states = NV_DATA_S(y);
        data->statesDerivatives = NV_DATA_S(ydot);
        data->time = t;
    }
    ~EvaluationPoint() {
        data->states = states;
        data->statesDerivatives = derivatives;
        data->time = time;
    }
    EvaluationPoint(const EvaluationPoint&) = delete;
    EvaluationPoint& operator=(const EvaluationPoint&) = delete;

private:
    // Must stay the first member: members are initialized in declaration order, and the three
    // saved values are read through this pointer.
    sim_DATA* data;
    double* states;
    double* derivatives;
    double time;
};

}  // namespace

int functionODE_CVODES(realtype t, N_Vector y, N_Vector ydot, void*) {
    {
        EvaluationPoint point(t, y, ydot);
        const bool withSensitivities = globalData->nSensitivityParameters > 0;
        if (withSensitivities) recalculateParamLU = 1;
        // Runs inside the swap, so the dependent parameters and variables are updated while the
        // record shows t and y, and before the derivatives are evaluated.
        commitSensitivityParameters();
        functionODE();
        if (withSensitivities) recalculateParamLU = 0;
    }
    if (modelErrorCode != 0) {
        // Cleared so that this failure is not reported again for the retried step.
        modelErrorCode = 0;
        return 1;
    }
    return 0;
}

int function_zeroCrossing_CVODES(realtype t, N_Vector y, realtype* gout, void*) {
    commitSensitivityParameters();
    // The unit reads its own counts; these only fill the published argument list.
    fortran_integer neq = 0, ng = 0, ipar = 0;
    double rpar = 0.0;
    double time = t;
    function_zeroCrossing(&neq, &time, NV_DATA_S(y), &ng, gout, &rpar, &ipar);
    return 0;
}

int functionJac_CVODES(realtype t, N_Vector y, N_Vector fy, SUNMatrix J, void*, N_Vector, N_Vector, N_Vector) {
    EvaluationPoint point(t, y, fy);
    return jacODE(J, bandMatPlacer, kJacobianSelector);
}

// The offset is positive below the diagonal and negative above it. With lower width 1 and upper
// width 0, entry (3, 2) has offset 1 and is stored at zero-based (2, 1), while (2, 3) has offset
// -1 and is ignored.
int bandMatPlacer(void* J, int row, int col, double value) {
    SUNMatrix band = static_cast<SUNMatrix>(J);
    const sunindextype n = SM_COLUMNS_B(band);
    const sunindextype offset = row - col;
    if (row < 1 || row > n || col < 1 || col > n || offset > SM_LBAND_B(band) || -offset > SM_UBAND_B(band)) {
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Jacobian entry (" << row << ", " << col << ") outside the band (upper "
                                          << SM_UBAND_B(band) << ", lower " << SM_LBAND_B(band) << ") of the " << n
                                          << " x " << n << " matrix ignored" << std::endl;
        return 0;
    }
    // SM_ELEMENT_B does no bounds check of its own; without the test above, an entry outside the
    // band would land on another element or outside the storage.
    SM_ELEMENT_B(band, row - 1, col - 1) = value;
    return 0;
}

void commitSensitivityParameters() {
    sim_DATA* data = globalData;
    for (long i = 0; i < data->nSensitivityParameters; ++i)
        data->parameters[data->sensitivityParameterIndexes[i]] = data->sensitivityParameterValues[i];
    if (data->nSensitivityParameters > 0) {
        bound_parameters(0);
        bound_variables();
    }
}

// The reverse of the commit. A parameter changed directly in the record needs this call before the
// next commit, which would otherwise overwrite it with the old working value.
void updateSensitivityParameters() {
    sim_DATA* data = globalData;
    for (long i = 0; i < data->nSensitivityParameters; ++i)
        data->sensitivityParameterValues[i] = data->parameters[data->sensitivityParameterIndexes[i]];
}
