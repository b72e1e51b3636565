// The Lua-table attribute methods and their texts: a value found, the message with the table
// count and lengths, the comma list, the six spawn-sequence fields with their pair table, and
// texts that are cut short.
#include "lua/api/anim/lua_table_attributes.h"
#include "lua/api/tests/api_test_support.h"

#include "core/text/string_hash.h"
#include "lua/api/lua_maya_lua_table.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/pickle/lua_table_blob.h"

#include <cstring>
#include <memory>

namespace {

using Value = luatest::TableValue;

std::string Int(int32_t v) {
    return luatest::IntBytes(v);
}
// The terminating zero is part of the stored value: "hail" gives 5 bytes and an empty text gives
// 1.
std::string Text(const char* s) {
    return std::string(s, std::strlen(s) + 1);
}

// This fixture hangs Lua tables on game objects and turns whatever a chunk returns into one
// comparable string. It owns both the table records and the clients built from them, and a test
// may drop the newest client early to take its table off the object.
class TableAttributesTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        // The methods are registered before the base set-up, in the same order as the material
        // fixture, where this has to precede the filling of the class.
        LuaTableAttributes_Register();
        ApiTest::SetUp();
        LuaRegisterMayaLuaTableClass(L); // the boxes IterateLuaTables hands out
    }
    void TearDown() override {
        // The clients were built from the records, so they are destroyed before the record memory
        // is freed.
        tables_.clear();
        for (svrClientParm* parm : records_) Mem_Free(parm);
        ApiTest::TearDown();
    }
    // Tables are searched and counted in the order of these calls. The record is kept in records_
    // until tear-down, even when a test pops its client from tables_ earlier.
    void AddTable(goGameObject* object, const std::vector<Value>& values) {
        svrClientParm* parm = luatest::TableRecord(values);
        ASSERT_NE(parm, nullptr);
        records_.push_back(parm);
        tables_.emplace_back(new LuaTableClient(parm, object));
    }
    // The values a chunk returns, as text joined by "|" (tables as key=value in key order).
    std::string Values(const std::string& script) {
        // The stack height before the call marks where the results start: with LUA_MULTRET,
        // everything above base was returned by the chunk.
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, script.c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
            // The message is copied before the stack is cut back, since the pointer from
            // lua_tostring is only good while the string is still on the stack.
            std::string message = lua_tostring(L, -1);
            lua_settop(L, base);
            return "error: " + message;
        }
        std::string out;
        // The top is read again on each pass, so the body must leave the stack as it found it, or
        // leftovers would be taken for results.
        for (int i = base + 1; i <= lua_gettop(L); ++i) {
            if (i > base + 1) out += "|";
            if (lua_istable(L, i)) {
                std::vector<std::string> pairs;
                lua_pushnil(L);
                while (lua_next(L, i) != 0) {
                    // luaL_tolstring pushes a string of its own. With the copied key that makes
                    // two extra slots, and popping both leaves the key and value as lua_next put
                    // them.
                    lua_pushvalue(L, -2);
                    std::string key = luaL_tolstring(L, -1, nullptr);
                    lua_pop(L, 2);
                    pairs.push_back(key + "=" + luaL_tolstring(L, -1, nullptr) + ":" + luaL_typename(L, -2));
                    // This drops the text and the value but keeps the key, which lua_next needs to
                    // find the following pair.
                    lua_pop(L, 2);
                }
                // lua_next promises no order, so the pairs are sorted to give a stable text.
                std::sort(pairs.begin(), pairs.end());
                out += "{";
                for (size_t k = 0; k < pairs.size(); ++k) out += (k ? "," : "") + pairs[k];
                out += "}";
            } else {
                // Every other value goes through Lua's own text form, so nil shows as "nil" and an
                // empty string as nothing between the bars.
                out += luaL_tolstring(L, i, nullptr);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, base);
        return out;
    }

    /// A registered object made as the child of `parent`, and the global `name` for it.
    goGameObject* SpawnUnder(const char* name, goGameObject* parent) {
        auto made = std::make_unique<apitest::TestObject>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        // The object works on the record held beside it: a flag set in made->record later on
        // changes how the callback lookup treats this object. Both live in the same TestObject, so
        // the record lasts as long as the object.
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      parent, nullptr);
        // The plain pointer is taken before made is moved from. The move hands over ownership
        // only, so the address stays valid.
        goGameObject* object = made->object.get();
        objects_.push_back(std::move(made));
        EXPECT_TRUE(GameObjectPool_Register(object, apitest::kLevelPool, nullptr));
        LuaPushGameObjectHandle(L, object);
        lua_setglobal(L, name);
        return object;
    }

    std::vector<svrClientParm*> records_;
    std::vector<std::unique_ptr<LuaTableClient>> tables_;
};

TEST_F(TableAttributesTest, AttributesAreFoundOrTheMessageCountsTheTables) {
    goGameObject* bare = Spawn("bare");
    (void)bare;
    EXPECT_EQ(
        Run("return bare:GetLuaTableAttribute('Bells')"),
        "error: Can't find Lua table attribute 'Bells' on GameObject 'bare'\nGO Path: <omitted>\nLua server "
        "NOT found|0 Lua tables found");
    // select('#') counts the returned values, so 0 means that FindLuaTableAttribute returns
    // nothing at all, not a nil.
    EXPECT_EQ(Run("return select('#', bare:FindLuaTableAttribute('Bells'))"), "0");
    goGameObject* shrine = Spawn("shrine");
    // The two tables hold two attributes and one, which is the "table lengths=2,1" of the messages
    // below, in the order they were added.
    AddTable(shrine, {{"Bells", kLuaTableInt, Int(86)}, {"Greeting", kLuaTableString, Text("hail")}});
    AddTable(shrine, {{"Lit", kLuaTableBool, std::string("\1", 1)}});
    EXPECT_EQ(Run("return shrine:GetLuaTableAttribute('Bells')"), "86");
    EXPECT_EQ(Run("return shrine:FindLuaTableAttribute('Lit')"), "true");
    EXPECT_EQ(Run("return shrine:GetLuaTableAttribute('bells')"),
              "error: Can't find Lua table attribute 'bells' on GameObject 'shrine'\nGO Path: <omitted>\nLua "
              "server "
              "found|2 Lua tables found|table lengths=2,1")
        << "names are case-sensitive";
    // Lua accepts a number where a string is wanted, so 5 is looked up as the name '5' and fails
    // as not found. A table cannot be converted and is refused as an argument.
    EXPECT_EQ(
        Run("return shrine:GetLuaTableAttribute(5)"),
        "error: Can't find Lua table attribute '5' on GameObject 'shrine'\nGO Path: <omitted>\nLua server "
        "found|2 Lua tables found|table lengths=2,1");
    // rfind with position 0 can only match at the start, so this checks the beginning of the
    // message.
    EXPECT_EQ(Run("return shrine:GetLuaTableAttribute({})").rfind("error: bad argument", 0), 0u);
}

TEST_F(TableAttributesTest, SpawnSequencesGiveSixFieldsAndTheirPairTable) {
    goGameObject* spawner = Spawn("spawner");
    // Commas inside the braces do not split fields, and the last field keeps its own commas:
    // "rest, with commas". In the pair table 'true' in quotes still becomes a boolean, 1 becomes a
    // number, and "bad", having no colon, is dropped. FALSE shows that the flags ignore case.
    AddTable(spawner,
             {{"Wave", kLuaTableString,
               Text(" Wolf , Den ,{x: 1, y: 'true', z: 'txt', bad}, true, FALSE, rest, with commas")},
              {"Count", kLuaTableInt, Int(3)}});
    EXPECT_EQ(Values("return spawner:GetSpawnSequenceInfoFromLuaTableAttr('Wave')"),
              "Wolf|Den|{x=1:number,y=true:boolean,z=txt:string}|true|false|rest, with commas");
    // An attribute that exists but is not a string gets its own error, distinct from the one for a
    // missing name.
    EXPECT_EQ(Run("return spawner:GetSpawnSequenceInfoFromLuaTableAttr('Count')"),
              "error: String expected. LUA table attribute 'Count' on game object 'spawner' is not a string");
    EXPECT_EQ(Run("return spawner:GetSpawnSequenceInfoFromLuaTableAttr('None')"),
              "error: Cannot find LUA table attribute 'None' on game object 'spawner'");
    // Texts cut short: the missing fields are nil, the count stays six.
    const struct {
        const char* text;
        const char* values;
    } cases[] = {
        {"", "|nil|nil|nil|nil|nil"},
        {"Wolf", "Wolf|nil|nil|nil|nil|nil"},
        {"Wolf, Den, no braces, true", "Wolf|Den|nil|nil|nil|nil"},
        {"Wolf, Den, {open: 1, true", "Wolf|Den|nil|nil|nil|nil"},
        {"Wolf, Den, {k: abc}", "Wolf|Den|{k=0:number}|nil|nil|nil"},
        {"a,b,{},True,x", "a|b|{}|true|x|nil"},
    };
    for (const auto& c : cases) {
        // The text is handed over through a global, so its quotes and braces need no escaping
        // inside the chunk.
        lua_pushstring(L, c.text);
        lua_setglobal(L, "text");
        lua_register(L, "Parse", [](lua_State* state) -> int {
            size_t n = 0;
            const char* s = luaL_checklstring(state, 1, &n);
            // The function's return value is passed on as the number of Lua results, which is how
            // the rows can check that six values come back, nil ones included.
            return LuaPushSpawnSequenceInfo(state, std::string_view(s, n));
        });
        EXPECT_EQ(Values("return Parse(text)"), c.values) << c.text;
    }
}

// Plain items in the argument list ask for the value itself, while a key with a string asks for
// that attribute in a mode, compared without regard to case ('LiSt'). Greeting is empty in the
// first table, so the second one supplies "hail". In the iteration row "42" is not a number but
// the lengths 4 and 2 written one after the other.
TEST_F(TableAttributesTest, ManyAttributesAtOnceByModeAndTheTablesOneByOne) {
    goGameObject* shrine = Spawn("shrine");
    AddTable(shrine, {{"Bells", kLuaTableInt, Int(86)},
                      {"Greeting", kLuaTableString, Text("")}, // empty: the next table decides
                      {"Spawns", kLuaTableString, Text(" Wolf , Den")},
                      {"Glow", kLuaTableFloat, luatest::FloatBytes(0.5f)}});
    AddTable(shrine,
             {{"Greeting", kLuaTableString, Text("hail")}, {"Lit", kLuaTableBool, std::string("\1", 1)}});
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"local r = shrine:GetLuaTableAttributes({'Bells', 'Greeting', 'Glow', 'Lit', Spawns = 'LiSt', "
         "'None'}) "
         "return r.Bells, r.Greeting, r.Glow, r.Lit, r.Spawns[1], r.Spawns[2], r.None",
         "86|hail|0.5|true|Wolf|Den|nil"},
        {"return shrine:GetLuaTableAttributes({Bells = 'list'})",
         "error: expected comma delimited string for table Bells, found integer"},
        {"return shrine:GetLuaTableAttributes({Lit = 'list'})",
         "error: expected comma delimited string for table Lit, found boolean"},
        {"return shrine:GetLuaTableAttributes({Bells = 'table'})",
         "error: LuaGameObjectGetLuaTableAttributes unexpected mode 'table' for attribute 'Bells'"},
        {"return shrine:GetLuaTableAttributes({''})", "error: missing attribute name?"},
        {"return shrine:GetLuaTableAttributes('Bells')", "error: missing argument table for GetLuaTable"},
        {"local n, sizes = 0, '' for t in shrine:IterateLuaTables() do n = n + 1 sizes = sizes .. #t end "
         "return n, sizes",
         "2|42"},
    };
    for (const auto& c : cases) {
        std::string got = Values(c.script);
        // Errors raised with a position start with the chunk name and line. The cut runs to the
        // first space after "]:", so "error: [string "x"]:1: boom" becomes "error: boom".
        if (const size_t at = got.find("]:"); got.rfind("error: [string", 0) == 0 && at != std::string::npos)
            got = "error:" + got.substr(got.find(' ', at + 2));
        EXPECT_EQ(got, c.expected) << c.script;
    }
    // A mode must be a string; true is refused as an argument.
    EXPECT_NE(Values("return shrine:GetLuaTableAttributes({Bells = true})").find("string expected"),
              std::string::npos);
    // Two tables are there already, so 15 more make 17, one over the limit of 16. The call then
    // fails even though Bells is in the first table.
    for (int i = 0; i < 15; ++i) AddTable(shrine, {{"Extra", kLuaTableInt, Int(i)}});
    EXPECT_NE(Values("return shrine:GetLuaTableAttributes({'Bells'})")
                  .find("more tables than expected per go, found 17 expected at most 16"),
              std::string::npos);
    // The iteration finds its object again at each step: one that went ends it.
    EXPECT_EQ(Values("next, state = shrine:IterateLuaTables() return #next(state)"), "4");
    Destroy(shrine);
    // With the object gone, the step returns no values, which is what ends a for loop.
    EXPECT_EQ(Values("return select('#', next(state))"), "0");
}

// Callback texts: the level streamer's two levels (one connected), the scripts' clients and the
// level boxes are stand-ins; the objects hang root > mid > low > leaf, and only mid has a script.
int g_connected = 0;
int g_unconnected = 0;
// The hooks below are lambdas without captures, so they reach the test's script and its owner
// through these globals. The test sets both before it installs the hooks.
luatest::TestClient* g_script = nullptr;
goGameObject* g_scripted = nullptr;

// Each row gives leaf a Calls text and reads it back in callback mode. By the descriptors expected
// here, mode 1 carries an object, 2 a level, and 3 and 4 the start and completion of a quest.
TEST_F(TableAttributesTest, CallbackTextsGiveDescriptorsOfLevelsScriptOwnersAndQuests) {
    goGameObject* root = Spawn("root");
    goGameObject* mid = SpawnUnder("mid", root);
    goGameObject* low = SpawnUnder("low", mid);
    goGameObject* leaf = SpawnUnder("leaf", low);
    ASSERT_EQ(leaf->owner, low);
    // The heap is declared before the script client that uses it, so it is destroyed after it.
    luatest::TestHeap heap(1 << 20);
    luatest::TestClient script(&heap.heap, kLuaClientObject, mid);
    script.Attach(luatest::AnyContext());
    g_script = &script;
    g_scripted = mid;
    const LuaNeighbourHooks saved = LuaNeighbours();
    // The hooks start as a copy of the current ones, so only the two replaced below differ, and
    // saved keeps the set to put back.
    LuaNeighbourHooks hooks = saved;
    hooks.findGameObjectClient = [](goGameObject* object, LuaSubObjectClient** subObject) -> LuaClientBase* {
        *subObject = nullptr;
        return object == g_scripted ? g_script : nullptr;
    };
    hooks.pushLevel = [](lua_State* S, wadContext* package) {
        // The package is only the address of g_connected, used as an identity and compared, not
        // read. For any other package nothing is pushed and false is returned.
        if (package != reinterpret_cast<wadContext*>(&g_connected)) return false;
        lua_pushliteral(S, "Uzazi");
        return true;
    };
    LuaNeighbours_Set(&hooks);
    // The lookup has two separate answers: found says that the level exists, and the pointer says
    // that it is connected. Hall is found without a pointer and so gives the "not connected"
    // error, while Nowhere is not found at all. The hash ignores case, so UZAZI matches as well.
    static const LuaCallbackLevelServices levels = {[](uint64_t hash, bool* found) -> wadContext* {
        *found = hash == StringHash64NoCase("uzazi") || hash == StringHash64NoCase("Hall");
        return hash == StringHash64NoCase("uzazi") ? reinterpret_cast<wadContext*>(&g_connected) : nullptr;
    }};
    LuaCallbackLevelServices_Set(&levels);
    (void)g_unconnected;

    // The loop runs to a given count because the list may have nil holes, where Lua's # is not
    // reliable. Each descriptor becomes mode/name/target, and the target is "mid" only when it is
    // that very object.
    const char* format =
        "local r = leaf:GetLuaTableAttributes({Calls = 'CallBack'}).Calls local out = {} "
        "for i = 1, %d do local e = r[i] "
        "  if e == nil then out[i] = 'nil' else "
        "    local who = e.go == mid and 'mid' or tostring(e.go or e.level) "
        "    out[i] = e.mode .. '/' .. tostring(e.function_name or e.quest_name) .. '/' .. who "
        "  end end return table.concat(out, ' ')";
    const struct {
        const char* text;
        int items;
        const char* expected;
    } cases[] = {
        // A bare name: the object's own level (no package here: nil); a named object not found;
        // an empty item; a named level.
        {" Ring , bell:Toll ,, UZAZI!Chime", 4, "2/Ring/nil nil nil 2/Chime/Uzazi"},
        // The parent has no script and neither has its first child; three links up the root has
        // none, but its first child does.
        {"_Parent:Wake,_GrandParent: Far ", 2, "nil 1/Far/mid"},
        {"_QuestStart:Q1,_QuestComplete:Q2", 2, "3/Q1/nil 4/Q2/nil"},
        {"Hall!Go", 1, "error: LuaPushCallbackTable found level: Hall. But it was not connected"},
        {"Nowhere!Go", 1, "error: LuaPushCallbackTable could not find level: Nowhere"},
    };
    for (const auto& c : cases) {
        // Each row's table is popped again after the check. Otherwise the Calls text of an earlier
        // row would come first in the search and answer for the later ones.
        AddTable(leaf, {{"Calls", kLuaTableString, Text(c.text)}});
        char chunk[1024];
        std::snprintf(chunk, sizeof chunk, format, c.items);
        std::string got = Values(chunk);
        if (const size_t at = got.find("]:"); got.rfind("error: [string", 0) == 0 && at != std::string::npos)
            got = "error:" + got.substr(got.find(' ', at + 2));
        EXPECT_EQ(got, c.expected) << c.text;
        tables_.pop_back();
    }
    // A parent placed from a reference stands for its own parent.
    for (auto& made : objects_)
        if (made->object.get() == low) made->record.flags |= kGoInstanceRefNode;
    AddTable(leaf, {{"Calls", kLuaTableString, Text("_Parent:Wake")}});
    char chunk[1024];
    std::snprintf(chunk, sizeof chunk, format, 1);
    // The same text gave nil in the rows above, where _Parent stopped at low. With the reference
    // flag on low's record the lookup goes one link further, to mid, which has the script.
    EXPECT_EQ(Values(chunk), "1/Wake/mid");
    tables_.pop_back();
    // A level part of 300 characters is cut to 255 in the message.
    AddTable(leaf, {{"Calls", kLuaTableString, Text((std::string(300, 'n') + "!Go").c_str())}});
    const std::string got = Values("return leaf:GetLuaTableAttributes({Calls = 'callback'})");
    EXPECT_NE(got.find("could not find level: " + std::string(255, 'n')), std::string::npos) << got;
    // Together the two checks fix the length: 255 characters are there, and a run of 256 is not.
    EXPECT_EQ(got.find(std::string(256, 'n')), std::string::npos);
    tables_.pop_back();
    // The level services and the neighbour hooks are shared by the whole program, so they are
    // reset here before the script client they lead to goes out of scope.
    LuaCallbackLevelServices_Set(nullptr);
    LuaNeighbours_Set(&saved);
    // Children go before the parents they were made under, from leaf up to root.
    Destroy(leaf);
    Destroy(low);
    Destroy(mid);
    Destroy(root);
}

TEST(LuaSplitCommaList, ItemsAreTrimmedAndEmptyOnesAreNil) {
    lua_State* L = luaL_newstate();
    // The white space trimmed here includes the tab, carriage return and line feed around b. The
    // double comma leaves a nil at index 3, so c keeps index 4, and the comma at the end stands
    // for an empty fifth item.
    LuaSplitCommaList(L, " a ,\tb\r\n,, c ,");
    ASSERT_TRUE(lua_istable(L, -1));
    const char* expected[] = {"a", "b", nullptr, "c", nullptr};
    for (int i = 0; i < 5; ++i) {
        lua_rawgeti(L, -1, i + 1);
        // An empty item must be a real nil and not an empty string, so it is checked by type
        // instead of by text.
        if (expected[i] == nullptr)
            EXPECT_TRUE(lua_isnil(L, -1)) << i;
        else
            EXPECT_STREQ(lua_tostring(L, -1), expected[i]) << i;
        lua_pop(L, 1);
    }
    lua_close(L);
}

} // namespace
