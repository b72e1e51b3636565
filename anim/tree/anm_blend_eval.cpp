/*
 * Evaluates a counted blend command tree over a hierarchy, one segment after another. In each
 * segment every channel group runs the same tree in its own pose registers and hands the result to
 * the segment, after which callbacks and the final segment stage run with the context's two
 * outputs. Non-fatal statuses are merged along the way, and a fatal one ends the run. Working
 * memory comes from the current frame stack and is given back when the function that took it
 * returns. A root motion routine for binary custom commands and access to a named work-buffer heap
 * stand beside this.
 */
#include "anim/tree/anm_blend_eval.h"

#include "anim/runtime/clip_eval.h"
#include "anim/runtime/pose_slots.h"
#include "anim/runtime/work_buffer.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/math/quat.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"

#include <atomic>
#include <cstring>

using namespace CorvelAnim;

namespace {

// Gives the frame stack back to where it was on every way out.
struct EvalFrameScope {
    FrameStackAllocator* stack;
    int32_t offset;
    explicit EvalFrameScope(FrameStackAllocator* s) : stack(s), offset(s != nullptr ? s->offset : 0) {}
    ~EvalFrameScope() {
        if (stack != nullptr) stack->offset = offset;
    }
};

// With a null stack both sources of anmFrameMemory are null and the result is null, so callers
// need to test only the returned pointer.
void* EvalFrameAlloc(FrameStackAllocator* stack, uint64_t bytes, uint32_t alignment) {
    anmFrameMemory memory;
    memory.stack = stack;
    return memory.Alloc(bytes, alignment);
}

uint32_t GroupKinds(const BlendContext* bc) {
    return (bc->batch->jointCount > 0 ? 1u : 0u) + (bc->batch->floatCount > 0 ? 1u : 0u);
}

anmRegisterView ViewOf(anmGroupRegisters* group, uint32_t r) {
    anmRegisterView view{};
    BlendContext* bc = group->slots;
    view.kinds = GroupKinds(bc);
    for (uint32_t k = 0; k < view.kinds; ++k) {
        // Buffers lie register by register: with joints and floats, register 2 owns entries 4 and
        // 5. In a group with floats only, the floats are at index 0, so a routine has to look at
        // the group before it reads buffers[0] as joints.
        view.buffers[k] = bc->buffers[r * view.kinds + k];
        // Points at the register's own mask, so a routine can change which channels are valid.
        view.masks[k] = &bc->masks[r * view.kinds + k];
    }
    return view;
}

Mat44 JointMatrix(const uint8_t* joint) {
    JointParams p;
    std::memcpy(&p, joint, sizeof(p));
    Mat44 m = Mat44_FromQuat(Quat_Set(p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]));
    // Scaling the rotation's r[0] to r[2] makes the scale act before the rotation; the translation
    // then goes into r[3].
    m.r[0] = Vec4_Scale(m.r[0], p.scale[0]);
    m.r[1] = Vec4_Scale(m.r[1], p.scale[1]);
    m.r[2] = Vec4_Scale(m.r[2], p.scale[2]);
    m.r[3] = Vec4_Set(p.translation[0], p.translation[1], p.translation[2], 1.0f);
    return m;
}

uint32_t Keep(uint32_t kept, uint32_t next) {
    return CombineStatus(kept, next);
}

} // namespace

uint32_t anmBlendTree_CallUnaryCustom(uint32_t* status, anmGroupRegisters* group, uint32_t d,
                                      anmUnaryCustomRoutine routine, void* user) {
    const anmRegisterView view = ViewOf(group, d);
    // A routine that writes no status leaves 0, the value anmBlendTree_Evaluate returns on
    // success.
    uint32_t out = 0;
    WorkBuffer* wb = group->slots->segment->workBuffer;
    routine(&out, wb, wb->base, group, &view, user);
    *status = out;
    return out;
}

// The tree passes the same register as first and destination, so a routine must read what it needs
// from first before it writes there.
uint32_t anmBlendTree_CallBinaryCustom(uint32_t* status, anmGroupRegisters* group, uint32_t first,
                                       uint32_t second, uint32_t destination, anmBinaryCustomRoutine routine,
                                       void* user) {
    const anmRegisterView a = ViewOf(group, first), b = ViewOf(group, second), c = ViewOf(group, destination);
    uint32_t out = 0;
    WorkBuffer* wb = group->slots->segment->workBuffer;
    routine(&out, wb, wb->base, group, &a, &b, &c, user);
    *status = out;
    return out;
}

// Walks the operands before the command itself and leaves the result in register d. Registers
// below d hold operands that are still waiting, so no command may write to them.
uint32_t anmBlendTree_EvaluateCommand(uint32_t* status, anmGroupRegisters* group, uint32_t d,
                                      const anmBlendCommand* command) {
    BlendContext* bc = group->slots;
    uint32_t kept = 0, s = 0;
    switch (command->Class()) {
    case kBlendCmdBinary: {
        const auto* b = static_cast<const anmBlendCmdBinaryBase*>(command);
        // Blend(A, Blend(B, C)) with three registers puts A in 0, B in 1 and C in 2; the inner
        // blend works on 1 and 2, the outer one on 0 and 1. A count that is too small for the tree
        // is caught here, before a slot outside the group is touched.
        if (d + 1 >= group->registerCount) return *status = kAnmStatusRegisters;
        s = anmBlendTree_EvaluateCommand(status, group, d, b->first);
        if (IsFatal(s)) return s;
        kept = Keep(kept, s);
        s = anmBlendTree_EvaluateCommand(status, group, d + 1, b->second);
        if (IsFatal(s)) return s;
        kept = Keep(kept, s);
        if (command->opcode == kBlendCmdBlend) {
            const auto* blend = static_cast<const anmBlendCmdBlend*>(command);
            s = CorvelAnim_BlendPoseSlots(bc, d, d + 1, 0, uint32_t(blend->mode), blend->factor,
                                          blend->pairCounts, blend->pairLists);
        } else if (command->opcode == kBlendCmdBinaryCustom) {
            const auto* custom = static_cast<const anmBlendCmdBinaryCustom*>(command);
            anmBlendTree_CallBinaryCustom(&s, group, d, d + 1, d, custom->routine, custom->user);
        } else {
            s = kAnmStatusOpcode;
        }
        break;
    }
    case kBlendCmdUnary: {
        s = anmBlendTree_EvaluateCommand(status, group, d,
                                         static_cast<const anmBlendCmdUnaryBase*>(command)->operand);
        if (IsFatal(s)) return s;
        kept = Keep(kept, s);
        if (command->opcode == kBlendCmdStorePose) {
            const auto* store = static_cast<const anmBlendCmdStorePose*>(command);
            s = CorvelAnim_CopyPoseSlotOut(bc, d, store->joints, store->floats, store->masks);
        } else if (command->opcode == kBlendCmdMirror) {
            const auto* mirror = static_cast<const anmBlendCmdMirror*>(command);
            s = CorvelAnim_FlipPoseSlot(bc, d, mirror->counts, mirror->pairTables, mirror->flagTables);
        } else if (command->opcode == kBlendCmdUnaryCustom) {
            const auto* custom = static_cast<const anmBlendCmdUnaryCustom*>(command);
            anmBlendTree_CallUnaryCustom(&s, group, d, custom->routine, custom->user);
        } else {
            s = kAnmStatusOpcode;
        }
        break;
    }
    case kBlendCmdLeaf:
        if (command->opcode == kBlendCmdLoadPose) {
            const auto* load = static_cast<const anmBlendCmdLoadPose*>(command);
            // Null masks mean that no channel is valid, so joints and floats are not read and may
            // be null as well.
            s = load->masks == nullptr
                    ? CorvelAnim_ClearPoseSlot(bc, d)
                    : CorvelAnim_SetPoseSlot(bc, d, load->joints, load->floats, load->masks);
        } else if (command->opcode == kBlendCmdSampleClip) {
            const auto* sample = static_cast<const anmBlendCmdSampleClip*>(command);
            CorvelAnim_EvaluateClipBatch(&s, bc, d, sample->clip, sample->sampleTime, nullptr);
        } else {
            s = kAnmStatusOpcode;
        }
        break;
    // Only class 0x3000 gets here; anmBlendCommand_CountRegisters gives such a command 0
    // registers.
    default:
        s = kAnmStatusOpcode;
    }
    // A fatal status replaces the operands' statuses instead of being merged with them.
    kept = IsFatal(s) ? s : Keep(kept, s);
    *status = kept;
    return kept;
}

uint32_t anmBlendTree_EvaluateGroup(uint32_t* status, SegmentContext* segment, const anmBlendCommand* root,
                                    uint32_t groupIndex) {
    FrameStackAllocator* stack = FrameStack_Current();
    EvalFrameScope scope(stack);
    // Relies on a counted tree. anmBlendTree_Evaluate has refused a count of 0 before it gets
    // here, and any other caller must do the same.
    const uint32_t registers = root->Registers();
    const HierarchyBatch& batch = segment->firstBatch[groupIndex];
    const uint32_t kinds = (batch.jointCount > 0 ? 1u : 0u) + (batch.floatCount > 0 ? 1u : 0u);
    // Each register takes one slot per kind, so three registers in a group with joints and floats
    // need six.
    void* memory = EvalFrameAlloc(stack, CorvelAnim_BlendContextBytes(registers * kinds), 16);
    if (memory == nullptr) return *status = kAnmStatusSizeMismatch;
    anmGroupRegisters group{CorvelAnim_InitBlendContext(segment, registers * kinds, memory),
                            uint8_t(groupIndex), uint8_t(registers)};
    CorvelAnim_SetBlendContextBatch(group.slots, segment, groupIndex);
    uint32_t s = CorvelAnim_AllocatePoseSlots(group.slots, registers);
    if (IsFatal(s)) return *status = s;
    uint32_t kept = anmBlendTree_EvaluateCommand(&s, &group, 0, root);
    if (IsFatal(kept)) return *status = kept;
    const Hierarchy* h = segment->hierarchy;
    // Defaults go in only after the whole tree has run, so that its commands can still tell from
    // the masks which channels have no value.
    CorvelAnim_FillUndefinedPoseSlot(
        group.slots, reinterpret_cast<const uint8_t*>(CorvelAnim_HierarchyDefaultJointParams(h)),
        reinterpret_cast<const uint8_t*>(CorvelAnim_HierarchyDefaultFloats(h)));
    // Must happen before the return, when the scope gives back the frame memory that holds the
    // blend context.
    CorvelAnim_HandOverPoseSlot(group.slots);
    *status = kept;
    return kept;
}

uint32_t anmBlendTree_EvaluateSegment(uint32_t* status, SegmentContext* segment,
                                      const anmEvaluationContext* context) {
    uint32_t kept = 0, s = 0;
    // Each early exit below goes through here, so that buffers the groups have already handed over
    // are released.
    const auto fail = [&](uint32_t fatal) {
        CorvelAnim_ReleaseSegmentBuffers(segment);
        return *status = fatal;
    };
    const uint32_t groups = segment->segment->batchCount;
    for (uint32_t g = 0; g < groups; ++g) {
        s = anmBlendTree_EvaluateGroup(&s, segment, context->root, g);
        if (IsFatal(s)) return fail(s);
        kept = Keep(kept, s);
    }
    // Several groups handed outputs over: they must have merged into one buffer of each kind.
    if ((segment->flags & kSegmentVerifyBuffers) != 0) {
        s = CorvelAnim_VerifySegmentBuffers(segment);
        if (IsFatal(s)) return fail(kAnmStatusSizeMismatch);
    }
    WorkBuffer* wb = segment->workBuffer;
    // Holds eight hooks; callbacks for later stages beyond that number are not run.
    SegmentHook hooks[8];
    uint32_t hookCount = 0;
    for (int32_t i = 0; i < context->callbackCount; ++i) {
        const anmEvaluationCallback& c = context->callbacks[i];
        // These callbacks run right here, when all groups are blended but the segment stage has
        // not started, and do not count towards the hooks.
        if (c.kind == kStageBeforeEvaluation) {
            uint32_t out = 0;
            const uint32_t* result = c.routine(&out, wb, wb->base, segment, c.user);
            // A routine may report through the returned pointer or, by returning null, through
            // out.
            s = result != nullptr ? *result : out;
            if (IsFatal(s)) return fail(s);
            kept = Keep(kept, s);
        } else if (hookCount < 8) {
            // The stage runs hooks in stage order; the entries keep theirs within a stage.
            uint32_t at = hookCount++;
            // The strict comparison keeps equal stages in arrival order: 3, 2, 3 becomes 2, 3, 3
            // with the first 3 still ahead of the second. With >= the two would swap.
            while (at > 0 && hooks[at - 1].stage > c.kind) {
                hooks[at] = hooks[at - 1];
                --at;
            }
            hooks[at] = {c.kind, c.routine, c.user};
        }
    }
    s = CorvelAnim_EvaluateSegmentWithHooks(segment, context->firstOutput, context->secondOutput, hooks,
                                            hookCount);
    if (IsFatal(s)) return fail(s);
    kept = Keep(kept, s);
    CorvelAnim_ReleaseSegmentBuffers(segment);
    *status = kept;
    return kept;
}

// Allocates the work buffer, its records and the user buffer once and shares them among all
// segments, so segments run one after another.
uint32_t anmBlendTree_Evaluate(uint32_t* status, const anmEvaluationContext* context,
                               const Hierarchy* hierarchy) {
    FrameStackAllocator* stack = FrameStack_Current();
    EvalFrameScope scope(stack);
    void* memory = EvalFrameAlloc(stack, kWorkBufferBytes, 16);
    void* records = EvalFrameAlloc(stack, kWorkBufferRecordAreaBytes, 16);
    const uint32_t userBytes = (CorvelAnim_HierarchyUserBufferBytes(hierarchy) + 15) & ~15u;
    auto* user = userBytes != 0 ? static_cast<uint8_t*>(EvalFrameAlloc(stack, userBytes, 16)) : nullptr;
    // A null user buffer is an error only when the hierarchy asked for user bytes.
    if (memory == nullptr || records == nullptr || (userBytes != 0 && user == nullptr))
        return *status = kAnmStatusSizeMismatch;
    std::memset(records, 0, kWorkBufferRecordAreaBytes);
    // A count of 0 means the tree was never counted, holds an unknown class or needs more than 255
    // registers.
    if (context->root == nullptr || context->root->Registers() == 0) return *status = kAnmStatusRegisters;
    WorkBuffer wb;
    CorvelAnim_WorkBufferInit(&wb, memory, records);
    const uint32_t segments = CorvelAnim_HierarchySegmentCount(hierarchy);
    for (uint32_t i = 0; i < segments; ++i) {
        SegmentContext sc;
        CorvelAnim_InitSegmentContext(&sc, &wb, hierarchy, user, i);
        uint32_t s = 0;
        anmBlendTree_EvaluateSegment(&s, &sc, context);
        // A non-fatal status of a segment does not reach the caller.
        if (IsFatal(s)) return *status = s;
    }
    CorvelAnim_WorkBufferDetach(&wb);
    return *status = 0;
}

// Replaces one joint in the destination with its motion from the previous sample to the current
// one. The tree must therefore have the current sample as first operand and the previous one as
// second. Groups without that joint return with status 0 and change nothing.
void anmRootMotion_Callback(uint32_t* status, WorkBuffer* workBuffer, uint8_t* base, anmGroupRegisters* group,
                            const anmRegisterView* current, const anmRegisterView* previous,
                            const anmRegisterView* destination, void* user) {
    (void)workBuffer, (void)base;
    *status = 0;
    const auto* record = static_cast<const anmRootMotionRecord*>(user);
    const BlendContext* bc = group->slots;
    const uint32_t first = CorvelAnim_BatchFirstJoint(bc);
    const uint32_t c = record->channel;
    // A group with first joint 16 and 8 joints handles channels 16 to 23; channel 20 becomes local
    // 4, at byte 192. The joint count test also ensures that buffers[0] holds joints and not
    // floats.
    if (bc->batch->jointCount == 0 || c < first || c >= first + bc->batch->jointCount) return;
    const uint32_t local = c - first;
    const Mat44 now = JointMatrix(current->buffers[0] + 48ull * local);
    const Mat44 before = JointMatrix(previous->buffers[0] + 48ull * local);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, before);
    Mat44 delta;
    // The second argument receives the product. Without rotation or scale, going from x = 10 to x
    // = 13 gives a delta of 3.
    Mat44::Mul(now, delta, inverse);
    if ((record->flags & kAnmRootMotionWrapped) != 0) {
        // The previous sample lies in the clip's last cycle: add one whole cycle's motion.
        Mat44 wrap = Mat44_FromQuat(Quat_Set(record->wrapRotation[0], record->wrapRotation[1],
                                             record->wrapRotation[2], record->wrapRotation[3]));
        wrap.r[3] = Vec4_Set(record->wrapTranslation[0], record->wrapTranslation[1],
                             record->wrapTranslation[2], 1.0f);
        // If a cycle moves 100 along x and the samples are at 95 and then 5, the delta is -90, and
        // the wrap turns it into 10.
        Mat44::Mul(delta, delta, wrap);
    }
    const Quat q = Quat_FromMatrix(delta);
    float t[4];
    Vec4_Store(delta.r[3], t);
    if ((record->flags & kAnmRootMotionNegateXZ) != 0) {
        // Flipping X and Z equals a half turn about Y, applied to the translation alone; the
        // rotation keeps its value.
        t[0] = -t[0];
        t[2] = -t[2];
    }
    if ((record->flags & kAnmRootMotionCentimetres) != 0) {
        // A delta of 250 becomes 2.5.
        for (int i = 0; i < 3; ++i) t[i] *= 0.01f;
    }
    uint8_t* joint = destination->buffers[0] + 48ull * local;
    float rotation[4];
    Vec4_Store(q.v, rotation);
    // In the tree the destination is the current sample's own register, so writing has to wait
    // until both matrices are read. The first 16 bytes of the joint, its scale, are left as they
    // are.
    std::memcpy(joint + 16, rotation, 16);
    const float translation[4] = {t[0], t[1], t[2], 0.0f};
    std::memcpy(joint + 32, translation, 16);
}

// --- the shared work-buffer heap ------------------------------------------------------------

namespace {

// Null before a successful Init and after Shutdown; in that state allocations return null and Free
// does nothing. The release stores pair with the acquire loads, so a thread that sees the pointer
// also sees what was written before it was stored.
std::atomic<HeapZone*> g_animWorkBufferHeap{nullptr};

} // namespace

// Looks up an existing heap by name and does not create one, so the heap must be set up first. If
// the search finds nothing, null replaces an earlier pointer.
HeapZone* CorvelAnimWorkBuffer_Init() {
    sysCriticalSection* lock = Mem_ZoneListLock();
    if (lock == nullptr) return nullptr;
    HeapZone* found = nullptr;
    {
        // Held for the whole walk, so the list does not change under the loop for others that take
        // this lock.
        ScopedCriticalSection guard(lock);
        for (HeapZone* z = Mem_GetZoneList(); z != nullptr && found == nullptr; z = z->nextZone)
            if (z->magic == kZoneMagicLive && std::strcmp(z->name, "CorvelAnimWorkBuffer") == 0) found = z;
    }
    g_animWorkBufferHeap.store(found, std::memory_order_release);
    return found;
}

void* CorvelAnimWorkBuffer_AllocAligned(uint32_t size, uint32_t alignment) {
    HeapZone* heap = g_animWorkBufferHeap.load(std::memory_order_acquire);
    return heap != nullptr ? Mem_HeapAlloc(heap, size, alignment) : nullptr;
}

void* CorvelAnimWorkBuffer_Alloc(uint32_t size) {
    return CorvelAnimWorkBuffer_AllocAligned(size, 8);
}

// Blocks have to be freed before Shutdown, because afterwards the heap is no longer known and the
// call does nothing.
void CorvelAnimWorkBuffer_Free(void* block) {
    HeapZone* heap = g_animWorkBufferHeap.load(std::memory_order_acquire);
    if (heap != nullptr && block != nullptr) Mem_HeapFree(heap, block);
}

// Only forgets the pointer; the heap and the blocks in it stay as they are.
void CorvelAnimWorkBuffer_Shutdown() {
    g_animWorkBufferHeap.store(nullptr, std::memory_order_release);
}
