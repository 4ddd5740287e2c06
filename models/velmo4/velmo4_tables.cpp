// Model unit A ("Velmo4"): names, comments, attribute tables and flags,
// and the unit's allocation of the model data record.
#include "models/velmo4/velmo4_layout.h"
#include "runtime/model_data_alloc.h"
#include "runtime/model_unit.h"

const char* model_name = "Velmo4";
const char* model_dir = VELMO4_MODEL_DIR;

const char* state_names[] = {"Fi.y", "Omega.y", "$dummy"};
const char* derivative_names[] = {"Fi.der(y)", "Omega.der(y)", "der($dummy)"};
const char* algvars_names[] = {"Omega.u", "Mh.y",  "Mz.y",    "Mz.T0",   "Ia.y",   "Ia.T0", "Mz.T_width",
                               "Ia.T_width", "Fi.u", "add1.u1", "add1.u2", "add1.y", "Mh.u"};
const char* param_names[] = {"Fi.k",         "Fi.initType", "Fi.y_start",   "Omega.k",      "Omega.initType",
                             "Omega.y_start", "add1.k1",     "add1.k2",      "Mh.k",         "Mz.amplitude",
                             "Mz.width",      "Mz.period",   "Mz.offset",    "Mz.startTime", "Ia.amplitude",
                             "Ia.width",      "Ia.period",   "Ia.offset",    "Ia.startTime"};
const char* input_names[] = {""};
const char* output_names[] = {""};
const char* string_alg_names[] = {""};
const char* string_param_names[] = {""};

const char* state_comments[] = {"Connector of Real output signal", "Connector of Real output signal", ""};
const char* derivative_comments[] = {"Derivative of Fi.y", "Derivative of Omega.y", "Derivative of $dummy"};
const char* algvars_comments[] = {"Connector of Real input signal",
                                  "Output signal connector",
                                  "Connector of Real output signal",
                                  "Start time of current period [s]",
                                  "Connector of Real output signal",
                                  "Start time of current period [s]",
                                  " [s]",
                                  " [s]",
                                  "Connector of Real input signal",
                                  "Connector of Real input signal 1",
                                  "Connector of Real input signal 2",
                                  "Connector of Real output signal",
                                  "Input signal connector"};
const char* param_comments[] = {
    "Integrator gain",
    "Type of initialization (1: no init, 2: steady state, 3,4: initial output)",
    "Initial or guess value of output (= state)",
    "Integrator gain",
    "Type of initialization (1: no init, 2: steady state, 3,4: initial output)",
    "Initial or guess value of output (= state)",
    "Gain of upper input",
    "Gain of lower input",
    "Gain value multiplied with input signal",
    "Amplitude of pulse",
    "Width of pulse in % of period",
    "Time for one period [s]",
    "Offset of output signals",
    "Output = offset for time < startTime [s]",
    "Amplitude of pulse",
    "Width of pulse in % of period",
    "Time for one period [s]",
    "Offset of output signals",
    "Output = offset for time < startTime [s]"};
const char* input_comments[] = {""};
const char* output_comments[] = {""};
const char* string_param_comments[] = {""};
const char* string_alg_comments[] = {""};

// states, derivatives, algebraics, parameters
char init_fixed[] = {1, 1, 1,
                     1, 1, 1,
                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
char bound_equation[] = {1, 1, 1,
                         1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// states, algebraics, parameters
long var_attr[] = {0x21, 0x21, 0x21,
                   0x21, 0x21, 0x21, 0x51, 0x21, 0x51, 0x01, 0x01, 0x21, 0x21, 0x21, 0x21, 0x21,
                   0x21, 0x30, 0x21, 0x21, 0x30, 0x21, 0x21, 0x21, 0x21, 0x21,
                   0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21};

constexpr double NO_LOWER = -1e60;
constexpr double NO_UPPER = 1e60;
constexpr double SMALLEST_POSITIVE = 1e-60;

const double min_values[] = {NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER, NO_LOWER,
                             NO_LOWER, NO_LOWER, NO_LOWER, SMALLEST_POSITIVE, SMALLEST_POSITIVE, NO_LOWER,
                             NO_LOWER, NO_LOWER, SMALLEST_POSITIVE, SMALLEST_POSITIVE, NO_LOWER, NO_LOWER};
const double max_values[] = {NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, NO_UPPER, 100.0,    NO_UPPER, NO_UPPER,
                             NO_UPPER, NO_UPPER, 100.0,    NO_UPPER, NO_UPPER, NO_UPPER};
const double nominal_values[] = {0.0, 0.0, 0.0};

int hasInitializationFunction = 1;
int hasAnalyticODEJacobian = 0;
int overDeterminedInitialization = 0;
sim_DATA* localData = nullptr;
int encounteredDivisionByZero = 0;

static_assert(sizeof(init_fixed) == 2 * velmo4::NX + velmo4::NY + velmo4::NP, "init_fixed size");
static_assert(sizeof(bound_equation) == sizeof(init_fixed), "bound_equation size");
static_assert(sizeof(var_attr) / sizeof(var_attr[0]) == velmo4::NX + velmo4::NY + velmo4::NP, "var_attr size");
static_assert(sizeof(min_values) == sizeof(max_values), "bounds size");
static_assert(sizeof(min_values) / sizeof(double) == velmo4::NX + velmo4::NY + velmo4::NP, "bounds size");
static_assert(sizeof(algvars_names) / sizeof(char*) == velmo4::NY, "algebraic names");
static_assert(sizeof(param_names) / sizeof(char*) == velmo4::NP, "parameter names");
static_assert(sizeof(param_comments) / sizeof(char*) == velmo4::NP, "parameter comments");
static_assert(sizeof(algvars_comments) / sizeof(char*) == velmo4::NY, "algebraic comments");

namespace {

const ModelUnitLayout& velmo4Layout() {
    static const ModelUnitLayout layout = {
        velmo4::NX, velmo4::NY, velmo4::NP,
        0, 0,           // bandwidths
        0, 0, 0,        // discrete states, inputs, outputs
        2, 2, 4,        // zero crossings, initial residuals, samples
        2, 0,           // help vars, help-if vars
        0, 0,           // string parameters, string algebraics
        model_name,
        state_names, derivative_names, algvars_names, param_names, input_names, output_names,
        state_comments, derivative_comments, algvars_comments, param_comments, input_comments, output_comments,
        init_fixed, bound_equation, var_attr, min_values, max_values, nominal_values,
    };
    return layout;
}

}  // namespace

sim_DATA* initializeDataStruc(DATA_FLAGS flags) {
    sim_DATA* data = allocateModelData(flags, velmo4Layout());
    if (data != nullptr) setLocalData(data);
    return data;
}

void deInitializeDataStruc(sim_DATA* data, DATA_FLAGS flags) { releaseModelData(data, flags); }

void setLocalData(sim_DATA* data) { localData = data; }
