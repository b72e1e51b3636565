// The move system's per-frame step, its reset, the target and aim, hit immunity and attack
// sources.
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/move_set_tables.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_detail.h"
#include "gameplay/movement/ms_move_instance.h"
#include "gameplay/movement/sync_move.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace ms {
namespace {

using detail::Clamp01;
using detail::MoveSet;

// 60 × ln 0.9: 10 % of the remaining difference per 1/60 s.
constexpr float kAimDampingRate = -6.3216324f;
constexpr float kFaceTurnSpeed = 1.1111112f;
constexpr float kPi = 3.14159265f;

constexpr int32_t kAimPathPoints = 16;

// 1 - e^(rate dt), kept for the last step: a frame's creatures share one step.
float DampingStep(float dt) {
    // The cached pair starts at dt 0 and factor 0, which already agree because 1 - e^0 is 0. At dt
    // 1/60 the factor is 0.1 and at dt 1/30 it is 0.19, so two short steps close the same share of
    // a gap as one long step.
    static float lastStep = 0.0f, lastK = 0.0f;
    if (dt != lastStep) {
        lastStep = dt;
        lastK = 1.0f - std::exp(kAimDampingRate * dt);
    }
    return lastK;
}

float Distance3(Vec4 a, Vec4 b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(x * x + y * y + z * z);
}
float DistanceSquared3(Vec4 a, Vec4 b) {
    const float d = Distance3(a, b);
    return d * d;
}

// The horizontal unit direction toward the target point: along the first leg of a navigation
// path when the owner's AI walks one to it, else straight; the owner's forward axis when the
// target stands on it.
void FindAimVector(MoveSystem* system, Vec4 point, float out[3]) {
    // The flags of the primary move choose between path and straight aim. With no primary move
    // they count as 0, so an owner with an AI tries the path first.
    goSoldier* owner = system->owner;
    Mat44 mine;
    owner->gameObject->transform.GetWorldMatrix(&mine);
    const Vec4 from = mine.r[3];
    float d[3] = {Vec4_GetX(point) - Vec4_GetX(from), Vec4_GetY(point) - Vec4_GetY(from),
                  Vec4_GetZ(point) - Vec4_GetZ(from)};
    const MoveInstance* primary = system->primaryMove;
    const uint32_t primaryFlags = primary != nullptr && primary->move != nullptr ? primary->move->Flags : 0;
    const bool hasAI = owner->brain != nullptr && owner->brain->AsAI() != nullptr;
    if ((primaryFlags & kFEnableDirectAim) == 0 && hasAI) {
        Vec4 points[kAimPathPoints];
        int32_t polygons[kAimPathPoints];
        int32_t count = wypNav_FindPath(owner, from, point, points, polygons, kAimPathPoints);
        // The arrays hold kAimPathPoints entries, so the loops below must not run past that even
        // if the returned count is larger.
        if (count > kAimPathPoints) count = kAimPathPoints;
        if (count > 1) {
            float length = 0.0f;
            for (int32_t i = 1; i < count; ++i) length += Distance3(points[i - 1], points[i]);
            // The corner is the first point whose polygon differs from the next point's. For
            // polygons 7, 7, 9 it is index 1; it stays -1 when the whole path lies in one polygon.
            int32_t corner = -1;
            for (int32_t i = 0; i + 1 < count && corner < 0; ++i)
                if (polygons[i] != polygons[i + 1]) corner = i;
            // With kFEnableDirectAimWhenOffNav set, a path that changes polygon is followed only
            // if the target is more than about 2.45 units from the start (squared 6) and the
            // corner more than 2 units (squared 4). A corner at index 0 has distance 0, so it
            // falls back to the straight aim.
            bool counts = true;
            if ((primaryFlags & kFEnableDirectAimWhenOffNav) != 0 && corner >= 0)
                counts = DistanceSquared3(points[0], point) > 6.0f &&
                         DistanceSquared3(points[0], points[corner]) > 4.0f;
            // A path of 1 unit or less gives no useful heading, and one that ends more than 1 unit
            // from the target does not lead to it. In both cases the straight direction computed
            // above stays in d.
            if (counts && length > 1.0f && Distance3(points[count - 1], point) <= 1.0f) {
                d[0] = Vec4_GetX(points[1]) - Vec4_GetX(points[0]);
                d[2] = Vec4_GetZ(points[1]) - Vec4_GetZ(points[0]);
            }
        }
    }
    const float lengthSquared = d[0] * d[0] + d[2] * d[2];
    // Below 0.01 units of horizontal distance the normalisation would blow up tiny differences, so
    // the owner's own facing is used. Height is left out of the test: a target straight overhead
    // also ends here.
    if (lengthSquared > 1e-4f) {
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        out[0] = d[0] * inverse;
        out[1] = 0.0f;
        out[2] = d[2] * inverse;
    } else {
        out[0] = -Vec4_GetX(mine.r[2]); // forward is -Z
        out[1] = 0.0f;
        out[2] = -Vec4_GetZ(mine.r[2]);
    }
}

} // namespace

// Refuses the change while the primary move carries target flag 0x100, and then leaves handle and
// parameter as they were. Setting the values already held still returns true, but causes no turn.
bool MoveTarget::Set(uint64_t newTarget, int32_t targetParameter) {
    MoveSystem* system = owner;
    if (system != nullptr && system->primaryMove != nullptr &&
        (system->primaryMove->targetFlags & 0x100u) != 0)
        return false;
    const bool changed = newTarget != handle || targetParameter != parameter;
    handle = newTarget;
    parameter = targetParameter;
    // The turn comes after the fields are stored because FaceTarget works out its direction from
    // target.handle.
    if (changed && system != nullptr && system->HasRunningMoves()) system->FaceTarget(false);
    return true;
}

// Rebuilds the move state from the owner's spawn record. Without an owner, record or combat set it
// still runs to the end, using null, zero or empty defaults. Order matters: the stance is chosen
// before the hit modifiers are read from it, and the moves are stopped before the target is
// cleared.
void MoveSystem::Reset() {
    activeList.count = 0;
    const dc::tCreature* data = owner != nullptr ? owner->spawnRecord : nullptr;
    moveData = data;
    moveSet = data != nullptr ? data->Combat : nullptr;
    const dc::tCombat* set = MoveSet(this);
    stance = nullptr;
    MoveSetTables_Take(this, nullptr);
    SetStance(set != nullptr ? set->DefaultStance : nullptr);
    StopAllMoves();
    pendingIdleBranch = nullptr;
    pendingIdleGroup = 0;
    pendingIdleWeight = 0.0f;
    pendingIdleCount = 0;
    // MoveTarget::Set can refuse because of the primary move's flags, so this comes after
    // StopAllMoves.
    target.Set(0, 0);
    target.secondaryHandle = 0;
    target.secondaryParameter = 0;
    const float damping = set != nullptr ? set->AutoAimDampingDefault : 0.0f;
    target.currentDamping = damping;
    target.requestedDamping = damping;
    partMask = set != nullptr ? set->PartMask : 0;
    MoveSystem_ClearScriptNodes(this);
    stateFlags &= ~kMoveSystemAimWhileNavigating;
    if (set != nullptr) {
        stunMeter.Init(set->StunDrainRate, set->StunDrainDelay, set->StunThreshold);
    } else {
        stunMeter.value = 0.0f;
        stunMeter.delayTimer = 0.0f;
    }
    // The modifiers come from the stance that SetStance picked above. The list is cut to
    // kHitModifierSlots, so extra entries in the data are ignored.
    if (const auto* current = static_cast<const dc::tCombatStance*>(stance); current != nullptr) {
        const uint32_t count = current->DefaultHitModifierList.Count();
        HitModifiers_Reset(&hitModifiers, current->DefaultHitModifierList.Data(),
                           int32_t(std::min<uint32_t>(count, uint32_t(kHitModifierSlots))));
    } else {
        HitModifiers_Init(&hitModifiers);
    }
    cachedMoveName = 0;
    cachedMovePosition = 0.0f;
    pendingFlag = 0;
    for (QueuedMoveRequest& request : queue) request = QueuedMoveRequest{};
    queueCount = 0;
    attackSourceCount = 0;
    blockOption = nullptr;
    // Done last, so that the gathered list reflects the stopped moves and the new stance.
    GatherActiveMoves();
}

// Runs one frame in a fixed order: requests, expiry, idle choice, moves, aim, stun, clocks and
// alignment. Later steps read what earlier ones leave, such as the gathered list that the aim
// step's flags and target depend on.
void MoveSystem::Update() {
    if (queueCount != 0) ProcessRequests(); // 1
    const float dt = detail::FrameStep(this);
    timeSinceLastPlay += dt;                             // 2
    // A frozen system still handles its queue and counts timeSinceLastPlay, but everything below
    // waits: immunities do not run down, and a pending stop-all keeps its flag until the first
    // frame that is not frozen.
    if ((stateFlags & kMoveSystemFrozen) != 0) return;   // 3
    if ((stateFlags & kMoveSystemStopAllPending) != 0) { // 4
        stateFlags &= ~kMoveSystemStopAllPending;
        MoveInstanceList::StopAll(this);
        tAnimSystem_ResetRequest(owner);
    }
    // Removal moves the last entry into the hole and does not advance i, so the moved entry is
    // still aged once this frame. With three entries and the first expired, entry 2 goes to slot
    // 0, the count becomes 2 and slot 0 is looked at again.
    for (int32_t i = 0; i < hitImmunityCount;) { // 5
        hitImmunity[i].seconds -= dt;
        if (hitImmunity[i].seconds > 0.0f) {
            ++i;
            continue;
        }
        hitImmunity[i] = hitImmunity[--hitImmunityCount];
    }
    // This snapshot is read before GatherActiveMoves and TickAll below. A primary move that ends
    // during this frame's tick therefore still counts here, and the primaryMove check after the
    // tick picks up that case.
    const ActiveMoveInfo* primary = GetPrimarySnapshot(); // 6, 7
    const bool idle = primary == nullptr || (primary->flags & kSnapshotNavigation) != 0;
    if (idle) {
        const int32_t index = SelectIdleBranch(owner, dt);
        if (index >= 0) tAnimSystem_SetRequestedIdle(owner, index, 0.0f);
    } else {
        tAnimSystem_SetRequestedIdle(owner, -1, 0.0f);
    }
    tAnimSystem_SetIdle(owner, idle);
    GatherActiveMoves(); // 8
    MoveInstanceList::TickAll(this);
    // The moves ran out during the tick, so an idle is requested in the same frame instead of the
    // next. The selection gets 0 seconds, since dt may already have been passed to it above.
    if (primaryMove == nullptr) { // 9
        const int32_t index = SelectIdleBranch(owner, 0.0f);
        if (index >= 0) {
            if (uint16_t* navigation = tAnimSystem_NavigationMoveIndex(owner)) *navigation = 0xFFFF;
            tAnimSystem_SetRequestedIdle(owner, index, 0.0f);
            tAnimSystem_SetIdle(owner, true);
        }
    }
    // A frame without time leaves the damping request and the snap mark in place for the next
    // frame that has time.
    if (dt > 0.0f) { // 10
        const float requested = target.requestedDamping;
        const dc::tCombat* set = MoveSet(this);
        // A request lasts for one step: it is taken into a local and the field returns to the
        // set's default. Code that wants another damping must ask again each frame.
        target.requestedDamping = set != nullptr ? set->AutoAimDampingDefault : 0.0f;
        // Snap makes the factor 1, which reaches the request at once. Otherwise a current 0 with a
        // request of 1 becomes 0.1 after 1/60 s, and 0.19 after the next such step if the request
        // is repeated.
        const float k = target.snap != 0 ? 1.0f : DampingStep(dt);
        // The decay toward a requested 0 would otherwise sink into subnormals and stay there,
        // each later frame paying the slow arithmetic for a difference nothing can see.
        const float next = target.currentDamping + (requested - target.currentDamping) * k;
        target.currentDamping = std::fabs(requested - next) < FLT_MIN ? requested : next;
        target.snap = 0;
        float direction[4];
        if (owner != nullptr && ComputeAimDirection(direction))
            goSoldier_TurnTowards(owner, Vec4_Set(direction[0], direction[1], direction[2], 0.0f),
                                  target.currentDamping);
    }
    stunMeter.Drain(dt); // 11
    // 12: a move whose animation's player lives reads its time there; the others advance their
    // own clock at the client's rate.
    const float rate = AnimClient_EffectiveRate(owner);
    PooledListNode* head = &moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        // Written as a negated comparison so that a NaN rate is skipped as well. A move with a
        // player goes on, since its time can come from the player even when the client's rate is
        // 0.
        if (m->player == nullptr && !(rate > 0.0f)) continue;
        // Saved before the clock changes, so it holds the progress of the previous step, clamped
        // to 0..1. A NaN fails the first comparison and becomes 0.
        m->previousProgress = m->progress > 0.0f ? (m->progress < 1.0f ? m->progress : 1.0f) : 0.0f;
        if (m->player != nullptr && MoveInstance_ReadPlayerClock(m)) continue;
        if (!(rate > 0.0f)) continue;
        m->time += dt * rate * m->rate;
        // Wraps by whole loops, so a long frame may skip several: time 5 with duration 2 gives 5 -
        // 2 * 2 = 1. A duration of 0 gives 0 and avoids the division. A move that does not loop
        // keeps counting past its duration.
        if (m->looping != 0 && m->time > m->duration)
            m->time = m->duration > 0.0f ? m->time - m->duration * std::floor(m->time / m->duration) : 0.0f;
    }
    // 13: a leader's alignment (only a creature has a synchronised record)
    if (SyncMove* sync = owner != nullptr ? SyncMove_RecordFor(owner) : nullptr) sync->Tick();
}

// Keeps one entry per attacker and never shortens it: with 0.5 s left, adding 0.2 changes nothing
// and adding 0.8 raises it to 0.8. False means the table is full and the attacker was not added.
bool MoveSystem::AddHitImmunity(uint64_t attacker, float seconds) {
    for (int32_t i = 0; i < hitImmunityCount; ++i) {
        if (hitImmunity[i].attacker != attacker) continue;
        if (seconds > hitImmunity[i].seconds) hitImmunity[i].seconds = seconds;
        return true;
    }
    if (hitImmunityCount >= kMaxHitImmunity) return false;
    hitImmunity[hitImmunityCount++] = {attacker, seconds};
    return true;
}

bool MoveSystem::HasHitImmunity(uint64_t attacker) const {
    for (int32_t i = 0; i < hitImmunityCount; ++i)
        if (hitImmunity[i].attacker == attacker) return true;
    return false;
}

namespace {
// Shared by all move systems, so an id handed out by one does not match a source registered with
// another.
int32_t g_nextAttackSourceId = 0; // one counter for the whole program
}

// Keeps only the pointer, so the record must outlive its registration. A null record or a full
// table gives -1 and uses up no id.
int32_t MoveSystem::RegisterAttackSource(const void* record) {
    if (record == nullptr || attackSourceCount >= kMaxAttackSources) return -1;
    const int32_t id = g_nextAttackSourceId++;
    attackSources[attackSourceCount++] = {id, record};
    return id;
}

const void* MoveSystem::FindAttackSource(int32_t id) const {
    for (int32_t i = 0; i < attackSourceCount; ++i)
        if (attackSources[i].id == id) return attackSources[i].record;
    return nullptr;
}

// An index is only good until the next removal, because UnregisterAttackSource moves the last
// entry into the freed slot. The id is the handle to keep.
const void* MoveSystem::GetAttackSource(int32_t index) const {
    return index >= 0 && index < attackSourceCount ? attackSources[index].record : nullptr;
}

void MoveSystem::UnregisterAttackSource(int32_t id) {
    for (int32_t i = 0; i < attackSourceCount; ++i) {
        if (attackSources[i].id != id) continue;
        attackSources[i] = attackSources[--attackSourceCount];
        return;
    }
}

// One active move with target flag 0x4000 overrides all lock-on requests, whatever the order:
// flags 1 followed by 0x4000 still give target.handle. Without it, a move with either of the two
// low bits selects the owner's first lock-on.
goCreature* MoveSystem::GetTargetCreature() const {
    bool lockOn = false;
    for (int32_t i = 0; i < activeList.count; ++i) {
        const uint32_t flags = activeList.items[i]->targetFlags;
        if ((flags & 0x4000u) != 0) {
            lockOn = false;
            break;
        }
        if ((flags & 3u) != 0) lockOn = true;
    }
    if (lockOn) return TypedHandle_GetSoldier(goSoldier_FirstLockOn(owner));
    return TypedHandle_GetSoldier(target.handle);
}

// Writes the direction to aim in, or returns false with all four values at zero. The tests on the
// owner come first, and the target's handle is resolved on each call, so no creature pointer is
// kept between frames.
bool MoveSystem::ComputeAimDirection(float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    const uint32_t flags = GetAllMoveFlags();
    if ((flags & 0x8u) != 0 || (flags & 0x1u) != 0) return false;
    if (owner == nullptr || owner->IsDeadOrDying()) return false;
    if (!owner->IsAvailable(2)) return false;
    if (goSoldier_PlayerAimBlocked(owner)) return false;
    if (!owner->IsTargetable()) return false;
    const bool aimWhileNavigating = (stateFlags & kMoveSystemAimWhileNavigating) != 0;
    // When only navigation moves run, aiming needs kMoveSystemAimWhileNavigating. The
    // AnyNavigationMove test denies that exception to a system with no navigation move at all.
    if (AllNavigationMoves() && !(AnyNavigationMove() && aimWhileNavigating)) return false;
    if (LocomotionController_DirectControl(owner)) return false;
    const uint64_t handle =
        target.secondaryHandle != 0 && aimWhileNavigating ? target.secondaryHandle : target.handle;
    goSoldier* aimed = TypedHandle_GetSoldier(handle);
    if (aimed == nullptr || aimed->gameObject == nullptr || owner->gameObject == nullptr) return false;
    // The target's own moves can refuse to be aimed at. Its flag 0x200 is overruled by our
    // 0x10000000, and its 0x800000 by our 0x20000000; each pair is tested separately.
    if (aimed->moveSystem != nullptr) {
        const uint32_t theirs = aimed->moveSystem->GetAllMoveFlags();
        if ((theirs & 0x200u) != 0 && (flags & 0x10000000u) == 0) return false;
        if ((theirs & 0x800000u) != 0 && (flags & 0x20000000u) == 0) return false;
    }
    Mat44 theirs;
    aimed->gameObject->transform.GetWorldMatrix(&theirs);
    float d[3];
    FindAimVector(this, theirs.r[3], d);
    // Flag 0x400000 reverses the result, so the owner faces away from the target or from the first
    // leg of the path.
    const float sign = (flags & 0x400000u) != 0 ? -1.0f : 1.0f;
    out[0] = d[0] * sign;
    out[1] = d[1] * sign;
    out[2] = d[2] * sign;
    return true;
}

void MoveSystem::FaceTarget(bool now) {
    float d[4];
    if (owner == nullptr || !ComputeAimDirection(d)) return;
    if (!now) {
        goSoldier_TurnTowards(owner, Vec4_Set(d[0], d[1], d[2], 0.0f), target.currentDamping);
        return;
    }
    // Forward is -Z, so both components are negated: direction (0, 0, -1) gives atan2(0, 1) = 0,
    // and (-1, 0, 0) gives a quarter turn. Adding pi before the wrap and taking it off after
    // centres the range on 0.
    const float yaw = ::WrapAngle(std::atan2(-d[0], -d[2]) + kPi) - kPi;
    ProcAnim_FaceYaw(owner, yaw, target.currentDamping, kFaceTurnSpeed, target.currentDamping == 1.0f);
}

} // namespace ms
