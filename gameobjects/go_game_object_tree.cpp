// The object tree: attaching to a parent, detaching, inherited state, static marking and time.
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"

namespace {

// Keeps the object tree consistent when an object changes parent. An attachment has two halves:
// the transform node, which names the parent and joint the object follows, and the parent's client
// list, which the recursive helpers walk. DetachFromParent undoes both, and the attaching
// functions call it before they link anew. After a new link goGameObject_RefreshInheritedState
// must run before goGameObject_MarkStatic, because freezing is refused while the may-move state is
// set. The time functions at the end read scales and groups by climbing the parents.
constexpr int32_t kChildObjects = 0; // list of client type 1

// The list can hold clients that are not game objects, and these are skipped. Only the next link
// is saved, so fn may unlink the child it is given but must leave the following sibling in place.
template <class Fn> void ForEachChildObject(goGameObject* object, Fn&& fn) {
    for (goClient* c = object->clientLists[kChildObjects]; c != nullptr;) {
        goClient* next = c->objectLink; // fn may move the child
        if (c->IsGameObject()) fn(static_cast<goGameObject*>(c));
        c = next;
    }
}

// The joint a child hangs from: its record's joint when its record names the template of the
// parent's record, else joint 0.
int16_t AttachJoint(const goGameObject* object, const goGameObject* parent) {
    const goInstanceRecord* own = goRecord_AsInstance(object->parameters);
    const goInstanceRecord* parents = goRecord_AsInstance(parent->parameters);
    if (own == nullptr || parents == nullptr || parents->templateRecord == nullptr) return 0;
    // The record's joint can be negative; goServer_AttachToParent then follows the parent's model
    // root instead of a joint.
    return own->targetGuid == parents->templateRecord->guid ? own->joint : 0;
}

} // namespace

// Builds the new link in a local node, detaches the object, copies the link in, then registers the
// object with the parent. The parent is dereferenced at once and must not be null.
void goServer_AttachToParent(goGameObject* object, goGameObject* parent) {
    const int16_t joint = AttachJoint(object, parent);
    goTransformNode prepared;
    prepared.Init();
    prepared.kind = joint >= 0 ? kTransformParentObject : kTransformParentModelRoot;
    prepared.parent = parent;
    prepared.joint = joint;
    prepared.Touch();
    prepared.LinkToParent();

    object->DetachFromParent();
    object->transform.node.CopyFrom(prepared);
    // The parent's client list comes first; the level-of-detail slot and the inherited state are
    // then looked up through the new parent.
    if (goGameObject* linked = object->transform.node.parent) {
        goGameObject_AddClient(linked, object);
        goGameObject_FindInstanceSlotInParent(object);
        goGameObject_RefreshInheritedState(object);
    }

    // The placement is given in the joint's space.
    constexpr uint32_t kKeepPlacement = 1u << 2;
    // With a negative or out-of-range joint, no skeleton, or the keep flag set, the local matrix
    // stays as it is.
    if (joint >= 0 && (object->flags & kKeepPlacement) == 0 && parent->skeleton != nullptr &&
        joint < anmSkeleton_JointCount(parent->skeleton)) {
        // The joint matrix read below is only current after this update.
        anmSkeleton_UpdateWorldMatrices(parent->skeleton, 0, 0);
        Mat44 jointWorld, inverse;
        anmSkeleton_GetJointWorldMatrix(parent->skeleton, joint, &jointWorld);
        Mat44_InverseAffine(&inverse, jointWorld);
        // Turns the placement into one relative to the joint. With an unrotated joint at x = 10
        // and an object at x = 12, local x becomes 2, and following the joint puts the object back
        // at 12.
        Mat44::Mul(object->transform.local, object->transform.local, inverse);
        object->transform.node.Touch();
        // A creature controller is handed the rewritten matrix as well, since the write above
        // reaches only the object's transform.
        if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
            goSoldier_SetTransform(object->controller, object->transform.local);
    }
    // Has to follow the rewrite of the local matrix: marking fills the world matrix cache, which
    // should hold the final placement.
    goGameObject_MarkStatic(object);
    // The local node was linked to the parent too; it must be unlinked before it goes out of
    // scope, or the parent would keep a pointer into a dead stack frame.
    prepared.UnlinkFromParent();
}

// Links the transform only: unlike goServer_AttachToParent it adds the object to no client list
// and looks up no level-of-detail slot. All checks come before the detach, so a false result
// leaves the object where it hung.
bool goGameObject_HangOn(goGameObject* object, goGameObject* host, int32_t joint, const Mat44* local) {
    if (object == nullptr) return false;
    // Hanging an object from itself or from something below it would close a loop, and the walks
    // up the parents would not end.
    if (host != nullptr && (host == object || host->IsDescendantOf(object))) return false;
    if (host != nullptr && joint >= 0 &&
        (host->skeleton == nullptr || joint >= anmSkeleton_JointCount(host->skeleton)))
        return false;
    Mat44 world;
    // Read before the detach, which resets the node and, for a hidden chain, does not carry the
    // world placement over.
    object->transform.GetWorldMatrix(&world);
    object->DetachFromParent();
    goTransformNode& node = object->transform.node;
    node.Reset();
    if (host == nullptr) {
        // Where it hung, even from a hidden joint (a plain detach keeps only what is shown).
        object->transform.local = world;
        node.Touch();
        return true;
    }
    // Kind 2 for the host itself too: joint -1 follows the object's world, not its model root.
    node.kind = kTransformParentObject;
    node.parent = host;
    node.joint = static_cast<int16_t>(joint >= 0 ? joint : -1);
    node.LinkToParent();
    goGameObject_RefreshInheritedState(object);
    // A given local matrix is used as it stands; without one the object keeps its world placement
    // under the new host.
    if (local != nullptr) {
        object->transform.local = *local;
        node.Touch();
    } else {
        object->transform.SetWorldMatrix(world);
    }
    return true;
}

// Climbs from the object to the root and fails at the first hidden link. A node that follows no
// object, record or model root ends the climb as visible, and a parent without a skeleton hides
// nothing.
bool goGameObject_IsAttachChainVisible(const goGameObject* object) {
    for (const goGameObject* o = object; o != nullptr;) {
        const goTransformNode& node = o->transform.node;
        if (node.kind < kTransformParentObject || node.kind > kTransformParentRecord) return true;
        const goGameObject* parent = node.parent;
        if (parent == nullptr) return true;
        const anmSkeleton* skeleton = parent->skeleton;
        if (skeleton != nullptr) {
            if (anmSkeleton_IsHidden(skeleton)) return false;
            // The model root (kind 3) is no joint of the skeleton.
            const int32_t joint = node.kind == kTransformParentModelRoot ? -1 : node.joint;
            // All the shown bits must be set, not just one. A negative joint skips this test, so
            // only the skeleton as a whole can hide the object.
            if (joint >= 0 &&
                (anmSkeleton_GetJointVisibility(skeleton, joint) & kAnmJointShownBits) != kAnmJointShownBits)
                return false;
        }
        o = parent;
    }
    return true;
}

namespace {
void SetSkeletonShown(goGameObject* object, bool shown) {
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr) return;
    const int32_t found = anmSkeleton_GetReferenceJoint(skeleton);
    // A skeleton without a reference joint is switched at joint 0.
    const int32_t root = found >= 0 ? found : 0;
    // A root coming back into view may carry world matrices from before it was hidden.
    if (shown && (anmSkeleton_GetJointVisibility(skeleton, root) & 1u) == 0)
        anmSkeleton_MarkWorldDirty(skeleton);
    // Set after the test above, which needs the old visibility. The change reaches the other
    // joints only through the propagation calls that follow.
    anmSkeleton_SetJointOwnVisibility(skeleton, root, shown);
    anmSkeleton_PropagateJointVisibility(skeleton, root);
    anmSkeleton_PropagateJointVisibility(skeleton, 0);
}
} // namespace

void goGameObject_ShowSkeleton(goGameObject* object) {
    SetSkeletonShown(object, true);
}
void goGameObject_HideSkeleton(goGameObject* object) {
    SetSkeletonShown(object, false);
}

// A visible object stays where it is seen: its world matrix becomes its local one. A hidden one
// keeps its parent-relative local matrix. An object with neither a live parent nor an owner is
// left untouched.
void goGameObject::DetachFromParent() {
    goTransformNode& node = transform.node;
    const bool live = node.HasActiveParent();
    if (live && goGameObject_IsAttachChainVisible(this)) {
        Mat44 world;
        // Must precede the reset, after which the parent no longer contributes to the world
        // matrix.
        transform.GetWorldMatrix(&world);
        transform.local = world;
        node.Reset();
    } else if (live || owner != nullptr) {
        node.Reset();
    }
    if (owner == nullptr) return;
    if (lodGroup != nullptr) goGameObject_SetLodGroup(this, nullptr, -1);
    goGameObject_RemoveClient(owner, this);
}

// The node passed in must not be the object's own: the detach resets that one before the copy is
// made.
void goGameObject::ReattachTo(const goTransformNode& node) {
    DetachFromParent();
    transform.node.CopyFrom(node);
    goGameObject* linked = transform.node.parent;
    if (linked == nullptr) return;
    goGameObject_AddClient(linked, this);
    goGameObject_FindInstanceSlotInParent(this);
    goGameObject_RefreshInheritedState(this);
}

void goGameObject::DetachChildren(uint32_t bake) {
    constexpr uint32_t kBake = 0x2;
    // Only bit 1 counts: a value of 1 does nothing, 2 or 3 detaches. The client lists are not
    // touched here, only the transform nodes.
    if ((bake & kBake) == 0) return;
    // Every child node is reset twice; a reset unlinks the node, so its sibling is taken first.
    for (goTransformNode* node = childNodes; node != nullptr;) {
        goTransformNode* next = node->nextSibling;
        node->Reset();
        node->Reset();
        node = next;
    }
    if (childNodes != nullptr) childNodes->BakeChildList();
    childNodes = nullptr;
}

// An object is not its own descendant, which is why goGameObject_HangOn compares the two
// separately.
bool goGameObject::IsDescendantOf(const goGameObject* ancestor) const {
    if (ancestor == nullptr) return false;
    for (const goGameObject* p = Parent(); p != nullptr; p = p->Parent())
        if (p == ancestor) return true;
    return false;
}

// An object not fixed to its parent may always move; a fixed one copies its parent's state, and
// without a parent may not move.
void goGameObject_RefreshInheritedState(goGameObject* object) {
    const uint32_t before = object->state & kGoStateMayMove;
    uint32_t now = kGoStateMayMove;
    if ((object->flags & kGoFlagFixedToParent) != 0) {
        const goGameObject* parent = object->Parent();
        now = parent != nullptr ? parent->state & kGoStateMayMove : 0;
    }
    object->state = (object->state & ~kGoStateMayMove) | now;
    // An unchanged state ends the descent, so a refresh costs little when nothing changed. The new
    // state is already stored at this point, because the children read it from their parent.
    if (before == now) return;
    // Becoming movable lifts the freeze. The reverse does not freeze; that takes
    // goGameObject_MarkStatic.
    if (now != 0) object->state &= ~kGoStateFrozen;
    ForEachChildObject(object, [](goGameObject* child) { goGameObject_RefreshInheritedState(child); });
}

void goGameObject_MarkStaticOne(goGameObject* object) {
    if ((object->state & kGoStateMayMove) != 0) return;
    Mat44 world;
    object->transform.GetWorldMatrix(&world); // fills the cache
    object->state |= kGoStateFrozen;
}

void goGameObject_MarkStatic(goGameObject* object) {
    // A movable object stops the descent, so nothing below it is frozen either.
    if ((object->state & kGoStateMayMove) != 0) return;
    goGameObject_MarkStaticOne(object);
    ForEachChildObject(object, [](goGameObject* child) { goGameObject_MarkStatic(child); });
}

// Accepts an object or a component, which uses its owner's time; with neither the step is 0. The
// group is that of the last object reached. For example, scale 0.5 under a parent of scale 2 that
// does not itself inherit gives 1.0 times the step of the parent's group.
float goGameObject_GetDeltaTime(const goClient* client) {
    const goGameObject* object = client == nullptr        ? nullptr
                                 : client->IsGameObject() ? static_cast<const goGameObject*>(client)
                                                          : client->owner;
    if (object == nullptr) return 0.0f;
    float scale = object->timeScale;
    while ((object->flags & kGoFlagScaledTime) != 0 && (object->flags & kGoFlagOwnTime) == 0 &&
           object->Parent() != nullptr) {
        object = object->Parent();
        scale *= object->timeScale;
    }
    return scale * FrameClock_TimeGroupStep(object->timeGroup);
}

// Multiplies the ancestors' scales only, leaving out the object's own. Two inheriting levels above
// it with 0.5 each give 0.25. The group pointer is written in every case and must not be null.
float goGameObject_InheritedTimeScale(const goGameObject* object, uint32_t* group) {
    float x = 1.0f;
    *group = object->timeGroup;
    if ((object->flags & kGoFlagScaledTime) == 0) return x;
    for (const goGameObject* up = object->Parent(); up != nullptr; up = up->Parent()) {
        x *= up->timeScale;
        *group = up->timeGroup;
        // The ancestor's scale is already counted when this ends the climb: one with its own time
        // still contributes, but nothing above it does.
        if ((up->flags & kGoFlagScaledTime) == 0 || (up->flags & kGoFlagOwnTime) != 0) break;
    }
    return x;
}

void goGameObject_ResetSkeletonVisibility(goGameObject* object) {
    if (object == nullptr) return;
    if (object->skeleton != nullptr) anmSkeleton_ResetVisibility(object->skeleton);
    ForEachChildObject(object, [](goGameObject* child) { goGameObject_ResetSkeletonVisibility(child); });
}

void goGameObject_SetGroupBits(goGameObject* object, uint32_t bits, bool on) {
    // Children first: a pool reads the object's own mark last.
    ForEachChildObject(object, [&](goGameObject* child) { goGameObject_SetGroupBits(child, bits, on); });
    if (on)
        object->groupWord |= bits;
    else
        object->groupWord &= ~bits;
}
