// Default hooks: no message channel, no server.
#include "runtime/run_hooks.h"

namespace {

// Without a channel no message can be waiting.
void noMessagesToServe() {}

bool plainRun() { return false; }

int nothingToWrite() { return 0; }

void noChannelNames() {}

}  // namespace

RunHooks runHooks = {noMessagesToServe, plainRun, nothingToWrite, nothingToWrite, noChannelNames};
