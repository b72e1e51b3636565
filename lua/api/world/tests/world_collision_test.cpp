// The "World" library's collision queries against the physics set-up's worlds: the parameter
// table's reading rules, the two flag classes' "New", the three immediate queries with their
// result tables, and the deferred queue's frame (ten a frame, ids resolved at the start,
// queries queued by a hook or between the two steps kept for the next frame); with an entity
// server, the search by marker id, the zones an object's marker element stands in and the
// element's place as the zone test's point.
#include "lua/api/world/collision_deferred.h"
#include "lua/api/world/lua_world_collision.h"

#include "anim/anm_object_hooks.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "lua/api/tests/api_test_support.h"

#include "anim/anm_skeleton.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "platform/save/detail/save_state.h"
#include "platform/save/save_data.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "testsupport/log_capture.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The one pool id that the helpers register their objects under. SetUp creates the pool with this
// id and TearDown releases it, after the objects in it have been unregistered.
constexpr int32_t kPool = 23;

// Fixture that puts a Lua state and a game object pool on top of the physics worlds. Helpers add
// an object in C++ and publish it as a Lua global, so a test can drive the library through Run and
// compare the answers with the native pointers.
class WorldCollisionTest : public physicstest::CollisionWorldTest {
protected:
    // The base sets up the worlds first, then the classes are initialised, and only then does the
    // loop build Lua tables from their descriptors. A failed ASSERT_TRUE leaves this function
    // early, with L still null.
    void SetUp() override {
        CollisionWorldTest::SetUp();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaWorldClassInit();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        // Publishes each class as a module in the global table, which is pushed first so that it
        // sits at index -1 for LuaPushModuleTable. The settop drops whatever remains, so each
        // round and each test starts on an empty stack.
        for (const LuaClassDesc* desc : {static_cast<const LuaClassDesc*>(&g_LuaClassVector),
                                         static_cast<const LuaClassDesc*>(&g_LuaClassWorld),
                                         static_cast<const LuaClassDesc*>(&g_LuaClassCollisionType),
                                         static_cast<const LuaClassDesc*>(&g_LuaClassGroundType)}) {
            lua_pushglobaltable(L);
            LuaPushModuleTable(desc, L, -1);
            lua_settop(L, 0);
        }
        // The deferred queue does not belong to the fixture, so queries left by an earlier test
        // would otherwise count towards the limit of ten and turn up in this test's deliveries.
        CollisionDeferred_Reset();
    }
    // Undoes SetUp: queue and delivery hook first, so no test's hook stays installed for the next
    // one, then the Lua state with its object handles, then the objects, their pool and at last
    // the worlds.
    void TearDown() override {
        CollisionDeferred_Reset();
        CollisionDeferred_SetDelivery(nullptr);
        lua_close(L);
        // Expects each listed object to be still in the pool. A test that unregisters one itself
        // must also take it out of registered_, as the two tests with vanished objects do with
        // pop_back and clear.
        for (goGameObject* object : registered_) GameObjectPool_Unregister(object);
        GameObjectPool_ReleaseId(kPool, false);
        CollisionWorldTest::TearDown();
    }

    /// A unit box at (x, y, z) in world 0, its object registered and named by a global.
    goGameObject* AddBox(const char* name, float x, float y = 0, float z = 0) {
        // Box takes half sizes, so the box reaches one unit each way from its centre: added at x =
        // 5 it spans 4 to 6, which is where the 4.0 hits in the query tests come from.
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(1, 1, 1)};
        goGameObject* object = Object(x, y, z);
        object->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, object);
        // EXPECT and not ASSERT, because gtest's fatal assertions return without a value and so
        // compile only in functions returning void. A failure here is reported and the helper goes
        // on.
        EXPECT_TRUE(c->AddToWorld());
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        registered_.push_back(object);
        // Pushes a handle, which lua_setglobal pops again, so the stack stays level and test
        // chunks can write the object as a plain name such as box.
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }

    /// A zone: a box of half size 2 at (x, 0, 0) in the world, its object named `name`, a child of
    /// `parent` when one is given, and a global of the name.
    goGameObject* AddZone(const char* name, uint8_t world, float x, goGameObject* parent = nullptr,
                          physicstest::ShapeSpec shape = physicstest::Box(2, 2, 2)) {
        physicstest::RecordSpec spec;
        spec.world = world;
        spec.stride = 108; // the zone worlds read the long surface records
        spec.shapes = {shape};
        goGameObject* object = Object(x, 0, 0);
        // records_.back() is the record of the object made on the line before, so nothing may call
        // Object in between. The zone queries later answer with this name less its "go" prefix.
        std::snprintf(records_.back()->name, sizeof records_.back()->name, "%s", name);
        object->stateFlags |= kSvrStateActive;
        if (parent != nullptr) {
            // The node only carries the new parent: it is initialised, attached to the parent,
            // handed to ReattachTo and destroyed. This happens before the collision client is
            // made, so the client is built for an object already in its final place in the
            // hierarchy.
            goTransformNode node;
            node.Init();
            node.AttachToObject(parent, 0xFFFF);
            object->ReattachTo(node);
            node.Destroy();
        }
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        c->stateFlags |= kSvrStateActive; // as its server's activation leaves it
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        registered_.push_back(object);
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }

    /// Runs the chunk; its first result as text, "" for none, or "error: " and the message.
    std::string Run(const std::string& chunk) {
        // Remembers the stack height so that Run can be called with values already on the stack:
        // results are looked for above this mark and the stack is cut back to it at the end.
        const int base = lua_gettop(L);
        std::string got;
        // A chunk that does not compile and one that raises while running both leave their message
        // on top of the stack, so the one else branch serves the two cases.
        if (luaL_loadstring(L, chunk.c_str()) == LUA_OK && lua_pcall(L, 0, LUA_MULTRET, 0) == LUA_OK) {
            // The call replaces the chunk with its results, so the first one is at base + 1.
            // luaL_tolstring honours __tostring, which is how a Vector becomes comparable text. A
            // returned nil reads as "nil", while no result at all leaves got empty.
            if (lua_gettop(L) > base) got = luaL_tolstring(L, base + 1, nullptr);
        } else {
            // lua_tostring gives null when the error value is neither a string nor a number. The
            // "?" keeps a null pointer from being appended to a std::string.
            got = std::string("error: ") + (lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?");
        }
        lua_settop(L, base);
        return got;
    }

    lua_State* L = nullptr;
    // Objects put into the pool by the helpers, in the order they were added. Tests rely on that
    // order: registered_[0] is the first object added and pop_back removes the last.
    std::vector<goGameObject*> registered_;
    // As a member it exists before SetUp runs and outlives TearDown, so the whole test body has
    // it. 1u << 20 is 1,048,576.
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

// Each row is a Lua expression and the filter it must give. The nil row shows the defaults, so in
// the other rows a field that equals the nil row's value was either absent or refused, and a
// refused value raises no error.
TEST_F(WorldCollisionTest, TheParameterTableReadsEachKeyByItsOwnRule) {
    AddBox("box", 5);
    struct Case {
        const char* table;
        int32_t set;
        uint32_t entity, collides;
        uint64_t accept, reject;
        int32_t findAnything;
    };
    constexpr uint64_t kAll = ~uint64_t{0};
    // Numbers are cut towards zero: 6.9 gives 6, and -1.5 gives -1, stored as 0xFFFFFFFF. 1e300
    // does not fit and leaves the default. Numeric text such as '12' counts as a number but 'x12'
    // does not. Flag objects count only in a field of their own class, and the two material fields
    // refuse plain numbers. FindAnything follows Lua truth, where 0 is true.
    const Case cases[] = {
        {"nil", 0, 0x10002, 0xC, kAll, 0, 0},
        {"{GeometrySet = 'eNtItY'}", 3, 0x10002, 0xC, kAll, 0, 0},
        {"{GeometrySet = 3}", 0, 0x10002, 0xC, kAll, 0, 0}, // its text "3" names no set
        {"{GeometrySet = 'Visibility', FindAnything = 0}", 5, 0x10002, 0xC, kAll, 0, 1},
        {"{GeometrySet = 'Water', FindAnything = false}", 0, 0x10002, 0xC, kAll, 0, 0},
        {"{EntityType = 6.9, CollidesWith = '12'}", 0, 6, 12, kAll, 0, 0},
        {"{EntityType = true, CollidesWith = 'x12'}", 0, 0x10002, 0xC, kAll, 0, 0},
        {"{EntityType = -1.5}", 0, 0xFFFFFFFFu, 0xC, kAll, 0, 0},
        {"{EntityType = 1e300}", 0, 0x10002, 0xC, kAll, 0, 0},
        {"{CollidesWith = CollisionType.New('kPlayer', 'kTrigger')}", 0, 0x10002, 0x8004, kAll, 0, 0},
        {"{EntityType = GroundType.New('kGT_Death')}", 0, 0x10002, 0xC, kAll, 0, 0},
        {"{AcceptMaterialFlags = 5, RejectMaterialFlags = 7}", 0, 0x10002, 0xC, kAll, 0, 0},
        {"{AcceptMaterialFlags = GroundType.New('kGT_Death'), RejectMaterialFlags = "
         "GroundType.New('kGT_Slide')}",
         0, 0x10002, 0xC, 2, 0x200000, 0},
        // The 32-bit set of every bit widens to all 64.
        {"{AcceptMaterialFlags = GroundType.New('kGT_ALL'), RejectMaterialFlags = CollisionType.New('kAI')}",
         0, 0x10002, 0xC, kAll, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.table).c_str()), LUA_OK) << c.table;
        // Declared inside the loop, so a value read from one row cannot pass for the result of the
        // next.
        collision::QueryFilter params;
        LuaWorld_ReadCollisionParams(L, -1, &params);
        lua_settop(L, 0);
        EXPECT_EQ(params.GeometrySet, c.set) << c.table;
        EXPECT_EQ(params.EntityType, c.entity) << c.table;
        EXPECT_EQ(params.CollidesWith, c.collides) << c.table;
        EXPECT_EQ(params.AcceptMaterialFlags, c.accept) << c.table;
        EXPECT_EQ(params.RejectMaterialFlags, c.reject) << c.table;
        EXPECT_EQ(params.FindAnything, c.findAnything) << c.table;
        EXPECT_EQ(params.ExcludeGameObject, nullptr) << c.table;
    }
    // The two object keys take handles. box is the first object added, so the pointer read back
    // must equal registered_[0], and the number 5 leaves the source null without raising an error.
    ASSERT_EQ(luaL_dostring(L, "return {ExcludeGameObject = box, SourceGameObject = 5}"), LUA_OK);
    collision::QueryFilter params;
    LuaWorld_ReadCollisionParams(L, -1, &params);
    EXPECT_EQ(params.ExcludeGameObject, registered_[0]);
    EXPECT_EQ(params.SourceGameObject, nullptr) << "a number is no object";
}

// Covers both ways of naming flags, a list of strings or one table whose true keys count, and the
// inputs that add no bits. Unknown names and wrong types are passed over without an error.
TEST_F(WorldCollisionTest, FlagNewTakesATableOfTruthsOrExactNames) {
    struct Case {
        const char* call;
        uint32_t bits;
    };
    // Bits are combined with or. By these rows and the parameter table's, kPlayer is 0x4 and kAI
    // is 0x8, together 0xC. In the last row kGT_None adds nothing, so 0x40200000 is kGT_Slide's
    // 0x200000 with kGT_BlockCarrying's 0x40000000. Names match by exact case, and two spellings
    // of the barrier flag give the same bit.
    const Case cases[] = {
        {"CollisionType.New('kPlayer', 'kAI')", 0xC},
        {"CollisionType.New({kPlayer = true, kAI = true, kWater = false})", 0xC},
        {"CollisionType.New({kCamera = 0})", 0x40}, // 0 is true in Lua
        {"CollisionType.New('kplayer', 'KAI')", 0},
        {"CollisionType.New('kInvisbleBarrier')", 0x800},
        {"CollisionType.New('kInvisibleBarrier')", 0x800},
        {"CollisionType.New()", 0},
        {"CollisionType.New(true)", 0},
        {"CollisionType.New(4, {kAI = true}, 'kTrigger')",
         0x8000}, // "4" no name, a table among others skipped
        {"GroundType.New('kGT_ALL')", 0xFFFFFFFFu},
        {"GroundType.New('kGT_None', 'kGT_Slide', 'kGT_BlockCarrying')", 0x40200000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.call).c_str()), LUA_OK) << c.call;
        // rfind with position 0 can match only at the start, so this asks whether the call begins
        // with "Ground". The answer picks the reader that must accept the value, and the other
        // reader must then refuse it.
        const bool ground = std::string(c.call).rfind("Ground", 0) == 0;
        const uint32_t* bits = ground ? LuaToGroundType(L) : LuaToCollisionType(L);
        ASSERT_NE(bits, nullptr) << c.call;
        EXPECT_EQ(*bits, c.bits) << c.call;
        EXPECT_EQ(ground ? LuaToCollisionType(L) : LuaToGroundType(L), nullptr)
            << "one class is not the other";
        lua_settop(L, 0);
    }
}

// Misses are counted with select('#', ...), since a miss returns no value at all. Comparing with
// nil would not tell that apart from a returned nil, which would count as 1.
TEST_F(WorldCollisionTest, TheImmediateQueriesGiveOneResultTableOrNothing) {
    AddBox("box", 5);
    // The ray meets the box's near face at x = 4, facing back along -x.
    EXPECT_EQ(Run("local r = World.RaycastCollision(Vector.New(0, 0, 0), Vector.New(10, 0, 0)) "
                  "return string.format('%s %.2f %.2f %d %s', tostring(r.GameObject == box), r.Position.x, "
                  "r.Normal.x, r.ShapeID, tostring(r.CollisionAttributes))"),
              "true 4.00 -1.00 0 nil");
    // The ray runs at y = 5 while the box reaches only to y = 1, so it passes above. The following
    // cases use the ray that does hit and let one filter field at a time take the hit away.
    EXPECT_EQ(Run("return select('#', World.RaycastCollision(Vector.New(0, 5, 0), Vector.New(10, 5, 0)))"),
              "0");
    // Another world, a filter that refuses the box's bits, the box excluded: nothing.
    EXPECT_EQ(Run("return select('#', World.RaycastCollision(Vector.New(0, 0, 0), Vector.New(10, 0, 0), "
                  "{GeometrySet = 'Entity'}))"),
              "0");
    EXPECT_EQ(Run("return select('#', World.RaycastCollision(Vector.New(0, 0, 0), Vector.New(10, 0, 0), "
                  "{EntityType = CollisionType.New('kAI')}))"),
              "0");
    EXPECT_EQ(Run("return select('#', World.RaycastCollision(Vector.New(0, 0, 0), Vector.New(10, 0, 0), "
                  "{ExcludeGameObject = box}))"),
              "0");
    // The sphere meets the face half a unit earlier; the overlap finds the box it touches.
    EXPECT_EQ(Run("local r = World.SpherecastCollision(Vector.New(0, 0, 0), Vector.New(10, 0, 0), 0.5) "
                  "return string.format('%.2f', r.Position.x)"),
              "4.00");
    // Position is the point of contact and not the sphere's centre: a sphere of radius 0.5 stops
    // with its centre at x = 3.5, yet the result above reads 4.00, on the box's face.
    EXPECT_EQ(Run("local r = World.SpherecastCollision(Vector.New(0, 0, 0), Vector.New(10, 0, 0), 0.5) "
                  "return tostring(r.GameObject == box)"),
              "true");
    // A sphere at 3.5 with radius 1 reaches x = 4.5 and so overlaps the box, which starts at 4.
    // The one at the origin reaches only x = 1 and must return nothing.
    EXPECT_EQ(Run("return tostring(World.SphereCollision(Vector.New(3.5, 0, 0), 1).GameObject == box)"),
              "true");
    EXPECT_EQ(Run("return select('#', World.SphereCollision(Vector.New(0, 0, 0), 1))"), "0");
}

TEST_F(WorldCollisionTest, TheLibraryHasItsTwentyFourRowsAndTheViewQueriesAnswerWithoutAView) {
    // A change in the number of functions must be matched here. The loop below then requires
    // strictly rising hashes, which checks the sorting and also rules out two rows with the same
    // hash.
    EXPECT_EQ(g_LuaClassWorld.m_staticFunctionCount, 24u);
    for (uint32_t i = 1; i < g_LuaClassWorld.m_staticFunctionCount; ++i)
        EXPECT_LT(g_LuaClassWorld.m_staticFunctions[i - 1].hash, g_LuaClassWorld.m_staticFunctions[i].hash);
    // No camera of the name and no main view: still a table of two Vectors.
    EXPECT_EQ(Run("local r = World.GetReticleRay('NoSuchCamera') "
                  "return string.format('%s %s', getmetatable(r.Position) ~= nil, getmetatable(r.Direction) "
                  "~= nil)"),
              "true true");
    // Without a view the answer is a plain false and not an error, so a script can ask before any
    // camera exists.
    EXPECT_EQ(Run("return tostring(World.IsSphereOnScreen(Vector.New(0, 0, -5), 1))"), "false");
    EXPECT_NE(Run("World.GetReticleRay({})").find("string expected"), std::string::npos);
}

// Each call has one bad argument, and a fragment of the message is looked for inside Run's "error:
// " text, so position details that Lua puts in front do not matter.
TEST_F(WorldCollisionTest, BadArgumentsRaiseTheirErrors) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"World.RaycastCollision(Vector.New(0, 0, 0), 5)", "Failed to unbox argument 2 as a 'Vector'"},
        {"World.SphereCollision({}, 1)", "Failed to unbox argument 1 as a 'Vector'"},
        {"World.SpherecastCollision(Vector.New(0, 0, 0), Vector.New(1, 0, 0), 'wide')", "number expected"},
        {"World.DeferredRaycastCollision(5, 'OnRay', Vector.New(0, 0, 0), Vector.New(1, 0, 0))",
         "Expected one of [GameObject, Level]"},
        {"World.DeferredRaycastCollision(nil, {}, Vector.New(0, 0, 0), Vector.New(1, 0, 0))",
         "string expected"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.call);
        EXPECT_NE(got.find(c.message), std::string::npos) << c.call << " -> " << got;
    }
    // The two deferred calls above must fail before anything is queued. A query queued ahead of
    // its argument checks would show up in this count.
    EXPECT_EQ(CollisionDeferred_QueuedCount(), 0);
}

TEST_F(WorldCollisionTest, ZoneTestsAndListsMatchNamesWithoutTheirPrefixAndFilterByOwner) {
    // The zones have half size 2, so goHall spans -2 to 2, goRoomA -1 to 3 and goRoomB -3 to 1,
    // and the origin lies in all three. goCamZone is at the same point but in world 2, which the
    // sound queries do not search. World 3 has no zone here, so the entity queries find nothing.
    goGameObject* hall = AddZone("goHall", 1, 0);
    AddZone("goRoomA", 1, 1);
    AddZone("goRoomB", 1, -1, hall);
    AddZone("goCamZone", 2, 0);
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), '*')", "true"},
        {"World.IsInsideFindSoundZone(Vector.New(0, 30, 0), '*')", "false"},
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), 'roomb')", "true"},
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), 'goRoomB')",
         "false"}, // the prefix is no part of it
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), 'Room*', goHall)", "true"},  // its child's zone
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), 'Hall', goRoomB)", "false"}, // not its parent's
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), 'Hall', 5)", "true"},        // no owner filter
        {"World.IsInsideCameraZone(Vector.New(0, 0, 0), 'Cam*')", "true"},
        {"World.IsInsideEntityZone(Vector.New(0, 0, 0), '*')", "false"},
        {"#World.FindEntityZones(Vector.New(0, 0, 0))", "0"},
        {"World.IsInsideFindSoundZone(5, '*')", "error"},
        {"World.IsInsideFindSoundZone(Vector.New(0, 0, 0), {})", "error"},
    };
    // Five characters hold "true" and "false" whole and cut any "error: ..." text down to "error",
    // so one comparison serves answers and failures alike.
    for (const auto& c : cases)
        EXPECT_EQ(Run("return " + std::string(c.call)).substr(0, 5), c.answer) << c.call;
    // Every record names its zone (unmerged: a zone's records may repeat its name).
    EXPECT_EQ(
        Run("local seen, names = {}, {} for _, v in pairs(World.FindSoundZones(Vector.New(0, 0, 0))) do "
            "if not seen[v] then seen[v] = true names[#names + 1] = v end end "
            "table.sort(names) return table.concat(names, ',')"),
        "Hall,RoomA,RoomB");
    // The owner's list keeps the keys its zone's records have among all of them.
    EXPECT_EQ(Run("local all, kept, same = World.FindSoundZones(Vector.New(0, 0, 0)), 0, true "
                  "for k, v in pairs(World.FindSoundZones(Vector.New(0, 0, 0), goRoomB)) do "
                  "kept = kept + 1 same = same and all[k] == v and v == 'RoomB' end "
                  "return tostring(kept > 0 and same and kept < #all)"),
              "true");
}

TEST_F(WorldCollisionTest, TheCameraZonesAtAPointAreOnlyTheCameraSetsOwners) {
    // Only goCamNear qualifies: goCamFar spans x = 18 to 22 and misses the point, while
    // goSoundHere contains the point but stands in world 1 and not in the camera zones' world 2.
    goGameObject* near = AddZone("goCamNear", 2, 0);
    AddZone("goCamFar", 2, 20);
    AddZone("goSoundHere", 1, 0);
    goGameObject* zones[4] = {};
    const float here[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The count is of records and not of distinct zones, and one zone may give several. The test
    // therefore asks for at least one and checks the owner in each filled slot. The last argument
    // is the room in the array.
    const uint32_t n = LuaWorld_CameraZonesAt(here, zones, 4);
    ASSERT_GE(n, 1u);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(zones[i], near) << "record " << i;
    EXPECT_EQ(LuaWorld_CameraZonesAt(here, zones, 0), 0u) << "no room: nothing written";
    const float nowhere[4] = {0.0f, 50.0f, 0.0f, 1.0f};
    EXPECT_EQ(LuaWorld_CameraZonesAt(nowhere, zones, 4), 0u);
}

// Three zone shapes in world 3, far enough apart that box at x = 1 stands only in goTrigger, which
// spans -2 to 2. goOrb is a sphere around x = 20, and goPill is a shape for which the point
// methods raise an error.
TEST_F(WorldCollisionTest, AnObjectsZoneMethodsTestClampAndSampleItsEntityZones) {
    AddZone("goTrigger", 3, 0);
    AddZone("goOrb", 3, 20, nullptr, physicstest::Sphere(1.5f));
    physicstest::ShapeSpec capsule;
    capsule.type = 2;
    capsule.geometry = {0.5f, 1.0f};
    AddZone("goPill", 3, -20, nullptr, capsule);
    AddBox("box", 1);
    // A zone can be given by name, which is matched without its prefix and regardless of case, or
    // by its object. So 'goTrigger' as text fails where the handle goTrigger succeeds. For the
    // sphere, a point 3 above the centre is pulled in to the radius, giving y = 1.5.
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"tostring(box:InsideZone('trig*'))", "true"},
        {"tostring(box:IsInsideEntityZone('TRIGGER'))", "true"},
        {"tostring(box:InsideZone('goTrigger'))", "false"},
        {"tostring(box:InsideZone(goTrigger))", "true"},
        {"tostring(box:InsideZone(goOrb))", "false"},
        {"tostring(box:InsideZone('*', -1))", "true"},
        {"tostring(box:InsideZone({}))", "error"},
        // Inside the box: the point itself; outside: clamped to its faces; no zones: the origin.
        {"tostring(goTrigger:GetClosestPointInZone(Vector.New(1, 1, 0)))", "(+1.000 +1.000 +0.000)"},
        {"tostring(goTrigger:GetClosestPointInZone(Vector.New(5, 1, -9)))", "(+2.000 +1.000 -2.000)"},
        {"tostring(box:GetClosestPointInZone(Vector.New(5, 1, 0)))", "(+0.000 +0.000 +0.000)"},
        {"tostring(goOrb:GetClosestPointInZone(Vector.New(20, 0, 0)))", "(+20.000 +0.000 +0.000)"},
        {"tostring(goOrb:GetClosestPointInZone(Vector.New(20, 3, 0)))", "(+20.000 +1.500 +0.000)"},
        {"goPill:GetClosestPointInZone(Vector.New(0, 0, 0))", "error"},
        {"goPill:GetRandomPointInZone()", "error"},
        {"box:GetRandomPointInZone()", "error"},
        {"goTrigger:GetClosestPointInZone(5)", "error"},
    };
    // Compares only as many characters as the expected answer has, so "error" accepts any message.
    for (const auto& c : cases)
        EXPECT_EQ(Run("return " + std::string(c.call)).substr(0, std::strlen(c.answer)), c.answer) << c.call;
    // The table above shows only that these calls fail. These two lines tell the failures apart: a
    // shape that cannot be sampled, and an object without zones.
    EXPECT_NE(Run("return goPill:GetRandomPointInZone()").find("Unsupported shape type."), std::string::npos);
    EXPECT_NE(Run("return box:GetRandomPointInZone()").find("No zones in"), std::string::npos);
    // Random points lie on the zones' middle planes, inside them.
    EXPECT_EQ(
        Run("for i = 1, 50 do local p = goTrigger:GetRandomPointInZone() "
            "if math.abs(p.x) > 2 or p.y ~= 0 or math.abs(p.z) > 2 then return 'out' end "
            "local q = goOrb:GetRandomPointInZone() "
            "if (q.x - 20) ^ 2 + q.z ^ 2 > 2.25 + 1e-4 or q.y ~= 0 then return 'out' end end return 'in'"),
        "in");
}

TEST_F(WorldCollisionTest, SoftSaveSwitchesAndTheCheckpointRequest) {
    // The pending request and the switches are shared save state that outlives a test, so the test
    // clears the request at both ends and switches back on what it disabled.
    SaveData_ClearPendingRequest();
    EXPECT_EQ(
        Run("return tostring(World.IsSoftSaveDisabled()) .. tostring(World.IsPlayerStateSoftSaveDisabled())"),
        "falsefalse");
    EXPECT_EQ(Run("World.DisableSoftSave() return tostring(World.IsSoftSaveDisabled()) .. "
                  "tostring(World.IsPlayerStateSoftSaveDisabled())"),
              "truefalse");
    // The general switch is off at this point, so the request is dropped and not kept for later:
    // the priority is still none. The same call after both switches are on again must leave a
    // request for the checkpoint to replace.
    SaveData_RequestSoftSave();
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone) << "refused while disabled";
    EXPECT_EQ(Run("World.EnableSoftSave() World.DisablePlayerStateSoftSave() return "
                  "tostring(World.IsSoftSaveDisabled()) .. tostring(World.IsPlayerStateSoftSaveDisabled())"),
              "falsetrue");
    EXPECT_EQ(Run("World.EnablePlayerStateSoftSave() return tostring(World.IsPlayerStateSoftSaveDisabled())"),
              "false");

    // Twice before the save: the first call's values stay, the overrides are the second's.
    SaveData_RequestSoftSave();
    ASSERT_EQ(
        Run("World.StoreCheckpoint({LAMS = 5, Group = 2}) World.StoreCheckpointAndBookmark({LAMS = 7})"), "");
    // A reference to the live request. LAMS lands in slot and Group in value. The second call
    // passed LAMS = 7 and no Group, yet slot still reads 5 and value 2.
    const SaveRequest& request = SaveData_State().request;
    EXPECT_EQ(request.priority, kSaveRequestCheckpoint) << "replaces the soft save";
    EXPECT_EQ(request.slot, 5);
    EXPECT_EQ(request.value, 2);
    EXPECT_EQ(request.payloadFlags, 0) << "no override object";
    EXPECT_NE(Run("World.StoreCheckpoint({LAMS = 'many'})").find("number expected"), std::string::npos);
    SaveData_ClearPendingRequest();
}

// Tests the argument reader alone first and then the whole call, which checks its arguments at
// once but adds the event only when the request queue's scope ends.
TEST_F(WorldCollisionTest, AnEnvironmentEventReadsItsTableAndQueuesWhenTheRequestsRun) {
    goGameObject* box = AddBox("box", 5);
    struct Case {
        const char* args;
        float radius;
        const char* banter;
        size_t reactionLength;
        uint8_t proximity;
    };
    // MaxRadius defaults to 20 and accepts numeric text. TriggerByProximity = 0 reads as 1, since
    // 0 is true in Lua. TriggerBanterOnce drops the banter only when the fifth argument is true.
    // The number 12 becomes the text "12", and a reaction type of 70 characters is cut to 63.
    const Case cases[] = {
        {"box, Vector.New(1, 2, 3), {}, 2", 20.0f, "", 0, 0},
        {"box, Vector.New(1, 2, 3), {MaxRadius = '4', Banter = 'Hey', TriggerByProximity = 0}, 1", 4.0f,
         "Hey", 0, 1},
        {"box, Vector.New(1, 2, 3), {Banter = 'Hey', TriggerBanterOnce = true}, 1, true", 20.0f, "", 0, 0},
        {"box, Vector.New(1, 2, 3), {Banter = 'Hey', TriggerBanterOnce = true}, 1, false", 20.0f, "Hey", 0,
         0},
        {"box, Vector.New(1, 2, 3), {Banter = 12, ReactionEventType = string.rep('r', 70)}, 3", 20.0f, "12",
         63, 0},
    };
    for (const Case& c : cases) {
        // Running "return a, b, ..." with LUA_MULTRET leaves the values on the stack from index 1
        // up, as the arguments of a C function would lie, so the reader can be called directly.
        ASSERT_EQ(luaL_loadstring(L, (std::string("return ") + c.args).c_str()), LUA_OK);
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << c.args;
        EnvironmentEventRecord record;
        LuaWorld_ReadEnvironmentEvent(L, &record);
        lua_settop(L, 0);
        EXPECT_EQ(record.source, GameObjectId_Of(box)) << c.args;
        EXPECT_EQ(record.position[2], 3.0f);
        EXPECT_EQ(record.maxRadius, c.radius) << c.args;
        EXPECT_STREQ(record.banter, c.banter) << c.args;
        EXPECT_EQ(std::strlen(record.reactionType), c.reactionLength) << c.args;
        EXPECT_EQ(record.triggerByProximity, c.proximity) << c.args;
    }
    EnvironmentEvent_Clear();
    {
        // The inner braces matter: the queue takes posted requests while it is in scope and runs
        // them when it is destroyed, so the count goes from 0 inside the block to 1 after it. The
        // two failing calls post nothing.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        EXPECT_NE(Run("World.QueueEnvironmentEvent(box, Vector.New(0, 0, 0), {MaxRadius = false}, 1)")
                      .find("number expected"),
                  std::string::npos);
        EXPECT_NE(Run("World.QueueEnvironmentEvent(box, Vector.New(0, 0, 0), 5, 1)").find("table expected"),
                  std::string::npos);
        EXPECT_EQ(Run("World.QueueEnvironmentEvent(box, Vector.New(0, 0, 0), {}, 1)"), "");
        EXPECT_EQ(EnvironmentEvent_Count(), 0) << "posted, not yet run";
    }
    EXPECT_EQ(EnvironmentEvent_Count(), 1) << "the one good call";
    EnvironmentEvent_Clear();
    // The scope has ended, so there is nowhere to post, and even a call with good arguments must
    // raise an error.
    EXPECT_NE(
        Run("World.QueueEnvironmentEvent(box, Vector.New(0, 0, 0), {}, 1)").find("No active request queue"),
        std::string::npos);
}

// What the deferred queue delivered, in order: the hook name and the hit's x (or "nil").
std::vector<std::string> g_delivered;
// Delivery hook that writes down results without calling into Lua. It is a plain function and so
// reports through a global, which each test must clear first. On a miss the result is not read.
void Record(const DeferredCollisionTarget& target, bool hit, const collision::QueryHit& result) {
    char text[80];
    if (hit)
        std::snprintf(text, sizeof text, "%s %.1f", target.callback, result.position[0]);
    else
        std::snprintf(text, sizeof text, "%s nil", target.callback);
    g_delivered.push_back(text);
}

TEST_F(WorldCollisionTest, TheDeferredQueueRunsTenAFrameAndKeepsLaterOnesForTheNext) {
    AddBox("box", 5);
    g_delivered.clear();
    CollisionDeferred_SetDelivery(&Record);
    // Queues eleven queries where ten fit. Run gives "", so the one too many is dropped without an
    // error, and the ten deliveries below come back in the order they were queued.
    ASSERT_EQ(Run("for i = 1, 11 do World.DeferredRaycastCollision(box, 'Ray' .. i, Vector.New(0, 0, 0), "
                  "Vector.New(10, 0, 0)) end"),
              "");
    EXPECT_EQ(CollisionDeferred_QueuedCount(), 10) << "the eleventh is dropped";
    CollisionDeferred_Start();
    CollisionDeferred_Finish();
    ASSERT_EQ(g_delivered.size(), 10u);
    EXPECT_EQ(g_delivered[0], "Ray1 4.0");
    EXPECT_EQ(g_delivered[9], "Ray10 4.0");
    EXPECT_EQ(CollisionDeferred_QueuedCount(), 0);

    // Queued between the two steps: not run this frame, so kept for the next one.
    g_delivered.clear();
    // A sphere at x = 4 with radius 0.5 touches the box's near face, so Early is a hit. Late, at
    // the origin, reaches only x = 0.5 and is a miss.
    ASSERT_EQ(Run("World.DeferredSphereCollision(box, 'Early', Vector.New(4, 0, 0), 0.5)"), "");
    CollisionDeferred_Start();
    // Start has already taken Early, so Finish must deliver that one alone and leave Late in the
    // queue, where the next Start finds it.
    ASSERT_EQ(Run("World.DeferredSphereCollision(box, 'Late', Vector.New(0, 0, 0), 0.5)"), "");
    CollisionDeferred_Finish();
    ASSERT_EQ(g_delivered.size(), 1u);
    // Only the name and the space after it are checked, because the contact point of an overlap is
    // not what this test is about.
    EXPECT_EQ(g_delivered[0].rfind("Early ", 0), 0u) << g_delivered[0];
    EXPECT_EQ(CollisionDeferred_QueuedCount(), 1);
    g_delivered.clear();
    CollisionDeferred_Start();
    CollisionDeferred_Finish();
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"Late nil"})) << "a miss delivers nil";
    EXPECT_EQ(CollisionDeferred_QueuedCount(), 0);
}

// A delivery hook is given no Lua state, so the test leaves its own here before it installs
// QueueFromTheHook.
lua_State* g_hookState = nullptr;
void QueueFromTheHook(const DeferredCollisionTarget& target, bool hit, const collision::QueryHit& result) {
    Record(target, hit, result);
    // Only First queues a follow-up. Without this test Second's own delivery would queue another
    // one, and the queue would never run empty. An error in the chunk is ignored here but would
    // show as a wrong queue count in the test.
    if (std::string(target.callback) == "First")
        (void)luaL_dostring(g_hookState,
                            "World.DeferredSpherecastCollision(box, 'Second', Vector.New(0, 0, 0), "
                            "Vector.New(10, 0, 0), 0.5, {ExcludeGameObject = other})");
}

TEST_F(WorldCollisionTest, AHookThatQueuesSeesItsResultNextFrameAndNamesAreCut) {
    // Two boxes stand in line on the ray: other at x = 2 with its near face at 1, and box behind
    // it with its face at 4. The x of a hit therefore tells whether other was excluded.
    AddBox("box", 5);
    goGameObject* other = AddBox("other", 2);
    g_delivered.clear();
    g_hookState = L;
    CollisionDeferred_SetDelivery(&QueueFromTheHook);
    ASSERT_EQ(Run("World.DeferredRaycastCollision(box, 'First', Vector.New(0, 0, 0), Vector.New(10, 0, 0))"
                  "World.DeferredRaycastCollision(box, string.rep('n', 40), Vector.New(0, 0, 0), "
                  "Vector.New(10, 0, 0), {ExcludeGameObject = other})"),
              "");
    CollisionDeferred_Start();
    CollisionDeferred_Finish();
    // First has no filter and stops at other, 1.0. The second query excludes other and goes on to
    // box, 4.0. Its callback name of 40 letters comes back cut to 31.
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"First 1.0", std::string(31, 'n') + " 4.0"}));
    EXPECT_EQ(CollisionDeferred_QueuedCount(), 1) << "queued by the hook: for the next frame";

    // The excluded object is looked up at the start: gone by then, it filters nothing.
    g_delivered.clear();
    // Takes other out of the pool but leaves its collision in the world. Second was queued with
    // other excluded. As the id no longer resolves, the cast hits that box after all, at 1.0 and
    // not 4.0.
    GameObjectPool_Unregister(other);
    // other was the last object added, so this removes exactly its entry and TearDown does not
    // unregister it a second time.
    registered_.pop_back();
    CollisionDeferred_Start();
    CollisionDeferred_Finish();
    EXPECT_EQ(g_delivered, (std::vector<std::string>{"Second 1.0"}));
}

TEST_F(WorldCollisionTest, ADeliveryToAnObjectThatIsGoneDoesNothing) {
    goGameObject* box = AddBox("box", 5);
    // The target holds the object's id and not a pointer, so the delivery has to look the object
    // up and can notice that it is gone.
    DeferredCollisionTarget target{GameObjectId_Of(box), kDeferredTargetObject, "OnRay"};
    GameObjectPool_Unregister(box);
    registered_.clear();
    collision::QueryHit hit;
    // Gives the hit its preset values, so the deliveries receive a filled-in result although no
    // query has run.
    LuaWorld_PresetCollisionResult(&hit);
    CollisionDeferred_DeliverResult(target, true, hit);
    target.kind = kDeferredTargetLevel;
    // No level has this id here, so the level branch of the delivery meets a failed lookup as the
    // object branch did. The test passes when both calls simply return.
    target.targetId = 9999;
    CollisionDeferred_DeliverResult(target, false, hit);
    EXPECT_EQ(hit.shapeIndex, 0xFF);
}

// The entity server with two contexts: one of an active package in the package server, one for
// objects that belong to no package (no object server runs here).
class WorldMarkerTest : public WorldCollisionTest {
protected:
    void SetUp() override {
        WorldCollisionTest::SetUp();
        constexpr uint32_t kBytes = 8u << 20;
        // Backing memory for the servers' heap, 8 MiB. Allocating it as uint64_t gives the block
        // 8-byte alignment, and the division turns bytes into elements: 8,388,608 / 8 = 1,048,576.
        block_.reset(new uint64_t[kBytes / 8]);
        zone_ = Mem_CreateHeap(block_.get(), kBytes, "WorldMarkerTest", nullptr);
        ASSERT_NE(zone_, nullptr);
        {
            // While scoped lives, the servers are created on the test's own heap. The inner braces
            // end it right after the two allocations, so later ones go back to the heap used
            // before.
            ScopedHeap scoped(zone_);
            entities_ = new EntityServer;
            wads_ = new wadServer;
        }
        entities_->Register();
        wads_->Register();
        // Both packages are put in the server's list by hand, but only level_ gets the active flag
        // below. asleep_ is therefore listed and still inactive, the case the marker search must
        // leave out.
        for (wadContext* package : {&level_, &asleep_})
            wads_->activeContexts.entries[wads_->activeContexts.count++] = package;
        level_.stateFlags |= kSvrStateActive;
        levelMarkers_ = Context(&level_);
        asleepMarkers_ = Context(&asleep_);
        looseMarkers_ = Context(nullptr);
    }
    // The order matters: the list is emptied while the package server still exists, the servers
    // are deleted while their heap still exists, and the heap goes before block_ frees the memory
    // under it.
    void TearDown() override {
        wads_->activeContexts.count = 0; // the packages are this test's
        delete entities_;
        delete wads_;
        Mem_DestroyHeap(zone_);
        WorldCollisionTest::TearDown();
    }
    EntityContext* Context(wadContext* package) {
        // Each parameter block is allocated on its own, because Create receives its address: the
        // vector may grow and move its pointers without moving the blocks.
        parms_.push_back(std::make_unique<svrMultiClientParm>());
        parms_.back()->typeWord = uint32_t(EntityServer::kServerId) | kSvrContextBit;
        auto* context = static_cast<EntityContext*>(entities_->Create(parms_.back().get(), nullptr));
        EXPECT_NE(context, nullptr);
        // EXPECT_NE does not stop the function, so the null case needs its own check before the
        // owner is written.
        if (context != nullptr) context->ownerPackage = package;
        return context;
    }
    /// An active object without collision at (x, y, z), registered and named by a global.
    goGameObject* Plain(const char* name, float x, float y = 0, float z = 0) {
        goGameObject* object = Object(x, y, z);
        std::snprintf(records_.back()->name, sizeof records_.back()->name, "%s", name);
        object->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        registered_.push_back(object);
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }
    // Puts a marker element with this id on the object. The joint defaults to 0, and the joint
    // test passes another one so that the element stands away from its object.
    UIMarkerElement* Mark(goGameObject* object, uint64_t id, EntityContext* context, int16_t joint = 0) {
        UIMarkerElement* element = Marker_Create(object, joint, id, nullptr, context, false);
        EXPECT_NE(element, nullptr);
        return element;
    }
    /// The names of the objects the search answers, in its order.
    std::string Found(const std::string& arguments) {
        // Joins the names with a space after each, so the text shows order and repeats as well as
        // content. An empty list gives "", and a raised error comes back as Run's "error: " text.
        return Run("local t = World.FindGameObjectsByMarker(" + arguments +
                   ") local s = '' for i = 1, #t do s = s .. t[i]:GetName() .. ' ' end return s");
    }

    std::unique_ptr<uint64_t[]> block_;
    HeapZone* zone_ = nullptr;
    EntityServer* entities_ = nullptr;
    wadServer* wads_ = nullptr;
    // Must stay declared before the two packages below: members are constructed in order of
    // declaration, and both packages take its address.
    wadContextParm packageParm_{};
    wadContext level_{&packageParm_};
    wadContext asleep_{&packageParm_};
    std::vector<std::unique_ptr<svrMultiClientParm>> parms_;
    EntityContext* levelMarkers_ = nullptr;
    EntityContext* asleepMarkers_ = nullptr;
    EntityContext* looseMarkers_ = nullptr;
};

TEST_F(WorldMarkerTest, TheMarkerSearchFindsActiveObjectsOnceTheLastFoundFirst) {
    // The hash ignores case, so 'lamp', 'Lamp' and 'LAMP' in the searches below all lead to this
    // id.
    const uint64_t lamp = StringHash64NoCase("Lamp");
    goGameObject* near = Plain("near", 0);
    goGameObject* twice = Plain("twice", 3);
    goGameObject* far = Plain("far", 10);
    goGameObject* off = Plain("off", 1);
    off->stateFlags &= ~kSvrStateActive;
    goGameObject* sleeping = Plain("sleeping", 1);
    Mark(near, lamp, levelMarkers_);
    Mark(twice, lamp, levelMarkers_);
    // A second element with the same id on the same object. The search must still list twice only
    // once.
    Mark(twice, lamp, levelMarkers_);
    Mark(far, lamp, levelMarkers_);
    Mark(off, lamp, levelMarkers_);
    Mark(sleeping, lamp, asleepMarkers_); // its package is not active
    // near gets a second element whose id has every bit set. The search for -1 must find it, which
    // works only if the integer is widened to 64 bits with its sign.
    Mark(near, ~uint64_t{0}, levelMarkers_);
    // Distances from the origin are 0, 3 and 10. With radius 5 the squares 0 and 9 are within 25
    // and 100 is not. With 2.9 the limit is 8.41, so twice at 9 just falls out.
    const struct {
        const char* arguments;
        const char* found;
    } cases[] = {
        {"'lamp'", "far twice near "},
        {"'LAMP', Vector.New(0, 0, 0), 5", "twice near "},
        {"'Lamp', Vector.New(0, 0, 0), -5", "twice near "}, // squared: a negative radius acts as its size
        {"'Lamp', Vector.New(0, 0, 0), 2.9", "near "},
        {"'Lamp', Vector.New(0, 0, 0)", "far twice near "}, // no radius: no distance filter
        {"'Lamp', nil, 5", "far twice near "},              // no point: no distance filter
        {"-1", "near "},                                    // an integer id is sign-extended
        {"'Lantern'", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Found(c.arguments), c.found) << c.arguments;
    EXPECT_EQ(Found("{}").rfind("error", 0), 0u);
}

TEST_F(WorldMarkerTest, TheMarkerSearchKeepsTheFirst128AndLogsOnce) {
    // Two more objects than the search keeps. The first 128, o0 to o127, stay and are listed
    // backwards, so t[1] is o127 and t[128] is o0, while o128 and o129 are dropped.
    for (int i = 0; i < 130; ++i) {
        const std::string name = "o" + std::to_string(i);
        Mark(Plain(name.c_str(), float(i)), 9, levelMarkers_);
    }
    // Created after the objects, so the capture starts just before the search. Two objects are
    // over the limit, but the search must log a single line.
    testsupport::LogCapture log;
    EXPECT_EQ(Run("local t = World.FindGameObjectsByMarker(9) return #t .. ' ' .. t[1]:GetName() .. ' ' .. "
                  "t[128]:GetName()"),
              "128 o127 o0");
    int logged = 0;
    for (const std::string& line : testsupport::LogCapture::Lines())
        logged += line.find("FindGameObjectsByMarker") != std::string::npos ? 1 : 0;
    EXPECT_EQ(logged, 1);
}

TEST_F(WorldMarkerTest, IterateCurrentZonesWalksTheElementsZoneSlots) {
    goGameObject* walker = Plain("walker", 0);
    Plain("loner", 0);
    UIMarkerElement* element = Mark(walker, 5, looseMarkers_);
    ASSERT_NE(element, nullptr);
    const char* zoneNames[] = {"goCourtyard", "goWell", "goGate"};
    // Slots with gaps between them, so the iterator has to skip empty ones and not stop at the
    // first. Slot 23 makes sure that the walk goes on that far.
    const int slots[] = {0, 3, 23};
    for (int k = 0; k < 3; ++k) {
        // The zone objects stand at x = 50, well away from walker, which shows that the iterator
        // reads the element's slots and does not test positions again.
        element->occupantObjects[slots[k]] = Plain(zoneNames[k], 50);
        element->occupantZones[slots[k]] = 0;
    }
    // The iterator returns a function and a state table, and these cases call the function by
    // hand. The state's idx is the slot to look at next: from 3 it gives Well and moves on to 4.
    // An idx or state that cannot be used ends the walk with no value and no error.
    const struct {
        const char* script;
        const char* answer;
    } cases[] = {
        {"local s = '' for z in walker:IterateCurrentZones() do s = s .. z .. ' ' end return s",
         "Courtyard Well Gate "},
        {"local n = 0 for z in loner:IterateCurrentZones() do n = n + 1 end return n", "0"},
        {"local f, s = loner:IterateCurrentZones() return select('#', f(s)) .. ' ' .. type(s.em)", "0 nil"},
        {"local f, s = walker:IterateCurrentZones() return type(s.em) .. ' ' .. s.idx", "userdata 0"},
        // The state's index: a numeric string reads as its number; clamped below and above.
        {"local f, s = walker:IterateCurrentZones() s.idx = '3' return f(s) .. ' ' .. s.idx", "Well 4"},
        {"local f, s = walker:IterateCurrentZones() s.idx = -7 return f(s)", "Courtyard"},
        {"local f, s = walker:IterateCurrentZones() s.idx = 99 return select('#', f(s))", "0"},
        {"local f, s = walker:IterateCurrentZones() s.idx = 'x' return select('#', f(s))", "0"},
        {"local f, s = walker:IterateCurrentZones() return select('#', f(7))", "0"},
        // The element is found again from the object: a changed "em" is never read.
        {"local f, s = walker:IterateCurrentZones() s.em = 12345 return f(s)", "Courtyard"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.answer) << c.script;

    // The element freed between two steps of a loop: the loop ends.
    ASSERT_EQ(Run("f, s = walker:IterateCurrentZones() return f(s)"), "Courtyard");
    // f and s were set as Lua globals by the chunk before, so the same half-finished iteration can
    // go on in a later Run. Its next step must notice that the element is gone.
    Entity_FreeMarkerElement(looseMarkers_, element);
    EXPECT_EQ(Run("return select('#', f(s))"), "0");
    EXPECT_EQ(Run("local n = 0 for z in walker:IterateCurrentZones() do n = n + 1 end return n"), "0");
}

TEST_F(WorldMarkerTest, TheZoneTestStandsAtTheMarkerElementWithoutAJoint) {
    AddZone("goTrigger", 3, 0);
    anmObjectHooks_Install(true); // the element's joint is read through the object hooks
    goGameObject* statue = Plain("statue", 30);
    tools::anim::SkeletonDesc d;
    // Plinth sits 30 units back along x from Top. With the statue at x = 30 this puts the joint at
    // 0, in the middle of goTrigger, while the statue and Top stay outside.
    d.joints = {{"Top", -1}, {"Plinth", 0, {-30, 0, 0}}};
    apitest::TestSkeleton bones(statue, d);
    // The zone test needs the joints' world positions, which are computed here from the local
    // offsets and the statue's place. Without this step Plinth would not yet stand in the zone.
    bones.skeleton->UpdateWorldMatrices(false, true);
    // Asks three ways: without a joint, with -1, which must act the same, and with joint 0, which
    // is Top at x = 30 and so stays outside whatever the marker element does.
    const char* script =
        "return tostring(statue:InsideZone('Trigger')) .. ' ' .. "
        "tostring(statue:InsideZone('Trigger', -1)) .. ' ' .. tostring(statue:InsideZone('Trigger', 0))";
    EXPECT_EQ(Run(script), "false false false") << "no element: the object's own place";
    Mark(statue, 5, looseMarkers_, 1); // on the joint inside the zone
    EXPECT_EQ(Run(script), "true true false") << "the element's joint; a named joint wins";
    // The hooks are installed globally, so they are taken out again for the tests that follow.
    anmObjectHooks_Install(false);
}

} // namespace
