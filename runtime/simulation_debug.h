// Log streams selected by the flags "v" and "ls", and the always-written
// error and warning streams.
#pragma once

#include <atomic>
#include <ostream>
#include <streambuf>

#include "runtime/run_globals.h"

constexpr int LOG_NONE = 0;
constexpr int LOG_MINIMAL = 1;
constexpr int LOG_NORMAL = 2;
constexpr int LOG_VERBOSE = 3;
constexpr int LOG_DEBUG = 4;

constexpr int SUBSYS_NONE = 1;
constexpr int SUBSYS_EVENT = 2;
constexpr int SUBSYS_LIN_SYS = 4;
constexpr int SUBSYS_NONLIN_SYS = 8;
constexpr int SUBSYS_INIT = 16;
constexpr int SUBSYS_INPUT = 32;
constexpr int SUBSYS_COM = 64;
constexpr int SUBSYS_DSS = 128;
constexpr int SUBSYS_ALL = -1;

// Set by each run of the driver and read by the log streams of every
// thread of server mode.
extern std::atomic<int> selectedDbgLevel;
extern std::atomic<int> selectedDbgSubsys;

// A stream that accepts and drops everything. It is kept in the failed
// state, so that values written to it are not even formatted.
class nullstream : public std::ostream {
public:
    class nullbuf : public std::streambuf {
    protected:
        int_type overflow(int_type c) override {
            return traits_type::eq_int_type(c, traits_type::eof()) ? 0 : c;
        }
    };
    nullstream() : std::ostream(&buffer) { setstate(std::ios::badbit); }

private:
    nullbuf buffer;
};

// True when a line of this level and subsystem is shown.
inline bool debugSelected(int level, int subsystem) {
    return selectedDbgLevel.load(std::memory_order_relaxed) >= level &&
           (subsystem & selectedDbgSubsys.load(std::memory_order_relaxed)) != 0 && noMessages == 0;
}

// Standard output with the subsystem's prefix when the line is selected,
// otherwise a stream that discards.
std::ostream& debug(int level, int subsystem);

// Ends a log statement of SIM_DEBUG, which is one expression.
struct DebugStatementEnd {
    void operator&(std::ostream&) const {}
};

// A log statement through debug that costs one test when its line is not
// selected (nothing after it is evaluated):
//   SIM_DEBUG(LOG_VERBOSE, SUBSYS_EVENT) << "..." << value << std::endl;
#define SIM_DEBUG(level, subsystem) \
    !debugSelected(level, subsystem) ? (void)0 : DebugStatementEnd() & debug(level, subsystem)

// Standard error with "[error]: " / "[warning]: ", whatever the selection.
std::ostream& sim_error();
std::ostream& sim_warning();

// Sets the selection from the flags "v" and "ls" and echoes it.
void parseDbgOptions(int argc, char** argv);
