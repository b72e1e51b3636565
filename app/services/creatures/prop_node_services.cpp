/*
 * Gives the prop script nodes their engine side: finding a joint to grab, reading joint matrices,
 * and attaching, releasing or removing a prop. Two fixed tables hold the state, one from a prop to
 * its carry record and one from a creature to the prop it holds. They are filled separately:
 * Attach writes the first, while the second is written through the slot address that HeldSlot
 * gives out. A grab index found by FindNearestGrab can go to Attach, which keeps it until Release
 * or Remove clears the record.
 */
#include "app/services/creatures/prop_node_services.h"

#include "app/seams.h"
#include "engine/physics/rigid_body_client.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/movement/locomotion/probes.h"
#include "lua/api/world/prop_pool.h"
#include "script/weapon_nodes/prop_nodes.h"

#include <cstdint>

namespace {

// One carry record for each prop a creature has taken, and who holds what. Props live in the
// pool's fixed records, so the pointers stay valid; a released prop is dropped from both.
constexpr int32_t kEntries = kPropPoolCapacity;
struct Carried {
    goProp* prop;
    ms::PropCarryRecord record;
    // An index into the prop's attach joints, not a skeleton joint; -1 until Attach sets it.
    int32_t grab;
};
struct Holder {
    goSoldier* creature;
    goProp* prop;
};
Carried g_carried[kEntries] = {};
Holder g_holders[kEntries] = {};

// One pass looks for the prop's record and remembers the first free one. The free one is used only
// after the whole table has been searched, so a prop never gets two records. The result is null
// when the prop has no record and `make` is false, or when the table is full.
Carried* CarriedOf(goProp* prop, bool make) {
    Carried* free = nullptr;
    for (Carried& c : g_carried) {
        if (c.prop == prop) return &c;
        if (c.prop == nullptr && free == nullptr) free = &c;
    }
    if (!make || free == nullptr) return nullptr;
    *free = Carried{prop, ms::PropCarryRecord{}, -1};
    return free;
}

// Returns the address of the creature's entry so that the caller can write the prop into it. The
// address should not be kept: once the creature holds nothing, its entry may go to another
// creature.
goProp** HeldSlot(goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    Holder* free = nullptr;
    for (Holder& h : g_holders) {
        if (h.creature == creature) {
            // A prop that was released or lost its object is cleared on the way out, so the caller
            // sees an empty slot and not an old prop.
            if (h.prop != nullptr && (h.prop->released != 0 || h.prop->gameObject == nullptr))
                h.prop = nullptr;
            return &h.prop;
        }
        // A creature that holds nothing gives its entry up to another.
        if ((h.creature == nullptr || h.prop == nullptr) && free == nullptr) free = &h;
    }
    if (free == nullptr) return nullptr;
    *free = Holder{creature, nullptr};
    return &free->prop;
}

// Turns a skeleton joint into its place in the prop's list: with attach joints 12 and 7, joint 7
// gives 1. The search stops at both the prop's own count and the array's size.
int32_t GrabIndexOf(const goProp& prop, int16_t joint) {
    for (int32_t j = 0; j < prop.attachJointCount && j < kPropAttachJointCount; ++j)
        if (prop.attachJoints[j] == joint) return j;
    return -1;
}

// The pool's nearest free attach joint ahead of the creature. A typed node names its prop type by
// a reference no data resolves yet: it finds nothing.
int32_t FindNearestGrab(goSoldier*, const Mat44& world, const void* propType, goProp** prop) {
    *prop = nullptr;
    if (propType != nullptr) {
        Seam(eSeam::kScriptNodes_PropPool);
        return -1;
    }
    PropPool* pool = goProp_GetPool();
    int32_t record = -1;
    int16_t joint = -1;
    // Ahead is the negated third row of the matrix, with w set to 0 because it is a direction and
    // not a point.
    const Vec4 forward = Vec4_WithW(Vec4_Neg(world.r[2]), 0.0f);
    if (pool == nullptr || !goProp_FindAttachSlot(pool, world.r[3], forward, nullptr, &record, &joint))
        return -1;
    goProp* found = &pool->records[record];
    const int32_t grab = GrabIndexOf(*found, joint);
    // `*prop` was cleared at the start, so it is still null on every path that returns -1.
    if (grab < 0) return -1;
    *prop = found;
    return grab;
}

bool JointWorld(goGameObject* object, int32_t joint, Mat44* out) {
    *out = Mat44_Identity();
    // `out` is already the identity here, so it holds a usable matrix even on failure. JointNamed
    // answers -1 for an object it cannot search, and that is refused here.
    if (object == nullptr || object->skeleton == nullptr || joint < 0) return false;
    anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, out);
    return true;
}

bool CreatureJointWorld(goSoldier* creature, int32_t joint, Mat44* out) {
    return JointWorld(creature != nullptr ? creature->gameObject : nullptr, joint, out);
}

bool PropJointWorld(goProp* prop, int32_t joint, Mat44* out) {
    return JointWorld(prop != nullptr ? prop->gameObject : nullptr, joint, out);
}

bool PropGrabWorld(goProp* prop, int32_t grab, Mat44* out) {
    // A grab index out of range becomes joint -1, which JointWorld refuses, so GetAttachJoint is
    // only called with a valid index.
    const int16_t joint =
        prop != nullptr && grab >= 0 && grab < kPropAttachJointCount ? prop->GetAttachJoint(grab) : -1;
    return PropJointWorld(prop, joint, out);
}

bool PropWorld(goProp* prop, Mat44* out) {
    *out = Mat44_Identity();
    if (prop == nullptr || prop->gameObject == nullptr) return false;
    prop->gameObject->transform.GetWorldMatrix(out);
    return true;
}

// A node names a joint by its name's hash; 0 names none.
int32_t JointNamed(const goGameObject* object, uint64_t name) {
    if (object == nullptr || object->skeleton == nullptr || name == 0) return -1;
    return anmSkeleton_FindJointByHash(object->skeleton, name);
}
int32_t CreatureJoint(goSoldier* creature, uint64_t name) {
    return JointNamed(creature != nullptr ? creature->gameObject : nullptr, name);
}
int32_t PropJoint(goProp* prop, uint64_t name) {
    return JointNamed(prop != nullptr ? prop->gameObject : nullptr, name);
}

int32_t HeldGrabIndex(goProp* prop) {
    const Carried* c = CarriedOf(prop, false);
    return c != nullptr ? c->grab : -1;
}

void Attach(goProp* prop, goSoldier* creature, int32_t joint, int32_t propJoint, int32_t grab,
            const Mat44& local, const void* block) {
    // The joint is passed on as 16 bits, and 32767 is the highest accepted.
    if (prop == nullptr || prop->gameObject == nullptr || creature == nullptr || joint < 0 || joint >= 0x8000)
        return;
    // A prop that already has a record gets the same one back, so a new attach works on the state
    // the last one left.
    Carried* c = CarriedOf(prop, true);
    if (c == nullptr) return;
    const bool keep = block != nullptr && static_cast<const ActionPropAttach*>(block)->AttachCarried != 0;
    c->record.object = prop->gameObject;
    c->record.body = physics::RigidBodyClient_Of(prop->body);
    c->grab = grab;
    ms::PropCarry::Attach(&c->record, creature, uint16_t(joint), int16_t(propJoint), int16_t(grab), local,
                          keep);
    // HeldSlot clears any prop marked as released, so the mark must be taken off for a holder's
    // slot to keep this one.
    prop->released = 0;
}

// Let go where it is, upright; the carry record is forgotten.
void Release(goProp* prop) {
    if (prop == nullptr) return;
    if (Carried* c = CarriedOf(prop, false)) {
        // Drop works from the record, so it must run before the record is wiped. Wiping it also
        // frees the entry for another prop.
        if (c->record.attached != 0) ms::PropCarry::Drop(&c->record);
        *c = Carried{};
    }
    // Reached for a prop without a carry record too.
    prop->Release();
}

void Remove(goProp* prop) {
    if (prop == nullptr) return;
    // Release goes first, so the carry is undone and its record cleared before the prop is
    // dropped.
    Release(prop);
    prop->Drop(true);
}

} // namespace

// Not a pure read: through HeldSlot it can clear an old prop or take a table entry for a creature
// that had none.
goProp* PropNodeEngine_HeldProp(goSoldier* creature) {
    goProp** slot = HeldSlot(creature);
    return slot != nullptr ? *slot : nullptr;
}

void PropNodeEngine_Install() {
    PropNodeServicesTable s = PropNodeServices();
    s.findNearestGrab = &FindNearestGrab;
    s.creatureJoint = &CreatureJoint;
    s.creatureJointWorld = &CreatureJointWorld;
    s.propJoint = &PropJoint;
    s.propJointWorld = &PropJointWorld;
    s.propGrabWorld = &PropGrabWorld;
    s.propWorld = &PropWorld;
    s.heldProp = &HeldSlot;
    s.heldGrabIndex = &HeldGrabIndex;
    s.attach = &Attach;
    s.release = &Release;
    s.remove = &Remove;
    PropNodeServices_Install(&s);
}
