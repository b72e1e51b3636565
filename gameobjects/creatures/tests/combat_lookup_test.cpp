// The combat look-ups: the victim's directional entry is picked from where the attacker's root
// stands around it, and a beam cast result starts empty.
#include "gameobjects/creatures/go_combat_lookup.h"

#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <cstring>

namespace {

using namespace gotest;

// The victim's directional table: the front through 0 and the back; the sides are gaps.
const DirectionalReactionEntry kEntries[] = {{"front", 300.0f, 60.0f}, {"back", 120.0f, 240.0f}};
const DirectionalMoveTable kTable{0, kEntries, 2};
int g_moveSystem = 0; // what the victim's move system pointer names

// Installs a table function that returns kTable whatever move system or id it is given, so a test
// here controls the look-up through positions and through whether the victim has a move system at
// all.
class CombatLookupTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        MoveSetAccess access{};
        access.directionalTable = [](const ms::MoveSystem*, uint64_t) { return &kTable; };
        MoveSetAccess_Install(&access);
        Pools({"goSoldier"}, 2);
    }
    // Undoes SetUp in reverse: the installed access goes before the world does, so no later test
    // meets this table.
    void TearDown() override {
        MoveSetAccess_Install(nullptr);
        CreatureWorld::TearDown();
    }
};

TEST_F(CombatLookupTest, TheSideIsTakenFromTheAttackersRootAroundTheVictim) {
    goSoldier* attacker = MakeSoldier("Attacker");
    goSoldier* victim = MakeSoldier("Victim");
    ASSERT_TRUE(attacker != nullptr && victim != nullptr);
    // The address only has to be non-null. It names a plain int, which the installed table
    // function ignores, so nothing may read it as a real move system.
    victim->moveSystem = reinterpret_cast<ms::MoveSystem*>(&g_moveSystem);
    struct Case {
        float x, z;
        bool reverse;
        const DirectionalReactionEntry* entry;
    };
    // The victim faces -z: an attacker there is in front; at the sides it meets a gap.
    const Case cases[] = {{0.0f, -4.0f, false, &kEntries[0]},
                          {0.5f, 4.0f, false, &kEntries[1]},
                          {0.0f, 4.0f, true, &kEntries[0]},
                          {4.0f, 0.0f, false, nullptr},
                          {-4.0f, 0.0f, false, nullptr}};
    for (const Case& c : cases) {
        attacker->localTransform = Mat44_Identity();
        // Row 3 is the translation. With the identity set again for each case, only the position
        // changes. At z = 4 the attacker is behind and gets the back entry; the same place with
        // reverse set gets the front one.
        attacker->localTransform.r[3] = Vec4_Set(c.x, 0.0f, c.z, 1.0f);
        EXPECT_EQ(attacker->PickDirectionalReaction(victim, c.reverse), c.entry) << c.x << " " << c.z;
    }
    victim->moveSystem = nullptr;
    EXPECT_EQ(attacker->PickDirectionalReaction(victim, false), nullptr) << "no move system: no table";
}

// The result is first filled with 0xAB bytes, so a field that Init skips keeps a visible pattern
// and can't pass for one that was emptied.
TEST(BeamCastResult, InitEmptiesBothHitsAndLeavesTheOtherVectors) {
    BeamCastResult result;
    std::memset(&result, 0xAB, sizeof result);
    Vec4 kept[2][2];
    for (int h = 0; h < 2; ++h) {
        PhysicsHitRecord& hit = h == 0 ? result.hit : result.secondHit;
        // Elements 0 and 2 of further are saved before Init, to be compared byte for byte
        // afterwards; element 1 is the one Init clears.
        kept[h][0] = hit.further[0];
        kept[h][1] = hit.further[2];
    }
    EXPECT_EQ(BeamCastResult_Init(&result), &result);
    EXPECT_EQ(result.object, nullptr);
    EXPECT_EQ(result.creature, nullptr);
    EXPECT_EQ(result.value, 0);
    EXPECT_EQ(result.secondHitFlag, 0);
    const Vec4 zero = Vec4_Zero();
    EXPECT_EQ(std::memcmp(&result.values[0], &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&result.values[1], &zero, sizeof zero), 0);
    for (int h = 0; h < 2; ++h) {
        const PhysicsHitRecord& hit = h == 0 ? result.hit : result.secondHit;
        // A fraction of 1 with indices of -1 and null objects is the empty state, and both hit
        // records must reach it.
        EXPECT_EQ(hit.fraction, 1.0f) << h;
        EXPECT_EQ(hit.indices[0], -1);
        EXPECT_EQ(hit.indices[1], -1);
        EXPECT_EQ(hit.byte, 255);
        EXPECT_EQ(hit.objects[0], nullptr);
        EXPECT_EQ(hit.objects[1], nullptr);
        EXPECT_EQ(hit.word, 0u);
        EXPECT_EQ(hit.value, 0.0f);
        EXPECT_EQ(std::memcmp(&hit.point, &zero, sizeof zero), 0);
        EXPECT_EQ(std::memcmp(&hit.further[1], &zero, sizeof zero), 0);
        EXPECT_EQ(std::memcmp(&hit.further[0], &kept[h][0], sizeof zero), 0) << "not written";
        EXPECT_EQ(std::memcmp(&hit.further[2], &kept[h][1], sizeof zero), 0) << "not written";
    }
}

} // namespace
