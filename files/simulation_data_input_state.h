// The state of the input data module while and after a file is read, and
// the steps the two readers share. Internal to simulation_data_input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/interval_search.h"
#include "files/lookup_streams.h"
#include "files/matfile/matfile.h"
#include "platform/large_array.h"

namespace simulation_data_input {

// The time points or values of an input: a million points are 8 MB.
using DataPoints = std::vector<double, platform::LargeArrayAllocator<double>>;

// The active data file; empty when none is.
extern std::string dataInputFileName_;
// The open MAT data file and its header matrices while it is read.
extern std::unique_ptr<matfile::MATFile> inputDataFile_;
extern bool storedTransposed_;
extern std::unique_ptr<matfile::CharMatrix> AclassMatrix_;
extern std::unique_ptr<matfile::CharMatrix> nameMatrix_;
extern std::unique_ptr<matfile::Matrix<int>> dataInfoMatrix_;

// Per input variable: the number of data points (0: no data), the values,
// the time points (only for an input that owns its time vector), the input
// whose time vector it uses, whether an owned time vector falls (or is
// constant), whether it runs in one direction throughout (so that the
// cached search finds the plain search's point), the time of the latest
// time event at which it took the value after a jump, the search over the
// time vector it uses and where its coming lookups are expected.
extern std::vector<int> inputDataLength_;
extern std::vector<DataPoints> inputVariableData_;
extern std::vector<DataPoints> inputTimeData_;
extern std::vector<int> inputTimeDataIndex_;
extern std::vector<char> inputTimeDataReversed_;
extern std::vector<char> inputTimeDataSorted_;
extern std::vector<double> previousEventTime_;
extern std::vector<IntervalCache> inputTimeSearch_;
extern std::vector<LookupStreams> inputLookupStreams_;

// Per-input arrays for the current model, without data.
void initialize();
void readMatFile();
bool readHeaderMatrices();
void readTextFile();
// Repeated time points of owned time vectors become time events.
void registerEvents();
double interpolate(int input, double time);

// True when the file has not defined input before; else one error line,
// and the input keeps what its first definition gave it.
bool isFirstDefinition(int input);
// Input, defined for the first time, gets values over its own time points.
void setOwnedData(int input, DataPoints times, DataPoints values);
// Input, defined for the first time, gets values over the time points of
// owner (which has them).
void setSharedData(int input, int owner, DataPoints values);

}  // namespace simulation_data_input
