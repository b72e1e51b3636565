/*
 * Feeds freeze amounts into creatures and lets a move answer for its frozen or burning state. The
 * two apply nodes do their whole work in the first start, through the CombatCreature() table. The
 * two listener nodes subscribe to the creature's listener list there and act later, when a
 * broadcast reaches OnMessage. The frozen pose also holds the cloth-off flag, which it sets at the
 * start and clears either on the thawed message or in OnStop.
 */
#include "script/combat_nodes/freezing_nodes.h"

#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/nodes/node_creature.h"
#include "script/script_support.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionApplyFreezingToTarget, MaxDistance) == 24 &&
              offsetof(dc::tActionApplyFreezingToTarget, StoneAmount) == 28 &&
              offsetof(dc::tActionApplyFreezingToTarget, IceAmount) == 32 &&
              offsetof(dc::tActionApplyFreezingToTarget, LifeCycleAmount) == 36);
static_assert(offsetof(dc::tActionApplyFreezing, StoneAmount) == 24 &&
              offsetof(dc::tActionApplyFreezing, IceAmount) == 28 &&
              offsetof(dc::tActionApplyFreezing, LifeCycleAmount) == 32);
#pragma GCC diagnostic pop

namespace {

// Unordered pairs (NaN against anything) count as equal.
bool SameAmount(float a, float b) {
    // With a NaN and b 5 both comparisons are false, so the result is true, where == would give
    // false.
    return !(a < b || a > b);
}

void LinkOnce(msg::Listener* listener, goSoldier* creature) {
    // A listener that already has a list is left there, so a repeated start does not subscribe it
    // twice.
    if (listener->list != nullptr || creature == nullptr) return;
    if (msg::ListenerList* list = CombatCreature().listeners(creature)) listener->Subscribe(list);
}

void ClearTrigger(const ScriptMove* move) {
    if (move != nullptr) move->flags &= ~kMoveCustomTrigger;
}

// There is no count of holders: clearing twice is harmless, but the first clear resumes the cloth
// whoever set the bit.
void SetClothOff(goSoldier* creature, bool off) {
    uint32_t* flags = creature != nullptr ? NodeCreature().animClientFlags(creature) : nullptr;
    if (flags == nullptr) return;
    *flags = off ? (*flags | kAnimClothOff) : (*flags & ~kAnimClothOff);
}

} // namespace

bool SCR_ApplyFreezing::CanReplace(HelperBase* other) {
    if (other == nullptr) return false;
    const auto mine = ActionRecord_As<dc::tActionApplyFreezing>(Definition());
    const auto theirs = ActionRecord_As<dc::tActionApplyFreezing>(other->Definition());
    return SameAmount(mine.StoneAmount, theirs.StoneAmount) && SameAmount(mine.IceAmount, theirs.IceAmount) &&
           SameAmount(mine.LifeCycleAmount, theirs.LifeCycleAmount);
}

void SCR_ApplyFreezing::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionApplyFreezing>(Definition());
    const float amounts[] = {record.StoneAmount, record.IceAmount, record.LifeCycleAmount};
    // The array is indexed by kind, so its order must match the kFreeze constants. Zero, negative
    // and NaN amounts fail the test and are skipped.
    if (creature != nullptr)
        for (int32_t kind = kFreezeStone; kind <= kFreezeLifeCycle; ++kind)
            if (amounts[kind] > 0.0f)
                CombatCreature().addFreezeAmount(creature, kind, amounts[kind], nullptr);
    MarkNodeFinished();
}

// MaxDistance is not compared, so nodes that differ only in reach still count as the same.
bool SCR_ApplyFreezingToTarget::CanReplace(HelperBase* other) {
    if (other == nullptr) return false;
    const auto mine = ActionRecord_As<dc::tActionApplyFreezingToTarget>(Definition());
    const auto theirs = ActionRecord_As<dc::tActionApplyFreezingToTarget>(other->Definition());
    return SameAmount(mine.StoneAmount, theirs.StoneAmount) && SameAmount(mine.IceAmount, theirs.IceAmount) &&
           SameAmount(mine.LifeCycleAmount, theirs.LifeCycleAmount);
}

void SCR_ApplyFreezingToTarget::OnFirstStart(goSoldier* creature) {
    // Marked before the checks, so every early return below leaves the node finished.
    MarkNodeFinished();
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<dc::tActionApplyFreezingToTarget>(Definition());
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* target = fields.target(creature);
    if (target == nullptr || target == creature) return;
    // syncPartner answers null unless there is exactly one partner, so a target among several
    // partners is not spared by this test.
    if (fields.syncPartner(creature) == target || fields.invulnerable(target)) return;
    Vec4 from, to;
    if (!fields.chestPoint(creature, &from) || !fields.chestPoint(target, &to)) return;
    const Vec4 d = Vec4_Sub(to, from);
    // Squared lengths save a root. Chests 3 apart sideways and 4 in height give 25, which a
    // MaxDistance of 5 does not reach. Squaring also drops the sign, so -5 reaches as far as 5.
    const float d2 = Vec4_GetX(Vec4_Dot3(d, d));
    // Exactly at the distance gives nothing; NaN distances give nothing.
    if (!(d2 < record.MaxDistance * record.MaxDistance)) return;
    // Asked only for targets within reach.
    if (fields.lineBlocked(creature, from, to)) return;
    const float amounts[] = {record.StoneAmount, record.IceAmount, record.LifeCycleAmount};
    for (int32_t kind = kFreezeStone; kind <= kFreezeLifeCycle; ++kind)
        if (amounts[kind] > 0.0f) fields.addFreezeAmount(target, kind, amounts[kind], creature);
}

void SCR_FrozenPose::OnFirstStart(goSoldier* creature) {
    LinkOnce(this, creature);
    ClearTrigger(Params().move);
    // The pointer is null unless a player controls the creature. Zeroing it keeps shaking from
    // before this start out of the new pose.
    if (float* shake = creature != nullptr ? CombatCreature().player(creature).stickShakeAmount : nullptr)
        *shake = 0.0f;
    SetClothOff(creature, true);
    MarkNodeFinished();
}

bool SCR_FrozenPose::OnMessage(const msg::FrozenPose& message) {
    if (message.thawed) {
        // Finish skips OnStop: the cloth would stay suspended for good.
        SetClothOff(ScriptNode_Creature(node), false);
        Finish();
    }
    // True for both kinds of message; while the creature is still frozen, this answer is all the
    // node gives.
    return true;
}

// Leaving the move early must end the freeze too, or the creature would stay frozen without the
// move that handles it.
void SCR_FrozenPose::OnStop(goSoldier* creature) {
    if (creature != nullptr) CombatCreature().thawActive(creature);
    SetClothOff(creature, false);
}

void SCR_BurningCustomFlag::OnFirstStart(goSoldier* creature) {
    LinkOnce(this, creature);
    ClearTrigger(Params().move);
    MarkNodeFinished();
}
