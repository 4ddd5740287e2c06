// Reader of the flat brace lists of the server protocol: {a, "b", 1.5,
// true}. Strings keep their backslashes; numbers are not converted.
#pragma once

#include <string>
#include <vector>

class ArrayParser {
public:
    ArrayParser() = default;

    // True when the text starts with a complete list; what follows its
    // closing brace is ignored.
    bool parse(const std::string& text);
    // The values of the last parse, in order.
    const std::vector<std::string>& document() const { return values; }

private:
    enum TokenType { OPEN_BRACE = 0, CLOSE_BRACE = 1, COMMA = 2, STRING = 3, NUMBER = 4, BOOLEAN = 5 };

    bool readToken();
    bool readString();
    bool readNumber();
    bool readWord(const char* word);
    bool isValue() const { return tokenType == STRING || tokenType == NUMBER || tokenType == BOOLEAN; }

    std::string text;
    size_t pos = 0;
    size_t end = 0;
    std::vector<std::string> values;
    int tokenType = OPEN_BRACE;
    std::string tokenValue;
};
