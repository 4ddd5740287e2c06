// Run settings that no run can use, refused once after either init-file
// format is read, with one message per finding; usable edge values pass.
#include "tests/files/init_file_fixture.h"
#include "tests/files/velmo4_text_init.h"

namespace {

using namespace init_file_test;

// Each table row is written out as an init file in the settings format and, if its output steps
// are "0", in the text format too, and readInput runs on the results one after the other. The
// values stay strings so that spellings such as "1e400" or "nan" reach the reader as written. A
// row with a message expects the process to exit with exactly that text on the error stream, while
// a row with an empty message expects readInput to return.
struct RunSettings {
    const char* name;
    const char* start;
    const char* stop;
    const char* stepSize;
    const char* tolerance;
    const char* outputSteps;  // of the settings format; the text format has none (0)
    const char* message;      // empty: the settings are usable
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunSettings. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const RunSettings& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam alone. TestWithParam would bring in a second testing::Test base
// beside the one InitFileTest already has.
class RunSettingsCheck : public InitFileTest, public ::testing::WithParamInterface<RunSettings> {
protected:
    // Overrides the five run attributes and leaves the rest of the default Velmo4 settings alone,
    // so a finding can be traced to the row.
    std::string settingsFile(const RunSettings& c) {
        Settings settings("Velmo4");
        set(settings.simulation, "start", c.start);
        set(settings.simulation, "end", c.stop);
        set(settings.simulation, "stepSize", c.stepSize);
        set(settings.simulation, "tolerance", c.tolerance);
        set(settings.simulation, "outputSteps", c.outputSteps);
        return writeFile("Velmo4_init.sim", settings.xml());
    }
    std::string textInitFile(const RunSettings& c) {
        // The header is positional: entries 0 to 3 are start, stop, step and tolerance. Output
        // steps have no entry to replace, so the row's value for them is lost here.
        std::vector<std::string> header = velmo4Header();
        header[0] = std::string(c.start) + " start";
        header[1] = std::string(c.stop) + " stop";
        header[2] = std::string(c.stepSize) + " step";
        header[3] = std::string(c.tolerance) + " tolerance";
        return writeFile("init.txt", textFile(header, allValues()));
    }
};

TEST_P(RunSettingsCheck, BothFormats) {
    const RunSettings& c = GetParam();
    std::vector<std::string> files = {settingsFile(c)};
    // Without output steps the text format's interval is its step size.
    if (std::string(c.outputSteps) == "0") files.push_back(textInitFile(c));
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // The bare call is the check: if readInput exited here, the whole test program would end
        // with it.
        if (*c.message == '\0') {
            readInput(file);
            continue;
        }
        // The exit happens in a child process, so the loop can go on to the next file. The anchors
        // matter because the pattern may otherwise match a part of the output, and an extra
        // finding would go unnoticed.
        EXPECT_EXIT(readInput(file), ::testing::ExitedWithCode(255), "^" + literally(c.message) + "$");
    }
}

// With output steps the interval comes from the span, not from the step size: in SpanBeyondDoubles
// 1e308 - (-1e308) overflows to inf, and a tenth of it is still inf. EveryFinding expects no
// message on the order of start and stop once they are not finite. The row names become test
// names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, RunSettingsCheck,
    ::testing::Values(
        RunSettings{"StartOutOfRange", "1e400", "1", "0.1", "1e-6", "0",
                    "[error]: The start time inf is not a finite number.\n"},
        RunSettings{"StartNaN", "nan", "1", "0.1", "1e-6", "10", "[error]: The start time nan is not a finite number.\n"},
        RunSettings{"StopInfinite", "0", "inf", "0.1", "1e-6", "0",
                    "[error]: The stop time inf is not a finite number.\n"},
        RunSettings{"StopNaN", "0", "nan", "0.1", "1e-6", "0", "[error]: The stop time nan is not a finite number.\n"},
        RunSettings{"StopBeforeStart", "0", "-1", "0.1", "1e-6", "0",
                    "[error]: The stop time -1 lies before the start time 0.\n"},
        RunSettings{"StopJustBeforeStart", "1.0000001", "1", "0.1", "1e-6", "10",
                    "[error]: The stop time 1 lies before the start time 1.0000001.\n"},
        RunSettings{"NegativeStepSize", "0", "1", "-0.1", "1e-6", "0",
                    "[error]: Invalid output interval -0.1 (start 0, stop 1): it must be finite and not negative.\n"},
        RunSettings{"InfiniteStepSize", "0", "1", "1e999", "1e-6", "0",
                    "[error]: Invalid output interval inf (start 0, stop 1): it must be finite and not negative.\n"},
        RunSettings{"SpanBeyondDoubles", "-1e308", "1e308", "0.1", "1e-6", "10",
                    "[error]: Invalid output interval inf (start -1e+308, stop 1e+308): it must be finite and not "
                    "negative.\n"},
        RunSettings{"ToleranceNaN", "0", "1", "0.1", "nan", "0",
                    "[error]: Invalid tolerance nan: it must be finite and not negative.\n"},
        RunSettings{"ToleranceOutOfRange", "0", "1", "0.1", "1e400", "0",
                    "[error]: Invalid tolerance inf: it must be finite and not negative.\n"},
        RunSettings{"NegativeTolerance", "0", "1", "0.1", "-1e-6", "0",
                    "[error]: Invalid tolerance -1e-06: it must be finite and not negative.\n"},
        RunSettings{"EveryFinding", "-inf", "nan", "0.1", "nan", "0",
                    "[error]: The start time -inf is not a finite number.\n"
                    "[error]: The stop time nan is not a finite number.\n"
                    "[error]: Invalid tolerance nan: it must be finite and not negative.\n"},
        RunSettings{"StartEqualToStop", "2", "2", "0.1", "1e-6", "0", ""},
        RunSettings{"NegativeStepSizeUnusedWithOutputSteps", "0", "1", "-0.1", "1e-6", "10", ""},
        RunSettings{"AutomaticOutput", "-5", "5", "0", "0", "-1", ""}),
    [](const ::testing::TestParamInfo<RunSettings>& info) { return std::string(info.param.name); });

}  // namespace
