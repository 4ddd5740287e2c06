// Tokens and the list grammar of the brace-list reader.
#include "server/array_parser.h"

#include <cstring>

namespace {

// Reads a brace list in a single pass. parse runs the grammar and calls readToken, which skips
// white space, picks the token kind from its first character and leaves the result in tokenType,
// tokenValue and pos. Each value goes to the sink before the token after it is checked.
bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isNumberCharacter(char c) { return c != '\0' && std::strchr("0123456789.eE-+", c) != nullptr; }

}  // namespace

bool ArrayParser::parse(std::string_view input) {
    values.clear();
    return parse(input, [this](std::string_view value) { values.push_back(value); });
}

bool ArrayParser::parse(std::string_view input, const ValueSink& sink) {
    text = input;
    pos = 0;
    end = text.size();
    if (!readToken() || tokenType != OPEN_BRACE) return false;
    if (!readToken()) return false;
    if (tokenType == CLOSE_BRACE) return true;
    while (isValue()) {
        sink(tokenValue);
        if (!readToken()) return false;
        if (tokenType == CLOSE_BRACE) return true;
        if (tokenType != COMMA) return false;
        // The loop condition then demands a value, so {1,} and {1,,2} are refused although {} is
        // accepted.
        if (!readToken()) return false;
    }
    return false;
}

bool ArrayParser::readToken() {
    while (pos < end && isWhiteSpace(text[pos])) ++pos;
    if (pos >= end) return false;
    const char c = text[pos];
    switch (c) {
    case '{': tokenType = OPEN_BRACE; ++pos; return true;
    case '}': tokenType = CLOSE_BRACE; ++pos; return true;
    case ',': tokenType = COMMA; ++pos; return true;
    case '"': return readString();
    case 't': return readWord("true");
    case 'f': return readWord("false");
    default: return (c == '-' || isDigit(c)) && readNumber();
    }
}

bool ArrayParser::readString() {
    size_t cursor = pos + 1;
    while (cursor < end && text[cursor] != '"') cursor += text[cursor] == '\\' ? 2 : 1;
    // An escape advances two characters, so \" does not close the string, and a backslash at the
    // very end can carry the cursor past end; hence >= rather than ==.
    if (cursor >= end) return false;
    tokenType = STRING;
    tokenValue = text.substr(pos + 1, cursor - pos - 1);
    pos = cursor + 1;
    return true;
}

bool ArrayParser::readNumber() {
    size_t cursor = pos;
    while (cursor < end && isNumberCharacter(text[cursor])) ++cursor;
    // A number has no closing mark of its own. One that runs to the end of the text is refused
    // here, since the list's brace could no longer follow.
    if (cursor >= end) return false;
    tokenType = NUMBER;
    tokenValue = text.substr(pos, cursor - pos);
    pos = cursor;
    return true;
}

bool ArrayParser::readWord(std::string_view word) {
    if (text.compare(pos, word.size(), word) != 0) return false;
    tokenType = BOOLEAN;
    tokenValue = word;
    pos += word.size();
    return true;
}
