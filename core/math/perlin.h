// Classic gradient noise over a permutation table and 1-, 2- and 3-D gradient tables (the
// wind simulation uses B = 256). The table is one block from the engine heap; it is built
// from the program-wide generator, so build it on the thread that owns that generator.
// Reading (the noise functions) is safe from any thread once built.
#pragma once

#include <cstdint>

struct PerlinTable {
    int32_t size;   // B, a power of two
    int32_t* perm;  // 2B + 2 entries
    float* g1;      // 2B + 2
    float (*g2)[2]; // 2B + 2 pairs
    float (*g3)[3]; // 2B + 2 triples
};

/// Allocates the one block of (2B + 2)·28 bytes for table->size = B (a power of two, at
/// least 2). False, with the pointers cleared, when the size is invalid or memory is short.
bool PerlinTable_Alloc(PerlinTable* table);
/// Frees the block and clears the pointers.
void PerlinTable_Free(PerlinTable* table);
/// Fills the table with random gradients and a shuffled permutation.
void PerlinTable_Init(PerlinTable* table);

float Perlin_Noise1(const PerlinTable* table, float x);
float Perlin_Noise2(const PerlinTable* table, const float point[2]);
/// 0 at every lattice point.
float Perlin_Noise3(const PerlinTable* table, const float point[3]);
