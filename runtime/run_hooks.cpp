// Default hooks: no message channel, no server.
#include "runtime/run_hooks.h"

#include "runtime/feature_refusal.h"

namespace {

void refuseMessages() { refuseJob("The named-pipe channel (-c)"); }

bool plainRun() { return false; }

int nothingToFlush() { return 0; }

}  // namespace

RunHooks runHooks = {refuseMessages, plainRun, nothingToFlush};
