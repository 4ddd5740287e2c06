// The main loop driving model unit A with an exact test solver: output
// grid, events at the pulse edges, failures and the run's statistics.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "driver/solver_loop.h"
#include "files/save_flags.h"
#include "files/simulation_result.h"
#include "runtime/error_msg_queue.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_error_codes.h"
#include "tests/driver/exact_velmo4_solver.h"
#include "tests/files/raw_mat_records.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/velmo4_parameters.h"

namespace {

// Mz.y - Ia.y with both pulses of the example: Mz high on [k, k + 0.5),
// Ia high on [2k, 2k + 1).
double inputAt(double t) {
    // Over the half seconds from 0 to 2 the difference is 0, -1, 1, 0, and then it repeats. At t =
    // 0.5, for example, Mz has just gone low while Ia is still high, which gives -1.
    const double mz = std::fmod(t, 1.0) < 0.5 ? 1.0 : 0.0;
    const double ia = std::fmod(t, 2.0) < 1.0 ? 1.0 : 0.0;
    return mz - ia;
}

// Omega.y and Fi.y of the exact solution: the input is constant on every
// half second.
void exactSolution(double t, double& omega, double& fi) {
    omega = 0.0;
    fi = 0.0;
    // Sums half-second pieces, the last one cut off at t. For t = 1.25 the pieces have inputs 0,
    // -1 and 1 with lengths 0.5, 0.5 and 0.25, which gives omega = -0.25 and fi = -0.21875.
    for (double a = 0.0; a < t; a += 0.5) {
        const double h = std::fmin(0.5, t - a);
        const double u = inputAt(a);
        // fi comes first because it needs omega as it was at the start of the piece.
        fi += omega * h + 0.5 * u * h * h;
        omega += u * h;
    }
}

// As the flags "-v 1" select it.
void selectLogLevelOne() {
    std::vector<std::string> args = {"prog", "-v", "1"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    // Keeps anything the parser prints out of the test log. The capture has to end here, since
    // googletest allows one stdout capture at a time and run starts its own.
    testing::internal::CaptureStdout();
    parseDbgOptions(3, argv.data());
    testing::internal::GetCapturedStdout();
}

// Runs solver_loop on a new model record with the example's pulses and a temporary result file. A
// test adjusts parameters or the solver's hook, calls run, then checks the status, the captured
// output, the rows of the file and the counters left in the record.
class MainLoopRun : public ::testing::Test {
protected:
    void SetUp() override {
        globalSimOptions = new SIM_OPTIONS();
        options = globalSimOptions;
        globalData = initializeDataStruc(DATA_ALL);
        setParameter("Fi.k", 1);
        setParameter("Omega.k", 1);
        // The gains 1 and -1 form Mz.y - Ia.y, the difference that inputAt computes.
        setParameter("add1.k1", 1);
        setParameter("add1.k2", -1);
        setParameter("Mh.k", 1);
        setParameter("Mz.amplitude", 1);
        setParameter("Mz.width", 50);
        setParameter("Mz.period", 1);
        setParameter("Ia.amplitude", 1);
        setParameter("Ia.width", 50);
        setParameter("Ia.period", 2);
        char pattern[] = "/tmp/loop_result_XXXXXX";
        // mkstemp creates an empty file to obtain a unique name. Only the name is wanted, with
        // ".mat" added, so the placeholder is closed and deleted again.
        int fd = mkstemp(pattern);
        close(fd);
        resultPath = std::string(pattern) + ".mat";
        std::remove(pattern);
        resultFileName = strdup(resultPath.c_str());
        globalSaveFlags = defaultSaveFlags;
    }
    void TearDown() override {
        std::remove(resultPath.c_str());
        deInitializeDataStruc(globalData, DATA_ALL);
    }

    // Pulses held at their offsets for the whole run; Omega.u = 1.
    void pulsesOff() {
        // Both start times lie beyond the stop time of each test that calls this, so no pulse edge
        // falls into the run. With the constant input 1 and zero initial states, Omega.y is t and
        // Fi.y is t * t / 2.
        setParameter("Mz.startTime", 100);
        setParameter("Ia.startTime", 100);
        setParameter("Mz.offset", 1);
    }

    // Sets the time range and the output bookkeeping, but leaves the record's time and states
    // alone: a test that runs twice must reset those itself. Both streams are stored in out and
    // err before the return, so a failing assertion can print them.
    int run(double start, double stop, double outputSteps) {
        options->start = start;
        options->stop = stop;
        options->outputSteps = outputSteps;
        globalData->lastOutputTime = start;
        globalData->emitNow = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = solver_loop(0, nullptr, options, &solver);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return status;
    }

    std::vector<double> rowTimes(const ResultFileContents& result) {
        std::vector<double> times;
        for (const auto& row : result.rows) times.push_back(row[0]);
        return times;
    }

    // The same object as globalSimOptions, which the model code reads.
    SIM_OPTIONS* options = nullptr;
    // A new solver for each test, so solveCalls starts at 0 and no hook is set.
    ExactVelmo4Solver solver;
    std::string resultPath, out, err;
};

TEST_F(MainLoopRun, OutputGridRowsWithThreeAtTheStopTime) {
    pulsesOff();
    ASSERT_EQ(run(0, 1, 10), 0) << out << err;
    const ResultFileContents result = readResultFile(resultPath);
    const std::vector<double> times = rowTimes(result);
    // Ten grid rows from 0 to 0.9 and three rows at time 1.
    ASSERT_EQ(times.size(), 13u);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(times[k], 0.1 * k, 1e-12) << k;
    // Compared exactly, unlike the grid rows: the loop must land on the stop time itself, not
    // within rounding of it.
    for (int k = 10; k < 13; ++k) EXPECT_EQ(times[k], 1.0);
    for (size_t r = 0; r < times.size(); ++r) {
        EXPECT_NEAR(result.value(r, "Omega.y"), times[r], 1e-12);
        EXPECT_NEAR(result.value(r, "Fi.y"), times[r] * times[r] / 2, 1e-12);
    }
    // run never sets stepSize; the loop derives it as (1 - 0) / 10.
    EXPECT_EQ(options->stepSize, 0.1);
    EXPECT_EQ(globalData->stopTimeReached, 1);
}

TEST_F(MainLoopRun, StartEqualToStopRunsNoPass) {
    pulsesOff();
    ASSERT_EQ(run(2, 2, 10), 0) << out << err;
    EXPECT_EQ(solver.solveCalls, 0);
    for (double t : rowTimes(readResultFile(resultPath))) EXPECT_EQ(t, 2.0);
}

TEST_F(MainLoopRun, PulseEdgesAreEventsWithTheRowBeforeAndAfter) {
    ASSERT_EQ(run(0, 4, 400), 0) << out << err;
    const ResultFileContents result = readResultFile(resultPath);
    for (size_t r = 0; r < result.rows.size(); ++r) {
        double omega, fi;
        const double t = result.rows[r][0];
        exactSolution(t, omega, fi);
        // The bound is wider than in the grid test because an edge may be located slightly off its
        // exact time, by up to 2e-10 as checked below, and that shifts both integrals.
        EXPECT_NEAR(result.value(r, "Omega.y"), omega, 1e-8) << "t = " << t;
        EXPECT_NEAR(result.value(r, "Fi.y"), fi, 1e-8) << "t = " << t;
    }
    // Each edge of Mz (every half second) shows Mz.y before and after it at
    // one time, within the hysteresis.
    int edgesSeen = 0;
    // Looks at neighbouring rows. Grid rows are 4 / 400 = 0.01 apart, so only rows written at one
    // event pass the 1e-9 check, and of those only the pair in which Mz.y changes counts.
    for (size_t r = 0; r + 1 < result.rows.size(); ++r) {
        const double t = result.rows[r][0];
        if (std::fabs(result.rows[r + 1][0] - t) > 1e-9) continue;
        if (result.value(r, "Mz.y") == result.value(r + 1, "Mz.y")) continue;
        // The nearest half second: t = 1.5000000001 doubles to 3.0000000002, rounds to 3 and gives
        // 1.5.
        const double edge = std::round(t * 2) / 2;
        EXPECT_NEAR(t, edge, 2e-10);
        // The remainder is 0 at a whole second, where Mz goes high, or 0.5, where it goes low;
        // 0.25 merely separates the two.
        EXPECT_EQ(result.value(r + 1, "Mz.y"), std::fmod(edge, 1.0) < 0.25 ? 1.0 : 0.0) << "t = " << t;
        ++edgesSeen;
    }
    EXPECT_EQ(edgesSeen, 8);  // 0.5, 1, ..., 3.5 and the new period at the stop time 4
    // Ia ends at 1 and 3 together with a sample instant of Mz.
    int iaEnds = 0;
    for (size_t r = 0; r + 1 < result.rows.size(); ++r) {
        const double t = result.rows[r][0];
        // Times are compared exactly, so the count of 2 also requires the loop to land on 1 and 3
        // themselves. The condition on Ia.y picks the row before the switch.
        if ((t == 1.0 || t == 3.0) && result.rows[r + 1][0] == t && result.value(r, "Ia.y") == 1.0) {
            EXPECT_EQ(result.value(r + 1, "Ia.y"), 0.0);
            ++iaEnds;
        }
    }
    EXPECT_EQ(iaEnds, 2);
    // Ia's edges at 1, 2, 3 and 4 coincide with edges of Mz and add no events of their own.
    EXPECT_EQ(globalData->numberOfEvents, 8);
}

TEST_F(MainLoopRun, FailedStepEndsWithItsMessagesAndStatusOne) {
    pulsesOff();
    // With an output step of 0.1, the steps starting at 0, 0.1 and 0.2 succeed and the one
    // starting at 0.3 fails, which is the time expected in the message.
    solver.beforeStep = [] {
        if (globalData->time < 0.25) return true;
        ErrorMsgQueue::getInstance().stream() << "step failed" << std::endl;
        return false;
    };
    EXPECT_EQ(run(0, 1, 10), 1);
    EXPECT_NE(out.find("\nSimulation terminated at time 0.3\n"), std::string::npos) << out;
    // The first mention of the termination must stand at the beginning of a line.
    EXPECT_EQ(out.find("Simulation terminated"), out.find("\nSimulation terminated") + 1);
    EXPECT_NE(err.find("[error]: step failed\n"), std::string::npos) << err;
}

// A run that ends with an error, and one that ends early in its
// initialization pass, leave every row they wrote: the same file as when
// every row is written at once, without the reservation.
TEST_F(MainLoopRun, ErrorEndsLeaveEveryRowInTheFile) {
    pulsesOff();
    // The output step is 0.01, so failing from 0.55 on leaves more than the 50 rows required
    // below.
    solver.beforeStep = [] { return globalData->time < 0.55; };
    std::vector<std::vector<std::vector<double>>> rowsByMode;
    for (size_t batchBytes : {size_t{64 * 1024}, size_t{0}}) {
        setResultRowBatchBytes(batchBytes);
        // The previous pass stopped in mid-run. Without this reset the second one would start from
        // its time and states, and the rows could not match.
        globalData->time = 0.0;
        globalData->states[0] = globalData->states[1] = 0.0;
        EXPECT_EQ(run(0, 1, 100), 1);
        rowsByMode.push_back(readResultFile(resultPath).rows);
    }
    // The batch size is global. It is restored before the ASSERT below, which would leave the test
    // early on a failure.
    setResultRowBatchBytes(64 * 1024);
    ASSERT_GT(rowsByMode[0].size(), 50u);
    EXPECT_EQ(rowsByMode[0], rowsByMode[1]);

    solver.beforeStep = nullptr;
    // A width of 150 exceeds the parameter's maximum of 100, so with CheckMinMax set the run ends
    // in its initialization pass with status 4.
    setParameter("Mz.width", 150);
    options->CheckMinMax = 1;
    EXPECT_EQ(run(0, 1, 10), 4);
    EXPECT_EQ(readResultFile(resultPath).rows.size(), 1u);  // the row of the initialization pass
    // Closed as at every end: no reservation behind "data_2".
    const std::vector<raw_mat::Record> records = raw_mat::readRecords(resultPath);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records.back().name, "data_2");
    options->CheckMinMax = 0;
}

TEST_F(MainLoopRun, ModelErrorDuringAStepEndsWithItsText) {
    pulsesOff();
    solver.beforeStep = [] {
        // Steps start at multiples of 0.1, so the division is first reached at 0.5.
        if (globalData->time > 0.45) {
            double one = 1, zero = 0;
            division_wrapper(&one, "x", &zero, "y");
        }
        return true;
    };
    EXPECT_EQ(run(0, 1, 10), 1);
    EXPECT_NE(out.find("Division by zeror error\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Simulation terminated at time "), std::string::npos) << out;
    EXPECT_NE(err.find("[error]: Division by zero. (x)/(y) evaluates to 1/0\n"), std::string::npos) << err;
    // modelErrorCode is global and outlives the fixture, so it is cleared for the tests that
    // follow.
    modelErrorCode = 0;
}

TEST_F(MainLoopRun, BoundViolatedInTheInitializationPassReturnsFourWithoutStatistics) {
    pulsesOff();
    setParameter("Mz.width", 150);
    options->CheckMinMax = 1;
    // The statistics appear at this level, as the next test shows. Without it, their absence below
    // would prove nothing about the early end.
    selectLogLevelOne();
    EXPECT_EQ(run(0, 1, 10), 4);
    EXPECT_EQ(err,
              "[error]: Parameter Mz.width = 150 is outside its region ([1e-60,100]) as defined by its min and "
              "max attributes.\n");
    EXPECT_EQ(out.find("Total number of"), std::string::npos) << out;
    EXPECT_EQ(solver.solveCalls, 0);
}

TEST_F(MainLoopRun, StatisticsUnderVerbosityOne) {
    pulsesOff();
    selectLogLevelOne();
    ASSERT_EQ(run(0, 1, 10), 0);
    EXPECT_NE(out.find("Initialization finished.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Simulation stopped at time: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" seconds of CPU time.\n"), std::string::npos) << out;
    // The expected count comes from the record, so the test checks that the report agrees with the
    // counter and does not fix the number of evaluations.
    EXPECT_NE(out.find("Total number of function evaluations: " +
                       std::to_string(globalData->numberOfFunctionEvaluations) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Total number of events: 1\n"), std::string::npos) << out;  // reaching the stop time
    EXPECT_NE(out.find("Total number of step events (dynamic state switches): 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Max step size"), std::string::npos);
}

}  // namespace
