/*
 * Sets up and tears down the move system's pointer lists and returns running moves and shared
 * records to their pools. Teardown follows a fixed order: held references and lists go first, then
 * the destructor runs, then the block is freed. The remaining functions keep no state of their
 * own: they look up packaged records, compare frame stamps, step a looping timer and sample a
 * clip's value table.
 */
#include "gameobjects/creatures/moves/ms_move_system.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/support_seams.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ms {

void DebugMarker_Fill(DebugMarker* marker) {
    marker->words[0] = kDebugMarkerPattern;
    marker->words[1] = kDebugMarkerPattern;
}

void SharedMoveRecord_Release(SharedMoveRecord* record) {
    if (record == nullptr) return;
    // A record without a pool is still counted down but never freed here.
    if (--record->refCount == 0 && record->pool != nullptr) Mem_PoolFree(record->pool, record);
}

QueuedMoveRequest::QueuedMoveRequest() {
    // A branch record may be shorter than this area, so bytes that no copy overwrites hold the
    // fill value.
    std::memset(branch, kReleasedMoveFill, sizeof branch);
}

MoveSystem::MoveSystem(goSoldier* creature) : owner(creature), stunMeter(this) {
    target.owner = this;
    PtrList_Init(&pendingEvents);
    PtrList_Init(&moveInstances);
    PtrList_Init(&activeScriptNodes);
}

MoveSystem::~MoveSystem() {
    PtrList_Clear(&pendingEvents);
    PtrList_Clear(&moveInstances);
    PtrList_Clear(&activeScriptNodes);
}

void MoveSystem_ClearScriptNodes(MoveSystem* system) {
    if (system != nullptr) PtrList_Clear(&system->activeScriptNodes);
}

int32_t IndexOfPointer(const PointerList* list, const void* p) {
    if (list == nullptr) return -1;
    // A negative count reads as 0 and one of 20 as 12, so the scan stays inside entries.
    const int32_t count = list->count < 0                        ? 0
                          : list->count > PointerList::kCapacity ? PointerList::kCapacity
                                                                 : list->count;
    for (int32_t i = 0; i < count; ++i)
        if (list->entries[i] == p) return i;
    return -1;
}

MoveSystemMutable::~MoveSystemMutable() {
    // Runs before the base destructor, so the three lists still exist during this clean-up.
    msMoveSystemMutable_CleanUpBody(this);
}

void MoveSystem_Destroy(MoveSystem* system, uint32_t flags) {
    if (system == nullptr) return;
    // The in-place bit wins when both bits are set: the destructor runs and the memory stays with
    // the caller.
    if ((flags & kGoDestroyFree) != 0 && (flags & kGoDestroyInPlace) == 0)
        delete system; // the class's own delete: the engine heap, or the mutable's pool
    else
        system->~MoveSystem();
}

namespace move {

tMove::tMove() {
    PtrList_Init(&events);
    PtrList_Init(&children);
}

void tMove_Release(tMove* move) {
    if (move == nullptr) return;
    PtrList_Clear(&move->events);
    PtrList_Clear(&move->children);
    std::memset(move->request, kReleasedMoveFill, sizeof move->request);
    SharedMoveRecord_Release(move->shared);
    move->shared = nullptr;
    if (move->player != nullptr) {
        // The count can only be returned while node access is available; the pointer is dropped
        // either way.
        if (const goAnimNodeAccess* access = goAnimNodeAccess_Get()) access->release(move->player);
        move->player = nullptr;
    }
    // Saved now because the member must not be read once the destructor has run, and the fallback
    // free below needs it.
    wadContext* context = move->context;
    move->~tMove();
    MemPool* pool = ClassPool_FindPool(tMove::s_kind, Mem_FindHeap(move));
    // The pool found through the block's heap is used only if it owns the block; otherwise the
    // saved context selects where it goes.
    if (pool != nullptr && Mem_PoolOwns(pool, move))
        ClassPool_Free(tMove::s_kind, move);
    else
        ClassPool_FreeIn(tMove::s_kind, move, context);
}

} // namespace move

const dc::tMove* FindMove(uint64_t nameHash, wadContext* package) {
    return static_cast<const dc::tMove*>(Wad_FindAsset(nameHash, package, kAssetKindMove));
}

const dc::tBranch* FindBranch(uint64_t nameHash, wadContext* package) {
    return static_cast<const dc::tBranch*>(Wad_FindAsset(nameHash, package, kAssetKindBranch));
}

const dc::tBranch* FindBranchByName(const char* name, wadContext* package) {
    return static_cast<const dc::tBranch*>(Wad_FindAssetByName(name, package, kAssetKindBranch));
}

bool IsStampedThisFrame(uint32_t stamp) {
    return stamp == FrameRegion_FrameNumber();
}

bool IsStampedLastFrame(uint32_t stamp) {
    // Adding to the stamp rather than subtracting from the frame lets the unsigned sum wrap:
    // 0xFFFFFFFF + 1 is 0.
    return stamp + 1 == FrameRegion_FrameNumber();
}

void LoopTimer_Step(LoopTimer* timer, float a, float b, float delta) {
    timer->ratio = b == 0.0f ? 1.0f : std::min(std::max(a / b, 0.0f), 1.0f);
    timer->time += delta;
    // A timer that does not loop runs on past its period. The negated comparison also returns here
    // when the time is NaN.
    if (timer->looping == 0 || !(timer->time >= timer->period)) return;
    if (!(timer->period > 0.0f)) {
        timer->time = 0.0f;
        return;
    }
    // Removes whole periods at once, so a long step needs no loop: time 2.5 with period 1 loses 2
    // and becomes 0.5.
    timer->time -= std::floor(timer->time / timer->period) * timer->period;
    // Rounding can leave the time at the period itself.
    if (!(timer->time >= 0.0f && timer->time < timer->period)) timer->time = 0.0f;
}

} // namespace ms

float ProcAnimClip_InverseLength(const ProcAnimClip* clip) {
    return clip != nullptr && clip->length > 0.0f ? 1.0f / clip->length : 0.0f;
}

float ProcAnimClip_Sample(const ProcAnimClip* clip, float time) {
    if (clip == nullptr || clip->samples == nullptr || clip->sampleCount <= 0) return 0.0f;
    const int32_t last = clip->sampleCount - 1;
    // A period that is not positive gives position 0, hence the first sample.
    const float position = clip->samplePeriod > 0.0f ? time / clip->samplePeriod : 0.0f;
    if (!(position > 0.0f)) return clip->samples[0];
    // Past this test position is below last, so index + 1 is a valid entry. It also catches a
    // table of one sample.
    if (position >= float(last)) return clip->samples[last];
    const auto index = static_cast<int32_t>(position);
    // With a period of 0.5 and time 0.75, position is 1.5: index 1, blend 0.5, halfway between
    // samples 1 and 2.
    const float blend = position - float(index);
    return clip->samples[index] + (clip->samples[index + 1] - clip->samples[index]) * blend;
}
