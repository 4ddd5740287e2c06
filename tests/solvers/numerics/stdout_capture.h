// Captures what the numerical routines print on standard output through
// libf2c (unit 6 writes into the C stdout stream), at the file-descriptor
// level: in this process, or in a child for routines that end the process.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs body with standard output sent to a file; returns what was written.
std::string captureStdout(const std::function<void()>& body);

struct ChildRun {
    bool exited = false;  // ended by exit, not by a signal
    int exitCode = -1;
    std::string out;
};

// Runs body in a forked child whose standard output is captured; the child
// ends with status 0 after body unless body ends it first.
ChildRun runInChild(const std::function<void()>& body);

// The text split into lines (without their line ends).
std::vector<std::string> linesOf(const std::string& text);
