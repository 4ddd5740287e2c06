// simulator_a -i / -op with -ci on model unit A: without a usable file
// name only the default file is written; a file that fixes a derivative
// and frees a start value is fitted; an unusable file ends with -1, a fit
// to values that are not numbers with the initialization's failure.
#include "tests/e2e/special_mode_run.h"

namespace {

// Runs the built simulator with -i or -op plus -ci and judges it from outside, by exit status,
// output text and the files left behind. Tests that need a custom file write it first, because the
// run reads it by name. Successful fits are checked through the exported matrices; for refused
// files and failed fits, the absence of those exports counts as much as the status. The loops
// reuse one directory, so a file from an earlier pass is still there in the next.
const char kDefaultFile[] =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!DOCTYPE data><data size=\"6\">\n"
    "\t<elem variable=\"Fi.y\" value=\"0\" fixed=\"false\" type=\"state\"/>\n"
    "\t<elem variable=\"Omega.y\" value=\"0\" fixed=\"false\" type=\"state\"/>\n"
    "\t<elem variable=\"$dummy\" value=\"0\" fixed=\"false\" type=\"state\"/>\n"
    "\t<elem variable=\"Fi.der(y)\" value=\"0\" fixed=\"true\" type=\"derivative\"/>\n"
    "\t<elem variable=\"Omega.der(y)\" value=\"0\" fixed=\"true\" type=\"derivative\"/>\n"
    "\t<elem variable=\"der($dummy)\" value=\"0\" fixed=\"true\" type=\"derivative\"/>\n"
    "</data>";

TEST_F(SpecialModeRun, WithoutAUsableFileNameOnlyTheDefaultFileIsWritten) {
    // No value, a following flag, or a value with a dash: no file name.
    const std::vector<std::vector<std::string>> flagSets = {
        {"-i", "-ci"}, {"-op", "-ci"}, {"-i", "-ci", "my-custom.xml"}, {"-op", "-ci", "-t"}};
    for (const std::vector<std::string>& flags : flagSets) {
        // Each pass must produce the file anew; a copy left by the previous flag set would satisfy
        // the comparison below.
        std::remove(file("Velmo4_customInitialization.xml").c_str());
        const ProcessResult result = run(flags);
        EXPECT_EQ(result.exitStatus, 0) << flags[0] << " " << flags.back() << result.err;
        // The comparison is byte for byte, so entry order, tabs and the missing newline after the
        // closing tag all count. The size of 6 is three states plus three derivatives.
        EXPECT_EQ(fileContent(file("Velmo4_customInitialization.xml")), kDefaultFile) << flags.back();
        for (const char* output :
             {"linearizedModel.mat", "linearizedModel.txt", "initialValues.mat", "initialValues.txt"})
            EXPECT_FALSE(fileExists(file(output))) << output;
    }
}

// The fixed derivative is the target and the unfixed start value is what the fit may move. From
// the file's Omega.y = 0 the derivative is 2 * 0 = 0, which misses the target by 3, so the test
// passes only if the start value really changes.
TEST_F(SpecialModeRun, TargetDerivativeIsReachedByFittingAFreeStartValue) {
    // der(Fi.y) = Fi.k Omega.y = 3 with Fi.k 2: Omega.y = 1.5.
    std::ofstream(file("fit.xml")) << "<?xml version=\"1.0\"?>\n<data size=\"2\">\n"
                                      "<elem variable=\"Fi.der(y)\" value=\"3\" fixed=\"true\"/>\n"
                                      "<elem variable=\"Omega.y\" value=\"0\" fixed=\"false\"/>\n"
                                      "</data>\n";
    const ProcessResult result = run({"-op", "-ci", "fit.xml"}, {{"Fi.k", "2"}});
    // Must stop the test here, since the lines below dereference matrices that a failed run may
    // not have exported.
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
    // Indices count from 0: Fi.y is column 0 and Omega.y column 1, and both checks read the second
    // row.
    EXPECT_NEAR((*matrix("initialValues.mat", "states"))(1, 1), 1.5, 1e-6);
    EXPECT_NEAR((*matrix("initialValues.mat", "derivatives"))(1, 0), 3.0, 1e-6);

    // The linearization after the same fit: A(0, 1) is Fi.k.
    const ProcessResult linearized = run({"-i", "-ci", "fit.xml"}, {{"Fi.k", "2"}});
    ASSERT_EQ(linearized.exitStatus, 0) << linearized.out << linearized.err;
    EXPECT_NEAR((*matrix("linearizedModel.mat", "A"))(0, 1), 2.0, 1e-6);
}

TEST_F(SpecialModeRun, UnusableCustomFileEndsWithMinusOne) {
    const struct {
        const char* name;
        const char* text;
    } files[] = {{"malformed.xml", "<data size=\"1\"><elem variable=\"Fi.y\"</data>"},
                 {"negative.xml", "<data size=\"-3\"></data>"}};
    // The first file breaks off inside a tag; the second is well-formed XML and can only be
    // refused for its negative size.
    for (const auto& f : files) {
        std::ofstream(file(f.name)) << f.text;
        for (const char* mode : {"-i", "-op"}) {
            const ProcessResult result = run({mode, "-ci", f.name});
            // An exit status keeps the low eight bits, so -1 arrives as 255.
            EXPECT_EQ(result.exitStatus, 255) << f.name << " " << mode << result.err;
            EXPECT_FALSE(fileExists(file("linearizedModel.mat")));
            EXPECT_FALSE(fileExists(file("initialValues.mat")));
        }
    }
    // Here a name is given but no such file exists: that is an error, unlike a missing name, which
    // writes the default file and ends with 0.
    EXPECT_EQ(run({"-i", "-ci", "absent.xml"}).exitStatus, 255);
}

// 100,000 unclosed elements, 40,000 free entries: refused with the file's
// message, never by running out of memory.
TEST_F(SpecialModeRun, HostileCustomFilesEndWithTheirMessageAndMinusOne) {
    // The declared 40001 is the one fixed target plus the 40,000 entries added below, so the size
    // agrees with the content. Those entries carry no fixed attribute and repeat one variable, yet
    // each counts as free.
    std::string deep = "<data size=\"1\">", many = "<data size=\"40001\"><elem variable=\"Fi.der(y)\" fixed=\"true\"/>";
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    for (int i = 0; i < 40000; ++i) many += "<elem variable=\"Omega.y\" value=\"0\"/>";
    many += "</data>";
    const struct {
        const char* name;
        const std::string& text;
        const char* message;
    } files[] = {{"deep.xml", deep, "[error]: The custom initialization file nests elements deeper than 256 levels.\n"},
                 {"many.xml", many, "[error]: The custom initialization file frees 40000 entries, more than the fit can "
                                    "take.\n"}};
    // Set before the runs to cap them at 1 GiB. A square matrix of doubles of order 40,000 would
    // alone take 12.8 GB.
    limits.memoryBytes = long{1} << 30;
    for (const auto& f : files) {
        std::ofstream(file(f.name)) << f.text;
        const ProcessResult result = run({"-op", "-ci", f.name});
        EXPECT_EQ(result.exitStatus, 255) << f.name << result.out << result.err;
        // Equality with the whole error output also rules out any further message.
        EXPECT_EQ(result.err, f.message) << f.name;
        EXPECT_FALSE(fileExists(file("initialValues.mat"))) << f.name;
    }
}

// Status 1 instead of 255 separates a fit that was tried and failed from a file that was refused.
TEST_F(SpecialModeRun, AFitWithAValueThatIsNotANumberFailsAsTheInitialization) {
    // A target derivative "nan", a free start "inf": the residual is not
    // finite and nothing is exported.
    const struct {
        const char* what;
        const char* entries;
    } cases[] = {{"target", "<elem variable=\"Fi.der(y)\" value=\"nan\" fixed=\"true\"/>"
                            "<elem variable=\"Omega.y\" value=\"0\"/>"},
                 {"free", "<elem variable=\"Fi.der(y)\" value=\"3\" fixed=\"true\"/>"
                          "<elem variable=\"Omega.y\" value=\"inf\"/>"}};
    for (const auto& c : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the simulator reads the file. Opening it again replaces the previous case's text.
        std::ofstream(file("fit.xml")) << "<data size=\"2\">" << c.entries << "</data>";
        for (const char* mode : {"-op", "-i"}) {
            const ProcessResult result = run({mode, "-ci", "fit.xml"});
            EXPECT_EQ(result.exitStatus, 1) << c.what << " " << mode << result.out << result.err;
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test; the function value that follows is left open.
            EXPECT_EQ(result.err.rfind("[error]: In custom initialization. System of initial equations are not "
                                       "consistent.\n(Least Square function value is ",
                                       0),
                      0u)
                << result.err;
            EXPECT_NE(result.out.find("Error in initialization. Storing results and exiting."), std::string::npos)
                << result.out;
            EXPECT_FALSE(fileExists(file("initialValues.mat")));
            EXPECT_FALSE(fileExists(file("linearizedModel.mat")));
        }
    }
}

}  // namespace
