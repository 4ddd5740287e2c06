// Command-line flag lookup and the string splitter of option lists.
#include "runtime/options.h"

#include <cstdlib>
#include <cstring>

namespace {

bool isFlag(const char* argument, const char* name) {
    return argument[0] == '-' && std::strcmp(argument + 1, name) == 0;
}

}  // namespace

bool flagSet(const char* name, int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (isFlag(argv[i], name)) return true;
    return false;
}

char* getFlagValue(const char* name, int argc, char** argv) {
    for (int i = 0; i + 1 < argc; ++i)
        if (isFlag(argv[i], name)) return strdup(argv[i + 1]);
    return nullptr;
}

char* getOption(const char* name, int argc, char** argv) {
    const size_t nameLength = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        const char* argument = argv[i];
        const char* equals = std::strchr(argument, '=');
        if (equals == nullptr || argument[0] != '-') continue;
        if (static_cast<size_t>(equals - argument - 1) == nameLength &&
            std::strncmp(argument + 1, name, nameLength) == 0)
            return strdup(equals + 1);
    }
    return nullptr;
}

// Leading delimiters give one empty field each (one more when the text is
// nothing but delimiters); a run of two or more delimiters after a token
// gives as many empty fields as it has characters, a single one none.
std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    size_t position = text.find_first_not_of(delimiters);
    if (position == std::string::npos) {
        fields.assign(text.size() + 1, std::string());
        return fields;
    }
    fields.assign(position, std::string());
    while (position != std::string::npos) {
        size_t tokenEnd = text.find_first_of(delimiters, position);
        fields.push_back(text.substr(position, tokenEnd - position));
        if (tokenEnd == std::string::npos) break;
        size_t next = text.find_first_not_of(delimiters, tokenEnd);
        size_t runLength = (next == std::string::npos ? text.size() : next) - tokenEnd;
        if (runLength >= 2) fields.insert(fields.end(), runLength, std::string());
        position = next;
    }
    return fields;
}
