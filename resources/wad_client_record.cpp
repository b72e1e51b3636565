/*
 * Decodes a little-endian record into a view whose pointers lead back into the payload. The parser
 * fills a local view, proves that tables and default data fit, then tests the offsets through the
 * view's own accessors. The caller's view is written only on success.
 */
#include "resources/wad_client_record.h"

#include "core/system/byte_order.h"

#include <cstring>

namespace {

bool RefuseRecord(const char** reason, const char* text) {
    if (reason != nullptr) *reason = text;
    return false;
}

} // namespace

// An index past the count gives 0, which is also a possible offset, so compare with the count to
// tell them apart.
uint32_t WadClientRecordView::Fixup(uint32_t i) const {
    return i < fixupCount ? LoadLe32(fixups + 4 * i) : 0;
}

uint32_t WadClientRecordView::Link(uint32_t i) const {
    return i < linkCount ? LoadLe32(links + 4 * i) : 0;
}

const char* WadClientRecordView::LinkText(uint32_t i) const {
    if (i >= linkCount) return nullptr;
    // Two hops: with link 8 and the value 32 stored at defaults + 8, the text starts at defaults +
    // 32. Parsing has already proved that this four-byte read fits.
    const uint32_t textOffset = LoadLe32(defaults + Link(i));
    if (textOffset >= defaultLength) return nullptr;
    const void* end = std::memchr(defaults + textOffset, '\0', defaultLength - textOffset);
    return end != nullptr ? reinterpret_cast<const char*>(defaults + textOffset) : nullptr;
}

bool WadClientRecord_Parse(const void* payload, uint32_t length, uint32_t typeCount,
                           WadClientRecordView* view, const char** reason) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    // Head and block header make 108 bytes, which covers the fixed-offset reads below.
    if (bytes == nullptr || length < kWadClientRecordHead + kWadClientRecordBlockHeader)
        return RefuseRecord(reason, "client record shorter than its head");
    WadClientRecordView v{};
    v.identity = LoadLe32(bytes);
    v.auxIndex = LoadLe16(bytes + 16);
    v.animChannelFirst = LoadLe16(bytes + 18);
    v.animChannelCount = LoadLe16(bytes + 20);
    std::memcpy(v.transform, bytes + 24, sizeof v.transform);
    const uint8_t* block = bytes + kWadClientRecordHead;
    v.typeIndex = LoadLe32(block);
    v.defaultLength = LoadLe32(block + 4);
    v.dataSize = LoadLe32(block + 8);
    v.dataAlign = LoadLe32(block + 12);
    v.fixupCount = LoadLe16(block + 16);
    v.linkCount = LoadLe16(block + 18);
    if (v.typeIndex >= typeCount) return RefuseRecord(reason, "client record type outside the schema");
    // 0 to 4 become 4, 8 passes, and 6 is refused by the next test.
    if (v.dataAlign < 5) v.dataAlign = 4;
    if ((v.dataAlign & (v.dataAlign - 1)) != 0 || v.dataAlign > kWadClientRecordMaxAlign)
        return RefuseRecord(reason, "client record alignment is not a power of two up to 4096");
    // Summed in 64 bits so a huge default length cannot wrap. Two fixups and three links give 108
    // + 20 = 128.
    const uint64_t tables = uint64_t(kWadClientRecordHead) + kWadClientRecordBlockHeader +
                            4ull * (uint64_t(v.fixupCount) + v.linkCount);
    if (tables + v.defaultLength > length) return RefuseRecord(reason, "client record runs past the payload");
    v.fixups = block + kWadClientRecordBlockHeader;
    v.links = v.fixups + 4ull * v.fixupCount;
    v.defaults = v.links + 4ull * v.linkCount;
    // In 32 bits an offset of 0xFFFFFFFC plus 8 would wrap to 4 and pass.
    for (uint32_t i = 0; i < v.fixupCount; ++i)
        if (uint64_t(v.Fixup(i)) + 8 > v.defaultLength)
            return RefuseRecord(reason, "client record fixup outside its data");
    for (uint32_t i = 0; i < v.linkCount; ++i)
        if (uint64_t(v.Link(i)) + 4 > v.defaultLength)
            return RefuseRecord(reason, "client record link outside its data");
    v.defaultsCoverData = v.dataSize <= v.defaultLength;
    *view = v;
    return true;
}
