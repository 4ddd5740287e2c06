// The run options record and the command-line helpers.
#pragma once

#include <string>
#include <vector>

struct SIM_OPTIONS {
    std::string method = "dassl";
    std::string initMethod = "newuoa";
    double start = 0.0;
    double stop = 1.0;
    double stepSize = 0.0;
    double outputSteps = 0.0;
    int automaticOutput = 0;
    double tolerance = 0.0;
    int CheckMinMax = 0;
    int StopAtSteadyState = 0;
    int SyncWithRealTime = 0;
    double maxStepSize = 0.0;
    double eventHystersisEps = 1e-10;
    double nonLinearSolverTolerance = 1e-12;
    int maxInternalSteps = 0;
    int ContinueSimulation = 0;
    double decimatecommunicationfactor = 1.0;
    std::string InputVariableDataFile;
};

// The tolerance of a run whose init file gives none.
constexpr double kDefaultTolerance = 1e-5;

// True when some argument, argv[0] included, is exactly "-" + name.
bool flagSet(const char* name, int argc, char** argv);

// A new copy (free() it) of the argument after the first "-" + name that
// has one; null when there is none.
char* getFlagValue(const char* name, int argc, char** argv);

// A new copy (free() it) of the text after "=" in the first "-name=value"
// argument; null when none matches or the argument holds no "=".
char* getOption(const char* name, int argc, char** argv);

// Splits text at any of the delimiter characters (see options.cpp).
std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters);
