// The AI job pass over real AIs: a theater or follow request a script makes through "AIUtil" is
// served by the AI's query job on a worker at the next kick, over the whole soldier snapshot and
// a navigation mesh, and read back afterwards; the follow cloud comes from its package asset, and
// a missing or bad one is logged once and leaves the empty cloud.
#include "app/services/world/ai_query_jobs.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "lua/api/ai/lua_ai_util_jobs.h"
#include "nav/tests/wyp_nav_world_fixture.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "resources/wad_context.h"
#include "testsupport/square_nav_mesh.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using targetingtest::TargetingWorld;

constexpr int32_t kPool = 29;
constexpr int32_t kCloudAsset = 797;

// A cloud of one ring of eight points 3 from the followed creature, the nearest to the follower
// cheapest.
dc::tAIFollowPointCloud RingCloud() {
    // Starts from zeroes, so distance is the one weight that counts and the choice of point can be
    // predicted from positions alone.
    dc::tAIFollowPointCloud c{};
    c.RaycastFailureState = {uint8_t(kPointUnusable), uint8_t(kPointBad), uint8_t(kPointBad),
                             uint8_t(kPointNoCrossViolation), uint8_t(kPointPlayerCircleViolation)};
    c.DistanceWeight = 1.0f;
    c.PointPlacement = 0;
    c.InvalidationTimerMode = kInvalidationTimerIfUnusable;
    return c;
}

// Lays out a cloud as package bytes: the header, then one ring right behind it. The ring list in
// the header has a count of 1 and a null pointer; the offset pair at the end ties that field to
// the position just after the header, where the ring lies.
tools::Asset CloudAsset(const char* name, const dc::tAIFollowPointCloud& cloud) {
    dc::tAIFollowPointCloud header = cloud;
    header.PointRings.Set(nullptr, 1);
    const dc::tAIFollowPointCloud_tPointRing ring{{3.0f, 0.0f, 0.5f, 0.0f, 0.0f}, 8};
    tools::ByteVector bytes(sizeof header + sizeof ring, 0);
    // Copied as bytes because the buffer is raw storage for the package writer, not an array of
    // these types.
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, &ring, sizeof ring);
    return {name,
            kCloudAsset,
            bytes,
            {{uint32_t(offsetof(dc::tAIFollowPointCloud, PointRings)), uint32_t(sizeof header)}},
            {}};
}

// Each bad cloud is the good one with a single field spoiled, so a rejection can come from that
// field alone.
void CloudRecords(tools::WadWriter& w) {
    dc::tAIFollowPointCloud notFinite = RingCloud();
    notFinite.FacingWeight = std::numeric_limits<float>::quiet_NaN();
    dc::tAIFollowPointCloud badState = RingCloud();
    badState.RaycastFailureState.OnFailVsFuture = 7;
    dc::tAIFollowPointCloud badMode = RingCloud();
    badMode.InvalidationTimerMode = 3;
    w.DataPackage("PKG_Clouds", {CloudAsset("FPC_Ring", RingCloud()), CloudAsset("FPC_NaN", notFinite),
                                 CloudAsset("FPC_State", badState), CloudAsset("FPC_Mode", badMode)});
}

// The lock is needed because a line may be logged from a worker thread while the test reads the
// list.
struct Log {
    std::mutex lock;
    std::vector<std::string> lines;
};
// Built on first use and reachable from the log sink, which is a lambda without captures.
Log& TheLog() {
    static Log log;
    return log;
}

// Runs the query jobs on a real scheduler over two registered AIs, the hero and a square mesh with
// a hole. Order matters both ways: the world, mesh and creatures exist before the scheduler
// starts, and the scheduler goes first in teardown.
class AIQueryJobs : public TargetingWorld {
protected:
    void SetUp() override {
        s_extraRecords = &CloudRecords;
        TargetingWorld::SetUp();
        s_extraRecords = nullptr;
        // Another fixture may already have made the frame region. The flag remembers who did, so
        // TearDown releases it only when this fixture created it, here with 4 << 20 = 4194304
        // bytes.
        ownsFrame_ = FrameRegion_Current() == nullptr;
        if (ownsFrame_) ASSERT_TRUE(FrameRegion_Init(4u << 20));
        mesh_ = testsupport::SquareNavMeshWithHole();
        ASSERT_NE(mesh_, nullptr);
        // The navigation world only borrows the mesh; the fixture owns it and frees it in
        // TearDown.
        wypNavWorld::Get().staticMesh.mesh = mesh_;
        {
            // Old lines are dropped before the sink is in place, so the counts in a test start
            // from zero.
            std::lock_guard<std::mutex> hold(TheLog().lock);
            TheLog().lines.clear();
        }
        previousSink_ = tb::SetDebugSink([](const char* text) {
            std::lock_guard<std::mutex> hold(TheLog().lock);
            TheLog().lines.emplace_back(text);
        });
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        // The hero needs a pool registration of its own because requests name their target by
        // object id, not by pointer.
        ASSERT_TRUE(GameObjectPool_Register(hero->gameObject, kPool, nullptr));
        sentinel = AI("Sentinel", -10.0f, -8.0f);
        wolf = AI("Wolf", 4.0f, 8.0f);
        AIQueryJobs_Start();
        scheduler_ = std::make_unique<jobtest::ScopedScheduler>(2);
        ASSERT_TRUE(scheduler_->started());
    }
    void TearDown() override {
        // Stops the workers before anything a job could read is taken away: the AIs, the object
        // pool and the mesh.
        scheduler_.reset();
        AIQueryJobs_Stop();
        for (goSoldier* s : ais_) Brain(s).Unregister();
        GameObjectPool_ReleaseId(kPool, false);
        tb::SetDebugSink(previousSink_);
        // The query objects refer to the mesh, so they go before it is freed, and so does the
        // pointer held by the navigation world.
        wypNav_ReleaseQueryObjects();
        wypNavWorld::Get().staticMesh.mesh = nullptr;
        dtFreeNavMesh(mesh_);
        if (ownsFrame_) FrameRegion_Release();
        TargetingWorld::TearDown();
    }
    // Makes a foe that can ask for jobs: its AI knows its creature and is in the AI list, the
    // creature can look up tweaks in the test package, and its object has an id. It is remembered
    // so that TearDown can unregister its AI.
    goSoldier* AI(const char* name, float x, float z) {
        goSoldier* s = Foe(name, x, z);
        Brain(s).creature = s;
        Brain(s).Register();
        s->objectDataContext = wad;
        EXPECT_TRUE(GameObjectPool_Register(s->gameObject, kPool, nullptr));
        ais_.push_back(s);
        return s;
    }
    static goAI* AIOf(goSoldier* s) { return s->brain->AsAI(); }
    static uint64_t Id(goSoldier* s) { return GameObjectId_Of(s->gameObject); }
    static const LuaAIUtilJobServices& Services() { return LuaAIUtilJobServices_Get(); }

    // What AIUtil.TheaterOfOperationsUpdate writes.
    TheaterOfOperationsData* AskTheater(goSoldier* s, const char* tweak) {
        TheaterOfOperationsData* data = Services().theaterData(AIOf(s));
        if (data == nullptr) return nullptr;
        // The pointer to the tweak also marks the request as pending. Serving clears it together
        // with the record pointer, so both have to be written again for each new request.
        data->params = Services().theaterTweak(AIOf(s), tweak);
        data->self = Id(s);
        data->target = Id(hero);
        data->record = data;
        return data;
    }
    // What AIUtil.FollowPointCloudUpdate writes.
    FollowPointCloudMemory* AskFollow(goSoldier* s, const char* tweak) {
        FollowPointCloudMemory* memory = Services().followMemory(AIOf(s));
        if (memory == nullptr) return nullptr;
        memory->params = Services().followTweak(AIOf(s), tweak);
        memory->self = Id(s);
        memory->target = Id(hero);
        memory->record = memory;
        return memory;
    }
    // One frame of the job pass. It returns the number of jobs kicked, and since it waits for
    // them, the caller can read the results without a lock.
    static uint32_t Frame() {
        const uint32_t jobs = CreatureQueries_Kick();
        CreatureQueries_Wait();
        return jobs;
    }
    // Counts lines that contain the text, not occurrences, so a line naming it twice counts once.
    static int32_t LogLinesWith(const std::string& text) {
        std::lock_guard<std::mutex> hold(TheLog().lock);
        int32_t n = 0;
        for (const std::string& line : TheLog().lines) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    navtest::ThreadFrameMemory frame_; // the main thread helps with the jobs while it waits
    std::unique_ptr<jobtest::ScopedScheduler> scheduler_;
    dtNavMesh* mesh_ = nullptr;
    bool ownsFrame_ = false;
    tb::DebugSink previousSink_ = nullptr;
    std::vector<goSoldier*> ais_;
    goSoldier* sentinel = nullptr;
    goSoldier* wolf = nullptr;
};

// The nearest any cell lies to a hostile (4000 when none is marked).
float NearestHostile(const TheaterOfOperationsData& data) {
    float nearest = 4000.0f;
    for (const TheaterCell& cell : data.cells) nearest = std::fmin(nearest, cell.enemyDistance);
    return nearest;
}

TEST_F(AIQueryJobs, TheTheaterRequestRunsAsTheAIsJobOnTheWholeSnapshotAndIsReadAfterwards) {
    EXPECT_EQ(Frame(), 0u) << "no AI has asked";
    // The package has no such tweak on purpose: the request must still be served, and the miss
    // shows up in the log.
    TheaterOfOperationsData* data = AskTheater(sentinel, "TOO_NotInThePackage");
    ASSERT_NE(data, nullptr);
    // The wolf fights the hero: the snapshot's other creatures mark the grid.
    hero->GetControllerHandle(&wolf->moveSystem->target.handle);
    EXPECT_EQ(data->result.flags, 0) << "nothing before the kick";

    // The wolf's AI is registered too, but it has not asked for anything and so adds no job.
    EXPECT_EQ(Frame(), 1u) << "one job: the sentinel's theater";
    EXPECT_EQ(data->params, nullptr) << "the request is served once";
    EXPECT_EQ(data->record, nullptr);
    EXPECT_EQ(data->gridValid, 1) << "a grid around the hero's mesh point";
    EXPECT_NE(data->result.flags & kTheaterPathExists, 0);
    EXPECT_NE(data->result.flags & kTheaterPositionSet, 0);
    EXPECT_GT(data->result.pathCount, 0);
    EXPECT_LT(NearestHostile(*data), 1.0f) << "the wolf in combat with the hero, a hostile of the snapshot";
    EXPECT_EQ(Frame(), 0u) << "nothing pending";

    // Without a combat target on the hero the wolf marks nothing.
    wolf->moveSystem->target.handle = 0;
    // Returns the same address as the first time: the AI's record is reused, so the results of the
    // earlier request are overwritten.
    ASSERT_EQ(AskTheater(sentinel, "TOO_NotInThePackage"), data);
    EXPECT_EQ(Frame(), 1u);
    // Exactly the starting value of the search, so no cell was marked, while the path below is
    // still found.
    EXPECT_EQ(NearestHostile(*data), 4000.0f);
    EXPECT_NE(data->result.flags & kTheaterPathExists, 0);
    EXPECT_EQ(LogLinesWith("\"TOO_NotInThePackage\" not found"), 1) << "asked twice, logged once";
}

TEST_F(AIQueryJobs, TheFollowRequestSelectsAPointOfItsPackageCloudAtTheNextKick) {
    FollowPointCloudMemory* memory = AskFollow(sentinel, "FPC_Ring");
    ASSERT_NE(memory, nullptr);
    // A second AI with the other kind of request shows that both kinds are collected in the same
    // kick.
    AskTheater(wolf, "TOO_NotInThePackage");
    EXPECT_EQ(memory->SelectedIndex, -1);

    EXPECT_EQ(Frame(), 2u) << "the sentinel's follow job and the wolf's theater job";
    EXPECT_EQ(memory->params, nullptr) << "served once";
    EXPECT_EQ(memory->self, 0u);
    // An assertion and not an expectation, because the position read below means nothing without a
    // selected point.
    ASSERT_GE(memory->SelectedIndex, 0);
    EXPECT_EQ(memory->AreAllPointsBad, 0);
    Vec4 at, from;
    hero->GetWorldPosition(&at);
    sentinel->GetWorldPosition(&from);
    // Measured in x and z only, so a difference in height between the mesh and the hero doesn't
    // disturb the radius.
    const float dx = memory->Position[0] - Vec4_GetX(at), dz = memory->Position[2] - Vec4_GetZ(at);
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 3.0f, 1e-3f) << "on the ring around the hero";
    // The sentinel stands 12.8 from the hero: the ring's nearest point lies 9.8 from it.
    const float fx = memory->Position[0] - Vec4_GetX(from), fz = memory->Position[2] - Vec4_GetZ(from);
    // With eight points 45 degrees apart, the nearest is at most 22.5 degrees off the line to the
    // follower. At worst that is sqrt(164 + 9 - 2 * 12.8 * 3 * 0.924), about 10.1, so the bound of
    // 10.5 holds however the ring is turned.
    EXPECT_LT(std::sqrt(fx * fx + fz * fz), 10.5f) << "the cheapest point faces the follower";
    EXPECT_EQ(memory->lastSelected, memory->SelectedIndex);
    EXPECT_EQ(LogLinesWith("FPC_Ring"), 0);
}

TEST_F(AIQueryJobs, AMissingOrBadCloudIsLoggedOnceAndLeavesTheEmptyCloud) {
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"FPC_Missing", "not found"},
        {"FPC_NaN", "a weight that is not finite"},
        {"FPC_State", "a failure state past the last"},
        {"FPC_Mode", "an invalidation mode past the last"},
    };
    for (const Case& c : cases) {
        // The second ask goes through the same lookup again and must give the same empty cloud
        // without another log line.
        for (int ask = 0; ask < 2; ++ask) {
            FollowPointCloudMemory* memory = AskFollow(sentinel, c.name);
            ASSERT_NE(memory, nullptr);
            const auto* cloud = memory->params;
            // A failed lookup gives an empty cloud, not a null pointer, so the request still
            // counts as pending and gets its job.
            ASSERT_NE(cloud, nullptr);
            // The counts are unsigned, so the sum is 0 only when the three lists are empty.
            EXPECT_EQ(cloud->PointRings.Count() + cloud->Points.Count() + cloud->Arcs.Count(), 0u) << c.why;
            // The spoiled clouds carry a weight of 1 in their data, so 0 shows that nothing of a
            // rejected header was kept.
            EXPECT_EQ(cloud->DistanceWeight, 0.0f) << c.why;
            EXPECT_EQ(Frame(), 1u) << c.why;
            // With no points to choose from, the job finishes and leaves the selection at -1.
            EXPECT_EQ(memory->SelectedIndex, -1) << c.why;
            EXPECT_EQ(memory->params, nullptr) << c.why;
        }
        // The quotes are part of the search text, so the name has to appear exactly as the log
        // message quotes it.
        EXPECT_EQ(LogLinesWith(std::string("\"") + c.name + "\""), 1)
            << c.why << ": asked twice, logged once";
    }
    // A good cloud after a bad one is read whole.
    FollowPointCloudMemory* memory = AskFollow(sentinel, "FPC_Ring");
    ASSERT_NE(memory, nullptr);
    // The ring count was written as 1 with a null pointer, so this also shows that the list was
    // connected to its data on loading.
    EXPECT_EQ(memory->params->PointRings.Count(), 1u);
    EXPECT_EQ(memory->params->DistanceWeight, 1.0f);
    EXPECT_EQ(Frame(), 1u);
    EXPECT_GE(memory->SelectedIndex, 0);
}

} // namespace
