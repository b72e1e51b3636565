// "EmitArrow"'s table: which keys are read in which branch, what each accepts, the joint
// lookups on the creator and the target, the aim point turned into the target joint's space,
// and the tweak looked up in the package the arguments name.
#include "lua/api/combat/lua_combat.h"

#include "framework/script/code_side_classes.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "lua/api/lua_level.h"
#include "lua/api/tests/api_test_support.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Calls the "EmitArrow" argument reader from real Lua tables and inspects the request it fills,
// without posting it. A test passes table text to R, which runs it through the native Read; that
// stores the request in g_read and the change in stack height in g_stackAfter, or Lua raises an
// error and R returns its text. The fixture supplies a package with one arrow tweak and three
// named objects, two of them with skeletons, as globals for the scripts. Most tests push the
// package as the current context first, because their tables name no level.
constexpr int32_t kEmitArrowPool = 23;

// Global because a plain Lua C function has no fixture to write to.
arrows::EmitArrowRequest g_read;
// Written after the reader returns, so a read that raises an error leaves the earlier value in
// place.
int g_stackAfter = -1;

// Reads without posting, so a test sees the request and the stack the reader leaves.
int Read(lua_State* L) {
    // Starts from defaults, so a field checked afterwards was set by this read and not by the one
    // before.
    g_read = arrows::EmitArrowRequest{};
    const int top = lua_gettop(L);
    LuaCombat_ReadEmitArrow(L, &g_read);
    g_stackAfter = lua_gettop(L) - top;
    return 0;
}

class EmitArrowTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        Write("Arw", Wad("Arw", 1 << 20, 4, [](tools::WadWriter& w) {
                  w.DataPackage("PKG_Arrows", {{"ARW_Test", kArrowTweakKind, tools::ByteVector(64, 0), {}, {}}});
              }));
        wad_ = LoadSync("Arw");
        ASSERT_NE(wad_, nullptr);
        tweak_ = Wad_FindAssetByName("ARW_Test", wad_, kArrowTweakKind);
        ASSERT_NE(tweak_, nullptr);
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaLevelClassInit();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kEmitArrowPool));
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        // Puts the Vector module into the globals table pushed just above, which is how scripts
        // come to write Vector.New.
        LuaPushModuleTable(&g_LuaClassVector, L, -1);
        lua_settop(L, 0);
        lua_register(L, "Read", &Read);
        // Makes the package available to scripts as the global "level".
        LuaPushLevel(L, wad_->wadId);
        lua_setglobal(L, "level");

        // Spawn also sets a Lua global, so the state has to exist by now.
        bow_ = Spawn("goBow");
        Spawn("goDummy");
        target_ = Spawn("goTarget");
        tools::anim::SkeletonDesc bow;
        // Joints are numbered in list order: Root is 0, and Hand is 1 with parent 0 and an offset
        // of one along y.
        bow.joints = {{"Root", -1}, {"Hand", 0, {0, 1, 0}}};
        bowBones_ = std::make_unique<apitest::TestSkeleton>(bow_, bow);
        tools::anim::SkeletonDesc target;
        target.joints = {{"Top", -1}, {"Neck", 0, {0, 1, 0}}};
        targetBones_ = std::make_unique<apitest::TestSkeleton>(target_, target);
        // The skeleton was built with the target at the origin. After the move the node is marked
        // changed and the world matrices are recomputed; otherwise the joint-space checks would
        // still measure from the old place.
        target_->transform.local.r[3] = Vec4_Set(0, 0, 5, 1);
        target_->transform.node.Touch();
        targetBones_->skeleton->UpdateWorldMatrices(false, true);
    }
    // The skeletons go before the objects they were built on, and the objects leave the pool
    // before their memory is freed and the pool id is given back.
    void TearDown() override {
        bowBones_.reset();
        targetBones_.reset();
        lua_close(L);
        for (auto& made : objects_)
            if (made->object != nullptr) GameObjectPool_Unregister(made->object.get());
        objects_.clear();
        GameObjectPool_ReleaseId(kEmitArrowPool, false);
        LuaGameObjectServices_Set(nullptr);
        PackageTest::TearDown();
    }

    // Makes a pooled object at the origin with an identity rotation and publishes its handle as a
    // Lua global of the same name, so a script can write Creator = goBow. The record is kept
    // beside the object in one heap block, as the object is built from a pointer to it.
    goGameObject* Spawn(const char* name) {
        auto made = std::make_unique<apitest::TestObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, kEmitArrowPool, nullptr));
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }

    // Reads the table text; "" when it read, else the error without its position.
    std::string R(const std::string& table) {
        std::string got;
        if (luaL_dostring(L, ("Read(" + table + ")").c_str()) != LUA_OK) {
            got = lua_tostring(L, -1);
            // Lua puts the chunk name and line in front, ending in "]:1: ", which is five
            // characters long. A message without that mark is kept whole.
            const size_t at = got.find("]:1: ");
            if (at != std::string::npos) got = got.substr(at + 5);
        }
        // Drops the error from the stack, after its text has been copied into got.
        lua_settop(L, 0);
        return got;
    }

    wadContext* wad_ = nullptr;
    const void* tweak_ = nullptr;
    lua_State* L = nullptr;
    std::vector<std::unique_ptr<apitest::TestObject>> objects_;
    goGameObject* bow_ = nullptr;
    goGameObject* target_ = nullptr;
    std::unique_ptr<apitest::TestSkeleton> bowBones_, targetBones_;
};

void ExpectF3(arrows::F3 v, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

TEST_F(EmitArrowTest, TheTweakIsFoundInThePackageTheArgumentsName) {
    // The table needs a target location when it names no target, so this valid one is shared and
    // each failure comes from the key under test.
    const std::string at = ", TargetLocation = Vector.New(1, 2, 3)";
    ASSERT_EQ(R("{Tweak = 'ARW_Test', Level = level" + at + "}"), "");
    EXPECT_EQ(g_read.heap, wad_);
    EXPECT_EQ(g_read.arrow, tweak_);
    EXPECT_EQ(g_stackAfter, 0) << "the stack is left as found";
    EXPECT_TRUE(g_read.hasTargetPoint);
    ExpectF3(g_read.targetPoint, 1, 2, 3, "target location");
    EXPECT_EQ(g_read.shooter, 0u);
    EXPECT_EQ(g_read.target, 0u);
    EXPECT_EQ(g_read.targetJoint, -1);

    EXPECT_NE(R("{Tweak = 'ARW_Test'" + at + "}").find("argument #1"), std::string::npos);
    EXPECT_NE(R("{Tweak = 'ARW_Test'" + at + "}").find("Couldn't find tweak in the wad context"), std::string::npos)
        << "no creator, no level: the current package, here none";
    // A number for Level gives no type error of its own; the read goes on and fails at the tweak
    // lookup.
    EXPECT_NE(R("{Tweak = 'ARW_Test', Level = 12" + at + "}").find("Couldn't find tweak"), std::string::npos);
    EXPECT_NE(R("{Tweak = {}" + at + "}").find("string expected, got table"), std::string::npos);
    EXPECT_NE(R("{Level = level" + at + "}").find("string expected, got nil"), std::string::npos);
    // An argument that is not a table fails with Lua's own indexing error.
    EXPECT_NE(R("7").find("attempt to index"), std::string::npos);

    // With the package current a request without one is read (and its run makes nothing).
    wads->PushContext(wad_);
    EXPECT_EQ(R("{Tweak = 'ARW_Test'" + at + "}"), "");
    // With a creator present, Level is passed over although it is valid, which the null heap below
    // confirms.
    EXPECT_EQ(R("{Tweak = 'ARW_Test', Creator = goBow" + at + ", Level = level}"), "");
    wads->PopContext();
    EXPECT_EQ(g_read.arrow, tweak_);
    EXPECT_EQ(g_read.heap, nullptr) << "a creator's package, not the level's";
    RequestContext context;
    g_read.Execute(&context);
    EXPECT_EQ(arrows::Arrow_LiveCount(), 0);
}

TEST_F(EmitArrowTest, EmitKeysAndTheCreatorJoint) {
    wads->PushContext(wad_);
    const std::string base = "{Tweak = 'ARW_Test', TargetLocation = Vector.New(0, 0, 0), ";
    // 'hand' finds joint 1, "Hand", so case does not matter. The number 3 is looked up as the name
    // '3' and fails, while true or a table is ignored, even on goDummy, which has no skeleton.
    // EmitOffset = 5 is ignored too, but EmitLocation = 5 is an error.
    const struct {
        const char* keys;
        const char* error; // "" reads
        int32_t joint;
        bool location;
    } cases[] = {
        {"Creator = goBow, CreatorEmitJoint = 'hand'", "", 1, false},
        {"Creator = goBow, CreatorEmitJoint = true", "", -1, false},
        {"Creator = goBow, CreatorEmitJoint = 3", "Joint '3' does not exist for Creator 'goBow'!", -1, false},
        {"Creator = goDummy, CreatorEmitJoint = 'Hand'", "Creator 'goDummy' has no skeleton!", -1, false},
        {"Creator = goDummy, CreatorEmitJoint = {}", "", -1, false},
        {"CreatorEmitJoint = 'Hand'", "", -1, false}, // read only with a creator
        {"EmitLocation = Vector.New(4, 5, 6), EmitOffset = 5", "", -1, true},
        {"EmitLocation = 5", "'Vector'", -1, false},
    };
    for (const auto& c : cases) {
        const std::string got = R(base + c.keys + "}");
        // The request is compared when the read is meant to succeed; for an error the message
        // alone is checked.
        if (c.error[0] == '\0') {
            ASSERT_EQ(got, "") << c.keys;
            EXPECT_EQ(g_read.startJoint, c.joint) << c.keys;
            EXPECT_EQ(g_read.useStartTransform, c.location) << c.keys;
            ExpectF3(g_read.startOffset, 0, 0, 0, c.keys);
        } else {
            EXPECT_NE(got.find(c.error), std::string::npos) << c.keys << ": " << got;
        }
    }
    ASSERT_EQ(R(base + "Creator = goBow, EmitLocation = Vector.New(4, 5, 6), EmitOffset = Vector.New(0, 1, 0)}"),
              "");
    EXPECT_EQ(g_read.shooter, GameObjectId_Of(bow_));
    ExpectF3(g_read.startTransform.p, 4, 5, 6, "emit location");
    // Setting the location fills in the position and leaves the axes as they were.
    ExpectF3(g_read.startTransform.z, 0, 0, 1, "the rest of the frame stays identity");
    ExpectF3(g_read.startOffset, 0, 1, 0, "emit offset");
    EXPECT_EQ(R(base + "PlayerCommand = true}"), "");
    EXPECT_TRUE(g_read.reportOutcome);
    // Read resets the request each time, so this false does not depend on the true before it.
    EXPECT_EQ(R(base + "PlayerCommand = 1}"), "");
    EXPECT_FALSE(g_read.reportOutcome) << "only a boolean counts";
    wads->PopContext();
}

TEST_F(EmitArrowTest, TargetJointsAndTheAimPointInTheJointsSpace) {
    wads->PushContext(wad_);
    // TargetLocation = 5 would be an error if it were read, so a successful read proves that a
    // target makes the reader skip it. The brace is left open for each case to close.
    const std::string base = "{Tweak = 'ARW_Test', Target = goTarget, TargetLocation = 5, ";
    // The target stands at (0, 0, 5); its "Neck" one above it.
    const struct {
        const char* keys;
        const char* error;
        int32_t joint;
        float x, y, z;
    } cases[] = {
        {"JointSpaceTargetPosition = Vector.New(1, 2, 3)}", "", -1, 1, 2, 3}, // no joint: as given
        {"TargetJointId = '1', JointSpaceTargetPosition = Vector.New(0, 1, 5)}", "", 1, 0, 0, 0},
        {"TargetJointId = 0.9, JointSpaceTargetPosition = Vector.New(1, 0, 5)}", "", 0, 1, 0, 0},
        {"TargetJointId = true, JointSpaceTargetPosition = Vector.New(0, 3, 5)}", "", 0, 0, 3, 0},
        {"TargetJointId = 1}", "", 1, 0, 0, 0}, // no point: the zero vector stays zero
        {"TargetJointId = 2}", "Joint '2' does not exist for Target 'goTarget'!", 0, 0, 0, 0},
        {"TargetJointId = -5}", "Joint '-5' does not exist for Target 'goTarget'!", 0, 0, 0, 0},
        {"TargetJointId = 1e300}", "does not exist for Target 'goTarget'!", 0, 0, 0, 0},
        {"JointSpaceTargetPosition = 5}", "'Vector'", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string got = R(base + c.keys);
        if (c.error[0] == '\0') {
            ASSERT_EQ(got, "") << c.keys;
            EXPECT_EQ(g_read.target, GameObjectId_Of(target_)) << c.keys;
            EXPECT_FALSE(g_read.hasTargetPoint) << c.keys << ": the target location is not read";
            EXPECT_EQ(g_read.targetJoint, c.joint) << c.keys;
            ExpectF3(g_read.targetOffset, c.x, c.y, c.z, c.keys);
        } else {
            EXPECT_NE(got.find(c.error), std::string::npos) << c.keys << ": " << got;
        }
    }
    EXPECT_NE(R("{Tweak = 'ARW_Test', Target = goDummy, TargetJointId = 0}").find("does not exist for Target"),
              std::string::npos)
        << "a target without a skeleton has no joint to read";
    // The same target is accepted once no joint is asked for.
    EXPECT_EQ(R("{Tweak = 'ARW_Test', Target = goDummy}"), "");
    // Without a target the location is read, and the 5 that was skipped above is now an error.
    EXPECT_NE(R("{Tweak = 'ARW_Test', TargetLocation = 5}").find("'Vector'"), std::string::npos);
    EXPECT_NE(R("{Tweak = 'ARW_Test'}").find("'Vector'"), std::string::npos) << "no target needs a location";
    wads->PopContext();
}

} // namespace
