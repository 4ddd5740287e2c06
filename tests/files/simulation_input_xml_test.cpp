// Reading a settings file into model unit A's record: required items and
// their messages, placement of each variable kind, flags, options and save
// bits, and every way a bad file ends the process.
#include <sys/stat.h>

#include "models/velmo4/velmo4_layout.h"
#include "tests/files/init_file_fixture.h"

namespace {

using namespace init_file_test;

// Feeds settings documents to readInput and checks what they leave in the record, the run options
// and the save bits, or which message ends the process. A test edits the settings object in
// memory, readSettings writes it out and reads it, and the test then looks at data, options,
// globalSaveFlags or the captured output. Tables of cases run through parameterized fixtures, with
// a readable test name made from each row. Checks that end the process sit inside a macro, so the
// test itself goes on afterwards and may read again.
constexpr long kAlgebraicFlags = 2 * velmo4::NX;
// Flags lie in one table: states, derivatives, algebraics, parameters. With 3 states and 13
// algebraics the algebraics start at 6 and the parameters at 19.
constexpr long kParameterFlags = 2 * velmo4::NX + velmo4::NY;

class XmlInitFile : public InitFileTest {
protected:
    Settings settings{"Velmo4"};

    // One valid variable from the start, so the document is complete and tests that spoil
    // variables[0] have an element to work on.
    XmlInitFile() { settings.variables = {variable("Fi.y", "0.5", "STATE", 0)}; }

    void readSettings() { readInput(writeFile("Velmo4_init.sim", settings.xml())); }
};

struct MissingItem {
    char element;  // 's'imulation, 'm'odel, 'v'ariable
    // A row that names one attribute leaves the second pointer null, and the loops over the pair
    // skip it.
    const char* attributes[2];
    const char* message;
};

// The element and the attributes dropped, e.g. "simulation_stepSize_tolerance".
std::string itemName(const MissingItem& item) {
    // The result also serves as the test's name suffix, so it must be unique in the table and hold
    // only letters, digits and underscores.
    std::string name = item.element == 's' ? "simulation" : item.element == 'm' ? "model" : "variable";
    for (const char* attribute : item.attributes)
        if (attribute != nullptr) name += std::string("_") + attribute;
    return name;
}

void PrintTo(const MissingItem& item, std::ostream* os) { *os << itemName(item); }

class RequiredItems : public XmlInitFile, public ::testing::WithParamInterface<MissingItem> {};

TEST_P(RequiredItems, AbsenceIsFatalWithItsMessage) {
    const MissingItem& item = GetParam();
    for (const char* attribute : item.attributes) {
        if (attribute == nullptr) continue;
        if (item.element == 's') drop(settings.simulation, attribute);
        if (item.element == 'v') drop(settings.variables[0], attribute);
        if (item.element == 'm') {
            drop(settings.model, attribute);
            // With the count left on, settings would supply numOfVariables from its own list and
            // the attribute would not be missing.
            if (std::string(attribute) == "numOfVariables") settings.countVariables = false;
        }
    }
    EXPECT_FATAL(readSettings(), std::string("[error]: ") + item.message + "\n");
}

// Dropping outputSteps alone is fatal, and so is dropping stepSize and tolerance together although
// outputSteps is there. A file that lacks only stepSize of the three is read without complaint in
// a later test.
INSTANTIATE_TEST_SUITE_P(
    Table, RequiredItems,
    ::testing::Values(MissingItem{'s', {"start"}, "No simulation start time."},
                      MissingItem{'s', {"end"}, "No simulation end time."},
                      MissingItem{'s', {"outputSteps"}, "No simulation stepSize,tolerance or outputSteps."},
                      MissingItem{'s', {"stepSize", "tolerance"}, "No simulation stepSize,tolerance or outputSteps."},
                      MissingItem{'s', {"method"}, "No simulation method specified."},
                      MissingItem{'s', {"filePath"}, "No simulation filePath specified."},
                      MissingItem{'m', {"name"}, "No model name."},
                      MissingItem{'m', {"numOfVariables"}, "No numOfVariables for the model specified."},
                      MissingItem{'v', {"name"}, "No variable name."},
                      MissingItem{'v', {"value"}, "No variable value."},
                      MissingItem{'v', {"type"}, "No variable type."},
                      MissingItem{'v', {"kind"}, "No variable kind."},
                      MissingItem{'v', {"direction"}, "No variable direction."},
                      MissingItem{'v', {"index"}, "No variable index."}),
    [](const ::testing::TestParamInfo<MissingItem>& info) { return itemName(info.param); });

// Findings are collected and printed in document order, simulation, model, variable, and the
// process ends only afterwards. A warning in between does not cut the list short. The kind is
// compared with its case, so "state" counts as no kind at all.
TEST_F(XmlInitFile, EveryFindingIsPrintedBeforeTheEnd) {
    drop(settings.simulation, "start");
    drop(settings.simulation, "method");
    drop(settings.model, "description");
    set(settings.variables[0], "kind", "state");
    EXPECT_FATAL(readSettings(),
                 "[error]: No simulation start time.\n[error]: No simulation method specified.\n"
                 "[warning]: No description for the model specified.\n[error]: No variable kind.\n");
}

TEST_F(XmlInitFile, OptionalItemsOnlyWarnOrPassUnnoticed) {
    drop(settings.model, "description");
    drop(settings.variables[0], "unit");
    drop(settings.variables[0], "description");
    // These four leave no trace on stderr: the comparison below is with the whole output, so one
    // more line would fail the test.
    for (const char* unchecked : {"version", "resultFilePath", "name", "stepSize"})
        drop(settings.simulation, unchecked);
    testing::internal::CaptureStderr();
    readSettings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[warning]: No description for the model specified.\n[warning]: No variable unit.\n"
              "[warning]: No variable description.\n");
    EXPECT_EQ(data->states[0], 0.5);
}

TEST_F(XmlInitFile, SettingsOfAnotherModelAreRefused) {
    set(settings.model, "name", "Velmo5");
    EXPECT_FATAL(readSettings(), "[error]: The simulation settings are not for this simulation\n");
}

TEST_F(XmlInitFile, VariableCountMustMatchTheElements) {
    // Switched off so that the wrong numbers written below stay in the document.
    settings.countVariables = false;
    set(settings.model, "numOfVariables", "2");
    EXPECT_FATAL(readSettings(),
                 "[error]: The model announces numOfVariables=2 but the file holds 1 variable elements.\n");
    set(settings.model, "numOfVariables", "0");
    EXPECT_FATAL(readSettings(), "numOfVariables=0 but the file holds 1 variable");
    set(settings.model, "numOfVariables", "-1000000");
    // A count far below zero must still reach the comparison and be quoted as it was written.
    EXPECT_FATAL(readSettings(), "numOfVariables=-1000000 but the file holds 1 variable");
}

struct Unplaceable {
    const char* name;
    Attributes variable;
    const char* message;
};

void PrintTo(const Unplaceable& c, std::ostream* os) { *os << c.message; }

class UnplaceableVariables : public XmlInitFile, public ::testing::WithParamInterface<Unplaceable> {};

TEST_P(UnplaceableVariables, EndTheProcessNamingTheVariable) {
    // Appended after the valid first variable, so the required items and the count are in order
    // and only the placement fails.
    settings.variables.push_back(GetParam().variable);
    EXPECT_FATAL(readSettings(), std::string("[warning]: ") + GetParam().message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnplaceableVariables,
    ::testing::Values(
        Unplaceable{"StateIndexBeyondTheStates", variable("Omega.y", "1", "STATE", 3),
                    "Could not find the state variable: Omega.y"},
        Unplaceable{"DynStateNegativeIndex", variable("Fi.y", "1", "DYN_STATE", -2),
                    "Could not find the state variable: Fi.y"},
        Unplaceable{"DerivativeIndexBeyondTheStates", variable("Fi.der(y)", "1", "DERIVATIVE", 3),
                    "Could not find the state variable: Fi.der(y)"},
        Unplaceable{"UnknownAlgebraic", variable("nosuch.y", "1", "VARIABLE", 0),
                    "Could not find the algvar variable: nosuch.y"},
        Unplaceable{"AlgebraicThatIsNoInput", variable("Mz.y", "1", "VARIABLE", 2, {{"direction", "INPUT"}}),
                    "Could not find the input variable: Mz.y"},
        Unplaceable{"DiscreteThatIsNoOutput", variable("Mz.y", "1", "DISCRETE", 2, {{"direction", "OUTPUT"}}),
                    "Could not find the output variable: Mz.y"},
        Unplaceable{"ParameterIndexBeyondTheParameters", variable("Ia.period", "1", "PARAM", 19),
                    "Could not find the param variable: Ia.period"},
        Unplaceable{"StringParameterOfAUnitWithoutThem", variable("s", "text", "PARAM", 0, {{"type", "String"}}),
                    "Could not find the param variable: s"},
        Unplaceable{"StringAlgebraicOfAUnitWithoutThem", variable("s", "text", "VARIABLE", 0, {{"type", "String"}}),
                    "Could not find the algvar variable: s"}),
    [](const ::testing::TestParamInfo<Unplaceable>& info) { return std::string(info.param.name); });

TEST_F(XmlInitFile, EachKindGoesToItsPlace) {
    // States, derivatives and parameters are placed by index, algebraics by name. That is why
    // ghost and alias, names the unit does not know, still land in state 2 and parameter 12, and
    // why Mz.T0 lands in algebraic 3 in spite of its 99. CONSTANT and UNDEF entries are passed
    // over, so the index 500 is not used.
    settings.variables = {
        variable("Fi.y", "1.5", "STATE", 0, {{"useEquation", "false"}}),
        variable("Omega.y", "true", "DYN_STATE", 1),
        variable("ghost", "9", "STATE", 2, {{"useEquation", "false"}, {"protected", "true"}}),
        variable("Omega.der(y)", "2.5", "DERIVATIVE", 1, {{"protected", "true"}}),
        variable("Mz.T0", "0.25", "DISCRETE", 99, {{"useEquation", "0"}}),  // by name: index ignored
        variable("add1.y", "3", "VARIABLE", 0),
        variable("Mh.u", "4", "DUMMY_DER", 0),
        variable("Ia.T0", "5e-1", "DUMMY_STATE", 0, {{"protected", "2"}}),
        variable("add1.k2", "-1", "PARAM", 7, {{"saFlag", "true"}, {"protected", "true"}}),
        variable("Mz.period", "1", "PARAM", 11, {{"saFlag", "200"}}),
        variable("alias", "0.7", "PARAM", 12, {{"saFlag", "1"}, {"useEquation", "false"}}),
        variable("Ia.width", "50", "PARAM", 15, {{"useEquation", "false"}, {"saFlag", "false"}}),
        variable("c", "8", "CONSTANT", 0),
        variable("u", "8", "UNDEF", 500),
    };
    readSettings();
    EXPECT_EQ(data->states[0], 1.5);
    // The word true reads as 1 in a numeric value too.
    EXPECT_EQ(data->states[1], 1.0);
    EXPECT_EQ(data->states[2], 9.0);
    EXPECT_EQ(data->statesDerivatives[0], 0.0);
    EXPECT_EQ(data->statesDerivatives[1], 2.5);
    EXPECT_EQ(data->algebraics[3], 0.25);
    EXPECT_EQ(data->algebraics[11], 3.0);
    EXPECT_EQ(data->algebraics[12], 4.0);
    EXPECT_EQ(data->algebraics[5], 0.5);
    EXPECT_EQ(data->algebraics[0], 0.0);
    EXPECT_EQ(data->parameters[7], -1.0);
    EXPECT_EQ(data->parameters[11], 1.0);
    EXPECT_EQ(data->parameters[12], 0.7);
    EXPECT_EQ(data->parameters[15], 50.0);
    EXPECT_EQ(data->parameters[0], 0.0);

    // flags by name; "ghost" and "alias" have no flag position
    std::vector<char> bound = savedBoundEquation, protectedFlags(flagCount, 0);
    // useEquation false or 0 clears the flag of the named variable: Fi.y at 0, Mz.T0 at 6 + 3 = 9,
    // Ia.width at 19 + 15 = 34. The other flags keep their saved values.
    bound[0] = 0;
    bound[kAlgebraicFlags + 3] = 0;
    bound[kParameterFlags + 15] = 0;
    protectedFlags[velmo4::NX + 1] = 1;
    // protected takes the number as written, 2 here, and does not reduce it to 1.
    protectedFlags[kAlgebraicFlags + 5] = 2;
    protectedFlags[kParameterFlags + 7] = 1;
    EXPECT_EQ(std::vector<char>(data->boundEquation, data->boundEquation + flagCount), bound);
    EXPECT_EQ(std::vector<char>(data->protectedFlags, data->protectedFlags + flagCount), protectedFlags);

    std::vector<char> saFlags(velmo4::NP, 0);
    // Sensitivity flags do become 0 or 1, so saFlag 200 counts as 1. They are held by parameter
    // index, not by name, which is why alias has one.
    saFlags[7] = saFlags[11] = saFlags[12] = 1;
    EXPECT_EQ(std::vector<char>(data->saFlags, data->saFlags + velmo4::NP), saFlags);
    EXPECT_EQ(data->nSensitivityParameters, 3);
}

// The count is that of the flags left set at the end, not of the entries read. Fi.k asked for
// twice counts once, and Omega.k is taken back by its second entry, so the result is 1; adding up
// each true would give 3.
TEST_F(XmlInitFile, SensitivityCountFollowsTheTable) {
    settings.variables = {variable("Fi.k", "1", "PARAM", 0, {{"saFlag", "true"}}),
                          variable("Fi.k", "1", "PARAM", 0, {{"saFlag", "true"}}),
                          variable("Omega.k", "1", "PARAM", 3, {{"saFlag", "true"}}),
                          variable("Omega.k", "1", "PARAM", 3, {{"saFlag", "false"}})};
    readSettings();
    EXPECT_EQ(data->saFlags[0], 1);
    EXPECT_EQ(data->saFlags[3], 0);
    EXPECT_EQ(data->nSensitivityParameters, 1);
}

// Odd values are converted, not refused: True becomes 1, abc becomes 0 and 400.9 is cut to 400
// steps.
TEST_F(XmlInitFile, SimulationAttributesBecomeOptions) {
    set(settings.simulation, "start", "True");
    set(settings.simulation, "end", "2.5e0");
    set(settings.simulation, "stepSize", "abc");
    set(settings.simulation, "outputSteps", "400.9");
    set(settings.simulation, "tolerance", "1e-8");
    set(settings.simulation, "method", "rk4");
    readSettings();
    EXPECT_EQ(options.start, 1.0);
    EXPECT_EQ(options.stop, 2.5);
    EXPECT_EQ(options.stepSize, 0.0);
    EXPECT_EQ(options.outputSteps, 400.0);
    EXPECT_EQ(options.tolerance, 1e-8);
    EXPECT_EQ(options.method, "rk4");
}

// Writes the pairs in the given order, repeats included, and without escaping: a quote or an
// ampersand in a value would spoil the document.
std::string option(const std::string& name, const Attributes& values) {
    std::string text = "<Option name=\"" + name + "\">";
    for (const auto& value : values)
        text += "<OptionValue name=\"" + value.first + "\" value=\"" + value.second + "\"/>";
    return text + "</Option>\n";
}

TEST_F(XmlInitFile, OptionsSetTheirFieldsInFileOrder) {
    // A value other than zero, so that an option left alone can be told from one set to 0.
    options.SyncWithRealTime = 7;
    // Options with the same name act one after the other: CheckMinMax goes from 1 to 2. Inside one
    // option the first of two equal names wins, so MaxStepSize stays 0.5 and not 9. Names are
    // compared with their case, hence checkMinMax has no effect. The value 258 ends as 2, since
    // only its low byte is kept: 258 - 256.
    settings.options = option("CheckMinMax", {{"enable", "true"}}) +
                       option("StopAtSteadyState", {{"enable", "258"}}) +
                       option("SyncWithRealTime", {{"other", "1"}}) +  // no value: unchanged
                       option("InteractiveCommunication", {{"decimatecommunicationfactor", "true"}}) +
                       option("InputVariableDataFile", {{"FilePath", "inputs.txt"}}) +
                       option("Solver", {{"MaxStepSize", "0.5"},
                                         {"EventHysteresisEpsilon", "1e-8"},
                                         {"NonLinearSolverTolerance", "true"},
                                         {"MaxNoInternalSteps", "500.9"},
                                         {"MaxStepSize", "9"}}) +
                       option("ContinueSimulation", {{"enable", "TRUE"}}) +
                       option("Unknown", {{"enable", "1"}}) + option("checkMinMax", {{"enable", "0"}}) +
                       option("CheckMinMax", {{"enable", "2"}});
    readSettings();
    EXPECT_EQ(options.CheckMinMax, 2);
    EXPECT_EQ(options.StopAtSteadyState, 2);
    EXPECT_EQ(options.SyncWithRealTime, 7);
    EXPECT_EQ(options.decimatecommunicationfactor, 1.0);
    EXPECT_EQ(options.InputVariableDataFile, "inputs.txt");
    EXPECT_EQ(options.maxStepSize, 0.5);
    EXPECT_EQ(options.eventHystersisEps, 1e-8);
    EXPECT_EQ(options.nonLinearSolverTolerance, 0.0);  // plain conversion: "true" is no number
    EXPECT_EQ(options.maxInternalSteps, 500);
    EXPECT_EQ(options.ContinueSimulation, 1);
}

struct SaveFlagsCase {
    int before;
    Attributes values;
    int after;
};

// Both numbers form the test's name, so no two rows may share the same pair; the first row gives
// 127_to_191.
std::string flagsChange(const SaveFlagsCase& c) { return std::to_string(c.before) + "_to_" + std::to_string(c.after); }

void PrintTo(const SaveFlagsCase& c, std::ostream* os) { *os << flagsChange(c); }

class SaveFlags : public XmlInitFile, public ::testing::WithParamInterface<SaveFlagsCase> {};

TEST_P(SaveFlags, OnlyClearedByStoreValuesAndSetByTheLog) {
    // Set before the reading, because the reader changes the bits already there and does not start
    // from a fixed value.
    globalSaveFlags = GetParam().before;
    settings.options = option("OutputSettings", GetParam().values);
    readSettings();
    EXPECT_EQ(globalSaveFlags, GetParam().after);
}

// A store value that converts to 0 clears its bit, and one that is true sets nothing, so 0x10
// stays 0x10 with StoreStates true. The simulation log works the other way round: 127 - 64 + 128 =
// 0xBF. yes is not a number and 256 has a zero low byte, so both clear, giving 127 - 1 - 8 = 118.
// FormatDoublePrecision touches no bit, and of two StoreStates the first wins.
INSTANTIATE_TEST_SUITE_P(
    Table, SaveFlags,
    ::testing::Values(SaveFlagsCase{127, {{"StoreEventPoints", "false"}, {"StoreSimulationLog", "1"}}, 0xBF},
                      SaveFlagsCase{127, {{"StoreStates", "yes"}, {"StoreParameters", "256"}}, 127 - 1 - 8},
                      SaveFlagsCase{127,
                                    {{"StoreDerivatives", "0"}, {"StoreAlgebraics", "False"},
                                     {"StoreConstants", "FALSE"}, {"StoreProtected", ""},
                                     {"FormatDoublePrecision", "0"}},
                                    127 - 2 - 4 - 16 - 32},
                      SaveFlagsCase{0x10, {{"StoreStates", "true"}, {"StoreSimulationLog", "false"}}, 0x10},
                      SaveFlagsCase{0xFF, {{"StoreSimulationLog", "0"}}, 0xFF},
                      SaveFlagsCase{127, {{"StoreStates", "true"}, {"StoreStates", "false"}}, 127}),
    [](const ::testing::TestParamInfo<SaveFlagsCase>& info) { return flagsChange(info.param); });

// Reads two files into the same record. The second has no parameter, so a flag still set there
// would be left from the first.
TEST_F(XmlInitFile, ProtectedAndSensitivityTablesAreFreshAtEveryReading) {
    settings.variables = {variable("Fi.k", "1", "PARAM", 0, {{"saFlag", "true"}, {"protected", "true"}})};
    readSettings();
    EXPECT_EQ(data->nSensitivityParameters, 1);
    settings.variables = {variable("Fi.y", "1", "STATE", 0)};
    readSettings();
    EXPECT_EQ(data->nSensitivityParameters, 0);
    EXPECT_EQ(data->saFlags[0], 0);
    EXPECT_EQ(data->protectedFlags[kParameterFlags], 0);
}

TEST_F(XmlInitFile, LogsWhatItReadsAndTheResultingSettings) {
    selectedDbgLevel = LOG_NORMAL;
    selectedDbgSubsys = SUBSYS_INPUT;
    const std::string file = writeFile("Velmo4_init.sim", settings.xml());
    testing::internal::CaptureStdout();
    readInput(file);
    // The comparison is exact, so the order of the lines and the number format count too:
    // tolerance 1e-6 is printed as 1e-06.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[INPUT]: Reading input from .SIM file: " + file +
                  "\n"
                  "[INPUT]: using method =dassl\n[INPUT]: using start =0\n[INPUT]: using stop =4\n"
                  "[INPUT]: using stepSize =0.01\n[INPUT]: using outputSteps =400\n"
                  "[INPUT]: using tolerance =1e-06\n"
                  "[INPUT]: using StoreStates = 1\n[INPUT]: using StoreDerivatives = 1\n"
                  "[INPUT]: using StoreAlgebraics = 1\n[INPUT]: using StoreParameters = 1\n"
                  "[INPUT]: using StoreConstants = 1\n[INPUT]: using StoreProtected = 1\n"
                  "[INPUT]: using StoreEventPoints = 1\n[INPUT]: using StoreSimulationLog = 0\n");
}

TEST_F(XmlInitFile, InputLoggingSwitchesTheReaderMessagesOn) {
    // No level is selected; the INPUT subsystem alone is enough to let the reader speak. In the
    // test of the optional items the same missing version prints nothing.
    selectedDbgLevel = LOG_NONE;
    selectedDbgSubsys = SUBSYS_INPUT;
    drop(settings.simulation, "version");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    readSettings();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Simulation element: No 'version' attribute.\n");
}

TEST_F(XmlInitFile, WithoutTheFlagTheModelNameChoosesTheFile) {
    selectedDbgLevel = LOG_NORMAL;
    selectedDbgSubsys = SUBSYS_INPUT;
    settings.variables = {variable("Fi.y", "0.125", "STATE", 0)};
    writeFile("Velmo4_init.sim", settings.xml());
    // With a null buffer getcwd allocates the string itself, so it has to be freed below.
    char* previous = getcwd(nullptr, 0);
    // The file is looked up by a relative name, so the process must stand in the directory that
    // holds it.
    ASSERT_EQ(chdir(directory.c_str()), 0);
    testing::internal::CaptureStdout();
    readInput("");
    const std::string out = testing::internal::GetCapturedStdout();
    // Back before the results are checked, so a failed check cannot leave later tests in the wrong
    // directory.
    ASSERT_EQ(chdir(previous), 0);
    std::free(previous);
    // rfind with position 0 asks whether the output starts with this line; more log lines follow
    // it.
    EXPECT_EQ(out.rfind("[INPUT]: Reading input from .SIM file: Velmo4_init.sim\n", 0), 0u) << out;
    EXPECT_EQ(data->states[0], 0.125);
}

TEST_F(XmlInitFile, ExampleFileHoldsTheExampleRun) {
    readInput(examplePath("Velmo4_init.sim"));
    EXPECT_EQ(options.method, "dassl");
    EXPECT_EQ(options.start, 0.0);
    EXPECT_EQ(options.stop, 4.0);
    EXPECT_EQ(options.outputSteps, 400.0);
    EXPECT_EQ(options.tolerance, 1e-6);
    const double parameters[velmo4::NP] = {1, 3, 0, 1, 3, 0, 1, -1, 1, 1, 50, 1, 0, 0, 1, 50, 2, 0, 0};
    EXPECT_EQ(std::vector<double>(data->parameters, data->parameters + velmo4::NP),
              std::vector<double>(parameters, parameters + velmo4::NP));
    EXPECT_EQ(globalSaveFlags, defaultSaveFlags);
}

struct BadFile {
    const char* name;
    const char* content;
    const char* message;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadSettingsFiles : public XmlInitFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadSettingsFiles, EndTheProcessWithAMessage) {
    const std::string path = writeFile(GetParam().name, GetParam().content);
    EXPECT_FATAL(readInput(path), GetParam().message);
}

// The files fail at two stages. Documents that are not well formed stop in the parser, with the
// line of the error; well formed ones with missing or misplaced elements reach the checks and get
// their messages. A row may quote just a part of the message, since the full text of a parse error
// holds the temporary path.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSettingsFiles,
    ::testing::Values(
        BadFile{"empty.sim", "", "[error]: Parse error at line 1 of .SIM file "},
        BadFile{"broken.sim", "<simulation>\n<model name=\"Velmo4\">\n</simulation>\n", "at line 3 of .SIM file"},
        BadFile{"truncated.sim", "<simulation start=\"0\" end=\"1\">\n  <model name=\"Velmo4\" numOf",
                ": unclosed token\n"},
        BadFile{"garbage.sim", "\x01\x02\x03 not xml", "[error]: Parse error at line 1"},
        BadFile{"nosimulation.sim", "<settings/>\n",
                "[error]: No simulation start time.\n[error]: No simulation end time.\n"},
        BadFile{"nomodel.sim",
                "<simulation start=\"0\" end=\"1\" outputSteps=\"1\" method=\"m\" filePath=\".\"/>\n",
                "[error]: No model name.\n[error]: No numOfVariables for the model specified.\n"
                "[warning]: No description for the model specified.\n"},
        BadFile{"stray.sim",
                "<simulation start=\"0\" end=\"1\" outputSteps=\"1\" method=\"m\" filePath=\".\">\n"
                "<variable name=\"Fi.y\"/><OptionValue name=\"a\"/>\n<model name=\"Velmo4\" description=\"\" "
                "numOfVariables=\"0\"/></simulation>\n",
                "[error]: Variable element at line 2 comes before any model element.\n"
                "[error]: OptionValue element at line 2 comes before any Option element.\n"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
        // Test names may not hold a dot, so only the part before it is used: empty.sim becomes
        // empty.
        const std::string file = info.param.name;
        return file.substr(0, file.find('.'));
    });

TEST_F(XmlInitFile, FilesThatCannotBeReadAreNamed) {
    EXPECT_FATAL(readInput(directory + "/missing.sim"),
                 "[error]: Could not open .SIM file: " + directory + "/missing.sim\n");
    // On Linux a directory can be opened for reading and fails only at the first read, so it needs
    // its own case and must give the same message as a missing file.
    ASSERT_EQ(mkdir((directory + "/folder.sim").c_str(), 0700), 0);
    EXPECT_FATAL(readInput(directory + "/folder.sim"),
                 "[error]: Could not open .SIM file: " + directory + "/folder.sim\n");
}

TEST_F(XmlInitFile, ParseErrorsAreTheReadersOwnWhenItsMessagesAreOn) {
    // With its messages on, the reader prints the parse error itself. The pattern below allows no
    // opening bracket ahead of that text and nothing after it, so a second line with [error] would
    // fail.
    SIM_set_verbose(1);
    const std::string path = writeFile("broken.sim", "<simulation>\n</model>\n");
    // no "[error]" line beside the reader's own message
    EXPECT_EXIT(readInput(path), ::testing::ExitedWithCode(255), "^[^[]*Parse error at line 2:\nmismatched tag\n$");
}

}  // namespace
