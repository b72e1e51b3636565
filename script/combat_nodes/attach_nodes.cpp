/*
 * Places a creature relative to another one, either by parenting it to a joint or by rewriting its
 * world transform on every execute. The parenting nodes differ in who carries the creature and in
 * what they undo at stop; both puppet forms share AttachAsPuppet. SCR_AttachToID instead searches
 * once at first start and keeps a handle that OnExecute resolves again each time.
 */
#include "script/combat_nodes/attach_nodes.h"

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionAttachToTarget, SourceJoint) == 24 &&
              offsetof(dc::tActionAttachToTarget, TargetJoint) == 32 &&
              offsetof(dc::tActionAttachToTarget, AlignMode) == 40 &&
              sizeof(dc::tActionAttachToTarget) == 48);
// ID starts at 48, exactly where tActionAttachToTarget ends, so OnExecute can read the joints and
// align mode of the same record through the shorter type.
static_assert(offsetof(dc::tActionAttachToID, ID) == 48 && offsetof(dc::tActionAttachToID, Radius) == 56 &&
              sizeof(dc::tActionAttachToID) == 64);
#pragma GCC diagnostic pop

namespace {

void AttachAsPuppet(goSoldier* creature, goSoldier* carrier, const dc::tActionAttachToTarget& record) {
    const CombatCreatureFields& fields = CombatCreature();
    const uint32_t flags = fields.soldierFlags(creature);
    // A creature that is no soldier, or is already a puppet, is left as it is and its move plays
    // on.
    if ((flags & kSoldierFlag) == 0 || (flags & kSoldierPuppet) != 0) return;
    const int32_t joint = fields.jointIndex(creature, record.SourceJoint);
    // Puppet state is set only once the parenting has succeeded. A missing carrier, the creature
    // itself or a failed attach all lead to the stop below.
    if (carrier != nullptr && carrier != creature &&
        fields.attachToJoint(creature, carrier, record.TargetJoint)) {
        fields.setPuppet(creature, joint, carrier);
        return;
    }
    // A puppet move without a carrier does not play on.
    fields.stopCurrentMove(creature);
}

} // namespace

void SCR_AttachToTarget::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* target = fields.target(creature);
    if (target == nullptr || target == creature) return;
    (void)fields.attachToJoint(creature, target,
                               ActionRecord_As<dc::tActionAttachToTarget>(Definition()).TargetJoint);
}

// Detaches from whatever parent the creature has, attached here or not.
void SCR_AttachToTarget::OnStop(goSoldier* creature) {
    if (creature != nullptr) CombatCreature().syncCapsuleToObject(creature);
}

void SCR_AttachToTargetAsPuppet::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    AttachAsPuppet(creature, CombatCreature().target(creature),
                   ActionRecord_As<dc::tActionAttachToTarget>(Definition()));
}

void SCR_AttachToTargetAsPuppet::OnStop(goSoldier* creature) {
    if (creature == nullptr) return;
    const CombatCreatureFields& fields = CombatCreature();
    // The sync would detach any parent, so it runs only when there is one; the puppet state is
    // ended either way.
    if (fields.parented(creature)) fields.syncCapsuleToObject(creature);
    fields.endPuppet(creature);
}

void SCR_AttachToLastAttackerAsPuppet::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    AttachAsPuppet(creature, CombatCreature().lastAttacker(creature),
                   ActionRecord_As<dc::tActionAttachToTarget>(Definition()));
}

// This form leaves any parenting in place.
void SCR_AttachToLastAttackerAsPuppet::OnStop(goSoldier* creature) {
    if (creature != nullptr) CombatCreature().endPuppet(creature);
}

void SCR_AttachToID::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<dc::tActionAttachToID>(Definition());
    // The nearest object is chosen here once; a closer one with the same id that turns up later is
    // not taken. A handle of 0 means none was found, and OnExecute then does nothing.
    targetHandle_ = CombatCreature().findNearestWithId(creature, record.ID, record.Radius);
}

void SCR_AttachToID::OnExecute(goSoldier* creature) {
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* target = targetHandle_ != 0 ? fields.resolveHandle(targetHandle_) : nullptr;
    if (creature == nullptr || target == nullptr || target == creature) return;
    const auto record = ActionRecord_As<dc::tActionAttachToTarget>(Definition());
    Mat44 own, other, world;
    // All three matrices are fetched before anything is moved, so a missing joint leaves the
    // creature untouched.
    if (!fields.jointWorld(creature, record.SourceJoint, &own) ||
        !fields.jointWorld(target, record.TargetJoint, &other) || !fields.worldMatrix(creature, &world))
        return;
    // An align mode other than the two below keeps this current placement.
    Mat44 placed = world;
    if (record.AlignMode == kAM_AlignJoints) {
        Mat44 ownInverse, toJoint;
        Mat44_InverseAffine(&ownInverse, own);
        // Takes the creature's placement relative to its own joint, then carries it over to the
        // target's joint. For positions alone, a creature at 10 with its joint at 11 and a target
        // joint at 20 lands at 19, putting its joint on 20.
        Mat44::Mul(world, toJoint, ownInverse);
        Mat44::Mul(toJoint, placed, other);
    } else if (record.AlignMode == kAM_AlignPositions) {
        // Only the translation row changes, so the creature keeps its own rotation.
        placed.r[3] = Vec4_Add(world.r[3], Vec4_Sub(other.r[3], own.r[3]));
    }
    // The sync lets go of any parent, so it comes before the world placement is written.
    fields.syncCapsuleToObject(creature);
    fields.setWorldTransform(creature, placed);
}
