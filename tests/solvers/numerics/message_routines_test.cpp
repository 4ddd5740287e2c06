// The message writers and machine constants: the printed layout of
// xerrwv_ (Fortran formats through libf2c), the framed SLATEC messages and
// their wrapping, and the routines that end the process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "solvers/numerics/blas_lapack.h"
#include "solvers/numerics/daux.h"
#include "solvers/numerics/xerror.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {
using Lines = std::vector<std::string>;

// Every argument goes by address because the routine keeps the Fortran calling convention, and the
// trailing length passed by value is the hidden length of the string. NMES is set to that same
// length, so the whole text is printed. The error number is fixed at 7 and shows up in none of the
// expected outputs. With the default level 1 the call returns; level 2 ends the process.
void writeMessage(const char* text, fortran_integer ni, fortran_integer i1, fortran_integer i2, fortran_integer nr,
                  double r1, double r2, fortran_integer level = 1) {
    fortran_integer length = static_cast<fortran_integer>(std::strlen(text));
    fortran_integer nerr = 7;
    xerrwv_(text, &length, &nerr, &level, &ni, &i1, &i2, &nr, &r1, &r2, length);
}

Lines xerrwvLines(const char* text, fortran_integer ni, fortran_integer i1, fortran_integer i2, fortran_integer nr,
                  double r1, double r2) {
    return linesOf(captureStdout([&] { writeMessage(text, ni, i1, i2, nr, r1, r2); }));
}

TEST(Xerrwv, WritesTheTextBehindOneBlankAndNothingElseWithoutValues) {
    EXPECT_EQ(xerrwvLines("DASSL--  SOME TEXT", 0, 0, 0, 0, 0.0, 0.0), Lines({" DASSL--  SOME TEXT"}));
}

// The field is ten wide, so -42 gets seven blanks in front, while 2147483647 fills all ten columns
// and sits directly against the equals sign.
TEST(Xerrwv, WritesIntegersRightAlignedInTenColumns) {
    EXPECT_EQ(xerrwvLines("M", 1, -42, 0, 0, 0.0, 0.0),
              Lines({" M", "      In above message,  I1 =       -42"}));
    EXPECT_EQ(xerrwvLines("M", 2, 1234567, 2147483647, 0, 0.0, 0.0),
              Lines({" M", "      In above message,  I1 =   1234567   I2 =2147483647"}));
}

TEST(Xerrwv, WritesRealsInE21Point13AsTheFortranLibraryDoes) {
    // No leading zero before the point; past an exponent of 99 the letter
    // is dropped to make room for the third digit.
    EXPECT_EQ(xerrwvLines("M", 0, 0, 0, 1, 1.5, 0.0),
              Lines({" M", "      In above message,  R1 =   .1500000000000E+01"}));
    // With integers and reals together, each kind has its own line and the reals' heading shortens
    // to "In above,". 1.0e-150 is normalized to .1 times 10^-149, hence the printed exponent -149.
    EXPECT_EQ(xerrwvLines("M", 2, 3, 4, 2, -0.25, 1.0e-150),
              Lines({" M", "      In above message,  I1 =         3   I2 =         4",
                     "      In above,  R1 =  -.2500000000000E+00   R2 =   .1000000000000-149"}));
}

TEST(Xerrwv, WritesOnlyNmesCharactersAndNeverPastTheText) {
    const char text[] = "ABCDEF";
    fortran_integer nmes = 3, nerr = 1, level = 1, none = 0, i = 0;
    double r = 0.0;
    EXPECT_EQ(captureStdout([&] { xerrwv_(text, &nmes, &nerr, &level, &none, &i, &i, &none, &r, &r, 6); }), " ABC\n");
    // NMES now exceeds the hidden length 6, so the smaller of the two has to bound the output.
    nmes = 60;
    EXPECT_EQ(captureStdout([&] { xerrwv_(text, &nmes, &nerr, &level, &none, &i, &i, &none, &r, &r, 6); }),
              " ABCDEF\n");
}

TEST(Xerrwv, LevelTwoEndsTheProcessAfterTheMessage) {
    // The call must run in a child, since it would otherwise end the test program itself. The puts
    // after it would add a line to the output if control came back.
    const ChildRun run = runInChild([] {
        writeMessage("FATAL", 0, 0, 0, 0, 0.0, 0.0, 2);
        std::puts("still running");
    });
    EXPECT_TRUE(run.exited);
    // Even a fatal message ends with status 0, so the exit code alone cannot tell a caller that
    // the run failed.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, " FATAL\n");
}

// Both strings travel with explicit sizes. An NPREF of -1 takes the whole prefix, while a smaller
// count cuts it: " ***" with 2 prints as " *".
void print(const std::string& prefix, fortran_integer npref, const std::string& text, fortran_integer wrap) {
    xerprn_(prefix.data(), &npref, text.data(), &wrap, static_cast<fortran_integer>(prefix.size()),
            static_cast<fortran_integer>(text.size()));
}

Lines printed(const std::string& prefix, fortran_integer npref, const std::string& text, fortran_integer wrap) {
    return linesOf(captureStdout([&] { print(prefix, npref, text, wrap); }));
}

TEST(Xerprn, WrapsAtTheLastBlankAndBreaksAtDoubleDollar) {
    // The last blank among the first 17 characters ends the first line.
    EXPECT_EQ(printed(" *  ", -1, "ONE TWO THREE FOUR FIVE SIX", 16),
              Lines({" *  ONE TWO THREE", " *  FOUR FIVE SIX"}));
    // No blank to cut at: the piece is cut at the width.
    EXPECT_EQ(printed(">", -1, "ABCDEFGHIJKLMNOPQRSTU", 16), Lines({">ABCDEFGHIJKLMNOP", ">QRSTU"}));
    // Four dollars in a row give one break, not an empty line between SECOND and THIRD.
    EXPECT_EQ(printed(">", -1, "FIRST$$SECOND$$$$THIRD", 72), Lines({">FIRST", ">SECOND", ">THIRD"}));
}

// The marker starts at character 17, just after a full line of 16. It must be consumed together
// with that line, or an empty line would come before REST.
TEST(Xerprn, ExactlyTheWidthBeforeDoubleDollarGivesNoEmptyLine) {
    const std::string sixteen = "ABCDEFGHIJKLMNOP";
    EXPECT_EQ(printed("", 0, sixteen + "$$REST", 16), Lines({sixteen, "REST"}));
}

TEST(Xerprn, BlankMessageWritesThePrefixAndOneBlank) {
    // Raw output is compared here so that the trailing blank counts.
    EXPECT_EQ(captureStdout([&] { print(" ***", -1, "    ", 72); }), " *** \n");
    EXPECT_EQ(captureStdout([&] { print(" ***", 2, "", 72); }), " * \n");
}

TEST(Xermsg, PrintsAFramedMessage) {
    const std::string text = "SOMETHING WENT WRONG";
    fortran_integer nerr = 42, level = 1;
    const Lines lines = linesOf(captureStdout([&] {
        xermsg_("SLATEC", "DDASSL", text.data(), &nerr, &level, 6, 6, static_cast<fortran_integer>(text.size()));
    }));
    // The line " *   " is the prefix " *  " plus the single blank written for an empty message.
    EXPECT_EQ(lines, Lines({" ***MESSAGE FROM ROUTINE DDASSL IN LIBRARY SLATEC.",
                            " ***POTENTIALLY RECOVERABLE ERROR, PROGRAM CONTINUES.", " *  SOMETHING WENT WRONG",
                            " *  ERROR NUMBER = 42", " *   ", " ***END OF MESSAGE", " "}));
}

TEST(Xermsg, FatalLevelAndInvalidNumberEndTheProcess) {
    // A negative number such as -998 is accepted, so it is level 2 that ends this process, after
    // the complete frame has been printed.
    const ChildRun fatal = runInChild([] {
        fortran_integer nerr = -998, level = 2;
        xermsg_("LIB", "SUB", "BAD", &nerr, &level, 3, 3, 3);
    });
    EXPECT_TRUE(fatal.exited);
    EXPECT_EQ(linesOf(fatal.out),
              Lines({" ***MESSAGE FROM ROUTINE SUB IN LIBRARY LIB.", " ***FATAL ERROR, PROGRAM ABORTED.", " *  BAD",
                     " *  ERROR NUMBER = -998", " *   ", " ***END OF MESSAGE", " ",
                     " ***JOB ABORT DUE TO FATAL ERROR."}));

    // Level 1 alone would let the program continue; the error number 0 is what is rejected. The
    // caller's text BAD is then not printed.
    const ChildRun invalid = runInChild([] {
        fortran_integer nerr = 0, level = 1;
        xermsg_("LIB", "SUB", "BAD", &nerr, &level, 3, 3, 3);
    });
    EXPECT_TRUE(invalid.exited);
    EXPECT_EQ(linesOf(invalid.out), Lines({" ***FATAL ERROR IN...", " *** XERMSG -- INVALID ERROR NUMBER OR LEVEL",
                                           " *** JOB ABORT DUE TO FATAL ERROR."}));
}

// Units 0 and 6 both reach standard output, so one message is captured twice.
TEST(XerrorUnits, EveryLineGoesToEveryUnitOfTheList) {
    fortran_integer units[5] = {0, 6, 0, 0, 0};
    fortran_integer n = 2;
    xsetua_(units, &n);
    fortran_integer got[5] = {};
    fortran_integer count = 0;
    xgetua_(got, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 6);
    EXPECT_EQ(printed(">", -1, "TWICE", 72), Lines({">TWICE", ">TWICE"}));
    // The unit list persists between calls. Left at two units, later captures in this process
    // would see doubled lines.
    n = 1;
    xsetua_(units, &n);
    EXPECT_EQ(printed(">", -1, "ONCE", 72), Lines({">ONCE"}));

    const ChildRun invalid = runInChild([] {
        fortran_integer none[5] = {};
        fortran_integer six = 6;
        xsetua_(none, &six);
    });
    EXPECT_TRUE(invalid.exited);
    // This has to be an ASSERT: after a failed EXPECT the test would go on and index past the end
    // of a shorter list.
    ASSERT_GE(linesOf(invalid.out).size(), 3u);
    EXPECT_EQ(linesOf(invalid.out)[2], " *  INVALID NUMBER OF UNITS, N =        6");
}

TEST(MachineConstants, MatchTheIeeeDoubleArithmetic) {
    // 2^-52 is the gap between 1.0 and the next larger double, about 2.2e-16, and LAPACK's "P"
    // must agree with it exactly.
    EXPECT_EQ(d1mach_(), std::ldexp(1.0, -52));
    EXPECT_EQ(d1mach_(), dlamch_("P", 1));
    // I1MACH counts from 1, so entry i is compared with expected[i - 1]; for example, I1MACH(9) is
    // 2^31 - 1 = 2147483647.
    const std::vector<fortran_integer> expected = {5, 6, 7, 6, 32, 1, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
    for (fortran_integer i = 1; i <= 16; ++i) EXPECT_EQ(i1mach_(&i), expected[i - 1]) << "I1MACH(" << i << ")";

    // 17 is the first index past the table, and it ends the process instead of returning a value.
    const ChildRun outside = runInChild([] {
        fortran_integer seventeen = 17;
        i1mach_(&seventeen);
    });
    EXPECT_TRUE(outside.exited);
    EXPECT_EQ(outside.out, " I1MACH - I OUT OF BOUNDS        17\n");
}
}  // namespace
