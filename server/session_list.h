// The session lists of the server's two threads: each round a thread
// watches its sessions with its EventLoop (a hang-up or out-of-band data
// closes a session, room sends its kept output, input goes to the thread's
// reader), and afterwards closes the sessions that have stalled.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/event_loop.h"

class Session;

// At most this many sockets are read in one round (the limit of the
// socket sets a wait is given); output and hang-ups are watched on all.
constexpr size_t kMaxReadSockets = 64;

// Reads what has arrived on a session; false when it is to be closed.
// The reader may hand the session over to another list.
using SessionReader = std::function<bool(Session*)>;

// Watches the session of the list in the loop's next round, for input
// when read is set; its progress deadline ends the wait. The reader is
// used by the round, and outlives it.
void watchSession(platform::EventLoop& loop, std::vector<Session*>& sessions, Session* session, bool read,
                  const SessionReader& reader);
// Closes, with the "Closing socket: " line, every session of the list that
// has stalled (Session::stalled).
void closeStalledSessions(std::vector<Session*>& sessions);

// The position of session in sessions; sessions.size() when it is not there.
size_t positionIn(const std::vector<Session*>& sessions, const Session* session);
// Closes and deletes the session at position and removes it from the
// list; first logs "Closing socket: " when logged is set.
void closeSessionIn(std::vector<Session*>& sessions, size_t position, bool logged);
// Closes and deletes every session of the list and empties it.
void closeAllSessions(std::vector<Session*>& sessions);
