// The messages of the controlling application on the named-pipe channel:
// queries of the model and the time, pause, continue, stop and start.
#pragma once

// Set by "start();"; read only by waitForStartMessage.
extern int hasReceivedStart;

// Serves at most one waiting message; result recording calls it once per
// requested result row, and a row looks at the pipe only when the channel's
// schedule says so (isMessageLookDue).
void handleMessages();

// Serves one message matched exactly, replying on the reply pipe.
void handleApplicationMessage(char* message);

// Blocks the run until "continue();" or "terminate();" arrives; any other
// message is discarded without a reply.
void suspendSimulation();

void suspendProcess(int milliseconds);

// Serves messages until "start();" has arrived.
void waitForStartMessage();

// Reply texts: "true"/"false", the number with "%f", a list of names in
// double quotes within braces, the model name as a one-element list.
void writeBoolResponse(bool value);
void writeRealResponse(double value);
void writeStringListResponse(long count, const char** names);
void writeGetModelNameResponse();
