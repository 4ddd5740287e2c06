// Line reading, header parsing and number scanning of text matrix files.
#include "files/text_matrix_format.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// Reads a text matrix file in three stages: raw characters to lines, the header line to a type, a
// name and two counts, and data lines to doubles. The header parser moves one pointer along the
// line through small scanners that advance it only on success, and it returns at the first item
// that does not fit, so itemsRead tells how far it came. Line reading shares a counter with its
// caller; number reading keeps its place between calls.
constexpr size_t kMaxLineLength = 1023;
constexpr size_t kMaxWordLength = 127;

// Stays at INT_MAX once there, since incrementing further would overflow a signed int.
void count(int& counter) {
    if (counter < INT_MAX) ++counter;
}

// Like a "%<n>[...]" conversion: one to kMaxWordLength characters for
// which accepted is true.
template <typename Accepted>
bool scanWord(const char*& p, std::string& word, Accepted accepted) {
    size_t n = 0;
    while (p[n] != '\0' && accepted(p[n]) && n < kMaxWordLength) ++n;
    if (n == 0) return false;
    word.assign(p, n);
    p += n;
    return true;
}

// Like "%*[...]": at least one character of the set, all of them skipped.
template <typename InSet>
bool skipSet(const char*& p, InSet inSet) {
    if (*p == '\0' || !inSet(*p)) return false;
    while (*p != '\0' && inSet(*p)) ++p;
    return true;
}

// Like "%d", but a value outside 0 to INT_MAX is not read.
bool scanCount(const char*& p, int& value) {
    // Scans with a copy, so that p still points at the unread text when the count is refused.
    const char* q = p;
    while (std::isspace(static_cast<unsigned char>(*q))) ++q;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
    long long magnitude = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        // Stops accumulating once the value is past INT_MAX, while the loop still consumes the
        // digits; a run of any length thus cannot overflow the long long.
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*q - '0');
        ++q;
    }
    // "-0" is read as 0, "-3" is refused.
    if (negative && magnitude != 0) return false;
    if (magnitude > INT_MAX) return false;
    value = static_cast<int>(magnitude);
    p = q;
    return true;
}

}  // namespace

bool readTextMatrixLine(std::FILE* file, int& counter, std::string& line) {
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) return false;
        if (c == '\r' || c == '\n') {
            count(counter);
            continue;
        }
        line.assign(1, static_cast<char>(c));
        while (line.size() < kMaxLineLength) {
            c = std::getc(file);
            if (c == EOF) break;
            if (c == '\r' || c == '\n') {
                std::ungetc(c, file);
                break;
            }
            line.push_back(static_cast<char>(c));
        }
        c = std::getc(file);
        // Takes in a line feed but puts back a carriage return. For "ab\r\n" the counter grows by
        // one here and by two more at the next call, which skips both characters.
        if (c != '\n' && c != EOF) std::ungetc(c, file);
        count(counter);
        return true;
    }
}

TextMatrixHeader parseTextMatrixHeader(const std::string& line) {
    TextMatrixHeader header;
    const char* p = line.c_str();
    if (!scanWord(p, header.type, [](char c) { return c != ' '; })) return header;
    header.itemsRead = 1;
    if (!skipSet(p, [](char c) { return c == ' '; })) return header;
    if (!scanWord(p, header.name, [](char c) { return c != '(' && c != ' '; })) return header;
    header.itemsRead = 2;
    if (!skipSet(p, [](char c) { return c == '(' || c == ' '; })) return header;
    if (!scanCount(p, header.rows)) return header;
    header.itemsRead = 3;
    if (!skipSet(p, [](char c) { return c == ',' || c == ' '; })) return header;
    if (!scanCount(p, header.cols)) return header;
    // Every element position of the matrix must be an int.
    if (header.rows != 0 && header.cols > INT_MAX / header.rows) return header;
    // Reached when rows * cols fits an int. A 50000 by 50000 header stops at 3 items, because
    // 50000 exceeds INT_MAX / 50000 = 42949, although cols is already filled in.
    header.itemsRead = 4;
    return header;
}

bool TextMatrixNumbers::next(double& value) {
    char* end = nullptr;
    const double number = std::strtod(position, &end);
    // strtod leaves end at its start when it converts nothing; position and value then stay as
    // they were, so a further call fails again.
    if (end == position) return false;
    position = end;
    value = number;
    return true;
}
