// The built simulator_a with the default method on model unit A: result
// rows against the exact solution, pulse edges as event row pairs, and
// events that meet at one instant or one rounding step apart.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "tests/fixtures/velmo4_run.h"

namespace {

using DasslRun = Velmo4Run;

TEST_F(DasslRun, ExampleFollowsTheExactSolutionWithEveryPulseEdgeAnEvent) {
    const ProcessResult run = simulate({}, {});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    EXPECT_LT(worstError(result), 100 * 1e-6);
    // Mz flips every half second (and starts its period again at the stop
    // time 4); Ia ends at 1 and 3, together with a new period of Mz.
    expectChangesAt(result, "Mz.y", {0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4});
    expectChangesAt(result, "Ia.y", {1, 2, 3, 4});
    const std::vector<double> times = result.series("Time");
    EXPECT_EQ(times.front(), 0.0);
    EXPECT_EQ(times.back(), 4.0);
}

TEST_F(DasslRun, TimeEventsOneRoundingStepApart) {
    // 0.1 + 7 * 0.7 lands one rounding step away from Mz's instant 5.
    const ProcessResult run = simulate({{"end", "6"}, {"outputSteps", "600"}},
                                       {{"Ia.startTime", "0.1"}, {"Ia.period", "0.7"}, {"Ia.width", "30"},
                                        {"Ia.amplitude", "2"}, {"Mh.k", "0.5"}});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(resultPath);
    EXPECT_LT(worstError(result), 100 * 1e-6);
    const std::vector<double> ia = changes(result, "Ia.y");
    EXPECT_EQ(ia.size(), 18u);  // every 0.7 s from 0.1 to 5.7 a rise and, 0.21 s later, a fall
    EXPECT_EQ(result.series("Time").back(), 6.0);
}

TEST_F(DasslRun, UnknownMethodFallsBackWithAWarning) {
    const ProcessResult run = simulate({{"method", "RK4"}}, {});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("[warning]: Unrecognized solver: RK4 switching to dassl.\n"), std::string::npos) << run.err;
    EXPECT_LT(worstError(readResultFile(resultPath)), 100 * 1e-6);
}

TEST_F(DasslRun, StatisticsUnderVerbosityOne) {
    const ProcessResult run = simulate({}, {}, {"-v", "1"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("Simulation stopped at time: 4\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Total number of function evaluations: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Total number of events: "), std::string::npos) << run.out;
}

TEST_F(DasslRun, EveryEdgeIsOneEvent) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> settings, values;
        long events;
    };
    // The example: Mz flips every half second up to 3.5 (Ia's edges at 1, 2
    // and 3 fall on Mz's), then the stop time. The benchmark's short run:
    // 19 Mz edges, 15 rises and 14 falls of Ia of which 3 meet Mz's, then
    // the stop time.
    const Case cases[] = {
        {"example", {}, {}, 8},
        {"short benchmark run",
         {{"end", "10"}, {"outputSteps", "500"}, {"tolerance", "1e-06"}},
         benchmarkValues(),
         46},
    };
    for (const Case& c : cases) {
        const ProcessResult run = simulate(c.settings, c.values, {"-v", "1"});
        ASSERT_EQ(run.exitStatus, 0) << c.name << run.err;
        EXPECT_EQ(eventCount(run.out), c.events) << c.name;
        EXPECT_LT(worstError(readResultFile(resultPath)), 100 * 1e-6) << c.name;
    }
}

TEST_F(DasslRun, WithoutEventRowsNoTwoRowsShareATime) {
    const std::string init = writeExampleInitFile(directory, "Velmo4_init.sim", {}, {});
    std::stringstream text;
    text << std::ifstream(init).rdbuf();
    std::string content = text.str();
    const std::string stored = "name=\"StoreEventPoints\" value=\"true\"";
    const size_t at = content.find(stored);
    ASSERT_NE(at, std::string::npos);
    content.replace(at, stored.size(), "name=\"StoreEventPoints\" value=\"false\"");
    std::ofstream(init) << content;
    resultPath = directory + "/result.mat";
    const ProcessResult run = runProcess(builtExecutable("simulator_a"), {"-f", init, "-r", resultPath}, directory);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<double> times = readResultFile(resultPath).series("Time");
    // The grid rows 0, 0.01, ..., 4 once each, and the two closing rows at 4.
    for (size_t r = 0; r + 3 < times.size(); ++r) EXPECT_LT(times[r], times[r + 1]) << "row " << r;
}

}  // namespace
