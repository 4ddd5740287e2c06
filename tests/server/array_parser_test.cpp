// The brace-list reader: accepted lists with their values, refused texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "server/array_parser.h"

namespace {

TEST(ArrayParser, AcceptedLists) {
    struct Case {
        std::string text;
        std::vector<std::string_view> values;
    } cases[] = {
        {"{}", {}},
        {" \t\n{ \r}", {}},
        {"{\"a\"}", {"a"}},
        {"{\"Fi.y\", \"der(x)\"}", {"Fi.y", "der(x)"}},
        {"{ 1 ,\t-2.5e+3 , \"x\" ,true,false }", {"1", "-2.5e+3", "x", "true", "false"}},
        {"{\"a\\\"b\"}", {"a\\\"b"}},  // an escaped quote keeps its backslash
        {"{\"\"}", {""}},
        {"{1-2.3ee}", {"1-2.3ee"}},  // numbers are not validated
        {"{1} trailing text", {"1"}},
        {"{\"a\"}}", {"a"}},
    };
    for (const Case& c : cases) {
        ArrayParser parser;
        EXPECT_TRUE(parser.parse(c.text)) << c.text;
        EXPECT_EQ(parser.document(), c.values) << c.text;
    }
}

TEST(ArrayParser, RefusedTexts) {
    for (const char* text : {
             "",                 // no token
             "   ",              //
             "1",                // not a list
             "{",                // unterminated
             "{\"a\",}",         // trailing comma
             "{,}",              //
             "{\"a\" \"b\"}",    // missing comma
             "{{1}}",            // lists do not nest
             "{abc}",            // bare word
             "{trueish}",        // letters after a word
             "{\"open}",         // string without its closing quote
             "{\"a\\\"}",        // the only closing quote is escaped
             "{\"a\\",           // backslash as the last character
             "{12",              // a number that reaches the end
             "{+1}",             // numbers start with a digit or "-"
             "{.5}",             //
         }) {
        ArrayParser parser;
        EXPECT_FALSE(parser.parse(text)) << text;
    }
}

TEST(ArrayParser, EachParseStartsAfresh) {
    ArrayParser parser;
    ASSERT_TRUE(parser.parse("{1, 2}"));
    ASSERT_TRUE(parser.parse("{3}"));
    EXPECT_EQ(parser.document(), std::vector<std::string_view>{"3"});
}

TEST(ArrayParser, ValuesAreViewsIntoTheTextGivenAsTheyAreRead) {
    const std::string text = "{\"Fi.y\", 2.5, true, \"x\" \"y\"}";
    std::vector<std::string_view> seen;
    ArrayParser parser;
    // a refused list has given the values read before its fault
    EXPECT_FALSE(parser.parse(text, [&](std::string_view value) { seen.push_back(value); }));
    EXPECT_EQ(seen, (std::vector<std::string_view>{"Fi.y", "2.5", "true", "x"}));
    EXPECT_EQ(seen[0].data(), text.data() + 2) << "no copy of the element";
    EXPECT_EQ(seen[1].data(), text.data() + 9);
}

}  // namespace
