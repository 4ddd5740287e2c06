// Result recording over the result-file writer. The stored variables are
// chosen once per run (group bits and the protected rule) into index
// lists, so that counting, registration and every row follow one rule.
// Rows wait in memory and reach the file in batches, one write each.
#include "files/simulation_result.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/common_base_exceptions.h"
#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"
#include "runtime/stop_request.h"

CorvaneFileWriter* mFile = nullptr;

namespace {

int n_states = 0;
int n_derivatives = 0;
int n_algvars = 0;
int n_param = 0;
int n_sensitivities = 0;
int totalNumberOfVars = 0;

// Record indices of the stored variables of each group, in model order.
std::vector<long> storedStates;
std::vector<long> storedDerivatives;
std::vector<long> storedAlgebraics;
std::vector<long> storedParameters;
// States that get a sensitivity column for every sensitivity parameter.
std::vector<long> sensitivityStates;
long sensitivityParameterCount = 0;

std::unique_ptr<double[]> writeBuffer;

// A batch is written when it holds this many bytes, when a new row finds
// the oldest waiting row (or, in an empty batch, the previous row) older
// than kResultRowMaxWaitMilliseconds, at every event row, and before a
// stop, a pause and the end of the run.
constexpr size_t kRowBatchBytes = 64 * 1024;
size_t rowBatchBytes = kRowBatchBytes;
size_t rowsWaiting = 0;
uint64_t oldestWaitingRowTick = 0;
uint64_t previousRowTick = 0;
// After a failed write nothing more is written; the run ends at its next row.
bool rowWriteFailed = false;

const char* const SIMULATION_LOG_NAMES[] = {"$SimulationLog.realTime", "$SimulationLog.nEvents",
                                            "$SimulationLog.nFEval"};
const char* const SIMULATION_LOG_DESCRIPTIONS[] = {"Real time.", "Accumulated number of events.",
                                                   "Accumulated number of RHS evaluations."};
constexpr int SIMULATION_LOG_COUNT = 3;
constexpr int DATA_MATRIX_TIME = 0;
constexpr int DATA_MATRIX_CONSTANTS = 1;
constexpr int DATA_MATRIX_DYNAMIC = 2;

bool storesProtected() { return (globalSaveFlags & StoreProtected) != 0; }

// protectedFlags holds one byte per variable: states, derivatives,
// algebraics, parameters. A record without it protects nothing.
bool storable(long protectedIndex) {
    const char* flags = globalData->protectedFlags;
    return storesProtected() || flags == nullptr || flags[protectedIndex] == 0;
}

std::vector<long> selectGroup(int groupBit, long count, long protectedOffset) {
    std::vector<long> selected;
    if ((globalSaveFlags & groupBit) == 0) return selected;
    for (long i = 0; i < count; ++i)
        if (storable(protectedOffset + i)) selected.push_back(i);
    return selected;
}

void selectStoredVariables() {
    const long nx = globalData->nStates;
    const long ny = globalData->nAlgebraic;
    storedStates = selectGroup(StoreStates, nx, 0);
    storedDerivatives = selectGroup(StoreDerivatives, nx, nx);
    storedAlgebraics = selectGroup(StoreAlgebraics, ny, 2 * nx);
    storedParameters = selectGroup(StoreParameters, globalData->nParameters, 2 * nx + ny);
    // Sensitivities follow the protected rule of their state, whether or
    // not the states themselves are stored.
    sensitivityStates.clear();
    for (long i = 0; i < nx; ++i)
        if (storable(i)) sensitivityStates.push_back(i);
    sensitivityParameterCount = globalData->nSensitivityParameters > 0 ? globalData->nSensitivityParameters : 0;

    n_states = static_cast<int>(storedStates.size());
    n_derivatives = static_cast<int>(storedDerivatives.size());
    n_algvars = static_cast<int>(storedAlgebraics.size());
    n_param = static_cast<int>(storedParameters.size());
    n_sensitivities = static_cast<int>(sensitivityParameterCount * static_cast<long>(sensitivityStates.size()));
    totalNumberOfVars = 1 + n_states + n_derivatives + n_algvars + n_param + n_sensitivities;
    if (globalSaveFlags & StoreSimulationLog) totalNumberOfVars += SIMULATION_LOG_COUNT;
}

const char* textAt(const char** table, long index) {
    if (table == nullptr || table[index] == nullptr) return "";
    return table[index];
}

void registerGroup(CorvaneFileWriter& writer, const std::vector<long>& indices, const char** names,
                   const char** comments) {
    for (long i : indices) writer.addVariable(textAt(names, i), textAt(comments, i));
}

// A writer is closed before it is deleted; errors here were reported or
// are beside the point.
void discardWriter() {
    if (mFile == nullptr) return;
    try {
        mFile->close();
    } catch (const Exception&) {
    }
    delete mFile;
    mFile = nullptr;
}

// Appends the selected values (indices ascending) to the row; a group
// stored whole is one copy.
int32_t appendSelected(double* row, int32_t filled, const std::vector<long>& selected, const double* values) {
    const long count = static_cast<long>(selected.size());
    if (count > 0 && selected.back() == count - 1) {
        std::copy(values, values + count, row + filled);
        return filled + static_cast<int32_t>(count);
    }
    for (long i : selected) row[filled++] = values[i];
    return filled;
}

// The two-deep history: older <- old <- current.
void shiftHistory(const double* current, double* old, double* older, long count) {
    if (count <= 0) return;
    std::copy(old, old + count, older);
    std::copy(current, current + count, old);
}

// The system's reason of a failed write, naming the file, after the
// failure's own text.
void reportWriteReason(const Exception& e) {
    const auto* fileError = dynamic_cast<const matfile::MATFileError*>(&e);
    if (fileError != nullptr && !fileError->reason().empty())
        sim_error() << "Could not write the result file " << resultFileName << ": " << fileError->reason()
                    << std::endl;
}

// A row could not be written: the failure's text, its reason, and no
// further writes.
void recordWriteFailure(const Exception& e) {
    std::cerr << e.what() << std::endl;
    reportWriteReason(e);
    rowWriteFailed = true;
}

void writeWaitingRows() {
    if (rowsWaiting == 0) return;
    rowsWaiting = 0;
    mFile->flushDynamicVars();
}

// Called with the row just added to the batch.
bool batchIsDue(size_t rowBytes) {
    const uint64_t now = platform::coarseTickMilliseconds();
    const uint64_t waitingSince = rowsWaiting == 1 ? previousRowTick : oldestWaitingRowTick;
    if (rowsWaiting == 1) oldestWaitingRowTick = now;
    previousRowTick = now;
    return rowsWaiting * rowBytes >= rowBatchBytes || now - waitingSince >= kResultRowMaxWaitMilliseconds;
}

double realTimeColumn() {
    // The steady-state modes write a row without a pacing clock.
    return globalRTData.startClock != nullptr ? getRealTimeClock() : 0.0;
}

}  // namespace

void setResultRowBatchBytes(size_t bytes) { rowBatchBytes = bytes; }

int flushResultRows() {
    if (mFile == nullptr || rowWriteFailed) return 0;
    try {
        writeWaitingRows();
    } catch (const Exception& e) {
        recordWriteFailure(e);
        return 1;
    }
    return 0;
}

int initializeResult(long, long, long, long) {
    // A writer left by a run that never reached its end: its rows reach the
    // file before the file is read again.
    flushResultRows();
    discardWriter();
    writeBuffer.reset();
    rowsWaiting = 0;
    rowWriteFailed = false;
    previousRowTick = platform::coarseTickMilliseconds();
    if (resultFileName == nullptr) return 0;
    if (globalData != nullptr) selectStoredVariables();
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_NONE) << "Initializing result file" << std::endl;
    try {
        mFile = initialize_matlab_file(resultFileName);
        if (mFile == nullptr) {
            sim_error() << "Failed to initialize result file." << std::endl;
            return 1;
        }
        // The batches are this file's business: the writer keeps every
        // column until it is told to write.
        mFile->setBatchBytes(SIZE_MAX);
        matfile::Matrix<double>& constants = *mFile->getConstantsMatrix();
        constants(0, 0) = globalData->time;
        constants(1, 0) = globalData->time;
        for (size_t k = 0; k < storedParameters.size(); ++k) {
            const double value = globalData->parameters[storedParameters[k]];
            constants(0, static_cast<int32_t>(k + 1)) = value;
            constants(1, static_cast<int32_t>(k + 1)) = value;
        }
        mFile->beginWriteDynamicVars();
    } catch (const Exception& e) {
        std::cerr << e.what() << std::endl;
        reportWriteReason(e);
        discardWriter();
        return 1;
    }
    return 0;
}

CorvaneFileWriter* initialize_matlab_file(const char* fileName) {
    std::unique_ptr<CorvaneFileWriter> writer(new CorvaneFileWriter(fileName != nullptr ? fileName : ""));
    if (globalData == nullptr) {
        sim_error() << "No globalData initialized" << std::endl;
        return nullptr;
    }
    try {
        const bool continuing = globalSimOptions != nullptr && globalSimOptions->ContinueSimulation != 0;
        writer->open(globalData->modelName != nullptr ? globalData->modelName : "", totalNumberOfVars, n_param,
                     continuing ? matfile::MATFile::OPEN_UPDATE : matfile::MATFile::OPEN_CREATE);

        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Writing variable states to matrix " << n_states << std::endl;
        registerGroup(*writer, storedStates, globalData->stateNames, globalData->stateComments);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Writing variable derivatives to matrix " << n_derivatives << std::endl;
        registerGroup(*writer, storedDerivatives, globalData->derivativeNames, globalData->derivativeComments);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Writing variable algvars to matrix " << n_algvars << std::endl;
        registerGroup(*writer, storedAlgebraics, globalData->algvarsNames, globalData->algvarsComments);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Writing variable sensitivity to matrix " << n_sensitivities << std::endl;
        for (long p = 0; p < sensitivityParameterCount; ++p) {
            const std::string parameter = textAt(globalData->paramNames, globalData->sensitivityParameterIndexes[p]);
            for (long i : sensitivityStates)
                writer->addVariable(std::string(textAt(globalData->stateNames, i)) + ".sens(" + parameter + ")", "");
        }
        if (globalSaveFlags & StoreSimulationLog)
            writer->addVariables(SIMULATION_LOG_NAMES, SIMULATION_LOG_DESCRIPTIONS, SIMULATION_LOG_COUNT);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Writing variable param to matrix " << n_param << std::endl;
        registerGroup(*writer, storedParameters, globalData->paramNames, globalData->paramComments);

        SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Getting info matrix" << std::endl;
        matfile::Matrix<int>& dataInfo = *writer->getDataInfoMatrix();
        const int dynamicCount = totalNumberOfVars - n_param;
        for (int j = 0; j < totalNumberOfVars; ++j) {
            const bool parameter = j >= dynamicCount;
            dataInfo(j, 0) = j == 0 ? DATA_MATRIX_TIME : parameter ? DATA_MATRIX_CONSTANTS : DATA_MATRIX_DYNAMIC;
            dataInfo(j, 1) = j == 0 ? 1 : parameter ? j - dynamicCount + 2 : j + 1;
            dataInfo(j, 2) = 0;
            dataInfo(j, 3) = -1;
        }
    } catch (const Exception& e) {
        std::cerr << e.what() << std::endl;
        try {
            writer->close();
        } catch (const Exception&) {
        }
        return nullptr;
    }
    return writer.release();
}

int add_result_row_to_matlab() {
    if (resultFileName == nullptr || mFile == nullptr) return 0;
    if (rowWriteFailed) return 1;
    if (!writeBuffer) writeBuffer.reset(new double[static_cast<size_t>(totalNumberOfVars - n_param)]);
    double* row = writeBuffer.get();
    int32_t filled = 0;
    row[filled++] = globalData->time;
    filled = appendSelected(row, filled, storedStates, globalData->states);
    filled = appendSelected(row, filled, storedDerivatives, globalData->statesDerivatives);
    filled = appendSelected(row, filled, storedAlgebraics, globalData->algebraics);
    for (long p = 0; p < sensitivityParameterCount; ++p)
        for (long i : sensitivityStates) row[filled++] = globalData->sensitivities[p][i];
    if (globalSaveFlags & StoreSimulationLog) {
        row[filled++] = realTimeColumn();
        row[filled++] = static_cast<double>(globalData->numberOfEvents);
        row[filled++] = static_cast<double>(globalData->numberOfFunctionEvaluations);
    }
    try {
        mFile->partialWriteDynamicVars(row, 0, filled);
        rowsWaiting += 1;
        if (batchIsDue(static_cast<size_t>(filled) * sizeof(double))) writeWaitingRows();
    } catch (const Exception& e) {
        recordWriteFailure(e);
        return 1;
    }
    return 0;
}

int emit() {
    const double modelTime = globalData->time;
    if (reachedEvent) globalData->time = timeAtEvent;
    storeExtrapolationData();
    const bool storeRow = !(reachedEvent && (globalSaveFlags & StoreEventPoints) == 0);
    // Event rows reach the file at once.
    if ((storeRow && add_result_row_to_matlab() != 0) || (reachedEvent && flushResultRows() != 0) || rowWriteFailed)
        throw TerminateSimulationException(globalData->time, "Internal error writing to result file", 1);
    if (hasMessageConnection) runHooks.handleMessages();
    if (takeStopRequest()) {
        if (flushResultRows() != 0)
            throw TerminateSimulationException(globalData->time, "Internal error writing to result file", 1);
        endRunOnStop();
    }
    if (reachedEvent) globalData->time = modelTime;
    return 0;
}

int deinitializeResult() {
    SIM_DEBUG(LOG_DEBUG, SUBSYS_NONE) << "Closing result file." << std::endl;
    if (resultFileName == nullptr) return 0;
    writeBuffer.reset();
    if (mFile == nullptr) return 0;
    int result = 0;
    // The stop values are written even when the last rows could not be.
    try {
        if (!rowWriteFailed) writeWaitingRows();
    } catch (const Exception& e) {
        sim_error() << "While closing result file: " << e.what() << std::endl;
        reportWriteReason(e);
        result = 1;
    }
    // A file that another process changed is not written again.
    if (!mFile->holdsFile()) {
        rowsWaiting = 0;
        discardWriter();
        return 1;
    }
    try {
        matfile::Matrix<double>& constants = *mFile->getConstantsMatrix();
        constants(1, 0) = globalData->time;
        for (size_t k = 0; k < storedParameters.size(); ++k) {
            const double value = globalData->parameters[storedParameters[k]];
            constants(0, static_cast<int32_t>(k + 1)) = value;
            constants(1, static_cast<int32_t>(k + 1)) = value;
        }
        mFile->endWriteDynamicVars();
        mFile->close();
    } catch (const Exception& e) {
        sim_error() << "While closing result file: " << e.what() << std::endl;
        reportWriteReason(e);
        result = 1;
    }
    rowsWaiting = 0;
    discardWriter();
    return result;
}

void storeExtrapolationData() {
    sim_DATA* data = globalData;
    if (data->time == data->oldTime) return;
    shiftHistory(data->states, data->oldStates, data->oldStates2, data->nStates);
    shiftHistory(data->statesDerivatives, data->oldStatesDerivatives, data->oldStatesDerivatives2, data->nStates);
    shiftHistory(data->algebraics, data->oldAlgebraics, data->oldAlgebraics2, data->nAlgebraic);
    data->oldTime2 = data->oldTime;
    data->oldTime = data->time;
}
