// Deformation blocks come from mesh data: any bytes. A block the check accepts is read the way
// the frame reads it (every group solved and its targets chosen, every deformer's fields and
// remap entries for its group's targets) and nothing may read outside it. With its target and
// index tables taken as offsets, every byte they name must lie inside the block.
#include "render/ren/scene/ren_psd.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);
    const auto* block = reinterpret_cast<const uint8_t*>(words.data());
    renPSDBlockView v{};
    if (!renPSDBlock_Check(block, static_cast<uint32_t>(size), &v)) return 0;

    static float inputs[65536], phi[kRenPSDMaxGroupTargets], weights[kRenPSDMaxGroupTargets];
    uint64_t targets = 0, inputCount = 0, matrix = 0, samples = 0;
    for (uint32_t g = 0; g < v.groupCount; ++g) {
        const uint32_t t = renPSDBlock_GroupTargets(v, g), n = renPSDBlock_GroupInputs(v, g);
        renPSDSolveGroup(t, n, inputs + inputCount, v.samples + samples, v.radii + targets, v.kinds + targets,
                         v.matrices + matrix, phi, weights);
        for (uint32_t c = 0; c < t; ++c)
            if (!(weights[c] >= 0.0f && weights[c] <= 1.0f) && weights[c] == weights[c]) std::abort();
        renPSDSelection s;
        renPSDSelectGroup(t, weights, v.enables + targets, &s);
        if (s.count > kRenPSDMaxActive) std::abort();
        targets += t;
        inputCount += n;
        matrix += uint64_t{t} * t;
        samples += uint64_t{t} * n;
    }
    uint32_t sum = 0;
    for (uint32_t m = 0; m < v.deformerCount; ++m) {
        const renPSDDeformerFields f = renPSDBlock_Deformer(v, m);
        if (f.group >= v.groupCount) std::abort();
        for (uint32_t c = 0; c < renPSDBlock_GroupTargets(v, f.group); ++c) sum += renPSDBlock_Remap(v, m, c);
    }
    if (renPSDBlock_UseOffsets(&v)) {
        const auto* begin = reinterpret_cast<const volatile uint8_t*>(block);
        for (uint32_t m = 0; m < v.deformerCount; ++m) {
            const renPSDDeformerFields f = renPSDBlock_Deformer(v, m);
            const uint64_t bytes[2] = {uint64_t{f.targetCount} * f.targetWords * 4u,
                                       ((uint64_t{f.vertexCount} + 1u) & ~uint64_t{1}) * 2u};
            const uint64_t at[2] = {f.targetData, f.indexList};
            for (int k = 0; k < 2; ++k)
                if (at[k] != 0 && bytes[k] != 0) {
                    const auto* first = reinterpret_cast<const volatile uint8_t*>(at[k]);
                    sum += first[0] + first[bytes[k] - 1]; // inside the block, or the sanitizer stops
                    if (first < begin || first + bytes[k] > begin + size) std::abort();
                }
        }
    }
    return static_cast<int>(sum & 0);
}
