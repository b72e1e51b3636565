// The move system's queries: scans of the snapshot (at most eight records) and of the move set.
#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_detail.h"
#include "gameplay/movement/ms_move_instance.h"

namespace ms {
namespace {

using detail::Clamp01;
using detail::MoveSet;

// 0 stands for no primary move, for one without data and for one with no flags set. Callers that
// test for a missing flag must therefore ask HasPrimaryMove separately.
uint32_t PrimaryMoveFlags(const MoveSystem* system) {
    const ActiveMoveInfo* primary = system->GetPrimarySnapshot();
    return primary != nullptr && primary->move != nullptr ? primary->move->Flags : 0;
}

// The snapshot is as old as the last gather, and with no moves the answer is false. Callers that
// negate the result thus get true for an empty list.
template <class F> bool AnySnapshot(const MoveSystem* system, F test) {
    for (int32_t i = 0; i < system->activeList.count; ++i)
        if (test(*system->activeList.items[i])) return true;
    return false;
}

// GetContext treats both of these values as "no context given", in its argument and in a move's
// override slot.
constexpr uint64_t kContextUnset = ~uint64_t(0);
constexpr uint64_t kContextUnsetOther = ~uint64_t(0) - 1;

} // namespace

const dc::tMove* MoveSystem::GetActiveMoveData() const {
    const ActiveMoveInfo* primary = GetPrimarySnapshot();
    return primary != nullptr ? primary->move : nullptr;
}

const dc::tBranch* MoveSystem::GetPrimaryStartBranch() const {
    const ActiveMoveInfo* primary = GetPrimarySnapshot();
    return primary != nullptr ? primary->startBranch : nullptr;
}

// The first value is a time on the clip; the other three are fractions clamped to 0..1. Without a
// primary move, out is not written.
bool MoveSystem::GetActiveMovePlayback(float out[4]) const {
    const ActiveMoveInfo* primary = GetPrimarySnapshot();
    if (primary == nullptr) return false;
    out[0] = primary->time;
    out[1] = primary->progress;
    out[2] = primary->previousProgress;
    out[3] = primary->nextProgress;
    return true;
}

bool MoveSystem::HasNonPrimaryMove() const {
    return AnySnapshot(this, [](const ActiveMoveInfo& s) { return (s.flags & kSnapshotPrimary) == 0; });
}

bool MoveSystem::IsActiveMoveFinished() const {
    const ActiveMoveInfo* primary = GetPrimarySnapshot();
    // No primary move counts as finished. The threshold is just under 1, so 0.995 is finished and
    // 0.99 is not, and a move without a duration is finished from its first gather.
    return primary == nullptr || primary->progress > 0.99f;
}

bool MoveSystem::ActiveMoveHasFlag1() const {
    return (PrimaryMoveFlags(this) & kFNavigationMove) != 0;
}

bool MoveSystem::IsInCombatMove() const {
    // The HasPrimaryMove test is needed because the flags of a missing primary read as 0, which
    // would otherwise pass for combat.
    return HasPrimaryMove() && (PrimaryMoveFlags(this) & (kFNavigationMove | kFNotCombat)) == 0;
}

bool MoveSystem::IsCheckpointMove() const {
    return (PrimaryMoveFlags(this) & kFCheckpointMove) != 0;
}

bool MoveSystem::PrimaryHoldsUntilComplete() const {
    // With no primary move this is true, as is PrimaryAllowsOffscreen, while
    // PrimaryMayCancelOffscreen is false because there is nothing to cancel.
    return !HasPrimaryMove() || (PrimaryMoveFlags(this) & kFHoldUntilComplete) != 0;
}

bool MoveSystem::PrimaryAllowsOffscreen() const {
    return !HasPrimaryMove() || (PrimaryMoveFlags(this) & kFNoOffscreenMoves) == 0;
}

bool MoveSystem::PrimaryMayCancelOffscreen() const {
    return HasPrimaryMove() && (PrimaryMoveFlags(this) & kFNoOffscreenCancel) == 0;
}

bool MoveSystem::PrimaryStartedInAir() const {
    // The flag belongs to the branch that started the move, not to the move's own data, so the
    // same move can give different answers depending on how it was reached.
    const dc::tBranch* branch = GetPrimaryStartBranch();
    return branch != nullptr && (branch->Flags & kFAvailableInAir) != 0;
}

bool MoveSystem::PrimaryStartedBySynchTarget() const {
    const dc::tBranch* branch = GetPrimaryStartBranch();
    return branch != nullptr && (branch->Flags & kFSynchTarget) != 0;
}

bool MoveSystem::AnyNavigationMove() const {
    // This reads the one navigation flag in the move's data. AllNavigationMoves uses the wider
    // snapshot bit, which root-branch and non-combat moves get too.
    return AnySnapshot(this, [](const ActiveMoveInfo& s) {
        return s.move != nullptr && (s.move->Flags & kFNavigationMove) != 0;
    });
}

bool MoveSystem::AllNavigationMoves() const {
    // True when no move runs, since no snapshot then lacks the bit.
    return !AnySnapshot(this, [](const ActiveMoveInfo& s) { return (s.flags & kSnapshotNavigation) == 0; });
}

bool MoveSystem::AllNavigationOrUseWorld() const {
    return AllNavigationMoves() || (PrimaryMoveFlags(this) & kFAllowUseWorld) != 0;
}

bool MoveSystem::IsIdleOrNavigating() const {
    const ActiveMoveInfo* primary = GetPrimarySnapshot();
    return primary == nullptr || (primary->flags & kSnapshotNavigation) != 0;
}

bool MoveSystem::NavigateJoystickOpen() const {
    const ActiveMoveInfo* primary = GetPrimarySnapshot();
    // Without a primary move, or with one marked as navigation, the stick is free. Otherwise the
    // answer is the branch window worked out at the last gather.
    if (primary == nullptr || (primary->flags & kSnapshotNavigation) != 0) return true;
    return (primary->flags & kSnapshotJoystickOpen) != 0;
}

bool MoveSystem::AnyMoveOutsideNavigation() const {
    // One move with both bits clear is enough. Move flags of 0x1000 do not count towards it, flags
    // of 0x2 do.
    return AnySnapshot(this, [](const ActiveMoveInfo& s) { return (s.moveFlags & (0x1u | 0x1000u)) == 0; });
}

bool MoveSystem::IsPlayingMove(uint64_t moveName) const {
    // A snapshot without move data has the name 0, so asking for 0 finds such a move, whereas
    // FindInstanceByMoveName skips it.
    return AnySnapshot(this, [moveName](const ActiveMoveInfo& s) { return s.moveName == moveName; });
}

const ActiveMoveInfo* MoveSystem::FindSnapshotByRequestId(uint32_t id) const {
    for (int32_t i = 0; i < activeList.count; ++i)
        if (activeList.items[i]->requestId == id) return activeList.items[i];
    return nullptr;
}

MoveInstance* MoveSystem::FindInstanceByRequestId(uint32_t id) const {
    // This walks the running list and not the snapshot, so it is right between gathers too.
    // PlayOne depends on that to learn whether its current move outlived the stops.
    const PooledListNode* head = &moveInstances.head;
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if (m->serial == id) return m;
    }
    return nullptr;
}

MoveInstance* MoveSystem::FindInstanceByMoveName(uint64_t moveName) const {
    const PooledListNode* head = &moveInstances.head;
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if (m->move != nullptr && m->move->MoveName == moveName) return m;
    }
    return nullptr;
}

uint32_t MoveSystem::GetMoveFlags(uint32_t mask) const {
    // The stance's flags are the starting value, so bits can be reported even when no move runs.
    uint32_t flags = activeList.stanceFlags;
    for (int32_t i = 0; i < activeList.count; ++i) flags |= activeList.items[i]->moveFlags;
    return mask & flags;
}

uint32_t MoveSystem::AndMoveDataFlags() const {
    // All ones is the neutral start for AND: with no moves the result is 0xFFFFFFFF, not 0. Flags
    // of 6 and 3 give 2, and a single move without data brings the result to 0.
    uint32_t flags = 0xFFFFFFFFu;
    for (int32_t i = 0; i < activeList.count; ++i)
        flags &= activeList.items[i]->move != nullptr ? activeList.items[i]->move->Flags : 0;
    return flags;
}

uint32_t MoveSystem::OrMoveDataFlags() const {
    uint32_t flags = 0;
    for (int32_t i = 0; i < activeList.count; ++i)
        flags |= activeList.items[i]->move != nullptr ? activeList.items[i]->move->Flags : 0;
    return flags;
}

uint32_t MoveSystem::OrTargetFlags() const {
    uint32_t flags = 0;
    for (int32_t i = 0; i < activeList.count; ++i) flags |= activeList.items[i]->targetFlags;
    return flags;
}

bool MoveSystem::AnyTargetFlags(uint32_t mask) const {
    // One move must carry the whole mask. For mask 3, two moves with flags 1 and 2 do not match,
    // although OrTargetFlags would return 3.
    return AnySnapshot(this, [mask](const ActiveMoveInfo& s) { return (s.targetFlags & mask) == mask; });
}

uint32_t MoveSystem::OrStatusBits(uint32_t mask) const {
    uint32_t bits = 0;
    for (int32_t i = 0; i < activeList.count; ++i) bits |= activeList.items[i]->statusWords[0];
    return mask & bits;
}

void MoveSystem::ClearTargetFlagBit1() {
    PooledListNode* head = &moveInstances.head;
    // The bit is cleared in the instances and in the snapshot alike. Clearing just the snapshot
    // would let the next gather bring it back, and clearing just the instances would leave queries
    // with the old value until then.
    for (PooledListNode* node = head->next; node != head; node = node->next)
        static_cast<MoveInstance*>(node->value)->targetFlags &= ~2u;
    for (int32_t i = 0; i < activeList.count; ++i) activeList.items[i]->targetFlags &= ~2u;
}

uint64_t MoveSystem::GetObjectOverride(int32_t which) const {
    // There are four slots, 0 to 3, and others read as 0. The first non-zero value in list order
    // wins; slot 3 is the one GetContext uses.
    if (which < 0 || which > 3) return 0;
    for (int32_t i = 0; i < activeList.count; ++i)
        if (activeList.items[i]->overrides[which] != 0) return activeList.items[i]->overrides[which];
    return 0;
}

int32_t MoveSystem::GetStanceId() const {
    // A negative id means that the move sets no stance, so the first move with 0 or more decides.
    for (int32_t i = 0; i < activeList.count; ++i)
        if (activeList.items[i]->stanceId >= 0) return activeList.items[i]->stanceId;
    return -1;
}

bool MoveSystem::HasActiveCollision() const {
    for (int32_t i = 0; i < activeList.count; ++i) {
        const ActiveMoveInfo* info = activeList.items[i];
        if (info == nullptr || info->move == nullptr) continue;
        const uint32_t count = info->move->CollisionList.Count();
        dc::tCollision* const* windows = info->move->CollisionList.Data();
        // Both ends of the window are inclusive: with On 0.2 and Off 0.4, a progress of exactly
        // 0.4 still counts. The progress is the one from the last gather.
        for (uint32_t w = 0; windows != nullptr && w < count; ++w)
            if (windows[w] != nullptr && Half(windows[w]->On) <= info->progress &&
                info->progress <= Half(windows[w]->Off))
                return true;
    }
    return false;
}

uint32_t MoveSystem::GetTags() const {
    const dc::tCombat* set = MoveSet(this);
    // The override flips bits rather than replacing them: tags 6 with an override of 2 give 4.
    // Without a move set the override itself is returned.
    return (set != nullptr ? set->Tags : 0u) ^ tagsOverride;
}

uint64_t MoveSystem::GetContext(uint64_t override) const {
    // The caller's value goes first, then the first running move that has one, then the move set.
    // A 0 from the caller is returned as it is, while a 0 from a move means it has none.
    if (override != kContextUnset && override != kContextUnsetOther) return override;
    for (int32_t i = 0; i < activeList.count; ++i) {
        const uint64_t context = activeList.items[i]->overrides[3];
        if (context != 0 && context != kContextUnset && context != kContextUnsetOther) return context;
    }
    const dc::tCombat* set = MoveSet(this);
    return set != nullptr ? set->Context : 0;
}

uint32_t MoveSystem::FilterHitParts(uint32_t parts) const {
    // The filter gives all or nothing, and a mask blocks when its bits all lie within parts. For
    // parts 3, a mask of 2 returns 0, but a mask of 6 lets the parts through.
    if (partMask != 0 && (partMask & parts) == partMask) return 0;
    const PooledListNode* head = &moveInstances.head;
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        // A move's mask lasts the frame its action set it in; -1 means none was set.
        const int32_t mask = static_cast<const MoveInstance*>(node->value)->actionState.partMask;
        const uint32_t word = uint32_t(mask);
        // A zero mask is left out because it would lie within any parts and block every hit.
        if (mask != -1 && word != 0 && (word & parts) == word) return 0;
    }
    return parts;
}

uint32_t MoveSystem::GetCollisionSphereFlags(uint64_t id, bool mirrored) const {
    // 3 is the answer when the set has no sphere with this id.
    uint32_t flags = 3;
    if (const dc::tCombat* set = MoveSet(this)) {
        const uint32_t count = set->CollisionSphereList.Count();
        dc::tCollisionSphere* const* spheres = set->CollisionSphereList.Data();
        for (uint32_t i = 0; i < count && spheres != nullptr; ++i) {
            // The sphere's signed ID is widened with its sign before the comparison, so an ID of
            // -1 matches an id with all 64 bits set.
            if (spheres[i] != nullptr && uint64_t(int64_t(spheres[i]->ID)) == id) {
                flags = spheres[i]->PartFlags;
                break;
            }
        }
    }
    // Mirroring exchanges bits 4 and 8 and keeps the rest: 0x5 becomes 0x9, and 0xC stays 0xC. It
    // comes before the part filter, which thus sees the mirrored parts.
    if (mirrored && (flags & 4u) != 0) flags = (flags & ~0xCu) | ((flags & 4u) << 1) | ((flags & 8u) >> 1);
    return FilterHitParts(flags);
}

namespace {

// The entry's offsets in its joint's frame; the owner's transform stands for a joint it lacks.
void JointPoint(const goSoldier* owner, uint64_t joint, const dc::tVector3& offset, float out[3]) {
    goGameObject* object = owner != nullptr ? owner->gameObject : nullptr;
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    const int32_t index = skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, joint) : -1;
    // The frame falls back in steps: the joint, then the object's transform, then the identity, in
    // which case the offset is returned unchanged. The w of 1 makes the frame's translation count.
    Mat44 frame = Mat44_Identity();
    if (index >= 0)
        anmSkeleton_GetJointWorldMatrix(skeleton, index, &frame);
    else if (object != nullptr)
        object->transform.GetWorldMatrix(&frame);
    const Vec4 at = Mat44_Transform(Vec4_Set(Half(offset.X), Half(offset.Y), Half(offset.Z), 1.0f), frame);
    out[0] = Vec4_GetX(at);
    out[1] = Vec4_GetY(at);
    out[2] = Vec4_GetZ(at);
}

} // namespace

bool MoveSystem::FindCollisionPoint(int32_t id, float out[3]) const {
    // Damage overrides in the open windows of running moves are searched before the move set's
    // sphere list, so a move can shift the point for its duration. If neither has the id, out is
    // not written.
    for (int32_t i = 0; i < activeList.count; ++i) {
        const ActiveMoveInfo* info = activeList.items[i];
        if (info == nullptr || info->move == nullptr) continue;
        const uint32_t count = info->move->CollisionList.Count();
        dc::tCollision* const* windows = info->move->CollisionList.Data();
        for (uint32_t w = 0; windows != nullptr && w < count; ++w) {
            const dc::tCollision* window = windows[w];
            if (window == nullptr ||
                !(Half(window->On) <= info->progress && info->progress <= Half(window->Off)))
                continue;
            const uint32_t overrides = window->SphereOverrides.Count();
            dc::tSphereDamageOverride* const* spheres = window->SphereOverrides.Data();
            for (uint32_t s = 0; spheres != nullptr && s < overrides; ++s)
                if (spheres[s] != nullptr && spheres[s]->CollisionId == id) {
                    JointPoint(owner, spheres[s]->TrackJointName, spheres[s]->TrackJointDirection, out);
                    return true;
                }
        }
    }
    if (const dc::tCombat* set = MoveSet(this)) {
        const uint32_t count = set->CollisionSphereList.Count();
        dc::tCollisionSphere* const* spheres = set->CollisionSphereList.Data();
        for (uint32_t i = 0; i < count && spheres != nullptr; ++i)
            if (spheres[i] != nullptr && spheres[i]->ID == id) {
                JointPoint(owner, spheres[i]->HitTrackJoint, spheres[i]->HitDirection, out);
                return true;
            }
    }
    return false;
}

bool MoveSystem::CanSelectMove(uint32_t a, uint32_t b, uint32_t c, uint32_t blockBits) const {
    const PooledListNode* head = &moveInstances.head;
    // The running instances are asked directly, so a status set since the last gather already
    // blocks. The controller is consulted last, once no move and no frozen status forbids the
    // choice.
    for (const PooledListNode* node = head->next; node != head; node = node->next)
        if ((static_cast<const MoveInstance*>(node->value)->statusWord & blockBits) != 0) return false;
    if (goSoldier_StatusFrozen(owner)) return false;
    return goCreatureController_SelectsMove(owner, a, b, c);
}

float MoveSystem::GetDamageScale(bool skip) const {
    if (skip) return 0.0f;
    goCreatureController* brain = owner != nullptr ? owner->GetController() : nullptr;
    // An owner without a controller deals unscaled damage, a factor of 1; skip gives 0 without
    // looking at the owner.
    return brain != nullptr ? brain->GetDamageDealtScale(false) : 1.0f;
}

const dc::tMove* MoveSystem::FindMoveByName(uint64_t moveName) const {
    // The search covers the creature's whole move list, running or not, and the first entry with
    // the name wins. moveData is untyped, so it must point to a tCreature record.
    const auto* data = static_cast<const dc::tCreature*>(moveData);
    if (data == nullptr) return nullptr;
    const uint32_t count = data->MoveList.Count();
    dc::tMove* const* moves = data->MoveList.Data();
    for (uint32_t i = 0; i < count && moves != nullptr; ++i)
        if (moves[i] != nullptr && moves[i]->MoveName == moveName) return moves[i];
    return nullptr;
}

void MoveSystem::ScaleMoveSpeeds(float factor) {
    PooledListNode* head = &moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if (m->move != nullptr)
            tAnimSystem_SetAnimationRate(owner, m->move->AnimName, Half(m->move->PlaybackSpeed) * factor);
    }
}

void MoveSystem::RefreshMoveClips() {
    PooledListNode* head = &moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if (m->move != nullptr)
            tAnimSystem_RefreshAnimation(owner, m->move->AnimName, Half(m->move->PlaybackSpeed), m->progress,
                                         m->move->EasingCurve);
    }
}

bool goSoldier_MoveDrivesTranslation(const goSoldier* creature) {
    const MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    // The primary instance is read directly, so the answer does not wait for a gather. A link
    // missing on the way from system to clip channel ends in false.
    const MoveInstance* current = system != nullptr ? system->primaryMove : nullptr;
    if (current == nullptr || current->move == nullptr) return false;
    const anmClient* client = anmClient_OfObject(creature->gameObject);
    const anmAnimSet* set = client != nullptr ? client->set : nullptr;
    if (set == nullptr) return false;
    const uint32_t flat = set->FindAnimIndex(current->move->AnimName);
    if (flat == kAnmNone) return false;
    const auto* delta =
        static_cast<const float*>(anmPlayer_FindNodeData(set, set->GetAnimation(flat), "DeltaTranslation"));
    if (delta == nullptr) return false;
    // Below this a clip's channel is noise left by its export, not motion.
    constexpr float kStill = 1e-4f;
    for (int32_t axis = 0; axis < 3; ++axis)
        if (delta[axis] > kStill || delta[axis] < -kStill) return true;
    return false;
}

} // namespace ms
