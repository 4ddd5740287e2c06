// The built simulator_a: usage text, exit statuses of early ends.
#include <gtest/gtest.h>

#include "tests/fixtures/run_process.h"

namespace {

// The part of the usage text that follows the program path. The test puts "usage: " and the path
// in front and compares the whole output, so each blank, line break and option line counts.
const char* const kUsageTail =
    " <-f initfile> <-r resultfile> <flags>\n"
    "-i        linearization\n"
    "-op       initial values\n"
    "-t        enable text mode when using linearization\n"
    "-ci file  enable custom initialization reading the values from file\n"
    "-v n      set verbosity level n\n"
    "-ls str   log subsystem indicated by str, possible subsystems are:\n"
    "             LOG_EVENTS - eventhandling\n"
    "             LOG_NONLIN_SYS - nonlinear systems\n"
    "             LOG_LIN_SYS - linear systems\n"
    "             LOG_INIT - initialization\n"
    "             LOG_INPUT - reading input file\n"
    "             LOG_COM - communication set up\n"
    "             LOG_ALL - turn on all logs\n"
    "             LOG_NONE - turn off all logs\n";

TEST(SimulatorA, UsageAlone) {
    // The path is used both to start the program and in the expected text, so the usage line has
    // to repeat the path exactly as it was started.
    const std::string program = builtExecutable("simulator_a");
    ProcessResult result = runProcess(program, {"-?"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "usage: " + program + kUsageTail);
    EXPECT_EQ(result.err, "");
}

// A second argument switches the usage text off. Only the standard output is searched for it, and
// the exit status may be any value but 0.
TEST(SimulatorA, UsageWithAnotherArgumentIsNoUsageRequest) {
    ProcessResult result = runProcess(builtExecutable("simulator_a"), {"-?", "-f"});
    EXPECT_EQ(result.out.find("usage: "), std::string::npos);
    EXPECT_NE(result.exitStatus, 0);
}

}  // namespace
