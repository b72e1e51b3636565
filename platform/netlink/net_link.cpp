/*
 * Keeps one process-wide link, with commands going out over TCP and state records coming in over
 * UDP. A connect resolves the host, opens the TCP socket, binds a UDP socket on the same local
 * address, starts the receiver thread and last sends command 0 with the UDP port; a failure after
 * the TCP step is undone through the disconnect. The thread checks the sender of each datagram,
 * then judges and stores it under g_netLinkLock, and the copy functions read under that same lock.
 * Senders write to the TCP socket on the caller's thread without taking it.
 */
#include "platform/netlink/net_link.h"

#include "core/system/byte_order.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>

namespace {

// The sockets, the peer and the thread handle are written by the controlling thread only, and the
// receiver reads them just between its start and its join. The two atomic flags may be read from
// any thread; the records and drop counts need g_netLinkLock.
struct NetLinkState {
    int controlSocket = -1;
    int udpSocket = -1;
    sockaddr_storage peer = {}; // the service's address: datagrams from elsewhere are dropped
    socklen_t peerLength = 0;
    std::atomic<bool> connected{false};
    std::atomic<bool> receiverRunning{false};
    pthread_t receiver = {};
    // A pthread_t has no portable empty value, so this flag says whether there is a thread to
    // join.
    bool receiverStarted = false;
    // All zeros means that nothing has arrived, since a zeroed record fails the magic check.
    uint8_t padRecord[kNetLinkPadRecordSize] = {};
    uint8_t largeRecord[kNetLinkLargeRecordSize] = {};
    uint8_t datagram[kNetLinkMaxDatagram + 1] = {}; // the receiver's own
    NetLinkDrops drops = {};
};

// Guards the two records and the drop counts; lives as long as the process, so a copy made
// before any connect, or after a disconnect, is safe.
std::mutex g_netLinkLock;
// Never destroyed: the state outlives every caller, the exit included.
union NetLinkStorage {
    NetLinkState state;
    NetLinkStorage() : state() {}
    ~NetLinkStorage() {}
};
NetLinkStorage g_netLinkStorage;
NetLinkState& g_netLink = g_netLinkStorage.state;

// Turns `count` big-endian fields of T at `offset` to host order where they lie; a 64-bit value
// travels as its high half first, so its whole eight bytes reverse.
template <class T> void SwapAt(uint8_t* record, size_t offset, size_t count) {
    // The bytes are read and written through copies, so a field needs no alignment. On a
    // little-endian host a second pass would turn a field back to network order, so each field
    // must be converted exactly once.
    for (size_t i = 0; i < count; ++i) {
        uint8_t* at = record + offset + sizeof(T) * i;
        T value;
        if constexpr (sizeof(T) == 2) value = LoadBe16(at);
        else if constexpr (sizeof(T) == 4) value = LoadBe32(at);
        else value = LoadBe64(at);
        std::memcpy(at, &value, sizeof value);
    }
}

// Reads in host order, so the field must have been through SwapAt before.
int32_t ReadInt32(const uint8_t* record, size_t offset) {
    int32_t value;
    std::memcpy(&value, record + offset, 4);
    return value;
}

// The service's address and port: another program on the service's host is not the service.
bool SamePeer(const sockaddr_storage& a, const sockaddr_storage& b) {
    // Only family, address and port are compared; a compare of the whole structure would also see
    // padding and fields that do not identify the sender.
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        const auto& first = reinterpret_cast<const sockaddr_in&>(a);
        const auto& second = reinterpret_cast<const sockaddr_in&>(b);
        return first.sin_addr.s_addr == second.sin_addr.s_addr && first.sin_port == second.sin_port;
    }
    if (a.ss_family == AF_INET6) {
        const auto& first = reinterpret_cast<const sockaddr_in6&>(a);
        const auto& second = reinterpret_cast<const sockaddr_in6&>(b);
        return std::memcmp(&first.sin6_addr, &second.sin6_addr, sizeof(in6_addr)) == 0 &&
               first.sin6_port == second.sin6_port;
    }
    // Any other family is refused, even when both sides have it, so a peer that was never set
    // matches nobody.
    return false;
}

// A send may take only part of the bytes, so the loop goes on from where the last one ended. On an
// error some of the message may already be out.
int SendAll(const uint8_t* bytes, size_t length) {
    size_t sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error return; without
        // it SIGPIPE would end the process by default.
        const ssize_t n = send(g_netLink.controlSocket, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno != 0 ? errno : -1;
        sent += static_cast<size_t>(n);
    }
    return 0;
}

/// Keeps a datagram of `length` bytes from `from` when it is a record from the service.
void Receive(size_t length, const sockaddr_storage& from) {
    NetLinkState& link = g_netLink;
    // Held through the judging, so a reader gets a whole old record or a whole new one. The mutex
    // is not recursive: the caller must not hold it.
    std::lock_guard lock(g_netLinkLock);
    if (!SamePeer(from, link.peer)) {
        ++link.drops.foreignPeer;
        return;
    }
    NetLink_JudgeDatagram(link.datagram, length, link.padRecord, link.largeRecord, &link.drops);
}

// Waits in slices of kNetLinkSelectMs, 20 ms, so that a cleared receiverRunning is noticed soon
// even when no datagram comes.
void* ReceiveLoop(void*) {
    NetLinkState& link = g_netLink;
    while (link.receiverRunning.load()) {
        fd_set readSet;
        fd_set errorSet;
        // Rebuilt on each round, because select overwrites both sets and may change the time-out
        // too. After a time-out both sets are empty and the loop just starts over.
        FD_ZERO(&readSet);
        FD_ZERO(&errorSet);
        FD_SET(link.udpSocket, &readSet);
        FD_SET(link.udpSocket, &errorSet);
        timeval timeout{0, kNetLinkSelectMs * 1000};
        const int ready = select(link.udpSocket + 1, &readSet, nullptr, &errorSet, &timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            // An error that shows up once a stop was asked for is part of shutting down and is not
            // reported.
            if (!link.receiverRunning.load()) break;
            std::printf("SOCKET ERROR: select() returned error #%d\n", errno);
            continue;
        }
        if (FD_ISSET(link.udpSocket, &readSet)) {
            sockaddr_storage from = {};
            socklen_t fromLength = sizeof from;
            // MSG_TRUNC: the datagram's real length, so an oversized one is seen as such.
            const ssize_t got = recvfrom(link.udpSocket, link.datagram, kNetLinkMaxDatagram + 1, MSG_TRUNC,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (got < 0) {
                // The socket does not block, so a wake-up with nothing left to read ends here and
                // is not counted as an error.
                if (errno != EAGAIN && errno != EWOULDBLOCK && link.receiverRunning.load()) {
                    std::printf("SOCKET ERROR: recvfrom() returned error #%d\n", errno);
                    std::lock_guard lock(g_netLinkLock);
                    ++link.drops.receiveErrors;
                }
            } else {
                Receive(static_cast<size_t>(got), from);
            }
        }
        if (FD_ISSET(link.udpSocket, &errorSet) && link.receiverRunning.load()) {
            int error = 0;
            socklen_t errorLength = sizeof error;
            // Reading SO_ERROR also clears it, so the same error is not reported again on the next
            // round.
            getsockopt(link.udpSocket, SOL_SOCKET, SO_ERROR, &error, &errorLength);
            std::printf("SOCKET ERROR: select() set FD_EXCEPT with error #%d\n", error);
        }
    }
    return nullptr;
}

/// Copies a text that fits `room` with its end; false (and nothing copied) for one that does not.
bool CopyWhole(char* out, size_t room, const char* text, size_t length) {
    // One byte is kept for the terminator: a buffer of 100 takes 99 characters and refuses 100.
    if (length + 1 > room) return false;
    if (length != 0) std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

/// A port text: 1 to 5 decimal digits naming 1-65535.
bool IsPortText(const char* text) {
    size_t length = 0;
    uint32_t value = 0;
    for (; text[length] != '\0'; ++length) {
        // A sixth digit is refused before it is added, so value stays at or below 99999 and cannot
        // overflow. 65536 has five digits and fails only the range check below; 00080 passes as
        // 80.
        if (length == kNetLinkPortMax || text[length] < '0' || text[length] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(text[length] - '0');
    }
    return length != 0 && value >= 1 && value <= 65535;
}

/// Connects `candidate` within `deadline`: 0, or the socket layer's error (ETIMEDOUT when the
/// service has not answered by then). The socket is left blocking.
int ConnectBefore(int candidate, const addrinfo& address, std::chrono::steady_clock::time_point deadline) {
    // The socket is switched to non-blocking so that the wait happens in poll, which can be
    // bounded. On an error it may stay that way, and the caller closes it.
    const int flags = fcntl(candidate, F_GETFL, 0);
    if (flags < 0 || fcntl(candidate, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    if (connect(candidate, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return errno;
        for (;;) {
            // Worked out anew on each round, so a wait interrupted by a signal does not start the
            // full time again. Less than a whole millisecond counts as none.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return ETIMEDOUT;
            pollfd writable{candidate, POLLOUT, 0};
            const int ready = poll(&writable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return errno;
            if (ready == 0) return ETIMEDOUT;
            // A socket also turns writable when its connect has failed, so only SO_ERROR tells
            // success from failure.
            int error = 0;
            socklen_t errorLength = sizeof error;
            if (getsockopt(candidate, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) return errno;
            if (error != 0) return error;
            break;
        }
    }
    // Commands go out on a blocking socket.
    if (fcntl(candidate, F_SETFL, flags) != 0) return errno;
    return 0;
}

/// The UDP socket on the control connection's local address, non-blocking, with its buffer.
int OpenDatagramSocket(uint16_t* port) {
    // The descriptor goes into the shared state at once, so after an error here the caller's
    // NetLink_Disconnect closes it.
    NetLinkState& link = g_netLink;
    sockaddr_storage local = {};
    socklen_t localLength = sizeof local;
    if (getsockname(link.controlSocket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return errno;
    link.udpSocket = socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (link.udpSocket < 0) return errno;
    // Port 0 lets the system pick a free one; the second getsockname below reads back which it
    // was.
    if (local.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
    if (bind(link.udpSocket, reinterpret_cast<sockaddr*>(&local), localLength) != 0) return errno;
    const int flags = fcntl(link.udpSocket, F_GETFL, 0);
    if (flags < 0 || fcntl(link.udpSocket, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    // A large record takes 61464 bytes, so 524288 bytes hold eight of them by payload if the
    // receiver falls behind.
    const int size = kNetLinkReceiveBuffer;
    if (setsockopt(link.udpSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) return errno;
    // The length is both input and output, so it is set back to the full size before the next
    // call.
    localLength = sizeof local;
    if (getsockname(link.udpSocket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) return errno;
    *port = ntohs(local.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(local).sin_port
                                             : reinterpret_cast<sockaddr_in6&>(local).sin6_port);
    return 0;
}

// The value count is exact, not a maximum: a command sent with more or fewer values is refused.
struct NetLinkCommand {
    int32_t command;
    int32_t values;
    bool needsReceiver;
};

// No row may ask for more than four values, because the message buffer in NetLink_SendCommand has
// room for just that many.
constexpr NetLinkCommand kNetLinkCommands[] = {
    {0, 1, false},  {1, 1, true},   {2, 0, true},   {3, 1, false},  {4, 2, false},
    {32, 4, false}, {33, 2, false}, {34, 4, false}, {35, 1, false}, {36, 1, false},
    {37, 0, true},  {38, 0, true},  {39, 0, false}, {40, 0, false},
};

} // namespace

const char* NetLink_ParseService(const char* setting, char (&host)[kNetLinkHostMax + 1],
                                 char (&port)[kNetLinkPortMax + 1]) {
    // The loopback host is filled in first and stays when the setting is a port alone. If only the
    // port is bad, host already holds the setting's host while port is empty, so the return value
    // must be checked before either is used.
    CopyWhole(host, sizeof host, "127.0.0.1", 9);
    port[0] = '\0';
    if (setting == nullptr || setting[0] == '\0') return "names no service";
    const char* portText = setting;
    // The last colon splits the text, so a host may contain colons itself: ::1:7340 gives host ::1
    // and port 7340.
    if (const char* colon = std::strrchr(setting, ':')) {
        const size_t length = static_cast<size_t>(colon - setting);
        if (length == 0) return "names no host";
        if (!CopyWhole(host, sizeof host, setting, length)) return "names a host longer than 99 characters";
        portText = colon + 1;
    }
    if (!IsPortText(portText)) return "names no port from 1 to 65535";
    CopyWhole(port, sizeof port, portText, std::strlen(portText));
    return nullptr;
}

int NetLink_Connect(const char* host, const char* port, int timeoutMs) {
    NetLinkState& link = g_netLink;
    if (link.connected.load()) return 0;
    if (host == nullptr || port == nullptr || strnlen(host, kNetLinkHostMax + 1) > kNetLinkHostMax ||
        !IsPortText(port))
        return EINVAL;
    {
        // Clearing the records before connected is set keeps the copy functions from handing out a
        // record of an earlier connection.
        std::lock_guard lock(g_netLinkLock);
        std::memset(link.padRecord, 0, sizeof link.padRecord);
        std::memset(link.largeRecord, 0, sizeof link.largeRecord);
        link.drops = {};
    }
    // One deadline serves all addresses, and it is set before the name look-up: with 3000 ms, a
    // look-up of 1000 ms leaves 2000 ms for connecting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* addresses = nullptr;
    // The resolver's codes are not errno values, so they are not passed on as such.
    if (getaddrinfo(host, port, &hints, &addresses) != 0) return -1;
    int error = -1;
    for (addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
        const int candidate =
            socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (candidate < 0) {
            error = errno;
            continue;
        }
        error = ConnectBefore(candidate, *address, deadline);
        if (error == 0) {
            link.controlSocket = candidate;
            // Must be stored before the receiver starts, which compares the sender of each
            // datagram with it.
            std::memcpy(&link.peer, address->ai_addr, address->ai_addrlen);
            link.peerLength = address->ai_addrlen;
            break;
        }
        close(candidate);
        if (error == ETIMEDOUT) break; // the time is spent: no later address gets any
    }
    freeaddrinfo(addresses);
    // Still -1 when no address connected; error then holds the result of the last one tried.
    if (link.controlSocket < 0) return error;
    // Set this early because NetLink_StartReceiver and NetLink_SendCommand below refuse to work
    // without it.
    link.connected.store(true);

    uint16_t udpPort = 0;
    error = OpenDatagramSocket(&udpPort);
    if (error != 0) {
        NetLink_Disconnect();
        return error;
    }
    if (NetLink_StartReceiver() != 0) {
        NetLink_Disconnect();
        return -1;
    }
    // Sent last, so that the socket is bound and the thread started before the service learns the
    // port.
    error = NetLink_SendValue(0, udpPort);
    if (error != 0) {
        NetLink_Disconnect();
        return error;
    }
    return 0;
}

int NetLink_Disconnect() {
    NetLinkState& link = g_netLink;
    if (!link.connected.load() && link.controlSocket < 0 && link.udpSocket < 0) return 0;
    // Cleared first, so the copy functions stop returning records while the rest is taken down.
    link.connected.store(false);
    // The thread must be joined before the UDP socket closes; otherwise it could wait on a closed
    // descriptor, or on one the system has since given to something else.
    NetLink_StopReceiver();
    int error = 0;
    if (link.udpSocket >= 0 && close(link.udpSocket) != 0) error = errno;
    link.udpSocket = -1;
    if (link.controlSocket >= 0) {
        shutdown(link.controlSocket, SHUT_RDWR);
        if (close(link.controlSocket) != 0) error = errno;
    }
    // Forgotten even when close failed, so no descriptor is closed twice; the failure is still
    // returned.
    link.controlSocket = -1;
    return error;
}

bool NetLink_IsConnected() {
    return g_netLink.connected.load();
}

int NetLink_StartReceiver() {
    NetLinkState& link = g_netLink;
    if (!link.connected.load() || link.udpSocket < 0) return -1;
    // A second thread would overwrite the handle of the first, which could then never be joined.
    if (link.receiverRunning.load()) return 0;
    // Set before the thread exists, because the loop tests the flag first and would otherwise end
    // at once.
    link.receiverRunning.store(true);
    if (pthread_create(&link.receiver, nullptr, &ReceiveLoop, nullptr) != 0) {
        link.receiverRunning.store(false);
        return -1;
    }
    link.receiverStarted = true;
    return 0;
}

int NetLink_StopReceiver() {
    NetLinkState& link = g_netLink;
    // The flag must fall before the join, or the join would not return. The wait is normally one
    // select slice at most. Calling this from the receiver thread itself would make it join
    // itself.
    link.receiverRunning.store(false);
    if (link.receiverStarted) pthread_join(link.receiver, nullptr);
    link.receiverStarted = false;
    return 0;
}

bool NetLink_ReceiverRunning() {
    return g_netLink.receiverRunning.load();
}

bool NetLink_CopyPadRecord(uint8_t out[kNetLinkPadRecordSize]) {
    std::lock_guard lock(g_netLinkLock);
    // The stored header is already in host order, so the magic compares directly.
    if (!g_netLink.connected.load() || !NetLink_HasMagic(g_netLink.padRecord)) return false;
    std::memcpy(out, g_netLink.padRecord, kNetLinkPadRecordSize);
    return true;
}

bool NetLink_CopyLargeRecord(uint8_t out[kNetLinkLargeRecordSize]) {
    std::lock_guard lock(g_netLinkLock);
    if (!g_netLink.connected.load() || !NetLink_HasMagic(g_netLink.largeRecord)) return false;
    // Only the five header words are in host order here; the rest of the large record is as the
    // service sent it.
    std::memcpy(out, g_netLink.largeRecord, kNetLinkLargeRecordSize);
    return true;
}

bool NetLink_HasMagic(const uint8_t* record) {
    uint32_t magic;
    std::memcpy(&magic, record, 4);
    return magic == kNetLinkMagic;
}

NetLinkDrops NetLink_GetDrops() {
    std::lock_guard lock(g_netLinkLock);
    return g_netLink.drops;
}

int NetLink_SendCommand(int32_t command, const int32_t* values, int32_t count) {
    const NetLinkCommand* found = nullptr;
    for (const NetLinkCommand& row : kNetLinkCommands)
        if (row.command == command) found = &row;
    if (found == nullptr || count != found->values || (count > 0 && values == nullptr)) return -1;
    if (!g_netLink.connected.load() || (found->needsReceiver && !g_netLink.receiverRunning.load())) return -1;
    uint8_t message[8 + 4 * 4];
    // The second head word counts payload bytes, not values: command 33 with its two values
    // carries 8 there and goes out as 16 bytes.
    NetLink_WriteHead(message, command, count * 4);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t word = htonl(static_cast<uint32_t>(values[i]));
        std::memcpy(message + 8 + 4 * i, &word, 4);
    }
    return SendAll(message, 8 + 4 * static_cast<size_t>(count));
}

int NetLink_SendValue(int32_t command, int32_t value) {
    return NetLink_SendCommand(command, &value, 1);
}

// No head is added, so the caller supplies whole messages; otherwise the commands that follow
// would be read out of step.
int NetLink_SendRaw(const void* bytes, size_t length) {
    if (!g_netLink.connected.load() || (length > 0 && bytes == nullptr)) return -1;
    return SendAll(static_cast<const uint8_t*>(bytes), length);
}

int32_t NetLink_JudgeDatagram(uint8_t* datagram, size_t length, uint8_t* padRecord, uint8_t* largeRecord,
                              NetLinkDrops* drops) {
    // The header conversion below touches 20 bytes, so anything shorter has to leave before it.
    if (length < 20) {
        ++drops->truncated;
        return 0;
    }
    // The length is that of the datagram on the wire and can exceed what the buffer holds.
    if (length > kNetLinkMaxDatagram) {
        ++drops->oversized;
        return 0;
    }
    // Magic and kind are compared in host order, so the conversion comes before both checks.
    NetLink_ConvertHeader(datagram);
    if (!NetLink_HasMagic(datagram)) {
        ++drops->wrongByteOrder;
        return 0;
    }
    const int32_t kind = ReadInt32(datagram, 8);
    const size_t expected = kind == kNetLinkPadKind     ? kNetLinkPadRecordSize
                            : kind == kNetLinkLargeKind ? kNetLinkLargeRecordSize
                                                        : 0;
    if (expected == 0) {
        ++drops->unknownKind;
        return 0;
    }
    // A short record would mix old and new bytes; a long one is not the service's.
    if (length != expected) {
        // For a pad record of 2152 bytes, 2000 counts as truncated and 2200 as oversized.
        ++(length < expected ? drops->truncated : drops->oversized);
        return 0;
    }
    if (kind == kNetLinkPadKind) {
        // The header was converted in the datagram, so the copy needs only its body converted.
        std::memcpy(padRecord, datagram, kNetLinkPadRecordSize);
        NetLink_ConvertPadRecord(padRecord);
    } else {
        std::memcpy(largeRecord, datagram, kNetLinkLargeRecordSize);
    }
    ++drops->kept;
    return kind;
}

void NetLink_ConvertHeader(uint8_t* record) {
    SwapAt<uint32_t>(record, 0, 5);
}

void NetLink_ConvertPadRecord(uint8_t* record) {
    // Starts at byte 20, behind the header, which must be converted already. The ranges below do
    // not overlap, so no field is swapped twice.
    SwapAt<uint32_t>(record, 20, 5);
    bool tracked[4];
    // Status blocks are converted for all four controllers, tracked or not, because the status
    // itself has to be in host order before it can be tested.
    for (size_t k = 0; k < 4; ++k) {
        const size_t status = 40 + 16 * k;
        SwapAt<uint32_t>(record, status, 2);
        SwapAt<uint64_t>(record, status + 8, 1);
        tracked[k] = ReadInt32(record, status) == 1;
    }
    for (size_t k = 0; k < 4; ++k) {
        if (!tracked[k]) continue; // stays in network order
        // Each controller has its own slot in five tables: for k = 2 the state lies at 104 + 352 =
        // 456 and the entry at 808 + 96 = 904.
        const size_t state = 104 + 176 * k;
        SwapAt<uint32_t>(record, state, 36);
        SwapAt<uint16_t>(record, state + 144, 2);
        SwapAt<uint64_t>(record, state + 152, 1);
        SwapAt<uint32_t>(record, state + 160, 3);
        const size_t entry = 808 + 48 * k;
        SwapAt<uint64_t>(record, entry, 2);
        SwapAt<uint32_t>(record, entry + 16, 6);
        SwapAt<uint32_t>(record, 1000 + 12 * k, 3);
        SwapAt<uint32_t>(record, 2000 + 20 * k, 5);
        SwapAt<uint32_t>(record, 2100 + 12 * k, 3);
    }
    // From here on the fields belong to no single controller and are converted whatever the status
    // values are.
    SwapAt<uint32_t>(record, 1048, 7);
    for (size_t j = 0; j < 7; ++j) {
        // Each block is one 32-bit word and 64 16-bit values, 132 bytes; the seventh starts at
        // 1868 and ends at 2000, where the next per-controller table begins.
        SwapAt<uint32_t>(record, 1076 + 132 * j, 1);
        SwapAt<uint16_t>(record, 1076 + 132 * j + 4, 64);
    }
    SwapAt<uint32_t>(record, 2080, 5);
}

// The swapped bits stay in an integer, since as a float they could form a NaN whose bits change on
// a copy.
uint32_t NetLink_FloatToNet(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return htonl(bits);
}

float NetLink_FloatFromNet(uint32_t value) {
    const uint32_t bits = ntohl(value);
    float result;
    std::memcpy(&result, &bits, 4);
    return result;
}

// Writes 8 bytes to out, which needs no alignment.
void NetLink_WriteHead(uint8_t* out, int32_t first, int32_t second) {
    const uint32_t words[2] = {htonl(static_cast<uint32_t>(first)), htonl(static_cast<uint32_t>(second))};
    std::memcpy(out, words, sizeof words);
}
