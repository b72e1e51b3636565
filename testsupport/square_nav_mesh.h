// A Detour mesh laid by hand through dtCreateNavMeshData (no Recast): 15 x 15 squares of 4 m
// over [-30, 30] at y 0, linked to their neighbours, without the squares of x in [6, 14] and z in
// [-6, 6] (a hole for walks and paths to go round). The tests and benchmarks of the theater of
// operations share it.
//
//   dtNavMesh* mesh = testsupport::SquareNavMeshWithHole(); // null if Detour refuses it
//   ...
//   dtFreeNavMesh(mesh);
#pragma once

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>

#include <cstdint>
#include <vector>

namespace testsupport {

/// Whether square (i, k) of the mesh is in its hole.
inline bool SquareNavMeshHole(int i, int k) {
    return i >= 9 && i <= 10 && k >= 6 && k <= 8;
}

inline dtNavMesh* SquareNavMeshWithHole() {
    constexpr float kCs = 0.25f;
    constexpr float kMin = -32.0f;
    constexpr int kQuads = 15;
    constexpr uint16_t kNone = 0xFFFF;
    constexpr int kNvp = 6;
    std::vector<uint16_t> verts;
    for (int k = 0; k <= kQuads; ++k)
        for (int i = 0; i <= kQuads; ++i) {
            verts.push_back(uint16_t((-30.0f + 4.0f * i - kMin) / kCs));
            verts.push_back(uint16_t((0.0f - kMin) / kCs));
            verts.push_back(uint16_t((-30.0f + 4.0f * k - kMin) / kCs));
        }
    auto vertex = [](int i, int k) { return uint16_t(k * (kQuads + 1) + i); };
    std::vector<int> index(kQuads * kQuads, -1);
    int count = 0;
    for (int k = 0; k < kQuads; ++k)
        for (int i = 0; i < kQuads; ++i)
            if (!SquareNavMeshHole(i, k)) index[k * kQuads + i] = count++;
    auto at = [&](int i, int k) -> uint16_t {
        if (i < 0 || k < 0 || i >= kQuads || k >= kQuads) return kNone;
        const int p = index[k * kQuads + i];
        return p < 0 ? kNone : uint16_t(p);
    };
    std::vector<uint16_t> polys;
    std::vector<uint16_t> flags;
    std::vector<uint8_t> areas;
    for (int k = 0; k < kQuads; ++k)
        for (int i = 0; i < kQuads; ++i) {
            if (SquareNavMeshHole(i, k)) continue;
            // (x0, z0), (x0, z1), (x1, z1), (x1, z0): the winding the walks and Detour share.
            const uint16_t row[2 * kNvp] = {
                vertex(i, k), vertex(i, k + 1), vertex(i + 1, k + 1), vertex(i + 1, k), kNone, kNone,
                at(i - 1, k), at(i, k + 1),     at(i + 1, k),         at(i, k - 1),     kNone, kNone};
            polys.insert(polys.end(), row, row + 2 * kNvp);
            flags.push_back(1);
            areas.push_back(0);
        }
    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = int(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = int(flags.size());
    params.nvp = kNvp;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.5f;
    params.bmin[0] = params.bmin[1] = params.bmin[2] = kMin;
    params.bmax[0] = params.bmax[2] = -kMin;
    params.bmax[1] = 8.0f;
    params.cs = params.ch = kCs;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size)) return nullptr;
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
