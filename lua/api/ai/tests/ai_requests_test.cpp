// The motion, avoidance and stance requests when their queue runs: each finds its creature again
// from the id it carries, so a creature that went, an object without an AI, a sub-object's id or
// an invalid id takes nothing; and SetAvoidanceInput's table reader over bad values.
#include "lua/api/ai/lua_ai.h"

#include "gameobjects/go_pool.h"
#include "gameplay/movement/motion_params.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/lua_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using creaturetest::Brain;

struct Seen {
    goSoldier* motionTarget = nullptr;
    int motionWrites = 0;
};
// The service lambda captures nothing, so it reaches the running fixture's seen_ through this
// pointer.
Seen* g_seen = nullptr;

class AIRequestTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_seen = &seen_;
        LuaAIClassInit();
        LuaAIServices services{};
        services.setMotionOverrides = [](goSoldier* creature, const dc::tMotionParams&) {
            g_seen->motionTarget = creature;
            ++g_seen->motionWrites;
        };
        LuaAIServices_Set(&services);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassAI, L, -1);
        lua_settop(L, 0);
        draugr_ = Creature("Draugr", Brain::kAI);
        villager_ = Creature("Villager", Brain::kNone);
        // The id is taken while the creature is alive and kept after Kill, which gives a
        // well-formed id whose creature is gone.
        goSoldier* ghost = Creature("Ghost", Brain::kAI);
        ghostId_ = GameObjectId_Of(ghost->gameObject);
        Kill(ghost);
    }
    void TearDown() override {
        // The service is withdrawn before g_seen is cleared, so the lambda cannot be reached while
        // the pointer it writes through is null.
        LuaAIServices_Set(nullptr);
        g_seen = nullptr;
        CreatureTest::TearDown();
    }
    // Goes through the creature's brain, so it holds only for a creature made with Brain::kAI.
    // villager_ is made with Brain::kNone and has no AI to ask for.
    goAI* Draugr() { return draugr_->brain->AsAI(); }

    Seen seen_;
    goSoldier *draugr_ = nullptr, *villager_ = nullptr;
    uint64_t ghostId_ = 0;
};

TEST_F(AIRequestTest, EachRequestReachesOnlyALiveTargetOfItsKind) {
    enum Target { kAI, kPlainCreature, kGone, kSubObject, kInvalid };
    enum Kind { kMotion, kAvoidance, kStance };
    const auto id = [&](Target t) -> uint64_t {
        const uint64_t ai = GameObjectId_Of(draugr_->gameObject);
        switch (t) {
        case kAI:
            return ai;
        case kPlainCreature:
            return GameObjectId_Of(villager_->gameObject);
        case kGone:
            return ghostId_;
        case kSubObject:
            // Built from the live AI's own id, so a request that ignored the sub-object part would
            // reach the Draugr and fail the case.
            return GameObjectId_PackSub(ai, 2, 0);
        case kInvalid:
            // Only the valid bit is cleared and the rest still names the live AI, so the refusal
            // can come from that bit alone.
            return ai & ~kGoIdValid;
        }
        return 0;
    };
    struct Case {
        Kind kind;
        Target target;
        bool applies;
    };
    // Motion overrides are any creature's; avoidance and stance belong to an AI.
    const Case cases[] = {
        {kMotion, kAI, true},
        {kMotion, kPlainCreature, true},
        {kMotion, kGone, false},
        {kMotion, kSubObject, false},
        {kMotion, kInvalid, false},
        {kAvoidance, kAI, true},
        {kAvoidance, kPlainCreature, false},
        {kAvoidance, kGone, false},
        {kAvoidance, kSubObject, false},
        {kAvoidance, kInvalid, false},
        {kStance, kAI, true},
        {kStance, kPlainCreature, false},
        {kStance, kGone, false},
        {kStance, kSubObject, false},
        {kStance, kInvalid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " target " << c.target);
        // Each case starts from values that an applied request would change: stance 4, an obstacle
        // that is set and an agent that is not. A request that is wrongly refused and one that is
        // wrongly applied therefore both show, and nothing carries over from the case before.
        seen_ = Seen{};
        goAI* ai = Draugr();
        ai->stanceIndex = 4;
        ai->avoidanceObstacle = ms::AvoidanceCircle{};
        ai->avoidanceObstacle.set = 1;
        ai->avoidanceAgent = ms::AvoidanceAgent{};
        RequestContext context;
        if (c.kind == kMotion) {
            dc::tMotionParams params;
            CreatureMotionParams_InitDefaults(&params);
            ModifyCreatureMotionRequest{id(c.target), params}.Execute(&context);
            // The count proves that a refused request never calls the service at all, not merely
            // that it passes a null creature.
            EXPECT_EQ(seen_.motionWrites, c.applies ? 1 : 0);
            if (c.applies) {
                EXPECT_EQ(seen_.motionTarget, c.target == kAI ? draugr_ : villager_);
            }
        } else if (c.kind == kAvoidance) {
            // An agent alone: the obstacle given before is withdrawn.
            ms::AvoidanceAgent agent;
            agent.set = 1;
            agent.Radius = 1.5f;
            // Both blocks are replaced together. Applied, the obstacle's set goes from 1 to 0 and
            // the agent's from 0 to 1 with radius 1.5; refused, they stay at 1, 0 and 0.
            AIAvoidance::SetAvoidanceInputRequest{id(c.target), ms::AvoidanceCircle{}, agent}.Execute(
                &context);
            EXPECT_EQ(ai->avoidanceObstacle.set, c.applies ? 0 : 1);
            EXPECT_EQ(ai->avoidanceAgent.set, c.applies ? 1 : 0);
            EXPECT_EQ(ai->avoidanceAgent.Radius, c.applies ? 1.5f : 0.0f);
        } else {
            // A null stance is a valid request and stores -1. Refused, the index keeps the 4 given
            // above.
            AISwitchStanceRequest{id(c.target), nullptr}.Execute(&context);
            EXPECT_EQ(ai->stanceIndex, c.applies ? -1 : 4) << "no stance: the data's default";
        }
    }
}

TEST_F(AIRequestTest, AStanceOutsideTheCreaturesPackageIsNotKept) {
    Draugr()->stanceIndex = 2;
    // These bytes lie on the test's stack, outside the creature's package, so no index can be
    // worked out from their address. The request leaves the old index, 2, and does not fall back
    // to -1 as a null stance does.
    const uint8_t loose[16] = {3};
    RequestContext context;
    AISwitchStanceRequest{GameObjectId_Of(draugr_->gameObject), loose}.Execute(&context);
    EXPECT_EQ(Draugr()->stanceIndex, 2) << "an index of no stance would name another one";
}

TEST_F(AIRequestTest, AvoidanceTablesReadBadValuesAsNone) {
    struct Case {
        const char* table;
        const char* blocks; // obstacle then agent: set, x, radius, priority
    };
    // A block is set when its entry is a table, even if every field in it is unusable; any other
    // entry leaves it unset. Bad fields become 0 one by one: a position that is no vector or not
    // finite, a radius that is no number or infinite, a NaN priority. Priorities are cut towards
    // zero, so -2.5 gives -2, and held to the 32-bit range, so 1e20 gives 2147483647.
    const Case cases[] = {
        {"{Obstacle = {Position = Vector.New(2, 0, 0), Radius = 1, Priority = -2.5}}", "1 2 1 -2 | 0 0 0 0"},
        {"{Obstacle = 5, Agent = 'x'}", "0 0 0 0 | 0 0 0 0"},
        {"{Obstacle = {Position = Vector.New(0/0, 0, 0), Radius = 1/0, Priority = 0/0}}",
         "1 0 0 0 | 0 0 0 0"},
        {"{Agent = {Position = 'here', Radius = {}, Priority = 1e20}}", "0 0 0 0 | 1 0 0 2147483647"},
        {"{Agent = {Position = Vector.New(-1/0, 0, 0), Radius = -1/0, Priority = -1e20}}",
         "0 0 0 0 | 1 0 0 -2147483648"},
        {"{}", "0 0 0 0 | 0 0 0 0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.table).c_str()), LUA_OK) << c.table;
        ms::AvoidanceCircle o;
        ms::AvoidanceAgent a;
        LuaAI_ReadAvoidanceInput(L, -1, 7, &o, &a);
        lua_settop(L, 0);
        char got[96];
        std::snprintf(got, sizeof got, "%d %g %g %d | %d %g %g %d", o.set, Vec4_GetX(o.centre), o.Radius,
                      o.Priority, a.set, Vec4_GetX(a.position), a.Radius, a.Priority);
        EXPECT_EQ(std::string(got), c.blocks) << c.table;
        // No table gives a goal position, yet the reader must still leave a finite one, whatever
        // happened to the other fields.
        EXPECT_TRUE(std::isfinite(Vec4_GetX(a.GoalPosition)));
    }
}

} // namespace
