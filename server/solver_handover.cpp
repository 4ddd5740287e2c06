// Hand-over hooks; the server side is not built yet, so only plain runs
// exist and a server pointer can never be set.
#include "server/solver_handover.h"

#include <cstdlib>

#include "runtime/pending_features.h"

KvComServer* kvcomServer = nullptr;

namespace {
[[noreturn]] void serverNotBuilt() {
    featureNotBuilt("Server mode (-server)");
    std::exit(1);
}
}  // namespace

bool waitForStartSimulation() {
    if (kvcomServer == nullptr) return false;
    serverNotBuilt();
}

bool copyGlobalDataToKvComServer() {
    if (kvcomServer == nullptr) return false;
    serverNotBuilt();
}
