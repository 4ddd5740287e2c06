// simulator_a -i / -op with -ci on model unit A: without a usable file
// name only the default file is written; a file that fixes a derivative
// and frees a start value is fitted; an unusable file ends with -1.
#include "tests/e2e/special_mode_run.h"

namespace {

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
        std::remove(file("Velmo4_customInitialization.xml").c_str());
        const ProcessResult result = run(flags);
        EXPECT_EQ(result.exitStatus, 0) << flags[0] << " " << flags.back() << result.err;
        EXPECT_EQ(fileContent(file("Velmo4_customInitialization.xml")), kDefaultFile) << flags.back();
        for (const char* output :
             {"linearizedModel.mat", "linearizedModel.txt", "initialValues.mat", "initialValues.txt"})
            EXPECT_FALSE(fileExists(file(output))) << output;
    }
}

TEST_F(SpecialModeRun, TargetDerivativeIsReachedByFittingAFreeStartValue) {
    // der(Fi.y) = Fi.k Omega.y = 3 with Fi.k 2: Omega.y = 1.5.
    std::ofstream(file("fit.xml")) << "<?xml version=\"1.0\"?>\n<data size=\"2\">\n"
                                      "<elem variable=\"Fi.der(y)\" value=\"3\" fixed=\"true\"/>\n"
                                      "<elem variable=\"Omega.y\" value=\"0\" fixed=\"false\"/>\n"
                                      "</data>\n";
    const ProcessResult result = run({"-op", "-ci", "fit.xml"}, {{"Fi.k", "2"}});
    ASSERT_EQ(result.exitStatus, 0) << result.out << result.err;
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
    for (const auto& f : files) {
        std::ofstream(file(f.name)) << f.text;
        for (const char* mode : {"-i", "-op"}) {
            const ProcessResult result = run({mode, "-ci", f.name});
            EXPECT_EQ(result.exitStatus, 255) << f.name << " " << mode << result.err;
            EXPECT_FALSE(fileExists(file("linearizedModel.mat")));
            EXPECT_FALSE(fileExists(file("initialValues.mat")));
        }
    }
    EXPECT_EQ(run({"-i", "-ci", "absent.xml"}).exitStatus, 255);
}

}  // namespace
