/*
 * Finds the traversal a player-controlled creature can use, walks it to the entry, starts the move
 * and follows the path until a move leaves it. Each update either searches, filling the slots
 * through a hook and choosing the best, or refreshes the traversal in use. BeginApproach latches a
 * target, the next update steers towards it, and CheckApproachDone tells UpdateSearch when to call
 * StartTraversalMove. OnMoveStarted then ties the running move to an active path handle.
 * Controllers sit in a fixed pool linked as a list, and the engine is reached through one global
 * table of optional hooks.
 */
#include "gameplay/movement/traversal/traversal_controller.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/branch_type.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_math.h"
#include "gameplay/movement/motion_state.h"

#include <cmath>
#include <cstring>
#include <new>

namespace ms {
using namespace loco;

namespace {

// Starts with no hooks installed, which is why each call through the table is preceded by a null
// test.
constinit TraversalHooks g_traversalHooks{};

// A fixed block pool (no engine heap at start-up or exit); the list keeps creation order.
constexpr int32_t kTraversalPoolSize = 160;
// Raw bytes, so no constructor runs until Create places a controller in a block. g_traversalUsed
// tells which blocks hold a live object.
alignas(TraversalController) unsigned char g_traversalStorage[kTraversalPoolSize][sizeof(TraversalController)];
constinit bool g_traversalUsed[kTraversalPoolSize] = {};
constinit int32_t g_traversalCount = 0;
constinit TraversalController* g_traversalHead = nullptr;
constinit TraversalController* g_traversalTail = nullptr;

constexpr float kTrvPathPreferredSq = 25.0f; // 5 m: a path beats a link
constexpr float kTrvInRangeSq = 100.0f;      // 10 m
constexpr float kTrvInRange = 10.0f;
// Within this distance of the approach point, and facing the right way, the move starts without
// any walking.
constexpr float kTrvAtPointDistance = 0.3f;
constexpr float kTrvFacingCos = 0.8660254f; // 30 degrees
constexpr float kTrvFarApproach = 1.0f;
constexpr float kTrvFarSpeed = 3.0f;
constexpr float kTrvNearSpeed = 1.5f;

// Left squared to save a root; compare it with squared limits such as kTrvInRangeSq, where 100
// stands for 10 m.
float TrvDistanceSq(Vec4 a, Vec4 b) {
    const float x = X(a) - X(b), y = Y(a) - Y(b), z = Z(a) - Z(b);
    return x * x + y * y + z * z;
}

bool TrvIsUiCreature(const goSoldier* creature) {
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    return brain != nullptr && brain->GetKind() == kCreatureControllerUI;
}

bool TrvHasPlayerController(const goSoldier* creature) {
    return creature != nullptr && creature->controlKind == kCreatureControlPlayer;
}

// Kind 0 covers both a missing client and a missing hook, so callers can pass a null client.
int32_t TrvClientKind(const void* client) {
    return client != nullptr && g_traversalHooks.clientKind != nullptr ? g_traversalHooks.clientKind(client) : 0;
}

void TrvPublish(goSoldier* creature, int32_t slot, Vec4 value) {
    if (g_traversalHooks.publishSlot != nullptr) g_traversalHooks.publishSlot(creature, slot, value);
}

void TrvSetApproachFlag(goSoldier* creature, bool on) {
    if (g_traversalHooks.setApproachFlag != nullptr) g_traversalHooks.setApproachFlag(creature, on);
}

const dc::tMove* TrvPrimaryMove(const goSoldier* creature) {
    // The running primary, not the snapshot: a move that started this frame is not gathered yet.
    const MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    const MoveInstance* primary = system != nullptr ? system->GetPrimaryMove() : nullptr;
    return primary != nullptr ? primary->move : nullptr;
}

void TrvAddToController(void* context, const TraversalCandidate& candidate) {
    static_cast<TraversalController*>(context)->InsertCandidate(candidate);
}

} // namespace

// The table is copied, so the caller's struct need not outlive the call. Null puts back an empty
// table.
void TraversalHooks_Install(const TraversalHooks* hooks) {
    g_traversalHooks = hooks != nullptr ? *hooks : TraversalHooks{};
}
const TraversalHooks& TraversalHooks_Installed() {
    return g_traversalHooks;
}

// The descriptor must begin with a pointer to its name: those first bytes are copied out as the
// pointer. The text itself is not copied and still belongs to the descriptor's data.
const char* TraversalCandidate::MoveName() const {
    if (moveDesc == nullptr) return nullptr;
    const char* name = nullptr;
    std::memcpy(&name, moveDesc, sizeof name);
    return name;
}

// Ignores letter case. 0 stands for no name, and TraversalBranch_Test relies on that to reject a
// creature without a traversal.
uint64_t TraversalCandidate::MoveHash() const {
    const char* name = MoveName();
    return name != nullptr ? StringHash64NoCase(name) : 0;
}

TraversalController::TraversalController(goSoldier* creature) : owner(creature) {
    Reset();
}

// Takes the first free block but appends to the list's tail, so list order can differ from block
// order once blocks are reused. It does not look for an existing controller of the same creature;
// Find would keep returning the older one. Returns null when the pool is full.
TraversalController* TraversalController::Create(goSoldier* creature) {
    for (int32_t i = 0; i < kTraversalPoolSize; ++i) {
        if (g_traversalUsed[i]) continue;
        g_traversalUsed[i] = true;
        ++g_traversalCount;
        auto* c = new (g_traversalStorage[i]) TraversalController(creature);
        c->prev = g_traversalTail;
        if (g_traversalTail != nullptr) g_traversalTail->next = c;
        else g_traversalHead = c;
        g_traversalTail = c;
        return c;
    }
    tb::DebugPrintf("traversal: all %d controllers in use; creature %p traverses nothing\n", kTraversalPoolSize,
                    static_cast<void*>(creature));
    return nullptr;
}

void TraversalController::Destroy(goSoldier* creature) {
    TraversalController* c = Find(creature);
    if (c == nullptr) return;
    // Unlink before the destructor runs, while prev and next are still readable. A missing
    // neighbour means this was the head or the tail, so that end pointer moves instead.
    if (c->prev != nullptr) c->prev->next = c->next;
    else g_traversalHead = c->next;
    if (c->next != nullptr) c->next->prev = c->prev;
    else g_traversalTail = c->prev;
    for (int32_t i = 0; i < kTraversalPoolSize; ++i) {
        if (reinterpret_cast<TraversalController*>(g_traversalStorage[i]) != c) continue;
        c->~TraversalController();
        g_traversalUsed[i] = false;
        --g_traversalCount;
        return;
    }
}

// Linear walk over the live controllers, at most 160 steps. Null is turned away first, so a
// controller built with a null owner cannot be found.
TraversalController* TraversalController::Find(const goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    for (TraversalController* c = g_traversalHead; c != nullptr; c = c->next)
        if (c->owner == creature) return c;
    return nullptr;
}

int32_t TraversalController::Count() {
    return g_traversalCount;
}

void TraversalController::UpdateAll() {
    for (TraversalController* c = g_traversalHead; c != nullptr; c = c->next)
        if (!TrvIsUiCreature(c->owner)) c->UpdateOne();
}

void TraversalController::ClearCurrentAll() {
    for (TraversalController* c = g_traversalHead; c != nullptr; c = c->next) c->ClearCurrent();
}

// Unlike UpdateAll and ClearCurrentAll, this also reaches the controllers of UI creatures.
void TraversalController::ResetAll() {
    for (TraversalController* c = g_traversalHead; c != nullptr; c = c->next) c->Reset();
}

void TraversalController::Reset() {
    bestChoice.Clear();
    keptCandidate.Clear();
    current.Clear();
    ClearCandidates();
    activePath = 0;
    mirrorPending = skipGroundProbe = approachPending = cinematicPending = 0;
    requirementsMet = 0;
    stickMagnitude = 0.0f;
    // Negative values mean unset: a negative enter distance makes CheckApproachDone skip the
    // arrival test, and a timeout that is not above 0 does not run.
    enterDistance = -1.0f;
    approachElapsed = -1.0f;
    approachTimeout = -1.0f;
    motionWarp = MotionWarp{};
    warpMoving = 0;
    traversalInfo = TraversalInfo{};
}

// Drops the frame's traversal but leaves activePath and bestChoice alone. A creature in the middle
// of a path therefore still goes to UpdateActive next frame, where the path is evaluated into
// current again.
void TraversalController::ClearCurrent() {
    if (TrvIsUiCreature(owner)) return;
    current.Clear();
    stickMagnitude = 0.0f;
}

// With no owner or game object it answers the origin, so distance tests still get a finite point.
Vec4 TraversalController::OwnerPosition() const {
    if (owner == nullptr || owner->gameObject == nullptr) return Vec4_Set(0, 0, 0, 1);
    Mat44 world = Mat44_Identity();
    owner->GetWorldMatrix(&world);
    return Vec4_WithW(Mat44_Row(world, 3), 1.0f);
}

// Forward is the negated z row; without an object it falls back to the -z axis.
Vec4 TraversalController::OwnerForward() const {
    if (owner == nullptr || owner->gameObject == nullptr) return Vec4_Set(0, 0, -1, 0);
    Mat44 world = Mat44_Identity();
    owner->GetWorldMatrix(&world);
    const Vec4 z = Mat44_Row(world, 2);
    return Vec4_Set(-X(z), -Y(z), -Z(z), 0.0f);
}

// activePath is a handle, not a pointer, and is resolved anew at each use. Null means no handle,
// no resolver, or a handle the resolver no longer knows.
const void* TraversalController::ResolvedActive() const {
    return activePath != 0 && g_traversalHooks.resolve != nullptr ? g_traversalHooks.resolve(activePath) : nullptr;
}

bool TraversalController::HasActivePath() const {
    return ResolvedActive() != nullptr;
}

// Flags of the path node at the current entry index. 0 is also the answer when there is no active
// path, current is not valid, or the active client is a link, so 0 does not prove that a path is
// in use.
uint32_t TraversalController::CurrentLinkFlags() const {
    const void* path = ResolvedActive();
    if (path == nullptr || !current.Valid() || TrvClientKind(path) != kTraverseClientPath ||
        g_traversalHooks.nodeFlags == nullptr)
        return 0;
    return g_traversalHooks.nodeFlags(path, current.entryIndex);
}

// The search or path update comes first because it can overwrite current as a whole; RefreshInputs
// then writes the blocked mark into the final one. Steering follows the search so that it uses
// this frame's bestChoice.
void TraversalController::UpdateOne() {
    if (current.Valid() || HasActivePath()) UpdateActive();
    else UpdateSearch();
    RefreshInputs();
    if (approachPending != 0) BeginApproachSteering();
    ApplyMotionWarp();
}

namespace {
bool RecordMovesToPoint(const goSoldier* creature) {
    const CreatureMotionRecord* record = creature != nullptr ? creature->motionRecord : nullptr;
    return record != nullptr && record->requestOwner != nullptr &&
           (record->requestOwner->header.mode & kMotionModeMoveToPoint) != 0;
}
} // namespace

// warpMoving is brought up to date only in ApplyMotionWarp, so the live mode bit is tested too. A
// move to a point that ended since then is not reported as still running.
bool TraversalController_WarpMoving(const goSoldier* creature) {
    const TraversalController* c = creature != nullptr ? TraversalController::Find(creature) : nullptr;
    return c != nullptr && c->warpMoving != 0 && RecordMovesToPoint(creature);
}

void TraversalController::ApplyMotionWarp() {
    // The motion request dropped its move-to-point mode, so the warp is over.
    if (warpMoving != 0 && !RecordMovesToPoint(owner)) warpMoving = 0;
    MotionWarp& w = motionWarp;
    // Any nonzero time counts as a request, even a negative or NaN one. Such a request is consumed
    // below and then fails the checks, instead of staying behind for later frames.
    const bool move = w.warpTime != 0.0f;
    const bool turn = (w.requestFlags & kMotionWarpYawRequested) != 0;
    if (!move && !turn) return;
    // Taken whether or not it can be carried out: a request never fires twice.
    const float time = w.warpTime;
    w.warpTime = 0.0f;
    w.requestFlags = static_cast<uint8_t>(w.requestFlags & ~kMotionWarpYawRequested);
    CreatureMotionRecord* record = owner != nullptr ? owner->motionRecord : nullptr;
    if (record == nullptr || record->requestOwner == nullptr) return;
    MotionRequestHeader& h = record->requestOwner->header;
    const Vec4 v = w.translationVelocity;
    if (move && time > 0.0f && std::isfinite(time) && std::isfinite(X(v)) && std::isfinite(Y(v)) &&
        std::isfinite(Z(v))) {
        // Velocity times time gives the offset from the present position: 2 units per second along
        // x for 0.5 s puts the target 1 unit further along x.
        const Vec4 from = record->motion.position;
        h.moveTarget = Vec4_Set(X(from) + X(v) * time, Y(from) + Y(v) * time, Z(from) + Z(v) * time, 1.0f);
        h.moveTimeLeft = time;
        h.mode = static_cast<uint8_t>(h.mode | kMotionModeMoveToPoint);
        warpMoving = 1;
    }
    if (turn && std::isfinite(w.targetYaw)) {
        h.turnTargetYaw = w.targetYaw;
        // A missing or unusable blend time becomes 0 and does not cancel the turn; only a
        // non-finite yaw does.
        h.turnTimeLeft = std::isfinite(w.yawBlendTime) && w.yawBlendTime > 0.0f ? w.yawBlendTime : 0.0f;
        h.mode = static_cast<uint8_t>(h.mode | kMotionModeTurnToYaw);
    }
}

// A hook that is missing or reports failure gives a stick of 0, even if it wrote to magnitude.
void TraversalController::RefreshInputs() {
    float magnitude = 0.0f;
    stickMagnitude = g_traversalHooks.stickMagnitude != nullptr && g_traversalHooks.stickMagnitude(owner, &magnitude) ? magnitude : 0.0f;
    current.blocked = g_traversalHooks.traversalBlocked != nullptr && g_traversalHooks.traversalBlocked(owner) ? 1 : 0;
}

// Expects the valid slots to be packed from the front, as the count serves as the index of the
// next free one. ClearCandidates followed by inserts keeps it so; clearing a single slot in the
// middle would make a later insert overwrite a valid candidate.
void TraversalController::InsertCandidate(const TraversalCandidate& candidate) {
    if (!candidate.Valid()) return;
    const int32_t valid = CountCandidates();
    if (valid < kSlots) {
        slots[valid] = candidate;
        return;
    }
    // Full: the farthest goes, whatever the newcomer's distance; the first of equal maxima.
    const Vec4 at = OwnerPosition();
    int32_t farthest = 0;
    float most = -1.0f;
    for (int32_t i = 0; i < kSlots; ++i) {
        const float d = TrvDistanceSq(at, slots[i].Position());
        if (d > most) {
            most = d;
            farthest = i;
        }
    }
    slots[farthest] = candidate;
}

int32_t TraversalController::CountCandidates() const {
    int32_t n = 0;
    for (const TraversalCandidate& slot : slots)
        if (slot.Valid()) ++n;
    return n;
}

void TraversalController::ClearCandidates() {
    for (TraversalCandidate& slot : slots) slot.Clear();
}

// Paths win over other clients only while both are within 5 m. A path at 4 m beats a link at 2 m,
// but a path at 6 m loses to it, because then plain distance decides. Equal distances keep best,
// the earlier slot.
const TraversalCandidate& TraversalController::PickNearer(const TraversalCandidate& best,
                                                          const TraversalCandidate& other) const {
    const Vec4 at = OwnerPosition();
    const float dB = TrvDistanceSq(at, best.Position());
    const float dO = TrvDistanceSq(at, other.Position());
    // other is returned here without being checked itself, so the final winner can still be
    // invalid or out of range; SelectBest has to test it again.
    if (!best.Valid() || dB > kTrvInRangeSq) return other;
    if (!other.Valid() || dO > kTrvInRangeSq) return best;
    if (dB <= kTrvPathPreferredSq && dO <= kTrvPathPreferredSq) {
        const bool bestIsPath = TrvClientKind(best.client) == kTraverseClientPath;
        const bool otherIsPath = TrvClientKind(other.client) == kTraverseClientPath;
        if (bestIsPath != otherIsPath) return bestIsPath ? best : other;
    }
    return dB > dO ? other : best;
}

// Runs the slots through PickNearer, starting from an invalid result so that the first slot
// replaces it. A path winner goes to both bestChoice and current. Any other winner clears both,
// and a link within 10 m is remembered in keptCandidate.
void TraversalController::SelectBest() {
    TraversalCandidate result;
    for (const TraversalCandidate& slot : slots) result = PickNearer(result, slot);
    const float d = std::sqrt(TrvDistanceSq(OwnerPosition(), result.Position()));
    if (result.Valid() && TrvClientKind(result.client) != kTraverseClientPath) {
        if (result.isLink != 0 && d < kTrvInRange) keptCandidate = result;
        else keptCandidate.Clear();
        bestChoice.Clear();
        current.Clear();
        return;
    }
    keptCandidate.Clear();
    if (result.Valid() && d > kTrvInRange) result.Clear();
    bestChoice = result;
    current = result;
}

// Slots are rebuilt from scratch on each search, since the hook appends to them through
// TrvAddToController with this controller as its context. Creatures without player control keep
// what they had.
void TraversalController::UpdateSearch() {
    if (!TrvHasPlayerController(owner)) return;
    ClearCandidates();
    if (g_traversalHooks.buildCandidates != nullptr) g_traversalHooks.buildCandidates(owner, &TrvAddToController, this);
    SelectBest();
    if (CheckApproachDone()) StartTraversalMove();
    // Tested after the start above, which may have replaced current with the approach target. The
    // slots published below then describe the traversal just begun.
    if (!current.Valid()) return;
    TrvPublish(owner, kSlotExitTranslation, Mat44_Row(current.exit, 3));
    TrvPublish(owner, kSlotExitForward, Mat44_Row(current.exit, 2));
    TrvPublish(owner, kSlotGround, OwnerPosition());
    TrvPublish(owner, kSlotEntryForward, Mat44_Row(current.entry, 2));
}

// Re-evaluates current along the active path and publishes its exit. A link has no such evaluation
// here, so its current stays as it was.
void TraversalController::UpdateActive() {
    if (!TrvHasPlayerController(owner)) return;
    const void* path = ResolvedActive();
    if (path != nullptr && TrvClientKind(path) == kTraverseClientPath && g_traversalHooks.evaluatePath != nullptr)
        g_traversalHooks.evaluatePath(owner, path, &current);
    // A path can be active while current holds nothing, for example when no evaluator is installed
    // after the frame's clear. Nothing is published then.
    if (!current.Valid()) {
        bestChoice.Clear();
        return;
    }
    bestChoice = current;
    TrvPublish(owner, kSlotExitTranslation, Mat44_Row(current.exit, 3));
    TrvPublish(owner, kSlotExitForward, Mat44_Row(current.exit, 2));
    if (skipGroundProbe != 0) return;
    // From 2 m above the exit to 2 m below it along its y axis; nothing hit: the exit itself.
    const Vec4 exit = Mat44_Row(current.exit, 3);
    const Vec4 up = Mat44_Row(current.exit, 1);
    const Vec4 from = Vec4_Set(X(exit) + 2.0f * X(up), Y(exit) + 2.0f * Y(up), Z(exit) + 2.0f * Z(up), 1.0f);
    const Vec4 to = Vec4_Set(X(exit) - 2.0f * X(up), Y(exit) - 2.0f * Y(up), Z(exit) - 2.0f * Z(up), 1.0f);
    Vec4 hit = exit;
    // Written again on failure because the probe may have changed hit before giving up.
    if (g_traversalHooks.groundProbe == nullptr || !g_traversalHooks.groundProbe(from, to, &hit)) hit = exit;
    TrvPublish(owner, kSlotGround, hit);
    TrvPublish(owner, kSlotEntryForward, Mat44_Row(current.exit, 2));
}

// Starts an approach unless the creature is already pathing, is not player controlled, or combat,
// a companion or a lock forbids it. Each refusal returns before the approach state changes, though
// approachData already points to the new data. That pointer is kept and read in later frames, so
// the data must outlive the approach.
void TraversalController::BeginApproach(const TraversalApproachData* data) {
    approachData = data;
    if (data == nullptr) return;
    const LocomotionController* locomotion = LocomotionController::Find(owner);
    if (locomotion != nullptr && ((locomotion->flags & kLocoPathing) != 0)) return;
    if (!TrvHasPlayerController(owner)) return;
    if (g_traversalHooks.gameInCombat != nullptr && g_traversalHooks.gameInCombat()) return;
    if (g_traversalHooks.companionUnavailable != nullptr && g_traversalHooks.companionUnavailable()) return;
    if (g_traversalHooks.playerInCombatSituation != nullptr && g_traversalHooks.playerInCombatSituation()) return;
    if (g_traversalHooks.traversalLocked != nullptr && g_traversalHooks.traversalLocked(owner)) return;
    // Chooses again from the slots of the last search, measured from where the creature stands
    // now.
    SelectBest();
    if (!current.Valid()) return;
    // Kept apart because later searches overwrite current while the creature walks;
    // StartTraversalMove puts it back.
    approachTarget = current;
    TrvSetApproachFlag(owner, true);
    SetWeaponMove(data->WeaponMode);
    approachPending = 1;
    enterDistance = data->EnterDistance;
    tweenTimeToEnter = data->TweenTimeToEnter;
    approachElapsed = 0.0f;
    approachTimeout = data->TimeOutTime;
    arrived = 0.0f;
    // With no weapon modes listed there is nothing to wait for.
    requirementsMet = data->WeaponModeCount == 0 ? 1 : 0;
}

// Runs once per BeginApproach, in the update after it. It works out where the creature must stand,
// then either starts the move on the spot or hands the walk to the locomotion controller.
void TraversalController::BeginApproachSteering() {
    approachPending = 0;
    const Vec4 z = Mat44_Row(bestChoice.entry, 2);
    const Vec4 forward = Vec4_Set(-X(z), -Y(z), -Z(z), 0.0f);
    const Vec4 p = bestChoice.Position();
    const uint64_t moveName = bestChoice.MoveHash();
    const dc::tMove* move =
        owner != nullptr && owner->moveSystem != nullptr ? owner->moveSystem->FindMoveByName(moveName) : nullptr;
    // Without its move the approach point is the entry itself.
    float length = 0.0f;
    if (move == nullptr || g_traversalHooks.rootMotionLength == nullptr || !g_traversalHooks.rootMotionLength(owner, move, &length) ||
        !std::isfinite(length))
        length = 0.0f;
    // Steps back from the entry by the move's root motion, so that playing it carries the creature
    // onto the entry. With the entry at z -10, forward (0, 0, -1) and a length of 1.5, the point
    // lies at z -8.5.
    const Vec4 a = Vec4_Set(X(p) - length * X(forward), Y(p) - length * Y(forward), Z(p) - length * Z(forward), 1.0f);
    pendingMoveName = moveName;
    pendingTween = tweenTimeToEnter;
    traversalFlags &= uint8_t(~0x8u);

    const Vec4 at = OwnerPosition();
    const Vec4 facing = OwnerForward();
    const float dot = X(facing) * X(forward) + Y(facing) * Y(forward) + Z(facing) * Z(forward);
    // Position, facing and weapon requirement must hold together; failing any one of them sends
    // the creature through locomotion, even if it is already at the point.
    if (requirementsMet != 0 && TrvDistanceSq(at, a) < kTrvAtPointDistance * kTrvAtPointDistance && dot >= kTrvFacingCos) {
        StartTraversalMove();
        return;
    }
    if (LocomotionController* locomotion = LocomotionController::Find(owner)) {
        locomotion->SetPathing(true);
        locomotion->SetDestinations(&a, 1, 0.0f, 0.0f, true, true);
        const float norm = std::sqrt(X(forward) * X(forward) + Y(forward) * Y(forward) + Z(forward) * Z(forward));
        // A zero forward is passed on as it is, since dividing by its length would give NaN.
        const Vec4 direction =
            norm > 0.0f ? Vec4_Set(X(forward) / norm, Y(forward) / norm, Z(forward) / norm, 0.0f) : forward;
        locomotion->SetFocus(LocomotionFocus::Direction(direction));
        // More than 1 m away asks for a speed of 3, closer for 1.5.
        const float speed = std::sqrt(TrvDistanceSq(at, a)) > kTrvFarApproach ? kTrvFarSpeed : kTrvNearSpeed;
        dc::tLocomotionParams& base = locomotion->EditBaseParams();
        // Raises the speed but does not lower it: a base of 4 stays 4, a base of 2 becomes 3 on a
        // far approach.
        if (base.TargetSpeed < speed) {
            base.TargetSpeed = speed;
            base.TargetSpeed_IsNull = 0;
        }
        base.Strafe = 1;
        base.Strafe_IsNull = 0;
        base.Stop = 0;
        base.Stop_IsNull = 0;
    }
    if (g_traversalHooks.setWarp != nullptr) g_traversalHooks.setWarp(owner, a, forward);
}

// True means the traversal move should start now. It needs a pathing locomotion controller and a
// pending move name, which also guarantees an owner for the time step below. Besides testing, it
// advances the timer and latches arrival, so it should run once per frame.
bool TraversalController::CheckApproachDone() {
    LocomotionController* locomotion = LocomotionController::Find(owner);
    if (locomotion == nullptr || !((locomotion->flags & kLocoPathing) != 0) || pendingMoveName == 0) return false;
    if (approachTimeout > 0.0f) {
        // Compared before this frame's time is added. With a timeout of 1 and steps of 0.25, the
        // sixth call is the first to return true. Running out of time starts the move without
        // arrival or a ready weapon.
        if (approachTimeout < approachElapsed) return true;
        approachElapsed += owner->GetScaledDeltaTime();
    }
    if (enterDistance < 0.0f) return true;
    const Vec4 destination = locomotion->GetPathDestination();
    const Vec4 at = OwnerPosition();
    // Height is left out, so a destination above or below still counts as reached.
    const float dx = X(destination) - X(at), dz = Z(destination) - Z(at);
    // Latched: drifting out of the radius while waiting for a weapon does not undo the arrival.
    if (std::sqrt(dx * dx + dz * dz) < enterDistance) arrived = 1.0f;
    if (g_traversalHooks.traversalState != nullptr && g_traversalHooks.traversalState(owner) == 4) {
        pendingMoveName = 0;
        TrvSetApproachFlag(owner, false);
        locomotion->SetPathing(false);
    }
    if (arrived == 0.0f) return false;
    if (requirementsMet != 0) return true;
    const TraversalApproachData* data = approachData;
    // One ready entry is enough, and the answer is remembered so later calls skip the list.
    for (uint32_t i = 0; data != nullptr && i < data->WeaponModeCount && data->WeaponModeList != nullptr; ++i) {
        const TraversalApproachData::WeaponModeEntry& mode = data->WeaponModeList[i];
        if (g_traversalHooks.throwableReady != nullptr && g_traversalHooks.throwableReady(owner, mode.weaponId, mode.value)) {
            requirementsMet = 1;
            return true;
        }
    }
    // Arrived but no weapon ready: the creature is held at speed 0 and asked again next frame.
    if (g_traversalHooks.setSpeedLimit != nullptr) g_traversalHooks.setSpeedLimit(owner, 0.0f);
    return false;
}

void TraversalController::StartTraversalMove() {
    // Sent ahead of the early return so that the 0 limit set while waiting is replaced even if the
    // move is not found.
    if (g_traversalHooks.setSpeedLimit != nullptr) g_traversalHooks.setSpeedLimit(owner, -1.0f);
    MoveSystem* system = owner != nullptr ? owner->moveSystem : nullptr;
    const dc::tMove* move = system != nullptr ? system->FindMoveByName(pendingMoveName) : nullptr;
    LocomotionController* locomotion = LocomotionController::Find(owner);
    if (move == nullptr) {
        // Nothing to play: the approach ends here.
        pendingMoveName = 0;
        TrvSetApproachFlag(owner, false);
        return;
    }
    system->ProcessRequests();
    // The traversal branch layout, its bytes past the record the released-move fill.
    MoveCommandBlock command;
    dc::tBranch* branch = command.Init(kTTraversal, move);
    branch->TweenTimeOverride.bits = HalfFromFloat(pendingTween);
    (void)system->PlayMove(false, nullptr, branch, -1.0f, 0.0f, -1.0f, false);
    pendingMoveName = 0;
    TrvSetApproachFlag(owner, false);
    if (locomotion != nullptr) locomotion->SetPathing(false);
    // Must come before OnMoveStarted, which compares the hash of current with the running move.
    // This frame's search may have chosen another traversal in the meantime.
    current = approachTarget;
    OnMoveStarted();
}

// Brings the traversal state in line with the primary move now running. With no active path, a
// move matching current enters its traversal; with one, the move's flags decide whether the path
// goes on or ends.
void TraversalController::OnMoveStarted() {
    const dc::tMove* m = TrvPrimaryMove(owner);
    if (m == nullptr) return;
    const void* path = ResolvedActive();
    if (path == nullptr && current.Valid() && current.MoveHash() == m->MoveName) {
        // The handle is stored for links as well, but the anchor and evaluation steps below are
        // for paths alone.
        activePath = g_traversalHooks.clientHandle != nullptr ? g_traversalHooks.clientHandle(current.client) : 0;
        ClearCandidates();
        if (TrvClientKind(current.client) != kTraverseClientPath) return;
        // The order matters: the anchor is put at the entry for the evaluation, and afterwards
        // moved to where the creature really is.
        if (g_traversalHooks.snapAnchor != nullptr) g_traversalHooks.snapAnchor(current.client, current.Position());
        if (g_traversalHooks.evaluatePath != nullptr) g_traversalHooks.evaluatePath(owner, current.client, &current);
        if (g_traversalHooks.snapAnchor != nullptr) g_traversalHooks.snapAnchor(current.client, OwnerPosition());
        // Stays set until a move leaves the path. Meanwhile UpdateActive publishes the exit slots
        // but not the ground or entry ones.
        if ((m->Flags & kFTraversePathJumpEnter) != 0) skipGroundProbe = 1;
        return;
    }
    if (path != nullptr && TrvClientKind(path) == kTraverseClientPath) {
        // Whole part of the path parameter: 3.7 gives a hint of 3.
        current.entryHint = static_cast<int32_t>(current.pathParam);
        current.reversed = 0;
        if ((m->Flags & kFTraversePathCinematic) != 0) {
            // Remembered until the next ordinary path move, which then moves the anchor once to
            // where the cinematic left the creature.
            cinematicPending = 1;
        } else if ((m->Flags & kFTraversePath) != 0 && cinematicPending != 0) {
            if (g_traversalHooks.snapAnchor != nullptr) g_traversalHooks.snapAnchor(path, OwnerPosition());
            cinematicPending = 0;
        }
        if ((m->Flags & kFTraversePath) != 0 && current.Valid() && g_traversalHooks.entryAcceptsMove != nullptr &&
            g_traversalHooks.entryAcceptsMove(path, current.entryIndex, m->MoveName) && g_traversalHooks.runEntryScript != nullptr)
            g_traversalHooks.runEntryScript(path, current.entryIndex);
        // A move with neither path flag means the creature has left the path. Returning here keeps
        // activeMoveName at the last move that belonged to it.
        if ((m->Flags & (kFTraversePath | kFTraversePathCinematic)) == 0) {
            activePath = 0;
            skipGroundProbe = 0;
            return;
        }
    } else if (path != nullptr) {
        // A client that is not a path lasts for one move; the next call with a running move lets
        // it go.
        activePath = 0;
        return;
    }
    activeMoveName = m->MoveName;
}

// The present weapon move is read before the new one is played, so that RestoreWeaponMove can
// bring it back. If none is reported, restoreMove stays 0 and there is nothing to restore.
void TraversalController::SetWeaponMove(uint64_t moveHash) {
    restoreMove = 0;
    uint64_t weaponMove = 0;
    if (g_traversalHooks.weaponModeMove != nullptr && g_traversalHooks.weaponModeMove(owner, &weaponMove)) restoreMove = weaponMove;
    if (g_traversalHooks.playMoveByHash != nullptr) g_traversalHooks.playMoveByHash(owner, moveHash, false);
}

void TraversalController::RestoreWeaponMove() {
    if (restoreMove == 0) return;
    if (g_traversalHooks.playMoveByHash != nullptr) g_traversalHooks.playMoveByHash(owner, restoreMove, true);
    // Cleared so that a second call does nothing.
    restoreMove = 0;
}

void TraversalController::SnapAnchorToCreature() {
    const void* path = ResolvedActive();
    if (path != nullptr && g_traversalHooks.snapAnchor != nullptr) g_traversalHooks.snapAnchor(path, OwnerPosition());
}

// Like the wrappers below, does nothing for a creature without a controller.
void TraversalController_BeginApproach(goSoldier* creature, const TraversalApproachData* data) {
    if (TraversalController* c = TraversalController::Find(creature)) c->BeginApproach(data);
}
void TraversalController_SetWeaponMove(goSoldier* creature, uint64_t moveHash) {
    if (TraversalController* c = TraversalController::Find(creature)) c->SetWeaponMove(moveHash);
}
void TraversalController_RestoreWeaponMove(goSoldier* creature) {
    if (TraversalController* c = TraversalController::Find(creature)) c->RestoreWeaponMove();
}
void TraversalController_SnapAnchorToCreature(goSoldier* creature) {
    if (TraversalController* c = TraversalController::Find(creature)) c->SnapAnchorToCreature();
}

// True for an active link as well as a path. A creature still walking to the entry does not count,
// since the handle is set once the move starts.
bool TraversalController_IsTraversing(const goSoldier* creature) {
    const TraversalController* c = TraversalController::Find(creature);
    return c != nullptr && c->HasActivePath();
}

uint32_t TraversalController_CurrentLinkFlags(const goSoldier* creature) {
    const TraversalController* c = TraversalController::Find(creature);
    return c != nullptr ? c->CurrentLinkFlags() : 0;
}

} // namespace ms
