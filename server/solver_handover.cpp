// Hand-over hooks; the server side is not built yet, so only plain runs
// exist and a server pointer can never be set.
#include "server/solver_handover.h"

#include "runtime/feature_refusal.h"

KvComServer* kvcomServer = nullptr;

bool waitForStartSimulation() {
    if (kvcomServer == nullptr) return false;
    refuseJob("Server mode (-server)");
}

bool copyGlobalDataToKvComServer() {
    if (kvcomServer == nullptr) return false;
    refuseJob("Server mode (-server)");
}
