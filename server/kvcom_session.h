// One accepted TCP connection of the communication server: a control
// session, a data session, or a connection that has not said hello yet.
// Reads packets (header, then payload) and sends replies and output data
// on a non-blocking socket: a packet is assembled over as many reads as
// its bytes need, and what the peer does not take at once is kept and sent
// when it has room. A session with a started packet or kept output that
// moves no byte either way for kProgressTimeoutMs ends, so no peer ever
// holds up a thread, while a slow one that keeps moving is served.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/drqcom_packet.h"

class DynamicSimData;

// How long a session with a started packet or kept output may move no byte.
constexpr uint64_t kProgressTimeoutMs = 3000;
// A buffer above this size is given back once its packet is handled or sent.
constexpr size_t kKeptBufferBytes = 65536;

class Session {
public:
    enum SessionType { SESSION_UNTYPED = 0, SESSION_KTL = 1, SESSION_VRX = 2 };
    // Where a packet read in pieces stands.
    enum class Progress { Waiting, Done, Ended, Failed };
    // Vets a packet's header before its payload is read.
    using HeaderCheck = std::function<bool(const drqcom_header&)>;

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

    // Reads what has arrived of the next packet: its header in one receive
    // call for its 8 bytes, then its payload in as many as it needs. Done
    // when the packet is complete, its payload followed by a NUL; Waiting
    // when more is to come; Ended when the peer closed its sending side
    // before another packet; Failed on a failed connection, a partial
    // header, another protocol version, a header check refused or a payload
    // cut short. The payload's buffer grows with the bytes that arrive.
    Progress receivePacket(const HeaderCheck& acceptHeader);
    const drqcom_header& header() const { return packetHeader; }
    const char* receiveBuffer() const { return receiveBytes.get(); }
    // Ends the packet; a large receive buffer is given back.
    void finishPacket();
    // The peer has closed its sending side: nothing more will arrive.
    bool inputEnded() const { return peerEndedInput; }

    // A reply packet (CMD_REPLY on success, CMD_ERROR otherwise): header,
    // then payload; a payload the peer does not take at once is kept
    // without a copy. False when the connection failed.
    bool sendReply(bool success, std::string reply);
    // One output data packet with the snapshot's time and the values at
    // the given flat indices; false when the connection failed. Called only
    // while no output is kept.
    bool sendOutputData(const DynamicSimData& snapshot, uint8_t subscriptionId, DRQSimulationState state,
                        const std::vector<long>& indices);
    bool hasPendingOutput() const { return pendingOffset < pendingOutput.size(); }
    // Sends what the peer takes of the kept output; false when the
    // connection failed.
    bool flushOutput();

    // The tick by which a byte must move, either way; 0 when neither a
    // started packet nor kept output is pending.
    uint64_t progressDeadline() const;
    // True when a session with a started packet or kept output has moved
    // no byte either way for kProgressTimeoutMs, or the connection failed.
    // Kept output first gets what the peer has taken room for meanwhile:
    // poll reports room only once a good part of the send buffer has
    // drained.
    bool stalled(uint64_t nowMs);

    // Data sessions: the publication last sent to this session, and the
    // one the streamer held when it took the session over.
    long publicationSent() const { return sentPublication; }
    void setPublicationSent(long publication) { sentPublication = publication; }
    long publicationAtHandOver() const { return handOverPublication; }
    void setPublicationAtHandOver(long publication) { handOverPublication = publication; }

private:
    Progress receiveHeader();
    Progress receiveData();
    // Room for needed bytes, at most largest, keeping those received.
    void reserveReceiveBytes(size_t needed, size_t largest);
    // Sends bytes behind those kept; keeps what the peer does not take.
    bool send(const char* bytes, size_t size);
    // Keeps bytes[from..] as the output to send when there is room.
    void keep(std::string bytes, size_t from);

    int socketHandle;
    int id;
    SessionType type = SESSION_UNTYPED;
    // A packet of megabytes is kept in huge pages of its own mapping.
    struct LargeBytesRelease {
        size_t bytes;
        void operator()(char* storage) const noexcept;
    };
    using ReceiveBytes = std::unique_ptr<char[], LargeBytesRelease>;
    static ReceiveBytes allocateReceiveBytes(size_t bytes);
    ReceiveBytes receiveBytes = allocateReceiveBytes(1);
    std::vector<char> sendBytes;
    int associatedId;
    drqcom_header packetHeader{};
    bool headerReceived = false;
    bool peerEndedInput = false;
    size_t payloadReceived = 0;
    std::string pendingOutput;
    size_t pendingOffset = 0;
    uint64_t lastMovedMs = 0;  // the last byte moved either way, or the keeping of output
    long sentPublication = 0;
    long handOverPublication = 0;
};
