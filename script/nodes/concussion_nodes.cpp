/*
 * Spawns a concussion as a detached script node, drives it until its life is over and gives its
 * instance back to the pool. SCR_Concussion fills spawn params from its creature;
 * ConcussionScript_SpawnNode, installed as the host's spawn hook, creates the node and calls
 * Concussion_Start. Concussion_Update then runs on each execute, and Concussion_Stop cleans up.
 * The node's instance pointer is the state they share: null means that none was taken or that it
 * was already released. ConcussionNodes_Install and the ConcussionScript registration have to come
 * before the first spawn, because the node is created by type hash.
 */
#include "script/nodes/concussion_nodes.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/script_registry.h"
#include "sound/emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace concussion_nodes_detail {

// Has to hash the same text that SCR_ConcussionScript_Register passes, since Create finds the node
// type by this key.
constexpr uint64_t kConcussionScriptKey = StringHash64NoCase("CR_ConcussionScript");

// Prefers the soldier that controls the object directly and otherwise searches from the object
// with goGameObject_FindSoldierUp. Null means a source without a soldier, which the spawn accepts.
goSoldier* SourceSoldier(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
        if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
}

// Row-vector rotation about the world Y axis: rows x RotY.
Mat44 TurnedAboutWorldY(const Mat44& m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    Mat44 out = m;
    // Only the three axis rows turn; row 3, the translation, stays as copied, so the matrix spins
    // in place. A quarter turn has c = 0 and s = 1, which takes the axis (1, 0, 0) to (0, 0, 1).
    for (int i = 0; i < 3; ++i) {
        const float x = Vec4_GetX(m.r[i]), z = Vec4_GetZ(m.r[i]);
        out.r[i] = Vec4_Set(x * c - z * s, Vec4_GetY(m.r[i]), x * s + z * c, Vec4_GetW(m.r[i]));
    }
    return out;
}

// The start effect on the source's object (or where the concussion stands) and, when it has
// an object, that object placed on the concussion's node; the object or null.
goGameObject* PlayStartEffect(ConcussionScript* node, const ConcussionSpawnParams& spawn) {
    ConcussionInstanceData* instance = node->instance;
    const dc::tConcussionBase& d = *instance->description;
    const auto* record = reinterpret_cast<const PlayFX*>(d.PlayFX);
    if (record == nullptr) return nullptr;
    const Mat44 world = ConcussionInstance_WorldMatrix(instance);
    goGameObject* source = spawn.source != 0 ? TypedHandle_GetOwner(spawn.source) : nullptr;
    if (source != nullptr)
        fxPlayHandle::PlayOnGameObject(&node->effect, source, record, instance->package, nullptr);
    else
        fxPlayHandle::PlayDetached(&node->effect, world, record, instance->package, nullptr);
    EffectMonitor* monitor = EffectMonitor::Resolve(node->effect.monitor);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    // An effect can play without having an object. It then keeps the place it was played at, and
    // the caller gets null.
    if (object == nullptr) return nullptr;
    const uint16_t flags = static_cast<uint16_t>(d.Flags);
    Mat44 basis = instance->local;
    if ((flags & kConcussionOrientFXAlongCollision) != 0) {
        // The spawn record's orientation at the concussion's own place on its node (the spawn
        // translation is already the node's).
        basis = spawn.transform;
        // The random turn counts only together with the collision orientation flag. The draw is
        // scaled by 2π, so 0.25 gives a quarter turn.
        if ((flags & kConcussionRandomFXOrientation) != 0)
            basis = TurnedAboutWorldY(basis, Ranmar::Next(Ranmar_Global()) * 6.2831855f);
        basis.r[3] = instance->local.r[3];
    }
    // Linked beside the concussion on its parent, so the effect follows what it follows.
    object->transform.node.CopyFrom(instance->node);
    Mat44::Mul(PlayFX_LocalTransform(ActionRecord_As<PlayFX>(record)), object->transform.local, basis);
    // The local matrix was written directly, so the node has to be told that it changed.
    object->transform.node.MarkChanged();
    return object;
}

} // namespace concussion_nodes_detail
using namespace concussion_nodes_detail;

// Concussion_Start may have put this node on a creature's listener list; leaving it here keeps the
// list from pointing at a destroyed listener.
ConcussionScript::~ConcussionScript() {
    Unsubscribe();
}

void ConcussionScript::OnExecute(goSoldier* creature) {
    Concussion_Update(this, creature);
}

void ConcussionScript::OnStop(goSoldier* creature) {
    Concussion_Stop(this, creature);
}

bool ConcussionScript::OnMessage(const msg::ConcussionModify& message) {
    // The node can still be subscribed after Concussion_Stop has cleared the instance, and the new
    // scale is then dropped.
    if (instance != nullptr) instance->modifyScale = message.scale;
    return true;
}

void Concussion_Start(ConcussionScript* node, const ConcussionSpawnParams& spawn) {
    // The description is checked before an instance is taken, so an unreadable one uses no pool
    // slot. It shares the null branch with an empty pool: the node is marked ended, and
    // Concussion_Update then does nothing.
    ConcussionInstanceData* instance =
        Concussion_DescriptionReadable(spawn.concussion) ? ConcussionInstance_Take(spawn.package) : nullptr;
    if (instance == nullptr) {
        node->ended = true;
        if (node->node != nullptr) ms::script::DetachedHelper::EndNode(node);
        return;
    }
    node->instance = instance;
    // Placement comes before the effect, sound and shape steps, which read the instance's
    // description, transforms and node.
    goSoldier* source = Concussion_PlaceAtSpawn(instance, spawn);
    if ((static_cast<uint16_t>(spawn.concussion->Flags) & kConcussionFModifyScale) != 0 &&
        source != nullptr && EffectPlay().listeners != nullptr)
        if (msg::ListenerList* list = EffectPlay().listeners(source)) node->Subscribe(list);
    // PlayStartEffect runs first, as the argument. Its object is the preferred owner of the synced
    // sound; with null the source creature's object is used.
    Concussion_PostPlaneSound(instance, PlayStartEffect(node, spawn));
    Concussion_UpdateShape(instance, source);
    // Linked last, so that a walk over the list meets an instance whose shape has already been
    // evaluated.
    ConcussionInstanceList_Append(instance);
}

void Concussion_Update(ConcussionScript* node, goSoldier* creature) {
    ConcussionInstanceData* instance = node->instance;
    if (node->ended) return;
    // A progress of exactly 1.0 still gets a full frame. Setting ended along with EndNode makes
    // later executes return above instead of ending the node twice. The instance is kept here and
    // released in Concussion_Stop.
    if (instance == nullptr || ConcussionInstance_Progress(*instance) > 1.0f) {
        node->ended = true;
        if (node->node != nullptr) ms::script::DetachedHelper::EndNode(node);
        return;
    }
    // Looked up from the handle again each frame, as the source creature may go away before the
    // concussion does.
    goSoldier* source =
        instance->sourceCreature != 0 ? TypedHandle_GetSoldier(instance->sourceCreature) : nullptr;
    Concussion_UpdateShape(instance, source);
    Concussion_UpdateSyncedSoundPosition(node);
    Concussion_UpdateEffects(instance, creature, node->blends);
    Concussion_FireDueTriggers(instance, creature);
    // The effect follows the concussion's progress instead of its own clock: a progress of 0.5
    // seeks to 0.5.
    if ((static_cast<uint16_t>(instance->description->Flags) & kConcussionFLinkDuration) != 0)
        if (EffectMonitor* monitor = EffectMonitor::Resolve(node->effect.monitor))
            monitor->SeekTo(std::clamp(ConcussionInstance_Progress(*instance), 0.0f, 1.0f));
}

void Concussion_Stop(ConcussionScript* node, goSoldier* creature) {
    ConcussionInstanceData* instance = node->instance;
    // Makes a second stop, or a stop after a failed start, do nothing.
    if (instance == nullptr) return;
    // An effect that lasts as long as the concussion ends with it; a stale one is left alone.
    if (instance->description != nullptr &&
        (static_cast<uint16_t>(instance->description->Flags) & kConcussionFLinkDuration) != 0)
        fxPlayHandle::Stop(&node->effect);
    const ConcussionHost& host = ConcussionHost_Get();
    // The payload needs the instance's description and world matrix, so it has to be applied
    // before the release below. Without a creature or its controller it is skipped, but the blends
    // and the instance are still released.
    if (creature != nullptr && creature->GetController() != nullptr && instance->description != nullptr &&
        instance->description->Payload != nullptr && host.applyPayload != nullptr)
        host.applyPayload(instance->description->Payload, ConcussionInstance_WorldMatrix(instance), creature);
    Concussion_ReleaseEffects(node->blends);
    ConcussionInstance_Release(instance);
    node->instance = nullptr;
}

void Concussion_UpdateSyncedSoundPosition(ConcussionScript* node) {
    EffectMonitor* monitor = EffectMonitor::Resolve(node->effect.monitor);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    // The position moves only while the start effect still resolves to an object; a sound owned by
    // the source creature is not moved here.
    if (object == nullptr || node->instance == nullptr) return;
    const Float3 l = sound::wwise::ListenerPosition();
    Vec4 at;
    if (!Concussion_SyncedSoundPoint(node->instance, Vec4_Set(l.x, l.y, l.z, 1.0f), &at)) return;
    const float position[4] = {Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), 1.0f};
    goGameObject_SetSoundPosition(object, position);
}

bool Concussion_PlanPlaneSound(ConcussionInstanceData* instance, goGameObject* effect, const Vec4* player,
                               ConcussionPlaneSound* out) {
    const float speed = instance != nullptr ? Concussion_PlaneSoundSpeed(*instance) : 0.0f;
    // Written as a negated comparison so that NaN is refused along with zero and negative speeds.
    // Passing it also proves that instance is not null, which the next line relies on.
    if (!(speed > 0.0f)) return false;
    const dc::tConcussionBase& d = *instance->description;
    goGameObject* owner = effect;
    if (owner == nullptr) {
        goSoldier* source =
            instance->sourceCreature != 0 ? TypedHandle_GetSoldier(instance->sourceCreature) : nullptr;
        owner = source != nullptr ? source->gameObject : nullptr;
    }
    if (owner == nullptr) return false;
    out->owner = owner;
    out->emitter = StringHash64NoCase(d.SyncedSoundEmitter);
    out->event = StringHash64NoCase(d.SyncedSound);
    // -1 stands for an unknown arrival and stays when there is no player position or the division
    // below gives no finite number.
    out->arrival = -1.0f;
    if (player != nullptr) {
        const Vec4 from = ConcussionInstance_WorldMatrix(instance).r[3];
        const float dx = Vec4_GetX(*player) - Vec4_GetX(from), dy = Vec4_GetY(*player) - Vec4_GetY(from),
                    dz = Vec4_GetZ(*player) - Vec4_GetZ(from);
        // Straight-line distance over speed: a player 30 units away and a speed of 15 units per
        // second give 2 seconds.
        const float arrival = std::sqrt(dx * dx + dy * dy + dz * dz) / speed;
        if (std::isfinite(arrival)) out->arrival = arrival;
    }
    return true;
}

void Concussion_PostPlaneSound(ConcussionInstanceData* instance, goGameObject* effect) {
    goPlayer* player = goPlayer_Current();
    goGameObject* hero =
        player != nullptr && player->creature != nullptr ? player->creature->gameObject : nullptr;
    Vec4 at = Vec4_UnitW();
    if (hero != nullptr) {
        Mat44 world;
        hero->transform.GetWorldMatrix(&world);
        at = world.r[3];
    }
    ConcussionPlaneSound plan{};
    // Without a hero a null position is passed, not the placeholder in at, so the plan keeps its
    // arrival of -1.
    if (!Concussion_PlanPlaneSound(instance, effect, hero != nullptr ? &at : nullptr, &plan)) return;
    sound::wwise::WwiseEmitter* emitter = sound::wwise::OwnerEmitter(plan.owner, plan.emitter);
    if (emitter == nullptr) return;
    // The event has to be posted first, because the time is set on the tracked event. With an
    // arrival of -1 it plays with no time set.
    emitter->PostTrackedEvent(plan.event);
    if (plan.arrival >= 0.0f) emitter->SetTrackedEventTime(plan.arrival);
}

void ConcussionScript_SpawnNode(const ConcussionSpawnParams& spawn) {
    if (spawn.concussion == nullptr) return;
    goGameObject* object = spawn.source != 0 ? TypedHandle_GetOwner(spawn.source) : nullptr;
    goSoldier* creature = SourceSoldier(object);
    wadContext* package = nullptr;
    // The creature's resolver gets the first say on the package; the one in the spawn record is
    // the fallback when there is no soldier, no resolver or no answer.
    if (creature != nullptr && EffectPlay().resolveSpawnWad != nullptr)
        package = EffectPlay().resolveSpawnWad(spawn.concussion->Heap, creature, spawn.package);
    if (package == nullptr) package = spawn.package;
    ScriptNodeParams params;
    params.objectId = object != nullptr ? GameObjectId_Of(object) : 0;
    params.typeHash = kConcussionScriptKey;
    // The node lives in its package's script context (a spawn from outside any script update
    // has no current one), and the package is current while the concussion starts.
    svrContextBase* owner = package != nullptr ? ScriptNodes_ContextOfPackage(package) : nullptr;
    goScript* made = ms::script::Create(params, owner);
    if (made == nullptr || made->instance == nullptr) return;
    auto* node =
        static_cast<ConcussionScript*>(static_cast<ms::script::DetachedHelper*>(ScriptNode_Helper(made)));
    // The caller's record is const, so a copy carries the resolved package, from which
    // Concussion_Start takes the instance.
    ConcussionSpawnParams placed = spawn;
    placed.package = package;
    svrServerBase* packages = package != nullptr ? svrGetServer(kSvrWadServerId) : nullptr;
    // Push and pop test the same pointer, so they stay balanced even when Concussion_Start gives
    // up early.
    if (packages != nullptr) packages->PushContext(package);
    Concussion_Start(node, placed);
    if (packages != nullptr) (void)packages->PopContext();
}

void ConcussionNodes_Install() {
    // Reads the current host and changes one field, which keeps the other hooks, such as
    // applyPayload, as they were.
    ConcussionHost host = ConcussionHost_Get();
    host.spawn = &ConcussionScript_SpawnNode;
    ConcussionHost_Install(host);
}

// SCR_Concussion

void SCR_Concussion::OnStart(goSoldier* creature) {
    const ActionConcussion action = ActionRecord_As<ActionConcussion>(Definition());
    const EffectPlayServices& services = EffectPlay();
    // A missing service counts as a pass, so without a filter the node goes on to its execute.
    if (services.matchesEffectFilter != nullptr &&
        !services.matchesEffectFilter(creature, action.Visibility)) {
        Finish();
        return;
    }
    const ActionScript head = ActionScript_Head(Definition());
    if ((head.Flags & 1) != 0 && services.hasChainedAttachment != nullptr &&
        services.hasChainedAttachment(creature))
        Finish();
}

void SCR_Concussion::OnExecute(goSoldier* creature) {
    const ActionConcussion action = ActionRecord_As<ActionConcussion>(Definition());
    const dc::tConcussionBase* d = action.ArgData;
    if (d == nullptr || creature == nullptr || creature->gameObject == nullptr) {
        Finish();
        return;
    }
    goGameObject* object = creature->gameObject;
    const uint16_t flags = static_cast<uint16_t>(d->Flags);
    const bool atWeapon =
        (flags & (kConcussionFLeftWeapon | kConcussionFRightWeapon)) != 0 || d->AttachName != 0;
    // Stays -1 when no joint is named or the object has no skeleton, and the object's own position
    // is used then.
    int16_t joint = -1;
    if (d->JointName != 0 && object->skeleton != nullptr)
        joint = static_cast<int16_t>(anmSkeleton_FindJointByHash(object->skeleton, d->JointName));
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    GameObject_MakeTypedHandle(&spawn.source, object);
    spawn.package = goGameObject_GetPackageContext(object);
    spawn.concussion = d;
    Mat44 at;
    object->transform.GetWorldMatrix(&at);
    // With a weapon flag or an attach name the joint does not move the spawn point, yet an
    // attached concussion still receives the joint index below.
    if (joint >= 0 && !atWeapon) {
        Mat44 m;
        anmSkeleton_ComputeJointWorldMatrix(object->skeleton, &m, joint);
        at = m;
    }
    spawn.position = Vec4_WithW(at.r[3], 1.0f);
    if ((flags & kConcussionFAttached) != 0) {
        spawn.parent = object;
        spawn.joint = joint;
    }
    ConcussionScript_Spawn(spawn);
    // Marked finished right after the spawn, since the concussion now lives in its own node and
    // does not depend on this one.
    MarkNodeFinished();
}

bool SCR_ConcussionScript_Register(const char* name) {
    return ScriptNodeType_Register<ConcussionScript>(name, "CR_ConcussionScript");
}

bool SCR_Concussion_Register(const char* name) {
    return ScriptNodeType_Register<SCR_Concussion>(name, "CR_Concussion");
}
