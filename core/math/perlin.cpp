/*
 * Builds gradient tables and samples noise from them in one, two and three dimensions. The caller
 * sets table->size, allocates, then fills the table once; the noise functions only read it. Each
 * splits its coordinates into lattice cells, picks a gradient per cell corner through perm,
 * multiplies it with the offset from that corner and blends the results along a smooth curve.
 * Their index masks come from table->size, so it must not change after allocation.
 */
#include "core/math/perlin.h"

#include "core/math/detail/cpu_variants.h"
#include "core/math/detail/math_heap.h"
#include "core/math/ranmar.h"
#include "core/math/scalar.h"
#include "core/system/debug_output.h"

#include <cmath>
#include <utility>

bool PerlinTable_Alloc(PerlinTable* table) {
    int32_t b = table->size;
    table->perm = nullptr;
    table->g1 = nullptr;
    table->g2 = nullptr;
    table->g3 = nullptr;
    // The noise functions wrap cell indices with size - 1 as a bit mask, which works only for a
    // power of two.
    if (b < 2 || b > (1 << 24) || (b & (b - 1)) != 0) {
        tb::DebugPrintf("PerlinTable_Alloc: size %d is not a power of two in 2..2^24\n", b);
        return false;
    }
    // An entry takes 4 + 4 + 8 + 12 = 28 bytes over the four arrays. B = 256 gives 514 entries and
    // 14392 bytes, with g1 at byte 2056, g2 at 4112 and g3 at 8224.
    size_t entries = 2 * static_cast<size_t>(b) + 2;
    auto* block = static_cast<char*>(MathHeap_AllocZeroed(entries * 28));
    if (block == nullptr) return false;
    table->perm = reinterpret_cast<int32_t*>(block);
    table->g1 = reinterpret_cast<float*>(block + 4 * entries);
    table->g2 = reinterpret_cast<float(*)[2]>(block + 8 * entries);
    table->g3 = reinterpret_cast<float(*)[3]>(block + 16 * entries);
    return true;
}

void PerlinTable_Free(PerlinTable* table) {
    // perm is the start of the shared block, so this releases all four arrays.
    MathHeap_Free(table->perm);
    table->perm = nullptr;
    table->g1 = nullptr;
    table->g2 = nullptr;
    table->g3 = nullptr;
}

// Takes 7B - 1 draws in a fixed order: six per entry, then one per swap. Reordering them changes
// the table a given generator state produces.
void PerlinTable_Init(PerlinTable* table) {
    RanmarState* random = Ranmar_Global();
    auto draw = [random] { return 2.0f * Ranmar::Next(random) - 1.0f; };
    int32_t b = table->size;
    for (int32_t i = 0; i < b; ++i) {
        table->perm[i] = i;
        table->g1[i] = draw();
        float x = draw();
        float y = draw();
        float s = 1.0f / std::sqrt(x * x + y * y);
        table->g2[i][0] = x * s;
        table->g2[i][1] = y * s;
        x = draw();
        y = draw();
        float z = draw();
        s = 1.0f / std::sqrt(x * x + y * y + z * z);
        table->g3[i][0] = x * s;
        table->g3[i][1] = y * s;
        table->g3[i][2] = z * s;
    }
    // Each swap partner is drawn over the whole table, not only over 0..i.
    for (int32_t i = b - 1; i > 0; --i) {
        int32_t k = Float_TruncToInt(static_cast<float>(b) * Ranmar::Next(random));
        std::swap(table->perm[i], table->perm[k]);
    }
    // Repeats the table past B so that the sum of two masked indices, at most 2B - 2, needs no
    // further mask. The loop must run upward: its last two steps read entries B and B + 1, which
    // its first two wrote.
    for (int32_t i = 0; i < b + 2; ++i) {
        table->perm[b + i] = table->perm[i];
        table->g1[b + i] = table->g1[i];
        table->g2[b + i][0] = table->g2[i][0];
        table->g2[b + i][1] = table->g2[i][1];
        table->g3[b + i][0] = table->g3[i][0];
        table->g3[b + i][1] = table->g3[i][1];
        table->g3[b + i][2] = table->g3[i][2];
    }
}

namespace {

struct Lattice {
    int32_t b0, b1;
    float r0, r1;
};

// The lattice cell of one coordinate, offset by 4096 so that small negative inputs stay
// positive. Beyond the integer range the cell index is 0 (the conversion saturates).
inline Lattice SplitLattice(float v, int32_t mask) {
    // With mask 255, v = -1.25 gives t = 4094.75, so b0 = 254, b1 = 255, r0 = 0.75 and r1 = -0.25.
    float t = v + 4096.0f;
    float whole = std::trunc(t);
    int32_t b0 = Float_TruncToInt(whole) & mask;
    float r0 = t - whole;
    return {b0, (b0 + 1) & mask, r0, r0 - 1.0f};
}

// Maps 0 to 0 and 1 to 1 with zero slope at both, so the blend has no crease where cells meet.
inline float SCurve(float t) {
    return t * t * (3.0f - 2.0f * t);
}

inline float Lerp(float t, float a, float b) {
    return a + t * (b - a);
}

} // namespace

WYRM_MATH_CPU_VARIANTS
float Perlin_Noise1(const PerlinTable* table, float x) {
    Lattice lx = SplitLattice(x, table->size - 1);
    float sx = SCurve(lx.r0);
    float u = lx.r0 * table->g1[table->perm[lx.b0]];
    float v = lx.r1 * table->g1[table->perm[lx.b1]];
    return Lerp(sx, u, v);
}

WYRM_MATH_CPU_VARIANTS
float Perlin_Noise2(const PerlinTable* table, const float point[2]) {
    int32_t mask = table->size - 1;
    Lattice lx = SplitLattice(point[0], mask);
    Lattice ly = SplitLattice(point[1], mask);
    const int32_t* p = table->perm;
    int32_t i = p[lx.b0], j = p[lx.b1];
    // Chains the lookups: the x entry offsets the y index, so each corner's gradient depends on
    // both coordinates.
    int32_t b00 = p[i + ly.b0], b10 = p[j + ly.b0], b01 = p[i + ly.b1], b11 = p[j + ly.b1];
    float sx = SCurve(lx.r0), sy = SCurve(ly.r0);
    auto at = [table](int32_t index, float rx, float ry) {
        return rx * table->g2[index][0] + ry * table->g2[index][1];
    };
    float a = Lerp(sx, at(b00, lx.r0, ly.r0), at(b10, lx.r1, ly.r0));
    float b = Lerp(sx, at(b01, lx.r0, ly.r1), at(b11, lx.r1, ly.r1));
    return Lerp(sy, a, b);
}

WYRM_MATH_CPU_VARIANTS
float Perlin_Noise3(const PerlinTable* table, const float point[3]) {
    int32_t mask = table->size - 1;
    Lattice lx = SplitLattice(point[0], mask);
    Lattice ly = SplitLattice(point[1], mask);
    Lattice lz = SplitLattice(point[2], mask);
    const int32_t* p = table->perm;
    int32_t i = p[lx.b0], j = p[lx.b1];
    int32_t b00 = p[i + ly.b0], b10 = p[j + ly.b0], b01 = p[i + ly.b1], b11 = p[j + ly.b1];
    float sx = SCurve(lx.r0), sy = SCurve(ly.r0), sz = SCurve(lz.r0);
    auto at = [table](int32_t index, float rx, float ry, float rz) {
        const float* q = table->g3[index];
        return rx * q[0] + ry * q[1] + rz * q[2];
    };
    // z is added to the hashed xy value without another perm lookup. c is the blend on the lower z
    // plane, d the one on the upper.
    float a = Lerp(sx, at(b00 + lz.b0, lx.r0, ly.r0, lz.r0), at(b10 + lz.b0, lx.r1, ly.r0, lz.r0));
    float b = Lerp(sx, at(b01 + lz.b0, lx.r0, ly.r1, lz.r0), at(b11 + lz.b0, lx.r1, ly.r1, lz.r0));
    float c = Lerp(sy, a, b);
    a = Lerp(sx, at(b00 + lz.b1, lx.r0, ly.r0, lz.r1), at(b10 + lz.b1, lx.r1, ly.r0, lz.r1));
    b = Lerp(sx, at(b01 + lz.b1, lx.r0, ly.r1, lz.r1), at(b11 + lz.b1, lx.r1, ly.r1, lz.r1));
    float d = Lerp(sy, a, b);
    return Lerp(sz, c, d);
}
