// simulator_a with each fixed-step method on the example init file: the
// result file against the exact solution of the piecewise-constant model,
// and the pulse edges as events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

constexpr double kStepSize = 0.01;     // 400 output intervals on [0, 4]
constexpr double kHysteresis = 1e-10;  // the default of the init file
// A located crossing lies after the edge by the hysteresis and at most the
// bisection's resolution of 100 hystereses.
constexpr double kLateness = kHysteresis + 100 * kHysteresis;

// Mz.y - Ia.y: Mz high on [k, k + 0.5), Ia high on [2k, 2k + 1).
double inputAt(double t) {
    const double mz = std::fmod(t, 1.0) < 0.5 ? 1.0 : 0.0;
    const double ia = std::fmod(t, 2.0) < 1.0 ? 1.0 : 0.0;
    return mz - ia;
}

// Omega.y and Fi.y: the input is constant on every half second.
void exactSolution(double t, double& omega, double& fi) {
    omega = 0.0;
    fi = 0.0;
    for (double a = 0.0; a < t; a += 0.5) {
        const double h = std::fmin(0.5, t - a);
        const double u = inputAt(a);
        fi += omega * h + 0.5 * u * h * h;
        omega += u * h;
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FixedStepMethods : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fixedstep_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::string settings = readFile(std::string(SIM_SOURCE_DIR) + "/examples/Velmo4_init.sim");
        const std::string dassl = "method=\"dassl\"";
        const size_t at = settings.find(dassl);
        ASSERT_NE(at, std::string::npos);
        settings.replace(at, dassl.size(), std::string("method=\"") + GetParam() + "\"");
        std::ofstream(dir + "/Velmo4_init.sim") << settings;
    }
    void TearDown() override {
        std::remove((dir + "/Velmo4_init.sim").c_str());
        std::remove((dir + "/out.mat").c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_P(FixedStepMethods, StatesMatchTheExactSolutionToTheMethodsOrder) {
    const ProcessResult run =
        runProcess(builtExecutable("simulator_a"), {"-f", "Velmo4_init.sim", "-r", "out.mat", "-v", "1"}, dir);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Total number of events: 8\n"), std::string::npos) << run.out;

    const ResultFileContents result = readResultFile(dir + "/out.mat");
    ASSERT_GE(result.rows.size(), 401u);
    const bool euler = std::string(GetParam()) == "explicit-euler";
    for (size_t r = 0; r < result.rows.size(); ++r) {
        double omega, fi;
        const double t = result.rows[r][0];
        exactSolution(t, omega, fi);
        // The falling edges of Mz are state events, located up to kLateness
        // after the edge: each shifts Omega.y by at most that and Fi.y by
        // that times the time since. The other edges are time events.
        double omegaTolerance = 1e-11, fiTolerance = 1e-11;
        for (double edge = 0.5; edge < t; edge += 1.0) {
            omegaTolerance += kLateness;
            fiTolerance += kLateness * (t - edge);
        }
        EXPECT_NEAR(result.value(r, "Omega.y"), omega, omegaTolerance) << "t = " << t;
        // Euler's step k adds h^2/2 u_k less than the exact integral; summed,
        // Fi.y falls short by h/2 Omega.y (the steps cut at located edges
        // change that by about h times the lateness). Heun and RK4 are exact.
        const double expectedFi = euler ? fi - kStepSize / 2 * omega : fi;
        EXPECT_NEAR(result.value(r, "Fi.y"), expectedFi, fiTolerance + (euler ? 1e-9 : 0.0)) << "t = " << t;
    }

    // Each edge of Mz (every half second) appears as two rows at one time,
    // before and after the switch, at the edge or just after it.
    int edgesSeen = 0;
    for (size_t r = 0; r + 1 < result.rows.size(); ++r) {
        const double t = result.rows[r][0];
        if (result.rows[r + 1][0] != t) continue;
        if (result.value(r, "Mz.y") == result.value(r + 1, "Mz.y")) continue;
        const double edge = std::round(t * 2) / 2;
        EXPECT_GE(t, edge - 1e-12);
        EXPECT_LE(t - edge, kLateness);
        EXPECT_EQ(result.value(r + 1, "Mz.y"), std::fmod(edge, 1.0) < 0.25 ? 1.0 : 0.0) << "t = " << t;
        ++edgesSeen;
    }
    EXPECT_EQ(edgesSeen, 8);  // 0.5, 1, ..., 3.5 and the new period at the stop time 4
}

INSTANTIATE_TEST_SUITE_P(Methods, FixedStepMethods, ::testing::Values("explicit-euler", "heuns-method", "rk4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
