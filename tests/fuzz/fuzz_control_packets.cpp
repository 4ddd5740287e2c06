// Fuzz target: the bytes a client sends on a control connection of server
// mode, framed into packets (8-byte header, payload) and served one after
// another (hello, commands with their brace lists) by a communication
// server over model unit A, as the main thread serves them once the solver
// is ready. The connection is a socket pair; the replies are read away.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "runtime/run_globals.h"
#include "server/kvcom_server.h"
#include "server/kvcom_session.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void drain(int socket) {
    char buffer[4096];
    while (recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    // The input fits the socket's buffer: libFuzzer's inputs are small.
    const bool written = size == 0 || send(ends[1], bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(size);
    shutdown(ends[1], SHUT_WR);
    if (written) {
        auto server = std::make_unique<KvComServer>("127.0.0.1", 0);
        server->onSolverReady();
        Session session(ends[0], 1, -1);
        while (server->handleIncommingKTLData(&session)) drain(ends[1]);
        session.closeSession();
    } else {
        close(ends[0]);
    }
    close(ends[1]);
    userTermination = 0;
    return 0;
}
