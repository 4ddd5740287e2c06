// Log selection by "v" and "ls", prefixes, echo lines and the error queue.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "runtime/error_msg_queue.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

namespace {

// Runs the option parser on made-up command lines and checks which log lines then reach standard
// output, and what the error streams and the error queue write to standard error. The parsed
// selection and noMessages are process-wide, so a parse decides what the log calls after it show,
// and a test that silences output must switch it on again. Queue tests write through stream() and
// read back with print() or getMessages(), both of which leave the queue empty.
std::string parseAndCapture(std::vector<std::string> args) {
    std::vector<char*> argv;
    // The loop variable is a reference, so the pointers lead into args and stay valid during the
    // parse; with a copy they would dangle. No null follows the last entry, so argc is the only
    // bound.
    for (std::string& arg : args) argv.push_back(&arg[0]);
    testing::internal::CaptureStdout();
    parseDbgOptions(static_cast<int>(argv.size()), argv.data());
    return testing::internal::GetCapturedStdout();
}

// mask is the whole expected bit set, not just the named subsystems: a selection by name also
// carries SUBSYS_NONE.
struct SelectionCase {
    const char* name;
    std::vector<std::string> args;
    int level;
    int mask;
};

class DebugSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(DebugSelection, LevelAndMask) {
    const SelectionCase& c = GetParam();
    parseAndCapture(c.args);
    EXPECT_EQ(selectedDbgLevel, c.level);
    EXPECT_EQ(selectedDbgSubsys, c.mask);
}

// A bare "-v" means level 4, also when another flag follows, while "abc" gives level 0 and an
// empty mask. "-ls" alone sets the mask but leaves the level at 0. LOG_ALL counts even inside a
// longer name, and a dash between two names selects everything. The case names become part of the
// test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Flags, DebugSelection,
    ::testing::Values(SelectionCase{"NoFlags", {"prog"}, 0, 0},
                      SelectionCase{"LevelAlone", {"prog", "-v"}, 4, SUBSYS_ALL},
                      SelectionCase{"LevelTwo", {"prog", "-v", "2"}, 2, SUBSYS_ALL},
                      SelectionCase{"LevelFollowedByAFlag", {"prog", "-v", "-ls", "LOG_INIT"}, 4,
                                    SUBSYS_NONE | SUBSYS_INIT},
                      SelectionCase{"LevelNotANumber", {"prog", "-v", "abc"}, 0, 0},
                      SelectionCase{"SubsystemWithoutLevel", {"prog", "-ls", "LOG_EVENTS"}, 0,
                                    SUBSYS_NONE | SUBSYS_EVENT},
                      SelectionCase{"TwoSubsystems", {"prog", "-v", "3", "-ls", "LOG_INIT,LOG_COM"}, 3,
                                    SUBSYS_NONE | SUBSYS_INIT | SUBSYS_COM},
                      SelectionCase{"SubsystemsWithADash", {"prog", "-v", "1", "-ls", "LOG_INIT-LOG_COM"}, 1,
                                    SUBSYS_ALL},
                      SelectionCase{"NoSubsystem", {"prog", "-v", "1", "-ls", "LOG_NONE"}, 1, SUBSYS_NONE},
                      SelectionCase{"AllWithinAName", {"prog", "-v", "1", "-ls", "LOG_EVENTSLOG_ALL"}, 1,
                                    SUBSYS_ALL},
                      SelectionCase{"NonlinearSystems", {"prog", "-v", "1", "-ls", "LOG_NONLIN_SYS"}, 1,
                                    SUBSYS_NONE | SUBSYS_NONLIN_SYS}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(DebugEcho, ShowsOnlySelectedLines) {
    std::string out = parseAndCapture({"prog", "-v", "3", "-ls", "LOG_INIT,LOG_COM"});
    EXPECT_EQ(out,
              "Debug level: 3.\n"
              "[INIT]: Enabling debug output for INIT.\n"
              "[COM]: Enabling debug output for COM.\n");
    // The echo lines obey the level themselves: they appear at 3, but not at 2 or at 0.
    EXPECT_EQ(parseAndCapture({"prog", "-v", "2"}), "");
    EXPECT_EQ(parseAndCapture({"prog", "-ls", "LOG_ALL"}), "");
}

TEST(Debug, PrefixesLevelsAndSilence) {
    parseAndCapture({"prog", "-v", "2", "-ls", "LOG_EVENTS"});
    testing::internal::CaptureStdout();
    debug(LOG_NORMAL, SUBSYS_EVENT) << "shown" << std::endl;
    debug(LOG_VERBOSE, SUBSYS_EVENT) << "too detailed" << std::endl;
    debug(LOG_NORMAL, SUBSYS_INIT) << "not selected" << std::endl;
    // Passes although only LOG_EVENTS was named, and is written without a prefix.
    debug(LOG_MINIMAL, SUBSYS_NONE) << "untagged" << std::endl;
    noMessages = 1;
    debug(LOG_MINIMAL, SUBSYS_NONE) << "silenced" << std::endl;
    noMessages = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[EVENT]: shown\nuntagged\n");

    // Without "-ls" all subsystems are selected, so the number 256 below gets through the filter
    // and shows the prefix used when a subsystem has no name.
    parseAndCapture({"prog", "-v"});
    testing::internal::CaptureStdout();
    debug(LOG_DEBUG, 256) << "odd" << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[UNKNOWN]: odd\n");
}

// Unselected lines cost the test alone: nothing after SIM_DEBUG is evaluated.
// Selected lines are those of debug itself.
TEST(Debug, UnselectedStatementsEvaluateNothing) {
    // Counts how often an operand is evaluated. Only the first statement and the else branch may
    // raise it, which gives the 1 and 2 in the expected text.
    int evaluated = 0;
    auto value = [&evaluated] { return ++evaluated; };
    parseAndCapture({"prog", "-v", "2", "-ls", "LOG_EVENTS"});
    testing::internal::CaptureStdout();
    SIM_DEBUG(LOG_NORMAL, SUBSYS_EVENT) << "shown " << value() << std::endl;
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "too detailed " << value() << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "not selected " << value() << std::endl;
    // evaluated is 1 here, so the else branch runs. If SIM_DEBUG expanded to a bare if, the else
    // would attach to that one and nothing would be printed.
    if (evaluated > 5)
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "an if without braces" << std::endl;
    else
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "its else " << value() << std::endl;
    noMessages = 1;
    SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "silenced " << value() << std::endl;
    noMessages = 0;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[EVENT]: shown 1\nits else 2\n");
    EXPECT_EQ(evaluated, 2);
    EXPECT_FALSE(debugSelected(LOG_VERBOSE, SUBSYS_EVENT));
    EXPECT_TRUE(debugSelected(LOG_NORMAL, SUBSYS_EVENT));
}

TEST(ErrorAndWarningStreams, IgnoreSelectionAndSilence) {
    // No flags means level 0 and an empty mask, the state in which debug output is most
    // restricted.
    parseAndCapture({"prog"});
    noMessages = 1;
    testing::internal::CaptureStderr();
    sim_error() << "bad" << std::endl;
    sim_warning() << "odd" << std::endl;
    noMessages = 0;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: bad\n[warning]: odd\n");
}

class ErrorQueue : public ::testing::Test {
protected:
    void SetUp() override {
        queue.print();  // start empty, whatever earlier tests left
        noMessages = 0;
    }
    // Printing empties the queue, so a second call returns only what was added since the first.
    std::string printed() {
        testing::internal::CaptureStderr();
        queue.print();
        return testing::internal::GetCapturedStderr();
    }
    // There is a single queue for the process; each test gets a new fixture but the same queue.
    ErrorMsgQueue& queue = ErrorMsgQueue::getInstance();
};

// The count is written once a different message ends the run: three times "same" gives the text
// and one count line, then "other".
TEST_F(ErrorQueue, CollapsesRepeatsBeforeADifferentMessage) {
    for (int i = 0; i < 3; ++i) queue.stream() << "same" << std::endl;
    queue.stream() << "other" << std::endl;
    EXPECT_EQ(printed(), "[error]: same\n[error]: Last message repeated 3 times.\n[error]: other\n");
    EXPECT_EQ(printed(), "");
}

// No different message follows the two "tail" entries, so their count is not written.
TEST_F(ErrorQueue, TrailingRunIsWrittenOnceWithoutCount) {
    queue.stream() << "first" << std::endl;
    queue.stream() << "tail" << std::endl;
    queue.stream() << "tail" << std::endl;
    EXPECT_EQ(printed(), "[error]: first\n[error]: tail\n");
}

// The boundary is the stream() call, not std::endl, so both lines share one prefix.
TEST_F(ErrorQueue, AMessageLastsUntilTheNextStreamCall) {
    std::ostream& stream = queue.stream();
    stream << "line one" << std::endl;
    stream << "line two" << std::endl;
    EXPECT_EQ(printed(), "[error]: line one\nline two\n");
}

TEST_F(ErrorQueue, ClearKeepsTheMessageBeingWritten) {
    queue.stream() << "dropped" << std::endl;
    // This call completes "dropped" and leaves "pending" as the open message, which clear() does
    // not touch.
    queue.stream() << "pending" << std::endl;
    queue.clear();
    EXPECT_EQ(printed(), "[error]: pending\n");
}

TEST_F(ErrorQueue, SilencedMessagesGoNowhere) {
    noMessages = 1;
    queue.stream() << "silenced" << std::endl;
    // Output is on again before printing, so an empty result means the text was discarded when
    // written, not held back at print time.
    noMessages = 0;
    EXPECT_EQ(printed(), "");
}

TEST_F(ErrorQueue, GetMessagesMarksEveryLineAndEmpties) {
    queue.stream() << "a" << std::endl;
    queue.stream() << "a" << std::endl;
    queue.stream() << "b" << std::endl;
    // The count line carries the ERROR mark too, as a line of its own.
    EXPECT_EQ(queue.getMessages(), "ERROR: a\nERROR: Last message repeated 2 times.\nERROR: b\n");
    EXPECT_EQ(printed(), "");
}

TEST_F(ErrorQueue, CheckpointAndRollback) {
    queue.stream() << "kept" << std::endl;
    // Closes "kept" before the checkpoint is set. "later" is written after it, closed in the same
    // way, and removed by the rollback.
    queue.beginMsg();
    queue.messageCheckPoint();
    queue.stream() << "later" << std::endl;
    queue.beginMsg();
    queue.messageRollback();
    EXPECT_EQ(printed(), "[error]: kept\n");
}

}  // namespace
