/*
 * Runs command blocks: each opcode selects a function pointer, which is called with the command's
 * operands, and the cursor then moves on by the operand count held in the command word. Opcodes
 * below 70 go through a table built at compile time, those from 0x80 through a table the caller
 * may supply, and an opcode without a handler is stepped over. The built-in handlers are mostly
 * thin wrappers that adapt kernels declared in the included headers to one signature. Handlers
 * return nothing, so they pass results on through the memory that the base pointers reach, and the
 * order of commands in the block is the order of evaluation. The tables are constant, so runs
 * share no mutable state here.
 */
#include "anim/runtime/command_block.h"

#include "anim/runtime/blend.h"
#include "anim/runtime/constraints.h"
#include "anim/runtime/curve.h"
#include "anim/runtime/decompress.h"
#include "anim/runtime/hierarchy.h"
#include "anim/runtime/key_cache.h"
#include "anim/runtime/set_driven.h"
#include "anim/runtime/skinning.h"

#include <emmintrin.h>

#include <array>
#include <utility>

using namespace CorvelAnim;

namespace {

// Indexed by opcode, so position is meaning: a gap in the numbering needs its placeholder, or each
// later name shifts onto the wrong opcode. Having a name does not imply having a handler; opcodes
// 8 and 60, for example, are named but have a null dispatch entry.
constexpr const char* kOpNames[kOpCount] = {
    "CorvelAnim::End",
    "CorvelAnim::INVALID",
    "CorvelAnim::ExecuteCommandBlock",
    "CorvelAnim::INVALID",
    "CorvelAnim::INVALID",
    "CorvelAnim::INVALID",
    "CorvelAnim::INVALID",
    "CorvelAnim::INVALID",
    "CorvelAnim::CopyQuadwords",
    "CorvelAnim::CopyBytes",
    "CorvelAnim::INVALID",
    "CorvelAnim::CopyUniformDataToKeyCache",
    "CorvelAnim::CopyUniformDataToKeyCacheFloats",
    "CorvelAnim::FindKeyAndFillKeyCache",
    "CorvelAnim::FindKeyAndFillKeyCacheFloats",
    "CorvelAnim::KeyCacheUniformLerp",
    "CorvelAnim::KeyCacheUniformSlerp",
    "CorvelAnim::KeyCacheUniformLerpFloats",
    "CorvelAnim::KeyCacheNonUniformLerp",
    "CorvelAnim::KeyCacheNonUniformSlerp",
    "CorvelAnim::KeyCacheNonUniformLerpFloats",
    "CorvelAnim::ConstDecompress3VecUncompressed",
    "CorvelAnim::ConstDecompress3VecFloat16",
    "CorvelAnim::ConstDecompressQuatUncompressed",
    "CorvelAnim::ConstDecompressQuat48SmallestThree",
    "CorvelAnim::ConstDecompressFloatUncompressed",
    "CorvelAnim::Decompress3VecFloat16",
    "CorvelAnim::Decompress3VecRange",
    "CorvelAnim::DecompressQuatSmallestThree",
    "CorvelAnim::PostDecompressQuatLog",
    "CorvelAnim::PostDecompressQuatLogPca",
    "CorvelAnim::DecompressSpline",
    "CorvelAnim::Flip",
    "CorvelAnim::FlipFloats",
    "CorvelAnim::ExecuteBlend",
    "CorvelAnim::ExecuteBlendFloats",
    "CorvelAnim::FillInUndefined",
    "CorvelAnim::FillInUndefinedFloats",
    "CorvelAnim::DecompressEulerToQuat",
    "CorvelAnim::PivotParenting",
    "CorvelAnim::Parenting",
    "CorvelAnim::SdkDriversRot",
    "CorvelAnim::SdkDrivers",
    "CorvelAnim::SdkCopyIn",
    "CorvelAnim::SdkDrivenRot",
    "CorvelAnim::SdkDriven",
    "CorvelAnim::SdkCopyOut",
    "CorvelAnim::SdkRunSegs",
    "CorvelAnim::ConstraintPoint",
    "CorvelAnim::ConstraintParentPos",
    "CorvelAnim::ConstraintRot",
    "CorvelAnim::ConstraintAim",
    "CorvelAnim::HierarchyCopyInConstants",
    "CorvelAnim::HierarchyCopyQuadwords",
    "CorvelAnim::HierarchyCopyWords",
    "CorvelAnim::Finalize4x4",
    "CorvelAnim::FinalizeForSkinning4x4",
    "CorvelAnim::FinalizeForSkinning3x4",
    "CorvelAnim::PrepareForSkinning4x4",
    "CorvelAnim::ConvertJointParamsToMatrices4x4",
    "CorvelAnim::HierarchyEval",
    "CorvelAnim::SetDebugPrintMask",
    "CorvelAnim::BlendNlerp",
    "CorvelAnim::BlendSlerp",
    "CorvelAnim::BlendAdditive",
    "CorvelAnim::BlendMultiply",
    "CorvelAnim::BlendFloats",
    "CorvelAnim::BlendCopy",
    "CorvelAnim::ExpandValidBits",
    "CorvelAnim::ExpandValidChannelFactors",
};
static_assert(sizeof(kOpNames) / sizeof(kOpNames[0]) == kOpCount);

// Copies w0 / 4 groups of four 16-byte values through the second-level bases at L32(w1), with
// the (destination, source) word pairs at L32(w3). A group loads all four sources before it
// stores, so it may permute values among its own slots.
void HierarchyCopyQuadwords(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    // These bases are pointers read from memory when the command runs, not the run's own base
    // table. Whatever fills that memory must have done so before this command is reached.
    uint8_t* second[4];
    LoadSecondBases(bases, operands, 1, second);
    const uint8_t* list = ResolveL32(bases, operands, 3);
    // Operand 0 counts single values and the division rounds down: 8 gives two groups, and 10 also
    // gives two, leaving the last two values uncopied. A count below 4 copies nothing.
    const uint32_t groups = Operand(operands, 0) / 4u;
    // One group uses 16 bytes of the list: four pairs of two 16-bit words.
    for (uint32_t g = 0; g < groups; ++g, list += 16) {
        uint16_t words[8];
        std::memcpy(words, list, sizeof(words));
        __m128i values[4];
        for (int k = 0; k < 4; ++k) {
            // The odd word of each pair is the source. The low two bits of a word pick the base
            // and bits 2 and 3 are dropped, so 0x0031 reads 0x30 bytes past second[1]. Only the
            // offset is a multiple of 16; the base pointer may not be, hence the unaligned load.
            values[k] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(ResolveLocationAligned16(second, words[2 * k + 1])));
        }
        // Stores start only after the fourth load, which is what makes a swap inside a group work.
        // Across groups there is no such protection: a later group reads what an earlier one
        // wrote. If two pairs of a group name the same destination, the higher k wins.
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ResolveLocationAligned16(second, words[2 * k])),
                             values[k]);
        }
    }
}

// A handler is not told which opcode invoked it, so kernels that serve several opcodes get theirs
// from a template argument, one instantiation per opcode. The context is dropped because these
// kernels do not take it.
template <uint8_t kOp>
void ConstDecompress(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpConstDecompress(operands, bases, kOp);
}
// Covers opcodes 26 to 30, so the decompression steps and the two post-decompression steps enter
// the same kernel and are told apart by kOp alone.
template <uint8_t kOp>
void DecompressKeys(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpDecompressKeys(operands, bases, kOp);
}
template <uint8_t kOp> void FillKeys(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpFillKeyCache(operands, bases, kOp);
}
template <uint8_t kOp> void Interpolate(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpInterpolateKeyCache(operands, bases, kOp);
}
// Here a bool is enough to tell the joint opcode from its float counterpart; Flip and FillIn
// follow the same pattern.
template <bool kFloats> void Blend(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpExecuteBlend(operands, bases, kFloats);
}
template <bool kFloats> void Flip(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpFlip(operands, bases, kFloats);
}
// From here on, a wrapper without a template parameter serves a single opcode and exists to drop
// the context argument.
void SdkDriversRot(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpSdkDriversRot(operands, bases);
}
void SdkDrivenRot(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpSdkDrivenRot(operands, bases);
}
void SdkRunSegs(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpSdkRunSegs(operands, bases);
}
void ConstraintPoint(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpConstraintPoint(operands, bases);
}
void ConstraintAim(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpConstraintAim(operands, bases);
}
void ConstraintRot(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpConstraintRot(operands, bases);
}
void ConstraintParentPos(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpConstraintParentPos(operands, bases);
}
void PivotParenting(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpPivotParenting(operands, bases);
}
void Parenting(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpParenting(operands, bases);
}
void CopyInConstants(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpHierarchyCopyInConstants(operands, bases);
}
void CopyWords(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpHierarchyCopyWords(operands, bases);
}
void LocalMatrices(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpConvertJointParamsToMatrices4x4(operands, bases);
}
// Opcodes 55 to 58 share this kernel, including the one named for preparing skinning.
template <uint8_t kOp> void Finalize(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpFinalize(operands, bases, kOp);
}
void EulerToQuat(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpDecompressEulerToQuat(operands, bases);
}
template <bool kFloats> void FillIn(const uint16_t* operands, const BaseTable* bases, CommandContext*) {
    CorvelAnim_OpFillInUndefined(operands, bases, kFloats);
}

// A function parameter cannot be used as a template argument, even in a constexpr function, so the
// fold compares op with each candidate and takes the address of the matching instantiation. For op
// 23 the match is I = 2, giving ConstDecompress<23>. With no match the result stays null. The
// other Pick functions work the same way from their own first opcode.
template <uint32_t... I> constexpr Handler PickConst(uint32_t op, std::integer_sequence<uint32_t, I...>) {
    Handler h = nullptr;
    ((op == kOpConstDecompress3VecUncompressed + I
          ? (h = &ConstDecompress<kOpConstDecompress3VecUncompressed + I>)
          : h),
     ...);
    return h;
}
template <uint32_t... I> constexpr Handler PickFill(uint32_t op, std::integer_sequence<uint32_t, I...>) {
    Handler h = nullptr;
    ((op == kOpCopyUniformDataToKeyCache + I ? (h = &FillKeys<kOpCopyUniformDataToKeyCache + I>) : h), ...);
    return h;
}
template <uint32_t... I>
constexpr Handler PickInterpolate(uint32_t op, std::integer_sequence<uint32_t, I...>) {
    Handler h = nullptr;
    ((op == kOpKeyCacheUniformLerp + I ? (h = &Interpolate<kOpKeyCacheUniformLerp + I>) : h), ...);
    return h;
}
template <uint32_t... I> constexpr Handler PickKeys(uint32_t op, std::integer_sequence<uint32_t, I...>) {
    Handler h = nullptr;
    ((op == kOpDecompress3VecFloat16 + I ? (h = &DecompressKeys<kOpDecompress3VecFloat16 + I>) : h), ...);
    return h;
}

// The built-in handlers. Kernels of the other dispatched opcodes join the table as they are
// built; until then the interpreter steps over their commands.
constexpr Handler MakeDispatch(uint32_t op) {
    // The result is non-null for exactly opcodes 11 to 41, 44 and 47 to 59, the same set that
    // CorvelAnim_OpIsDispatched reports. A change to the set here needs the matching change there.
    if (op == kOpHierarchyCopyQuadwords) return &HierarchyCopyQuadwords;
    if (op == kOpParenting) return &Parenting;
    if (op == kOpPivotParenting) return &PivotParenting;
    if (op == kOpConstraintPoint) return &ConstraintPoint;
    if (op == kOpConstraintParentPos) return &ConstraintParentPos;
    if (op == kOpConstraintRot) return &ConstraintRot;
    if (op == kOpConstraintAim) return &ConstraintAim;
    if (op == kOpSdkDriversRot) return &SdkDriversRot;
    if (op == kOpSdkDrivenRot) return &SdkDrivenRot;
    if (op == kOpSdkRunSegs) return &SdkRunSegs;
    if (op == kOpFinalize4x4) return &Finalize<kOpFinalize4x4>;
    if (op == kOpFinalizeForSkinning4x4) return &Finalize<kOpFinalizeForSkinning4x4>;
    if (op == kOpFinalizeForSkinning3x4) return &Finalize<kOpFinalizeForSkinning3x4>;
    if (op == kOpPrepareForSkinning4x4) return &Finalize<kOpPrepareForSkinning4x4>;
    if (op == kOpHierarchyCopyInConstants) return &CopyInConstants;
    if (op == kOpHierarchyCopyWords) return &CopyWords;
    if (op == kOpConvertJointParamsToMatrices4x4) return &LocalMatrices;
    // The sequence length must equal the size of the opcode range: 11 to 14 is four. If the range
    // grew without the length, the added opcodes would get null and their commands would be
    // silently skipped. The three ranges below depend on this too.
    if (op >= kOpCopyUniformDataToKeyCache && op <= kOpFindKeyAndFillKeyCacheFloats)
        return PickFill(op, std::make_integer_sequence<uint32_t, 4>{});
    if (op >= kOpKeyCacheUniformLerp && op <= kOpKeyCacheNonUniformLerpFloats)
        return PickInterpolate(op, std::make_integer_sequence<uint32_t, 6>{});
    if (op >= kOpConstDecompress3VecUncompressed && op <= kOpConstDecompressFloatUncompressed)
        return PickConst(op, std::make_integer_sequence<uint32_t, 5>{});
    if (op >= kOpDecompress3VecFloat16 && op <= kOpPostDecompressQuatLogPca)
        return PickKeys(op, std::make_integer_sequence<uint32_t, 5>{});
    // This kernel already has the handler signature, so it goes into the table without a wrapper
    // and, unlike the wrapped ones, receives the context.
    if (op == kOpDecompressSpline) return &CorvelAnim_OpDecompressSpline;
    if (op == kOpFlip) return &Flip<false>;
    if (op == kOpFlipFloats) return &Flip<true>;
    if (op == kOpDecompressEulerToQuat) return &EulerToQuat;
    if (op == kOpExecuteBlend) return &Blend<false>;
    if (op == kOpExecuteBlendFloats) return &Blend<true>;
    if (op == kOpFillInUndefined) return &FillIn<false>;
    if (op == kOpFillInUndefinedFloats) return &FillIn<true>;
    return nullptr;
}

// Expands to MakeDispatch(0), MakeDispatch(1) and so on, so entry i belongs to opcode i.
template <uint32_t... I> constexpr auto MakeDispatchTable(std::integer_sequence<uint32_t, I...>) {
    return std::array<Handler, sizeof...(I)>{MakeDispatch(I)...};
}

// Being constexpr, the table is complete before any code runs, so a block can be executed even
// during static initialization.
constexpr std::array<Handler, kOpCount> kDispatch =
    MakeDispatchTable(std::make_integer_sequence<uint32_t, kOpCount>{});

} // namespace

// Expects a bare opcode, not a command word: 0x0535 is out of range and yields "INVALID", although
// its low byte is opcode 53. Gaps below 70 yield the prefixed "CorvelAnim::INVALID" instead, so a
// caller testing for unknown opcodes has to consider both strings.
const char* CorvelAnim_OpName(uint16_t op) {
    return op < kOpCount ? kOpNames[op] : "INVALID";
}

// The set has holes: 42, 43, 45 and 46 are excluded although their neighbours 41, 44 and 47 are
// dispatched. Custom opcodes give false.
bool CorvelAnim_OpIsDispatched(uint8_t op) {
    return (op >= kOpCopyUniformDataToKeyCache && op <= kOpSdkDriversRot) || op == kOpSdkDrivenRot ||
           (op >= kOpSdkRunSegs && op <= kOpConvertJointParamsToMatrices4x4);
}

// Custom opcodes also give null here, since their handlers live in the caller's table.
Handler CorvelAnim_OpHandler(uint8_t op) {
    return op < kOpCount ? kDispatch[op] : nullptr;
}

BaseTable CorvelAnim_MakeBaseTable(void* p0, void* p1, void* p2, void* p3) {
    return {{static_cast<uint8_t*>(p0), static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p2),
             static_cast<uint8_t*>(p3)}};
}

// Note the parameter order: base3 comes before base1. There is no length argument, so the block
// must contain a command with opcode 0, and each operand count must lead exactly to the next
// command word.
void CorvelAnim_RunCommandList(const CustomOpTable* customOps, const uint16_t* block, void* base3,
                               void* base1, CommandContext* context) {
    // Base 0 is the block itself, so a location whose low two bits are 0 addresses data stored
    // relative to the block's start. The const_cast is needed because the table holds mutable
    // pointers; a command that writes through base 0 would modify the block.
    const BaseTable bases = CorvelAnim_MakeBaseTable(const_cast<uint16_t*>(block), base1, nullptr, base3);
    const uint16_t* cursor = block;
    for (;;) {
        uint16_t word;
        std::memcpy(&word, cursor, sizeof(word));
        const uint8_t op = CommandOpcode(word);
        // Only the low byte is tested, so a word such as 0x0200 ends the run as well, whatever its
        // operand count.
        if (op == kOpEnd) return;
        Handler handler = nullptr;
        // Opcode 0x85 uses entry 5. Opcodes 70 to 127 match neither branch, so their handler stays
        // null and they are skipped by their operand count.
        if (op >= kFirstCustomOp) {
            if (customOps != nullptr) handler = customOps->entries[op - kFirstCustomOp];
        } else if (op < kOpCount) {
            handler = kDispatch[op];
        }
        // The handler gets the word after the command word as operand 0 and has no way to stop the
        // run.
        if (handler != nullptr) handler(cursor + 1, &bases, context);
        // The step depends on the command word alone, not on what the handler consumed: 0x0535 is
        // opcode 53 with five operands, so the cursor moves six words. This is also what lets
        // unhandled commands be passed over.
        cursor = NextCommand(cursor);
    }
}

// With a null context the custom opcodes are skipped and built-in handlers receive that null
// pointer. A caller that needs custom operations without a context can pass the table to
// CorvelAnim_RunCommandList directly.
void CorvelAnim_ExecuteCommands(const uint16_t* block, void* base3, void* base1, CommandContext* context) {
    CorvelAnim_RunCommandList(context != nullptr ? context->customOps : nullptr, block, base3, base1,
                              context);
}
