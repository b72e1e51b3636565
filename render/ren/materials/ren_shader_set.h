// Shader variant records: the per-pass shader pairs that a material definition builds once
// from its shader records, and that draw slots and draw items point to. Read-only once built.
#pragma once

#include <cstdint>

struct DxShader;

/// A pair of shaders of one pass slot: the pass's program (vertex) and its secondary (pixel)
/// shader, which may be null.
struct renShaderPair {
    const DxShader* shader;
    const DxShader* secondary;
};
static_assert(sizeof(renShaderPair) == 16);

/// One variant record: its key, the passes that hold a vertex shader (bit k: pass k) and one
/// pair per set bit of `passMask`, in bit order (a definition's records keep their pairs right
/// behind the record).
struct renShaderSet {
    uint32_t key;
    uint32_t passMask;
    const renShaderPair* pairs;
};

/// The pair of pass `pass`, or null when the pass is absent.
inline const renShaderPair* renShaderSet_PairOf(const renShaderSet* set, int32_t pass) {
    if (set == nullptr || pass < 0 || pass >= 32 || (set->passMask & (1u << pass)) == 0) return nullptr;
    return &set->pairs[__builtin_popcount(set->passMask & ((1u << pass) - 1u))];
}
