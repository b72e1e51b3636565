// The 100k-triangle grid the large-mesh benchmarks share, and the warm heap they run on: glibc
// would hand multi-megabyte blocks out as new mappings and give freed memory back, so a row's
// time would depend on page faults and on which row ran before it (2-3x swings); with both
// limits raised every row reuses warm memory alike.
#pragma once

#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <malloc.h>

namespace bench_mesh {

inline const bool kWarmHeap = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

constexpr uint32_t kGrid = 224; // 2 · 224² = 100,352 triangles

inline const knm_fixtures::Triangles& Grid() {
    static const knm_fixtures::Triangles grid = knm_fixtures::Grid(kGrid);
    return grid;
}

} // namespace bench_mesh
