// A compact matrix in one pointer-sized word, as client creation parameters store placements:
// 0 for the identity, else a block tagged in its two low bits: 1 a translation row (16 bytes),
// 2 three axis rows (48 bytes), 3 the whole matrix (64 bytes). Blocks come from the calling
// thread's current heap, 16-aligned. Any thread.
//
//   void* word = TaggedMat44_Pack(placement);
//   Mat44 m;
//   TaggedMat44_Unpack(word, &m);
//   TaggedMat44_Free(word);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

constexpr uintptr_t kTaggedMat44TagMask = 0x3;
enum eTaggedMat44Tag : uint32_t {
    kTaggedMat44Identity = 0,
    kTaggedMat44Translation = 1,
    kTaggedMat44Axes = 2,
    kTaggedMat44Full = 3,
};

/// Null for the identity, and when no block can be had (logged): the placement is then lost.
void* TaggedMat44_Pack(const Mat44& m);
/// From the 16 floats of a record, rows x axis, y axis, z axis and translation.
void* TaggedMat44_PackFloats(const float* rows16);
/// Tag 0 or a null word gives the identity.
void TaggedMat44_Unpack(const void* word, Mat44* out);
uint32_t TaggedMat44_Tag(const void* word);
void TaggedMat44_Free(void* word);
