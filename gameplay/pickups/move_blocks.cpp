#include "gameplay/pickups/move_blocks.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickups_host.h"

namespace {

struct RegisteredBlock {
    uint64_t owner;
    const dc::tActionBlock* block; // null: free
};
constinit RegisteredBlock g_registered[kActiveBlockRegistrySize] = {};

uint64_t ObjectIdOf(const goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

} // namespace

bool ConditionalOption_Matches(goSoldier* attacker, goSoldier* defender, const dc::tActionBlock* block,
                               uint64_t hitFlags, uint32_t partMask, uint64_t exposedSide) {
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
    for (uint32_t i = 0; blocks != nullptr && i < count; ++i)
        if (ConditionalOption_Matches(attacker, defender, blocks[i], hitFlags, partMask, exposedSide))
            return blocks[i];
    const uint64_t owner = ObjectIdOf(defender);
    if (owner == 0) return nullptr;
    int32_t tried = 0;
    for (const RegisteredBlock& entry : g_registered) {
        if (entry.block == nullptr || entry.owner != owner) continue;
        if (ConditionalOption_Matches(attacker, defender, entry.block, hitFlags, partMask, exposedSide))
            return entry.block;
        if (++tried == kRegisteredBlocksTried) break;
    }
    return nullptr;
}

const dc::tActionBlock* ConditionalOption_Select(goSoldier* attacker, goSoldier* defender,
                                                 const ConditionalOptionList& list, uint64_t hitFlags,
                                                 uint32_t partMask, uint64_t exposedSide) {
    return ConditionalOption_Select(attacker, defender, list.blocks, list.count, hitFlags, partMask,
                                    exposedSide);
}

int32_t ActiveBlockRegistry_Add(uint64_t owner, const dc::tActionBlock* block) {
    if (block == nullptr) return -1;
    for (int32_t i = 0; i < kActiveBlockRegistrySize; ++i) {
        if (g_registered[i].block != nullptr) continue;
        g_registered[i] = {owner, block};
        return i;
    }
    return -1;
}

void ActiveBlockRegistry_Remove(int32_t index) {
    if (index >= 0 && index < kActiveBlockRegistrySize) g_registered[index] = {};
}

void ActiveBlockRegistry_Clear() {
    for (RegisteredBlock& entry : g_registered) entry = {};
}
