// Event handling (event data, event iteration, pre and backup copies) and
// the event API that generated model code calls for its discrete semantics.
#pragma once

#include "runtime/discrete_states.h"

// Event data, created by initializeEventData for each run.
extern double* x_saved;   // pre values: nStates
extern double* xd_saved;  // nStates
extern double* y_saved;   // nAlgebraic
extern double* h_saved;   // nHelpVars
extern double* hif_saved; // nHelpIfVars
extern double* x_backup;
extern double* xd_backup;
extern double* y_backup;
extern double* h_backup;
extern double* hif_backup;
extern double* gout;      // nZeroCrossing: current zero-crossing values
extern double* oldgout;   // nZeroCrossing: values of the previous check
extern int* zeroCrossingEnabled;

// Written by the model unit while it evaluates; nothing reads it.
extern int inUpdate;

// --- Called by the main loop and the modes -------------------------------

// 0, or -1 after its message when an allocation fails.
int initializeEventData();
void deinitializeEventData();

// Re-evaluates the model with its discrete parts enabled until nothing
// discrete changes (or the iteration limit); flags: one per zero-crossing
// function, 1 where the solver reported a crossing. True when states or
// derivatives changed.
bool EventIteration(long* flags);

// True when a zero-crossing function changed sign that flags do not report.
bool checkNewEventsZC(long* flags);

void saveall();
void storeLastEvent();
void updateZeroCrossingEps();
void updateParametersAndDiscreteVariables();

// --- Pre and backup copies: save into the copies, check (true when any
// value is not Equal to its copy) -----------------------------------------
void savePreHelperVariables();
bool checkPreHelperVariables();
void saveBackupHelperVariables();
bool checkBackupHelperVariables();
void savePreTriggerVariables();
bool checkPreTriggerVariables();
void savePreDiscreteVariables();
bool checkPreDiscreteVariables();
void saveBackupDiscreteVariables();
bool checkBackupDiscreteVariables();
void saveBackupTriggerVariables();
bool checkBackupTriggerVariables();
void savePreAllVariables();
bool checkPreAllVariables();
void saveBackupAllVariables();
bool checkBackupAllVariables();
void saveBackupStatesAndDerivatives();
bool checkBackupStatesAndDerivatives();
void saveBackupStatesDerivativesAndAlgebraics();
void restoreBackupStatesDerivativesAndAlgebraics();

// --- Called by generated model code ------------------------------------

// 1.0 when a sample instant of the clock (start, interval) fires now.
double sample(double start, double interval, long index);

// True when t is the time event of a sample instant (event iteration
// only); next := the instant after it.
bool triggersThisSample(double t, double start, double interval, double* next);

double pre(double& v);
double* preLhsRef(double& v);
bool edge(double& v);
bool change(double& v);
// An int variable has no pre value: it never counts as changed.
bool change(int& v);

double old(double* v);
double old2(double* v);
void save(double& v);
void binary(int n);

// Relations of the record's time against x, by event phase during events
// and on the last-event snapshot between them; the first argument is not
// used.
bool lessThanTime(double unused, double x);
bool greaterThanTime(double unused, double x);
bool greaterThanEqualTime(double unused, double x);
bool lessThanEqualTime(double unused, double x);
bool EqualTime(double unused, double x);

double MODELICAFLOOR(bool atEvent, double& x);
double MODELICACEIL(bool atEvent, double& x);

void deactivateTimeEvents();

// Mixed systems: f maps nIn inputs to nOut outputs.
typedef void (*mixed_system_function)(double* in, double* out);
bool unchangedRelation(double theta, mixed_system_function f, double* x0, double* x1, double* reference, int nOut,
                       int nIn);
double determineMixedSystemStepSize(mixed_system_function f, double* x0, double* x1, double* reference, int nOut,
                                    int nIn);
