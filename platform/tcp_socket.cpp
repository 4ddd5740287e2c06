// IPv4 TCP sockets on POSIX: listener, accept, non-blocking receive and
// send.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Wraps the IPv4 socket calls so that callers see host byte order, plain return values and no
// EINTR from accept, receive or send. A listener passes through createTcpSocket, bindSocket and
// listenOnSocket before acceptConnection can take peers from it. waitForSockets polls a set of
// sockets together with an optional eventfd, through which another thread can end the wait.
sockaddr_in toSockaddr(const SocketAddress& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl(address.address);
    result.sin_port = htons(address.port);
    return result;
}

SocketAddress fromSockaddr(const sockaddr_in& address) {
    SocketAddress result;
    result.address = ntohl(address.sin_addr.s_addr);
    result.port = ntohs(address.sin_port);
    return result;
}

bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

}  // namespace

std::string SocketAddress::dotted() const {
    in_addr value{};
    value.s_addr = htonl(address);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof text);
    return text;
}

bool parseIPv4Address(const std::string& text, uint32_t& address) {
    if (text.empty()) {
        // INADDR_ANY is zero and so the same in both byte orders; SocketAddress::isAny tests for
        // this value.
        address = INADDR_ANY;
        return true;
    }
    in_addr value{};
    // inet_aton returns 0 for invalid text, and address then keeps its old value.
    if (inet_aton(text.c_str(), &value) == 0) return false;
    address = ntohl(value.s_addr);
    return true;
}

int createTcpSocket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kNoSocket;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return fd;
}

bool bindSocket(int socket, const SocketAddress& address) {
    sockaddr_in raw = toSockaddr(address);
    return bind(socket, reinterpret_cast<const sockaddr*>(&raw), sizeof raw) == 0;
}

bool listenOnSocket(int socket, int backlog) { return listen(socket, backlog) == 0; }

// After a bind to port 0 this is how to learn the port the system chose.
bool boundAddress(int socket, SocketAddress& address) {
    sockaddr_in raw{};
    socklen_t length = sizeof raw;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&raw), &length) != 0) return false;
    address = fromSockaddr(raw);
    return true;
}

int acceptConnection(int listener, SocketAddress& peer) {
    sockaddr_in raw{};
    socklen_t length = sizeof raw;
    int fd;
    do {
        fd = accept4(listener, reinterpret_cast<sockaddr*>(&raw), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return wouldBlock() ? kWouldBlock : kNoSocket;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    peer = fromSockaddr(raw);
    return fd;
}

long receiveSome(int socket, void* buffer, size_t size) {
    ssize_t count;
    do {
        count = recv(socket, buffer, size, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return wouldBlock() ? kWouldBlock : -1;
    return static_cast<long>(count);
}

long sendSome(int socket, const void* buffer, size_t size) {
    ssize_t sent;
    do {
        sent = send(socket, buffer, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return wouldBlock() ? 0 : -1;
    return static_cast<long>(sent);
}

void closeSocket(int socket) {
    if (socket != kNoSocket) close(socket);
}

bool limitUnsentBytes(int socket, int bytes) {
    return setsockopt(socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0;
}

}  // namespace platform
