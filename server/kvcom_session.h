// One accepted TCP connection of the communication server: a control
// session, a data session, or a connection that has not said hello yet.
// Reads packets (header, then payload) and sends replies and output data.
#pragma once

#include <string>
#include <vector>

#include "server/drqcom_packet.h"

class DynamicSimData;

class Session {
public:
    enum SessionType { SESSION_UNTYPED = 0, SESSION_KTL = 1, SESSION_VRX = 2 };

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

    // One receive call for the 8 header bytes; false on a closed or failed
    // connection, a partial header or another protocol version.
    bool receiveHeader(drqcom_header* header);
    // Receives exactly n payload bytes into the receive buffer, which then
    // holds them followed by a NUL; false when the connection ends first.
    // The caller has checked n against its limit.
    bool receiveData(uint32_t n);
    const char* receiveBuffer() const { return receiveBytes.data(); }

    // A reply packet (CMD_REPLY on success, CMD_ERROR otherwise): header
    // and payload; false when either is not sent completely.
    bool sendReply(bool success, const std::string& reply);
    // One output data packet with the snapshot's time and the values at
    // the given flat indices.
    bool sendOutputData(const DynamicSimData& snapshot, uint8_t subscriptionId, DRQSimulationState state,
                        const std::vector<long>& indices);

private:
    int socketHandle;
    int id;
    SessionType type = SESSION_UNTYPED;
    std::vector<char> receiveBytes = std::vector<char>(1, '\0');
    std::vector<char> sendBytes;
    int associatedId;
};

// Closes and deletes the session at position and removes it from the
// list; first logs "Closing socket: " when logged is set.
void closeSessionIn(std::vector<Session*>& sessions, size_t position, bool logged);
// Closes and deletes every session of the list and empties it.
void closeAllSessions(std::vector<Session*>& sessions);
