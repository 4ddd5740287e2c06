// The built simulators on real init files: bad files end with their
// message and exit status 255, hostile ones in bounded time, output and
// memory, and the example files are read in full.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/fixtures/run_process.h"

namespace {

const std::string kExamples = std::string(SIM_SOURCE_DIR) + "/examples";

// An example that cannot be opened gives an empty string and no error here. The first test
// therefore asserts that its texts are not empty, and in the others replaced() fails when it finds
// nothing to replace.
std::string exampleText(const std::string& name) {
    std::ifstream file(kExamples + "/" + name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Changes the first occurrence only. A pattern that is not found fails the test, since the case
// would otherwise run the unchanged example, but the text is still returned: ASSERT_NE could not
// be used in a function that returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t position = text.find(from);
    EXPECT_NE(position, std::string::npos) << from;
    if (position != std::string::npos) text.replace(position, from.size(), to);
    return text;
}

// One row of the table below: the file name to write, its bytes, and a fragment that must occur
// somewhere in stderr. Being a fragment, it can leave out the line number or path that follows.
struct BadInitFile {
    const char* name;
    std::string content;
    const char* message;
};

class SimulatorInitFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory. Tests of one process reuse the name, which works because TearDown removes the
        // directory in between.
        directory = ::testing::TempDir() + "e2e_init_" + std::to_string(getpid());
        std::filesystem::create_directories(directory);
    }
    void TearDown() override {
        // With the error_code overload a failed removal does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::string write(const std::string& name, const std::string& content) {
        const std::string path = directory + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the content is
        // written out before a simulator gets the path.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string directory;
};

TEST_F(SimulatorInitFile, BadFilesEndWithTheirMessage) {
    const std::string xml = exampleText("Velmo4_init.sim");
    const std::string text = exampleText("Velmo4_init.txt");
    ASSERT_FALSE(xml.empty());
    ASSERT_FALSE(text.empty());
    // The entries damage a good example or leave the file empty. The count cases rest on the
    // model's sizes: 3 states, 3 derivatives, 13 algebraics and 19 parameters make 38 variable
    // elements, so announcing 39 is one too many. Renaming add1.y keeps the count at 38, which
    // leaves the unknown name as the cause; it is printed as a warning, yet the run must still end
    // with 255.
    const BadInitFile cases[] = {
        {"malformed.sim", replaced(xml, "</model>", "</modell>"), "[error]: Parse error at line "},
        {"truncated.sim", xml.substr(0, xml.size() / 2), "[error]: Parse error at line "},
        {"empty.sim", "", "[error]: Parse error at line 1 of .SIM file "},
        {"other.sim", replaced(xml, "<model name=\"Velmo4\"", "<model name=\"Velmo5\""),
         "[error]: The simulation settings are not for this simulation\n"},
        {"nostart.sim", replaced(xml, " start=\"0\"", ""), "[error]: No simulation start time.\n"},
        {"count.sim", replaced(xml, "numOfVariables=\"38\"", "numOfVariables=\"39\""),
         "[error]: The model announces numOfVariables=39 but the file holds 38 variable elements.\n"},
        {"unknown.sim", replaced(xml, "name=\"add1.y\"", "name=\"add1.z\""),
         "[warning]: Could not find the algvar variable: add1.z\n"},
        {"count.txt", replaced(text, "13\t// number of algebraic", "14\t// number of algebraic"),
         "[error]: Error, input data file does not match model.\n[error]: nx from file: 3\n"
         "[error]: ny from file: 14\n[error]: np from file: 19\n"},
        {"empty.txt", "", "[error]: Error, input data file does not match model.\n"},
        {"truncated.txt", text.substr(0, text.size() / 2), "ends before all values were read.\n"},
    };
    const std::string program = builtExecutable("simulator_a");
    for (const BadInitFile& c : cases) {
        const ProcessResult result = runProcess(program, {"-f", write(c.name, c.content)});
        // 255 is how exit(-1) reaches the parent, which gets the low eight bits. EXPECT lets the
        // remaining files run after one fails.
        EXPECT_EQ(result.exitStatus, 255) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
    }
    const ProcessResult folder = runProcess(program, {"-f", directory});
    EXPECT_EQ(folder.exitStatus, 255);
    // From here on the whole of stderr is compared, so an additional message would fail too.
    EXPECT_EQ(folder.err, "[error]: Failed to read file " + directory + " as indata to simulation.\n");
    const ProcessResult missing = runProcess(program, {"-f", directory + "/none.sim"});
    EXPECT_EQ(missing.exitStatus, 255);
    EXPECT_EQ(missing.err, "[error]: Could not open .SIM file: " + directory + "/none.sim\n");
}

// Generous bounds that the hostile inputs broke by orders of magnitude
// (gigabytes of output or memory, minutes or no end).
constexpr int kHostileSeconds = 30;
// 16 MiB and 1 GiB. The second is four times the 268435456 bytes at which the endless file below
// is refused, so the simulator has room to reach its own refusal first.
const ProcessLimits kHostileLimits = {16L << 20, 1L << 30};

TEST_F(SimulatorInitFile, HostileFilesEndInBoundedTimeOutputAndMemory) {
    const std::string xml = exampleText("Velmo4_init.sim");
    const std::string program = builtExecutable("simulator_a");

    // The elements are closed again, so the depth is what is wrong with the file: 200000 levels
    // against the 256 of the message, in about 1.4 MB of tags.
    const int levels = 200000;
    std::string nesting;
    for (int i = 0; i < levels; ++i) nesting += "<a>";
    for (int i = 0; i < levels; ++i) nesting += "</a>";
    const ProcessResult deep =
        runProcess(program, {"-f", write("deep.sim", replaced(xml, "  <Options>", nesting + "\n  <Options>"))}, "",
                   kHostileSeconds, kHostileLimits);
    EXPECT_EQ(deep.exitStatus, 255) << deep.err;
    EXPECT_NE(deep.err.find(" of .SIM file " + directory + "/deep.sim: elements nested deeper than 256 levels\n"),
              std::string::npos)
        << deep.err;
    EXPECT_LT(deep.out.size(), 100000u);  // the echo of the unknown levels above the bound

    // 8 MiB in one attribute value is long but valid: unlike the other two inputs, this one must
    // run to the end with nothing on stderr.
    const std::string description(8 << 20, 'd');
    const std::string longToken = replaced(xml, "description=\"Connector of Real output signal\" index=\"0\"",
                                           "description=\"" + description + "\" index=\"0\"");
    const ProcessResult token =
        runProcess(program, {"-f", write("token.sim", longToken)}, "", kHostileSeconds, kHostileLimits);
    EXPECT_EQ(token.exitStatus, 0) << token.err;
    EXPECT_EQ(token.err, "");

    // /dev/zero never reaches an end and has no length to ask for beforehand, so the refusal has
    // to come while reading. The bound is 256 * 1024 * 1024 bytes.
    const ProcessResult endless = runProcess(program, {"-f", "/dev/zero"}, "", kHostileSeconds, kHostileLimits);
    EXPECT_EQ(endless.exitStatus, 255);
    EXPECT_EQ(endless.err, "[error]: The init file /dev/zero is larger than 268435456 bytes.\n");
}

TEST_F(SimulatorInitFile, StopBeforeStartIsRefusedBeforeTheRun) {
    const std::string program = builtExecutable("simulator_a");
    // The stop time 4 becomes -0.5 in both formats while the start stays 0, and both must give the
    // same message.
    const std::string files[] = {
        write("back.sim", replaced(exampleText("Velmo4_init.sim"), " end=\"4\"", " end=\"-0.5\"")),
        write("back.txt", replaced(exampleText("Velmo4_init.txt"), "4\t// stop time", "-0.5\t// stop time")),
    };
    for (const std::string& file : files) {
        const std::string result = directory + "/back.mat";
        const ProcessResult run = runProcess(program, {"-f", file, "-r", result});
        EXPECT_EQ(run.exitStatus, 255) << file;
        EXPECT_EQ(run.err, "[error]: The stop time -0.5 lies before the start time 0.\n") << file;
        // Without a result file the refusal came before the output was created. Both runs name the
        // same path, so a file left by the first would fail the second check as well.
        EXPECT_FALSE(std::filesystem::exists(result)) << file;
    }
}

TEST_F(SimulatorInitFile, ExampleFilesAreReadInFull) {
    const std::string program = builtExecutable("simulator_a");
    // Searched as one string, so the four lines must follow each other in this order. The
    // tolerance is looked for by itself below.
    const char* const settings =
        "[INPUT]: using method =dassl\n[INPUT]: using start =0\n[INPUT]: using stop =4\n"
        "[INPUT]: using stepSize =0.01\n";
    const struct {
        const char* executable;
        const char* name;
    } examples[] = {
        {"simulator_a", "Velmo4_init.sim"},
        {"simulator_a", "Velmo4_init.txt"},
        {"simulator_b", "Velmo4_feedback_init.sim"},  // no warning: every variable is one of unit B's
    };
    for (const auto& example : examples) {
        const std::string name = example.name;
        const ProcessResult result = runProcess(builtExecutable(example.executable),
                                                {"-f", kExamples + "/" + name, "-v", "2", "-ls", "LOG_INPUT"});
        EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err;
        EXPECT_NE(result.out.find(settings), std::string::npos) << name << ": " << result.out;
        EXPECT_NE(result.out.find("[INPUT]: using tolerance =1e-06\n"), std::string::npos) << result.out;
        // A name the model lacks gives a warning, as add1.z does in the first test.
        EXPECT_EQ(result.err.find("[warning]"), std::string::npos) << result.err;
    }
    // without "-f": the model's own file in the working directory
    const ProcessResult byName = runProcess(program, {"-v", "2", "-ls", "LOG_INPUT"}, kExamples);
    // Any status but 255 passes, since the reading is tested here and a refused init file ends
    // with 255.
    EXPECT_NE(byName.exitStatus, 255) << byName.err;
    EXPECT_NE(byName.out.find("[INPUT]: Reading input from .SIM file: Velmo4_init.sim\n"), std::string::npos)
        << byName.out;
    // 400 steps are the stop time 4 divided by the step size 0.01.
    EXPECT_NE(byName.out.find("[INPUT]: using outputSteps =400\n"), std::string::npos) << byName.out;
}

}  // namespace
