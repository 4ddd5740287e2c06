// The fixed-step methods driven by the main loop on model unit A with both
// pulses held off: Omega.y = t and Fi.y = t^2/2, which Heun and RK4
// integrate exactly and Euler to its left Riemann sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "driver/solver_loop.h"
#include "files/save_flags.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "solvers/solver_fixedstep.h"
#include "tests/fixtures/fixed_step_methods.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/velmo4_parameters.h"

namespace {

using Method = FixedStepMethod;

class PulsesOff : public ::testing::TestWithParam<Method> {
protected:
    void SetUp() override {
        globalSimOptions = new SIM_OPTIONS();
        // The fixture owns the options and the global is only an alias. They are freed with the
        // fixture object, which happens after TearDown has released the model data.
        options.reset(globalSimOptions);
        globalData = initializeDataStruc(DATA_ALL);
        // Start times of 100 lie far beyond the stop time of 1, so neither pulse begins. The
        // offset of 1 on Mz remains as constant input, which makes Omega.y grow as t.
        const struct {
            const char* name;
            double value;
        } parameters[] = {
            {"Fi.k", 1},          {"Omega.k", 1},      {"add1.k1", 1},         {"add1.k2", -1},
            {"Mh.k", 1},          {"Mz.amplitude", 1}, {"Mz.width", 50},       {"Mz.period", 1},
            {"Ia.amplitude", 1},  {"Ia.width", 50},    {"Ia.period", 2},       {"Mz.startTime", 100},
            {"Ia.startTime", 100}, {"Mz.offset", 1},
        };
        for (const auto& p : parameters) setParameter(p.name, p.value);
        // mkstemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/fixedstep_result_XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        // Only the unique name is wanted: the empty file goes, and the result is written under the
        // same name with .mat added.
        std::remove(pattern);
        resultPath = std::string(pattern) + ".mat";
        resultFileName = strdup(resultPath.c_str());
        globalSaveFlags = defaultSaveFlags;
    }
    void TearDown() override {
        std::remove(resultPath.c_str());
        deInitializeDataStruc(globalData, DATA_ALL);
    }

    std::unique_ptr<SIM_OPTIONS> options;
    std::string resultPath;
};

TEST_P(PulsesOff, RowsFollowTheMethodsClosedForm) {
    options->start = 0;
    options->stop = 1;
    // Ten intervals over 0 to 1 give the step of 0.1 on which the closed forms below rest.
    options->outputSteps = 10;
    globalData->lastOutputTime = 0;
    globalData->emitNow = 0;
    std::unique_ptr<SolverInterface> solver(new FixedStepSolver(newStrategy(GetParam())));
    testing::internal::CaptureStdout();
    const int status = solver_loop(0, nullptr, options.get(), solver.get());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << out;

    const ResultFileContents result = readResultFile(resultPath);
    ASSERT_EQ(result.rows.size(), 13u);  // 0 .. 0.9, and three rows at the stop time
    for (size_t r = 0; r < result.rows.size(); ++r) {
        const double t = result.rows[r][0];
        // The nearest grid index absorbs rounding in t, and all three rows at the stop time get k
        // = 10.
        const double k = std::round(t / 0.1);
        EXPECT_NEAR(t, 0.1 * k, 1e-13);
        EXPECT_NEAR(result.value(r, "Omega.y"), 0.1 * k, 1e-13) << "t = " << t;
        // Euler adds h * Omega at each step start: 0.01 * k (k - 1) / 2.
        const double fi = GetParam() == Method::Euler ? 0.01 * k * (k - 1) / 2 : 0.01 * k * k / 2;
        EXPECT_NEAR(result.value(r, "Fi.y"), fi, 1e-13) << "t = " << t;
    }
    // At k = 10 the Euler sum is 0.01 * 10 * 9 / 2 = 0.45, short of the exact 0.5 by h/2.
    EXPECT_NEAR(result.value(12, "Fi.y"), GetParam() == Method::Euler ? 0.45 : 0.5, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Methods, PulsesOff, ::testing::Values(Method::Euler, Method::Heun, Method::RK4),
                         [](const ::testing::TestParamInfo<Method>& info) { return methodName(info.param); });

}  // namespace
