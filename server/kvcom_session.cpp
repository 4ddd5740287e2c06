// Packet framing of a session: header and payload reads in pieces, reply
// and output data sends that keep what the peer does not take at once.
#include "server/kvcom_session.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "server/dynamic_sim_data.h"

namespace {
constexpr size_t kOutputDataPrefix = sizeof(drqcom_header) + sizeof(double);
constexpr size_t kFirstReceiveChunk = 4096;
}  // namespace

Session::Session(int socket, int sessionId, int associatedSessionId)
    : socketHandle(socket), id(sessionId), associatedId(associatedSessionId) {}

void Session::closeSession() {
    if (socketHandle == platform::kNoSocket) return;
    platform::closeSocket(socketHandle);
    socketHandle = platform::kNoSocket;
}

Session::Progress Session::receiveHeader() {
    const long count = platform::receiveSome(socketHandle, &packetHeader, sizeof(drqcom_header));
    if (count == platform::kWouldBlock) return Progress::Waiting;
    if (count <= 0) return Progress::Failed;
    if (count != static_cast<long>(sizeof(drqcom_header))) {
        sim_warning() << "Failed to receive packet header: " << count << std::endl;
        return Progress::Failed;
    }
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << ">PACKET" << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "ProtocolVersion: " << static_cast<int>(packetHeader.protocolVersion)
                                     << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "PacketType: " << packet_type_as_string(packetHeader.packetType) << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Length: " << packetHeader.length << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << std::endl;
    if (packetHeader.protocolVersion != DRQCOM_PROTOCOL_VERSION) {
        sim_warning() << "Received packet with incompatible protocol version" << std::endl;
        return Progress::Failed;
    }
    headerReceived = true;
    payloadReceived = 0;
    packetStartedMs = platform::coarseTickMilliseconds();
    return Progress::Done;
}

Session::Progress Session::receiveData() {
    const size_t length = packetHeader.length;
    while (payloadReceived < length) {
        // At most as many bytes again as have arrived: a length announced
        // without its bytes commits no memory.
        const size_t chunk = std::min(length - payloadReceived, std::max(payloadReceived, kFirstReceiveChunk));
        if (receiveBytes.size() < payloadReceived + chunk + 1) receiveBytes.resize(payloadReceived + chunk + 1);
        const long count = platform::receiveSome(socketHandle, receiveBytes.data() + payloadReceived, chunk);
        if (count == platform::kWouldBlock) return Progress::Waiting;
        if (count <= 0) return Progress::Failed;
        payloadReceived += static_cast<size_t>(count);
    }
    if (receiveBytes.size() < length + 1) receiveBytes.resize(length + 1);
    receiveBytes[length] = '\0';
    return Progress::Done;
}

void Session::finishPacket() {
    headerReceived = false;
    payloadReceived = 0;
    if (receiveBytes.capacity() > kKeptBufferBytes) std::vector<char>(1, '\0').swap(receiveBytes);
}

bool Session::sendReply(bool success, const std::string& reply) {
    drqcom_header header;
    const uint32_t length = static_cast<uint32_t>(reply.size());
    if (success)
        mk_cmd_reply_hdr(&header, length);
    else
        mk_cmd_error_hdr(&header, length);
    if (!send(reinterpret_cast<const char*>(&header), sizeof header)) return false;
    return reply.empty() || send(reply.data(), reply.size());
}

bool Session::sendOutputData(const DynamicSimData& snapshot, uint8_t subscriptionId, DRQSimulationState state,
                             const std::vector<long>& indices) {
    const size_t packetSize = kOutputDataPrefix + sizeof(double) * indices.size();
    if (sendBytes.size() < packetSize) sendBytes.resize(packetSize);
    drqcom_header header;
    mk_vrx_output_data_hdr(&header, subscriptionId, state,
                           static_cast<uint32_t>(packetSize - sizeof(drqcom_header)));
    char* next = sendBytes.data();
    std::memcpy(next, &header, sizeof header);
    next += sizeof header;
    const double time = snapshot.time();
    std::memcpy(next, &time, sizeof time);
    next += sizeof time;
    const double* values = snapshot.data();
    for (long index : indices) {
        std::memcpy(next, &values[index], sizeof(double));
        next += sizeof(double);
    }
    return send(sendBytes.data(), packetSize);
}

bool Session::send(const char* bytes, size_t size) {
    if (!hasPendingOutput()) {
        const long sent = platform::sendSome(socketHandle, bytes, size);
        if (sent < 0) return false;
        if (static_cast<size_t>(sent) == size) return true;
        bytes += sent;
        size -= static_cast<size_t>(sent);
        pendingOutput.clear();
        pendingOffset = 0;
        outputPendingSinceMs = platform::coarseTickMilliseconds();
    }
    pendingOutput.insert(pendingOutput.end(), bytes, bytes + size);
    return true;
}

bool Session::flushOutput() {
    while (hasPendingOutput()) {
        const long sent =
            platform::sendSome(socketHandle, pendingOutput.data() + pendingOffset, pendingOutput.size() - pendingOffset);
        if (sent < 0) return false;
        if (sent == 0) return true;
        pendingOffset += static_cast<size_t>(sent);
    }
    pendingOffset = 0;
    if (pendingOutput.capacity() > kKeptBufferBytes)
        std::vector<char>().swap(pendingOutput);
    else
        pendingOutput.clear();
    return true;
}

uint64_t Session::packetDeadline() const { return headerReceived ? packetStartedMs + kConnectionStallMs : 0; }

uint64_t Session::outputDeadline() const {
    return hasPendingOutput() ? outputPendingSinceMs + kConnectionStallMs : 0;
}

bool Session::packetOverdue(uint64_t nowMs) const { return headerReceived && nowMs >= packetDeadline(); }

bool Session::outputOverdue(uint64_t nowMs) const { return hasPendingOutput() && nowMs >= outputDeadline(); }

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

uint64_t earliestStallDeadline(const std::vector<Session*>& sessions, bool packets) {
    uint64_t earliest = 0;
    for (const Session* session : sessions) {
        for (uint64_t deadline : {session->outputDeadline(), packets ? session->packetDeadline() : 0})
            if (deadline != 0 && (earliest == 0 || deadline < earliest)) earliest = deadline;
    }
    return earliest;
}

int millisecondsUntil(uint64_t deadline, int limitMs) {
    if (deadline == 0) return limitMs;
    const uint64_t now = platform::coarseTickMilliseconds();
    // A coarse tick may lag behind the deadline by a few milliseconds.
    const uint64_t wait = deadline > now ? deadline - now + 1 : 0;
    if (limitMs >= 0 && wait > static_cast<uint64_t>(limitMs)) return limitMs;
    return static_cast<int>(wait);
}

void closeStalledSessions(std::vector<Session*>& sessions, bool packets) {
    const uint64_t now = platform::coarseTickMilliseconds();
    for (size_t position = 0; position < sessions.size();) {
        const Session* session = sessions[position];
        if (session->outputOverdue(now) || (packets && session->packetOverdue(now)))
            closeSessionIn(sessions, position, true);
        else
            ++position;
    }
}
