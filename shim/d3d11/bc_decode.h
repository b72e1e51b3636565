// Decoders of the block-compressed texture formats (BC1 to BC7). Each block holds 4x4 texels;
// decoded texels come row by row: texel (x, y) of the block is entry y * 4 + x. Every bit
// pattern decodes to something (reserved modes give zeros), so any bytes are safe input.
#pragma once

#include "shim/d3d11/dxgi_format.h"

#include <cstdint>

namespace d3d11 {

/// BC1: two 5:6:5 colours and 2-bit indices. `punchThrough` false decodes as the colour part
/// of BC2/BC3 does (always four colours, alpha 255).
void DecodeBc1(const uint8_t block[8], uint8_t rgba[16][4], bool punchThrough = true);
/// BC2: 4-bit explicit alpha, then a BC1 colour block.
void DecodeBc2(const uint8_t block[16], uint8_t rgba[16][4]);
/// BC3: an interpolated alpha block, then a BC1 colour block.
void DecodeBc3(const uint8_t block[16], uint8_t rgba[16][4]);
/// BC4: one interpolated channel, unsigned (0..255).
void DecodeBc4Unorm(const uint8_t block[8], uint8_t values[16]);
/// BC4 signed: -127..127 (the code -128 reads as -127).
void DecodeBc4Snorm(const uint8_t block[8], int8_t values[16]);
/// BC6H: three half-float channels (the halves' bits). Reserved modes decode to zeros.
void DecodeBc6h(const uint8_t block[16], bool isSigned, uint16_t rgb[16][3]);
/// BC7: eight modes of RGBA. A block without a mode bit decodes to zeros.
void DecodeBc7(const uint8_t block[16], uint8_t rgba[16][4]);

/// Decodes a block of any BC format to the values a shader reads: UNORM in 0..1 (sRGB forms
/// turned linear), SNORM in -1..1, BC6H as floats; missing channels 0, alpha 1. False for a
/// format that is not block-compressed (or typeless).
bool DecodeBlock(dxgi::DXGI_FORMAT format, const uint8_t* block, float texels[16][4]);

namespace bc_tables {
/// Which subset each texel of a block belongs to, for the 64 two- and three-subset partitions.
extern const uint8_t kPartition2[64][16];
extern const uint8_t kPartition3[64][16];
/// The anchor texel of subset 1 (two subsets), and of subsets 1 and 2 (three subsets).
extern const uint8_t kAnchor2[64];
extern const uint8_t kAnchor3Second[64];
extern const uint8_t kAnchor3Third[64];

/// One run of a BC6H mode's endpoint bits in stream order: `count` bits of endpoint value
/// `field` (0..11: r0 g0 b0 r1 g1 b1 r2 g2 b2 r3 g3 b3) from bit `first` upwards, or downwards
/// when `count` is negative.
struct Bc6Run {
    uint8_t field;
    uint8_t first;
    int8_t count;
};
struct Bc6Mode {
    uint8_t modeBits;  // 2 or 5
    uint8_t modeValue; // the mode bits as read, first bit lowest
    bool transformed;  // endpoints after the first are deltas
    uint8_t regions;   // 1 or 2
    uint8_t endpointBits;
    uint8_t deltaBits[3];
    uint8_t runCount;
    Bc6Run runs[24];
};
/// The fourteen valid BC6H modes.
extern const Bc6Mode kBc6Modes[14];
} // namespace bc_tables

} // namespace d3d11
