// The combat look-ups: the victim's directional entry is picked from where the attacker's root
// stands, and a beam cast result starts empty.
#include "gameobjects/creatures/go_combat_lookup.h"

#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/creatures/weapon_seams.h"

#include <cstring>

namespace {

using namespace gotest;

struct LookUps {
    std::vector<Vec4> positions;
    std::vector<goSoldier*> victims;
    std::vector<bool> reversed;
    static LookUps& Current() {
        static LookUps lookUps;
        return lookUps;
    }
};

// Entries by side of the victim at the origin; the back (z < 0) is a gap.
const DirectionalReactionEntry kFront{"front", -90.0f, 90.0f};

class CombatLookupTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        LookUps::Current() = LookUps{};
        goWeaponSeamHooks hooks{};
        hooks.lookUpDirectional = [](const Vec4& p, goSoldier* victim,
                                     bool reverse) -> const DirectionalReactionEntry* {
            LookUps::Current().positions.push_back(p);
            LookUps::Current().victims.push_back(victim);
            LookUps::Current().reversed.push_back(reverse);
            return Vec4_GetZ(p) >= 0.0f ? &kFront : nullptr;
        };
        goWeaponSeams_Install(&hooks);
        Pools({"goSoldier"}, 2);
    }
    void TearDown() override {
        goWeaponSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
};

TEST_F(CombatLookupTest, TheSideIsTakenFromTheAttackersRoot) {
    goSoldier* attacker = MakeSoldier("Attacker");
    goSoldier* victim = MakeSoldier("Victim");
    ASSERT_TRUE(attacker != nullptr && victim != nullptr);
    struct Case {
        float x, z;
        bool reverse;
        const DirectionalReactionEntry* entry;
    };
    const Case cases[] = {{3.0f, 4.0f, false, &kFront}, {-1.0f, -6.0f, true, nullptr}};
    for (const Case& c : cases) {
        attacker->localTransform = Mat44_Identity();
        attacker->localTransform.r[3] = Vec4_Set(c.x, 0.0f, c.z, 1.0f);
        EXPECT_EQ(attacker->PickDirectionalReaction(victim, c.reverse), c.entry);
        const Vec4 p = LookUps::Current().positions.back();
        EXPECT_EQ(Vec4_GetX(p), c.x);
        EXPECT_EQ(Vec4_GetZ(p), c.z);
        EXPECT_EQ(LookUps::Current().victims.back(), victim);
        EXPECT_EQ(LookUps::Current().reversed.back(), c.reverse);
    }
}

TEST(BeamCastResult, InitEmptiesBothHitsAndLeavesTheOtherVectors) {
    BeamCastResult result;
    std::memset(&result, 0xAB, sizeof result);
    Vec4 kept[2][2];
    for (int h = 0; h < 2; ++h) {
        PhysicsHitRecord& hit = h == 0 ? result.hit : result.secondHit;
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
