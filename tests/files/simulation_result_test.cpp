// Result recording on model unit A's record: the stored groups and their
// order, the protected rule, event rows, stop requests, continuation, and
// files left by a writer that was killed or ran out of space.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/simulation_result.h"
#include "models/velmo4/velmo4_layout.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/run_hooks.h"
#include "runtime/sim_assert.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"
#include "runtime/simulation_signals.h"
#include "tests/fixtures/independent_reader.h"

using matfile::MATFile;

namespace {

// Records short runs from a hand-filled record and checks the result file by reading it back.
// setTime puts values into globalData that follow from index and time, initializeResult writes the
// head of the file, emit adds a row and deinitializeResult closes it; load then turns the file
// into names, places and matrices to compare with. The writer works on process-wide state, such as
// the record, the save flags, the file name and the event and stop flags, so the fixture sets it
// up before each test. Runs that must be killed, aborted or starved of space happen in a child
// process.
constexpr long NX = velmo4::NX;
constexpr long NY = velmo4::NY;
constexpr long NP = velmo4::NP;

// A result file read back the way a reader of the layout reads it.
struct LoadedResult {
    std::vector<std::string> names, descriptions;
    // Where a variable is found: the matrix (1 or 2, and 0 for the time), then its column counted
    // from 1. The tests expect 0 and -1 in the last two places.
    std::vector<std::array<int, 4>> dataInfo;
    std::unique_ptr<matfile::Matrix<double>> data1;  // 2 x (parameters + 1)
    std::unique_ptr<matfile::Matrix<double>> data2;  // rows x dynamic variables

    int index(const std::string& name) const {
        for (size_t j = 0; j < names.size(); ++j)
            if (names[j] == name) return static_cast<int>(j);
        ADD_FAILURE() << "no variable " << name;
        return 0;
    }
    int rowCount() const { return data2->rows(); }
    // The value of a variable in row i; parameters answer their start (i = 0)
    // or stop (i = 1) value.
    double value(const std::string& name, int i) const {
        const std::array<int, 4>& info = dataInfo[static_cast<size_t>(index(name))];
        // Columns are counted from 1 in the file and from 0 in the matrix. The time has 0 as its
        // matrix number and so falls through to data_2, where it is column 1.
        if (info[0] == 1) return (*data1)(i, info[1] - 1);
        return (*data2)(i, info[1] - 1);
    }
};

LoadedResult load(const std::string& path) {
    LoadedResult result;
    MATFile file(path);
    file.open(MATFile::OPEN_READ);
    EXPECT_TRUE(file.goToMatrix("name"));
    // The argument true asks for the transpose, which gives one name per row here; the caller owns
    // what is returned, hence the unique_ptr.
    std::unique_ptr<matfile::CharMatrix> names(file.getCurrentMatrixAsChar(true));
    EXPECT_TRUE(file.goToMatrix("description"));
    std::unique_ptr<matfile::CharMatrix> descriptions(file.getCurrentMatrixAsChar(true));
    for (int32_t j = 0; j < names->rows(); ++j) {
        result.names.push_back(names->getRowAsString(j));
        result.descriptions.push_back(descriptions->getRowAsString(j));
    }
    EXPECT_TRUE(file.goToMatrix("dataInfo"));
    std::unique_ptr<matfile::Matrix<int>> info(file.getCurrentMatrix<int>(true));
    for (int32_t j = 0; j < info->rows(); ++j)
        result.dataInfo.push_back({(*info)(j, 0), (*info)(j, 1), (*info)(j, 2), (*info)(j, 3)});
    EXPECT_TRUE(file.goToMatrix("data_1"));
    result.data1.reset(file.getCurrentMatrix<double>(true));
    EXPECT_TRUE(file.goToMatrix("data_2"));
    // In the file data_2 has a row per variable and a column per emitted row; transposed, a run of
    // three rows reads as 3 x 20.
    result.data2.reset(file.getCurrentMatrix<double>(true));
    file.close();
    return result;
}

// Values as functions of the time, so that every row can be recomputed.
double stateValue(long i, double t) { return 100.0 * (i + 1) + t; }
double derivativeValue(long i, double t) { return 200.0 * (i + 1) + t; }
double algebraicValue(long i, double t) { return 300.0 * (i + 1) + t; }
// Parameters take no time, since the file keeps them outside the rows. Parameter 3 is 1003, the
// old value quoted when a continuation is refused.
double parameterValue(long k) { return 1000.0 + k; }

class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "recordingXXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
        file = dir + "/Velmo4_res.mat";
        globalSimOptions = new SIM_OPTIONS();
        globalData = initializeDataStruc(DATA_ALL);
        // One flag for each of 3 states, 3 derivatives, 13 algebraics and 19 parameters, 38 in
        // all. calloc leaves nothing protected and matches the free in TearDown.
        globalData->protectedFlags = static_cast<char*>(std::calloc(2 * NX + NY + NP, 1));
        // The seven lowest bits, that is every store bit but the one for the simulation log.
        globalSaveFlags = 127;
        // The flags below outlive a test, and a stop request left standing would end the next run
        // at its first row.
        userTermination = 0;
        consoleInterruptReceived = 0;
        reachedEvent = 0;
        hasMessageConnection = 0;
        useResultFile(file);
        for (long k = 0; k < NP; ++k) globalData->parameters[k] = parameterValue(k);
        setTime(0.0);
        ASSERT_EQ(initializeRealTimeClock(globalSimOptions), 0);
    }

    void TearDown() override {
        // Closing comes first, because it writes the stop time and the final parameters from
        // globalData, which is released below.
        deinitializeResult();
        deInitializeRealTimeClock();
        useResultFile("");
        sim_DATA* data = globalData;
        deInitializeDataStruc(data, DATA_ALL);
        // deInitializeDataStruc leaves these arrays to its caller. The record is still needed to
        // reach them, so it is deleted only after the loop.
        for (void* stays : {static_cast<void*>(data->helpVars), static_cast<void*>(data->helpIfVars),
                            static_cast<void*>(data->sampleTime), static_cast<void*>(data->offsetTime),
                            static_cast<void*>(data->discreteStateIndexes), static_cast<void*>(data->protectedFlags)})
            std::free(stays);
        delete data;
        globalData = nullptr;
        delete globalSimOptions;
        globalSimOptions = nullptr;
        globalSaveFlags = 127;
        selectedDbgLevel = selectedDbgSubsys = 0;
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // An empty name means no flag "r".
    void useResultFile(const std::string& name) {
        std::free(resultFileName);
        // The global owns a heap copy, which the next call frees; a literal or the caller's buffer
        // would not do.
        resultFileName = name.empty() ? nullptr : strdup(name.c_str());
    }

    void setTime(double t) {
        globalData->time = t;
        for (long i = 0; i < NX; ++i) {
            globalData->states[i] = stateValue(i, t);
            globalData->statesDerivatives[i] = derivativeValue(i, t);
        }
        for (long i = 0; i < NY; ++i) globalData->algebraics[i] = algebraicValue(i, t);
    }

    // A run with rows at the given times, closed at the last one.
    void record(const std::vector<double>& times) {
        // Called before the first setTime, so it sees the time left by whatever ran before. A test
        // that cares about the start time has to set it itself.
        ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
        for (double t : times) {
            setTime(t);
            EXPECT_EQ(emit(), 0);
        }
        EXPECT_EQ(deinitializeResult(), 0);
    }

    std::string dir, file;
};

// The expected variables of a run, from the unit's tables and the rule.
std::vector<std::string> expectedNames(int flags, const char* protectedFlags) {
    const bool all = (flags & StoreProtected) != 0;
    std::vector<std::string> names = {"Time"};
    // Takes a group's bit, its length and where its flags begin. A protected entry is left out
    // unless StoreProtected is set; Mz.y, algebraic 2, has its flag at 6 + 2 = 8.
    auto group = [&](int bit, long count, long offset, const char* const* table) {
        if ((flags & bit) == 0) return;
        for (long i = 0; i < count; ++i)
            if (all || protectedFlags[offset + i] == 0) names.push_back(table[i]);
    };
    group(StoreStates, NX, 0, state_names);
    group(StoreDerivatives, NX, NX, derivative_names);
    group(StoreAlgebraics, NY, 2 * NX, algvars_names);
    // The log columns change from row to row, so they stand with the dynamic variables, ahead of
    // the parameters. StoreConstants is not asked for here: clearing it changes no name for this
    // unit.
    if (flags & StoreSimulationLog)
        for (const char* name : {"$SimulationLog.realTime", "$SimulationLog.nEvents", "$SimulationLog.nFEval"})
            names.push_back(name);
    group(StoreParameters, NP, 2 * NX + NY, param_names);
    return names;
}

TEST_F(RecordingTest, DefaultGroupsInResultOrderWithTheirValues) {
    ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
    for (double t : {0.0, 0.5}) {
        setTime(t);
        emit();
    }
    // Parameters are not kept per row. The file gets their values at the end, so this late change
    // shows in both rows of data_1.
    globalData->parameters[3] = 7.5;  // a parameter changed during the run
    setTime(1.0);
    emit();
    ASSERT_EQ(deinitializeResult(), 0);
    EXPECT_EQ(mFile, nullptr);

    const LoadedResult r = load(file);
    EXPECT_EQ(r.names, expectedNames(127, globalData->protectedFlags));
    ASSERT_EQ(r.names.size(), static_cast<size_t>(1 + 2 * NX + NY + NP));
    EXPECT_EQ(r.descriptions[0], "Time");
    EXPECT_EQ(r.descriptions[1], state_comments[0]);
    EXPECT_EQ(r.descriptions[1 + NX + 1], derivative_comments[1]);
    EXPECT_EQ(r.descriptions[1 + 2 * NX], algvars_comments[0]);
    EXPECT_EQ(r.descriptions.back(), param_comments[NP - 1]);
    const int dynamicCount = static_cast<int>(1 + 2 * NX + NY);
    for (int j = 0; j < static_cast<int>(r.dataInfo.size()); ++j) {
        // Time is {0, 1}, and another dynamic variable j sits in column j + 1. Column 1 of data_1
        // holds the start and stop time, so the first parameter, j = 20, is in 20 - 20 + 2 = 2 and
        // the last, j = 38, in 20.
        const std::array<int, 4> expected = j == 0 ? std::array<int, 4>{0, 1, 0, -1}
                                            : j < dynamicCount ? std::array<int, 4>{2, j + 1, 0, -1}
                                                               : std::array<int, 4>{1, j - dynamicCount + 2, 0, -1};
        EXPECT_EQ(r.dataInfo[static_cast<size_t>(j)], expected) << j;
    }

    ASSERT_EQ(r.rowCount(), 3);
    const double times[] = {0.0, 0.5, 1.0};
    for (int i = 0; i < 3; ++i) {
        const double t = times[i];
        EXPECT_EQ(r.value("Time", i), t);
        for (long k = 0; k < NX; ++k) {
            EXPECT_EQ(r.value(state_names[k], i), stateValue(k, t));
            EXPECT_EQ(r.value(derivative_names[k], i), derivativeValue(k, t));
        }
        for (long k = 0; k < NY; ++k) EXPECT_EQ(r.value(algvars_names[k], i), algebraicValue(k, t));
    }
    // data_1: start and stop time; both rows of a parameter hold its final value.
    EXPECT_EQ((*r.data1)(0, 0), 0.0);
    EXPECT_EQ((*r.data1)(1, 0), 1.0);
    EXPECT_EQ(r.value(param_names[3], 0), 7.5);
    EXPECT_EQ(r.value(param_names[3], 1), 7.5);
    EXPECT_EQ(r.value(param_names[0], 1), parameterValue(0));
}

TEST_F(RecordingTest, EachStoreBitSelectsItsGroup) {
    const int cases[] = {127 & ~StoreStates, 127 & ~StoreDerivatives, 127 & ~StoreAlgebraics,
                         127 & ~StoreParameters, 127 & ~StoreConstants, 127 | StoreSimulationLog, 0};
    for (int flags : cases) {
        SCOPED_TRACE(flags);
        globalSaveFlags = flags;
        globalData->numberOfEvents = 4;
        globalData->numberOfFunctionEvaluations = 77;
        record({0.0, 0.25});
        const LoadedResult r = load(file);
        EXPECT_EQ(r.names, expectedNames(flags, globalData->protectedFlags));
        ASSERT_EQ(r.rowCount(), 2);
        // Each name has one column. data_1 has one column more for the start and stop time, hence
        // the minus 1: with only StoreConstants cleared it is 20 + 20 - 1 = 39.
        EXPECT_EQ(r.data2->cols() + r.data1->cols() - 1, static_cast<int32_t>(r.names.size()));
        if ((flags & StoreParameters) == 0) {
            EXPECT_EQ(r.data1->cols(), 1);  // start and stop time only
            EXPECT_EQ((*r.data1)(1, 0), 0.25);
        }
        if (flags & StoreSimulationLog) {
            // The last three dynamic columns, in this order.
            const int last = r.data2->cols() - 1;
            EXPECT_EQ(r.names[static_cast<size_t>(last)], "$SimulationLog.nFEval");
            EXPECT_EQ(r.descriptions[static_cast<size_t>(last - 2)], "Real time.");
            EXPECT_GE((*r.data2)(1, last - 2), 0.0);
            EXPECT_LT((*r.data2)(1, last - 2), 60.0);
            EXPECT_EQ((*r.data2)(1, last - 1), 4.0);
            EXPECT_EQ((*r.data2)(1, last), 77.0);
        }
    }
}

TEST_F(RecordingTest, ProtectedVariablesOnlyWithStoreProtected) {
    char* p = globalData->protectedFlags;
    p[1] = 1;                 // Omega.y
    p[NX + 0] = 1;            // Fi.der(y)
    p[2 * NX + 2] = 1;        // Mz.y
    p[2 * NX + NY + 3] = 1;   // Omega.k
    for (int flags : {127 & ~StoreProtected, 127}) {
        SCOPED_TRACE(flags);
        globalSaveFlags = flags;
        record({0.0});
        const LoadedResult r = load(file);
        EXPECT_EQ(r.names, expectedNames(flags, p));
        const bool hidden = (flags & StoreProtected) == 0;
        for (const char* name : {"Omega.y", "Fi.der(y)", "Mz.y", "Omega.k"}) {
            const bool present = std::find(r.names.begin(), r.names.end(), name) != r.names.end();
            EXPECT_EQ(present, !hidden) << name;
        }
        // Variables near the hidden ones must keep their own values: leaving out a column shifts
        // the later ones, and dataInfo has to follow.
        EXPECT_EQ(r.value("Mh.y", 0), algebraicValue(1, 0.0));
        EXPECT_EQ(r.value("Omega.y_start", 1), parameterValue(5));
    }
}

TEST_F(RecordingTest, EventRowsCarryTheEventTimeAndFollowStoreEventPoints) {
    for (int flags : {127, 127 & ~StoreEventPoints}) {
        SCOPED_TRACE(flags);
        globalSaveFlags = flags;
        ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
        setTime(0.0);
        emit();
        setTime(0.9);
        reachedEvent = 1;
        // The row written at an event carries 0.7 as its time but the values the record holds at
        // 0.9.
        timeAtEvent = 0.7;
        emit();
        EXPECT_EQ(globalData->time, 0.9);  // restored after the row
        // The same point once more without an event. With event points off, the earlier row is
        // dropped and this one is the second of two.
        reachedEvent = 0;
        emit();
        ASSERT_EQ(deinitializeResult(), 0);
        const LoadedResult r = load(file);
        if (flags & StoreEventPoints) {
            ASSERT_EQ(r.rowCount(), 3);
            EXPECT_EQ(r.value("Time", 1), 0.7);
            EXPECT_EQ(r.value("Fi.y", 1), stateValue(0, 0.9));
            EXPECT_EQ(r.value("Time", 2), 0.9);
        } else {
            ASSERT_EQ(r.rowCount(), 2);
            EXPECT_EQ(r.value("Time", 1), 0.9);
        }
    }
}

TEST_F(RecordingTest, StopRequestEndsTheRunAfterItsRow) {
    struct Case {
        bool withFile, atEvent, storeEvents, console;
    };
    for (const Case c : {Case{true, false, true, false}, Case{true, true, false, true}, Case{false, false, true, true},
                         Case{false, true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.withFile << c.atEvent << c.storeEvents << c.console);
        useResultFile(c.withFile ? file : "");
        globalSaveFlags = c.storeEvents ? 127 : 127 & ~StoreEventPoints;
        ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
        setTime(0.0);
        emit();
        setTime(0.5);
        reachedEvent = c.atEvent;
        timeAtEvent = 0.4;
        userTermination = 1;
        consoleInterruptReceived = c.console;
        // Full logging, so that a missing message means it was not written rather than filtered
        // out.
        selectedDbgLevel = LOG_DEBUG;
        selectedDbgSubsys = SUBSYS_ALL;
        testing::internal::CaptureStdout();
        try {
            emit();
            ADD_FAILURE() << "no end of run";
        } catch (const TerminateSimulationException& e) {
            EXPECT_EQ(e.message, "Simulation interrupted");
            EXPECT_EQ(e.code, 0);
            // At an event the run ends at the event's time, 0.4, not at the 0.5 the record had
            // reached.
            EXPECT_EQ(e.time, c.atEvent ? 0.4 : 0.5);
        }
        const std::string log = testing::internal::GetCapturedStdout();
        selectedDbgLevel = selectedDbgSubsys = 0;
        EXPECT_EQ(log.find("User terminated simulation at time ") != std::string::npos, c.console) << log;
        if (c.console) {
            EXPECT_NE(log.find(c.atEvent ? "at time 0.4\n" : "at time 0.5\n"), std::string::npos) << log;
        }
        EXPECT_EQ(userTermination, 0);
        EXPECT_EQ(consoleInterruptReceived, 0);
        EXPECT_EQ(globalData->time, c.atEvent ? 0.4 : 0.5);  // the event time stays
        reachedEvent = 0;
        EXPECT_EQ(emit(), 0);  // the request was used up
        EXPECT_EQ(deinitializeResult(), 0);
        if (c.withFile) {
            const LoadedResult r = load(file);
            // The rows are the first, the stopped one and the one after it. If the stop falls on
            // an event that is not stored, the middle row is missing; the row after it still has
            // the time 0.4, because the record keeps the event time, so the check of row 1 holds
            // for both.
            ASSERT_EQ(r.rowCount(), c.atEvent && !c.storeEvents ? 2 : 3);
            EXPECT_EQ(r.value("Time", 1), c.atEvent ? 0.4 : 0.5);
        } else {
            struct stat st;
            EXPECT_NE(stat(file.c_str(), &st), 0);  // nothing written without "-r"
        }
        // The next cases expect that no file exists unless their own run writes it.
        std::remove(file.c_str());
    }
}

// Rows counted in the file while the writer is still open.
int rowsInTheFile(const std::string& path) {
    // A second handle on the same path sees only what has reached the file, not the rows the
    // writer still holds.
    MATFile reader(path);
    reader.open(MATFile::OPEN_READ);
    EXPECT_TRUE(reader.goToMatrix("data_2"));
    const int rows = reader.getCurrentMatrixNCols();
    reader.close();
    return rows;
}

TEST_F(RecordingTest, RowsWaitForTheirBatchButEventsAgeAndStopsWriteThem) {
    ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
    int emitted = 0;
    auto rows = [&](int count) {
        for (int k = 0; k < count; ++k, ++emitted) {
            setTime(0.01 * emitted);
            emit();
        }
    };
    rows(10);
    // Ten rows of 20 doubles are 1600 bytes, too few for a batch, so the matrix is still counted
    // as empty.
    EXPECT_EQ(rowsInTheFile(file), 0);
    reachedEvent = 1;  // the row before an event
    timeAtEvent = 0.01 * emitted;
    rows(1);
    reachedEvent = 0;
    EXPECT_EQ(rowsInTheFile(file), 11);
    rows(2);
    // The age is looked at by the next emit; the extra 50 ms make sure the limit has passed. That
    // row then takes the two before it along: 11 + 2 + 1 = 14.
    std::this_thread::sleep_for(std::chrono::milliseconds(kResultRowMaxWaitMilliseconds + 50));
    rows(1);  // finds the oldest waiting row too old
    EXPECT_EQ(rowsInTheFile(file), 14);
    rows(3);
    EXPECT_EQ(flushResultRows(), 0);
    EXPECT_EQ(rowsInTheFile(file), 17);
    EXPECT_EQ(flushResultRows(), 0);  // nothing waits
    rows(2);
    // A stop writes the waiting rows and its own before the exception leaves: 17 + 2 + 1 = 20.
    userTermination = 1;
    EXPECT_THROW(rows(1), TerminateSimulationException);
    EXPECT_EQ(rowsInTheFile(file), 20);
    ASSERT_EQ(deinitializeResult(), 0);
    const LoadedResult r = load(file);
    ASSERT_EQ(r.rowCount(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.value("Time", i), 0.01 * i);
}

// The same rows, with events among them, give the same bytes whether they
// are written in batches or each at once.
TEST_F(RecordingTest, BatchedFilesAreByteIdenticalToRowByRowOnes) {
    const std::string rowByRow = dir + "/row_by_row.mat";
    std::vector<std::vector<char>> contents;
    // A batch size of 0 writes each row at once, which gives the file to compare with.
    for (size_t batchBytes : {size_t{64 * 1024}, size_t{0}}) {
        setResultRowBatchBytes(batchBytes);
        useResultFile(batchBytes == 0 ? rowByRow : file);
        // The second run would otherwise start at the last time of the first, 99.999, and the
        // start time in the file would differ.
        setTime(0.0);
        ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
        for (int i = 0; i < 100000; ++i) {
            setTime(0.001 * i);
            // Every 997th row, the first included, is an event. Its event time equals the row's
            // own time, so events change when rows are written and not what they hold.
            reachedEvent = i % 997 == 0;
            timeAtEvent = 0.001 * i;
            emit();
        }
        reachedEvent = 0;
        ASSERT_EQ(deinitializeResult(), 0);
        std::ifstream in(batchBytes == 0 ? rowByRow : file, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The fixture does not reset the batch size, so it is put back here for the tests that follow.
    setResultRowBatchBytes(64 * 1024);
    // The rows alone are 100000 * 20 * 8 = 16000000 bytes; this rules out two files that are equal
    // because both are cut short.
    ASSERT_GT(contents[0].size(), 100000u * (1 + 2 * NX + NY) * sizeof(double));
    EXPECT_TRUE(contents[0] == contents[1]);
}

TEST_F(RecordingTest, ExtrapolationHistoryShiftsOnNewTimesOnly) {
    useResultFile("");
    setTime(1.0);
    globalData->oldTime = 0.0;
    // Each emit at a new time moves the last point back and takes the current one: after 1.0 and
    // 2.0 the older point is 1.0.
    emit();
    setTime(2.0);
    emit();
    EXPECT_EQ(globalData->oldTime, 2.0);
    EXPECT_EQ(globalData->oldTime2, 1.0);
    EXPECT_EQ(globalData->oldStates[1], stateValue(1, 2.0));
    EXPECT_EQ(globalData->oldStates2[1], stateValue(1, 1.0));
    EXPECT_EQ(globalData->oldStatesDerivatives2[2], derivativeValue(2, 1.0));
    EXPECT_EQ(globalData->oldAlgebraics[12], algebraicValue(12, 2.0));
    EXPECT_EQ(globalData->oldAlgebraics2[12], algebraicValue(12, 1.0));
    globalData->states[1] = -1.0;  // same time: nothing moves
    storeExtrapolationData();
    EXPECT_EQ(globalData->oldStates[1], stateValue(1, 2.0));
    EXPECT_EQ(globalData->oldStates2[1], stateValue(1, 1.0));
    // NaN equals nothing, itself included, so it counts as a new time: the history shifts, and the
    // state changed above is now taken.
    globalData->time = std::nan("");
    storeExtrapolationData();
    EXPECT_TRUE(std::isnan(globalData->oldTime));
    EXPECT_EQ(globalData->oldTime2, 2.0);
    EXPECT_EQ(globalData->oldStates[1], -1.0);
}

TEST_F(RecordingTest, SensitivitiesFollowTheProtectedRuleNotStoreStates) {
    long indexes[] = {0, 3};  // Fi.k, Omega.k
    // One row per parameter, one value per state. The 9.0 belongs to $dummy, which is protected
    // here and must not appear.
    double rowFik[NX] = {0.5, 0.25, 9.0};
    double rowOmegak[NX] = {-1.0, -2.0, 9.0};
    double* rows[] = {rowFik, rowOmegak};
    globalData->nSensitivityParameters = 2;
    globalData->sensitivityParameterIndexes = indexes;
    // These arrays live on the test's stack and are only lent to the record, so the pointers are
    // taken back below before TearDown releases it.
    globalData->sensitivities = rows;
    globalData->protectedFlags[2] = 1;  // $dummy
    globalSaveFlags = 127 & ~StoreStates & ~StoreProtected;
    record({0.0});
    globalData->nSensitivityParameters = 0;
    globalData->sensitivityParameterIndexes = nullptr;
    globalData->sensitivities = nullptr;

    const LoadedResult r = load(file);
    const auto first = std::find(r.names.begin(), r.names.end(), "Fi.y.sens(Fi.k)");
    ASSERT_NE(first, r.names.end());
    // Two parameters times the two unprotected states: the parameter is the outer loop, the state
    // the inner one.
    const std::vector<std::string> sensitivityNames(first, first + 4);
    EXPECT_EQ(sensitivityNames, (std::vector<std::string>{"Fi.y.sens(Fi.k)", "Omega.y.sens(Fi.k)",
                                                          "Fi.y.sens(Omega.k)", "Omega.y.sens(Omega.k)"}));
    EXPECT_EQ(*(first - 1), algvars_names[NY - 1]);  // after the algebraics
    EXPECT_EQ(*(first + 4), param_names[0]);        // before the parameters
    EXPECT_EQ(r.descriptions[static_cast<size_t>(first - r.names.begin())], "");
    EXPECT_EQ(r.value("Omega.y.sens(Fi.k)", 0), 0.25);
    EXPECT_EQ(r.value("Fi.y.sens(Omega.k)", 0), -1.0);
    EXPECT_EQ(std::find(r.names.begin(), r.names.end(), "Fi.y"), r.names.end());
}

TEST_F(RecordingTest, SetUpFailuresAreReportedWithStatusOne) {
    useResultFile(dir + "/missing/Velmo4_res.mat");
    testing::internal::CaptureStderr();
    EXPECT_EQ(initializeResult(0, NX, NY, NP), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could not open file: " + dir + "/missing/Velmo4_res.mat\n[error]: Failed to initialize result file.\n");
    EXPECT_EQ(mFile, nullptr);
    EXPECT_EQ(emit(), 0);  // nothing to write to
    EXPECT_EQ(deinitializeResult(), 0);

    // A full disk while the head of the file is written: the reason named,
    // and the device left where it is.
    useResultFile("/dev/full");
    // /dev/full is a Linux device that can be opened but refuses each write for lack of space.
    testing::internal::CaptureStderr();
    EXPECT_EQ(initializeResult(0, NX, NY, NP), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unable to write matrix data\n[error]: Could not write the result file /dev/full: No space left on "
              "device\n");
    EXPECT_EQ(mFile, nullptr);
    struct stat device {};
    EXPECT_EQ(stat("/dev/full", &device), 0);

    useResultFile(file);
    sim_DATA* data = globalData;
    // The pointer is only set aside, since TearDown still has to release the record.
    globalData = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initializeResult(0, NX, NY, NP), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: No globalData initialized\n[error]: Failed to initialize result file.\n");
    globalData = data;
}

TEST_F(RecordingTest, ContinuationAppendsOrRefuses) {
    record({0.0, 0.5, 1.0});
    globalSimOptions->ContinueSimulation = 1;
    // The continuation starts with the time the first run ended at, and both rows are kept: 3 + 3
    // = 6, with 1.0 in rows 2 and 3.
    record({1.0, 1.5, 2.0});
    LoadedResult r = load(file);
    ASSERT_EQ(r.rowCount(), 6);
    EXPECT_EQ(r.value("Time", 4), 1.5);
    EXPECT_EQ((*r.data1)(0, 0), 0.0);
    EXPECT_EQ((*r.data1)(1, 0), 2.0);

    // Position 4 in the message counts columns of data_1 from 0: the time comes first, then
    // parameter 3.
    globalData->parameters[3] = 2.0;  // Omega.k
    testing::internal::CaptureStderr();
    EXPECT_EQ(initializeResult(0, NX, NY, NP), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Inconsistent constant matrix at position 4 Omega.k old value (1003) differs from new value (2)\n");
    globalData->parameters[3] = parameterValue(3);

    const char* realName = globalData->modelName;
    globalData->modelName = "Other";
    testing::internal::CaptureStderr();
    EXPECT_EQ(initializeResult(0, NX, NY, NP), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "The result file is not for this model\n[error]: Failed to initialize result file.\n");
    globalData->modelName = realName;

    globalSaveFlags = 127 & ~StoreDerivatives;
    testing::internal::CaptureStderr();
    EXPECT_EQ(initializeResult(0, NX, NY, NP), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Inconsistent number of result variables\n");
    EXPECT_EQ(load(file).rowCount(), 6);  // the refused runs changed nothing
}

TEST_F(RecordingTest, AWriterLeftByAnEarlierRunIsClosedFirst) {
    ASSERT_EQ(initializeResult(0, NX, NY, NP), 0);
    setTime(0.0);
    emit();
    setTime(0.1);
    emit();
    // The run ended without deinitializeResult; the next run starts.
    const std::string second = dir + "/second.mat";
    useResultFile(second);
    globalSaveFlags = 127 | StoreSimulationLog;  // a longer row than before
    // The row grows from 20 to 23 values, so nothing sized for the first writer may be used again.
    record({0.0, 0.1, 0.2});
    // Both rows may still have been waiting when the second run began; the new start has to write
    // them and close the old file.
    EXPECT_EQ(load(file).rowCount(), 2);
    EXPECT_EQ(load(second).rowCount(), 3);
}

// Runs body in a child process; the child's exit status or signal.
int inChild(const std::function<int()>& body) {
    // Text still in the buffers would be copied into the child and could come out twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // _exit skips the exit handlers and the destructors of statics, which belong to the parent's
    // own end.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST_F(RecordingTest, AKilledWriterLeavesEveryRowOfEveryWrittenBatch) {
    const int status = inChild([&] {
        // Different return values tell which step went wrong in the child; 3 means that the kill
        // did not end it.
        if (initializeResult(0, NX, NY, NP) != 0) return 2;
        for (int i = 0; i < 5; ++i) {
            setTime(0.1 * i);
            emit();
        }
        if (flushResultRows() != 0) return 4;
        // Rows of a batch not yet written may be lost, nothing else.
        for (int i = 5; i < 8; ++i) {
            setTime(0.1 * i);
            emit();
        }
        // SIGKILL cannot be caught, so no closing code gets to run.
        raise(SIGKILL);
        return 3;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    const LoadedResult r = load(file);
    ASSERT_GE(r.rowCount(), 5);
    ASSERT_LE(r.rowCount(), 8);
    for (int i = 0; i < r.rowCount(); ++i) EXPECT_EQ(r.value("Omega.y", i), stateValue(1, 0.1 * i));
    // Parameters are in the file from the start, so a run that is never closed has them too: 1000
    // + 11.
    EXPECT_EQ(r.value("Mz.period", 0), parameterValue(11));
    EXPECT_EQ((*r.data1)(1, 0), 0.0);  // never closed: the start time in both columns

    // Such a file can be continued.
    const int rowsBefore = r.rowCount();
    globalSimOptions->ContinueSimulation = 1;
    record({0.8, 0.9});
    EXPECT_EQ(load(file).rowCount(), rowsBefore + 2);
}

// A failed assertion ends the process, but the driver's hook closes the
// file first: every row, the stop time, exactly the six matrices.
TEST_F(RecordingTest, AnAssertionFailureClosesTheFile) {
    const int status = inChild([&] {
        runHooks.closeResultFile = deinitializeResult;
        if (initializeResult(0, NX, NY, NP) != 0) return 2;
        for (int i = 0; i < 5; ++i) {
            setTime(0.1 * i);
            emit();
        }
        if (flushResultRows() != 0) return 4;
        setTime(0.5);
        emit();  // waits in the batch
        // No row is emitted at 0.55, so finding it as the stop time shows that the hook closed the
        // file and took the time from the record.
        setTime(0.55);
        const int never = 0;
        SIM_ASSERT(never == 1);
        return 3;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    MATFile reader(file);
    reader.open(MATFile::OPEN_READ);
    std::vector<std::string> matrices;
    // Walks the file by position, not by name, so a matrix too many or out of order is noticed.
    for (bool found = reader.goToFirstMatrix(); found; found = reader.goToNextMatrix())
        matrices.push_back(reader.getCurrentMatrixName());
    reader.close();
    EXPECT_EQ(matrices, (std::vector<std::string>{"Aclass", "name", "description", "dataInfo", "data_1", "data_2"}));
    const LoadedResult r = load(file);
    ASSERT_EQ(r.rowCount(), 6);
    for (int i = 0; i < r.rowCount(); ++i) EXPECT_EQ(r.value("Omega.y", i), stateValue(1, 0.1 * i));
    EXPECT_EQ((*r.data1)(1, 0), 0.55);
}

// A file-size limit below the first reserve, and one the reserve meets
// while it grows: either way the file ends with its last counted row, the
// stop values are in "data_1", and the reason is named.
TEST_F(RecordingTest, AFullDiskEndsTheRunAndLeavesAValidFile) {
    // A row is 160 bytes, so the first limit leaves space for at most 102 rows and the second for
    // at most 2560.
    for (const rlim_t limitBytes : {rlim_t{16384}, rlim_t{409600}}) {
        SCOPED_TRACE(limitBytes);
        const std::string errors = dir + "/stderr.txt";
        const int status = inChild([&] {
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            // By default SIGXFSZ kills the process at the limit. Ignored, it lets the write fail
            // with an error, which is the path under test.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{limitBytes, limitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            if (initializeResult(0, NX, NY, NP) != 0) return 2;
            for (int i = 0; i < 100000; ++i) {
                setTime(0.001 * i);
                try {
                    emit();
                } catch (const TerminateSimulationException& e) {
                    // A failure at the first row would leave nothing to check, so it counts as an
                    // error as well.
                    if (e.message != "Internal error writing to result file" || e.code != 1 || i == 0) return 4;
                    // Closing must work after the failed write, since it still has to put the stop
                    // values in place.
                    return deinitializeResult() == 0 ? 0 : 6;
                }
            }
            return 5;
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        std::ifstream in(errors);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "Failed to write\n[error]: Could not write the result file " + file + ": File too large\n");

        const LoadedResult r = load(file);
        ASSERT_GT(r.rowCount(), 0);
        for (int i = 0; i < r.rowCount(); ++i) {
            EXPECT_EQ(r.value("Time", i), 0.001 * i);
            // Mh.u is the last column of a row, so together with the time it shows that both ends
            // of the row arrived.
            EXPECT_EQ(r.value("Mh.u", i), algebraicValue(NY - 1, 0.001 * i));
        }
        // The stop values: the time of the row that could not be written.
        EXPECT_GT((*r.data1)(1, 0), r.value("Time", r.rowCount() - 1));
        EXPECT_EQ(r.value("Mz.period", 1), parameterValue(11));
        // Nothing behind the last counted row: the file ends with "data_2".
        MATFile reader(file);
        reader.open(MATFile::OPEN_READ);
        ASSERT_TRUE(reader.goToMatrix("data_2"));
        EXPECT_FALSE(reader.goToNextMatrix());
        reader.close();
        std::remove(file.c_str());
    }
}

// A check by an independent reader of MAT version 4 files, where one exists.
TEST_F(RecordingTest, IndependentReaderLoadsTheFile) {
    const bool octave = std::system("command -v octave >/dev/null 2>&1") == 0;
    const std::string python = pythonWithScipy();
    const bool scipy = !python.empty();
    if (!octave && !scipy) GTEST_SKIP() << "neither Octave nor scipy is installed";
    record({0.0, 0.5, 1.0});
    std::string command;
    if (scipy) {
        // This reader sees the file's own orientation, a row per variable. Its d[2, 1] and
        // Octave's data_2(3, 2) are the same element, counted from 0 and from 1: Omega.y at time
        // 0.5, which is 200.5.
        command = python + " -c \"import scipy.io as s; m = s.loadmat('" + file +
                  "'); d = m['data_2']; assert d.shape == (" + std::to_string(1 + 2 * NX + NY) +
                  ", 3), d.shape; assert d[0, 2] == 1.0 and d[2, 1] == " + std::to_string(stateValue(1, 0.5)) +
                  "; assert m['data_1'].shape == (" + std::to_string(NP + 1) + ", 2)\"";
    } else {
        command = "octave --no-gui --quiet --eval \"load('-v4', '" + file +
                  "'); assert(size(data_2), [" + std::to_string(1 + 2 * NX + NY) +
                  ", 3]); assert(data_2(3, 2), " + std::to_string(stateValue(1, 0.5)) + ");\"";
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
