// Watching, closing and removing the sessions of a list.
#include "server/session_list.h"

#include <algorithm>
#include <ostream>

#include "platform/clock.h"
#include "runtime/simulation_debug.h"
#include "server/kvcom_session.h"

void watchSession(platform::EventLoop& loop, std::vector<Session*>& sessions, Session* session, bool read,
                  const SessionReader& reader) {
    loop.wakeAt(session->progressDeadline());
    loop.watch(session->socket(), read, session->hasPendingOutput(),
               [&sessions, session, &reader](const platform::Readiness& found) {
                   bool keep = !found.hangUp && !found.urgent;
                   if (keep && found.output) keep = session->flushOutput();
                   // The reader may give the session away: it is not touched after.
                   if (keep && found.input) keep = reader(session);
                   if (!keep) closeSessionIn(sessions, positionIn(sessions, session), true);
               });
}

void closeStalledSessions(std::vector<Session*>& sessions) {
    const uint64_t now = platform::coarseTickMilliseconds();
    for (size_t position = 0; position < sessions.size();) {
        if (sessions[position]->stalled(now))
            closeSessionIn(sessions, position, true);
        else
            ++position;
    }
}

size_t positionIn(const std::vector<Session*>& sessions, const Session* session) {
    return static_cast<size_t>(std::find(sessions.begin(), sessions.end(), session) - sessions.begin());
}

void closeSessionIn(std::vector<Session*>& sessions, size_t position, bool logged) {
    Session* session = sessions[position];
    if (logged) SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Closing socket: " << session->socket() << std::endl;
    session->closeSession();
    delete session;
    sessions.erase(sessions.begin() + static_cast<long>(position));
}

void closeAllSessions(std::vector<Session*>& sessions) {
    for (Session* session : sessions) {
        session->closeSession();
        delete session;
    }
    sessions.clear();
}
