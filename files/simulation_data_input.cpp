// The input data module: which file is active, the per-input data, the
// queries of model code and the value of an input at a time.
#include "files/simulation_data_input.h"

#include <algorithm>
#include <iostream>

#include "files/simulation_data_input_state.h"
#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/time_event_queue.h"

namespace simulation_data_input {

// Empty while no data file is active. The two data queries at the end of the file test this name
// first, so clearing it is enough to make them report no data.
std::string dataInputFileName_;
std::unique_ptr<matfile::MATFile> inputDataFile_;
bool storedTransposed_ = false;
std::unique_ptr<matfile::CharMatrix> AclassMatrix_;
std::unique_ptr<matfile::CharMatrix> nameMatrix_;
std::unique_ptr<matfile::Matrix<int>> dataInfoMatrix_;

std::vector<int> inputDataLength_;
std::vector<DataPoints> inputVariableData_;
std::vector<DataPoints> inputTimeData_;
// For each input, the index of the input that owns its time points; -1 until the input is defined.
// Times and their reversed and sorted flags must be looked up through this index. After
// setOwnedData(2, ...) and setSharedData(5, 2, ...), entries 2 and 5 both hold 2.
std::vector<int> inputTimeDataIndex_;
std::vector<char> inputTimeDataReversed_;
std::vector<char> inputTimeDataSorted_;
// Kept per input, not per owner of the times: the time of the last jump whose later value this
// input has taken.
std::vector<double> previousEventTime_;
std::vector<IntervalCache> inputTimeSearch_;
std::vector<LookupStreams> inputLookupStreams_;

namespace {

constexpr double kNoEventYet = -9999.0;

size_t inputCount() { return globalData != nullptr ? static_cast<size_t>(globalData->nInputVars) : 0; }

// Tests the vector's own size, so a query made before initialize has run finds no data instead of
// reading past the end.
bool hasData(int input) {
    return input >= 0 && static_cast<size_t>(input) < inputDataLength_.size() && inputDataLength_[input] > 0;
}

// The text must be longer than the suffix, so a file named just ".mat" does not match.
bool endsWith(const std::string& text, const char* suffix) {
    const std::string end(suffix);
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// At a repeated time point: the value after the jump from the first
// discrete evaluation of the time event at it on, and also after the event
// (an integrator that evaluates the next step's start again must see the
// value the run goes on with); before it otherwise.
bool jumpValue(int input, double time, int before, int after, double& value) {
    const DataPoints& values = inputVariableData_[input];
    // On false the caller goes on with its ordinary lookup.
    if (!reachedTimeEvent && !Equal(previousEventTime_[input], time)) return false;
    // With values 5 and 8 both at time 1, event evaluations give 5 until a discrete call stores
    // time 1 here. From then on time 1 gives 8, even after reachedTimeEvent has dropped.
    if (reachedTimeEvent && globalData->discreteCall) previousEventTime_[input] = time;
    value = Equal(previousEventTime_[input], time) ? values[after] : values[before];
    return true;
}

// The first point not before t.
int firstPointNotBefore(int input, double t, const DataPoints& times, int n) {
    const auto time = [&](int k) { return times[k]; };
    // Unsorted times rule out the cached search, which relies on order. The flag belongs to the
    // owner of the times.
    if (!inputTimeDataSorted_[inputTimeDataIndex_[input]])
        return firstNotBeforeFromStart(0, n, [&](int k) { return lessThan(times[k], t); });
    // What interpolation at point k reads: times k - 1 to k + 1 and values
    // k - 1 and k. The values lie in an array of their own, so a far move
    // fetches both at once, and the points of the coming lookups are
    // fetched ahead: in a large file each new point is a cache miss.
    const double* values = inputVariableData_[input].data();
    const auto fetch = [&times, values, n](long k) {
        // At the ends a neighbour is missing; returning keeps the addresses below inside both
        // arrays.
        if (k < 1 || k + 1 >= n) return;
        __builtin_prefetch(times.data() + k - 1);
        __builtin_prefetch(times.data() + k + 1);
        __builtin_prefetch(values + k - 1);
        __builtin_prefetch(values + k);
    };
    LookupStreams& streams = inputLookupStreams_[input];
    // The expectation is taken before this lookup, and its result is reported afterwards for the
    // coming ones. A result of n means that every point lies before t.
    const int k = firstTimeNotBefore(inputTimeSearch_[input], n, t, time, fetch, streams.expected());
    streams.found(k, fetch);
    return k;
}

// Falling points: the last one (from n - 1 down) not after t, -1 when
// there is none.
int lastPointNotAfter(int input, double t, const DataPoints& times, int n) {
    // Counted from the end, the points rise.
    const auto time = [&](int j) { return times[n - 1 - j]; };
    const auto before = [](double point, double x) { return greaterThan(x, point); };
    if (!inputTimeDataSorted_[inputTimeDataIndex_[input]])
        return n - 1 - firstNotBeforeFromStart(0, n, [&](int j) { return before(time(j), t); });
    // For times 3, 2, 1 and t = 1.5 the search counts from the end, stops at j = 1 (time 2) and
    // gives index 1. If no point qualifies it returns n, which becomes -1 here.
    return n - 1 - inputTimeSearch_[input].firstNotBefore(0, n, t, time, before);
}

double interpolateRising(int input, double t, const DataPoints& times, int n) {
    const DataPoints& v = inputVariableData_[input];
    int k = firstPointNotBefore(input, t, times, n);
    const bool afterLast = k == n;
    // Moves k back inside the array. If the last two times coincide it lands on the first of them,
    // so the jump test below still covers a jump at the end of the data.
    if (afterLast) k = times[n - 2] == times[n - 1] ? n - 2 : n - 1;
    double value;
    // The two points are compared exactly, as in registerEvents, so a jump found here also has a
    // time event. Only t is compared with Equal.
    if (k + 1 < n && times[k + 1] == times[k] && Equal(times[k], t) && jumpValue(input, t, k, k + 1, value))
        return value;
    if (afterLast) return v[n - 1];
    if (k == 0) return v[0];
    // Point k - 1 lies before t and point k does not, so the two times differ and the divisor is
    // not zero. Times 0 and 2 with values 10 and 20 give 12.5 at t = 0.5.
    return v[k - 1] + (v[k] - v[k - 1]) * (t - times[k - 1]) / (times[k] - times[k - 1]);
}

// Points in falling order: the same, mirrored.
double interpolateReversed(int input, double t, const DataPoints& times, int n) {
    const DataPoints& v = inputVariableData_[input];
    int k = lastPointNotAfter(input, t, times, n);
    if (k < 0) return v[0];
    const bool atOrBeforeEarliest = k == n - 1;
    if (atOrBeforeEarliest && times[n - 2] == times[n - 1]) k = n - 2;
    double value;
    // Time runs towards lower indices here, so the value after the jump stands at k - 1.
    if (k >= 1 && times[k - 1] == times[k] && Equal(times[k], t) && jumpValue(input, t, k, k - 1, value))
        return value;
    if (atOrBeforeEarliest) return v[k];
    // Times 3, 2, 1 with values 30, 20, 10 at t = 1.5 give k = 1 and 10 + 10 * 0.5 / 1 = 15.
    return v[k + 1] + (v[k] - v[k + 1]) * (t - times[k + 1]) / (times[k] - times[k + 1]);
}

}  // namespace

// Sizes every per-input vector alike and drops old search positions, which would refer to earlier
// times. Without model data all vectors become empty.
void initialize() {
    const size_t n = inputCount();
    inputDataLength_.assign(n, 0);
    inputVariableData_.assign(n, {});
    inputTimeData_.assign(n, {});
    inputTimeDataIndex_.assign(n, -1);
    inputTimeDataReversed_.assign(n, 0);
    inputTimeDataSorted_.assign(n, 0);
    previousEventTime_.assign(n, kNoEventYet);
    inputTimeSearch_.assign(n, IntervalCache());
    inputLookupStreams_.assign(n, LookupStreams());
}

// Has to be asked before setOwnedData or setSharedData, since both set the index tested here.
bool isFirstDefinition(int input) {
    if (inputTimeDataIndex_[input] < 0) return true;
    sim_error() << "Input variable " << globalData->inputNames[input] << " is defined more than once in file "
                << dataInputFileName_ << ". Only its first definition is used." << std::endl;
    return false;
}

void setOwnedData(int input, DataPoints times, DataPoints values) {
    // Only the end points decide the direction, and they must be read before times is moved away
    // below.
    inputTimeDataReversed_[input] = !times.empty() && !(times.back() > times.front()) ? 1 : 0;
    inputTimeDataSorted_[input] = inputTimeDataReversed_[input]
                                      ? std::is_sorted(times.rbegin(), times.rend())
                                      : std::is_sorted(times.begin(), times.end());
    inputTimeData_[input] = std::move(times);
    inputDataLength_[input] = static_cast<int>(values.size());
    inputVariableData_[input] = std::move(values);
    inputTimeDataIndex_[input] = input;
}

// The owner must have been stored with setOwnedData. This input's own time vector stays empty,
// while its search cache remains separate.
void setSharedData(int input, int owner, DataPoints values) {
    inputDataLength_[input] = static_cast<int>(values.size());
    inputVariableData_[input] = std::move(values);
    inputTimeDataIndex_[input] = owner;
}

void registerEvents() {
    for (size_t i = 0; i < inputTimeData_.size(); ++i) {
        // Skips inputs that borrow their times, so a shared time vector registers its events once.
        if (inputTimeDataIndex_[i] != static_cast<int>(i) || inputDataLength_[i] == 0) continue;
        const DataPoints& times = inputTimeData_[i];
        for (size_t j = 1; j < times.size(); ++j)
            if (times[j] == times[j - 1]) AddTimeEvent(times[j]);
    }
}

double interpolate(int input, double time) {
    const DataPoints& values = inputVariableData_[input];
    const DataPoints& times = inputTimeData_[inputTimeDataIndex_[input]];
    // Times and values may differ in length; the smaller count keeps both within bounds.
    const int n = static_cast<int>(std::min(values.size(), times.size()));
    if (n == 0) return 0.0;
    // A single point is a constant. The functions below read times[n - 2] and need at least two
    // points.
    if (n == 1) return values[0];
    if (inputTimeDataReversed_[inputTimeDataIndex_[input]]) return interpolateReversed(input, time, times, n);
    return interpolateRising(input, time, times, n);
}

}  // namespace simulation_data_input

using namespace simulation_data_input;

void readDataInputFile(SIM_OPTIONS* options) {
    // Data of an earlier reading never outlive it.
    dataInputFileName_.clear();
    initialize();
    const std::string& name = options->InputVariableDataFile;
    if (name.empty()) return;
    if (!endsWith(name, ".mat") && !endsWith(name, ".txt")) {
        sim_error() << "Unsupported file extension of simulation data input file.\nSupported extensions are: .mat "
                       "and txt. Specified file name is: "
                    << name << std::endl;
        return;
    }
    // Set only after the extension is accepted, and before reading, because the
    // duplicate-definition message quotes it.
    dataInputFileName_ = name;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_NONE) << "Reading input variable from file: " << name << std::endl;
    if (endsWith(name, ".mat"))
        readMatFile();
    else
        readTextFile();
    // Runs after the reader, when the owners of the time vectors are known.
    registerEvents();
}

bool existsDataInputForInputVariable(int inputIndex) {
    return !dataInputFileName_.empty() && inputIndex >= 0 && static_cast<size_t>(inputIndex) < inputCount() &&
           hasData(inputIndex);
}

// Unlike existsDataInputForInputVariable, a bad index or missing data is reported as an error
// here, and the result is 0.0.
double getDataInputForInputVariable(int inputIndex, double time) {
    if (inputIndex < 0 || static_cast<size_t>(inputIndex) >= inputCount()) {
        sim_error() << "Index out of bounds in getDataInputForInputVariable()." << std::endl;
        return 0.0;
    }
    if (dataInputFileName_.empty() || !hasData(inputIndex)) {
        sim_error() << "No value available for variable with specified index in get_input_variable_value()."
                    << std::endl;
        return 0.0;
    }
    return interpolate(inputIndex, time);
}

// The first match wins; -1 means no match or no model data, and getDataInputForInputVariable
// refuses that index.
int getIndexOfInputVariable(const std::string& name) {
    const sim_DATA* data = globalData;
    if (data == nullptr || data->inputNames == nullptr) return -1;
    const bool vectorPrefix = !name.empty() && name.back() == '[';
    const std::string prefix = vectorPrefix ? name.substr(0, name.size() - 1) : name;
    for (long i = 0; i < data->nInputVars; ++i) {
        // A null name counts as empty, since a std::string must not be built from a null pointer.
        const std::string input = data->inputNames[i] != nullptr ? data->inputNames[i] : "";
        if (!vectorPrefix && input == name) return static_cast<int>(i);
        if (vectorPrefix && input.size() > name.size() && input.compare(0, prefix.size(), prefix) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
