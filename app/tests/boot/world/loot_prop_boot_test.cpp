// The loot awards in the plain game (the shared run "level", app/tests/sample_run.h): the
// shrine's prop award granted for a stand-in victim at "GO_Shrine" spawns a "goProp" through the
// prop pool as the game set it up, its template made from the global tuning's prop type; and the
// loot world answers the victim's character id (the hero's "HERO", the sentinel's definition),
// its loot flags and the level the player stands in. The chest award's spawn request is turned
// by the spawn queue's step into the level's one "GO_LootChest", placed where the request says.
// The prop and the chest go back to their spawn pools.
// By this turn the earlier parts' spawns hold six of the level's nine "goProp" objects.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_loot_flags.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/loot.h"
#include "gameplay/economy/resource_wallet.h"
#include "lua/api/world/prop_pool.h"
#include "lua/api/world/spawn_queue.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace loot_prop_boot {
namespace {

constexpr int kTurn = 105;

// Holds only plain values and arrays, no pointers into the level: the test body reads this struct
// back from the record, not from the live objects.
struct LootPropRun {
    bool done;
    bool shrine, victim, granted;
    int32_t propsFree, propsMade, propsCapacity;
    int32_t propsSpawned;
    float propAt[3], propExpected[3];
    float releaseDistance;
    bool fromThePool, propReturned;
    int32_t chestsFree, chestsQueued, chestsSpawned, pendingAfter, pendingBefore;
    int32_t chestsFreeSpawned, chestsFreeAfter;
    bool chestGranted, chestInTheLevel;
    float chestAt[3], chestRequested[3];
    uint64_t heroId, sentinelId, sentinelData;
    bool flagsStored;
    uint64_t flagsRead, flagsAfter;
    char level[48];
};
// Counters such as chestsQueued and chestsSpawned are only ever incremented, so they rely on the
// reset lambda of the joined part having zeroed this.
LootPropRun g_run{};

constexpr uint64_t kPropKey = StringHash64NoCase("goProp");
constexpr uint64_t kChestKey = StringHash64NoCase("GO_LootChest");

// The chest award queues its spawn; the queue's step (run here as the frame would) makes it.
void GrantTheChest(apptest::PropSoldier* victim, wadContext* level) {
    const goSpawnPool* chests = goSpawnPool_FindByName("GO_LootChest", level);
    // -1 marks a pool that was not found, which keeps it apart from a pool with 0 free.
    g_run.chestsFree = chests != nullptr ? int32_t(chests->free) : -1;
    SpawnQueue* queue = SpawnQueue_Get();
    // Read before the grant: the queue may already hold requests of others, and only entries from
    // this index on can be the award's.
    const int32_t pendingBefore = queue->pendingCount;
    g_run.pendingBefore = pendingBefore;
    const ResourceChangeContext why{kChangeAcquired, "LootPropBoot", "GrantAwardAction", nullptr};
    g_run.chestGranted = LootAwards_GrantByName(StringHash64NoCase("A_Chest"), StringHash64NoCase("HERO"),
                                                victim->soldier, why);
    // The requested position has to be copied before Update below, which takes the request off the
    // pending list.
    for (int32_t k = pendingBefore; k < queue->pendingCount; ++k) {
        if (queue->pending[k].objectHash != kChestKey) continue;
        // Each queued chest is counted, but only the first gets its position copied: the
        // post-increment yields 0 for the first, which goes on, and 1 for a second, which is
        // skipped.
        if (g_run.chestsQueued++ > 0) continue;
        const Vec4 at = queue->pending[k].offsetPosition;
        g_run.chestRequested[0] = Vec4_GetX(at);
        g_run.chestRequested[1] = Vec4_GetY(at);
        g_run.chestRequested[2] = Vec4_GetZ(at);
    }
    // Running the step by hand lets the whole life of the chest fit into this one call. With 0
    // requests waiting before, the grant makes it 1 and this step brings it back to 0.
    queue->Update();
    g_run.pendingAfter = queue->pendingCount;
    // Has to be read between the spawn and DestroySlot, the only span in which the chest is out:
    // the free count is expected to go 1, 0, 1 over chestsFree, this field and chestsFreeAfter.
    g_run.chestsFreeSpawned = chests != nullptr ? int32_t(chests->free) : -1;
    // Covers all spawned slots, not just new ones, so a chest spawned by someone else would also
    // be counted and destroyed. Slots with id 0 hold no object and are passed over.
    for (int32_t slot = queue->spawnedCount - 1; slot >= 0; --slot) {
        if (queue->templateHashes[slot] != kChestKey || queue->objectIds[slot] == 0) continue;
        if (g_run.chestsSpawned++ == 0) {
            // If the id no longer resolves, chestAt stays at zero and chestInTheLevel stays false,
            // so the test reports it while the slot is still destroyed below.
            goGameObject* chest = queue->world.resolve(queue->objectIds[slot]);
            if (chest != nullptr) {
                Mat44 m;
                chest->transform.GetWorldMatrix(&m);
                g_run.chestAt[0] = Vec4_GetX(m.r[3]);
                g_run.chestAt[1] = Vec4_GetY(m.r[3]);
                g_run.chestAt[2] = Vec4_GetZ(m.r[3]);
                g_run.chestInTheLevel = goGameObject_GetPackageContext(chest) == level;
            }
        }
        queue->DestroySlot(slot);
    }
    // Left until the walk is over, so that compacting cannot move slots under the loop's index.
    queue->Compact();
    g_run.chestsFreeAfter = chests != nullptr ? int32_t(chests->free) : -1;
}

// The pool's records of "goProp" spawned after `usedBefore`: how many, and the first one.
int32_t SpawnedProps(const PropPool& pool, int32_t usedBefore, int32_t* first) {
    // Relies on new entries being appended to usedSlots and on none leaving between the caller's
    // reading of usedBefore and this call. With usedBefore 6 and usedCount 7, only entry 6 is
    // looked at. When nothing matches, *first is left as the caller set it.
    int32_t n = 0;
    for (int32_t i = usedBefore; i < pool.usedCount; ++i) {
        // One index serves both arrays: slots[record] has the spawn state and template,
        // records[record] the game object.
        const int32_t record = pool.usedSlots[i];
        if (pool.slots[record].spawned == 0 || pool.slots[record].templateKey != kPropKey ||
            pool.records[record].gameObject == nullptr)
            continue;
        if (n++ == 0) *first = record;
    }
    return n;
}

void GrantAtTheShrine() {
    wadContext* level = apptest::SampleLevel();
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const goSpawnPool* props = level != nullptr ? goSpawnPool_FindByName("goProp", level) : nullptr;
    apptest::PropSoldier victim;
    g_run.shrine = shrine != nullptr;
    // These counts are stored before the victim is built, so they are there for the test's message
    // even when building fails and the function returns early.
    g_run.propsFree = props != nullptr ? int32_t(props->free) : -1;
    g_run.propsMade = props != nullptr ? int32_t(props->created) : -1;
    g_run.propsCapacity = props != nullptr ? int32_t(props->capacity) : -1;
    g_run.victim = victim.BuildAsVictimAt(shrine, props, g_run.propExpected);
    if (!g_run.victim) return;

    PropPool* pool = goProp_GetPool();
    const int32_t usedBefore = pool->usedCount;
    // Picked after the victim was built, since that takes a prop of its own; this is the one the
    // award is expected to receive.
    goGameObject* next = apptest::SampleFreeProp(level);
    // The award moves the prop to the victim, so its parked transform is kept here and written
    // back after the release.
    const Mat44 parked = next->transform.local;
    const ResourceChangeContext why{kChangeAcquired, "LootPropBoot", "GrantAwardAction", nullptr};
    g_run.granted =
        LootAwards_GrantByName(StringHash64NoCase("A_Prop"), StringHash64NoCase("HERO"), victim.soldier, why);

    int32_t record = -1;
    g_run.propsSpawned = SpawnedProps(*pool, usedBefore, &record);
    // The spawned prop is examined before the loop below gives its record back; a record of -1
    // means that no prop was found.
    if (record >= 0) {
        goGameObject* object = pool->records[record].gameObject;
        Mat44 m;
        object->transform.GetWorldMatrix(&m);
        g_run.propAt[0] = Vec4_GetX(m.r[3]);
        g_run.propAt[1] = Vec4_GetY(m.r[3]);
        g_run.propAt[2] = Vec4_GetZ(m.r[3]);
        g_run.fromThePool = object == next;
        const PropTemplate* propTemplate = pool->slots[record].propTemplate;
        g_run.releaseDistance = propTemplate != nullptr ? propTemplate->releaseDistance : -1.0f;
    }
    // Returns all records added since usedBefore, whatever their template. Going from the end down
    // keeps the indices still to be visited valid as entries leave the list.
    for (int32_t i = pool->usedCount - 1; i >= usedBefore; --i) {
        const int32_t taken = pool->usedSlots[i];
        // Fetched before the record is returned, because the record can't be relied on to name the
        // object afterwards. Returning the record and releasing the object are separate steps, and
        // both are needed.
        goGameObject* object = pool->records[taken].gameObject;
        PropPool_ReturnRecord(pool, taken);
        if (object != nullptr) goGameObject_Release(object);
    }
    // Compares identity, not just a count: the same object must again be the free one the level
    // offers, as it was before the grant.
    g_run.propReturned = apptest::SampleFreeProp(level) == next;
    // The matrix is written straight into the field, so the generation step and the change mark
    // have to follow for world matrices derived from it to be refreshed.
    next->transform.local = parked;
    TransformGeneration_Advance();
    next->transform.node.MarkChanged();
    GrantTheChest(&victim, level);
    victim.Destroy();
}

// The loot world's answers about the hero, the level's sentinel and the player's level.
void AskTheLootWorld() {
    const EconomyHost& host = EconomyHost_Get();
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    if (host.characterId != nullptr) {
        // 1 stands for a missing creature, while 0 remains when the host has no characterId
        // function, so a failed comparison tells which was absent.
        g_run.heroId = hero != nullptr ? host.characterId(hero) : 1;
        g_run.sentinelId = sentinel != nullptr ? host.characterId(sentinel) : 1;
    }
    g_run.sentinelData = sentinel != nullptr ? sentinel->GetCreatureDataTag() : 0;
    if (sentinel != nullptr && host.lootFlags != nullptr) {
        const uint64_t before = CreatureLootFlags_Get(sentinel);
        // Adds bit 2 and keeps the others: flags of 0b001 would become 0b101. The result is read
        // through the host's function rather than CreatureLootFlags_Get, which shows that both
        // reach the same store.
        g_run.flagsStored = CreatureLootFlags_Set(sentinel, before | 0b100);
        g_run.flagsRead = host.lootFlags(sentinel);
        (void)CreatureLootFlags_Set(sentinel, before);
        // Read again after the old flags are back. The test wants bit 2 clear here, which presumes
        // the sentinel did not carry it beforehand.
        g_run.flagsAfter = host.lootFlags(sentinel);
    }
    const char* level = host.currentLevelPackage != nullptr ? host.currentLevelPackage() : nullptr;
    std::snprintf(g_run.level, sizeof g_run.level, "%s", level != nullptr ? level : "(none)");
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    GrantAtTheShrine();
    AskTheLootWorld();
    // Set even when the victim could not be built, as the turn ends only on this flag; the loot
    // world's questions don't depend on the victim and are asked regardless.
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "loot-prop", kTurn, [] { g_run = LootPropRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("lootprop.run", g_run); }});

TEST(LootPropBoot, TheShrinesPropAwardSpawnsFromTheGameDataAndTheLootWorldKnowsTheVictim) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const LootPropRun run = record.Get<LootPropRun>("lootprop.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.shrine);
    ASSERT_GE(run.propsFree, 2) << "the level's \"goProp\" pool: made " << run.propsMade << " of "
                                << run.propsCapacity;
    ASSERT_TRUE(run.victim) << "\"CRT_Prop\" on the oldest free \"goProp\"";
    EXPECT_TRUE(run.granted) << "\"LOOT_CONDITION_PERM_DATA\" lists \"A_Prop\"";
    ASSERT_EQ(run.propsSpawned, 1) << "the prop type \"goProp\" of \"GBL_Global\" makes the template";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(run.propAt[i], run.propExpected[i], 1e-3f)
            << "axis " << i << ": the award's (1, 0, 2) from the victim";
    EXPECT_TRUE(run.fromThePool) << "the level's \"goProp\" spawn pool gave the object";
    EXPECT_FLOAT_EQ(run.releaseDistance, 100.0f) << "the prop type's cull distance";
    EXPECT_TRUE(run.propReturned) << "the prop went back to its spawn pool";

    ASSERT_EQ(run.chestsFree, 1) << "the level's \"GO_LootChest\" pool of one";
    EXPECT_TRUE(run.chestGranted) << "\"LOOT_CONDITION_PERM_DATA\" lists \"A_Chest\"";
    ASSERT_EQ(run.chestsQueued, 1) << "the interactive award queues its spawn";
    EXPECT_EQ(run.pendingAfter, run.pendingBefore) << "the queue's step spawned the request: nothing waits";
    ASSERT_EQ(run.chestsSpawned, 1) << "one chest from the template";
    EXPECT_EQ(run.chestsFreeSpawned, 0) << "taken from the level's pool";
    EXPECT_TRUE(run.chestInTheLevel) << "spawned into the victim's level";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(run.chestAt[i], run.chestRequested[i], 1e-3f)
            << "axis " << i << ": at the request's place";
    EXPECT_EQ(run.chestsFreeAfter, 1) << "the chest went back to its spawn pool";

    EXPECT_EQ(run.heroId, StringHash64NoCase("HERO")) << "the hero's character record names its wallet";
    EXPECT_EQ(run.sentinelId, StringHash64NoCase("CRT_Sentinel")) << "the sentinel's combat identity";
    EXPECT_EQ(run.sentinelId, run.sentinelData);
    EXPECT_TRUE(run.flagsStored) << "the sentinel has a handle to keep its flags under";
    EXPECT_EQ(run.flagsRead & 0b100, 0b100u);
    EXPECT_EQ(run.flagsAfter & 0b100, 0u) << "put back";
    EXPECT_STREQ(run.level, "Zez100_Uzazi") << "the level the game flow started the player in";
}

} // namespace
} // namespace loot_prop_boot
