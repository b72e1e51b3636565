/*
 * Picks the block action that answers a hit. A predicate tests one block against the hit's flags,
 * parts and side and then against an attribute status, and the selectors return the first block
 * that passes. The caller's list is scanned before the blocks registered for the defender's
 * object, so a listed block wins over a registered one. No state is kept here, and the result is
 * the pointer found, not a copy.
 */
#include "gameplay/pickups/move_blocks.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickups_host.h"
#include "save/profile.h"

namespace {

uint64_t ObjectIdOf(const goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

} // namespace

bool ConditionalOption_Matches(goSoldier* attacker, goSoldier* defender, const dc::tActionBlock* block,
                               uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide) {
    // A block with HitFlags 0 or PartMask 0 can never match, because the AND is then 0.
    if (block == nullptr || (block->HitFlags & hitFlags) == 0 || (block->PartMask & partMask) == 0)
        return false;
    if (block->ExposedSide != 0 && exposedSide != 0 && block->ExposedSide != exposedSide) return false;
    if (block->AttributeStatus == nullptr || attacker == nullptr || defender == nullptr) return true;
    // A status that does not lie whole in its package is no condition that holds.
    const auto* status = Pickups_ViewOf(block).Record<dc::tAttributeStatus>(block->AttributeStatus);
    return status != nullptr && AttributeCondition_Evaluate(defender, attacker, nullptr, status);
}

const dc::tActionBlock* ConditionalOption_Select(goSoldier* attacker, goSoldier* defender,
                                                 const dc::tActionBlock* const* blocks, uint32_t count,
                                                 uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide) {
    // A null list skips the loop whatever the count says, and the registered blocks are still
    // tried.
    for (uint32_t i = 0; blocks != nullptr && i < count; ++i)
        if (ConditionalOption_Matches(attacker, defender, blocks[i], hitFlags, partMask, exposedSide))
            return blocks[i];
    const dc::tActionBlock* registered[kBlockRegistryCollectMax];
    int32_t registeredCount = 0;
    // Without a defender or its game object the id is 0, and the registry is asked with that.
    BlockRegistry_CollectForHandle(ObjectIdOf(defender), registered, &registeredCount);
    for (int32_t i = 0; i < registeredCount; ++i)
        if (ConditionalOption_Matches(attacker, defender, registered[i], hitFlags, partMask, exposedSide))
            return registered[i];
    return nullptr;
}

const dc::tActionBlock* ConditionalOption_Select(goSoldier* attacker, goSoldier* defender,
                                                 const ConditionalOptionList& list, uint64_t hitFlags,
                                                 uint32_t partMask, uint64_t exposedSide) {
    return ConditionalOption_Select(attacker, defender, list.blocks, list.count, hitFlags, partMask,
                                    exposedSide);
}
