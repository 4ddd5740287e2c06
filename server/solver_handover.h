// The hand-over hooks between the simulation and the communication server.
// Without a server (a plain run) both return false at once.
#pragma once

class KvComServer;

// The one server of a server-mode process; null in a plain run.
extern KvComServer* kvcomServer;

// Waits for a client's start, re-initialization or change; true while the
// run has not been started (the initialization pass is then repeated).
bool waitForStartSimulation();

// Publishes the model's values to the server; true when parameters changed.
bool copyGlobalDataToKvComServer();
