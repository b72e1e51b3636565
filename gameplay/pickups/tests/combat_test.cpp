// Attack collision windows and the concussion shape tweeners.
#include "gameplay/pickups/combat_collision.h"
#include "gameplay/pickups/combat_tweeners.h"

#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Zero-initialised, so Flags and HitFlags start at 0 and a test sets just the ones it is about. On
// and Off are in the same unit as the previous and current progress handed to the collision
// functions.
dc::tCollision Window(float on, float off, int8_t partitions, uint32_t partFlags = 0) {
    dc::tCollision c{};
    c.On.Set(on);
    c.Off.Set(off);
    c.Partitions = partitions;
    c.PartFlags = partFlags;
    return c;
}

TEST(CollisionWindow, PartitionsOfTheLiveWindow) {
    struct Case {
        float on, off;
        int8_t partitions;
        uint32_t partFlags, mask;
        // The progress before and after the frame. A window counts as live when this span touches
        // it, so a long step cannot jump over a short window.
        float previous, current;
        // Partitions count from 1, which leaves 0 free to mean that the window is not live.
        int32_t expected;
    };
    // The partition comes from how far current has moved through the window: (0.45 - 0.2) / 0.4 *
    // 4 = 2.5, which falls in partition 3. At On the quotient is 0 and gives partition 1; at Off
    // it is 4 and would give 5 without the cap. With part flags set, the mask must hold all of
    // them: 4 | 16 against 4 alone fails. kPartRider gives 0 even against a full mask, and a NaN
    // progress gives 0 too.
    const Case cases[] = {
        {0.2f, 0.6f, 4, 0, 0, 0.4f, 0.45f, 3},
        {0.2f, 0.6f, 4, 0, 0, 0.5f, 0.6f, 4},   // exactly at Off: capped at Partitions
        {0.2f, 0.6f, 4, 0, 0, 0.55f, 0.9f, 4},  // stepped past Off within the frame
        {0.2f, 0.6f, 4, 0, 0, 0.0f, 0.2f, 1},   // exactly at On
        {0.2f, 0.6f, 4, 0, 0, 0.0f, 0.1f, 0},   // not reached
        {0.2f, 0.6f, 4, 0, 0, 0.65f, 0.7f, 0},  // over
        {0.2f, 0.6f, 0, 0, 0, 0.4f, 0.45f, 0},  // no partitions: never live
        {0.2f, 0.6f, -3, 0, 0, 0.4f, 0.45f, 0}, // a negative count too
        {0.2f, 0.6f, 4, kPartRider, ~0u, 0.4f, 0.45f, 0},
        {0.2f, 0.6f, 4, 4 | 16, 4, 0.4f, 0.45f, 0}, // weapon not among the active parts
        {0.2f, 0.6f, 4, 4 | 16, 4 | 16 | 8, 0.4f, 0.45f, 3},
        {0.5f, 0.5f, 4, 0, 0, 0.4f, 0.5f, 1}, // no width: partition 1, no division
        {0.5f, 0.5f, 4, 0, 0, 0.5f, 0.7f, 1},
        {0.5f, 0.5f, 4, 0, 0, 0.51f, 0.7f, 0},
        {0.0f, 0.0001f, 127, 0, 0, 0.0f, 1.0f, 127}, // a narrow window: capped, no overflow
        {0.2f, 0.6f, 4, 0, 0, NAN, 0.45f, 0},
    };
    for (const Case& c : cases) {
        const dc::tCollision collision = Window(c.on, c.off, c.partitions, c.partFlags);
        EXPECT_EQ(Collision_ActivePartition(&collision, c.previous, c.current, c.mask), c.expected)
            << c.on << ".." << c.off << " /" << int(c.partitions) << " at " << c.previous << "→" << c.current;
    }
}

// A radius record with its own keys and durations.
struct RadiusRecord {
    // The record is handed bare pointers into these vectors, so they live beside it and must not
    // be resized once the constructor has run.
    std::vector<float> keys, durations;
    dc::tConcussion record{};

    // Taken by value and then moved, so the const table rows keep their own lists.
    RadiusRecord(std::vector<float> k, std::vector<float> d) : keys(std::move(k)), durations(std::move(d)) {
        // An empty list is passed explicitly as null with count 0, because data() of an empty
        // vector may or may not be null.
        record.RadiusList.Set(keys.empty() ? nullptr : keys.data(), static_cast<uint32_t>(keys.size()));
        record.DurationList.Set(durations.empty() ? nullptr : durations.data(),
                                static_cast<uint32_t>(durations.size()));
    }
};

TEST(ShapeTweeners, TheRadiusWalksItsSegments) {
    struct Case {
        std::vector<float> keys, durations;
        float time;
        float radius;
        int32_t segment;
        float fraction;
    };
    // Durations are used up in order: at 2.0 the first takes 1 s and leaves 1 s of the second's 2
    // s, so the fraction is 0.5 and the radius 3 + 0.5 * (7 - 3) = 5. The reported segment stops
    // at the key count less 2, which is why one key gives -1 and no keys give -2. With surplus
    // durations the fraction keeps running although the value rests on the last key.
    const Case cases[] = {
        {{1, 3, 7}, {1, 2}, 0.5f, 2.0f, 0, 0.5f},
        {{1, 3, 7}, {1, 2}, 1.0f, 3.0f, 1, 0.0f}, // a boundary belongs to the later segment
        {{1, 3, 7}, {1, 2}, 2.0f, 5.0f, 1, 0.5f},
        {{1, 3, 7}, {1, 2}, 3.0f, 7.0f, 1, 1.0f},   // at the end: the last key
        {{1, 3, 7}, {1, 2}, -1.0f, 7.0f, 1, 1.0f},  // before the start too
        {{1, 3, 7}, {}, 0.5f, 7.0f, 1, 1.0f},       // no durations: the last key
        {{4}, {1, 1}, 0.5f, 4.0f, -1, 0.5f},        // one key holds at every time
        {{1, 3}, {1, 1, 1}, 1.5f, 3.0f, 0, 0.5f},   // more durations: the last key holds still
        {{1, 3, 7, 15}, {1}, 1.5f, 15.0f, 2, 1.0f}, // fewer: a jump to the last key
        {{1, 3, 7}, {0, 1}, 0.0f, 3.0f, 1, 0.0f},   // a zero duration is never chosen
        {{1, 3, 7}, {NAN, 1}, 0.5f, 7.0f, 1, 1.0f}, // nor a NaN one
        {{}, {1}, 0.5f, 9.0f, -2, 0.5f},            // no keys: the values stay as they were
    };
    for (const Case& c : cases) {
        RadiusRecord r(c.keys, c.durations);
        combat::CRadius radius;
        // No key list contains 9, so finding it afterwards proves that a record without keys wrote
        // nothing.
        radius.radius = 9.0f;
        const combat::TweenerStep step = combat::EvaluateTweener(&radius, r.record, c.time);
        EXPECT_FLOAT_EQ(radius.radius, c.radius) << c.keys.size() << " keys at " << c.time;
        EXPECT_EQ(step.segment, c.segment) << c.keys.size() << " keys at " << c.time;
        EXPECT_FLOAT_EQ(step.fraction, c.fraction) << c.keys.size() << " keys at " << c.time;
    }
}

TEST(ShapeTweeners, DirectionsTurnByTheAngleRuleAndNeverScale) {
    // A turn of 180 degrees or more upward first lifts the start by 360: 10 becomes 370 and runs
    // down to 350, passing 360 halfway. The downward turn from 350 to 10 gets no such lift and is
    // interpolated plainly, (350 + 10) / 2 = 180. Callers therefore have to accept results of 360
    // and above.
    EXPECT_FLOAT_EQ(combat::LerpAngleDegrees(0.5f, 10.0f, 350.0f, 1.0f), 360.0f); // via 360
    EXPECT_FLOAT_EQ(combat::LerpAngleDegrees(1.0f, 10.0f, 350.0f, 1.0f), 350.0f);
    EXPECT_FLOAT_EQ(combat::LerpAngleDegrees(0.0f, 10.0f, 350.0f, 1.0f), 370.0f); // not wrapped
    EXPECT_FLOAT_EQ(combat::LerpAngleDegrees(0.5f, 350.0f, 10.0f, 1.0f), 180.0f); // the long way

    // The values are width, height, direction and position. The directions 10 and 350 repeat the
    // pair above, now through a whole record.
    dc::tConcussionPlane::tPlane planes[] = {{1, 2, 10, 3}, {3, 4, 350, 5}};
    float durations[] = {2.0f};
    dc::tConcussionPlane record{};
    record.PlaneList.Set(planes, 2);
    record.DurationList.Set(durations, 1);
    combat::ConcussionShapeState shape;
    EXPECT_EQ(shape.plane.Width + shape.plane.Direction + shape.block.Depth + shape.radius.radius, 0.0f);
    // One second of the 2 s duration is fraction 0.5, so the width is halfway between 1 and 3.
    combat::EvaluateTweener(&shape.plane, record, 1.0f);
    EXPECT_FLOAT_EQ(shape.plane.Width, 2.0f);
    EXPECT_FLOAT_EQ(shape.plane.Direction, 360.0f);
    shape.plane.SetToKey(record, 0);
    // Replaces the key's direction with a value that would visibly become 180 if Scale touched it.
    shape.plane.Direction = 90.0f;
    shape.plane.Scale(2.0f);
    EXPECT_EQ(shape.plane.Width, 2.0f);
    EXPECT_EQ(shape.plane.Height, 4.0f);
    EXPECT_EQ(shape.plane.Direction, 90.0f);
    EXPECT_EQ(shape.plane.Position, 6.0f);

    // A block has a depth between height and direction. The directions are exactly 180 apart,
    // which probes the edge of the angle rule.
    dc::tConcussionBlock::tBlock blocks[] = {{1, 2, 3, 90, 4}, {1, 2, 3, 270, 8}};
    dc::tConcussionBlock blockRecord{};
    blockRecord.BlockList.Set(blocks, 2);
    blockRecord.DurationList.Set(durations, 1);
    EXPECT_EQ(shape.block.GetKeyCount(blockRecord), 2);
    // 0.5 s of 2 s is fraction 0.25. The start is lifted to 450, and 450 + 0.25 * (270 - 450) =
    // 405; the position is 4 + 0.25 * (8 - 4) = 5.
    combat::EvaluateTweener(&shape.block, blockRecord, 0.5f);
    EXPECT_FLOAT_EQ(shape.block.Direction, 405.0f); // a tie goes through 360
    EXPECT_FLOAT_EQ(shape.block.Position, 5.0f);
    shape.block.Scale(0.5f);
    EXPECT_FLOAT_EQ(shape.block.Depth, 1.5f);
    EXPECT_FLOAT_EQ(shape.block.Direction, 405.0f);
    shape.block.Reset();
    EXPECT_EQ(shape.block.Width + shape.block.Direction + shape.block.Position, 0.0f);
}

} // namespace

namespace {

// Runs the target rules on real soldiers while the host's answers come from static members. The
// hooks are lambdas without captures and cannot reach the fixture object, so a test steers them by
// assigning the statics.
class CollisionTargetTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        gotest::CreatureWorld::SetUp();
        PickupsHost host{};
        host.moveTarget = [](goSoldier*) { return s_aimed; };
        host.soldierInvulnerable = [](goSoldier* s) { return s == s_invulnerable; };
        host.thrownHitActive = [](goSoldier* s) { return s == s_thrown; };
        host.playerStateFlags = [](goSoldier*) { return s_playerState; };
        PickupsHost_Install(host);
        // Statics outlive a test, so whatever the previous one left must be cleared here.
        s_aimed = s_invulnerable = s_thrown = nullptr;
        s_playerState = 0;
        playerBrain = std::make_unique<goPlayer>();
        aiBrain = std::make_unique<goAI>();
    }
    // Undoes SetUp in reverse: the world goes last because the soldiers were built on game objects
    // obtained from Make.
    void TearDown() override {
        PickupsHost_Install(PickupsHost{});
        soldiers_.clear(); // before their controllers
        playerBrain.reset();
        aiBrain.reset();
        gotest::CreatureWorld::TearDown();
    }
    // Builds a soldier in storage owned by the fixture and returns a borrowed pointer, valid until
    // TearDown. A null controller leaves the soldier without one, which is how the passive target
    // is made.
    goSoldier* Soldier(const char* name, goCreatureController* controller) {
        // Each block is its own heap allocation, so growth of the vector moves the pointers and
        // leaves earlier soldiers where they are.
        blocks_.push_back(std::make_unique<Block>());
        auto* soldier = new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
        // The deleter runs the destructor and frees nothing, because the bytes belong to the
        // block.
        soldiers_.push_back(
            std::unique_ptr<goSoldier, void (*)(goSoldier*)>(soldier, [](goSoldier* s) { s->~goSoldier(); }));
        if (controller != nullptr) soldier->SetController(controller);
        return soldier;
    }

    std::unique_ptr<goPlayer> playerBrain;
    std::unique_ptr<goAI> aiBrain;
    static inline goSoldier* s_aimed = nullptr;
    static inline goSoldier* s_invulnerable = nullptr;
    static inline goSoldier* s_thrown = nullptr;
    static inline uint32_t s_playerState = 0;

private:
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    // Declared before soldiers_, since members are destroyed in reverse order and the bytes have
    // to outlast the soldiers constructed in them.
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<goSoldier, void (*)(goSoldier*)>> soldiers_;
};

TEST_F(CollisionTargetTest, TargetsAreExcludedByTheCollisionsFlags) {
    goSoldier* hero = Soldier("Hero", playerBrain.get());
    goSoldier* orc = Soldier("Orc", aiBrain.get());
    goSoldier* crate = Soldier("Crate", nullptr);
    struct Case {
        uint32_t flags;
        // Stays 0 in the table; the throw flag is tried separately after the loop.
        uint64_t hitFlags;
        TypedHandle aim;
        goSoldier* target;
        bool excluded;
    };
    // Orc has no handle and reads as 0, so it matches an aim of 0 and differs from 77. The
    // controller decides the other filters: goAI for the orc, goPlayer for the hero, and none for
    // the crate, which makes it passive.
    const Case cases[] = {
        {0, 0, 0, orc, false},
        {kFOnlyHitTarget, 0, 0, orc, false}, // both without a handle: the same
        {kFOnlyHitTarget, 0, 77, orc, true},
        {kFOnlyHitAI, 0, 0, hero, true},
        {kFOnlyHitAI, 0, 0, orc, false},
        {kFOnlyHitPlayer, 0, 0, orc, true},
        {kFOnlyHitPlayer, 0, 0, hero, false},
        {kFIgnorePassive, 0, 0, crate, true},
        {kFIgnorePassive, 0, 0, orc, false},
        {kFIgnorePassive, 0, 0, hero, false},
        {0, 0, 0, nullptr, false},
    };
    for (const Case& c : cases) {
        dc::tCollision collision{};
        collision.Flags = c.flags;
        collision.HitFlags = c.hitFlags;
        EXPECT_EQ(Collision_ExcludesTarget(&collision, c.aim, c.target), c.excluded) << c.flags;
    }

    // The steps below build on one another. The orc stays invulnerable to the end, but once
    // kFIgnoreInvulnerable is set that no longer excludes it, so the last exclusion can come from
    // the active thrown hit alone.
    dc::tCollision collision = Window(0.0f, 1.0f, 2);
    s_invulnerable = orc;
    EXPECT_TRUE(Collision_ExcludesTarget(&collision, 0, orc));
    collision.Flags = kFIgnoreInvulnerable;
    EXPECT_FALSE(Collision_ExcludesTarget(&collision, 0, orc));
    s_thrown = orc;
    EXPECT_FALSE(Collision_ExcludesTarget(&collision, 0, orc)) << "not a throw";
    collision.HitFlags = kHitThrow;
    EXPECT_TRUE(Collision_ExcludesTarget(&collision, 0, orc));
}

TEST_F(CollisionTargetTest, TheTestGivesThePartitionUnlessExcludedOrAForbiddenThrow) {
    goSoldier* hero = Soldier("Hero", playerBrain.get());
    goSoldier* orc = Soldier("Orc", aiBrain.get());
    ms::MoveSystem heroMoves(hero);
    ms::MoveSystem orcMoves(orc);
    // Two partitions over 0 to 1: a progress of 0.75 gives 1.5 and so partition 2, while 0.25
    // gives 0.5 and so partition 1.
    dc::tCollision collision = Window(0.0f, 1.0f, 2);
    int32_t partition = 0;
    EXPECT_TRUE(Collision_Test(&collision, &heroMoves, orc, 0, 0.5f, 0.75f, &partition));
    EXPECT_EQ(partition, 2);
    EXPECT_FALSE(Collision_Test(&collision, &heroMoves, orc, 0, 1.5f, 1.75f, &partition));
    collision.Flags = kFOnlyHitTarget;
    s_aimed = hero; // neither has a handle: the target counts as the aimed one
    EXPECT_TRUE(Collision_Test(&collision, &heroMoves, orc, 0, 0.0f, 0.25f, &partition));
    EXPECT_EQ(partition, 1);

    collision.Flags = 0;
    collision.HitFlags = kHitThrow;
    // The hook returns these flags for whichever soldier is asked about. That the orc's throw
    // still lands shows that the block depends on the attacker being the player.
    s_playerState = kPlayerStateNoThrowHits;
    EXPECT_FALSE(Collision_Test(&collision, &heroMoves, orc, 0, 0.0f, 0.25f, &partition));
    EXPECT_TRUE(Collision_Test(&collision, &orcMoves, hero, 0, 0.0f, 0.25f, &partition))
        << "not the player's";
    s_playerState = 0;
    EXPECT_TRUE(Collision_Test(&collision, &heroMoves, orc, 0, 0.0f, 0.25f, &partition));
}

} // namespace

namespace {

// A move with one collision, its records in one block: the package view of the reads.
struct MoveRecords {
    dc::tMove move{};
    dc::tCollision collision{};
    // Points into its own object, so a copied MoveRecords refers to the source's collision until
    // this entry is set again.
    dc::tCollision* collisions[1] = {&collision};
};
MoveRecords g_moveRecords;

} // namespace

TEST_F(CollisionTargetTest, MoveHitsStrikeATargetOncePerPartitionAndGiveTheLiveDamage) {
    g_moveRecords = MoveRecords{};
    // The assignment above copied a pointer into the temporary, which is gone by now; it has to be
    // aimed at the global's own collision before the list is used.
    g_moveRecords.collisions[0] = &g_moveRecords.collision;
    g_moveRecords.move.CollisionList.Set(g_moveRecords.collisions, 1);
    dc::tCollision& collision = g_moveRecords.collision;
    collision.On.Set(0.2f);
    collision.Off.Set(0.6f);
    collision.Partitions = 4;
    collision.Damage.Set(10.0f);
    // Starts from the installed host so the hooks from SetUp stay in place and only viewOf is
    // added.
    PickupsHost host = PickupsHost_Get();
    host.viewOf = [](const void*) {
        const auto* begin = reinterpret_cast<const uint8_t*>(&g_moveRecords);
        // The view spans the whole block, so the move, its list and the collision all lie inside
        // the range the reads are checked against.
        return WadDataView{begin, begin + sizeof g_moveRecords};
    };
    PickupsHost_Install(host);
    ms::move::tMove running;
    running.move = &g_moveRecords.move;
    // With a duration of 1, time and progress are the same number, which keeps the values below
    // comparable with On and Off.
    running.duration = 1.0f;
    running.previousProgress = 0.25f;
    running.time = 0.32f;
    MoveHits hits;
    hits.move = &running;
    hits.pool = Mem_CreatePool(Mem_GetCurrentHeap(), sizeof(MoveHitRecord), 4, 0, 8, 0, 0);
    ASSERT_NE(hits.pool, nullptr);

    int32_t partition = 0;
    // (0.32 - 0.2) / 0.4 * 4 = 1.2, so partition 2 is live. Recording it blocks this target for
    // that partition alone.
    EXPECT_EQ(MoveHits_FindNextCollision(hits, 0, 0, 1.0f, &partition), &collision);
    EXPECT_EQ(partition, 2);
    ASSERT_TRUE(MoveHits_Record(&hits, 0, &collision, partition));
    EXPECT_EQ(MoveHits_FindNextCollision(hits, 0, 0, 1.0f, &partition), nullptr)
        << "struck in this partition";
    running.previousProgress = 0.32f;
    running.time = 0.52f;
    // The 0.5 picks the middle of the frame, 0.32 + 0.5 * 0.20 = 0.42, giving 2.2 and partition 3.
    // The frame's end at 0.52 would give 3.2 and partition 4.
    EXPECT_EQ(MoveHits_FindNextCollision(hits, 0, 0, 0.5f, &partition), &collision) << "the sub-step at 0.42";
    EXPECT_EQ(partition, 3);

    float damage = 0.0f;
    EXPECT_TRUE(MoveHits_ActiveDamage(hits, 0, &damage));
    EXPECT_FLOAT_EQ(damage, 10.0f);
    running.previousProgress = 0.7f;
    running.time = 0.8f;
    EXPECT_FALSE(MoveHits_ActiveDamage(hits, 0, &damage)) << "past the window";
    running.duration = 0.0f;
    EXPECT_EQ(MoveHits_Progress(hits), 1.0f) << "no length: the end";
    // Cleared while the pool still exists, since the hit records were allocated from it.
    MoveHits_Clear(&hits);
    EXPECT_EQ(hits.count, 0);
    Mem_DestroyPool(hits.pool);
}
