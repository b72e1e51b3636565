/*
 * Reads and writes the stored record of a compressed layer. Reading checks the header and block
 * first, then lets Detour build the layer through a small adapter that supplies the grids from
 * their place in the record. Writing lays out the same fields and compresses the grids directly.
 * In the moved form the place of the grids depends on the record's address, so a copy must keep
 * the same remainder modulo 16 or the reader looks in the wrong place.
 */
#include "nav/tiles/nav_layer_record.h"

#include "core/system/byte_order.h"
#include "nav/tiles/fastlz.h"

#include <cstring>

namespace {

constexpr uint32_t kBlockColumn = kNavLayerHeaderBytes;
constexpr uint32_t kBlockCompressed = kNavLayerHeaderBytes + 4;
constexpr uint32_t kBlockGrid = kNavLayerHeaderBytes + 8;

// Hands dtDecompressTileCacheLayer the grids where the record keeps them (after the block, not
// straight after the header) and holds it to the layer's exact grid size.
class StoredGrids final : public dtTileCacheCompressor {
public:
    StoredGrids(const uint8_t* payload, int32_t bytes, int32_t gridSize)
        : payload_(payload), bytes_(bytes), gridSize_(gridSize) {}
    int maxCompressedSize(const int bufferSize) override { return FastLZ_MaxCompressedSize(bufferSize); }
    // The adapter serves decoding only; NavLayer_Write calls FastLZ itself.
    dtStatus compress(const unsigned char*, const int, unsigned char*, const int, int*) override {
        return DT_FAILURE;
    }
    // Ignores the source pointer and size Detour passes, which describe the bytes straight after
    // the header, and uses the payload given at construction.
    dtStatus decompress(const unsigned char*, const int, unsigned char* buffer, const int maxBufferSize,
                        int* bufferSize) override {
        // Detour's buffer also has room for a fourth grid, the regions, so the cap keeps the
        // decoder to the three stored ones.
        const int32_t room = maxBufferSize < gridSize_ ? maxBufferSize : gridSize_;
        const int32_t size = FastLZ_Decompress(payload_, bytes_, buffer, room);
        *bufferSize = size < 0 ? 0 : size;
        // A short result is a failure too, since the later grids would be incomplete.
        return size == gridSize_ ? DT_SUCCESS : DT_FAILURE;
    }

private:
    // Borrowed from the record, which must outlive the decode call.
    const uint8_t* payload_;
    int32_t bytes_;
    int32_t gridSize_;
};

} // namespace

NavLayerBlock NavLayer_Block(const uint8_t* layer) {
    return {LoadLe32(layer + kBlockColumn), LoadLe32(layer + kBlockCompressed), LoadLe32(layer + kBlockGrid)};
}

const uint8_t* NavLayer_Payload(const uint8_t* layer) {
    // The offset runs from 104 to 119: a record at address 4096 has its grids at 4208, offset 112,
    // while one at 4104 has them at offset 104.
    const uintptr_t at = reinterpret_cast<uintptr_t>(layer) + kNavLayerFixedBytes;
    return reinterpret_cast<const uint8_t*>((at + 15u) & ~uintptr_t{15});
}

dtStatus NavLayer_Decompress(dtTileCacheAlloc* alloc, const uint8_t* layer, int32_t size,
                             dtTileCacheLayer** out) {
    *out = nullptr;
    // The minimum of 119 bytes covers the largest offset, so the payload pointer computed below
    // cannot pass the record's end.
    if (layer == nullptr || size < kNavLayerMinBytes) return DT_FAILURE | DT_INVALID_PARAM;
    dtTileCacheLayerHeader header;
    std::memcpy(&header, layer, sizeof header);
    if (uint32_t(header.magic) != kNavLayerMagic || header.version != kNavLayerVersion)
        return DT_FAILURE | DT_WRONG_MAGIC;
    // The extents are inclusive: a width of 125 allows maxx up to 124.
    if (header.width == 0 || header.height == 0 || header.minx > header.maxx || header.maxx >= header.width ||
        header.miny > header.maxy || header.maxy >= header.height)
        return DT_FAILURE | DT_INVALID_PARAM;
    const NavLayerBlock block = NavLayer_Block(layer);
    const uint32_t grid = 3u * header.width * header.height;
    const uint8_t* payload = NavLayer_Payload(layer);
    // Summed in 64 bits, because a compressed size of 0xFFFFFFF0 plus 112 would wrap to 96 in 32
    // bits and pass the test.
    const uint64_t end = uint64_t(payload - layer) + block.compressedSize;
    if (block.gridSize != grid || end > uint64_t(size)) return DT_FAILURE | DT_INVALID_PARAM;
    StoredGrids grids(payload, int32_t(block.compressedSize), int32_t(grid));
    // The library reads the header from the record and hands our decoder the grids' buffer;
    // the size it sees covers the header alone.
    return dtDecompressTileCacheLayer(alloc, &grids, const_cast<uint8_t*>(layer), kNavLayerHeaderBytes, out);
}

// The 16 covers the alignment shift of at most 15. A slack well above the minimum needs more
// capacity than this.
int32_t NavLayer_StoredCapacity(int32_t width, int32_t height) {
    return kNavLayerFixedBytes + 16 + FastLZ_MaxCompressedSize(3 * width * height) + kNavLayerSlack + 3;
}

int32_t NavLayer_Write(const dtTileCacheLayerHeader& header, uint32_t column, const uint8_t* grids,
                       bool moved, int32_t slack, uint8_t* out, int32_t capacity) {
    if (slack < kNavLayerSlack || capacity < kNavLayerFixedBytes) return -1;
    const int32_t gridBytes = 3 * int32_t(header.width) * int32_t(header.height);
    dtTileCacheLayerHeader stored = header;
    stored.magic = int32_t(kNavLayerMagic);
    stored.version = kNavLayerVersion;
    std::memcpy(out, &stored, sizeof stored);
    std::memset(out + kNavLayerHeaderBytes, 0, kNavLayerBlockBytes);
    uint8_t* payload = moved ? const_cast<uint8_t*>(NavLayer_Payload(out)) : out + kNavLayerFixedBytes;
    // The slack is set aside before compressing, so FastLZ cannot use it.
    const int32_t room = capacity - int32_t(payload - out) - slack;
    if (room < 0) return -1;
    std::memset(out + kNavLayerFixedBytes, 0, size_t(payload - out - kNavLayerFixedBytes));
    const int32_t packed = FastLZ_Compress(FastLZ_LevelFor(gridBytes), grids, gridBytes, payload, room);
    if (packed < 0) return -1;
    // Filled in only after compression succeeds: until then the block is zeros, whose grid size
    // the reader refuses.
    StoreLe32(out + kBlockColumn, column);
    StoreLe32(out + kBlockCompressed, uint32_t(packed));
    StoreLe32(out + kBlockGrid, uint32_t(gridBytes));
    uint8_t* end = payload + packed;
    std::memset(end, 0, size_t(slack));
    // With `out` on a 16-byte boundary, 1000 packed bytes and slack 15, this is 112 + 1000 + 15 =
    // 1127.
    return int32_t(end + slack - out);
}
