// What every generated model unit provides to the runtime: its functions,
// its constant tables and flags, and the unit's view of the data record.
#pragma once

#include "runtime/fortran_types.h"
#include "runtime/simulation_data.h"

// Functions, each 0 on success unless said otherwise.
sim_DATA* initializeDataStruc(DATA_FLAGS flags);
void deInitializeDataStruc(sim_DATA* data, DATA_FLAGS flags);
void setLocalData(sim_DATA* data);
const char* getName(double* valueAddress);
int functionODE();
int functionDAE_output();
int functionDAE_output2();
int input_function();
int output_function();
int functionDAE_res(double* t, double* y, double* yprime, double* delta, fortran_integer* ires, double* rpar,
                    fortran_integer* ipar);
int function_zeroCrossing(fortran_integer* neq, double* t, double* y, fortran_integer* ng, double* gout,
                          double* rpar, fortran_integer* ipar);
int jacODE(void* matrix, int (*placer)(void* matrix, int row, int column, double value), int selector);
int bound_parameters(int withStartBindings);
int bound_variables();
int initial_function();
int initial_residual();
int checkForStepEvents();
void setSampleInfo();
int handleZeroCrossing(long index);
int function_when(int index);
int checkForDiscreteVarChanges();
double division_error(double value, const char* equationText);

// Tables; variable order is states, algebraics, parameters unless noted.
extern const char* model_name;
extern const char* model_dir;
extern const char* state_names[];
extern const char* derivative_names[];
extern const char* algvars_names[];
extern const char* param_names[];
extern const char* input_names[];
extern const char* output_names[];
extern const char* string_alg_names[];
extern const char* string_param_names[];
extern const char* state_comments[];
extern const char* derivative_comments[];
extern const char* algvars_comments[];
extern const char* param_comments[];
extern const char* input_comments[];
extern const char* output_comments[];
extern const char* string_param_comments[];
extern const char* string_alg_comments[];
extern char init_fixed[];      // states, derivatives, algebraics, parameters
extern char bound_equation[];  // same order; the init file overwrites entries
extern long var_attr[];
extern const double min_values[];
extern const double max_values[];
extern const double nominal_values[];

extern int hasInitializationFunction;
extern int hasAnalyticODEJacobian;
extern int overDeterminedInitialization;
extern sim_DATA* localData;
extern int encounteredDivisionByZero;
