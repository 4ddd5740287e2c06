// The files under examples/ as the README tells a user to run them: the
// result readers for Python and Octave (also shown verbatim in the README)
// against the MAT library's reading, the Python controller of the named
// pipes and the Python client of server mode against the real simulator,
// and the test unit "DataDriven" fed by the example input data in both
// formats.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/fixtures/file_content.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/scratch_directory.h"

namespace {

const std::string kSource = SIM_SOURCE_DIR;
const std::string kPython = SIM_PYTHON;  // a python3 with scipy, "" when none was found
const std::string kOctave = SIM_OCTAVE;  // octave-cli, "" when none was found

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A file as the README shows it: an indented code block, line by line.
std::string asCodeBlock(const std::string& text) {
    std::string block;
    for (const std::string& line : linesOf(text)) block += line.empty() ? "\n" : "    " + line + "\n";
    return block;
}

struct ResultReader {
    const char* name;
    const char* file;  // under examples/
};

void PrintTo(const ResultReader& reader, std::ostream* os) { *os << reader.name; }

const ResultReader kPythonReader{"Python", "read_result.py"};
const ResultReader kOctaveReader{"Octave", "read_result.m"};

class ResultReaders : public ::testing::TestWithParam<ResultReader> {
protected:
    void SetUp() override {
        const bool python = std::string(GetParam().name) == kPythonReader.name;
        ASSERT_FALSE((python ? kPython : kOctave).empty())
            << (python ? "no python3 with scipy" : "no octave-cli") << " was found; scripts/setup.sh installs it";
    }

    // The (time, value) pairs the reader prints for one variable.
    std::vector<std::pair<double, double>> read(const std::string& resultFile, const std::string& variable) {
        const ProcessResult run =
            std::string(GetParam().name) == kPythonReader.name
                ? runProcess(kPython, {kSource + "/examples/read_result.py", resultFile, variable})
                : runProcess(kOctave, {"--quiet", "--norc", "--no-history", "--eval",
                                       "addpath('" + kSource + "/examples'); [t, v] = read_result('" + resultFile +
                                           "', '" + variable + "'); printf('%.17g %.17g\\n', [t; v]);"});
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::pair<double, double>> points;
        for (const std::string& line : linesOf(run.out)) {
            std::istringstream in(line);
            double t = 0.0, value = 0.0;
            EXPECT_TRUE(in >> t >> value) << line;
            points.emplace_back(t, value);
        }
        return points;
    }

    ScratchDirectory scratch;
};

TEST_P(ResultReaders, ReadEveryKindOfVariableByNameAsTheMatLibraryDoes) {
    const std::string resultFile = scratch.path("out.mat");
    const ProcessResult run =
        runProcess(builtExecutable("simulator_a"), {"-f", kSource + "/examples/Velmo4_init.sim", "-r", resultFile});
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents expected = readResultFile(resultFile);
    const std::vector<double> times = expected.series("Time");
    // The time, a state, an algebraic variable: every row of "data_2".
    for (const char* variable : {"Time", "Fi.y", "Omega.u"}) {
        SCOPED_TRACE(variable);
        const std::vector<double> values = expected.series(variable);
        const std::vector<std::pair<double, double>> points = read(resultFile, variable);
        ASSERT_EQ(points.size(), times.size());
        for (size_t r = 0; r < points.size(); ++r) {
            EXPECT_EQ(points[r].first, times[r]) << "row " << r;
            EXPECT_EQ(points[r].second, values[r]) << "row " << r;
        }
    }
    // A parameter: its start and stop value in "data_1".
    const std::vector<std::pair<double, double>> width = read(resultFile, "Mz.width");
    const std::vector<std::pair<double, double>> startAndStop = {{0.0, 50.0}, {4.0, 50.0}};
    EXPECT_EQ(width, startAndStop);
}

TEST_P(ResultReaders, ReadAnAliasAsMinusItsRow) {
    // The example input data: w[2] is stored as minus the row of w[1].
    const std::string dataFile = kSource + "/examples/data_driven/inputs.mat";
    const std::vector<std::pair<double, double>> w1 = read(dataFile, "w[1]");
    std::vector<std::pair<double, double>> minusW1 = w1;
    for (auto& point : minusW1) point.second = -point.second;
    EXPECT_EQ(w1.size(), 6u);
    EXPECT_EQ(read(dataFile, "w[2]"), minusW1);
}

TEST_P(ResultReaders, TheReadmeShowsTheReaderVerbatim) {
    const std::string reader = fileContent(kSource + "/examples/" + GetParam().file);
    ASSERT_FALSE(reader.empty());
    EXPECT_NE(fileContent(kSource + "/README.md").find(asCodeBlock(reader)), std::string::npos)
        << "README.md does not show examples/" << GetParam().file << " as an indented block";
}

INSTANTIATE_TEST_SUITE_P(Readers, ResultReaders, ::testing::Values(kPythonReader, kOctaveReader),
                         [](const ::testing::TestParamInfo<ResultReader>& info) { return info.param.name; });

class ChannelExamples : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(kPython.empty()) << "no python3 was found; scripts/setup.sh installs one"; }

    // Runs a Python example on simulator_a and the paced example run.
    ProcessResult runExample(const char* script) {
        return runProcess(kPython, {kSource + "/examples/" + script, builtExecutable("simulator_a"),
                                    kSource + "/examples/Velmo4_realtime_init.sim"});
    }
};

// The lines of an output against one regular expression each.
void expectLinesMatch(const std::string& output, const std::vector<std::string>& patterns) {
    const std::vector<std::string> lines = linesOf(output);
    ASSERT_EQ(lines.size(), patterns.size()) << output;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i]))) << lines[i] << " against " << patterns[i];
}

TEST_F(ChannelExamples, ThePipeControllerAsksPausesContinuesAndStopsARun) {
    const ProcessResult run = runExample("pipe_controller.py");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    expectLinesMatch(run.out, {R"(getModelName\(\); -> \{"Velmo4"\})", R"(time\(\); -> [0-9]+\.[0-9]{6})",
                               R"(pause\(\); -> true)", R"(continue\(\); -> true)",
                               R"(time\(\); -> [0-9]+\.[0-9]{6})", R"(terminate\(\); -> true)"});
}

TEST_F(ChannelExamples, TheServerClientSubscribesStartsReceivesDataAndStops) {
    const ProcessResult run = runExample("server_client.py");
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::string data = R"(time [0-9.e+-]+: Mz\.y = 1, Omega\.y = [0-9.e+-]+)";
    expectLinesMatch(run.out, {R"(control session \{[0-9]+\})", R"(getModelName\(\) -> \{"Velmo4"\})",
                               R"(setSubscription\(\{"Mz\.y", "Omega\.y"\}\) -> \{[0-9]+\})",
                               R"(data session \{[0-9]+\})", R"(startSimulation\(\) -> \{true\})", data, data, data,
                               R"(stopSimulation\(\) -> \{true\})"});
}

struct InputFormat {
    const char* name;
    const char* initFile;  // under examples/data_driven
};

void PrintTo(const InputFormat& format, std::ostream* os) { *os << format.name; }

class DataDrivenExample : public ::testing::TestWithParam<InputFormat> {
protected:
    ScratchDirectory scratch;
};

TEST_P(DataDrivenExample, TheInputsTheTableAndItsPeriodicTwinReachTheirIntegrals) {
    // As the README runs it, from the top of the source tree.
    const std::string resultFile = scratch.path("out.mat");
    const ProcessResult run = runProcess(fixtureExecutable("simulator_data_driven"),
                                         {"-f", std::string("examples/data_driven/") + GetParam().initFile, "-r",
                                          resultFile},
                                         kSource);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const ResultFileContents result = readResultFile(resultFile);
    const size_t last = result.rows.size() - 1;
    ASSERT_EQ(result.value(last, "Time"), 4.0);
    // u jumps from 2 to -1 at 1, the table (started at 0.5) at 1.5: two rows each.
    const std::vector<double> times = result.series("Time");
    std::vector<double> uAtOne, tableAtJump;
    for (size_t r = 0; r < times.size(); ++r) {
        if (times[r] == 1.0) uAtOne.push_back(result.value(r, "u"));
        if (times[r] == 1.5) tableAtJump.push_back(result.value(r, "tab"));
    }
    EXPECT_EQ(uAtOne, (std::vector<double>{2.0, -1.0}));
    EXPECT_EQ(tableAtJump, (std::vector<double>{2.0, -1.0}));
    const double tolerance = 1e-6;
    EXPECT_NEAR(result.value(last, "xt"), 2.5, tolerance);
    EXPECT_NEAR(result.value(last, "xs"), 0.0, tolerance);
    EXPECT_NEAR(result.value(last, "xu"), 3.0, tolerance);
    EXPECT_NEAR(result.value(last, "xw1"), 10.0, tolerance);
    EXPECT_NEAR(result.value(last, "xw2"), -10.0, tolerance);
}

INSTANTIATE_TEST_SUITE_P(InputFormats, DataDrivenExample,
                         ::testing::Values(InputFormat{"Text", "DataDriven_text_inputs.sim"},
                                           InputFormat{"Mat", "DataDriven_mat_inputs.sim"}),
                         [](const ::testing::TestParamInfo<InputFormat>& info) { return info.param.name; });

}  // namespace
