// Small routines the node families share: the operator text of a comparison kind and a random
// unit direction that never points downwards. Main thread (the program-wide RANMAR stream).
//
//   const char* op = Comparison_KindName(3);   // "<="
//   Vec4 v; Ranmar_RandomUnitVector(&v);       // y >= 0
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// "==", "!=", "<", "<=", ">", ">=" for kinds 0-5; null for any other kind.
const char* Comparison_KindName(uint8_t kind);
/// Two draws of the program-wide generator, u1 then u2: z = 2 u1 - 1, a = 2 pi u2,
/// (r cos a, |r sin a|, z, 0) with r = sqrt(1 - z^2).
void Ranmar_RandomUnitVector(Vec4* out);
struct RanmarState;
/// The same from a given stream.
Vec4 Ranmar_RandomUnitVectorFrom(RanmarState* state);
