// Definitions of the process-wide run globals.
#include "runtime/run_globals.h"

// Gives the state shared by the whole run its single storage and its start values: null pointers,
// cleared flags and zero times, which hold until other code sets them.
sim_DATA* globalData = nullptr;
SIM_OPTIONS* globalSimOptions = nullptr;
std::atomic<int> noMessages{0};
int reachedEvent = 0;
int reachedTimeEvent = 0;
double nextTimeEvent = 0.0;
double timeAtEvent = 0.0;
int acceptedStep = 0;
std::atomic<int> userTermination{0};
int hasMessageConnection = 0;
int recalculateParamLU = 0;
int numpoints = 0;
int inTornSystem = 0;
int inMixedSystem = 0;
int modelTermination = 0;
int stepEventRequested = 0;
int reachedStepEvent = 0;
char* resultFileName = nullptr;

void setGlobalData(sim_DATA* data) { globalData = data; }
