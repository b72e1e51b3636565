/*
 * Gives script nodes one table of function pointers through which they read a creature and act on
 * it. The table in use, g_bodyFields, starts as a copy of the engine's answers and is replaced by
 * BodyCreature_Install; the BodyCreature_ helpers at the end go through whichever table is
 * current. Motion takes a round trip: a node asks for a creature's view, writes an impulse or
 * move-to into it, then hands it off, and only that last step reaches the motion record. Area
 * nodes take a batch walk instead of one call per creature, in an engine form and in a form built
 * from the table's own entries.
 */
#include "script/nodes/body/body_creature.h"

#include "anim/anm_skeleton.h"
#include "core/threads/thread.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "script/script_node.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// The engine's answers: what the soldier holds on main, nothing where the record's owner has
// not landed (seams of `wyrmfall --seams`).
goGameObject* ObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}
// Only the upper bound of the joint is tested here, so callers that take a joint index from
// outside reject negatives first. Passing 0 asks for a skeleton with at least one joint.
anmSkeleton* SkeletonOf(goSoldier* creature, int32_t joint) {
    goGameObject* object = ObjectOf(creature);
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr || skeleton->matrices == nullptr) return nullptr;
    return joint < int32_t(skeleton->jointCount) ? skeleton : nullptr;
}
bool ObjectWorld(goSoldier* creature, Mat44* out) {
    goGameObject* object = ObjectOf(creature);
    if (object == nullptr) return false;
    object->transform.GetWorldMatrix(out);
    return true;
}
// Row 3 of the world matrix is the translation. Without an object the answer is the origin with w
// 1, and AreaWalk falls back to the same point, so both routes agree.
Vec4 ObjectPosition(goSoldier* creature) {
    Mat44 world;
    return ObjectWorld(creature, &world) ? world.r[3] : Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}
// A creature without a usable skeleton gives -1, which SkeletonJointWorld and SkeletonJointLocal
// both turn down, so the result can be passed on unchecked.
int32_t SkeletonJoint(goSoldier* creature, uint64_t name) {
    const anmSkeleton* skeleton = SkeletonOf(creature, 0);
    return skeleton != nullptr ? skeleton->FindJointByHash(name) : -1;
}
bool SkeletonJointWorld(goSoldier* creature, int32_t joint, Mat44* out) {
    anmSkeleton* skeleton = joint >= 0 ? SkeletonOf(creature, joint) : nullptr;
    if (skeleton == nullptr) return false;
    // The world matrices are brought up to date before one is read; in the other order the joint
    // could come from an earlier pose. On a false return above, out is left untouched.
    skeleton->UpdateWorldMatrices(false, false);
    skeleton->GetJointWorldMatrix(out, joint);
    return true;
}
// The pointer leads into the skeleton's own matrices, so a write changes the pose in place. Follow
// a write with SkeletonDirty, or the world matrices may keep the old pose.
Mat44* SkeletonJointLocal(goSoldier* creature, int32_t joint) {
    anmSkeleton* skeleton = joint >= 0 ? SkeletonOf(creature, joint) : nullptr;
    return skeleton != nullptr ? &skeleton->matrices[joint] : nullptr; // the locals come first
}
void SkeletonDirty(goSoldier* creature) {
    if (anmSkeleton* skeleton = SkeletonOf(creature, 0)) skeleton->MarkWorldDirty();
}
// The No functions give a neutral answer (zero, null, false or -1) where the engine table has
// nothing to report. They keep each slot callable, so nodes need no test for an empty entry. This
// one fills two slots of the table.
Vec4 NoVector(goSoldier*) {
    return Vec4_Zero();
}
float CapsuleHeight(goSoldier* creature) {
    return creature != nullptr ? creature->GetCapsuleHeight() : 0.0f;
}
float NoTime(goSoldier*) {
    return 0.0f;
}
float NoGroupTime() {
    return 0.0f;
}
// The nodes' view of a soldier's motion record, one block per record of the pool, made afresh at
// each ask: what a node writes goes to the record only through HandOffMotion.
BodyMotion g_motionViews[kCreatureMotionRecords];

// View k belongs to record k of the pool, a pairing that HandOffMotion undoes from the view's
// address. A null record gives index -1 and so no view.
BodyMotion* ViewOf(const CreatureMotionRecord* record) {
    const ptrdiff_t index = record != nullptr ? record - CreatureMotionPool_Records() : -1;
    return index >= 0 && index < kCreatureMotionRecords ? &g_motionViews[index] : nullptr;
}

BodyMotion* RecordMotion(goSoldier* creature) {
    CreatureMotionRecord* record = creature != nullptr ? creature->motionRecord : nullptr;
    if (ViewOf(record) == nullptr) return nullptr;
    BodyMotion& view = *ViewOf(record);
    // The view is wiped at each ask, and each record has just one. Asking again for the same
    // creature before HandOffMotion therefore discards what was written through the earlier
    // pointer, which still points at the same block.
    view = BodyMotion{};
    view.radius = record->motion.params.environmentRadius;
    view.combatRadius = record->motion.params.creatureRadius;
    return &view;
}

// The record's request header takes the impulse as a velocity for its time, and the move-to as
// its move-to-point request; the motion solve carries both. Only the record's own view is taken
// (a table may answer with blocks of its own).
void HandOffMotion(goSoldier* creature, const BodyMotion* motion) {
    // The view's address tells which record it stands for: a block starting 3 * sizeof(BodyMotion)
    // bytes into the array maps to record 3. Addresses outside the array belong to another table's
    // blocks and are ignored.
    const auto at = reinterpret_cast<uintptr_t>(motion), first = reinterpret_cast<uintptr_t>(g_motionViews);
    if (creature == nullptr || at < first || at >= first + sizeof g_motionViews) return;
    CreatureMotionRecord* record = &CreatureMotionPool_Records()[(at - first) / sizeof(BodyMotion)];
    // The creature must still hold the record the view was made for; otherwise the request would
    // land on another creature's motion.
    if (creature->motionRecord != record) return;
    // When the record has a request owner, the request goes into the owner's header instead of the
    // record's own.
    MotionRequestHeader& h = record->requestOwner != nullptr ? record->requestOwner->header : record->header;
    const MotionOverride& o = motion->override;
    // A valid move-to wins and returns before the impulse is looked at; one with a bad time or
    // position falls through to the impulse instead. W is set to 0 for the finite test so that
    // only x, y and z can fail it.
    if ((o.flags & kMotionOverrideMoveTo) != 0 && std::isfinite(o.moveToTime) && o.moveToTime > 0.0f &&
        Vec4_IsFinite(Vec4_WithW(o.moveToPosition, 0.0f))) {
        // The bit is added with OR, so other modes already requested in the header stay set.
        h.mode |= kMotionModeMoveToPoint;
        h.moveTarget = Vec4_WithW(o.moveToPosition, 1.0f);
        h.moveTimeLeft = o.moveToTime;
        return;
    }
    const CreatureImpulse& i = motion->impulse;
    // A stamp of 0 counts as no impulse written. The negated comparison also turns away a NaN
    // duration, which a plain test for duration <= 0 would let past.
    if (i.stamp == 0 || i.blocked != 0 || !(i.duration > 0.0f) || !std::isfinite(i.duration) ||
        !Vec4_IsFinite(Vec4_WithW(i.velocity, 0.0f)))
        return;
    h.impulseVelocity = Vec4_WithW(i.velocity, 0.0f);
    h.impulseTime = i.duration;
}

float UnitScale(goSoldier*) {
    return 1.0f;
}
// Main's goSoldier::ApplyImpulse takes a direction and a strength: the one-frame, unforced push
// the sonic nodes give (duration and forced flag are not carried yet).
void SoldierImpulse(goSoldier* creature, Vec4 velocity, float, bool) {
    // The velocity is split into a length and a unit direction: (3, 0, 4) becomes strength 5 along
    // (0.6, 0, 0.8).
    const float strength = Vec4_GetX(Vec4_Length3(velocity));
    // A zero length would make the division below meaningless, so it is dropped here. The negated
    // test catches NaN as well, and isfinite catches a length that overflowed.
    if (creature == nullptr || !(strength > 0.0f) || !std::isfinite(strength)) return;
    creature->ApplyImpulse(Vec4_Scale(velocity, 1.0f / strength), strength);
}
uint32_t NoStateFlags(goSoldier*) {
    return 0;
}
bool DeadOrDying(goSoldier* creature) {
    return creature != nullptr && creature->IsDeadOrDying();
}
goSoldier* FirstSoldier() {
    return SoldierList_First();
}
goSoldier* NextSoldier(goSoldier* creature) {
    return SoldierList_Next(creature);
}
goSoldier* NoPlayer() {
    return nullptr;
}
bool NotHostile(goSoldier*, goSoldier*) {
    return false;
}
goSoldier* NoCreature(goSoldier*) {
    return nullptr;
}
bool NoFilterMatch(goSoldier*, const uint64_t*, uint32_t, const uint64_t*, uint32_t, const uint64_t*,
                   uint32_t) {
    return false;
}
// The move system aims only at soldiers (typed soldier handles).
goSoldier* MoveTarget(goSoldier* creature) {
    // The move system is fetched through the script creature table, while RequestCombatMove uses
    // the creature's own member. The downcast below is unchecked and rests on the rule that
    // targets are soldiers.
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    return system != nullptr ? static_cast<goSoldier*>(system->GetTargetCreature()) : nullptr;
}
uint32_t NoCombatFlags(goSoldier*) {
    return 0;
}
uint64_t ControllerHandle(goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}
// The out value is left untouched on false, so a caller sets its own default first, as
// TableAreaWalk does with moveFlags.
bool NoRunningMove(goSoldier*, uint32_t*) {
    return false;
}
void NoStop(goSoldier*) {}
// The combat move's event chosen among the creature's branches and played.
void RequestCombatMove(goSoldier* creature, int32_t move, goSoldier* target) {
    if (creature == nullptr || creature->moveSystem == nullptr) return;
    ms::MoveRequest request;
    // The context must be filled in before Execute runs. The result of Execute is dropped, so a
    // move that fails to play is not reported to the node.
    ms::InitMoveContext(&request, creature, target, move);
    (void)request.Execute(ms::kExecutePlay);
}
MoveTether* NoMoveTether(goSoldier*) {
    return nullptr;
}
goSoldier* NoResolve(uint64_t) {
    return nullptr;
}
msg::ListenerList* CreatureListeners(goSoldier* creature) {
    return creature != nullptr ? &creature->messageListeners : nullptr;
}
const TetherData* NoTetherData(goSoldier*) {
    return nullptr;
}
ReactiveTether* NoReactive(goSoldier*) {
    return nullptr;
}
bool NoPlayerController(goSoldier*) {
    return false;
}
void NoSetTarget(goSoldier*, uint64_t) {}
// The flag is written even though nothing is found, so a caller may read it without testing the
// index for -1 first.
int32_t NoBank(goSoldier*, uint64_t, bool* flagged) {
    *flagged = false;
    return -1;
}
bool NoBankInsert(goSoldier*, uint64_t, int32_t) {
    return false;
}
void NoBankRemove(goSoldier*, uint64_t) {}
void NoBankRemoveAt(goSoldier*, int32_t) {}
bool NoClip(goSoldier*, int32_t*, float*, float*) {
    return false;
}
bool NoRootSample(goSoldier*, int32_t, Quat*, Vec4*) {
    return false;
}
bool NoWarpPose(goSoldier*, uint64_t*) {
    return false;
}
bool NoWarpRoot(goSoldier*, uint64_t, float, Mat44*) {
    return false;
}
void NoWarpRelease(uint64_t) {}
float NoMoveLength(goSoldier*) {
    return 0.0f;
}
BreathingChannels* NoBreathing(goSoldier*) {
    return nullptr;
}
RagdollClient* NoRagdoll(goSoldier*) {
    return nullptr;
}
// The creature's own locomotion controller: its override stack, heading override and desired
// direction.
const BodyLocomotion* ControllerLocomotion(goSoldier* creature) {
    // One static table serves every creature because it holds no creature state: each entry finds
    // the controller again from the creature passed in. A controller that has gone since the table
    // was handed out therefore leads to a harmless default, such as 0 from the push.
    static const BodyLocomotion s_controller{
        [](goSoldier* c, const void* params) -> uint64_t {
            ms::LocomotionController* l = ms::LocomotionController::Find(c);
            return l != nullptr ? l->PushParamsOverride(static_cast<const dc::tLocomotionParams*>(params))
                                : 0;
        },
        [](goSoldier* c, const void* params) {
            if (ms::LocomotionController* l = ms::LocomotionController::Find(c))
                l->RemoveParamsOverride(static_cast<const dc::tLocomotionParams*>(params));
        },
        [](goSoldier* c, const Vec4* direction) {
            ms::LocomotionController* l = ms::LocomotionController::Find(c);
            if (l == nullptr) return;
            // A null direction is the request to clear the heading override, not an error.
            if (direction != nullptr)
                l->SetHeadingOverride(*direction);
            else
                l->ClearHeadingOverride();
        },
        [](goSoldier* c) {
            const ms::LocomotionController* l = ms::LocomotionController::Find(c);
            return l != nullptr ? l->GetDesiredDirection() : Vec4_Zero();
        },
    };
    // Null tells the node that this creature has no locomotion controller at the moment of asking.
    return ms::LocomotionController::Find(creature) != nullptr ? &s_controller : nullptr;
}
Vec4* NoMoveStateVector(goSoldier*) {
    return nullptr;
}
Vec4 NoQuickTurn() {
    return Vec4_Zero();
}
bool NoCamera(Mat44*) {
    return false;
}
// Both arrays are nulled together with the count of 0, so the caller's pointers never stay
// uninitialised.
int32_t NoSectors(const float** angles, const float** scales) {
    *angles = *scales = nullptr;
    return 0;
}
uint8_t* NoStance(goSoldier*) {
    return nullptr;
}
void NoSetStance(goSoldier*, const uint8_t*) {}
bool HasBrain(goSoldier* creature) {
    return creature != nullptr && !creature->HasNoController();
}
const uint8_t* NoRecord(goSoldier*) {
    return nullptr;
}
int32_t NoMarkers(goSoldier*, const char*, Vec4*, int32_t) {
    return -1;
}
bool NoSweepHit(goSoldier*, Vec4, Vec4, float) {
    return false;
}
bool NoRayHit(goSoldier*, Vec4, Vec4, Vec4*) {
    return false;
}

// The engine's walk of an area node (below).
int32_t AreaWalk(goSoldier* from, const AreaQuery& query, AreaCreature* out, int32_t max, goSoldier** next);

// The entries are matched to BodyCreatureFields by position, so their order must follow that
// struct's declaration. Neighbours with the same signature, such as the bank removals' fellow No
// functions returning the same type, would swap without a compile error; add or move an entry in
// both places together.
constexpr BodyCreatureFields kBodyEngineFields = {&ObjectWorld,
                                                  &ObjectPosition,
                                                  &NoVector,
                                                  &CapsuleHeight,
                                                  &NoTime,
                                                  &NoGroupTime,
                                                  &RecordMotion,
                                                  &UnitScale,
                                                  &SoldierImpulse,
                                                  &NoStateFlags,
                                                  &DeadOrDying,
                                                  &SkeletonJoint,
                                                  &SkeletonJointWorld,
                                                  &SkeletonJointLocal,
                                                  &SkeletonDirty,
                                                  &FirstSoldier,
                                                  &NextSoldier,
                                                  &NoPlayer,
                                                  &NotHostile,
                                                  &NotHostile,
                                                  &NoCreature,
                                                  &NoFilterMatch,
                                                  &MoveTarget,
                                                  &NoCreature,
                                                  &NoCombatFlags,
                                                  &ControllerHandle,
                                                  &NoRunningMove,
                                                  &NoStop,
                                                  &RequestCombatMove,
                                                  &NoMoveTether,
                                                  &NoResolve,
                                                  &CreatureListeners,
                                                  &NoTetherData,
                                                  &NoReactive,
                                                  &NoPlayerController,
                                                  &NoSetTarget,
                                                  &NoBank,
                                                  &NoBankInsert,
                                                  &NoBankRemove,
                                                  &NoBankRemoveAt,
                                                  &NoClip,
                                                  &NoRootSample,
                                                  &NoVector,
                                                  &NoWarpPose,
                                                  &NoWarpRoot,
                                                  &NoWarpRelease,
                                                  &NoMoveLength,
                                                  &NoBreathing,
                                                  &NoRagdoll,
                                                  &ControllerLocomotion,
                                                  &NoMoveStateVector,
                                                  &NoQuickTurn,
                                                  &NoCamera,
                                                  &NoSectors,
                                                  &NoStance,
                                                  &NoSetStance,
                                                  &HasBrain,
                                                  &NoRecord,
                                                  &NoSetStance,
                                                  &NoRecord,
                                                  &NoSetStance,
                                                  &NoStop,
                                                  &NoMarkers,
                                                  &NoSweepHit,
                                                  &NoRayHit,
                                                  &AreaWalk,
                                                  &HandOffMotion};
// Constant initialisation means the full table is in place before any dynamic initialiser runs. It
// is a copy, so installing another table leaves the engine's answers intact for comparison and for
// restoring.
constinit BodyCreatureFields g_bodyFields = kBodyEngineFields;

// The distance is horizontal only, so height never rejects a creature, and squares are compared to
// save a root. The edge counts as inside: with the centre at 0, 0 and radiusSquared 25, x 3 and z
// 4 give 25 and are kept, while x 4 and z 4 give 32 and are rejected.
bool OutsideDisc(Vec4 position, const AreaQuery& query) {
    const float dx = Vec4_GetX(position) - query.centreX, dz = Vec4_GetZ(position) - query.centreZ;
    return dx * dx + dz * dz > query.radiusSquared;
}

// A table with its own answers walks through them, asking the wanted ones of those kept only.
int32_t TableAreaWalk(goSoldier* from, const AreaQuery& query, AreaCreature* out, int32_t max,
                      goSoldier** next) {
    const BodyCreatureFields& f = g_bodyFields;
    int32_t n = 0;
    goSoldier* c = from;
    // The walk stops at the end of the list or when out is full, and c is then the first creature
    // not yet visited. With max 2 and a list of self, B, C, D, the first call returns B and C with
    // next at D; the second returns D with next null. A null next marks the end, not a short
    // count, since the last batch may be exactly full.
    for (; c != nullptr && n < max; c = f.nextCreature(c)) {
        if (c == query.self) continue;
        const Vec4 position = f.position(c);
        if (OutsideDisc(position, query)) continue;
        // A slot is claimed only after the self and disc tests, so rejected creatures use up none
        // of max.
        AreaCreature& a = out[n++];
        // The caller may reuse the buffer between batches, so the slot is reset first; values the
        // query did not ask for then read as defaults instead of those of an earlier creature.
        a = AreaCreature{};
        a.creature = c;
        a.position = position;
        if ((query.wants & kAreaWantsHeight) != 0) a.height = f.height(c);
        if ((query.wants & kAreaWantsImpulseScale) != 0) a.impulseScale = f.impulseScale(c);
        if ((query.wants & kAreaWantsVelocity) != 0) a.velocity = f.velocity(c);
        // The assignment inside the condition is intended: state flags are asked for only when the
        // creature has a motion block, and otherwise stay at their default.
        if ((query.wants & kAreaWantsMotion) != 0 && (a.motion = f.motion(c)) != nullptr)
            a.stateFlags = f.stateFlags(c);
        uint32_t moveFlags = 0;
        if ((query.wants & kAreaWantsMoveFlags) != 0 && f.runningMoveFlags(c, &moveFlags))
            a.moveFlags = moveFlags;
    }
    *next = c;
    return n;
}

// The engine's walk: the soldier list, each object's world read here (an area node walks every
// creature each frame), the thread asked once; the records main has not yet answer as the
// one-creature answers do.
int32_t AreaWalk(goSoldier* from, const AreaQuery& query, AreaCreature* out, int32_t max, goSoldier** next) {
    const bool main = Thread_IsMainThread();
    int32_t n = 0;
    goSoldier* c = from;
    for (; c != nullptr && n < max; c = SoldierList_Next(c)) {
        if (c == query.self) continue;
        // A creature without an object is still tested, at the origin, just as ObjectPosition
        // would place it.
        Vec4 position = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        if (c->gameObject != nullptr) {
            Mat44 world;
            c->gameObject->transform.GetWorldMatrixAs(&world, main);
            position = world.r[3];
        }
        if (OutsideDisc(position, query)) continue;
        AreaCreature& a = out[n++];
        // Velocity, state flags and move flags are not read in this walk and keep their defaults,
        // because the engine's single answers for them are the No functions. If one of those gains
        // a real answer, the matching read has to be added here too, or the walk and the table
        // will disagree.
        a = AreaCreature{};
        a.creature = c;
        a.position = position;
        if ((query.wants & kAreaWantsHeight) != 0) a.height = c->GetCapsuleHeight();
        if ((query.wants & kAreaWantsImpulseScale) != 0) a.impulseScale = 1.0f;
        // This wipes the creature's view, so finish and hand off earlier writes before walking.
        // The views of different creatures in a batch are separate blocks and can be held side by
        // side.
        if ((query.wants & kAreaWantsMotion) != 0) a.motion = RecordMotion(c);
    }
    *next = c;
    return n;
}

} // namespace

// Null brings the engine's table back. The table is copied whole, so the caller's struct need not
// outlive the call.
void BodyCreature_Install(const BodyCreatureFields* fields) {
    g_bodyFields = fields != nullptr ? *fields : kBodyEngineFields;
    // The engine's walk stands for the engine's one-creature answers only.
    const BodyCreatureFields& e = kBodyEngineFields;
    const BodyCreatureFields& f = g_bodyFields;
    // AreaWalk reads the list and objects directly and would bypass replaced entries. If a table
    // copies the engine's and changes only position, AreaWalk would still use the real transforms,
    // so TableAreaWalk takes its place. A null walk is filled the same way, while a table's own
    // walk is kept. An entry that AreaWalk comes to mirror must join this comparison.
    if (f.areaCreatures == nullptr ||
        (f.areaCreatures == &AreaWalk &&
         (f.firstCreature != e.firstCreature || f.nextCreature != e.nextCreature ||
          f.position != e.position || f.height != e.height || f.impulseScale != e.impulseScale ||
          f.velocity != e.velocity || f.motion != e.motion || f.stateFlags != e.stateFlags ||
          f.runningMoveFlags != e.runningMoveFlags)))
        g_bodyFields.areaCreatures = &TableAreaWalk;
}

// This is a reference to the live table, so a later install shows through it; copy an entry to
// keep the old one.
const BodyCreatureFields& BodyCreature() {
    return g_bodyFields;
}

F3 BodyCreature_Position(goSoldier* creature) {
    if (creature == nullptr) return {0.0f, 0.0f, 0.0f};
    return F3_Of(g_bodyFields.position(creature));
}

// Forward is the negative of row 2. The fallback (0, 0, -1) is what an identity matrix would give,
// so a creature without a world matrix acts as if unrotated.
F3 BodyCreature_Facing(goSoldier* creature) {
    Mat44 world;
    if (creature == nullptr || !g_bodyFields.worldMatrix(creature, &world)) return {0.0f, 0.0f, -1.0f};
    return F3_Row(world, 2) * -1.0f;
}

F3 BodyCreature_Chest(goSoldier* creature) {
    F3 p = BodyCreature_Position(creature);
    // Three quarters of the height above the position: at y 1 with height 2 the point is at y 2.5.
    // The height entry is called even for a null creature, so a replacement table must accept null
    // there.
    p.y += 0.75f * g_bodyFields.height(creature);
    return p;
}

bool BodyCreature_BlockedByWall(goSoldier* creature) {
    // With the engine's table this ask resets the creature's view, so call it before writing an
    // impulse or move-to, not between the write and the hand-off.
    const BodyMotion* motion = g_bodyFields.motion(creature);
    if (motion == nullptr) return false;
    const F3 facing = BodyCreature_Facing(creature);
    // The count is clamped to the array's size, so a bad count can neither read past wallNormals
    // nor go negative. The limit below is the cosine of 135 degrees: a wall blocks when its normal
    // points back within 45 degrees of straight against the facing. Facing (0, 0, -1), a normal of
    // (0, 0, 1) gives -1 and blocks, while (1, 0, 0) gives 0 and does not.
    const int32_t count = std::clamp(motion->wallCount, 0, kBodyWallContacts);
    for (int32_t i = 0; i < count; ++i)
        if (F3_Dot(F3_Of(motion->wallNormals[i]), facing) < -0.70710677f) return true;
    return false;
}

void MotionOverride_SetFacing(MotionOverride* block, float angle, float time, int32_t mode) {
    block->facingAngle = angle;
    block->facingTime = time;
    block->facingMode = mode;
    // The flag marks the three values above as set. It is added with OR, so a move-to already
    // requested in the same block stays in force.
    block->flags |= kMotionOverrideFacing;
}
