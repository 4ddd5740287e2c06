// One accepted TCP connection of the communication server: a control
// session, a data session, or a connection that has not said hello yet.
// Reads packets (header, then payload) and sends replies and output data
// on a non-blocking socket: a packet is assembled over as many reads as
// its bytes need, and what the peer does not take at once is kept and sent
// when it has room. A packet or a send that does not complete within
// kConnectionStallMs ends the session, so no peer ever holds up a thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/drqcom_packet.h"

class DynamicSimData;

// How long a started packet may take to arrive, and kept output to leave.
constexpr uint64_t kConnectionStallMs = 3000;
// A buffer above this size is given back once its packet is handled or sent.
constexpr size_t kKeptBufferBytes = 65536;

class Session {
public:
    enum SessionType { SESSION_UNTYPED = 0, SESSION_KTL = 1, SESSION_VRX = 2 };
    // Where a packet read in pieces stands.
    enum class Progress { Waiting, Done, Failed };

    Session(int socket, int sessionId, int associatedSessionId);
    // Frees the buffers; the socket is closed only by closeSession.
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void closeSession();
    int socket() const { return socketHandle; }
    int sessionId() const { return id; }
    SessionType sessionType() const { return type; }
    void setSessionType(SessionType sessionType) { type = sessionType; }
    int associatedSessionId() const { return associatedId; }
    void setAssociatedSessionId(int sessionId) { associatedId = sessionId; }

    // The next packet's header, in one receive call for its 8 bytes;
    // Waiting when nothing has arrived. Failed on a closed or failed
    // connection, a partial header or another protocol version.
    Progress receiveHeader();
    // A header has been received and its packet is not finished.
    bool hasHeader() const { return headerReceived; }
    const drqcom_header& header() const { return packetHeader; }
    // Receives what has arrived of the header's payload; the buffer grows
    // with the bytes that arrive. Done when all are in, followed by a NUL.
    // The caller has checked the length against its limit.
    Progress receiveData();
    const char* receiveBuffer() const { return receiveBytes.data(); }
    // Ends the packet; a large receive buffer is given back.
    void finishPacket();

    // A reply packet (CMD_REPLY on success, CMD_ERROR otherwise): header,
    // then payload; false when the connection failed.
    bool sendReply(bool success, const std::string& reply);
    // One output data packet with the snapshot's time and the values at
    // the given flat indices; false when the connection failed. Called only
    // while no output is kept.
    bool sendOutputData(const DynamicSimData& snapshot, uint8_t subscriptionId, DRQSimulationState state,
                        const std::vector<long>& indices);
    bool hasPendingOutput() const { return pendingOffset < pendingOutput.size(); }
    // Sends what the peer takes of the kept output; false when the
    // connection failed.
    bool flushOutput();

    // A started packet or kept output older than kConnectionStallMs.
    bool packetOverdue(uint64_t nowMs) const;
    bool outputOverdue(uint64_t nowMs) const;
    // The tick at which the packet or the output becomes overdue; 0 when
    // neither is pending.
    uint64_t packetDeadline() const;
    uint64_t outputDeadline() const;

    // Data sessions: the publication last sent to this session.
    long publicationSent() const { return sentPublication; }
    void setPublicationSent(long publication) { sentPublication = publication; }

private:
    // Sends bytes behind those kept; keeps what the peer does not take.
    bool send(const char* bytes, size_t size);

    int socketHandle;
    int id;
    SessionType type = SESSION_UNTYPED;
    std::vector<char> receiveBytes = std::vector<char>(1, '\0');
    std::vector<char> sendBytes;
    int associatedId;
    drqcom_header packetHeader{};
    bool headerReceived = false;
    size_t payloadReceived = 0;
    uint64_t packetStartedMs = 0;
    std::vector<char> pendingOutput;
    size_t pendingOffset = 0;
    uint64_t outputPendingSinceMs = 0;
    long sentPublication = 0;
};

// The position of session in sessions; sessions.size() when it is not there.
size_t positionIn(const std::vector<Session*>& sessions, const Session* session);
// Closes and deletes the session at position and removes it from the
// list; first logs "Closing socket: " when logged is set.
void closeSessionIn(std::vector<Session*>& sessions, size_t position, bool logged);
// Closes and deletes every session of the list and empties it.
void closeAllSessions(std::vector<Session*>& sessions);

// The earliest tick at which kept output, or with packets also a started
// packet, of the sessions becomes overdue; 0 when nothing is pending.
uint64_t earliestStallDeadline(const std::vector<Session*>& sessions, bool packets);
// Milliseconds from now until deadline (0: none), at most limitMs
// (-1: no limit); -1 when there is neither.
int millisecondsUntil(uint64_t deadline, int limitMs);
// Closes, with the "Closing socket: " line, every session whose kept
// output, or with packets also whose started packet, is overdue.
void closeStalledSessions(std::vector<Session*>& sessions, bool packets);
