// The network half of the communication server: listening, accepting,
// serving control sessions and shutting down.
#include "server/kvcom_server.h"

#include <cstdlib>
#include <sstream>

#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "server/array_parser.h"
#include "server/kvcom_session.h"

namespace {
constexpr int kListenBacklog = 5;
constexpr int kNoAssociatedSession = -1;
constexpr uint64_t kAcceptBackOffMs = 100;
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
    streamer.setReceiveModeEnabled(receiveMode);
    if (!streamer.start()) {
        sim_error() << "Failed to start data server thread" << std::endl;
        return false;
    }
    return true;
}

void KvComServer::handleIncommingRequests(int timeoutMs) {
    std::vector<platform::SocketWatch> watches;
    const bool listenerWatched =
        serverSocket != platform::kNoSocket && platform::coarseTickMilliseconds() >= acceptPausedUntilMs;
    if (listenerWatched) watches.push_back({serverSocket});
    std::vector<Session*> watched;
    for (Session* session : sessions) {
        if (watches.size() == platform::kMaxWatchedSockets) break;
        // A session whose reply is still going out is not read meanwhile.
        platform::SocketWatch watch{session->socket()};
        watch.watchInput = !session->hasPendingOutput();
        watch.watchOutput = session->hasPendingOutput();
        watches.push_back(watch);
        watched.push_back(session);
    }
    uint64_t deadline = earliestStallDeadline(sessions, true);
    if (serverSocket != platform::kNoSocket && !listenerWatched && (deadline == 0 || acceptPausedUntilMs < deadline))
        deadline = acceptPausedUntilMs;
    if (platform::waitForSockets(watches, millisecondsUntil(deadline, timeoutMs), &requestWakeUp))
        serveActivity(watches, watched, listenerWatched);
    closeStalledSessions(sessions, true);
}

void KvComServer::serveActivity(const std::vector<platform::SocketWatch>& watches,
                                const std::vector<Session*>& watched, bool listenerWatched) {
    const size_t first = listenerWatched ? 1 : 0;
    if (listenerWatched) {
        if (watches[0].readable)
            acceptNewSession();
        else if (watches[0].exceptional)
            return;
    }
    for (size_t k = 0; k < watched.size(); ++k) {
        // From a restart request until the new run has handed over, the
        // packets wait in their connections.
        if (keepRunning()) return;
        Session* session = watched[k];
        const platform::SocketWatch& found = watches[first + k];
        bool keep = true;
        if (found.exceptional) {
            keep = false;
        } else if (found.writable) {
            keep = session->flushOutput();
        } else if (found.readable) {
            SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Activity on socket: " << session->socket() << std::endl;
            keep = handleIncommingKTLData(session);
            if (keep && session->sessionType() == Session::SESSION_VRX) {
                sessions.erase(sessions.begin() + static_cast<long>(positionIn(sessions, session)));
                streamer.addSession(session);
                continue;
            }
        }
        if (!keep) closeSessionIn(sessions, positionIn(sessions, session), true);
    }
}

void KvComServer::acceptNewSession() {
    platform::SocketAddress peer;
    const int socket = platform::acceptConnection(serverSocket, peer);
    if (socket == platform::kWouldBlock) return;
    if (socket == platform::kNoSocket) {
        // Out of descriptors the listener stays readable: pause it, and
        // warn once for the whole burst of failures.
        if (!acceptFailing) sim_warning() << "Failed to accept new session" << std::endl;
        acceptFailing = true;
        acceptPausedUntilMs = platform::coarseTickMilliseconds() + kAcceptBackOffMs;
        return;
    }
    acceptFailing = false;
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Accepted connection from " << peer.dotted() << ":" << peer.port << "."
                                       << std::endl;
    sessions.push_back(new Session(socket, ++sessionCounter, kNoAssociatedSession));
}

bool KvComServer::handleIncommingKTLData(Session* session) {
    if (!session->hasHeader()) {
        const Session::Progress header = session->receiveHeader();
        if (header != Session::Progress::Done) return header == Session::Progress::Waiting;
        if (session->header().length > kMaxControlPacketLength) {
            sim_error() << "To large input packet received.";
            return false;
        }
    }
    const Session::Progress payload = session->receiveData();
    if (payload != Session::Progress::Done) return payload == Session::Progress::Waiting;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Payload: " << session->receiveBuffer() << std::endl;

    std::ostringstream reply;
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
    session->finishPacket();
    return session->sendReply(success, reply.str());
}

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
