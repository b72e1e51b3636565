/*
 * Checks bank and streamed-media blocks and decodes them where they lie, without copying samples,
 * names or labels. BankView::Open walks every entry once and sets its members only when all checks
 * pass; Entry and Marker then read by index with no checks of their own. They may be called only
 * after a successful Open and with an index below the matching count. The pointers handed out lead
 * into the caller's block, which has to outlive the view and everything decoded from it.
 */
#include "shim/soundkit/bank_format.h"

#include "shim/soundkit/soundkit.h"

#include <cstring>

namespace soundkit {
namespace {

// Copies the bytes instead of casting the pointer, so a field may sit at any address. The value is
// taken in the host's byte order, which must be little-endian to match the format.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float ReadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

bool Terminated(const uint8_t* p, size_t n) {
    return std::memchr(p, 0, n) != nullptr;
}

bool Fail(const char** error, const char* why) {
    if (error != nullptr) *error = why;
    return false;
}

} // namespace

bool BankView::Open(const void* block, size_t size, const char** error) {
    *this = BankView{};
    if (block == nullptr || size < kBankHeaderBytes) return Fail(error, "shorter than the bank header");
    const auto* p = static_cast<const uint8_t*>(block);
    if (std::memcmp(p, "SKBK", 4) != 0) return Fail(error, "not a bank");
    if (p[4] != 1 || p[5] != 0) return Fail(error, "unknown bank version");
    // Counts and offsets are widened to 64 bits so that sums and products cannot wrap past a
    // check. A count of 0x0AAAAAAB times 96 would come to just 32 in 32 bits and seem to fit.
    const uint64_t bytes = ReadU32(p + 8);
    if (bytes < kBankHeaderBytes || bytes > size) return Fail(error, "bank size outside the block");
    const uint64_t count = ReadU32(p + 16);
    const uint64_t dataOffset = ReadU32(p + 20);
    const uint64_t dataBytes = ReadU32(p + 24);
    if (kBankHeaderBytes + count * kBankEntryBytes > dataOffset)
        return Fail(error, "entries overlap the data");
    if (dataOffset + dataBytes > bytes) return Fail(error, "data outside the bank");
    const uint8_t* data = p + dataOffset;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + kBankHeaderBytes + size_t{i} * kBankEntryBytes;
        if (!Terminated(e, kBankNameBytes)) return Fail(error, "entry name not terminated");
        const uint32_t kind = ReadU32(e + 64);
        if (kind < 1 || kind > 5) return Fail(error, "unknown entry kind");
        // The source, flag and marker fields have a meaning for events alone. Entry stops at the
        // same point, so for other kinds these unchecked fields are not used.
        if (static_cast<BankEntryKind>(kind) != BankEntryKind::kEvent) continue;
        // One word holds two u16 fields: the source kind below and the event flags above.
        // 0x00010001 is an in-bank source that loops.
        const uint32_t source = ReadU32(e + 76) & 0xFFFF;
        if (source > 3) return Fail(error, "unknown source kind");
        if ((ReadU32(e + 76) >> 16 & ~kEventLoops) != 0) return Fail(error, "unknown event flags");
        if (source == 1) {
            const uint64_t offset = ReadU32(e + 80);
            const uint64_t samples = ReadU32(e + 84);
            // Evenness is counted from the start of the block. It holds for the address too when
            // the block itself is aligned, which LoadBank ensures by asking for 16 bytes.
            if ((dataOffset + offset) % 2 != 0) return Fail(error, "samples not 2-byte aligned");
            if (offset + samples * 2 > dataBytes) return Fail(error, "samples outside the data");
        }
        const uint64_t markerOffset = ReadU32(e + 88);
        const uint64_t markerCount = ReadU32(e + 92);
        if (markerOffset + markerCount * kBankMarkerBytes > dataBytes)
            return Fail(error, "markers outside the data");
        for (uint64_t m = 0; m < markerCount; ++m)
            if (!Terminated(data + markerOffset + m * kBankMarkerBytes + 8, kBankNameBytes))
                return Fail(error, "marker label not terminated");
    }
    base_ = p;
    data_ = data;
    dataBytes_ = static_cast<uint32_t>(dataBytes);
    bankId_ = ReadU32(p + 12);
    count_ = static_cast<uint32_t>(count);
    return true;
}

BankEntry BankView::Entry(uint32_t index) const {
    const uint8_t* e = base_ + kBankHeaderBytes + size_t{index} * kBankEntryBytes;
    BankEntry out{};
    out.name = reinterpret_cast<const char*>(e);
    out.id = GetIDFromString(out.name);
    out.kind = static_cast<BankEntryKind>(ReadU32(e + 64));
    out.a = ReadF32(e + 68);
    out.b = ReadU32(e + 72);
    if (out.kind != BankEntryKind::kEvent) return out;
    const uint32_t sourceWord = ReadU32(e + 76);
    out.sourceKind = static_cast<SourceKind>(sourceWord & 0xFFFF);
    out.loops = (sourceWord >> 16 & kEventLoops) != 0;
    out.source = ReadU32(e + 80);
    // For a streamed source, `source` is a file id and not an offset, so pcm stays null and
    // samples 0 until the file itself is opened with MediaView.
    if (out.sourceKind == SourceKind::kInBank) {
        out.samples = ReadU32(e + 84);
        out.pcm = reinterpret_cast<const int16_t*>(data_ + out.source);
    }
    out.markers = data_ + ReadU32(e + 88);
    out.markerCount = ReadU32(e + 92);
    return out;
}

BankMarker BankEntry::Marker(uint32_t index) const {
    const uint8_t* m = markers + size_t{index} * kBankMarkerBytes;
    return {ReadU32(m), reinterpret_cast<const char*>(m + 8)};
}

// Clears the view first, so a refused block leaves no samples behind. Bytes after the samples are
// allowed: 480 samples need 16 + 960 = 976 bytes, and a larger block passes as well.
bool MediaView::Open(const void* block, size_t size) {
    pcm = nullptr;
    samples = 0;
    if (block == nullptr || size < kMediaHeaderBytes) return false;
    const auto* p = static_cast<const uint8_t*>(block);
    if (std::memcmp(p, "SKWM", 4) != 0 || ReadU32(p + 4) != kSampleRate) return false;
    if (p[8] != 1 || p[9] != 0 || p[10] != 16 || p[11] != 0) return false;
    const uint64_t count = ReadU32(p + 12);
    if (kMediaHeaderBytes + count * 2 > size) return false;
    pcm = reinterpret_cast<const int16_t*>(p + kMediaHeaderBytes);
    samples = static_cast<uint32_t>(count);
    return true;
}

} // namespace soundkit
