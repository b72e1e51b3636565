// The actor entities' actions on game objects: animate, feature switches with the alpha, and the
// save marks they leave.
#include "script/entity/entity_actions.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "cinematics/alpha_fades.h"
#include "cinematics/script_anims.h"
#include "cinematics/sli_module.h"
#include "cinematics/visibility.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/go_zone_flags.h"
#include "gameobjects/kinds/go_prop.h"
#include "script/entity/entity_system.h"
#include "sound/contexts.h"
#include "sound/emitter.h"

#include <cstring>

// The order must match eEntityVisSwitch: EntityClient_ApplyActorAction reads property i of this
// table into mode i, so a swapped pair would silently drive the wrong feature.
const char* const kEntityVisSwitchNames[kVis_Count] = {
    "ModelVisible",  "ModelPartVisible",   "ParticlesVisible", "ParticleEmission",
    "ShadowVisible", "Collision",          "UICollision",      "MovableWithPhysics",
    "CameraVolume",  "SoundEmitterVolume", "EntityVolume",     "TriggerVolume",
    "Audible",       "BhvrsAndScripts",    "NavigationGraphs", "Lights",
    "CameraTargets",
};

namespace {

// One numbering serves three lookups: the object's client list, the server from svrGetServer and,
// through ActionMaskBit, the enabled bit in the object's state.
constexpr int32_t kTypeChildren = 1;
constexpr int32_t kTypeAnimation = 2;
constexpr int32_t kTypeBehaviour = 3;
constexpr int32_t kTypeCollision = 4;
constexpr int32_t kTypeScript = 5;
constexpr int32_t kTypeWaypoint = 6;
constexpr int32_t kTypeCamera = 7;
constexpr int32_t kTypeLight = 9;
constexpr int32_t kTypeSound = 11;
constexpr int32_t kTypeModel = 12;
constexpr int32_t kTypeParticle = 13;
constexpr uint8_t kNoPartJoint = 0xFF;

// A copy of the installed struct, all null until then; each use tests its member first.
EntityActionHooks g_actionHooks = {};

void ActionUnbuilt(int32_t which) {
    if (g_actionHooks.unbuilt != nullptr) g_actionHooks.unbuilt(which);
}

uint32_t ActionMaskBit(int32_t type) {
    // With a shift of 10, type 4 gives 0x4000 and type 13 gives 0x800000.
    return 1u << (kGoStateEnabledShift + type);
}

// Which clients of a type a switch takes.
enum class eFilter : uint8_t { kAll, kSubKind, kShapeKind };
struct SwitchSpec {
    int32_t type;
    eFilter filter;
    int32_t value;
};

bool Takes(const goClient* c, const SwitchSpec& spec) {
    switch (spec.filter) {
    case eFilter::kAll:
        return true;
    case eFilter::kSubKind:
        return c->SubKind() == spec.value;
    case eFilter::kShapeKind:
        return g_actionHooks.collisionShapeKind != nullptr &&
               g_actionHooks.collisionShapeKind(c) == spec.value;
    }
    return false;
}

/// The clients the spec takes switched at once; true when one changed. The type's enabled bit
/// follows the mode, as the whole-type switch does.
bool SwitchClients(goGameObject* object, int32_t mode, const SwitchSpec& spec) {
    // The mode is tested before the hook, so a switch left at 0 does not report the missing shape
    // hook.
    if (mode == kGoClientsNothing || mode < 0 || mode > kGoClientsToggle) return false;
    if (spec.filter == eFilter::kShapeKind && g_actionHooks.collisionShapeKind == nullptr) {
        ActionUnbuilt(kActionSeam_CollisionShape);
        return false;
    }
    const bool wasEnabled = goGameObject_IsClientTypeEnabled(object, spec.type, false);
    // Without a server no client changes, but the enabled bit below still follows the mode.
    svrServerBase* server = svrGetServer(uint32_t(spec.type));
    bool changed = false;
    if (server != nullptr)
        for (goClient* c = object->FirstClient(spec.type); c != nullptr;) {
            goClient* next = c->objectLink;
            // A client with a request still pending is left alone. Toggle works client by client:
            // one active and one inactive end up swapped, not both on or both off.
            if (Takes(c, spec) && c->PendingRequest() == kSvrRequestNone) {
                if (c->IsActive() && mode != kGoClientsEnable) {
                    server->Deactivate(c);
                    changed = true;
                } else if (!c->IsActive() && mode != kGoClientsDisable) {
                    server->Activate(c);
                    changed = true;
                }
            }
            c = next;
        }
    // Particles (0x800000) and collision (0x4000) keep their enabled bit with the switch.
    if (spec.type == kTypeParticle || spec.type == kTypeCollision) {
        const bool enabled = mode == kGoClientsEnable    ? true
                             : mode == kGoClientsDisable ? false
                                                         : !wasEnabled;
        if (enabled != wasEnabled)
            object->state = enabled ? (object->state | ActionMaskBit(spec.type))
                                    : (object->state & ~ActionMaskBit(spec.type));
    }
    // Tells of clients only: disabling particles on an object that has none can clear the enabled
    // bit and still return false.
    return changed;
}

bool SwitchType(goGameObject* object, int32_t mode, int32_t type, int32_t filter) {
    return Go_SetClientsActive(object, mode, type, true, filter);
}

// Type 1 clients are the child game objects themselves, which the cast relies on. The link is read
// before fn runs, so the walk does not need the child's link afterwards.
template <class Fn> void ForEachChildObject(goGameObject* object, Fn&& fn) {
    for (goClient* c = object->FirstClient(kTypeChildren); c != nullptr;) {
        goClient* next = c->objectLink;
        fn(static_cast<goGameObject*>(c));
        c = next;
    }
}

uint8_t PartJointOf(const EntityClient* entity) {
    return entity != nullptr && entity->data != nullptr ? entity->data->JointID : kNoPartJoint;
}

/// A string property copied (empty when absent), the script's string let go.
void ReadActionName(EntityClient* entity, const char* property, char* out, size_t capacity) {
    out[0] = '\0';
    char* text = LevelScript_CallString(entity, property);
    if (text == nullptr) return;
    const size_t length = strnlen(text, capacity);
    // Too long is treated as absent, not cut: with capacity 256, 255 characters fit with their
    // zero, and 256 leave out empty.
    if (length < capacity) std::memcpy(out, text, length + 1);
    // Dropped only after the copy, and only when the script heap owns it.
    if (sliStringHeap_Owns(text)) sliString_Drop(text);
}

// Applies the switches to one object, marks it once if something changed, then calls itself for
// the children with the same entity and modes. The change count is local, so a change on a child
// marks the child and not its parent.
void Visibility(EntityClient* entity, goGameObject* object, const EntityVisModes& m) {
    if (object == nullptr) return;
    int32_t changes = 0;
    auto count = [&](bool changed) { changes += changed ? 1 : 0; };
    const int32_t* mode = m.mode;
    count(SwitchType(object, mode[kVis_ModelVisible], kTypeModel, kGoClientsEveryKind));
    count(SwitchClients(object, mode[kVis_ParticlesVisible], {kTypeParticle, eFilter::kSubKind, 3}));
    count(SwitchClients(object, mode[kVis_ParticleEmission], {kTypeParticle, eFilter::kSubKind, 0}));
    // The six collision switches share one enabled bit, so a later call can override an earlier
    // one: Collision at 2 with TriggerVolume at 1 leaves the bit set.
    count(SwitchClients(object, mode[kVis_Collision], {kTypeCollision, eFilter::kShapeKind, 0}));
    count(SwitchClients(object, mode[kVis_UICollision], {kTypeCollision, eFilter::kShapeKind, 7}));
    count(SwitchClients(object, mode[kVis_CameraVolume], {kTypeCollision, eFilter::kSubKind, 2}));
    count(SwitchClients(object, mode[kVis_SoundEmitterVolume], {kTypeCollision, eFilter::kSubKind, 1}));
    count(SwitchClients(object, mode[kVis_EntityVolume], {kTypeCollision, eFilter::kSubKind, 3}));
    count(SwitchClients(object, mode[kVis_TriggerVolume], {kTypeCollision, eFilter::kSubKind, 5}));
    count(SwitchType(object, mode[kVis_NavigationGraphs], kTypeWaypoint, kGoClientsEveryKind));
    count(SwitchType(object, mode[kVis_Audible], kTypeSound, kGoClientsEveryKind));
    count(SwitchType(object, mode[kVis_Lights], kTypeLight, kGoClientsEveryKind));
    count(SwitchClients(object, mode[kVis_CameraTargets], {kTypeCamera, eFilter::kSubKind, 1}));
    // Both calls are made before the ||, because writing them inside it would skip the scripts
    // whenever a behaviour changed. Together they count as one change.
    const bool behaviours =
        SwitchClients(object, mode[kVis_BhvrsAndScripts], {kTypeBehaviour, eFilter::kAll, 0});
    const bool scripts = SwitchClients(object, mode[kVis_BhvrsAndScripts], {kTypeScript, eFilter::kAll, 0});
    count(behaviours || scripts);
    if (mode[kVis_MovableWithPhysics] != kGoClientsNothing)
        count(Go_SetBodiesHeldByMode(object, mode[kVis_MovableWithPhysics]));

    // Alpha has no "leave" mode: it is applied even when all switches are 0. A fade counts as a
    // change whatever its target, while setting 1.0 at once does not, so Alpha 0.5 with no time
    // marks the object and Alpha 1 by itself does not.
    if (m.alphaTime > 0.0f) {
        (void)AlphaFade_Start(object, m.alphaTime, m.alpha, 0.0f, 0);
        count(true);
    } else {
        Go_SetAlpha(object, m.alpha);
        count(m.alpha != 1.0f);
    }

    const int32_t partMode = mode[kVis_ModelPartVisible];
    const uint8_t joint = PartJointOf(entity);
    anmSkeleton* skeleton = object->skeleton;
    // The owner test keeps the part switch to the entity's own object, since the recursion passes
    // the same entity for children, whose skeletons are their own. The last test keeps the joint
    // within the skeleton's range.
    if (partMode >= kGoClientsEnable && partMode <= kGoClientsToggle && entity != nullptr &&
        entity->owner == object && skeleton != nullptr && joint != kNoPartJoint &&
        joint < skeleton->jointCount) {
        const bool visible =
            partMode == kGoClientsToggle ? !skeleton->IsJointVisible(joint) : partMode == kGoClientsEnable;
        skeleton->SetJointVisible(joint, visible);
        count(true);
    }
    if (changes > 0) Entity_MarkForSave(object, kEntityDirtySwitches);
    if (m.affectChildren)
        ForEachChildObject(object, [&](goGameObject* child) { Visibility(entity, child, m); });
}

// Children are visited even when their parent has no animation client or is passed over as a
// creature, and the whole subtree follows because the recursion passes true.
void Animate(goGameObject* object, const anmPlayArgs& base, const char* name, bool affectChildren) {
    if (object == nullptr) return;
    auto* client = static_cast<anmClient*>(object->FirstClient(kTypeAnimation));
    const bool scripted = name != nullptr && (name[0] == '$' || name[0] == '%');
    if (client != nullptr && (scripted || object->GetLinkedCreature() == nullptr)) {
        // A fresh copy per object, so the client set for this one does not reach the children
        // through base.
        anmPlayArgs args = base;
        args.client = client;
        if (anmPlayArgs::Play(args)) Entity_MarkForSave(object, kEntityDirtyAnimation);
    }
    if (affectChildren)
        ForEachChildObject(object, [&](goGameObject* child) { Animate(child, base, name, true); });
}

// Whether an emitter on the entity's own object hangs from the entity's part joint or a joint below
// it; an emitter on another object always takes part.
bool EmitterUnderPartJoint(const EntityClient* entity, const goGameObject* object,
                           const sound::wwise::WwiseEmitter* emitter) {
    if (entity == nullptr || entity->owner != object) return true;
    const anmSkeleton* skeleton = object->skeleton;
    const int32_t part = PartJointOf(entity);
    // The cast to 16 signed bits makes 0xFFFF come out as -1, which skips the walk and returns
    // false.
    auto joint = static_cast<int32_t>(static_cast<int16_t>(emitter->parm->animChannelFirst));
    // The walk up is bounded by the joint count: a corrupt parent table cannot loop it.
    for (int32_t steps = 0;
         skeleton != nullptr && joint >= 0 && joint < skeleton->jointCount && steps <= skeleton->jointCount;
         ++steps) {
        // With part joint 4 and an emitter on joint 9 whose parents run 7, then 4, the third round
        // matches. An emitter above the part does not, as the walk goes only upwards.
        if (joint == part) return true;
        joint = skeleton->Parent(joint);
    }
    return false;
}

} // namespace

void EntityActionHooks_Install(const EntityActionHooks* hooks) {
    // Null removes the hooks: the members go back to null and their seams to doing nothing.
    g_actionHooks = hooks != nullptr ? *hooks : EntityActionHooks{};
}

// Dropping bit 0 turns kEntityDirtySwitches, 0x15, into the aspects 0xA.
void Entity_MarkForSave(goGameObject* object, uint32_t dirtyBits) {
    if (object == nullptr) return;
    // The change bit is bit 0 of the dirty bits; the aspects follow it.
    GoSave_MarkChanged(object, dirtyBits >> kGoSaveAspectShift, 0);
}

bool Go_SetBodiesHeldByMode(goGameObject* object, int32_t mode) {
    // A bad mode returns quietly; a valid one without the hook is reported as a seam. Both give
    // false, so Visibility counts no change.
    if (object == nullptr || mode < kGoClientsEnable || mode > kGoClientsToggle) return false;
    if (g_actionHooks.setBodiesHeld == nullptr) {
        ActionUnbuilt(kActionSeam_Bodies);
        return false;
    }
    return g_actionHooks.setBodiesHeld(object, mode);
}

void EntityClient_Animate(EntityClient* entity, goGameObject* object, const char* name, int32_t style,
                          float rate, float startTime, bool affectChildren) {
    (void)entity;
    if (object == nullptr) return;
    anmPlayArgs args;
    args.flags = static_cast<uint32_t>(style);
    args.SetName(name);
    // This is the caller's pointer, not a copy, so name has to stay valid until the children are
    // done too.
    args.animationName = name;
    args.rate = rate;
    args.startTime = startTime;
    args.seekTime = -1.0f;
    args.seekBlend = -1.0f;
    args.blendTime = -1.0f;
    Animate(object, args, name, affectChildren);
}

void EntityClient_ApplyVisibility(EntityClient* entity, goGameObject* object, const EntityVisModes& modes) {
    Visibility(entity, object, modes);
}

void EntityClient_ApplySound(EntityClient* entity, goGameObject* object, int32_t index, bool enable) {
    // The sound client of kind 4 is a portal here, with no enable byte: only emitters switch.
    (void)enable;
    if (object == nullptr) return;
    svrServerBase* server = svrGetServer(uint32_t(kTypeSound));
    int32_t changes = 0;
    for (goClient* c = object->FirstClient(kTypeSound); c != nullptr; c = c->objectLink) {
        if (c->Kind() != sound::wwise::kSoundClientEmitter) continue;
        auto* emitter = static_cast<sound::wwise::WwiseEmitter*>(c);
        if (!EmitterUnderPartJoint(entity, object, emitter)) continue;
        // Activation comes before the index test and is not counted, so index 5 or -1 can wake an
        // emitter without marking the object for saving.
        if (!c->IsActive() && server != nullptr) server->Activate(c);
        // The unsigned cast folds negatives into the same test: -1 becomes 4294967295.
        if (static_cast<uint32_t>(index) > 4) continue;
        if (index == 0) emitter->ProcessPendingEvents();
        emitter->SetPlay(index != 0);
        ++changes;
    }
    if (changes > 0) Entity_MarkForSave(object, kEntityDirtySound);
}

// The entity is dereferenced without a test, so it must not be null; a null object simply does
// nothing.
void EntityClient_ApplyActorAction(EntityClient* entity, goGameObject* object) {
    if (object == nullptr) return;
    switch (entity->EntityKind()) {
    case kEntity_Animator: {
        char name[256];
        ReadActionName(entity, "AnimName", name, sizeof name);
        const int32_t style = LevelScript_CallTyped(entity, "AnimStyle", 0, kSliInt);
        const float rate = LevelScript_CallFloat(entity, "AnimRate", 1.0f);
        const float start = LevelScript_CallFloat(entity, "StartTime", 0.0f);
        const bool children = LevelScript_CallBool(entity, "AffectChildren", false);
        EntityClient_Animate(entity, object, name, style, rate, start, children);
        return;
    }
    case kEntity_VisController: {
        EntityVisModes modes{};
        // Values are not range-checked here; SwitchClients and the part-joint test ignore those
        // outside 1 to 3.
        for (int32_t i = 0; i < kVis_Count; ++i)
            modes.mode[i] = LevelScript_CallTyped(entity, kEntityVisSwitchNames[i], 0, kSliInt);
        modes.alpha = LevelScript_CallFloat(entity, "Alpha", 1.0f);
        modes.alphaTime = LevelScript_CallFloat(entity, "AlphaTime", 0.0f);
        modes.affectChildren = LevelScript_CallBool(entity, "AffectChildren", false);
        EntityClient_ApplyVisibility(entity, object, modes);
        return;
    }
    case kEntity_SoundController: {
        const int32_t index = LevelScript_CallTyped(entity, "SoundIndex", 1, kSliInt);
        const bool enable = LevelScript_CallBool(entity, "SoundObjectEnable", true);
        EntityClient_ApplySound(entity, object, index, enable);
        return;
    }
    default:
        return;
    }
}

int32_t Entity_TeamRelation(int32_t kind, int32_t team, int32_t playerTeam) {
    if (kind == 2 || kind >= 4) return -1;
    if (team >= 0 && team != playerTeam) return -1;
    // A team that is not negative equals the player's by now, so the sign decides: team -1 gives 2
    // and team 3 with player team 3 gives 4, while team 3 with player team 1 has already left with
    // -1.
    return team < 0 ? 2 : 4;
}

bool Go_HasZoneCallbacks(const goGameObject* object) {
    return object != nullptr && (object->state & kGoStateZoneCallbacks) != 0;
}

bool Entity_MarkerIdMatches(uint64_t filter, const UIMarkerElement* element) {
    // Tested before the element, so filters 1 and 3 match even a null element.
    if (filter == 1 || filter == 3) return true;
    return element != nullptr && element->markerId == filter;
}

goPlayer* Marker_GetPlayer(const UIMarkerElement* element) {
    // The flag is tested before the parents are searched, so an element without it gives null even
    // when its object belongs to a player.
    if (element == nullptr || (element->flags & kMarker_Player) == 0 || element->object == nullptr)
        return nullptr;
    goCreature* creature = goGameObject_FindSoldierUp(element->object);
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    return controller != nullptr ? controller->AsPlayer() : nullptr;
}
