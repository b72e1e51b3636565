// Navigation tiles: a tile built from a stored compressed layer through our pipeline (our
// FastLZ decode, the obstacle hook with no obstacle, Detour's public builder steps, the mesh's
// addTile) beside dtTileCache::buildNavMeshTile of the same layer with the same compressor, no
// obstacle and the same mesh; and FastLZ on the layer's grids (25 m at 0.2 m cells: 131 x 131 x 3
// bytes of a plane with a hole and a ramp) beside liblzf and LZ4, decode and encode, with the
// compressed sizes as counters.
#include "nav/tiles/fastlz.h"
#include "nav/tiles/nav_layer_record.h"
#include "nav/tiles/nav_tile_build.h"
#include "nav/wyp_nav_world.h"
#include "tools/nav_graph_builder.h"

#include <benchmark/benchmark.h>
#include <liblzf/lzf.h>
#include <lz4.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourTileCache.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

/// The builds' marking hook over an empty obstacle snapshot.
void MarkNoObstacle(void*, dtTileCacheLayer* layer, const dtTileCacheLayerHeader* header) {
    // There is nothing to mark, but the call itself stays part of our measured time.
    wypNavWorld::MarkObstaclesInLayer(nullptr, layer, header, 0.2f, 0.2f);
}

/// Both pipelines' temporaries: a bump allocator reset per build (as the game's frame memory is
/// rewound), so neither pays the heap.
class LinearAlloc : public dtTileCacheAlloc {
public:
    // The buffer is counted in 8-byte words and the capacity in bytes, so bytes must be a multiple
    // of 8, as the 4 MiB used below is.
    explicit LinearAlloc(size_t bytes) : buffer_(new uint64_t[bytes / 8]), capacity_(bytes) {}
    // Takes back all blocks at once, so nothing allocated before may be used afterwards. A
    // finished tile is not affected, because Detour allocates its data with dtAlloc.
    void reset() override { used_ = 0; }
    void* alloc(const size_t size) override {
        // Rounds up to a multiple of 16, so that each block starts at such an offset: 1 becomes
        // 16, 16 stays 16 and 17 becomes 32.
        const size_t rounded = (size + 15) & ~size_t{15};
        // A full buffer gives null, which the builders turn into a failed status, and the
        // benchmarks abort on that.
        if (used_ + rounded > capacity_) return nullptr;
        void* p = reinterpret_cast<uint8_t*>(buffer_.get()) + used_;
        used_ += rounded;
        return p;
    }
    // Single blocks are not returned; their space comes back at the next reset.
    void free(void*) override {}

private:
    std::unique_ptr<uint64_t[]> buffer_;
    size_t capacity_, used_ = 0;
};

// One layer held in the forms the benchmarks need, all derived from the same grids, so that both
// pipelines and all codecs work on equal content.
struct Layer {
    dtTileCacheLayerHeader header{};
    Bytes compressed; // FastLZ grids as the package writer made them
    Bytes grids;      // heights, areas, connections
    Bytes stored;     // our stored record, grids moved to their boundary (16-aligned)
    // Allocated as 64-bit words for alignment, which a byte vector does not promise. StoredRecord
    // gives the byte view, and storedSize tells how much of it is filled.
    std::unique_ptr<uint64_t[]> storedMemory;
    int32_t storedSize = 0;
    Bytes stock; // the stock form: header, then the compressed grids
    dtTileCacheParams cache{};
};

const Layer& TheLayer() {
    // Runs once, at the first call. The benchmarks make that call before their loops, so the build
    // is never timed.
    static const Layer layer = [] {
        Layer l;
        tools::NavGraphDesc d;
        d.meshes.push_back(tools::NavQuadMesh({0, 0, 0}, {0, 0, 10}, {25, 0, 10}, {25, 0, 0}));
        d.meshes.push_back(tools::NavQuadMesh({0, 0, 14}, {0, 0, 25}, {25, 0, 25}, {25, 0, 14}));
        d.meshes.push_back(tools::NavQuadMesh({0, 0, 10}, {0, 0, 14}, {10, 0, 14}, {10, 0, 10}));
        d.meshes.push_back(tools::NavQuadMesh({14, 0, 10}, {14, 0, 14}, {25, 0, 14}, {25, 0, 10}));
        d.meshes.push_back(tools::NavQuadMesh({16, 0, 2}, {16, 2, 8}, {20, 2, 8}, {20, 0, 2}));
        d.meshes.push_back(tools::NavBoxMesh({16, 0, 8}, {20, 2, 12}));
        tools::NavGraphBuilt built;
        std::string error;
        // A build can succeed and still yield no layer, so both lists are checked before their
        // first elements are used.
        if (!tools::NavGraph_Build(d, &built, &error) || built.graph.columns.empty() ||
            built.graph.columns[0].layers.empty()) {
            std::fprintf(stderr, "bench_nav_tiles: no layer: %s\n", error.c_str());
            std::abort();
        }
        const tools::WaypointLayerDesc& desc = built.graph.columns[0].layers[0];
        // The header arrives as plain bytes, and copying it into a real struct avoids a misaligned
        // read.
        std::memcpy(&l.header, desc.header.data(), sizeof l.header);
        l.compressed = desc.compressed;
        // Three grids with one byte per cell: 131 x 131 x 3 = 51483 bytes.
        const int32_t gridBytes = 3 * l.header.width * l.header.height;
        l.grids.resize(size_t(gridBytes));
        // Anything but the full size aborts, since the stored record and the codec inputs are all
        // made from these grids.
        if (FastLZ_Decompress(l.compressed.data(), int32_t(l.compressed.size()), l.grids.data(), gridBytes) !=
            gridBytes)
            std::abort();
        const int32_t capacity = NavLayer_StoredCapacity(l.header.width, l.header.height);
        // The division drops up to 7 bytes, which the two extra words more than cover.
        l.storedMemory.reset(new uint64_t[size_t(capacity) / 8 + 2]);
        auto* stored = reinterpret_cast<uint8_t*>(l.storedMemory.get());
        // Starts from the decoded grids, not from the compressed bytes. The result is the size
        // written, and a negative one means failure.
        l.storedSize = NavLayer_Write(l.header, 0, l.grids.data(), true, 15, stored, capacity);
        if (l.storedSize < 0) std::abort();
        l.stock.assign(desc.header.begin(), desc.header.end());
        l.stock.insert(l.stock.end(), l.compressed.begin(), l.compressed.end());
        // Taken from the description the layer was built with. Our pipeline derives its parameters
        // from this same struct, so both sides build with equal settings.
        l.cache.cs = d.cellSize;
        l.cache.ch = d.cellHeight;
        l.cache.width = l.cache.height = int(d.tileSize / d.cellSize);
        l.cache.walkableHeight = d.walkableHeight;
        l.cache.walkableRadius = d.walkableRadius;
        l.cache.walkableClimb = d.walkableClimb;
        l.cache.maxSimplificationError = d.maxError;
        // A single layer is added and no obstacle, so small limits are enough.
        l.cache.maxTiles = 4;
        l.cache.maxObstacles = 1;
        return l;
    }();
    return layer;
}

const uint8_t* StoredRecord() {
    return reinterpret_cast<const uint8_t*>(TheLayer().storedMemory.get());
}

/// The mesh both builds put their tile into.
std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> MakeMesh() {
    dtNavMeshParams params{};
    // Must match the 25 m ground of the layer. The origin stays at zero from the empty
    // initializer.
    params.tileWidth = params.tileHeight = 25.0f;
    // Both limits take bits from a polygon reference: 16 tiles need 4 and 2048 polygons need 11.
    // With 32-bit references that leaves 17 for the salt, and Detour's init fails below 10.
    params.maxTiles = 16;
    params.maxPolys = 2048;
    std::unique_ptr<dtNavMesh, void (*)(dtNavMesh*)> mesh(dtAllocNavMesh(), &dtFreeNavMesh);
    if (dtStatusFailed(mesh->init(&params))) std::abort();
    return mesh;
}

void TileBuild_Ours(benchmark::State& state) {
    const Layer& l = TheLayer();
    auto mesh = MakeMesh();
    LinearAlloc alloc(4u << 20);
    DefaultMeshProcess process;
    const NavTileBuildParams params = NavTileBuildParams_Of(l.cache);
    for (auto _ : state) {
        // Frees the previous round's temporaries. In the stock benchmark, buildNavMeshTile resets
        // its allocator itself.
        alloc.reset();
        uint8_t* data = nullptr;
        int32_t size = 0;
        // Success without data would mean an empty tile. This layer has ground, so that counts as
        // an error too.
        if (dtStatusFailed(NavTile_Build(&alloc, params, StoredRecord(), l.storedSize, &MarkNoObstacle,
                                         nullptr, &process, &data, &size)) ||
            data == nullptr)
            std::abort();
        // The tile of the previous round must go first, because addTile refuses a place already
        // taken. In the first round there is none, and the failed removal is ignored.
        // buildNavMeshTile also removes and adds, so both loops cover the same work.
        mesh->removeTile(mesh->getTileRefAt(l.header.tx, l.header.ty, l.header.tlayer), nullptr, nullptr);
        // The flag hands the data to the mesh, which frees it when the tile is removed, so the
        // loop does not leak.
        if (dtStatusFailed(mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr))) std::abort();
    }
}

void TileBuild_Stock(benchmark::State& state) {
    const Layer& l = TheLayer();
    auto mesh = MakeMesh();
    LinearAlloc alloc(4u << 20);
    FastLZCompressor compressor;
    DefaultMeshProcess process;
    // Declared after the allocator, compressor and process it keeps pointers to, so it is
    // destroyed before them.
    std::unique_ptr<dtTileCache, void (*)(dtTileCache*)> cache(dtAllocTileCache(), &dtFreeTileCache);
    if (dtStatusFailed(cache->init(&l.cache, &alloc, &compressor, &process))) std::abort();
    Bytes data = l.stock; // the cache reads it in place
    dtCompressedTileRef ref = 0;
    // Flags of 0 leave the bytes with the vector, which must live as long as the cache is used.
    if (dtStatusFailed(cache->addTile(data.data(), int(data.size()), 0, &ref))) std::abort();
    for (auto _ : state)
        if (dtStatusFailed(cache->buildNavMeshTile(ref, mesh.get()))) std::abort();
}

void Decode_Ours(benchmark::State& state) {
    const Layer& l = TheLayer();
    Bytes out(l.grids.size());
    for (auto _ : state) {
        const int32_t n = FastLZ_Decompress(l.compressed.data(), int32_t(l.compressed.size()), out.data(),
                                            int32_t(out.size()));
        benchmark::DoNotOptimize(n);
    }
    // Counts unpacked bytes, as the other codecs do, so the rates compare even where the packed
    // sizes differ.
    state.SetBytesProcessed(state.iterations() * int64_t(l.grids.size()));
    state.counters["packed"] = double(l.compressed.size());
}

void Decode_Lzf(benchmark::State& state) {
    const Layer& l = TheLayer();
    // Leaves slack for data that does not shrink: 51483 + 3217 + 64 = 54764 bytes.
    Bytes packed(l.grids.size() + l.grids.size() / 16 + 64);
    const unsigned int bytes =
        lzf_compress(l.grids.data(), unsigned(l.grids.size()), packed.data(), unsigned(packed.size()));
    // liblzf returns 0 when the output does not fit. Packing happens once, outside the loop, so
    // the loop times decoding alone.
    if (bytes == 0) std::abort();
    Bytes out(l.grids.size());
    for (auto _ : state) {
        const unsigned int n = lzf_decompress(packed.data(), bytes, out.data(), unsigned(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(l.grids.size()));
    state.counters["packed"] = double(bytes);
}

void Decode_Lz4(benchmark::State& state) {
    const Layer& l = TheLayer();
    // The bound is LZ4's worst case for this input size, so compression cannot run out of room.
    Bytes packed(size_t(LZ4_compressBound(int(l.grids.size()))));
    const int bytes =
        LZ4_compress_default(reinterpret_cast<const char*>(l.grids.data()),
                             reinterpret_cast<char*>(packed.data()), int(l.grids.size()), int(packed.size()));
    if (bytes <= 0) std::abort();
    Bytes out(l.grids.size());
    for (auto _ : state) {
        const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                          reinterpret_cast<char*>(out.data()), bytes, int(out.size()));
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(l.grids.size()));
    state.counters["packed"] = double(bytes);
}

void Encode_Ours(benchmark::State& state) {
    const Layer& l = TheLayer();
    const int32_t n = int32_t(l.grids.size());
    // Sized for the worst case before the loop, so the loop allocates nothing.
    Bytes packed(size_t(FastLZ_MaxCompressedSize(n)));
    int32_t bytes = 0;
    for (auto _ : state) {
        // The level follows from the input size and is chosen inside the loop, so that choice is
        // timed as well.
        bytes = FastLZ_Compress(FastLZ_LevelFor(n), l.grids.data(), n, packed.data(), int32_t(packed.size()));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(n));
    state.counters["packed"] = double(bytes);
}

void Encode_Lzf(benchmark::State& state) {
    const Layer& l = TheLayer();
    Bytes packed(l.grids.size() + l.grids.size() / 16 + 64);
    unsigned int bytes = 0;
    for (auto _ : state) {
        bytes =
            lzf_compress(l.grids.data(), unsigned(l.grids.size()), packed.data(), unsigned(packed.size()));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(l.grids.size()));
    state.counters["packed"] = double(bytes);
}

} // namespace

BENCHMARK(TileBuild_Ours)->Name("NavTileFromStoredLayer/ours:NavTile_Build+addTile");
BENCHMARK(TileBuild_Stock)->Name("NavTileFromStoredLayer/peer:dtTileCache_buildNavMeshTile");
BENCHMARK(Decode_Ours)->Name("FastLZDecodeTileGrids/ours:FastLZ_Decompress");
BENCHMARK(Decode_Lzf)->Name("FastLZDecodeTileGrids/peer:lzf_decompress");
// Registered a second time under another name, so that the LZ4 comparison has its own pair of
// results.
BENCHMARK(Decode_Ours)->Name("FastLZDecodeTileGridsVsLZ4/ours:FastLZ_Decompress");
BENCHMARK(Decode_Lz4)->Name("FastLZDecodeTileGridsVsLZ4/peer:LZ4_decompress_safe");
BENCHMARK(Encode_Ours)->Name("FastLZEncodeTileGrids/ours:FastLZ_Compress");
BENCHMARK(Encode_Lzf)->Name("FastLZEncodeTileGrids/peer:lzf_compress");
