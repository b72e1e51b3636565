// The particle-spawn registry: one entry per object, the pending list (its cap and its producers
// on other threads), the frame's shares by size on the screen, and the spawn parameters.
#include "gameplay/weapons/fx_registry/fx_object_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

// The hooks are plain function pointers and can't capture, so the fake world lives in globals. An
// id missing here has no model.
std::map<uint64_t, FxObjectModel> g_models;
// Ids listed here are dead to the alive hook; all others are alive.
std::set<uint64_t> g_dead;
struct Write {
    uint64_t object, hash;
    float value;
    bool immediate;
};
std::vector<Write> g_writes;

// A camera at the origin looking along +z with a 90 degree field of view; clip w is the depth.
bool TestView(FxObjectView* out) {
    // A point (x, y, z) becomes clip (x, y, z - 0.1, z), so (3, 0, 10) lands at device x 0.3.
    out->viewProjection = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 1),
                                         Vec4_Set(0, 0, -0.1f, 0));
    // Scales the side planes to unit normals, so that their dot products are distances that can be
    // compared with a radius. For (40, 0, 10) the right plane gives about -21.2, well beyond a
    // radius of 1.
    const float h = std::sqrt(0.5f);
    out->planes[0] = Vec4_Set(0, 0, 1, -0.1f); // near
    out->planes[1] = Vec4_Set(h, 0, h, 0);     // left
    out->planes[2] = Vec4_Set(-h, 0, h, 0);    // right
    out->planes[3] = Vec4_Set(0, h, h, 0);     // bottom
    out->planes[4] = Vec4_Set(0, -h, h, 0);    // top
    // There is no far plane, so the sixth slot stays unused.
    out->planeCount = 5;
    out->position = Vec4_Set(0, 0, 0, 1);
    out->axis = Vec4_Set(0, 0, 1, 0);
    out->right = Vec4_Set(1, 0, 0, 0);
    out->width = 1000;
    out->height = 1000;
    return true;
}

class FxObjectRegistryTest : public testing::Test {
protected:
    // The registry and the fake world are globals that outlive a test, so both are emptied before
    // the hooks go in.
    void SetUp() override {
        FxObjectRegistry_Reset();
        g_models.clear();
        g_dead.clear();
        g_writes.clear();
        FxObjectWorld world;
        world.alive = [](uint64_t id) { return g_dead.count(id) == 0; };
        world.view = &TestView;
        world.model = [](uint64_t id, FxObjectModel* out) {
            auto it = g_models.find(id);
            if (it == g_models.end()) return false;
            *out = it->second;
            return true;
        };
        world.setMaterialFloat = [](uint64_t id, uint64_t hash, float value, bool immediate) {
            g_writes.push_back({id, hash, value, immediate});
            return true;
        };
        FxObjectRegistry_InstallWorld(&world);
    }
    // Takes the hooks out again so that no later test reads this fixture's world.
    void TearDown() override {
        FxObjectRegistry_InstallWorld(nullptr);
        FxObjectRegistry_Reset();
    }
    // Sets or replaces the model of an id. It does not register the object, so a test must add it
    // too.
    static void Model(uint64_t id, float x, float y, float z, float radius, bool shown = true,
                      bool spawn = true) {
        FxObjectModel m;
        m.centre = Vec4_Set(x, y, z, 1);
        m.radius = radius;
        m.shown = shown;
        m.spawnPoints = spawn;
        g_models[id] = m;
    }
    // Reads the game side's copy, so no publish is needed. A missing entry fails the test but
    // still returns a zeroed one.
    static FxObjectEntry Budget(uint64_t id) {
        FxObjectEntry e;
        EXPECT_TRUE(FxObjectRegistry_FindBudget(id, false, &e)) << id;
        return e;
    }
};

TEST_F(FxObjectRegistryTest, AnObjectHasOneEntryAndTheRegistryHoldsSixtyFour) {
    // One entry now holds both ids, and each of the four adds below has to bounce off it or off
    // the zero check.
    FxObjectRegistry_Add(1, 2);
    FxObjectRegistry_AddObject(1);
    FxObjectRegistry_AddObject(2); // the first entry's second object
    FxObjectRegistry_Add(3, 1);    // its model object is already an entry's
    FxObjectRegistry_AddObject(0);
    ASSERT_EQ(FxObjectRegistry_Get(false).count, 1);
    int32_t index = -1;
    FxObjectEntry e;
    ASSERT_TRUE(FxObjectRegistry_FindBudget(2, false, &e, &index)) << "found by its second object";
    EXPECT_EQ(e.object, 1u);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(FxObjectRegistry_FindBudget(2, true, &e)) << "not published yet";
    FxObjectRegistry_Publish();
    EXPECT_TRUE(FxObjectRegistry_FindBudget(2, true, &e));

    // Offers 70 ids with one entry already there: 10 to 72 fill the other 63 places, and 73 is the
    // first refused.
    for (uint64_t id = 10; id < 80; ++id) FxObjectRegistry_AddObject(id);
    EXPECT_EQ(FxObjectRegistry_Get(false).count, kFxObjectRegistryCapacity);
    EXPECT_TRUE(FxObjectRegistry_FindBudget(72, false, nullptr));
    EXPECT_FALSE(FxObjectRegistry_FindBudget(73, false, nullptr)) << "the 65th is refused";

    // Removal by either object; the last entry takes the place.
    FxObjectRegistry_Remove(2);
    EXPECT_FALSE(FxObjectRegistry_FindBudget(1, false, nullptr));
    // Id 72 was last, at index 63, and moves into the place that entry 0 left.
    ASSERT_TRUE(FxObjectRegistry_FindBudget(72, false, nullptr, &index));
    EXPECT_EQ(index, 0);
    FxObjectRegistry_RemoveAt(kFxObjectRegistryCapacity); // beyond the entries: nothing
    FxObjectRegistry_RemoveAt(-1);
    EXPECT_EQ(FxObjectRegistry_Get(false).count, kFxObjectRegistryCapacity - 1);
}

TEST_F(FxObjectRegistryTest, ThePendingListHolds192AndTheMergeTakesOnlyLiveObjects) {
    // Uses 40 ids, 100 to 139, four or five times each, so the merge also has to drop duplicates.
    // Repeats still take a slot of their own.
    for (int32_t i = 0; i < kFxObjectPendingCapacity; ++i)
        EXPECT_EQ(FxObjectRegistry_QueueObject(100 + i % 40), i);
    EXPECT_EQ(FxObjectRegistry_QueueObject(999), -1) << "the 193rd";
    EXPECT_EQ(FxObjectRegistry_PendingCount(), kFxObjectPendingCapacity);

    // Id 101 is only queued, not registered. Its slots are marked as taken, but the count drops
    // only when the whole list empties.
    FxObjectRegistry_Remove(101); // its handles leave the list; the others wait
    EXPECT_EQ(FxObjectRegistry_PendingCount(), kFxObjectPendingCapacity);
    // Dies while waiting in the list, so the merge must use up its handles without registering it.
    g_dead.insert(102);
    FxObjectRegistry_UpdateBudget();
    EXPECT_EQ(FxObjectRegistry_PendingCount(), 0);
    EXPECT_EQ(FxObjectRegistry_Get(false).count, 38) << "40 objects, one removed, one dead, each once";
    EXPECT_FALSE(FxObjectRegistry_FindBudget(101, false, nullptr));
    EXPECT_FALSE(FxObjectRegistry_FindBudget(102, false, nullptr));
    EXPECT_EQ(FxObjectRegistry_QueueObject(5), 0) << "the list starts again";

    // This one is already registered, so it goes through the purge of entries instead of the
    // merge.
    g_dead.insert(103);
    FxObjectRegistry_UpdateBudget();
    EXPECT_FALSE(FxObjectRegistry_FindBudget(103, false, nullptr)) << "an entry whose object went is dropped";
    EXPECT_TRUE(FxObjectRegistry_FindBudget(5, false, nullptr));
}

TEST_F(FxObjectRegistryTest, VisibleObjectsShareTheBudgetBySizeOnTheScreen) {
    struct Case {
        const char* name;
        float x, z, radius;
        bool shown, spawn;
        bool seen;
    };
    // Each case stands alone in the registry, so an object that is seen must get the whole budget
    // and an unseen one nothing.
    const Case alone[] = {
        {"in front", 0, 10, 1, true, true, true},
        {"behind the camera", 0, -10, 1, true, true, false},
        {"beside the view", 40, 10, 1, true, true, false},
        {"a model not shown", 0, 10, 1, false, true, false},
        {"no spawn points", 0, 10, 1, true, false, false},
    };
    for (const Case& c : alone) {
        SCOPED_TRACE(c.name);
        // Clears the entry of the case before; the hooks survive a reset, and the model is
        // replaced below.
        FxObjectRegistry_Reset();
        Model(7, c.x, 0, c.z, c.radius, c.shown, c.spawn);
        FxObjectRegistry_AddObject(7);
        FxObjectRegistry_UpdateBudget();
        const FxObjectEntry e = Budget(7);
        EXPECT_EQ(e.count, c.seen ? kFxParticleBudget : 0u);
        EXPECT_EQ(e.offset, 0u);
        // The object covers about 100 x 100 pixels, so the ratio is far above 1 and the scale
        // stops at 1.
        EXPECT_FLOAT_EQ(e.scale, c.seen ? 1.0f : 0.0f) << "a small object gets more than its pixels";
    }

    // A large object: 500 x 800 pixels (clamped at the screen's side) for 131072 particles.
    FxObjectRegistry_Reset();
    // The projected radius is 0.8. Across, the edges 0.5 and 1.3 clamp to 0.5 and 1, or 500
    // pixels; upwards, 0.1 to 0.9 gives 800.
    Model(8, 0, 0, 10, 8);
    FxObjectRegistry_AddObject(8);
    FxObjectRegistry_UpdateBudget();
    // About 0.328 particles per pixel, for a scale near 0.188.
    const double r = double(kFxParticleBudget) / 400000.0;
    EXPECT_NEAR(Budget(8).scale, r * std::sqrt(r), 2e-3);

    // Radius 1 and 2 at the same depth: a quarter of the pixels, a fifth of the particles.
    FxObjectRegistry_Reset();
    // At depth 10 these measure about 100 x 100 and 200 x 200 pixels, so the shares are 10000 and
    // 40000 out of 50000.
    Model(1, 0, 0, 10, 1);
    Model(2, 3, 0, 10, 2);
    Model(3, 0, 0, -10, 1); // behind: nothing, and no place in the offsets
    Model(4, 1, 1, 5, 0.5f, true, true);
    g_models.erase(4); // no render client at all
    // The two that get nothing are added before and between the visible ones, to show that they
    // leave no gap in the offsets.
    for (uint64_t id : {3, 1, 4, 2}) FxObjectRegistry_AddObject(id);
    FxObjectRegistry_UpdateBudget();
    const FxObjectEntry a = Budget(1), b = Budget(2), behind = Budget(3), none = Budget(4);
    EXPECT_EQ(behind.count, 0u);
    EXPECT_EQ(none.count, 0u);
    EXPECT_NEAR(double(a.count) / double(a.count + b.count), 0.2, 0.01);
    EXPECT_LE(a.count + b.count, kFxParticleBudget);
    EXPECT_GE(a.count + b.count, kFxParticleBudget - 2) << "floors lose at most a particle each";
    EXPECT_EQ(a.offset, 0u);
    EXPECT_EQ(b.offset, a.count) << "after the entries before it";

    // Without a camera nothing is budgeted.
    FxObjectWorld blind;
    // With no view hook every measure is 0, whatever the model hook answers. With no alive hook
    // the entries count as alive, so entry 1 is still there to look up.
    blind.model = [](uint64_t, FxObjectModel*) { return true; };
    FxObjectRegistry_InstallWorld(&blind);
    FxObjectRegistry_UpdateBudget();
    EXPECT_EQ(Budget(1).count, 0u);
}

TEST_F(FxObjectRegistryTest, SpawnParametersAreScaledAndMinusTwoLeavesThem) {
    struct Case {
        float reference, range;
        bool immediate;
        std::vector<std::pair<uint64_t, float>> writes;
    };
    const uint64_t ref = FxObjectRegistry_ReferenceHash(), range = FxObjectRegistry_RangeHash();
    // The range is multiplied by 255 in both modes, the reference only when not immediate: 0.5 is
    // written as 127.5 or as 0.5. A reference of -1 is a real value and is written.
    const Case cases[] = {
        {-2, -2, false, {}},
        {-2, -2, true, {}},
        {0.5f, -2, false, {{ref, 127.5f}}},
        {0.5f, 0.1f, true, {{ref, 0.5f}, {range, 25.5f}}},
        {-2, 1, false, {{range, 255}}},
        {-1, 0.1f, true, {{ref, -1}, {range, 25.5f}}},
    };
    // Equal hashes would let the cases below pass with the two parameters mixed up.
    EXPECT_NE(ref, range);
    for (const Case& c : cases) {
        g_writes.clear();
        SetParticleSpawnParameters(9, c.reference, c.range, c.immediate);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(g_writes.size(), c.writes.size()) << c.reference << " " << c.range;
        for (size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(g_writes[i].object, 9u);
            EXPECT_EQ(g_writes[i].hash, c.writes[i].first);
            EXPECT_FLOAT_EQ(g_writes[i].value, c.writes[i].second);
            EXPECT_EQ(g_writes[i].immediate, c.immediate);
        }
    }
}

// Eight threads queue while the main thread merges without pause: every handle queued is
// registered once, round after round.
TEST_F(FxObjectRegistryTest, EightProducersLoseNoHandle) {
    // 8 x 8 gives 64 handles, just what the registry holds, so a missing id can't be blamed on a
    // full registry. They also fit in the pending list.
    constexpr int kThreads = 8, kEach = 8, kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // The producers of the round before have been joined, so nothing queues during the reset.
        FxObjectRegistry_Reset();
        // Lets the main thread go on merging until each producer has queued its last handle.
        std::atomic<int> finished{0};
        std::vector<std::thread> producers;
        for (int t = 0; t < kThreads; ++t)
            producers.emplace_back([t, &finished] {
                for (int i = 0; i < kEach; ++i)
                    while (FxObjectRegistry_QueueObject(uint64_t(1000 + t * kEach + i)) < 0)
                        std::this_thread::yield();
                finished.fetch_add(1);
            });
        while (finished.load() < kThreads) FxObjectRegistry_UpdateBudget();
        for (std::thread& p : producers) p.join();
        // The last merge in the loop may have run before the final handles were published. After
        // the joins every reserved slot is ready, so this one must empty the list.
        FxObjectRegistry_UpdateBudget();
        ASSERT_EQ(FxObjectRegistry_PendingCount(), 0) << "round " << round;
        // A lost handle would make the count too small, and one registered twice would make it too
        // large or push another id out.
        ASSERT_EQ(FxObjectRegistry_Get(false).count, kThreads * kEach) << "round " << round;
        for (uint64_t id = 1000; id < uint64_t(1000 + kThreads * kEach); ++id)
            ASSERT_TRUE(FxObjectRegistry_FindBudget(id, false, nullptr)) << id << " in round " << round;
    }
}

} // namespace
