#include "script/nodes/traversal_creature.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_pose_sample.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "core/math/geometry_segments.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace traversal_engine {

// The creature's own placement (its controller transform times its object's parent), which the
// motion solve moves: the warps it is handed start from there.
bool EngineWorldMatrix(goSoldier* creature, Mat44* out) {
    // On failure `out` is left unwritten, so a caller may preset it with a fallback.
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    creature->GetWorldMatrix(out);
    return true;
}
// The warp request and the probe record are the creature's traversal controller's.
MotionWarp* ControllerWarp(goSoldier* creature) {
    ms::TraversalController* controller = ms::TraversalController::Find(creature);
    // The pointer leads into the controller itself: writes through it are the request, and it is
    // good only as long as the controller lives.
    return controller != nullptr ? &controller->motionWarp : nullptr;
}
const TraversalInfo* ControllerInfo(goSoldier* creature) {
    const ms::TraversalController* controller = ms::TraversalController::Find(creature);
    return controller != nullptr ? &controller->traversalInfo : nullptr;
}
// With this answer the prediction sums no clips: it sets the time to 0.5 s and takes the
// creature's present position as the end of the move.
anmNode* NoAnimNode(goSoldier*) {
    return nullptr;
}
// The active move is the move system's primary snapshot, the current move its primary instance.
float EngineMoveRate(goSoldier* creature, bool activeMove) {
    const ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    // Zero stands for "no move" here, so a caller that divides by the rate has to replace it
    // first.
    if (moves == nullptr) return 0.0f;
    if (activeMove) {
        const ms::ActiveMoveInfo* snapshot = moves->GetPrimarySnapshot();
        return snapshot != nullptr ? snapshot->rate : 0.0f;
    }
    const ms::MoveInstance* current = moves->GetPrimaryMove();
    return current != nullptr ? current->rate : 0.0f;
}
float EngineTimeStep(goSoldier* creature) {
    // A null creature gets a zero step, which leaves a timer summed from it where it was.
    return creature != nullptr ? goGameObject_GetDeltaTime(creature->gameObject) : 0.0f;
}
// The joint and the root-motion joint (the skeleton's top joint when it extracts none) with the
// creature's tree looked at `time` into the move; what plays is left as it was.
bool EngineSampleJoints(goSoldier* creature, float time, uint64_t joint, Vec4* jointWorld, Vec4* rootWorld) {
    anmClient* client = creature != nullptr ? anmClient_OfObject(creature->gameObject) : nullptr;
    const anmSkeleton* skeleton = client != nullptr ? client->Skeleton() : nullptr;
    if (skeleton == nullptr) return false;
    // Both joints are sampled in one call, so their positions come from the same moment of the
    // move and can be compared.
    const int32_t joints[2] = {skeleton->FindJointByHash(joint),
                               skeleton->zeroJoint >= 0 ? skeleton->zeroJoint : int32_t(skeleton->rootJoint)};
    Vec4 at[2];
    // A joint that was not found has a negative index and must not reach the sampler. On any
    // failure the two outputs stay unwritten.
    if (joints[0] < 0 || !anmClient_SampleJointWorlds(client, time, joints, 2, at)) return false;
    *jointWorld = at[0];
    *rootWorld = at[1];
    return true;
}
// The traversal probes' filter: type word 0x10002, every other selector open, in the primary
// world, the creature's own object left out.
collision::QueryFilter ProbeFilter(goSoldier* creature) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kTraversalProbeType;
    filter.CollidesWith = filter.controllerIncludeMask = filter.motionKindMask = ~0u;
    // Without this the probe could hit the creature that casts it.
    filter.ExcludeGameObject = creature != nullptr ? creature->gameObject : nullptr;
    filter.GeometrySet = 0;
    return filter;
}
// A hit counts only when it names a body.
bool ProbeHit(uint32_t found, const collision::QueryHit& hit, Vec4* out) {
    // The count is tested first, so the hit's fields are read only after a cast that reported
    // something; `out` keeps its old value on a miss.
    if (found == 0 || hit.client == nullptr) return false;
    if (out != nullptr) *out = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    return true;
}
bool EngineCastBox(goSoldier* creature, Vec4 from, Vec4 to, float halfExtent, Vec4* hit) {
    const collision::QueryFilter filter = ProbeFilter(creature);
    // The points are rebuilt with w 1, so a caller may pass vectors whatever their w.
    const float a[4] = {Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from), 1.0f};
    const float b[4] = {Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to), 1.0f};
    const float extent[4] = {halfExtent, halfExtent, halfExtent, 0.0f};
    collision::QueryHit result;
    // Cleared before the cast, so that ProbeHit cannot take leftover stack contents for a body.
    result.Clear();
    return ProbeHit(collision::CastFilteredSimple(a, b, extent, &filter, &result), result, hit);
}
bool EngineCastRay(goSoldier* creature, Vec4 from, Vec4 to, Vec4* hit) {
    const collision::QueryFilter filter = ProbeFilter(creature);
    const float a[4] = {Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from), 1.0f};
    const float b[4] = {Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to), 1.0f};
    collision::QueryHit result;
    result.Clear();
    return ProbeHit(collision::RayCast(a, b, &filter, &result), result, hit);
}

TraverseLinkState* NoLink(goSoldier*) {
    return nullptr;
}
TraversalPathController* NoPath(goSoldier*) {
    return nullptr;
}
bool NoObject(uint64_t) {
    return false;
}
void NoCallback(goSoldier*, uint64_t, const char*) {}
TraversePathPosition NoPathPosition(TraversalPathController*, goSoldier*, float, float, uint8_t) {
    return {};
}
void NoPathUpdate(TraversalPathController*, goSoldier*) {}
void NoApproach(TraversalPathController*, goSoldier*, const tActionTraversalApproach*) {}
// Below zero means no active move, which a node can tell from 0, a move at its very start.
float NoProgress(goSoldier*) {
    return -1.0f;
}
bool NoWeapons(goSoldier*) {
    return false;
}
uint64_t NoWeaponMode(goSoldier*) {
    return 0;
}
void NoMove(goSoldier*, uint64_t, int32_t, int32_t) {}
float NoRatio(goSoldier*) {
    return 0.0f;
}
void NoAnimWrite(goSoldier*, float) {}
bool NotBusy(goSoldier*) {
    return false;
}
float NoFrameTime() {
    return 0.0f;
}
LocomotionForce* NoLocomotion(goSoldier*) {
    return nullptr;
}

// Filled by position, so the order must follow TraversalCreatureFields. Several entries share a
// signature, such as EngineTimeStep, NoProgress and NoRatio, and swapping those would still
// compile. NoAnimWrite appears twice, for the rate and for the phase.
constexpr TraversalCreatureFields kTraversalEngineFields = {
    &EngineWorldMatrix,  &ControllerWarp, &ControllerInfo, &NoAnimNode,  &EngineMoveRate, &EngineTimeStep,
    &EngineSampleJoints, &EngineCastBox,  &EngineCastRay,  &NoLink,      &NoPath,         &NoObject,
    &NoCallback,         &NoPathPosition, &NoPathUpdate,   &NoApproach,  &NoProgress,     &NoWeapons,
    &NoWeaponMode,       &NoMove,         &NoRatio,        &NoAnimWrite, &NoAnimWrite,    &NotBusy,
    &NoFrameTime,        &NoLocomotion};
// Initialised at compile time, so the table already works for code that runs during static
// initialisation.
constinit TraversalCreatureFields g_traversalFields = kTraversalEngineFields;

// The engine's vocabulary names the two driven blends with its "UI" prefix.
constexpr uint32_t kAnimDrivenBlendType = StringHash32NoCase("UIAnimDrivenBlend");
constexpr uint32_t kAmpFreqDrivenBlendType = StringHash32NoCase("UIAmpFreqDrivenBlend");
constexpr uint32_t kDeltaTranslationHash = StringHash32NoCase("DeltaTranslation");

bool SkippedPlayList(anmNode* node) {
    if (!node->IsPlayList()) return false;
    const anmAnimGroup* group = static_cast<const anmPlayList*>(node)->GetEntry();
    // A play list without an entry gets type 0 instead of being dereferenced.
    const uint32_t type = group != nullptr ? group->nodeType : 0;
    return type == kAnimDrivenBlendType || type == kAmpFreqDrivenBlendType;
}

// The sums in plain floats: the walk is the prediction's whole cost.
struct Sums {
    float x, y, z, weight, length;
};

void AddPlayer(anmPlayer* player, Sums* sum) {
    const anmAnimSet* set = player->GetSet();
    if (set == nullptr || player->entry == nullptr) return;
    const anmNodeDataRecord* record =
        anmAnimSet_FindNodeDataHash(set, player->entry->DirectoryRef(), kDeltaTranslationHash);
    // A clip without the entry adds neither weight nor length, so it does not thin out the
    // average. With weights 0.75 (2 m) and 0.25 (no entry) the sum is 1.5 and the weight 0.75,
    // which the prediction divides back to 2 m.
    if (record == nullptr) return;
    float t[3];
    // Copied bytewise, which needs no float alignment or type from the raw block.
    std::memcpy(t, record->Block(), sizeof t);
    const float w = player->GetEffectiveWeight();
    sum->x += w * t[0], sum->y += w * t[1], sum->z += w * t[2];
    sum->weight += w;
    // Lengths blend by weight too: clips of 1 s and 2 s at weight 0.5 each give 1.5 s.
    sum->length += w * player->Duration();
}

// Depth-first; the tree's own depth bound holds here too.
void Walk(anmNode* node, int32_t depth, Sums* sum) {
    if (node->IsPlayer()) AddPlayer(static_cast<anmPlayer*>(node), sum);
    // A node on the deepest permitted level has been counted by now; just its children are left
    // out.
    if (depth + 1 >= kAnmTreeDepth) return;
    for (stdListNode* pos = node->GetFirstChild(); !node->IsChildListEnd(pos);
         pos = anmNode::GetNextSibling(pos)) {
        anmNode* child = anmNode::NodeAt(pos);
        // The test is made on children, so the node a walk starts from is never skipped itself.
        if (!SkippedPlayList(child)) Walk(child, depth + 1, sum);
    }
}

} // namespace traversal_engine

using namespace traversal_engine;

uint8_t g_traversePathResyncParity = 0;

// The pointers in the record are simply reset; nothing they lead to is released. The two locations
// get w 1 because they are points, unlike the directions.
void TraverseLinkState_Clear(TraverseLinkState* state) {
    *state = TraverseLinkState{};
    state->WarpLocation = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    state->WarpEdgeLocation = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}

// The table is copied whole, so the caller's struct may go away afterwards, but its entries must
// all be set: a null one is not filled in from the engine's.
void TraversalCreature_Install(const TraversalCreatureFields* fields) {
    g_traversalFields = fields != nullptr ? *fields : kTraversalEngineFields;
}

// Refers to the live table, so a reference kept across an install shows the new entries.
const TraversalCreatureFields& TraversalCreature() {
    return g_traversalFields;
}

float Traversal_Length3(Vec4 v) {
    return std::sqrt(Traversal_Dot3(v, v));
}

Vec4 Traversal_Normalised(Vec4 v) {
    const float squared = Traversal_Dot3(v, v);
    // The bound on the squared length corresponds to a length of 1e-15 and keeps a zero vector
    // from being divided by zero.
    return squared > 1e-30f ? Vec4_Scale(v, 1.0f / std::sqrt(squared)) : v;
}

// The fallback looks the same as a creature standing at the origin; a caller that must tell them
// apart has to ask worldMatrix itself.
Vec4 TraversalCreature_Position(goSoldier* creature) {
    Mat44 world;
    if (creature == nullptr || !g_traversalFields.worldMatrix(creature, &world))
        return Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    return world.r[3];
}

RootMotionSum TraversalAdjust_SumRootMotion(anmNode* node) {
    Sums sum{};
    // A null node leaves all sums at zero, which the prediction treats as a move without root
    // motion.
    if (node != nullptr) Walk(node, 0, &sum);
    return {Vec4_Set(sum.x, sum.y, sum.z, 0.0f), sum.weight, sum.length};
}

// `time` must hold a value on entry, since the path with root motion adds to it while the other
// overwrites it. For a creature at the origin facing (0, 0, -1) with root motion (0, 0, -2), the
// end is (0, 0, -2), and a target at (0, 0, -2.5) returns (0, 0, -0.5).
Vec4 TraversalAdjust_PredictMoveEnd(Vec4 facing, Vec4 target, goSoldier* creature, float* time,
                                    Vec4* predictedEnd) {
    const Vec4 position = TraversalCreature_Position(creature);
    const RootMotionSum sum = TraversalAdjust_SumRootMotion(
        creature != nullptr ? g_traversalFields.moveAnimNode(creature) : nullptr);
    // A tree whose clips carry no weighted translation predicts like a move without one (no
    // division by a zero weight sum).
    const float w = std::clamp(sum.weight, 0.0f, 1.0f);
    Vec4 root = Vec4_Zero();
    // A partly blended move is scaled up to full weight: 1 m at weight 0.5 becomes 2 m. Sums above
    // 1 are divided by 1. The w of 1 marks that weighted clips were found.
    if (w > 0.0f) root = Vec4_WithW(Vec4_DivScalar(sum.translation, w), 1.0f);
    // Because w is part of the test, clips that carry weight but add up to no translation are not
    // taken for "none", and their lengths still count.
    const bool none = Vec4_GetX(root) == 0.0f && Vec4_GetY(root) == 0.0f && Vec4_GetZ(root) == 0.0f &&
                      Vec4_GetW(root) == 0.0f;
    if (none) {
        *time = 0.5f;
        if (predictedEnd != nullptr) *predictedEnd = position;
        return Vec4_Sub(target, position);
    }
    *time += sum.length;
    Mat44 basis;
    // The creature looks along its negative z axis, so the z row is the reverse of the facing.
    Vec4 z = Vec4_Neg(facing);
    Vec4 up = Vec4_UnitY();
    Mat_OrthoBasisFromZY(&basis, &z, &up);
    Vec4 end = position;
    end = Vec4_Add(end, Vec4_Scale(basis.r[0], Vec4_GetX(root)));
    end = Vec4_Add(end, Vec4_Scale(basis.r[1], Vec4_GetY(root)));
    end = Vec4_Add(end, Vec4_Scale(basis.r[2], Vec4_GetZ(root)));
    if (predictedEnd != nullptr) *predictedEnd = end;
    return Vec4_Sub(target, end);
}

float TraversalAdjust_YawOf(Vec4 direction) {
    constexpr float kPi = 3.14159265f;
    constexpr float kTwoPi = 2.0f * kPi;
    // Facing (0, 0, -1) gives yaw 0 and (1, 0, 0) gives -pi/2. Adding pi before the wrap and
    // taking it off after it moves the range from [0, 2 pi) to [-pi, pi).
    const float a = std::atan2(-Vec4_GetX(direction), -Vec4_GetZ(direction)) + kPi;
    return a - kTwoPi * std::floor(a / kTwoPi) - kPi;
}

void TraversalAdjust_SetWarpFacing(goSoldier* creature, Vec4 direction) {
    MotionWarp* warp = creature != nullptr ? g_traversalFields.motionWarp(creature) : nullptr;
    if (warp == nullptr) return;
    warp->targetYaw = TraversalAdjust_YawOf(direction);
    // Added with OR, so other requests already set in the flags survive.
    warp->requestFlags = static_cast<uint8_t>(warp->requestFlags | kMotionWarpYawRequested);
    warp->yawBlendTime = 0.15f;
    warp->yawMode = 2;
    warp->yawStamp = Engine_FrameNumber();
}

void TraversalAdjust_SetTranslationWarp(goSoldier* creature, Vec4 displacement, float time) {
    MotionWarp* warp = creature != nullptr ? g_traversalFields.motionWarp(creature) : nullptr;
    if (warp == nullptr) return;
    warp->warpTime = time;
    // The warp is stored as a speed: 0.6 m over 0.3 s becomes 2 m/s. The lower bound guards the
    // division alone; warpTime keeps the time as given.
    warp->translationVelocity = Vec4_DivScalar(displacement, std::max(time, 0.0001f));
}
