// Allocation and release of the model data record, shared by the model
// units: each unit describes its counts and tables, the rest is common.
#pragma once

#include "runtime/simulation_data.h"

struct ModelUnitLayout {
    long nStates, nAlgebraic, nParameters;
    long upperBandwidth, lowerBandwidth;
    long nDiscreteStates, nInputVars, nOutputVars;
    long nZeroCrossing, nInitialResiduals, nSamples;
    long nHelpVars, nHelpIfVars;
    long nStringParameters, nStringAlgebraics;

    const char* modelName;
    const char** stateNames;
    const char** derivativeNames;
    const char** algvarsNames;
    const char** paramNames;
    const char** inputNames;
    const char** outputNames;
    const char** stateComments;
    const char** derivativeComments;
    const char** algvarsComments;
    const char** paramComments;
    const char** inputComments;
    const char** outputComments;
    char* initFixed;
    char* boundEquation;
    const long* varAttr;
    const double* minValues;
    const double* maxValues;
    const double* nominalValues;
};

// A new zero-filled record with the groups in flags allocated (null when
// the record itself cannot be allocated; a failed array is an assertion).
sim_DATA* allocateModelData(DATA_FLAGS flags, const ModelUnitLayout& layout);

// Frees the value arrays in flags; what stays allocated is listed in the
// source. A null record does nothing.
void releaseModelData(sim_DATA* data, DATA_FLAGS flags);

// Frees a record completely, with the arrays the release above leaves for
// the process and the variable flag tables; for a record that no code uses
// any more (the previous run's in server mode). A null record does nothing.
void destroyModelData(sim_DATA* data);
