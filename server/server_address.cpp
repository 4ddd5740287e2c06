// Trimming and the address form "host", "host:port" of the flag "server".
#include "server/server_address.h"

#include <cstdlib>

// Strips given characters from the ends of a string in place and uses that to split an address at
// its first colon. For example, " :8080 " gives an empty host and port 8080.
void trimLeft(std::string& text, const char* characters) {
    if (text.empty()) return;
    // A text of nothing but these characters gives npos here, and erasing npos characters empties
    // it.
    text.erase(0, text.find_first_not_of(characters));
}

void trimRight(std::string& text, const char* characters) {
    if (text.empty()) return;
    size_t last = text.find_last_not_of(characters);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void trim(std::string& text, const char* characters) {
    trimLeft(text, characters);
    trimRight(text, characters);
}

void parseServerAddress(const std::string& value, std::string& host, int& port) {
    static const char* const blanks = " \t";
    size_t colon = value.find(':');
    host = value.substr(0, colon);
    trim(host, blanks);
    if (colon == std::string::npos) return;
    std::string portText = value.substr(colon + 1);
    trim(portText, blanks);
    // Text that does not begin with a number gives port 0.
    port = std::atoi(portText.c_str());
}
