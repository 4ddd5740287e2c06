// The named-pipe channel to a controlling application.
#pragma once

#include <string>

int initializeMessageServer(const std::string& pipeId);
void finalizeMessageServer();
