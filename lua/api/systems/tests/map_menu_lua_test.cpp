// The "Map" module's map-menu functions over game objects: only objects of the map scene's
// package are placed, at the orthonormalised player transform on the map model; the player
// marker takes its joints or raises for a missing one; the cursor snap is asked for.
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_client_types.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/api/tests/api_test_support.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/world/map_camera.h"
#include "ui/world/world_hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Runs the map-menu functions on spawned objects and reads back their world matrices and the
// MapCamera_State singleton. An object's ownerIndex names a server context, whose ownerPackage
// says which wad it belongs to; the tests use that to tell map-scene objects from level objects.
// The hooks stand in for the world: this piece lies at x = 100 and the player at (10, 0, 4). The
// piece is global because the hooks capture nothing, and TearDown must put the shared camera state
// and hooks back.
goGameObject* g_piece = nullptr;

class MapMenuLuaTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaSystemsClassInit();
        // Puts the Map module into the globals, so that test scripts can write Map.Name, then
        // empties the stack.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassMap, L, -1);
        lua_settop(L, 0);

        std::snprintf(uiParm_.name, sizeof uiParm_.name, "%s", "WAD_R_UI");
        std::snprintf(levelParm_.name, sizeof levelParm_.name, "%s", "WAD_Zez100_Uzazi");
        ui_ = std::make_unique<wadContext>(&uiParm_);
        level_ = std::make_unique<wadContext>(&levelParm_);
        server_.Register();
        uiObjects_ = server_.MakeContext("ui objects");
        levelObjects_ = server_.MakeContext("level objects");
        ASSERT_NE(uiObjects_, nullptr);
        ASSERT_NE(levelObjects_, nullptr);
        // This link decides whether an object belongs to the map scene; the two contexts differ in
        // it so that both outcomes can be tested.
        uiObjects_->ownerPackage = ui_.get();
        levelObjects_->ownerPackage = level_.get();

        g_piece = Spawn("M_Zez100", -1);
        MapCameraState& map = MapCamera_State();
        // The piece is the single entry in the collision list, so the player's place on the map
        // can come from no other.
        map.collision[0] = g_piece;
        map.collisionCount = 1;
        WorldUiHooks hooks{};
        hooks.objectName = [](goGameObject* object) { return object->GetName(); };
        hooks.worldMatrix = [](goGameObject* object, Mat44* out) {
            // Other objects have no matrix here, so a placement that used the wrong piece would
            // not reach x = 110.
            if (object != g_piece) return false;
            *out = Mat44_Identity();
            out->r[3] = Vec4_Set(100.0f, 0.0f, 0.0f, 1.0f);
            return true;
        };
        hooks.playerTransform = [](Mat44* out, const char** package) {
            // Twice the unit axes: the placement keeps only their directions.
            *out = Mat44_FromRows(Vec4_Set(0, 0, -2, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(2, 0, 0, 0),
                                  Vec4_Set(10, 0, 4, 1));
            *package = "WAD_Zez100_Uzazi";
            return true;
        };
        // Heading is the one joint that exists, with index 3; any other name, such as Pitch, gives
        // -1 and makes the script call raise.
        hooks.jointByName = [](goGameObject*, const char* name) {
            return std::strcmp(name, "Heading") == 0 ? 3 : -1;
        };
        WorldUi_InstallHooks(&hooks);
    }
    void TearDown() override {
        // The camera state outlives the test, and its pointers refer to objects that are about to
        // be destroyed.
        MapCameraState& map = MapCamera_State();
        map.collisionCount = 0;
        map.collision[0] = nullptr;
        map.playerMarker = nullptr;
        map.headingJoint = map.pitchJoint = -1;
        map.snapNow = false;
        WorldUi_InstallHooks(nullptr);
        // Objects are detached from their contexts before the base class tears them down, as those
        // contexts belong to this fixture's server.
        for (auto& made : ApiTest::objects_)
            if (made->object != nullptr) made->object->ownerIndex = kSvrNoIndex;
        ApiTest::TearDown();
        g_piece = nullptr;
    }
    // Spawns an object in the given context at (7, 7, 7), a place no placement yields, so an
    // untouched object can be recognised.
    goGameObject* Object(const char* name, svrContextBase* context) {
        goGameObject* object = Spawn(name);
        object->ownerIndex = context->slotIndex;
        object->transform.local.r[3] = Vec4_Set(7.0f, 7.0f, 7.0f, 1.0f);
        // The local matrix was written directly, so the node has to be told before its world
        // matrix is read.
        object->transform.node.MarkChanged();
        return object;
    }
    static Vec4 Row(goGameObject* object, int row) {
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        return world.r[row];
    }

    // The wad contexts are built from pointers to these, so they are declared first and destroyed
    // last. The contexts in turn outlive the server, whose contexts point to them.
    wadContextParm uiParm_{}, levelParm_{};
    std::unique_ptr<wadContext> ui_, level_;
    svrtest::ListServer server_{1}; // the game-object server's place
    svrContextBase* uiObjects_ = nullptr;
    svrContextBase* levelObjects_ = nullptr;
};

bool Near(const Vec4& v, float x, float y, float z) {
    return std::fabs(Vec4_GetX(v) - x) < 1e-4f && std::fabs(Vec4_GetY(v) - y) < 1e-4f &&
           std::fabs(Vec4_GetZ(v) - z) < 1e-4f;
}

TEST_F(MapMenuLuaTest, OnlyTheMapScenesObjectsArePlacedAtThePlayersUnitLengthMapTransform) {
    goGameObject* icon = Object("Icon", uiObjects_);
    goGameObject* shrine = Object("Shrine", levelObjects_);
    EXPECT_EQ(Run("Map.SetGOToPlayerMapTransform(Icon) Map.SetGOToPlayerMapTransform(Shrine)"), "");
    // The player's (10, 0, 4) moved by the piece's offset of 100 along x gives (110, 0, 4).
    EXPECT_TRUE(Near(Row(icon, 3), 110.0f, 0.0f, 4.0f)) << "the player's place through the level's piece";
    // The player's first axis (0, 0, -2) loses its length of 2 and keeps its direction.
    EXPECT_TRUE(Near(Row(icon, 0), 0.0f, 0.0f, -1.0f)) << "axes of unit length";
    EXPECT_TRUE(Near(Row(icon, 1), 0.0f, 1.0f, 0.0f));
    EXPECT_NE(icon->flags & kGoFlagMapTree, 0u) << "shown in the map scene";
    EXPECT_TRUE(Near(Row(shrine, 3), 7.0f, 7.0f, 7.0f)) << "outside the map scene's package: untouched";
    EXPECT_EQ(shrine->flags & kGoFlagMapTree, 0u);
    EXPECT_EQ(MapCamera_State().playerMarker, nullptr) << "no marker without being asked";
    // rfind with position 0 tests for a prefix, so the rest of the message is left open.
    EXPECT_EQ(Run("Map.SetGOToPlayerMapTransform(5)").rfind("error: Failed to unbox argument 1", 0), 0u);
}

TEST_F(MapMenuLuaTest, ThePlayerMarkerTakesItsJointsOrRaisesForAMissingOne) {
    goGameObject* marker = Object("Marker", uiObjects_);
    // A nil joint name is allowed and leaves that joint at -1; only a name that is given but not
    // found raises.
    EXPECT_EQ(Run("Map.SetPlayerMapMarkerToPlayerMapTransform(Marker, 'Heading', nil)"), "");
    EXPECT_EQ(MapCamera_State().playerMarker, marker);
    EXPECT_EQ(MapCamera_State().headingJoint, 3);
    EXPECT_EQ(MapCamera_State().pitchJoint, -1);
    EXPECT_TRUE(Near(Row(marker, 3), 110.0f, 0.0f, 4.0f));
    EXPECT_EQ(Run("Map.SetPlayerMapMarkerToPlayerMapTransform(Marker, 'Heading', 'Pitch')"),
              "error: No joint Pitch on GameObject Marker. Perhaps you need the keepjoint flag.");
    EXPECT_EQ(
        Run("Map.SetPlayerMapMarkerToPlayerMapTransform(Marker, {})"),
        "error: bad argument #2 to 'SetPlayerMapMarkerToPlayerMapTransform' (string expected, got table)");

    Object("Shrine", levelObjects_);
    // The call ends without an error although it takes nothing, so a script gets no sign that the
    // object was ignored.
    EXPECT_EQ(Run("Map.SetPlayerMapMarkerToPlayerMapTransform(Shrine, 'Heading')"), "");
    EXPECT_EQ(MapCamera_State().playerMarker, marker) << "an object outside the map scene is not taken";

    EXPECT_FALSE(MapCamera_State().snapNow);
    EXPECT_EQ(Run("Map.InstantlySnapToNextCursorTarget()"), "");
    // The call only sets the flag; no cursor moves within this test.
    EXPECT_TRUE(MapCamera_State().snapNow);
}

} // namespace
