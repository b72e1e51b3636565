// What a struck creature answers an arrow: the struck part's flags through the part filters, and
// the response of its tables sided by the arrow's flight, its defence, and whether it is a sheet.
#include "gameplay/weapons/arrows/arrow_creatures.h"

#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/weapons/arrows/arrow.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace gotest;

// Three soldiers, each with its own move system and its own move set. The victim stands at the
// origin; the archer and the other shooter share one spot 6 units behind it, so results that
// differ between those two come from their set ids and not from where they stand.
class ArrowCreatureTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem"}, 4);
        victim = Soldier("Guard", &victimSet, Mat44_Identity());
        Mat44 behind = Mat44_Identity();
        behind.r[3] = Vec4_Set(0, 0, 6, 1); // the victim faces -z: the archer stands behind it
        archer = Soldier("Archer", &archerSet, behind);
        archer->localTransform = behind;
        // This id is the one the response test lists as an enemy. The other shooter's 0x5555 is
        // deliberately absent from that list.
        archerSet.ID = 0xA7C4;
        other = Soldier("Other", &otherSet, behind);
        other->localTransform = behind;
        otherSet.ID = 0x5555;
    }
    void TearDown() override {
        // The soldiers hold plain pointers to the move systems, so these are cleared before the
        // vector destroys them and before the base class tears the soldiers down.
        for (auto& m : moves) m->owner->moveSystem = nullptr;
        moves.clear();
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name, dc::tCombat* set, const Mat44& placement) {
        goSoldier* s = MakeSoldier(name, nullptr, placement);
        // The vector owns the system through a unique_ptr, so its address stays put when a later
        // soldier makes the vector grow.
        moves.emplace_back(new ms::MoveSystem(s));
        moves.back()->moveSet = set;
        s->moveSystem = moves.back().get();
        return s;
    }

    dc::tCombat victimSet{}, archerSet{}, otherSet{};
    std::vector<std::unique_ptr<ms::MoveSystem>> moves;
    goSoldier* victim = nullptr;
    goSoldier* archer = nullptr;
    goSoldier* other = nullptr;
};

TEST_F(ArrowCreatureTest, ThePartMaskIsTheSetsSphereFlagsThroughTheFilters) {
    dc::tCollisionSphere head{}, back{};
    head.ID = 3;
    head.PartFlags = 0x6;
    back.ID = -2; // a surface byte of 0xFE
    back.PartFlags = 0x1;
    dc::tCollisionSphere* spheres[] = {&head, &back};
    victimSet.CollisionSphereList.Set(spheres, 2);

    EXPECT_EQ(arrows::ArrowCreature_PartMask(victim, 3), 0x6u);
    EXPECT_EQ(arrows::ArrowCreature_PartMask(victim, 0xFE), 0x1u) << "the byte read as the signed id";
    // No sphere has id 9, so the default mask is the answer, as it is for a null creature below.
    EXPECT_EQ(arrows::ArrowCreature_PartMask(victim, 9), arrows::kArrowDefaultPartMask);
    // The filter shares only bit 0x4 with the head's 0x6, yet the whole mask becomes 0 and not the
    // remaining 0x2. The back's 0x1 shares no bit with it and passes unchanged.
    victim->moveSystem->partMask = 0x4;
    EXPECT_EQ(arrows::ArrowCreature_PartMask(victim, 3), 0u) << "the creature's filter holds it";
    EXPECT_EQ(arrows::ArrowCreature_PartMask(victim, 0xFE), 0x1u);
    EXPECT_EQ(arrows::ArrowCreature_PartMask(nullptr, 3), arrows::kArrowDefaultPartMask);
}

TEST_F(ArrowCreatureTest, TheResponseSidesTheArrowAndItsAllowHitDecides) {
    // Within 45 degrees of the victim's facing the evade fails to a response that refuses the hit;
    // a second entry answers only the archer's id.
    dc::tHitModifierEvade evade{};
    evade.Type = kHitModifierEvade;
    evade.AllowHit = 1;
    evade.FailAngle = 45.0f;
    dc::tHitModifier refuse{};
    dc::tHitModifierWithConditions onBody{}, fromArcher{};
    // The two entries take different activation bits, 0x10 and 0x20, so a case picks its entry by
    // the arrow's hit flags. Both ask for part bit 0x2.
    onBody.ActivationFlags = 0x10;
    onBody.PartFlags = 0x2;
    onBody.HitModifier = &evade;
    uint64_t archerId = 0xA7C4;
    fromArcher.ActivationFlags = 0x20;
    fromArcher.PartFlags = 0x2;
    fromArcher.EnemyIDList.Set(&archerId, 1);
    fromArcher.HitModifier = &refuse;
    const dc::tHitModifierWithConditions* table[] = {&onBody, &fromArcher};
    HitModifiers_Reset(&victim->moveSystem->hitModifiers, table, 2);

    dc::tArrow arrow{};
    arrow.Collision.HitFlags = 0x10;
    struct Case {
        const char* what;
        goSoldier* shooter;
        uint64_t hitFlags;
        uint32_t partMask;
        arrows::F3 velocity;
        int32_t response;
        bool enabled;
    };
    // The victim faces -z, so a velocity along -z comes from behind and one along +z meets the
    // face. The face case is about 3 degrees off straight on, well within the 45. The falling
    // arrow has no horizontal motion to judge by, so the archer's position decides. Where no entry
    // matches, the hit is allowed from any side, even for an arrow flying into the face.
    const Case cases[] = {
        {"into the back", archer, 0x10, 0x2, {0, 0, -20}, arrows::kArrowResponseOutside, true},
        {"into the face", archer, 0x10, 0x2, {0.5f, -1, 20}, arrows::kArrowResponseInside, false},
        {"falling straight down: sided by the archer behind",
         archer,
         0x10,
         0x2,
         {0, -20, 0},
         arrows::kArrowResponseOutside,
         true},
        {"another part: the default response",
         archer,
         0x10,
         0x1,
         {0, 0, 20},
         arrows::kArrowResponseAnySide,
         true},
        {"the archer's own entry refuses",
         archer,
         0x20,
         0x2,
         {0, 0, -20},
         arrows::kArrowResponseAnySide,
         false},
        {"another shooter's id is not listed",
         other,
         0x20,
         0x2,
         {0, 0, -20},
         arrows::kArrowResponseAnySide,
         true},
    };
    for (const Case& c : cases) {
        arrow.Collision.HitFlags = c.hitFlags;
        // Starts as the opposite of the expected value, so a call that never writes it fails the
        // case.
        bool enabled = !c.enabled;
        EXPECT_EQ(
            arrows::ArrowCreature_HitResponse(victim, c.shooter, arrow, c.partMask, c.velocity, &enabled),
            c.response)
            << c.what;
        EXPECT_EQ(enabled, c.enabled) << c.what;
    }
    // Starts false, so the check below proves that a missing victim still gets an explicit yes.
    bool enabled = false;
    EXPECT_EQ(arrows::ArrowCreature_HitResponse(nullptr, archer, arrow, 0x2, {0, 0, 1}, &enabled),
              arrows::kArrowResponseAnySide);
    EXPECT_TRUE(enabled);
}

TEST_F(ArrowCreatureTest, ARunningBlockOrAFrontPartDefends) {
    // The victim stands at the origin facing -z, the archer 6 m behind it.
    dc::tActionBlock block{};
    // The block is the single action of a move placed by hand in the victim's active list; the
    // cases switch it on and off through the list's count.
    block.Type = 32;
    block.HitFlags = 0x4;
    block.PartMask = 0x1; // not the struck part: without defence data every part is asked
    ms::ActiveMoveInfo running{};
    running.actions[0] = &block;
    running.actionCount = 1;
    dc::tArrow arrow{};
    constexpr uint32_t kBlocked = arrows::kArrowDefenceBlocked, kParried = arrows::kArrowDefenceParried;
    struct Case {
        const char* what;
        bool blocking;
        float parryRadius;
        uint64_t hitFlags;
        uint32_t flags, partMask;
        arrows::F3 velocity;
        uint32_t answer;
    };
    // The archer is 6 m away, so a parry radius of 10 adds the parry bit and a radius of 0 does
    // not. Hit flags 0x8 share nothing with the block's 0x4. Part mask 0x4002 differs from the
    // plain 0x2 by the bit that makes a front part, which defends without any block. An arrow
    // flying straight across the facing still counts as met from the front, and the unblockable
    // flag overrides both defences.
    const Case cases[] = {
        {"nothing defends", false, 0, 0x4, 0, 0x2, {0, 0, 1}, 0},
        {"a running block", true, 0, 0x4, 0, 0x2, {0, 0, -1}, kBlocked},
        {"the shooter within its parry radius", true, 10, 0x4, 0, 0x2, {0, 0, -1}, kBlocked | kParried},
        {"a block that takes other hits", true, 10, 0x8, 0, 0x2, {0, 0, -1}, 0},
        {"an unblockable arrow", true, 10, 0x4, eHitFlags::kFUnblockable, 0x4002, {0, 0, 1}, 0},
        {"a front part against the facing", false, 0, 0x4, 0, 0x4002, {0, 0, 1}, kBlocked},
        {"a front part across it", false, 0, 0x4, 0, 0x4002, {1, 0, 0}, kBlocked},
        {"a front part from behind", false, 0, 0x4, 0, 0x4002, {0, 0, -1}, 0},
    };
    for (const Case& c : cases) {
        block.ParryRadius = c.parryRadius;
        victim->moveSystem->activeList.items[0] = &running;
        victim->moveSystem->activeList.count = c.blocking ? 1 : 0;
        arrow.Collision.HitFlags = c.hitFlags;
        arrow.Collision.Flags = c.flags;
        EXPECT_EQ(arrows::ArrowCreature_Defend(victim, archer, arrow, c.partMask, c.velocity), c.answer)
            << c.what;
    }
    // The running move is a local of this test while the victim lives on until TearDown, so the
    // list is emptied first.
    victim->moveSystem->activeList.count = 0;
    EXPECT_EQ(arrows::ArrowCreature_Defend(nullptr, archer, arrow, 0x4002, {0, 0, 1}), 0u);
}

TEST_F(ArrowCreatureTest, OnlyAPassiveCreatureThatAsksIsASheet) {
    dc::tPassiveAI settings{};
    goReactiveController brain;
    // The controller points at the settings, so each case changes them in place.
    brain.data = &settings;
    struct Case {
        const char* what;
        uint8_t kind, flags;
        bool sheet;
    };
    // Both conditions are needed: kind 5 and flag bit 0x1. The last row carries the same bit under
    // another kind, so the bit must not be read before the kind is known.
    const Case cases[] = {
        {"passive, arrows treat it as a sheet", 5, 0x1, true},
        {"passive without the flag", 5, 0x2, false},
        {"a weapon's settings with the flag", 7, 0x1, false},
    };
    victim->brain = &brain;
    for (const Case& c : cases) {
        settings.Type = c.kind;
        settings.PassiveFlags = c.flags;
        EXPECT_EQ(arrows::ArrowCreature_IsSheet(victim), c.sheet) << c.what;
    }
    // Covers a creature without a controller, and also leaves no pointer to the local brain for
    // TearDown.
    victim->brain = nullptr;
    EXPECT_FALSE(arrows::ArrowCreature_IsSheet(victim)) << "no controller";
    EXPECT_FALSE(arrows::ArrowCreature_IsSheet(nullptr));
}

} // namespace
