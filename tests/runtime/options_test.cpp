// Command-line helpers: tokenize splits, flag matching and flag values.
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "runtime/options.h"

namespace {

struct TokenizeCase {
    const char* name;
    std::string text;
    std::string delimiters;
    std::vector<std::string> fields;
};

class TokenizeTest : public ::testing::TestWithParam<TokenizeCase> {};

TEST_P(TokenizeTest, SplitsAsDocumented) {
    const TokenizeCase& c = GetParam();
    EXPECT_EQ(tokenize(c.text, c.delimiters), c.fields) << "text: \"" << c.text << "\"";
}

// Empty fields follow the position of the delimiters. One trailing delimiter adds nothing ("a,"
// gives one field), but two add two empty fields, and "a,,b" has two empty fields in the middle,
// not one. Each character in delimiters separates on its own.
INSTANTIATE_TEST_SUITE_P(
    Splits, TokenizeTest,
    ::testing::Values(TokenizeCase{"Empty", "", ",", {}},
                      TokenizeCase{"TwoTokens", "a,b", ",", {"a", "b"}},
                      TokenizeCase{"LeadingDelimiter", ",a", ",", {"", "a"}},
                      TokenizeCase{"TrailingDelimiter", "a,", ",", {"a"}},
                      TokenizeCase{"TwoDelimitersBetween", "a,,b", ",", {"a", "", "", "b"}},
                      TokenizeCase{"TwoTrailingDelimiters", "a,,", ",", {"a", "", ""}},
                      TokenizeCase{"TwoLeadingDelimiters", ",,a", ",", {"", "", "a"}},
                      TokenizeCase{"OneDelimiterOnly", ",", ",", {"", ""}},
                      TokenizeCase{"DelimitersOnly", ",,,", ",", {"", "", "", ""}},
                      TokenizeCase{"KeyAndValue", "key=value", "=", {"key", "value"}},
                      TokenizeCase{"OptionList", "a=b,c=d", ",", {"a=b", "c=d"}},
                      TokenizeCase{"TwoDelimiterCharacters", "a;b,c", ",;", {"a", "b", "c"}},
                      TokenizeCase{"NoDelimiter", "plain", ",", {"plain"}}),
    [](const ::testing::TestParamInfo<TokenizeCase>& info) { return std::string(info.param.name); });

// argv as the program sees it; the strings live as long as the object.
class Args {
public:
    Args(std::initializer_list<const char*> list) : texts(list.begin(), list.end()) {
        // Runs after texts is complete: adding strings later could move them and leave these
        // pointers dangling.
        for (std::string& text : texts) pointers.push_back(&text[0]);
    }
    int argc() const { return static_cast<int>(pointers.size()); }
    char** argv() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    // These lead into texts of the same object, so a copied Args would still point at the strings
    // of its source.
    std::vector<char*> pointers;
};

std::string valueOf(const char* name, Args& args) {
    // The result is owned by the caller and released with free, also when the conversion to
    // std::string throws.
    std::unique_ptr<char, decltype(&std::free)> value(getFlagValue(name, args.argc(), args.argv()), &std::free);
    return value ? std::string(value.get()) : std::string("<none>");
}

TEST(FlagSet, MatchesWholeArgumentsOnlyCaseSensitively) {
    Args args{"prog", "-f", "init.xml", "-version", "-V", "r"};
    EXPECT_TRUE(flagSet("f", args.argc(), args.argv()));
    EXPECT_TRUE(flagSet("V", args.argc(), args.argv()));
    EXPECT_FALSE(flagSet("v", args.argc(), args.argv()));     // "-version" and "-V" are not "-v"
    EXPECT_FALSE(flagSet("r", args.argc(), args.argv()));     // no dash
    EXPECT_FALSE(flagSet("init", args.argc(), args.argv()));  // prefix of a value
}

TEST(FlagSet, ProgramNameCounts) {
    // The search starts at argv[0], so even a lone first argument can match.
    Args args{"-op"};
    EXPECT_TRUE(flagSet("op", args.argc(), args.argv()));
}

TEST(GetFlagValue, FirstOccurrenceWithAFollowingArgument) {
    Args twice{"prog", "-r", "first.mat", "-r", "second.mat"};
    EXPECT_EQ(valueOf("r", twice), "first.mat");

    // Nothing follows "-v" here, so it has no value even though the flag is present.
    Args last{"prog", "-f", "init.xml", "-v"};
    EXPECT_EQ(valueOf("v", last), "<none>");
    EXPECT_EQ(valueOf("f", last), "init.xml");

    // The next argument is taken as the value even when it begins with a dash.
    Args flagAsValue{"prog", "-v", "-ls", "LOG_INIT"};
    EXPECT_EQ(valueOf("v", flagAsValue), "-ls");
    EXPECT_EQ(valueOf("x", flagAsValue), "<none>");
}

TEST(GetOption, TakesTheTextAfterTheFirstEquals) {
    // Only the first equals sign separates, so the value of method keeps its own: "rk4=x". "-m"
    // has none and yields null, and "to" must not match "-tol" by its beginning.
    Args args{"prog", "-method=rk4=x", "-m", "-tol=1e-6"};
    std::unique_ptr<char, decltype(&std::free)> method(getOption("method", args.argc(), args.argv()), &std::free);
    ASSERT_NE(method, nullptr);
    EXPECT_STREQ(method.get(), "rk4=x");
    EXPECT_EQ(getOption("m", args.argc(), args.argv()), nullptr);
    EXPECT_EQ(getOption("to", args.argc(), args.argv()), nullptr);
}

TEST(SimOptions, Defaults) {
    SIM_OPTIONS options;
    EXPECT_EQ(options.method, "dassl");
    EXPECT_EQ(options.initMethod, "newuoa");
    EXPECT_EQ(options.start, 0.0);
    EXPECT_EQ(options.stop, 1.0);
    // The tolerances are compared exactly, so a nearby value fails as well.
    EXPECT_EQ(options.eventHystersisEps, 1e-10);
    EXPECT_EQ(options.nonLinearSolverTolerance, 1e-12);
    EXPECT_EQ(options.decimatecommunicationfactor, 1.0);
    EXPECT_TRUE(options.InputVariableDataFile.empty());
}

}  // namespace
