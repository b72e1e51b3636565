// Stored layers and the tiles built from them: the record written either way round (grids after
// the block, or moved to their boundary) decodes to the layer it was made from; records that
// lie about their grids, magic or size are refused; the slope rule of the rasterisation; tiles
// built from a real layer pass the tile check, and broken tiles do not.
#include "core/system/debug_output.h"
#include "nav/tiles/fastlz.h"
#include "nav/tiles/nav_layer_build.h"
#include "nav/tiles/nav_layer_record.h"
#include "nav/tiles/nav_tile_build.h"
#include "nav/tiles/nav_tile_check.h"
#include "nav/tiles/tests/guarded_tile_alloc.h"
#include "tools/nav_graph_builder.h"

#include <recastnavigation/DetourNavMesh.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A 16-aligned buffer.
struct Aligned {
    // The words start at zero, and at least 9 spare bytes follow those asked for: 20 bytes take 20
    // / 8 + 2 = 4 words, or 32 bytes.
    explicit Aligned(size_t bytes) : words(new uint64_t[bytes / 8 + 2]()) {}
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.get()); }
    std::unique_ptr<uint64_t[]> words;
};

// minx and miny stay 0, so with maxx and maxy at the last column and row the used extents cover
// the whole grid. The tile coordinates (2, -1, 1) come back in the decode checks and in the
// message that the comb test expects.
dtTileCacheLayerHeader Header(uint8_t width, uint8_t height) {
    dtTileCacheLayerHeader h{};
    h.tx = 2;
    h.ty = -1;
    h.tlayer = 1;
    h.width = width;
    h.height = height;
    h.maxx = uint8_t(width - 1);
    h.maxy = uint8_t(height - 1);
    h.hmax = 10;
    h.bmax[0] = h.bmax[1] = h.bmax[2] = 1.0f;
    return h;
}

// Three planes of `cells` bytes lie one after another: heights, areas, connections. For 240 cells
// the areas start at byte 240 and the connections at 480. Heights run 0 to 6 and every third cell
// has area 13, so swapped or shifted planes would not compare equal.
Bytes Grids(int cells) {
    Bytes grids(size_t(cells) * 3);
    for (int i = 0; i < cells; ++i) {
        grids[size_t(i)] = uint8_t(i % 7);
        grids[size_t(cells + i)] = uint8_t(i % 3 == 0 ? 13 : 0);
        grids[size_t(2 * cells + i)] = 0;
    }
    return grids;
}

TEST(NavLayerRecord, BothStoredFormsDecodeToTheirGrids) {
    const dtTileCacheLayerHeader header = Header(20, 12);
    const Bytes grids = Grids(20 * 12);
    // Unmoved, the writer leaves the compressed grids right behind the fixed part and the test
    // moves them itself; moved, the writer has put them at their boundary already. Both must then
    // decode alike.
    for (bool moved : {false, true}) {
        const int32_t capacity = NavLayer_StoredCapacity(20, 12);
        Aligned buffer(size_t(capacity) + 32);
        // The layer at an address 4 past a boundary, as a record after its size word lies.
        uint8_t* layer = buffer.data() + 4;
        const int32_t written =
            NavLayer_Write(header, 7, grids.data(), moved, kNavLayerSlack, layer, capacity);
        ASSERT_GT(written, kNavLayerMinBytes);
        const NavLayerBlock block = NavLayer_Block(layer);
        EXPECT_EQ(block.column, 7u);
        EXPECT_EQ(block.gridSize, 3u * 20 * 12);
        // Only the grids move: the fixed part and the slack are left out of the length. The move
        // is at most a few bytes, so source and target overlap and memmove is needed.
        if (!moved) {
            // The load's move, as a package's layers get it.
            std::memmove(const_cast<uint8_t*>(NavLayer_Payload(layer)), layer + kNavLayerFixedBytes,
                         size_t(written - kNavLayerFixedBytes - kNavLayerSlack));
        }
        // The boundary is one of the address, not of the offset in the record, which is why the
        // layer was placed 4 bytes off.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(NavLayer_Payload(layer)) % 16, 0u);
        dtTileCacheAlloc alloc;
        dtTileCacheLayer* decoded = nullptr;
        ASSERT_EQ(NavLayer_Decompress(&alloc, layer, written, &decoded), DT_SUCCESS) << "moved " << moved;
        EXPECT_EQ(decoded->header->tx, 2);
        EXPECT_EQ(decoded->header->tlayer, 1);
        // 240 is one plane of 20 x 12 cells.
        EXPECT_EQ(std::memcmp(decoded->heights, grids.data(), 240), 0);
        EXPECT_EQ(std::memcmp(decoded->areas, grids.data() + 240, 240), 0);
        // The layer goes back to the allocator it was decoded with.
        dtFreeTileCacheLayer(&alloc, decoded);
    }
}

TEST(NavLayerRecord, RecordsThatLieAboutTheirGridsAreRefused) {
    const dtTileCacheLayerHeader header = Header(20, 12);
    const Bytes grids = Grids(240);
    const int32_t capacity = NavLayer_StoredCapacity(20, 12);
    struct Case {
        const char* what;
        // Each case may change the record's bytes, the size handed to the decoder, or both. The
        // lambdas capture nothing, so they convert to this plain pointer.
        void (*spoil)(uint8_t* layer, int32_t* size);
    };
    // Byte 60 holds the compressed size and byte 64 the grid size: 720 with its lowest bit flipped
    // is 721. Setting the compressed size to that of the whole record runs past the end, since the
    // fixed part comes before the grids. Byte 51 is maxx, and 30 lies outside a width of 20.
    const Case cases[] = {
        {"a grid size that is not 3 x width x height", [](uint8_t* l, int32_t*) { l[64] ^= 1; }},
        {"compressed grids past the record", [](uint8_t* l, int32_t* size) { std::memcpy(l + 60, size, 4); }},
        {"another magic", [](uint8_t* l, int32_t*) { l[0] = 'X'; }},
        {"another version", [](uint8_t* l, int32_t*) { l[4] = 2; }},
        {"extents past the size", [](uint8_t* l, int32_t*) { l[51] = 30; }},
        {"a FastLZ block cut short",
         [](uint8_t* l, int32_t*) {
             uint32_t c;
             std::memcpy(&c, l + 60, 4);
             c -= 5;
             std::memcpy(l + 60, &c, 4);
         }},
        {"a record shorter than 119 bytes", [](uint8_t*, int32_t* size) { *size = 118; }},
    };
    for (const Case& c : cases) {
        // Spoiling is done in place, so each case writes a fresh record.
        Aligned buffer(size_t(capacity) + 32);
        uint8_t* layer = buffer.data();
        int32_t size = NavLayer_Write(header, 0, grids.data(), true, kNavLayerSlack, layer, capacity);
        ASSERT_GT(size, 0);
        c.spoil(layer, &size);
        dtTileCacheAlloc alloc;
        // The pointer starts as something other than null, so the check below shows that a refusal
        // clears it. It is never followed.
        dtTileCacheLayer* decoded = reinterpret_cast<dtTileCacheLayer*>(&alloc);
        EXPECT_TRUE(dtStatusFailed(NavLayer_Decompress(&alloc, layer, size, &decoded))) << c.what;
        EXPECT_EQ(decoded, nullptr) << c.what;
    }
}

// The second triangle rises 0.577 over 1, and atan(0.577) is 30 degrees, under the limit; the
// third stands upright.
TEST(NavLayerBuild, TriangleAreasFollowTheMeshAreaAndTheSlope) {
    // A flat triangle, one at 30 degrees and a wall; slope limit 45 degrees.
    const float vertices[] = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0.577f,
                              1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    const int32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int32_t area;
        uint8_t expected[3];
    };
    // With area 13 the wall loses its area, while with area 5 all three triangles keep it: the
    // slope does not count there. Area 0 stays 0.
    const Case cases[] = {{13, {13, 13, 0}}, {0, {0, 0, 0}}, {5, {5, 5, 5}}};
    for (const Case& c : cases) {
        NavSourceMesh mesh;
        mesh.area = c.area;
        mesh.vertices = vertices;
        mesh.floatCount = 27;
        mesh.indices = indices;
        mesh.indexCount = 9;
        // 99 is none of the expected values, so an entry left unwritten shows.
        uint8_t areas[3] = {99, 99, 99};
        NavLayer_TriangleAreas(mesh, 45.0f, areas);
        EXPECT_EQ(Bytes(areas, areas + 3), Bytes(c.expected, c.expected + 3)) << "area " << c.area;
    }
    const NavCellValues cells = NavLayer_CellValues(NavLayerBuildConfig{});
    EXPECT_EQ(cells.walkableHeight, 10); // ceil(2.0 / 0.2)
    EXPECT_EQ(cells.walkableClimb, 3);   // ceil(0.5 / 0.2)
    EXPECT_EQ(cells.walkableRadius, 5);  // ceil(0.85 / 0.2)
}

// One flat quad gives a graph of a single column, whose first tile is the good one. Each broken
// tile is a copy of it with one field, the size or the polygon limit changed.
TEST(NavTileCheck, ARealTilePassesAndBrokenOnesDoNot) {
    tools::NavGraphDesc desc;
    desc.meshes.push_back(tools::NavQuadMesh({1, 0, 1}, {1, 0, 9}, {9, 0, 9}, {9, 0, 1}));
    tools::NavGraphBuilt built;
    std::string error;
    ASSERT_TRUE(tools::NavGraph_Build(desc, &built, &error)) << error;
    ASSERT_EQ(built.graph.columns.size(), 1u);
    const Bytes& tile = built.graph.columns[0].tiles[0];
    ASSERT_FALSE(tile.empty());
    EXPECT_GT(built.polygons, 0);
    // The check needs 4-byte alignment, so it is given a copy in an aligned buffer and not the
    // byte vector.
    Aligned good(tile.size());
    std::memcpy(good.data(), tile.data(), tile.size());
    EXPECT_EQ(NavTile_Check(good.data(), int32_t(tile.size()), 2048), nullptr);

    dtMeshHeader h;
    std::memcpy(&h, tile.data(), sizeof h);
    // The polygons follow the header and the vertices (three floats each), both rounded up to 4
    // bytes. With the 100-byte header, 4 vertices would put them at 100 + 48 = 148.
    const size_t polysAt = ((sizeof h + 3) & ~size_t{3}) + ((size_t(h.vertCount) * 12 + 3) & ~size_t{3});
    struct Case {
        const char* what;
        size_t at;      // byte to change
        uint32_t value; // written as 32 bits (or 16 at a polygon's vertex)
        bool half;
        int32_t sizeCut; // bytes taken off the size
        int32_t maxPolys;
    };
    // The case of 100000 polygons raises the limit to 1 << 20, so the limit cannot be what refuses
    // it. Cases that change only the size or the limit write the right magic back over itself. A
    // neighbour of 0x7FFF lacks the top bit that marks a link to another tile, so it is read as a
    // polygon of this one.
    const Case cases[] = {
        {"the wrong magic", 0, 0x444E4157, false, 0, 2048},
        {"a polygon count past the data", offsetof(dtMeshHeader, polyCount), 100000, false, 0, 1 << 20},
        {"a negative count", offsetof(dtMeshHeader, detailTriCount), 0xFFFFFFFF, false, 0, 2048},
        {"a vertex the tile lacks", polysAt + offsetof(dtPoly, verts), 0xFFFF, true, 0, 2048},
        {"a neighbour the tile lacks", polysAt + offsetof(dtPoly, neis), 0x7FFF, true, 0, 2048},
        {"more polygons than the mesh allows", 0, 0x444E4156, false, 0, 0},
        {"a size cut short", 0, 0x444E4156, false, 4, 2048},
    };
    for (const Case& c : cases) {
        Aligned bad(tile.size());
        std::memcpy(bad.data(), tile.data(), tile.size());
        // Polygon vertices and neighbours are 16-bit, and a 32-bit write would spoil the next
        // entry as well.
        if (c.half) {
            const auto v = uint16_t(c.value);
            std::memcpy(bad.data() + c.at, &v, 2);
        } else {
            std::memcpy(bad.data() + c.at, &c.value, 4);
        }
        EXPECT_NE(NavTile_Check(bad.data(), int32_t(tile.size()) - c.sizeCut, c.maxPolys), nullptr) << c.what;
    }
    // Starting 2 bytes in and taking 4 off the size keeps the range inside the buffer.
    EXPECT_NE(NavTile_Check(good.data() + 2, int32_t(tile.size()) - 4, 2048), nullptr) << "misaligned";
}

// The sink is a plain function pointer and can carry no state, so the text gathers in a global
// that each case clears first.
std::string g_logged;
void Capture(const char* text) {
    g_logged += text;
}

TEST(NavTileBuild, ARegionOfMoreNeighboursThanDetourHoldsIsRefused) {
    // A comb: teeth 3 cells wide and 3 rows high with holes between, a bar of 3 rows over them.
    // The bar is the last region, and every tooth is its neighbour.
    struct Case {
        int teeth;
        bool built;
    };
    const NavTileBuildParams params{0.2f, 0.2f, 2.0f, 0.85f, 0.5f, 1.0f};
    // 16 teeth give the bar exactly the 16 neighbours the builder holds, and 17 is the first count
    // past it. The grid is 4 x teeth - 1 wide: 63 cells for 16 teeth, 95 for 24, which still fits
    // the header's byte.
    for (const Case c : {Case{16, true}, Case{17, false}, Case{24, false}}) {
        const int w = 4 * c.teeth - 1, cells = 6 * w;
        dtTileCacheLayerHeader header = Header(uint8_t(w), 6);
        // 0x0f opens each cell to its four sides, so only the holes of null area part the teeth.
        Bytes heights(size_t(cells), 0), areas(size_t(cells), kNavAreaWalkable), cons(size_t(cells), 0x0f),
            regs(size_t(cells), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 3; x < w; x += 4) areas[size_t(x + y * w)] = DT_TILECACHE_NULL_AREA;
        // The layer only borrows these vectors, so it is not freed as a decoded one would be.
        dtTileCacheLayer layer{&header, 0, heights.data(), areas.data(), cons.data(), regs.data()};
        GuardedTileAlloc alloc;
        DefaultMeshProcess process;
        uint8_t* tile = nullptr;
        int32_t size = 0;
        g_logged.clear();
        // The sink is in place for this one call and put back before the checks.
        const tb::DebugSink previous = tb::SetDebugSink(&Capture);
        const dtStatus status =
            NavTile_BuildDecoded(&alloc, params, &layer, nullptr, nullptr, &process, &tile, &size);
        tb::SetDebugSink(previous);
        // The guard bytes are looked at when a block is freed, so this tells of the blocks the
        // build has freed by now.
        EXPECT_FALSE(alloc.damaged) << c.teeth << " teeth: written past a block";
        EXPECT_EQ(dtStatusFailed(status), !c.built) << c.teeth << " teeth";
        if (c.built) {
            EXPECT_NE(tile, nullptr) << c.teeth << " teeth";
            if (tile != nullptr) EXPECT_EQ(NavTile_Check(tile, size, 2048), nullptr);
            EXPECT_EQ(g_logged, "");
        } else {
            EXPECT_EQ(tile, nullptr);
            EXPECT_EQ(g_logged,
                      "navigation: the layer of tile (2, -1, 1) makes a region of " +
                          std::to_string(c.teeth) +
                          " neighbours, past the 16 Detour's builder holds; the tile is not built\n");
        }
        // The finished tile comes from Detour's general allocator and not from `alloc`; after a
        // refusal this frees null, which does nothing.
        dtFree(tile);
    }
}

} // namespace
