// Datagrams from the network: judged as the link's receiver judges them; then the same bytes as
// the body of a whole pad record, converted and read by the motion-controller pad.
#include "platform/input/swaymo_pad.h"
#include "platform/netlink/net_link.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kNetLinkMaxDatagram + 1) return 0;
    // Exactly the datagram's bytes, so a read past them is caught.
    std::vector<uint8_t> datagram(data, data + size);
    static uint8_t padRecord[kNetLinkPadRecordSize];
    static uint8_t largeRecord[kNetLinkLargeRecordSize];
    NetLinkDrops drops = {};
    if (NetLink_JudgeDatagram(datagram.data(), size, padRecord, largeRecord, &drops) == kNetLinkPadKind) {
        PadSample sample = {};
        SwaymoPad_ReadRecord(padRecord, &sample);
    }
    std::vector<uint8_t> whole(kNetLinkPadRecordSize, 0);
    std::memcpy(whole.data(), data, size < whole.size() ? size : whole.size());
    const uint8_t header[12] = {0xFF, 0x00, 0x00, 0xDD, 0, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(whole.data(), header, sizeof header);
    if (NetLink_JudgeDatagram(whole.data(), whole.size(), padRecord, largeRecord, &drops) ==
        kNetLinkPadKind) {
        PadSample sample = {};
        SwaymoPad_ReadRecord(padRecord, &sample);
    }
    return 0;
}
