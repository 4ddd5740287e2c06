// Tables and flags that both "Velmo4" units share (the states, the empty
// input, output and string tables, the flags), and the allocation of the
// record from the linked unit's tables and counts.
#include "models/velmo4_common/velmo4_common.h"
#include "runtime/model_data_alloc.h"

const char* model_name = "Velmo4";

const char* state_names[] = {"Fi.y", "Omega.y", "$dummy"};
const char* derivative_names[] = {"Fi.der(y)", "Omega.der(y)", "der($dummy)"};
const char* input_names[] = {""};
const char* output_names[] = {""};
const char* string_alg_names[] = {""};
const char* string_param_names[] = {""};

const char* state_comments[] = {"Connector of Real output signal", "Connector of Real output signal", ""};
const char* derivative_comments[] = {"Derivative of Fi.y", "Derivative of Omega.y", "Derivative of $dummy"};
const char* input_comments[] = {""};
const char* output_comments[] = {""};
const char* string_param_comments[] = {""};
const char* string_alg_comments[] = {""};

const double nominal_values[] = {0.0, 0.0, 0.0};

int hasInitializationFunction = 1;
int hasAnalyticODEJacobian = 0;
int overDeterminedInitialization = 0;
sim_DATA* localData = nullptr;
int encounteredDivisionByZero = 0;

namespace {

const ModelUnitLayout& unitLayout() {
    const velmo4::UnitCounts& counts = velmo4::unitCounts;
    static const ModelUnitLayout layout = {
        velmo4::NX, counts.nAlgebraic, velmo4::NP,
        0, 0,                   // bandwidths
        0, 0, 0,                // discrete states, inputs, outputs
        counts.nZeroCrossing, 2, counts.nSamples,  // zero crossings, initial residuals, samples
        counts.nHelpVars, 0,    // help vars, help-if vars
        0, 0,                   // string parameters, string algebraics
        model_name,
        state_names, derivative_names, algvars_names, param_names, input_names, output_names,
        state_comments, derivative_comments, algvars_comments, param_comments, input_comments, output_comments,
        init_fixed, bound_equation, var_attr, min_values, max_values, nominal_values,
    };
    return layout;
}

}  // namespace

sim_DATA* initializeDataStruc(DATA_FLAGS flags) {
    sim_DATA* data = allocateModelData(flags, unitLayout());
    if (data != nullptr) setLocalData(data);
    return data;
}

void deInitializeDataStruc(sim_DATA* data, DATA_FLAGS flags) { releaseModelData(data, flags); }

void setLocalData(sim_DATA* data) { localData = data; }
