// The custom initialization file on scripted units: the default file's
// bytes, the reader's record and its treatment of odd entries, unusable
// files, the name lookup order and the NEWUOA fit of free entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/simulation_debug.h"
#include "solvers/custom_initialization.h"
#include "tests/fixtures/scripted_run.h"
#include "tests/fixtures/working_directory.h"
#include "tests/solvers/numerics/stdout_capture.h"

namespace {

using scripted_unit::ScriptedRun;

// One state x with der(x) = k x - 3, the parameters k and (a second) x,
// the input u and the output y = 10 x.
struct FitUnit {
    // Fills the global layout, name tables and model hooks that the initialization code reads.
    // They outlive a test, so the destructor has to put them back.
    FitUnit() {
        scripted_unit::reset();
        scripted_unit::layout.nStates = 1;
        scripted_unit::layout.nParameters = 2;
        scripted_unit::layout.nInputVars = 1;
        scripted_unit::layout.nOutputVars = 1;
        state_names[0] = "x";
        derivative_names[0] = "der(x)";
        param_names[0] = "k";
        // The name of the state is used again on purpose: the lookup test checks which of the two
        // an entry called x reaches.
        param_names[1] = "x";
        input_names[0] = "u";
        output_names[0] = "y";
        // All flags at 1 make both parameters count as fixed, so the default file leaves them out
        // and holds four entries: x, der(x), u and y.
        std::fill(init_fixed, init_fixed + 4 * scripted_unit::kMaxVariables, 1);
        scripted_unit::ode = [] {
            // With k = 2 and x = 0 this gives -3, with k = 1 and x = 3 it gives 0; the fit test
            // moves from the first point to the second.
            localData->statesDerivatives[0] = localData->parameters[0] * localData->states[0] - 3.0;
            return 0;
        };
        scripted_unit::outputFunction = [] {
            localData->outputVars[0] = 10.0 * localData->states[0];
            return 0;
        };
    }
    ~FitUnit() {
        // Clears the same range the constructor filled, so later tests do not inherit fixed flags.
        std::fill(init_fixed, init_fixed + 4 * scripted_unit::kMaxVariables, 0);
        scripted_unit::reset();
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
    }
};

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// inner inside levels elements "a".
std::string nested(int levels, const std::string& inner) {
    return repeated("<a>", levels) + inner + repeated("</a>", levels);
}

class CustomInitialization : public ::testing::Test {
protected:
    // Reads the text as a file of the working directory.
    customInitializationData read(const std::string& text) {
        // The unnamed stream is closed at the end of this statement, so the whole text is in the
        // file before the reader opens it.
        std::ofstream("custom.xml") << text;
        customInitializationData record;
        // The reader ends the process on a file it cannot use, so this helper returns only for
        // files it took; the refusal tests call it inside EXPECT_EXIT.
        readCustomInitializationFile("custom.xml", record);
        return record;
    }
    // Standard output of body with the init log on: the log lines and what
    // NEWUOA prints.
    std::string initLog(const std::function<void()>& body) {
        // Level and subsystem are both set, as together they select the init log. They are cleared
        // again afterwards so that later calls in the test stay quiet.
        selectedDbgLevel = LOG_NORMAL;
        selectedDbgSubsys = SUBSYS_INIT;
        const std::string out = captureStdout(body);
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
        return out;
    }

    FitUnit unit;
    // The file names in these tests are relative, so the temporary directory keeps tests from
    // finding each other's files.
    TemporaryWorkingDirectory directory;
};

TEST_F(CustomInitialization, DefaultFileListsStatesDerivativesFreeParametersInputsAndOutputs) {
    scripted_unit::layout.nStates = 3;
    scripted_unit::layout.nParameters = 19;
    scripted_unit::layout.nInputVars = 0;
    scripted_unit::layout.nOutputVars = 0;
    const char* states[] = {"s0", "s1", "s2"};
    const char* derivatives[] = {"der(s0)", "der(s1)", "der(s2)"};
    // param_names keeps bare pointers into these strings. Being static, the vector outlives the
    // test and the pointers do not dangle when it returns.
    static std::vector<std::string> parameters;
    parameters.clear();
    // All names are added before any c_str() is taken further down, because a growing vector moves
    // its strings and would invalidate pointers taken earlier.
    for (int j = 0; j < 19; ++j) parameters.push_back("p" + std::to_string(j));
    for (int i = 0; i < 3; ++i) {
        state_names[i] = states[i];
        derivative_names[i] = derivatives[i];
    }
    // The size 15 is 3 states, 3 derivatives and the 9 free parameters p1, p3 to p17; the 10 fixed
    // ones are neither written nor counted.
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!DOCTYPE data><data size=\"15\">\n";
    for (const char* s : states)
        expected += std::string("\t<elem variable=\"") + s + "\" value=\"0\" fixed=\"false\" type=\"state\"/>\n";
    for (const char* d : derivatives)
        expected += std::string("\t<elem variable=\"") + d + "\" value=\"0\" fixed=\"true\" type=\"derivative\"/>\n";
    // Every other parameter (p1, p3, ..., p17) has no fixed start value;
    // the flags lie after the states, derivatives and algebraics.
    for (int j = 0; j < 19; ++j) {
        param_names[j] = parameters[j].c_str();
        // With 3 states, 3 derivatives and no algebraics, the flag of parameter j is at 6 + j.
        // Even parameters are fixed, so p0 at index 6 gets 1 and p1 at index 7 gets 0.
        init_fixed[6 + j] = j % 2 == 0;
        if (j % 2 == 1)
            expected += "\t<elem variable=\"" + parameters[j] + "\" value=\"0\" fixed=\"false\" type=\"parameter\"/>\n";
    }
    expected += "</data>";
    ScriptedRun run;
    ASSERT_TRUE(generateDefaultXmlFile());
    EXPECT_EQ(fileContent("Scripted_customInitialization.xml"), expected);

    // With inputs and outputs; names are written as XML attribute text.
    scripted_unit::layout.nStates = 1;
    scripted_unit::layout.nParameters = 0;
    scripted_unit::layout.nInputVars = 1;
    scripted_unit::layout.nOutputVars = 1;
    // The ampersand has to be escaped inside an attribute, while the apostrophes may stay because
    // the value stands in double quotes.
    state_names[0] = "'a&b'";
    ScriptedRun small;
    ASSERT_TRUE(generateDefaultXmlFile());
    // The second call replaces the file of the first. The derivative is still called der(s0),
    // since only the state was renamed, and the size is 1 + 1 + 1 + 1.
    EXPECT_EQ(fileContent("Scripted_customInitialization.xml"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!DOCTYPE data><data size=\"4\">\n"
              "\t<elem variable=\"'a&amp;b'\" value=\"0\" fixed=\"false\" type=\"state\"/>\n"
              "\t<elem variable=\"der(s0)\" value=\"0\" fixed=\"true\" type=\"derivative\"/>\n"
              "\t<elem variable=\"u\" value=\"0\" fixed=\"true\" type=\"input\"/>\n"
              "\t<elem variable=\"y\" value=\"0\" fixed=\"false\" type=\"output\"/>\n"
              "</data>");
    customInitializationData record;
    readCustomInitializationFile("Scripted_customInitialization.xml", record);
    ASSERT_EQ(record.next, 4);
    // Reading the file back must undo the escaping, or the name would no longer match the model's.
    EXPECT_EQ(record.names[0], "'a&b'");
}

TEST_F(CustomInitialization, DefaultFileReadsBackAsWritten) {
    ScriptedRun run;
    ASSERT_TRUE(generateDefaultXmlFile());
    customInitializationData record;
    readCustomInitializationFile("Scripted_customInitialization.xml", record);
    EXPECT_EQ(record.count, 4);
    // The parameters k and x are missing because their flags say fixed; the x listed here is the
    // state.
    EXPECT_EQ(record.names, (std::vector<std::string>{"x", "der(x)", "u", "y"}));
    // In the default file, derivatives and inputs are the fixed entries, while states and outputs
    // are free.
    EXPECT_EQ(record.fixed, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(record.values, (std::vector<double>(4, 0.0)));
}

TEST_F(CustomInitialization, ReaderTakesOnlyWhatTheSizeHoldsAndExactlyTrueAsFixed) {
    customInitializationData record;
    // The text mixes entries the reader must take with ones it must skip, and the log shows the
    // reason for each skip.
    const std::string log = initLog([&] {
        record = read("<?xml version=\"1.0\"?>\n<entries>\n"
                      "<elem variable=\"early\" value=\"1\" fixed=\"true\"/>\n"
                      "<data size=\"5\" kind=\"ignored\">\n"
                      "<elem variable=\"a\" value=\"1.5\" fixed=\"true\" type=\"state\"/>\n"
                      "<elem variable=\"b\" value=\"-2e3\" fixed=\"True\"/>\n"
                      "<group><elem variable=\"c\" value=\"3\" fixed=\"1\"/></group>\n"
                      "<elem value=\"4\" fixed=\"true\"/>\n"
                      "<elem variable=\"d\" fixed=\"true\"/>\n"
                      "<elem variable=\"e\" value=\"5\"/>\n"
                      "</data>\n"
                      "<elem variable=\"late\" value=\"6\" fixed=\"true\"/>\n"
                      "</entries>");
    });
    EXPECT_EQ(record.count, 5);
    // The entry without a variable takes up no place, so a to e fill the announced five exactly
    // and late finds none left.
    EXPECT_EQ(record.next, 5);
    EXPECT_EQ(record.names, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    // The missing value of d reads as 0, and -2e3 is read in exponent form.
    EXPECT_EQ(record.values, (std::vector<double>{1.5, -2000.0, 3.0, 0.0, 5.0}));
    // Only the exact text true sets the flag: True for b, 1 for c and the absent attribute of e
    // all read as false.
    EXPECT_EQ(record.fixed, (std::vector<bool>{true, false, false, true, false}));
    EXPECT_EQ(log,
              "[INIT]: Incorrect input file.\n"
              "[INIT]: Entry before the data element ignored: early\n"
              "[INIT]: Incorrect input file.\n"
              "[INIT]: Entry without a variable ignored.\n"
              "[INIT]: Entry beyond the size 5 ignored: late\n");
    // Freeing must also reset the record, so it reads as empty and not as five entries without
    // names.
    freeCustomInitializationData(record);
    EXPECT_EQ(record.count, 0);
    EXPECT_TRUE(record.names.empty());
}

TEST_F(CustomInitialization, PiecesOfAnySizeParseAlike) {
    const std::string text =
        "<data size=\"2\"><elem variable=\"x\" value=\"0.25\" fixed=\"true\"/>"
        "<elem variable=\"k\" value=\"7\" fixed=\"false\"/></data>";
    customInitializationData whole, bytes;
    {
        CustomInitializationParser parser(whole);
        ASSERT_TRUE(parser.feed(text.data(), static_cast<int>(text.size()), true));
    }
    {
        CustomInitializationParser parser(bytes);
        for (size_t i = 0; i < text.size(); ++i) ASSERT_TRUE(parser.feed(&text[i], 1, false));
        ASSERT_TRUE(parser.feed(nullptr, 0, true));
    }
    EXPECT_EQ(whole.names, bytes.names);
    EXPECT_EQ(whole.values, bytes.values);
    EXPECT_EQ(whole.fixed, bytes.fixed);
    EXPECT_EQ(bytes.names, (std::vector<std::string>{"x", "k"}));
}

// Damaged variants of a valid file (bytes changed, inserted, cut off) in
// pieces of random size: the parser accepts or refuses each, and what it
// read stays within the announced size.
TEST_F(CustomInitialization, DamagedTextsAreAcceptedOrRefusedSafely) {
    const std::string valid =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE data><data size=\"3\">\n"
        "\t<elem variable=\"x\" value=\"1e-3\" fixed=\"true\" type=\"state\"/>\n"
        "\t<elem variable=\"k\" value=\"-2\" fixed=\"false\"/>\n"
        "\t<elem variable=\"y\" value=\"7\"/>\n</data>";
    const std::string alphabet = "<>/=\"&; \n\t?!-dataelmsizevrbfx0123456789\xff";
    std::mt19937 random(17);
    testing::internal::CaptureStderr();  // refusals of damaged sizes
    for (int round = 0; round < 3000; ++round) {
        std::string text = valid;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0: text[at] = c; break;
            case 1: text.insert(at, 1, c); break;
            default: text.resize(at); break;
            }
        }
        customInitializationData record;
        CustomInitializationParser parser(record);
        ASSERT_TRUE(parser.ready());
        size_t offset = 0;
        bool accepted = true;
        while (accepted && offset < text.size()) {
            const size_t piece = std::min<size_t>(1 + random() % 40, text.size() - offset);
            accepted = parser.feed(text.data() + offset, static_cast<int>(piece), false);
            offset += piece;
        }
        if (accepted) parser.feed(nullptr, 0, true);
        ASSERT_LE(record.next, std::max(record.count, 0)) << text;
        ASSERT_EQ(record.names.size(), static_cast<size_t>(record.next)) << text;
        ASSERT_EQ(record.values.size(), record.names.size()) << text;
        ASSERT_EQ(record.fixed.size(), record.names.size()) << text;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(CustomInitialization, UnusableFilesEndTheProcessWithMinusOne) {
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"not well-formed", "<data size=\"1\"><elem variable=\"x\"</data>", "^$"},
        {"no end tag", "<data size=\"1\">", "^$"},
        {"negative size", "<data size=\"-1\"></data>", "unusable size: -1"},
        {"size beyond an int", "<data size=\"2147483648\"></data>", "unusable size: 2147483648"},
        {"overflowing size", "<data size=\"99999999999\"></data>", "unusable size: 99999999999"},
        {"257 levels", nested(255, "<data size=\"1\"><elem variable=\"x\"/></data>"),
         "nests elements deeper than 256 levels"},
        {"100,000 unclosed elements", "<data size=\"0\">" + repeated("<a>", 100000),
         "nests elements deeper than 256 levels"},
    };
    for (const auto& c : cases) EXPECT_EXIT(read(c.text), ::testing::ExitedWithCode(255), c.error) << c.what;
    EXPECT_EXIT(
        {
            customInitializationData record;
            readCustomInitializationFile("missing.xml", record);
        },
        ::testing::ExitedWithCode(255), "^$");
    EXPECT_EXIT(
        {
            customInitializationData record;
            readCustomInitializationFile(directory.path().c_str(), record);
        },
        ::testing::ExitedWithCode(255), "Read error");
}

TEST_F(CustomInitialization, ASizeBeyondTheEntriesPresentIsReadWithTheEntriesPresent) {
    // Whatever the length of the text: the same entries with a long
    // comment, and inside 254 elements (the entry at the 256th level).
    const std::string entries = "<elem variable=\"x\" value=\"2\" fixed=\"true\"/><elem variable=\"k\" value=\"3\"/>";
    const struct {
        const char* what;
        std::string text;
        int count;
    } cases[] = {
        {"short", "<data size=\"30\">" + entries + "</data>", 30},
        {"with a comment", "<data size=\"30\"><!--" + std::string(5000, ' ') + "-->" + entries + "</data>", 30},
        {"largest int", "<data size=\"2147483647\">" + entries + "</data>", 2147483647},
        {"256 levels", nested(254, "<data size=\"30\">" + entries + "</data>"), 30},
    };
    for (const auto& c : cases) {
        const customInitializationData record = read(c.text);
        EXPECT_EQ(record.count, c.count) << c.what;
        EXPECT_EQ(record.next, 2) << c.what;
        EXPECT_EQ(record.names, (std::vector<std::string>{"x", "k"})) << c.what;
        EXPECT_EQ(record.values, (std::vector<double>{2.0, 3.0})) << c.what;
    }
}

TEST_F(CustomInitialization, AnEndlessFileEndsTheProcessAtTheSizeBound) {
    // The file is the read end of a pipe, which has no known size and no end while the writer
    // runs, so the reader has to count what it takes. The writer is detached because joining it
    // would wait for an end that never comes.
    EXPECT_EXIT(
        {
            // A well-formed start, then blanks for as long as the reader reads.
            int ends[2];
            if (pipe(ends) != 0) std::exit(1);
            std::thread writer([&ends] {
                const std::string start = "<data size=\"0\">";
                // Blanks inside the open data element are well-formed, so no parse error can end
                // the reading early. Blocks of 65536 bytes reach the bound of 268435456 after 4096
                // writes, and the start tag puts the total above it.
                const std::string blanks(1 << 16, ' ');
                if (write(ends[1], start.data(), start.size()) < 0) return;
                // A write blocks while the pipe is full, so the writer keeps pace with the reader
                // instead of piling up data.
                while (write(ends[1], blanks.data(), blanks.size()) > 0) {
                }
            });
            writer.detach();
            customInitializationData record;
            const std::string file = "/dev/fd/" + std::to_string(ends[0]);
            readCustomInitializationFile(file.c_str(), record);
        },
        ::testing::ExitedWithCode(255), "The custom initialization file /dev/fd/[0-9]+ is larger than 268435456 bytes");
}

TEST_F(CustomInitialization, FitMovesTheFreeEntriesUntilTheTargetsHold) {
    ScriptedRun run;
    // The same start value as in the file. With x = 0 and k = 2, der(x) is -3 and y is 0, so
    // neither target holds at first and the fit has to move both unknowns.
    run.data->parameters[0] = 2.0;
    // der(x) = k x - 3 = 0 and y = 10 x = 30: x = 3, k = 1.
    customInitializationData record = read(
        "<data size=\"4\">"
        "<elem variable=\"x\" value=\"0\" fixed=\"false\"/>"
        "<elem variable=\"k\" value=\"2\" fixed=\"false\"/>"
        "<elem variable=\"der(x)\" value=\"0\" fixed=\"true\"/>"
        "<elem variable=\"y\" value=\"30\" fixed=\"true\"/>"
        "</data>");
    // The return value 0 reports success; the solution is then found in the model's own arrays,
    // not in the record.
    EXPECT_EQ(customInitialization(record), 0);
    EXPECT_NEAR(run.data->states[0], 3.0, 1e-6);
    EXPECT_NEAR(run.data->parameters[0], 1.0, 1e-6);
    EXPECT_NEAR(run.data->statesDerivatives[0], 0.0, 1e-6);
    // y is ten times x, so an error in x appears tenfold here and the tolerance is ten times
    // wider.
    EXPECT_NEAR(run.data->outputVars[0], 30.0, 1e-5);
}

TEST_F(CustomInitialization, StatesWinTheLookupAndUnknownNamesAreLeftOut) {
    ScriptedRun run;
    run.data->parameters[0] = 1.0;
    // A value different from the 5 in the file shows whether the entry x reached the parameter of
    // that name.
    run.data->parameters[1] = 8.0;
    customInitializationData record = read(
        "<data size=\"3\">"
        "<elem variable=\"x\" value=\"5\" fixed=\"true\"/>"
        "<elem variable=\"nowhere\" value=\"9\" fixed=\"false\"/>"
        "<elem variable=\"u\" value=\"0.5\" fixed=\"true\"/>"
        "</data>");
    const std::string out = initLog([&] { customInitialization(record); });
    EXPECT_EQ(run.data->states[0], 5.0);
    // The search stops at the state x, so the parameter that shares its name keeps its 8.
    EXPECT_EQ(run.data->parameters[1], 8.0);
    // Inputs can be set by name as well, although they come after states in the model.
    EXPECT_EQ(run.data->inputVars[0], 0.5);
    // Only targets: NEWUOA refuses a fit without unknowns, and the targets
    // are evaluated (der(x) = 1 * 5 - 3).
    EXPECT_NE(out.find("Return from NEWUOA because NPT is not in the required interval"), std::string::npos) << out;
    EXPECT_EQ(run.data->statesDerivatives[0], 2.0);
    // nowhere was marked as free, but being unknown it is left out and does not count as an
    // unknown of the fit.
    EXPECT_NE(out.find("[INIT]:  found state x = 5 fixed = true\n"
                       "[INIT]: No variable nowhere in the model: entry ignored.\n"
                       "[INIT]:  found input u = 0.5 fixed = true\n"),
              std::string::npos)
        << out;
    // Both remaining targets are quantities the file sets directly, so they hold from the start
    // and the residual is 0. The ignored entry has no line of its own here.
    EXPECT_NE(out.find("[INIT]:  x = 5\n[INIT]:  u = 0.5\n[INIT]:  Residual value 0\n"), std::string::npos) << out;
}

}  // namespace

TEST_F(CustomInitialization, AFitEndingWithAResidualThatIsNotFiniteFails) {
    // A target or a free start that is not a number; the unit's derivative
    // der(x) = k x - 3 and output y = 10 x carry it into the residual.
    const struct {
        const char* what;
        const char* entries;
    } cases[] = {
        {"target nan", "<elem variable=\"der(x)\" value=\"nan\" fixed=\"true\"/>"},
        {"target inf", "<elem variable=\"y\" value=\"inf\" fixed=\"true\"/>"},
        {"free nan", "<elem variable=\"x\" value=\"nan\"/><elem variable=\"der(x)\" value=\"0\" fixed=\"true\"/>"},
        {"free -inf", "<elem variable=\"k\" value=\"-inf\"/><elem variable=\"der(x)\" value=\"1\" fixed=\"true\"/>"},
    };
    const std::string head = "[error]: In custom initialization. System of initial equations are not consistent.\n"
                             "(Least Square function value is ";
    for (const auto& c : cases) {
        ScriptedRun run;
        run.data->parameters[0] = 1.0;
        run.data->states[0] = 2.0;
        customInitializationData record = read(std::string("<data size=\"2\">") + c.entries + "</data>");
        testing::internal::CaptureStderr();
        int result = 0;
        captureStdout([&] { result = customInitialization(record); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1) << c.what;
        ASSERT_EQ(err.rfind(head, 0), 0u) << c.what << ": " << err;
        ASSERT_EQ(err.substr(err.size() - 2), ")\n") << c.what;
        EXPECT_FALSE(std::isfinite(std::strtod(err.c_str() + head.size(), nullptr))) << c.what << ": " << err;
    }
}

TEST_F(CustomInitialization, MoreFreeEntriesThanTheFitCanTakeMakeTheFileUnusable) {
    // 40,000 unknowns would take a work array of about 96 GB.
    std::string text = "<data size=\"40001\"><elem variable=\"der(x)\" value=\"0\" fixed=\"true\"/>";
    text += repeated("<elem variable=\"x\" value=\"1\"/>", 40000);
    text += "</data>";
    customInitializationData record = read(text);
    ASSERT_EQ(record.next, 40001);
    EXPECT_EXIT(
        {
            ScriptedRun run;
            customInitialization(record);
        },
        ::testing::ExitedWithCode(255),
        "^\\[error\\]: The custom initialization file frees 40000 entries, more than the fit can take.\n$");
}
