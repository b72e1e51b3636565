// Hit-modifier blocks: filling and resetting slots, the scores of the best slot with their ties and
// exclusions, the cut lists and the default modifier.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/health/hit_modifiers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint64_t kHitDefault = 1ull << 0;
constexpr uint64_t kHitThrow = 1ull << 5;
constexpr uint32_t kAnyPart = ~0u;

// The tests tell modifiers apart by address, so the scale is just a visible mark on each one.
dc::tHitModifier Modifier(float scale) {
    dc::tHitModifier m{};
    m.DamageScale = scale;
    return m;
}

// The defaults accept every type bit and every part and list no contexts or attackers, so a caller
// varies only the type mask and whether it excludes. The result is the index of the slot taken, or
// -1 when no slot is free.
int32_t AddPlain(HitModifierBlock* block, const dc::tHitModifier* m, uint64_t mask = ~0ull,
                 bool exclude = false) {
    return HitModifiers_Add(block, mask, exclude, kAnyPart, false, nullptr, 0, false, nullptr, 0, false, m);
}

TEST(HitModifiers, ANinthAddIsRefusedAndResetKeepsTheFirstEight) {
    HitModifierBlock block;
    HitModifiers_Init(&block);
    const dc::tHitModifier m = Modifier(1.0f);
    for (int32_t i = 0; i < kHitModifierSlots; ++i) EXPECT_EQ(AddPlain(&block, &m), i);
    // The refused add must leave no trace, so the whole block is copied here and compared byte by
    // byte rather than by its count alone.
    const HitModifierBlock before = block;
    EXPECT_EQ(AddPlain(&block, &m), -1);
    EXPECT_EQ(std::memcmp(&before, &block, sizeof(block)), 0) << "a full block is unchanged";

    dc::tHitModifier mods[10];
    dc::tHitModifierWithConditions entries[10]{};
    const dc::tHitModifierWithConditions* list[10];
    for (int i = 0; i < 10; ++i) {
        mods[i] = Modifier(float(i));
        entries[i].ActivationFlags = ~0ull;
        entries[i].PartFlags = kAnyPart;
        entries[i].HitModifier = &mods[i];
        list[i] = &entries[i];
    }
    // The block is still full from the adds above, so the reset has to empty it before any entry
    // fits. Entries 0 to 7 then take the slots in list order and the last two are dropped, which
    // is why slot 7 must point at mods[7].
    HitModifiers_Reset(&block, list, 10);
    EXPECT_EQ(HitModifiers_Count(&block), 8);
    EXPECT_EQ(block.slots[7].modifier, &mods[7]);
    // The count of 4 must be ignored when the list is null, yet the eight filled slots are still
    // emptied.
    HitModifiers_Reset(&block, nullptr, 4);
    EXPECT_EQ(HitModifiers_Count(&block), 0) << "a missing list adds nothing";
    HitModifiers_ClearSlot(&block, 8); // past the block: nothing
}

TEST(HitModifiers, TheBestSlotScoresByTypePartContextAndAttackerWithTiesToTheLowerSlot) {
    const dc::tHitModifier throwOnly = Modifier(2.0f), notThrow = Modifier(3.0f), a = Modifier(4.0f),
                           b = Modifier(5.0f), all = Modifier(6.0f);
    const uint64_t contexts[] = {11, 12, 13, 14, 15};
    const uint64_t attacker[] = {99};

    HitModifierBlock exclusion;
    HitModifiers_Init(&exclusion);
    // With the exclude flag set, the mask names the types the slot refuses: a default hit matches,
    // a throw scores nothing and the search returns null.
    AddPlain(&exclusion, &notThrow, kHitThrow, true);
    EXPECT_EQ(HitModifiers_FindBest(&exclusion, kHitDefault, 1, 0, 0), &notThrow);
    EXPECT_EQ(HitModifiers_FindBest(&exclusion, kHitThrow, 1, 0, 0), nullptr);
    // For a throw, slot 0 still refuses the hit, so slot 1 wins although it was added later.
    AddPlain(&exclusion, &throwOnly, kHitThrow);
    EXPECT_EQ(HitModifiers_FindBest(&exclusion, kHitThrow, 1, 0, 0), &throwOnly);

    HitModifierBlock block;
    HitModifiers_Init(&block);
    // Slots 0 and 1 both score 7 (type, part and a listed attacker); slot 2 lists the context too.
    HitModifiers_Add(&block, ~0ull, false, kAnyPart, false, nullptr, 0, false, attacker, 1, false, &a);
    HitModifiers_Add(&block, ~0ull, false, kAnyPart, false, nullptr, 0, false, attacker, 1, false, &b);
    // The expected scores break down into 3 for type and part together, 3 more for a listed
    // context and 4 more for a listed attacker. Here that is 3 + 4 = 7, and slot 2 below reaches 3
    // + 3 + 4 = 10.
    EXPECT_EQ(HitModifierSlot_Score(block.slots[0], kHitDefault, 1, 0, 99), 7);
    EXPECT_EQ(HitModifiers_FindBest(&block, kHitDefault, 1, 0, 99), &a);
    // Five contexts are passed but only 11 to 14 are kept, so context 15 later misses this slot.
    HitModifiers_Add(&block, ~0ull, false, kAnyPart, false, contexts, 5, false, attacker, 1, false, &all);
    EXPECT_EQ(block.slots[2].contextCount, 4) << "lists keep their first four";
    EXPECT_EQ(HitModifierSlot_Score(block.slots[2], kHitDefault, 1, 12, 99), 10);
    EXPECT_EQ(HitModifiers_FindBest(&block, kHitDefault, 1, 12, 99), &all);
    // A listed context that doesn't match rules the slot out altogether instead of just losing its
    // 3 points, so the search falls back to the tie between slots 0 and 1.
    EXPECT_EQ(HitModifierSlot_Score(block.slots[2], kHitDefault, 1, 15, 99), 0) << "the fifth context is cut";
    EXPECT_EQ(HitModifiers_FindBest(&block, kHitDefault, 1, 15, 99), &a);
    // Attacker 0 means none was given: the list is not held against the hit and only its 4 points
    // are lost, 10 - 4 = 6. A given but unlisted attacker, as with 98 below, scores 0.
    EXPECT_EQ(HitModifierSlot_Score(block.slots[2], kHitDefault, 1, 12, 0), 6) << "no attacker given";
    EXPECT_EQ(HitModifierSlot_Score(block.slots[0], kHitDefault, 1, 0, 98), 0) << "an unlisted attacker";
    EXPECT_EQ(HitModifierSlot_Score(block.slots[0], kHitDefault, 0, 0, 99), 0) << "no part in the mask";

    struct Case {
        bool exclude;
        uint64_t context;
        int32_t score;
    };
    // The list holds context 11 alone, as the count passed is 1. Excluding swaps the outcomes: 11
    // is refused and 20 passes, and passing an excluding list earns the same 3 points as matching
    // an including one, hence 6 both ways.
    for (const Case c : {Case{false, 11, 6}, Case{false, 20, 0}, Case{true, 11, 0}, Case{true, 20, 6}}) {
        HitModifierSlot slot;
        HitModifierSlot_Set(&slot, ~0ull, false, kAnyPart, false, contexts, 1, c.exclude, nullptr, 0, false,
                            &a);
        EXPECT_EQ(HitModifierSlot_Score(slot, kHitDefault, 1, c.context, 0), c.score)
            << c.exclude << " " << c.context;
    }
}

TEST(HitModifiers, AnEmptyBlockGivesTheDefaultModifier) {
    HitModifierBlock block;
    HitModifiers_Init(&block);
    const dc::tHitModifier* m = HitModifiers_FindBestOrDefault(&block, kHitDefault, 1, 5, 6);
    // Asserted rather than expected because the lines below read through the pointer. The address
    // is compared, so callers get the one shared default and not a copy.
    ASSERT_EQ(m, HitModifier_Default());
    EXPECT_EQ(m->Type, kHitModifierDefault);
    EXPECT_EQ(m->DamageScale, 1.0f);
    EXPECT_TRUE(m->AllowHit && m->AllowHitPause && m->AllowReaction && m->AllowStun && m->AllowImpulse &&
                m->AllowPickup && m->AllowAttackerHit && m->AllowMFX);
    HitModifierEvadeView view;
    EXPECT_FALSE(HitModifier_AsEvade(m, &view));
    dc::tHitModifierEvade evade{};
    // Type alone decides whether a modifier is read as an evade one, so it must be set before the
    // call; the default modifier above is turned down by the same test.
    evade.Type = kHitModifierEvade;
    evade.FailAngle = 30.0f;
    ASSERT_TRUE(HitModifier_AsEvade(&evade, &view));
    EXPECT_EQ(view.failAngle, 30.0f);
    // The view points into the record instead of copying the nested modifier, so it is good only
    // while the record lives.
    EXPECT_EQ(view.ifFailed, &evade.HitModifierIfFailed);
}

} // namespace
