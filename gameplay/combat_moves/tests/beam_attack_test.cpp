// The beam table: 16 slots taken lowest first, out-of-range and free slots answer none, a release
// with an old generation leaves the new owner alone; a straight beam grows by its emit speed from
// the joint offset along the joint direction; a chase beam turns at most its rotation speed per
// step; a surface contact files a sustained material effect every frame and a one-shot on its
// first frame, a creature contact none; the frame pass frees the slots of vanished sources and does nothing
// while paused; damage goes to the contact's accepted creature or to every confirmed one of a beam that goes
// through creatures; payloads wait out their cool-down; a chase beam turns toward the player
// within its angle limits and pauses after touching the player; the effects play once, follow the
// beam's start and contact with the visible length, and stop with the beam.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "render/fx/mfx/mfx_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The fixture creates, registers into and releases a pool under this one id, so the three calls
// have to agree on it.
constexpr int32_t kPool = 29;

// Holds one registered source object and the beam and attack records that the derived fixtures and
// tests adjust. The attack points at the fixture's own beam, so a change to beam is seen through
// attack without linking them again. Both records are members and outlive the slots, which
// TearDown frees first.
class BeamAttackTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        source = Make("Shrine");
        ASSERT_TRUE(GameObjectPool_Register(source, kPool, nullptr));
        // Zeroing the whole record lets a test name just the fields it depends on. The remaining
        // fields then read as 0 or null: no effects, no payloads, no cool-down, and an emit speed
        // of 0, which gives the full length on the first update.
        std::memset(&beam, 0, sizeof beam);
        beam.Radius = 0.25f;
        beam.Length = 20.0f;
        std::memset(&attack, 0, sizeof attack);
        attack.Beam = &beam;
        // The joint points straight down from half a unit up, so a full beam of length 20 starts
        // at y 0.5 and ends at y -19.5. The tests below count on both numbers.
        attack.SourceJointDirection.Y.Set(-1.0f);
        attack.SourceJointOffset.Y.Set(0.5f);
    }
    void TearDown() override {
        // The slot table outlives a single test, and many tests expect their first beam in slot 0,
        // so slots left taken would shift the next test's indices. They are freed while the source
        // is still registered.
        BeamAttack_FreeAll();
        // A test that unregisters the source itself sets the pointer to null, which keeps this
        // from unregistering the object a second time.
        if (source != nullptr) GameObjectPool_Unregister(source);
        GameObjectPool_ReleaseId(kPool, false);
        CreatureWorld::TearDown();
    }
    // Measures the segment as it stands after the last update, not the record's Length. The
    // subtraction cancels the two points' w, and the length is read from the x lane of the result.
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
    // Read while the slot is free, and still the generation that the next beam in the slot answers
    // to: the matching FreeHandle below frees that beam. The number therefore moves on when a beam
    // is freed, not when one is created, and one less than it names the beam that was freed
    // before.
    const uint32_t generation = BeamAttack_Generation(5);
    BeamAttack_Free(5); // freeing a free slot does nothing
    EXPECT_EQ(BeamAttack_Generation(5), generation);
    EXPECT_EQ(BeamAttack_CreateStraight(source, &attack), 5);
    BeamAttack_FreeHandle(5, generation - 1); // a handle of the slot's earlier beam
    EXPECT_NE(BeamAttack_Get(5), nullptr);
    BeamAttack_FreeHandle(5, generation);
    EXPECT_EQ(BeamAttack_Get(5), nullptr);

    // Slot 5 has just been freed, so the -1 here comes from the missing Beam record and not from a
    // full table.
    dc::tActionBeamAttack noBeam{};
    EXPECT_EQ(BeamAttack_CreateStraight(source, &noBeam), -1);
}

TEST_F(BeamAttackTest, AStraightBeamGrowsByItsEmitSpeedUpToItsLengthAlongTheJointDirection) {
    attack.EmitSpeed = 10.0f;
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_EQ(slot, 0);
    // The pointer is taken once and read after later updates, so it relies on a beam staying in
    // place in its slot while it lives.
    const BeamAttack* b = BeamAttack_Get(slot);
    // Sixty steps of 1/60 s at 10 units per second add up to 10 units, and the next sixty reach
    // 20. The tolerance of 1e-3 covers the rounding summed over the steps.
    for (int32_t frame = 0; frame < 60; ++frame) BeamAttack_Update(slot, 1.0f / 60.0f);
    EXPECT_NEAR(Length(b), 10.0f, 1e-3f);
    for (int32_t frame = 0; frame < 60; ++frame) BeamAttack_Update(slot, 1.0f / 60.0f);
    EXPECT_NEAR(Length(b), 20.0f, 1e-3f) << "full length after 2 s";
    // One more second would add 10 units and give 30 if the growth were not held at Length.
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
    // At 90 degrees per second, a step of 1/60 s allows 1.5 degrees, far less than the 90 degrees
    // between the two directions, so the limit decides the result.
    const Vec4 turned = BeamAttack_TurnToward(from, to, 90.0f * (1.0f / 60.0f));
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
    // so it is clamped first. The factor turns radians into degrees.
    const float degrees = std::acos(std::clamp(Vec4_GetX(Vec4_Dot3(from, turned)), -1.0f, 1.0f)) * 57.29578f;
    EXPECT_NEAR(degrees, 1.5f, 1e-3f);
    EXPECT_GT(Vec4_GetZ(turned), 0.0f) << "toward the goal";
    // This goal is about 0.57 degrees away, less than the 1.5 allowed, so the turn has to land on
    // it and not overshoot.
    const Vec4 near = Vec4_Normalize3(Vec4_Set(1.0f, 0.0f, 0.01f, 0.0f));
    const Vec4 reached = BeamAttack_TurnToward(from, near, 1.5f);
    EXPECT_NEAR(Vec4_GetZ(reached), Vec4_GetZ(near), 1e-6f) << "within the step: the goal itself";
}

TEST_F(BeamAttackTest, TheFramePassFreesVanishedSourcesAndSkipsAPausedGame) {
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_EQ(slot, 0);
    // The beam is left holding a source that is no longer registered, which is what the frame pass
    // has to notice. The paused pass runs first because the second one frees the slot.
    GameObjectPool_Unregister(source);
    source = nullptr;
    BeamAttacks_FramePass(true);
    EXPECT_NE(BeamAttack_Get(slot), nullptr) << "paused";
    BeamAttacks_FramePass(false);
    EXPECT_EQ(BeamAttack_Get(slot), nullptr);
}

// Record is a plain function without state of its own, so what it receives is kept here. The
// vector lives on between frames and tests, and has to be cleared before a count means anything.
std::vector<mfxRequest> g_posted;
void Record(const mfxRequest& request) {
    g_posted.push_back(request);
}

TEST_F(BeamAttackTest, ASurfaceContactFilesTheSustainedEffectEachFrameAndTheOneShotOnItsFirst) {
    // The flags and the switch are marks to recognise in the requests: 0x44 has to come back as
    // the weapon mask, and 700 has to be among the switches of both the sustained and the one-shot
    // request.
    beam.Collision.HitFlags = 0x44;
    beam.Collision.MFXSwitches.SwitchList[0] = 700;
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_EQ(slot, 0);
    BeamAttack_SetMaterialSink(&Record);
    BeamContact floor;
    floor.hit = true;
    floor.object = 0x1234;
    floor.normal = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    // A copy of the floor contact that differs just in naming a creature, so a different outcome
    // can come from nothing else.
    BeamContact creature = floor;
    creature.creature = 0x99;
    const BeamContact none;
    struct Frame {
        const BeamContact* contact;
        float x;
        std::vector<int16_t> switchSets; // the last switch of each request filed, in order
    };
    // The rows run in order on one beam, and each depends on the contact state the row before
    // left. Row 2 breaks the contact, so row 3 counts as a first frame and files the one-shot
    // again. Row 4 files nothing but keeps the contact, so row 5 gets the sustained request alone.
    const Frame frames[] = {
        {&floor, 0.0f, {kMfxSustained, kMfxOneShot}},
        {&floor, 1.0f, {kMfxSustained}},
        {&none, 0.0f, {}},
        {&floor, 2.0f, {kMfxSustained, kMfxOneShot}},
        // A creature contact files nothing but keeps the beam in contact.
        {&creature, 2.0f, {}},
        {&floor, 2.0f, {kMfxSustained}},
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
            // The first request must not carry the one-shot switch, nor the second the sustained
            // one. This fixes the order of the two and rules out a single request carrying both.
            EXPECT_FALSE(mfx_HasSwitch(r, i == 0 ? kMfxOneShot : kMfxSustained)) << index;
            EXPECT_EQ(r.target, 0x1234u);
            EXPECT_EQ(r.weaponMask, 0x44u);
            EXPECT_EQ(r.source, GameObjectId_Of(source));
        }
        ++index;
    }
    // The continuing contact carries its unit motion since the frame before; a first one none.
    g_posted.clear();
    // The last row left the contact at (2, 0, 0), so the motion is (0, 0, 3) and its unit vector
    // has z 1. The request carries it in vectors[2]. A contact at the same place would have no
    // motion to normalise.
    BeamContact moved = floor;
    moved.position = Vec4_Set(2.0f, 0.0f, 3.0f, 1.0f);
    BeamAttack_ApplyContact(slot, moved);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_NEAR(Vec4_GetZ(g_posted[0].vectors[2]), 1.0f, 1e-5f);
    // The sink is global and the fixture's TearDown does not reset it, so the test has to take it
    // out itself.
    BeamAttack_SetMaterialSink(nullptr);
    EXPECT_TRUE(BeamAttack_Get(slot)->inContact);
}

// What the recording world was told, together with the answers it gives back. A test sets the
// player fields or the refused creature before driving a beam, then reads the vectors afterwards.
struct WorldLog {
    std::vector<BeamDamage> damage;
    struct Payload {
        const dc::tPayload* payload;
        uint64_t source, creature;
        Mat44 at;
    };
    std::vector<Payload> payloads;
    bool hasPlayer = false;
    Vec4 player = {};
    uint64_t playerObject = 0;
    // The one creature whose reaction turns the beam down. At 0 no creature of these tests is
    // refused, since their ids are all nonzero.
    uint64_t refused = 0;
};
WorldLog g_log;

// The entries are given by position, so their order has to follow BeamWorld's members. The lambdas
// capture nothing and reach their data through g_log, which is why the log is a global. Entries
// after the fifth keep their defaults.
const BeamWorld kRecordingWorld{
    [](uint64_t creature, const dc::tBeam&, uint64_t, uint32_t, Vec4) { return creature != g_log.refused; },
    [](const BeamDamage& hit) { g_log.damage.push_back(hit); },
    [](const dc::tPayload* payload, uint64_t source, uint64_t creature, const Mat44& at) {
        g_log.payloads.push_back({payload, source, creature, at});
    },
    [](Vec4* out) {
        *out = g_log.player;
        return g_log.hasPlayer;
    },
    []() { return g_log.playerObject; },
};

class BeamHitsTest : public BeamAttackTest {
protected:
    void SetUp() override {
        BeamAttackTest::SetUp();
        // The log is global, so a fresh one is put in place before the world that writes to it is
        // installed. This also clears the player and the refused creature set by an earlier test.
        g_log = WorldLog{};
        BeamAttack_InstallWorld(&kRecordingWorld);
        beam.Collision.Damage.Set(12.0f);
        beam.Collision.Stun.Set(0.5f);
        beam.Collision.HitFlags = 0x30;
        beam.Collision.MFXSwitches.SwitchList[0] = 701;
    }
    void TearDown() override {
        BeamAttack_InstallWorld(nullptr);
        BeamAttackTest::TearDown();
    }
    // A creature id of 0 makes the contact a plain surface. Part 4 and y 0 differ on purpose from
    // the part 2 and y 1 that Hit gives, so a test can tell which of the two records a damage took
    // its place from.
    static BeamContact At(float x, uint64_t object, uint64_t creature) {
        BeamContact c;
        c.hit = true;
        c.object = object;
        c.creature = creature;
        c.position = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
        c.normal = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
        c.part = 4;
        return c;
    }
    static BeamCreatureHit Hit(uint64_t creature, float x) {
        BeamCreatureHit h;
        h.creature = creature;
        h.position = Vec4_Set(x, 1.0f, 0.0f, 1.0f);
        h.part = 2;
        return h;
    }
};

TEST_F(BeamHitsTest, DamageGoesToTheAcceptedContactCreatureOrToEveryConfirmedOneThroughCreatures) {
    const BeamCreatureHit two[] = {Hit(0x51, 1.0f), Hit(0x52, 2.0f)};
    struct Case {
        const char* what;
        bool through;
        BeamContact contact;
        int32_t count; // of `two`
        std::vector<uint64_t> damaged;
    };
    // Two conditions meet for a beam that stops: the contact has to be a creature, and that
    // creature has to be in the confirmed list. So 0x51 is damaged alone although 0x52 is
    // confirmed too, and 0x53 gets nothing. With through set the contact plays no part: a surface
    // at x 5 still leaves both creatures damaged.
    const Case cases[] = {
        {"contact creature accepted", false, At(1.0f, 0x51, 0x51), 2, {0x51}},
        {"contact creature not among the accepted", false, At(1.0f, 0x53, 0x53), 2, {}},
        {"surface contact", false, At(1.0f, 0x99, 0), 2, {}},
        {"no contact", false, BeamContact{}, 2, {}},
        {"through: every confirmed", true, At(5.0f, 0x99, 0), 2, {0x51, 0x52}},
        {"through: none confirmed", true, At(5.0f, 0x99, 0), 0, {}},
    };
    for (const Case& c : cases) {
        beam.ShouldGoThroughCreatures = c.through;
        // A new beam per case, freed at the end of the loop body, keeps contact state and timers
        // of one case out of the next.
        const int32_t slot = BeamAttack_CreateStraight(source, &attack);
        BeamAttack_Update(slot, 1.0f / 60.0f);
        // Cleared after the update and right before the call under test, so the count below covers
        // the hits of this call alone.
        g_log.damage.clear();
        BeamAttack_ApplyHits(slot, 1.0f / 60.0f, c.contact, two, c.count);
        ASSERT_EQ(g_log.damage.size(), c.damaged.size()) << c.what;
        for (size_t i = 0; i < c.damaged.size(); ++i) {
            const BeamDamage& d = g_log.damage[i];
            EXPECT_EQ(d.target, c.damaged[i]) << c.what;
            EXPECT_EQ(d.source, GameObjectId_Of(source));
            EXPECT_FLOAT_EQ(d.damage, 12.0f);
            EXPECT_FLOAT_EQ(d.stun, 0.5f);
            EXPECT_EQ(d.hitFlags, 0x30u);
            EXPECT_EQ(d.regionMask, kBeamDefaultRegionMask);
            ASSERT_NE(d.switches, nullptr);
            EXPECT_EQ(d.switches[0], 701);
            EXPECT_NEAR(Vec4_GetY(d.direction), -1.0f, 1e-6f) << "the beam's own direction";
            // The contact's place for a stopped beam, the creature's own for a beam going through.
            EXPECT_EQ(d.part, c.through ? 2 : 4) << c.what;
            EXPECT_FLOAT_EQ(Vec4_GetY(d.position), c.through ? 1.0f : 0.0f) << c.what;
        }
        BeamAttack_Free(slot);
    }
}

TEST_F(BeamHitsTest, APayloadWaitsOutItsCoolDownAndPicksTheCreatureOrSheetRecord) {
    dc::tPayload creaturePayload{}, sheetPayload{};
    beam.PayloadCoolDown = 0.5f;
    beam.PayloadForCreatureContact = &creaturePayload;
    beam.PayloadForSheetContact = &sheetPayload;
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    BeamAttack_Update(slot, 0.125f);
    const BeamCreatureHit none[1] = {};
    // Steps of 0.125 s: a continuous contact every 0.5 s (frames 0, 4, 8), not every frame.
    std::vector<int32_t> frames;
    // The payload at frame 0 starts the timer at 0.5. Frames 1 to 3 bring it to 0.375, 0.25 and
    // 0.125, and frame 4 reaches 0 and fires again. Steps of 0.125 are exact in binary floating
    // point, so the frames can be compared exactly.
    for (int32_t frame = 0; frame < 10; ++frame) {
        const size_t before = g_log.payloads.size();
        BeamAttack_ApplyHits(slot, 0.125f, At(1.0f, 0x99, 0), none, 0);
        if (g_log.payloads.size() != before) frames.push_back(frame);
    }
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 4, 8}));
    ASSERT_FALSE(g_log.payloads.empty());
    EXPECT_EQ(g_log.payloads[0].payload, &sheetPayload);
    EXPECT_EQ(g_log.payloads[0].creature, 0u);
    EXPECT_EQ(g_log.payloads[0].source, GameObjectId_Of(source));
    // Without contact the cool-down runs out and waits at 0: the next contact (a creature) at once.
    for (int32_t frame = 0; frame < 6; ++frame) BeamAttack_ApplyHits(slot, 0.125f, BeamContact{}, none, 0);
    // The last payload came at frame 8. Frame 9 and the six steps without contact make 0.875 s,
    // more than the 0.5 s cool-down, so the next contact may fire at once.
    g_log.payloads.clear();
    BeamAttack_ApplyHits(slot, 0.125f, At(2.0f, 0x51, 0x51), none, 0);
    ASSERT_EQ(g_log.payloads.size(), 1u);
    EXPECT_EQ(g_log.payloads[0].payload, &creaturePayload);
    EXPECT_EQ(g_log.payloads[0].creature, 0x51u);
    // Row 3 of the transform is its translation, here the contact position.
    EXPECT_FLOAT_EQ(Vec4_GetX(g_log.payloads[0].at.r[3]), 2.0f);
}

TEST_F(BeamHitsTest, ThePayloadTransformStandsOnTheNormalAndStaysOrthonormal) {
    struct Case {
        Vec4 start, position, normal;
    };
    // In the second and third rows the beam runs parallel to the normal, so the two directions
    // span no plane and their cross product is zero. The transform has to take its other axes from
    // elsewhere there, or its rows would lose their unit length. The third row also has a normal
    // of length 2, which must not scale the Y axis.
    const Case cases[] = {
        {Vec4_Set(0, 5, 0, 1), Vec4_Set(3, 0, 0, 1), Vec4_Set(0, 1, 0, 0)},
        {Vec4_Set(0, 5, 0, 1), Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 1, 0, 0)},  // straight down the normal
        {Vec4_Set(0, 0, 0, 1), Vec4_Set(0, 0, 4, 1), Vec4_Set(0, 0, -2, 0)}, // an unnormalised normal
    };
    for (const Case& c : cases) {
        const Mat44 m = BeamAttack_PayloadTransform(c.start, c.position, c.normal);
        const Vec4 n = Vec4_Normalize3(c.normal);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(Vec4_GetX(Vec4_Length3(m.r[i])), 1.0f, 1e-5f) << i;
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[1], n)), 1.0f, 1e-5f) << "Y is the normal";
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[0], m.r[1])), 0.0f, 1e-5f);
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[0], m.r[2])), 0.0f, 1e-5f);
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[1], m.r[2])), 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(Vec4_GetZ(m.r[3]), Vec4_GetZ(c.position));
        EXPECT_FLOAT_EQ(Vec4_GetW(m.r[3]), 1.0f);
    }
}

TEST_F(BeamHitsTest, ARefusingReactionDropsTheCandidate) {
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    g_log.refused = 0x52;
    const Vec4 down = Vec4_Set(0, -1, 0, 0);
    EXPECT_TRUE(BeamAttack_AcceptsCreature(*BeamAttack_Get(slot), 0x51, down));
    EXPECT_FALSE(BeamAttack_AcceptsCreature(*BeamAttack_Get(slot), 0x52, down));
}

// Adds a chase record to the hit fixture, sharing the same beam, so damage, contact and player
// answers still go through the recording world.
class BeamChaseTest : public BeamHitsTest {
protected:
    void SetUp() override {
        BeamHitsTest::SetUp();
        std::memset(&chase, 0, sizeof chase);
        chase.Beam = &beam;
        chase.HitPlayerPauseTime = 0.5f;
        chase.RotationSpeed = 90.0f;
        // Yaw from -180 to 180 and pitch from 0 to 180 cover every direction. A test that leaves
        // these alone sees the rotation speed as the only limit, and the clamp test narrows them
        // for itself.
        chase.HorizontalAngleMin = -180.0f;
        chase.HorizontalAngleMax = 180.0f;
        chase.VerticalAngleMin = 0.0f;
        chase.VerticalAngleMax = 180.0f;
    }
    // Both inputs are normalised here, so whole beam segments can be compared with unit axes. The
    // angle has no sign, so callers check the side of the turn separately.
    static float Degrees(Vec4 a, Vec4 b) {
        return std::acos(
                   std::clamp(Vec4_GetX(Vec4_Dot3(Vec4_Normalize3(a), Vec4_Normalize3(b))), -1.0f, 1.0f)) *
               57.29578f;
    }
    dc::tActionBeamAttackChasePlayer chase{};
};

TEST_F(BeamChaseTest, TheDirectionIsHeldWithinItsAngleLimits) {
    chase.HorizontalAngleMin = -30.0f;
    chase.HorizontalAngleMax = 30.0f;
    chase.VerticalAngleMin = 60.0f;
    chase.VerticalAngleMax = 120.0f;
    const Mat44 identity = Mat44_Identity();
    struct Case {
        Vec4 in;
        float yaw, pitch; // degrees after the clamp
    };
    // Yaw is measured about Y from +X toward -Z, and pitch down from +Y, so a level direction has
    // pitch 90. For (1, 1, 0) the unit y is 0.707, which is 45 degrees and is held at the minimum
    // of 60. For (1, -1, 0) it is 135 and is held at 120.
    const Case cases[] = {
        {Vec4_Set(1, 0, 0, 0), 0.0f, 90.0f},   // within: unchanged
        {Vec4_Set(0, 0, -1, 0), 30.0f, 90.0f}, // 90° of yaw held at 30
        {Vec4_Set(0, 0, 1, 0), -30.0f, 90.0f}, // -90° held at -30
        {Vec4_Set(1, 1, 0, 0), 0.0f, 60.0f},   // 45° of pitch held at 60
        {Vec4_Set(1, -1, 0, 0), 0.0f, 120.0f}, // 135° held at 120
    };
    for (const Case& c : cases) {
        const Vec4 out = BeamAttack_ClampDirection(Vec4_Normalize3(c.in), identity, chase);
        EXPECT_NEAR(Vec4_GetX(Vec4_Length3(out)), 1.0f, 1e-5f);
        EXPECT_NEAR(std::atan2(-Vec4_GetZ(out), Vec4_GetX(out)) * 57.29578f, c.yaw, 1e-3f);
        EXPECT_NEAR(std::acos(Vec4_GetY(out)) * 57.29578f, c.pitch, 1e-3f);
    }
    // The limits are in the reference frame: a frame turned 90° about Y carries the clamp with it.
    Mat44 turned = Mat44_Identity();
    turned.r[0] = Vec4_Set(0, 0, -1, 0);
    turned.r[2] = Vec4_Set(1, 0, 0, 0);
    // In the turned frame world +X is the frame's own Z axis, a yaw of -90, which is held at -30.
    // The result therefore lies 30 degrees from the frame's X axis, row 0. A clamp in world space
    // would have left the direction unchanged, 90 degrees away.
    const Vec4 held = BeamAttack_ClampDirection(Vec4_Set(1, 0, 0, 0), turned, chase);
    EXPECT_NEAR(Degrees(held, turned.r[0]), 30.0f, 1e-3f);
}

TEST_F(BeamChaseTest, TheBeamTurnsTowardThePlayerAndPausesAfterTouchingThePlayer) {
    g_log.hasPlayer = true;
    // The beam is first aimed along +X and the player stands along +Z, 90 degrees off. The few
    // steps of 1.5 degrees taken here never come near the goal, so the angle simply counts the
    // updates that turned the beam.
    g_log.player = Vec4_Set(0.0f, 0.0f, 10.0f, 1.0f);
    g_log.playerObject = 0x77;
    const int32_t slot = BeamAttack_CreateChase(source, &chase, Vec4_Set(10.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_GE(slot, 0);
    BeamAttack* b = BeamAttack_Get(slot);
    const float dt = 1.0f / 60.0f;
    BeamAttack_Update(slot, dt);
    const Vec4 first = Vec4_Sub(b->end, b->start);
    EXPECT_NEAR(Degrees(first, Vec4_Set(1, 0, 0, 0)), 1.5f, 1e-2f) << "90°/s for 1/60 s";
    EXPECT_GT(Vec4_GetZ(first), 0.0f) << "toward the player";
    BeamAttack_Update(slot, dt);
    EXPECT_NEAR(Degrees(Vec4_Sub(b->end, b->start), Vec4_Set(1, 0, 0, 0)), 3.0f, 2e-2f);

    // Touching the player's object holds the beam still for the pause time, then it resumes.
    const Vec4 heldEnd = b->end;
    // The pause depends on the contact naming the object the world gives as the player's, 0x77.
    // The confirmed list is empty, so it has no part in it.
    BeamContact player = At(0.0f, 0x77, 0x77);
    player.position = heldEnd;
    BeamAttack_ApplyHits(slot, dt, player, nullptr, 0);
    EXPECT_FLOAT_EQ(b->pauseTimer, 0.5f);
    // 29 steps of 1/60 s take about 0.483 of the 0.5 s, which leaves roughly one step on the
    // timer.
    for (int32_t frame = 0; frame < 29; ++frame) BeamAttack_Update(slot, dt);
    EXPECT_FLOAT_EQ(Vec4_GetX(b->end), Vec4_GetX(heldEnd)) << "still paused";
    EXPECT_GT(b->pauseTimer, 0.0f);
    // Rounding may leave a sliver of the timer for one more frame.
    for (int32_t frame = 0; frame < 3 && b->pauseTimer > 0.0f; ++frame) BeamAttack_Update(slot, dt);
    EXPECT_EQ(b->pauseTimer, 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(b->end), Vec4_GetX(heldEnd));
    // The frame that brings the timer to 0 still holds the beam, and turning starts with the next
    // one. The angle goes from 3.0 to 4.5 degrees, so the paused time is not made up for in one
    // larger turn.
    BeamAttack_Update(slot, dt);
    EXPECT_NEAR(Degrees(Vec4_Sub(b->end, b->start), Vec4_Set(1, 0, 0, 0)), 4.5f, 3e-2f)
        << "resumes from where it pointed";
}

} // namespace

namespace {

// Keeps the calls of the effect doubles in the order they came, keyed by handle. Handles from 100
// up belong to played effects and 900 to the spawned impact effect, so one number tells which
// effect a call was about.
struct EffectLog {
    std::vector<std::pair<uint64_t, const void*>> played; // handle, record
    std::vector<uint64_t> stopped;
    struct Placed {
        uint64_t handle;
        const dc::tPlayFX* record;
        Mat44 at;
    };
    std::vector<Placed> placed;
    std::vector<std::pair<uint64_t, float>> lengths, intensities;
    std::vector<uint64_t> spawned; // names
    bool hasListener = false;
    Vec4 listener = {};
    std::vector<Vec4> sounds;
    std::vector<uint64_t> soundEffects; // the beam effect each placement named
    // The beam effect each release named, and whether it was still playing then.
    std::vector<std::pair<uint64_t, bool>> released;
};
EffectLog g_fx;

// The first five entries, which the recording world fills, are null here, so no creature is
// judged, damaged or given a payload. What remains covers placing, length, intensity, spawning,
// the listener and the sound emitter, again in BeamWorld's member order.
const BeamWorld kEffectWorld{
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](uint64_t handle, const dc::tPlayFX* record, const Mat44& at) {
        g_fx.placed.push_back({handle, record, at});
    },
    [](uint64_t handle, float length) {
        g_fx.lengths.push_back({handle, length});
    },
    [](uint64_t handle, float intensity) {
        g_fx.intensities.push_back({handle, intensity});
    },
    [](uint64_t name, uint64_t) -> uint64_t {
        g_fx.spawned.push_back(name);
        return 900;
    },
    [](Vec4* out) {
        *out = g_fx.listener;
        return g_fx.hasListener;
    },
    [](uint64_t, uint64_t beamEffect, const dc::tBeam&, Vec4 at) {
        g_fx.sounds.push_back(at);
        g_fx.soundEffects.push_back(beamEffect);
    },
    [](uint64_t, uint64_t beamEffect, const dc::tBeam&) {
        // Looking the effect up among the stopped ones at the moment of the call turns the order
        // of release and stop into a value the test can check afterwards.
        const bool stopped =
            std::find(g_fx.stopped.begin(), g_fx.stopped.end(), beamEffect) != g_fx.stopped.end();
        g_fx.released.push_back({beamEffect, !stopped});
    },
};

// Replaces the play and stop functions as well as the world, so no real effect is started and the
// handles are predictable.
class BeamEffectsTest : public BeamAttackTest {
protected:
    void SetUp() override {
        BeamAttackTest::SetUp();
        g_fx = EffectLog{};
        BeamAttack_InstallWorld(&kEffectWorld);
        fxPlayHandle_InstallPlay([](uint64_t* handle, goGameObject*, const void* effect, wadContext*) {
            *handle = 100 + g_fx.played.size();
            // The handle was taken from the size before this push, so the first play gets 100, the
            // second 101, and the handle minus 100 is its index in the list.
            g_fx.played.push_back({*handle, effect});
            return true;
        });
        fxPlayHandle_InstallStop([](uint64_t* handle) {
            // Logged before the handle is set to 0, since the number is lost after that.
            g_fx.stopped.push_back(*handle);
            *handle = 0;
        });
    }
    void TearDown() override {
        BeamAttackTest::TearDown(); // frees the slots with the doubles still in place
        fxPlayHandle_InstallPlay(nullptr);
        fxPlayHandle_InstallStop(nullptr);
        BeamAttack_InstallWorld(nullptr);
    }
    static void ExpectOrthonormal(const Mat44& m, const char* what) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(Vec4_GetX(Vec4_Length3(m.r[i])), 1.0f, 1e-5f) << what << " row " << i;
            for (int j = i + 1; j < 3; ++j)
                EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(m.r[i], m.r[j])), 0.0f, 1e-5f) << what << " rows " << i << j;
        }
    }
    static Vec4 P(float x, float y, float z) { return Vec4_Set(x, y, z, 1.0f); }
};

TEST_F(BeamEffectsTest, TheVisibleLengthEndsAtTheContactOrTheFarthestConfirmedCreatureBeyondIt) {
    // Built by hand and not taken from a slot, as the length depends just on the beam, the contact
    // and the confirmed list passed in. The segment is 7 long while the record's Length is 20, so
    // the result shows which of the two was used.
    BeamAttack b;
    b.beam = &beam;
    b.kind = kBeamKindStraight;
    b.start = P(0, 0, 0);
    b.end = P(0, 0, 7);
    BeamContact contact;
    contact.hit = true;
    contact.position = P(0, 0, 5);
    // The creatures stand off the beam's Z line, at distances 8 and 3 from its start. Measured
    // along the beam both would be at 0, so the expected 8 and 3 show that the straight distance
    // from the start counts.
    BeamCreatureHit far, near;
    far.position = P(0, 8, 0);
    near.position = P(3, 0, 0);
    const BeamContact none;
    struct Case {
        const char* what;
        int32_t kind;
        bool through;
        const BeamContact* contact;
        const BeamCreatureHit* confirmed;
        float length;
    } cases[] = {
        {"no contact: the straight beam's Length", kBeamKindStraight, false, &none, nullptr, 20.0f},
        {"no contact: the chase beam's segment", kBeamKindChase, false, &none, nullptr, 7.0f},
        {"the contact", kBeamKindStraight, false, &contact, &far, 5.0f},
        {"a confirmed creature beyond the contact", kBeamKindStraight, true, &contact, &far, 8.0f},
        {"a confirmed creature before it", kBeamKindStraight, true, &contact, &near, 5.0f},
        {"a confirmed creature without contact", kBeamKindChase, true, &none, &near, 3.0f},
    };
    for (const Case& c : cases) {
        b.kind = c.kind;
        beam.ShouldGoThroughCreatures = c.through ? 1 : 0;
        // The count is 1 even in the rows whose list is null. Those rows do not go through
        // creatures, and the list must not be read for them; a new row with through set needs a
        // real creature.
        EXPECT_FLOAT_EQ(BeamAttack_VisibleLength(b, *c.contact, c.confirmed, 1), c.length) << c.what;
    }

    // Frames: Z along the forward axis, Y up unless the axis is (nearly) vertical.
    const Mat44 level = BeamAttack_EffectFrame(P(1, 2, 3), Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f));
    ExpectOrthonormal(level, "level");
    EXPECT_FLOAT_EQ(Vec4_GetZ(level.r[2]), -1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(level.r[1]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(level.r[3]), 2.0f);
    // With (1, 0, 0) as the reference, its cross product with this axis is (0, 0, 0.995), so row 0
    // points to +Z. With Y as the reference it would be (0, 0, -0.1), pointing to -Z. The sign
    // checked below thus tells which reference was used.
    const Mat44 steep = BeamAttack_EffectFrame(P(0, 0, 0), Vec4_Set(0.1f, 0.995f, 0.0f, 0.0f));
    ExpectOrthonormal(steep, "steep");
    EXPECT_NEAR(Vec4_GetY(steep.r[2]), 0.995f / std::sqrt(0.01f + 0.995f * 0.995f), 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(steep.r[0]), 1.0f, 1e-5f) << "built on (1, 0, 0)";

    // The listeners project to z -3, 4 and 9 on a segment from 0 to 7, so the first is held at the
    // start, the second falls inside and the third is held at the end.
    const struct {
        Vec4 listener, nearest;
    } points[] = {{P(5, 1, -3), P(0, 0, 0)}, {P(5, 1, 4), P(0, 0, 4)}, {P(0, 0, 9), P(0, 0, 7)}};
    for (const auto& p : points) {
        const Vec4 n = BeamAttack_NearestPoint(P(0, 0, 0), P(0, 0, 7), p.listener);
        EXPECT_FLOAT_EQ(Vec4_GetZ(n), Vec4_GetZ(p.nearest));
        EXPECT_FLOAT_EQ(Vec4_GetX(n), 0.0f);
    }
    // Start and end coincide, so projecting onto the segment would divide by a length of 0. The
    // answer has to be the point itself.
    EXPECT_FLOAT_EQ(Vec4_GetZ(BeamAttack_NearestPoint(P(0, 0, 2), P(0, 0, 2), P(0, 0, 9))), 2.0f);
}

TEST_F(BeamEffectsTest, TheEffectsPlayOnceFollowTheBeamAndStopWithIt) {
    dc::tPlayFX beamFx{}, startFx{};
    beam.BeamFX = &beamFx;
    beam.StartBeamFX = &startFx;
    beam.FXOnCollisionName = 0x1234;
    g_fx.hasListener = true;
    g_fx.listener = P(4, -3, 0);
    const int32_t slot = BeamAttack_CreateStraight(source, &attack);
    ASSERT_GE(slot, 0);
    // Three updates separate what happens once from what happens per frame: two plays and one
    // spawn against six placements (two effects times three) and three lengths, intensities and
    // sounds.
    for (int frame = 0; frame < 3; ++frame) BeamAttack_Update(slot, 1.0f / 60.0f);

    ASSERT_EQ(g_fx.played.size(), 2u) << "each once";
    EXPECT_EQ(g_fx.played[0].second, &beamFx);
    EXPECT_EQ(g_fx.played[1].second, &startFx);
    EXPECT_EQ(g_fx.spawned, std::vector<uint64_t>{0x1234}) << "the impact effect once";
    ASSERT_EQ(g_fx.placed.size(), 6u) << "both placed every frame; the impact only in contact";
    const BeamAttack* b = BeamAttack_Get(slot);
    for (const auto& p : g_fx.placed) {
        EXPECT_FLOAT_EQ(Vec4_GetY(p.at.r[2]), 1.0f) << "facing back up the downward beam";
        EXPECT_FLOAT_EQ(Vec4_GetY(p.at.r[3]), Vec4_GetY(b->start));
    }
    EXPECT_EQ(g_fx.placed[0].record, &beamFx);
    ASSERT_EQ(g_fx.lengths.size(), 3u) << "the beam effect's only";
    EXPECT_FLOAT_EQ(g_fx.lengths[2].second, 20.0f);
    ASSERT_EQ(g_fx.intensities.size(), 3u);
    EXPECT_FLOAT_EQ(g_fx.intensities[2].second, 0.0f) << "no contact";
    ASSERT_EQ(g_fx.sounds.size(), 3u);
    // The beam runs down from y 0.5 to y -19.5, and the listener at y -3 lies within that span, so
    // the nearest point has the listener's height.
    EXPECT_FLOAT_EQ(Vec4_GetY(g_fx.sounds[2]), -3.0f) << "level with the listener on the beam";
    EXPECT_EQ(g_fx.soundEffects[2], 100u) << "the beam effect's emitter";

    BeamContact contact;
    contact.hit = true;
    contact.position = P(0, -2, 0);
    contact.normal = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    // Called directly with a contact made up here, after the updates that found none. The same
    // beam therefore goes from intensity 0 to 1, and the impact effect is placed for the first
    // time.
    BeamAttack_ApplyEffects(slot, contact, nullptr, 0);
    EXPECT_FLOAT_EQ(g_fx.intensities.back().second, 1.0f);
    EXPECT_EQ(g_fx.placed.back().handle, 900u);
    EXPECT_FLOAT_EQ(Vec4_GetY(g_fx.placed.back().at.r[2]), 1.0f) << "along the contact normal";
    EXPECT_FLOAT_EQ(Vec4_GetY(g_fx.placed.back().at.r[3]), -2.0f);
    EXPECT_NEAR(g_fx.lengths.back().second, 2.5f, 1e-5f) << "to the contact, from the start 0.5 up";

    BeamAttack_Free(slot);
    // The order in which the three effects stop is not part of the rule, so the handles are sorted
    // before they are compared.
    std::sort(g_fx.stopped.begin(), g_fx.stopped.end());
    EXPECT_EQ(g_fx.stopped, (std::vector<uint64_t>{100, 101, 900}));
    ASSERT_EQ(g_fx.released.size(), 1u) << "the placed emitter given back once";
    EXPECT_EQ(g_fx.released[0].first, 100u);
    EXPECT_TRUE(g_fx.released[0].second) << "while the beam effect holding it still plays";
    BeamAttack_Free(slot);
    EXPECT_EQ(g_fx.released.size(), 1u) << "a free slot gives nothing back";

    // Without a listener nothing was placed, so nothing is given back.
    g_fx.hasListener = false;
    // This beam still plays its effects, but with no listener there is no point to place a sound
    // at. The release count staying at 1 shows that giving back depends on an earlier placement
    // and not on the beam effect alone.
    const int32_t quiet = BeamAttack_CreateStraight(source, &attack);
    BeamAttack_Update(quiet, 1.0f / 60.0f);
    BeamAttack_Free(quiet);
    EXPECT_EQ(g_fx.released.size(), 1u);
}

} // namespace
