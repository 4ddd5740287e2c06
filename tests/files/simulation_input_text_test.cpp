// The text init format with model unit A: value lines and their quirks,
// the option list, count checks, and files that end early.
#include <sstream>
#include <sys/stat.h>

#include "models/velmo4/velmo4_layout.h"
#include "tests/files/init_file_fixture.h"
#include "tests/files/velmo4_text_init.h"

namespace {

using namespace init_file_test;

using TextInitFile = InitFileTest;

// Checks how the text init format is read, from whole files down to single lines. The first group
// writes header and value lines to a file and lets readInput fill options and data, or end the
// process. The later groups call the line reader, the option list parser and the small conversion
// helpers directly. A value's place follows from the order of the lines: 3 states, 3 derivatives,
// 13 algebraics, then 19 parameters, which makes 38 values.
TEST_F(TextInitFile, LinesGoToTheirPlacesInOrder) {
    readInput(writeFile("init.txt", textFile(velmo4Header(), allValues())));
    EXPECT_EQ(options.start, 0.0);
    EXPECT_EQ(options.stop, 4.0);
    EXPECT_EQ(options.stepSize, 0.01);
    EXPECT_EQ(options.tolerance, 1e-6);
    EXPECT_EQ(options.method, "rk4");
    EXPECT_EQ(options.outputSteps, 0.0);  // no line for it
    EXPECT_EQ(data->states[0], 1.0);
    EXPECT_EQ(data->states[2], 3.0);
    EXPECT_EQ(data->statesDerivatives[0], 4.0);
    EXPECT_EQ(data->algebraics[0], 7.0);
    EXPECT_EQ(data->algebraics[12], 19.0);
    EXPECT_EQ(data->parameters[0], 20.0);
    EXPECT_EQ(data->parameters[18], 38.0);
    ASSERT_NE(data->protectedFlags, nullptr);
    ASSERT_NE(data->saFlags, nullptr);
    EXPECT_EQ(data->nSensitivityParameters, 0);
}

// The words true and false count anywhere in a number line, even in its comment: 1e-3 becomes 0
// and 2 becomes 1. A method line without quotes leaves the method as it was.
TEST_F(TextInitFile, QuirksOfTheHeaderLines) {
    std::vector<std::string> header = velmo4Header();
    header[0] = "1e-3 // a comment saying false";
    header[1] = "2 true";
    header[4] = "rk4 without quotes";
    header[5] = "\"CheckMinMax=true,StopAtSteadyState=false\" options";
    readInput(writeFile("init.txt", textFile(header, allValues())));
    EXPECT_EQ(options.start, 0.0);
    EXPECT_EQ(options.stop, 1.0);
    EXPECT_EQ(options.method, "dassl");
    EXPECT_EQ(options.CheckMinMax, 1);
    EXPECT_EQ(options.StopAtSteadyState, 0);
}

TEST_F(TextInitFile, ExampleFilesOfBothFormatsAgree) {
    readInput(examplePath("Velmo4_init.txt"));
    const SIM_OPTIONS fromText = options;
    const std::vector<double> parameters(data->parameters, data->parameters + velmo4::NP);
    const std::vector<double> states(data->states, data->states + velmo4::NX);
    // Wipes options and parameters, so that what matches after the second reading comes from the
    // .sim file. outputSteps stays out of the comparison, since the text format does not carry it.
    options = SIM_OPTIONS();
    std::fill(data->parameters, data->parameters + velmo4::NP, -7.0);
    readInput(examplePath("Velmo4_init.sim"));
    EXPECT_EQ(fromText.start, options.start);
    EXPECT_EQ(fromText.stop, options.stop);
    EXPECT_EQ(fromText.stepSize, options.stepSize);
    EXPECT_EQ(fromText.tolerance, options.tolerance);
    EXPECT_EQ(fromText.method, options.method);
    EXPECT_EQ(parameters, std::vector<double>(data->parameters, data->parameters + velmo4::NP));
    EXPECT_EQ(states, std::vector<double>(data->states, data->states + velmo4::NX));
}

// One wrong count is enough to end the process, and all three are printed. A count that is no
// number reads as 0 and fails the same comparison.
TEST_F(TextInitFile, CountsThatDifferFromTheModelAreFatal) {
    std::vector<std::string> header = velmo4Header();
    header[7] = "12 ny";
    EXPECT_FATAL(readInput(writeFile("init.txt", textFile(header, allValues()))),
                 "[error]: Error, input data file does not match model.\n[error]: nx from file: 3\n"
                 "[error]: ny from file: 12\n[error]: np from file: 19\n");
    header = velmo4Header();
    header[6] = "three";
    EXPECT_FATAL(readInput(writeFile("init.txt", textFile(header, allValues()))), "[error]: nx from file: 0\n");
}

// The truncated file has a whole header, so its counts pass and the values run out later. An empty
// file already fails at the counts.
TEST_F(TextInitFile, FilesThatEndEarlyOrCannotBeReadAreFatal) {
    const std::string truncated = writeFile("truncated.txt", textFile(velmo4Header(), numberedValues(20, 1.0)));
    EXPECT_FATAL(readInput(truncated),
                 "[error]: Error, input data file " + truncated + " ends before all values were read.\n");
    EXPECT_FATAL(readInput(writeFile("empty.txt", "")), "[error]: Error, input data file does not match model.\n");
    EXPECT_FATAL(readInput(directory + "/missing.txt"),
                 "[error]: Failed to read file " + directory + "/missing.txt as indata to simulation.\n");
    // On Linux a folder can be opened for reading and fails at the first read, so a check on
    // opening alone would let it through.
    ASSERT_EQ(mkdir((directory + "/folder").c_str(), 0700), 0);
    EXPECT_FATAL(readInput(directory + "/folder"),
                 "[error]: Failed to read file " + directory + "/folder as indata to simulation.\n");
}

// /dev/zero has no end and reports no useful size, so the bound of 256 MiB must be kept while
// reading.
TEST_F(TextInitFile, EndlessInputIsRefusedAtTheSizeBound) {
    EXPECT_FATAL(readInput("/dev/zero"), "[error]: The init file /dev/zero is larger than 268435456 bytes.\n");
}

TEST_F(TextInitFile, LastLineWithoutLineEndIsRead) {
    std::string values = allValues();
    values.pop_back();
    readInput(writeFile("init.txt", textFile(velmo4Header(), values)));
    EXPECT_EQ(data->parameters[18], 38.0);
}

// The format depends on the exact ending .sim: upper case, a name shorter than the ending, and sim
// without its dot all go to the text reader.
TEST_F(TextInitFile, NamesOtherThanDotSimAreTextFiles) {
    selectedDbgLevel = LOG_NORMAL;
    selectedDbgSubsys = SUBSYS_INPUT;
    const std::string content = textFile(velmo4Header(), allValues());
    for (const std::string name : {"upper.SIM", "init.txt", "a", "sim"}) {
        const std::string path = writeFile(name, content);
        char* previous = getcwd(nullptr, 0);
        // A relative name puts the bare file name into the log line. The working directory belongs
        // to the whole process and has to be put back afterwards.
        ASSERT_EQ(chdir(directory.c_str()), 0);
        testing::internal::CaptureStdout();
        readInput(name);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(chdir(previous), 0);
        std::free(previous);
        EXPECT_EQ(out.rfind("[INPUT]: Reading input from .txt file: " + name + "\n", 0), 0u) << out;
        EXPECT_NE(out.find("[INPUT]: using method =rk4\n"), std::string::npos);
        EXPECT_EQ(data->parameters[18], 38.0);
    }
}

struct NumberLine {
    std::string line;
    double value;
};

// true is looked for before false, so truefalse gives 1. In the last case true starts after 203
// characters, past the kept part, and the leading 1.5 stands.
TEST(ReadCommentedValue, NumberLines) {
    const std::string longComment(200, ' ');
    const NumberLine cases[] = {
        {"1e-3 // a comment saying true", 1.0},
        {"2.5 is not false", 0.0},
        {"truefalse", 1.0},
        {"3.25 // comment", 3.25},
        {"  -4e2", -400.0},
        {"abc", 0.0},
        {"", 0.0},
        {"1.5" + longComment + "true", 1.5},  // beyond the line's first 159 characters
    };
    for (const NumberLine& c : cases) {
        std::istringstream stream(c.line + "\n7\n");
        double value = -1.0;
        read_commented_value(stream, &value);
        EXPECT_EQ(value, c.value) << c.line;
        // The 7 shows that exactly one line was used up before, even when that line was empty.
        read_commented_value(stream, &value);
        EXPECT_EQ(value, 7.0) << "line after: " << c.line;
    }
}

// An unreadable line stores 0 and leaves the stream usable. At the end of the input the stream
// stays failed, which lets a caller tell a missing line from a bad one.
TEST(ReadCommentedValue, IntegerLines) {
    std::istringstream stream("3 // nx\nnot a number\n-2\n  \n5 trailing\n");
    int values[4] = {};
    for (int& value : values) read_commented_value(stream, &value);
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 0);
    EXPECT_EQ(values[2], -2);
    EXPECT_EQ(values[3], 5);  // a blank line is skipped by the extraction
    EXPECT_FALSE(stream.fail());
    int value = 9;
    read_commented_value(stream, &value);
    EXPECT_TRUE(stream.fail());
}

// The comments are 8 MiB each, and what lies past the kept characters must neither count nor spill
// into the next read. The last line has no line end, so reading it reaches the end of the input
// without failing.
TEST(ReadCommentedValue, LongLinesAreCutWithoutBeingStored) {
    const std::string longComment(8 << 20, 'c');
    std::istringstream stream("2.5 " + longComment + "\n  \n" + "17 " + longComment + "\n\"rk4\"" + longComment +
                              "\"\n" + std::string(200, ' ') + "true");
    double number = 0.0;
    int integer = 0;
    std::string text;
    read_commented_value(stream, &number);
    read_commented_value(stream, &integer);
    read_commented_value(stream, &text);
    EXPECT_EQ(number, 2.5);
    EXPECT_EQ(integer, 17);
    EXPECT_EQ(text, "rk4");  // the line's last quote lies beyond the kept characters
    read_commented_value(stream, &number);
    EXPECT_EQ(number, 0.0);  // "true" lies beyond the kept characters
    EXPECT_TRUE(stream.eof());
    EXPECT_FALSE(stream.fail());
}

// For a line without quotes the std::string overload keeps the old text, which changes records,
// while the char** overload still delivers value, an empty string.
struct StringLine {
    std::string line;
    bool changes;
    std::string value;
};

// The text runs from the second character up to the last quote, whatever the first character is.
// With a leading blank before "x" the opening quote therefore stays in the result; in "open the
// last quote is the first character, so nothing is left.
TEST(ReadCommentedValue, StringLines) {
    const StringLine cases[] = {
        {"\"dassl\" // method", true, "dassl"},
        {"dassl without quotes", false, ""},
        {"\"a\" \"b\" two", true, "a\" \"b"},
        {" \"x\"", true, "\"x"},  // from the second character
        {"\"open", true, ""},
        {"x\"", true, ""},
        {"\"\"", true, ""},
    };
    for (const StringLine& c : cases) {
        std::istringstream stream(c.line + "\n");
        std::string text = "unchanged";
        read_commented_value(stream, &text);
        EXPECT_EQ(text, c.changes ? c.value : "unchanged") << c.line;

        std::istringstream again(c.line + "\n");
        char* copy = nullptr;
        read_commented_value(again, &copy);
        ASSERT_NE(copy, nullptr);
        EXPECT_STREQ(copy, c.value.c_str()) << c.line;
        // The copy belongs to the caller and is released as an array.
        delete[] copy;
    }
    std::istringstream stream("\"kept\"\n");
    testing::internal::CaptureStderr();
    read_commented_value(stream, static_cast<char**>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[error]: Read_commented_value, no data allocated for storing string\n");
    std::string text;
    read_commented_value(stream, &text);
    EXPECT_EQ(text, "kept");  // nothing was read
}

struct OptionListCase {
    std::string list;
    int checkMinMax, stopAtSteadyState;
};

// Items are split at commas and compared whole, so a doubled equals sign, a leading blank, a
// capital T or a semicolon keeps an item from matching.
TEST(RegisterOptions, OnlyExactTrueItemsSetTheirOption) {
    const OptionListCase cases[] = {
        {"CheckMinMax=true,StopAtSteadyState=false", 1, 0},
        {"CheckMinMax=True", 0, 0},
        {"StopAtSteadyState=true", 0, 1},
        {",,CheckMinMax=true,,StopAtSteadyState=true,", 1, 1},
        {"CheckMinMax==true", 0, 0},
        {"CheckMinMax=true=x", 0, 0},
        {" CheckMinMax=true", 0, 0},
        {"CheckMinMax=true;StopAtSteadyState=true", 0, 0},
        {"", 0, 0},
    };
    for (const OptionListCase& c : cases) {
        SIM_OPTIONS options;
        register_options(c.list, &options);
        EXPECT_EQ(options.CheckMinMax, c.checkMinMax) << c.list;
        EXPECT_EQ(options.StopAtSteadyState, c.stopAtSteadyState) << c.list;
    }
    SIM_OPTIONS options;
    options.CheckMinMax = 1;
    register_options("CheckMinMax=false", &options);
    EXPECT_EQ(options.CheckMinMax, 1);  // never cleared
    // Two commas in a row yield two empty items, one for each comma.
    EXPECT_EQ(tokenize("CheckMinMax=true,,StopAtSteadyState=true", ","),
              (std::vector<std::string>{"CheckMinMax=true", "", "", "StopAtSteadyState=true"}));
}

// atof_extended knows true and True, but TRUE falls through to the number conversion and gives 0;
// text after a number is ignored. get_index returns the first match, steps over null entries and
// gives -1 for an unknown name or an empty table.
TEST(InitFileHelpers, ConversionsAndLookups) {
    EXPECT_EQ(atof_extended("true"), 1.0);
    EXPECT_EQ(atof_extended("True"), 1.0);
    EXPECT_EQ(atof_extended("TRUE"), 0.0);
    EXPECT_EQ(atof_extended("false"), 0.0);
    EXPECT_EQ(atof_extended("False"), 0.0);
    EXPECT_EQ(atof_extended("2.5e1x"), 25.0);
    EXPECT_EQ(atof_extended("x"), 0.0);
    const char* names[] = {"a", "b", nullptr, "b"};
    EXPECT_EQ(get_index("b", names, 4), 1);
    EXPECT_EQ(get_index("c", names, 4), -1);
    EXPECT_EQ(get_index("a", names, 0), -1);
    EXPECT_EQ(get_index("B", names, 4), -1);
    char* copy = cpp_strdup("text");
    EXPECT_STREQ(copy, "text");
    delete[] copy;
    EXPECT_EQ(cpp_strdup(nullptr), nullptr);
}

}  // namespace
