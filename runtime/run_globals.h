// The process-wide run globals, each defined once in run_globals.cpp.
#pragma once

#include <atomic>

#include "runtime/options.h"
#include "runtime/simulation_data.h"

extern sim_DATA* globalData;
extern SIM_OPTIONS* globalSimOptions;
extern std::atomic<int> noMessages;  // read by the log streams of every thread
extern int reachedEvent;
extern int reachedTimeEvent;
extern double nextTimeEvent;
extern double timeAtEvent;
extern int acceptedStep;
extern std::atomic<int> userTermination;
extern int hasMessageConnection;
extern int recalculateParamLU;
extern int numpoints;
extern int inTornSystem;
extern int inMixedSystem;
extern int modelTermination;
extern int stepEventRequested;
extern int reachedStepEvent;

// The value of the flag "r"; null when no result file is wanted.
extern char* resultFileName;

void setGlobalData(sim_DATA* data);
