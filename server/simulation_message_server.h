// The named-pipe channel to a controlling application.
#pragma once

#include <string>

int initializeMessageServer(const std::string& pipeId);
void finalizeMessageServer();

// Serves at most one waiting message from the controlling application;
// called by result recording once per result row.
void handleMessages();
