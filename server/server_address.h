// Trimming helpers and the host/port parsing of the flag "server".
#pragma once

#include <string>

void trimLeft(std::string& text, const char* characters);
void trimRight(std::string& text, const char* characters);
void trim(std::string& text, const char* characters);

// Splits the value of "server" at its first ":" into a trimmed host and a
// port (atoi of the trimmed rest); without ":" the value is the host and
// the port stays as given.
void parseServerAddress(const std::string& value, std::string& host, int& port);
