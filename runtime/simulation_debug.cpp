// Log selection, prefixes and the error and warning streams.
#include "runtime/simulation_debug.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "runtime/options.h"
#include "runtime/run_globals.h"

// Decides which log lines a run shows and where they go. parseDbgOptions turns the flags into a
// level and a mask of subsystems, and debug then hands a log statement either standard output or a
// stream that drops the text. Until the flags are parsed the mask is 0, which matches no
// subsystem, so no log line appears. Errors and warnings bypass the selection.
std::atomic<int> selectedDbgLevel{0};
std::atomic<int> selectedDbgSubsys{0};

namespace {

nullstream& discardingStream() {
    static nullstream stream;
    return stream;
}

// Expects a single subsystem bit; a combination such as 2 | 4 = 6 matches no case and is marked
// unknown.
const char* subsystemPrefix(int subsystem) {
    switch (subsystem) {
    case SUBSYS_NONE: return "";
    case SUBSYS_EVENT: return "[EVENT]: ";
    case SUBSYS_LIN_SYS: return "[LIN_SYS]: ";
    case SUBSYS_NONLIN_SYS: return "[NONLIN_SYS]: ";
    case SUBSYS_INIT: return "[INIT]: ";
    case SUBSYS_INPUT: return "[INPUT]: ";
    case SUBSYS_COM: return "[COM]: ";
    case SUBSYS_DSS: return "[DSS]: ";
    default: return "[UNKNOWN]: ";
    }
}

// A flag value is usable only when it holds no dash anywhere.
const char* valueWithoutDash(const char* name, int argc, char** argv) {
    char* value = getFlagValue(name, argc, argv);
    if (value == nullptr) return nullptr;
    // The caller owns the returned string and must free it; a rejected one is freed here, so null
    // leaves nothing to release.
    if (std::strchr(value, '-') != nullptr) {
        std::free(value);
        return nullptr;
    }
    return value;
}

}  // namespace

std::ostream& debug(int level, int subsystem) {
    if (!debugSelected(level, subsystem)) return discardingStream();
    return std::cout << subsystemPrefix(subsystem);
}

std::ostream& sim_error() { return std::cerr << "[error]: "; }

std::ostream& sim_warning() { return std::cerr << "[warning]: "; }

void parseDbgOptions(int argc, char** argv) {
    // The bare flag means LOG_DEBUG; a usable value then replaces it. Text that is no number
    // becomes 0 through atoi, which is LOG_NONE.
    selectedDbgLevel = flagSet("v", argc, argv) ? LOG_DEBUG : LOG_NONE;
    if (const char* level = valueWithoutDash("v", argc, argv)) {
        selectedDbgLevel = std::atoi(level);
        std::free(const_cast<char*>(level));
    }

    selectedDbgSubsys = 0;
    if (const char* list = valueWithoutDash("ls", argc, argv)) {
        static const struct {
            const char* keyword;
            int bit;
        } keywords[] = {
            {"LOG_EVENTS", SUBSYS_EVENT}, {"LOG_NONLIN_SYS", SUBSYS_NONLIN_SYS},
            {"LOG_LIN_SYS", SUBSYS_LIN_SYS}, {"LOG_INIT", SUBSYS_INIT},
            {"LOG_INPUT", SUBSYS_INPUT}, {"LOG_COM", SUBSYS_COM}, {"LOG_DSS", SUBSYS_DSS},
        };
        // This is the bit of lines without a subsystem, so they stay selected whatever the list
        // names: LOG_EVENTS with LOG_INIT gives 1 + 2 + 16 = 19. The keywords are found as
        // substrings, so any separator will do.
        selectedDbgSubsys = SUBSYS_NONE;
        for (const auto& entry : keywords)
            if (std::strstr(list, entry.keyword)) selectedDbgSubsys |= entry.bit;
        if (std::strstr(list, "LOG_ALL")) selectedDbgSubsys = SUBSYS_ALL;
        if (std::strstr(list, "LOG_NONE")) selectedDbgSubsys |= SUBSYS_NONE;
        std::free(const_cast<char*>(list));
    } else if (selectedDbgLevel != 0) {
        // Without a usable list, a level alone opens all subsystems.
        selectedDbgSubsys = SUBSYS_ALL;
    }

    // Comes after both selections are final, because the echo is itself filtered by them.
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_NONE) << "Debug level: " << selectedDbgLevel << "." << std::endl;
    static const struct {
        int subsystem;
        const char* name;
    } echoes[] = {
        {SUBSYS_EVENT, "EVENTS"}, {SUBSYS_NONLIN_SYS, "NONLIN_SYS"}, {SUBSYS_LIN_SYS, "LIN_SYS"},
        {SUBSYS_INIT, "INIT"}, {SUBSYS_INPUT, "INPUT"}, {SUBSYS_COM, "COM"}, {SUBSYS_DSS, "DSS"},
    };
    for (const auto& echo : echoes)
        SIM_DEBUG(LOG_VERBOSE, echo.subsystem) << "Enabling debug output for " << echo.name << "." << std::endl;
}
