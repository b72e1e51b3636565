// "NavCurve" values over a curve client whose evaluated curve is a test curve: samples and
// profiles, the tube and height tests, progression steps, the chord length, and the lead-the-way
// job (queued on the AI, run by the AI update's batch, answered one call late).
#include "lua/api/ai/lua_nav_curve.h"

#include "core/math/cubic_curve.h"
#include "core/memory/frame_allocator.h"
#include "core/text/hash_id_tree.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_ai_util_jobs.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/lua_box.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_clients.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using creaturetest::Brain;

constexpr uint64_t kCurveHash = 0x0fed'cba9'8765'4321ull;

// x = s along the curve; with `bend`, z = s² as well (so chords undercut the arc).
CubicCurve* MakeCurve(float length, bool bend) {
    CubicCurve* c = CubicCurve_Create(1, 4, 0);
    c->Rows()[1] = Vec4_Set(0, 0, bend ? 1.0f : 0.0f, 0);
    c->Rows()[2] = Vec4_Set(1, 0, 0, 0);
    c->Rows()[3] = Vec4_Set(0, 0, 0, 1);
    c->Knots()[0] = length;
    c->UpdateEnd();
    return c;
}

const CubicCurve* Resolve(void* object) {
    return static_cast<const CubicCurve*>(object);
}

FollowPointCloudMemory* g_memory = nullptr;
goAI* g_leader = nullptr;

class NavCurveTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        LuaAIClassInit();
        LuaNavCurveClassInit();
        testsupport::StartHashIdNodePool();
        registry_ = NameRegistry_New();
        NameRegistry_Push(registry_);
        wypCurveClient_SetResolver(&Resolve);

        header_.nameHash = kCurveHash;
        header_.radiusPoints = radius_;
        header_.radiusCount = 2;
        header_.radiusScale = 1.0f;
        header_.secondPoints = speed_;
        header_.secondCount = 2;
        header_.secondScale = 2.0f;
        parm_.curve = &header_;
        parm_.name = name_;
        owner_ = Spawn("Rail");
        client_ = std::make_unique<wypCurveClient>(&parm_, owner_);
        // What the waypoint server stamps on a curve it adds.
        bornType_ = client_->typeWord;
        client_->typeWord = kWypServerId | (uint32_t(kWypKindCurve) << kSvrKindShift);
        client_->clientIndex = 0;
        subObjects_[0] = client_.get();
        owner_->subObjects = subObjects_;
        owner_->subObjectCount = 1;
        Load(MakeCurve(10.0f, false));
        LuaPushScriptObject(L, client_.get());
        lua_setglobal(L, "c");
        // Numbers to four digits: the closest-point search is a sampling one.
        ASSERT_EQ(Run("function g(...) local t = {...} for i = 1, select('#', ...) do "
                      "t[i] = type(t[i]) == 'number' and string.format('%.4g', t[i]) or tostring(t[i]) end "
                      "return table.concat(t, ' ') end"),
                  "");

        memory_ = std::make_unique<FollowPointCloudMemory>();
        g_memory = memory_.get();
        LuaAIUtilJobServices services{};
        services.followMemory = [](goAI* ai) { return ai == g_leader ? g_memory : nullptr; };
        LuaAIUtilJobServices_Set(&services);
        g_leader = static_cast<goAI*>(Creature("draugr", Brain::kAI)->brain);
        Creature("wolf", Brain::kAI);
    }
    void TearDown() override {
        LuaAIUtilJobServices_Set(nullptr);
        g_leader = nullptr;
        g_memory = nullptr;
        owner_->subObjects = nullptr;
        owner_->subObjectCount = 0;
        // It leaves the owner's list it joined when made, before the owner goes.
        client_->typeWord = bornType_;
        client_.reset();
        CreatureTest::TearDown();
        wypCurveClient_SetResolver(nullptr);
        NameRegistry_Pop();
        NameRegistry_Delete(registry_);
        CubicCurve_Release(curve_);
    }
    // Makes `curve` the one the client's name finds (the previous one is freed).
    void Load(CubicCurve* curve) {
        if (curve_ != nullptr) registry_->RemoveHash(kCurveHash);
        CubicCurve_Release(curve_);
        curve_ = curve;
        if (curve_ != nullptr) ASSERT_TRUE(registry_->AddHash(kCurveHash, curve_));
    }
    // What the AI update does with the leader's queue: fill a batch, run its jobs.
    int32_t RunAIUpdate() {
        NavCurveJobEntry entries[4] = {};
        NavCurveJobBatch batch;
        batch.capacity = 4;
        batch.entries = entries;
        NavCurve_RunLeadRequests(memory_.get(), &batch);
        NavCurveJobBatch_RunAll(&batch);
        return batch.used.load();
    }

    NameRegistry* registry_ = nullptr;
    CubicCurve* curve_ = nullptr;
    float radius_[4] = {0.0f, 1.0f, 1.0f, 3.0f}; // radius 1 at the start to 3 at the end
    float speed_[4] = {0.2f, 1.0f, 0.8f, 4.0f};  // speed 1..4 between 0.2 and 0.8, scaled by 2
    char name_[8] = "Rail";
    wypCurveHeader header_{};
    wypCurveClientParm parm_;
    goGameObject* owner_ = nullptr;
    std::unique_ptr<wypCurveClient> client_;
    uint32_t bornType_ = 0;
    goClient* subObjects_[1] = {};
    std::unique_ptr<FollowPointCloudMemory> memory_;
};

TEST_F(NavCurveTest, SamplesProfilesAndProgression) {
    EXPECT_EQ(Run("return tostring(c) .. ' ' .. c:GetName()"), "NavCurve 'Rail' Rail");
    EXPECT_EQ(Run("local p = c:GetPosition(0.25) local g = c:GetTangent(0.25) "
                  "return string.format('%g %g %g %g', p.x, p.y, g.x, g.z)"),
              "2.5 0 1 0");
    EXPECT_EQ(Run("local p = c:GetPosition(1.5) return g(p.x)"), "15") << "t is not clamped on the way in";
    // Profiles hold their end values (times the scale) outside their keys.
    EXPECT_EQ(Run("return string.format('%g %g %g %g %g', c:GetRadius(-1), c:GetRadius(0.5), c:GetRadius(2), "
                  "c:GetSpeed(0.1), c:GetSpeed(0.5))"),
              "1 2 3 2 5");
    EXPECT_EQ(Run("local p, g, r, s = c:GetData(0.5) return string.format('%g %g %g %g', p.x, g.x, r, s)"),
              "5 1 2 5");
    EXPECT_EQ(Run("return g(c:GetProgression(Vector.New(3, 2, 1)))"), "0.3");
    EXPECT_EQ(Run("return g(c:GetProgression(Vector.New(-4, 0, 0)), c:GetProgression(Vector.New(14, 0, 0)))"),
              "0 1");

    struct Step {
        const char* call;
        const char* expected;
    } steps[] = {
        {"c:AdvanceProgression(0.2, 3)", "0.5"},
        {"c:AdvanceProgression(0.9, 5)", "1"},
        {"c:AdvanceProgression(0.3, -5)", "0"},
    };
    for (const Step& s : steps) EXPECT_EQ(Run(std::string("return g(") + s.call + ")"), s.expected) << s.call;
}

TEST_F(NavCurveTest, DistanceAndInsideTests) {
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"c:GetDistance(Vector.New(4, 0, 2), 0)", "2"},     // level with the curve: the straight distance
        {"c:GetDistance(Vector.New(4, 0.01, 0), 0)", "-1"}, // any height above maxHeight 0
        {"c:GetDistance(Vector.New(4, 1, 0), 1.5)", "1"},
        {"c:IsInside(Vector.New(5, 0, 1.9))", "true"}, // radius 2 halfway
        {"c:IsInside(Vector.New(5, 0, 2.1))", "false"},
        {"c:IsInside(Vector.New(-0.5, 0, 0))", "false"}, // behind the start, within its radius
        {"c:IsInside(Vector.New(10.5, 0, 0))", "false"}, // beyond the end
        {"c:IsInside(Vector.New(0, 0, 0.5))", "true"},   // at the start, beside it
    };
    for (const Case& c : cases) EXPECT_EQ(Run(std::string("return g(") + c.call + ")"), c.expected) << c.call;

    EXPECT_NE(Run("return c:IsInside(5)").find("Vector"), std::string::npos);
    EXPECT_NE(Run("return c.GetLength(Rail)").find("NavCurve"), std::string::npos)
        << "another class's value raises the unbox error";
    EXPECT_EQ(Run("return debug.getmetatable(c).__isnil(c)"), "false");
    Load(nullptr);
    EXPECT_EQ(Run("return debug.getmetatable(c).__isnil(c)"), "true") << "no evaluated curve reads as nil";
    EXPECT_NE(Run("return c:GetPosition(0)").find("NavCurve"), std::string::npos);
}

TEST_F(NavCurveTest, LengthSumsChordsByTheParameterLength) {
    // The chord sum of the bent curve in n chords, for comparison.
    auto chords = [](float length, int n) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double a = length * i / n, b = length * (i + 1) / n;
            sum += std::hypot(b - a, b * b - a * a);
        }
        return sum;
    };
    struct Case {
        float length;
        int chords;
    } cases[] = {{0.5f, 10}, {2.7f, 20}, {12.0f, 120}};
    for (const Case& c : cases) {
        Load(MakeCurve(c.length, true));
        const double got = std::stod(Run("return string.format('%.9g', c:GetLength())"));
        EXPECT_NEAR(got, chords(c.length, c.chords), 1e-4 * c.length) << c.length;
        EXPECT_GT(std::fabs(got - chords(c.length, c.chords + 10)), 1e-5) << "the chord count shows";
    }
}

TEST_F(NavCurveTest, LeadTheWayAnswersThePreviousJob) {
    memory_->leadProgression.store(0.125f);
    // Target at x 9.3, lead 1.5: of x 1..10 the best is x 8 (x 10 misses by 0.8).
    const char* kCall =
        "return g(c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(9.3, 0, 0), 1.5, 1, 10, draugr))";
    EXPECT_EQ(Run(kCall), "0.125") << "a fresh memory answers its initial value";
    ASSERT_NE(memory_->leadQueue, nullptr);
    EXPECT_EQ(Run(kCall), "0.125") << "nothing ran between the calls";
    EXPECT_EQ(RunAIUpdate(), 2);
    EXPECT_EQ(memory_->leadQueue, nullptr);
    EXPECT_EQ(Run(kCall), "0.8");

    RunAIUpdate();
    EXPECT_EQ(Run("return g(c:AdvanceProgressionWithLeadDistance(0.3, 0, Vector.New(9.3, 0, 0), 1.5, 1, 0, "
                  "draugr))"),
              "0.8");
    RunAIUpdate();
    EXPECT_EQ(Run(kCall), "0.3") << "no samples: the lead is t";
    RunAIUpdate();
    // 1000 samples of 1 cm toward x 8 would reach it; 256 stop at 2.56 m.
    EXPECT_EQ(Run("return g(c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(8, 0, 0), 0, 0.01, 1000, "
                  "draugr))"),
              "0.8");
    RunAIUpdate();
    EXPECT_NEAR(memory_->leadProgression.load(), 0.256f, 1e-4f);
    // A target that is no Vector is the origin: from 0, 2 m ahead of it is x 2.
    EXPECT_EQ(Run("c:AdvanceProgressionWithLeadDistance(0, 0, 'x', 2, 1, 10, draugr)"), "");
    RunAIUpdate();
    EXPECT_FLOAT_EQ(memory_->leadProgression.load(), 0.2f);
    // From 10 km off the curve the points x 4 to 7 lie at one float distance: of a tie, the later
    // and farther candidate wins.
    EXPECT_EQ(Run("c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(5.5, 0, 1e4), 0, 1, 10, draugr)"),
              "");
    RunAIUpdate();
    EXPECT_NEAR(memory_->leadProgression.load(), 0.7f, 1e-3f);

    EXPECT_EQ(
        Run("return c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(9.3, 0, 0), 1.5, 1, 10, wolf)"),
        "error: AI has no follow point cloud memory");
    EXPECT_NE(
        Run("return c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(9.3, 0, 0), 1.5, 1, 10, Rail)")
            .find("AI"),
        std::string::npos);
}

TEST_F(NavCurveTest, LeadQueueOfAnEarlierFrameIsRemadeNotRun) {
    ASSERT_EQ(Run("c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(9.3, 0, 0), 1.5, 1, 10, draugr)"),
              "");
    RequestQueue* stale = memory_->leadQueue;
    ASSERT_NE(stale, nullptr);
    // As if the queue were made a frame ago: its memory may be another's by now.
    memory_->leadQueueFrame = FrameRegion_FrameNumber() - 1;
    EXPECT_EQ(RunAIUpdate(), 0);
    EXPECT_EQ(memory_->leadQueue, nullptr);

    ASSERT_EQ(Run("c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(9.3, 0, 0), 1.5, 1, 10, draugr)"),
              "");
    memory_->leadQueueFrame = FrameRegion_FrameNumber() - 1;
    ASSERT_EQ(Run("c:AdvanceProgressionWithLeadDistance(0, 0, Vector.New(9.3, 0, 0), 1.5, 1, 10, draugr)"),
              "");
    EXPECT_EQ(memory_->leadQueueFrame, FrameRegion_FrameNumber()) << "the next call made a fresh queue";
    EXPECT_EQ(RunAIUpdate(), 1) << "only the request of this frame runs";
    EXPECT_NEAR(memory_->leadProgression.load(), 0.8f, 1e-5f);
}

} // namespace
