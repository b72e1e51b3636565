/*
 * Supplies the function table through which the interact nodes reach the engine. Object, skeleton,
 * transform, id, beam and event entries have working defaults here; entries for systems owned
 * elsewhere start as stubs that do nothing or return an empty result. Nodes call InteractNodes()
 * for the current table, and InteractNodes_Install replaces it as a whole or restores the
 * defaults. The default functions test their creature, object or joint before use, so a failed
 * lookup comes back as 0, -1, false or null.
 */
#include "script/interact_nodes/interact_node_fields.h"

#include "core/math/mat44.h"
#include "anim/anm_skeleton.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "script/entity/entity_system.h"
#include "script/interact_nodes/flashlight_node.h"
#include "script/nodes/traversal_creature.h"

namespace {

// Id 0 stands for no object: it results from a null creature, from a creature without a game
// object, and from an object that has no id.
uint64_t InteractEngineObjectId(goSoldier* creature) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    return object != nullptr ? GameObjectId_Of(object) : 0;
}

// Takes the translation row of the world matrix and forces w to 1, making it a point. On failure
// the output is left as it was, so callers set their own default first.
bool InteractEngineWorldPosition(goSoldier* creature, float out[4]) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    if (object == nullptr) return false;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    Vec4_Store(world.r[3], out);
    out[3] = 1.0f;
    return true;
}

// Shared gate for the id-based joint functions. It resolves the id anew on each call, so an object
// that has gone gives null, and it checks the joint against the count: with 20 joints, 0 to 19
// pass while -1 and 20 do not.
anmSkeleton* InteractSkeletonOf(uint64_t id, int32_t joint) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    return skeleton != nullptr && joint >= 0 && joint < int32_t(skeleton->jointCount) ? skeleton : nullptr;
}

// Returns -1 when the object or its skeleton is missing. The joint functions reject a negative
// index, so the result can be handed to them without a test in between.
int32_t InteractFindJoint(uint64_t id, uint64_t hash) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    const anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    return skeleton != nullptr ? skeleton->FindJointByHash(hash) : -1;
}

// The matrix is written only on success; on false the caller's copy keeps its old contents.
bool InteractJointLocal(uint64_t id, int32_t joint, Mat44* out) {
    anmSkeleton* skeleton = InteractSkeletonOf(id, joint);
    if (skeleton == nullptr) return false;
    skeleton->GetJointLocalMatrix(out, joint);
    return true;
}

// The dirty mark has to follow the write, because world matrices derived from the old local pose
// no longer match it. A stale id or a bad joint changes nothing.
void InteractSetJointLocal(uint64_t id, int32_t joint, const Mat44& local) {
    if (anmSkeleton* skeleton = InteractSkeletonOf(id, joint)) {
        skeleton->SetJointLocalMatrix(joint, local);
        skeleton->MarkWorldDirty();
    }
}

// Same lookup as by id, but starting from the creature's own object, so it also works for an
// object that has no id.
int32_t InteractCreatureJoint(goSoldier* creature, uint64_t hash) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    return object != nullptr && object->skeleton != nullptr ? object->skeleton->FindJointByHash(hash) : -1;
}

// The world matrix is computed for this one joint on request. The range test comes first, so a -1
// from a failed joint lookup ends here with false.
bool InteractCreatureJointWorld(goSoldier* creature, int32_t joint, Mat44* out) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr || joint < 0 || joint >= int32_t(skeleton->jointCount)) return false;
    skeleton->ComputeJointWorldMatrix(out, joint);
    return true;
}

int32_t InteractObjectJoint(goGameObject* object, uint64_t hash) {
    return object != nullptr && object->skeleton != nullptr ? object->skeleton->FindJointByHash(hash) : -1;
}

// Differs from the creature version in the space of its result: the matrix is the joint-relative
// one, not the world one, so the two are not interchangeable.
bool InteractObjectJointRelative(goGameObject* object, int32_t joint, Mat44* out) {
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr || joint < 0 || joint >= int32_t(skeleton->jointCount)) return false;
    skeleton->ComputeJointRelativeMatrix(out, joint);
    return true;
}

bool InteractObjectWorld(goGameObject* object, Mat44* out) {
    if (object == nullptr) return false;
    object->transform.GetWorldMatrix(out);
    return true;
}

// A null object is ignored without a report, as there is no return value to tell the caller.
void InteractSetObjectWorld(goGameObject* object, const Mat44& world) {
    if (object != nullptr) object->transform.SetWorldMatrix(world);
}

// Searches among the clients of the creature's game object, not the whole level, so an object of
// the same name elsewhere is not found. Null means no creature, no game object or no match.
goGameObject* InteractFindCarried(goSoldier* creature, uint64_t nameHash) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    return object != nullptr ? goGameObject_FindClientByNameHash(object, nameHash, 5) : nullptr;
}

// The id test makes a repeated call harmless: an object that already has an id is not registered a
// second time. The result is dropped, so a caller that needs the id must ask for it afterwards.
void InteractRegisterObject(goGameObject* object) {
    if (object != nullptr && GameObjectId_Of(object) == 0)
        (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
}

// Adapts the cast to the table's signature by leaving out the optional statistics; they can still
// be read through GlimwayFlashlight_LastStats.
bool InteractCastBeam(const float from[4], const float to[4], goGameObject** hitObject) {
    return GlimwayFlashlight_Cast(from, to, hitObject);
}

// The three numeric arguments are unused by these nodes and go out as 0. The sender comes before
// the target; for the beam events the sender is the light.
void InteractPostObjectEvent(uint16_t event, goGameObject* sender, goGameObject* target) {
    Event_PostForGameObject(event, 0, 0, 0, sender, target);
}

// The buff table, the weapon moves, the movement record, the interaction, the player's HUD,
// the UI script and the marker elements are installed by their owners.
constexpr InteractNodeFields kInteractEngine{&InteractEngineObjectId,
                                     &InteractEngineWorldPosition,
                                     [](uint64_t) { return int32_t(-1); },
                                     [](const InteractBuff&) {},
                                     [](const InteractBuff&) {},
                                     [](goSoldier*, uint64_t, bool) {},
                                     [](goSoldier*) -> uint8_t* { return nullptr; },
                                     [](goSoldier*) {},
                                     [](goSoldier*, bool) {},
                                     [](goSoldier*) -> goGameObject* { return nullptr; },
                                     [](goSoldier*) { return false; },
                                     [](goSoldier*, goGameObject*, const char*) {},
                                     [](goSoldier*, bool, uint64_t) {},
                                     [](goSoldier*, bool) {},
                                     [](goSoldier*, bool) {},
                                     [](goSoldier*) {},
                                     [](goSoldier* creature) { return TraversalCreature().timeStep(creature); },
                                     [](goSoldier*, uint64_t) { return uint64_t(0); },
                                     &InteractFindJoint,
                                     &InteractJointLocal,
                                     &InteractSetJointLocal,
                                     [](goSoldier*) -> HudFlashSlot* { return nullptr; },
                                     []() -> uint8_t* { return nullptr; },
                                     [](bool, const bool*) {},
                                     [] { return false; },
                                     [](goSoldier*, bool, uint64_t, uint64_t) {},
                                     [](goSoldier*, int32_t, const uint64_t*, int32_t) {},
                                     &InteractCreatureJoint,
                                     &InteractCreatureJointWorld,
                                     &InteractObjectJoint,
                                     &InteractObjectJointRelative,
                                     &InteractObjectWorld,
                                     &InteractSetObjectWorld,
                                     [](goGameObject*, int32_t, uint64_t*, int32_t) { return int32_t(0); },
                                     [](goGameObject*, const uint64_t*, int32_t) {},
                                     [](goGameObject*) {},
                                     &InteractFindCarried,
                                     &InteractRegisterObject,
                                     [](const goGameObject* object) { return GameObjectId_Of(object); },
                                     [](uint64_t id) { return GameObjectId_Resolve(id); },
                                     &InteractCastBeam,
                                     &InteractPostObjectEvent};
// The live table is a mutable copy, so the constant defaults stay intact for a later restore. The
// initializer above is positional: its entries must keep the order of the members of
// InteractNodeFields, and swapping two of the same signature would still compile.
InteractNodeFields g_interactFields = kInteractEngine;

} // namespace

// Copies the whole table, so the caller's struct need not outlive the call. Nothing is merged: to
// change one entry, start from a copy of InteractNodes() and edit that, since nodes call entries
// without testing them for null.
void InteractNodes_Install(const InteractNodeFields* fields) {
    g_interactFields = fields != nullptr ? *fields : kInteractEngine;
}

// Returns a reference to the live table, not a snapshot, so a reference kept across an install
// sees the new entries.
const InteractNodeFields& InteractNodes() {
    return g_interactFields;
}

