// The named-pipe channel to a controlling application: a command FIFO the
// application writes NUL-terminated messages into and a reply FIFO it
// reads NUL-terminated replies from, both named after a pipe id.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

// Creates both FIFOs and waits until the application has opened them, in
// either order. 0 success, -1 the reply pipe could not be created, -2 the
// command pipe could not be created, -3 a connection failed.
int initializeMessageServer(const std::string& pipeId);

// Closes the command pipe, then the reply pipe, and removes the FIFOs this
// process created.
void finalizeMessageServer();

// True when a message can be read at once.
bool hasIncommingMessage();

// The next message as a new NUL-terminated string that the caller frees.
// 0 success, -1 a failed read, -2 nothing read (no writer).
int readMessage(char** message);

// Writes the text with its terminating NUL; 0 success, -1 failure.
int writeResponse(const char* text);

// Splits bytes read from the command pipe at NULs into messages at the end
// of queue; a last piece without NUL is one message too.
void queueMessages(const char* bytes, size_t count, std::deque<std::string>& queue);

// Paths of the two FIFOs of a pipe id.
std::string commandPipePath(const std::string& pipeId);
std::string replyPipePath(const std::string& pipeId);
