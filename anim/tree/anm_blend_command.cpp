/*
 * Builds blend command trees bottom-up on a small stack and works out how many pose registers a
 * tree needs. Leaves add an entry, unary commands replace the top entry with one that points at
 * it, and binary commands replace the two top entries with one, so a finished tree is a single
 * entry at index 0. Records and tables come from the anmFrameMemory given at Init, so a tree lives
 * only as long as that memory. A push that fails returns null and leaves the entries as they were.
 * anmBlendCommand_CountRegisters must run on the finished root before evaluation, which reads the
 * count from info.
 */
#include "anim/tree/anm_blend_command.h"

#include "anim/runtime/pose_tables.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"

#include <atomic>
#include <cstring>

using CorvelAnim::BlendFactorEntry;
using CorvelAnim::Hierarchy;
using CorvelAnim::ValidMask;

namespace {

constexpr int32_t kLogOnceSlots = 64;
// Zero marks a free slot. A slot is claimed once and never cleared, so an id stays logged until
// the process ends.
std::atomic<uintptr_t> g_loggedOnce[kLogOnceSlots];

uint64_t BlendRound16(uint64_t n) {
    return (n + 15) & ~uint64_t(15);
}

} // namespace

// Searches and claims slots without a lock, so several threads may call it at once and only the
// one that wins the slot prints. The text enters the id by its address, so pass string literals,
// not a buffer that is filled anew.
void anmLogOnce(const void* key, const char* text) {
    // Key and text together: one key may log several kinds of trouble once each.
    const uintptr_t id = (reinterpret_cast<uintptr_t>(key) * 31u) ^ reinterpret_cast<uintptr_t>(text);
    for (auto& slot : g_loggedOnce) {
        uintptr_t seen = slot.load(std::memory_order_acquire);
        if (seen == id) return;
        if (seen == 0 && slot.compare_exchange_strong(seen, id, std::memory_order_acq_rel)) {
            tb::DebugPrintf("Animation %p: %s\n", key, text);
            return;
        }
        // A failed exchange has loaded the slot's present value into seen. This catches another
        // thread logging the same id at the same moment; with a different id the search moves on
        // to the next slot.
        if (seen == id) return;
    }
}

// Works out beforehand whether the request fits, so that exhaustion comes back as null. The stack
// wins when both sources are set, and with neither set the result is null. The alignment must be a
// power of two, as the masks below rely on it.
void* anmFrameMemory::Alloc(uint64_t bytes, uint32_t alignment) {
    // FrameStack_Alloc gets a 32-bit size, and a larger request would be cut short by the cast.
    if (bytes > 0xFFFFFFFFull) return nullptr;
    if (stack != nullptr) {
        // Aligns the address and not the offset, since base itself may be unaligned. With base
        // 0x1000, offset 20 and alignment 16, start is 0x1020, and 40 bytes then need a capacity
        // of 72.
        const uint64_t start =
            (stack->base + uint32_t(stack->offset) + alignment - 1) & ~(uint64_t(alignment) - 1);
        if (start + bytes - stack->base > stack->capacity) return nullptr;
        return FrameStack_Alloc(stack, uint32_t(bytes), alignment);
    }
    if (range != nullptr) {
        const uint64_t cursor = range->cursor.load(std::memory_order_relaxed);
        const uint64_t a = alignment < 8 ? 8 : alignment;
        // Both ends of the block are rounded. From cursor 100, 20 bytes at alignment 16 start at
        // 112, end at 132 and move the cursor to 136.
        const uint64_t next = (((cursor + a - 1) & ~(a - 1)) + bytes + 7) & ~uint64_t(7);
        if (next > range->end.load(std::memory_order_acquire)) return nullptr;
        return BumpRange_AllocLow(range, bytes, alignment, "animation blend commands");
    }
    return nullptr;
}

uint32_t anmHierarchy_MaskBlockCount(const Hierarchy* h) {
    return LoadLe16(reinterpret_cast<const uint8_t*>(h) + 24);
}

uint64_t anmPoseBuffer_JointBytes(const Hierarchy* h) {
    return 48ull * CorvelAnim_HierarchyJointCount(h);
}

uint64_t anmPoseBuffer_FloatBytes(const Hierarchy* h) {
    // Five channels take 20 bytes and round up to 32, which keeps the masks behind them on a
    // 16-byte boundary.
    return BlendRound16(4ull * CorvelAnim_HierarchyFloatCount(h));
}

uint64_t anmPoseBuffer_MaskBytes(const Hierarchy* h) {
    return 16ull * anmHierarchy_MaskBlockCount(h);
}

anmPoseBuffer* anmPoseBuffer_AllocFrame(anmFrameMemory* memory, const Hierarchy* h) {
    const uint64_t j = anmPoseBuffer_JointBytes(h), f = anmPoseBuffer_FloatBytes(h),
                   m = anmPoseBuffer_MaskBytes(h);
    // The head is padded to 32 bytes so that the joints start 16-byte aligned. Without mask blocks
    // 16 mask bytes are still reserved, because the memset below writes them regardless. Ten
    // joints, five floats and one mask block take 32 + 480 + 32 + 16 = 560 bytes.
    auto* bytes = static_cast<uint8_t*>(memory->Alloc(32 + j + f + (m != 0 ? m : 16), 16));
    if (bytes == nullptr) return nullptr;
    auto* pose = reinterpret_cast<anmPoseBuffer*>(bytes);
    pose->joints = bytes + 32;
    pose->floats = pose->joints + j;
    pose->masks = reinterpret_cast<ValidMask*>(pose->floats + f);
    std::memset(pose->masks, 0, 16);
    return pose;
}

// The stack keeps the memory pointer for its later pushes, so that object must outlive it.
bool anmBlendCommandStack_Init(anmBlendCommandStack* stack, anmFrameMemory* memory, const void* logKey) {
    stack->top = -1;
    stack->capacity = kAnmBlendStackEntries;
    stack->memory = memory;
    stack->logKey = logKey;
    stack->refused = false;
    stack->items =
        static_cast<anmBlendCommand**>(memory->Alloc(sizeof(anmBlendCommand*) * kAnmBlendStackEntries, 8));
    return stack->items != nullptr;
}

// The flag stays set through later successful pushes, so a caller can collect a whole tree and
// test it once. A push that finds too few entries returns null without coming here.
void anmBlendCommandStack::Refuse(const char* what) {
    refused = true;
    anmLogOnce(logKey, what);
}

template <class C> C* anmBlendCommandStack::NewCommand(uint16_t opcode) {
    // New value-initialises the record, so fields that no push sets, such as reserved, are zero.
    C* c = memory->New<C>();
    if (c == nullptr) {
        Refuse("frame memory exhausted while collecting the blend tree");
        return nullptr;
    }
    c->opcode = opcode;
    // Zero means the registers are not counted yet, and anmBlendTree_Evaluate refuses such a root.
    c->info = 0;
    return c;
}

bool anmBlendCommandStack::Wraps() const {
    return top >= 0;
}

bool anmBlendCommandStack::Folds() const {
    return top >= 1;
}

template <class C> C* anmBlendCommandStack::NewLeaf(uint16_t opcode) {
    // Only leaves make the stack grow, so this is the one place that tests capacity. It comes
    // before the allocation, so a full stack uses up no frame memory.
    if (top + 1 >= capacity) {
        Refuse("blend command stack full (16 entries): a subtree is left out");
        return nullptr;
    }
    return NewCommand<C>(opcode);
}

// Keeps the pointers without copying the pose, so the arrays must stay in place until the tree has
// run.
anmBlendCommand* anmBlendCommandStack::PushLoadPose(const ValidMask* masks, const uint8_t* joints,
                                                    const uint8_t* floats) {
    auto* c = NewLeaf<anmBlendCmdLoadPose>(kBlendCmdLoadPose);
    if (c == nullptr) return nullptr;
    c->masks = masks;
    c->joints = joints;
    c->floats = floats;
    items[++top] = c;
    return c;
}

anmBlendCommand* anmBlendCommandStack::PushSampleClip(const CorvelAnim::Clip* clip, float sampleTime) {
    auto* c = NewLeaf<anmBlendCmdSampleClip>(kBlendCmdSampleClip);
    if (c == nullptr) return nullptr;
    c->sampleTime = sampleTime;
    c->clip = clip;
    c->reserved = nullptr;
    items[++top] = c;
    return c;
}

// The arrays are written during evaluation, not here. The pose also stays in its register, so
// commands pushed later go on working with it.
anmBlendCommand* anmBlendCommandStack::PushStore(uint8_t* joints, uint8_t* floats, ValidMask* masks) {
    if (!Wraps()) return nullptr;
    auto* c = NewCommand<anmBlendCmdStorePose>(kBlendCmdStorePose);
    if (c == nullptr) return nullptr;
    c->operand = items[top];
    c->masks = masks;
    c->joints = joints;
    c->floats = floats;
    items[top] = c;
    return c;
}

anmBlendCommand* anmBlendCommandStack::PushMirrorTables(const uint16_t* counts,
                                                        const uint8_t* const* pairTables,
                                                        const uint8_t* const* flagTables) {
    if (!Wraps()) return nullptr;
    auto* c = NewCommand<anmBlendCmdMirror>(kBlendCmdMirror);
    if (c == nullptr) return nullptr;
    c->operand = items[top];
    c->counts = counts;
    c->pairTables = pairTables;
    c->flagTables = flagTables;
    items[top] = c;
    return c;
}

// Counts the flip entries per slot first, then sizes one block from the counts and fills it. On
// failure the top entry is still in place, so the tree remains usable without the mirror.
anmBlendCommand* anmBlendCommandStack::PushMirror(const anmMatrixArray* array) {
    const anmMirrorTables* m = array->mirror;
    const Hierarchy* h = array->hierarchy;
    if (!Wraps() || m == nullptr || h == nullptr) return nullptr;
    const uint32_t slots = anmHierarchy_MaskBlockCount(h), batches = CorvelAnim_HierarchyBatchTotal(h);
    // The extra element in each table keeps the sizes above zero when the hierarchy has no mask
    // blocks.
    auto* counts = static_cast<uint16_t*>(memory->Alloc(2ull * slots + 2, 16));
    auto* pairTables = static_cast<uint8_t**>(memory->Alloc(8ull * slots + 8, 8));
    auto* flagTables = static_cast<uint8_t**>(memory->Alloc(8ull * slots + 8, 8));
    if (counts == nullptr || pairTables == nullptr || flagTables == nullptr) {
        Refuse("frame memory exhausted while collecting the blend tree");
        return nullptr;
    }
    const CorvelAnim::HierarchyBatch* first = CorvelAnim_HierarchyBatch(h, 0);
    if (!CorvelAnim_FlipTableCounts(counts, slots, h, 0, batches, m->singles, m->singleCount, m->jointPairs,
                                    m->jointPairCount, m->floatPairs, m->floatPairCount)) {
        // Bad mirror data is logged under the hierarchy, not the stack's key, and does not set
        // refused.
        anmLogOnce(h, "mirror tables do not fit the hierarchy's channel groups: not mirrored");
        return nullptr;
    }
    const uint64_t bytes = CorvelAnim_FlipTableBytes(counts, first, batches);
    auto* storage = static_cast<uint8_t*>(memory->Alloc(bytes + 16, 16));
    // The order matters: the allocation is tested before anything uses it, and a failure at one
    // step skips those after it.
    if (storage == nullptr ||
        !CorvelAnim_FlipTablePointers(pairTables, flagTables, bytes, counts, storage, first, batches) ||
        !CorvelAnim_FillFlipTables(storage, bytes, counts, h, 0, batches, m->singles, m->singleCodes,
                                   m->singleCount, m->jointPairs, m->pairCodes, m->jointPairCount,
                                   m->floatPairs, m->floatPairCount)) {
        Refuse("mirror tables could not be built");
        return nullptr;
    }
    return PushMirrorTables(counts, pairTables, flagTables);
}

// Evaluation calls the routine for each channel group in turn with the same user pointer, so user
// must outlive the evaluation and the routine must expect repeated calls.
anmBlendCommand* anmBlendCommandStack::PushUnaryCustom(anmUnaryCustomRoutine routine, void* user) {
    if (!Wraps()) return nullptr;
    auto* c = NewCommand<anmBlendCmdUnaryCustom>(kBlendCmdUnaryCustom);
    if (c == nullptr) return nullptr;
    c->operand = items[top];
    c->user = user;
    c->routine = routine;
    items[top] = c;
    return c;
}

anmBlendCommand* anmBlendCommandStack::PushBlendWithFactors(int32_t mode, float factor,
                                                            const uint32_t* pairCounts,
                                                            const uint8_t* const* pairLists) {
    if (!Folds()) return nullptr;
    auto* c = NewCommand<anmBlendCmdBlend>(kBlendCmdBlend);
    if (c == nullptr) return nullptr;
    c->first = items[top - 1];
    c->second = items[top];
    c->mode = mode;
    c->factor = factor;
    c->pairCounts = pairCounts;
    c->pairLists = pairLists;
    // The earlier push is first, the later one second. With A at index 0 and B at 1, top drops to
    // 0 and the blend takes A's place.
    items[--top] = c;
    return c;
}

anmBlendCommand* anmBlendCommandStack::PushBlend(int32_t mode, float factor) {
    return PushBlendWithFactors(mode, factor, nullptr, nullptr);
}

anmBlendCommand* anmBlendCommandStack::PushMaskedBlend(float factor, float maskWeight, const Hierarchy* h,
                                                       const BlendFactorEntry* jointPairs,
                                                       uint32_t jointPairCount,
                                                       const BlendFactorEntry* floatPairs,
                                                       uint32_t floatPairCount) {
    if (!Folds()) return nullptr;
    const uint32_t slots = h != nullptr ? anmHierarchy_MaskBlockCount(h) : 0;
    if (slots == 0) return PushBlend(kAnmBlendInterpolate, factor);
    const uint32_t batches = CorvelAnim_HierarchyBatchTotal(h);
    // The command keeps pointing at counts, so they belong in frame memory and not in a local
    // array.
    auto* counts = static_cast<uint32_t*>(memory->Alloc(4ull * slots, 16));
    if (counts == nullptr) {
        Refuse("frame memory exhausted while collecting the blend tree");
        return nullptr;
    }
    uint64_t total = 0;
    // A failed count leaves total at 0 and so ends in the plain interpolation below. A null pair
    // list counts as empty whatever count comes with it.
    if (CorvelAnim_ChannelFactorCounts(counts, slots, h, 0, batches, jointPairs,
                                       jointPairs != nullptr ? jointPairCount : 0, floatPairs,
                                       floatPairs != nullptr ? floatPairCount : 0)) {
        for (uint32_t s = 0; s < slots; ++s) total += counts[s];
    }
    if (total == 0) return PushBlend(kAnmBlendInterpolate, factor);
    const uint64_t bytes = CorvelAnim_ChannelFactorBytes(counts, slots);
    auto* storage = static_cast<uint8_t*>(memory->Alloc(bytes, 16));
    auto* lists = static_cast<uint8_t**>(memory->Alloc(8ull * slots, 8));
    // The mask weight goes into the lists here, while factor stays in the command and is applied
    // during evaluation.
    if (storage == nullptr || lists == nullptr ||
        !CorvelAnim_FillChannelFactors(storage, bytes, counts, lists, h, 0, batches, jointPairs,
                                       jointPairs != nullptr ? jointPairCount : 0, floatPairs,
                                       floatPairs != nullptr ? floatPairCount : 0, maskWeight)) {
        Refuse("frame memory exhausted while collecting the blend tree");
        return nullptr;
    }
    return PushBlendWithFactors(kAnmBlendInterpolate, factor, counts, lists);
}

anmBlendCommand* anmBlendCommandStack::PushBinaryCustom(anmBinaryCustomRoutine routine, void* user) {
    if (!Folds()) return nullptr;
    auto* c = NewCommand<anmBlendCmdBinaryCustom>(kBlendCmdBinaryCustom);
    if (c == nullptr) return nullptr;
    c->first = items[top - 1];
    c->second = items[top];
    c->user = user;
    c->routine = routine;
    items[--top] = c;
    return c;
}

uint32_t anmBlendCommand_CountRegisters(anmBlendCommand* command) {
    if (command == nullptr) return 0;
    command->info = 0;
    uint32_t need = 0;
    switch (command->Class()) {
    case kBlendCmdLeaf:
        need = 1;
        break;
    case kBlendCmdUnary: {
        need = anmBlendCommand_CountRegisters(static_cast<anmBlendCmdUnaryBase*>(command)->operand);
        break;
    }
    case kBlendCmdBinary: {
        // The first operand is evaluated into the lower register.
        auto* b = static_cast<anmBlendCmdBinaryBase*>(command);
        const uint32_t first = anmBlendCommand_CountRegisters(b->first);
        const uint32_t second = anmBlendCommand_CountRegisters(b->second);
        // The first result occupies a register while the second operand runs, hence the + 1.
        // Blend(Blend(A, B), C) needs max(2, 1 + 1) = 2, but Blend(A, Blend(B, C)) needs max(1, 2
        // + 1) = 3, so nesting on the first side is cheaper.
        need = first == 0 || second == 0 ? 0 : (first > second + 1 ? first : second + 1);
        break;
    }
    default:
        need = 0;
    }
    // Registers() returns only the low byte, where 257 would read as 1. A zero carries up through
    // each parent, so the root is refused as well.
    if (need > 255) need = 0;
    command->info = uint16_t(need);
    return need;
}
