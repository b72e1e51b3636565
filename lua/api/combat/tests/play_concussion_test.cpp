// "PlayConcussion"'s table: the creature before the game object (whose keys are then not read),
// the enemy id and position each source gives, the tweak error before the missing-source error,
// attachment only to a game object, and the request run against a source or package gone since.
#include "lua/api/combat/lua_combat.h"
#include "lua/api/combat/lua_concussion.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/pickups/concussion.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/tests/api_test_support.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_data_view.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPool = 24;

// Read is a plain C function called from Lua and has no access to the fixture, so its results go
// into globals.
CreateConcussionRequest g_read;
// Written only when a read succeeds. An error leaves Read before the assignment, so after a failed
// read this still holds the older value.
int g_stackAfter = -1;
std::vector<ConcussionSpawnParams> g_spawned;
// The creature's data as if it lay in a package.
struct {
    // Both records sit in one struct so that a single data view, from its start to its end, covers
    // the creature's data and the combat record it points to.
    dc::tCreature data;
    dc::tCombat combat;
} g_records{};

int Read(lua_State* L) {
    // Cleared first, so fields from an earlier read cannot make a later expectation pass.
    g_read = CreateConcussionRequest{};
    const int top = lua_gettop(L);
    LuaCombat_ReadPlayConcussion(L, &g_read);
    g_stackAfter = lua_gettop(L) - top;
    return 0;
}

// A concussion asset of 184 bytes, all zero but for the sixteen-bit flags at offset 10. The two
// assets in the package differ just in these flags, so any difference in attachment comes from
// them.
tools::ByteVector Description(uint16_t flags) {
    tools::ByteVector bytes(184, 0);
    std::memcpy(bytes.data() + 10, &flags, sizeof flags);
    return bytes;
}

class PlayConcussionTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        luatest::StartMemory(); // frame memory for the request queue
        Write("Con", Wad("Con", 1 << 20, 4, [](tools::WadWriter& w) {
                  w.DataPackage(
                      "PKG_Con",
                      {{"CON_Free", kConcussionTweakKind, Description(0), {}, {}},
                       {"CON_Held", kConcussionTweakKind, Description(kConcussionFAttached), {}, {}}});
              }));
        wad_ = LoadSync("Con");
        ASSERT_NE(wad_, nullptr);
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaCreatureClassInit();
        LuaCreature_InstallGameObjectServices();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        ConcussionHost host{};
        // Records the parameters instead of spawning anything, so the tests can count the spawns
        // and look at what each was given.
        host.spawn = [](const ConcussionSpawnParams& spawn) { g_spawned.push_back(spawn); };
        ConcussionHost_Install(host);
        g_spawned.clear();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        // The Vector module goes into the globals table pushed here, so scripts can write
        // Vector.New. lua_settop then drops whatever is left on the stack.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassVector, L, -1);
        lua_settop(L, 0);
        lua_register(L, "Read", &Read);
        lua_register(L, "Play", &LuaCombat_PlayConcussion);

        gate_ = Spawn("gate", 1, 2, 3);
        goGameObject* body = Spawn("body", 7, 8, 9, false);
        // Built in the fixture's own storage, so it must be ended in place and never deleted.
        // TearDown does that while the body it was built on still exists.
        sentinel_ = new (soldierBlock_) goSoldier(body, nullptr);
        // Gives the creature a package of its own, which lets the creature cases find their tweak
        // while no package is current.
        sentinel_->objectDataContext = wad_;
        LuaPushCreature(L, sentinel_);
        lua_setglobal(L, "sentinel");
    }
    void TearDown() override {
        // The order matters: the VM closes while the objects its boxes refer to still exist, the
        // soldier goes before its body, and the pool is released after its objects have left it.
        lua_close(L);
        goBody_Destroy(sentinel_, kGoDestroyInPlace);
        for (auto& made : objects_)
            if (made->object != nullptr) GameObjectPool_Unregister(made->object.get());
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
        ConcussionHost_Install(ConcussionHost{});
        LuaGameObjectServices_Set(nullptr);
        PackageTest::TearDown();
    }

    // A named object is also a global "GameObject" box (its memoized box, so the creature's
    // body stays unnamed: its first box is then the creature's).
    goGameObject* Spawn(const char* name, float x, float y, float z, bool global = true) {
        auto made = std::make_unique<apitest::TestObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        // The diagonal of a three by three rotation, so the object starts unrotated and unscaled.
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        object->transform.local.r[3] = Vec4_Set(x, y, z, 1);
        object->transform.node.Touch();
        // The vector takes over the record and the object together. The raw pointer returned below
        // stays valid when the vector grows, because only the owning pointers move, not what they
        // own.
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        if (global) {
            LuaPushGameObjectHandle(L, object);
            lua_setglobal(L, name);
        }
        return object;
    }

    // Reads the table text; "" when it read, else the error without its position.
    std::string R(const std::string& table) {
        std::string got;
        if (luaL_dostring(L, ("Read(" + table + ")").c_str()) != LUA_OK) {
            got = lua_tostring(L, -1);
            // luaL_dostring names the chunk after its text, so an error starts like [string
            // "Read(7)"]:1: and the message follows. The mark searched for is five characters
            // long, hence the 5. An error without the mark is returned whole.
            const size_t at = got.find("]:1: ");
            if (at != std::string::npos) got = got.substr(at + 5);
        }
        lua_settop(L, 0);
        return got;
    }

    void ExpectAt(float x, float y, float z, const std::string& what) {
        EXPECT_FLOAT_EQ(Vec4_GetX(g_read.position), x) << what;
        EXPECT_FLOAT_EQ(Vec4_GetY(g_read.position), y) << what;
        EXPECT_FLOAT_EQ(Vec4_GetZ(g_read.position), z) << what;
        EXPECT_FLOAT_EQ(Vec4_GetW(g_read.position), 1) << what;
    }

    wadContext* wad_ = nullptr;
    lua_State* L = nullptr;
    std::vector<std::unique_ptr<apitest::TestObject>> objects_;
    goGameObject* gate_ = nullptr;
    // Raw storage, aligned for the soldier, because it needs a body that does not exist until
    // SetUp has run.
    alignas(goSoldier) unsigned char soldierBlock_[sizeof(goSoldier)];
    goSoldier* sentinel_ = nullptr;
};

TEST_F(PlayConcussionTest, EachSourceGivesItsPackagePositionAndEnemyId) {
    // The gate brings no package, so its tweaks are looked up in the current one. It is popped
    // again before the creature case, which must manage without it.
    wadServer_Get()->PushContext(wad_);
    ASSERT_EQ(R("{Tweak = 'CON_Held', GameObject = gate, EnemyId = 'Gate'}"), "");
    EXPECT_EQ(g_stackAfter, 0) << "the stack is left as found";
    EXPECT_EQ(g_read.sourceId, GameObjectId_Of(gate_));
    EXPECT_EQ(g_read.enemyId, StringHash64NoCase("Gate"));
    EXPECT_TRUE(g_read.attach) << "kFAttached on a game object source";
    ExpectAt(1, 2, 3, "the object's translation");

    ASSERT_EQ(R("{Tweak = 'CON_Held', GameObject = gate, EnemyId = 'Gate', WorldLocation = 7}"), "");
    ExpectAt(1, 2, 3, "a WorldLocation that is no Vector keeps the source's");
    ASSERT_EQ(R("{Tweak = 'CON_Free', GameObject = gate, EnemyId = 5, WorldLocation = Vector.New(4, 5, 6)}"),
              "");
    ExpectAt(4, 5, 6, "a Vector WorldLocation");
    EXPECT_FALSE(g_read.attach);
    EXPECT_EQ(g_read.enemyId, StringHash64NoCase("5")) << "a number hashes as its text";
    wadServer_Get()->PopContext();

    // The creature's own package, with no current one; GameObject and EnemyId are not read, the
    // enemy id is the creature's type id.
    g_records.combat.ID = 0xC0FFEE;
    g_records.data.Combat = &g_records.combat;
    sentinel_->spawnRecord = &g_records.data;
    // Answers any pointer with the bounds of g_records, so both the spawn record and the combat
    // record it names count as lying inside the data.
    Creature_InstallDataView([](const void*) {
        return WadDataView{reinterpret_cast<const uint8_t*>(&g_records),
                           reinterpret_cast<const uint8_t*>(&g_records + 1)};
    });
    // An EnemyId that is a table raises an error for a game object source, as ArgumentErrors
    // shows. That this reads without one proves the key is skipped once a Creature is given.
    ASSERT_EQ(R("{Tweak = 'CON_Held', Creature = sentinel, GameObject = 5, EnemyId = {}}"), "");
    Creature_InstallDataView(nullptr);
    sentinel_->spawnRecord = nullptr;
    EXPECT_EQ(g_read.sourceId, GameObjectId_Of(sentinel_->gameObject));
    EXPECT_TRUE(g_read.fromCreature);
    EXPECT_EQ(g_read.enemyId, 0xC0FFEEu);
    // The same CON_Held attached to the gate above, so here the kind of source decides and not the
    // asset's flag.
    EXPECT_FALSE(g_read.attach) << "a creature source is never attached to";
    ExpectAt(7, 8, 9, "the creature's position");
}

TEST_F(PlayConcussionTest, ArgumentErrors) {
    wadServer_Get()->PushContext(wad_);
    // The first two rows both lack a source. With a known tweak the source is reported, with an
    // unknown one the tweak is, which fixes the order of the two checks. The last row calls Read
    // with no argument at all, and indexing that fails just as indexing 7 does.
    const struct {
        const char* table;
        const char* error;
    } cases[] = {
        {"{Tweak = 'CON_Free', WorldLocation = Vector.New(1, 2, 3)}",
         "Must specify a Creature or GameObject when creating CON_Free"},
        {"{Tweak = 'CON_None', WorldLocation = Vector.New(1, 2, 3)}",
         "Couldn't find tweak in the wad context"},
        {"{Tweak = 'CON_None', GameObject = gate, EnemyId = 'A'}", "Couldn't find tweak in the wad context"},
        {"{Tweak = 'CON_Free', GameObject = gate}", "as a string hash"},
        {"{Tweak = 'CON_Free', GameObject = gate, EnemyId = {}}",
         "as a string hash during method call -- got a 'table'"},
        {"{GameObject = gate, EnemyId = 'A'}", "string expected, got nil"},
        {"{Tweak = true, GameObject = gate}", "string expected, got boolean"},
        {"7", "attempt to index"},
        {"", "attempt to index"},
    };
    for (const auto& c : cases) {
        const std::string got = R(c.table);
        EXPECT_NE(got.find(c.error), std::string::npos) << c.table << ": " << got;
    }
    wadServer_Get()->PopContext();
}

TEST_F(PlayConcussionTest, TheRequestSpawnsWhileItsSourceAndPackageLive) {
    {
        // The inner block ends the scope, and the spawn is expected right after it, so the request
        // must have run by then. No package is current yet: the creature's own has to serve.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "Play({Tweak = 'CON_Held', Creature = sentinel})"), LUA_OK)
            << lua_tostring(L, -1);
    }
    ASSERT_EQ(g_spawned.size(), 1u);
    // A reference into the vector, which the next spawn may reallocate, so it must not be used
    // after the Execute calls below.
    const ConcussionSpawnParams& s = g_spawned[0];
    EXPECT_EQ(s.concussion, Wad_FindAssetByName("CON_Held", wad_, kConcussionTweakKind));
    EXPECT_EQ(s.package, wad_);
    EXPECT_EQ(s.parent, nullptr);
    EXPECT_EQ(s.joint, -1);
    EXPECT_EQ(s.payload, nullptr);
    EXPECT_FLOAT_EQ(Vec4_GetZ(s.position), 9);
    EXPECT_FLOAT_EQ(Vec4_GetX(s.transform.r[0]), 1) << "identity transform";
    TypedHandle first = 0;
    TypedHandle_FirstOfObject(&first, sentinel_->gameObject);
    EXPECT_EQ(s.source, first);

    wadServer_Get()->PushContext(wad_);
    // The gate has no package of its own: the current one, still current when the request runs.
    ASSERT_EQ(R("{Tweak = 'CON_Held', GameObject = gate, EnemyId = 'Gate'}"), "");
    RequestContext context;
    // Runs the request by hand, without a queue, which lets the same request be repeated below
    // after one thing has changed.
    g_read.Execute(&context);
    ASSERT_EQ(g_spawned.size(), 2u);
    EXPECT_EQ(g_spawned[1].parent, gate_);
    EXPECT_EQ(g_spawned[1].sourceData, StringHash64NoCase("Gate"));

    // Each copy spoils a single condition of a request that has just spawned, so a refusal can be
    // put down to that condition alone.
    CreateConcussionRequest otherAsset = g_read;
    // The address of the copy itself cannot be the address of an asset in the package, so the
    // lookup by name finds a different one.
    otherAsset.tweak = &otherAsset; // the package answers the name with another asset
    otherAsset.Execute(&context);
    CreateConcussionRequest noCreature = g_read;
    noCreature.fromCreature = true; // the object has no creature (any longer)
    noCreature.Execute(&context);
    // Done last, since without the gate the two copies above would fail for this reason instead of
    // their own. The request run next is the unchanged one that spawned before.
    GameObjectPool_Unregister(gate_);
    g_read.Execute(&context);
    wadServer_Get()->PopContext();
    EXPECT_EQ(g_spawned.size(), 2u) << "a package or source gone since the call sets nothing off";
}

} // namespace
