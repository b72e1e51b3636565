/*
 * Translates pixel format codes to names and packed data-format words, and such words back to
 * codes. The forward direction indexes one constant table after a bounds check. The reverse
 * decodes bit fields in a switch, and is no exact inverse because several codes share a word or
 * differ only in bits it does not read.
 */
#include "render/dx11/dx_pixel_format.h"

#include <iterator>

namespace {

// A row carries no code of its own; its position is the code, so rows must follow the order of the
// codes.
struct DxPixelFormatRow {
    const char* name;
    uint32_t dataFormat;
};

// Indexed by code. 21 and 22 share a name: 22 is the display order of the same format.
constexpr DxPixelFormatRow kDxPixelFormatRows[] = {
    {"kPixelNone", 0x0},
    {"kPixelBGRA8", 0xF2E00A},
    {"kPixelRGBA8", 0xFAC00A},
    {"kPixelRGBA8SNorm", 0xFAC10A},
    {"kPixelR11G11B10f", 0x3AC706},
    {"kPixelDepthStencil", 0x204704},
    {"kPixelDepth32", 0x204704},
    {"kPixelAlpha8", 0x800001},
    {"kPixelAlpha16", 0x204002},
    {"kPixelDXT1", 0xFAC023},
    {"kPixelDXT1Srgb", 0xFAC923},
    {"kPixelDXT5", 0xFAC025},
    {"kPixelDXT5Srgb", 0xFAC925},
    {"kPixelBC4", 0x204026},
    {"kPixelBC5", 0x22C027},
    {"kPixelBC6S", 0x3AC128},
    {"kPixelBC6U", 0x3AC028},
    {"kPixelBC7", 0xFAC029},
    {"kPixelBC7Srgb", 0xFAC929},
    {"kPixelBGRA8Srgb", 0xF2E90A},
    {"kPixelRGBA8Srgb", 0xFAC90A},
    {"kPixelR10G10B10A2", 0xFAC009},
    {"kPixelR10G10B10A2", 0xF2E009},
    {"kPixelR32", 0x4404},
    {"kPixelR32SInt", 0x4504},
    {"kPixelR32G32", 0x2C40B},
    {"kPixelR16UNorm", 0x204002},
    {"kPixelR16f", 0x204702},
    {"kPixelR16G16f", 0x22C705},
    {"kPixelR16G16B16A16f", 0xFAC70C},
    {"kPixelR32f", 0x204704},
    {"kPixelR32G32f", 0x22C70B},
    {"kPixelR32G32B32A32f", 0xFAC70E},
    {"kPixelR8", 0x204001},
    {"kPixelR8Uint", 0x4401},
    {"kPixelR8SNorm", 0x204101},
    {"kPixelR8G8", 0x22C003},
    {"kPixelR8G8SNorm", 0x22C103},
    {"kPixelR16G16", 0x22C005},
    {"kPixelR16A16f", 0xB24705},
};
// Catches a missing or extra row, but not two rows that changed places.
static_assert(std::size(kDxPixelFormatRows) == kPixelFormatCount);

} // namespace

const char* DxPixelFormatName(uint32_t code) {
    return code < kPixelFormatCount ? kDxPixelFormatRows[code].name : "unknown";
}

uint32_t DxPixelDataFormat(uint32_t code) {
    // An unknown code gives 0, the same word as kPixelNone.
    return code < kPixelFormatCount ? kDxPixelFormatRows[code].dataFormat : 0;
}

// For 0xFAC90A the low byte gives surface 10 and the next four bits type 9, so the result is
// kPixelRGBA8Srgb. 0xF2E00A also has surface 10 but type 0 and comes back as kPixelRGBA8:
// component order is not kept.
uint8_t DxPixelFromDataFormat(uint32_t dataFormat) {
    const uint32_t surface = dataFormat & 0xFF;
    const uint32_t type = (dataFormat >> 8) & 0xF;
    // Separates words with the same surface: 0x204001 has 4 in these bits and gives kPixelR8,
    // while 0x800001 has 0 and gives kPixelAlpha8.
    const bool xIsX = ((dataFormat >> 12) & 7) == 4;
    switch (surface) {
    case 1:
        if (type == 1 && xIsX) return kPixelR8SNorm;
        return xIsX ? kPixelR8 : kPixelAlpha8;
    case 2:
        return xIsX ? kPixelR16UNorm : kPixelAlpha16;
    case 4:
        // 0x204704 stands in the table for both depth codes and for kPixelR32f; it comes back as
        // kPixelR32f.
        return type == 7 ? kPixelR32f : type == 4 ? kPixelR32 : kPixelNone;
    case 5:
        return kPixelR16G16f;
    case 9:
        return kPixelR10G10B10A2;
    case 10:
        return type == 9 ? kPixelRGBA8Srgb : kPixelRGBA8;
    case 12:
        return kPixelR16G16B16A16f;
    case 35:
        return type == 9 ? kPixelDXT1Srgb : kPixelDXT1;
    case 37:
        return type == 9 ? kPixelDXT5Srgb : kPixelDXT5;
    case 38:
        return kPixelBC4;
    case 39:
        return kPixelBC5;
    case 40:
        return type == 1 ? kPixelBC6S : type == 0 ? kPixelBC6U : kPixelNone;
    case 41:
        return type == 9 ? kPixelBC7Srgb : kPixelBC7;
    default:
        return kPixelNone;
    }
}
