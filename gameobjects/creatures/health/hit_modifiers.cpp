/*
 * Chooses which hit modifier answers a hit, from a small fixed block of slots that each pair
 * conditions with a modifier. A block is filled from schema entries in one go or slot by slot, and
 * a lookup then scores every slot against the hit and takes the highest score. Slots copy their
 * context and attacker handles but keep only a pointer to the modifier, so the modifier must
 * outlive the slot. When no slot matches, a lookup yields either null or one shared default
 * modifier, depending on the function called.
 */
#include "gameobjects/creatures/health/hit_modifiers.h"

#include "framework/schema/schema_types.h"

#include <algorithm>
#include <cstring>

namespace {

// Lets a hit through unchanged: damage at scale 1 and each permission below granted. Fields not
// named here keep their value-initialised state.
const dc::tHitModifier kDefaultModifier = [] {
    dc::tHitModifier m{};
    m.Type = kHitModifierDefault;
    m.DamageScale = 1.0f;
    m.AllowHit = m.AllowHitPause = m.AllowReaction = m.AllowStun = 1;
    m.AllowImpulse = m.AllowPickup = m.AllowAttackerHit = m.AllowMFX = 1;
    return m;
}();

bool Listed(const uint64_t* list, int32_t count, uint64_t handle) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == handle) return true;
    return false;
}

// A null list or a negative count gives an empty list, and handles beyond kHitModifierListMax are
// dropped. A dropped handle later counts as not listed, which for an excluding list means it is
// let through.
int32_t CopyList(uint64_t (&to)[kHitModifierListMax], const uint64_t* from, int32_t count) {
    const int32_t n = from == nullptr ? 0 : std::clamp(count, 0, kHitModifierListMax);
    for (int32_t i = 0; i < n; ++i) to[i] = from[i];
    return n;
}

} // namespace

// The Type tag is what makes the downcast valid. The view points into the modifier itself and is
// good only as long as that is; on false, out is not written.
bool HitModifier_AsEvade(const dc::tHitModifier* modifier, HitModifierEvadeView* out) {
    if (modifier == nullptr || modifier->Type != kHitModifierEvade) return false;
    const auto* evade = static_cast<const dc::tHitModifierEvade*>(modifier);
    *out = {modifier, evade->FailAngle, &evade->HitModifierIfFailed};
    return true;
}

void HitModifierSlot_Clear(HitModifierSlot* slot) {
    // Zeroing raw bytes needs the slot to stay a plain struct, without members that have
    // constructors or own memory.
    std::memset(slot, 0, sizeof(*slot));
}

void HitModifiers_Init(HitModifierBlock* block) {
    for (HitModifierSlot& slot : block->slots) HitModifierSlot_Clear(&slot);
}

// An index outside the block is ignored, including the -1 HitModifiers_Add returns when full. The
// other slots are not moved, so their indices stay valid.
void HitModifiers_ClearSlot(HitModifierBlock* block, int32_t index) {
    if (index >= 0 && index < kHitModifierSlots) HitModifierSlot_Clear(&block->slots[index]);
}

void HitModifierSlot_Set(HitModifierSlot* slot, uint64_t activationMask, bool activationExclude,
                         uint32_t partMask, bool partExclude, const uint64_t* contexts, int32_t contextCount,
                         bool contextExclude, const uint64_t* attackers, int32_t attackerCount,
                         bool attackerExclude, const dc::tHitModifier* modifier) {
    // Clearing first removes handles of a longer earlier list. It also means that contexts and
    // attackers must not point into this same slot.
    HitModifierSlot_Clear(slot);
    slot->activationMask = activationMask;
    slot->activationExclude = activationExclude ? 1 : 0;
    slot->partMask = partMask;
    slot->partExclude = partExclude ? 1 : 0;
    slot->contextCount = CopyList(slot->contexts, contexts, contextCount);
    slot->contextExclude = contextExclude ? 1 : 0;
    slot->attackerCount = CopyList(slot->attackers, attackers, attackerCount);
    slot->attackerExclude = attackerExclude ? 1 : 0;
    slot->modifier = modifier;
}

// Takes the first free slot and returns its index, or -1 with nothing written when the block is
// full.
int32_t HitModifiers_Add(HitModifierBlock* block, uint64_t activationMask, bool activationExclude,
                         uint32_t partMask, bool partExclude, const uint64_t* contexts, int32_t contextCount,
                         bool contextExclude, const uint64_t* attackers, int32_t attackerCount,
                         bool attackerExclude, const dc::tHitModifier* modifier) {
    for (int32_t i = 0; i < kHitModifierSlots; ++i) {
        if (!HitModifierSlot_IsFree(block->slots[i])) continue;
        HitModifierSlot_Set(&block->slots[i], activationMask, activationExclude, partMask, partExclude,
                            contexts, contextCount, contextExclude, attackers, attackerCount, attackerExclude,
                            modifier);
        return i;
    }
    return -1;
}

void HitModifiers_Reset(HitModifierBlock* block, const dc::tHitModifierWithConditions* const* list,
                        int32_t count) {
    HitModifiers_Init(block);
    if (list == nullptr) return;
    // The limit is on entries read, null ones included, so there are never more additions than
    // slots and the result of HitModifiers_Add can be ignored. List order matters: between equal
    // scores the earlier slot wins.
    const int32_t n = std::min(count, kHitModifierSlots);
    for (int32_t i = 0; i < n; ++i) {
        const dc::tHitModifierWithConditions* entry = list[i];
        if (entry == nullptr) continue;
        HitModifiers_Add(block, entry->ActivationFlags, entry->ExcludeActivationFlags != 0, entry->PartFlags,
                         entry->ExcludePartFlags != 0, entry->EnemyContextList.Data(),
                         int32_t(entry->EnemyContextList.Count()), entry->ExcludeEnemyContexts != 0,
                         entry->EnemyIDList.Data(), int32_t(entry->EnemyIDList.Count()),
                         entry->ExcludeEnemyIDs != 0, entry->HitModifier);
    }
}

// Zero is no match; otherwise the score grows with how specific the match is: 3 for the masks
// alone, 6 with the context, 7 with the attacker, 10 with both. An attacker match thus outranks a
// context match.
int32_t HitModifierSlot_Score(const HitModifierSlot& slot, uint64_t hitTypeMask, uint32_t partMask,
                              uint64_t context, uint64_t attacker) {
    if (HitModifierSlot_IsFree(slot)) return 0;
    // Fails when overlap and exclusion agree. Hit 0b0110 against mask 0b0010 passes normally and
    // fails when excluding. A zero mask never matches normally and always passes when excluding.
    if (((hitTypeMask & slot.activationMask) != 0) == (slot.activationExclude != 0)) return 0;
    if (((partMask & slot.partMask) != 0) == (slot.partExclude != 0)) return 0;
    int32_t score = 3;
    // A failed context test fails the slot: the attacker's 4 never makes a match on its own.
    if (context != 0 && slot.contextCount > 0) {
        if (Listed(slot.contexts, slot.contextCount, context) == (slot.contextExclude != 0)) return 0;
        score = 6;
    }
    // A zero attacker or an empty list skips this test and keeps the score so far, as with the
    // context above. A failed test drops even a context match of 6 to 0.
    if (attacker != 0 && slot.attackerCount > 0)
        score = Listed(slot.attackers, slot.attackerCount, attacker) != (slot.attackerExclude != 0)
                    ? score + 4
                    : 0;
    return score;
}

const dc::tHitModifier* HitModifiers_FindBest(const HitModifierBlock* block, uint64_t hitTypeMask,
                                              uint32_t partMask, uint64_t context, uint64_t attacker) {
    int32_t best = 0;
    const dc::tHitModifier* found = nullptr;
    for (const HitModifierSlot& slot : block->slots) {
        const int32_t score = HitModifierSlot_Score(slot, hitTypeMask, partMask, context, attacker);
        // The strict comparison keeps the lowest index on a tie and never picks a slot that scored
        // 0.
        if (score > best) {
            best = score;
            found = slot.modifier;
        }
    }
    return found;
}

// Never returns null, unlike HitModifiers_FindBest, whose null tells the caller that nothing
// matched.
const dc::tHitModifier* HitModifiers_FindBestOrDefault(const HitModifierBlock* block, uint64_t hitTypeMask,
                                                       uint32_t partMask, uint64_t context,
                                                       uint64_t attacker) {
    const dc::tHitModifier* found = HitModifiers_FindBest(block, hitTypeMask, partMask, context, attacker);
    return found != nullptr ? found : HitModifier_Default();
}

int32_t HitModifiers_Count(const HitModifierBlock* block) {
    int32_t n = 0;
    for (const HitModifierSlot& slot : block->slots) n += HitModifierSlot_IsFree(slot) ? 0 : 1;
    return n;
}

// Returns the same address on every call, and the object is not the caller's to free.
const dc::tHitModifier* HitModifier_Default() {
    return &kDefaultModifier;
}
