// What the two "Velmo4" model units have in common: the three states and
// the parameters 0 to 8 (integrators Fi and Omega, adder add1, gain Mh)
// with their table entries, their record elements, the pulse rule and
// the integrators' equations. Each unit provides its own algebraics, its
// parameters from 9 on and the counts in which the two differ.
#pragma once

#include "runtime/model_unit.h"

// Leading entries of param_names, param_comments and var_attr's parameter
// part; each unit's tables continue after them.
#define VELMO4_SHARED_PARAMETER_NAMES \
    "Fi.k", "Fi.initType", "Fi.y_start", "Omega.k", "Omega.initType", "Omega.y_start", "add1.k1", "add1.k2", "Mh.k"
#define VELMO4_SHARED_PARAMETER_COMMENTS                                                                    \
    "Integrator gain", "Type of initialization (1: no init, 2: steady state, 3,4: initial output)",       \
        "Initial or guess value of output (= state)", "Integrator gain",                                   \
        "Type of initialization (1: no init, 2: steady state, 3,4: initial output)",                       \
        "Initial or guess value of output (= state)", "Gain of upper input", "Gain of lower input",        \
        "Gain value multiplied with input signal"
#define VELMO4_STATE_ATTRIBUTES 0x21, 0x21, 0x21
#define VELMO4_SHARED_PARAMETER_ATTRIBUTES 0x21, 0x30, 0x21, 0x21, 0x30, 0x21, 0x21, 0x21, 0x21

namespace velmo4 {

constexpr long NX = 3;          // states
constexpr long NP = 19;         // parameters
constexpr long SHARED_NP = 9;   // parameters 0 to 8, the same in both units

constexpr double NO_LOWER = -1e60;
constexpr double NO_UPPER = 1e60;
constexpr double SMALLEST_POSITIVE = 1e-60;

// The record counts in which the units differ; each unit defines it.
struct UnitCounts {
    long nAlgebraic, nZeroCrossing, nSamples, nHelpVars;
};
extern const UnitCounts unitCounts;

// Record elements by name; read through localData at every use because
// evaluations repoint the record's arrays.
inline double& time_() { return localData->time; }
inline double& Fi_y() { return localData->states[0]; }
inline double& Omega_y() { return localData->states[1]; }
inline double& Fi_k() { return localData->parameters[0]; }
inline double& Fi_y_start() { return localData->parameters[2]; }
inline double& Omega_k() { return localData->parameters[3]; }
inline double& Omega_y_start() { return localData->parameters[5]; }
inline double& add1_k1() { return localData->parameters[6]; }
inline double& add1_k2() { return localData->parameters[7]; }
inline double& Mh_k() { return localData->parameters[8]; }

// Entries of bound_equation for the two integrators' start bindings.
constexpr int BOUND_FI_Y = 0;
constexpr int BOUND_OMEGA_Y = 1;

// Fi.y and Omega.y from their start parameters, each only where its
// bound_equation entry is set.
void bindIntegratorStarts();

// Fi.y and Omega.y from their start parameters (initial equations).
void setIntegratorStarts();

// der(Omega.y) := Omega.k * omegaU; der($dummy) := 0; der(Fi.y) := Fi.k * Omega.y.
void integratorDerivatives(double omegaU);

// A pulse's output: offset before its start and after the end of the
// current pulse (time >= T0 + T_width under the snapshot rule), else
// offset + amplitude. T0 and T_width read the record when called.
double pulseOutput(double offset, double amplitude, double startTime, double& (*T0)(), double& (*T_width)());

// In a discrete evaluation, helpVars[helpVar] := sample(startTime, period,
// clockNumber); a new period (T0 := time) starts at each instant.
void pulsePeriodStart(int helpVar, double startTime, double period, long clockNumber, double& T0);

// T_width := period * width / 100.0, divided through division_wrapper.
double pulseWidth(double period, double width, const char* productText);

}  // namespace velmo4

// Checks, after a unit's table definitions, that every table has the
// size that the unit's number of algebraics ny gives it.
#define VELMO4_ASSERT_TABLE_SIZES(ny)                                                                        \
    static_assert(sizeof(init_fixed) == 2 * velmo4::NX + (ny) + velmo4::NP, "init_fixed size");            \
    static_assert(sizeof(bound_equation) == sizeof(init_fixed), "bound_equation size");                      \
    static_assert(sizeof(var_attr) / sizeof(var_attr[0]) == velmo4::NX + (ny) + velmo4::NP, "var_attr size"); \
    static_assert(sizeof(min_values) == sizeof(max_values), "bounds size");                                  \
    static_assert(sizeof(min_values) / sizeof(double) == velmo4::NX + (ny) + velmo4::NP, "bounds size");    \
    static_assert(sizeof(algvars_names) / sizeof(char*) == (ny), "algebraic names");                         \
    static_assert(sizeof(algvars_comments) / sizeof(char*) == (ny), "algebraic comments");                   \
    static_assert(sizeof(param_names) / sizeof(char*) == velmo4::NP, "parameter names");                     \
    static_assert(sizeof(param_comments) / sizeof(char*) == velmo4::NP, "parameter comments")
