// The large-mesh reader's inner steps, each in two bodies that give the same results and bytes:
// one for the x86-64 baseline and one for AVX2. The reader calls the one the running processor
// can run; both are declared here so that tests can hold each against the other.
#pragma once

#include "core/math/detail/cpu_variants.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <cstdint>

namespace knm_blob_kernels {

// Copies `bytes` bytes (a multiple of 4) and raises acc[k] to the largest byte at positions k
// mod 16 (only k mod 4 is kept when `bytes` is not a multiple of 16).
void CopyMaxBytes16Baseline(uint8_t* dst, const uint8_t* src, uint32_t bytes, uint8_t acc[16]);
void CopyBytesBaseline(uint8_t* dst, const uint8_t* src, uint32_t bytes);

// Moves one island's serialised facet tree (box, flags, left, right per node) into memory nodes
// (flags, left, right, box). `p` is the tree's first byte; the three bytes before it must be
// readable (the island's facets). True when every node's leaves lie below `numLeaves` and its
// inner children after it and below `numNodes`, no inner node named twice.
bool MoveFacetTreeBaseline(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes, uint32_t numLeaves);

#if WYRM_MATH_CPU_HAS_AVX2
// Byte permutes and lane masks: AVX-512 with its byte and byte-permute parts.
#define KNM_BLOB_CPU_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt")))
bool HasAvx512Bytes();

WYRM_MATH_CPU_AVX2 void CopyMaxBytes16Avx2(uint8_t* dst, const uint8_t* src, uint32_t bytes, uint8_t acc[16]);
WYRM_MATH_CPU_AVX2 void CopyBytesAvx2(uint8_t* dst, const uint8_t* src, uint32_t bytes);
WYRM_MATH_CPU_AVX2 bool MoveFacetTreeAvx2(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                          uint32_t numLeaves);
KNM_BLOB_CPU_AVX512 bool MoveFacetTreeAvx512(const uint8_t* p, KnmIslandBvhNode* nodes, uint32_t numNodes,
                                             uint32_t numLeaves);
#endif

} // namespace knm_blob_kernels
