// "MayaLuaTable" boxes over package table clients, reached through the "GameObject" attribute:
// typed reads with overrides first, the refusals, the count, memoized boxes, the first-table
// rule of attribute lookups, and a box kept after its table went.
#include "lua/api/lua_maya_lua_table.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_context.h"
#include "lua/pickle/lua_table_blob.h"
#include "lua/tests/lua_test_support.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks how a script sees the attribute tables of a game object. The fixture puts real objects in
// load slots of a pool of its own, publishes each as a Lua global, and hangs table clients on them
// from records built in memory. Scripts run as text then read through the object's global, and
// results are compared as strings, errors included. The Lua state, pool, records and clients are
// shared through the fixture, so an object has to be placed before a table is added to it.
constexpr int32_t kTablePool = 39;

using luatest::TableValue;
using Value = luatest::TableValue;
using luatest::FloatBytes;
using luatest::IntBytes;
using luatest::TableRecord;

class MayaLuaTableTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kTablePool));
        pool_ = GameObjectPool_Find(kTablePool);
        // Registration clears a class's rows: the classes first, as at start-up.
        LuaCodeSideClasses_Register();
        LuaGameObjectClassInit();
        L = luaL_newstate();
        luaL_openlibs(L);
        // BoxAndMemoize in Place and the rawequal case need the memo tables, so they are made
        // before any object is boxed.
        LuaCreateMemoTables(L);
        LuaRegisterMayaLuaTableClass(L);
    }
    // Takes things down in order of dependence: the Lua state with its boxes first, then the
    // clients, then the records those clients were built over. The load slots are emptied before
    // the pool is released, so it holds no pointers to the test's objects by then.
    void TearDown() override {
        lua_close(L);
        tables_.clear();
        for (svrClientParm* parm : records_) Mem_Free(parm);
        for (goGameObject* object : placed_) pool_->loadEntries[object->slotIndex] = nullptr;
        GameObjectPool_ReleaseId(kTablePool, false);
        GameObjectTest::TearDown();
    }
    // An object registered in a load slot, as a package load leaves it, as the global `name`.
    goGameObject* Place(const char* name, uint32_t slot) {
        goGameObject* object = Make(name);
        pool_->loadEntries[slot] = object;
        // Pool id, slot and registered state are filled in before GameObjectId_Of asks for the
        // object's id.
        object->poolId = kTablePool;
        object->slotIndex = int32_t(slot);
        object->state |= kGoStateRegistered;
        placed_.push_back(object);
        BoxAndMemoize(L, GameObjectId_Of(object));
        lua_setglobal(L, name);
        return object;
    }
    // The order of calls matters: the first table added to an object is the one its attribute
    // shows. The record stays in records_ and outlives the client.
    LuaTableClient* AddTable(goGameObject* object, const std::vector<Value>& values) {
        svrClientParm* parm = TableRecord(values);
        EXPECT_NE(parm, nullptr);
        records_.push_back(parm);
        tables_.emplace_back(new LuaTableClient(parm, object));
        return tables_.back().get();
    }
    // Destroys the client but leaves a null entry in tables_, so the loop stays valid. Its record
    // is freed only in TearDown.
    void DropTable(LuaTableClient* table) {
        for (auto& t : tables_)
            if (t.get() == table) t.reset();
    }
    // Gives "" when the script returns nothing and "nil" when it returns nil. Errors keep their
    // chunk name and line, and the stack is emptied either way.
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_dostring(L, script.c_str()) == LUA_OK)
            got = lua_gettop(L) == 0 ? "" : luaL_tolstring(L, 1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return got;
    }

    lua_State* L = nullptr;
    GameObjectPool* pool_ = nullptr;
    std::vector<goGameObject*> placed_;
    std::vector<svrClientParm*> records_;
    std::vector<std::unique_ptr<LuaTableClient>> tables_;
};

TEST_F(MayaLuaTableTest, AttributesReadByTypeWithTheirRefusalsAndCount) {
    goGameObject* shrine = Place("shrine", 3);
    // String values carry their terminator, so "north" takes 6 bytes. The bools need an explicit
    // length, because "\0" alone would make an empty string. The name "5" is there to be read with
    // the number 5 as index.
    AddTable(shrine, {{"speed", kLuaTableFloat, FloatBytes(2.5f)},
                      {"count", kLuaTableInt, IntBytes(-7)},
                      {"label", kLuaTableString, std::string("north", 6)},
                      {"lit", kLuaTableBool, std::string("\1", 1)},
                      {"dark", kLuaTableBool, std::string("\0", 1)},
                      {"5", kLuaTableInt, IntBytes(55)}});
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return shrine.MayaLuaTable.speed", "2.5"},
        {"return shrine.MayaLuaTable.count", "-7"},
        {"return shrine.MayaLuaTable.label", "north"},
        {"return shrine.MayaLuaTable.lit", "true"},
        {"return shrine.MayaLuaTable.dark", "false"},
        {"return shrine.MayaLuaTable[5]", "55"},
        {"return shrine.MayaLuaTable.Speed", "nil"},
        {"return #shrine.MayaLuaTable", "6"},
        {"return rawequal(shrine.MayaLuaTable, shrine.MayaLuaTable)", "true"},
        {"return getmetatable(shrine.MayaLuaTable)", "false"},
        {"return shrine.MayaLuaTable[true]",
         "error: [string \"return shrine.MayaLuaTable[true]\"]:1: only string indexes"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    const std::string set = Run("local t = shrine.MayaLuaTable\nt.speed = 1");
    EXPECT_NE(set.find(":2: Cannot set values on a Maya Lua Table, yet."), std::string::npos) << set;
    EXPECT_EQ(Run("return shrine.MayaLuaTable.speed"), "2.5") << "the refused assignment changed nothing";
}

TEST_F(MayaLuaTableTest, AnOverrideIsReadBeforeThePackagedValue) {
    goGameObject* shrine = Place("shrine", 3);
    AddTable(shrine,
             {{"speed", kLuaTableFloat, FloatBytes(2.5f)}, {"label", kLuaTableString, std::string("a", 2)}});
    // The message is a 24-byte header, with the name's hash at 8 and the value length at 20,
    // followed by the characters. The length 4 counts no terminator, unlike the packaged strings.
    std::vector<uint8_t> message(24, 0);
    const uint64_t key = StringHash64("label");
    const uint32_t length = 4;
    std::memcpy(message.data() + 8, &key, 8);
    std::memcpy(message.data() + 20, &length, 4);
    message.insert(message.end(), {'s', 'o', 'u', 'p'});
    LuaTableOverrideRecord* record = LuaTableOverride_MakeRecord(message.data(), message.size());
    ASSERT_NE(record, nullptr);
    auto override1 =
        std::make_unique<LuaTableOverrideClient>(reinterpret_cast<const svrClientParm*>(record), shrine);
    // This record is not in records_, so TearDown does not free it; the client is marked as its
    // owner.
    override1->ownsRecord = true;
    EXPECT_EQ(Run("return shrine.MayaLuaTable.label"), "soup");
    EXPECT_EQ(Run("return shrine.MayaLuaTable.speed"), "2.5");
}

TEST_F(MayaLuaTableTest, LookupsAcrossTablesTakeTheFirstTableThatHasTheName) {
    goGameObject* shrine = Place("shrine", 3);
    AddTable(shrine, {{"speed", kLuaTableFloat, FloatBytes(1.0f)}});
    AddTable(shrine, {{"speed", kLuaTableFloat, FloatBytes(9.0f)}, {"only", kLuaTableInt, IntBytes(4)}});
    ASSERT_EQ(LuaPushTableAttribute(L, shrine, StringHash64("speed")), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 1.0);
    ASSERT_EQ(LuaPushTableAttribute(L, shrine, StringHash64("only")), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 4.0);
    // Clears the two values pushed above, so that a top of 0 after the failed lookup proves it
    // pushed nothing.
    lua_settop(L, 0);
    EXPECT_EQ(LuaPushTableAttribute(L, shrine, StringHash64("none")), 0);
    EXPECT_EQ(lua_gettop(L), 0) << "nothing pushed for a name no table has";
    EXPECT_EQ(Run("return shrine.MayaLuaTable.speed"), "1") << "the attribute is the object's first table";
}

TEST_F(MayaLuaTableTest, AnObjectWithoutATableHasNoneAndAKeptBoxOutlivesItsTable) {
    Place("bare", 2);
    EXPECT_EQ(Run("return bare.MayaLuaTable"), "nil");
    goGameObject* shrine = Place("shrine", 3);
    LuaTableClient* table = AddTable(shrine, {{"speed", kLuaTableFloat, FloatBytes(2.5f)}});
    // The global keeps the box from being collected, so the later reads go through the same box
    // after its client is destroyed.
    EXPECT_EQ(Run("kept = shrine.MayaLuaTable; return kept.speed"), "2.5");
    DropTable(table);
    EXPECT_EQ(Run("return kept.speed"), "nil") << "the client went: the box reads nothing";
    EXPECT_EQ(Run("return #kept"), "0");
    EXPECT_EQ(Run("return shrine.MayaLuaTable"), "nil");
}

} // namespace
