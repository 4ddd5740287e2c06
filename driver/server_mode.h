// Server mode: runs of the driver on a solver thread while the main
// thread serves the clients of the communication server.
#pragma once

#include <atomic>
#include <string>

#include "server/kv_thread.h"

// One run of the driver on a thread with a 4 MiB stack.
class SolverThread : public KvThread {
public:
    SolverThread(int argc, char** argv);

    // simMain; an exception that escapes it is an internal error (status 1).
    void run() override;
    // The driver's status; read after join.
    int exitCode() const { return status; }
    // True once simMain has returned (the body may still be ending).
    bool hasFinished() const { return finished; }

private:
    int argc;
    char** argv;
    int status = 0;
    std::atomic<bool> finished{false};
};

// Serves runs until no client asks for a restart; the status of the last
// run.
int runServerMode(int argc, char** argv, const std::string& host, int port);
