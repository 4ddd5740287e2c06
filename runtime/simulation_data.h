// The model data record shared by the runtime and the model unit, and the
// bit set that selects its groups for allocation and release.
#pragma once

#include <cstdint>
#include <ctime>

// Lays out the record that holds a model's live values, earlier copies of them, the group sizes,
// the names and the state of the run, together with the bits that stand for its groups. Code that
// works on a group takes a pointer and a count from here, so the two must agree: states and
// derivatives share nStates, and the algebraics and their copies share nAlgebraic.
typedef int32_t DATA_FLAGS;

// Each group has one bit of its own, so groups are combined with bitwise or: states and parameters
// together are 1 + 16 = 17. Bits 9 and 12 to 17 are not assigned.
constexpr DATA_FLAGS DATA_STATES = 1 << 0;
constexpr DATA_FLAGS DATA_STATE_DERIVATIVES = 1 << 1;
constexpr DATA_FLAGS DATA_HELP_VARS = 1 << 2;
constexpr DATA_FLAGS DATA_ALGEBRAICS = 1 << 3;
constexpr DATA_FLAGS DATA_PARAMETERS = 1 << 4;
constexpr DATA_FLAGS DATA_INITIAL_RESIDUALS = 1 << 5;
constexpr DATA_FLAGS DATA_INPUT_VARS = 1 << 6;
constexpr DATA_FLAGS DATA_OUTPUT_VARS = 1 << 7;
constexpr DATA_FLAGS DATA_INIT_FIXED = 1 << 8;
constexpr DATA_FLAGS DATA_BOUND_EQUATION = 1 << 10;
constexpr DATA_FLAGS DATA_SAMPLE_TIMES = 1 << 11;
constexpr DATA_FLAGS DATA_MODEL_NAME = 1 << 18;
constexpr DATA_FLAGS DATA_STATE_NAMES = 1 << 19;
constexpr DATA_FLAGS DATA_DERIVATIVE_NAMES = 1 << 20;
constexpr DATA_FLAGS DATA_ALGVARS_NAMES = 1 << 21;
constexpr DATA_FLAGS DATA_PARAM_NAMES = 1 << 22;
constexpr DATA_FLAGS DATA_INPUT_NAMES = 1 << 23;
constexpr DATA_FLAGS DATA_OUTPUT_NAMES = 1 << 24;
constexpr DATA_FLAGS DATA_STATE_COMMENTS = 1 << 25;  // also governs zeroCrossingEps
constexpr DATA_FLAGS DATA_DERIVATIVE_COMMENTS = 1 << 26;
constexpr DATA_FLAGS DATA_ALGVARS_COMMENTS = 1 << 27;
constexpr DATA_FLAGS DATA_PARAM_COMMENTS = 1 << 28;
constexpr DATA_FLAGS DATA_INPUT_COMMENTS = 1 << 29;
constexpr DATA_FLAGS DATA_OUTPUT_COMMENTS = 1 << 30;
// All bits are set in two's complement, so a test against any group bit succeeds.
constexpr DATA_FLAGS DATA_ALL = -1;

struct string_variables_s {
    char** algebraics;
    char** parameters;
};

// Arrays are allocated zero-filled with calloc and released with free, by
// the shared allocation and by the modules that own the other arrays.
struct sim_DATA {
    // The address of an element identifies its variable: preLhsRef and old find the index from the
    // distance to the array's start, so model code must pass references into these arrays and not
    // to copies.
    double* states;
    double* statesDerivatives;
    double* algebraics;
    double* parameters;
    double* inputVars;
    double* outputVars;
    double* helpVars;
    double* helpIfVars;
    double* initialResiduals;
    double* zeroCrossingEps;
    double* sampleTime;
    double* offsetTime;

    long* discreteStateIndexes;
    double* sensitivityParameterValues;
    long* sensitivityParameterIndexes;
    char* saFlags;

    // old reads the first set of these copies and old2 the second.
    double* oldStates;
    double* oldStates2;
    double* oldStatesDerivatives;
    double* oldStatesDerivatives2;
    double* oldAlgebraics;
    double* oldAlgebraics2;
    double oldTime;
    double oldTime2;
    double* cpStates;
    double* cpStatesDerivatives;
    double* cpAlgebraics;
    // The snapshot written by storeLastEvent; between events the time relations compare
    // lastEventTime instead of the current time.
    double* lastEventStates;
    double* lastEventStatesDerivatives;
    double* lastEventAlgebraics;
    double lastEventTime;

    double** sensitivities;
    char* initFixed;
    char* boundEquation;
    char* protectedFlags;
    const double* maxValues;
    const double* minValues;
    const double* nominalValues;

    long inInitialization;
    long inInitializeCall;
    long stopTimeReached;
    long zeroCrossingEpsMode;
    // Must be 1 for edge and change to answer true.
    long discreteCall;
    // 1 during the rounds of EventIteration, 2 in its closing evaluation and 0 after it; the time
    // relations choose their comparison by it.
    long eventIterationPhase;

    long nStates;
    long nAlgebraic;
    long nParameters;
    long upperBandwidth;
    long lowerBandwidth;
    long nDiscreteStates;
    long nSamples;
    long nInputVars;
    long nOutputVars;
    long nZeroCrossing;
    long nInitialResiduals;
    long nHelpVars;
    long nHelpIfVars;
    long nSensitivityParameters;

    string_variables_s stringVariables;
    long nStringAlgebraics;
    long nStringParameters;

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

    double time;
    double lastOutputTime;
    long emitNow;
    long numberOfFunctionEvaluations;
    long numberOfEvents;
    long numberOfStepEvents;
    std::time_t wallClockStart;
    std::time_t wallClockEnd;
    double maxStepSizeTaken;
    double minStepSizeTaken;
    long startTick;
};
