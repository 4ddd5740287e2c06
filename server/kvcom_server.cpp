// The network half of the communication server: listening, accepting,
// serving control sessions and shutting down.
#include "server/kvcom_server.h"

#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/process_barrier.h"
#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "server/array_parser.h"
#include "server/kvcom_session.h"
#include "server/session_list.h"
#include "server/string_output.h"

namespace {
constexpr int kListenBacklog = 5;
// Every session starts with this id; only a well-formed HELLO_VRX packet replaces it.
constexpr int kNoAssociatedSession = -1;
constexpr uint64_t kAcceptBackOffMs = 100;
}  // namespace

// With serverSocket at kNoSocket the server counts as not listening: handleIncommingRequests
// watches no listener and shutdown returns at once.
KvComServer::KvComServer(const std::string& host, int port)
    : host(host),
      port(port),
      serverSocket(platform::kNoSocket),
      commandHandler(this),
      snapshot(platform::enableProcessBarrier()),
      streamer(this) {}

KvComServer::~KvComServer() { closeAllSessions(sessions); }

bool KvComServer::startup(bool receiveMode) {
    serverSocket = platform::createTcpSocket();
    if (serverSocket == platform::kNoSocket) {
        sim_error() << "Failed to create server socket." << std::endl;
        return false;
    }
    platform::SocketAddress address;
    // Only the low 16 bits of the port are used, so 73616 would bind 8080.
    address.port = static_cast<uint16_t>(port & 0xffff);
    if (!platform::parseIPv4Address(host, address.address)) {
        // Each failure up to the bind closes the socket and restores kNoSocket, so a later
        // shutdown finds nothing to stop.
        platform::closeSocket(serverSocket);
        serverSocket = platform::kNoSocket;
        sim_error() << host << " is not a valid network address." << std::endl;
        return false;
    }
    if (!platform::bindSocket(serverSocket, address)) {
        platform::closeSocket(serverSocket);
        serverSocket = platform::kNoSocket;
        sim_error() << "bind() failed." << std::endl;
        return false;
    }
    platform::listenOnSocket(serverSocket, kListenBacklog);
    platform::SocketAddress bound;
    // For port 0 the system picks a free port, so boundPort is read back from the socket rather
    // than copied from the request.
    platform::boundAddress(serverSocket, bound);
    boundPort = bound.port;
    if (bound.isAny())
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Server listening on *:" << bound.port << std::endl;
    else
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Server listening on " << bound.dotted() << ":" << bound.port
                                            << std::endl;
    // Set before start() so that the new thread finds the mode in place from its first pass.
    streamer.setReceiveModeEnabled(receiveMode);
    if (!streamer.start()) {
        sim_error() << "Failed to start data server thread" << std::endl;
        return false;
    }
    return true;
}

void KvComServer::handleIncommingRequests(int timeoutMs) {
    const bool listening = serverSocket != platform::kNoSocket;
    const bool listenerWatched = listening && platform::coarseTickMilliseconds() >= acceptPausedUntilMs;
    bool serving = true;
    if (listenerWatched) {
        loop.watch(serverSocket, true, false, [this, &serving](const platform::Readiness& found) {
            if (found.input || found.hangUp)
                acceptNewSession();
            else if (found.urgent)
                serving = false;  // no session is served in this round
        });
    } else if (listening) {
        // An unwatched listener cannot end the wait, so the loop is told when the pause is over;
        // otherwise a waiting client could be left for the whole timeoutMs.
        loop.wakeAt(acceptPausedUntilMs);
    }
    const SessionReader reader = [this, &serving](Session* session) {
        // True keeps the connection open. When serving has been cleared, the session is left
        // unread and its data stays for a later round.
        return !serving || readControlSession(session);
    };
    // The listener uses up one of the kMaxReadSockets places: with a limit of N, N - 1 sessions
    // are watched beside it, or N while it is paused.
    size_t watched = listenerWatched ? 1 : 0;
    for (Session* session : sessions) {
        if (watched++ == kMaxReadSockets) break;
        // A session whose reply is still going out is not read meanwhile.
        watchSession(loop, sessions, session, !session->hasPendingOutput(), reader);
    }
    loop.run(timeoutMs);
    closeStalledSessions(sessions);
}

bool KvComServer::readControlSession(Session* session) {
    // From a restart request until the new run has handed over, the
    // packets wait in their connections.
    if (keepRunning()) return true;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Activity on socket: " << session->socket() << std::endl;
    if (!handleIncommingKTLData(session)) return false;
    // The type changes only once a whole HELLO_VRX has been accepted, and its reply has been
    // handed to sendReply by then. The session leaves this list before the streamer gets it, so
    // the two threads never both hold it.
    if (session->sessionType() == Session::SESSION_VRX) {
        sessions.erase(sessions.begin() + static_cast<long>(positionIn(sessions, session)));
        streamer.addSession(session);
    }
    return true;
}

void KvComServer::acceptNewSession() {
    platform::SocketAddress peer;
    const int socket = platform::acceptConnection(serverSocket, peer);
    // No connection is there to take after all; this is not a failure and neither pauses the
    // listener nor ends a burst.
    if (socket == platform::kWouldBlock) return;
    if (socket == platform::kNoSocket) {
        // Out of descriptors the listener stays readable: pause it, and
        // warn once for the whole burst of failures.
        if (!acceptFailing) sim_warning() << "Failed to accept new session" << std::endl;
        acceptFailing = true;
        // A failure at tick 5000 leaves the listener unwatched until tick 5100.
        acceptPausedUntilMs = platform::coarseTickMilliseconds() + kAcceptBackOffMs;
        return;
    }
    // One successful accept ends the burst, so the next failure is reported again.
    acceptFailing = false;
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Accepted connection from " << peer.dotted() << ":" << peer.port << "."
                                       << std::endl;
    // The counter is raised first, so ids start at 1, and a failed accept uses none.
    sessions.push_back(new Session(socket, ++sessionCounter, kNoAssociatedSession));
}

// The length is checked from the header: 50000000 bytes pass, 50000001 are refused. An incomplete
// packet returns true, and a later round goes on with it.
bool KvComServer::handleIncommingKTLData(Session* session) {
    const Session::Progress packet = session->receivePacket([](const drqcom_header& header) {
        if (header.length <= kMaxControlPacketLength) return true;
        sim_error() << "To large input packet received.";
        return false;
    });
    if (packet != Session::Progress::Done) return packet == Session::Progress::Waiting;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Payload: " << session->receiveBuffer() << std::endl;

    StringOutput reply;
    // Stays false for a malformed HELLO_VRX and for packet types without a case, which are thus
    // answered as unsuccessful with an empty text.
    bool success = false;
    switch (session->header().packetType) {
    case HELLO_KTL:
        session->setSessionType(Session::SESSION_KTL);
        reply << "{" << session->sessionId() << "}";
        success = true;
        break;
    case HELLO_VRX: {
        ArrayParser parser;
        if (parser.parse(session->receiveBuffer()) && parser.document().size() == 1) {
            // The copy gives atoi a terminated string. Text that does not start with a number
            // yields 0, an id that no session is given.
            session->setAssociatedSessionId(std::atoi(std::string(parser.document()[0]).c_str()));
            session->setSessionType(Session::SESSION_VRX);
            reply << "{" << session->sessionId() << "}";
            success = true;
        } else {
            sim_warning() << "Failed to parse session id: " << session->receiveBuffer() << std::endl;
        }
        break;
    }
    case CMD: success = commandHandler.handleCommand(session->sessionId(), session->receiveBuffer(), reply); break;
    default: break;
    }
    // Comes after the switch because the cases still read the payload from receiveBuffer().
    session->finishPacket();
    return session->sendReply(success, reply.take());
}

// The streamer is asked to stop first and joined last, since join() returns only when its body has
// ended. Resetting serverSocket turns a second call into a no-op.
void KvComServer::shutdown() {
    if (serverSocket == platform::kNoSocket) return;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Shutting down VRXStreamer" << std::endl;
    streamer.shutdown();
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Closing all KTL connections" << std::endl;
    closeAllSessions(sessions);
    platform::closeSocket(serverSocket);
    serverSocket = platform::kNoSocket;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Joining VRXStreamer thread" << std::endl;
    streamer.join();
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Server shutdown complete" << std::endl;
}
