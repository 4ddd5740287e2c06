// What the linearization and the initial-values export share, for both
// modes: the status and message of every failure, the default custom
// initialization file instead of the mode, and a custom file applied
// before the evaluations.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "files/matfile/matfile.h"
#include "runtime/common_base_exceptions.h"
#include "solvers/initial_values.h"
#include "solvers/linearize.h"
#include "tests/fixtures/working_directory.h"
#include "tests/solvers/state_space_unit.h"

namespace {

// Puts both entry points behind one signature, so that each test body runs unchanged for either.
// The file names are relative and resolve in the test's working directory.
struct Mode {
    const char* name;
    std::function<int(bool textMode, bool customInit, const char* file)> run;
    const char* textFile;
    const char* matFile;
};

// linearize takes a perturbation as well, which its lambda fixes at kPerturbation. The name also
// serves as the test suffix and selects the expected text in the custom file test.
const Mode kModes[] = {
    {"linearize",
     [](bool text, bool ci, const char* file) { return linearize(state_space_unit::kPerturbation, text, ci, file); },
     "linearizedModel.txt", "linearizedModel.mat"},
    {"initial_values", [](bool text, bool ci, const char* file) { return initial_values(text, ci, file); },
     "initialValues.txt", "initialValues.mat"},
};

class StartPointModes : public ::testing::TestWithParam<Mode> {
protected:

    // The mode's status and error stream.
    std::pair<int, std::string> runMode(bool textMode, bool customInit = false, const char* file = nullptr) {
        // Sets the start values again for each run, because an earlier run in the same test may
        // have changed the record.
        state_space_unit::setStartPoint(start.run.data);
        testing::internal::CaptureStderr();
        const int status = GetParam().run(textMode, customInit, file);
        return {status, testing::internal::GetCapturedStderr()};
    }
    // Looks for both formats, so output in the format that was not asked for counts too.
    bool wroteOutput() const { return fileExists(GetParam().textFile) || fileExists(GetParam().matFile); }

    state_space_unit::StartPointRun<1, 1> start;
};

TEST_P(StartPointModes, FailuresGiveTheirStatusAndMessageWithoutOutput) {
    // The two bound-parameter cases fail opposite calls: the first when start bindings are
    // requested, the second when they are not. The statuses, -2 and 1, tell them apart. Messages
    // are the same for both modes, so the initial-values export also reports "Linearizing model
    // :".
    const struct {
        const char* failure;
        std::function<void()> arrange;
        bool textMode;
        int status;
        std::string message;
    } cases[] = {
        {"bound parameters with start bindings",
         [] { scripted_unit::boundParameters = [](int withStartBindings) { return withStartBindings ? 1 : 0; }; },
         false, -2, "[error]: While calculating bound parameters\n"},
        {"bound parameters after initialization",
         [] { scripted_unit::boundParameters = [](int withStartBindings) { return withStartBindings ? 0 : 1; }; },
         true, 1, "[error]: Error calculating bound parameters\n"},
        {"an evaluation error",
         [] { scripted_unit::outputFunction = []() -> int { throw matfile::MATFileError("bad table"); }; }, true, -3,
         "[error]: Linearizing model :bad table\n"},
    };
    for (const auto& c : cases) {
        // Configuring comes first, then the one fault. In the other order configure would replace
        // the throwing output function of the third case with the working one.
        state_space_unit::configure();
        c.arrange();
        EXPECT_EQ(runMode(c.textMode), std::make_pair(c.status, c.message)) << c.failure;
        EXPECT_FALSE(wroteOutput()) << c.failure;
    }
}

TEST_P(StartPointModes, UnwritableOutputGivesMinusThree) {
    // A directory in the place of the file stops even a privileged user.
    ASSERT_EQ(mkdir(GetParam().textFile, 0755), 0);
    // Both names are blocked up front because the text run and the MAT run each open their own
    // file. Only the MAT message includes the file name.
    ASSERT_EQ(mkdir(GetParam().matFile, 0755), 0);
    EXPECT_EQ(runMode(true), std::make_pair(-3, std::string("[error]: Opening file\n")));
    EXPECT_EQ(runMode(false), std::make_pair(-3, std::string("[error]: Linearizing model :Could not open file: ") +
                                                     GetParam().matFile + "\n"));
}

TEST_P(StartPointModes, FailedInitializationEndsTheRun) {
    scripted_unit::initialFunction = [] { return 1; };
    state_space_unit::setStartPoint(start.run.data);
    try {
        // Called directly and not through runMode: the exception would skip the end of the capture
        // there and leave stderr redirected.
        GetParam().run(false, false, nullptr);
        // Reached only if the mode returns normally. The failure is not fatal, so the output check
        // below still runs.
        ADD_FAILURE() << "no end-of-run exception";
    } catch (const TerminateSimulationException& e) {
        EXPECT_EQ(e.message, "Error in initialization. Storing results and exiting.\n");
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_FALSE(wroteOutput());
}

TEST_P(StartPointModes, CustomInitializationWithoutAFileOnlyWritesTheDefaultFile) {
    // Without a file name the run counts as a success with status 0 and an empty error stream,
    // although the mode's own output is not produced.
    EXPECT_EQ(runMode(true, true, nullptr), std::make_pair(0, std::string()));
    EXPECT_TRUE(fileExists("Scripted_customInitialization.xml"));
    EXPECT_FALSE(wroteOutput());
}

TEST_P(StartPointModes, DefaultFileThatCannotBeWrittenIsAFailure) {
    // A directory of the same name makes writing the default file fail.
    ASSERT_EQ(mkdir("Scripted_customInitialization.xml", 0755), 0);
    EXPECT_EQ(runMode(true, true, nullptr),
              std::make_pair(-3, std::string("[error]: Could not write the default custom initialization file\n")));
    EXPECT_FALSE(wroteOutput());
}

TEST_P(StartPointModes, CustomFileIsAppliedBeforeTheEvaluations) {
    // The file gives x1 = 4 where the start point has 2. The forward difference is then (0.5 *
    // 4.5^2 - 0.5 * 4^2) / 0.5 = 4.25; a C entry of 2.25 would mean that the file was ignored or
    // applied too late.
    std::ofstream("custom.xml") << "<data size=\"1\"><elem variable=\"x1\" value=\"4\" fixed=\"true\"/></data>";
    ASSERT_EQ(runMode(true, true, "custom.xml").first, 0);
    const std::string text = fileContent(GetParam().textFile);
    // C(0, 1) = x1 + d/2 at x1 = 4; the state x1 itself is 4.
    const std::string expected = std::string(GetParam().name) == "linearize"
                                     ? "{{" + doubleToNumora(7) + "," + doubleToNumora(4.25) + "}}"
                                     : "{\"x1\"," + doubleToNumora(4) + "}";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Runs every test above once per entry of kModes. GoogleTest needs the suffixes to be unique and
// made of letters, digits and underscores, which also binds the names in that table.
INSTANTIATE_TEST_SUITE_P(BothModes, StartPointModes, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

}  // namespace
