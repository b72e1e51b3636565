#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_byte_cursor.h"
#include "external/kinemotion2.0/src/util/knm_blob_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include <immintrin.h>

#define KNM_SERIALIZER_PATH KNM_PATH_SRC "util/knm_mesh_serializer"

namespace {

constexpr uint8_t kVersion0 = 0, kVersion1 = 7;

uint32_t Align16(uint32_t v) {
    return (v + 15u) & ~15u;
}
uint32_t TreeNodes(uint32_t leaves) {
    return std::max(leaves, 2u) - 1u;
}
bool KnownType(uint32_t type) {
    return KnmMeshFacetBytes(type) != 0;
}

// Serialised sizes of the per-type records.
constexpr uint32_t BlobFacetBytes(uint32_t type) {
    switch (type) {
    case kKnmMeshTypeFloat:
        return 50;
    case kKnmMeshTypeQuantized:
        return 28;
    case kKnmMeshTypeBvhFloat:
        return 26;
    case kKnmMeshTypeBvhQuantized:
        return 16;
    default:
        return 15;
    }
}
uint32_t IslandHeaderBytes(uint32_t type) {
    return KnmMeshTypeHasTrees(type) ? 31 : 7;
}

void WriteFloat3(uint8_t** p, KnmFloat3 v) {
    knmWriteFloat(p, v.x);
    knmWriteFloat(p, v.y);
    knmWriteFloat(p, v.z);
}
float ReadFloat(KnmReadCursor* c) {
    uint32_t bits;
    knmReadU32(c, &bits);
    return std::bit_cast<float>(bits);
}
KnmFloat3 ReadFloat3(KnmReadCursor* c) {
    const float x = ReadFloat(c), y = ReadFloat(c);
    return {x, y, ReadFloat(c)};
}
void WriteI16(uint8_t** p, int16_t v) {
    knmWriteU16(p, static_cast<uint16_t>(v));
}
bool Finite3(KnmFloat3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// One island's counts, box and slices, whatever its record form.
struct IslandView {
    uint8_t numVerts, numEdges, numFacets;
    KnmFloat3 aabbMin, aabbMax;
    const uint8_t* verts;
    const uint8_t* edges;
    const uint8_t* facets;
    const uint8_t* nodes;
};

IslandView ViewIsland(const KnmLargeTriMesh& mesh, uint32_t i) {
    IslandView v{};
    if (mesh.m_type == kKnmMeshTypeCompressed) {
        const auto& is = static_cast<const KnmMeshIslandCompact*>(mesh.m_islands)[i];
        v = {is.m_numVerts,
             is.m_numEdges,
             is.m_numFacets,
             is.m_aabbMin,
             is.m_aabbMax,
             mesh.m_vertexBuffer + is.m_firstVertex * sizeof(KnmQuantPoint16),
             nullptr,
             mesh.m_facetBuffer + is.m_firstFacet * sizeof(KnmIslandFacetPair),
             mesh.m_facetBvhBuffer + is.m_firstNode * sizeof(KnmIslandBvhNode)};
    } else if (KnmMeshTypeHasTrees(mesh.m_type)) {
        const auto& is = static_cast<const KnmMeshIslandTree*>(mesh.m_islands)[i];
        v = {is.m_numVerts,
             is.m_numEdges,
             is.m_numFacets,
             is.m_aabbMin,
             is.m_aabbMax,
             static_cast<const uint8_t*>(is.m_verts),
             static_cast<const uint8_t*>(is.m_edges),
             static_cast<const uint8_t*>(is.m_facets),
             reinterpret_cast<const uint8_t*>(is.m_bvhNodes)};
    } else {
        const auto& is = static_cast<const KnmMeshIslandFlat*>(mesh.m_islands)[i];
        v.numVerts = is.m_numVerts;
        v.numEdges = is.m_numEdges;
        v.numFacets = is.m_numFacets;
        v.verts = static_cast<const uint8_t*>(is.m_verts);
        v.edges = static_cast<const uint8_t*>(is.m_edges);
        v.facets = static_cast<const uint8_t*>(is.m_facets);
    }
    return v;
}

uint32_t IslandBlobBytes(uint32_t type, uint32_t v, uint32_t e, uint32_t f) {
    uint32_t bytes =
        IslandHeaderBytes(type) + v * (KnmMeshTypeIsQuantized(type) ? 6u : 12u) + f * BlobFacetBytes(type);
    if (type != kKnmMeshTypeCompressed) bytes += 4 * e;
    if (KnmMeshTypeHasTrees(type)) bytes += 9 * TreeNodes(f);
    return bytes;
}

void WriteFacet(uint8_t** p, uint32_t type, const uint8_t* rec) {
    switch (type) {
    case kKnmMeshTypeFloat: {
        KnmIslandFacet0 f;
        std::memcpy(&f, rec, sizeof f);
        WriteFloat3(p, f.m_normal);
        WriteFloat3(p, f.m_halfExtent);
        WriteFloat3(p, f.m_center);
        knmWriteFloat(p, f.m_thickness);
        knmWriteBytes(p, f.m_verts, 3);
        knmWriteBytes(p, f.m_edges, 3);
        knmWriteU32(p, f.m_userData);
        break;
    }
    case kKnmMeshTypeQuantized: {
        KnmIslandFacet1 f;
        std::memcpy(&f, rec, sizeof f);
        for (int16_t v : f.m_normal) WriteI16(p, v);
        for (int16_t v : f.m_halfExtent) WriteI16(p, v);
        for (int16_t v : f.m_center) WriteI16(p, v);
        WriteI16(p, f.m_thickness);
        knmWriteBytes(p, f.m_verts, 3);
        knmWriteBytes(p, f.m_edges, 3);
        knmWriteU32(p, f.m_userData);
        break;
    }
    case kKnmMeshTypeBvhFloat: {
        KnmIslandFacet2 f;
        std::memcpy(&f, rec, sizeof f);
        WriteFloat3(p, f.m_normal);
        knmWriteFloat(p, f.m_thickness);
        knmWriteBytes(p, f.m_verts, 3);
        knmWriteBytes(p, f.m_edges, 3);
        knmWriteU32(p, f.m_userData);
        break;
    }
    case kKnmMeshTypeBvhQuantized: {
        KnmIslandFacet3 f;
        std::memcpy(&f, rec, sizeof f);
        for (int16_t v : f.m_normal) WriteI16(p, v);
        WriteI16(p, f.m_thickness);
        knmWriteBytes(p, f.m_verts, 3);
        knmWriteBytes(p, f.m_edges, 3);
        knmWriteU32(p, f.m_userData);
        break;
    }
    default: {
        KnmIslandFacetPair f;
        std::memcpy(&f, rec, sizeof f);
        const uint8_t head = static_cast<uint8_t>(((f.m_firstTriangle & kKnmFacetPairBit) ? 0x80 : 0) |
                                                  (f.m_firstTriangle & kKnmFacetPairTriangleMask));
        knmWriteU8(p, head);
        knmWriteU16(p, f.m_edgeKinds);
        knmWriteBytes(p, f.m_verts, 4);
        knmWriteU32(p, f.m_userData0);
        knmWriteU32(p, f.m_userData1);
        break;
    }
    }
}

} // namespace

namespace knm_blob_kernels {

// Copies `bytes` bytes (a multiple of 4) and keeps the largest byte at each of 16 positions:
// position k holds byte k mod 16 of every 16-byte stretch (only k mod 4 when `bytes` is not a
// multiple of 16), so for records of 4, or 16 bytes, it is the largest value of each record byte. Island
// slices are at most a few hundred bytes, where the library copy's start-up costs more than the copy.
void CopyMaxBytes16Baseline(uint8_t* dst, const uint8_t* src, uint32_t bytes, uint8_t acc[16]) {
    uint32_t i = 0;
    __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(acc)), other = top;
    for (; i + 64 <= bytes; i += 64) { // two running maxima: neither waits on the other
        __m128i v[4];
        for (uint32_t k = 0; k < 4; ++k) {
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16 * k), v[k]);
        }
        top = _mm_max_epu8(top, _mm_max_epu8(v[0], v[1]));
        other = _mm_max_epu8(other, _mm_max_epu8(v[2], v[3]));
    }
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
        top = _mm_max_epu8(top, v);
    }
    if (i < bytes && bytes >= 16) {
        // The rest as the last 16 bytes, overlapping what went before: a whole number of 4-byte
        // records back, so positions still agree modulo 4.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16), v);
        top = _mm_max_epu8(top, v);
        i = bytes;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), _mm_max_epu8(top, other));
    for (; i < bytes; ++i) {
        dst[i] = src[i];
        acc[i & 15] = std::max(acc[i & 15], src[i]);
    }
}

void CopyBytesBaseline(uint8_t* dst, const uint8_t* src, uint32_t bytes) {
    uint32_t i = 0;
    for (; i + 64 <= bytes; i += 64)
        for (uint32_t k = 0; k < 64; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + k),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + k)));
    for (; i + 16 <= bytes; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    if (i < bytes && bytes >= 16) { // the rest as the last 16 bytes, overlapping
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16)));
        return;
    }
    for (; i < bytes; ++i) dst[i] = src[i];
}

#if WYRM_MATH_CPU_HAS_AVX2
// The same with 32-byte registers; what a slice leaves past its last 32 bytes goes as above.
WYRM_MATH_CPU_AVX2 void CopyMaxBytes16Avx2(uint8_t* dst, const uint8_t* src, uint32_t bytes,
                                           uint8_t acc[16]) {
    uint32_t i = 0;
    __m256i top = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(acc))),
            other = top;
    for (; i + 128 <= bytes; i += 128) {
        __m256i v[4];
        for (uint32_t k = 0; k < 4; ++k) {
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32 * k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32 * k), v[k]);
        }
        top = _mm256_max_epu8(top, _mm256_max_epu8(v[0], v[1]));
        other = _mm256_max_epu8(other, _mm256_max_epu8(v[2], v[3]));
    }
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
        top = _mm256_max_epu8(top, v);
    }
    top = _mm256_max_epu8(top, other);
    __m128i most = _mm_max_epu8(_mm256_castsi256_si128(top), _mm256_extracti128_si256(top, 1));
    if (i + 16 <= bytes) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), v);
        most = _mm_max_epu8(most, v);
        i += 16;
    }
    if (i < bytes && bytes >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16), v);
        most = _mm_max_epu8(most, v);
        i = bytes;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(acc), most);
    for (; i < bytes; ++i) {
        dst[i] = src[i];
        acc[i & 15] = std::max(acc[i & 15], src[i]);
    }
}

WYRM_MATH_CPU_AVX2 void CopyBytesAvx2(uint8_t* dst, const uint8_t* src, uint32_t bytes) {
    uint32_t i = 0;
    for (; i + 128 <= bytes; i += 128)
        for (uint32_t k = 0; k < 128; k += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + k),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + k)));
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
    if (i + 16 <= bytes) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        i += 16;
    }
    if (i < bytes && bytes >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + bytes - 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + bytes - 16)));
        return;
    }
    for (; i < bytes; ++i) dst[i] = src[i];
}
#endif

// The reader's calls: the bodies for the running processor.
#if WYRM_MATH_CPU_HAS_AVX2
WYRM_MATH_CPU_AVX2 void CopyMaxBytes16(uint8_t* dst, const uint8_t* src, uint32_t bytes, uint8_t acc[16]) {
    CopyMaxBytes16Avx2(dst, src, bytes, acc);
}
WYRM_MATH_CPU_AVX2 void CopyBytes(uint8_t* dst, const uint8_t* src, uint32_t bytes) {
    CopyBytesAvx2(dst, src, bytes);
}
#endif
WYRM_MATH_CPU_BASELINE void CopyMaxBytes16(uint8_t* dst, const uint8_t* src, uint32_t bytes,
                                           uint8_t acc[16]) {
    CopyMaxBytes16Baseline(dst, src, bytes, acc);
}
WYRM_MATH_CPU_BASELINE void CopyBytes(uint8_t* dst, const uint8_t* src, uint32_t bytes) {
    CopyBytesBaseline(dst, src, bytes);
}

} // namespace knm_blob_kernels

namespace {

using knm_blob_kernels::CopyBytes;
using knm_blob_kernels::CopyMaxBytes16;

// Largest of the three vertex and three edge numbers (six bytes at `at`) over `count` records.
void MaxFacetNumbers(const uint8_t* p, uint32_t count, uint32_t stride, uint32_t at, uint32_t* topVert,
                     uint32_t* topEdge) {
    uint8_t acc[6] = {};
    for (uint32_t f = 0; f < count; ++f)
        for (uint32_t k = 0; k < 6; ++k) acc[k] = std::max(acc[k], p[f * stride + at + k]);
    *topVert = std::max({acc[0], acc[1], acc[2]});
    *topEdge = std::max({acc[3], acc[4], acc[5]});
}

// Records of `bytes` each gain two zero bytes before their last four (the user data).
void WidenFacets(uint8_t* out, const uint8_t* p, uint32_t count, uint32_t bytes) {
    const uint32_t head = bytes - 4, wide = bytes + 2;
    for (uint32_t f = 0; f < count; ++f) {
        std::memcpy(out + wide * f, p + bytes * f, head);
        std::memset(out + wide * f + head, 0, 2);
        std::memcpy(out + wide * f + head + 2, p + bytes * f + head, 4);
    }
}

// Moves an island's serialised facets (bounds already checked) into memory records and checks
// every vertex and edge number. Memory records are little-endian like the blob, so fields move
// as bytes: types 1 and 3 are the blob bytes as they are, types 0 and 2 gain two spare bytes
// before the user data.
bool DecodeFacets(const uint8_t* p, uint32_t type, uint8_t* out, uint32_t count, uint32_t numVerts,
                  uint32_t numEdges) {
    uint32_t topVert = 0, topEdge = 0;
    switch (type) {
    case kKnmMeshTypeFloat:
        WidenFacets(out, p, count, 50);
        MaxFacetNumbers(p, count, 50, 40, &topVert, &topEdge);
        break;
    case kKnmMeshTypeQuantized:
        CopyBytes(out, p, 28 * count);
        MaxFacetNumbers(p, count, 28, 18, &topVert, &topEdge);
        break;
    case kKnmMeshTypeBvhFloat:
        WidenFacets(out, p, count, 26);
        MaxFacetNumbers(p, count, 26, 16, &topVert, &topEdge);
        break;
    default: { // type 3: 16-byte records, vertex numbers at 6, edge numbers at 9
        uint8_t acc[16] = {};
        CopyMaxBytes16(out, p, 16 * count, acc);
        topVert = std::max({acc[6], acc[7], acc[8]});
        topEdge = std::max({acc[9], acc[10], acc[11]});
        break;
    }
    }
    return topVert < numVerts && topEdge < numEdges;
}

// Type-7 pair records: each first-triangle number must be the running triangle count. Each
// 15-byte record becomes 16 bytes from two overlapping loads: edge kinds from one byte on,
// vertex numbers and user data from one byte back, the first-triangle word put between. The
// loads stay inside the island body: something always comes before the pairs, and the facet
// tree after them.
// A pair record's first byte (bit 7: a pair; bits 0-5: the first triangle) as its memory word.
constexpr std::array<uint16_t, 256> kPairWord = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t h = 0; h < 256; ++h)
        t[h] = static_cast<uint16_t>((h & 0x80 ? kKnmFacetPairBit : 0) | (h & kKnmFacetPairTriangleMask));
    return t;
}();
bool DecodePairs(const uint8_t* p, uint8_t* out, uint32_t count, uint32_t numVerts, uint32_t* triangles) {
    const __m128i fromEarlier = _mm_setr_epi8(0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    __m128i top = _mm_setzero_si128();
    uint32_t bad = 0, n = *triangles;
    for (uint32_t f = 0; f < count; ++f, p += 15, out += 16) {
        const uint32_t head = p[0];
        // Bit 6 set, or a first triangle other than n: while n < 64 either leaves a bit here; a
        // record at n >= 64 puts the count past the limit tested below.
        bad |= (head & 0x7F) ^ n;
        n += 1 + (head >> 7);
        const __m128i early = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i late = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        __m128i v = _mm_or_si128(_mm_and_si128(fromEarlier, early), _mm_andnot_si128(fromEarlier, late));
        v = _mm_insert_epi16(v, kPairWord[head], 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        top = _mm_max_epu8(top, v);
    }
    *triangles = n;
    alignas(16) uint8_t most[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(most), top);
    const uint32_t topVert = std::max(std::max(most[4], most[5]), std::max(most[6], most[7]));
    return bad == 0 && n <= kKnmMeshIslandMaxFacets && topVert < numVerts;
}

// A tree of `numNodes` nodes over `numLeaves` leaves, rooted at node 0: every reference in
// range, every node a child of at most one node and numbered after it (the builders number a
// node before its children, so this is also what rules out cycles), no path deeper than
// kKnmMeshTreeMaxDepth. One pass in node order: a parent's depth is known before its children.
template <class GetNode> bool TreeIsSound(uint32_t numNodes, uint32_t numLeaves, GetNode node) {
    if (numNodes == 0 || numNodes > 65536) return false;
    uint8_t small[256];
    std::vector<uint8_t> large;
    uint8_t* depth = small;
    if (numNodes > sizeof small) {
        large.resize(numNodes);
        depth = large.data();
    }
    std::memset(depth, 0, numNodes);
    depth[0] = 1;
    for (uint32_t i = 0; i < numNodes; ++i) {
        if (depth[i] == 0) continue; // not reached from the root: never walked
        uint8_t flags;
        uint32_t child[2];
        node(i, &flags, &child[0], &child[1]);
        const bool leaf[2] = {(flags & kKnmBvhFlagLeftLeaf) != 0, (flags & kKnmBvhFlagRightLeaf) != 0};
        const uint32_t sides = (flags & kKnmBvhFlagSingleLeaf) ? 1 : 2;
        for (uint32_t side = 0; side < sides; ++side) {
            const uint32_t c = child[side];
            if (leaf[side]) {
                if (c >= numLeaves) return false;
            } else {
                if (c <= i || c >= numNodes || depth[c] != 0 || depth[i] >= kKnmMeshTreeMaxDepth)
                    return false;
                depth[c] = static_cast<uint8_t>(depth[i] + 1);
            }
        }
    }
    return true;
}

// Per flags value (bits 0, 2, 3): bit 0 the left child is an inner node, bit 1 the right child
// is used, bit 2 it is an inner node.
constexpr std::array<uint8_t, 16> kNodeChildKinds = [] {
    std::array<uint8_t, 16> t{};
    for (uint32_t f = 0; f < 16; ++f) {
        const uint32_t rightUsed = (f & kKnmBvhFlagSingleLeaf) == 0;
        t[f] = static_cast<uint8_t>(((f & kKnmBvhFlagLeftLeaf) == 0) | rightUsed << 1 |
                                    (rightUsed && (f & kKnmBvhFlagRightLeaf) == 0) << 2);
    }
    return t;
}();

// Unsigned byte tests, 16 lanes at once: a <= b, and lo <= a <= hi.
__m128i BytesAtMost(__m128i a, __m128i b) {
    return _mm_cmpeq_epi8(_mm_max_epu8(a, b), b);
}
__m128i BytesWithin(__m128i a, __m128i lo, __m128i hi) {
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, lo), a), BytesAtMost(a, hi));
}

// Byte `shift / 8` of each of 16 words, in word order.
__m128i ByteOfWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3, int shift) {
    const __m128i low = _mm_set1_epi32(0xFF), count = _mm_cvtsi32_si128(shift);
    auto part = [&](__m128i w) { return _mm_and_si128(_mm_srl_epi32(w, count), low); };
    return _mm_packus_epi16(_mm_packs_epi32(part(w0), part(w1)), _mm_packs_epi32(part(w2), part(w3)));
}

// Output chunk c of a moved tree takes, at each byte j = 16c + k, blob byte j - 3 (box bytes)
// or j + 6 (flags, left, right): the pattern repeats every 144 bytes. All ones: take j - 3.
constexpr std::array<std::array<uint8_t, 16>, 9> kMoveFromEarlier = [] {
    std::array<std::array<uint8_t, 16>, 9> t{};
    for (uint32_t c = 0; c < 9; ++c)
        for (uint32_t k = 0; k < 16; ++k) t[c][k] = (16 * c + k) % 9 >= 3 ? 0xFF : 0;
    return t;
}();

// 1 << c for a node number 1-63; 0 for 0 (not an inner child) and for numbers the range tests
// refuse anyway.
constexpr std::array<uint64_t, 256> kNodeBit = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t c = 1; c < 64; ++c) t[c] = uint64_t{1} << c;
    return t;
}();

} // namespace

namespace knm_blob_kernels {

// The nodes from `first` on, one by one: the nine bytes turned by three.
inline void MoveLastNodes(const uint8_t* p, uint8_t* out, uint32_t first, uint32_t numNodes) {
    for (uint32_t i = first; i < numNodes; ++i) {
        const uint8_t* q = p + 9 * i;
        uint8_t* o = out + 9 * i;
        o[0] = q[6], o[1] = q[7], o[2] = q[8];
        std::memcpy(o + 3, q, 6);
    }
}

// Each node's flags | left << 8 | right << 16 (the top byte is not read); lanes past the last
// node up to `lanes` hold a single leaf 0, which passes.
inline void LoadNodeLinks(const uint8_t* p, uint32_t numNodes, uint32_t lanes, uint32_t* links) {
#pragma GCC unroll 4
    for (uint32_t i = 0; i + 1 < numNodes; ++i) links[i] = LoadLe32(p + 9 * i + 6);
    links[numNodes - 1] = LoadLe16(p + 9 * numNodes - 3) | uint32_t{p[9 * numNodes - 1]} << 16;
    for (uint32_t i = numNodes; i < lanes; ++i) links[i] = kKnmBvhFlagLeftLeaf | kKnmBvhFlagSingleLeaf;
}

// Moves a facet tree from the blob (box, flags, left, right per node) to memory (flags, left,
// right, box: each node's nine bytes turned by three) and checks it. Every node, reached or not,
// must refer to leaves in range and to inner nodes numbered after it, each inner node taken at
// most once: that is a forest whose tree at node 0 holds no cycle, and at most 63 nodes keep any
// path below the depth limit. The move runs 16 bytes at a time (two overlapping loads and a
// mask); each node's flags and children are gathered once so the tests run on 16 nodes at a
// time, with no test waiting on an earlier node. Out of line: inlined into the island loop it
// cost the slice copies there a fifth of their speed.
[[gnu::noinline]] bool MoveFacetTreeBaseline(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                             uint32_t numLeaves) {
    static_assert(kKnmMeshIslandMaxFacets - 1 < kKnmMeshTreeMaxDepth && kKnmMeshIslandMaxFacets <= 64);
    if (numNodes == 0 || numNodes > 64 || numLeaves == 0) return false;
    auto* out = reinterpret_cast<uint8_t*>(nodes);
    const uint32_t bytes = 9 * numNodes;
    // The first load reads three bytes before the tree: the island's facets, always there. The
    // second reads up to 22 bytes on, so chunks stop where that would leave the tree.
    auto moveChunk = [&](uint32_t j, uint32_t phase) {
        const __m128i early = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 3));
        const __m128i late = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 6));
        const __m128i take = _mm_load_si128(reinterpret_cast<const __m128i*>(kMoveFromEarlier[phase].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                         _mm_or_si128(_mm_and_si128(take, early), _mm_andnot_si128(take, late)));
    };
    uint32_t j = 0;
    for (; j + 144 + 6 <= bytes; j += 144) // 16 nodes: the nine phases in turn
        for (uint32_t c = 0; c < 9; ++c) moveChunk(j + 16 * c, c);
    for (uint32_t c = 0; j + 22 <= bytes; j += 16, ++c) moveChunk(j, c);
    MoveLastNodes(p, out, j / 9, numNodes); // the last few nodes one by one

    alignas(16) uint32_t links[64];
    const uint32_t lanes = (numNodes + 15) & ~15u;
    LoadNodeLinks(p, numNodes, lanes, links);
    // A leaf below numLeaves; an inner node in (i, numNodes).
    const __m128i lastLeaf = _mm_set1_epi8(static_cast<char>(numLeaves - 1));
    const __m128i lastNode = _mm_set1_epi8(static_cast<char>(numNodes - 1));
    const __m128i leftLeafBit = _mm_set1_epi8(kKnmBvhFlagLeftLeaf);
    const __m128i rightLeafBit = _mm_set1_epi8(kKnmBvhFlagRightLeaf);
    const __m128i singleBit = _mm_set1_epi8(kKnmBvhFlagSingleLeaf);
    const __m128i zero = _mm_setzero_si128();
    __m128i after = _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16); // i + 1
    __m128i ok = _mm_set1_epi8(-1);
    __m128i unnamed = zero;                   // per lane, child slots that name no inner node
    alignas(16) uint8_t innerChildren[2][64]; // left and right inner children, 0 where none
    for (uint32_t i = 0; i < lanes; i += 16) {
        const __m128i* w = reinterpret_cast<const __m128i*>(links + i);
        const __m128i w0 = _mm_load_si128(w), w1 = _mm_load_si128(w + 1), w2 = _mm_load_si128(w + 2),
                      w3 = _mm_load_si128(w + 3);
        const __m128i f = ByteOfWords(w0, w1, w2, w3, 0);
        const __m128i l = ByteOfWords(w0, w1, w2, w3, 8);
        const __m128i r = ByteOfWords(w0, w1, w2, w3, 16);
        const __m128i leftLeaf = _mm_cmpeq_epi8(_mm_and_si128(f, leftLeafBit), leftLeafBit);
        const __m128i rightLeaf = _mm_cmpeq_epi8(_mm_and_si128(f, rightLeafBit), rightLeafBit);
        const __m128i single = _mm_cmpeq_epi8(_mm_and_si128(f, singleBit), singleBit);
        const __m128i okLeft = _mm_or_si128(_mm_and_si128(leftLeaf, BytesAtMost(l, lastLeaf)),
                                            _mm_andnot_si128(leftLeaf, BytesWithin(l, after, lastNode)));
        const __m128i okRight =
            _mm_or_si128(single, _mm_or_si128(_mm_and_si128(rightLeaf, BytesAtMost(r, lastLeaf)),
                                              _mm_andnot_si128(rightLeaf, BytesWithin(r, after, lastNode))));
        ok = _mm_and_si128(ok, _mm_and_si128(okLeft, okRight));
        const __m128i innerLeft = _mm_andnot_si128(leftLeaf, l);
        const __m128i innerRight = _mm_andnot_si128(_mm_or_si128(single, rightLeaf), r);
        _mm_store_si128(reinterpret_cast<__m128i*>(innerChildren[0] + i), innerLeft);
        _mm_store_si128(reinterpret_cast<__m128i*>(innerChildren[1] + i), innerRight);
        unnamed = _mm_sub_epi8(_mm_sub_epi8(unnamed, _mm_cmpeq_epi8(innerLeft, zero)),
                               _mm_cmpeq_epi8(innerRight, zero));
        after = _mm_add_epi8(after, _mm_set1_epi8(16));
    }
    if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
    // Every inner child now lies in 1-63. Their bits summed: a node named twice carries into
    // another bit, so the sum keeps fewer bits than there were namings.
    uint64_t sum = 0;
#pragma GCC unroll 4
    for (uint32_t i = 0; i < numNodes; ++i) {
        sum += kNodeBit[innerChildren[0][i]] + kNodeBit[innerChildren[1][i]];
        asm("" : "+r"(sum)); // kept scalar: the compiler's emulated gathers took twice the steps
    }
    const __m128i zeroCounts = _mm_sad_epu8(unnamed, zero);
    const uint32_t namings =
        2 * lanes - static_cast<uint32_t>(_mm_cvtsi128_si32(zeroCounts) + _mm_extract_epi16(zeroCounts, 4));
    return static_cast<uint32_t>(std::popcount(sum)) == namings;
}

#if WYRM_MATH_CPU_HAS_AVX2

namespace {

// kMoveFromEarlier for 32-byte chunks: the pattern repeats every 288 bytes.
alignas(32) constexpr std::array<std::array<uint8_t, 32>, 9> kMoveFromEarlier32 = [] {
    std::array<std::array<uint8_t, 32>, 9> t{};
    for (uint32_t c = 0; c < 9; ++c)
        for (uint32_t k = 0; k < 32; ++k) t[c][k] = (32 * c + k) % 9 >= 3 ? 0xFF : 0;
    return t;
}();

// Output bytes j .. j + 31 of a moved tree, phase c of the 288-byte pattern.
[[gnu::always_inline]] WYRM_MATH_CPU_AVX2 inline void MoveChunk32(const uint8_t* p, uint8_t* out, uint32_t j,
                                                                  uint32_t c) {
    const __m256i early = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j - 3));
    const __m256i late = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j + 6));
    const __m256i take = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMoveFromEarlier32[c].data()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_blendv_epi8(late, early, take));
}

// Byte b of a block's flags, left and right vectors (see MoveFacetTreeAvx2) holds this node of the
// block's 32, plus one.
constexpr std::array<uint8_t, 32> kLaneNodeAfter = [] {
    std::array<uint8_t, 32> t{};
    for (uint32_t b = 0; b < 32; ++b)
        t[b] = static_cast<uint8_t>(8 * ((b >> 2) & 3) + 4 * (b >> 4) + (b & 3) + 1);
    return t;
}();

WYRM_MATH_CPU_AVX2 __m256i BytesAtMost32(__m256i a, __m256i b) {
    return _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), b);
}
WYRM_MATH_CPU_AVX2 __m256i BytesWithin32(__m256i a, __m256i lo, __m256i hi) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(a, lo), a), BytesAtMost32(a, hi));
}

// Sets bit c of (low, high) for each of eight child numbers: a number of 64 or more sets
// nothing, 0 sets bit 0.
[[gnu::always_inline]] WYRM_MATH_CPU_AVX2 inline void NameEight(__m128i children, __m256i* low,
                                                                __m256i* high) {
    const __m256i one = _mm256_set1_epi32(1), c = _mm256_cvtepu8_epi32(children);
    *low = _mm256_or_si256(*low, _mm256_sllv_epi32(one, c));
    *high = _mm256_or_si256(*high, _mm256_sllv_epi32(one, _mm256_sub_epi32(c, _mm256_set1_epi32(32))));
}
[[gnu::always_inline]] WYRM_MATH_CPU_AVX2 inline void NameThirtyTwo(__m256i children, __m256i* low,
                                                                    __m256i* high) {
    const __m128i a = _mm256_castsi256_si128(children), b = _mm256_extracti128_si256(children, 1);
    NameEight(a, low, high);
    NameEight(_mm_srli_si128(a, 8), low, high);
    NameEight(b, low, high);
    NameEight(_mm_srli_si128(b, 8), low, high);
}

} // namespace

// The same move and tests 32 bytes and 32 nodes at a time. Each node's flags and children are
// gathered as one word as in the baseline; a byte shuffle and two unpacks turn four registers of
// words into the flags, left and right of 32 nodes (in a fixed order of their own, which the
// node-number bound follows). An inner node named twice shows in a bit set of the names being
// short of their count.
WYRM_MATH_CPU_AVX2 bool MoveFacetTreeAvx2(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                          uint32_t numLeaves) {
    if (numNodes == 0 || numNodes > 64 || numLeaves == 0) return false;
    auto* out = reinterpret_cast<uint8_t*>(nodes);
    const uint32_t bytes = 9 * numNodes;
    // As in the baseline: the first load starts three bytes early, and the second may not run
    // past the tree's end.
    uint32_t j = 0;
    for (; j + 256 + 38 <= bytes; j += 288) // 32 nodes: the nine phases in turn
        for (uint32_t c = 0; c < 9; ++c) MoveChunk32(p, out, j + 32 * c, c);
    for (uint32_t c = 0; j + 38 <= bytes; j += 32, ++c) MoveChunk32(p, out, j, c); // at most eight
    for (; j + 22 <= bytes; j += 16) {
        const __m128i early = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j - 3));
        const __m128i late = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 6));
        const __m128i take =
            _mm_load_si128(reinterpret_cast<const __m128i*>(kMoveFromEarlier[(j / 16) % 9].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_blendv_epi8(late, early, take));
    }
    MoveLastNodes(p, out, j / 9, numNodes);

    alignas(32) uint32_t links[64];
    const uint32_t lanes = (numNodes + 31) & ~31u;
    LoadNodeLinks(p, numNodes, lanes, links);

    const __m256i lastLeaf = _mm256_set1_epi8(static_cast<char>(numLeaves - 1));
    const __m256i lastNode = _mm256_set1_epi8(static_cast<char>(numNodes - 1));
    const __m256i leftLeafBit = _mm256_set1_epi8(kKnmBvhFlagLeftLeaf);
    const __m256i rightLeafBit = _mm256_set1_epi8(kKnmBvhFlagRightLeaf);
    const __m256i singleBit = _mm256_set1_epi8(kKnmBvhFlagSingleLeaf);
    const __m256i zero = _mm256_setzero_si256();
    // Per 128-bit half: byte k of every word to bytes 4k .. 4k + 3.
    const __m256i byField = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8,
                                             12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kLaneNodeAfter.data()));
    __m256i ok = _mm256_set1_epi8(-1), low = zero, high = zero;
    uint32_t unnamed = 0; // child slots that name no inner node
    for (uint32_t i = 0; i < lanes; i += 32) {
        const __m256i* w = reinterpret_cast<const __m256i*>(links + i);
        const __m256i s0 = _mm256_shuffle_epi8(_mm256_load_si256(w), byField);
        const __m256i s1 = _mm256_shuffle_epi8(_mm256_load_si256(w + 1), byField);
        const __m256i s2 = _mm256_shuffle_epi8(_mm256_load_si256(w + 2), byField);
        const __m256i s3 = _mm256_shuffle_epi8(_mm256_load_si256(w + 3), byField);
        const __m256i lo01 = _mm256_unpacklo_epi32(s0, s1), hi01 = _mm256_unpackhi_epi32(s0, s1);
        const __m256i lo23 = _mm256_unpacklo_epi32(s2, s3), hi23 = _mm256_unpackhi_epi32(s2, s3);
        const __m256i f = _mm256_unpacklo_epi64(lo01, lo23);
        const __m256i l = _mm256_unpackhi_epi64(lo01, lo23);
        const __m256i r = _mm256_unpacklo_epi64(hi01, hi23);
        const __m256i leftLeaf = _mm256_cmpeq_epi8(_mm256_and_si256(f, leftLeafBit), leftLeafBit);
        const __m256i rightLeaf = _mm256_cmpeq_epi8(_mm256_and_si256(f, rightLeafBit), rightLeafBit);
        const __m256i single = _mm256_cmpeq_epi8(_mm256_and_si256(f, singleBit), singleBit);
        const __m256i okLeft =
            _mm256_blendv_epi8(BytesWithin32(l, after, lastNode), BytesAtMost32(l, lastLeaf), leftLeaf);
        const __m256i okRight =
            _mm256_or_si256(single, _mm256_blendv_epi8(BytesWithin32(r, after, lastNode),
                                                       BytesAtMost32(r, lastLeaf), rightLeaf));
        ok = _mm256_and_si256(ok, _mm256_and_si256(okLeft, okRight));
        const __m256i innerLeft = _mm256_andnot_si256(leftLeaf, l);
        const __m256i innerRight = _mm256_andnot_si256(_mm256_or_si256(single, rightLeaf), r);
        NameThirtyTwo(innerLeft, &low, &high);
        NameThirtyTwo(innerRight, &low, &high);
        unnamed += static_cast<uint32_t>(
            std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(innerLeft, zero)))) +
            std::popcount(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(innerRight, zero)))));
        after = _mm256_add_epi8(after, _mm256_set1_epi8(32));
    }
    if (_mm256_movemask_epi8(ok) != -1) return false;
    // Every inner child now lies in 1-63; bit 0 stands for the slots that name none.
    __m128i named = _mm_or_si128(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    __m128i namedHigh = _mm_or_si128(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    named = _mm_or_si128(named, _mm_srli_si128(named, 8));
    namedHigh = _mm_or_si128(namedHigh, _mm_srli_si128(namedHigh, 8));
    named = _mm_or_si128(named, _mm_srli_si128(named, 4));
    namedHigh = _mm_or_si128(namedHigh, _mm_srli_si128(namedHigh, 4));
    const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(namedHigh))) << 32 |
                           static_cast<uint32_t>(_mm_cvtsi128_si32(named))) &
                          ~uint64_t{1};
    return static_cast<uint32_t>(std::popcount(bits)) == 2 * lanes - unnamed;
}

bool HasAvx512Bytes() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("popcnt");
    }();
    return has;
}

namespace {

// Output byte k of 64-byte chunk c of a moved tree, from the 128 blob bytes that start three
// before the chunk: k for box bytes, k + 9 for flags, left and right.
alignas(64) constexpr std::array<std::array<uint8_t, 64>, 9> kMoveIndex512 = [] {
    std::array<std::array<uint8_t, 64>, 9> t{};
    for (uint32_t c = 0; c < 9; ++c)
        for (uint32_t k = 0; k < 64; ++k) t[c][k] = static_cast<uint8_t>((64 * c + k) % 9 >= 3 ? k : k + 9);
    return t;
}();
// Flags (f = 0), left (1) and right (2) of the 14 nodes of group g, lanes 14g .. 14g + 13, from
// the 128 blob bytes at node 14g.
alignas(64) constexpr std::array<std::array<std::array<uint8_t, 64>, 3>, 5> kFieldIndex512 = [] {
    std::array<std::array<std::array<uint8_t, 64>, 3>, 5> t{};
    for (uint32_t g = 0; g < 5; ++g)
        for (uint32_t f = 0; f < 3; ++f)
            for (uint32_t i = 14 * g; i < 14 * g + 14 && i < 64; ++i)
                t[g][f][i] = static_cast<uint8_t>(9 * (i - 14 * g) + 6 + f);
    return t;
}();
// Bytes 8g .. 8g + 7 to the low bytes of eight 64-bit lanes.
alignas(64) constexpr std::array<std::array<uint8_t, 64>, 8> kSpreadIndex512 = [] {
    std::array<std::array<uint8_t, 64>, 8> t{};
    for (uint32_t g = 0; g < 8; ++g)
        for (uint32_t m = 0; m < 8; ++m) t[g][8 * m] = static_cast<uint8_t>(8 * g + m);
    return t;
}();
alignas(64) constexpr std::array<uint8_t, 64> kAfter512 = [] {
    std::array<uint8_t, 64> t{};
    for (uint32_t i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>(i + 1);
    return t;
}();

constexpr uint64_t LowBits(int64_t n) {
    return n <= 0 ? 0 : n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// The 128 bytes at p + start (start >= -3) that lie before p + end; the rest read as 0.
[[gnu::always_inline]] KNM_BLOB_CPU_AVX512 inline void LoadWindow(const uint8_t* p, int64_t start,
                                                                  int64_t end, __m512i* lo, __m512i* hi) {
    *lo = _mm512_maskz_loadu_epi8(LowBits(end - start), p + start);
    *hi = _mm512_maskz_loadu_epi8(LowBits(end - start - 64), p + start + 64);
}

} // namespace

// The same with 64-byte registers, byte permutes and lane masks: the move is a permute of each
// chunk's 128 source bytes, the flags and children of 14 nodes come from one permute each, and
// loads and stores are masked to the tree, so nothing is read or written past it.
KNM_BLOB_CPU_AVX512 bool MoveFacetTreeAvx512(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                             uint32_t numLeaves) {
    if (numNodes == 0 || numNodes > 64 || numLeaves == 0) return false;
    auto* out = reinterpret_cast<uint8_t*>(nodes);
    const int64_t bytes = 9 * int64_t{numNodes};
    __m512i lo, hi;
    for (int64_t j = 0; j < bytes; j += 64) {
        LoadWindow(p, j - 3, bytes, &lo, &hi);
        const __m512i index = _mm512_load_si512(kMoveIndex512[j / 64].data());
        _mm512_mask_storeu_epi8(out + j, LowBits(bytes - j), _mm512_permutex2var_epi8(lo, index, hi));
    }

    __m512i f = _mm512_setzero_si512(), l = f, r = f;
    for (uint32_t g = 0; 14 * g < numNodes; ++g) {
        LoadWindow(p, 126 * int64_t{g}, bytes, &lo, &hi);
        const __mmask64 lanes = LowBits(14 * g + 14) & ~LowBits(14 * g);
        const auto& index = kFieldIndex512[g];
        f = _mm512_or_si512(
            f, _mm512_maskz_permutex2var_epi8(lanes, lo, _mm512_load_si512(index[0].data()), hi));
        l = _mm512_or_si512(
            l, _mm512_maskz_permutex2var_epi8(lanes, lo, _mm512_load_si512(index[1].data()), hi));
        r = _mm512_or_si512(
            r, _mm512_maskz_permutex2var_epi8(lanes, lo, _mm512_load_si512(index[2].data()), hi));
    }
    const __mmask64 valid = LowBits(numNodes);
    const __mmask64 leftLeaf = _mm512_test_epi8_mask(f, _mm512_set1_epi8(kKnmBvhFlagLeftLeaf));
    const __mmask64 rightLeaf = _mm512_test_epi8_mask(f, _mm512_set1_epi8(kKnmBvhFlagRightLeaf));
    const __mmask64 single = _mm512_test_epi8_mask(f, _mm512_set1_epi8(kKnmBvhFlagSingleLeaf));
    const __m512i lastLeaf = _mm512_set1_epi8(static_cast<char>(numLeaves - 1));
    const __m512i lastNode = _mm512_set1_epi8(static_cast<char>(numNodes - 1));
    const __m512i after = _mm512_load_si512(kAfter512.data());
    const __mmask64 okLeft =
        (leftLeaf & _mm512_cmple_epu8_mask(l, lastLeaf)) |
        (~leftLeaf & _mm512_cmpge_epu8_mask(l, after) & _mm512_cmple_epu8_mask(l, lastNode));
    const __mmask64 okRight =
        single | (rightLeaf & _mm512_cmple_epu8_mask(r, lastLeaf)) |
        (~rightLeaf & _mm512_cmpge_epu8_mask(r, after) & _mm512_cmple_epu8_mask(r, lastNode));
    if ((valid & ~(okLeft & okRight)) != 0) return false;

    // Every inner child lies in 1-63: its bit set, 0 (no inner child) only sets bit 0.
    const __mmask64 innerLeft = valid & ~leftLeaf, innerRight = valid & ~single & ~rightLeaf;
    const __m512i lc = _mm512_maskz_mov_epi8(innerLeft, l), rc = _mm512_maskz_mov_epi8(innerRight, r);
    const __m512i one = _mm512_set1_epi64(1);
    __m512i bits = _mm512_setzero_si512();
    for (uint32_t g = 0; 8 * g < numNodes; ++g) {
        const __m512i spread = _mm512_load_si512(kSpreadIndex512[g].data());
        const __mmask64 low = 0x0101010101010101;
        bits = _mm512_or_si512(
            bits, _mm512_maskz_sllv_epi64(0xFF, one, _mm512_maskz_permutexvar_epi8(low, spread, lc)));
        bits = _mm512_or_si512(
            bits, _mm512_maskz_sllv_epi64(0xFF, one, _mm512_maskz_permutexvar_epi8(low, spread, rc)));
    }
    alignas(64) uint64_t words[8];
    _mm512_store_si512(words, bits);
    uint64_t named = 0;
    for (uint64_t w : words) named |= w;
    named &= ~uint64_t{1};
    return std::popcount(named) == std::popcount(innerLeft) + std::popcount(innerRight);
}

WYRM_MATH_CPU_AVX2 bool MoveFacetTree(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                      uint32_t numLeaves) {
    if (HasAvx512Bytes()) return MoveFacetTreeAvx512(p, nodes, numNodes, numLeaves);
    return MoveFacetTreeAvx2(p, nodes, numNodes, numLeaves);
}
#endif
WYRM_MATH_CPU_BASELINE bool MoveFacetTree(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                          uint32_t numLeaves) {
    return MoveFacetTreeBaseline(p, nodes, numNodes, numLeaves);
}

} // namespace knm_blob_kernels

namespace {

struct Slices {
    uint32_t facet = 0, edge = 0, vertex = 0, node = 0; // ends of the slices so far
};

// Claims `bytes` of a buffer of `capacity` at the slice position after `*end` (types 0-3 start
// each slice at the next multiple of 16); false when it does not fit.
bool ClaimSlice(uint8_t* buffer, uint32_t* end, uint32_t bytes, uint32_t capacity, bool aligned,
                uint32_t* offset) {
    const uint64_t at = aligned ? (static_cast<uint64_t>(*end) + 15u) & ~uint64_t{15} : *end;
    if (at + bytes > capacity) return false;
    if (at != *end) { // padding between slices; the slice itself is written over next
        if (*end + 16ull <= capacity)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + *end), _mm_setzero_si128());
        else
            std::memset(buffer + *end, 0, at - *end);
    }
    *offset = static_cast<uint32_t>(at);
    *end = static_cast<uint32_t>(at + bytes);
    return true;
}

// The header's buffer size must be where the slices end (or that end taken up to 16).
bool SizeMatches(uint32_t headerBytes, uint32_t end, bool aligned) {
    return headerBytes == end || (aligned && headerBytes == Align16(end));
}

KnmStatus ReadIslands(KnmLargeTriMesh* m, KnmReadCursor* c, uint32_t* triangleCount) {
    const uint32_t type = m->m_type;
    const bool packed = type == kKnmMeshTypeCompressed, trees = KnmMeshTypeHasTrees(type);
    const uint32_t vertexBytes = KnmMeshVertexBytes(type), facetBytes = KnmMeshFacetBytes(type);
    Slices at;
    for (uint32_t i = 0; i < m->m_numIslands; ++i) {
        // The header, then one bounds check for the island's body: plain loads from here.
        const uint8_t* h = knmReadTake(c, IslandHeaderBytes(type));
        if (h == nullptr) return KNM_ERR_INVALID_VALUE;
        IslandView is{};
        is.numVerts = h[4];
        is.numEdges = h[5];
        is.numFacets = h[6];
        if (trees) {
            uint32_t bits[6];
            for (uint32_t k = 0; k < 6; ++k) bits[k] = LoadLe32(h + 7 + 4 * k);
            is.aabbMin = {std::bit_cast<float>(bits[0]), std::bit_cast<float>(bits[1]),
                          std::bit_cast<float>(bits[2])};
            is.aabbMax = {std::bit_cast<float>(bits[3]), std::bit_cast<float>(bits[4]),
                          std::bit_cast<float>(bits[5])};
        }
        if (is.numFacets == 0 || is.numFacets > kKnmMeshIslandMaxFacets ||
            is.numVerts > kKnmMeshIslandMaxVerts || is.numEdges > kKnmMeshIslandMaxEdges)
            return KNM_ERR_INVALID_VALUE;
        const uint32_t numEdges = packed ? 0 : is.numEdges;
        const uint32_t numNodes = trees ? TreeNodes(is.numFacets) : 0;
        uint32_t vOff, eOff = 0, fOff, nOff = 0;
        if (!ClaimSlice(m->m_vertexBuffer, &at.vertex, is.numVerts * vertexBytes, m->m_vertexBytes, !packed,
                        &vOff) ||
            !ClaimSlice(m->m_edgeBuffer, &at.edge, numEdges * 4, m->m_edgeBytes, !packed, &eOff) ||
            !ClaimSlice(m->m_facetBuffer, &at.facet, is.numFacets * facetBytes, m->m_facetBytes, !packed,
                        &fOff) ||
            (trees &&
             !ClaimSlice(m->m_facetBvhBuffer, &at.node, numNodes * 9, m->m_facetBvhBytes, !packed, &nOff)))
            return KNM_ERR_INVALID_VALUE;
        uint8_t* verts = m->m_vertexBuffer + vOff;
        uint8_t* edges = m->m_edgeBuffer + eOff;
        uint8_t* facets = m->m_facetBuffer + fOff;
        auto* nodes = reinterpret_cast<KnmIslandBvhNode*>(m->m_facetBvhBuffer + nOff);

        const uint32_t bodyBytes =
            IslandBlobBytes(type, is.numVerts, is.numEdges, is.numFacets) - IslandHeaderBytes(type);
        const uint8_t* p = knmReadTake(c, bodyBytes);
        if (p == nullptr) return KNM_ERR_INVALID_VALUE;
        // Vertices are little-endian in memory as in the blob: the bytes move as they are.
        CopyBytes(verts, p, is.numVerts * vertexBytes);
        p += is.numVerts * vertexBytes;
        if (numEdges != 0) {
            uint8_t acc[16] = {};
            CopyMaxBytes16(edges, p, 4u * numEdges, acc);
            uint32_t top = 0;
            for (uint32_t k = 0; k < 16; k += 4) top = std::max<uint32_t>(top, std::max(acc[k], acc[k + 1]));
            if (top >= is.numVerts) return KNM_ERR_INVALID_VALUE;
            p += 4u * numEdges;
        }
        uint32_t triangles = is.numFacets;
        if (packed) {
            triangles = 0;
            if (!DecodePairs(p, facets, is.numFacets, is.numVerts, &triangles)) return KNM_ERR_INVALID_VALUE;
        } else if (!DecodeFacets(p, type, facets, is.numFacets, is.numVerts, is.numEdges)) {
            return KNM_ERR_INVALID_VALUE;
        }
        p += is.numFacets * BlobFacetBytes(type);
        *triangleCount += triangles;
        if (trees) {
            if (!knm_blob_kernels::MoveFacetTree(p, nodes, numNodes, is.numFacets))
                return KNM_ERR_INVALID_VALUE;
        }

        if (packed) {
            auto& rec = static_cast<KnmMeshIslandCompact*>(m->m_islands)[i];
            rec = {is.numVerts, is.numEdges,       is.numFacets,       0,       is.aabbMin,
                   is.aabbMax,  fOff / facetBytes, vOff / vertexBytes, nOff / 9};
        } else if (trees) {
            // Field by field: assigning a braced record first cleared all 64 bytes with a slow
            // string store.
            auto& rec = static_cast<KnmMeshIslandTree*>(m->m_islands)[i];
            rec.m_numVerts = is.numVerts, rec.m_numEdges = is.numEdges, rec.m_numFacets = is.numFacets;
            rec.m_pad0 = 0;
            rec.m_aabbMin = is.aabbMin, rec.m_aabbMax = is.aabbMax;
            std::memset(rec.m_pad1, 0, sizeof rec.m_pad1);
            rec.m_edges = edges, rec.m_facets = facets, rec.m_verts = verts, rec.m_bvhNodes = nodes;
        } else {
            auto& rec = static_cast<KnmMeshIslandFlat*>(m->m_islands)[i];
            rec.m_numVerts = is.numVerts, rec.m_numEdges = is.numEdges, rec.m_numFacets = is.numFacets;
            std::memset(rec.m_pad, 0, sizeof rec.m_pad);
            rec.m_edges = edges, rec.m_facets = facets, rec.m_verts = verts;
        }
    }
    const bool aligned = !packed;
    if (!SizeMatches(m->m_vertexBytes, at.vertex, aligned) ||
        !SizeMatches(m->m_edgeBytes, at.edge, aligned) || !SizeMatches(m->m_facetBytes, at.facet, aligned) ||
        !SizeMatches(m->m_facetBvhBytes, at.node, aligned))
        return KNM_ERR_INVALID_VALUE;
    // The last slices may end short of their buffers by the 16-byte rounding.
    for (auto [buffer, end, bytes] : {std::tuple{m->m_vertexBuffer, at.vertex, m->m_vertexBytes},
                                      std::tuple{m->m_edgeBuffer, at.edge, m->m_edgeBytes},
                                      std::tuple{m->m_facetBuffer, at.facet, m->m_facetBytes},
                                      std::tuple{m->m_facetBvhBuffer, at.node, m->m_facetBvhBytes}})
        if (buffer != nullptr && bytes > end) std::memset(buffer + end, 0, bytes - end);
    return KNM_OK;
}

// A buffer of the header's size; the size must be plausible for the blob it came with (memory
// records are at most a few times their serialised size, padding included).
KnmStatus AllocateBuffer(uint8_t** out, uint32_t bytes, uint32_t blobSize) {
    if (bytes == 0) return KNM_OK;
    if (static_cast<uint64_t>(bytes) > 4ull * blobSize + 64) return KNM_ERR_INVALID_VALUE;
    *out = static_cast<uint8_t*>(Knm_AlignedAllocate(16, bytes));
    if (*out == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    return KNM_OK;
}

KnmStatus ReadLargeTriMeshBody(KnmLargeTriMesh* m, const uint8_t* data, uint32_t size, uint32_t* triangles) {
    KnmReadCursor c = KnmReadCursor_Make(data, size);
    c.m_p += 6;
    uint8_t type;
    knmReadU8(&c, &type);
    m->m_type = type;
    m->m_center = ReadFloat3(&c);
    m->m_halfExtent = ReadFloat3(&c);
    m->m_radius = std::sqrt(KnmFloat3_LengthSq(m->m_halfExtent));
    knmReadU16(&c, &m->m_numIslands);
    c.m_p += 2;
    knmReadU32(&c, &m->m_facetBytes);
    knmReadU32(&c, &m->m_edgeBytes);
    knmReadU32(&c, &m->m_vertexBytes);
    knmReadU32(&c, &m->m_facetBvhBytes);
    c.m_p += 4;
    m->m_thickness = ReadFloat(&c);
    c.m_p = data + kKnmLargeMeshHeaderBytes;

    const KnmFloat3 h = m->m_halfExtent;
    if (!KnownType(type) || m->m_numIslands == 0 || !Finite3(m->m_center) || !Finite3(h) ||
        !std::isfinite(m->m_thickness) || !(h.x > 0.0f && h.y > 0.0f && h.z > 0.0f))
        return KNM_ERR_INVALID_VALUE;
    const bool trees = KnmMeshTypeHasTrees(type);
    // Buffers a type does not have must be empty.
    if ((type == kKnmMeshTypeCompressed && m->m_edgeBytes != 0) || (!trees && m->m_facetBvhBytes != 0))
        return KNM_ERR_INVALID_VALUE;

    uint32_t sectionBytes;
    knmReadU32(&c, &sectionBytes); // the readers do not rely on it
    if (trees) {
        knmReadU32(&c, &m->m_numBvhNodes);
        if (c.m_failed || m->m_numBvhNodes != TreeNodes(m->m_numIslands) ||
            c.Remaining() < 11ull * m->m_numBvhNodes)
            return KNM_ERR_INVALID_VALUE;
        m->m_bvhNodes = static_cast<KnmLargeMeshBvhNode*>(
            Knm_AlignedAllocate(128, sizeof(KnmLargeMeshBvhNode) * m->m_numBvhNodes));
        if (m->m_bvhNodes == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        for (uint32_t n = 0; n < m->m_numBvhNodes; ++n) {
            KnmLargeMeshBvhNode& node = m->m_bvhNodes[n];
            node = {};
            knmReadBytes(&c, node.m_box, 6);
            knmReadU8(&c, &node.m_flags);
            knmReadU16(&c, &node.m_left);
            knmReadU16(&c, &node.m_right);
        }
        if (!TreeIsSound(m->m_numBvhNodes, m->m_numIslands,
                         [&](uint32_t n, uint8_t* fl, uint32_t* l, uint32_t* r) {
                             *fl = m->m_bvhNodes[n].m_flags;
                             *l = m->m_bvhNodes[n].m_left;
                             *r = m->m_bvhNodes[n].m_right;
                         }))
            return KNM_ERR_INVALID_VALUE;
    } else {
        if (c.Remaining() < 12ull * m->m_numIslands) return KNM_ERR_INVALID_VALUE;
        m->m_islandBoxes = static_cast<KnmMeshIslandBox*>(
            Knm_AlignedAllocate(16, sizeof(KnmMeshIslandBox) * m->m_numIslands));
        if (m->m_islandBoxes == nullptr) return KNM_ERR_OUT_OF_BUFFER;
        for (uint32_t i = 0; i < m->m_numIslands; ++i) {
            m->m_islandBoxes[i] = {};
            knmReadU16Array(&c, m->m_islandBoxes[i].m_box, 6);
        }
    }
    if (c.m_failed) return KNM_ERR_INVALID_VALUE;

    // Every island takes at least its header from the blob.
    if (c.Remaining() < static_cast<uint64_t>(IslandHeaderBytes(type)) * m->m_numIslands)
        return KNM_ERR_INVALID_VALUE;
    m->m_islands = Knm_AlignedAllocate(16, static_cast<size_t>(KnmMeshIslandBytes(type)) * m->m_numIslands);
    if (m->m_islands == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    KnmStatus status;
    if ((status = AllocateBuffer(&m->m_facetBuffer, m->m_facetBytes, size)) != KNM_OK ||
        (status = AllocateBuffer(&m->m_edgeBuffer, m->m_edgeBytes, size)) != KNM_OK ||
        (status = AllocateBuffer(&m->m_vertexBuffer, m->m_vertexBytes, size)) != KNM_OK ||
        (status = AllocateBuffer(&m->m_facetBvhBuffer, m->m_facetBvhBytes, size)) != KNM_OK)
        return status;
    if ((status = ReadIslands(m, &c, triangles)) != KNM_OK) return status;
    // Nothing may follow the last island.
    return !c.m_failed && c.m_p == c.m_end ? KNM_OK : KNM_ERR_INVALID_VALUE;
}

KnmStatus CheckMagicVersionSize(const uint8_t* data, uint32_t size, const char* magic, uint32_t sizeOffset) {
    if (std::memcmp(data, magic, 4) != 0) return KNM_ERR_INVALID_MAGIC;
    if (data[4] != kVersion0 || data[5] != kVersion1) return KNM_ERR_INVALID_VERSION;
    KnmReadCursor c = KnmReadCursor_Make(data + sizeOffset, 4);
    uint32_t total;
    knmReadU32(&c, &total);
    if (total != size) return KNM_ERR_INVALID_VALUE;
    return KNM_OK;
}

} // namespace

uint32_t KnmConvexMesh::SerializedBytes() const {
    uint32_t bytes = 2u * (m_numIndices + 6u * m_numVerts + 18u);
    if (m_facetUserData != nullptr) bytes += 4u * (m_numIndices / 3u);
    return bytes;
}

uint32_t KnmLargeTriMesh::SerializedBytes() const {
    uint32_t bytes = KnmMeshTypeHasTrees(m_type) ? 72 + 11 * m_numBvhNodes : 68 + 12u * m_numIslands;
    for (uint32_t i = 0; i < m_numIslands; ++i) {
        const IslandView is = ViewIsland(*this, i);
        bytes += IslandBlobBytes(m_type, is.numVerts, is.numEdges, is.numFacets);
    }
    return bytes;
}

KnmStatus KnmWriteConvexMesh(const KnmConvexMesh* mesh, uint8_t** blob, uint32_t* size) {
    const uint32_t bytes = mesh->SerializedBytes();
    auto* buff = static_cast<uint8_t*>(Knm_AlignedAllocate(16, bytes));
    if (buff == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    uint8_t* p = buff;
    knmWriteBytes(&p, "KMCV", 4);
    knmWriteU8(&p, kVersion0);
    knmWriteU8(&p, kVersion1);
    WriteFloat3(&p, mesh->m_halfExtent);
    knmWriteU8(&p, mesh->m_numVerts);
    knmWriteU8(&p, mesh->m_numIndices);
    knmWriteU8(&p, mesh->m_facetUserData != nullptr ? 1 : 0);
    knmWriteU32(&p, bytes);
    const uint8_t zeros[7] = {};
    knmWriteBytes(&p, zeros, 7);
    knmWriteU32(&p, 12u * mesh->m_numVerts + 2u * mesh->m_numIndices + 4u);
    for (uint32_t v = 0; v < mesh->m_numVerts; ++v) WriteFloat3(&p, mesh->m_vertices[v]);
    for (uint32_t i = 0; i < mesh->m_numIndices; ++i) knmWriteU16(&p, mesh->m_indices[i]);
    if (mesh->m_facetUserData != nullptr)
        knmWriteU32Array(&p, mesh->m_facetUserData, mesh->m_numIndices / 3u);
    KNM_ASSERT_AT(bytes == static_cast<uint32_t>(p - buff), KNM_SERIALIZER_PATH, 88, "bytes == p-buff");
    *blob = buff;
    *size = bytes;
    Knm_DebugPrintf("Serialized convex mesh %u bytes\n", bytes);
    return KNM_OK;
}

KnmStatus KnmWriteLargeTriMesh(const KnmLargeTriMesh* mesh, uint8_t** blob, uint32_t* size) {
    const uint32_t bytes = mesh->SerializedBytes();
    const uint32_t type = mesh->m_type;
    auto* buff = static_cast<uint8_t*>(Knm_AlignedAllocate(16, bytes));
    if (buff == nullptr) return KNM_ERR_OUT_OF_BUFFER;
    uint8_t* p = buff;
    const uint8_t zeros[8] = {};
    knmWriteBytes(&p, "KMLM", 4);
    knmWriteU8(&p, kVersion0);
    knmWriteU8(&p, kVersion1);
    knmWriteU8(&p, static_cast<uint8_t>(type));
    WriteFloat3(&p, mesh->m_center);
    WriteFloat3(&p, mesh->m_halfExtent);
    knmWriteU16(&p, mesh->m_numIslands);
    knmWriteU16(&p, 0);
    knmWriteU32(&p, mesh->m_facetBytes);
    knmWriteU32(&p, mesh->m_edgeBytes);
    knmWriteU32(&p, mesh->m_vertexBytes);
    knmWriteU32(&p, mesh->m_facetBvhBytes);
    knmWriteU32(&p, bytes);
    knmWriteFloat(&p, mesh->m_thickness);
    knmWriteBytes(&p, zeros, 5);

    if (KnmMeshTypeHasTrees(type)) {
        knmWriteU32(&p, 11u * mesh->m_numBvhNodes + 8u);
        knmWriteU32(&p, mesh->m_numBvhNodes);
        for (uint32_t n = 0; n < mesh->m_numBvhNodes; ++n) {
            const KnmLargeMeshBvhNode& node = mesh->m_bvhNodes[n];
            knmWriteBytes(&p, node.m_box, 6);
            knmWriteU8(&p, node.m_flags);
            knmWriteU16(&p, node.m_left);
            knmWriteU16(&p, node.m_right);
        }
    } else {
        knmWriteU32(&p, 12u * mesh->m_numIslands + 8u);
        for (uint32_t i = 0; i < mesh->m_numIslands; ++i)
            knmWriteU16Array(&p, mesh->m_islandBoxes[i].m_box, 6);
    }

    const uint32_t facetBytes = KnmMeshFacetBytes(type);
    for (uint32_t i = 0; i < mesh->m_numIslands; ++i) {
        const IslandView is = ViewIsland(*mesh, i);
        knmWriteBytes(&p, zeros, 4);
        knmWriteU8(&p, is.numVerts);
        knmWriteU8(&p, is.numEdges);
        knmWriteU8(&p, is.numFacets);
        if (KnmMeshTypeHasTrees(type)) {
            WriteFloat3(&p, is.aabbMin);
            WriteFloat3(&p, is.aabbMax);
        }
        if (KnmMeshTypeIsQuantized(type)) {
            for (uint32_t v = 0; v < is.numVerts; ++v) {
                KnmQuantPoint16 q;
                std::memcpy(&q, is.verts + v * sizeof q, sizeof q);
                WriteI16(&p, q.x);
                WriteI16(&p, q.y);
                WriteI16(&p, q.z);
            }
        } else {
            for (uint32_t v = 0; v < is.numVerts; ++v) {
                KnmFloat3 f;
                std::memcpy(&f, is.verts + v * sizeof f, sizeof f);
                WriteFloat3(&p, f);
            }
        }
        if (type != kKnmMeshTypeCompressed) knmWriteBytes(&p, is.edges, 4u * is.numEdges);
        for (uint32_t f = 0; f < is.numFacets; ++f) WriteFacet(&p, type, is.facets + f * facetBytes);
        if (KnmMeshTypeHasTrees(type)) {
            const auto* nodes = reinterpret_cast<const KnmIslandBvhNode*>(is.nodes);
            for (uint32_t n = 0; n < TreeNodes(is.numFacets); ++n) {
                knmWriteBytes(&p, nodes[n].m_box, 6);
                knmWriteU8(&p, nodes[n].m_flags);
                knmWriteU8(&p, nodes[n].m_left);
                knmWriteU8(&p, nodes[n].m_right);
            }
        }
    }
    KNM_ASSERT_AT(bytes == static_cast<uint32_t>(p - buff), KNM_SERIALIZER_PATH, 174, "bytes == p-buff");
    *blob = buff;
    *size = bytes;
    Knm_DebugPrintf("Serialized large mesh %u bytes\n", bytes);
    return KNM_OK;
}

KnmStatus KnmReadConvexMesh(KnmConvexMesh* mesh, const void* data, uint32_t size) {
    if (data == nullptr || size < 32) return KNM_ERR_INVALID_VALUE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    *mesh = {};
    if (KnmStatus status = CheckMagicVersionSize(bytes, size, "KMCV", 21); status != KNM_OK) return status;
    KnmReadCursor c = KnmReadCursor_Make(bytes, size);
    c.m_p += 6;
    const KnmFloat3 halfExtent = ReadFloat3(&c);
    uint8_t numVerts, numIndices, hasUserData;
    knmReadU8(&c, &numVerts);
    knmReadU8(&c, &numIndices);
    knmReadU8(&c, &hasUserData);
    const uint32_t numTriangles = numIndices / 3u;
    const uint64_t expected =
        2ull * (numIndices + 6ull * numVerts + 18) + (hasUserData ? 4ull * numTriangles : 0);
    if (numVerts == 0 || numVerts > kKnmConvexMaxVerts || numIndices > kKnmConvexMaxIndices ||
        numIndices % 3 != 0 || hasUserData > 1 || expected != size)
        return KNM_ERR_INVALID_VALUE;

    KnmConvexMesh m{};
    m.m_halfExtent = halfExtent;
    m.m_vertices = static_cast<KnmFloat3*>(Knm_AlignedAllocate(16, sizeof(KnmFloat3) * numVerts));
    m.m_indices = static_cast<uint8_t*>(Knm_AlignedAllocate(16, numIndices == 0 ? 1 : numIndices));
    if (hasUserData)
        m.m_facetUserData =
            static_cast<uint32_t*>(Knm_AlignedAllocate(16, 4u * (numTriangles == 0 ? 1 : numTriangles)));
    m.m_numVerts = numVerts;
    m.m_numIndices = numIndices;
    if (m.m_vertices == nullptr || m.m_indices == nullptr || (hasUserData && m.m_facetUserData == nullptr)) {
        KnmReleaseConvexMesh(&m);
        return KNM_ERR_OUT_OF_BUFFER;
    }
    c.m_p = bytes + kKnmConvexMeshHeaderBytes;
    for (uint32_t v = 0; v < numVerts; ++v) m.m_vertices[v] = ReadFloat3(&c);
    bool indicesOk = true;
    for (uint32_t i = 0; i < numIndices; ++i) {
        uint16_t index;
        knmReadU16(&c, &index);
        indicesOk = indicesOk && index < numVerts;
        m.m_indices[i] = static_cast<uint8_t>(index);
    }
    if (hasUserData) knmReadU32Array(&c, m.m_facetUserData, numTriangles);
    if (c.m_failed || !indicesOk || c.m_p != c.m_end) {
        KnmReleaseConvexMesh(&m);
        return KNM_ERR_INVALID_VALUE;
    }
    *mesh = m;
    return KNM_OK;
}

KnmStatus KnmReadLargeTriMesh(KnmLargeTriMesh* mesh, const void* data, uint32_t size) {
    if (data == nullptr || size < kKnmLargeMeshHeaderBytes) return KNM_ERR_INVALID_VALUE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    *mesh = {};
    if (KnmStatus status = CheckMagicVersionSize(bytes, size, "KMLM", 51); status != KNM_OK) return status;
    uint32_t triangles = 0;
    if (KnmStatus status = ReadLargeTriMeshBody(mesh, bytes, size, &triangles); status != KNM_OK) {
        KnmReleaseLargeTriMesh(mesh);
        *mesh = {};
        return status;
    }
    Knm_DebugPrintf("Restore a large mesh completed. bytes = %u islands = %u triangles = %u\n", size,
                    mesh->m_numIslands, triangles);
    return KNM_OK;
}
