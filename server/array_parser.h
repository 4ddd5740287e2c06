// Reader of the flat brace lists of the server protocol: {a, "b", 1.5,
// true}. Strings keep their backslashes; numbers are not converted. The
// values are views into the text read, which must outlive them: a list of
// many megabytes is read without a copy of its elements.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

class ArrayParser {
public:
    // Receives each value of the list, in order, while it is read.
    using ValueSink = std::function<void(std::string_view value)>;

    ArrayParser() = default;

    // True when the text starts with a complete list; what follows its
    // closing brace is ignored. The values are given to sink as they are
    // read, also those of a list that turns out to be refused.
    bool parse(std::string_view text, const ValueSink& sink);
    // As above, keeping the values in document().
    bool parse(std::string_view text);
    // The values of the last parse that kept them, in order.
    const std::vector<std::string_view>& document() const { return values; }

private:
    enum TokenType { OPEN_BRACE = 0, CLOSE_BRACE = 1, COMMA = 2, STRING = 3, NUMBER = 4, BOOLEAN = 5 };

    bool readToken();
    bool readString();
    bool readNumber();
    bool readWord(std::string_view word);
    bool isValue() const { return tokenType == STRING || tokenType == NUMBER || tokenType == BOOLEAN; }

    std::string_view text;
    size_t pos = 0;
    size_t end = 0;
    std::vector<std::string_view> values;
    int tokenType = OPEN_BRACE;
    std::string_view tokenValue;
};
