// The settings reader and writer: records and masks as the file holds
// them, independence from how the document is split, reader messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "files/simulation_settings_io.h"

namespace {

// Everything the reader recorded, as one text.
std::string describe(const SIM_Simulation* s) {
    std::ostringstream out;
    // An absent text prints as null without quotes and an empty one as '', so two records differ
    // in this text when one has an attribute with an empty value and the other has none.
    auto text = [](const char* t) { return t ? "'" + std::string(t) + "'" : std::string("null"); };
    out << "sim " << text(s->version) << text(s->name) << text(s->start) << text(s->end) << text(s->stepSize)
        << text(s->outputSteps) << text(s->tolerance) << text(s->method) << text(s->filePath)
        << text(s->resultFilePath) << " mask " << s->mask << "\n";
    for (const SIM_Option* option : s->options) {
        out << "option '" << option->name << "'";
        for (const SIM_OptionValue* value : option->values) out << " '" << value->name << "'='" << value->value << "'";
        out << "\n";
    }
    for (const std::string& refusal : s->refusedElements) out << "refused " << refusal << "\n";
    if (const SIM_Model* m = s->model) {
        out << "model " << text(m->name) << text(m->description) << " n " << m->numOfVariables << " count "
            << m->count << " mask " << m->mask << "\n";
        // Both limits hold the loop inside the array: count says how many records were filled,
        // allocated how many exist.
        for (int i = 0; i < m->count && i < m->allocated; ++i) {
            const SIM_Variable& v = m->variables[i];
            // The casts to int make the flags print as numbers; a value of a character type would
            // go into the stream as a raw character.
            out << "var " << text(v.name) << text(v.value) << text(v.defaultValue) << text(v.type) << " " << v.kind
                << " " << v.direction << text(v.unit) << text(v.description) << " " << v.index
                << text(v.equationBound) << " " << int(v.useEquation) << int(v.isProtected) << int(v.final)
                << int(v.saFlag) << " mask " << v.mask << "\n";
        }
    }
    return out.str();
}

// Holds copies of the texts only, so a result stays usable after parseInPieces has freed the
// simulation it came from.
struct ParseResult {
    int status = 0;
    std::string record;
    std::string out;
};

// Parses the document in pieces of at most chunk bytes (0: one piece).
ParseResult parseInPieces(const std::string& document, size_t chunk, size_t firstPiece = 0) {
    SIM_Simulation* simulation = SIM_init_simulation();
    EXPECT_EQ(SIM_init_parser(simulation), 0);
    ParseResult result;
    // The reader echoes elements it does not know to standard output. Capturing it lets the tests
    // compare that echo and keeps it out of the test log.
    testing::internal::CaptureStdout();
    size_t position = 0;
    // An optional first piece of its own size goes in as not final, and the loop below sends the
    // rest. firstPiece must not exceed the document size, or the unsigned subtraction in the loop
    // would wrap around.
    if (firstPiece > 0) {
        result.status = SIM_parse(document.data(), static_cast<int>(firstPiece), 0);
        position = firstPiece;
    }
    // The first status other than 0 ends the loop, so nothing more is sent after an error and the
    // caller sees the status of the piece that failed.
    while (result.status == 0) {
        const size_t length = chunk == 0 ? document.size() - position : std::min(chunk, document.size() - position);
        // With 10 bytes and a chunk of 7 the pieces are 7 and 3 bytes, and the second is marked
        // final because 7 + 3 reaches the size. An empty document still gets one call, with length
        // 0 and the final mark.
        const bool last = position + length == document.size();
        result.status = SIM_parse(document.data() + position, static_cast<int>(length), last);
        position += length;
        // After a successful final piece the status is still 0, so without this break the loop
        // would call SIM_parse again with an empty piece.
        if (last) break;
    }
    result.out = testing::internal::GetCapturedStdout();
    // The record has to be turned into text before the simulation is freed, since describe reads
    // the strings through its pointers.
    result.record = describe(simulation);
    SIM_free_simulation(simulation);
    return result;
}

// Returns the filled simulation, which the caller must free. Without a status pointer a result
// other than 0 fails the test; with one the caller judges the result itself, and gets the record
// even after a parse error.
SIM_Simulation* parseWhole(const std::string& document, int* status = nullptr) {
    SIM_Simulation* simulation = SIM_init_simulation();
    EXPECT_EQ(SIM_init_parser(simulation), 0);
    const int result = SIM_parse(document.data(), static_cast<int>(document.size()), 1);
    if (status) *status = result;
    else EXPECT_EQ(result, 0);
    return simulation;
}

class SettingsReader : public ::testing::Test {
protected:
    // The verbose setting outlives a single test, so it is switched off before and after each one.
    // A test that turns it on then cannot make a later test print messages.
    void SetUp() override { SIM_set_verbose(0); }
    void TearDown() override { SIM_set_verbose(0); }
};

// The three variables differ on purpose: the first sets all four flags, the second none, the third
// only saFlag. Their index values 0, 3 and 7 do not follow their positions, and the annotation
// element is one the reader does not know.
const char* const kFullDocument = R"(<?xml version="1.0"?>
<!DOCTYPE simulation SYSTEM "simulation_settings.dtd">
<simulation version="1.0" name="Velmo4" start="0" end="4" stepSize="0.01" outputSteps="400"
  tolerance="1e-06" method="dassl" filePath="." resultFilePath="out.mat">
  <Options>
    <Option name="OutputSettings">
      <OptionValue name="StoreEventPoints" value="false"/>
      <OptionValue name="StoreSimulationLog" value="1"/>
    </Option>
    <Option name="Solver"><OptionValue name="MaxStepSize" value="0.5"/></Option>
  </Options>
  <annotation kind="note" text="a &amp; b"/>
  <model name="Velmo4" description="Two pulses" numOfVariables="3">
    <variable name="Fi.y" value="1.5" defaultValue="0" type="Real" kind="STATE" direction="BIDIR" unit="rad"
      description="angle" index="0" equationBound="Fi.y_start" useEquation="false" protected="true" final="1"
      saFlag="0"/>
    <variable name="Mz.T0" value="0" type="Real" kind="DISCRETE" direction="OUTPUT" unit="s" description=""
      index="3" equationBound=""/>
    <variable name="add1.k2" value="-1" type="Real" kind="PARAM" direction="INPUT" unit="" description="gain"
      index="7" equationBound="" saFlag="TRUE"/>
  </model>
</simulation>
)";

TEST_F(SettingsReader, CompleteDocumentFillsEveryRecord) {
    SIM_Simulation* s = parseWhole(kFullDocument);
    EXPECT_STREQ(s->version, "1.0");
    EXPECT_STREQ(s->resultFilePath, "out.mat");
    // A mask collects a bit for every required item that was absent, so 0 means that the element
    // was complete.
    EXPECT_EQ(s->mask, 0);
    ASSERT_EQ(s->options.size(), 2u);
    EXPECT_EQ(s->options[0]->name, "OutputSettings");
    // The pointer is asserted first because the next line reads through it; a failure then ends
    // the test instead of crashing it.
    ASSERT_NE(s->options[0]->findOptionValue("StoreSimulationLog"), nullptr);
    EXPECT_EQ(s->options[0]->findOptionValue("StoreSimulationLog")->value, "1");
    // The lookup stays within its own option: MaxStepSize exists in the document, but under
    // Solver.
    EXPECT_EQ(s->options[0]->findOptionValue("MaxStepSize"), nullptr);
    EXPECT_EQ(s->options[1]->findOptionValue("MaxStepSize")->value, "0.5");
    ASSERT_NE(s->model, nullptr);
    EXPECT_EQ(s->model->mask, 0);
    ASSERT_EQ(s->model->count, 3);
    const SIM_Variable& state = s->model->variables[0];
    EXPECT_STREQ(state.name, "Fi.y");
    EXPECT_STREQ(state.defaultValue, "0");
    EXPECT_STREQ(state.equationBound, "Fi.y_start");
    EXPECT_EQ(state.kind, SIM_STATE);
    EXPECT_EQ(state.direction, SIM_BIDIR);
    EXPECT_EQ(state.useEquation, 0);
    EXPECT_EQ(state.isProtected, 1);
    EXPECT_EQ(state.final, 1);
    EXPECT_EQ(state.mask, 0);
    EXPECT_EQ(s->model->variables[1].kind, SIM_DISCRETE);
    EXPECT_EQ(s->model->variables[1].direction, SIM_OUTPUT);
    EXPECT_EQ(s->model->variables[1].useEquation, 1);  // default
    EXPECT_EQ(s->model->variables[2].saFlag, 1);
    // The index is the attribute's value 7, not the position 2 of the record in the array.
    EXPECT_EQ(s->model->variables[2].index, 7);
    EXPECT_EQ(s->model->variables[2].direction, SIM_INPUT);
    SIM_free_simulation(s);
}

TEST_F(SettingsReader, ResultDoesNotDependOnHowTheDocumentIsSplit) {
    const std::string document = kFullDocument;
    // The reading in one piece is the reference. Its status and echo are checked first, since the
    // comparisons below would also hold if all readings went wrong in the same way.
    const ParseResult whole = parseInPieces(document, 0);
    ASSERT_EQ(whole.status, 0);
    EXPECT_EQ(whole.out, "  \n kind='note' text='a & b'\n\n");
    // Pieces of one byte cut every tag, attribute value and the &amp; reference, so text must be
    // carried over from one call to the next.
    for (size_t chunk : {1u, 7u, 256u}) {
        const ParseResult pieces = parseInPieces(document, chunk);
        EXPECT_EQ(pieces.status, 0) << chunk;
        EXPECT_EQ(pieces.record, whole.record) << chunk;
        EXPECT_EQ(pieces.out, whole.out) << chunk;
    }
    // Starts at 1 because a firstPiece of 0 means no separate first piece, and stops before the
    // size so that the final piece has at least one byte. The assertions end the test at the first
    // bad split instead of reporting hundreds.
    for (size_t split = 1; split < document.size(); ++split) {
        const ParseResult pieces = parseInPieces(document, 0, split);
        ASSERT_EQ(pieces.record, whole.record) << "split at " << split;
        ASSERT_EQ(pieces.out, whole.out) << "split at " << split;
    }
}

struct MaskCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores.
    const char* name;
    const char* document;
    int simulationMask, modelMask, variableMask;
};

// GoogleTest finds this function by the argument's type. Without it the parameter would be printed
// as raw bytes, pointers included. The masks come out in decimal: 0x10, 0, 0 prints as 16_0_0.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.simulationMask << "_" << c.modelMask << "_" << c.variableMask;
}

class SettingsMasks : public SettingsReader, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(SettingsMasks, AbsentItemsSetTheirBits) {
    SIM_Simulation* s = parseWhole(GetParam().document);
    EXPECT_EQ(s->mask, GetParam().simulationMask);
    ASSERT_NE(s->model, nullptr);
    EXPECT_EQ(s->model->mask, GetParam().modelMask);
    // Some table rows have a model without variables; there is no first record to look at then,
    // and the row's variableMask is not compared.
    if (s->model->count > 0) {
        EXPECT_EQ(s->model->variables[0].mask, GetParam().variableMask);
    }
    SIM_free_simulation(s);
}

// In the first row 0xFFC has ten bits set, one for each simulation attribute, and 0x7000 has three
// for the model. 0x2FD8000 has nine for the variable: defaultValue and the four flags are optional
// and set none. An unknown keyword counts as absent, so kind="state" gives 0x80000, while an empty
// text counts as present.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsMasks,
    ::testing::Values(
        // empty elements: every bit of each record
        MaskCase{"EmptyElements", "<simulation><model><variable/></model></simulation>", 0xFFC, 0x7000,
                 0x2FD8000},
        // stopTime is no attribute of the simulation: end stays absent
        MaskCase{"StopTimeIsNoAttribute",
                 R"(<simulation version="1.0" name="m" start="0" stopTime="4" stepSize="1" outputSteps="2"
            tolerance="1" method="x" filePath="." resultFilePath="r"><model name="m" description="d"
            numOfVariables="0"/></simulation>)",
                 0x10, 0, 0},
        // numOfVariables negative: bit 0x1, but it is there
        MaskCase{"NegativeNumOfVariables",
                 R"(<simulation><model name="m" description="" numOfVariables="-2"/></simulation>)", 0xFFC, 0x1, 0},
        // kind in lower case is unknown; direction "" is BIDIR
        MaskCase{"LowerCaseKind",
                 R"(<simulation><model name="m" description="" numOfVariables="1"><variable name="a" value="1"
            type="Real" kind="state" direction="" unit="" description="" index="0" equationBound=""/></model>
            </simulation>)",
                 0xFFC, 0, 0x80000},
        // an unknown direction, no description and no equationBound
        MaskCase{"UnknownDirectionAndMissingAttributes",
                 R"(<simulation><model name="m" description="" numOfVariables="1"><variable name="a" value="1"
            type="Real" kind="PARAM" direction="in" unit="" index="0"/></model></simulation>)",
                 0xFFC, 0, 0x2500000}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// The document starts at the model element, which shows that a model gets its record without a
// simulation around it.
TEST_F(SettingsReader, VariableAttributesByTheirOwnRules) {
    SIM_Simulation* s = parseWhole(R"(<model numOfVariables="1"><variable kind="state" direction=""
        useEquation="yes" saFlag="TRUE" protected="3" final="257" index="12abc"/></model>)");
    const SIM_Variable& v = s->model->variables[0];
    EXPECT_EQ(v.kind, SIM_KIND_ABSENT);
    EXPECT_EQ(v.direction, SIM_BIDIR);
    // The default is 1, so the 0 proves that the attribute was read: a word that is neither a
    // known spelling nor a number counts as 0.
    EXPECT_EQ(v.useEquation, 0);
    EXPECT_EQ(v.saFlag, 1);
    EXPECT_EQ(v.isProtected, 3);
    // The value is kept in eight bits: 257 is 256 + 1, which leaves 1. The 3 above fits and is
    // kept as it is, not reduced to 1.
    EXPECT_EQ(v.final, 1);
    EXPECT_EQ(v.index, 12);
    SIM_free_simulation(s);
}

TEST_F(SettingsReader, ModelRecordsFollowTheElements) {
    // A second model replaces the first; numOfVariables 0 gives no records.
    SIM_Simulation* s = parseWhole(R"(<simulation><model name="first" numOfVariables="2"><variable name="a"/>
        </model><model name="second" description="" numOfVariables="0"/></simulation>)");
    // The name, the count and the mask all belong to the second model; the variable of the first
    // must not be carried over.
    EXPECT_STREQ(s->model->name, "second");
    EXPECT_EQ(s->model->numOfVariables, 0);
    EXPECT_EQ(s->model->count, 0);
    EXPECT_EQ(s->model->mask, 0);
    SIM_free_simulation(s);

    // Records come from the elements, whatever count is announced.
    s = parseWhole(R"(<model name="m" numOfVariables="1000000000"><variable name="a"/><variable name="b"/></model>)");
    EXPECT_EQ(s->model->count, 2);
    // The announced number must not decide the allocation, or a short document could ask for a
    // billion records.
    EXPECT_LT(s->model->allocated, 1000);
    EXPECT_STREQ(s->model->variables[1].name, "b");
    SIM_free_simulation(s);

    std::string many = R"(<model numOfVariables="40">)";
    for (int i = 0; i < 40; ++i) many += "<variable name=\"v" + std::to_string(i) + "\"/>";
    s = parseWhole(many + "</model>");
    ASSERT_EQ(s->model->count, 40);
    // Checking the last record by name shows that it landed in its own place, which the count
    // alone would not tell.
    EXPECT_STREQ(s->model->variables[39].name, "v39");
    SIM_free_simulation(s);
}

TEST_F(SettingsReader, ElementsWithoutTheirRecordAreRefused) {
    SIM_Simulation* s = parseWhole("<simulation>\n<variable name=\"x\"/>\n<OptionValue name=\"a\" value=\"b\"/>\n"
                                   "<Option name=\"o\"><OptionValue name=\"n\"/></Option></simulation>");
    EXPECT_EQ(s->model, nullptr);
    ASSERT_EQ(s->refusedElements.size(), 2u);
    EXPECT_EQ(s->refusedElements[0], "Variable element at line 2 comes before any model element.");
    EXPECT_EQ(s->refusedElements[1], "OptionValue element at line 3 comes before any Option element.");
    ASSERT_EQ(s->options.size(), 1u);
    ASSERT_EQ(s->options[0]->values.size(), 1u);
    EXPECT_EQ(s->options[0]->values[0]->name, "n");
    // An option value without a value attribute holds an empty string, unlike the null pointer
    // that an absent simulation attribute leaves. parseBoolean turns it into 0.
    EXPECT_EQ(s->options[0]->values[0]->value, "");
    EXPECT_EQ(parseBoolean(s->options[0]->values[0]->value.c_str()), 0);
    SIM_free_simulation(s);
}

TEST_F(SettingsReader, UnknownElementsArePrintedAtTheirDepth) {
    SIM_set_verbose(1);
    testing::internal::CaptureStderr();
    const ParseResult result =
        parseInPieces(R"(<simulation><extra a="1" b="two"><deeper/></extra><Options/></simulation>)", 0);
    // The missing attributes are reported in the order of the reader's checks, with name last. The
    // messages about unknown elements have no line end, so they run together.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Simulation element: No 'version' attribute.\nSimulation element: No 'start' attribute.\n"
              "Simulation element: No 'end' attribute.\nSimulation element: No 'stepSize' attribute.\n"
              "Simulation element: No 'outputSteps' attribute.\nSimulation element: No 'tolerance' attribute.\n"
              "Simulation element: No 'method' attribute.\nSimulation element: No 'filePath' attribute.\n"
              "Simulation element: No 'resultFilePath' attribute.\nSimulation element: No 'name' attribute.\n"
              "Unknown element extraUnknown element deeper");
    // The extra element has one level above it: one line of two blanks, its attributes, then two
    // line ends. The deeper element has two levels above it, hence two such lines. Options is
    // known and prints nothing.
    EXPECT_EQ(result.out, "  \n a='1' b='two'\n\n  \n  \n\n\n");
    EXPECT_EQ(Depth, 0);
}

// The depth includes the simulation element, so a depth of 3 gives two nested a elements inside
// it.
std::string nestedUnknownElements(int depth) {
    std::string document = "<simulation>";
    for (int i = 1; i < depth; ++i) document += "<a>";
    for (int i = 1; i < depth; ++i) document += "</a>";
    return document + "</simulation>";
}

TEST_F(SettingsReader, NestingDeeperThanTheBoundIsAParseError) {
    // Exactly 256 levels are still accepted; this is the last depth on the good side of the bound.
    const ParseResult deepest = parseInPieces(nestedUnknownElements(256), 0);
    EXPECT_EQ(deepest.status, 0);
    EXPECT_EQ(Depth, 0);

    const ParseResult tooDeep = parseInPieces("<simulation>\n" + nestedUnknownElements(100000), 0);
    EXPECT_EQ(tooDeep.status, 3);
    EXPECT_EQ(SIM_parse_error_line(), 2);
    EXPECT_STREQ(SIM_parse_error_text(), "elements nested deeper than 256 levels");
    // echoed are only the unknown elements above the bound (from depth 2),
    // each with a line of two blanks per level above it and two line ends
    size_t echoed = 0;
    for (int depth = 2; depth < 256; ++depth) echoed += 3 * depth + 2;
    EXPECT_EQ(tooDeep.out.size(), echoed);

    // The next reading has the parser's own texts again.
    EXPECT_EQ(parseInPieces("<simulation>", 0).status, 3);
    EXPECT_STREQ(SIM_parse_error_text(), "no element found");
}

TEST_F(SettingsReader, VerboseMessagesNameTheProblem) {
    SIM_set_verbose(1);
    testing::internal::CaptureStderr();
    SIM_Simulation* s = parseWhole(R"(<simulation version="2.0" name="m" start="0" end="1" stepSize="1"
        outputSteps="1" tolerance="1" method="m" filePath="f" resultFilePath="r" stop="1"><model name="m"
        description="d" numOfVariables="-1" size="2"><variable name="v" value="1" type="Real" kind="Param"
        direction="up" unit="" description="" index="0" equationBound="" color="red"/></model></simulation>)");
    // A value that is not understood is reported twice, first as unknown or not positive and then
    // as a missing attribute, because its mask bit stays set. The spelling and the absent line
    // ends are part of the expected text.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Simulation element: The version of the simulation settings file is not the same as the reader.\n"
              "Simulation element: Unknown simulation attribute: stop"
              "Model element: numOfVariables in element model is not positiv\n"
              "Model element: Unknown model attribute: size"
              "Model element: No 'numOfVariables' attribute.\n"
              "Variable element: Unknown variable kind: Param"
              "Variable element: Unknown variable direction: up"
              "Variable element: Unknown simulation attribute: color"
              "Variable element: No 'kind' attribute.\n"
              "Variable element: No 'direction' attribute.\n");
    EXPECT_STREQ(s->version, "2.0");  // read all the same
    SIM_free_simulation(s);

    testing::internal::CaptureStderr();
    EXPECT_EQ(SIM_check_variable(nullptr), SIM_NO_VARIABLE);
    EXPECT_EQ(SIM_check_model(nullptr), SIM_NO_MODEL);
    EXPECT_EQ(SIM_check_simulation(nullptr), SIM_NO_SIMULATION);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Variable element: No variable\nModel element: No model\nSimulation element: No simulation\n");
}

TEST_F(SettingsReader, QuietUnlessVerbose) {
    testing::internal::CaptureStderr();
    int status = 0;
    // Gives the reader plenty to report, both absent attributes and a cut-off tag. With verbose
    // off the problem shows only in the status.
    SIM_Simulation* s = parseWhole("<simulation><model><variable/></model><simulation", &status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    SIM_free_simulation(s);
}

TEST_F(SettingsReader, ParseResultCodes) {
    SIM_set_verbose(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SIM_init_parser(nullptr), 1);
    // Code 1 means that there is nothing to parse into, as the call before was refused; a document
    // that is not well formed gives 3.
    EXPECT_EQ(SIM_parse("<a/>", 4, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Simulation data is not allocated\nSimulation data is not initiated.\n");

    SIM_Simulation* s = SIM_init_simulation();
    ASSERT_EQ(SIM_init_parser(s), 0);
    const std::string broken = "<simulation>\n<model name=\"m\">\n</simulation>";
    testing::internal::CaptureStderr();
    EXPECT_EQ(SIM_parse(broken.data(), static_cast<int>(broken.size()), 1), 3);
    const std::string messages = testing::internal::GetCapturedStderr();
    const std::string expected =
        "Model element: No 'numOfVariables' attribute.\nParse error at line 3:\nmismatched tag\n";
    // Only the end of the messages is compared, because warnings about other absent attributes
    // come before it. The size check keeps the subtraction in the next line from wrapping around,
    // which would make substr throw.
    ASSERT_GE(messages.size(), expected.size());
    EXPECT_EQ(messages.substr(messages.size() - expected.size()), expected);
    EXPECT_EQ(SIM_parse_error_line(), 3);
    EXPECT_STREQ(s->model->name, "m");  // filled as far as it got
    SIM_free_simulation(s);

    // A truncated document fails only with its final piece.
    s = SIM_init_simulation();
    ASSERT_EQ(SIM_init_parser(s), 0);
    SIM_set_verbose(0);
    EXPECT_EQ(SIM_parse("<simulation start=\"0\">", 22, 0), 0);
    // An empty final piece is how a caller says that no more data follows; only then is the open
    // simulation element an error.
    EXPECT_EQ(SIM_parse("", 0, 1), 3);
    EXPECT_STREQ(SIM_parse_error_text(), "no element found");
    SIM_free_simulation(s);
}

TEST_F(SettingsReader, ExternalDefinitionsAreNeverRead) {
    const std::string dtd = testing::TempDir() + "settings_default.dtd";
    {
        // The inner block closes the file before the parser runs, so its content is on disk and
        // would be found by a reader that followed the reference.
        std::ofstream file(dtd);
        file << "<!ATTLIST simulation method CDATA \"fromDtd\">\n<!ENTITY secret \"fromDtd\">\n";
    }
    SIM_Simulation* s = parseWhole("<!DOCTYPE simulation SYSTEM \"" + dtd + "\"><simulation/>");
    // The file declares a default for method, so a reader that loaded it would have fromDtd here
    // instead of null.
    EXPECT_EQ(s->method, nullptr);
    SIM_free_simulation(s);

    // An external entity in an attribute is refused, not fetched.
    int status = 0;
    s = parseWhole("<!DOCTYPE simulation [<!ENTITY e SYSTEM \"" + dtd + "\">]><simulation name=\"&e;\"/>", &status);
    EXPECT_EQ(status, 3);
    // The error comes while the start tag is still being read, so no attribute of it reaches the
    // record.
    EXPECT_EQ(s->name, nullptr);
    SIM_free_simulation(s);
    std::remove(dtd.c_str());
}

// Three spellings each of true and false are known; other text is read as a number, with leading
// blanks skipped and trailing letters ignored. The result keeps eight signed bits: 128 becomes
// -128, and 99999999999 ends in eight one bits, which is -1.
TEST(ParseBoolean, Table) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"", 0},     {"true", 1},  {"True", 1},   {"TRUE", 1},  {"false", 0},  {"False", 0},
                 {"FALSE", 0}, {"tRUE", 0}, {"yes", 0},    {"2", 2},     {"257", 1},    {"-1", -1},
                 {"128", -128}, {" 7x", 7}, {"99999999999", -1}, {nullptr, 0}};
    // A null text cannot be streamed as a C string, so the failure message names it instead.
    for (const auto& c : cases) EXPECT_EQ(parseBoolean(c.text), c.value) << (c.text ? c.text : "null");
}

TEST(SettingsKeywords, NumbersAndTexts) {
    EXPECT_STREQ(get_kind_str(SIM_DERIVATIVE), "DERIVATIVE");
    EXPECT_STREQ(get_kind_str(SIM_KIND_ABSENT), "");
    EXPECT_STREQ(get_direction_str(SIM_OUTPUT), "OUTPUT");
    EXPECT_STREQ(get_direction_str(SIM_DIRECTION_ABSENT), "");
    EXPECT_STREQ(get_empty_string(nullptr), "");
    char* copy = SIM_strdup("text");
    EXPECT_STREQ(copy, "text");
    std::free(copy);
    EXPECT_EQ(SIM_strdup(nullptr), nullptr);
    EXPECT_EQ(SIM_init_variable_array(0), nullptr);
    // The argument reserves records without counting them: count starts at 0 and numOfVariables at
    // -1, while each reserved variable checked here already has its defaults.
    SIM_Model* model = SIM_init_model(2);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numOfVariables, -1);
    EXPECT_EQ(model->count, 0);
    EXPECT_EQ(model->variables[1].kind, SIM_KIND_ABSENT);
    EXPECT_EQ(model->variables[1].useEquation, 1);
    SIM_free_model(model);
    SIM_free_model(nullptr);
    SIM_free_simulation(nullptr);
}

std::string writeToText(SIM_Simulation* simulation) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    EXPECT_EQ(SIM_fprintf(stream, simulation), 0);
    // The stream must be closed before the buffer is used, since open_memstream settles the
    // pointer and the size only on a flush or close. The buffer then belongs to the caller and is
    // released with free.
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(SettingsWriter, WritesTheFormat) {
    SIM_Simulation* s = SIM_init_simulation();
    s->version = SIM_strdup("1.0");
    s->name = SIM_strdup("M");
    s->start = SIM_strdup("0");
    s->method = SIM_strdup("dassl");
    s->model = SIM_init_model(1);
    s->model->name = SIM_strdup("M");
    // The model starts with -1 here, so the number is set by hand. The count is left alone, and
    // the expected text contains the variable all the same.
    s->model->numOfVariables = 1;
    SIM_Variable& v = s->model->variables[0];
    v.name = SIM_strdup("x");
    v.value = SIM_strdup("1");
    v.kind = SIM_STATE;
    v.index = 0;
    // Texts that were never set are written as empty attributes, and so is the absent direction.
    // The doubled blanks in the variable line belong to the format, since the comparison is exact.
    EXPECT_EQ(writeToText(s),
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE simulation SYSTEM \"simulation_settings.dtd\">\n"
              "<simulation version=\"1.0\" name=\"M\" start=\"0\" end=\"\" stepSize=\"\" outputSteps=\"\" "
              "tolerance=\"\" method=\"dassl\" filePath=\"\" resultFilePath=\"\">\n"
              "  <model name=\"M\" description=\"\" numOfVariables=\"1\">\n"
              "  <variable  name=\"x\"  value=\"1\" type=\"\" kind=\"STATE\" direction=\"\"  unit=\"\"  "
              "description=\"\" index=\"0\" />\n"
              "  </model>\n"
              "</simulation>\n");
    SIM_free_simulation(s);
}

TEST(SettingsWriter, WhatItWritesReadsBack) {
    SIM_set_verbose(0);
    SIM_Simulation* original = parseWhole(kFullDocument);
    std::free(original->model->variables[1].description);
    // Quotes, the angle bracket and the ampersand would break the attribute if written plainly,
    // and an XML parser turns a plain tab or line break in an attribute into a blank. The text
    // survives only if the writer escapes them all.
    original->model->variables[1].description = SIM_strdup("a \"quoted\" <tag> & \ttab\nline");
    const std::string written = writeToText(original);
    SIM_Simulation* copy = parseWhole(written);
    EXPECT_STREQ(copy->model->variables[1].description, original->model->variables[1].description);
    EXPECT_STREQ(copy->tolerance, "1e-06");
    EXPECT_EQ(copy->mask, 0);
    ASSERT_EQ(copy->model->count, 3);
    EXPECT_EQ(copy->model->variables[2].kind, SIM_PARAM);
    EXPECT_EQ(copy->model->variables[2].index, 7);
    // not part of the format: defaults on reading back
    EXPECT_EQ(copy->model->variables[0].useEquation, 1);
    EXPECT_EQ(copy->model->variables[2].saFlag, 0);
    EXPECT_TRUE(copy->options.empty());
    // Writing the copy must give the same text again: whatever the format leaves out is lost in
    // the first round, and nothing more in the second.
    EXPECT_EQ(writeToText(copy), written);
    SIM_free_simulation(copy);
    SIM_free_simulation(original);
}

TEST(SettingsWriter, ReportsFailedWritesAndNullRecords) {
    // A stream opened for reading makes every write fail, which gives a write error without
    // needing a full disk.
    FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    SIM_Simulation* s = SIM_init_simulation();
    EXPECT_LT(SIM_fprintf(readOnly, s), 0);
    std::fclose(readOnly);
    SIM_free_simulation(s);
    EXPECT_EQ(SIM_fprintf(stdout, nullptr), -1);
    EXPECT_EQ(SIM_fprintf_model(stdout, nullptr), -1);
    EXPECT_EQ(SIM_fprintf_variable(stdout, nullptr), -1);
}

}  // namespace
