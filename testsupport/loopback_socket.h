// A TCP socket on an ephemeral loopback port, for tests that play a local service.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

/// A socket bound to 127.0.0.1 on a port the system picks, listening with `backlog` (negative:
/// bound only, so that the port is known and nobody listens); its address in `*address`. -1 when
/// the system refuses.
inline int LoopbackSocket(int backlog, sockaddr_in* address) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    *address = {};
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof *address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(address), sizeof *address) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

} // namespace testsupport
