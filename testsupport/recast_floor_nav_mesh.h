// The floor of square_nav_mesh.h (4 m squares over [-30, 30] at y 0, without the squares of its
// hole) as triangles, built into a Detour mesh by Recast's whole single-tile pipeline:
// heightfield, rasterisation, span filters, compact heightfield, erosion, regions, contours,
// polygon mesh, detail mesh and dtCreateNavMeshData. Benchmarks that set our walks beside
// Detour's own run both on this mesh, as a level's mesh is made.
//
//   dtNavMesh* mesh = testsupport::RecastFloorNavMesh(); // null if Recast or Detour fails
//   ...
//   dtFreeNavMesh(mesh);
#pragma once

#include "testsupport/square_nav_mesh.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourStatus.h>
#include <recastnavigation/Recast.h>

#include <cmath>
#include <vector>

namespace testsupport {

/// The floor's vertices (x y z) and triangles: two per square outside the hole.
inline void SquareFloorTriangles(std::vector<float>* vertices, std::vector<int>* triangles) {
    constexpr int kQuads = 15;
    for (int k = 0; k <= kQuads; ++k)
        for (int i = 0; i <= kQuads; ++i) {
            vertices->push_back(-30.0f + 4.0f * float(i));
            vertices->push_back(0.0f);
            vertices->push_back(-30.0f + 4.0f * float(k));
        }
    auto vertex = [](int i, int k) { return k * (kQuads + 1) + i; };
    for (int k = 0; k < kQuads; ++k)
        for (int i = 0; i < kQuads; ++i) {
            if (SquareNavMeshHole(i, k)) continue;
            // Wound so each normal points up (+y), as Recast's walkable test wants.
            const int quad[6] = {vertex(i, k), vertex(i, k + 1),     vertex(i + 1, k + 1),
                                 vertex(i, k), vertex(i + 1, k + 1), vertex(i + 1, k)};
            triangles->insert(triangles->end(), quad, quad + 6);
        }
}

inline dtNavMesh* RecastFloorNavMesh() {
    std::vector<float> vertices;
    std::vector<int> triangles;
    SquareFloorTriangles(&vertices, &triangles);
    const int vertexCount = int(vertices.size() / 3);
    const int triangleCount = int(triangles.size() / 3);

    // The agent of the hand-laid mesh (height 2, radius 0.5, climb 0.5) in 0.25 m cells.
    rcConfig cfg{};
    cfg.cs = 0.25f;
    cfg.ch = 0.2f;
    cfg.walkableSlopeAngle = 45.0f;
    cfg.walkableHeight = int(std::ceil(2.0f / cfg.ch));
    cfg.walkableClimb = int(std::floor(0.5f / cfg.ch));
    cfg.walkableRadius = int(std::ceil(0.5f / cfg.cs));
    cfg.maxEdgeLen = int(12.0f / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
    cfg.detailSampleDist = 6.0f * cfg.cs;
    cfg.detailSampleMaxError = 1.0f * cfg.ch;
    rcCalcBounds(vertices.data(), vertexCount, cfg.bmin, cfg.bmax);
    cfg.bmin[1] -= 1.0f;
    cfg.bmax[1] += 4.0f;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);

    rcContext context(false);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcContourSet* contours = rcAllocContourSet();
    rcPolyMesh* polys = rcAllocPolyMesh();
    rcPolyMeshDetail* detail = rcAllocPolyMeshDetail();
    std::vector<unsigned char> areas(size_t(triangleCount), 0);
    bool ok =
        solid != nullptr && compact != nullptr && contours != nullptr && polys != nullptr &&
        detail != nullptr &&
        rcCreateHeightfield(&context, *solid, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch);
    if (ok) {
        rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, vertices.data(), vertexCount,
                                triangles.data(), triangleCount, areas.data());
        ok = rcRasterizeTriangles(&context, vertices.data(), vertexCount, triangles.data(), areas.data(),
                                  triangleCount, *solid, cfg.walkableClimb);
    }
    if (ok) {
        rcFilterLowHangingWalkableObstacles(&context, cfg.walkableClimb, *solid);
        rcFilterLedgeSpans(&context, cfg.walkableHeight, cfg.walkableClimb, *solid);
        rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, *solid);
    }
    ok = ok && rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *solid, *compact) &&
         rcErodeWalkableArea(&context, cfg.walkableRadius, *compact) &&
         rcBuildDistanceField(&context, *compact) &&
         rcBuildRegions(&context, *compact, 0, cfg.minRegionArea, cfg.mergeRegionArea) &&
         rcBuildContours(&context, *compact, cfg.maxSimplificationError, cfg.maxEdgeLen, *contours) &&
         rcBuildPolyMesh(&context, *contours, cfg.maxVertsPerPoly, *polys) &&
         rcBuildPolyMeshDetail(&context, *polys, *compact, cfg.detailSampleDist, cfg.detailSampleMaxError,
                               *detail);

    unsigned char* data = nullptr;
    int size = 0;
    if (ok) {
        // Every walkable polygon gets flag 1, so filters including any flag pass it.
        for (int i = 0; i < polys->npolys; ++i) polys->flags[i] = polys->areas[i] == RC_WALKABLE_AREA ? 1 : 0;
        dtNavMeshCreateParams params{};
        params.verts = polys->verts;
        params.vertCount = polys->nverts;
        params.polys = polys->polys;
        params.polyAreas = polys->areas;
        params.polyFlags = polys->flags;
        params.polyCount = polys->npolys;
        params.nvp = polys->nvp;
        params.detailMeshes = detail->meshes;
        params.detailVerts = detail->verts;
        params.detailVertsCount = detail->nverts;
        params.detailTris = detail->tris;
        params.detailTriCount = detail->ntris;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 0.5f;
        rcVcopy(params.bmin, polys->bmin);
        rcVcopy(params.bmax, polys->bmax);
        params.cs = cfg.cs;
        params.ch = cfg.ch;
        params.buildBvTree = true;
        ok = dtCreateNavMeshData(&params, &data, &size);
    }
    rcFreePolyMeshDetail(detail);
    rcFreePolyMesh(polys);
    rcFreeContourSet(contours);
    rcFreeCompactHeightfield(compact);
    rcFreeHeightField(solid);
    if (!ok) return nullptr;

    dtNavMesh* mesh = dtAllocNavMesh();
    if (mesh == nullptr || dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) {
        // A refused tile stays the caller's.
        if (mesh != nullptr) dtFreeNavMesh(mesh);
        dtFree(data);
        return nullptr;
    }
    return mesh;
}

} // namespace testsupport
