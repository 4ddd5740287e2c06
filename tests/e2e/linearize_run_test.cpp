// simulator_a -i on model unit A, which is linear: with the states (Fi.y,
// Omega.y, $dummy) A = [[0, Fi.k, 0], [0, 0, 0], [0, 0, 0]] up to the
// rounding of the forward difference, and B, C, D are empty; simulator_b
// -i on unit B, whose feedback loop gives A[1][1].
#include "tests/e2e/special_mode_run.h"

namespace {

struct LinearPoint {
    const char* name;
    double gain;       // Fi.k
    double omega;      // Omega.y_start, the start of Omega.y
    double tolerance;  // the perturbation; 0 stands for 1e-5
};

const LinearPoint kPoints[] = {
    {"example", 1.0, 0.0, 1e-6},
    {"changed_gain", 2.5, 0.3, 1e-6},
    {"no_tolerance", -4.0, 1.25, 0.0},
};

class LinearizeRun : public SpecialModeRun, public ::testing::WithParamInterface<LinearPoint> {
protected:
    ProcessResult linearizeAt(std::vector<std::string> flags) {
        const LinearPoint& p = GetParam();
        flags.insert(flags.begin(), "-i");
        return run(flags, {{"Fi.k", pythonNumber(p.gain)}, {"Omega.y_start", pythonNumber(p.omega)}},
                   {{"tolerance", pythonNumber(p.tolerance)}});
    }
    // The one element that is not 0, as the forward difference gives it.
    double gainElement() const {
        const LinearPoint& p = GetParam();
        const double delta = p.tolerance == 0.0 ? 1e-5 : p.tolerance;
        return (p.gain * (p.omega + delta) - p.gain * p.omega) / delta;
    }
};

TEST_P(LinearizeRun, MatFileHoldsOnlyAReadByScipyAndOurReader) {
    const ProcessResult result = linearizeAt({});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_FALSE(fileExists(file("linearizedModel.txt")));
    const std::string a01 = pythonNumber(gainElement());
    checkWithScipy("m = s.loadmat('linearizedModel.mat')\n"
                   "names = [k for k in m if not k.startswith('__')]\n"
                   "assert names == ['A'], names\n"
                   "expected = np.array([[0, " + a01 + ", 0], [0, 0, 0], [0, 0, 0]])\n"
                   "assert np.array_equal(m['A'], expected), m['A']\n");

    EXPECT_EQ(matrixNames("linearizedModel.mat"), std::vector<std::string>{"A"});
    const std::unique_ptr<matfile::Matrix<double>> A = matrix("linearizedModel.mat", "A");
    ASSERT_EQ(A->rows(), 3);
    ASSERT_EQ(A->cols(), 3);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c) EXPECT_EQ((*A)(r, c), r == 0 && c == 1 ? gainElement() : 0.0) << r << c;
}

TEST_P(LinearizeRun, TextFileHasTheTwoLinesExactly) {
    const ProcessResult result = linearizeAt({"-t"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_FALSE(fileExists(file("linearizedModel.mat")));
    const std::string zero = numoraText(0.0);
    EXPECT_EQ(fileContent(file("linearizedModel.txt")),
              "Plantform[{\n"
              "{{" + zero + "," + numoraText(gainElement()) + "," + zero + "},{" + zero + "," + zero + "," + zero +
                  "},{" + zero + "," + zero + "," + zero + "}},{{},{},{}},{},{}}]\n");
}

INSTANTIATE_TEST_SUITE_P(Points, LinearizeRun, ::testing::ValuesIn(kPoints),
                         [](const ::testing::TestParamInfo<LinearPoint>& info) { return info.param.name; });

// simulator_b -i: with the states (Fi.y, Omega.y, $dummy) the feedback
// loop gives A[1][1] = -Omega.k * add1.k2 * Mh.k * Ia.k * gain1.k and the
// integrator A[0][1] = Fi.k; every other entry is 0 (the pulse and the
// step enter as constants at the initial point).
TEST_F(SpecialModeRun, SimulatorBLinearizesItsFeedbackLoop) {
    unit = kUnitB;
    const ProcessResult result = run({"-i"}, {{"Fi.k", "2.5"}, {"Omega.k", "1.5"}, {"add1.k2", "0.5"}, {"Mh.k", "3"},
                                              {"Ia.k", "2"}, {"gain1.k", "0.8"}, {"Omega.y_start", "0.3"}});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    const double loop = -1.5 * 0.5 * 3 * 2 * 0.8;
    // Forward differences of 1e-6 (the init file's tolerance): the two
    // gains to rounding, the independent entries exactly 0.
    checkWithScipy("m = s.loadmat('linearizedModel.mat')\n"
                   "names = [k for k in m if not k.startswith('__')]\n"
                   "assert names == ['A'], names\n"
                   "a = m['A']\n"
                   "assert a.shape == (3, 3), a.shape\n"
                   "assert abs(a[0][1] - 2.5) < 1e-7, a\n"
                   "assert abs(a[1][1] - (" + pythonNumber(loop) + ")) < 1e-7, a\n"
                   "rest = a.copy()\n"
                   "rest[0][1] = rest[1][1] = 0\n"
                   "assert not rest.any(), a\n");
    const std::unique_ptr<matfile::Matrix<double>> A = matrix("linearizedModel.mat", "A");
    ASSERT_EQ(A->rows(), 3);
    ASSERT_EQ(A->cols(), 3);
    EXPECT_NEAR((*A)(0, 1), 2.5, 1e-7);
    EXPECT_NEAR((*A)(1, 1), loop, 1e-7);
}

TEST_F(SpecialModeRun, UnwritableOutputFolderGivesMinusThree) {
    // Read-only, and holding directories in the place of the output files,
    // which stops a privileged user too.
    for (const char* name : {"linearizedModel.txt", "linearizedModel.mat", "initialValues.txt", "initialValues.mat"})
        ASSERT_EQ(mkdir(file(name).c_str(), 0755), 0);
    const std::string init = writeExampleInitFile(directory, "Velmo4_init.sim", {}, {});
    ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
    const struct {
        std::vector<std::string> flags;
        std::string error;
    } cases[] = {
        {{"-i"}, "[error]: Linearizing model :Could not open file: linearizedModel.mat\n"},
        {{"-i", "-t"}, "[error]: Opening file\n"},
        {{"-op"}, "[error]: Linearizing model :Could not open file: initialValues.mat\n"},
        {{"-op", "-t"}, "[error]: Opening file\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-f", init};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        const ProcessResult result = runProcess(builtExecutable("simulator_a"), args, directory);
        EXPECT_EQ(result.exitStatus, kModeOutputFailed) << c.flags.back();
        EXPECT_EQ(result.err, c.error) << c.flags.back();
    }
}

}  // namespace
