// The "Camera" and "Camera Target" attributes over camera clients of a registered object, and
// the world-map camera requests against recording services.
#include "lua/api/game/lua_camera.h"

#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/quests/tests/map_fixture.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/lua_vector.h"
#include "lua/lua_api.h"
#include "lua/lua_binding.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_dc_pointer.h"
#include "resources/wad_context.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPool = 23;

// Gives each test one plain camera client, "CAM_Test", on an object registered in the pool, with a
// 54 degree angle of view and the position (1, 2, 3), together with a fresh Lua state. The
// expected strings in the tests depend on these values.
class CameraAttributesTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        dc::InstallSchema();
        CameraRegistry_Reset();
        LuaCodeSideClasses_Register();
        LuaDataTypes_Register();
        // Binding the schema classes happens once per process, through the static's initializer,
        // while the field index below is built for each test and released in TearDown.
        static const bool bound = [] {
            LuaRegisterSchemaClasses();
            return true;
        }();
        (void)bound;
        dc::BuildFieldIndex();
        LuaCameraClassesInit();
        LuaVectorClassInit();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        owner_ = Make("goCameraRig");
        ASSERT_TRUE(GameObjectPool_Register(owner_, kPool, nullptr));
        records_.AngleOfView = 54.0f;
        // The low 16 bits name the server and the bits above them the client kind; leaving those
        // at 0 makes this a plain camera, where the target further down sets them.
        const uint32_t identity = camera::kServerId;
        ASSERT_TRUE(
            dc::InitTypeParm(&parm_, identity, "CAM_Test", &records_, dc::TypeNumberOf<dc::tCamera>::value));
        client_ = std::make_unique<camera::Client>(&parm_, owner_);
        // The index the object's load gives its clients (goClientLists::AssignIndices).
        if (client_->clientIndex < 0) client_->clientIndex = 0;
        Mat44 world = Mat44_Identity();
        world.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
        client_->SetWorldMatrix(world);
        L = luaL_newstate();
        luaL_openlibs(L);
        // The memo tables belong to the Lua state, so each new state needs its own before a test
        // compares memoized boxes.
        LuaCreateMemoTables(L);
    }
    void TearDown() override {
        // Closing the state runs the finalizers of the boxes still in it, so it comes before the
        // client, the field index and the pool are taken down.
        lua_close(L);
        dc::ReleaseFieldIndex();
        client_.reset();
        GameObjectPool_ReleaseId(kPool, false);
        CameraRegistry_Reset();
        GameObjectTest::TearDown();
    }
    // Runs a chunk and gives its first result as text. Nil and no result both become an empty
    // string, and a compile or runtime error comes back as text after "error: ", so one string
    // comparison covers each outcome.
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            got = lua_isnoneornil(L, -1) ? "" : luaL_tolstring(L, -1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        // Comes after the copy into got, because the text belongs to a Lua string on the stack; it
        // also drops the extra string that luaL_tolstring pushes.
        lua_settop(L, 0);
        return got;
    }

    goGameObject* owner_ = nullptr;
    // The client is built from parm_, and parm_ from this record, so both are declared ahead of
    // client_ and outlive it.
    dc::tCamera records_{};
    dc::ClientBase::ClientParmBase parm_{};
    std::unique_ptr<camera::Client> client_;
    lua_State* L = nullptr;
};

// The setter holds fov between 1 and 165: 0.5 reads back as 1 and 200 as 165. The NaN from 0/0
// ends at the lower bound, which a plain pair of comparisons would not ensure. The cases run in
// order on one camera.
TEST_F(CameraAttributesTest, FovIsClampedAndAnInactiveCameraHasNoAge) {
    LuaPushCamera(L, client_.get(), &g_LuaClassCamera);
    lua_setglobal(L, "cam");
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"cam.fov = 0.5 return cam.fov", "1"},
        {"cam.fov = 200 return cam.fov", "165"},
        {"cam.fov = 0/0 return cam.fov", "1"},
        {"cam.fov = 60 return cam.fov", "60"},
        {"return cam.age", "0"},
        {"return cam.active", "false"},
        {"return tostring(cam.worldpos)", "(+1.000 +2.000 +3.000)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    // A string that cannot be read as a number raises an error and is not clamped.
    EXPECT_NE(Run("cam.fov = 'wide'").find("number expected"), std::string::npos);
}

// Each box is wrong in one way: a non-zero offset into the object, a player camera's class over a
// plain camera, and a camera target's class. That shows which check answers first when "initial"
// is read.
TEST_F(CameraAttributesTest, InitialChecksTheClassTheHandleAndTheOffset) {
    LuaPushHandleBox(L, client_.get(), 16, &g_LuaClassCamera);
    lua_setglobal(L, "offsetBox");
    LuaPushCamera(L, client_.get(), &g_LuaClassPlayerCamera);
    lua_setglobal(L, "player");
    LuaPushHandleBox(L, owner_, 0, &g_LuaClassCameraTarget);
    lua_setglobal(L, "other");
    const auto initial = [](const char* box) {
        // Fetches the getter from the metatable and calls it by hand. Writing box.initial would go
        // through the value's own metatable, so a number or a box of another class would never
        // reach this getter.
        return std::string("local get = debug.getmetatable(player).__index return get(") + box +
               ", 'initial')";
    };
    EXPECT_NE(Run(initial("offsetBox")).find("unexpected offset accessing initial attributes?"),
              std::string::npos);
    // A value that is no box at all is reported as a null handle, not as a wrong class.
    EXPECT_NE(Run(initial("12")).find("null handle"), std::string::npos);
    EXPECT_NE(Run(initial("other")).find("Failed to unbox argument 1 as a 'Camera'"), std::string::npos)
        << "the class comes before the handle";
    EXPECT_EQ(Run(initial("player")), "") << "nil: a plain camera's record is no player camera's";
    // The Lua box stays behind while its client is destroyed. From here "initial" reports a dead
    // handle, while an ordinary attribute such as fov reports a failed unboxing.
    client_.reset();
    EXPECT_NE(Run(initial("player")).find("dead handle"), std::string::npos);
    EXPECT_NE(Run("return player.fov").find("Failed to unbox argument 1 as a 'Camera'"), std::string::npos);
}

// "attributes" is the camera's data block and "initial" a player camera's record, each as a
// memoized pointer box of its type; a "Camera Target" gives its name and stored point.
TEST_F(CameraAttributesTest, AttributesAndInitialAreTypedBoxesAndATargetHasNameAndPoint) {
    LuaPushCamera(L, client_.get(), &g_LuaClassCamera);
    lua_setglobal(L, "cam");
    // The global keeps the first box alive, and rawequal compares identity without metamethods, so
    // true means that the second read returned the same memoized box.
    ASSERT_EQ(Run("a = cam.attributes return rawequal(a, cam.attributes)"), "true");
    lua_getglobal(L, "a");
    // Unboxes with the record type's class and compares addresses: the box points at the client's
    // data block itself, not at a copy.
    EXPECT_EQ(LuaTestPointerOfClass(L, -1, LuaDataTypes_Find("tCamera", kLuaClassDcPointer)), client_->data);
    lua_settop(L, 0);

    dc::tPlayerCamera playerRecord{};
    dc::ClientBase::ClientParmBase playerParm{};
    ASSERT_TRUE(dc::InitTypeParm(&playerParm, camera::kServerId, "CAM_Player", &playerRecord,
                                 dc::TypeNumberOf<dc::tPlayerCamera>::value));
    camera::Client player(&playerParm, owner_);
    // The three clients share one owner, so the index must differ from the 0 of client_ and from
    // the 2 given to the target below.
    if (player.clientIndex < 0) player.clientIndex = 1;
    LuaPushCamera(L, &player, &g_LuaClassPlayerCamera);
    lua_setglobal(L, "player");
    ASSERT_EQ(Run("i = player.initial return type(i)"), "userdata");
    lua_getglobal(L, "i");
    // "initial" leads to the parm's default record, where "attributes" leads to the client's data.
    EXPECT_EQ(LuaTestPointerOfClass(L, -1, LuaDataTypes_Find("tPlayerCamera", kLuaClassDcPointer)),
              playerParm.defaultData);
    lua_settop(L, 0);

    dc::tCameraTarget targetRecord{};
    dc::ClientBase::ClientParmBase targetParm{};
    // The client kind in the upper 16 bits is what makes this identity a target's and not a
    // camera's.
    const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
    ASSERT_TRUE(dc::InitTypeParm(&targetParm, identity, "ShrineTop", &targetRecord,
                                 dc::TypeNumberOf<dc::tCameraTarget>::value));
    camera::Target target(&targetParm, owner_);
    if (target.clientIndex < 0) target.clientIndex = 2;
    target.Position = Vec4_Set(4.0f, 5.0f, 6.0f, 1.0f);
    LuaPushCameraTarget(L, &target);
    lua_setglobal(L, "t");
    EXPECT_EQ(Run("return t.name"), "ShrineTop");
    EXPECT_EQ(Run("return tostring(t.worldpos)"), "(+4.000 +5.000 +6.000)");
    EXPECT_EQ(Run("return t.fov"), "") << "no camera attribute on a target";
    // Hands a camera to the target's getter, the reverse of the class check made for "initial"
    // above.
    EXPECT_NE(Run("local get = debug.getmetatable(t).__index return get(cam, 'name')")
                  .find("Failed to unbox argument 1 as a 'Camera Target'"),
              std::string::npos);
}

// The camera's object lies in a package (a game-object context owned by it): the boxes of its
// records die when the package goes, the next question makes a fresh box, and a stale box is
// refused rather than read. Another package's box lives on.
TEST_F(CameraAttributesTest, AnUnloadedPackagesRecordBoxesAreGoneAndStaleOnesRefused) {
    wadContextParm packageParm{};
    wadContext package(&packageParm);
    svrtest::ListServer objects(1);
    objects.Register();
    svrContextBase* objectContext = objects.MakeContext("objects");
    ASSERT_NE(objectContext, nullptr);
    objectContext->ownerPackage = &package;
    // Links the object to the package by way of the context: the object holds the context's slot
    // index and the context holds the package. The assertion below proves this chain before the
    // test relies on it.
    owner_->ownerIndex = objectContext->slotIndex;
    ASSERT_EQ(goGameObject_GetPackageContext(owner_), &package);

    LuaPushCamera(L, client_.get(), &g_LuaClassCamera);
    lua_setglobal(L, "cam");
    int otherRecord = 0, otherPackage = 0;
    // The int's address stands for a record and the other int's address for a package; both serve
    // as identities and are compared, never read as those types.
    BoxAndMemoizePackagePointer(L, &otherRecord, LuaDataTypes_Find("tCamera", kLuaClassDcPointer),
                                &otherPackage);
    lua_setglobal(L, "other");
    // Held in a global, so the box is still reachable after its package is forgotten and can be
    // examined as a stale one.
    ASSERT_EQ(Run("stale = cam.attributes return rawequal(stale, cam.attributes)"), "true");
    // A box of a struct inside the record dies with it.
    ASSERT_EQ(Run("return stale.AngleOfView"), "54");
    ASSERT_EQ(Run("inner = stale.Position return type(inner)"), "userdata");

    // This forgets the boxes and leaves the record in memory, which is why reading cam.attributes
    // again still works and gives a new box.
    LuaForgetPackagePointers(L, &package);
    EXPECT_EQ(Run("return rawequal(stale, cam.attributes)"), "false") << "a fresh box";
    lua_getglobal(L, "stale");
    EXPECT_TRUE(LuaIsDeadPointerBox(L, -1));
    EXPECT_EQ(LuaTestPointerOfClass(L, -1, LuaDataTypes_Find("tCamera", kLuaClassDcPointer)), nullptr);
    lua_settop(L, 0);
    // Reading a field, writing a field and calling a method must each refuse the dead box with the
    // same message.
    for (const char* use : {"return stale.AngleOfView", "stale.AngleOfView = 1", "return stale:Copy()"})
        EXPECT_NE(Run(use).find("Failed to unbox argument 1 as a 'tCamera' during method call -- got a "
                                "'(nil reference)' instead"),
                  std::string::npos)
            << use;
    EXPECT_EQ(Run("return tostring(stale)"), "(nil reference)");
    lua_getglobal(L, "inner");
    EXPECT_TRUE(LuaIsDeadPointerBox(L, -1)) << "the field's box went with its record's package";
    lua_settop(L, 0);
    lua_getglobal(L, "other");
    EXPECT_FALSE(LuaIsDeadPointerBox(L, -1)) << "another package's box lives";
    EXPECT_EQ(LuaTestPointerOfClass(L, -1, LuaDataTypes_Find("tCamera", kLuaClassDcPointer)), &otherRecord);
    lua_settop(L, 0);
    LuaForgetPackagePointers(L, &package); // twice: nothing more
    // The context and the package are locals of this test, so the object is unlinked from them
    // before TearDown handles it.
    owner_->ownerIndex = kSvrNoIndex;
}

// What the recording services saw. The lambdas capture nothing, so they reach it through the
// process-wide instance from Log(), and each test that uses it starts by resetting it.
struct MapLog {
    std::vector<Vec4> pointed;
    void* current = nullptr;
    int cleared = 0;
};
MapLog& Log() {
    static MapLog log;
    return log;
}

TEST_F(CameraAttributesTest, MapRequestsPointAndDestroyOnlyTheCurrentCamera) {
    Log() = MapLog{};
    LuaWorldMapServices services{};
    services.pointAt = [](Vec4 target, bool) { Log().pointed.push_back(target); };
    services.currentMapCamera = [] { return Log().current; };
    services.clearMapCamera = [] {
        ++Log().cleared;
        Log().current = nullptr;
    };
    LuaWorldMapServices_Set(&services);
    RequestContext context;
    // The request is executed directly, without a queue. Its target goes in with w = 0 and arrives
    // with w = 1, so it is handled as a point and not as a direction.
    PointAtRequest(Vec4_Set(1, 2, 3, 0), true).Execute(&context);
    ASSERT_EQ(Log().pointed.size(), 1u);
    EXPECT_EQ(Vec4_GetW(Log().pointed[0]), 1.0f);
    PointAtMarkerRequest(0x1234, false).Execute(&context); // no such marker: nothing
    EXPECT_EQ(Log().pointed.size(), 1u);
    int mine = 0, other = 0;
    // A map camera is known by its address alone; the two ints merely supply two different ones.
    Log().current = &mine;
    DestroyMapCameraRequest(&other).Execute(&context);
    EXPECT_EQ(Log().cleared, 0) << "no longer current: nothing";
    DestroyMapCameraRequest(&mine).Execute(&context);
    EXPECT_EQ(Log().cleared, 1);
    LuaWorldMapServices_Set(nullptr);
}

TEST_F(CameraAttributesTest, AMarkerPointsAtItsAnchorPlusItsPlaceInItsMapLevel) {
    Log() = MapLog{};
    questtest::MapFixture map;
    // This is the entry found below as "Marker_4". Its height offset has to be set before Build
    // takes the map's data.
    dc::tMarker& m4 = map.info->Realms.Data()[1].Regions.Data()[0].Markers.Data()[0];
    m4.HeightOffset = 4.0f;
    WorldMapData::Instance().Build(map.Source(questtest::SharedHeap()));
    // Static so that the lambda can return it without a capture. The separate assignment clears a
    // pointer left over when the test is repeated in one process.
    static goGameObject* level = nullptr;
    level = nullptr;
    LuaWorldMapServices services{};
    services.pointAt = [](Vec4 target, bool) { Log().pointed.push_back(target); };
    services.findMapLevel = [](const char*) { return level; };
    LuaWorldMapServices_Set(&services);
    RequestContext context;
    PointAtMarkerRequest(questtest::Id("Marker_4"), false).Execute(&context);
    ASSERT_EQ(Log().pointed.size(), 1u);
    EXPECT_EQ(Vec4_GetY(Log().pointed[0]), 4.0f) << "no map level: the anchor alone";
    EXPECT_EQ(Vec4_GetX(Log().pointed[0]), 0.0f);

    // In a map level at (10, 0, 0): the marker's place (0.5, 2, -1) through the level's matrix.
    Mat44 placement = Mat44_Identity();
    placement.r[3] = Vec4_Set(10.0f, 0.0f, 0.0f, 1.0f);
    level = Make("goMapLevel", nullptr, 0, placement);
    // The marker's stored fourth coordinate scales the level's translation, so the x expected
    // below is 0.5 + 10 * w, and not a fixed 10.5.
    const float w = WorldMapData::Instance().FindMarker(questtest::Id("Marker_4"), 0, 0)->Coordinates[3];
    PointAtMarkerRequest(questtest::Id("Marker_4"), false).Execute(&context);
    ASSERT_EQ(Log().pointed.size(), 2u);
    EXPECT_FLOAT_EQ(Vec4_GetX(Log().pointed[1]), 0.5f + 10.0f * w);
    // The level has no y translation, so w plays no part here: 4 from the height offset plus 2
    // from the marker's place gives 6.
    EXPECT_FLOAT_EQ(Vec4_GetY(Log().pointed[1]), 4.0f + 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(Log().pointed[1]), -1.0f);
    WorldMapData::Instance().Release();

    // The one base map's levels are flattened: its y row scaled by 0.2.
    questtest::MapFixture scaled;
    // The second fixture carries its own data, so the height offset is set again. The level from
    // the previous step is still the one returned by findMapLevel.
    scaled.info->Realms.Data()[1].Regions.Data()[0].Markers.Data()[0].HeightOffset = 4.0f;
    scaled.coords->Coordinates.Data()[4].WadName = scaled.arena.Text("wad_msp100_BASE");
    WorldMapData::Instance().Build(scaled.Source(questtest::SharedHeap()));
    PointAtMarkerRequest(questtest::Id("Marker_4"), false).Execute(&context);
    ASSERT_EQ(Log().pointed.size(), 3u);
    // The scale applies to the marker's place in the level and not to its height offset: 4 + 2 *
    // 0.2 = 4.4.
    EXPECT_FLOAT_EQ(Vec4_GetY(Log().pointed[2]), 4.0f + 2.0f * 0.2f);
    WorldMapData::Instance().Release();
    // Removes the recording services, so that later tests do not call into this one's lambdas.
    LuaWorldMapServices_Set(nullptr);
}

} // namespace
