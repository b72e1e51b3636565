// The stored form of a compressed tile-cache layer: the 56-byte layer header (Detour's
// dtTileCacheLayerHeader: "DTLR" version 1, tile x, y and layer, bounds, height range, size and
// used extents), a 48-byte block {u32 column index, u32 compressed size c, u32 grid size
// 3 x width x height, 36 zero bytes}, then the FastLZ block of the three grids (heights, areas,
// connections) and 15 bytes of slack. In a package the grids follow the block at once; the load
// moves them up to the first 16-byte boundary at or after header + 104, where the reader
// finds them (layers built at run time are laid out moved). Pure functions, any thread.
//
//   uint8_t* layer = ...;                             // the header, moved grids
//   dtTileCacheLayer* decoded = nullptr;
//   if (dtStatusSucceed(NavLayer_Decompress(alloc, layer, size, &decoded))) Use(*decoded);
#pragma once

#include <recastnavigation/DetourStatus.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>

constexpr uint32_t kNavLayerMagic = 0x44544c52; // "DTLR"
constexpr int32_t kNavLayerVersion = 1;
constexpr int32_t kNavLayerHeaderBytes = 56;
constexpr int32_t kNavLayerBlockBytes = 48;
/// Header and block: where a package's grids start before the load moves them.
constexpr int32_t kNavLayerFixedBytes = kNavLayerHeaderBytes + kNavLayerBlockBytes;
constexpr int32_t kNavLayerSlack = 15;
/// The smallest stored size: header, block and slack.
constexpr int32_t kNavLayerMinBytes = kNavLayerFixedBytes + kNavLayerSlack;
static_assert(sizeof(dtTileCacheLayerHeader) == kNavLayerHeaderBytes);

/// The block after the header.
struct NavLayerBlock {
    uint32_t column;
    uint32_t compressedSize;
    uint32_t gridSize;
};
/// The block's fields (unaligned reads).
NavLayerBlock NavLayer_Block(const uint8_t* layer);
/// Where the grids lie once moved: the first 16-byte boundary at or after layer + 104.
const uint8_t* NavLayer_Payload(const uint8_t* layer);

/// The layer (moved form, `size` bytes) decoded into a layer of `alloc`: the header must say
/// "DTLR" version 1 with a size and extents that agree, the block's grid size 3 x width x
/// height and its compressed grids inside the record; the FastLZ block must give exactly the
/// grids. Anything else fails (0x80000000 | 0x08 for a bad record, 0x80000000 for bad grids)
/// and leaves *out null.
dtStatus NavLayer_Decompress(dtTileCacheAlloc* alloc, const uint8_t* layer, int32_t size,
                             dtTileCacheLayer** out);

/// Bytes a layer of `width` x `height` cells may need stored (worst-case grids, aligned room).
int32_t NavLayer_StoredCapacity(int32_t width, int32_t height);
/// Writes the stored form of a layer: `header` (magic and version set here), the block, the
/// grids (heights, areas, connections: width x height bytes each, one after the other)
/// compressed with FastLZ, and `slack` bytes of zeros (at least 15). `moved`: the grids at their
/// 16-byte boundary (the address of `out` counts), else right after the block as a package
/// stores them. The bytes written, or -1 when `capacity` would not hold them.
int32_t NavLayer_Write(const dtTileCacheLayerHeader& header, uint32_t column, const uint8_t* grids,
                       bool moved, int32_t slack, uint8_t* out, int32_t capacity);
