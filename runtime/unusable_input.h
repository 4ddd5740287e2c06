// The one way out of a reader that finds its input unusable: after the
// reader's message the process ends with the reader's status. An in-process
// fuzz target installs an end that throws instead, so that the reading
// returns to it.
#pragma once

// Must not return: it throws or ends the process.
using UnusableInputEnd = void (*)(int status);

// Null restores the default, std::exit(status).
void setUnusableInputEnd(UnusableInputEnd end);

[[noreturn]] void endOnUnusableInput(int status);
