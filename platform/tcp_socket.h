// IPv4 TCP sockets on POSIX for the communication server: a listener on a
// numeric address, accepted connections, receives, complete sends, and a
// bounded wait for readable or exceptional sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int kNoSocket = -1;

// An IPv4 address and port in host byte order.
struct SocketAddress {
    uint32_t address = 0;
    uint16_t port = 0;

    bool isAny() const { return address == 0; }
    // The dotted form of the address.
    std::string dotted() const;
};

// Converts a numeric IPv4 address text (the forms inet_addr accepts); an
// empty text is any local address. False when it is no such address.
bool parseIPv4Address(const std::string& text, uint32_t& address);

// A new stream socket, close-on-exec, with SO_REUSEADDR; kNoSocket on
// failure.
int createTcpSocket();
bool bindSocket(int socket, const SocketAddress& address);
bool listenOnSocket(int socket, int backlog);
// The address the socket is bound to.
bool boundAddress(int socket, SocketAddress& address);

// Accepts one pending connection (close-on-exec, TCP_NODELAY set);
// kNoSocket on failure.
int acceptConnection(int listener, SocketAddress& peer);

// One receive of at most size bytes, resumed after signals: the byte
// count, 0 when the peer closed, -1 on an error.
long receiveSome(int socket, void* buffer, size_t size);

// Sends all bytes, looping over partial sends, never raising SIGPIPE;
// false when the connection failed before all were out.
bool sendAll(int socket, const void* buffer, size_t size);

void closeSocket(int socket);

// One socket to watch and what was found on it.
struct SocketWatch {
    int socket = kNoSocket;
    bool readable = false;     // data, end of stream, hang-up or error
    bool exceptional = false;  // out-of-band data
};

// At most this many sockets are watched in one wait.
constexpr size_t kMaxWatchedSockets = 64;

// Lets another thread end a waitForSockets early.
class WakeUpSignal {
public:
    WakeUpSignal();
    ~WakeUpSignal();
    WakeUpSignal(const WakeUpSignal&) = delete;
    WakeUpSignal& operator=(const WakeUpSignal&) = delete;

    void signal();
    int descriptor() const { return fd; }
    // Consumes pending signals.
    void clear();

private:
    int fd;
};

// Waits up to timeoutMs for activity on the first kMaxWatchedSockets
// entries and fills in their flags; a signalled wakeUp (not counted among
// the sockets) ends the wait early and is cleared. True when a socket
// showed activity; false on a time-out, a wake-up alone, an error or an
// interrupting signal.
bool waitForSockets(std::vector<SocketWatch>& watches, int timeoutMs, WakeUpSignal* wakeUp = nullptr);

}  // namespace platform
