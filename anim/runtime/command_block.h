// Command blocks: the 16-bit command words that clips and hierarchies carry, the location words
// their operands address memory with, the interpreter that runs a block through the operation
// table, and the small bit and operand helpers the runtime's kernels share. The interpreter
// trusts its block: blocks are checked once when their clip or hierarchy is loaded
// (anim/runtime/validate.h). Pure functions over caller memory, any thread.
//
//   CorvelAnim::CommandContext context{&customOps};
//   CorvelAnim_ExecuteCommands(block, keyCacheHeader, workBufferBase, &context);
#pragma once

#include <cstdint>
#include <cstring>

namespace CorvelAnim {

// Statuses of runtime functions; bit 30 marks a fatal one.
constexpr uint32_t kStatusOk = 0;
constexpr uint32_t kStatusBadArgument = 0x800A0003u;
constexpr uint32_t kStatusNotPresent = 0x800A0004u;
constexpr uint32_t kStatusOutOfWorkBuffer = 0xC00A0002u;
constexpr uint32_t kStatusFatalBit = 0x40000000u;
constexpr bool IsFatal(uint32_t status) {
    return (status & kStatusFatalBit) != 0;
}

/// Opcodes (the command word's low byte). Numbers are fixed by stored data.
enum Op : uint8_t {
    kOpEnd = 0,
    kOpExecuteCommandBlock = 2,
    kOpCopyQuadwords = 8,
    kOpCopyBytes = 9,
    kOpCopyUniformDataToKeyCache = 11,
    kOpCopyUniformDataToKeyCacheFloats = 12,
    kOpFindKeyAndFillKeyCache = 13,
    kOpFindKeyAndFillKeyCacheFloats = 14,
    kOpKeyCacheUniformLerp = 15,
    kOpKeyCacheUniformSlerp = 16,
    kOpKeyCacheUniformLerpFloats = 17,
    kOpKeyCacheNonUniformLerp = 18,
    kOpKeyCacheNonUniformSlerp = 19,
    kOpKeyCacheNonUniformLerpFloats = 20,
    kOpConstDecompress3VecUncompressed = 21,
    kOpConstDecompress3VecFloat16 = 22,
    kOpConstDecompressQuatUncompressed = 23,
    kOpConstDecompressQuat48SmallestThree = 24,
    kOpConstDecompressFloatUncompressed = 25,
    kOpDecompress3VecFloat16 = 26,
    kOpDecompress3VecRange = 27,
    kOpDecompressQuatSmallestThree = 28,
    kOpPostDecompressQuatLog = 29,
    kOpPostDecompressQuatLogPca = 30,
    kOpDecompressSpline = 31,
    kOpFlip = 32,
    kOpFlipFloats = 33,
    kOpExecuteBlend = 34,
    kOpExecuteBlendFloats = 35,
    kOpFillInUndefined = 36,
    kOpFillInUndefinedFloats = 37,
    kOpDecompressEulerToQuat = 38,
    kOpPivotParenting = 39,
    kOpParenting = 40,
    kOpSdkDriversRot = 41,
    kOpSdkDrivers = 42,
    kOpSdkCopyIn = 43,
    kOpSdkDrivenRot = 44,
    kOpSdkDriven = 45,
    kOpSdkCopyOut = 46,
    kOpSdkRunSegs = 47,
    kOpConstraintPoint = 48,
    kOpConstraintParentPos = 49,
    kOpConstraintRot = 50,
    kOpConstraintAim = 51,
    kOpHierarchyCopyInConstants = 52,
    kOpHierarchyCopyQuadwords = 53,
    kOpHierarchyCopyWords = 54,
    kOpFinalize4x4 = 55,
    kOpFinalizeForSkinning4x4 = 56,
    kOpFinalizeForSkinning3x4 = 57,
    kOpPrepareForSkinning4x4 = 58,
    kOpConvertJointParamsToMatrices4x4 = 59,
    kOpHierarchyEval = 60,
    kOpExpandValidChannelFactors = 69,
};
constexpr uint32_t kOpCount = 70;
constexpr uint8_t kFirstCustomOp = 0x80;
constexpr uint32_t kCustomOpCount = 128;

/// The four base pointers a location word selects from: the running block, two caller pointers
/// (1 and 3) and null (2).
struct BaseTable {
    uint8_t* base[4];
};

struct CommandContext;
/// Called with the command's first operand word, the base table and the run's context.
using Handler = void (*)(const uint16_t* operands, const BaseTable* bases, CommandContext* context);

/// Handlers of opcodes 0x80-0xFF, indexed by opcode - 0x80; a null entry skips its opcode.
struct CustomOpTable {
    Handler entries[kCustomOpCount];
};

/// What the interpreter reads of the evaluation context that runs a block: its custom
/// operations (null: custom opcodes are skipped). Contexts that run blocks start with it.
struct CommandContext {
    const CustomOpTable* customOps;
};

// Operand helpers

/// Operand word k.
inline uint16_t Operand(const uint16_t* operands, uint32_t k) {
    uint16_t w;
    std::memcpy(&w, operands + k, sizeof(w));
    return w;
}
/// Words k and k + 1 as one 32-bit value, word k the low half.
inline uint32_t Operand32(const uint16_t* operands, uint32_t k) {
    return uint32_t(Operand(operands, k)) | uint32_t(Operand(operands, k + 1)) << 16;
}
/// The float held in operand words 3 and 4 (word 3 the low half).
inline float OperandFloat34(const uint16_t* operands) {
    const uint32_t bits = Operand32(operands, 3);
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
/// base[w & 3] + (w & ~3).
inline uint8_t* ResolveLocation(const BaseTable* bases, uint32_t location) {
    return bases->base[location & 3] + (location & ~3u);
}
/// base[w & 3] + (w & ~15): a 16-byte aligned offset.
inline uint8_t* ResolveLocationAligned16(uint8_t* const* bases, uint32_t location) {
    return bases[location & 3] + (location & ~15u);
}
inline uint8_t* ResolveL16(const BaseTable* bases, const uint16_t* operands, uint32_t k) {
    return ResolveLocation(bases, Operand(operands, k));
}
inline uint8_t* ResolveL32(const BaseTable* bases, const uint16_t* operands, uint32_t k) {
    return ResolveLocation(bases, Operand32(operands, k));
}
/// The four base pointers stored at the 32-bit location in operand `k`.
inline void LoadSecondBases(const BaseTable* bases, const uint16_t* operands, uint32_t k, uint8_t* out[4]) {
    std::memcpy(out, ResolveL32(bases, operands, k), 4 * sizeof(uint8_t*));
}
/// A block walker over a second set of bases.
using SecondBasesOp = void (*)(uint32_t n, uint8_t* const bases[4], const uint8_t* block);
/// The common operand layout: count in operand 0, the bases at operand 1, the block at operand 3.
inline void RunSecondBasesOp(SecondBasesOp op, const uint16_t* operands, const BaseTable* bases) {
    uint8_t* second[4];
    LoadSecondBases(bases, operands, 1, second);
    op(Operand(operands, 0), second, ResolveL32(bases, operands, 3));
}
inline uint8_t CommandOpcode(uint16_t word) {
    return static_cast<uint8_t>(word & 0xFF);
}
inline uint32_t CommandOperandCount(uint16_t word) {
    return word >> 8;
}
/// The command after the one at `command`.
inline const uint16_t* NextCommand(const uint16_t* command) {
    uint16_t word;
    std::memcpy(&word, command, sizeof(word));
    return command + 1 + CommandOperandCount(word);
}
inline uint16_t CommandWord(uint8_t opcode, uint32_t operandCount) {
    return static_cast<uint16_t>(opcode | operandCount << 8);
}

// Bit helpers

constexpr uint32_t PopCount32(uint32_t v) {
    return static_cast<uint32_t>(__builtin_popcount(v));
}
constexpr uint32_t PopCount64(uint64_t v) {
    return static_cast<uint32_t>(__builtin_popcountll(v));
}
/// Index of the highest set bit; 32 (64) for 0.
constexpr uint32_t HighestBit32(uint32_t v) {
    return v == 0 ? 32u : 31u - static_cast<uint32_t>(__builtin_clz(v));
}
constexpr uint32_t HighestBit64(uint64_t v) {
    return v == 0 ? 64u : 63u - static_cast<uint32_t>(__builtin_clzll(v));
}
constexpr uint32_t TrailingZeros64(uint64_t v) {
    return v == 0 ? 64u : static_cast<uint32_t>(__builtin_ctzll(v));
}
constexpr uint32_t LeadingZeros8(uint8_t v) {
    return v == 0 ? 8u : static_cast<uint32_t>(__builtin_clz(v)) - 24u;
}
constexpr uint32_t LeadingZeros16(uint16_t v) {
    return v == 0 ? 16u : static_cast<uint32_t>(__builtin_clz(v)) - 16u;
}
inline float FloatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
template <class T> constexpr T Min(T a, T b) {
    return a < b ? a : b;
}
template <class T> constexpr T Max(T a, T b) {
    return a > b ? a : b;
}
template <class T> constexpr T Clamp(T v, T lo, T hi) {
    return Min(Max(v, lo), hi);
}
/// Whether the byte ranges [a, a + aBytes) and [b, b + bBytes) share a byte (a kernel's fast
/// path may read ahead only when what it reads does not overlap what it writes before).
inline bool Overlap(const void* a, uint64_t aBytes, const void* b, uint64_t bBytes) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}
/// 1-4 big-endian bytes as the top bytes of a 32-bit word (the low bytes zero).
inline uint32_t LoadBigEndianTop(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes && i < 4; ++i) v |= uint32_t(p[i]) << (24 - 8 * i);
    return v;
}

} // namespace CorvelAnim

/// Runs `block` with the bases {block, base1, null, base3}; custom opcodes come from the
/// context's table when there is a context. Stops at opcode 0.
void CorvelAnim_ExecuteCommands(const uint16_t* block, void* base3, void* base1,
                                CorvelAnim::CommandContext* context);
/// The same loop with an explicitly given custom table.
void CorvelAnim_RunCommandList(const CorvelAnim::CustomOpTable* customOps, const uint16_t* block, void* base3,
                               void* base1, CorvelAnim::CommandContext* context);
/// {p0, p1, p2, p3}.
CorvelAnim::BaseTable CorvelAnim_MakeBaseTable(void* p0, void* p1, void* p2, void* p3);
/// "CorvelAnim::..." for 0-69 as the operation table names them; "INVALID" above.
const char* CorvelAnim_OpName(uint16_t op);
/// True for the opcodes the operation table dispatches to a handler (whether or not its kernel
/// is in this build).
bool CorvelAnim_OpIsDispatched(uint8_t op);
/// The handler the interpreter calls for a built-in opcode; null when it steps over it.
CorvelAnim::Handler CorvelAnim_OpHandler(uint8_t op);
