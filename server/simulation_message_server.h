// The named-pipe channel to a controlling application: a command FIFO the
// application writes NUL-terminated messages into and a reply FIFO it
// reads NUL-terminated replies from, both named after a pipe id, which one
// simulator at a time may serve.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

// The most one read of the command pipe takes, and the longest message.
constexpr size_t kMessageReadSize = 4000;

// Claims the pipe id, creates both FIFOs and waits until the application
// has opened both, in either order, or has opened the command pipe and
// closed it again before the wait saw it. 0 success,
// -1 the id is served by another simulator or the reply pipe could not be
// created, -2 the command pipe could not be created (also when both names
// show one FIFO), -3 a connection failed (also on a stop request during
// the wait).
int initializeMessageServer(const std::string& pipeId);

// Closes the command pipe, then the reply pipe, removes the FIFOs this
// process created and gives up the pipe id.
void finalizeMessageServer();

// For ends of the process that skip finalizeMessageServer: removes the
// names this process made or claimed, as far as they still show its own
// files, and gives up the pipe id. Nothing is closed or written.
void removeMessageChannelNames();

// Called at every requested result row: true when this row should look
// for a message. At once while messages are queued; otherwise about once a
// millisecond (at every row for a millisecond after a served message).
bool isMessageLookDue();

// True when a message can be read at once. Looking also notices an
// application that has closed the reply pipe (as writeKeptReplies says).
bool hasIncommingMessage();

// The next message as a new NUL-terminated string that the caller frees.
// 0 success, -1 a failed read, -2 nothing read (no writer).
int readMessage(char** message);

// Writes the text with its terminating NUL, or keeps it for later while
// the application does not read (within a bound); never waits, and never
// puts part of a reply into the pipe that the rest does not follow. 0
// written or kept, -1 dropped (no room, the application closed the reply
// pipe, or the message it answers came from an application that left).
int writeResponse(const char* text);

// Writes what the reply pipe takes of the replies kept for later, opening
// the pipe first when the application had not opened it yet; false when
// they were dropped because the application closed the reply pipe. An
// application that closed the reply pipe has left (noticed by a write or
// by the next look for a message): what it did not read is discarded,
// and the messages it sent that wait to be served are served without
// replies, so that the next application reads only its own.
bool writeKeptReplies();

// Sleeps for the milliseconds, noticing at once an application that
// closes the reply pipe meanwhile; returns early on a stop request that a
// signal brings.
void waitWatchingTheReplyPipe(int milliseconds);

// Splits one read from the command pipe at NULs into messages at the end
// of queue. tail holds the start of a message that an earlier read left
// unterminated and keeps what this read leaves unterminated when it filled
// its whole buffer (the rest is still to come); after a shorter read that
// piece is a message too. A text without NUL is served in messages of
// kMessageReadSize bytes.
void queueMessages(const char* bytes, size_t count, std::string& tail, std::deque<std::string>& queue);

// Paths of the two FIFOs of a pipe id, and of the lock file that claims
// the id.
std::string commandPipePath(const std::string& pipeId);
std::string replyPipePath(const std::string& pipeId);
std::string pipeLockPath(const std::string& pipeId);
