// The check of a "DNAV" navigation tile before Detour takes it: Detour trusts a tile's counts
// and indices, so a package's tile must hold what its header says (every section inside the
// data), name only its own vertices, polygons and detail vertices, and give every ground
// polygon its detail mesh. Null when the tile holds, else a static text saying what does not.
// Reads only; any thread.
//
//   if (const char* why = NavTile_Check(data, size, 2048)) refuse(why);
#pragma once

#include <cstdint>

constexpr uint32_t kNavTileMagic = 0x444E4156; // "DNAV"

/// `maxPolys`: the polygons a tile of the mesh may hold. `data` must be 4-byte aligned.
const char* NavTile_Check(const uint8_t* data, int32_t size, int32_t maxPolys);
