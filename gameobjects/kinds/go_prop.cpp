#include "gameobjects/kinds/go_prop.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"

namespace {

constexpr uint64_t kPhysicsJoint = StringHash64NoCase("physicsObject");
constexpr uint64_t kZeroJoint = StringHash64NoCase("zeroJoint");

int32_t PropFindJoint(const goGameObject* object, uint64_t hash) {
    return object->skeleton != nullptr ? anmSkeleton_FindJointByHash(object->skeleton, hash) : -1;
}

goCreature* PropCreatureOf(goGameObject* object) {
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    return dynamic_cast<goCreature*>(object->controller);
}

} // namespace

goCreature* goGameObject_FindSoldierUp(goGameObject* object) {
    for (goGameObject* o = object; o != nullptr; o = o->Parent())
        if (goCreature* creature = PropCreatureOf(o)) return creature;
    return nullptr;
}

goClient* goProp_FindBodyOnJoint(const goGameObject* object, int32_t joint) {
    goClientIterator it;
    for (goClientIterator::StartForTypeAndKind(&it, object, kGoClientTypePhysics, kGoClientSubKindMain);
         it.Current() != nullptr; it.Next())
        if (phyBody_JointIndex(it.Current()) == joint) return it.Current();
    return nullptr;
}

void goProp_BindPhysicsBody(goProp* prop, goGameObject* object) {
    prop->physicsJoint = static_cast<int16_t>(PropFindJoint(object, kPhysicsJoint));
    prop->body = nullptr;
    if (prop->physicsJoint < 0) return;
    prop->body = goProp_FindBodyOnJoint(object, prop->physicsJoint);
    if (prop->body != nullptr) {
        phyRigidBody_SetFlags(prop->body, kPhyBodyPlacedFromSkeleton, false);
        if (prop->definition != nullptr && prop->definition->resetBody != 0)
            phyBody_ResetSimulation(prop->body);
    }
    goGameObject_SetBodiesHeld(object, prop->definition != nullptr && prop->definition->holdBodies != 0);
}

goProp::goProp() {
    Clear();
}

void goProp::Clear() {
    for (int16_t& joint : attachJoints) joint = -1;
    body = nullptr;
    attachJointCount = 0;
    physicsJoint = -1;
    hasNumberedJoints = frozen = managed = 0;
    live = 1;
    destroyed = released = 0;
}

void goProp::Init(goGameObject* object, const goPropDefinition* propDefinition) {
    Clear();
    Bind(object, kGoControllerProp);
    definition = propDefinition;
    definitionValue = propDefinition != nullptr ? propDefinition->value : 0;
    frozen = 0;
    if (object == nullptr) return;
    goProp_BindPhysicsBody(this, object);

    if (definition != nullptr) {
        for (int32_t k = 0; k < kPropAttachJointCount; ++k) {
            uint64_t hash = definition->baseNameHash;
            const char text[2] = {static_cast<char>('0' + k), '\0'};
            HashStringNoCase(&hash, text);
            const int32_t joint = PropFindJoint(object, hash);
            if (joint >= 0) attachJoints[attachJointCount++] = static_cast<int16_t>(joint);
        }
    }
    hasNumberedJoints = attachJointCount > 0 ? 1 : 0;
    if (attachJointCount > 0) return;
    int32_t fallback = definition != nullptr ? PropFindJoint(object, definition->attachJointHash) : -1;
    if (fallback < 0) fallback = PropFindJoint(object, kZeroJoint);
    if (fallback < 0 && object->skeleton != nullptr && anmSkeleton_JointCount(object->skeleton) > 0)
        fallback = 0;
    if (fallback >= 0) {
        attachJoints[0] = static_cast<int16_t>(fallback);
        attachJointCount = 1;
    }
}

void goProp::Release() {
    released = 1;
    goGameObject* parent = gameObject != nullptr ? gameObject->Parent() : nullptr;
    if (parent == nullptr) return;
    goCreature* carrier = PropCreatureOf(parent);
    if (carrier == nullptr && parent->owner != nullptr) carrier = goGameObject_FindSoldierUp(parent->owner);
    if (carrier != nullptr) goCreature_ClearHeldProp(carrier, gameObject);
    gameObject->DetachFromParent();
}

void goProp::OnGameObjectDestroyed() {
    if (released == 0) Release();
    destroyed = 1;
    if (gameObject != nullptr && managed == 0) goGameObject_SetVisible(gameObject, false);
}

void goProp::Drop(bool releaseObject) {
    if (released == 0) Release();
    destroyed = 1;
    if (gameObject == nullptr) return;
    if (managed == 0) {
        goGameObject_SetVisible(gameObject, false);
    } else if (releaseObject) {
        goGameObject* object = gameObject;
        Unbind();
        goGameObject_Release(object);
    }
}

void goProp::SyncFromBody() {
    if (frozen != 0 || body == nullptr || gameObject == nullptr) return;
    if ((phyBody_StateFlags(body) & kGoBodyInSimulation) == 0) return;
    if ((phyBody_RigidStateFlags(body) & kGoRigidStateWakePending) != 0) phyRigidBody_ClearSleep(body);
    Mat44 world;
    if (!phyBody_GetWorldMatrix(body, &world)) return;
    gameObject->transform.node.local = world;
    gameObject->transform.node.Touch();
}

void goProp::SetBodyTransform(const Mat44& matrix) {
    if (body != nullptr && (phyBody_StateFlags(body) & kGoBodyInSimulation) != 0)
        phyRigidBody_SetTransform(body, matrix);
}

int16_t goProp::GetAttachJoint(int32_t index) const {
    return index >= 0 && index < kPropAttachJointCount ? attachJoints[index] : int16_t(-1);
}
