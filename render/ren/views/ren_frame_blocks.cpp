/*
 * Hands out per-frame copies of game objects, reserving room with atomic counters and laying each
 * copy out in one piece of frame memory. The last producer to kick turns the pending objects into
 * blocks, then splits the block list among fill jobs, which copy skeleton and object state through
 * the hooks. The fill group's completion starts a job that waits for the GPU slot results and
 * kicks the dependent groups. One static State holds it all; its groups and dependents change
 * under the spin lock. Init must come before the first request, and Reset after Wait.
 */
#include "render/ren/views/ren_frame_blocks.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "core/threads/spin_lock.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace renframeblocks {

using tb::Scheduler::JobGroup;

// Both pointers are kept raw until the last producer's kick, so the object and its parameters must
// live at least that long.
struct Pending {
    goGameObject* object;
    const renFrameBlockParams* params;
};

struct State {
    renFrameBlockHooks hooks;
    renFrameBlock** list = nullptr;
    Pending* pending = nullptr;
    bool listFromHeap = false;
    std::atomic<uint32_t> count{0}; // may run past the capacity: refusals
    std::atomic<uint32_t> bytes{0};
    std::atomic<uint32_t> refused{0};
    std::atomic<uint32_t> pendingCount{0};
    // Starts at 1 and rises with each reset; the number is what tells an object's block of this
    // frame from an older one.
    std::atomic<uint64_t> frame{1};
    // Jobs, under the lock.
    sysSpinLock lock = 0;
    // Producers that have begun and not yet kicked; the one that takes it from 1 to 0 starts the
    // fill.
    std::atomic<int32_t> producers{0};
    JobGroup* fill = nullptr;
    JobGroup* completion = nullptr;
    // Lets a wait return at once in a frame where no producer began, since no kick would ever end
    // its loop.
    std::atomic<bool> begun{false};
    std::atomic<bool> fillKicked{false};
    bool completed = false;
    JobGroup* dependents[kRenFrameBlockDependents] = {};
    int32_t dependentCount = 0;
    uint32_t filledCount = 0; // blocks the fill jobs cover
    std::atomic<bool> spinWait{false};
};

// A function-local static, so the state is constructed on first use and the language makes that
// construction thread-safe.
State& S() {
    static State state;
    return state;
}

// Byte offsets from the block's base. The matrix and links offsets stay 0 when the block has no
// such part, so they may be used only under the same conditions that set them.
struct Layout {
    uint32_t joints, flags, matrix, links, size;
};

// Rounds up by adding alignment - 1 and clearing the low bits: 13 with alignment 8 gives 20 & ~7 =
// 16. The mask works for powers of two only.
uint32_t Align(uint32_t offset, uint32_t alignment) {
    return (offset + alignment - 1) & ~(alignment - 1);
}

// Measure and Place both decide through this test, so the parameters must not change between the
// two passes, or the links would be written outside the measured size.
bool HasLinks(const renFrameBlockParams* params) {
    return params != nullptr && params->kind == 12 && params->subtype == 2 && params->childLinks &&
           params->partCount > 0;
}

// The measuring pass: offsets from a base of 0. Placing adds the base to each.
Layout Measure(int32_t jointCount, const renFrameBlockParams* params) {
    // With an 88-byte header, 64-byte matrices, 3 joints and 2 links: joints at 96, flags at 288
    // to 291, the parameter matrix at 304, links at 368, size 416. Without parameters the same
    // object ends at 291 and takes 304.
    Layout l{};
    uint32_t at = sizeof(renFrameBlock);
    l.joints = at = Align(at, 16);
    at += static_cast<uint32_t>(jointCount) * sizeof(Mat44);
    l.flags = at;
    at += static_cast<uint32_t>(jointCount);
    if (params != nullptr) {
        l.matrix = at = Align(at, 16);
        at += sizeof(Mat44);
    }
    if (HasLinks(params)) {
        l.links = at = Align(at, 8);
        at += static_cast<uint32_t>(params->partCount) * sizeof(renPartLink);
    }
    l.size = Align(at, 16);
    return l;
}

// No skeleton means no joints. A negative count is raised to 0 because Measure casts it to
// unsigned, where it would become a huge size.
int32_t JointCount(goGameObject* object) {
    return object->skeleton != nullptr ? std::max(0, anmSkeleton_JointCount(object->skeleton)) : 0;
}

renFrameBlock* Place(uint8_t* base, const Layout& l, goGameObject* object, const renFrameBlockParams* params,
                     int32_t jointCount) {
    // Frame memory may hold old data. Zeroing the whole piece leaves `filled` at 0, the optional
    // pointers null and the joint flags clear until the fill writes them.
    std::memset(base, 0, l.size);
    auto* block = reinterpret_cast<renFrameBlock*>(base);
    block->object = object;
    // Only the pointer is kept and the fill reads through it later, so the caller's parameters
    // must outlive the fill.
    block->params = params;
    block->skeleton = object->skeleton;
    block->jointCount = jointCount;
    block->joints = reinterpret_cast<Mat44*>(base + l.joints);
    block->jointFlags = base + l.flags;
    if (params != nullptr) block->paramMatrix = reinterpret_cast<Mat44*>(base + l.matrix);
    if (HasLinks(params)) {
        block->partLinks = reinterpret_cast<renPartLink*>(base + l.links);
        block->partCount = params->partCount;
    }
    return block;
}

// Matches the callback shape of the object's block lock; `user` carries the parameters, whose
// const was cast away by renObject_GetFrameBlock and is restored here.
void* Builder(goGameObject* object, void* user) {
    return renFrameBlock_Create(object, static_cast<const renFrameBlockParams*>(user));
}

float Fade(const goGameObject* object) {
    const renFrameBlockHooks& h = S().hooks;
    return h.fade != nullptr ? h.fade(object) : renHalfToFloat(object->factors[0]);
}

void FillJob(tb::Scheduler::JobParams*, uint64_t first, uint64_t count) {
    State& s = S();
    // An entry can be null: its index was taken before the frame allocation, and that allocation
    // may have failed.
    for (uint64_t i = first; i < first + count; ++i)
        if (s.list[i] != nullptr) renFrameBlock_Fill(s.list[i]);
}

void CompletionJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    State& s = S();
    renGpuSlotTable::WaitForResults(!s.spinWait.load(std::memory_order_relaxed));
    JobGroup* kick[kRenFrameBlockDependents];
    SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
    // Taking the list and setting `completed` happen under one hold of the lock, so a group added
    // at the same time is either in this copy or sees `completed` and is kicked by its adder. The
    // kicks come after the release, which keeps the spin lock short.
    const int32_t n = s.dependentCount;
    std::copy_n(s.dependents, n, kick);
    s.dependentCount = 0;
    s.completed = true;
    SpinLock_Release(&s.lock);
    for (int32_t i = 0; i < n; ++i) kick[i]->Kick();
}

// The group lives in frame memory and is never freed here, so each frame needs new groups. Null
// when there is no frame memory or it is full; the callers go on without a group.
JobGroup* NewGroup(uint32_t capacity) {
    BumpRange* frame = JobGroup_FrameMemory();
    if (frame == nullptr) return nullptr;
    void* memory = BumpRange_AllocLow(frame, sizeof(JobGroup), alignof(JobGroup), "FrameBlockGroup");
    if (memory == nullptr) return nullptr;
    return JobGroup_Construct(memory, frame, 40, capacity, 1, false, nullptr);
}

} // namespace renframeblocks

// Copies the whole table without a lock, so it must not run while fill jobs or other readers use
// the hooks. Null restores the defaults.
void renFrameBlocks_SetHooks(const renFrameBlockHooks* hooks) {
    renframeblocks::S().hooks = hooks != nullptr ? *hooks : renFrameBlockHooks{};
}

const Mat44* renFrameBlock_InverseBinds(const anmSkeleton* skeleton, Mat44* root) {
    *root = Mat44_Identity();
    const renFrameBlockHooks& h = renframeblocks::S().hooks;
    return skeleton != nullptr && h.inverseBinds != nullptr ? h.inverseBinds(skeleton, root) : nullptr;
}

void renFrameBlocks_Init() {
    renframeblocks::State& s = renframeblocks::S();
    if (s.list != nullptr) return;
    constexpr uint32_t kListBytes = kRenFrameBlockCapacity * sizeof(renFrameBlock*);
    constexpr uint32_t kPendingBytes = kRenFrameBlockCapacity * sizeof(renframeblocks::Pending);
    // One allocation serves both arrays, with the pending entries right behind the list. If there
    // is no current heap or it refuses, the C library is used, and `listFromHeap` records which of
    // the two must free it. If both fail the list stays null, and block requests are then refused.
    void* memory = Mem_GetCurrentHeap() != nullptr ? Mem_Alloc(kListBytes + kPendingBytes, 16) : nullptr;
    s.listFromHeap = memory != nullptr;
    if (memory == nullptr) memory = std::aligned_alloc(16, kListBytes + kPendingBytes);
    if (memory == nullptr) return;
    std::memset(memory, 0, kListBytes + kPendingBytes);
    s.list = static_cast<renFrameBlock**>(memory);
    s.pending = reinterpret_cast<renframeblocks::Pending*>(static_cast<uint8_t*>(memory) + kListBytes);
}

void renFrameBlocks_Release() {
    renframeblocks::State& s = renframeblocks::S();
    if (s.list == nullptr) return;
    if (s.listFromHeap)
        Mem_Free(s.list);
    else
        std::free(s.list);
    s.list = nullptr;
    s.pending = nullptr;
}

uint32_t renFrameBlock_Measure(goGameObject* object, const renFrameBlockParams* params, uint32_t* alignment) {
    if (alignment != nullptr) *alignment = 16;
    return renframeblocks::Measure(renframeblocks::JointCount(object), params).size;
}

renFrameBlock* renFrameBlock_Create(goGameObject* object, const renFrameBlockParams* params) {
    renframeblocks::State& s = renframeblocks::S();
    if (object == nullptr || s.list == nullptr) return nullptr;
    const int32_t jointCount = renframeblocks::JointCount(object);
    const renframeblocks::Layout layout = renframeblocks::Measure(jointCount, params);
    // Totals may run past their limits; nothing past them is handed out.
    if (s.bytes.fetch_add(layout.size, std::memory_order_relaxed) >= kRenFrameBlockBudget) {
        s.refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // The index is reserved before the memory. If the allocation below fails, the entry stays null
    // and still counts, so readers of the list must expect gaps.
    const uint32_t index = s.count.fetch_add(1, std::memory_order_relaxed);
    if (index >= kRenFrameBlockCapacity) {
        s.refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // Any thread may ask, and a thread's block may still be an earlier frame's.
    FrameBlockAllocator::Sync();
    auto* base = static_cast<uint8_t*>(FrameBlockAllocator::Alloc(layout.size, 16));
    if (base == nullptr) {
        s.refused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    renFrameBlock* block = renframeblocks::Place(base, layout, object, params, jointCount);
    std::atomic_ref<renFrameBlock*>(s.list[index]).store(block, std::memory_order_release);
    return block;
}

float renObject_Fade(const goGameObject* object) {
    return object != nullptr ? renframeblocks::Fade(object) : 1.0f;
}

// The frame number decides whether the object's block is current. A second request in the same
// frame gets the first block, and its own parameters are not used.
renFrameBlock* renObject_GetFrameBlock(goGameObject* object, const renFrameBlockParams* params) {
    return static_cast<renFrameBlock*>(goGameObject_GetFrameBlock(object, renFrameBlocks_FrameNumber(),
                                                                  &renframeblocks::Builder,
                                                                  const_cast<renFrameBlockParams*>(params)));
}

renFrameBlock* renFrameBlock_PlaceIn(renLinearBuffer* buffer, goGameObject* object) {
    const int32_t jointCount = renframeblocks::JointCount(object);
    const renframeblocks::Layout layout = renframeblocks::Measure(jointCount, nullptr);
    // Aligns the address rather than the offset, since the buffer itself may start anywhere. With
    // data at 0x1008 and 20 bytes used, 0x101C rounds up to 0x1020, an offset of 24.
    const uint64_t start = (reinterpret_cast<uintptr_t>(buffer->data + buffer->used) + 15) & ~uintptr_t{15};
    const uint64_t offset = start - reinterpret_cast<uintptr_t>(buffer->data);
    if (offset + layout.size > buffer->size) return nullptr;
    buffer->used = static_cast<uint32_t>(offset + layout.size);
    // Such a block never enters the frame's list, so no fill job reaches it; the caller has to
    // fill it.
    return renframeblocks::Place(buffer->data + offset, layout, object, nullptr, jointCount);
}

bool renFrameBlock_JointUsable(const renFrameBlock* block, int32_t joint) {
    if (block == nullptr || block->filled == 0 || block->jointCount <= 0 || block->jointFlags == nullptr)
        return true;
    if (joint < 0 || joint >= block->jointCount) return false;
    constexpr uint8_t kDrawn = 0x43;
    // All three bits are needed: 0x43 and 0xC3 pass, 0x41 does not.
    return (block->jointFlags[joint] & kDrawn) == kDrawn;
}

void renFrameBlock_Fill(renFrameBlock* block) {
    renframeblocks::State& s = renframeblocks::S();
    const renFrameBlockHooks& h = s.hooks;
    goGameObject* object = block->object;
    anmSkeleton* skeleton = block->skeleton;
    const renFrameBlockParams* params = block->params;
    const int32_t joints = block->jointCount;
    if (skeleton != nullptr) {
        // The visibility table walk and deferred skeleton updates share the one lock.
        uint64_t visible[64] = {};
        bool row = false;
        // `visible` holds 64 words of 64 bits, so 4,096 joints at most. A larger skeleton skips
        // the row and keeps its copied flags.
        if (h.takeVisibilityRow != nullptr && joints <= 64 * 64) {
            SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
            row = h.takeVisibilityRow(skeleton, visible, joints);
            SpinLock_Release(&s.lock);
        }
        if (h.runDeferredUpdate != nullptr) {
            SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
            h.runDeferredUpdate(skeleton);
            SpinLock_Release(&s.lock);
        }
        // Runs after the deferred update and before the copies, so the joint matrices read below
        // come from the skeleton as those two steps left it.
        anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        block->published = h.published != nullptr ? h.published(skeleton) : nullptr;
        for (int32_t j = 0; j < joints; ++j) anmSkeleton_GetJointWorldMatrix(skeleton, j, &block->joints[j]);
        // The row's bits go over the copied flags: the skeleton may take the row a frame late.
        if (h.jointFlags != nullptr) h.jointFlags(skeleton, block->jointFlags, joints);
        if (row)
            for (int32_t j = 0; j < joints; ++j) {
                // Joint 70 is bit 6 of word 1. A clear bit turns flags 0x43 into 0x03, which hides
                // the joint; a set bit adds 0x40 and leaves the others alone.
                const bool on = (visible[j >> 6] >> (j & 63) & 1u) != 0;
                block->jointFlags[j] = on ? (block->jointFlags[j] | 0x40) : (block->jointFlags[j] & ~0x40);
            }
    }
    if (params != nullptr) *block->paramMatrix = params->matrix;
    block->drawn = (object->flags & 1u) != 0;
    block->visible = h.objectVisible != nullptr ? h.objectVisible(object) : 1;
    block->lodVisible = h.lodVisible != nullptr ? h.lodVisible(object) : 1;
    const bool modelParams = params != nullptr && params->kind == 12 && params->subtype == 2;
    float fade = renframeblocks::Fade(object);
    // Either flag bit is enough. The product runs up to the topmost parent: an object at 0.5 under
    // a parent at 0.5 gets 0.25.
    if (modelParams && (params->flags & 0x808) != 0)
        for (const goGameObject* p = object->Parent(); p != nullptr; p = p->Parent())
            fade *= renframeblocks::Fade(p);
    block->fade = renFloatToHalf(fade);
    block->values[0] = renFloatToHalf(renHalfToFloat(object->factors[1]));
    block->values[1] = 0;
    // The hook stands last because asking clears the skeleton's flag; the tests before it keep the
    // stamp from being used up where there are no model parameters to receive it.
    if (modelParams && skeleton != nullptr && h.takeParameterStamp != nullptr &&
        h.takeParameterStamp(skeleton)) {
        // The parameters belong to the model client; only this step writes these two fields.
        auto* writable = const_cast<renFrameBlockParams*>(params);
        writable->counter = 0;
        writable->stampedFrame = static_cast<uint32_t>(renFrameBlocks_FrameNumber());
    }
    // partCount is above 0 only for blocks placed with links, so `params` and `partLinks` are not
    // null inside the loop. Each link is first reset to none, which stays for a zero identifier, a
    // null hook or a child not found.
    for (int32_t i = 0; i < block->partCount; ++i) {
        block->partLinks[i] = renPartLink{-1, 0, nullptr};
        const Guid& id = params->partChildIds != nullptr ? params->partChildIds[i] : Guid{};
        if (id == Guid{} || h.findChild == nullptr) continue;
        int64_t slot;
        const void* record;
        if (h.findChild(object, id, &slot, &record)) block->partLinks[i] = renPartLink{slot, 0, record};
    }
    // Set last, because renFrameBlock_JointUsable ignores the joint flags while this is 0.
    block->filled = 1;
}

void renFrameBlocks_BeginFrame() {
    renframeblocks::State& s = renframeblocks::S();
    // Counted before anything else, so that another producer's kick does not take itself for the
    // last one while this producer sets up.
    s.producers.fetch_add(1, std::memory_order_acq_rel);
    s.begun.store(true, std::memory_order_release);
    SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
    if (s.fill == nullptr) {
        s.fill = renframeblocks::NewGroup(kRenFrameBlockFillJobs);
        s.completion = renframeblocks::NewGroup(1);
        if (s.fill != nullptr && s.completion != nullptr) {
            uint64_t entry = 0;
            JobEntry_Make(&entry, &renframeblocks::CompletionJob, 0);
            s.completion->AppendJobs(&entry, 0, 0, 1, nullptr, 0);
            // The completion follows the fill.
            JobGroup_SetCompletion(s.fill, &KickGroupIfNotKicked, s.completion);
        }
    }
    SpinLock_Release(&s.lock);
}

// The atomic index gives each caller its own entry, so no lock is needed. The call must come
// between the producer's begin and its kick, as the last kick reads the entries and empties the
// list.
bool renFrameBlocks_AddPending(goGameObject* object, const renFrameBlockParams* params) {
    renframeblocks::State& s = renframeblocks::S();
    if (s.pending == nullptr) return false;
    const uint32_t index = s.pendingCount.fetch_add(1, std::memory_order_relaxed);
    if (index >= kRenFrameBlockCapacity) return false;
    s.pending[index] = {object, params};
    return true;
}

void renFrameBlocks_Kick() {
    renframeblocks::State& s = renframeblocks::S();
    // With two producers the first kick reads 2 and returns, the second reads 1 and goes on. The
    // acquire-release order makes the earlier producers' blocks and pending entries visible to the
    // last one.
    if (s.producers.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const uint32_t pending = std::min(s.pendingCount.load(std::memory_order_acquire), kRenFrameBlockCapacity);
    // Must come before the block count is read below, as it adds blocks to the list. An object
    // pending twice still gets one block.
    for (uint32_t i = 0; i < pending; ++i) renObject_GetFrameBlock(s.pending[i].object, s.pending[i].params);
    s.pendingCount.store(0, std::memory_order_relaxed);
    SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
    tb::Scheduler::JobGroup* fill = s.fill;
    const uint32_t count = std::min(s.count.load(std::memory_order_acquire), kRenFrameBlockCapacity);
    s.filledCount = count;
    if (fill != nullptr && count != 0) {
        // Rounds up so that the jobs never exceed the group's capacity of 10: 25 blocks give 3 a
        // job, thus 9 jobs, the last with a single block.
        const uint32_t per = (count + kRenFrameBlockFillJobs - 1) / kRenFrameBlockFillJobs;
        uint64_t entry = 0;
        JobEntry_Make(&entry, &renframeblocks::FillJob, 0);
        for (uint32_t first = 0; first < count; first += per)
            fill->AppendJobs(&entry, first, std::min(per, count - first), 1, nullptr, 0);
    }
    SpinLock_Release(&s.lock);
    // A frame without blocks still starts the fill, and so the completion.
    if (fill != nullptr) fill->Kick();
    // Raised after the kick, so a waiting thread does not wait on a group that has not been
    // started.
    s.fillKicked.store(true, std::memory_order_release);
}

void renFrameBlocks_AddDependent(tb::Scheduler::JobGroup* group) {
    renframeblocks::State& s = renframeblocks::S();
    if (group == nullptr) return;
    bool now = false;
    SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
    // Once `completed` is set the completion job has already taken its list and will not look
    // again, so a late group has to be started here.
    if (s.completed || s.dependentCount >= static_cast<int32_t>(kRenFrameBlockDependents))
        now = true;
    else
        s.dependents[s.dependentCount++] = group;
    SpinLock_Release(&s.lock);
    if (now) group->Kick();
}

void renFrameBlocks_Wait() {
    renframeblocks::State& s = renframeblocks::S();
    if (!s.begun.load(std::memory_order_acquire)) return; // no producer this frame: nothing to wait for
    Backoff backoff;
    while (!s.fillKicked.load(std::memory_order_acquire)) backoff.Step();
    if (s.fill != nullptr) s.fill->Wait(true);
    if (s.completion != nullptr) s.completion->Wait(true);
}

// Call it once the fill and completion are done: running jobs still read the list and the counts
// cleared here.
void renFrameBlocks_Reset() {
    renframeblocks::State& s = renframeblocks::S();
    SpinLock_Acquire(&s.lock, LockRank::kRenFrameBlocks);
    s.fill = s.completion = nullptr;
    s.completed = false;
    s.dependentCount = 0;
    s.filledCount = 0;
    SpinLock_Release(&s.lock);
    // Read before the count is cleared; only the entries used this frame are nulled, not all
    // 40,960.
    const uint32_t used = std::min(s.count.load(), kRenFrameBlockCapacity);
    if (s.list != nullptr) std::fill_n(s.list, used, nullptr);
    s.count = 0;
    s.bytes = 0;
    s.refused = 0;
    s.pendingCount = 0;
    s.producers = 0;
    s.fillKicked = false;
    s.begun = false;
    s.frame.fetch_add(1, std::memory_order_acq_rel);
}

void renFrameBlocks_SetSpinWait(bool spin) {
    renframeblocks::S().spinWait.store(spin, std::memory_order_relaxed);
}

uint32_t renFrameBlocks_Count() {
    return std::min(renframeblocks::S().count.load(std::memory_order_acquire), kRenFrameBlockCapacity);
}
// Null for an index past the count, and also for a counted entry whose memory could not be had.
renFrameBlock* renFrameBlocks_At(uint32_t index) {
    renframeblocks::State& s = renframeblocks::S();
    return s.list != nullptr && index < renFrameBlocks_Count() ? s.list[index] : nullptr;
}
// Clamped because refused requests add to the total too.
uint32_t renFrameBlocks_Bytes() {
    return std::min(renframeblocks::S().bytes.load(std::memory_order_acquire), kRenFrameBlockBudget);
}
// Covers requests refused for budget, list space or memory; a full pending list is reported only
// by the return value of renFrameBlocks_AddPending.
uint32_t renFrameBlocks_Refused() {
    return renframeblocks::S().refused.load(std::memory_order_relaxed);
}
uint64_t renFrameBlocks_FrameNumber() {
    return renframeblocks::S().frame.load(std::memory_order_acquire);
}
