/*
 * Keeps a fixed pool of camera rigs and the camera state that shows the picture of one. Building a
 * rig takes a block and usually an object from its spawn pool; the state's constructor then has
 * the rig place that object on a creature's joint and start the animation. Each frame the state
 * matches the players to the script clock, places the rig again where its settings ask for it, and
 * builds its frame from the rig camera's world matrix. The rig's Owner links the two: Play sets
 * it, and the end of a player or the state's destruction clears it. Rigs are reference counted,
 * and the last release destroys the rig before its block is free again.
 */
#include "gameplay/camera/authored/camera_rig.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "core/math/random_source.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_query.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_math.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace camera {

namespace {

constexpr float kRigRestartWindow = 0.01f;
// Stands in for a record whose SynchJoint hash is 0.
constexpr uint64_t kDefaultSynchJoint = StringHash64NoCase("SynchJoint");

anmClient* RigAnimationOf(goGameObject* object) {
    return object != nullptr ? anmClient_OfObject(object) : nullptr;
}

// Walks the object's client list for this server and returns the first client that is a camera, or
// null when there is none.
Client* RigFirstCameraOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(kServerId); c != nullptr; c = c->objectLink)
        if (Client* camera = Client_Of(c)) return camera;
    return nullptr;
}

Mat44 RigWorldOf(goGameObject* object) {
    Mat44 world = Mat44_Identity();
    if (object != nullptr) object->transform.GetWorldMatrix(&world);
    return world;
}

// The joint's current world matrix; the object's own for -1 or a joint the skeleton lacks.
Mat44 RigJointWorld(goGameObject* object, int32_t joint) {
    if (object == nullptr) return Mat44_Identity();
    // The index is checked against the joint count, so a stale or foreign index falls back to the
    // object's matrix instead of reading past the skeleton.
    if (joint < 0 || object->skeleton == nullptr || joint >= int32_t(object->skeleton->jointCount))
        return RigWorldOf(object);
    Mat44 m;
    object->skeleton->ComputeJointWorldMatrix(&m, joint);
    return m;
}

// The rig pool: fixed blocks, a rig never moves while a state points at it.
struct RigBlock {
    // Raw storage: the rig is built here by placement new and destroyed by hand, so an unused
    // block holds no live Rig.
    alignas(Rig) unsigned char bytes[sizeof(Rig)];
    bool used;
};
RigBlock g_rigs[kRigPoolBlocks];
// Equals the number of blocks marked used; it changes only together with a block's flag.
int32_t g_live = 0;
bool g_fullReported = false;

void* TakeRigBlock() {
    // The smaller of the globals' count and the array size. It is read on each call, so a lowered
    // count limits new rigs while those already in higher blocks live on.
    const int32_t capacity = Camera_RigCount() < kRigPoolBlocks ? Camera_RigCount() : kRigPoolBlocks;
    for (int32_t i = 0; i < capacity; ++i) {
        if (g_rigs[i].used) continue;
        g_rigs[i].used = true;
        ++g_live;
        return g_rigs[i].bytes;
    }
    if (!g_fullReported) tb::DebugPrintf("camera: the rig pool is full; no camera rig\n");
    g_fullReported = true;
    return nullptr;
}

void GiveRigBlock(void* block) {
    // Searches the whole array, not just the current capacity, so that a rig taken before the
    // count was lowered still finds its block.
    for (RigBlock& b : g_rigs) {
        if (b.bytes != block) continue;
        b.used = false;
        --g_live;
        return;
    }
}

} // namespace

// --- the rig ----------------------------------------------------------------------------------

Rig::Rig(const dc::tActionCameraObject& record) {
    // An empty name skips both the lookup and the log line: the rig simply has no object.
    const char* name = Camera_RigName();
    const auto* templateRecord =
        name[0] != '\0' ? static_cast<const svrClientParm*>(wadLookupByName(name)) : nullptr;
    goGameObject* object = templateRecord != nullptr ? goGameObject_AcquireFromPool(templateRecord) : nullptr;
    if (object != nullptr) {
        (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
        if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
        // A pooled object comes up with its default client types, which leave animation off:
        // the rig's camera rides its animation.
        goGameObject_EnableClientType(object, kAnmServerId, false, true);
        // Tells the destructor that this object must go back to its spawn pool.
        fromPool_ = true;
    } else if (name[0] != '\0') {
        tb::DebugPrintf("camera: no rig object of '%s'; the rig plays nothing\n", name);
    }
    // Must come before Init, which looks up the camera and the synch joint on Object.
    Object = object;
    Init(record);
}

// fromPool_ stays false here, so the destructor leaves the object to whoever supplied it.
Rig::Rig(const dc::tActionCameraObject& record, goGameObject* object) : Object(object) {
    Init(record);
}

void Rig::Init(const dc::tActionCameraObject& record) {
    Camera = RigFirstCameraOf(Object);
    // The rig's animation drives the lens through the rig's own camera, not the channels.
    if (Camera != nullptr) Camera->hasLensChannels = 0;
    Priority = record.Priority;
    // A 15-bit draw, never the C library's (its range is not 15 bits here).
    RandomOffset = Random_UnitFloat() * record.Random.Get();
    const uint64_t joint = record.SynchJoint != 0 ? record.SynchJoint : kDefaultSynchJoint;
    SynchJointIndex = Object != nullptr && Object->skeleton != nullptr
                          ? anmSkeleton_FindJointByHash(Object->skeleton, joint)
                          : -1;
}

// The callbacks are withdrawn before the object is released, because the animation client and its
// players can outlive the rig and would call into a freed block. A player's callback is cleared
// only if it still points to this rig.
Rig::~Rig() {
    if (anmClient* client = RigAnimationOf(Object)) client->SetEndCallback(nullptr);
    for (anmPlayer*& p : Players)
        if (p != nullptr && p->endCallback == this) p->SetEndCallback(nullptr);
    if (Object != nullptr && fromPool_) goGameObject_Release(Object);
    Object = nullptr;
}

Mat44 Rig::WorldMatrix() const {
    return RigWorldOf(Object);
}

void Rig::Place(goGameObject* creature, int32_t joint, bool snap) {
    if (Object == nullptr || creature == nullptr) return;
    Mat44 j;
    // Orthonormalised so that scale in the creature's joint does not reach the rig.
    Mat44_Orthonormalize(&j, RigJointWorld(creature, joint));
    if (snap) {
        JointRotation = j;
        JointRotation.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
        JointPosition = j.r[3];
    } else {
        // The position is saved before j is overwritten with the kept rotation. Before a first
        // snap that rotation is the identity.
        const Vec4 position = j.r[3];
        j = JointRotation;
        j.r[3] = position;
    }
    // The synch joint of the rig lands on the creature's joint: F is the synch joint's inverse
    // in the rig object's space. Without a synch joint the object itself is placed.
    Mat44 f = Mat44_Identity();
    if (SynchJointIndex >= 0) {
        const Mat44 world = WorldMatrix();
        const Mat44 synch = RigJointWorld(Object, SynchJointIndex);
        const Mat44 inverse = Mat44_Inverse(synch);
        // The object's current placement cancels out in this product, leaving only its offset from
        // the synch joint. With no rotation, a synch joint 1 above the object's origin and a
        // creature joint at height 3, F moves down by 1: the object lands at height 2 and its
        // synch joint at 3.
        Mat44::Mul(world, f, inverse);
    }
    Mat44 local;
    Mat44::Mul(f, local, j);
    Object->transform.local = local;
    Object->transform.node.MarkChanged();
}

uint32_t Rig::StartPlayers(float blendTime) {
    anmClient* client = RigAnimationOf(Object);
    // Cleared first, so that a return of 0 leaves no pointers from the previous animation. Callers
    // set the end callbacks on the new players themselves.
    for (anmPlayer*& p : Players) p = nullptr;
    if (client == nullptr || AnimIndex < 0) return 0;
    return client->PlayAnimByIndex(uint32_t(AnimIndex), Players, kRigPlayers, true, true, blendTime,
                                   kAnmCurveLinear);
}

const char* Rig::Play(CombatState* state, uint64_t nameHash, goGameObject* creature, int32_t joint,
                      const ScriptClock* nodeAnim, float blendTime) {
    Place(creature, joint, true);
    anmClient* client = RigAnimationOf(Object);
    const uint32_t flat =
        client != nullptr && client->set != nullptr ? client->set->FindAnimIndex(nameHash) : kAnmNone;
    // A missing animation leaves the rig placed but with no players and no owner; the state reads
    // the null name as "missing".
    if (flat == kAnmNone) {
        PlayerCount = 0;
        Owner = nullptr;
        return nullptr;
    }
    // Read before AnimIndex is overwritten. A rig that has played nothing has no pose to blend
    // from, so its first animation starts with blend time 0.
    const bool first = AnimIndex < 0;
    AnimIndex = int32_t(flat);
    PlayerCount = int32_t(StartPlayers(first ? 0.0f : blendTime));
    SyncToNode(nodeAnim);
    // Ticked after the sync, so that the first pose is already taken at the node's time.
    if (first) client->Tick();
    // On a re-used rig this takes ownership from the earlier state, whose IsCombat then turns
    // false.
    Owner = state;
    client->SetEndCallback(this);
    for (int32_t i = 0; i < PlayerCount; ++i)
        if (Players[i] != nullptr) Players[i]->SetEndCallback(this);
    const anmAnimEntry* entry = client->set->GetAnimation(flat);
    return entry != nullptr ? entry->name : nullptr;
}

// With 0.5 s left an unforced call does nothing; with 0.005 s left it replays. Owner is not
// touched, so a rig that lost its owner at the animation's end does not regain it here.
void Rig::Restart(float blendTime, bool force) {
    if (PlayerCount != 0 && TimeLeft() > kRigRestartWindow && !force) return;
    PlayerCount = int32_t(StartPlayers(blendTime));
    for (int32_t i = 0; i < PlayerCount; ++i)
        if (Players[i] != nullptr) Players[i]->SetEndCallback(this);
}

float Rig::TimeLeft() const {
    if (PlayerCount == 0) return 0.0f;
    // The first player still present speaks for all of them. If every slot has been emptied the
    // result is 0, which lets Restart go ahead.
    for (const anmPlayer* p : Players)
        if (p != nullptr) return p->Duration() - p->time;
    return 0.0f;
}

void Rig::SyncToNode(const ScriptClock* nodeAnim) {
    // Without a node clock the players run at their own pace.
    if (nodeAnim == nullptr) return;
    anmClient* client = RigAnimationOf(Object);
    const float t = ScriptClock_GetCurrentTime(*nodeAnim);
    for (int32_t i = 0; i < PlayerCount && i < kRigPlayers; ++i) {
        anmPlayer* p = Players[i];
        if (p == nullptr) continue;
        // A player the tree has dropped is forgotten rather than touched.
        anmPlayer* found[kRigPlayers * 2];
        int32_t count = 0;
        bool present = false;
        if (client != nullptr && p->entry != nullptr) {
            (void)client->FindAnimPlayers(client->set->FlatToId(uint32_t(AnimIndex)), -1, found,
                                          kRigPlayers * 2, &count);
            // Bounded by the array as well as by count, so a count above 8 reads nothing beyond
            // found.
            for (int32_t k = 0; k < count && k < kRigPlayers * 2; ++k) present |= found[k] == p;
        }
        if (!present) {
            // Only the slot is emptied and PlayerCount stays, which is why loops over the players
            // test for null.
            Players[i] = nullptr;
            continue;
        }
        p->SetTime(t);
    }
}

void Rig::OnPlayerEnd(anmPlayer* player) {
    if (Owner == nullptr || player == nullptr) return;
    // The end of one of the current players is enough to drop the owner. A player left over from
    // an earlier animation is no longer in the list and changes nothing.
    for (int32_t i = 0; i < PlayerCount && i < kRigPlayers; ++i)
        if (Players[i] == player) Owner = nullptr;
}

void Rig::OnPlayerEvent(anmPlayer* player, int32_t event) {
    if (event == kPlayerEventPassedEnd) OnPlayerEnd(player);
    // Emptying the slot keeps the destructor and TimeLeft from following a pointer to a destroyed
    // player.
    if (event == kPlayerEventDestroyed)
        for (anmPlayer*& p : Players)
            if (p == player) p = nullptr;
}

// With the object at the identity, the animation's own coordinates become world coordinates; this
// is how KeepWorldSpace plays.
void Rig::ResetObjectTransform() {
    if (Object == nullptr) return;
    Object->transform.local = Mat44_Identity();
    Object->transform.node.MarkChanged();
}

Vec4 Rig::GetPointAhead() const {
    const Mat44 m = WorldMatrix();
    // Forward is -z, so a rig at (5, 0, 5) without rotation gives (5, 0, 4).
    return Vec4_Sub(m.r[3], m.r[2]);
}

Mat44 Rig::GetSynchJointMatrix() const {
    return RigJointWorld(Object, SynchJointIndex);
}

float Rig::FacingDot(const Mat44& cameraMatrix) const {
    const Vec4 a = Vec4_Normalize3(WorldMatrix().r[2], Vec4_UnitZ());
    const Vec4 b = Vec4_Normalize3(cameraMatrix.r[2], Vec4_UnitZ());
    // 1 when the two look in opposite directions, -1 when they look the same way.
    return -Vec4_GetX(Vec4_Dot3(a, b));
}

float Rig::YawTo(Vec4 point) const {
    const Mat44 m = WorldMatrix();
    const Vec4 to = Vec4_Sub(point, m.r[3]);
    // Forward is -z: yaw = atan2(-x, -z) of a direction, so the rig's is atan2(z.x, z.z).
    const float toward = std::atan2(-Vec4_GetX(to), -Vec4_GetZ(to));
    const float rigYaw = std::atan2(Vec4_GetX(m.r[2]), Vec4_GetZ(m.r[2]));
    // Wrapped because the difference can leave the range: 170 toward the point with the rig at
    // -170 gives 340, which becomes -20.
    return WrapDegrees((toward - rigYaw) * 57.29578f);
}

float Rig::OcclusionBetween(Vec4 a, Vec4 b, goGameObject* object) const {
    // The camera targets' visibility filter, for this object in place of the player.
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.ExcludeGameObject = object != nullptr ? object->Parent() : nullptr;
    filter.EntityType = 0x10002;
    filter.CollidesWith = 64;
    filter.SourceGameObject = object;
    float from[4], to[4];
    Vec4_Store(Vec4_WithW(a, 1.0f), from);
    Vec4_Store(Vec4_WithW(b, 1.0f), to);
    collision::QueryHit hit;
    hit.Clear();
    if (collision::RayCast(from, to, &filter, &hit) == 0) return 0.0f;
    // A hit a quarter of the way along gives 0.75: the nearer the obstacle is to a, the more
    // counts as blocked.
    return 1.0f - std::clamp(hit.fraction, 0.0f, 1.0f);
}

// A new rig starts with a RefCount of 0; the reference is added by whoever holds it.
Rig* Rig_New(const dc::tActionCameraObject& record) {
    void* block = TakeRigBlock();
    return block != nullptr ? new (block) Rig(record) : nullptr;
}

Rig* Rig_NewOver(const dc::tActionCameraObject& record, goGameObject* object) {
    void* block = TakeRigBlock();
    return block != nullptr ? new (block) Rig(record, object) : nullptr;
}

void Rig_Release(Rig* rig) {
    // A rig that was never referenced drops to -1 and is destroyed too, so one call also disposes
    // of an unused rig.
    if (rig == nullptr || --rig->RefCount > 0) return;
    rig->~Rig();
    // Freed only after the destructor has run; the pointer serves here just as an address to
    // match.
    GiveRigBlock(rig);
}

int32_t Rig_LiveCount() {
    return g_live;
}

int32_t Creature_DefaultCameraJoint(const goGameObject* creature) {
    if (creature == nullptr || creature->skeleton == nullptr) return -1;
    return anmSkeleton_FindJointByHash(creature->skeleton, StringHash64NoCase("camJoint"));
}

// --- the combat state -------------------------------------------------------------------------

CombatState::CombatState(Blender* owner, Rig* rig, const dc::tActionCameraObject& record, uint64_t nameHash,
                         goGameObject* creature, const ScriptClock* nodeAnim)
    : State(owner, rig != nullptr ? rig->Camera : nullptr, true) {
    CameraType = kCombatCamera;
    // The pointer doubles as a mark: a state with a node animation keeps its record and so never
    // reports itself as combat. The record must then outlive the state.
    Record = nodeAnim != nullptr ? &record : nullptr;
    Creature = creature;
    NodeAnim = nodeAnim;
    JointIndex = Creature_DefaultCameraJoint(creature);
    OnDefaultJoint = true;
    if (record.SynchJoint != 0) {
        const int32_t joint = creature != nullptr && creature->skeleton != nullptr
                                  ? anmSkeleton_FindJointByHash(creature->skeleton, record.SynchJoint)
                                  : -1;
        // Compared by index, so a record that names the default joint explicitly still counts as
        // default. A joint the skeleton lacks becomes -1, the creature's own matrix.
        OnDefaultJoint = joint == JointIndex;
        JointIndex = joint;
    }
    SetRig(rig);
    WeightIsDynamic = true;
    KeepActive = true;
    IgnoreRotation = record.TweenOutIgnoreRotation != 0;
    IgnoreCollision = record.IgnoreCollision != 0;
    Priority = record.Priority;
    Frame.PivotRank = record.TweenPriority;
    Transform = Mat44_Identity();
    ControlParams_Reset(&Frame.TiltControl);
    ControlParams_Reset(&Frame.OrbitControl);
    Frame.Collision = IgnoreCollision ? 0 : 1;
    Frame.CombatFramed = 1;
    // Starting values for friction and mode; Update writes both again on each call.
    Frame.ConstraintFriction = 2;
    Frame.ConstraintMode = IgnoreRotation ? 0 : 1;
    Frame.SphericalBlend = record.LinearTween != 0 ? 1 : 0;
    KeepWorldSpace = record.KeepWorldSpace != 0;
    scale = record.Amount.Get();
    OfferAllTargets();
    const char* animation =
        rig != nullptr ? rig->Play(this, nameHash, Creature, JointIndex, NodeAnim, record.TweenIn.Time)
                       : nullptr;
    // Names longer than the buffer are cut, and stay terminated.
    std::snprintf(Name, sizeof Name, "%s", animation != nullptr ? animation : "missing");
    std::snprintf(name, sizeof name, "%s", Name);
}

CombatState::~CombatState() {
    // The node must not keep a state that is gone.
    if (CombatStateScript* script = SubmissionScript) {
        // Cleared before the call, so that the state no longer refers to the script while the
        // script detaches.
        SubmissionScript = nullptr;
        script->DetachFromState();
    }
    // A re-used rig outlives this state: it must not name it as its owner.
    if (StateRig != nullptr && StateRig->Owner == this) StateRig->Owner = nullptr;
}

void CombatState::Update(float dt) {
    (void)dt;
    RefreshFromData();
    KeepActive = true;
    Frame.ConstraintMode = IgnoreRotation ? 0 : 2;
    Frame.ConstraintFriction = CentreOnStart ? 2 : 1;
    if (Record != nullptr) Frame.Collision = IgnoreCollision ? 0 : 1;
    if (StateRig == nullptr) return;
    StateRig->SyncToNode(NodeAnim);
    // Without a node, a rig on the default joint keeps the placement Play gave it in the
    // constructor and does not follow the creature.
    if (NodeAnim == nullptr && OnDefaultJoint) return;
    if (KeepWorldSpace) {
        StateRig->ResetObjectTransform();
        return;
    }
    const bool busy = Host().creatureBusyForCamera(Creature);
    if (NodeAnim == nullptr && busy) Frame.ConstraintMode = 0;
    // Snap is off only when rotation is ignored, no node drives the state and the creature is
    // busy. The rig then follows the joint's position but keeps the last snapped rotation.
    StateRig->Place(Creature, JointIndex, !(IgnoreRotation && NodeAnim == nullptr && busy));
}

camera::Frame& CombatState::GetFrame() {
    return GetFrameFor(nullptr);
}

camera::Frame& CombatState::GetFrameFor(const camera::Frame* from) {
    // Copied to locals before the frame is written, so passing this state's own frame also works.
    Vec4 pivot, look;
    if (from != nullptr) {
        pivot = from->Orbit.Pivot;
        look = from->LookPoint;
    } else {
        pivot = look = RigJointWorld(Creature, -1).r[3];
    }
    if (StateRig != nullptr) {
        // The object's matrix is the fallback and the camera's replaces it when there is one.
        // Without a rig, Transform keeps its last value.
        Transform = StateRig->WorldMatrix();
        if (StateRig->Camera != nullptr) StateRig->Camera->transform.GetWorldMatrix(&Transform);
        if (StateRig->Camera != nullptr) Frame.FieldOfView = StateRig->Camera->GetFov();
    }
    Frame.Orbit.Pivot = pivot;
    Frame.LookPoint = look;
    OrbitFromMatrix(Transform, &Frame.Orbit);
    if (from != nullptr) {
        Frame.OrbitControl = from->OrbitControl;
        Frame.TiltControl = from->TiltControl;
    }
    // Taken after OrbitFromMatrix so that the cached cosine and sine match the new yaw; a yaw of
    // 90 degrees gives about 0 and 1.
    const float yaw = Frame.Orbit.ViewYaw * 0.017453292f;
    Frame.CosViewYaw = std::cos(yaw);
    Frame.SinViewYaw = std::sin(yaw);
    return Frame;
}

bool CombatState::IsCombat() const {
    return Record == nullptr && StateRig != nullptr && StateRig->IsOwnedBy(this);
}

bool CombatState::OfferTarget(goClient* target, bool flag) {
    Target* t = TargetOfClient(target);
    // Clients that are no camera targets, or whose PlayerMark is 0, are refused. A target without
    // data enters with priority 0.
    if (t == nullptr || t->PlayerMark == 0) return false;
    return Targets.AddTarget(this, t, t->data != nullptr ? t->data->Priority : 0, flag, 0u) != nullptr;
}

bool CombatState::ReleaseContext(wadContext* context) {
    return State::ReleaseContext(context);
}

void CombatState::RelinkNode(const ScriptClock* nodeAnim, float blendTime, bool force) {
    // Only the clock is exchanged. Record keeps its value from construction, and so does its part
    // in IsCombat.
    NodeAnim = nodeAnim;
    if (StateRig != nullptr) StateRig->Restart(blendTime, force);
}

} // namespace camera
