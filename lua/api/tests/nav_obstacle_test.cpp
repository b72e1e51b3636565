// The "NavObstacle" class over obstacle clients of a spawned owner: the text, containment by
// type (strict box faces, the cone as its cylinder), the enabled switch (none and nil are
// false), equality, and boxes whose obstacle is gone (nil, refused by every method).
#include "lua/api/lua_nav_obstacle.h"

#include "core/math/mat44.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_transform.h"
#include "lua/api/tests/api_test_support.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_obstacle_client.h"

#include <memory>

namespace {

using apitest::ApiTest;

// Gives each test a placed owner object and a way to attach obstacles to it. Make builds the
// client in C++ and publishes it as a Lua global, so a test can act through a script and then look
// at the client directly.
class NavObstacleTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaNavObstacleClassInit();
        owner = Spawn("goPillar");
        // 4 m across, 2 m high, standing at (10, 0, 10).
        owner->transform.local = Mat44_FromRows(Vec4_Set(4, 0, 0, 0), Vec4_Set(0, 2, 0, 0),
                                                Vec4_Set(0, 0, 4, 0), Vec4_Set(10, 0, 10, 1));
        // The local matrix was written directly, so the change is announced by hand: the
        // generation advances first, then the node is marked.
        TransformGeneration_Advance();
        owner->transform.node.MarkChanged();
    }
    /// An obstacle of the owner, as the global `name`.
    wypObstacleClient* Make(const char* name, uint8_t type) {
        // Held by pointer because parm points into its own Made, at name and record. Those
        // addresses must stay put when the vector grows.
        auto& made = made_.emplace_back(std::make_unique<Made>());
        made->record = dc::tNavObstacle{type, 0};
        made->parm.typeWord = 6u | (uint32_t(kWypKindObstacle) << kSvrKindShift);
        made->parm.name = made->name;
        // parm.name already points at this buffer, so filling it now is early enough: the client
        // is built further down. Names longer than 31 characters are cut.
        std::snprintf(made->name, sizeof made->name, "%s", name);
        made->parm.defaultData = &made->record;
        made->parm.dataSize = sizeof(dc::tNavObstacle);
        made->parm.dataAlign = 1;
        made->obstacle = std::make_unique<wypObstacleClient>(&made->parm, owner);
        // The new entry is already in made_, so the first obstacle gets index 0 and the second 1.
        made->obstacle->clientIndex = int16_t(made_.size() - 1);
        LuaPushScriptObject(L, made->obstacle.get());
        lua_setglobal(L, name);
        return made->obstacle.get();
    }

    // The obstacle is declared last and so destroyed first, while the parm, record and name it was
    // built from still exist.
    struct Made {
        dc::tNavObstacle record{};
        dc::ClientBase::ClientParmBase parm{};
        char name[32] = {};
        std::unique_ptr<wypObstacleClient> obstacle;
    };
    goGameObject* owner = nullptr;
    std::vector<std::unique_ptr<Made>> made_;
};

TEST_F(NavObstacleTest, ScriptsAskContainmentSwitchObstaclesAndPrintThem) {
    wypObstacleClient* box = Make("box", kObstacleBox);
    Make("cone", kObstacleCone);
    ASSERT_EQ(Run("return box ~= nil"), "true") << "the client resolves through its owner";
    // The owner's x scale of 4 is the full width of the box, so its face is at 10 + 2 = 12 and a
    // point on it is outside. For the cone the same 4 acts as the radius, so its limit is 10 + 4 =
    // 14, and 13.9 is inside even close to the top.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return tostring(box)", "NavObstacle 'box'"},
        {"return box:IsInside(Vector.New(11.9, 1, 10))", "true"},
        {"return box:IsInside(Vector.New(12, 1, 10))", "false"}, // on the face: strict bounds
        {"return box:IsInside(Vector.New(10, 2.1, 10))", "false"},
        {"return cone:IsInside(Vector.New(13.9, 1.9, 10))", "true"}, // near the apex: the cylinder
        {"return cone:IsInside(Vector.New(14.1, 1, 10))", "false"},
        {"return box == box, box == cone", "true"},
        {"return box:DebugDraw()", ""},
        {"return box:IsInside(5)",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead"},
        {"return box.IsInside(5, Vector.New(0, 0, 0))",
         "error: Failed to unbox argument 1 as a 'NavObstacle' during method call -- got a 'number' instead"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    // The case that returns two comparisons shows only the first in its result, so the unequal
    // pair is asked about separately.
    EXPECT_EQ(Run("return box == cone"), "false");

    // The expected values alternate, so from the second call on each one has to change the state
    // left by the one before. Lua's truth rule applies, which makes the number 1 count as true.
    const struct {
        const char* script;
        uint8_t enabled;
    } switches[] = {
        {"box:SetIsEnabled(false)", 0}, {"box:SetIsEnabled(1)", 1},   {"box:SetIsEnabled()", 0},
        {"box:SetIsEnabled(true)", 1},  {"box:SetIsEnabled(nil)", 0},
    };
    for (const auto& s : switches) {
        EXPECT_EQ(Run(s.script), "") << s.script;
        EXPECT_EQ(box->enabled, s.enabled) << s.script;
    }
}

TEST_F(NavObstacleTest, ABoxWhoseObstacleIsGoneIsNilAndRefused) {
    Make("box", kObstacleBox);
    // debug.getmetatable returns the real metatable even if the class hides it behind a
    // __metatable field.
    ASSERT_EQ(Run("kept = box; return debug.getmetatable(kept).__isnil(kept)"), "false");
    // Only the client is destroyed. Its Made entry and the Lua box in kept remain, so the box must
    // notice by itself that its obstacle is gone.
    made_.back()->obstacle.reset();
    EXPECT_EQ(Run("return debug.getmetatable(kept).__isnil(kept)"), "true");
    // The class of the box still matches, so the error reports a nil reference and not a wrong
    // type.
    EXPECT_EQ(
        Run("return kept:IsInside(Vector.New(10, 1, 10))"),
        "error: Failed to unbox argument 1 as a 'NavObstacle' during method call -- got a '(nil reference)' "
        "instead");
}

} // namespace
