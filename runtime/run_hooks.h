// Calls from the lower layers into the parts above them (the message
// channel, the server hand-over). The driver installs them at the start of
// every job; until then the defaults stand.
#pragma once

#include <cstdint>

// The longest a result row may wait in memory before it is written.
constexpr uint64_t kResultRowMaxWaitMilliseconds = 100;

struct RunHooks {
    // Serves at most one waiting message of the controlling application;
    // result recording calls it once per requested row. The default has
    // nothing to serve: only the driver opens a channel.
    void (*handleMessages)();
    // The server hand-over at the start of an initialization pass; the
    // default answers false, as a plain run does.
    bool (*waitForStartSimulation)();
    // Writes the result rows that wait in memory; called before the run
    // waits longer than a row may wait. 0, or 1 when the write failed (the
    // run then ends at its next row). The default has nothing to write.
    int (*flushResultRows)();
    // Closes the result file as the end of the run does (waiting rows,
    // stop values, no reservation); called on ends of the process that
    // bypass the run's own end. The default has no file to close.
    int (*closeResultFile)();
    // Removes the names of the message channel (its FIFOs and lock file)
    // as the end of the job does; called on ends of the process that bypass
    // the job's own end. The default has no channel.
    void (*removeMessageChannelNames)();
};

extern RunHooks runHooks;
