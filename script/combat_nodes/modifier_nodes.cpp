/*
 * Copies values from action definitions into combat state that lives elsewhere: a hit-modifier
 * slot of the move system, the damage override of the running move, and override fields reached
 * through pointers. A null pointer means the creature lacks that field, and the write is skipped.
 * The setters for the redirect and the pendulum write at the first start and put -1 back at the
 * stop, so -1 stands for unset, while the damage override goes back to 0. Previous values are not
 * saved, so overrides do not nest.
 */
#include "script/combat_nodes/modifier_nodes.h"

#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <algorithm>
#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Pins the field offsets used when a definition is read as this struct, so a moved field stops the
// build instead of silently shifting every value read after it.
static_assert(offsetof(dc::tActionUseHitModifier, ActivationFlags) == 24 &&
              offsetof(dc::tActionUseHitModifier, ExcludeActivationFlags) == 32 &&
              offsetof(dc::tActionUseHitModifier, PartFlags) == 36 &&
              offsetof(dc::tActionUseHitModifier, ExcludePartFlags) == 40 &&
              offsetof(dc::tActionUseHitModifier, EnemyContextList) == 48 &&
              offsetof(dc::tActionUseHitModifier, ExcludeEnemyContexts) == 60 &&
              offsetof(dc::tActionUseHitModifier, EnemyIDList) == 64 &&
              offsetof(dc::tActionUseHitModifier, ExcludeEnemyIDs) == 76 &&
              offsetof(dc::tActionUseHitModifier, HitModifier) == 80);
static_assert(offsetof(dc::tActionOverrideDamage, Amount) == 24);
static_assert(offsetof(dc::tActionSetAttackerCombatFaceImpulseRedirectPercent, Percent) == 24 &&
              offsetof(dc::tActionSetAttackerCombatFaceImpulseRedirectPercent, RandomRange) == 28);
static_assert(offsetof(dc::tActionSetVictimResistCombatFaceImpulseRedirect, Resist) == 24 &&
              offsetof(dc::tActionSetCanBouncePendulum, CanBouncePendulum) == 24 &&
              offsetof(dc::tActionSetCanHitPendulum, CanHitPendulum) == 24);
static_assert(offsetof(dc::tActionAttachStickyBomb, Bomb) == 24 &&
              offsetof(dc::tActionAttachStickyBomb, TargetJointID) == 32);
#pragma GCC diagnostic pop

namespace {

// The first entries of a package list that the slot keeps; none when they do not lie in the package.
const uint64_t* SlotList(const dc::Array<uint64_t>& list, int32_t* count) {
    const uint64_t* data = list.Data();
    // The clamp runs on the unsigned count, before the cast, so a huge count cannot turn negative.
    // Only the kept entries have to be readable, not the whole list.
    const int32_t kept = static_cast<int32_t>(std::min<uint32_t>(list.Count(), kHitModifierListMax));
    const bool readable = kept > 0 && ActionRecord_Readable(data, sizeof(uint64_t) * size_t(kept));
    *count = readable ? kept : 0;
    return readable ? data : nullptr;
}

// A null creature yields an empty set of pointers, so callers need to test only the field they
// write.
CombatOverrides OverridesOf(goSoldier* creature) {
    return creature != nullptr ? CombatCreature().overrides(creature) : CombatOverrides{};
}
void SetInt(int32_t* field, int32_t value) {
    if (field != nullptr) *field = value;
}

} // namespace

void SCR_UseHitModifier::OnFirstStart(goSoldier* creature) {
    // Reset before the early return below, so that a start that gets no slot leaves OnStop nothing
    // to clear.
    hitModifierSlot = -1;
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    const auto record = ActionRecord_As<dc::tActionUseHitModifier>(Definition());
    // A slot is free while its modifier is null: a missing modifier would hold nothing.
    const dc::tHitModifier* modifier = record.HitModifier;
    if (system == nullptr || modifier == nullptr ||
        !ActionRecord_Readable(modifier, sizeof(dc::tHitModifier)))
        return;
    int32_t contextCount = 0, idCount = 0;
    const uint64_t* contexts = SlotList(record.EnemyContextList, &contextCount);
    const uint64_t* ids = SlotList(record.EnemyIDList, &idCount);
    // The result is stored unchecked because OnStop tests its range before using it as an index.
    hitModifierSlot = HitModifiers_Add(
        &system->hitModifiers, record.ActivationFlags, record.ExcludeActivationFlags != 0, record.PartFlags,
        record.ExcludePartFlags != 0, contexts, contextCount, record.ExcludeEnemyContexts != 0, ids, idCount,
        record.ExcludeEnemyIDs != 0, modifier);
}

void SCR_UseHitModifier::OnStop(goSoldier* creature) {
    ms::MoveSystem* system = creature != nullptr ? ScriptCreatures().moveSystem(creature) : nullptr;
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295 and fails like
    // an index past the table.
    if (system == nullptr || static_cast<uint32_t>(hitModifierSlot) >= uint32_t(kHitModifierSlots)) return;
    // A default slot has a null modifier, which is what marks it free. The index is then
    // forgotten, so a second stop cannot wipe a slot that another node has taken since.
    system->hitModifiers.slots[hitModifierSlot] = HitModifierSlot{};
    hitModifierSlot = -1;
}

void SCR_OverrideDamage::OnStart(goSoldier*) {
    // The amount is stored as a half float and has to be decoded from its bits: 0x3C00 becomes
    // 1.0.
    if (const ScriptMove* move = Params().move)
        move->damageOverride =
            HalfToFloatFast(ActionRecord_As<dc::tActionOverrideDamage>(Definition()).Amount.bits);
}

// Clears the creature's time offset separately from the damage write; OnDeactivate resets only the
// damage.
void SCR_OverrideDamage::OnFirstStart(goSoldier* creature) {
    if (float* offset = creature != nullptr ? CombatCreature().damageTimeOffset(creature) : nullptr)
        *offset = 0.0f;
}

void SCR_OverrideDamage::OnDeactivate(goSoldier*) {
    // Writes 0 rather than the value found by OnStart, and needs the move to be still present in
    // the parameters.
    if (const ScriptMove* move = Params().move) move->damageOverride = 0.0f;
}

void SCR_SetAttackerCombatFaceImpulseRedirectPercent::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionSetAttackerCombatFaceImpulseRedirectPercent>(Definition());
    const CombatOverrides o = OverridesOf(creature);
    // The two fields are tested separately, so one can be set where the other is absent.
    if (o.facePercent != nullptr) *o.facePercent = record.Percent;
    if (o.faceRandomRange != nullptr) *o.faceRandomRange = record.RandomRange;
}

void SCR_SetAttackerCombatFaceImpulseRedirectPercent::OnStop(goSoldier* creature) {
    const CombatOverrides o = OverridesOf(creature);
    if (o.facePercent != nullptr) *o.facePercent = -1.0f;
    if (o.faceRandomRange != nullptr) *o.faceRandomRange = -1.0f;
}

void SCR_SetVictimResistCombatFaceImpulseRedirect::OnFirstStart(goSoldier* creature) {
    const float resist =
        ActionRecord_As<dc::tActionSetVictimResistCombatFaceImpulseRedirect>(Definition()).Resist;
    // NaN compares unordered, which counts as equal to 0: resist off.
    const bool unequal = resist < 0.0f || resist > 0.0f;
    // Either sign switches resist on: 0.25 and -0.25 both store 1, while 0.0 and -0.0 store 0. A
    // stored 0 is an explicit off and differs from the -1 that OnStop leaves.
    SetInt(OverridesOf(creature).victimResist, unequal ? 1 : 0);
}

void SCR_SetVictimResistCombatFaceImpulseRedirect::OnStop(goSoldier* creature) {
    SetInt(OverridesOf(creature).victimResist, -1);
}

void SCR_SetCanBouncePendulum::OnFirstStart(goSoldier* creature) {
    const bool on = ActionRecord_As<dc::tActionSetCanBouncePendulum>(Definition()).CanBouncePendulum != 0;
    // Any non-zero byte is folded to 1, keeping the field to its three values: 1, 0 and the unset
    // -1.
    SetInt(OverridesOf(creature).canBouncePendulum, on ? 1 : 0);
}

void SCR_SetCanBouncePendulum::OnStop(goSoldier* creature) {
    SetInt(OverridesOf(creature).canBouncePendulum, -1);
}

void SCR_SetCanHitPendulum::OnFirstStart(goSoldier* creature) {
    const bool on = ActionRecord_As<dc::tActionSetCanHitPendulum>(Definition()).CanHitPendulum != 0;
    SetInt(OverridesOf(creature).canHitPendulum, on ? 1 : 0);
}

void SCR_SetCanHitPendulum::OnStop(goSoldier* creature) {
    SetInt(OverridesOf(creature).canHitPendulum, -1);
}

void SCR_AttachStickyBomb::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<dc::tActionAttachStickyBomb>(Definition());
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* target = fields.target(creature);
    // Without a target at this moment nothing is planted, and there is no later retry, because the
    // node acts only in its first start.
    if (target == nullptr) return;
    fields.attachStickyBomb(record.Bomb, creature, target, int32_t(record.TargetJointID));
}
