// The world API's core: sorted method tables, lookups along a base, posting with a guarded
// prototype, script and callback targets, LargeInteger, the Level's finders, variables and sky
// lists, material-animation options, and the combat code's keys, lookups and pools.
//
// Lua numbers are doubles here, so the float-only cases of the conventions are left out: integers
// above 2^24 losing precision when pushed, and a script's number rounding to float before it is
// truncated (2.9 and -2.9 still read as 2 and -2).
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_api_args.h"
#include "lua/api/lua_combat_keys.h"
#include "lua/api/lua_curve.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_script_target.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Tables: sorted, hashed by name, no two names of one hash.
void ExpectSorted(const LuaClassFunctionEntry* rows, uint32_t count, const char* what) {
    // Stops this helper at a missing table, before the loop would read through the null pointer.
    ASSERT_NE(rows, nullptr) << what;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].hash, StringHash64(rows[i].name)) << what << " " << rows[i].name;
        // Strictly less, so this one check proves both the ascending order and that no two rows
        // share a hash.
        if (i > 0) EXPECT_LT(rows[i - 1].hash, rows[i].hash) << what << " " << rows[i].name;
    }
    // The row after the last counted one must still be the empty terminator, so sorting has to
    // leave it out.
    EXPECT_EQ(rows[count].function, nullptr) << what << ": the terminator stays last";
}

TEST(WorldApiTables, TheLevelAndLargeIntegerTablesAreSortedByTheirNamesHashes) {
    // The rows are read after the two init calls, which put the tables in the state checked here.
    LuaLevelClassInit();
    LuaLargeIntegerClassInit();
    EXPECT_EQ(g_LuaClassLevel.m_staticFunctionCount, 5u);
    EXPECT_EQ(g_LuaClassLevel.m_methodCount, 34u)
        << "20 finders and others, 6 boat control modes, 8 material animations";
    ExpectSorted(g_LuaClassLevel.m_staticFunctions, g_LuaClassLevel.m_staticFunctionCount, "Level statics");
    ExpectSorted(g_LuaClassLevel.m_methods, g_LuaClassLevel.m_methodCount, "Level methods");
    ExpectSorted(g_LuaClassLargeInteger.m_staticFunctions, g_LuaClassLargeInteger.m_staticFunctionCount,
                 "LargeInteger");
    // The case-sensitive name hash: h += c; h *= 1025; h ^= h >> 6.
    uint64_t h = 0;
    // Works the hash out a second time from the formula, in wrapping 64-bit arithmetic. After the
    // first letter, 'L' or 76: 76 * 1025 = 77900, 77900 >> 6 = 1217, and 77900 ^ 1217 = 78989.
    for (const char* c = "Level"; *c != '\0'; ++c) {
        h += static_cast<unsigned char>(*c);
        h *= 1025;
        h ^= h >> 6;
    }
    EXPECT_EQ(StringHash64("Level"), h);
    EXPECT_NE(StringHash64("level"), h);
}

// The base class's method. Its result tells the test which of two equally named rows was called.
int ReturnBase(lua_State* L) {
    lua_pushliteral(L, "base");
    return 1;
}
// The derived class's version of "Shared", which has to win over the base's.
int ReturnOwn(lua_State* L) {
    lua_pushliteral(L, "own");
    return 1;
}
// Answers whether argument 1 is a userdata, and so proves that a getter is called with the box
// itself.
int ReturnProperty(lua_State* L) {
    lua_pushboolean(L, lua_isuserdata(L, 1));
    return 1;
}

// Two classes for the lookup test. "Shared" is in both, while "Base" is in the base alone, so
// finding it takes the step along the base.
LuaClassDesc g_testBase("WorldTestBase", LuaClassDescUnregistered{});
LuaClassDesc g_testDerived("WorldTestDerived", LuaClassDescUnregistered{});
LuaClassFunctionEntry g_baseMethods[] = {{StringHash64("Shared"), "Shared", &ReturnBase},
                                         {StringHash64("Base"), "Base", &ReturnBase},
                                         {0, nullptr, nullptr}};
LuaClassFunctionEntry g_derivedMethods[] = {{StringHash64("Shared"), "Shared", &ReturnOwn},
                                            {0, nullptr, nullptr}};
// The name "12" is there for box[12], to show that a number key is looked up by its text.
LuaClassFunctionEntry g_derivedProperties[] = {{StringHash64("IsBox"), "IsBox", &ReturnProperty},
                                               {StringHash64("12"), "12", &ReturnProperty},
                                               {0, nullptr, nullptr}};

// A request that notes its number when it runs, so the list shows which requests ran and in what
// order.
struct NumberRequest : RequestWithType<NumberRequest> {
    explicit NumberRequest(int n) : number(n) {}
    void Execute(RequestContext*) override { Ran().push_back(number); }
    // One list for the whole process. The fixture's SetUp clears it, since it would otherwise
    // carry numbers from one test into the next.
    static std::vector<int>& Ran() {
        static std::vector<int> ran;
        return ran;
    }
    int number;
};

// Posts argument 1; with argument 2 true it raises after the prototype is built, before posting.
int PostOrRaise(lua_State* L) {
    // The prototype is a local here, and nothing is queued until LuaPostRequest is given it. An
    // error raised in between leaves the queue as it was.
    const NumberRequest prototype(static_cast<int>(luaL_checkinteger(L, 1)));
    if (lua_toboolean(L, 2)) luaL_error(L, "raised before posting");
    LuaPostRequest(L, prototype);
    return 0;
}

// A bare Lua state with the LargeInteger class and no level or objects.
class WorldApiLuaTest : public testing::Test {
protected:
    void SetUp() override {
        // Memory and classes come first, then the state, then the memo tables, and the boxes and
        // module tables last.
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaLargeIntegerClassInit();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassLargeInteger, L, -1);
        lua_settop(L, 0);
        NumberRequest::Ran().clear();
    }
    void TearDown() override { lua_close(L); }
    // Runs a chunk and returns its first result as text. The call asks for exactly one result, so
    // a chunk that returns nothing gives "nil". A load or run error comes back behind "error: ".
    std::string Run(const std::string& script) {
        std::string got;
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            got = lua_isnone(L, -1) ? "" : luaL_tolstring(L, -1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        // Emptied on every path, so neither results nor error messages pile up between calls.
        lua_settop(L, 0);
        return got;
    }
    lua_State* L = nullptr;
};

TEST_F(WorldApiLuaTest, ABoxFindsPropertiesBeforeMethodsAlongItsBaseAndRefusesOtherKeys) {
    // A static initializer runs once per process. The descriptors are globals, so a repeated run
    // of the test must not attach the same rows again.
    static bool ready = [] {
        LuaClass_AttachRows(&g_testBase, kLuaRowsMethods, g_baseMethods);
        LuaClass_AttachRows(&g_testDerived, kLuaRowsMethods, g_derivedMethods);
        LuaClass_AttachRows(&g_testDerived, kLuaRowsGetters, g_derivedProperties);
        LuaClass_SetBase(&g_testDerived, &g_testBase);
        return true;
    }();
    (void)ready;
    // The box carries a plain word, 5, which none of the rows reads. The lookup goes by the
    // descriptor.
    LuaPushWordBox(L, &g_testDerived, 5);
    lua_setglobal(L, "box");
    // The results are pieces to find and not whole texts, because Lua puts the chunk name and line
    // in front of many messages.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return box:Shared()", "own"},
        {"return box:Base()", "base"},
        {"return box.IsBox", "true"},
        {"return box[12]", "true"}, // a number key is its "%.14g" text
        {"return box.Nothing", "nil"},
        {"return box[true]", "only string indexes"},
        {"box.Base = 1", "cannot set member 'Base'"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " gave " << got;
    }
}

TEST_F(WorldApiLuaTest, AnErrorBeforePostingQueuesNothingAndRequestsPostedBeforeAnErrorStay) {
    lua_register(L, "Post", &PostOrRaise);
    // With no scope open, posting raises rather than dropping the request.
    EXPECT_NE(Run("Post(1)").find("No active request queue available"), std::string::npos);
    {
        // The outermost scope owns the queue. What is posted inside waits there until this object
        // is destroyed at the closing brace.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        EXPECT_NE(Run("Post(2, true)").find("raised before posting"), std::string::npos);
        EXPECT_EQ(LuaFindRequestQueue(L)->Count(), 0u) << "the prototype went with the error";
        // 3 and 4 were posted before the error and stay queued. The error ends the script but
        // takes nothing back.
        EXPECT_NE(Run("Post(3) Post(4) Post(5, true)").find("raised before posting"), std::string::npos);
        {
            // A scope opened inside another on the same state installs no queue of its own, so 6
            // joins the outer one behind 3 and 4.
            ScopedLuaRequestQueue nested(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            EXPECT_EQ(nested.installed, 0);
            EXPECT_EQ(Run("Post(6)"), "nil");
        }
        // The nested scope has already ended here, and its end ran nothing.
        EXPECT_TRUE(NumberRequest::Ran().empty()) << "nothing runs before the outermost scope ends";
    }
    // The outer scope's end ran the requests in the order they were posted. 1 had no queue, and 2
    // and 5 raised before they were posted.
    EXPECT_EQ(NumberRequest::Ran(), (std::vector<int>{3, 4, 6}));
}

TEST_F(WorldApiLuaTest, LargeIntegersParseHashCompareAndPrint) {
    const uint64_t hash = StringHash64NoCase("Player");
    // Parsing skips leading blanks and stops at the first character that is no digit, but needs at
    // least one digit. A value past 64 bits is refused and not wrapped. Two boxes of 7 are equal
    // though not the same object. Flags are tested by their common bits: 6 and 2 share one, 4 and
    // 3 share none.
    const struct {
        const char* script;
        std::string result;
    } cases[] = {
        {"return tostring(LargeInteger.FromString('12abc'))", "12"},
        {"return tostring(LargeInteger.FromString('  -42'))", "-42"},
        {"return LargeInteger.FromString('abc')",
         "Argument 'abc' is not a valid string representation of a LargeInteger"},
        {"return LargeInteger.FromString('99999999999999999999')",
         "Argument '99999999999999999999' is not a valid string representation of a LargeInteger"},
        {"return LargeInteger.FromString()", "Need a string to hash."},
        {"return LargeInteger.HashString({})", "Need a string to hash."},
        {"return tostring(LargeInteger.HashString('Player'))", std::to_string(int64_t(hash))},
        {"return LargeInteger.HashString('PLAYER') == LargeInteger.HashString('player')", "true"},
        {"return LargeInteger.HashString(12) == LargeInteger.HashString('12')", "true"},
        {"local a, b = LargeInteger.FromString('7'), LargeInteger.FromString('7') return a == b and not "
         "rawequal(a, b)",
         "true"},
        {"return LargeInteger.FromString('6'):IsAnyFlagSet(LargeInteger.FromString('2'))", "true"},
        {"return LargeInteger.FromString('4'):IsAnyFlagSet(LargeInteger.FromString('3'))", "false"},
        {"return LargeInteger.FromString('4'):IsAnyFlagSet(3)", "as a 'LargeInteger' during method call"},
        {"return LargeInteger.LookupConstant(1, 'X')",
         "Expected a GameObject or Level as argument #1, got a 'number' instead"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " gave " << got;
    }
    // Pushed as an unsigned word and read back signed: the 64 bits are kept and only the reading
    // differs.
    LuaPushLargeInteger(L, uint64_t(-5));
    EXPECT_EQ(LuaCheckLargeInteger(L, -1), -5);
    int64_t value = 0;
    EXPECT_TRUE(LuaTryLargeInteger(L, -1, 9, &value));
    EXPECT_EQ(value, -5);
    lua_pushnumber(L, 3);
    // A Lua number is not taken for a LargeInteger, even when it is whole. The default is written,
    // so value changes from -5 to 9.
    EXPECT_FALSE(LuaTryLargeInteger(L, -1, 9, &value));
    EXPECT_EQ(value, 9);
    // The third reader gives neither an error nor a flag: anything but a box is 0, so a caller
    // can't tell it from a box holding 0.
    EXPECT_EQ(LuaToLargeIntegerOrZero(L, -1), 0);
    *LuaNewLargeIntegerZeroed(L) = 77;
    // The pointer returned by the push leads to the box's own word, so what was stored through it
    // is what the reader finds.
    EXPECT_EQ(LuaCheckLargeInteger(L, -1), 77);
    lua_settop(L, 0);
}

TEST(WorldApiArgs, IntegersTruncateTowardZeroAndSaturate) {
    const struct {
        // The last three inputs have no 32-bit counterpart. A plain C++ cast of them would be
        // undefined, so the function has to pick a result itself.
        double in;
        int32_t out;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {0.0 / 0.0, 0}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(LuaNumberToInt32(c.in), c.out) << c.in;
}

TEST(WorldApiCallbackTargets, NamesAreCutAndEqualityComparesValuesAndNamesOnly) {
    // Longer than a descriptor's name can be. 31 characters are kept.
    const std::string forty(40, 'h');
    LuaCallbackDescriptor a = LuaCallbackDescriptor::ForLevel(7, forty.c_str());
    EXPECT_EQ(std::string(a.name), forty.substr(0, 31));
    EXPECT_EQ(a.target.kind, LuaCallbackTarget::kLevel);
    // Made with the full 40 characters and cut in the same way, so the two names match after the
    // cut.
    LuaCallbackDescriptor b = LuaCallbackDescriptor::ForGameObject(7, forty.c_str());
    EXPECT_TRUE(a == b) << "a level and an object of the same value: kinds are not compared";
    b = LuaCallbackDescriptor::ForGameObject(7, "Other");
    EXPECT_FALSE(a == b);
    // A target that is not set drops the name as well, so an unset descriptor does not carry a
    // hook name around.
    LuaCallbackDescriptor empty = LuaCallbackDescriptor::Make(LuaCallbackTarget{}, "Hook");
    EXPECT_FALSE(empty.IsSet());
    EXPECT_STREQ(empty.name, "");
    LuaCallbackDescriptor copy;
    copy.CopyFrom(empty);
    EXPECT_STREQ(copy.name, "") << "no name from an unset source";
    copy.CopyFrom(a);
    EXPECT_TRUE(copy == a);
    // Clear resets the target's value along with its kind, which matters because equality compares
    // the value.
    copy.Clear();
    EXPECT_FALSE(copy.IsSet());
    EXPECT_EQ(copy.target.target, 0u);
    EXPECT_EQ(LuaLevelScriptTarget(3).kind, LuaCallbackTarget::kLevel);
}

// Combat keys

TEST(WorldApiCombatKeys, PriorityKeysHaveTheirGoldenValues) {
    // The key is built as ((rank * 16 + second) * 16 + level) * 16 + value. Bit 0x0200 makes an
    // entry sortable, bit 0x0010 takes the rank from the low nibble instead of 15, and bit 0x0100
    // clears the second digit. Bit 0x0001 lowers the level, the high nibble, by one but not below
    // 0. The third case gives ((48 + 0) * 16 + 2) * 16 + 4 = 12324.
    const struct {
        uint16_t flags;
        uint16_t nibbles;
        int32_t value;
        int32_t key;
    } cases[] = {
        {0x0000, 0x00, 5, INT32_MAX},                          // not sortable
        {0x0200, 0x00, 0, ((15 * 16 + 1) * 16 + 0) * 16 + 0},  // rank 15, preferred clear
        {0x0310, 0x23, 4, ((3 * 16 + 0) * 16 + 2) * 16 + 4},   // ranked 3, preferred, level 2
        {0x0211, 0x13, 1, ((3 * 16 + 1) * 16 + 0) * 16 + 1},   // level 1 - 1
        {0x0201, 0x00, 0, ((15 * 16 + 1) * 16 + 0) * 16 + 0},  // level not below 0
        {0x0200, 0x00, -1, ((15 * 16 + 1) * 16 + 0) * 16 - 1}, // 32-bit arithmetic
    };
    for (const auto& c : cases) {
        // Zeroed first, so the key depends on no leftover field.
        CombatEntry entry{};
        entry.flags = c.flags;
        entry.nibbles = c.nibbles;
        entry.value = c.value;
        EXPECT_EQ(CombatEntryPriorityKey(entry), c.key) << std::hex << c.flags << " " << c.nibbles;
    }
}

TEST(WorldApiCombatKeys, TheImplicitTreeAndKeyedSlotsFindTheirKeys) {
    // The tree of 8, 4, 12, 2, 6, 10, 14.
    const KeyedEntry tree[] = {{80, 8}, {40, 4}, {120, 12}, {20, 2}, {60, 6}, {100, 10}, {140, 14}};
    for (const KeyedEntry& e : tree) {
        int32_t value = -1;
        EXPECT_TRUE(ImplicitTreeFind(tree, 7, e.key, &value));
        EXPECT_EQ(value, e.value);
    }
    int32_t untouched = -7;
    // The search for 5 goes 8, 4, 6 and then to index 9, which is past the 7 entries. For 255 it
    // goes 8, 12, 14 and ends at index 14.
    EXPECT_FALSE(ImplicitTreeFind(tree, 7, 5, &untouched));
    EXPECT_FALSE(ImplicitTreeFind(tree, 7, 255, &untouched));
    // A failed search does not write its output, so a caller may preset a default there.
    EXPECT_EQ(untouched, -7);

    // Keys and elements run side by side: key 9 is at index 2, so the search returns the address
    // of the element 30.
    uint32_t elements[4] = {10, 20, 30, 40};
    const uint32_t keys[4] = {3, 5, 9, 11};
    const KeyedSlotTable table{reinterpret_cast<uint8_t*>(elements), 4, keys, 4, 4};
    EXPECT_EQ(KeyedSlotTable_Find(&table, 9), &elements[2]);
    EXPECT_EQ(KeyedSlotTable_Find(&table, 4), nullptr);
    EXPECT_EQ(KeyedSlotTable_Find(nullptr, 4), nullptr);
    EXPECT_EQ((KeyedSlotIterator{&table, 1}).Key(), 5u);
    // Index 4 is one past the last key. The iterator answers with the largest value there, and
    // with a null table too, so it need not be tested before its key is read.
    EXPECT_EQ((KeyedSlotIterator{&table, 4}).Key(), UINT32_MAX);
    EXPECT_EQ((KeyedSlotIterator{nullptr, 0}).Key(), UINT32_MAX);
    EXPECT_FLOAT_EQ(CombatScaleOr(nullptr), 1.0f);
    // The default is already a cosine. A given value is an angle in degrees, so 60 gives 0.5
    // below.
    EXPECT_FLOAT_EQ(CombatCosineOr(nullptr), -0.707f);
    const float sixty = 60.0f;
    EXPECT_NEAR(CombatCosineOr(&sixty), 0.5f, 1e-5f);
}

TEST(WorldApiCombatKeys, PooledBlocksComeFromTheirZonesPool) {
    luatest::StartMemory();
    // The node pool belongs to the process, and another test may have set it up. It is made here
    // only when absent or empty, and its block is static and never freed because the pool goes on
    // using it.
    if (HashIdNodePool_Get() == nullptr || HashIdNodePool_Get()->capacity == 0) {
        static uint64_t* block = new uint64_t[(1 << 16) / 8];
        HashIdNodePool_Init(block, 1 << 16);
    }
    // One mebibyte for a heap of this test's own. Allocating it as 64-bit words gives it an
    // alignment of 8.
    static uint64_t* memory = new uint64_t[(1 << 20) / 8];
    HeapZone* zone = Mem_CreateHeap(memory, 1 << 20, "CombatPoolTest", nullptr);
    ASSERT_NE(zone, nullptr);
    MemPool* pool = Mem_CreatePool(zone, 64, 4, 0, 8, 0, 0);
    ASSERT_NE(pool, nullptr);
    // A key without a registered pool gives null and does not fall back to another pool or heap.
    EXPECT_EQ(PooledNew(CombatPoolZoneKey(zone)), nullptr) << "no pool registered";
    ASSERT_TRUE(CombatPools_Register(CombatPoolZoneKey(zone), pool));
    void* block = PooledNew(CombatPoolZoneKey(zone));
    ASSERT_NE(block, nullptr);
    // The heap found from the block's address is the zone that was asked for.
    EXPECT_EQ(Mem_FindHeap(block), zone);
    PooledDelete(block);
    // Getting the very same address again shows that the delete found the right pool from the
    // pointer alone, as no zone was passed to it.
    EXPECT_EQ(PooledNew(CombatPoolZoneKey(zone)), block) << "the block went back to its pool";
    PooledDelete(nullptr);
    // An address on the stack lies in no registered zone, so the delete has to leave it as it is.
    int outside = 0;
    PooledDelete(&outside); // no zone's pool: left alone
    // The registrations go before the heap does, so no key still leads to a pool whose zone is
    // destroyed.
    CombatPools_Clear();
    EXPECT_EQ(PooledNew(CombatPoolZoneKey(zone)), nullptr);
    Mem_DestroyHeap(zone);
}

} // namespace

namespace {

// The Level class over a loaded package: objects registered in the package's pool, level-script
// variables and waypoint clients from doubles of their owners.
struct VariableDouble {
    // From the hash of a variable's name to its type and its value. The value is held as 64 raw
    // bits, which each type reads in its own way.
    std::map<uint32_t, std::pair<int32_t, uint64_t>> variables;
    // Every write in order, as name hash and value. Writes do not change the map above, so what a
    // script sets it does not read back.
    std::vector<std::pair<uint32_t, uint64_t>> writes;
};
// The hooks are lambdas without captures and reach their data through this function.
// TearDownNeighbours resets it.
VariableDouble& Variables() {
    static VariableDouble v;
    return v;
}

// clients and names belong together by index, and so do curves and curveNames. A test must push to
// both lists of a pair.
struct PathDouble {
    std::vector<goClient*> clients;
    std::vector<std::string> names;
    std::vector<goClient*> curves; // the navigation curves (kind 1)
    std::vector<std::string> curveNames;
    std::vector<std::string> boatCalls;
};
PathDouble& Paths() {
    static PathDouble p;
    return p;
}

// Runs scripts against one loaded level. Objects are registered in its pool, and what the level
// asks of its neighbours is answered by the doubles above.
class LevelMethodsTest : public luatest::LuaServerFixture {
protected:
    void SetUpNeighbours() override {
        hooks_ = LuaNeighbourHooks{};
        // The result is the variable's type. For an unknown name it is kLevelVariableNone, and
        // *value is not written.
        hooks_.levelVariable = [](wadContext*, uint32_t hash, uint64_t* value) {
            auto found = Variables().variables.find(hash);
            if (found == Variables().variables.end()) return int32_t(kLevelVariableNone);
            *value = found->second.second;
            return found->second.first;
        };
        hooks_.setLevelVariable = [](wadContext*, uint32_t hash, uint64_t value) {
            Variables().writes.emplace_back(hash, value);
        };
        // Kind 1 visits the navigation curves and kind 3 the traverse paths, each in the order
        // they were added. Other kinds visit nothing, and a visitor that returns false ends the
        // walk.
        hooks_.forEachWaypointClient = [](wadContext*, uint8_t kind,
                                          bool (*visit)(goClient*, const char*, void*), void* user) {
            const bool curves = kind == 1;
            if (kind != 3 && !curves) return;
            const std::vector<goClient*>& clients = curves ? Paths().curves : Paths().clients;
            const std::vector<std::string>& names = curves ? Paths().curveNames : Paths().names;
            for (size_t i = 0; i < clients.size(); ++i)
                if (!visit(clients[i], names[i].c_str(), user)) return;
        };
        LuaNeighbours_Set(&hooks_);
    }
    void TearDownNeighbours() override {
        LuaNeighbours_Set(nullptr);
        // Assigning fresh doubles drops client pointers to objects that belong to the finished
        // test.
        Variables() = VariableDouble{};
        Paths() = PathDouble{};
    }
    void SetUp() override {
        LuaServerFixture::SetUp();
        LuaVectorClassInit();
        wad = LoadLevelPackage("return {}", "", "");
        ASSERT_NE(wad, nullptr);
        // Set by hand before the pool is created, because the pool, the objects' registration and
        // the level box all go by this id.
        wad->wadId = 31; // the id streaming would have given it
        ASSERT_TRUE(GameObjectPool_CreateWithId(wad->wadId));
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        // The globals table was pushed first and sinks by one with each module table, hence -1, -2
        // and -3. The class init in between takes no state and does not disturb the count.
        LuaPushModuleTable(&g_LuaClassVector, L, -1);
        LuaPushModuleTable(&g_LuaClassLevel, L, -2);
        LuaLargeIntegerClassInit();
        LuaPushModuleTable(&g_LuaClassLargeInteger, L, -3);
        lua_settop(L, 0);
        LuaPushLevel(L, wad->wadId);
        lua_setglobal(L, "level");
    }
    void TearDown() override {
        // The state goes first, with the boxes that name the objects. The objects then leave the
        // pool before they are destroyed, and the pool's id is released once it holds none of
        // them.
        lua_close(L);
        for (auto& made : objects_) GameObjectPool_Unregister(made->object.get());
        objects_.clear();
        GameObjectPool_ReleaseId(wad->wadId, false);
        LuaServerFixture::TearDown();
    }
    // Builds an instance record and an object from it, and registers the object in the level's
    // pool. Tests rely on the order of these calls, since the finders answer in an order that
    // follows it.
    goGameObject* Spawn(const char* name, float x = 0) {
        auto made = std::make_unique<Made>();
        made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
        // Entries 0, 4 and 8 are the diagonal of an identity rotation, and 9 is the x of the
        // position. The others are 0, so objects lie along the x axis.
        made->record.placement[0] = made->record.placement[4] = made->record.placement[8] = 1.0f;
        made->record.placement[9] = x;
        // The object is built from the record's address, so both are kept together in one Made on
        // the heap. Its address stays the same when objects_ grows.
        made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                      nullptr, nullptr);
        goGameObject* object = made->object.get();
        object->stateFlags |= kSvrStateActive;
        // Done after the object is marked active, so it is never in the pool in another state.
        EXPECT_TRUE(GameObjectPool_Register(object, wad->wadId, nullptr));
        objects_.push_back(std::move(made));
        return object;
    }
    std::string Run(const std::string& script) {
        std::string got;
        // Requests a script posts wait in this scope and run when Run returns. A caller therefore
        // sees boat calls and variable writes after the call, not while the script is running.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
            got = luaL_tolstring(L, -1, nullptr);
        else
            got = std::string("error: ") + lua_tostring(L, -1);
        lua_settop(L, 0);
        return got;
    }
    struct Made {
        // Declared before the object and so destroyed after it: the record outlives the object
        // that was built from it.
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
    };
    LuaNeighbourHooks hooks_{};
    wadContext* wad = nullptr;
    lua_State* L = nullptr;
    std::vector<std::unique_ptr<Made>> objects_;
};

TEST_F(LevelMethodsTest, FindGameObjectsMatchesPatternsInReverseOrderWithinRangeAndAtMost128) {
    // Three names match "GO_Phys*" when case is ignored, at x = 0, 10 and 20. The lamp is there to
    // be left out.
    Spawn("GO_PhysFloor", 0);
    Spawn("GO_PhysBox", 10);
    Spawn("GO_Lamp", 0);
    Spawn("go_physbox", 20);
    // Within 12 of the origin lie 0 and 10 but not 20. A radius of -12 squares to the same 144.
    // The range counts only when both the Vector and the radius are there. The list runs from the
    // last match back, while the single finder gives the first. The single finders return no
    // value, not nil, when nothing matches.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"local t = level:FindGameObjects('GO_Phys*') return #t", "3"},
        {"local t = level:FindGameObjects('GO_PHYS*') return t[1]:GetName() .. ',' .. t[3]:GetName()",
         "go_physbox,GO_PhysFloor"}, // the last collected first
        {"return level:FindGameObject('go_phys*'):GetName()", "GO_PhysFloor"},
        {"return #level:FindGameObjects('GO_Phys*', Vector.New(0, 0, 0), 12)", "2"},
        {"return #level:FindGameObjects('GO_Phys*', Vector.New(0, 0, 0), -12)", "2"}, // squared
        {"return #level:FindGameObjects('GO_Phys*', Vector.New(0, 0, 0))", "3"},      // no radius
        {"return #level:FindGameObjects('GO_Phys*', nil, 1)", "3"},                   // no Vector
        {"return select('#', level:FindGameObject('GO_None*'))", "0"},
        {"return #level:FindGameObjects('GO_None')", "0"},
        {"return select('#', level:GetGameObject('Boat00'))", "0"},
        {"return level:FindGameObjects(nil)", "error: "},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " gave " << got;
    }
    // Two more than the limit of 128. Collecting stops at GO_Many127, and since the list is
    // reversed that name comes first.
    for (int i = 0; i < 130; ++i) Spawn(("GO_Many" + std::to_string(i)).c_str());
    EXPECT_EQ(Run("return #level:FindGameObjects('GO_Many*')"), "128");
    EXPECT_EQ(Run("return level:FindGameObjects('GO_Many*')[1]:GetName()"), "GO_Many127")
        << "the 129th and 130th matches are dropped";
}

// At namespace scope because the service is a lambda without captures.
goGameObject* g_ridgeCurve = nullptr;
wadContext* g_curveLevel = nullptr;

TEST_F(LevelMethodsTest, FindCurveAnswersTheNamedCurvesObjectInTheLevelOrNil) {
    // The class is registered before a script can be handed a box of it.
    FxCurve_RegisterClass();
    g_ridgeCurve = Spawn("CRV_Ridge");
    g_curveLevel = wad;
    LuaCurveServices curves{};
    curves.find = [](wadContext* level, const char* name) -> goGameObject* {
        // Names are compared without regard to case, and the level has to be the one under test.
        // The object found is called CRV_Ridge, although it is looked up as "Ridge".
        return level == g_curveLevel && strcasecmp(name, "Ridge") == 0 ? g_ridgeCurve : nullptr;
    };
    LuaCurveServices_Set(&curves);
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return tostring(level:FindCurve('Ridge'))", "Curve 'CRV_Ridge'"},
        {"return level:FindCurve('Gorge') == nil", "true"},
        {"return level:FindCurve(nil)", "error: "},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " gave " << got;
    }
    // The box holds the curve's object.
    ASSERT_EQ(Run("found = level:FindCurve('Ridge') return 1"), "1");
    lua_getglobal(L, "found");
    EXPECT_EQ(FxCurve_To(L, -1), g_ridgeCurve);
    lua_settop(L, 0);
    // With the service gone the same call answers nil and raises nothing.
    LuaCurveServices_Set(nullptr);
    EXPECT_EQ(Run("return level:FindCurve('Ridge') == nil"), "true") << "no service: none found";
    // The object belongs to the fixture and dies in TearDown, so the pointers are cleared here.
    g_ridgeCurve = nullptr;
    g_curveLevel = nullptr;
}

TEST_F(LevelMethodsTest, BoatModesLookEverythingUpBeforeTheyChangeTheBoat) {
    // Objects stand in for the curves; "Boat*" objects are boats.
    LuaLevelBoatServices boats{};
    boats.isBoat = [](goGameObject* object) { return std::strncmp(object->GetName(), "Boat", 4) == 0; };
    // Writes down a call as mode, on or off, the curves' names and the two numbers. Mode 2 has
    // three curves and the others one. Switching off notes neither curves nor numbers.
    boats.apply = [](goGameObject*, int32_t mode, bool enable, goClient* const* curves, float a, float b) {
        std::string call = std::to_string(mode) + (enable ? " on" : " off");
        for (int i = 0; enable && i < (mode == 2 ? 3 : 1); ++i)
            call += std::string(" ") + static_cast<goGameObject*>(curves[i])->GetName();
        if (enable) call += " " + std::to_string(int(a)) + " " + std::to_string(int(b));
        Paths().boatCalls.push_back(call);
    };
    LuaLevelBoatServices_Set(&boats);
    // Both objects become globals of their own name, so the scripts can pass one that is a boat
    // and one that is not.
    for (const char* name : {"Boat00", "Car00"}) {
        LuaPushGameObjectHandle(L, Spawn(name));
        lua_setglobal(L, name);
    }
    // "boatcurve" and "BoatCurve" are the same name when case is ignored, and "BoatCurveX" merely
    // starts like them. "BoatCurve1" is left out on purpose, so the limited rotation mode fails on
    // it although "BoatCurve2" is there.
    for (const char* name : {"boatcurve", "BoatCurve2", "BoatCurve", "BoatCurveX"}) {
        Paths().curveNames.push_back(name);
        Paths().curves.push_back(Spawn((std::string("CRV_") + name).c_str()));
    }
    struct Case {
        const char* call;
        const char* result; // a piece of the error, or "" for none
    };
    // Six calls fail, each at a different check: the kind of boat, a value that is no object, a
    // number left out, or a curve that does not exist. The last two succeed, so two recorded calls
    // are expected.
    const Case cases[] = {
        {"level:EnableBoatForceDirectionControlMode({Boat = Car00, AngleThreshold = 30})",
         "invalid boat for force direction control mode"},
        {"level:DisableBoatForceTurnAroundControlMode({Boat = Car00})",
         "invalid boat for boat force turn around control mode"},
        {"level:EnableBoatForceDirectionControlMode({Boat = 5, AngleThreshold = 30})", "'GameObject'"},
        {"level:EnableBoatForceDirectionControlMode({Boat = Boat00})", "number expected, got nil"},
        {"level:EnableBoatLimitedRotationControlMode({Boat = Boat00, MinAngle = 1, MaxAngle = 2})",
         "BoatCurve1 is not found in "},
        {"level:EnableBoatForceTurnAroundControlMode({Boat = Boat00, MaxDistance = 9})",
         "AINavGraphCurve_SonSick is not found in "},
        {"level:EnableBoatForceDirectionControlMode({Boat = Boat00, AngleThreshold = 30})", ""},
        {"level:DisableBoatLimitedRotationControlMode({Boat = Boat00})", ""},
    };
    for (const Case& c : cases) {
        // Run's request scope has ended when it returns, so a successful call has already reached
        // apply.
        const std::string got = Run(c.call);
        if (c.result[0] == '\0')
            EXPECT_EQ(got, "nil") << c.call;
        else
            EXPECT_NE(got.find(c.result), std::string::npos) << c.call << " gave " << got;
    }
    // The failed calls changed nothing; of the two names equal to "BoatCurve" the last is taken.
    EXPECT_EQ(Paths().boatCalls, (std::vector<std::string>{"0 on CRV_BoatCurve 30 0", "2 off"}));
    LuaLevelBoatServices_Set(nullptr);
}

TEST_F(LevelMethodsTest, TheSingleTraversePathFinderAnswersTheEighthOfTen) {
    // Objects stand in for the waypoint clients: their boxes show which one was found.
    for (int i = 0; i < 10; ++i) {
        // Names and objects are added in step, so index i is "TP_Path" and i in both lists.
        Paths().names.push_back("TP_Path" + std::to_string(i));
        Paths().clients.push_back(Spawn(Paths().names.back().c_str()));
    }
    EXPECT_EQ(Run("return #level:FindTraversePaths('tp_*')"), "10");
    EXPECT_EQ(Run("return level:FindTraversePaths('tp_*')[1]:GetName()"), "TP_Path9") << "reverse order";
    // Ten names match and the single finder answers index 7: neither the first found nor the head
    // of the reversed list above. A pattern that matches one name, as below, leaves no doubt about
    // the result.
    EXPECT_EQ(Run("return level:FindTraversePath('tp_*'):GetName()"), "TP_Path7");
    EXPECT_EQ(Run("return level:FindSingleTraversePath('TP_Path2'):GetName()"), "TP_Path2");
    EXPECT_EQ(Run("return #level:FindNavCurves('tp_*')"), "0") << "navigation curves are kind 1";
    EXPECT_EQ(Run("return select('#', level:FindSingleTraversePath('XX*'))"), "0");
}

TEST_F(LevelMethodsTest, VariablesReadByTypeAndSetVariablePostsTheTypedValue) {
    // An int fills the low 32 bits, and the upper half is 0: -4 is stored as 4294967292 and has to
    // read back as -4.
    Variables().variables[StringHash32NoCase("count")] = {kLevelVariableInt, uint64_t(uint32_t(-4))};
    Variables().variables[StringHash32NoCase("open")] = {kLevelVariableBool, 1};
    float half = 0.5f;
    uint32_t bits;
    // The float's bits are copied and not its value converted, since the variable holds raw bits:
    // 0.5 is 0x3F000000.
    std::memcpy(&bits, &half, 4);
    Variables().variables[StringHash32NoCase("speed")] = {kLevelVariableFloat, bits};
    // This type is here for SetVariable to refuse. Its value is not read in this test.
    Variables().variables[StringHash32NoCase("title")] = {kLevelVariableString, 0};
    // Names ignore case, as 'COUNT' shows. An unknown name reads as no value at all, but setting
    // it raises, because the type decides how the new value is stored.
    const struct {
        const char* script;
        const char* result;
    } reads[] = {
        {"return Level.GetVariable('COUNT')", "-4"},
        {"return Level.GetVariable('open')", "true"},
        {"return Level.GetVariable('speed')", "0.5"},
        {"return select('#', Level.GetVariable('nothing'))", "0"},
        {"return Level.GetVariable(3)", "Level.GetVariable Expected a string variable name parameter"},
        {"return Level.SetVariable({}, 1)", "Level.SetVariable Expected a string variable name parameter"},
        {"return Level.SetVariable('title', 'x')", "string type is not supported in SetVariable."},
        {"return Level.SetVariable('nothing', 1)", "nothing is an unknown type of variable."},
    };
    for (const auto& c : reads) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " gave " << got;
    }
    EXPECT_TRUE(Variables().writes.empty()) << "errors post nothing";
    // The stored type decides the conversion: 3.7 becomes 3 and -3.7 becomes -3, kept as the
    // 32-bit 4294967293, while 2 for a float becomes the bits 0x40000000.
    const struct {
        const char* script;
        const char* name;
        uint64_t value;
    } writes[] = {
        {"Level.SetVariable('count', 3.7)", "count", 3},
        {"Level.SetVariable('count', -3.7)", "count", uint32_t(-3)},
        {"Level.SetVariable('open', 0)", "open", 1}, // Lua truth: 0 is true
        {"Level.SetVariable('open', nil)", "open", 0},
        {"Level.SetVariable('speed', 2)", "speed", 0x40000000},
        {"Level.SetVariable('count', 1, level)", "count", 1}, // a target without a hook: only the write
    };
    for (const auto& c : writes) {
        Variables().writes.clear();
        // The returned word shows that the script went on past the call. The write itself takes
        // place when Run's scope ends, so it is counted afterwards.
        EXPECT_EQ(Run(std::string(c.script) + " return 'posted'"), "posted") << c.script;
        ASSERT_EQ(Variables().writes.size(), 1u) << c.script;
        EXPECT_EQ(Variables().writes[0].first, StringHash32NoCase(c.name)) << c.script;
        EXPECT_EQ(Variables().writes[0].second, c.value) << c.script;
    }
}

TEST_F(LevelMethodsTest, TargetsReadAndPushBackAndAnUnloadedLevelIsNoTarget) {
    goGameObject* object = Spawn("GO_Target");
    LuaPushGameObjectHandle(L, object);
    lua_setglobal(L, "object");
    // An id under which no level is loaded. The push still makes a box, and the failure comes when
    // the box is used as a target.
    LuaPushLevel(L, wad->wadId + 100);
    lua_setglobal(L, "gone");
    lua_getglobal(L, "level");
    LuaCallbackTarget target{};
    ASSERT_TRUE(LuaToScriptTarget(L, -1, &target));
    EXPECT_EQ(target.kind, LuaCallbackTarget::kLevel);
    EXPECT_EQ(target.target, uint64_t(wad->wadId));
    LuaPushScriptTarget(L, target);
    // Raw equality compares the boxes and not their contents, so the push has to find the existing
    // box for this id instead of making a second one.
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "the same memoized Level";
    lua_getglobal(L, "object");
    ASSERT_TRUE(LuaToScriptTarget(L, -1, &target));
    EXPECT_EQ(target.kind, LuaCallbackTarget::kGameObject);
    EXPECT_EQ(target.target, GameObjectId_Of(object));
    // A source's target: its object when it has one, else its package's level.
    const LuaCallbackTarget ofObject = LuaScriptTarget_OfSource(object, wad);
    EXPECT_EQ(ofObject.kind, LuaCallbackTarget::kGameObject);
    EXPECT_EQ(ofObject.target, GameObjectId_Of(object));
    const LuaCallbackTarget ofPackage = LuaScriptTarget_OfSource(nullptr, wad);
    EXPECT_EQ(ofPackage.kind, LuaCallbackTarget::kLevel);
    EXPECT_EQ(ofPackage.target, uint64_t(wad->wadId));
    EXPECT_FALSE(LuaScriptTarget_OfSource(nullptr, nullptr).IsSet());
    lua_settop(L, 0);
    LuaPushScriptTarget(L, LuaCallbackTarget{LuaCallbackTarget::kGameObject, 0});
    EXPECT_TRUE(lua_isnil(L, -1)) << "an object without a valid id pushes back as nil";
    lua_settop(L, 0);
    // Wraps the checking reader, which raises on a bad target, so that a script can trigger its
    // message.
    lua_register(L, "CheckTarget", [](lua_State* S) {
        LuaCheckScriptTarget(S, 1);
        return 0;
    });
    // In the calls below the target is the third argument and the hook's name the fourth, after
    // two fillers. A nil name means there is no callback and gives false, but a name of the wrong
    // type raises.
    lua_register(L, "Optional", [](lua_State* S) {
        LuaCallbackDescriptor record;
        lua_pushboolean(S, LuaToOptionalCallbackTarget(S, &record));
        return 1;
    });
    EXPECT_NE(Run("CheckTarget(gone)")
                  .find("Failed to unbox argument 1 as a callback target during method call -- "
                        "got a '(nil reference)' instead"),
              std::string::npos);
    EXPECT_EQ(Run("return Optional(1, 2, object, nil)"), "false");
    EXPECT_EQ(Run("return Optional(1, 2, object, 'OnHook')"), "true");
    EXPECT_NE(Run("return Optional(1, 2, object, {})").find("string expected"), std::string::npos);
}

TEST_F(LevelMethodsTest, SkyNamesMaterialOptionsAndTheFramesUnitTime) {
    // Two families of names share the indexes: "VesSun" and "FXSunny" both give 2, in any case of
    // letters. An unknown name gives -1.
    const struct {
        const char* name;
        int32_t index;
    } sky[] = {{"VesMorning", 0}, {"vessun", 2},   {"FXSunny", 2},
               {"fxsunny", 2},    {"FXDragon", 5}, {"Fog", -1}};
    for (const auto& c : sky) EXPECT_EQ(LuaLevelSkyStateIndex(c.name), c.index) << c.name;
    EXPECT_NE(Run("level:SetSkyFxManagerState('Cloudy')")
                  .find("There is no SkyFxManager object list called 'Cloudy'"),
              std::string::npos);
    EXPECT_EQ(Run("return #level:GetSkyFxManagerObjects('VesFog')"), "0");
    // Compared as a number with a tolerance, because the script's text of 1/60 is rounded.
    EXPECT_NEAR(std::stod(Run("return level:GetUnitTime()")), 1.0 / 60.0, 1e-6);
    EXPECT_EQ(Run("return select('#', level:GetAppMasterVersion())"), "0") << "not a streaming package";
    EXPECT_NE(Run("level:Broadcast('OnHeard', 1)")
                  .find("Selected level Lvl is not connected. Did you disconnect the wad somehow?"),
              std::string::npos);
    EXPECT_EQ(Run("return select('#', LargeInteger.LookupConstant(level, 'CONST_None'))"), "0")
        << "no value, not nil";
    EXPECT_NE(Run("return LargeInteger.LookupConstant(level, {})")
                  .find("Expected name of constant as argument #2, got a 'table' instead"),
              std::string::npos);

    // Frame is cut to a whole number and divided by 30: 45.9 gives 45 / 30 = 1.5. A negative or
    // unreadable Frame leaves the start at -1, just as if the key were absent. Oscillate and Cycle
    // take the boolean true alone, so Cycle = 1 stays false, and a Rate that is no number stays 1.
    const struct {
        const char* table;
        float start;
        float rate;
        bool oscillate;
        bool cycle;
    } options[] = {
        {"nil", -1, 1, false, false},
        {"{Frame = 45.9}", 1.5f, 1, false, false},
        {"{Frame = -3}", -1, 1, false, false},
        {"{Rate = 2, Oscillate = true, Cycle = 1}", -1, 2, true, false},
        {"{Frame = 'x', Rate = true, Cycle = true}", -1, 1, false, true},
    };
    for (const auto& c : options) {
        ASSERT_EQ(luaL_dostring(L, (std::string("return ") + c.table).c_str()), LUA_OK);
        // Read while the table is still on top of the stack, which is cleared straight after.
        const GlobalMaterialAnimParams p = LuaReadGlobalMaterialAnimParams(L, -1);
        lua_settop(L, 0);
        EXPECT_FLOAT_EQ(p.startTime, c.start) << c.table;
        EXPECT_FLOAT_EQ(p.rate, c.rate) << c.table;
        EXPECT_FLOAT_EQ(p.thirdTime, -1) << c.table;
        EXPECT_EQ(p.oscillate, c.oscillate) << c.table;
        EXPECT_EQ(p.cycle, c.cycle) << c.table;
    }
    // The script says 'Stone' and the message MAT_Stone: the prefix is added before the search.
    EXPECT_NE(
        Run("level:PlayGlobalMaterialAnimation('Stone', 'Glow')")
            .find("Could not find material MAT_Stone in wad context Lvl, are you sure the name and level are "
                  "correct?"),
        std::string::npos);
    // '12' is a string, but as it reads as a number it is not accepted as an animation's name.
    EXPECT_NE(Run("level:OnGlobalMaterialAnimationDone('Stone', 'OnDone', {Animation = '12'})")
                  .find("No animation name specified in the table for OnGlobalMaterialAnimationDone on "
                        "material Stone "
                        "and callback OnDone"),
              std::string::npos);
}

} // namespace

#include "core/math/cubic_curve.h"
#include "lua/api/lua_curve.h"
#include "lua/api/tests/api_test_support.h"

namespace {

// Two segments over [0, 2] and [2, 4]: (t, t^2) then (2 + t, 4 + 4t), w 1.
CubicCurve* MakeTestCurve() {
    // Each segment has four rows, the factors of t cubed, t squared, t and the constant, with t
    // counted from the segment's start. The first ends at t = 2 in (2, 4), where the second
    // begins, and both have the tangent (1, 4) there. The curve therefore has neither a gap nor a
    // corner.
    CubicCurve* curve = CubicCurve_Create(2, 4, 0);
    Vec4* rows = curve->Rows();
    rows[0] = Vec4_Set(0, 0, 0, 0);
    rows[1] = Vec4_Set(0, 1, 0, 0);
    rows[2] = Vec4_Set(1, 0, 0, 0);
    rows[3] = Vec4_Set(0, 0, 0, 1);
    rows[4] = Vec4_Set(0, 0, 0, 0);
    rows[5] = Vec4_Set(0, 0, 0, 0);
    rows[6] = Vec4_Set(1, 4, 0, 0);
    rows[7] = Vec4_Set(2, 4, 0, 1);
    // A knot is the parameter at which its segment ends.
    curve->Knots()[0] = 2;
    curve->Knots()[1] = 4;
    // Called after the knots are written, as endParam comes from them. The tests expect it to be
    // 4.
    curve->UpdateEnd();
    return curve;
}

// Measured in doubles and without w, so summing thousands of short chords adds little rounding.
double Dist(Vec4 a, Vec4 b) {
    const double dx = Vec4_GetX(a) - Vec4_GetX(b), dy = Vec4_GetY(a) - Vec4_GetY(b),
                 dz = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The brute-force sampler: the curve at n + 1 even parameters.
std::vector<Vec4> Samples(const CubicCurve& curve, double lo, double hi, int n) {
    std::vector<Vec4> points;
    // Both ends are included, so n steps give n + 1 points.
    for (int i = 0; i <= n; ++i) points.push_back(curve.Evaluate(static_cast<float>(lo + (hi - lo) * i / n)));
    return points;
}

double BruteLength(const CubicCurve& curve, double lo, double hi) {
    // The chords fall slightly short of the true arc, but with 20000 of them the gap stays far
    // below the tolerance of 2e-3.
    const std::vector<Vec4> p = Samples(curve, lo, hi, 20000);
    double sum = 0;
    for (size_t i = 1; i < p.size(); ++i) sum += Dist(p[i - 1], p[i]);
    return sum;
}

TEST(WorldApiCurve, LengthAdvanceAndProgressionAgreeWithABruteForceSampler) {
    CubicCurve* curve = MakeTestCurve();
    // The parameter length of the curve, not a Lua state. The functions under test take fractions
    // from 0 to 1, which this turns into parameters.
    const double L = curve->endParam;
    ASSERT_EQ(L, 4.0);
    // With false the two numbers are ignored and the whole curve is measured, even though both are
    // 0.
    EXPECT_NEAR(LuaCurve_Length(*curve, false, 0, 0), BruteLength(*curve, 0, L), 2e-3);
    // Fractions 0.5 and 0.25 are the parameters 2 and 1. Given the wrong way round they still
    // measure the piece from 1 to 2, with a positive result.
    EXPECT_NEAR(LuaCurve_Length(*curve, true, 0.5, 0.25), BruteLength(*curve, 1, 2), 2e-3)
        << "ends in any order";
    // Progression of points near the curve: the brute-force closest sample.
    for (const Vec4 point :
         {Vec4_Set(1.2f, 1.0f, 0, 1), Vec4_Set(3.5f, 9.0f, 0.5f, 1), Vec4_Set(0.1f, 0, 0, 1)}) {
        const std::vector<Vec4> p = Samples(*curve, 0, L, 40000);
        // Index of the closest sample. Divided by 40000 it is the fraction of the parameter length
        // that Progression should return.
        size_t best = 0;
        for (size_t i = 1; i < p.size(); ++i)
            if (Dist(p[i], point) < Dist(p[best], point)) best = i;
        EXPECT_NEAR(LuaCurve_Progression(*curve, point), double(best) / 40000, 2e-3);
        EXPECT_NEAR(LuaCurve_Distance(*curve, point), Dist(p[best], point), 2e-3);
    }
    EXPECT_DOUBLE_EQ(LuaCurve_Progression(*curve, Vec4_Set(50, 200, 0, 1)), 1.0) << "beyond the end";
    // Advance by 1.5 from 0.1: where the brute-force arc reaches 1.5.
    {
        // The samples start at 0.4, which is the fraction 0.1 of 4, so the sum begins where
        // Advance does.
        const std::vector<Vec4> p = Samples(*curve, 0.4, L, 40000);
        double arc = 0;
        size_t i = 1;
        // Adds chords while the sum stays under 1.5. The index left over marks the point where the
        // arc reaches that length.
        for (; i < p.size() && arc + Dist(p[i - 1], p[i]) < 1.5; ++i) arc += Dist(p[i - 1], p[i]);
        // From a step index to a parameter between 0.4 and 4, and then to a fraction of the whole.
        const double expected = (0.4 + (L - 0.4) * double(i) / 40000) / L;
        EXPECT_NEAR(LuaCurve_Advance(*curve, 0.1, 1.5), expected, 2e-3);
        EXPECT_NEAR(LuaCurve_Advance(*curve, expected, -1.5), 0.1, 2e-3) << "back again";
    }
    EXPECT_NEAR(LuaCurve_Advance(*curve, 0.3, 0), 0.3, 1e-6);
    // A distance longer than what is left stops at the end of the curve, and the same holds
    // backwards at the start.
    EXPECT_DOUBLE_EQ(LuaCurve_Advance(*curve, 0.9, 100), 1.0);
    EXPECT_DOUBLE_EQ(LuaCurve_Advance(*curve, 0.1, -100), 0.0);
    // Position, unlike Advance, goes on past the end. The fraction 2 is the parameter 8, which
    // lies 6 into the second segment: x = 2 + 6 and y = 4 + 4 * 6.
    const Vec4 beyond = LuaCurve_Position(*curve, 2.0);
    EXPECT_NEAR(Vec4_GetX(beyond), 2 + 6, 1e-4) << "the last segment at u = 2L, not clamped";
    EXPECT_NEAR(Vec4_GetY(beyond), 4 + 24, 1e-4);
    // A curve of parameter length 0 measures 0 and has progression 0.
    curve->Knots()[0] = 0;
    curve->Knots()[1] = 0;
    curve->UpdateEnd();
    EXPECT_EQ(LuaCurve_Length(*curve, false, 0, 1), 0.0);
    EXPECT_EQ(LuaCurve_Progression(*curve, Vec4_Set(1, 1, 0, 1)), 0.0);
    CubicCurve_Release(curve);
}

// The curve and the one object it belongs to. The service compares against g_curveObject, so a
// test assigns it before it runs a script.
CubicCurve* g_testCurve = nullptr;
goGameObject* g_curveObject = nullptr;

// An ApiTest whose curve service knows a single curve, the two-segment one from MakeTestCurve.
class CurveClassTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        FxCurve_RegisterClass();
        g_testCurve = MakeTestCurve();
        const LuaCurveServices services{[](goGameObject* object) -> const CubicCurve* {
            // Any other object gets null, so it can be boxed as an FxCurve and still have no curve
            // behind it.
            return object == g_curveObject ? g_testCurve : nullptr;
        }};
        LuaCurveServices_Set(&services);
    }
    void TearDown() override {
        // The service is withdrawn before the curve it hands out is released.
        LuaCurveServices_Set(nullptr);
        CubicCurve_Release(g_testCurve);
        g_curveObject = nullptr;
        ApiTest::TearDown();
    }
};

TEST_F(CurveClassTest, FxCurveRegistersSortedAndKnowsOnlyItsOwnLiveBoxes) {
    EXPECT_TRUE(FxCurve_IsRegistered());
    EXPECT_EQ(g_LuaClassFxCurve.m_nameHash, StringHash64("FxCurve"));
    EXPECT_NE(StringHash64("FxCurve"), StringHash64NoCase("FxCurve")) << "the tag is the case-sensitive hash";
    EXPECT_EQ(LuaClass_FindByHash(StringHash64("FxCurve")), &g_LuaClassFxCurve);
    ASSERT_EQ(g_LuaClassFxCurve.m_methodCount, 8u);
    EXPECT_EQ(g_LuaClassFxCurve.m_staticFunctionCount, 0u);
    std::set<std::string> names;
    // Hashes must rise strictly as unsigned values, which also rules out two rows with one hash.
    // The names go into a set because their order follows the hashes and not the alphabet.
    for (uint32_t i = 0; i < 8; ++i) {
        const LuaClassFunctionEntry& row = g_LuaClassFxCurve.m_methods[i];
        EXPECT_EQ(row.hash, StringHash64(row.name));
        if (i > 0) EXPECT_LT(g_LuaClassFxCurve.m_methods[i - 1].hash, row.hash) << "unsigned ascending";
        names.insert(row.name);
    }
    EXPECT_EQ(names, (std::set<std::string>{"GetName", "GetPosition", "GetTangent", "GetProgression",
                                            "Advance", "Length", "Distance", "Draw"}));

    g_curveObject = Spawn("CRV_Ridge");
    goGameObject* gone = Spawn("CRV_Gone");
    // The values pushed from here on sit at top + 1 to top + 6, in the order of the what list,
    // with the live curve last.
    const int top = lua_gettop(L);
    lua_pushnumber(L, 5);
    lua_pushnil(L);
    const float xyz[3] = {1, 2, 3};
    LuaPushVector(L, xyz);
    // Holds the very object that is accepted further down, but under another handle class, so the
    // refusal is due to the class alone.
    LuaPushHandleBox(L, g_curveObject, 0, &g_LuaClassTraversePath);
    FxCurve_Push(L, gone);
    FxCurve_Push(L, g_curveObject);
    // Destroyed after its box was pushed, so the box is of the right class and its reference is
    // dead.
    Destroy(gone);
    const char* what[] = {"a number", "nil", "a Vector", "another handle class", "a curve that is gone"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FxCurve_To(L, top + 1 + i), nullptr) << what[i];
    EXPECT_EQ(FxCurve_To(L, top + 6), g_curveObject);
    lua_settop(L, top);

    FxCurve_Push(L, g_curveObject);
    lua_setglobal(L, "c");
    // Called with a dot, so the first argument written takes the place of self. A number, a nil
    // and a Vector are each refused there.
    for (const char* script :
         {"return c.Length(5)", "return c.GetName(nil)", "return c.GetTangent(Vector.New(1, 2, 3), 0.5)"})
        EXPECT_NE(Run(script).find("as a 'FxCurve' during method call"), std::string::npos) << script;
}

TEST_F(CurveClassTest, CurveMethodsReadTheirArgumentsAndAnswerFromTheRecord) {
    g_curveObject = Spawn("CRV_Ridge");
    // A live object the curve service does not know. Its box is valid, yet a method on it fails
    // with the same message as a wrong box.
    goGameObject* plain = Spawn("CRV_Flat");
    FxCurve_Push(L, g_curveObject);
    lua_setglobal(L, "c");
    FxCurve_Push(L, plain);
    lua_setglobal(L, "flat");
    // Fractions run over the parameter length 4. GetPosition(0.5) is parameter 2, where x is 2.
    // GetTangent(0.25) is parameter 1, where the derivative (1, 2t) is (1, 2). Length with one
    // argument counts as the whole curve, and a NaN distance is refused by Advance.
    const struct {
        const char* script;
        std::string result;
    } cases[] = {
        {"return c:GetName()", "CRV_Ridge"},
        {"return tostring(c)", "Curve 'CRV_Ridge'"},
        {"return c:Length() == c:Length(0, 1) and c:Length(0.2) == c:Length()",
         "true"}, // two arguments: whole
        {"return c:GetProgression(Vector.New(50, 200, 0))", "1"},
        {"return c:Advance(0.3, 0)", "0.3"},
        {"local p = c:GetPosition(0.5) return string.format('%.3f', p.x)", "2.000"},
        {"local t = c:GetTangent(0.25) return t.x .. ',' .. t.y", "1,2"},
        {"return select('#', c:Draw())", "0"},
        {"return flat:Length()", "as a 'FxCurve' during method call"},
        {"return c:GetProgression(3)", "as a 'Vector' during method call"},
        {"return c:Advance(0.1, 0/0)", "number that is not finite"},
        {"return c:GetPosition('x')", "number expected"},
    };
    for (const auto& c : cases) {
        const std::string got = Run(c.script);
        EXPECT_NE(got.find(c.result), std::string::npos) << c.script << " gave " << got;
    }
}

} // namespace
