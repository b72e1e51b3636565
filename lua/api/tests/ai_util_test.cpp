// "AIUtil.DetectCreatureIntersection" called from a script: the three results in their order,
// the creature boxes it takes, and its unbox errors for each argument.
#include "lua/api/lua_ai_util.h"

#include "core/text/string_hash.h"
#include "gameplay/pickups/pure/creature_intersection.h"
#include "lua/api/tests/api_test_support.h"

#include <cmath>
#include <cstdlib>

namespace {

using apitest::ApiTest;

// Checks AIUtil from scripts, with made-up creatures in place of a running creature system. SetUp
// pairs two spawned objects with readings like this one and installs services that look them up: a
// script's box holds an object id, soldierObject turns the id into the object, and
// intersectionCreature copies the reading for that object. Tests change g_readings between calls
// to alter the scene without touching the objects. The geometry calls need no creature and are
// compared with values worked out by hand.
struct Reading {
    goGameObject* object;
    IntersectionCreature creature;
};
// Global because the service lambda captures nothing. SetUp fills both entries anew, so a change
// made by one test does not reach the next.
Reading g_readings[2] = {};
// A reading holds a pointer to its moves and not a copy, so the array has static storage.
const uint64_t g_strafeStop[] = {StringHash64NoCase("OV_Strafe_Walk_Stop")};

// Places a creature on the ground facing -Z, with no running moves. The radius is 0.5, so two of
// them touch when their centres are 1 m apart.
IntersectionCreature At(float x, float z, Vec4 velocity) {
    return {Vec4_Set(x, 0, z, 1), velocity, Vec4_UnitX(), Vec4_Set(0, 0, -1, 0), 0.5f, nullptr, 0};
}

class AIUtilTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaAIUtilClassInit();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassAIUtil, L, -1);
        lua_settop(L, 0);

        standing_ = Spawn("standing");
        walker_ = Spawn("walker");
        Spawn("rock"); // no creature
        // At rest at the origin, while the walker starts 10 m away on -Z, straight ahead, and
        // moves along +Z towards it at 2 m/s.
        g_readings[0] = {standing_, At(0, 0, Vec4_Zero())};
        g_readings[1] = {walker_, At(0, -10, Vec4_Set(0, 0, 2, 0))};

        LuaGameObjectServices objects{};
        objects.soldierObject = [](uint64_t id) {
            // The box made by Box keeps just the id; its parts name the pool, the slot and the
            // spawn array the object is looked up by.
            const GameObjectIdParts parts = GameObjectId_Unpack(id);
            return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
        };
        LuaGameObjectServices_Set(&objects);
        LuaAIUtilServices services{};
        services.intersectionCreature = [](goGameObject* object, IntersectionCreature* out) {
            for (const Reading& r : g_readings)
                if (r.object == object) {
                    *out = r.creature;
                    return true;
                }
            // An object without a reading, such as rock, leaves *out unwritten, and the script
            // call treats it as no creature.
            return false;
        };
        LuaAIUtilServices_Set(&services);
        // The class is a template argument, so each instance is a plain C function that can be
        // registered without upvalues.
        lua_register(L, "creature", &Box<&g_LuaClassCreature>);
        lua_register(L, "player", &Box<&g_LuaClassPlayer>);
    }
    void TearDown() override {
        // Removes the services installed by this class before the base class takes down the rest.
        LuaAIUtilServices_Set(nullptr);
        ApiTest::TearDown();
    }

    // creature(object) / player(object): a box of that class holding the object's id.
    template <LuaClassDesc* kDesc> static int Box(lua_State* S) {
        goGameObject* object = LuaToGameObject(S, 1);
        auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(S, kLuaBoxSize));
        // The tag is worked out from the box as well as the class, so it can be set only once the
        // userdata exists.
        body->tag = LuaBox_Tag(body, kDesc);
        // A value that is no game object gives a box with id 0.
        body->word1 = object != nullptr ? GameObjectId_Of(object) : 0;
        body->word2 = 0;
        LuaPushClassMetatable(S, kDesc);
        // The metatable is on top and the userdata just below it, hence -2; the call pops the
        // metatable and leaves the box as the one result.
        lua_setmetatable(S, -2);
        return 1;
    }
    std::string Detect(const std::string& arguments) {
        // Joining with spaces fixes the order side, time, side. A nil among them would raise an
        // error in Lua instead of passing unseen.
        return Run("local s, t, o = AIUtil.DetectCreatureIntersection(" + arguments +
                   ") return s .. ' ' .. t .. ' ' .. o");
    }

    goGameObject* standing_ = nullptr;
    goGameObject* walker_ = nullptr;
};

TEST_F(AIUtilTest, AnswersSideNowTimeAndSideSoonInThatOrder) {
    // The walker closes in at 2 m/s from 10 m ahead: (10 - 1) / 2; the vector from it to the
    // creature points along -forward, side 2.
    EXPECT_EQ(Detect("creature(standing), creature(walker), 1"), "2 4.5 2");
    EXPECT_EQ(Detect("player(standing), creature(walker), 1"), "2 4.5 2") << "a Player box";
    EXPECT_EQ(Detect("creature(standing), creature(walker), '1'"), "2 4.5 2") << "a numeric string";
    g_readings[1].creature.runningMoves = g_strafeStop;
    // The count goes with the pointer set above: At leaves it at 0, and the move would not be
    // seen. With the move running the time becomes -1, while both sides stay 2.
    g_readings[1].creature.runningMoveCount = 1;
    EXPECT_EQ(Detect("creature(standing), creature(walker), 1"), "2 -1 2") << "a strafe stop";
    // The centres are sqrt(0.5² + 0.2²), about 0.54 m, apart, less than the 1 m of both radii, so
    // the time is 0. At also clears the strafe stop set above.
    g_readings[1].creature = At(0.5f, -0.2f, Vec4_Zero());
    EXPECT_EQ(Detect("creature(standing), creature(walker), 1"), "3 0 3") << "touching, left and behind";
}

// Only the start of the message is compared, as long as the expected text. The rows for argument 3
// therefore fix the argument number and not the wording after it.
TEST_F(AIUtilTest, EachArgumentRaisesItsUnboxError) {
    const std::string first = "error: Unable to unbox argument 1 to DetectCreatureIntersection (creature)";
    const std::string second =
        "error: Unable to unbox argument 2 to DetectCreatureIntersection (target creature)";
    const struct {
        const char* arguments;
        std::string error;
    } cases[] = {
        {"standing, creature(walker), 1", first}, // a GameObject box is no creature
        {"nil, creature(walker), 1", first},
        {"creature(rock), creature(walker), 1", first}, // the subsystem reads no creature there
        {"creature(standing), 5, 1", second},
        {"creature(standing), {}, 1", second},
        {"creature(standing), creature(walker), 'far'", "error: bad argument #3"},
        {"creature(standing), creature(walker)", "error: bad argument #3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Detect(c.arguments).substr(0, c.error.size()), c.error) << c.arguments;

    // Valid boxes now fail as well, and argument 1 is the one reported, as it is read first.
    LuaAIUtilServices_Set(nullptr);
    EXPECT_EQ(Detect("creature(standing), creature(walker), 1"), first) << "no creature subsystem";
}

TEST_F(AIUtilTest, GeometryAnswersTheHandWorkedValues) {
    // Estimates refined once: within about 1e-6 of the exact value (angles near 0 come through
    // acos of a dot product a few ulps under 1, hence the looser bound there).
    const struct {
        const char* call;
        // Worked by hand: DistanceXZ drops the heights and has 3 and 4 left, giving 5; Distance
        // has 4 + 9 + 36 = 49, giving 7. AngleBetweenXZ goes from X towards Z: 135 to -135 is
        // -270, brought into range as 90, and a half turn comes out as -180, not 180.
        double expected;
        double tolerance;
    } numbers[] = {
        {"VerticalAngle(V(0, 0, 0), V(3, 0, 4))", 0, 0.05},
        {"VerticalAngle(V(0, 0, 0), V(0, 5, 0))", 90, 1e-4}, // straight above
        {"VerticalAngle(V(2, 1, 2), V(2, 1, 2))", 90, 1e-4}, // equal points
        {"VerticalAngle(V(0, 0, 0), V(1, 1, 0))", 45, 1e-4},
        {"VerticalAngle(V(0, 2, 0), V(1, 1, 0))", 45, 1e-4}, // below counts the same
        {"VerticalAngle(standing, V(1, 1, 0))", 45, 1e-4},   // a game object's position
        {"AngleBetweenXZ(V(1, 0, 0), V(0, 0, 1))", 90, 1e-4},
        {"AngleBetweenXZ(V(0, 0, 1), V(1, 0, 0))", -90, 1e-4},
        {"AngleBetweenXZ(V(1, 0, 0), V(-1, 0, 0))", -180, 1e-4},
        {"AngleBetweenXZ(V(1, 7, 1), V(-1, -3, 1))", 90, 1e-4},  // height plays no part
        {"AngleBetweenXZ(V(-1, 0, 1), V(-1, 0, -1))", 90, 1e-4}, // across the wrap at 180
        {"DistanceXZ(V(1, 5, 1), V(4, -3, 5))", 5, 1e-5},
        {"Distance(V(0, 0, 0), V(2, 3, 6))", 7, 1e-5},
        {"Distance(V(1, 1, 1), V(1, 1, 1))", 0, 0},
    };
    for (const auto& c : numbers) {
        // The chunk first makes V a short name for Vector.New, which keeps the rows readable.
        const std::string got = Run(std::string("V = Vector.New return AIUtil.") + c.call);
        char* end = nullptr;
        const double value = std::strtod(got.c_str(), &end);
        // strtod gives 0 for text that is no number, and an error message would then pass in the
        // rows that expect 0. The whole answer must be read as a number.
        ASSERT_TRUE(end != got.c_str() && *end == '\0') << c.call << ": " << got;
        // The bound is inclusive, so the row with tolerance 0 can pass, and only with the exact
        // value.
        EXPECT_LE(std::fabs(value - c.expected), c.tolerance) << c.call << ": " << got;
    }

    const struct {
        // Half the opening angle is what counts: V(1, 0, 5) lies atan(1 / 5) = 11.3 degrees off
        // the axis, inside the 45 of a 90 degree cone but outside the 10 of a 20 degree one. The
        // length is inclusive, so a point exactly 10 away is still in.
        const char* call;
        const char* expected;
    } tests[] = {
        // Cones: the angle is the full opening angle; the axis is not normalised.
        {"IntersectPointCone(V(0, 0, 5), V(0, 0, 0), V(0, 0, 1), 0, 10)", "false"},
        {"IntersectPointCone(V(0, 0, 3), V(0, 0, 0), V(0, 0, 1), 0, 10)", "false"},
        {"IntersectPointCone(V(1, 0, 5), V(0, 0, 0), V(0, 0, 1), 90, 10)", "true"},
        {"IntersectPointCone(V(1, 0, 5), V(0, 0, 0), V(0, 0, 1), '90', 10)", "true"},
        {"IntersectPointCone(V(1, 0, 5), V(0, 0, 0), V(0, 0, 1), 'wide', 10)", "false"},
        {"IntersectPointCone(V(1, 0, 5), V(0, 0, 0), V(0, 0, 1), 20, 10)", "false"},  // 11.3 > 10
        {"IntersectPointCone(V(0, 0, -5), V(0, 0, 0), V(0, 0, 1), 90, 10)", "false"}, // behind
        {"IntersectPointCone(V(0, 0, 15), V(0, 0, 0), V(0, 0, 1), 90, 10)", "false"}, // beyond
        {"IntersectPointCone(V(5, 5, 15), V(5, 5, 5), V(0, 0, 1), 90, 10)", "true"},  // at the end
        {"IntersectPointCone(V(3, 0, 4), V(0, 0, 0), V(0, 0, 1), 60, 10)", "false"},  // 36.9 > 30
        {"IntersectPointCone(V(3, 0, 4), V(0, 0, 0), V(0, 0, 2), 60, 10)", "true"},   // 1.6 > cos 30
        {"IntersectPointCone(V(0, 0, 5), V(0, 0, 0), V(0, 0, 1), 90, 0)", "false"},   // no length
        // Segments in the ground plane.
        {"LineSegmentXZIntersectLineSegment(V(0, 5, -1), V(0, 5, 1), V(-1, 0, 0), V(1, 0, 0))", "true"},
        {"LineSegmentXZIntersectLineSegment(V(0, 0, 0), V(4, 0, 4), V(4, 0, 0), V(0, 0, 4))", "true"},
        {"LineSegmentXZIntersectLineSegment(V(0, 0, 0), V(2, 0, 0), V(1, 0, 0), V(3, 0, 0))", "false"},
        {"LineSegmentXZIntersectLineSegment(V(0, 0, 0), V(1, 0, 0), V(2, 0, -1), V(2, 0, 1))", "false"},
        {"LineSegmentXZIntersectLineSegment(V(0, 0, 0), V(1, 0, 0), V(0.5, 0, 0.5), V(0.5, 0, 3))", "false"},
        {"LineSegmentXZIntersectLineSegment(V(0, 0, 0), V(0, 0, 0), V(-1, 0, 0), V(1, 0, 0))", "false"},
        {"LineSegmentXZIntersectCircle(V(0, 0, 0), V(2, 0, 0), V(0, 9, 0), 1)", "true"}, // leaves it
        {"LineSegmentXZIntersectCircle(V(-2, 0, 0), V(2, 0, 0), V(0, 0, 0), 1)", "true"},
        {"LineSegmentXZIntersectCircle(V(-0.5, 0, 0), V(0.5, 0, 0), V(0, 0, 0), 1)", "false"}, // inside
        {"LineSegmentXZIntersectCircle(V(-2, 0, 2), V(2, 0, 2), V(0, 0, 0), 1)", "false"},
        {"LineSegmentXZIntersectCircle(V(-3, 0, 0), V(-2, 0, 0), V(0, 0, 0), 1)", "false"}, // short of it
        {"LineSegmentXZIntersectCircle(V(1, 0, 0), V(1, 0, 0), V(0, 0, 0), 1)", "false"},   // no length
        {"LineSegmentXZIntersectCircle(V(0.5, 0, 0), V(0.5, 0, 0), V(0, 0, 0), 1)", "false"},
        // Errors.
        {"VerticalAngle(5, V(0, 0, 0))",
         "error: Expected one of [Vector, GameObject] as argument #1, but got a 'number' instead"},
        {"DistanceXZ(V(0, 0, 0))",
         "error: Expected one of [Vector, GameObject] as argument #2, but got a '(no argument)' instead"},
        {"IntersectPointCone(V(0, 0, 0), standing, V(0, 0, 1), 1, 1)",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'GameObject' instead"},
        {"LineSegmentXZIntersectCircle(V(0, 0, 0), V(1, 0, 0), {}, 1)",
         "error: Failed to unbox argument 3 as a 'Vector' during method call -- got a 'table' instead"},
    };
    // The segment rows ignore height. Parallel segments answer false even where they overlap, and
    // the circle is its outline: a segment lying wholly inside does not meet it, while one that
    // starts inside and leaves does.
    for (const auto& c : tests)
        EXPECT_EQ(Run(std::string("V = Vector.New return AIUtil.") + c.call), c.expected) << c.call;
}

} // namespace
