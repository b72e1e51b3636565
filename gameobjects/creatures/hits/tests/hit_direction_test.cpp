/*
 * Checks the hit direction, knock-back and facing calculations against values worked out by hand.
 * The fixture builds one small scene for each test, and a test changes only what its case needs.
 * The context points at the fixture's own creatures and definition, so edits to those are seen by
 * the next call. The camera-relative switch is global state and is turned off both before and
 * after each test. Random spread is checked with a second generator that must stay in step with
 * the one under test.
 */
#include "core/math/ranmar.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/hits/hit_direction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Half-float bit patterns: 0x3800 has exponent field 14, which is 2 to the power 14 - 15, or 0.5;
// each further 0x400 doubles the value.
constexpr uint16_t kHalfHalf = 0x3800, kHalfOne = 0x3C00, kHalfTwo = 0x4000;

// The w component is not compared.
void ExpectNear(Vec4 v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(Vec4_GetX(v), x, 1e-4f) << what;
    EXPECT_NEAR(Vec4_GetY(v), y, 1e-4f) << what;
    EXPECT_NEAR(Vec4_GetZ(v), z, 1e-4f) << what;
}

// A victim at the origin facing -z, an attacker at (-3, 0, 0), a player and a camera elsewhere.
class HitDirection : public ::testing::Test {
protected:
    void SetUp() override {
        HitReaction_SetCameraRelative(false);
        attacker.position = Vec4_Set(-3, 0, 0, 1);
        player.position = Vec4_Set(0, 0, 4, 1);
        player.controllerKind = kControllerKindPlayer;
        world.player = &player;
        world.cameraPosition = Vec4_Set(0, 5, -2, 1);
        world.gameTime = 12.5f;
        ctx.attacker = &attacker;
        // The address stays valid when a test assigns a fresh HitReactionCreature to the victim,
        // so the context needs no update after such a reset.
        ctx.victim = &victim;
        ctx.definition = &def;
        // Selects record 0 whatever the victim's kind, which is why most tests fill in only
        // direction[0] and knockback[0].
        ctx.useGeneric = true;
        ctx.hitPosition = Vec4_Set(2, 1, 0, 1);
        ctx.storedDirection = Vec4_Set(0, -1, 1, 0);
    }
    void TearDown() override { HitReaction_SetCameraRelative(false); }

    HitReactionCreature attacker, victim, player;
    HitReactionDefinition def;
    HitReactionContext ctx;
    HitReactionWorld world;
};

TEST_F(HitDirection, SourceModesGiveTheFlattenedDirection) {
    struct Case {
        const char* what;
        uint8_t mode;
        bool withAttacker;
        Vec4 victimAt;
        float x, z;
    };
    // Expected values are unit vectors on the ground. Mode 0 takes (0,0,0) - (-3,0,0) = (3,0,0),
    // giving (1,0,0); mode 4 takes (0,0,0) - (0,5,-2) = (0,-5,2), which loses its height and gives
    // (0,0,1). Where no direction can be formed, the answer is the victim's backward, +z, since it
    // faces -z.
    const Case cases[] = {
        {"0: away from the attacker", 0, true, Vec4_Set(0, 0, 0, 1), 1, 0},
        {"0 without attacker: away from the hit", 0, false, Vec4_Set(0, 0, 0, 1), -1, 0},
        {"0 on the attacker's spot: backward", 0, true, Vec4_Set(-3, 0, 0, 1), 0, 1},
        {"1: away from the player", 1, true, Vec4_Set(0, 0, 0, 1), 0, -1},
        {"2: the stored hit negated, flat", 2, true, Vec4_Set(0, 0, 0, 1), 0, -1},
        {"3: away from the hit position", 3, true, Vec4_Set(0, 0, 0, 1), -1, 0},
        {"4: away from the camera", 4, true, Vec4_Set(0, 0, 0, 1), 0, 1},
        {"5 without attacker: backward", 5, false, Vec4_Set(0, 0, 0, 1), 0, 1},
    };
    for (const Case& c : cases) {
        def.direction[0].sourceMode = c.mode;
        victim.position = c.victimAt;
        ctx.attacker = c.withAttacker ? &attacker : nullptr;
        ExpectNear(HitReaction_ComputeDirection(ctx, world), c.x, 0, c.z, c.what);
    }
}

TEST_F(HitDirection, RecordsFollowVictimKindAndAMoveOverride) {
    // The assertions below compare record addresses, so what matters is which entry is chosen and
    // not what its mode would compute.
    def.direction[0].sourceMode = 1, def.direction[1].sourceMode = 3, def.direction[2].sourceMode = 4;
    ctx.useGeneric = false;
    for (int32_t kind : {1, 2, 6}) {
        victim.creatureKind = kind;
        EXPECT_EQ(&HitReaction_DirectionRecord(ctx), &def.direction[1]) << kind;
        EXPECT_EQ(&HitReaction_KnockbackRecord(ctx), &def.knockback[1]) << kind;
    }
    victim.creatureKind = 3;
    EXPECT_EQ(&HitReaction_DirectionRecord(ctx), &def.direction[2]);
    // A move's own record replaces the direction record only; the knock-back record still follows
    // the creature kind.
    HitDirectionRecord move;
    victim.moveDirection = &move;
    EXPECT_EQ(&HitReaction_DirectionRecord(ctx), &move);
    EXPECT_EQ(&HitReaction_KnockbackRecord(ctx), &def.knockback[2]);
}

TEST_F(HitDirection, SweptDirectionBlendsTowardTheVictimsSideBySpeed) {
    victim.position = Vec4_Set(0, 0, 1, 1); // on the attacker's +z side
    attacker.position = Vec4_Zero();
    struct Case {
        float speed, blend;
    };
    // The blend rises linearly from 0.2 at rest to 0.65 at speed 17.5 and stays there. Half way,
    // 8.75 gives 0.2 + 0.45 * 0.5 = 0.425.
    for (Case c : {Case{1e-4f, 0.2f}, Case{17.5f, 0.65f}, Case{40.0f, 0.65f}, Case{8.75f, 0.425f}}) {
        for (float sideZ : {1.0f, -1.0f}) {
            victim.position = Vec4_Set(0, 0, sideZ, 1);
            attacker.velocity = Vec4_Set(c.speed, 3, 0, 0); // the vertical part plays no role
            // The blend is a share of a quarter turn, so 0.425 swings the direction 38.25 degrees
            // from the velocity on +x toward the side the victim stands on.
            const float a = c.blend * kPi * 0.5f;
            ExpectNear(HitReaction_SweptDirection(attacker, victim), std::cos(a), 0, sideZ * std::sin(a),
                       "swept");
        }
    }
}

TEST_F(HitDirection, CameraSpreadDrawsFromRanmarAndKeepsLengthAndHeight) {
    RanmarState seeded, expected;
    Ranmar_Init(&seeded, 1802, 9373);
    // Copied after seeding, so both generators yield the same sequence as long as each makes the
    // same number of draws.
    expected = seeded;
    world.random = &seeded;
    world.cameraAxisZ = Vec4_Set(0, 0, -1, 0); // looking along +z
    HitDirectionRecord r;
    r.spreadBase = 0.5f, r.spreadRange = 0.5f;
    const Vec4 in = Vec4_Set(2, 0.3f, 0, 0);

    // With the switch off no number may be drawn either: the loop below expects the very first
    // value of the sequence.
    ExpectNear(HitReaction_CameraSpread(ctx, r, in, world), 2, 0.3f, 0, "switch off");
    HitReaction_SetCameraRelative(true);
    for (int i = 0; i < 3; ++i) {
        // A draw of -0.4 gives -0.4 * 0.5 + 0.5 = 0.3, a turn of 27 degrees from +x toward the
        // camera's forward +z. The length of 2 on the ground and the height of 0.3 stay.
        const float amount = std::clamp(Ranmar_RandomFloatRange(&expected, -1, 1) * 0.5f + 0.5f, 0.0f, 1.0f);
        const float a = amount * kPi * 0.5f;
        ExpectNear(HitReaction_CameraSpread(ctx, r, in, world), 2 * std::cos(a), 0.3f, 2 * std::sin(a),
                   "spread");
    }
    victim.tuningSpreadByte = 1; // the tuning byte cancels it; a set override byte wins over it
    (void)Ranmar_RandomFloatRange(&expected, -1, 1);
    // The cancelled spread still uses up one draw. The expected generator was advanced by one to
    // match, or the override case below would compare different numbers.
    ExpectNear(HitReaction_CameraSpread(ctx, r, in, world), 2, 0.3f, 0, "tuning");
    // An override of 0 counts as set and brings the spread back despite the tuning byte.
    victim.spreadOverride = 0;
    const float amount = std::clamp(Ranmar_RandomFloatRange(&expected, -1, 1) * 0.5f + 0.5f, 0.0f, 1.0f);
    ExpectNear(HitReaction_CameraSpread(ctx, r, in, world), 2 * std::cos(amount * kPi * 0.5f), 0.3f,
               2 * std::sin(amount * kPi * 0.5f), "override 0");
}

// Stands in for the bend callback and packs its arguments into the result, so a test can read what
// was passed.
Vec4 RecordingBend(const HitReactionCreature&, Vec4 direction, uint64_t target, float angle, float a,
                   float b) {
    return Vec4_Set(Vec4_GetX(direction) + static_cast<float>(target), angle, a, b);
}

TEST_F(HitDirection, BendRunsOnlyForANonZeroAngle) {
    world.bend = RecordingBend;
    victim.target = 7;
    def.direction[0].bendLimitA = 2, def.direction[0].bendLimitB = 3;
    // Had the callback run, x would be 1 + 7 = 8, as it is in the second call.
    ExpectNear(HitReaction_AdjustDirection(ctx, Vec4_Set(1, 0, 0, 0), world), 1, 0, 0, "no angle");
    def.direction[0].bendAngle = 30;
    ExpectNear(HitReaction_AdjustDirection(ctx, Vec4_Set(1, 0, 0, 0), world), 8, 30, 2, "bent");
}

TEST(HitSectors, SpansWrapThroughThreeSixty) {
    // Each angle starts a span that reaches to the next larger start, and the table need not be
    // sorted. The span from 300 runs through 360 to 60, so 350 and 10 both give 1.
    const float angles[] = {300, 60, 180};
    const float values[] = {1, 2, 3};
    const HitSectorTable table{angles, values, 3};
    struct Case {
        float angle, value;
    };
    for (Case c : {Case{10, 1}, Case{350, 1}, Case{300, 1}, Case{100, 2}, Case{200, 3}}) {
        EXPECT_EQ(HitReaction_SectorValue(table, c.angle), c.value) << c.angle;
    }
    // A single entry does not cover the whole circle: 90 gives 0 here. The last case of the
    // knock-back test shows that an angle equal to the entry does get its value.
    const float one[] = {45};
    EXPECT_EQ(HitReaction_SectorValue(HitSectorTable{one, values, 1}, 90), 0.0f);
    EXPECT_EQ(HitReaction_SectorValue(HitSectorTable{}, 90), 0.0f);
}

TEST_F(HitDirection, KnockbackAddsTheSectorBonusOnlyForThePlayerWithSpreadOn) {
    // With the victim's scales this gives 2 * 1 along the direction, 1 * 2 up and 0.5 * 4
    // sideways, hence (2, 2, 2); the fourth value is the duration.
    def.knockback[0] = {kHalfTwo, kHalfOne, kHalfHalf, kHalfHalf};
    def.direction[0].spreadBase = 0.5f;
    // Cancels the random turn, so the direction stays on +x once the switch is on and only the
    // bonus changes the result.
    victim.tuningSpreadByte = 1;
    victim.pushScale = 1, victim.upScale = 2, victim.sideScale = 4;
    const float angles[] = {0, 180};
    const float values[] = {10, 20};
    player.defaultSectors = {angles, values, 2};
    world.cameraAxisZ = Vec4_Set(0, 0, -1, 0); // forward +z
    const Vec4 along = Vec4_Set(1, 0, 0, 0);
    float duration = 0;
    ExpectNear(HitReaction_ComputeKnockback(ctx, along, world, &duration), 2, 2, 2, "no bonus");
    EXPECT_EQ(duration, 0.5f);

    HitReaction_SetCameraRelative(true);
    ctx.attacker = &player;
    struct Case {
        float victimX, bonus;
    };
    // Seen from the player at z = 4 looking along +z, a victim at x = 1 lies in the span from 0 to
    // 180 and one at x = -1 in the span from 180. The bonus adds to the push alone, giving 12 and
    // 22.
    for (Case c : {Case{1, 10}, Case{-1, 20}}) { // 90 degrees, then 270
        victim.position = Vec4_Set(c.victimX, 0, 4, 1);
        ExpectNear(HitReaction_ComputeKnockback(ctx, along, world, &duration), 2 + c.bonus, 2, 2, "bonus");
    }
    const float own[] = {0};
    const float ownValue[] = {5};
    def.sectors = {own, ownValue, 1};
    victim.position = Vec4_Set(0, 0, 8, 1); // straight ahead: 0 degrees, the definition's own table
    // The definition's table wins over the player's default: 2 + 5 = 7, where the default would
    // give 12.
    ExpectNear(HitReaction_ComputeKnockback(ctx, along, world, &duration), 7, 2, 2, "own table");
}

TEST_F(HitDirection, ApplyRecordsTheHitAndPushesOnlyWhenAllowed) {
    struct Case {
        const char* what;
        float duration;
        uint32_t flags;
        bool soldier, blocked, pushed;
        float pushY;
    };
    // The no-lift flag removes only the vertical part, while the other refusals stop the push from
    // starting at all.
    const Case cases[] = {
        {"push", 0.5f, 0, true, false, true, 1},
        {"duration 0", 0.0f, 0, true, false, false, 0},
        {"negative duration", -1.0f, 0, true, false, false, 0},
        {"state flag 2", 0.5f, kCreatureStateNoPush, true, false, false, 0},
        {"state flag 1024", 0.5f, kCreatureStateNoLift, true, false, true, 0},
        {"not a soldier", 0.5f, 0, false, false, false, 0},
        {"move flag 2", 0.5f, 0, true, true, false, 0},
    };
    const Vec4 direction = Vec4_Set(0, 0, 1, 0);
    for (const Case& c : cases) {
        victim = HitReactionCreature{};
        victim.stateFlags = c.flags, victim.isSoldier = c.soldier, victim.movePushBlocked = c.blocked;
        HitReaction_ApplyKnockback(ctx, direction, Vec4_Set(2, 1, 3, 0), c.duration, world);
        // The hit's direction is recorded in every case, pushed or not, and a negative duration is
        // stored as 0.
        ExpectNear(victim.hitDirection, 0, 0, 1, c.what);
        EXPECT_EQ(victim.hitDuration, std::max(c.duration, 0.0f)) << c.what;
        EXPECT_EQ(victim.push.started, c.pushed) << c.what;
        if (!c.pushed) continue;
        ExpectNear(victim.push.velocity, 2, c.pushY, 3, c.what);
        EXPECT_EQ(victim.push.remaining, c.duration) << c.what;
        EXPECT_EQ(victim.push.startTime, 12.5f) << c.what;
    }
    victim = HitReactionCreature{};
    // A zero velocity starts no push, although the duration and the victim's state would allow
    // one.
    HitReaction_ApplyKnockback(ctx, direction, Vec4_Zero(), 0.5f, world);
    EXPECT_FALSE(victim.push.started);
}

TEST_F(HitDirection, FacingTurnsTowardTheSourceOrAlongAHitFromBehind) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool turnToHit, useAngles;
        float start, end;
        Vec4 direction;
        bool turned;
        float yaw;
    };
    // Yaw 0 faces -z and -pi/2 faces +x. A hit direction of (-1,0,0) travels toward -x, so its
    // source lies at +x. In the 60-120 case the source at -z must end up on the victim's right,
    // which means facing -x, or pi/2.
    const Case cases[] = {
        {"hit from +x: face +x", 0, true, false, 0, 0, Vec4_Set(-1, 0, 0, 0), true, -kPi / 2},
        {"from behind: face the source", 0, true, false, 0, 0, Vec4_Set(0, 0, -1, 0), true, -kPi},
        {"from behind, flag 2: along", kHitDefinitionMayFaceAlong, true, false, 0, 0, Vec4_Set(0, 0, -1, 0),
         true, 0},
        {"from the front, flag 2: source", kHitDefinitionMayFaceAlong, true, false, 0, 0,
         Vec4_Set(0, 0, 1, 0), true, 0},
        {"no turn-to-hit", 0, false, false, 0, 0, Vec4_Set(-1, 0, 0, 0), false, 0},
        {"flag 1", kHitDefinitionNoTurn, true, false, 0, 0, Vec4_Set(-1, 0, 0, 0), false, 0},
        {"arc 350-10 is the front", 0, false, true, 350, 10, Vec4_Set(-1, 0, 0, 0), true, -kPi / 2},
        {"arc 60-120: source on the right", 0, false, true, 60, 120, Vec4_Set(0, 0, 1, 0), true, kPi / 2},
    };
    for (const Case& c : cases) {
        victim = HitReactionCreature{};
        def.flags = c.flags;
        ctx.turnToHit = c.turnToHit, ctx.useAngles = c.useAngles, ctx.startAngle = c.start,
        ctx.endAngle = c.end;
        HitReaction_FaceHit(ctx, c.direction, world);
        EXPECT_EQ(victim.turn.requestBits == kTurnRequestBit, c.turned) << c.what;
        if (!c.turned) continue;
        EXPECT_NEAR(victim.turn.yaw, c.yaw, 1e-4f) << c.what;
        EXPECT_GE(victim.turn.yaw, -kPi) << c.what;
        // The range is half open, so a half turn has to come out as -pi and never as +pi.
        EXPECT_LT(victim.turn.yaw, kPi) << c.what;
        EXPECT_EQ(victim.turn.mode, kTurnModeHit) << c.what;
        EXPECT_EQ(victim.turn.time, 12.5f) << c.what;
    }
}

TEST_F(HitDirection, RunPushesAwayFromTheAttackerAndTurnsTowardIt) {
    def.knockback[0] = {kHalfTwo, kHalfOne, 0, kHalfHalf};
    victim.stateFlags = kCreatureStateNoLift;
    ctx.turnToHit = true;
    // The whole chain: away from the attacker at x = -3 is +x with a push of 2, and the no-lift
    // flag drops the upward part.
    HitReaction_Run(ctx, world);
    ExpectNear(victim.push.velocity, 2, 0, 0, "push");
    EXPECT_NEAR(victim.turn.yaw, kPi / 2, 1e-4f); // facing -x, toward the attacker

    // Also clears the no-lift flag and the earlier push and turn, so the second run starts from a
    // fresh victim.
    victim = HitReactionCreature{};
    ctx.hasGivenDirection = true;
    ctx.givenDirection = Vec4_Set(0, 4, 0, 0); // no ground part: the victim's backward direction
    HitReaction_Run(ctx, world);
    ExpectNear(victim.hitDirection, 0, 0, 1, "given");
}

} // namespace
