// The test unit "DataDriven" integrating a time table read from its table
// file: the table's jump is a time event with the values before and after
// it in the result rows, and the state is the table's exact integral.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <set>
#include <tuple>

#include "tests/fixtures/data_driven_init_file.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/scratch_directory.h"

namespace {

class TimeTableRun : public ::testing::TestWithParam<std::tuple<const char*, double>> {
protected:
    ScratchDirectory scratch;
};

TEST_P(TimeTableRun, TheStateIsTheTablesIntegralAndTheJumpAnEvent) {
    const auto [method, tableStart] = GetParam();
    DataDrivenSettings settings;
    settings.method = method;
    settings.tableStart = tableStart;
    writeDataDrivenInitFile(scratch.dir(), settings);
    scratch.path("DataDriven_init.sim");
    const ProcessResult run = runProcess(fixtureExecutable("simulator_data_driven"),
                                         {"-f", "DataDriven_init.sim", "-r", "out.mat", "-v", "1"}, scratch.dir());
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
                                            ::testing::Values(0.0, 0.5)));

}  // namespace
