// Packet framing of a session: header and payload reads in pieces, reply
// and output data sends that keep what the peer does not take at once, and
// the progress of both that bounds how long a peer may move nothing.
#include "server/kvcom_session.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <utility>

#include "platform/clock.h"
#include "platform/large_array.h"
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
    // The marker makes repeated calls harmless, so the handle is closed only once.
    if (socketHandle == platform::kNoSocket) return;
    platform::closeSocket(socketHandle);
    socketHandle = platform::kNoSocket;
}

Session::Progress Session::receivePacket(const HeaderCheck& acceptHeader) {
    if (!headerReceived) {
        const Progress header = receiveHeader();
        if (header != Progress::Done) return header;
        if (!acceptHeader(packetHeader)) return Progress::Failed;
    }
    return receiveData();
}

Session::Progress Session::receiveHeader() {
    const long count = platform::receiveSome(socketHandle, &packetHeader, sizeof(drqcom_header));
    if (count == platform::kWouldBlock) return Progress::Waiting;
    if (count == 0) {
        peerEndedInput = true;
        return Progress::Ended;
    }
    if (count < 0) return Progress::Failed;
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
    lastMovedMs = platform::coarseTickMilliseconds();
    return Progress::Done;
}

Session::Progress Session::receiveData() {
    const size_t length = packetHeader.length;
    while (payloadReceived < length) {
        // At most as many bytes again as have arrived: a length announced
        // without its bytes commits no memory.
        const size_t chunk = std::min(length - payloadReceived, std::max(payloadReceived, kFirstReceiveChunk));
        reserveReceiveBytes(payloadReceived + chunk + 1, length + 1);
        const long count = platform::receiveSome(socketHandle, receiveBytes.get() + payloadReceived, chunk);
        if (count == platform::kWouldBlock) return Progress::Waiting;
        if (count <= 0) return Progress::Failed;
        payloadReceived += static_cast<size_t>(count);
        lastMovedMs = platform::coarseTickMilliseconds();
    }
    reserveReceiveBytes(length + 1, length + 1);
    receiveBytes[length] = '\0';
    return Progress::Done;
}

void Session::LargeBytesRelease::operator()(char* storage) const noexcept {
    platform::releaseLargeArray(storage, bytes);
}

Session::ReceiveBytes Session::allocateReceiveBytes(size_t bytes) {
    ReceiveBytes allocated(static_cast<char*>(platform::allocateLargeArray(bytes)), LargeBytesRelease{bytes});
    allocated[0] = '\0';
    return allocated;
}

void Session::reserveReceiveBytes(size_t needed, size_t largest) {
    const size_t capacity = receiveBytes.get_deleter().bytes;
    if (capacity >= needed) return;
    // Doubled, so that a packet is copied about once as it grows.
    ReceiveBytes grown = allocateReceiveBytes(std::min(largest, std::max(needed, 2 * capacity)));
    if (payloadReceived > 0) std::memcpy(grown.get(), receiveBytes.get(), payloadReceived);
    receiveBytes = std::move(grown);
}

void Session::finishPacket() {
    headerReceived = false;
    payloadReceived = 0;
    if (receiveBytes.get_deleter().bytes > kKeptBufferBytes) receiveBytes = allocateReceiveBytes(1);
}

bool Session::sendReply(bool success, std::string reply) {
    drqcom_header header;
    const uint32_t length = static_cast<uint32_t>(reply.size());
    if (success)
        mk_cmd_reply_hdr(&header, length);
    else
        mk_cmd_error_hdr(&header, length);
    if (!send(reinterpret_cast<const char*>(&header), sizeof header)) return false;
    if (reply.empty()) return true;
    if (hasPendingOutput()) return send(reply.data(), reply.size());
    const long sent = platform::sendSome(socketHandle, reply.data(), reply.size());
    if (sent < 0) return false;
    if (static_cast<size_t>(sent) < reply.size()) keep(std::move(reply), static_cast<size_t>(sent));
    return true;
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
    if (hasPendingOutput()) {
        pendingOutput.append(bytes, size);
        return true;
    }
    const long sent = platform::sendSome(socketHandle, bytes, size);
    if (sent < 0) return false;
    if (static_cast<size_t>(sent) < size) keep(std::string(bytes + sent, size - static_cast<size_t>(sent)), 0);
    return true;
}

void Session::keep(std::string bytes, size_t from) {
    pendingOutput = std::move(bytes);
    pendingOffset = from;
    // The peer has taken all earlier output.
    lastMovedMs = platform::coarseTickMilliseconds();
}

bool Session::flushOutput() {
    while (hasPendingOutput()) {
        const long sent = platform::sendSome(socketHandle, pendingOutput.data() + pendingOffset,
                                             pendingOutput.size() - pendingOffset);
        if (sent < 0) return false;
        if (sent == 0) return true;
        pendingOffset += static_cast<size_t>(sent);
        lastMovedMs = platform::coarseTickMilliseconds();
    }
    pendingOffset = 0;
    if (pendingOutput.capacity() > kKeptBufferBytes)
        std::string().swap(pendingOutput);
    else
        pendingOutput.clear();
    return true;
}

uint64_t Session::progressDeadline() const {
    return headerReceived || hasPendingOutput() ? lastMovedMs + kProgressTimeoutMs : 0;
}

bool Session::stalled(uint64_t nowMs) {
    if (nowMs < lastMovedMs + kProgressTimeoutMs) return false;
    if (hasPendingOutput() && !flushOutput()) return true;
    return (headerReceived || hasPendingOutput()) && nowMs >= lastMovedMs + kProgressTimeoutMs;
}
