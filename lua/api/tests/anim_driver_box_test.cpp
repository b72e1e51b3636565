// "AnimDriver" boxes over real objects: the masked writes and their NaN rule, the reference
// taken by the request and released by the finalizer, a box collected before its request ran,
// equality by object and name, and the value read through the object's controller.
#include "lua/api/lua_anim_driver_class.h"
#include "lua/api/tests/api_test_support.h"

#include "anim/tree/anm_driver_names.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_controller.h"
#include "lua/lua_neighbours.h"

#include <cstring>

namespace {

// What the request doubles saw.
struct Ops {
    std::vector<std::string> calls;
    // While this is true the reference double still logs its call but answers false, as a driver
    // that turns the request down.
    bool refuse = false;
    // The doubles are lambdas that capture nothing, so they reach their record through this
    // static. It outlives a test, which is why SetUp assigns a fresh one.
    static Ops& Current() {
        static Ops ops;
        return ops;
    }
};

// Sixteen digits and the terminator fit in the buffer. Leading zeros are dropped, which is
// harmless because the expected hashes in the tests go through this same function.
std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

class AnimDriverBoxTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaAnimDriverClassInit();
        // Without this reset, calls logged by an earlier test, or its `refuse` flag, would carry
        // over into this one.
        Ops::Current() = Ops{};
        LuaAnimDriverOps ops;
        // The object id is ignored, so the log tells drivers apart by name hash alone.
        ops.reference = [](uint64_t, uint64_t hash) {
            Ops::Current().calls.push_back("ref " + Hex(hash));
            return !Ops::Current().refuse;
        };
        ops.setValue = [](uint64_t, uint64_t, uint32_t mask, const float v[4]) {
            char text[96];
            std::snprintf(text, sizeof text, "set %u %g %g %g %g", mask, v[0], v[1], v[2], v[3]);
            Ops::Current().calls.push_back(text);
        };
        ops.release = [](uint64_t, uint64_t hash) { Ops::Current().calls.push_back("release " + Hex(hash)); };
        LuaAnimDriverOps_Set(&ops);
        LuaNeighbourHooks hooks{};
        // Reads go to the real reader rather than a double, which lets the last test reach a
        // controller's GetDriverInput.
        hooks.animDriverValue = &LuaAnimDriver_ReadValue;
        LuaNeighbours_Set(&hooks);
    }
    void TearDown() override {
        // A box still on the stack would count as referenced and survive the collection below.
        lua_settop(L, 0);
        {
            // The boxes go inside a scope, where their releases can be posted.
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            (void)Run("a, b, c, d, e, f, other = nil");
            // The finalizers run here, while the VM and the queue are both alive. Their posted
            // releases run when the scope closes.
            lua_gc(L, LUA_GCCOLLECT, 0);
        }
        // The doubles may go only after the scope above has closed, since the releases it runs
        // still call them.
        LuaAnimDriverOps_Set(nullptr);
        LuaNeighbours_Set(nullptr);
        ApiTest::TearDown();
    }
    /// A box as the global `global`; its reference request runs at once.
    void Driver(const char* global, goGameObject* object, const char* name) {
        // The request runs when this scope closes at the end of the function, so a caller finds
        // the "ref" line already logged.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        LuaPushAnimDriver(L, object, name);
        lua_setglobal(L, global);
    }
    std::vector<std::string>& Calls() { return Ops::Current().calls; }
};

// The mask has one bit per component: 1, 2, 4 and 8 for X to W, and 15 for all four. A single
// write puts its number in its own place, so ValueZ = 7 posts mask 4 with 0 0 7 0. A NaN or
// infinity is sent as zero, and one NaN inside a vector turns all four components to zero.
TEST_F(AnimDriverBoxTest, WritesPostOneMaskedComponentOrAllFour) {
    goGameObject* shrine = Spawn("shrine");
    Driver("d", shrine, "Aim_Pitch");
    const struct {
        const char* script;
        const char* sent; // "" for an error
    } cases[] = {
        {"d.Value = 2", "set 1 2 0 0 0"},
        {"d.ValueX = -1.5", "set 1 -1.5 0 0 0"},
        {"d.ValueY = 0/0", "set 2 0 0 0 0"},
        {"d.ValueZ = 7", "set 4 0 0 7 0"},
        {"d.ValueW = math.huge", "set 8 0 0 0 0"},
        {"d.ValueVec = Vector.New(1, 2, 3)", "set 15 1 2 3 0"},
        {"d.ValueVec = {1, 2, 3, 4}", "set 15 1 2 3 4"},
        {"d.ValueVec = {1, 0/0, 3, 4}", "set 15 0 0 0 0"},
        {"d.ValueVec = 'up'", "set 15 0 0 0 0"},
    };
    for (const auto& c : cases) {
        // Drops the "ref" line from Driver and the line of the previous row, so the size check
        // below counts this write alone.
        Calls().clear();
        ASSERT_EQ(RunScoped(c.script), "") << c.script;
        ASSERT_EQ(Calls().size(), 1u) << c.script;
        EXPECT_EQ(Calls()[0], c.sent) << c.script;
    }
    Calls().clear();
    // A table must supply all four numbers; here the fourth reads as nil and raises before
    // anything is posted. A Vector has only three and gets 0 for W.
    EXPECT_EQ(RunScoped("d.ValueVec = {1, 2, 3}"),
              "error: bad argument #2 to '?' (number expected, got nil)");
    // Searching with rfind from position 0 is a prefix test, so the end of the message is left
    // open.
    EXPECT_EQ(RunScoped("d.ValueY = 'x'").rfind("error: bad argument #2 to '?' (number expected", 0), 0u);
    EXPECT_TRUE(Calls().empty());

    // The object gone: writes post nothing, reads answer nothing.
    Destroy(shrine);
    // The answer "nil" also shows that the write raised no error, since Run would then have
    // returned text starting with "error: ".
    EXPECT_EQ(RunScoped("d.Value = 1 return d.Value"), "nil");
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(RunScoped("return tostring(d):find('Animation Driver') == nil"), "true");
}

// The live slot count is taken before the first box and compared after each collection, so a slot
// leaked on either path, taken or refused, is noticed.
TEST_F(AnimDriverBoxTest, TheFinalizerReleasesOnlyATakenReference) {
    goGameObject* shrine = Spawn("shrine");
    const uint32_t live = LuaAnimDriver_LiveSlots();
    const std::string hash = Hex(StringHash64NoCase("Aim_Pitch"));

    Driver("d", shrine, "Aim_Pitch");
    ASSERT_EQ(Calls(), std::vector<std::string>{"ref " + hash});
    // Clearing the global drops the last reference. The finalizer posts its release inside
    // RunScoped's queue, which runs before the log is read.
    EXPECT_EQ(RunScoped("d = nil collectgarbage()"), "");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ref " + hash, "release " + hash}));
    EXPECT_EQ(LuaAnimDriver_LiveSlots(), live);

    // A reference the driver refused is never released.
    Calls().clear();
    Ops::Current().refuse = true;
    Driver("d", shrine, "Aim_Pitch");
    EXPECT_EQ(RunScoped("d = nil collectgarbage()"), "");
    EXPECT_EQ(Calls(), std::vector<std::string>{"ref " + hash});
    EXPECT_EQ(LuaAnimDriver_LiveSlots(), live);
}

TEST_F(AnimDriverBoxTest, ABoxCollectedBeforeItsRequestRanTakesNoReference) {
    goGameObject* shrine = Spawn("shrine");
    const uint32_t live = LuaAnimDriver_LiveSlots();
    {
        // The test opens its own scope instead of calling Driver, whose scope would run the
        // request before the box could be collected.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        LuaPushAnimDriver(L, shrine, "Aim_Pitch");
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        EXPECT_EQ(LuaAnimDriver_LiveSlots(), live + 1) << "the queued request still names the slot";
    }
    // With the scope closed the request has run, found its box gone and skipped the reference
    // double.
    EXPECT_TRUE(Calls().empty()) << "nobody would release it";
    EXPECT_EQ(LuaAnimDriver_LiveSlots(), live);
    // This push happens with no request scope open.
    LuaPushAnimDriver(L, nullptr, "Aim_Pitch");
    EXPECT_TRUE(lua_isnil(L, -1)) << "no object: nil, no slot";
    lua_settop(L, 0);
    EXPECT_EQ(LuaAnimDriver_LiveSlots(), live);
}

TEST_F(AnimDriverBoxTest, BoxesCompareByObjectAndTheFirst31Characters) {
    goGameObject* shrine = Spawn("shrine");
    goGameObject* altar = Spawn("altar");
    const std::string longName(40, 'a');
    Driver("a", shrine, "Aim_Pitch");
    Driver("b", shrine, "aim_pitch_other");
    Driver("c", shrine, "Aim_Pitch");
    Driver("d", altar, "Aim_Pitch");
    // The two long names differ only at character 41, beyond the part that is compared, so e and f
    // are equal.
    Driver("e", shrine, (longName + "x").c_str());
    Driver("f", shrine, (longName + "y").c_str());
    EXPECT_EQ(Run("return a == a, a == c, a == b, a == d, e == f, rawequal(a, c)"), "true");
    // Run returns only the first result, so the comparisons are joined into a single boolean here.
    EXPECT_EQ(Run("return (a == c) and (e == f) and not (a == b) and not (a == d) and not rawequal(a, c)"),
              "true");
    EXPECT_EQ(Run("return tostring(a)"), "Animation Driver 'Aim_Pitch' on 'shrine'");
    EXPECT_EQ(Run("return a.Value"), "nil") << "no controller, no named driver";
    // Run opens no request scope, so the write has no queue to post to and raises.
    EXPECT_EQ(Run("a.Value = 1").rfind("error: No active request queue available", 0), 0u);
}

class DriverController : public goGameObjectController {
public:
    // Returning false means there is no value for that index, which script sees as nil.
    bool GetDriverInput(int32_t index, goDriverInput* value) override {
        if (index != 0) return false;
        const float v[4] = {0.5f, 1.5f, 2.5f, 3.5f};
        std::memcpy(value->values, v, sizeof v);
        return true;
    }
};

TEST_F(AnimDriverBoxTest, ABuiltInDriverIsReadThroughTheObjectsController) {
    goGameObject* shrine = Spawn("shrine");
    DriverController controller;
    controller.Bind(shrine, kGoControllerNull);
    // The position in the name table is the index handed to GetDriverInput: name 0 gets the four
    // numbers and name 1 gets false.
    Driver("d", shrine, kAnmBuiltInDriverNames[0]);
    Driver("other", shrine, kAnmBuiltInDriverNames[1]);
    EXPECT_EQ(Run("return d.Value, d.ValueY, d.ValueZ, d.ValueW"), "0.5");
    // The weights keep the components apart: 1.5 + 2.5 * 10 + 3.5 * 100 = 376.5, so swapping any
    // two would change the sum.
    EXPECT_EQ(Run("return d.ValueY + d.ValueZ * 10 + d.ValueW * 100"), "376.5");
    EXPECT_EQ(Run("return other.Value"), "nil") << "the controller answers nothing for it";
    // Unbinds while both sides still exist; the controller is a local, and the shrine is destroyed
    // later in TearDown.
    controller.Unbind();
}

} // namespace
