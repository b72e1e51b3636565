// The soldier snapshot and the AI query jobs at several worker counts, the creature motion pool
// and the motion step's time step.
#include "core/memory/frame_allocator.h"
#include "core/threads/tests/job_test_support.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Soldiers, some possessed by an AI, are put through one round of query jobs: the kick builds the
// snapshot and starts the jobs, the jobs read it, and the wait must return before any counter is
// compared. The counters are atomic because the job hooks add to them from worker threads. The
// remaining tests drive the motion pool's slots and the motion step directly, on global state that
// they put back.
std::atomic<int32_t> g_firstRuns{0};
std::atomic<int32_t> g_secondRuns{0};
std::atomic<int32_t> g_soldiersSeen{0};
// Lets hooks without captures single out one soldier. It is set before the kick and left alone
// while jobs run.
goSoldier* g_withBoth = nullptr;

// GetParam is the worker count and is valid only in TEST_P bodies; the TEST_F cases that need a
// scheduler ask for one worker themselves.
class CreatureQueriesTest : public gotest::CreatureWorld, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // A region that already exists is reused and left in place. Otherwise a 4 MiB one (4u <<
        // 20 = 4194304 bytes) is made here, and ownsFrame_ tells TearDown to release it.
        ownsFrame_ = FrameRegion_Current() == nullptr;
        if (ownsFrame_) ASSERT_TRUE(FrameRegion_Init(4u << 20));
        g_firstRuns = 0;
        g_secondRuns = 0;
        g_soldiersSeen = 0;
    }
    void TearDown() override {
        CreatureQueries_InstallHooks(nullptr);
        if (ownsFrame_) FrameRegion_Release();
        CreatureWorld::TearDown();
    }
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
    bool ownsFrame_ = false;
};

// Adds nothing to the job group; it only counts the calls that arrive with a snapshot.
struct CountingProvider : CreatureQueryProvider {
    int added = 0;
    void AddJobs(tb::Scheduler::JobGroup*, const SoldierSnapshot* snapshot) override {
        added += snapshot != nullptr ? 1 : 0;
    }
};
CountingProvider g_provider;

TEST_P(CreatureQueriesTest, TheSnapshotListsEverySoldierAndTheJobsReadIt) {
    jobtest::ScopedScheduler scheduler(GetParam());
    ASSERT_TRUE(scheduler.started());
    goSoldier* plain = Soldier("Plain");
    goSoldier* first = Soldier("First");
    goSoldier* both = Soldier("Both");
    goAI aiFirst, aiBoth;
    aiFirst.Possess(first);
    aiBoth.Possess(both);
    plain->meterRecords[0].value = 42.0f;
    both->localTransform.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    g_withBoth = both;
    // The test body runs once per worker count and SetUp does not touch this global, so the count
    // has to restart here.
    g_provider = CountingProvider{};
    CreatureQueryHooks hooks{};
    // True even for the soldier without a controller, so its lack of jobs comes from the missing
    // AI and not from this hook.
    hooks.hasFirstBlock = [](goSoldier*) { return true; };
    hooks.hasSecondBlock = [](goSoldier* s) { return s == g_withBoth; };
    hooks.takeProviders = [](goSoldier* s) -> CreatureQueryProvider* {
        return s == g_withBoth ? &g_provider : nullptr;
    };
    hooks.firstJob = [](goSoldier*, const SoldierSnapshot* snapshot) {
        g_soldiersSeen += snapshot->soldierCount;
        ++g_firstRuns;
    };
    hooks.secondJob = [](goSoldier*, const SoldierSnapshot*) { ++g_secondRuns; };
    CreatureQueries_InstallHooks(&hooks);
    // No job for the controller without AI; two for the one with both blocks.
    EXPECT_EQ(CreatureQueries_Kick(), 4u);
    // The counts below are final only after the wait. They add up to the four kicked: two first
    // jobs, one second job and one provider call.
    CreatureQueries_Wait();
    EXPECT_EQ(g_firstRuns.load(), 2);
    EXPECT_EQ(g_secondRuns.load(), 1);
    // Two first jobs each add the snapshot's three soldiers: 2 × 3 = 6.
    EXPECT_EQ(g_soldiersSeen.load(), 6);
    EXPECT_EQ(g_provider.added, 1);
    const SoldierSnapshot* snapshot = CreatureQueries_Snapshot();
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(snapshot->soldierCount, 3);
    ASSERT_EQ(snapshot->aiCount, 2);
    // One allocation: header, AI records, soldier records.
    EXPECT_EQ(reinterpret_cast<const void*>(snapshot->aiRecords),
              reinterpret_cast<const void*>(snapshot + 1));
    // The 2 is aiCount: soldier records start right behind the last AI record, with no gap.
    EXPECT_EQ(reinterpret_cast<const void*>(snapshot->soldierRecords),
              reinterpret_cast<const void*>(snapshot->aiRecords + 2));
    // Records follow creation order: 0 is Plain, 1 is First, 2 is Both. AI records are packed
    // separately, so AI record 0 belongs to soldier record 1 and AI record 1 to soldier record 2,
    // with links in both directions.
    const SoldierSnapshotRecord* r = snapshot->soldierRecords;
    EXPECT_EQ(r[0].aiRecord, nullptr);
    EXPECT_EQ(r[0].health, 42.0f);
    EXPECT_EQ(r[0].team, kCreatureTeamUnset);
    EXPECT_EQ(r[1].aiRecord, &snapshot->aiRecords[0]);
    EXPECT_EQ(snapshot->aiRecords[1].soldier, &r[2]);
    EXPECT_EQ(Vec4_GetY(r[2].worldPose.r[3]), 2.0f);
    // The AIs are locals, so the links are cut on both sides before the soldiers are destroyed.
    // Destruction is in place because the storage belongs to blocks_.
    aiFirst.creature = nullptr;
    aiBoth.creature = nullptr;
    first->SetController(nullptr);
    both->SetController(nullptr);
    for (goSoldier* s : {plain, first, both}) goBody_Destroy(s, kGoDestroyInPlace);
}

INSTANTIATE_TEST_SUITE_P(Workers, CreatureQueriesTest, testing::ValuesIn(jobtest::kWorkerCounts));

TEST_F(CreatureQueriesTest, AnAIWithoutQueryWorkAddsNoJob) {
    jobtest::ScopedScheduler scheduler(1);
    goSoldier* s = Soldier("Idle");
    goAI ai;
    ai.Possess(s);
    // No hooks are installed here, so possession alone yields no job, and the wait has to cope
    // with an empty kick.
    EXPECT_EQ(CreatureQueries_Kick(), 0u);
    CreatureQueries_Wait();
    ai.creature = nullptr;
    s->SetController(nullptr);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureQueriesTest, ThePoolGivesFortyRecordsAndKnowsItsOwn) {
    CreatureMotionPool* pool = CreatureMotionPool_Get();
    std::vector<CreatureMotionRecord*> taken;
    while (CreatureMotionRecord* r = CreatureMotionPool_TakeSlot(pool)) taken.push_back(r);
    EXPECT_EQ(taken.size(), size_t(kCreatureMotionRecords)) << "the 41st gets none";
    CreatureMotionRecord stranger;
    // A release returns the slot's index. The record count, one past the last index, says that the
    // record is not from this pool.
    EXPECT_EQ(CreatureMotionPool_ReleaseSlot(pool, &stranger), kCreatureMotionRecords);
    EXPECT_EQ(CreatureMotionPool_InUse(), kCreatureMotionRecords) << "nothing changed";
    // A slot whose creature belongs to a package forgets it when the package goes.
    goSoldier* s = Soldier("Owner");
    s->objectDataContext = wad;
    taken[3]->owner = s;
    taken[3]->owned = 1;
    CreatureMotionPool_ForgetContext(pool, wad);
    // Forgetting clears the owner but does not give the slot back; it is still released by hand
    // below.
    EXPECT_EQ(taken[3]->owner, nullptr);
    EXPECT_EQ(taken[3]->owned, 0);
    // What the job left is the last owner's and goes with the slot.
    taken[3]->jobFlags = 5;
    taken[3]->stateBits = kMotionRecordUpright | kMotionRecordJobA | kMotionRecordJobB;
    taken[3]->value64 = 99;
    taken[3]->jobReference = Vec4_Set(1, 0, 0, 0);
    EXPECT_EQ(CreatureMotionPool_ReleaseSlot(pool, taken[3]), 3);
    EXPECT_EQ(taken[3]->jobFlags, 0u);
    // The upright bit is part of a released slot's resting state, so only the two job bits
    // disappear.
    EXPECT_EQ(taken[3]->stateBits, kMotionRecordUpright);
    EXPECT_EQ(taken[3]->value64, 0u);
    EXPECT_EQ(Vec4_GetX(taken[3]->jobReference), 0.0f);
    for (CreatureMotionRecord* r : taken)
        if (r != taken[3]) CreatureMotionPool_ReleaseSlot(pool, r);
    EXPECT_EQ(CreatureMotionPool_InUse(), 0);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureQueriesTest, AStillFrameStepsWithThePreviousLengthWithoutAdvancing) {
    jobtest::ScopedScheduler scheduler(1);
    CreatureMotionPool* pool = CreatureMotionPool_Get();
    // The step table is global, so the old value is kept and restored for the tests that follow.
    const float saved = TimeGroupSteps[0];
    TimeGroupSteps[0] = 1.0f / 30.0f;
    CreatureMotion_Step(pool);
    EXPECT_EQ(pool->lastStep, 1.0f / 30.0f);
    EXPECT_TRUE(pool->lastAdvancing);
    TimeGroupSteps[0] = 0.0f;
    CreatureMotion_Step(pool);
    // The zero step does not overwrite the stored 1/30; only lastAdvancing tells the two calls
    // apart.
    EXPECT_EQ(pool->lastStep, 1.0f / 30.0f);
    EXPECT_FALSE(pool->lastAdvancing);
    TimeGroupSteps[0] = saved;
    // The tuning defaults, in memory order.
    pool->tuning.factor = 0.0f;
    // The factor was just set to 0, so reading 0.85 afterwards proves that the reset wrote it.
    CreatureMotion_ResetTuning();
    const CreatureMotionTuning& t = pool->tuning;
    EXPECT_EQ(t.switches[2] + t.switches[3], 2);
    EXPECT_EQ(t.word, -1);
    EXPECT_EQ(t.factor, 0.85f);
    EXPECT_EQ(Vec4_GetW(t.a), 30.0f);
    EXPECT_EQ(t.angleA + t.angleB, 90.0f);
    EXPECT_EQ(t.blend, 0.7f);
    EXPECT_EQ(Vec4_GetY(t.offset), -0.765f);
    EXPECT_EQ(t.lateSwitches[3], 0);
    struct Entry {
        const void* key;
        int value;
    } entries[3] = {{&entries[0], 1}, {&entries[1], 2}, {nullptr, 3}};
    // Keys are compared as addresses, and each entry's own address makes a unique one. The pool's
    // address matches no key, so the next search gives null.
    EXPECT_EQ(KeyedArray_Find(entries, 3, &entries[1])->value, 2);
    EXPECT_EQ(KeyedArray_Find(entries, 3, pool), nullptr);
}

} // namespace
