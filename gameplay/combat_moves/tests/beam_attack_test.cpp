// The beam table: 16 slots taken lowest first, out-of-range and free slots answer none, a release
// with an old generation leaves the new owner alone; a straight beam grows by its emit speed from
// the joint offset along the joint direction; a chase beam turns at most its rotation speed per
// step; a surface contact files a sustained material effect every frame and a one-shot on its
// first frame, a creature contact none; the frame pass frees the slots of vanished sources and does nothing while paused.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "render/fx/mfx/mfx_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kPool = 29;

class BeamAttackTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        source = Make("Shrine");
        ASSERT_TRUE(GameObjectPool_Register(source, kPool, nullptr));
        std::memset(&beam, 0, sizeof beam);
        beam.Radius = 0.25f;
        beam.Length = 20.0f;
        std::memset(&attack, 0, sizeof attack);
        attack.Beam = &beam;
        attack.SourceJointDirection.Y.Set(-1.0f);
        attack.SourceJointOffset.Y.Set(0.5f);
    }
    void TearDown() override {
        BeamAttack_FreeAll();
        if (source != nullptr) GameObjectPool_Unregister(source);
        GameObjectPool_ReleaseId(kPool, false);
        CreatureWorld::TearDown();
    }
    static float Length(const BeamAttack* b) {
        const Vec4 d = Vec4_Sub(b->end, b->start);
        return Vec4_GetX(Vec4_Length3(d));
    }

    goGameObject* source = nullptr;
    dc::tBeam beam{};
    dc::tActionBeamAttack attack{};
};

TEST_F(BeamAttackTest, SixteenSlotsLowestFirstAndNoneOutsideOrWhenFree) {
    for (int32_t i = 0; i < kBeamSlots; ++i) EXPECT_EQ(BeamAttack_CreateStraight(source, &attack), i);
    EXPECT_EQ(BeamAttack_CreateStraight(source, &attack), -1) << "the 17th";
    for (int32_t index : {-1, 16}) EXPECT_EQ(BeamAttack_Get(index), nullptr) << index;
    BeamAttack_Free(5);
    EXPECT_EQ(BeamAttack_Get(5), nullptr);
    const uint32_t generation = BeamAttack_Generation(5);
    BeamAttack_Free(5); // freeing a free slot does nothing
    EXPECT_EQ(BeamAttack_Generation(5), generation);
    EXPECT_EQ(BeamAttack_CreateStraight(source, &attack), 5);
    BeamAttack_FreeHandle(5, generation - 1); // a handle of the slot's earlier beam
    EXPECT_NE(BeamAttack_Get(5), nullptr);
    BeamAttack_FreeHandle(5, generation);
    EXPECT_EQ(BeamAttack_Get(5), nullptr);

    dc::tActionBeamAttack noBeam{};
    EXPECT_EQ(BeamAttack_CreateStraight(source, &noBeam), -1);
}

TEST_F(BeamAttackTest, AStraightBeamGrowsByItsEmitSpeedUpToItsLengthAlongTheJointDirection) {
    attack.EmitSpeed = 10.0f;
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_EQ(slot, 0);
    const BeamAttack* b = BeamAttack_Get(slot);
    for (int32_t frame = 0; frame < 60; ++frame) BeamAttack_Update(slot, 1.0f / 60.0f);
    EXPECT_NEAR(Length(b), 10.0f, 1e-3f);
    for (int32_t frame = 0; frame < 60; ++frame) BeamAttack_Update(slot, 1.0f / 60.0f);
    EXPECT_NEAR(Length(b), 20.0f, 1e-3f) << "full length after 2 s";
    BeamAttack_Update(slot, 1.0f);
    EXPECT_NEAR(Length(b), 20.0f, 1e-3f) << "never beyond Length";
    EXPECT_NEAR(Vec4_GetY(b->start), 0.5f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(b->end), 0.5f - 20.0f, 1e-3f) << "pointing down";

    attack.EmitSpeed = 0.0f; // full length at once
    const int32_t whole = BeamAttack_CreateStraight(source, &attack);
    BeamAttack_Update(whole, 1.0f / 60.0f);
    EXPECT_NEAR(Length(BeamAttack_Get(whole)), 20.0f, 1e-3f);
}

TEST_F(BeamAttackTest, AChaseTurnIsLimitedToItsRotationSpeedTimesTheStep) {
    const Vec4 from = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    const Vec4 to = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    const Vec4 turned = BeamAttack_TurnToward(from, to, 90.0f * (1.0f / 60.0f));
    const float degrees = std::acos(std::clamp(Vec4_GetX(Vec4_Dot3(from, turned)), -1.0f, 1.0f)) * 57.29578f;
    EXPECT_NEAR(degrees, 1.5f, 1e-3f);
    EXPECT_GT(Vec4_GetZ(turned), 0.0f) << "toward the goal";
    const Vec4 near = Vec4_Normalize3(Vec4_Set(1.0f, 0.0f, 0.01f, 0.0f));
    const Vec4 reached = BeamAttack_TurnToward(from, near, 1.5f);
    EXPECT_NEAR(Vec4_GetZ(reached), Vec4_GetZ(near), 1e-6f) << "within the step: the goal itself";
}

TEST_F(BeamAttackTest, TheFramePassFreesVanishedSourcesAndSkipsAPausedGame) {
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_EQ(slot, 0);
    GameObjectPool_Unregister(source);
    source = nullptr;
    BeamAttacks_FramePass(true);
    EXPECT_NE(BeamAttack_Get(slot), nullptr) << "paused";
    BeamAttacks_FramePass(false);
    EXPECT_EQ(BeamAttack_Get(slot), nullptr);
}

std::vector<mfxRequest> g_posted;
void Record(const mfxRequest& request) {
    g_posted.push_back(request);
}

TEST_F(BeamAttackTest, ASurfaceContactFilesTheSustainedEffectEachFrameAndTheOneShotOnItsFirst) {
    beam.Collision.HitFlags = 0x44;
    beam.Collision.MFXSwitches.SwitchList[0] = 700;
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_EQ(slot, 0);
    BeamAttack_SetMaterialSink(&Record);
    BeamContact floor;
    floor.hit = true;
    floor.object = 0x1234;
    floor.normal = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    BeamContact creature = floor;
    creature.creature = 0x99;
    const BeamContact none;
    struct Frame {
        const BeamContact* contact;
        float x;
        std::vector<int16_t> switchSets; // the last switch of each request filed, in order
    };
    const Frame frames[] = {
        {&floor, 0.0f, {kMfxSustained, kMfxOneShot}}, {&floor, 1.0f, {kMfxSustained}},
        {&none, 0.0f, {}},                            {&floor, 2.0f, {kMfxSustained, kMfxOneShot}},
        // A creature contact files nothing but keeps the beam in contact.
        {&creature, 2.0f, {}},                        {&floor, 2.0f, {kMfxSustained}},
    };
    int32_t index = 0;
    for (const Frame& f : frames) {
        BeamContact c = *f.contact;
        c.position = Vec4_Set(f.x, 0.0f, 0.0f, 1.0f);
        g_posted.clear();
        BeamAttack_ApplyContact(slot, c);
        ASSERT_EQ(g_posted.size(), f.switchSets.size()) << "frame " << index;
        for (size_t i = 0; i < g_posted.size(); ++i) {
            const mfxRequest& r = g_posted[i];
            EXPECT_TRUE(mfx_HasSwitch(r, 700)) << index;
            EXPECT_TRUE(mfx_HasSwitch(r, f.switchSets[i])) << index;
            EXPECT_FALSE(mfx_HasSwitch(r, i == 0 ? kMfxOneShot : kMfxSustained)) << index;
            EXPECT_EQ(r.target, 0x1234u);
            EXPECT_EQ(r.weaponMask, 0x44u);
            EXPECT_EQ(r.source, GameObjectId_Of(source));
        }
        ++index;
    }
    // The continuing contact carries its unit motion since the frame before; a first one none.
    g_posted.clear();
    BeamContact moved = floor;
    moved.position = Vec4_Set(2.0f, 0.0f, 3.0f, 1.0f);
    BeamAttack_ApplyContact(slot, moved);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_NEAR(Vec4_GetZ(g_posted[0].vectors[2]), 1.0f, 1e-5f);
    BeamAttack_SetMaterialSink(nullptr);
    EXPECT_TRUE(BeamAttack_Get(slot)->inContact);
}

} // namespace
