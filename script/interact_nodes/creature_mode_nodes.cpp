/*
 * Runs small nodes that change a creature's state through the function table returned by
 * InteractNodes(). Most copy their parameters out of the node's action record first, then make one
 * table call. Nodes with a lasting effect pair a start method with an end method: the air-state
 * flag is set and cleared, the interaction held and released, and a buff added and, depending on
 * its record, removed. Both buff nodes build their request in one shared helper, so adding and
 * removing address the same target, index and source.
 */
#include "script/interact_nodes/creature_mode_nodes.h"

#include "script/interact_nodes/interact_node_fields.h"

#include <cstring>

namespace {

// The buff of the node's creature for a key, its index -1 when the key names no attribute.
InteractBuff NodeBuffOf(goSoldier* creature, uint64_t key, uint64_t source) {
    InteractBuff buff{};
    // A null creature does not end the lookup: the buff then carries target 0, with the index
    // still resolved from the key.
    buff.target = creature != nullptr ? InteractNodes().objectId(creature) : 0;
    // A key outside the 128 attributes has no index, so nothing past the table is touched.
    buff.index = key != 0 ? InteractNodes().buffIndex(key) : -1;
    buff.source = source;
    return buff;
}

// Target, index and source are filled in and amount, range, duration and kind stay zero, so a
// removal is matched without the values the buff was added with.
void RemoveNodeBuff(goSoldier* creature, uint64_t key, uint64_t source) {
    const InteractBuff buff = NodeBuffOf(creature, key, source);
    if (buff.index >= 0) InteractNodes().removeBuff(buff);
}

} // namespace

void SCR_SetWeaponMode::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionSetWeaponMode>(Definition());
    if (creature != nullptr) InteractNodes().playMoveByHash(creature, block.WeaponMode, block.Immediate != 0);
}

void SCR_ForceAirState::OnFirstStart(goSoldier* creature) {
    if (uint8_t* flags = creature != nullptr ? InteractNodes().movementFlags(creature) : nullptr)
        *flags = uint8_t(*flags | kMovementForceAirState);
}

void SCR_ForceAirState::OnStop(goSoldier* creature) {
    // Clears this one bit and keeps the rest: 0x07 becomes 0x03.
    if (uint8_t* flags = creature != nullptr ? InteractNodes().movementFlags(creature) : nullptr)
        *flags = uint8_t(*flags & ~kMovementForceAirState);
}

void SCR_StatsBuffAdd::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionStatsBuffAdd>(Definition());
    InteractBuff buff = NodeBuffOf(creature, block.Attribute, block.StatsType);
    if (buff.index < 0) return;
    buff.amount = block.AddBuff;
    buff.range = block.Range;
    buff.duration = block.Duration;
    // Values outside 1 to 6 fall back to kind 0, so an ApplyTo of 7 is passed on as 0.
    buff.kind = block.ApplyTo >= 1 && block.ApplyTo <= 6 ? block.ApplyTo : 0;
    InteractNodes().addBuff(buff);
}

void SCR_StatsBuffAdd::OnDeactivate(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionStatsBuffAdd>(Definition());
    // The key and source are read from the record again, so nothing has to be remembered from the
    // start. A non-zero LifeTime leaves the buff in place here.
    if (block.LifeTime == 0) RemoveNodeBuff(creature, block.Attribute, block.StatsType);
}

void SCR_StatsBuffRemove::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionStatsBuffRemove>(Definition());
    RemoveNodeBuff(creature, block.Attribute, block.StatsType);
}

void SCR_SetInteract::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) InteractNodes().holdInteraction(creature);
}

void SCR_SetInteract::OnStop(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionSetInteract>(Definition());
    // Exit counts only when its null flag is 0; otherwise the interaction is still released, but
    // not as finished.
    if (creature != nullptr) InteractNodes().releaseInteraction(creature, block.Exit_IsNull == 0 && block.Exit != 0);
}

void SCR_InteractLuaHook::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionInteractLuaHook>(Definition());
    const char* text = block.HookName_IsNull == 0 ? ActionRecord_Text(block.HookName) : nullptr;
    if (creature == nullptr || text == nullptr || text[0] == '\0') return;
    goGameObject* object = InteractNodes().interactObject(creature);
    if (object == nullptr) return;
    // The buffer is one byte longer than the copy limit and starts zeroed, because strncpy writes
    // no terminator when it cuts. A 70-character name becomes its first 63 characters plus the
    // zero.
    char hook[kInteractHookNameLength + 1] = {};
    std::strncpy(hook, text, kInteractHookNameLength);
    InteractNodes().callHookPair(creature, object, hook);
}
