// The test unit "DataDriven" integrating a time table read from its table
// file: the table's jump is a time event with the values before and after
// it in the result rows, and the state is the table's exact integral; a
// periodic table's edges are events in every period, also when the run
// holds ten million periods, and a jump at a period boundary is one event
// with the values before and after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <tuple>

#include "tests/fixtures/data_driven_init_file.h"
#include "tests/fixtures/method_test_name.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/scratch_directory.h"

namespace {

// Runs the unit on an init file of the settings, with its result in out.mat
// and its statistics on standard output.
ProcessResult runWithStatistics(ScratchDirectory& scratch, const DataDrivenSettings& settings) {
    writeDataDrivenInitFile(scratch.dir(), settings);
    scratch.path("DataDriven_init.sim");
    return runProcess(fixtureExecutable("simulator_data_driven"),
                      {"-f", "DataDriven_init.sim", "-r", "out.mat", "-v", "1"}, scratch.dir());
}

class TimeTableRun : public ::testing::TestWithParam<std::tuple<const char*, double>> {
protected:
    ScratchDirectory scratch;
};

TEST_P(TimeTableRun, TheStateIsTheTablesIntegralAndTheJumpAnEvent) {
    const auto [method, tableStart] = GetParam();
    DataDrivenSettings settings;
    settings.method = method;
    settings.tableStart = tableStart;
    const ProcessResult run = runWithStatistics(scratch, settings);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");

    const ResultFileContents result = readResultFile(scratch.path("out.mat"));
    const std::vector<double> times = result.series("Time");
    // Every point of the output grid is there (CVODES adds rows of its own).
    const std::set<double> distinctTimes(times.begin(), times.end());
    for (int k = 0; k <= 16; ++k) EXPECT_EQ(distinctTimes.count(0.25 * k), 1u) << "t = " << 0.25 * k;
    // The fixed step meets every corner of the table on its grid, so RK4
    // (Simpson's rule here) is exact; DASSL and CVODES are held to their
    // tolerance.
    const double tolerance = std::string(method) == "rk4" ? 1e-12 : 1e-6;
    const double jump = tableStart + 1.0;
    int jumpRows = 0;
    for (size_t r = 0; r < times.size(); ++r) {
        EXPECT_NEAR(result.value(r, "xt"), jumpTableIntegral(times[r], tableStart), tolerance) << "t = " << times[r];
        EXPECT_EQ(result.value(r, "der(xt)"), result.value(r, "tab"));
        if (times[r] != jump) continue;
        EXPECT_EQ(result.value(r, "tab"), jumpRows == 0 ? 2.0 : -1.0) << "row " << jumpRows << " of the jump";
        ++jumpRows;
    }
    EXPECT_EQ(jumpRows, 2);
    EXPECT_EQ(result.value(times.size() - 1, "tab"), 1.0);  // held after the table's end
}

INSTANTIATE_TEST_SUITE_P(MethodsAndStartTimes, TimeTableRun,
                         ::testing::Combine(::testing::Values("dassl", "rk4", "cvodes"),
                                            ::testing::Values(0.0, 0.5)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, double>>& info) {
                             return testNameOfMethod(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == 0.0 ? "_tableAtTheStart" : "_tableShifted");
                         });

// The unit's square wave sq of period p (1, then -1 from p / 2 on) in the
// rows of a run: an edge inside the run is an event, with a row before it
// and a row after it; xs, its integral, is the triangle between 0 and p / 2.
// The last rows are where the run ended (at its stop time, an edge that is
// no event, or cut short).
void expectSquareWave(const ResultFileContents& result, double p, double tolerance) {
    const std::vector<double> times = result.series("Time");
    const double half = p / 2;
    size_t events = 0, edges = 0;
    for (size_t first = 0, next = 0; first < times.size(); first = next) {
        const double t = times[first];
        while (next < times.size() && times[next] == t) ++next;
        const double halves = std::round(t / half);
        const bool atEdge = t > 0.0 && std::fabs(t - halves * half) < 1e-9 * half * halves;
        // The value from t on; at an edge, the one before it is the other.
        const double from = std::fmod(atEdge ? halves : std::floor(t / half), 2.0) == 0.0 ? 1.0 : -1.0;
        const bool last = next == times.size();
        edges = static_cast<size_t>(atEdge ? halves - 1 : std::floor(t / half));
        if (atEdge && !last) {
            ASSERT_EQ(next - first, 2u) << "t = " << t;
            EXPECT_EQ(result.value(first, "sq"), -from) << "before the edge at " << t;
            EXPECT_EQ(result.value(first + 1, "sq"), from) << "after the edge at " << t;
            ++events;
        }
        for (size_t r = first; r < next; ++r) {
            const double sq = result.value(r, "sq");
            if (atEdge && last) {
                EXPECT_TRUE(sq == from || sq == -from) << "t = " << t;
            } else if (!atEdge) {
                EXPECT_EQ(sq, from) << "t = " << t;
            }
            const double phase = t - std::floor(t / p) * p;
            EXPECT_NEAR(result.value(r, "xs"), phase <= half ? phase : p - phase, tolerance) << "t = " << t;
        }
    }
    EXPECT_EQ(events, edges);
}

class SquareWaveRun : public ::testing::TestWithParam<const char*> {
protected:
    ScratchDirectory scratch;
};

TEST_P(SquareWaveRun, EveryEdgeOfAPeriodicTableIsAnEvent) {
    DataDrivenSettings settings;
    settings.method = GetParam();
    settings.stop = 0.05;
    settings.stepSize = 0.005;
    settings.squarePeriod = 1e-4;
    writeDataDrivenInitFile(scratch.dir(), settings);
    scratch.path("DataDriven_init.sim");
    scratch.path("out.mat");
    const ProcessResult run = runProcess(fixtureExecutable("simulator_data_driven"),
                                         {"-f", "DataDriven_init.sim", "-r", "out.mat"}, scratch.dir());
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const ResultFileContents result = readResultFile(scratch.dir() + "/out.mat");
    EXPECT_EQ(result.series("Time").back(), 0.05);
    expectSquareWave(result, settings.squarePeriod, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Methods, SquareWaveRun, ::testing::Values("dassl", "rk4", "cvodes"), methodTestName);

// The unit's table saw, periodic with a period of 2 and a jump at the start
// of each: 0, at once 1, then linear to 3 at the end of the period. Run from
// 0.5 to 40: each boundary inside the run is an event with the value before
// it (3) and after the jump (1) in its two rows, the copy of the jump on
// the stop time is the run's last event, and xsaw is the exact integral.
class SawRun : public ::testing::TestWithParam<const char*> {
protected:
    ScratchDirectory scratch;
};

double sawIntegral(double t) {
    const auto fromPeriodStart = [](double x) { return x + x * x / 2; };  // of 1 + x within a period
    const double periods = std::floor(t / 2);
    return 4 * periods + fromPeriodStart(t - 2 * periods) - fromPeriodStart(0.5);
}

TEST_P(SawRun, ABoundaryWithAJumpIsAnEventThatGoesOnAfterTheJump) {
    DataDrivenSettings settings;
    settings.method = GetParam();
    settings.start = 0.5;
    settings.stop = 40.0;
    settings.stepSize = 0.5;
    settings.saw = true;
    const ProcessResult run = runWithStatistics(scratch, settings);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // The jump of the table "jump" at 1, the boundaries 2 to 38 and the
    // stop time with the copy of the jump on it.
    EXPECT_NE(run.out.find("Total number of events: 21\n"), std::string::npos) << run.out;

    const ResultFileContents result = readResultFile(scratch.path("out.mat"));
    const std::vector<double> times = result.series("Time");
    EXPECT_EQ(times.front(), 0.5);
    EXPECT_EQ(times.back(), 40.0);
    // RK4 meets every corner on its grid and is exact; DASSL and CVODES
    // are held to their tolerance, relative to the integral.
    const double tolerance = std::string(GetParam()) == "rk4" ? 1e-12 : 1e-6;
    int boundaryRows = 0;
    for (size_t r = 0; r < times.size(); ++r) {
        const double t = times[r];
        EXPECT_NEAR(result.value(r, "xsaw"), sawIntegral(t), tolerance * std::max(1.0, sawIntegral(t))) << "t = " << t;
        const double phase = t - 2 * std::floor(t / 2);
        if (phase != 0.0 || t == 40.0) {
            EXPECT_DOUBLE_EQ(result.value(r, "saw"), t == 40.0 ? 3.0 : 1.0 + phase) << "t = " << t;
            continue;
        }
        const bool first = r == 0 || times[r - 1] != t;
        EXPECT_EQ(result.value(r, "saw"), first ? 3.0 : 1.0) << "t = " << t;
        boundaryRows += 1;
    }
    EXPECT_EQ(boundaryRows, 2 * 19);
}

INSTANTIATE_TEST_SUITE_P(Methods, SawRun, ::testing::Values("dassl", "rk4", "cvodes"));

// Ten million periods in the run (a 100 kHz square wave over 100 s): the
// table is not refused and feeds the run from its start; the run is ended
// by SIGTERM once it has written some of its rows.
TEST(SquareWaveRunOfTenMillionPeriods, RunsWithTheTablesValues) {
    ScratchDirectory scratch;
    DataDrivenSettings settings;
    settings.stop = 100.0;
    settings.stepSize = 1e-3;
    settings.squarePeriod = 1e-5;
    writeDataDrivenInitFile(scratch.dir(), settings);
    scratch.path("DataDriven_init.sim");
    const std::string result = scratch.path("out.mat");
    StartedProcess started = startProcess(fixtureExecutable("simulator_data_driven"),
                                          {"-f", "DataDriven_init.sim", "-r", "out.mat"}, scratch.dir());
    struct stat st {};
    for (int i = 0; i < 5000 && processRunning(started); ++i) {
        if (stat(result.c_str(), &st) == 0 && st.st_size > 200000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(processRunning(started));
    kill(started.pid, SIGTERM);
    const ProcessResult run = finishProcess(started);
    EXPECT_EQ(run.exitStatus, 128 + SIGTERM) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const ResultFileContents contents = readResultFile(result);
    ASSERT_GT(contents.rows.size(), 100u);
    expectSquareWave(contents, settings.squarePeriod, 1e-10);
}

}  // namespace
