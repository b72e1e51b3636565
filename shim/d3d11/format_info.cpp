/*
 * Describes each DXGI format by element size, block size, flags, family and bit-level channels,
 * and converts single elements to and from floats, raw integers, depth and stencil. The table is
 * built once, on first use, and is read-only afterwards. EncodeColor and DecodeColor try
 * hand-written cases first and fall back to a loop over the entry's channels, which pairs
 * WriteBits with EncodeNumber and ReadBits with DecodeNumber. Both routes must agree for a format,
 * so a change of rounding or layout in one needs the same change in the other.
 */
#include "shim/d3d11/format_info.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3d11 {
namespace {

using namespace dxgi;
using NT = NumberType;

// Format numbers 0 to 99 have an entry; GetFormatInfo answers larger ones with an empty
// description.
constexpr int kFormatCount = 100;

struct Table {
    FormatInfo entries[kFormatCount] = {};
};

constexpr uint16_t kColor = kFormatSupported | kFormatRenderTarget;

// Channels laid out one after the other from bit 0 in the given component order.
FormatInfo Packed(uint8_t bytes, uint16_t flags, NT type, const uint8_t* components, const uint8_t* bits,
                  int count) {
    FormatInfo info{};
    info.bytes = bytes;
    info.blockSize = 1;
    info.flags = flags;
    uint8_t offset = 0;
    for (int i = 0; i < count; ++i) {
        // Component 0xFF marks padding: it gets no channel, but the offset still moves past its
        // bits so that later channels land in the right place.
        if (components[i] != 0xFF)
            info.channels[info.channelCount++] = {components[i], offset, bits[i], type};
        offset = static_cast<uint8_t>(offset + bits[i]);
    }
    return info;
}

// Builds count channels of equal width. Three channels of 32 bits give 3 * 32 / 8 = 12 bytes;
// Packed reads only the first count entries of the two four-entry arrays.
FormatInfo Uniform(int count, uint8_t bits, NT type, uint16_t flags) {
    static const uint8_t kRgba[] = {0, 1, 2, 3};
    const uint8_t widths[] = {bits, bits, bits, bits};
    return Packed(static_cast<uint8_t>(count * bits / 8), flags, type, kRgba, widths, count);
}

// Here bytes is the size of one 4 x 4 block, not of a pixel. There are no channels, so the colour
// conversions below return false for these formats.
FormatInfo Block(uint8_t bytes) {
    FormatInfo info{};
    info.bytes = bytes;
    info.blockSize = 4;
    info.flags = kFormatSupported | kFormatBlock;
    return info;
}

// A typeless format: the size of its family, no channels to convert.
FormatInfo Typeless(uint8_t bytes) {
    FormatInfo info{};
    info.bytes = bytes;
    info.blockSize = 1;
    info.flags = kFormatSupported | kFormatTypeless;
    return info;
}

// Both ends of the range are included.
void SetFamily(Table& table, int first, int last, DXGI_FORMAT family) {
    for (int i = first; i <= last; ++i) table.entries[i].family = family;
}

// Indices are the DXGI_FORMAT values themselves. Entries are assigned whole, which also overwrites
// their family, so the families are filled in only after the last assignment.
Table BuildTable() {
    Table t;
    auto& e = t.entries;
    // Four-channel 32-bit, three-channel 32-bit, four-channel 16-bit, two-channel 32-bit.
    e[1] = Typeless(16);
    e[2] = Uniform(4, 32, NT::kFloat, kColor);
    e[3] = Uniform(4, 32, NT::kUint, kColor);
    e[4] = Uniform(4, 32, NT::kSint, kColor);
    e[5] = Typeless(12);
    // The three-channel formats are readable but lack the render target flag, unlike their two-
    // and four-channel neighbours.
    e[6] = Uniform(3, 32, NT::kFloat, kFormatSupported);
    e[7] = Uniform(3, 32, NT::kUint, kFormatSupported);
    e[8] = Uniform(3, 32, NT::kSint, kFormatSupported);
    e[9] = Typeless(8);
    e[10] = Uniform(4, 16, NT::kFloat, kColor);
    e[11] = Uniform(4, 16, NT::kUnorm, kColor);
    e[12] = Uniform(4, 16, NT::kUint, kColor);
    e[13] = Uniform(4, 16, NT::kSnorm, kColor);
    e[14] = Uniform(4, 16, NT::kSint, kColor);
    e[15] = Typeless(8);
    e[16] = Uniform(2, 32, NT::kFloat, kColor);
    e[17] = Uniform(2, 32, NT::kUint, kColor);
    e[18] = Uniform(2, 32, NT::kSint, kColor);
    // 32-bit depth with 8-bit stencil in a 64-bit element.
    e[19] = Typeless(8);
    {
        const uint8_t comps[] = {kComponentDepth, kComponentStencil};
        const uint8_t bits[] = {32, 8};
        // The two channels cover 40 bits, while the element takes 8 bytes; the remaining 24 bits
        // belong to no channel.
        e[20] = Packed(8, kFormatSupported | kFormatDepth | kFormatStencil, NT::kFloat, comps, bits, 2);
        // Packed gives its channels a single type, so the stencil has to be turned into an integer
        // afterwards.
        e[20].channels[1].type = NT::kUint;
        const uint8_t red[] = {0};
        const uint8_t red32[] = {32};
        // Read-only views of the same element: entry 21 shows the depth bits as red, and entry 22
        // shows the stencil at bit 32 as green.
        e[21] = Packed(8, kFormatSupported, NT::kFloat, red, red32, 1);
        e[22] = {8, 1, DXGI_FORMAT_UNKNOWN, kFormatSupported, 1, {{1, 32, 8, NT::kUint}}};
    }
    // Packed 10-10-10-2 and 11-11-10.
    {
        const uint8_t comps[] = {0, 1, 2, 3};
        const uint8_t bits[] = {10, 10, 10, 2};
        e[23] = Typeless(4);
        e[24] = Packed(4, kColor, NT::kUnorm, comps, bits, 4);
        e[25] = Packed(4, kColor, NT::kUint, comps, bits, 4);
        const uint8_t smallBits[] = {11, 11, 10};
        // Only three of the four components are used, at offsets 0, 11 and 22. With no alpha
        // channel, decoding yields alpha 1.
        e[26] = Packed(4, kColor, NT::kFloat, comps, smallBits, 3);
    }
    e[27] = Typeless(4);
    e[28] = Uniform(4, 8, NT::kUnorm, kColor);
    e[29] = Uniform(4, 8, NT::kSrgb, kColor);
    e[30] = Uniform(4, 8, NT::kUint, kColor);
    e[31] = Uniform(4, 8, NT::kSnorm, kColor);
    e[32] = Uniform(4, 8, NT::kSint, kColor);
    e[33] = Typeless(4);
    e[34] = Uniform(2, 16, NT::kFloat, kColor);
    e[35] = Uniform(2, 16, NT::kUnorm, kColor);
    e[36] = Uniform(2, 16, NT::kUint, kColor);
    e[37] = Uniform(2, 16, NT::kSnorm, kColor);
    e[38] = Uniform(2, 16, NT::kSint, kColor);
    e[39] = Typeless(4);
    e[40] = {4,
             1,
             DXGI_FORMAT_UNKNOWN,
             kFormatSupported | kFormatDepth,
             1,
             {{kComponentDepth, 0, 32, NT::kFloat}}};
    e[41] = Uniform(1, 32, NT::kFloat, kColor);
    e[42] = Uniform(1, 32, NT::kUint, kColor);
    e[43] = Uniform(1, 32, NT::kSint, kColor);
    // 24-bit depth with 8-bit stencil.
    e[44] = Typeless(4);
    e[45] = {4,
             1,
             DXGI_FORMAT_UNKNOWN,
             kFormatSupported | kFormatDepth | kFormatStencil,
             2,
             {{kComponentDepth, 0, 24, NT::kUnorm}, {kComponentStencil, 24, 8, NT::kUint}}};
    // Entries 46 and 47 view that element for reading: depth as red, stencil as green.
    e[46] = {4, 1, DXGI_FORMAT_UNKNOWN, kFormatSupported, 1, {{0, 0, 24, NT::kUnorm}}};
    e[47] = {4, 1, DXGI_FORMAT_UNKNOWN, kFormatSupported, 1, {{1, 24, 8, NT::kUint}}};
    e[48] = Typeless(2);
    e[49] = Uniform(2, 8, NT::kUnorm, kColor);
    e[50] = Uniform(2, 8, NT::kUint, kColor);
    e[51] = Uniform(2, 8, NT::kSnorm, kColor);
    e[52] = Uniform(2, 8, NT::kSint, kColor);
    e[53] = Typeless(2);
    e[54] = Uniform(1, 16, NT::kFloat, kColor);
    e[55] = {2,
             1,
             DXGI_FORMAT_UNKNOWN,
             kFormatSupported | kFormatDepth,
             1,
             {{kComponentDepth, 0, 16, NT::kUnorm}}};
    e[56] = Uniform(1, 16, NT::kUnorm, kColor);
    e[57] = Uniform(1, 16, NT::kUint, kColor);
    e[58] = Uniform(1, 16, NT::kSnorm, kColor);
    e[59] = Uniform(1, 16, NT::kSint, kColor);
    e[60] = Typeless(1);
    e[61] = Uniform(1, 8, NT::kUnorm, kColor);
    e[62] = Uniform(1, 8, NT::kUint, kColor);
    e[63] = Uniform(1, 8, NT::kSnorm, kColor);
    e[64] = Uniform(1, 8, NT::kSint, kColor);
    // The single channel is component 3, so this format stores alpha and decodes red, green and
    // blue as 0.
    e[65] = {1, 1, DXGI_FORMAT_UNKNOWN, kColor, 1, {{3, 0, 8, NT::kUnorm}}};
    // Shared exponent: read by shaders (sampling.cpp decodes it), never rendered to. 66, 68 and 69
    // (1-bit, packed 4:2:2) are not offered.
    e[67] = {4, 1, DXGI_FORMAT_UNKNOWN, kFormatSupported, 0, {}};
    e[70] = Block(8);
    e[71] = Block(8);
    e[72] = Block(8);
    e[73] = Block(16);
    e[74] = Block(16);
    e[75] = Block(16);
    e[76] = Block(16);
    e[77] = Block(16);
    e[78] = Block(16);
    e[79] = Block(8);
    e[80] = Block(8);
    e[81] = Block(8);
    e[82] = Block(16);
    e[83] = Block(16);
    e[84] = Block(16);
    // Block sets the same flags for each format, so the typeless member of these families is
    // marked afterwards.
    for (int i : {70, 73, 76, 79, 82}) e[i].flags |= kFormatTypeless;
    {
        // Components are listed from the lowest bit up. In the 5-6-5 format blue is bits 0 to 4,
        // green 5 to 10 and red 11 to 15.
        const uint8_t bgr[] = {2, 1, 0};
        const uint8_t bits565[] = {5, 6, 5};
        e[85] = Packed(2, kColor, NT::kUnorm, bgr, bits565, 3);
        const uint8_t bgra[] = {2, 1, 0, 3};
        const uint8_t bits5551[] = {5, 5, 5, 1};
        e[86] = Packed(2, kColor, NT::kUnorm, bgra, bits5551, 4);
        const uint8_t eights[] = {8, 8, 8, 8};
        e[87] = Packed(4, kColor, NT::kUnorm, bgra, eights, 4);
        // The fourth byte is padding: encoding leaves it as it was, and decoding gives alpha 1.
        const uint8_t bgrx[] = {2, 1, 0, 0xFF};
        e[88] = Packed(4, kColor, NT::kUnorm, bgrx, eights, 4);
        e[90] = Typeless(4);
        e[91] = Packed(4, kColor, NT::kSrgb, bgra, eights, 4);
        e[92] = Typeless(4);
        e[93] = Packed(4, kColor, NT::kSrgb, bgrx, eights, 4);
    }
    // 89 (extended-range bias) is not offered.
    e[94] = Block(16);
    e[95] = Block(16);
    e[96] = Block(16);
    e[97] = Block(16);
    e[98] = Block(16);
    e[99] = Block(16);
    e[94].flags |= kFormatTypeless;
    e[97].flags |= kFormatTypeless;

    // Each format starts as its own family, and the ranges below then override this. Formats they
    // leave out, such as 26, 65 and 85, stay related only to themselves.
    for (int i = 0; i < kFormatCount; ++i) e[i].family = static_cast<DXGI_FORMAT>(i);
    SetFamily(t, 1, 4, DXGI_FORMAT_R32G32B32A32_TYPELESS);
    SetFamily(t, 5, 8, DXGI_FORMAT_R32G32B32_TYPELESS);
    SetFamily(t, 9, 14, DXGI_FORMAT_R16G16B16A16_TYPELESS);
    SetFamily(t, 15, 18, DXGI_FORMAT_R32G32_TYPELESS);
    SetFamily(t, 19, 22, DXGI_FORMAT_R32G8X24_TYPELESS);
    SetFamily(t, 23, 25, DXGI_FORMAT_R10G10B10A2_TYPELESS);
    SetFamily(t, 27, 32, DXGI_FORMAT_R8G8B8A8_TYPELESS);
    SetFamily(t, 33, 38, DXGI_FORMAT_R16G16_TYPELESS);
    SetFamily(t, 39, 43, DXGI_FORMAT_R32_TYPELESS);
    SetFamily(t, 44, 47, DXGI_FORMAT_R24G8_TYPELESS);
    SetFamily(t, 48, 52, DXGI_FORMAT_R8G8_TYPELESS);
    SetFamily(t, 53, 59, DXGI_FORMAT_R16_TYPELESS);
    SetFamily(t, 60, 64, DXGI_FORMAT_R8_TYPELESS);
    SetFamily(t, 70, 72, DXGI_FORMAT_BC1_TYPELESS);
    SetFamily(t, 73, 75, DXGI_FORMAT_BC2_TYPELESS);
    SetFamily(t, 76, 78, DXGI_FORMAT_BC3_TYPELESS);
    SetFamily(t, 79, 81, DXGI_FORMAT_BC4_TYPELESS);
    SetFamily(t, 82, 84, DXGI_FORMAT_BC5_TYPELESS);
    // These two families are interleaved in the numbering (87, 90, 91 and 88, 92, 93), so a range
    // cannot describe them.
    t.entries[87].family = t.entries[90].family = t.entries[91].family = DXGI_FORMAT_B8G8R8A8_TYPELESS;
    t.entries[88].family = t.entries[92].family = t.entries[93].family = DXGI_FORMAT_B8G8R8X8_TYPELESS;
    SetFamily(t, 94, 96, DXGI_FORMAT_BC6H_TYPELESS);
    SetFamily(t, 97, 99, DXGI_FORMAT_BC7_TYPELESS);
    return t;
}

// Built by the first caller; C++ makes the initialisation of a local static thread-safe, and the
// table is const from then on.
const Table& GetTable() {
    static const Table table = BuildTable();
    return table;
}

// Returns the field right-aligned with its upper bits zero, taking bit 0 as the lowest bit of the
// first byte. Signed fields are not extended here; DecodeNumber and DecodeBits do that.
uint64_t ReadBits(const uint8_t* element, unsigned offset, unsigned bits) {
    uint64_t value = 0;
    if (offset % 8 == 0 && bits % 8 == 0) { // whole bytes: the common case of every draw
        for (unsigned i = 0; i < bits / 8; ++i)
            value |= static_cast<uint64_t>(element[offset / 8 + i]) << (8 * i);
        return value;
    }
    // A field may straddle bytes: 6 bits at offset 5 take bits 5 to 7 of the first byte, then bits
    // 0 to 2 of the second.
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned bit = offset + i;
        value |= static_cast<uint64_t>((element[bit / 8] >> (bit % 8)) & 1) << i;
    }
    return value;
}

// Changes only the bits of the field, which is what lets masked and depth-only writes keep their
// neighbours. Value bits above the field's width are dropped, not clamped.
void WriteBits(uint8_t* element, unsigned offset, unsigned bits, uint64_t value) {
    if (offset % 8 == 0 && bits % 8 == 0) {
        for (unsigned i = 0; i < bits / 8; ++i)
            element[offset / 8 + i] = static_cast<uint8_t>(value >> (8 * i));
        return;
    }
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned bit = offset + i;
        const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        if ((value >> i) & 1)
            element[bit / 8] |= mask;
        else
            element[bit / 8] &= static_cast<uint8_t>(~mask);
    }
}

// Clamping first keeps negative input out of pow. The straight segment ends at 0.0031308 * 12.92,
// about 0.04045, which is where SrgbToLinear switches as well.
float LinearToSrgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// Does not clamp: DecodeNumber passes a raw value divided by its maximum, which is already between
// 0 and 1.
float SrgbToLinear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Turns one float into the raw bits of a channel, right-aligned for WriteBits. Out-of-range input
// is clamped for the normalised and integer types, while 16- and 32-bit floats keep their sign and
// infinities.
uint64_t EncodeNumber(float value, const FormatChannel& channel) {
    const unsigned bits = channel.bits;
    // For 8 bits these limits are 255 and 127. The shift is done in 64 bits because a channel can
    // be 32 bits wide.
    const double maxUnsigned = static_cast<double>((uint64_t{1} << bits) - 1);
    const double maxSigned = static_cast<double>((uint64_t{1} << (bits - 1)) - 1);
    // NaN becomes 0 here, since clamp would let it through and rounding it to an integer has no
    // defined result. The float case uses the original value instead.
    const double v = std::isnan(value) ? 0.0 : value;
    switch (channel.type) {
    // Rounds to nearest, with halves going up: 0.5 in 8 bits is 127.5 and is stored as 128.
    case NT::kUnorm:
        return static_cast<uint64_t>(std::lround(std::clamp(v, 0.0, 1.0) * maxUnsigned));
    // Only red, green and blue go through the curve; alpha is stored linearly. A linear 0.5
    // becomes about 0.735 and is stored as 188.
    case NT::kSrgb:
        return static_cast<uint64_t>(std::lround(
            (channel.component < 3 ? LinearToSrgb(static_cast<float>(v)) : std::clamp(v, 0.0, 1.0)) *
            maxUnsigned));
    // The range is symmetric, so -1 in 8 bits becomes -127, and the mask cuts its two's complement
    // form down to 0x81.
    case NT::kSnorm: {
        const int64_t n = std::llround(std::clamp(v, -1.0, 1.0) * maxSigned);
        return static_cast<uint64_t>(n) & ((uint64_t{1} << bits) - 1);
    }
    // Integers are truncated, not rounded: 12.9 is stored as 12, and 300 in 8 bits as 255.
    case NT::kUint:
        return static_cast<uint64_t>(std::clamp(v, 0.0, maxUnsigned));
    // The lower limit is one further from zero than the upper one: 8 bits hold -128 to 127. The
    // mask then drops the extended sign bits, so -5 is stored as 0xFB.
    case NT::kSint: {
        const int64_t n = static_cast<int64_t>(std::clamp(v, -maxSigned - 1.0, maxSigned));
        return static_cast<uint64_t>(n) & ((uint64_t{1} << bits) - 1);
    }
    case NT::kFloat:
        if (bits == 32) {
            uint32_t word;
            // Copies the bits of the original float, so NaN payloads and negative zero survive.
            std::memcpy(&word, &value, 4);
            return word;
        }
        if (bits == 16) return FloatToHalf(value);
        // 11- and 10-bit floats: the half's exponent and top mantissa bits, no sign.
        return value <= 0.0f ? 0 : (FloatToHalf(value) >> (16 - 1 - bits)) & ((1u << bits) - 1);
    default:
        return 0;
    }
}

float DecodeNumber(uint64_t raw, const FormatChannel& channel) {
    const unsigned bits = channel.bits;
    const double maxUnsigned = static_cast<double>((uint64_t{1} << bits) - 1);
    const double maxSigned = static_cast<double>((uint64_t{1} << (bits - 1)) - 1);
    // Extends the sign by subtracting 2^bits when the top bit is set: 0xFB in 8 bits is 251 - 256
    // = -5. Computed for each type, but used only by the signed ones.
    const int64_t signedValue = (raw >> (bits - 1)) & 1 ? static_cast<int64_t>(raw) - (int64_t{1} << bits)
                                                        : static_cast<int64_t>(raw);
    switch (channel.type) {
    case NT::kUnorm:
        return static_cast<float>(raw / maxUnsigned);
    case NT::kSrgb: {
        const float c = static_cast<float>(raw / maxUnsigned);
        // Alpha skips the curve, mirroring the encoder.
        return channel.component < 3 ? SrgbToLinear(c) : c;
    }
    case NT::kSnorm:
        // The lowest code lies just beyond -1, as -128 / 127 shows, so it is raised to -1 and two
        // codes decode to the same value.
        return static_cast<float>(std::max(-1.0, signedValue / maxSigned));
    case NT::kUint:
        // A float holds 24 significant bits, so large 32-bit integers lose their low digits here;
        // DecodeBits returns them exactly.
        return static_cast<float>(raw);
    case NT::kSint:
        return static_cast<float>(signedValue);
    case NT::kFloat:
        if (bits == 32) {
            const uint32_t word = static_cast<uint32_t>(raw);
            float value;
            std::memcpy(&value, &word, 4);
            return value;
        }
        if (bits == 16) return HalfToFloat(static_cast<uint16_t>(raw));
        // Moves the small float up to where a half keeps its exponent and mantissa: the 11-bit
        // 0x3C0 shifted left by 4 is 0x3C00, which is 1.0.
        return HalfToFloat(static_cast<uint16_t>(raw << (16 - 1 - bits)));
    default:
        return 0.0f;
    }
}

} // namespace

// Never fails: a number past the table gets a shared empty entry. Both references stay valid for
// the whole run, so callers may keep them.
const FormatInfo& GetFormatInfo(DXGI_FORMAT format) {
    static const FormatInfo kNone{};
    return format < kFormatCount ? GetTable().entries[format] : kNone;
}

bool SameFormatFamily(DXGI_FORMAT a, DXGI_FORMAT b) {
    const FormatInfo& first = GetFormatInfo(a);
    const FormatInfo& second = GetFormatInfo(b);
    // Testing only the first format is enough, because an unsupported entry in the table is its
    // own family and so cannot equal the family of a supported one.
    return (first.flags & kFormatSupported) != 0 && first.family == second.family;
}

// Rounds the width up to whole blocks: a row 5 pixels wide in an 8-byte block format takes (5 + 3)
// / 4 = 2 blocks, 16 bytes. For plain formats the block size is 1 and this is width times bytes.
uint32_t FormatRowBytes(DXGI_FORMAT format, uint32_t width) {
    const FormatInfo& info = GetFormatInfo(format);
    // Formats that are not offered have block size 0, so this also prevents a division by zero.
    if (info.blockSize == 0) return 0;
    return (width + info.blockSize - 1) / info.blockSize * info.bytes;
}

// Counts rows of blocks, not of pixels, for block formats: a height of 1080 gives 270 rows, and a
// height of 1 still gives one.
uint32_t FormatRowCount(DXGI_FORMAT format, uint32_t height) {
    const FormatInfo& info = GetFormatInfo(format);
    if (info.blockSize == 0) return 0;
    return (height + info.blockSize - 1) / info.blockSize;
}

namespace {
struct Unorm8Table {
    float value[256];
    Unorm8Table() {
        // Dividing in double and narrowing afterwards is what DecodeNumber does for 8 bits, so the
        // table returns identical floats.
        for (int i = 0; i < 256; ++i) value[i] = static_cast<float>(i / 255.0);
    }
};
} // namespace

// Points to 256 floats indexed by the stored byte; the array lives for the whole run and must not
// be freed.
const float* Unorm8Values() {
    static const Unorm8Table table;
    return table.value;
}

namespace {

// Per-format forms of the table-driven conversions for the formats frames are drawn in: the same
// arithmetic, without the channel loop and bit writer. Each covers its whole element.
uint32_t Unorm(float value, double max) {
    const double v = std::isnan(value) ? 0.0 : value;
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * max));
}
// Negative values and zero become 0, as the format has no sign bit. Shifting a half right drops
// its lowest mantissa bits without rounding: 1.0 is 0x3C00 and becomes 0x3C0 in 11 bits or 0x1E0
// in 10. The mask also strips the sign that a negative NaN would bring along.
uint32_t SmallFloat(float value, unsigned bits) {
    return value <= 0.0f ? 0 : (FloatToHalf(value) >> (16 - 1 - bits)) & ((1u << bits) - 1);
}
float SmallFloatValue(uint32_t raw, unsigned bits) {
    return HalfToFloat(static_cast<uint16_t>(raw << (16 - 1 - bits)));
}
// Copying through memcpy allows an element at any alignment. The word's low byte must come first
// in memory to match WriteBits, so this relies on a little-endian host.
void Store32(uint8_t* element, uint32_t word) {
    std::memcpy(element, &word, 4);
}
uint32_t Load32(const uint8_t* element) {
    uint32_t word;
    std::memcpy(&word, element, 4);
    return word;
}

// Returns false without touching the element when the format has no case here, so the caller can
// go on to the generic path.
bool EncodeColorFast(DXGI_FORMAT format, const float rgba[4], uint8_t* element) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        for (int c = 0; c < 4; ++c) element[c] = static_cast<uint8_t>(Unorm(rgba[c], 255.0));
        return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        // Memory order is blue, green, red, alpha, so rgba[2] goes to the first byte.
        element[0] = static_cast<uint8_t>(Unorm(rgba[2], 255.0));
        element[1] = static_cast<uint8_t>(Unorm(rgba[1], 255.0));
        element[2] = static_cast<uint8_t>(Unorm(rgba[0], 255.0));
        element[3] = static_cast<uint8_t>(Unorm(rgba[3], 255.0));
        return true;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        // Red sits in the lowest bits. Opaque red gives 1023 in bits 0 to 9 and 3 in bits 30 and
        // 31, that is 0xC00003FF.
        Store32(element, Unorm(rgba[0], 1023.0) | Unorm(rgba[1], 1023.0) << 10 |
                             Unorm(rgba[2], 1023.0) << 20 | Unorm(rgba[3], 3.0) << 30);
        return true;
    case DXGI_FORMAT_R11G11B10_FLOAT:
        // Alpha has no place in this format and is dropped. All three channels at 1.0 pack to
        // 0x781E03C0.
        Store32(element,
                SmallFloat(rgba[0], 11) | SmallFloat(rgba[1], 11) << 11 | SmallFloat(rgba[2], 10) << 22);
        return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        for (int c = 0; c < 4; ++c) {
            const uint16_t half = FloatToHalf(rgba[c]);
            std::memcpy(element + 2 * c, &half, 2);
        }
        return true;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        std::memcpy(element, rgba, 16);
        return true;
    case DXGI_FORMAT_R32G32_FLOAT:
        std::memcpy(element, rgba, 8);
        return true;
    case DXGI_FORMAT_R32_FLOAT:
        std::memcpy(element, rgba, 4);
        return true;
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16_FLOAT:
        for (int c = 0; c < (format == DXGI_FORMAT_R16_FLOAT ? 1 : 2); ++c) {
            const uint16_t half = FloatToHalf(rgba[c]);
            std::memcpy(element + 2 * c, &half, 2);
        }
        return true;
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R16_UNORM:
        for (int c = 0; c < (format == DXGI_FORMAT_R16_UNORM ? 1 : 2); ++c) {
            const uint16_t word = static_cast<uint16_t>(Unorm(rgba[c], 65535.0));
            std::memcpy(element + 2 * c, &word, 2);
        }
        return true;
    case DXGI_FORMAT_R8G8_SNORM:
        for (int c = 0; c < 2; ++c) {
            const double v = std::isnan(rgba[c]) ? 0.0 : rgba[c];
            // The mask keeps the low byte of the two's complement value: -1 becomes -127 and is
            // stored as 0x81.
            element[c] = static_cast<uint8_t>(std::llround(std::clamp(v, -1.0, 1.0) * 127.0) & 0xFF);
        }
        return true;
    case DXGI_FORMAT_R8G8_UNORM:
        // Writes the second byte, then shares the first byte's code with the one-channel format.
        element[1] = static_cast<uint8_t>(Unorm(rgba[1], 255.0));
        [[fallthrough]];
    case DXGI_FORMAT_R8_UNORM:
        element[0] = static_cast<uint8_t>(Unorm(rgba[0], 255.0));
        return true;
    default:
        return false;
    }
}

// Fills all four components for each format it handles. On false the output holds only defaults,
// which DecodeColorGeneric sets again itself.
bool DecodeColorFast(DXGI_FORMAT format, const uint8_t* element, float rgba[4]) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM: {
        const float* values = Unorm8Values();
        for (int c = 0; c < 4; ++c) rgba[c] = values[element[c]];
        return true;
    }
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
        const float* values = Unorm8Values();
        rgba[0] = values[element[2]], rgba[1] = values[element[1]];
        rgba[2] = values[element[0]], rgba[3] = values[element[3]];
        return true;
    }
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
        const uint32_t word = Load32(element);
        for (int c = 0; c < 3; ++c) rgba[c] = static_cast<float>(((word >> (10 * c)) & 0x3FF) / 1023.0);
        // Two bits of alpha give just four levels: 0, 1/3, 2/3 and 1.
        rgba[3] = static_cast<float>((word >> 30) / 3.0);
        return true;
    }
    case DXGI_FORMAT_R11G11B10_FLOAT: {
        const uint32_t word = Load32(element);
        rgba[0] = SmallFloatValue(word & 0x7FF, 11);
        rgba[1] = SmallFloatValue((word >> 11) & 0x7FF, 11);
        // Blue occupies the top 10 bits, so the shift alone isolates it and no mask is needed.
        rgba[2] = SmallFloatValue(word >> 22, 10);
        rgba[3] = 1.0f;
        return true;
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        for (int c = 0; c < 4; ++c) {
            uint16_t half;
            std::memcpy(&half, element + 2 * c, 2);
            rgba[c] = HalfToFloat(half);
        }
        return true;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        std::memcpy(rgba, element, 16);
        return true;
    default:
        break;
    }
    // One or two channels: the rest reads 0, alpha 1.
    rgba[1] = rgba[2] = 0.0f;
    // Must run before the switch below, whose cases write only the channels they store.
    rgba[3] = 1.0f;
    switch (format) {
    case DXGI_FORMAT_R32G32_FLOAT:
        std::memcpy(rgba, element, 8);
        return true;
    case DXGI_FORMAT_R32_FLOAT:
        std::memcpy(rgba, element, 4);
        return true;
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16_FLOAT:
        for (int c = 0; c < (format == DXGI_FORMAT_R16_FLOAT ? 1 : 2); ++c) {
            uint16_t half;
            std::memcpy(&half, element + 2 * c, 2);
            rgba[c] = HalfToFloat(half);
        }
        return true;
    case DXGI_FORMAT_R16G16_UNORM:
    case DXGI_FORMAT_R16_UNORM:
        for (int c = 0; c < (format == DXGI_FORMAT_R16_UNORM ? 1 : 2); ++c) {
            uint16_t word;
            std::memcpy(&word, element + 2 * c, 2);
            rgba[c] = static_cast<float>(word / 65535.0);
        }
        return true;
    case DXGI_FORMAT_R8G8_SNORM:
        for (int c = 0; c < 2; ++c)
            rgba[c] = static_cast<float>(std::max(-1.0, static_cast<int8_t>(element[c]) / 127.0));
        return true;
    case DXGI_FORMAT_R8G8_UNORM:
        rgba[1] = Unorm8Values()[element[1]];
        [[fallthrough]];
    case DXGI_FORMAT_R8_UNORM:
        rgba[0] = Unorm8Values()[element[0]];
        return true;
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
        // The upper byte belongs to the stencil and has to be masked off; the rest is divided by
        // 2^24 - 1.
        rgba[0] = static_cast<float>((Load32(element) & 0xFFFFFF) / 16777215.0);
        return true;
    default:
        rgba[0] = 0.0f;
        rgba[3] = 1.0f;
        return false;
    }
}

} // namespace

// Returns false when neither path stores a channel, as with typeless and block formats; the
// element is then unchanged.
bool EncodeColor(DXGI_FORMAT format, const float rgba[4], uint8_t* element) {
    return EncodeColorFast(format, rgba, element) || EncodeColorGeneric(format, rgba, element);
}

bool DecodeColor(DXGI_FORMAT format, const uint8_t* element, float rgba[4]) {
    return DecodeColorFast(format, element, rgba) || DecodeColorGeneric(format, element, rgba);
}

bool EncodeColorGeneric(DXGI_FORMAT format, const float rgba[4], uint8_t* element) {
    const FormatInfo& info = GetFormatInfo(format);
    bool any = false;
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        // Component numbers above 3 are not red, green, blue or alpha, and indexing rgba with them
        // would run past its end.
        if (channel.component > 3) continue;
        WriteBits(element, channel.offset, channel.bits, EncodeNumber(rgba[channel.component], channel));
        any = true;
    }
    return any;
}

// Mask bits 0 to 3 select red, green, blue and alpha, and higher bits are ignored. With mask 0x7
// on an 8-bit RGBA element, three bytes change and the alpha byte stays.
bool EncodeColorMasked(DXGI_FORMAT format, const float rgba[4], uint32_t mask, uint8_t* element) {
    // The fast path overwrites the whole element, so it may be used only when all four components
    // are selected.
    if ((mask & 0xF) == 0xF && EncodeColorFast(format, rgba, element)) return true;
    const FormatInfo& info = GetFormatInfo(format);
    bool any = false;
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        if (channel.component > 3 || ((mask >> channel.component) & 1) == 0) continue;
        WriteBits(element, channel.offset, channel.bits, EncodeNumber(rgba[channel.component], channel));
        any = true;
    }
    // False also when the mask selects nothing that the format stores, such as green alone on a
    // red-only format.
    return any;
}

// Returns the stored bits with no numeric conversion, so a normalised 8-bit 1.0 reads as 255.
// Components the format lacks read as 0, and a lacking alpha as integer 1.
void DecodeBits(DXGI_FORMAT format, const uint8_t* element, uint32_t values[4]) {
    const FormatInfo& info = GetFormatInfo(format);
    values[0] = values[1] = values[2] = 0;
    values[3] = 1;
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        if (channel.component > 3) continue;
        uint64_t raw = ReadBits(element, channel.offset, channel.bits);
        // Fills the bits above a negative field with ones: 0xFFFE in 16 bits becomes 0xFFFFFFFE,
        // still -2.
        if (channel.type == NT::kSint && channel.bits < 64 && ((raw >> (channel.bits - 1)) & 1) != 0)
            raw |= ~uint64_t{0} << channel.bits;
        values[channel.component] = static_cast<uint32_t>(raw);
    }
}

// Both outputs are written in each call, so neither pointer may be null. A part the format lacks
// comes back as 0.
void DecodeDepthStencil(DXGI_FORMAT format, const uint8_t* element, float* depth, uint8_t* stencil) {
    const FormatInfo& info = GetFormatInfo(format);
    *depth = 0.0f;
    *stencil = 0;
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        const uint64_t raw = ReadBits(element, channel.offset, channel.bits);
        if (channel.component == kComponentDepth) *depth = DecodeNumber(raw, channel);
        if (channel.component == kComponentStencil) *stencil = static_cast<uint8_t>(raw);
    }
}

// Unlike the float route this does not clamp: WriteBits keeps only the low bits, so 0x1FF in an
// 8-bit channel is stored as 0xFF.
bool EncodeBits(DXGI_FORMAT format, const uint32_t values[4], uint8_t* element) {
    const FormatInfo& info = GetFormatInfo(format);
    bool any = false;
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        if (channel.component > 3) continue;
        WriteBits(element, channel.offset, channel.bits, values[channel.component]);
        any = true;
    }
    return any;
}

bool DecodeColorGeneric(DXGI_FORMAT format, const uint8_t* element, float rgba[4]) {
    const FormatInfo& info = GetFormatInfo(format);
    // The defaults are set first because the loop writes only the channels the format has.
    rgba[0] = rgba[1] = rgba[2] = 0.0f;
    rgba[3] = 1.0f;
    bool any = false;
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        if (channel.component > 3) continue;
        rgba[channel.component] = DecodeNumber(ReadBits(element, channel.offset, channel.bits), channel);
        any = true;
    }
    return any;
}

// Each part is written only if its flag is set and the format has it, and the other part's bits
// survive. Depth is limited to 0 to 1 even for float formats; 0.5 in 24 bits is stored as
// 0x800000.
void EncodeDepthStencil(DXGI_FORMAT format, bool writeDepth, float depth, bool writeStencil, uint8_t stencil,
                        uint8_t* element) {
    const FormatInfo& info = GetFormatInfo(format);
    for (int i = 0; i < info.channelCount; ++i) {
        const FormatChannel& channel = info.channels[i];
        if (channel.component == kComponentDepth && writeDepth)
            WriteBits(element, channel.offset, channel.bits,
                      EncodeNumber(std::clamp(depth, 0.0f, 1.0f), channel));
        if (channel.component == kComponentStencil && writeStencil)
            WriteBits(element, channel.offset, channel.bits, stencil);
    }
}

// Widens a half exactly, since a float can hold each of its values.
float HalfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const int exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        // Infinity has mantissa 0 and stays infinity, while a NaN keeps its mantissa bits and so
        // remains a NaN.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // 112 is the difference between the exponent biases, 127 - 15. For 0x3C00 the exponent 15
        // becomes 127, which is 1.0.
        bits = sign | static_cast<uint32_t>(exponent + 112) << 23 | (mantissa << 13);
    } else {
        // A subnormal half: the mantissa times 2^-24, exact in a float (no library call).
        const float value = static_cast<float>(mantissa) * (1.0f / 16777216.0f);
        std::memcpy(&bits, &value, 4);
        // The value computed above is never negative, so adding the sign bit is enough; this also
        // keeps negative zero.
        bits |= sign;
    }
    float result;
    std::memcpy(&result, &bits, 4);
    return result;
}

// Rounds to the nearest half, and ties go to the even one. The sign is set aside first, so the
// ranges below compare plain magnitudes as integers, which order the same way as the floats.
uint16_t FloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude > 0x7F800000u) return static_cast<uint16_t>(sign | 0x7E00);  // NaN
    // The limit is 65520, midway between the largest half, 65504, and 65536; the tie already goes
    // to infinity.
    if (magnitude >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00); // rounds past the largest half
    if (magnitude < 0x38800000u) {
        // Below the smallest normal half: a subnormal, rounded to nearest even.
        float absolute;
        std::memcpy(&absolute, &magnitude, 4);
        // Counts in steps of 2^-24, the spacing of subnormal halves. If the count rounds up to
        // 1024, its bits are 0x0400, which is the smallest normal half, so no special case is
        // needed.
        const float scaled = std::nearbyint(absolute * 16777216.0f);
        return static_cast<uint16_t>(sign | static_cast<uint16_t>(scaled));
    }
    // Changes the exponent bias from 127 to 15 in place; the checks above ensure that the result
    // neither underflows nor overflows.
    const uint32_t rebased = magnitude - (112u << 23);
    // Thirteen bits are about to be dropped, and adding 0xFFF, or 0x1000 when the kept value is
    // odd, settles the rounding. A tie above even 0x3C00 stays there, while one above odd 0x3C01
    // moves to 0x3C02. A carry out of the mantissa correctly raises the exponent.
    const uint32_t rounded = rebased + 0xFFF + ((rebased >> 13) & 1);
    return static_cast<uint16_t>(sign | (rounded >> 13));
}

} // namespace d3d11
