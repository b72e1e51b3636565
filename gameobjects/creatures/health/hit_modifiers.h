// Hit modifiers: how a creature takes a kind of hit (a damage scale and eight permissions),
// installed in blocks of eight conditional slots. A slot applies to hits by type mask, struck
// part mask, source context and attacker; the best-scoring slot of the victim's block gives the
// hit's modifier, and without a match the default one applies. Main thread.
//
//   HitModifierBlock block;
//   HitModifiers_Reset(&block, data->DefaultHitModifierList.data, data->DefaultHitModifierList.count);
//   const dc::tHitModifier* m = HitModifiers_FindBestOrDefault(&block, hitType, part, context, attacker);
#pragma once

#include <cstdint>

namespace dc {
struct tHitModifier;
struct tHitModifierWithConditions;
} // namespace dc

constexpr int32_t kHitModifierSlots = 8;
/// The context and attacker handles a slot keeps; longer lists are cut.
constexpr int32_t kHitModifierListMax = 4;
// tHitModifier Type.
constexpr uint8_t kHitModifierDefault = 0;
constexpr uint8_t kHitModifierEvade = 1;

/// One conditional slot; free while `modifier` is null.
struct HitModifierSlot {
    uint64_t activationMask;
    uint8_t activationExclude;
    uint32_t partMask;
    uint8_t partExclude;
    int32_t contextCount;
    uint64_t contexts[kHitModifierListMax];
    uint8_t contextExclude;
    int32_t attackerCount;
    uint64_t attackers[kHitModifierListMax];
    uint8_t attackerExclude;
    const dc::tHitModifier* modifier;
};

struct HitModifierBlock {
    HitModifierSlot slots[kHitModifierSlots];
};

/// The evade form: the normal response, then the angle past which the evade fails and the response
/// used then (the modifier result 2 or more).
struct HitModifierEvadeView {
    const dc::tHitModifier* normal;
    float failAngle;
    const dc::tHitModifier* ifFailed;
};
/// The evade fields of a modifier whose Type is kHitModifierEvade; false for any other (or null).
bool HitModifier_AsEvade(const dc::tHitModifier* modifier, HitModifierEvadeView* out);

/// Every slot zeroed (free).
void HitModifiers_Init(HitModifierBlock* block);
/// The first free slot filled (lists cut to their first 4 entries); its index, or -1 when all 8
/// are taken (nothing changes then).
int32_t HitModifiers_Add(HitModifierBlock* block, uint64_t activationMask, bool activationExclude,
                         uint32_t partMask, bool partExclude, const uint64_t* contexts, int32_t contextCount,
                         bool contextExclude, const uint64_t* attackers, int32_t attackerCount,
                         bool attackerExclude, const dc::tHitModifier* modifier);
/// All slots freed, then the first min(count, 8) entries added in order (null list or entries add
/// nothing).
void HitModifiers_Reset(HitModifierBlock* block, const dc::tHitModifierWithConditions* const* list,
                        int32_t count);
/// The best slot's modifier for the hit (scores 3, 6, 7 or 10; ties to the lower index), or null.
/// A context or attacker handle of 0 is not given.
const dc::tHitModifier* HitModifiers_FindBest(const HitModifierBlock* block, uint64_t hitTypeMask,
                                              uint32_t partMask, uint64_t context, uint64_t attacker);
const dc::tHitModifier* HitModifiers_FindBestOrDefault(const HitModifierBlock* block, uint64_t hitTypeMask,
                                                       uint32_t partMask, uint64_t context,
                                                       uint64_t attacker);
int32_t HitModifiers_Count(const HitModifierBlock* block);
/// Type 0, DamageScale 1, all eight permissions 1.
const dc::tHitModifier* HitModifier_Default();

// Single-slot helpers.
void HitModifierSlot_Set(HitModifierSlot* slot, uint64_t activationMask, bool activationExclude,
                         uint32_t partMask, bool partExclude, const uint64_t* contexts, int32_t contextCount,
                         bool contextExclude, const uint64_t* attackers, int32_t attackerCount,
                         bool attackerExclude, const dc::tHitModifier* modifier);
void HitModifierSlot_Clear(HitModifierSlot* slot);
/// Slot i cleared when 0 <= i <= 7; other indices do nothing.
void HitModifiers_ClearSlot(HitModifierBlock* block, int32_t index);
inline bool HitModifierSlot_IsFree(const HitModifierSlot& slot) {
    return slot.modifier == nullptr;
}
inline const dc::tHitModifier* HitModifierSlot_Modifier(const HitModifierSlot& slot) {
    return slot.modifier;
}
/// The slot's score for the hit (0: no match).
int32_t HitModifierSlot_Score(const HitModifierSlot& slot, uint64_t hitTypeMask, uint32_t partMask,
                              uint64_t context, uint64_t attacker);
