// Packet framing of a session: header and payload reads, reply and output
// data sends.
#include "server/kvcom_session.h"

#include <cstring>
#include <ostream>

#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "server/dynamic_sim_data.h"

namespace {
// A packet is a drqcom_header followed by as many payload bytes as its length field says. Callers
// read the header first and then pass that length to receiveData, which leaves the payload in
// receiveBytes until the next read. The send methods build the header from the payload size. A
// false result leaves the socket open, and closing is up to the caller, for which the two list
// functions at the end also delete the session.
constexpr size_t kOutputDataPrefix = sizeof(drqcom_header) + sizeof(double);
}  // namespace

Session::Session(int socket, int sessionId, int associatedSessionId)
    : socketHandle(socket), id(sessionId), associatedId(associatedSessionId) {}

void Session::closeSession() {
    // The marker makes repeated calls harmless, so the handle is closed only once.
    if (socketHandle == platform::kNoSocket) return;
    platform::closeSocket(socketHandle);
    socketHandle = platform::kNoSocket;
}

bool Session::receiveHeader(drqcom_header* header) {
    const long count = platform::receiveSome(socketHandle, header, sizeof(drqcom_header));
    // An ended connection returns without a warning, unlike a header that arrives in part.
    if (count <= 0) return false;
    if (count != static_cast<long>(sizeof(drqcom_header))) {
        sim_warning() << "Failed to receive packet header: " << count << std::endl;
        return false;
    }
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << ">PACKET" << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "ProtocolVersion: " << static_cast<int>(header->protocolVersion) << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "PacketType: " << packet_type_as_string(header->packetType) << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Length: " << header->length << std::endl;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << std::endl;
    if (header->protocolVersion != DRQCOM_PROTOCOL_VERSION) {
        sim_warning() << "Received packet with incompatible protocol version" << std::endl;
        return false;
    }
    return true;
}

bool Session::receiveData(uint32_t n) {
    // One extra byte holds the terminator, so the payload can be read as a C string: 5 bytes need
    // 6. Widening to size_t before adding keeps the largest uint32_t from wrapping to 0. The
    // buffer never shrinks, and older bytes may remain behind the terminator.
    if (receiveBytes.size() < size_t{n} + 1) receiveBytes.resize(size_t{n} + 1);
    receiveBytes[n] = '\0';
    size_t received = 0;
    // TCP may deliver the payload in pieces. With n = 0 nothing is read and the text is empty.
    while (received < n) {
        const long count = platform::receiveSome(socketHandle, receiveBytes.data() + received, n - received);
        if (count <= 0) return false;
        received += static_cast<size_t>(count);
    }
    return true;
}

bool Session::sendReply(bool success, const std::string& reply) {
    drqcom_header header;
    const uint32_t length = static_cast<uint32_t>(reply.size());
    if (success)
        mk_cmd_reply_hdr(&header, length);
    else
        mk_cmd_error_hdr(&header, length);
    if (!platform::sendAll(socketHandle, &header, sizeof header)) return false;
    // An empty reply consists of the header alone, with length 0.
    return reply.empty() || platform::sendAll(socketHandle, reply.data(), reply.size());
}

bool Session::sendOutputData(const DynamicSimData& snapshot, uint8_t subscriptionId, DRQSimulationState state,
                             const std::vector<long>& indices) {
    const size_t packetSize = kOutputDataPrefix + sizeof(double) * indices.size();
    if (sendBytes.size() < packetSize) sendBytes.resize(packetSize);
    drqcom_header header;
    // The length leaves out the header: 3 indices give 8 bytes of time plus 3 * 8 bytes of values,
    // 32 in all.
    mk_vrx_output_data_hdr(&header, subscriptionId, state,
                           static_cast<uint32_t>(packetSize - sizeof(drqcom_header)));
    char* next = sendBytes.data();
    std::memcpy(next, &header, sizeof header);
    next += sizeof header;
    const double time = snapshot.time();
    // Copied bytewise, because the position behind the header need not be aligned for a double.
    std::memcpy(next, &time, sizeof time);
    next += sizeof time;
    const double* values = snapshot.data();
    // Each index must lie between 0 and snapshot.size() - 1; the values go out in the order of the
    // list, repeats included.
    for (long index : indices) {
        std::memcpy(next, &values[index], sizeof(double));
        next += sizeof(double);
    }
    return platform::sendAll(socketHandle, sendBytes.data(), packetSize);
}

void closeSessionIn(std::vector<Session*>& sessions, size_t position, bool logged) {
    Session* session = sessions[position];
    // Logged first, because closeSession replaces the handle with kNoSocket.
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
    // Removes the deleted pointers, so a second call finds nothing to close.
    sessions.clear();
}
