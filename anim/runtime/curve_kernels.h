// Kernels of the pose evaluator that sit beside the vector math: driven curves that add a
// piecewise cubic of one channel into another, copies of the entries a joint mask leaves
// clear, and the bit-mask and block-layout helpers around them. Masks are most-significant
// first: bit 63 of word 0 is entry 0. Kernels trust their data (checked at clip load by
// anim/runtime/validate.h). Pure, any thread.
#pragma once

#include <cstdint>

namespace CorvelAnim {

constexpr uint32_t kJointEntryBytes = 48;
constexpr uint32_t kChannelEntryBytes = 4;
constexpr uint32_t kBlockHeaderBytes = 48;

/// The trailing mask of a pose block: its first word and its word count.
struct MaskSpan {
    uint64_t* words;
    uint32_t count;
};

/// Bytes of a driven-curve block for `n` entries and `k` segments (1-4).
constexpr uint32_t DrivenCurveBlockBytes(uint32_t n, uint32_t k) {
    const uint32_t groups = (n + 3) / 4;
    return 4 * n + 4 * n * (2 + (k - 1)) + groups * 16 * k * 4;
}

inline bool MaskTest(const uint64_t* mask, uint32_t i) {
    return (mask[i / 64] >> (63 - i % 64)) & 1;
}
inline void MaskToggle(uint64_t* mask, uint32_t i) {
    mask[i / 64] ^= uint64_t(1) << (63 - i % 64);
}
/// Field i of the 4-bit fields packed sixteen to a word, field 0 in the top four bits.
inline uint32_t MaskField4(const uint64_t* mask, uint32_t i) {
    return static_cast<uint32_t>(mask[i / 16] >> (60 - 4 * (i % 16))) & 0xF;
}
uint32_t MaskPopCount(const uint64_t* mask, uint32_t words);
void MaskCopy(uint64_t* dst, const uint64_t* src, uint32_t words);
void MaskAnd(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t words);
void MaskOr(uint64_t* dst, const uint64_t* a, const uint64_t* b, uint32_t words);
void MaskAndInPlace(uint64_t* dst, const uint64_t* a, uint32_t words);
constexpr uint32_t MaskBits(uint32_t words) {
    return words * 64;
}
/// True when none of the `count` pointers is null (true for none).
bool AllPresent(const void* const* pointers, uint32_t count);

/// Joint entries follow the block header; their mask follows the entries.
MaskSpan JointBlockMask(uint8_t* base, uint32_t joints);
/// Float channels follow the header in groups of four; their mask follows the groups.
MaskSpan ChannelBlockMask(uint8_t* base, uint32_t channels);

/// `a` rounded up to the power-of-two boundary `b`.
constexpr uint64_t AlignUp(uint64_t a, uint64_t b) {
    return (a + b - 1) & ~(b - 1);
}
inline bool IsAligned16(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

} // namespace CorvelAnim

/// For each of the `n` entries of `block` (k segments): output channel += cubic of the input
/// channel clamped to [lower, upper], in the last segment whose start is strictly below it.
/// Channel reference r is element r >> 2 of table r & 3. Inputs of a group of four are read
/// before any of its outputs is written.
void CorvelAnim_DrivenCurves1(uint16_t n, float* const tables[4], const uint8_t* block);
void CorvelAnim_DrivenCurves2(uint16_t n, float* const tables[4], const uint8_t* block);
void CorvelAnim_DrivenCurves3(uint16_t n, float* const tables[4], const uint8_t* block);
void CorvelAnim_DrivenCurves4(uint16_t n, float* const tables[4], const uint8_t* block);

/// Copies from `src` to `dst` every 48-byte joint entry (4-byte channel) of the first `n`
/// whose mask bit is clear; mask bits beyond `n` are ignored.
void CorvelAnim_CopyUnmaskedJoints(uint16_t n, const uint64_t* mask, const uint8_t* src, uint8_t* dst);
void CorvelAnim_CopyUnmaskedChannels(uint16_t n, const uint64_t* mask, const uint8_t* src, uint8_t* dst);
