// Placement of what model unit A lacks: inputs, outputs and string
// variables, in both formats, with a test unit that has them.
#include "tests/files/init_file_fixture.h"
#include "tests/fixtures/scripted_unit.h"

namespace {

using namespace init_file_test;

// Gives the scripted unit one state, three algebraics, two parameters, an input, an output and
// string variables, and checks where both file formats put the values. SetUp fills the shared
// layout and name tables before the base fixture runs, and TearDown resets them, so that other
// tests do not meet this unit. The tests then write a settings or text file, hand it to readInput
// and look into the record, or expect the process to end with a warning.
class UnitWithStrings : public InitFileTest {
protected:
    void SetUp() override {
        scripted_unit::reset();
        ModelUnitLayout& layout = scripted_unit::layout;
        layout.nStates = 1;
        layout.nAlgebraic = 3;
        layout.nParameters = 2;
        layout.nInputVars = 1;
        layout.nOutputVars = 1;
        layout.nStringParameters = 2;
        layout.nStringAlgebraics = 1;
        const char* const states[] = {"x"};
        const char* const derivatives[] = {"der(x)"};
        const char* const algebraics[] = {"u", "y", "w"};
        const char* const parameters[] = {"p", "q"};
        std::copy(states, states + 1, state_names);
        std::copy(derivatives, derivatives + 1, derivative_names);
        std::copy(algebraics, algebraics + 3, algvars_names);
        std::copy(parameters, parameters + 2, param_names);
        input_names[0] = "u";
        output_names[0] = "y";
        // Seven flags: one state, one derivative, three algebraics and two parameters, in that
        // order.
        std::fill(bound_equation, bound_equation + 7, 1);
        // Runs after the tables are filled, so that what the base fixture sets up already meets
        // this unit's counts and names.
        InitFileTest::SetUp();
    }

    void TearDown() override {
        InitFileTest::TearDown();
        scripted_unit::reset();
    }

    Settings settings{"Scripted"};
};

TEST_F(UnitWithStrings, InputsOutputsAndStringsFindTheirPlaces) {
    // u and y are algebraics as well as input and output, so each value must arrive in two places.
    // sp and sa stand in no name table; their index alone places them.
    settings.variables = {
        variable("u", "2", "VARIABLE", 0, {{"direction", "INPUT"}}),
        variable("y", "3", "DISCRETE", 1, {{"direction", "OUTPUT"}, {"protected", "true"}}),
        variable("sp", "hello", "PARAM", 1, {{"type", "String"}, {"saFlag", "true"}}),
        variable("sa", "abc", "VARIABLE", 0, {{"type", "StringType"}}),
        variable("q", "0.5", "PARAM", 1, {{"saFlag", "true"}}),
    };
    readInput(writeFile("Scripted_init.sim", settings.xml()));
    EXPECT_EQ(data->algebraics[0], 2.0);
    EXPECT_EQ(data->inputVars[0], 2.0);
    EXPECT_EQ(data->algebraics[1], 3.0);
    EXPECT_EQ(data->outputVars[0], 3.0);
    // Position 3: the state and the derivative take the first two flags, then y is algebraic 1.
    EXPECT_EQ(data->protectedFlags[2 + 1], 1);
    EXPECT_STREQ(data->stringVariables.parameters[1], "hello");
    // String parameter 0 is not in the file and keeps its null pointer.
    EXPECT_EQ(data->stringVariables.parameters[0], nullptr);
    EXPECT_STREQ(data->stringVariables.algebraics[0], "abc");
    EXPECT_EQ(data->parameters[1], 0.5);
    EXPECT_EQ(data->nSensitivityParameters, 1);  // the string parameter counts nothing
}

struct Refusal {
    const char* name;
    Attributes variable;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.message; }

class StringAndDirectionRefusals : public UnitWithStrings, public ::testing::WithParamInterface<Refusal> {};

TEST_P(StringAndDirectionRefusals, EndTheProcess) {
    settings.variables = {GetParam().variable};
    EXPECT_FATAL(readInput(writeFile("Scripted_init.sim", settings.xml())),
                 std::string("[warning]: ") + GetParam().message + "\n");
}

// w is a known algebraic, so the first two rows fail only at the search among inputs or outputs.
// With two string parameters and one string algebraic, indexes 2 and 1 are the first ones out of
// range.
INSTANTIATE_TEST_SUITE_P(
    Table, StringAndDirectionRefusals,
    ::testing::Values(Refusal{"InputNotAmongTheInputs", variable("w", "1", "VARIABLE", 2, {{"direction", "INPUT"}}),
                              "Could not find the input variable: w"},
                      Refusal{"OutputNotAmongTheOutputs", variable("w", "1", "VARIABLE", 2, {{"direction", "OUTPUT"}}),
                              "Could not find the output variable: w"},
                      Refusal{"StringParameterIndexBeyondTheCount",
                              variable("sp", "t", "PARAM", 2, {{"type", "String"}}),
                              "Could not find the param variable: sp"},
                      Refusal{"StringAlgebraicNegativeIndex", variable("sa", "t", "VARIABLE", -3, {{"type", "String"}}),
                              "Could not find the algvar variable: sa"},
                      Refusal{"StringAlgebraicIndexBeyondTheCount",
                              variable("sa", "t", "VARIABLE", 1, {{"type", "String"}}),
                              "Could not find the algvar variable: sa"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(UnitWithStrings, TextFormatReadsStringLines) {
    // Eleven head lines come first, then seven numbers for state, derivative, algebraics and
    // parameters, then three string lines. The numbers count up from 1, so a value tells the line
    // it came from: w must be 5 and q 7.
    const std::string text =
        "0\n1\n0.1\n1e-6\n\"euler\"\n\"\"\n1\n3\n2\n0\n0\n"
        "1 x\n2 der(x)\n3 u\n4 y\n5 w\n6 p\n7 q\n"
        "\"first\" string parameter\nno quotes here\n\"alg\" string algebraic\n";
    readInput(writeFile("Scripted.txt", text));
    EXPECT_EQ(data->algebraics[2], 5.0);
    EXPECT_EQ(data->parameters[1], 7.0);
    EXPECT_STREQ(data->stringVariables.parameters[0], "first");
    EXPECT_STREQ(data->stringVariables.parameters[1], "");
    EXPECT_STREQ(data->stringVariables.algebraics[0], "alg");
    EXPECT_EQ(data->inputVars[0], 0.0);  // the text format has no input lines
}

}  // namespace
