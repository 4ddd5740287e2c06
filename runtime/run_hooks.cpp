// Default hooks: no message channel, no server.
#include "runtime/run_hooks.h"

#include "runtime/feature_refusal.h"

namespace {

void refuseMessages() { refuseJob("The named-pipe channel (-c)"); }

bool plainRun() { return false; }

}  // namespace

RunHooks runHooks = {refuseMessages, plainRun};
