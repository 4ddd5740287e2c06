// simulator_a -op on model unit A: the start values of the init file in
// the MAT file (read by scipy and by our reader) and in the text file, the
// same values as a simulation's first row (for simulator_b too), and "-op"
// winning over "-i".
#include "tests/e2e/special_mode_run.h"
#include "tests/fixtures/result_file_reader.h"

namespace {

// Fi.y 0.25, Omega.y -1.5 (through its start parameter), $dummy 3:
// der(Fi.y) = Fi.k Omega.y; der(Omega.y) = Omega.k (Mz.y - Mh.y) = 0 with
// both pulses on at 0.
const std::map<std::string, std::string> kStartValues = {
    {"Fi.y_start", "0.25"}, {"Omega.y_start", "-1.5"}, {"$dummy", "3"}, {"Fi.k", "2"}};

TEST_F(SpecialModeRun, MatFileHoldsStatesAndDerivativesWithValuesInRowOne) {
    const ProcessResult result = run({"-op"}, kStartValues);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    checkWithScipy("m = s.loadmat('initialValues.mat')\n"
                   "names = [k for k in m if not k.startswith('__')]\n"
                   "assert names == ['states', 'derivatives'], names\n"
                   "assert np.array_equal(m['states'], [[0, 0, 0], [0.25, -1.5, 3]]), m['states']\n"
                   "assert np.array_equal(m['derivatives'], [[0, 0, 0], [-3, 0, 0]]), m['derivatives']\n");

    EXPECT_EQ(matrixNames("initialValues.mat"), (std::vector<std::string>{"states", "derivatives"}));
    const std::unique_ptr<matfile::Matrix<double>> states = matrix("initialValues.mat", "states");
    ASSERT_EQ(states->rows(), 2);
    EXPECT_EQ((*states)(1, 0), 0.25);
    EXPECT_EQ((*states)(0, 0), 0.0);
    EXPECT_FALSE(fileExists(file("initialValues.txt")));
}

TEST_F(SpecialModeRun, TextFileListsTheGroupsInItsOrder) {
    const ProcessResult result = run({"-op", "-t"}, kStartValues);
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    auto entry = [](const char* name, double value) {
        return std::string("{\"") + name + "\"," + numoraText(value) + "}";
    };
    const std::string text = fileContent(file("initialValues.txt"));
    // states; no inputs, no outputs; derivatives under the states' names;
    // then the 13 algebraics and the 19 parameters.
    const std::string head = "{{" + entry("Fi.y", 0.25) + "," + entry("Omega.y", -1.5) + "," + entry("$dummy", 3) +
                             "},{},{},{" + entry("Fi.y", -3) + "," + entry("Omega.y", 0) + "," + entry("$dummy", 0) +
                             "},{" + entry("Omega.u", 0) + "," + entry("Mh.y", 1) + ",";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    const std::string tail = "," + entry("Ia.startTime", 0) + "}}\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_NE(text.find("},{" + entry("Fi.k", 2) + "," + entry("Fi.initType", 3) + ","), std::string::npos);
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    EXPECT_FALSE(fileExists(file("initialValues.mat")));
}

// A simulation and the export from one init file.
class ExportedStart : public SpecialModeRun {
protected:
    // The exported states and derivatives equal the simulation's first
    // row, which is returned.
    ResultFileContents expectExportEqualsFirstRow(const std::map<std::string, std::string>& values,
                                                  const std::map<std::string, std::string>& settings) {
        const ProcessResult simulation = run({"-r", file("result.mat")}, values, settings);
        EXPECT_EQ(simulation.exitStatus, 0) << simulation.out << simulation.err;
        const ProcessResult exported = run({"-op"}, values, settings);
        EXPECT_EQ(exported.exitStatus, 0) << exported.out << exported.err;
        const ResultFileContents result = readResultFile(file("result.mat"));
        const struct {
            const char* matrix;
            const char* names[3];
        } groups[] = {{"states", {"Fi.y", "Omega.y", "$dummy"}},
                      {"derivatives", {"Fi.der(y)", "Omega.der(y)", "der($dummy)"}}};
        for (const auto& group : groups) {
            const std::unique_ptr<matfile::Matrix<double>> m = matrix("initialValues.mat", group.matrix);
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ((*m)(1, i), result.value(0, group.names[i])) << group.names[i];
        }
        return result;
    }
};

TEST_F(ExportedStart, ValuesEqualTheFirstRowOfASimulation) {
    // Started within both pulses' first periods: their period starts
    // (pre values) and the start time decide Omega.u = 1 - 3.
    const ResultFileContents result = expectExportEqualsFirstRow(
        {{"Mz.startTime", "0.5"}, {"Ia.startTime", "0.5"}, {"Ia.amplitude", "3"}, {"Omega.y_start", "0.5"}},
        {{"start", "0.7"}, {"end", "1.2"}});
    EXPECT_EQ(result.value(0, "Omega.der(y)"), -2.0);
    EXPECT_EQ(result.value(0, "Fi.der(y)"), 0.5);
}

TEST_F(ExportedStart, SimulatorBValuesEqualTheFirstRowOfASimulation) {
    // At 0.7 the pulse (from 0.25, half of each second) is on and the
    // step (at 0.5) is up: der(Omega.y) = 1 * 1 + 1 * 1 * 2 * (1.5 - 0.5 * 0.5).
    unit = kUnitB;
    const ResultFileContents result = expectExportEqualsFirstRow({{"step1.startTime", "0.5"}, {"Omega.y_start", "0.5"}},
                                                                 {{"start", "0.7"}, {"end", "1.2"}});
    EXPECT_EQ(result.value(0, "Omega.der(y)"), 3.5);
    EXPECT_EQ(result.value(0, "Fi.der(y)"), 0.5);
}

TEST_F(SpecialModeRun, InitialValuesWinOverTheLinearization) {
    const ProcessResult result = run({"-i", "-op"});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_TRUE(fileExists(file("initialValues.mat")));
    EXPECT_FALSE(fileExists(file("linearizedModel.mat")));
    EXPECT_FALSE(fileExists(file("linearizedModel.txt")));
}

}  // namespace
