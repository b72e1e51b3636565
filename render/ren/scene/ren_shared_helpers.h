// Small routines the renderer core keeps for the game-object core, the entities and the save
// code: tests of the global transform generation, matrix helpers, the global settings asset, a
// generator seed, object-reference owners, name-hash steps, float pairs, packed half vectors and
// stand-alone client parms. Any thread unless a line says otherwise.
#pragma once

#include "core/math/mat44.h"
#include "core/math/ranmar.h"
#include "core/math/vec4.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"

#include <cstdint>
#include <cstring>

class goGameObject;
class svrContextBase;
struct svrClient;
struct goTransformNode;

// --- transform generations ---------------------------------------------------------------------

/// Advances the global transform generation (TransformGeneration_Advance) and returns the value
/// before the advance.
uint64_t TransformGeneration_Next();
/// Whether the node or a node up its parent chain recorded a change at or after `generation`;
/// generation 0 is true for every node.
bool TransformNode_UpdatedSince(goTransformNode* node, uint64_t generation);
/// The same from the object's own node up its attachment parents; false for null.
bool goGameObject_UpdatedSinceFrame(goGameObject* object, uint64_t generation);

// --- matrices ----------------------------------------------------------------------------------

/// Four rows from 16 floats at any address.
inline Mat44 Mat44_LoadUnaligned(const float* p) {
    return Mat44_FromRows(Vec4_Load(p), Vec4_Load(p + 4), Vec4_Load(p + 8), Vec4_Load(p + 12));
}
inline void Mat44_CopyRows(Mat44* out, const Mat44& in) {
    for (int i = 0; i < 4; ++i) out->r[i] = in.r[i];
}
/// a - b, row by row.
inline Mat44 Mat44_SubRows(const Mat44& a, const Mat44& b) {
    return Mat44_FromRows(Vec4_Sub(a.r[0], b.r[0]), Vec4_Sub(a.r[1], b.r[1]), Vec4_Sub(a.r[2], b.r[2]),
                          Vec4_Sub(a.r[3], b.r[3]));
}
/// x² + y² + z² + w², splatted.
inline Vec4 Vec4_LengthSquared4(Vec4 v) {
    return Vec4_Dot4(v, v);
}
/// (y, z, x, w).
inline Vec4 Vec4_ShuffleYZXW(Vec4 v) {
    return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(3, 0, 2, 1))};
}

// --- lookups and seeds ---------------------------------------------------------------------------

constexpr int32_t kGblGlobalAssetType = 237;
/// The loaded packages' "GBL_Global" asset, or null. Main thread.
void* GblGlobal_Find();

/// The generator seeded from one integer: ij = seed mod 31,329, kl = (seed ÷ 31,329) mod 30,082.
inline void Ranmar_Seed(RanmarState* generator, uint32_t seed) {
    Ranmar_SeedFromInt(generator, seed);
}

/// Re-parents the object's transform under the node, keeping its world placement. Main thread.
void Transform_ReparentKeepWorld(goGameObject* object, const goTransformNode& node);

/// A reference to a game object by kind: 1 the object; 2 and 3 the object when one is set; 4
/// the object while the second target is active.
struct renObjectRef {
    int32_t kind;
    goGameObject* object;
    const svrClient* secondTarget;
};
/// The package owning the game-object server's context the referenced object sits in; null for
/// other kinds, without an object, and when `expected` is given and differs. Main thread.
svrContextBase* ObjectRef_OwnerContext(const renObjectRef& reference, const svrContextBase* expected);

// --- name hashes, float pairs, half vectors, parms ----------------------------------------------

/// A 64-bit name hash advanced by a value's bytes, lowest first.
constexpr uint64_t NameHash_Step1(uint64_t hash, uint8_t value) {
    HashBytes1(&hash, value);
    return hash;
}
constexpr uint64_t NameHash_Step2(uint64_t hash, uint16_t value) {
    HashBytes2(&hash, value);
    return hash;
}
constexpr uint64_t NameHash_Step4(uint64_t hash, uint32_t value) {
    HashBytes4(&hash, value);
    return hash;
}
constexpr uint64_t NameHash_Step8(uint64_t hash, uint64_t value) {
    HashBytes4(&hash, uint32_t(value));
    HashBytes4(&hash, uint32_t(value >> 32));
    return hash;
}

struct FloatPair {
    float a, b;
};
/// Exact comparison: -0 equals 0, a NaN equals nothing.
constexpr bool FloatPair_Equal(const FloatPair& x, const FloatPair& y) {
    return x.a == y.a && x.b == y.b;
}
constexpr bool FloatPair_Differ(const FloatPair& x, const FloatPair& y) {
    return !FloatPair_Equal(x, y);
}

/// The half floats at bytes 72, 74 and 76 of a record, widened as package halves are
/// (HalfToFloatFast) and scaled by the float at byte 80; w = 0. Reads bytes 72-83.
inline Vec4 HalfVec3_Decode(const void* record) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    float scale;
    std::memcpy(&scale, bytes + 80, sizeof scale);
    // The fourth half is bytes 78-79 of the record; its lane is cleared.
    const __m128 scaled = _mm_mul_ps(HalfToFloatFast4(bytes + 72), _mm_set1_ps(scale));
    return {_mm_and_ps(scaled, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)))};
}

/// A 40-byte stand-alone client parm.
struct svrStandaloneParm {
    uint32_t typeWord;
    uint32_t reserved4;
    uint64_t references[2];
    uint32_t words[4];
};
static_assert(sizeof(svrStandaloneParm) == 40);
/// The record's id word | 0x90000000, zeroed reference words and the record's four words at
/// bytes 24 to 36.
void StandaloneParm_Copy(svrStandaloneParm* out, const void* record);
