// The network link to a motion-controller tracking service: a TCP channel for commands (big-endian
// messages {command, payload length, payload}) and a receiver thread for the service's UDP state
// records, of which the latest of each kind is kept under a lock for the motion-controller pad.
// Nothing connects it unless the setting WYRM_MOTION_SERVICE names the service.
//
// Safe forms: the connect gives up after a few seconds instead of the system's minutes; the UDP
// socket is bound to the local address of the TCP connection (loopback for a local service) and
// takes datagrams only from the service's address and port (the service sends its records from
// the port number it listens on); a datagram is kept only when it carries the magic in network
// order, a known kind and exactly its record's size; everything else is dropped and counted. The
// lock lives as long as the process.
//
// Connect, disconnect and the senders: one thread at a time (the game's). The copies: any thread.
//
//   if (NetLink_Connect("127.0.0.1", "7340") == 0) ... NetLink_CopyPadRecord(record);
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kNetLinkMagic = 0xFF0000DDu;
constexpr size_t kNetLinkPadRecordSize = 2152;
constexpr size_t kNetLinkLargeRecordSize = 61464;
constexpr size_t kNetLinkMaxDatagram = 65507;
constexpr int32_t kNetLinkPadKind = 1;
constexpr int32_t kNetLinkLargeKind = 2;
constexpr int kNetLinkSelectMs = 20;
constexpr int kNetLinkReceiveBuffer = 524288;
constexpr size_t kNetLinkHostMax = 99;
constexpr size_t kNetLinkPortMax = 5;
constexpr int kNetLinkConnectTimeoutMs = 3000;

/// Datagrams the receiver dropped, by reason (since the last connect).
struct NetLinkDrops {
    uint32_t foreignPeer;    // not from the service's address and port
    uint32_t truncated;      // shorter than the record of its kind, or than a header
    uint32_t oversized;      // longer than the record of its kind
    uint32_t wrongByteOrder; // no magic in network order
    uint32_t unknownKind;
    uint32_t receiveErrors;
    uint32_t kept;
};

/// Splits a service setting, "<port>" or "<host>:<port>" (the host loopback by default), into
/// its host and port texts: null when it names a host of at most 99 characters and a port of
/// 1-65535 written in at most 5 digits, else what is wrong with it ("names no port from 1 to
/// 65535" ...). Nothing is cut: a text that does not fit is refused.
const char* NetLink_ParseService(const char* setting, char (&host)[kNetLinkHostMax + 1],
                                 char (&port)[kNetLinkPortMax + 1]);

/// 0 when connected (also when it already was); else the socket layer's error (errno; ETIMEDOUT
/// when the service has not accepted within `timeoutMs`, over all its addresses), EINVAL for a
/// host longer than 99 characters or a port that is not 1-65535 in at most 5 digits (nothing is
/// cut), or -1 when the name does not resolve or the thread cannot start. Blocks the caller up to
/// the time-out, plus the name's look-up.
int NetLink_Connect(const char* host, const char* port, int timeoutMs = kNetLinkConnectTimeoutMs);
/// Closes everything; 0 when it was not connected.
int NetLink_Disconnect();
bool NetLink_IsConnected();
/// 0, or -1 when not connected or the thread cannot start.
int NetLink_StartReceiver();
int NetLink_StopReceiver();
bool NetLink_ReceiverRunning();

/// The latest record of its kind, copied under the lock; false, with `out` untouched, when not
/// connected or no record has arrived.
bool NetLink_CopyPadRecord(uint8_t out[kNetLinkPadRecordSize]);
bool NetLink_CopyLargeRecord(uint8_t out[kNetLinkLargeRecordSize]);
bool NetLink_HasMagic(const uint8_t* record);
NetLinkDrops NetLink_GetDrops();

/// -1 without sending when the command is unknown, its value count is not the command's, or its
/// condition does not hold (connected; for commands 1, 2, 37 and 38 also the receiver running);
/// else 0 or the socket layer's error after sending.
int NetLink_SendCommand(int32_t command, const int32_t* values, int32_t count);
/// A one-value message.
int NetLink_SendValue(int32_t command, int32_t value);
/// Bytes as they are, repeated sends until all are out; -1 when not connected.
int NetLink_SendRaw(const void* bytes, size_t length);

/// Judges a datagram of `length` bytes (its header is converted in place): a whole pad or large
/// record is copied to its buffer (the pad record converted) and its kind returned; anything else
/// is counted in `drops` and 0 returned. The receiver's step after the peer check.
int32_t NetLink_JudgeDatagram(uint8_t* datagram, size_t length, uint8_t* padRecord, uint8_t* largeRecord,
                              NetLinkDrops* drops);
/// The five header words to host order.
void NetLink_ConvertHeader(uint8_t* record);
/// The pad record's body to host order by the byte-order map; a controller's entries only while
/// its status is 1.
void NetLink_ConvertPadRecord(uint8_t* record);
uint32_t NetLink_FloatToNet(float value);
float NetLink_FloatFromNet(uint32_t value);
/// Two 32-bit values in network order (a message head).
void NetLink_WriteHead(uint8_t* out, int32_t first, int32_t second);
