// IPv4 TCP sockets on POSIX for the communication server: a listener on a
// numeric address, accepted connections, and receives and sends that never
// wait for the peer (platform/event_loop.h waits for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int kNoSocket = -1;
// What a call on a non-blocking socket returns when it would have to wait.
constexpr int kWouldBlock = -2;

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

// A new non-blocking stream socket, close-on-exec, with SO_REUSEADDR;
// kNoSocket on failure.
int createTcpSocket();
bool bindSocket(int socket, const SocketAddress& address);
bool listenOnSocket(int socket, int backlog);
// The address the socket is bound to.
bool boundAddress(int socket, SocketAddress& address);

// Accepts one pending connection (non-blocking, close-on-exec,
// TCP_NODELAY set); kWouldBlock when none is waiting any more, kNoSocket
// on failure.
int acceptConnection(int listener, SocketAddress& peer);

// One receive of at most size bytes, resumed after signals: the byte
// count, 0 when the peer closed, kWouldBlock when nothing has arrived on a
// non-blocking socket, -1 on an error.
long receiveSome(int socket, void* buffer, size_t size);

// One send of at most size bytes, never raising SIGPIPE: the byte count
// the connection took (0 when a non-blocking socket has no room), -1 when
// the connection failed.
long sendSome(int socket, const void* buffer, size_t size);

void closeSocket(int socket);

// Makes the kernel take more data for the socket only while less than
// about bytes of what it took has not yet gone out to the peer (bytes on
// their way still count against the peer's window); room to send is then
// reported by the same rule. False on failure.
bool limitUnsentBytes(int socket, int bytes);

}  // namespace platform
