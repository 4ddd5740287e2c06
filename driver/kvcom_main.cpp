// Process entry of the simulators: a plain run calls the driver on the
// main thread; "-server" selects server mode. Anything that escapes is an
// internal error (a plain run's result file is closed first); a run cut
// short by SIGTERM or SIGHUP ends with 128 + the signal number.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "driver/server_mode.h"
#include "driver/simulation_runtime.h"
#include "files/simulation_result.h"
#include "platform/signals.h"
#include "runtime/options.h"
#include "runtime/simulation_signals.h"
#include "server/server_address.h"

namespace {

int serverMain(int argc, char** argv) {
    std::string host = "127.0.0.1";
    int port = 0;
    if (char* value = getFlagValue("server", argc, argv)) {
        parseServerAddress(value, host, port);
        std::free(value);
    }
    return runServerMode(argc, argv, host, port);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ignoreWriteFailureSignals();
    const bool serverMode = flagSet("server", argc, argv);
    try {
        if (!serverMode) return exitStatusAfterSignals(simMain(argc, argv));
        return exitStatusAfterSignals(serverMain(argc, argv));
    } catch (...) {
        std::cout << "Internal error" << std::endl;
        // In server mode the file belongs to the solver thread, which
        // closes it at its own ends.
        if (!serverMode) deinitializeResult();
        return 1;
    }
}
