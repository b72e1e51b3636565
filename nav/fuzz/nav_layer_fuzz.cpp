// libFuzzer target of stored layer records: the input is one record as a package stores it (the
// size word, the 56-byte header, the 48-byte block, the FastLZ grids of either level, slack).
// What the record check lets through is moved as a load moves it, decoded through
// dtDecompressTileCacheLayer and built into a tile with Detour's builder steps; whatever the
// bytes, nothing may read or write outside the record or the decoded layer, and a tile that
// comes out must pass the tile check.
#include "nav/tiles/nav_layer_record.h"
#include "nav/tiles/nav_tile_build.h"
#include "nav/tiles/nav_tile_check.h"
#include "nav/tiles/tests/guarded_tile_alloc.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_record_check.h"

#include <recastnavigation/DetourAlloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20)) return 0;
    // The record at a 16-byte boundary, as a package's layer blob may place it.
    std::unique_ptr<uint64_t[]> memory(new uint64_t[(size + 15) / 8 + 2]);
    auto* record = reinterpret_cast<uint8_t*>(memory.get());
    std::memcpy(record, data, size);
    uint32_t stored;
    std::memcpy(&stored, record, 4);
    if (stored > size - 4) return 0; // the blob's check keeps records inside their blob
    uint8_t* layer = record + 4;
    if (wypCheck_Layer(layer, stored, -1) != nullptr) return 0;
    std::memmove(const_cast<uint8_t*>(wypLayer_Payload(record)), record + kWypLayerPayloadOffset,
                 stored - kWypLayerMinSize);
    GuardedTileAlloc alloc;
    dtTileCacheLayer* decoded = nullptr;
    if (dtStatusFailed(NavLayer_Decompress(&alloc, layer, int32_t(stored), &decoded))) return 0;
    const NavTileBuildParams params{0.2f, 0.2f, 2.0f, 0.85f, 0.5f, 1.0f};
    DefaultMeshProcess process;
    uint8_t* tile = nullptr;
    int32_t tileSize = 0;
    const dtStatus built =
        NavTile_BuildDecoded(&alloc, params, decoded, nullptr, nullptr, &process, &tile, &tileSize);
    dtFreeTileCacheLayer(&alloc, decoded);
    if (alloc.damaged) std::abort(); // Detour's builder wrote past a block
    if (!dtStatusFailed(built) && tile != nullptr && NavTile_Check(tile, tileSize, 1 << 16) != nullptr)
        std::abort();
    dtFree(tile);
    return 0;
}
