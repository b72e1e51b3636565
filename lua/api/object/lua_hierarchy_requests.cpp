/*
 * Applies queued changes to an object's place in the hierarchy, its pose, its life and its
 * blackboard. The parenting, pose, mimic and destroy requests resolve their ids when they run and
 * end quietly if an object they need is gone. Parenting involves two separate links, the owner's
 * client list and the transform parent, and adding or removing a child deals with both. Mimicking
 * and destroying call into other subsystems through one shared table of function pointers, where a
 * null entry skips that step.
 */
#include "lua/api/object/lua_hierarchy_requests.h"

#include "anim/anm_client.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/object/lua_spawn_requests.h"

#include <cstring>

namespace hierarchy_requests {

// All entries are null until a table is installed.
LuaGameObjectLifeServices g_life{};

Mat44 WorldOf(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return world;
}

// Leaves the owner's client list (which resets the node) without moving in the world.
void LeaveOwner(goGameObject* child, goGameObject* owner) {
    // Must be read before the removal, which resets the node and with it the placement.
    const Mat44 world = WorldOf(child);
    goGameObject_RemoveClient(owner, child);
    child->transform.local = world; // no parent now: the local matrix is the world one
    // The matrix was written directly, so the node has to be marked changed by hand.
    child->transform.node.Touch();
}

} // namespace hierarchy_requests

void LuaGameObjectLifeServices_Set(const LuaGameObjectLifeServices* services) {
    // The table is copied, so the caller's struct need not outlive the call; null clears every
    // entry.
    hierarchy_requests::g_life = services != nullptr ? *services : LuaGameObjectLifeServices{};
}

const LuaGameObjectLifeServices& LuaGameObjectLifeServices_Get() {
    return hierarchy_requests::g_life;
}

AddChildRequest::AddChildRequest(const goGameObject* parentObject, const goGameObject* childObject,
                                 uint16_t jointWord, bool reset)
    : parent(LuaRequestTarget::Of(parentObject)), child(LuaRequestTarget::Of(childObject)), joint(jointWord),
      resetLocal(reset ? 1 : 0) {}

void AddChildRequest::Execute(RequestContext*) {
    goGameObject* p = parent.Resolve();
    goGameObject* c = child.Resolve();
    // If B already hangs below A, adding A under B does nothing. The test comes before the child
    // leaves its owner, so a refused request changes nothing.
    if (p == nullptr || c == nullptr || p == c || p->IsDescendantOf(c)) return; // no cycles
    // The old owner first, so that its removal (which resets the node) cannot undo the joint
    // and resetLocal below.
    if (c->owner != nullptr) hierarchy_requests::LeaveOwner(c, c->owner);
    // A temporary node that only describes the new link: it is attached to the parent at the
    // joint, then handed to the child's transform.
    goTransformNode linkage;
    linkage.Init();
    linkage.Reset();
    linkage.AttachToObject(p, joint); // kind 3 with bit 15, else 2; generation, mark, link
    c->transform.ReparentKeepWorld(linkage);
    // Runs after the reparenting, which chose a local matrix that keeps the world placement; the
    // identity replaces it and puts the child exactly on the joint's frame.
    if (resetLocal != 0) {
        c->transform.local = Mat44_Identity();
        c->transform.node.Touch();
    }
    goGameObject_AddClient(p, c);
    // The temporary lives on this stack frame, so it must leave the parent's links before the
    // function returns.
    linkage.UnlinkFromParent();
}

void RemoveChildRequest::Execute(RequestContext*) {
    goGameObject* c = child.Resolve();
    goGameObject* p = parent.Resolve();
    // Either link to the parent is enough, the transform parent or the owner; with neither, the
    // child has moved on since the call and is left alone.
    if (c == nullptr || p == nullptr || (c->Parent() != p && c->owner != p)) return;
    c->DetachFromParent();
    // A child that only hung from this parent but belongs to another owner stays in that owner's
    // list.
    if (c->owner == p) hierarchy_requests::LeaveOwner(c, p);
}

void ClonePoseRequest::Execute(RequestContext*) {
    goGameObject* c = clone.Resolve();
    goGameObject* s = source.Resolve();
    if (c != nullptr && s != nullptr) goClonePose_Set(c, s);
}

void MimicRequest::Execute(RequestContext*) {
    goGameObject* m = mimic.Resolve();
    goGameObject* c = creature.Resolve();
    if (m == nullptr || c == nullptr || c->controller == nullptr ||
        c->controller->kind != kGoControllerCreature)
        return;
    anmClient* client = anmClient_OfObject(m);
    const LuaGameObjectLifeServices& life = hierarchy_requests::g_life;
    // Mode 0 starts and mode 1 stops; any other value does nothing.
    if (client == nullptr || life.extraAnimState == nullptr || (mode != 0 && mode != 1)) return;
    life.extraAnimState(c, client, mode == 0);
}

DestroyRequest::DestroyRequest(const goGameObject* object, const char* note)
    : target(LuaRequestTarget::Of(object)) {
    LuaRequest_CopyText(callerContext, sizeof callerContext, note);
}

void DestroyRequest::Execute(RequestContext*) {
    goGameObject* object = target.Resolve();
    if (object == nullptr) return;
    const LuaGameObjectLifeServices& life = hierarchy_requests::g_life;
    // The order of the rules matters: a hook that answers true has dealt with the object, and the
    // later rules, including the final release, are not reached.
    if (life.removeAiCreature != nullptr && life.removeAiCreature(object)) return;
    if (life.detachHeldThrowable != nullptr) life.detachHeldThrowable(object); // and on
    if (life.vehicleDriven != nullptr && life.vehicleDriven(object)) {
        // The event is sent only if a callback is set, but the request ends here either way, so a
        // vehicle-driven object is not released by it.
        if (object->eventCallback != nullptr) {
            bhvrEvent event{};
            event.number = kVehicleDrivenEvent;
            object->eventCallback(object, event, object->eventContext);
        }
        return;
    }
    if (life.releaseArrow != nullptr && life.releaseArrow(object)) return;
    if (object->controller != nullptr && object->controller->kind == kGoControllerEffect) {
        // The effect fades out through its monitor instead of vanishing.
        EffectMonitor_Release(object->controller, 0.0f);
        return;
    }
    if (life.spawnQueueMarkDestroyed != nullptr && life.spawnQueueMarkDestroyed(object)) return;
    // Released keeps the object for its pool; otherwise deactivated and destroyed by its server.
    goGameObject_Release(object);
}

void RegisterBlackboard_Request::Execute(RequestContext*) {
    // Id 0 is the global blackboard, which the blackboard boxes keep; no object registers it.
    if (owner == 0 || blackboard == nullptr) return;
    BlackboardMap_Get().Set(owner, blackboard);
}

bool LuaRequest_BlackboardQueued(const RequestQueue* queue, uint64_t ownerId) {
    if (queue == nullptr) return false;
    // The type id has to match before the cast below, since the queue mixes requests of different
    // kinds.
    const int32_t type = RequestWithType<RegisterBlackboard_Request>::s_typeId;
    for (const RequestNode* node = queue->head; node != nullptr; node = node->next) {
        const Request* request = node->request;
        if (request->typeId == type &&
            static_cast<const RegisterBlackboard_Request*>(request)->owner == ownerId)
            return true;
    }
    return false;
}
