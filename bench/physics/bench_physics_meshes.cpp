// Reading a large-mesh blob with its full check (every count, index, slice and tree) against
// Bullet's btQuantizedBvh::deSerializeInPlace on the same 100k-triangle grid. Both start from
// serialised bytes and end with a mesh they can collide against: ours allocates the mesh and
// copies every record out of the blob; Bullet's in-place form only fixes pointers in a copy of
// its tree buffer (the copy is timed, as our read copies too), and its mesh also needs the
// triangle and vertex arrays, which the peer row copies out as well. `peer:bullet_tree_only` is
// the tree alone; with byte swapping Bullet also rewrites every node.
//
// Every row takes fresh blocks per read. glibc would hand multi-megabyte blocks out as new
// mappings and give freed memory back, so a row's time would depend on page faults and on which
// row ran before it (2-3x swings); with both limits raised every row reuses warm memory alike.
#include "bench/physics_mesh_grid.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"

#include <BulletCollision/CollisionShapes/btOptimizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using bench_mesh::Grid;

const std::vector<uint8_t>& OurBlob(uint32_t type) {
    static std::vector<uint8_t> blobs[8];
    std::vector<uint8_t>& out = blobs[type];
    if (out.empty()) {
        KnmLargeTriMesh mesh = knm_fixtures::Build(Grid(), type);
        uint8_t* blob = nullptr;
        uint32_t size = 0;
        if (KnmWriteLargeTriMesh(&mesh, &blob, &size) != KNM_OK) std::abort();
        out.assign(blob, blob + size);
        Knm_AlignedFree(blob);
        KnmReleaseLargeTriMesh(&mesh);
    }
    return out;
}

struct BulletBlob {
    std::vector<int> indices;
    std::vector<float> verts;
    std::vector<unsigned char> bytes; // serialised tree, 16-byte aligned copy made per read
    bool swapped = false;
};

const BulletBlob& PeerBlob(bool swap) {
    static BulletBlob blobs[2];
    BulletBlob& b = blobs[swap ? 1 : 0];
    if (b.bytes.empty()) {
        const knm_fixtures::Triangles& g = Grid();
        for (uint32_t i : g.indices) b.indices.push_back(static_cast<int>(i));
        for (KnmFloat3 v : g.verts) b.verts.insert(b.verts.end(), {v.x, v.y, v.z});
        btTriangleIndexVertexArray array(static_cast<int>(b.indices.size() / 3), b.indices.data(),
                                         3 * sizeof(int), static_cast<int>(g.verts.size()), b.verts.data(),
                                         3 * sizeof(float));
        btVector3 lo, hi;
        array.calculateAabbBruteForce(lo, hi);
        btOptimizedBvh bvh;
        bvh.build(&array, true, lo, hi);
        b.bytes.resize(bvh.calculateSerializeBufferSize());
        if (!bvh.serializeInPlace(b.bytes.data(), static_cast<unsigned>(b.bytes.size()), swap)) std::abort();
        b.swapped = swap;
    }
    return b;
}

void KmlmRead(benchmark::State& state, uint32_t type) {
    const std::vector<uint8_t>& blob = OurBlob(type);
    for (auto _ : state) {
        KnmLargeTriMesh mesh{};
        if (KnmReadLargeTriMesh(&mesh, blob.data(), static_cast<uint32_t>(blob.size())) != KNM_OK)
            std::abort();
        benchmark::DoNotOptimize(mesh.m_facetBuffer);
        KnmReleaseLargeTriMesh(&mesh);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blob.size()));
}

// The least any reader that copies the blob's records out could cost: one copy of the blob into
// a fresh block.
void CopyFloor(benchmark::State& state, uint32_t type) {
    const std::vector<uint8_t>& blob = OurBlob(type);
    for (auto _ : state) {
        void* copy = Knm_AlignedAllocate(16, blob.size());
        std::memcpy(copy, blob.data(), blob.size());
        benchmark::DoNotOptimize(copy);
        Knm_AlignedFree(copy);
    }
}

// `withMesh`: the triangle and vertex arrays come out of serialised bytes too, as ours do.
void PeerRead(benchmark::State& state, bool swap, bool withMesh) {
    const BulletBlob& b = PeerBlob(swap);
    const size_t indexBytes = b.indices.size() * sizeof(int), vertexBytes = b.verts.size() * sizeof(float);
    for (auto _ : state) {
        void* copy = std::aligned_alloc(16, (b.bytes.size() + 15) & ~size_t{15});
        std::memcpy(copy, b.bytes.data(), b.bytes.size());
        btQuantizedBvh* bvh =
            btQuantizedBvh::deSerializeInPlace(copy, static_cast<unsigned>(b.bytes.size()), swap);
        if (bvh == nullptr) std::abort();
        benchmark::DoNotOptimize(bvh);
        if (withMesh) {
            auto* indices = static_cast<int*>(std::malloc(indexBytes));
            auto* verts = static_cast<float*>(std::malloc(vertexBytes));
            std::memcpy(indices, b.indices.data(), indexBytes);
            std::memcpy(verts, b.verts.data(), vertexBytes);
            btTriangleIndexVertexArray array(static_cast<int>(b.indices.size() / 3), indices, 3 * sizeof(int),
                                             static_cast<int>(b.verts.size() / 3), verts, 3 * sizeof(float));
            benchmark::DoNotOptimize(&array);
            std::free(verts);
            std::free(indices);
        }
        bvh->~btQuantizedBvh();
        std::free(copy);
    }
    const size_t bytes = b.bytes.size() + (withMesh ? indexBytes + vertexBytes : 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

} // namespace

BENCHMARK_CAPTURE(KmlmRead, x, kKnmMeshTypeBvhQuantized)
    ->Name("KmlmRead100k/ours:type3")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(KmlmRead, x, kKnmMeshTypeCompressed)
    ->Name("KmlmRead100k/ours:type7")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CopyFloor, x, kKnmMeshTypeBvhQuantized)
    ->Name("KmlmRead100k/floor:copy_type3_blob")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PeerRead, x, false, true)->Name("KmlmRead100k/peer:bullet")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PeerRead, x, false, false)
    ->Name("KmlmRead100k/peer:bullet_tree_only")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PeerRead, x, true, true)
    ->Name("KmlmRead100k/peer:bullet_swapped")
    ->Unit(benchmark::kMicrosecond);
