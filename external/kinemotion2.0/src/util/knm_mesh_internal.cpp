/*
 * Turns an indexed triangle list into facets with thickness, welded vertices, shared edges and a
 * binary tree whose leaves (islands) hold a limited number of facets. Build drives it all: it
 * copies vertices, filters triangles, links each vertex to its facets, welds, pairs edges through
 * a hash, derives angles and normals, then bounds the facets and splits them into islands. The
 * arrays point into one another, so each one is sized, or has finished growing, before an address
 * into it is stored. Dropped facets and merged vertices stay in place with a mark, which keeps ids
 * equal to array positions. Create comes before Build, and Destroy ends the cycle.
 */
#include "external/kinemotion2.0/src/util/knm_mesh_internal.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_radix_sort.h"

#include "core/math/detail/cpu_variants.h"

#if WYRM_MATH_CPU_HAS_AVX2
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace knm_mesh_build_detail {

// The index wraps, so callers can pass c + 1 or c + 2 for the corners that follow c.
KnmFloat3 Corner(const KnmMeshFacet& f, uint32_t i) {
    return f.v[i % 3]->position;
}

void GrowBox(KnmFloat3* lo, KnmFloat3* hi, KnmFloat3 p) {
    *lo = KnmFloat3_Min(*lo, p);
    *hi = KnmFloat3_Max(*hi, p);
}

// Moves m's facets onto l: corner pointers and the whole facet list.
void MergeVertexInto(KnmMeshInternal* mesh, uint32_t l, uint32_t m, bool verbose) {
    // The position of l does not move. The cost follows the length of m's list alone, because that
    // list is spliced in front of l's without walking l's.
    KnmMeshVertex* vl = mesh->vertices.At(l);
    KnmMeshVertex* vm = mesh->vertices.At(m);
    vm->merged = 1;
    KnmMeshFacetLink** heads = mesh->vertexFacets.data();
    KnmMeshFacetLink* last = nullptr;
    // A facet that already had l as a corner ends up with l twice, and is then linked twice from
    // l's list. Build marks such facets as removed after the weld.
    for (KnmMeshFacetLink* k = heads[m]; k != nullptr; k = k->next) {
        for (auto& c : k->facet->v)
            if (c == vm) {
                c = vl;
                break;
            }
        last = k;
    }
    // A vertex that no facet uses has an empty list and so no last link to attach l's list to; it
    // is merely marked as merged.
    if (last != nullptr) {
        last->next = heads[l];
        heads[l] = heads[m];
        heads[m] = nullptr;
    }
    if (verbose) Knm_DebugPrintf("remove vertex %d\n", int(m));
}

// Floor, not truncation, keeps cells the same width across zero: x = -0.25 with inv = 10 gives
// -2.5 and lands in cell -3. The clamp is done in float so that the integer conversion stays in
// range for huge coordinates. Far vertices pile up in the border cells, where the distance test
// still decides.
int64_t CellOf(float x, float inv) {
    const float c = std::floor(x * inv);
    return int64_t(std::clamp(c, -1048575.0f, 1048575.0f));
}
// The bias makes each coordinate positive, at most 2097151, which fits in 21 bits. Three of them
// fill 63 bits, so the top bit stays clear and the all-ones key can mark vertices without a cell.
uint64_t CellKey(int64_t x, int64_t y, int64_t z) {
    constexpr int64_t bias = 1048576;
    return uint64_t(x + bias) << 42 | uint64_t(y + bias) << 21 | uint64_t(z + bias);
}

} // namespace knm_mesh_build_detail
using namespace knm_mesh_build_detail;

// The call stands before "&& ok" so that it runs even after an earlier failure; swapping the
// operands would leave the later arrays untouched once one Create fails.
bool KnmMeshInternal::Create() {
    bool ok = vertices.Create(100);
    ok = facets.Create(100) && ok;
    ok = edges.Create(100) && ok;
    ok = edgeHash.Create(100) && ok;
    ok = facetLinks.Create(100) && ok;
    ok = vertexFacets.Create(100) && ok;
    ok = nodes.Create(100) && ok;
    ok = islands.Create(100) && ok;
    ok = subMeshes.Create(100) && ok;
    return ok;
}

void KnmMeshInternal::Destroy() {
    subMeshes.Destroy();
    islands.Destroy();
    nodes.Destroy();
    vertexFacets.Destroy();
    facetLinks.Destroy();
    edgeHash.Destroy();
    edges.Destroy();
    facets.Destroy();
    vertices.Destroy();
}

// Compares all pairs, lowest index first, and the lower index survives. Distances are taken to the
// survivor, so welding does not chain: with distance 1 and vertices at x = 0, 0.8 and 1.6, the
// second merges into the first while the third stays, being 1.6 away.
void KnmMeshWeldVerticesReference(KnmMeshInternal* mesh, float distance, bool verbose) {
    const float d2 = distance * distance;
    const uint32_t n = mesh->vertices.size();
    for (uint32_t l = 0; l < n; ++l) {
        KnmMeshVertex* vl = mesh->vertices.At(l);
        if (vl->merged) continue;
        if (mesh->vertexFacets.data()[l] == nullptr) {
            vl->merged = 1;
            continue;
        }
        for (uint32_t m = l + 1; m < n; ++m) {
            const KnmMeshVertex* vm = mesh->vertices.At(m);
            // Exactly the weld distance does not merge. The negated comparison also skips a NaN
            // distance.
            if (vm->merged || !(KnmFloat3_LengthSq(vm->position - vl->position) < d2)) continue;
            MergeVertexInto(mesh, l, m, verbose);
        }
    }
}

// Same merges as the pairwise loop: candidates of l are the later unmerged vertices in the 27
// cells around it, taken in index order. Each vertex is merged at most once, so a cell's chain
// can be walked as built.
KnmStatus KnmMeshWeldVertices(KnmMeshInternal* mesh, float distance, bool verbose) {
    // Cells are as wide as the weld distance, so two vertices close enough to merge differ by at
    // most one cell on each axis. That is why 27 cells suffice.
    const uint32_t n = mesh->vertices.size();
    const float d2 = distance * distance;
    // Also true for NaN and for distances whose square underflows to zero, such as 1e-30f, so the
    // division below gets a usable distance.
    if (!(d2 > 0.0f)) {
        // Nothing is closer than no distance: only the unused vertices are marked.
        for (uint32_t l = 0; l < n; ++l)
            if (mesh->vertexFacets.data()[l] == nullptr) mesh->vertices.At(l)->merged = 1;
        return KNM_OK;
    }
    const float inv = 1.0f / distance;
    // Cells sorted by key: (key, vertex) records; a vertex whose position is not finite never
    // welds (its distance to anything is not below d2) and gets no cell.
    KnmArray<KnmSortEntry> cells, scratch;
    if (!cells.Create(n == 0 ? 1 : n) || !scratch.Create(n == 0 ? 1 : n)) {
        cells.Destroy();
        scratch.Destroy();
        return KNM_ERR_OUT_OF_BUFFER;
    }
    KnmArray<uint64_t> keys;
    KnmArray<uint32_t> found;
    if (!keys.Create(n == 0 ? 1 : n) || !found.Create(64)) {
        cells.Destroy(), scratch.Destroy(), keys.Destroy(), found.Destroy();
        return KNM_ERR_OUT_OF_BUFFER;
    }
    // Sort by the 63-bit key: stable passes on the low word, then the high word.
    for (uint32_t i = 0; i < n; ++i) {
        const KnmFloat3 p = mesh->vertices.At(i)->position;
        const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        const uint64_t key = finite ? CellKey(CellOf(p.x, inv), CellOf(p.y, inv), CellOf(p.z, inv)) : ~0ull;
        // Keys stay in vertex order while the records get sorted; the payload carries the vertex
        // number that ties the two together.
        keys.m_data[i] = key;
        cells.m_data[i] = {i, 0, 0, uint32_t(key)};
    }
    KnmRadixSort(cells.m_data, scratch.m_data, n);
    // After the first pass slots no longer match vertex numbers, so the high word is fetched
    // through the payload. The second pass leaves equal keys in one contiguous run, with the
    // vertices that have no cell at the end.
    for (uint32_t i = 0; i < n; ++i)
        cells.m_data[i].m_key = uint32_t(keys.m_data[cells.m_data[i].m_payloadLow] >> 32);
    KnmRadixSort(cells.m_data, scratch.m_data, n);
    auto fullKey = [&](uint32_t slot) { return keys.m_data[cells.m_data[slot].m_payloadLow]; };
    // First slot whose key is not below the given one, or n if there is none. With sorted keys 5,
    // 5, 9, a search for 5 gives 0, for 6 gives 2 and for 10 gives 3.
    auto lowerBound = [&](uint64_t key) {
        uint32_t lo = 0, hi = n;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (fullKey(mid) < key)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    };
    KnmStatus status = KNM_OK;
    for (uint32_t l = 0; l < n && status == KNM_OK; ++l) {
        KnmMeshVertex* vl = mesh->vertices.At(l);
        if (vl->merged) continue;
        if (mesh->vertexFacets.data()[l] == nullptr) {
            vl->merged = 1;
            continue;
        }
        if (keys.m_data[l] == ~0ull) continue;
        const KnmFloat3 p = vl->position;
        const int64_t cx = CellOf(p.x, inv), cy = CellOf(p.y, inv), cz = CellOf(p.z, inv);
        // Resets the count and keeps the storage for the next vertex.
        found.m_numData = 0;
        for (int64_t dx = -1; dx <= 1 && status == KNM_OK; ++dx)
            for (int64_t dy = -1; dy <= 1 && status == KNM_OK; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const int64_t x = cx + dx, y = cy + dy, z = cz + dz;
                    // Clamping leaves no vertex in these cells, and a coordinate of 1048576 plus
                    // the bias would be 2^21, spilling into the neighbouring field of the key.
                    if (std::abs(x) > 1048575 || std::abs(y) > 1048575 || std::abs(z) > 1048575) continue;
                    const uint64_t key = CellKey(x, y, z);
                    for (uint32_t s = lowerBound(key); s < n && fullKey(s) == key; ++s) {
                        const uint32_t m = cells.m_data[s].m_payloadLow;
                        if (m <= l || mesh->vertices.At(m)->merged) continue;
                        if (!(KnmFloat3_LengthSq(mesh->vertices.At(m)->position - p) < d2)) continue;
                        if (found.Push(m) == kKnmArrayNoIndex) {
                            status = KNM_ERR_OUT_OF_BUFFER;
                            break;
                        }
                    }
                    if (status != KNM_OK) break;
                }
        // Candidates arrive cell by cell. Each merge puts links at the front of l's list, so the
        // merge order fixes the list order, and with it the order in which the vertex normal is
        // later summed.
        std::sort(found.m_data, found.m_data + found.m_numData);
        for (uint32_t k = 0; k < found.m_numData; ++k) MergeVertexInto(mesh, l, found.m_data[k], verbose);
    }
    found.Destroy();
    keys.Destroy();
    scratch.Destroy();
    cells.Destroy();
    return status;
}

// Stops at the first failure and returns its status, leaving the arrays partly filled. Every index
// must already be below numVerts, which is what KnmCheckMeshIndices tests, because the vertices
// are looked up directly by index.
KnmStatus KnmMeshInternal::Build(const KnmLargeMeshParam& param) {
    numIslands = 0;
    numBvhNodes = 0;
    weldWarnings = 0;
    const uint32_t nt = param.numTriangles, nv = param.numVerts;
    const bool verbose = (param.flags & kKnmMeshFlagVerbose) != 0;
    const bool weld = (param.flags & kKnmMeshFlagRemoveDegenerate) != 0;
    // Edge, link and bucket counts are 32-bit products of 3 and nt. 1431655765 triangles give
    // exactly 0xFFFFFFFF and pass; one more is refused.
    if (uint64_t(3) * nt > 0xFFFFFFFFull) return KNM_ERR_OUT_OF_RANGE;
    // Three per triangle is the worst case, reached when no edge is shared. Records can then be
    // handed out below without the arrays moving.
    if (edges.Assign(3 * nt, KnmMeshEdge{}) != KNM_OK || edgeHash.Assign(3 * nt, nullptr) != KNM_OK ||
        facetLinks.Assign(3 * nt, KnmMeshFacetLink{}) != KNM_OK || vertexFacets.Assign(nv, nullptr) != KNM_OK)
        return KNM_ERR_OUT_OF_BUFFER;
    if (vertices.m_data == nullptr || facets.m_data == nullptr || edges.m_data == nullptr ||
        edgeHash.m_data == nullptr || facetLinks.m_data == nullptr || vertexFacets.m_data == nullptr)
        return KNM_ERR_OUT_OF_BUFFER;
    if ((param.flags & (kKnmMeshFlagIndex16 | kKnmMeshFlagIndex32)) == 0) return KNM_ERR_INVALID_FLAG;

    // Sized up front so that the corner pointers taken below stay valid.
    if (vertices.Assign(nv, KnmMeshVertex{}) != KNM_OK) return KNM_ERR_OUT_OF_BUFFER;
    const auto* vb = static_cast<const uint8_t*>(param.vertices);
    for (uint32_t k = 0; k < nv; ++k) {
        float p[3];
        // A byte copy works for any stride, including one that leaves the floats unaligned.
        std::memcpy(p, vb + size_t(k) * param.vertexStride, sizeof p);
        *vertices.At(k) = {k, 0, {p[0], p[1], p[2]}, {0.0f, 0.0f, 0.0f}};
    }

    if (facets.Assign(0, KnmMeshFacet{}) != KNM_OK) return KNM_ERR_OUT_OF_BUFFER;
    KnmFloat3 lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
    // The value compared is the squared length of the cross product, which is twice the triangle's
    // area. Legs of 0.1 and 0.2 at a right angle give about 0.02, squared 0.0004, which passes a
    // minFacetArea of 0.01 (squared 0.0001).
    const float weldSq = param.minFacetArea * param.minFacetArea;
    for (uint32_t k = 0; k < nt; ++k) {
        const bool wide = (param.flags & kKnmMeshFlagIndex32) != 0;
        uint32_t idx[3] = {KnmMeshIndexAt(param.indices, param.indexStride, wide, k, 0),
                           KnmMeshIndexAt(param.indices, param.indexStride, wide, k, 1),
                           KnmMeshIndexAt(param.indices, param.indexStride, wide, k, 2)};
        // Exchanging the first and last corner turns (a, b, c) into (c, b, a), which flips the
        // normal computed below.
        if (param.flags & kKnmMeshFlagReverseWinding) std::swap(idx[0], idx[2]);
        KnmMeshVertex* v[3] = {vertices.At(idx[0]), vertices.At(idx[1]), vertices.At(idx[2])};
        const KnmFloat3 p0 = v[0]->position, p1 = v[1]->position, p2 = v[2]->position;
        const float areaSq = KnmFloat3_LengthSq(KnmFloat3_Cross(p1 - p0, p2 - p0));
        // The small floor applies even without the weld flag, so that the normal is never taken
        // from a vanishing cross product. Written as a negated "keep" test, it also drops
        // triangles whose area is NaN.
        if (!((!weld || areaSq >= weldSq) && areaSq >= 9.9999994e-11f)) {
            if (verbose)
                Knm_DebugPrintf(
                    "remove triangle %d (%d %d %d) : P1(%.2f %.2f %.2f) P2(%.2f %.2f %.2f) P3(%.2f "
                    "%.2f %.2f)\n",
                    int(k), int(idx[0]), int(idx[1]), int(idx[2]), double(p0.x), double(p0.y), double(p0.z),
                    double(p1.x), double(p1.y), double(p1.z), double(p2.x), double(p2.y), double(p2.z));
            continue;
        }
        KnmMeshFacet f{};
        std::copy(v, v + 3, f.v);
        // Ids count kept facets, not source triangles: if triangle 1 of three is dropped,
        // triangles 0 and 2 become facets 0 and 1. User data is still read by the source number k.
        f.facetId = facets.size();
        for (int c = 0; c < 3; ++c) f.neighbour[c] = f.neighbourEdge[c] = -1;
        f.thickness = param.thickness;
        f.areaSq = areaSq;
        f.userValue = param.userData != nullptr ? param.userData[k] : 0;
        f.normal = Unit(KnmFloat3_Cross(p2 - p1, p0 - p1));
        f.aabbMin = KnmFloat3_Min(KnmFloat3_Min(p0, p1), p2);
        f.aabbMax = KnmFloat3_Max(KnmFloat3_Max(p0, p1), p2);
        // The box covers the whole slab, from the face down to its copy pushed back along the
        // normal by the thickness.
        for (KnmFloat3 p : {p0, p1, p2}) {
            const KnmFloat3 b = p - f.normal * f.thickness;
            GrowBox(&f.aabbMin, &f.aabbMax, b);
        }
        GrowBox(&lo, &hi, f.aabbMin);
        GrowBox(&lo, &hi, f.aabbMax);
        if (facets.Push(f) == kKnmArrayNoIndex) return KNM_ERR_OUT_OF_BUFFER;
    }
    aabbMin = lo;
    aabbMax = hi;
    // Reached for an empty triangle list as well as when every triangle was dropped.
    if (facets.size() == 0) return KNM_ERR_INVALID_VALUE;

    // The links store facet addresses, so they are made only now that facets has stopped growing.
    // Pushing at the front makes each vertex's list run from its last facet to its first.
    KnmMeshFacetLink** heads = vertexFacets.data();
    for (uint32_t f = 0; f < facets.size(); ++f)
        for (uint32_t c = 0; c < 3; ++c) {
            KnmMeshFacet* facet = facets.At(f);
            const uint32_t id = facet->v[c]->vertId;
            facetLinks.m_data[3 * f + c] = {facet, heads[id]};
            heads[id] = &facetLinks.m_data[3 * f + c];
        }

    if (weld) {
        const KnmStatus s = KnmMeshWeldVertices(this, param.minFacetArea, verbose);
        if (s != KNM_OK) return s;
        // A weld can pull two corners of one facet together: it has no edges left to speak of.
        uint32_t kept = 0;
        // Facets are marked rather than erased, since links and neighbour numbers depend on their
        // position; later passes skip the marked ones.
        for (uint32_t f = 0; f < facets.size(); ++f) {
            KnmMeshFacet* facet = facets.At(f);
            if (facet->v[0] == facet->v[1] || facet->v[1] == facet->v[2] || facet->v[2] == facet->v[0])
                facet->removed = 1;
            else
                ++kept;
        }
        if (kept == 0) return KNM_ERR_INVALID_VALUE;
    }

    // Edges and neighbours through the hash.
    const uint32_t buckets = 3 * facets.size();
    // The buckets a facet's edges fall in, worked out a few facets early so that the bucket
    // heads (spread over the whole table) are asked for before they are read.
    constexpr uint32_t kAhead = 8;
    uint32_t ahead[kAhead][3];
    const auto findBuckets = [&](uint32_t f) {
        const KnmMeshFacet* facet = facets.At(f);
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t a = facet->v[c]->vertId, b = facet->v[(c + 1) % 3]->vertId;
            const uint32_t lo32 = std::min(a, b), hi32 = std::max(a, b);
            // The ends are ordered first, so both facets of an edge reach the same bucket
            // whichever way they run along it. The unsigned arithmetic may wrap without harm.
            ahead[f % kAhead][c] = (hi32 * 0xd8163841u - lo32 * 0x72594cbdu) % buckets;
            __builtin_prefetch(&edgeHash.m_data[ahead[f % kAhead][c]]);
        }
    };
    for (uint32_t f = 0; f < kAhead && f < facets.size(); ++f) findBuckets(f);
    uint32_t numEdges = 0;
    for (uint32_t f = 0; f < facets.size(); ++f) {
        KnmMeshFacet* facet = facets.At(f);
        uint32_t mine[3];
        // Facet f + 8 uses the same row of the ring as f, so this row must be copied out before
        // the next call overwrites it. The refill also has to precede the test for removed facets,
        // or a later facet would find a stale row.
        std::memcpy(mine, ahead[f % kAhead], sizeof mine);
        if (f + kAhead < facets.size()) findBuckets(f + kAhead);
        if (facet->removed) continue;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t a = facet->v[c]->vertId, b = facet->v[(c + 1) % 3]->vertId;
            const uint32_t lo32 = std::min(a, b), hi32 = std::max(a, b);
            const uint32_t bucket = mine[c];
            // An edge record takes two facets. A third facet on the same edge passes the full
            // record, counts a warning and opens a second record at the head of the chain; a
            // fourth then pairs with that one and adds no warning. The counter therefore tallies
            // full records passed over, not distinct edges.
            KnmMeshEdge* e = edgeHash.m_data[bucket];
            for (; e != nullptr; e = e->next) {
                if (e->vertId[0] != lo32 || e->vertId[1] != hi32) continue;
                if (e->numFacets == 1) break;
                ++weldWarnings;
            }
            if (e != nullptr) {
                // edgeId is the corner at which the edge starts within its facet. Both facets get
                // each other's number and corner, so neighbour links are always set in pairs.
                e->edgeId[1] = c;
                e->facetId[1] = f;
                e->numFacets = 2;
                facet->e[c] = e;
                facet->neighbour[c] = int32_t(e->facetId[0]);
                facet->neighbourEdge[c] = int32_t(e->edgeId[0]);
                KnmMeshFacet* first = facets.At(e->facetId[0]);
                first->neighbour[e->edgeId[0]] = int32_t(f);
                first->neighbourEdge[e->edgeId[0]] = int32_t(c);
                continue;
            }
            KnmMeshEdge* made = edges.At(numEdges++);
            *made = {{lo32, hi32},           {c, 0}, {f, 0}, 1, kKnmEdgeConvex, 0.0f, {0.0f, 0.0f, 0.0f},
                     edgeHash.m_data[bucket]};
            edgeHash.m_data[bucket] = made;
            facet->e[c] = made;
        }
    }
    // Drops the unused tail from the count, so that loops over edges.size() see only real records.
    edges.m_numData = numEdges;
    if (weldWarnings != 0 && verbose)
        Knm_DebugPrintf(" Warning: %d edges shared by more than 3 facets (while processing \"%s\")\n",
                        int(weldWarnings), param.name != nullptr ? param.name : "");

    // The first tree serves only the thickness pass; the second is built from scratch.
    KnmStatus status = KNM_OK;
    // Must run before the steps below: ComputeFacetBounds reads the edge angles and types set
    // here.
    ComputeEdgeAndVertexInfo();
    if (param.flags & kKnmMeshFlagEdgeAngles) {
        // The pass reads the leaves in order through an array rather than down their lists.
        KnmArray<KnmMeshFacet*> order;
        if (!order.Create(facets.size())) return KNM_ERR_OUT_OF_BUFFER;
        status = BuildIslandTree(param, &order);
        if (status == KNM_OK) status = AdjustThickness(param.thickness, &order);
        order.Destroy();
        if (status != KNM_OK) return status;
    }
    // The final tree splits on the boxes written here and takes its root box from the mesh bounds,
    // so this has to come first.
    ComputeFacetBounds();
    status = BuildIslandTree(param);
    if (verbose)
        Knm_DebugPrintf("sub-meshes %u nodes %u islands %u\n", numSubMeshes, numBvhNodes, numIslands);
    return status;
}

// ---- island tree

KnmStatus KnmMeshInternal::BuildIslandTree(const KnmLargeMeshParam& param,
                                           KnmArray<KnmMeshFacet*>* leafOrder) {
    // Sizes the tree before building it. Only nodes above the limit split, so every leaf of a
    // split keeps at least h facets; that allows at most m leaves and 2m - 1 nodes. For 100 facets
    // and a limit of 16, h is 8 and there is room for 12 leaves and 23 nodes; halving down to 12
    // or 13 facets uses 8 and 15.
    const uint32_t n = facets.size();
    const uint32_t limit = std::max(param.numFacetsLimit, 1u);
    const uint32_t h = std::max(limit / 2, 1u);
    const uint32_t m = std::max(n / h, 1u);
    KnmMeshIslandNode blank{};
    if (nodes.Assign(2 * m - 1, blank) != KNM_OK || islands.Assign(m, nullptr) != KNM_OK ||
        subMeshes.Assign(0, nullptr) != KNM_OK)
        return KNM_ERR_OUT_OF_BUFFER;
    KnmArrayPair<KnmSortEntry> scratch;
    KnmArray<KnmMeshSplitItem> items;
    if (leafOrder != nullptr && leafOrder->Assign(n, nullptr) != KNM_OK) return KNM_ERR_OUT_OF_BUFFER;
    // The array was sized for every facet; resetting the count lets the leaves append in visiting
    // order.
    if (leafOrder != nullptr) leafOrder->m_numData = 0;
    // The item array is twice the facet count: the first half holds the items, the second is the
    // area SplitIslandNode moves them through.
    if (!scratch.Create() || !scratch.Resize(n) || !items.Create(2 * std::max(n, 1u))) {
        scratch.Destroy();
        items.Destroy();
        return KNM_ERR_OUT_OF_BUFFER;
    }
    KnmMeshIslandNode* root = nodes.At(0);
    root->aabbMin = aabbMin;
    root->aabbMax = aabbMax;
    // The root's list runs from the last facet to the first.
    for (uint32_t f = n; f-- > 0;) {
        KnmMeshFacet* facet = facets.At(f);
        facet->next = nullptr;
        if (facet->removed) continue;
        // The stored sum of box minimum and maximum is twice the centre; the split halves it where
        // needed.
        items.m_data[root->numFacets++] = {facet,
                                           {facet->aabbMin.x + facet->aabbMax.x,
                                            facet->aabbMin.y + facet->aabbMax.y,
                                            facet->aabbMin.z + facet->aabbMax.z},
                                           facet->aabbMin,
                                           facet->aabbMax};
    }
    numBvhNodes = 1;
    numIslands = 0;
    numSubMeshes = 1;
    KnmStatus status = subMeshes.Push(root) != kKnmArrayNoIndex ? KNM_OK : KNM_ERR_OUT_OF_BUFFER;
    if (status == KNM_OK) status = SplitIslandNode(limit, scratch, items, root, 0, leafOrder);
    items.Destroy();
    scratch.Destroy();
    return status;
}

// The node owns the items from begin to begin + numFacets. It either becomes an island or sorts
// them along one axis and hands half to each child. The scratch records are finished with before
// the recursion, so all levels share them, and halving keeps the depth logarithmic.
KnmStatus KnmMeshInternal::SplitIslandNode(uint32_t limit, KnmArrayPair<KnmSortEntry>& scratch,
                                           KnmArray<KnmMeshSplitItem>& items, KnmMeshIslandNode* node,
                                           uint32_t begin, KnmArray<KnmMeshFacet*>* leafOrder) {
    KnmMeshSplitItem* range = items.m_data + begin;
    const uint32_t count = node->numFacets;
    // A leaf takes the next island number and chains its facets through next in item order, ending
    // in null. An empty node becomes an island with a null list.
    if (count <= limit) {
        node->islandId = numIslands;
        if (numIslands >= islands.size()) return KNM_ERR_OUT_OF_BUFFER;
        islands.m_data[numIslands++] = node;
        node->facets = count != 0 ? range[0].facet : nullptr;
        for (uint32_t i = 0; i < count; ++i)
            range[i].facet->next = i + 1 < count ? range[i + 1].facet : nullptr;
        if (leafOrder != nullptr)
            for (uint32_t i = 0; i < count; ++i) leafOrder->PushBounded(range[i].facet);
        return KNM_OK;
    }
    if (numBvhNodes + 2 > nodes.size()) return KNM_ERR_OUT_OF_BUFFER;
    KnmMeshIslandNode* kids[2] = {nodes.At(numBvhNodes), nodes.At(numBvhNodes + 1)};
    numBvhNodes += 2;
    for (KnmMeshIslandNode* k : kids) k->parent = node;
    node->child[0] = kids[0];
    node->child[1] = kids[1];
    if (!scratch.Resize(count)) return KNM_ERR_OUT_OF_BUFFER;

    // s sums the box centres and q their squares, so q - s²/count is the count times the variance.
    // Centres 1 and 3 give s = 4, q = 10 and a spread of 2.
    float s[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (uint32_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            const float sum = range[i].sum[a];
            s[a] += 0.5f * sum;
            q[a] += 0.25f * sum * sum;
        }
    float spread[3];
    const float inv = 1.0f / float(count);
    for (int a = 0; a < 3; ++a) spread[a] = q[a] - s[a] * s[a] * inv;
    // The axis with the widest spread wins; on a tie the earlier axis is kept.
    int axis = 0;
    if (spread[1] > spread[axis]) axis = 1;
    if (spread[2] > spread[axis]) axis = 2;

    KnmSortEntry* records = scratch.m_first.m_data;
    for (uint32_t i = 0; i < count; ++i) KnmSortEntry_Set(records, i, 0.5f * range[i].sum[axis], i);
    KnmRadixSort(records, scratch.m_second.m_data, count);
    // Each child's list is built by pushing at the front: its sorted facets reversed. The moved
    // items go through the second half of the item array.
    KnmMeshSplitItem* moved = items.m_data + items.m_maxData / 2 + begin;
    const uint32_t half = count / 2;
    for (uint32_t i = 0; i < count; ++i) {
        // With count 5 and half 2, sorted items 0 and 1 go to slots 1 and 0, and items 2, 3 and 4
        // go to slots 4, 3 and 2.
        const uint32_t slot = i < half ? half - 1 - i : count - 1 - (i - half);
        moved[slot] = range[records[i].m_payloadLow];
    }
    for (int c = 0; c < 2; ++c) {
        KnmMeshIslandNode* k = kids[c];
        k->numFacets = c == 0 ? half : count - half;
        k->facets = nullptr;
        k->aabbMin = {kBig, kBig, kBig};
        k->aabbMax = {-kBig, -kBig, -kBig};
        const uint32_t from = c == 0 ? 0 : half;
        // Child boxes enclose whole facet boxes, not just centres, so the two may overlap.
        for (uint32_t i = from; i < from + k->numFacets; ++i) {
            k->aabbMin = KnmFloat3_Min(k->aabbMin, moved[i].lo);
            k->aabbMax = KnmFloat3_Max(k->aabbMax, moved[i].hi);
        }
    }
    // Copied back before the recursion, because the children read their items from the first half
    // and overwrite the second.
    std::memcpy(static_cast<void*>(range), moved, sizeof(KnmMeshSplitItem) * count);
    node->facets = nullptr;
    node->numFacets = 0;
    // The smaller child goes first, which decides island numbers and leaf order. Five facets split
    // 2 and 3 and visit child 0 first; four split evenly and visit child 1 first.
    const int first = kids[0]->numFacets < kids[1]->numFacets ? 0 : 1;
    const uint32_t at[2] = {begin, begin + half};
    KnmStatus status = SplitIslandNode(limit, scratch, items, kids[first], at[first], leafOrder);
    if (status == KNM_OK)
        status = SplitIslandNode(limit, scratch, items, kids[1 - first], at[1 - first], leafOrder);
    return status;
}

// ---- edge, vertex geometry and facet bounds

void KnmMeshInternal::ComputeEdgeAndVertexInfo() {
    for (uint32_t i = 0; i < edges.size(); ++i) {
        KnmMeshEdge& e = *edges.At(i);
        const KnmMeshFacet& a = *facets.At(e.facetId[0]);
        const uint32_t c = e.edgeId[0];
        // With one facet the direction lies in the facet's plane and points away from it across
        // the edge. Angle 0 and the convex type stay as set when the record was made.
        if (e.numFacets == 1) {
            e.direction = Unit(KnmFloat3_Cross(Corner(a, c + 1) - Corner(a, c), a.normal));
            continue;
        }
        const KnmMeshFacet& b = *facets.At(e.facetId[1]);
        // Half the angle between the normals: 0 for coplanar facets, about 0.785 for the edge of a
        // cube.
        e.angle = 0.5f * ClampedAcos(KnmFloat3_Dot(a.normal, b.normal));
        e.direction = Unit(a.normal + b.normal);
        const KnmFloat3 p = Corner(a, c);
        const KnmFloat3 u = Unit(Corner(a, c + 1) - p);
        const KnmFloat3 ca = Centroid(a), cb = Centroid(b);
        // Slides both centroids along the edge until they are level with p, so that only their
        // positions across the edge matter to the test below.
        const KnmFloat3 sa = ca - u * KnmFloat3_Dot(ca - p, u), sb = cb - u * KnmFloat3_Dot(cb - p, u);
        const KnmFloat3 mid = (sa + sb) * 0.5f;
        // Tells whether the midpoint lies behind or in front of each face. For a cube edge with
        // normals z and x and points (-1, 0, 0) and (0, 0, -1), the midpoint is (-0.5, 0, -0.5)
        // and both values are -0.5: convex. Values near zero or of opposite sign count as flat.
        const float ga = KnmFloat3_Dot(a.normal, mid - sa), gb = KnmFloat3_Dot(b.normal, mid - sb);
        if (ga < -1e-5f && gb < -1e-5f)
            e.type = kKnmEdgeConvex;
        else if (ga > 1e-5f && gb > 1e-5f)
            e.type = kKnmEdgeConcave;
        else
            e.type = kKnmEdgeFlat;
    }
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        KnmMeshVertex& v = *vertices.At(i);
        const KnmMeshFacetLink* head = vertexFacets.m_data[i];
        if (v.merged || head == nullptr) continue;
        uint32_t live = 0;
        const KnmMeshFacet* only = nullptr;
        KnmFloat3 sum{0.0f, 0.0f, 0.0f};
        for (const KnmMeshFacetLink* k = head; k != nullptr; k = k->next) {
            const KnmMeshFacet& f = *k->facet;
            if (f.removed) continue;
            ++live;
            only = &f;
            // Searching by the survivor's number works because the weld repointed the corners of
            // every facet in this list.
            const uint32_t c = f.FindCorner(i);
            const KnmFloat3 p = Corner(f, c);
            // Weighting by the corner angle makes the normal independent of how a flat face is
            // cut: one 90 degree corner weighs as much as two of 45.
            const float alpha =
                ClampedAcos(KnmFloat3_Dot(Unit(Corner(f, c + 1) - p), Unit(Corner(f, c + 2) - p)));
            sum = sum + f.normal * alpha;
        }
        // With a single live facet the normal points from its centroid out through the vertex, so
        // it lies in the facet's plane. With none it stays zero.
        if (live == 1)
            v.normal = Unit(v.position - Centroid(*only));
        else if (live > 1)
            v.normal = Unit(sum);
    }
}

void KnmMeshInternal::ComputeFacetBounds() {
    // This loop has to finish before any box is computed, since any of a facet's three edges can
    // reset its thickness.
    for (uint32_t i = 0; i < edges.size(); ++i) {
        KnmMeshEdge& e = *edges.At(i);
        // The angle is half the fold, so this catches facets folded almost flat onto each other,
        // with normals about 180 degrees apart. Both lose their thickness, and the edge no longer
        // tilts a side plane.
        if (!(e.angle > 1.57f)) continue;
        e.angle = 0.0f;
        facets.At(e.facetId[0])->thickness = 0.0f;
        if (e.numFacets == 2) facets.At(e.facetId[1])->thickness = 0.0f;
    }
    KnmFloat3 lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
    for (uint32_t i = 0; i < facets.size(); ++i) {
        KnmMeshFacet& f = *facets.At(i);
        if (f.removed) continue;
        const KnmFloat3 p[3] = {Corner(f, 0), Corner(f, 1), Corner(f, 2)};
        const KnmFloat3 n = f.normal;
        const float t = f.thickness;
        bool tilted = false;
        for (const KnmMeshEdge* e : f.e)
            if (e->type == kKnmEdgeConvex && e->angle > 0.0f) {
                tilted = true;
                break;
            }
        // Straight slab by default: each corner pushed back by the thickness. The tilted case
        // below replaces these points when it can.
        KnmFloat3 b[3] = {p[0] - n * t, p[1] - n * t, p[2] - n * t};
        if (tilted) {
            KnmFloat3 s[3];
            float d[3];
            for (int k = 0; k < 3; ++k) {
                const KnmFloat3 o = Unit(KnmFloat3_Cross(p[(k + 1) % 3] - p[k], n));
                const float a = f.e[k]->angle;
                // The side plane holds the edge and leans inward by the edge's angle as it goes
                // down. At angle 0 it is a vertical wall; at 45 degrees it moves in one unit per
                // unit of depth.
                s[k] = o * std::cos(a) - n * std::sin(a);
                d[k] = KnmFloat3_Dot(s[k], p[k]);
            }
            // Cramer's rule; planes without one common point keep the straight slab.
            const KnmFloat3 c12 = KnmFloat3_Cross(s[1], s[2]);
            const float det = KnmFloat3_Dot(s[0], c12);
            if (std::fabs(det) > 1e-12f) {
                const KnmFloat3 x =
                    (c12 * d[0] + KnmFloat3_Cross(s[2], s[0]) * d[1] + KnmFloat3_Cross(s[0], s[1]) * d[2]) *
                    (1.0f / det);
                // Depth of the point where the three side planes meet, measured below the face. A
                // point above the face or a non-finite result keeps the straight slab.
                const float depth = KnmFloat3_Dot(p[0] - x, n);
                if (std::isfinite(depth) && depth > 0.0f) {
                    // Each lower corner slides from its upper corner toward the meeting point.
                    // With depth 2 and thickness 0.5 it goes a quarter of the way, which is 0.5
                    // below the face; a thickness of 2 or more collapses all three onto the
                    // meeting point.
                    for (int k = 0; k < 3; ++k) b[k] = t >= depth ? x : p[k] + (x - p[k]) * (t / depth);
                }
            }
        }
        // Starts the box afresh, discarding the one Build made from the original thickness.
        f.aabbMin = KnmFloat3_Min(KnmFloat3_Min(p[0], p[1]), p[2]);
        f.aabbMax = KnmFloat3_Max(KnmFloat3_Max(p[0], p[1]), p[2]);
        for (const KnmFloat3& q : b) GrowBox(&f.aabbMin, &f.aabbMax, q);
        GrowBox(&lo, &hi, f.aabbMin);
        GrowBox(&lo, &hi, f.aabbMax);
    }
    // The mesh bounds now cover live facets only, with their final thickness.
    aabbMin = lo;
    aabbMax = hi;
}
