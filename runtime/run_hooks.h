// Calls from the lower layers into the parts above them (the message
// channel, the server hand-over). The driver installs them at the start of
// every job; until then the defaults stand.
#pragma once

struct RunHooks {
    // Serves at most one waiting message of the controlling application;
    // result recording calls it once per requested row. The default has
    // nothing to serve: only the driver opens a channel.
    void (*handleMessages)();
    // The server hand-over at the start of an initialization pass; the
    // default answers false, as a plain run does.
    bool (*waitForStartSimulation)();
};

extern RunHooks runHooks;
