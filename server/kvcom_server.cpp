// The network half of the communication server: listening, accepting,
// serving control sessions and shutting down.
#include "server/kvcom_server.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "server/array_parser.h"
#include "server/kvcom_session.h"

namespace {
// One caller thread multiplexes the listener and the control sessions: each pass of
// handleIncommingRequests waits once, accepts at most one connection and answers at most one
// packet per ready session. New connections enter the sessions list, which closes and deletes what
// it still holds at the end. A session that announces itself with HELLO_VRX leaves that list for
// the streamer and is no longer watched here. Shutdown asks the streamer to stop first and joins
// its thread last.
constexpr int kListenBacklog = 5;
constexpr int kNoAssociatedSession = -1;
}  // namespace

KvComServer::KvComServer(const std::string& host, int port)
    : host(host), port(port), serverSocket(platform::kNoSocket), commandHandler(this), streamer(this) {}

KvComServer::~KvComServer() { closeAllSessions(sessions); }

bool KvComServer::startup(bool receiveMode) {
    serverSocket = platform::createTcpSocket();
    if (serverSocket == platform::kNoSocket) {
        sim_error() << "Failed to create server socket." << std::endl;
        return false;
    }
    platform::SocketAddress address;
    // Only the low 16 bits count, so 65616 would bind port 80. Port 0 lets the system choose,
    // which is why the bound address is read back after listening.
    address.port = static_cast<uint16_t>(port & 0xffff);
    if (!platform::parseIPv4Address(host, address.address)) {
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
    platform::boundAddress(serverSocket, bound);
    boundPort = bound.port;
    if (bound.isAny())
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Server listening on *:" << bound.port << std::endl;
    else
        SIM_DEBUG(LOG_MINIMAL, SUBSYS_NONE) << "Server listening on " << bound.dotted() << ":" << bound.port
                                            << std::endl;
    // Set before start(), so the new thread finds the mode already in place.
    streamer.setReceiveModeEnabled(receiveMode);
    if (!streamer.start()) {
        sim_error() << "Failed to start data server thread" << std::endl;
        return false;
    }
    return true;
}

void KvComServer::handleIncommingRequests(int timeoutMs) {
    std::vector<platform::SocketWatch> watches;
    const bool hasListener = serverSocket != platform::kNoSocket;
    if (hasListener) watches.push_back({serverSocket});
    // A copy of the served pointers, because accepting, closing and handing over change the
    // sessions list during the loop below. A connection accepted in this pass is first served in a
    // later one.
    std::vector<Session*> watched;
    for (Session* session : sessions) {
        // The listener takes one of the places; sessions beyond the limit are not served in this
        // pass.
        if (watches.size() == platform::kMaxWatchedSockets) break;
        watches.push_back({session->socket()});
        watched.push_back(session);
    }
    if (!platform::waitForSockets(watches, timeoutMs, &requestWakeUp)) return;

    // With a listener, watched[0] belongs to watches[1]; without one, both lists line up at 0.
    const size_t first = hasListener ? 1 : 0;
    if (hasListener) {
        if (watches[0].readable)
            acceptNewSession();
        else if (watches[0].exceptional)
            return;
    }
    for (size_t k = 0; k < watched.size(); ++k) {
        Session* session = watched[k];
        const platform::SocketWatch& found = watches[first + k];
        bool keep = true;
        // Tested before readability, so data still waiting on such a socket is not read.
        if (found.exceptional) {
            keep = false;
        } else if (found.readable) {
            SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Activity on socket: " << session->socket() << std::endl;
            keep = handleIncommingKTLData(session);
            // The hello reply has already been sent, so nothing the streamer sends can precede it.
            // The session is taken off the list without being deleted, since the pointer lives on
            // in the streamer, and the loop skips the closing step, where it could no longer be
            // found.
            if (keep && session->sessionType() == Session::SESSION_VRX) {
                sessions.erase(sessions.begin() + static_cast<long>(positionOf(session)));
                streamer.addSession(session);
                continue;
            }
        }
        if (!keep) closeSessionIn(sessions, positionOf(session), true);
    }
}

// Searched anew for each removal, because earlier removals shift the positions. A session that is
// not listed yields sessions.size(), which must not be passed to erase or closeSessionIn.
size_t KvComServer::positionOf(const Session* session) const {
    return static_cast<size_t>(std::find(sessions.begin(), sessions.end(), session) - sessions.begin());
}

void KvComServer::acceptNewSession() {
    platform::SocketAddress peer;
    const int socket = platform::acceptConnection(serverSocket, peer);
    if (socket == platform::kNoSocket) {
        sim_warning() << "Failed to accept new session" << std::endl;
        return;
    }
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Accepted connection from " << peer.dotted() << ":" << peer.port << "."
                                       << std::endl;
    // The first id is 1, and the ids of closed sessions are not given out again.
    sessions.push_back(new Session(socket, ++sessionCounter, kNoAssociatedSession));
}

// False comes only from a failed read, an oversized length or a failed send. A refused hello, a
// failed command or an unknown packet type gets an error reply, and the connection stays open.
bool KvComServer::handleIncommingKTLData(Session* session) {
    drqcom_header header;
    if (!session->receiveHeader(&header)) return false;
    // Checked before receiveData, which sizes its buffer by the announced length; exactly
    // kMaxControlPacketLength still passes.
    if (header.length > kMaxControlPacketLength) {
        sim_error() << "To large input packet received.";
        return false;
    }
    if (!session->receiveData(header.length)) return false;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Payload: " << session->receiveBuffer() << std::endl;

    std::ostringstream reply;
    bool success = false;
    switch (header.packetType) {
    case HELLO_KTL:
        session->setSessionType(Session::SESSION_KTL);
        reply << "{" << session->sessionId() << "}";
        success = true;
        break;
    case HELLO_VRX: {
        ArrayParser parser;
        // Exactly one element is required, the associated session id. Otherwise the session keeps
        // its previous type and stays on the control list.
        if (parser.parse(session->receiveBuffer()) && parser.document().size() == 1) {
            session->setAssociatedSessionId(std::atoi(parser.document()[0].c_str()));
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
    return session->sendReply(success, reply.str());
}

void KvComServer::shutdown() {
    // Makes a second call, or one without an open listener, do nothing.
    if (serverSocket == platform::kNoSocket) return;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Shutting down VRXStreamer" << std::endl;
    streamer.shutdown();
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Closing all KTL connections" << std::endl;
    closeAllSessions(sessions);
    platform::closeSocket(serverSocket);
    serverSocket = platform::kNoSocket;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Joining VRXStreamer thread" << std::endl;
    // Joined only after the stop request above; the other way round, this would wait for a thread
    // that had not been told to end.
    streamer.join();
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Server shutdown complete" << std::endl;
}
