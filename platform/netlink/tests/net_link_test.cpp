// The network link against a tracking service played by the test on loopback: the port
// announcement, commands on the wire, kept and dropped datagrams, the byte-order map, and the
// motion-controller pad reading the kept record.
#include "platform/input/swaymo_pad.h"
#include "platform/netlink/net_link.h"
#include "testsupport/loopback_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hands the port back in host order, because SetUp prints it as decimal text and SendDatagram
// applies htons to it again.
int Listen(uint16_t* port) {
    sockaddr_in address;
    const int listener = testsupport::LoopbackSocket(1, &address);
    *port = ntohs(address.sin_port);
    return listener;
}

/// Reads exactly `count` bytes (false on a close or after two seconds).
bool ReadExactly(int socket, uint8_t* out, size_t count) {
    // The limit applies to each recv call, not to the whole read, and it stays set on the socket
    // afterwards.
    timeval timeout{2, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    size_t got = 0;
    // TCP is a byte stream, so one message can arrive in several pieces and a single recv may
    // return fewer bytes than asked for.
    while (got < count) {
        const ssize_t n = recv(socket, out + got, count - got, 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The copy through memcpy allows any offset, aligned or not. The signed result lets a test compare
// a value such as -1 directly.
int32_t BigEndianAt(const uint8_t* bytes, size_t offset) {
    uint32_t word;
    std::memcpy(&word, bytes + offset, 4);
    return static_cast<int32_t>(ntohl(word));
}

// Writes in place without a bounds check, so offset + 4 must lie within the record.
void PutBig32(std::vector<uint8_t>& record, size_t offset, uint32_t value) {
    const uint32_t word = htonl(value);
    std::memcpy(record.data() + offset, &word, 4);
}

void PutBig16(std::vector<uint8_t>& record, size_t offset, uint16_t value) {
    const uint16_t half = htons(value);
    std::memcpy(record.data() + offset, &half, 2);
}

/// A record as the service sends it: big-endian header, then the body.
std::vector<uint8_t> Record(int32_t kind, size_t size) {
    // Bytes not written here stay zero, including the word at offset 4. The size must be at least
    // 12 for the kind at offset 8 to fit.
    std::vector<uint8_t> record(size, 0);
    PutBig32(record, 0, kNetLinkMagic);
    PutBig32(record, 8, static_cast<uint32_t>(kind));
    return record;
}

// Gives each test a link that is already connected, with the test holding the service's end of the
// TCP stream in service_ and the link's announced datagram port in udpPort_.
class NetLinkTest : public testing::Test {
protected:
    void SetUp() override {
        listener_ = Listen(&servicePort_);
        ASSERT_GE(listener_, 0);
        const std::string port = std::to_string(servicePort_);
        // Connecting before accept works on one thread because the kernel completes the handshake
        // from the listen queue.
        ASSERT_EQ(NetLink_Connect("127.0.0.1", port.c_str()), 0);
        service_ = accept(listener_, nullptr, nullptr);
        ASSERT_GE(service_, 0);
        // The announcement is 12 bytes: command number, payload size 4, then the port as one
        // 32-bit value. Reading it here leaves the stream at the first command the test itself
        // sends.
        uint8_t hello[12];
        ASSERT_TRUE(ReadExactly(service_, hello, sizeof hello));
        EXPECT_EQ(BigEndianAt(hello, 0), 0) << "command 0 announces the UDP port";
        EXPECT_EQ(BigEndianAt(hello, 4), 4);
        udpPort_ = static_cast<uint16_t>(BigEndianAt(hello, 8));
        EXPECT_NE(udpPort_, 0);
    }
    void TearDown() override {
        // Runs even if the test has already disconnected, since a second disconnect does nothing
        // and returns 0. The descriptor checks below cover a SetUp that stopped at a failed
        // assertion.
        NetLink_Disconnect();
        if (service_ >= 0) close(service_);
        if (listener_ >= 0) close(listener_);
    }
    /// Sends a datagram to the link from `from` (a loopback address) and `fromPort` (the
    /// service's port number unless given; 0 is any).
    void SendDatagram(const std::vector<uint8_t>& bytes, const char* from = "127.0.0.1", int fromPort = -1) {
        const int sender = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in source = {};
        source.sin_family = AF_INET;
        // The default binds the same number that the TCP listener holds, which is possible because
        // TCP and UDP ports are separate spaces. Port 0 lets the kernel choose a free one.
        source.sin_port = htons(static_cast<uint16_t>(fromPort < 0 ? servicePort_ : fromPort));
        inet_pton(AF_INET, from, &source.sin_addr);
        // The bind must come before sendto, or the kernel would pick the source port and the link
        // would see a different peer. A failed assertion leaves only this helper, not the calling
        // test.
        ASSERT_EQ(bind(sender, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
        sockaddr_in target = {};
        target.sin_family = AF_INET;
        target.sin_port = htons(udpPort_);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(sendto(sender, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target),
                         sizeof target),
                  static_cast<ssize_t>(bytes.size()));
        // Closing straight away frees the port, so the next call can bind the same source again.
        close(sender);
    }
    /// Waits (two seconds at most) until the receiver has judged `count` datagrams.
    static NetLinkDrops WaitForDatagrams(uint32_t count) {
        NetLinkDrops drops = {};
        // 200 rounds of 10 ms make the two seconds. On a time-out the last reading is returned, so
        // the caller's own expectations fail instead of the test hanging.
        for (int i = 0; i < 200; ++i) {
            drops = NetLink_GetDrops();
            // A datagram counts as judged whether it was dropped or kept. The counters are running
            // totals, so a test passes the number sent since it began (7, then 9, then 10), not
            // the size of the last batch.
            const uint32_t judged = drops.foreignPeer + drops.truncated + drops.oversized +
                                    drops.wrongByteOrder + drops.unknownKind + drops.kept;
            if (judged >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return drops;
    }

    int listener_ = -1;
    int service_ = -1;
    uint16_t servicePort_ = 0;
    uint16_t udpPort_ = 0;
};

TEST_F(NetLinkTest, CommandsGoOutBigEndianOnlyWhileTheirConditionsHold) {
    // The float travels as its bit pattern in an integer slot, so all four values go out as 32-bit
    // words.
    const int32_t pose[4] = {2, static_cast<int32_t>(NetLink_FloatToNet(1.5f)), 0, -1};
    ASSERT_EQ(NetLink_SendCommand(32, pose, 4), 0);
    uint8_t message[24];
    ASSERT_TRUE(ReadExactly(service_, message, sizeof message));
    EXPECT_EQ(BigEndianAt(message, 0), 32);
    // The size word counts the payload only: 4 values of 4 bytes are 16, and with the 8-byte
    // header the message is 24. The last value therefore starts at 8 + 3 * 4 = 20.
    EXPECT_EQ(BigEndianAt(message, 4), 16);
    EXPECT_EQ(BigEndianAt(message, 8), 2);
    EXPECT_EQ(BigEndianAt(message, 20), -1);
    EXPECT_EQ(NetLink_SendCommand(32, pose, 2), -1) << "the command's value count";
    EXPECT_EQ(NetLink_SendCommand(99, nullptr, 0), -1) << "an unknown command";
    ASSERT_EQ(NetLink_SendCommand(38, nullptr, 0), 0);
    // Reading command 38 next also shows that the two refused calls above put nothing on the
    // stream.
    ASSERT_TRUE(ReadExactly(service_, message, 8));
    EXPECT_EQ(BigEndianAt(message, 0), 38);
    EXPECT_EQ(BigEndianAt(message, 4), 0);
    // Stopping the receiver leaves the TCP connection open: command 38 is now refused while
    // command 35 still goes out.
    NetLink_StopReceiver();
    EXPECT_EQ(NetLink_SendCommand(38, nullptr, 0), -1) << "needs the receiver";
    ASSERT_EQ(NetLink_SendValue(35, 7), 0);
    ASSERT_TRUE(ReadExactly(service_, message, 12));
    EXPECT_EQ(BigEndianAt(message, 0), 35) << "command 38 sent nothing";
    NetLink_Disconnect();
    EXPECT_EQ(NetLink_SendValue(35, 7), -1);
    EXPECT_EQ(NetLink_Disconnect(), 0) << "again: nothing to do";
}

TEST_F(NetLinkTest, OnlyWholeRecordsFromTheServiceAreKept) {
    uint8_t copy[kNetLinkPadRecordSize];
    EXPECT_FALSE(NetLink_CopyPadRecord(copy)) << "nothing has arrived";

    std::vector<uint8_t> pad = Record(kNetLinkPadKind, kNetLinkPadRecordSize);
    // The status entries are 16 bytes apart and the blocks from offset 104 are 176 apart, so
    // controller 2 is found at 40 + 32 and 104 + 352.
    PutBig32(pad, 40, 1);      // controller 0 tracked: its entries are converted
    PutBig32(pad, 40 + 32, 0); // controller 2 not: they stay in network order
    PutBig32(pad, 104, 0x01020304);
    PutBig32(pad, 104 + 352, 0x01020304);
    PutBig32(pad, 1048, 1);
    PutBig16(pad, 1080 + 4, 0x0011); // buttons A: bits 0 and 4 (options, D-pad up)
    PutBig16(pad, 1092, 255);        // left x full right
    PutBig32(pad, 2080, 0xAABBCCDD);
    // The eight bytes must be reversed as one value. Swapping each 32-bit half on its own would
    // give 0x0506070801020304 on a little-endian host.
    PutBig32(pad, 48, 0x01020304); // controller 0's 64-bit value, high half first
    PutBig32(pad, 52, 0x05060708);

    std::vector<uint8_t> littleEndian = pad;
    // Copying the constant without htonl leaves it in host order, which on a little-endian host is
    // the reverse of what the link expects.
    const uint32_t wrongOrder = kNetLinkMagic;
    std::memcpy(littleEndian.data(), &wrongOrder, 4);
    std::vector<uint8_t> oversized = pad;
    oversized.push_back(0);
    std::vector<uint8_t> truncated(pad.begin(), pad.begin() + 1000);
    // Apart from the cleared word at 1048 this is a well-formed pad record, so only the check of
    // the sender can reject it.
    std::vector<uint8_t> stray = pad;
    PutBig32(stray, 1048, 0);

    SendDatagram(Record(3, kNetLinkPadRecordSize));
    SendDatagram(truncated);
    SendDatagram(oversized);
    SendDatagram(littleEndian);
    // Three bytes cannot hold even the magic word. They count as truncated, which together with
    // the 1000-byte record makes 2.
    SendDatagram({1, 2, 3});
    // The first stray has the right port but another address, the second the right address but
    // another port, so each half of the peer check is exercised alone.
    SendDatagram(stray, "127.0.0.2");
    SendDatagram(stray, "127.0.0.1", 0);
    // All seven verdicts are awaited before a good record is sent, so the zero for kept below
    // covers every bad datagram.
    const NetLinkDrops dropped = WaitForDatagrams(7);
    EXPECT_EQ(dropped.unknownKind, 1u);
    EXPECT_EQ(dropped.truncated, 2u);
    EXPECT_EQ(dropped.oversized, 1u);
    EXPECT_EQ(dropped.wrongByteOrder, 1u);
    EXPECT_EQ(dropped.foreignPeer, 2u)
        << "neither another host nor another program on the service's host can steer the pad";
    EXPECT_EQ(dropped.kept, 0u);
    EXPECT_FALSE(NetLink_CopyPadRecord(copy));

    SendDatagram(pad);
    SendDatagram(Record(kNetLinkLargeKind, kNetLinkLargeRecordSize));
    // The total is the seven drops plus these two, one of each accepted kind.
    EXPECT_EQ(WaitForDatagrams(9).kept, 2u);
    ASSERT_TRUE(NetLink_CopyPadRecord(copy));
    int32_t word;
    std::memcpy(&word, copy + 104, 4);
    EXPECT_EQ(word, 0x01020304) << "tracked: host order";
    std::memcpy(&word, copy + 104 + 352, 4);
    EXPECT_EQ(static_cast<uint32_t>(word), htonl(0x01020304)) << "status 0: network order";
    std::memcpy(&word, copy + 2080, 4);
    EXPECT_EQ(static_cast<uint32_t>(word), 0xAABBCCDDu);
    uint64_t wide;
    std::memcpy(&wide, copy + 48, 8);
    EXPECT_EQ(wide, 0x0102030405060708ull);
    // Static storage keeps the large record off the stack.
    static uint8_t large[kNetLinkLargeRecordSize];
    EXPECT_TRUE(NetLink_CopyLargeRecord(large));

    PadSample sample = {};
    // Reads the copy that the link has already put into host order, so the 0x0011 written in
    // network order arrives as bits 0 and 4.
    EXPECT_EQ(SwaymoPad_ReadRecord(copy, &sample), kPadConnected);
    EXPECT_EQ(sample.buttons, kPadBitOptions | kPadBitDpadUp);
    EXPECT_FLOAT_EQ(sample.leftX, 1.0f);
    // The right stick was left at zero in the record, and 0 maps to -1 just as 255 maps to 1.
    EXPECT_FLOAT_EQ(sample.rightX, -1.0f);

    SendDatagram(Record(3, 64));
    WaitForDatagrams(10);
    uint8_t again[kNetLinkPadRecordSize];
    ASSERT_TRUE(NetLink_CopyPadRecord(again));
    EXPECT_EQ(std::memcmp(again, copy, sizeof again), 0) << "a dropped datagram leaves the record";
}

TEST(NetLinkConnect, AServiceThatNeverAcceptsIsGivenUpAfterTheTimeOut) {
    // A listener whose queue is full drops every further handshake, as a hung service does.
    sockaddr_in address;
    const int listener = testsupport::LoopbackSocket(0, &address);
    ASSERT_GE(listener, 0);
    // The filler sockets are non-blocking so that connect returns at once even when its handshake
    // cannot finish.
    int fillers[2];
    for (int& filler : fillers) {
        filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Gives the fillers' handshakes time to occupy the queue before the timed attempt starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string port = std::to_string(ntohs(address.sin_port));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(NetLink_Connect("127.0.0.1", port.c_str(), 300), ETIMEDOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound sits 50 ms under the 300 ms limit as timer tolerance. The upper bound shows
    // that the limit given is what ends the wait.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(2));
    EXPECT_FALSE(NetLink_IsConnected());
    for (int filler : fillers) close(filler);
    // With the listener closed, the same port number has nobody behind it, which the refused
    // attempt below relies on.
    close(listener);

    // A port nobody listens on is refused at once.
    EXPECT_EQ(NetLink_Connect("127.0.0.1", port.c_str(), 300), ECONNREFUSED);
    EXPECT_FALSE(NetLink_IsConnected());
}

TEST(NetLinkConnect, ServiceSettingsThatNeedCuttingOrNameNoPortAreRefused) {
    const std::string host99(99, 'h');
    const std::string host100(100, 'h');
    struct Case {
        std::string setting;
        const char* problem; // null: accepted
        const char* host;
        const char* port;
    };
    // The last colon separates host from port, so "::1:65535" gives host "::1". Without a colon
    // the setting is a port on 127.0.0.1. A port may have five digits, leading zeros included:
    // "00080" is kept as written, while "000080" is refused although its value is 80.
    const Case cases[] = {
        {"7340", nullptr, "127.0.0.1", "7340"},
        {"localhost:1", nullptr, "localhost", "1"},
        {"::1:65535", nullptr, "::1", "65535"},
        {"00080", nullptr, "127.0.0.1", "00080"},
        {host99 + ":80", nullptr, host99.c_str(), "80"},
        {host100 + ":80", "names a host longer than 99 characters", "", ""},
        {"99999999", "names no port from 1 to 65535", "", ""}, // would wrap to 34463 if cut
        {"000080", "names no port from 1 to 65535", "", ""},
        {"65536", "names no port from 1 to 65535", "", ""},
        {"0", "names no port from 1 to 65535", "", ""},
        {"-1", "names no port from 1 to 65535", "", ""},
        {"+80", "names no port from 1 to 65535", "", ""},
        {"80x", "names no port from 1 to 65535", "", ""},
        {"localhost:", "names no port from 1 to 65535", "", ""},
        {":7340", "names no host", "", ""},
        {"", "names no service", "", ""},
    };
    for (const Case& c : cases) {
        // Each buffer has one byte more than the longest accepted text, for the terminator.
        char host[kNetLinkHostMax + 1];
        char port[kNetLinkPortMax + 1];
        const char* problem = NetLink_ParseService(c.setting.c_str(), host, port);
        // EXPECT_STREQ treats null as equal only to null, so an accepted setting must return no
        // message at all.
        EXPECT_STREQ(problem, c.problem) << c.setting;
        if (c.problem != nullptr) continue;
        EXPECT_STREQ(host, c.host) << c.setting;
        EXPECT_STREQ(port, c.port) << c.setting;
    }

    // The link itself cuts nothing either.
    EXPECT_EQ(NetLink_Connect("127.0.0.1", "99999999", 300), EINVAL);
    EXPECT_EQ(NetLink_Connect("127.0.0.1", "0", 300), EINVAL);
    EXPECT_EQ(NetLink_Connect(host100.c_str(), "80", 300), EINVAL);
    EXPECT_FALSE(NetLink_IsConnected());
}

TEST(SwaymoPad, BeforeAnyRecordItReportsNothingAndAStatusOfZeroIsTrackedWithItsPose) {
    SwaymoPad pad;
    EXPECT_FALSE(pad.Update()) << "the link is not connected";
    PadSample sample = {};
    // Update failed, so ReadState works on the pad's initial bytes of 0xFF, in which every flag
    // bit is set.
    EXPECT_EQ(pad.ReadState(&sample, 0), kPadConnected) << "0xFF bytes: pad data present";
    EXPECT_EQ(sample.trackingValid, 1) << "bit 4 of 0xFF";
    EXPECT_TRUE(pad.IsConnected(0));
    EXPECT_FALSE(pad.IsConnected(1));

    std::vector<uint8_t> record(kNetLinkPadRecordSize, 0);
    // An identity rotation, written in host order because SwaymoPad_ReadRecord expects a record
    // that has already been converted.
    const float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memcpy(record.data() + 152, orientation, sizeof orientation);
    sample = {};
    // Connection and tracking are separate answers: this zeroed record has no pad data, yet its
    // status of 0 still yields a valid pose.
    EXPECT_EQ(SwaymoPad_ReadRecord(record.data(), &sample), kPadDisconnected) << "no pad data";
    EXPECT_EQ(sample.trackingValid, 1);
    EXPECT_EQ(sample.orientation[3], 1.0f) << "never a zero quaternion as a valid pose";
}

} // namespace
