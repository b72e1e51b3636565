/*
 * Checks the bytes of a Detour navigation tile without changing them, and returns a fixed message
 * for the first problem or null when every test passes. The order matters: the header's counts are
 * tested first, the section offsets are computed from them, and only when all sections fit are the
 * arrays read and their indices compared with the counts. A new test that reads an array belongs
 * after the size test.
 */
#include "nav/tiles/nav_tile_check.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cstring>

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr uint64_t Align4(uint64_t x) {
    return (x + 3) & ~uint64_t{3};
}

} // namespace

const char* NavTile_Check(const uint8_t* data, int32_t size, int32_t maxPolys) {
    // The cast keeps the comparison signed, so a negative size is refused as well.
    if (data == nullptr || size < int32_t(sizeof(dtMeshHeader)))
        return "a navigation tile is shorter than its header";
    // The arrays are read in place as structs; their offsets are multiples of 4, so they are
    // aligned only if the base is.
    if ((reinterpret_cast<uintptr_t>(data) & 3) != 0) return "a navigation tile is not 4-byte aligned";
    dtMeshHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.magic != DT_NAVMESH_MAGIC) return "a navigation tile does not begin with \"DNAV\"";
    if (h.version != DT_NAVMESH_VERSION) return "a navigation tile is not of version 7";
    // A negative count would turn into a huge value in the unsigned offsets below.
    if (h.polyCount < 0 || h.vertCount < 0 || h.maxLinkCount < 0 || h.detailMeshCount < 0 ||
        h.detailVertCount < 0 || h.detailTriCount < 0 || h.bvNodeCount < 0 || h.offMeshConCount < 0 ||
        h.offMeshBase < 0)
        return "a navigation tile has a negative count";
    if (h.polyCount > maxPolys) return "a navigation tile has more polygons than its mesh allows";
    if (h.vertCount > 0xFFFF) return "a navigation tile has more vertices than its polygons can name";
    // Ground polygons come first and each off-mesh connection has one polygon after them: 10
    // polygons with base 8 need exactly 2 connections.
    if (h.offMeshBase > h.polyCount || h.offMeshConCount != h.polyCount - h.offMeshBase)
        return "a navigation tile's off-mesh connections do not close its polygons";
    // The detail loop below takes one entry for each ground polygon.
    if (h.detailMeshCount < h.offMeshBase) return "a navigation tile's ground polygons lack detail meshes";
    // Detour's layout: the header, then each array rounded up to 4 bytes.
    const uint64_t vertsAt = Align4(sizeof(dtMeshHeader));
    // The counts are below 2^31 and the sums are 64-bit, so no offset can wrap. With a 100-byte
    // header and 5 vertices the polygons start at 100 + 60 = 160.
    const uint64_t polysAt = vertsAt + Align4(uint64_t(sizeof(float)) * 3 * uint64_t(h.vertCount));
    const uint64_t linksAt = polysAt + Align4(uint64_t(sizeof(dtPoly)) * uint64_t(h.polyCount));
    const uint64_t detailAt = linksAt + Align4(uint64_t(sizeof(dtLink)) * uint64_t(h.maxLinkCount));
    const uint64_t detailVertsAt =
        detailAt + Align4(uint64_t(sizeof(dtPolyDetail)) * uint64_t(h.detailMeshCount));
    const uint64_t detailTrisAt =
        detailVertsAt + Align4(uint64_t(sizeof(float)) * 3 * uint64_t(h.detailVertCount));
    const uint64_t bvAt = detailTrisAt + Align4(4 * uint64_t(h.detailTriCount));
    const uint64_t offMeshAt = bvAt + Align4(uint64_t(sizeof(dtBVNode)) * uint64_t(h.bvNodeCount));
    const uint64_t end =
        offMeshAt + Align4(uint64_t(sizeof(dtOffMeshConnection)) * uint64_t(h.offMeshConCount));
    // Bytes after the last section are accepted.
    if (end > uint64_t(size)) return "a navigation tile's sections pass its end";

    const auto* polys = reinterpret_cast<const dtPoly*>(data + polysAt);
    for (int32_t i = 0; i < h.polyCount; ++i) {
        const dtPoly& p = polys[i];
        const bool offMesh = i >= h.offMeshBase;
        // The upper bound also keeps the loop below inside the polygon's fixed arrays. An off-mesh
        // connection is a segment, so 2 vertices are enough for it.
        if (p.vertCount > DT_VERTS_PER_POLYGON || p.vertCount < (offMesh ? 2 : 3))
            return "a navigation polygon has a vertex count out of range";
        for (int32_t v = 0; v < p.vertCount; ++v) {
            if (p.verts[v] >= h.vertCount) return "a navigation polygon names a vertex the tile lacks";
            const uint16_t n = p.neis[v];
            // A neighbour is stored as its index plus one, with 0 for none, so n may equal
            // polyCount: among 10 polygons, 10 names the last and 11 is refused. Values with
            // DT_EXT_LINK mark a tile border and name no polygon.
            if (n != 0 && (n & DT_EXT_LINK) == 0 && n > h.polyCount)
                return "a navigation polygon names a neighbour the tile lacks";
        }
    }
    const auto* details = reinterpret_cast<const dtPolyDetail*>(data + detailAt);
    const uint8_t* tris = data + detailTrisAt;
    for (int32_t i = 0; i < h.offMeshBase; ++i) {
        const dtPolyDetail& d = details[i];
        // Widened to 64 bits because a base near 2^32 plus a count would wrap to a small number.
        if (uint64_t(d.vertBase) + d.vertCount > uint64_t(h.detailVertCount) ||
            uint64_t(d.triBase) + d.triCount > uint64_t(h.detailTriCount))
            return "a detail mesh passes the tile's detail arrays";
        // Triangle indices count the polygon's own vertices first, then the detail ones: 5 and 3
        // allow 0 to 7. The fourth byte of a triangle holds edge flags and is not tested.
        const uint32_t vertices = uint32_t(polys[i].vertCount) + d.vertCount;
        for (uint32_t t = 0; t < d.triCount; ++t) {
            const uint8_t* tri = tris + (uint64_t(d.triBase) + t) * 4;
            if (tri[0] >= vertices || tri[1] >= vertices || tri[2] >= vertices)
                return "a detail triangle names a vertex its polygon lacks";
        }
    }
    const auto* nodes = reinterpret_cast<const dtBVNode*>(data + bvAt);
    for (int32_t i = 0; i < h.bvNodeCount; ++i) {
        const int32_t index = nodes[i].i;
        // A leaf holds a polygon index; a negative value is how many nodes to skip when the box is
        // missed. In a tree of 7 nodes, node 4 may hold -3, which lands on 7 and ends the walk,
        // but not -4.
        if (index >= 0 ? index >= h.polyCount : int64_t(i) - int64_t(index) > h.bvNodeCount)
            return "a bounding-volume node leaves the tile";
    }
    const auto* cons = reinterpret_cast<const dtOffMeshConnection*>(data + offMeshAt);
    // Connection i must name polygon offMeshBase + i, so with base 8 the first names 8.
    for (int32_t i = 0; i < h.offMeshConCount; ++i)
        if (cons[i].poly != uint32_t(h.offMeshBase + i))
            return "an off-mesh connection names another polygon";
    return nullptr;
}
