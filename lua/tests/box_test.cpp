// Boxes: tags, memoization per VM, pointer and handle boxes, object lists, pins and the
// argument errors. A bare VM with the weak memo tables the client set-up makes.
#include "lua/lua_box.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"
#include "lua/lua_api.h"
#include "lua/tests/lua_test_support.h"

#include <string>

namespace {

// The expected error texts below spell this pool id out as "l 23", so they must change with it.
constexpr int32_t kBoxTestPool = 23;

int BoxTestName(lua_State* L) {
    lua_pushliteral(L, "a-name");
    return 1;
}
// Reads the body straight from argument 1 without a tag check, so it may be reached only through a
// box of these test classes.
int BoxTestWord(lua_State* L) {
    lua_pushinteger(L, lua_Integer(static_cast<LuaBoxBody*>(lua_touserdata(L, 1))->word2));
    return 1;
}
// A setter is called with the box first and the new value second; the member's name is not passed,
// hence index 2 for the value.
int BoxTestSetWord(lua_State* L) {
    static_cast<LuaBoxBody*>(lua_touserdata(L, 1))->word2 = uint64_t(luaL_checkinteger(L, 2));
    return 0;
}
// The hash and the text in a row must name the same member, and the row of zeros ends the list.
// The getter and setter lists below follow the same form.
const LuaClassFunctionEntry kBoxTestMethods[] = {{StringHash64("Name"), "Name", BoxTestName},
                                                 {0, nullptr, nullptr}};
const LuaClassFunctionEntry kBoxTestGetters[] = {{StringHash64("word"), "word", BoxTestWord},
                                                 {0, nullptr, nullptr}};
const LuaClassFunctionEntry kBoxTestSetters[] = {{StringHash64("word"), "word", BoxTestSetWord},
                                                 {0, nullptr, nullptr}};

// With constinit the descriptors are initialized before any code runs, so they don't depend on the
// order of static constructors. They join the class system later, through RegisterBoxTestClasses.
constinit LuaClassDesc g_boxTestA("BoxTestA", LuaClassDescUnregistered{});
constinit LuaClassDesc g_boxTestB("BoxTestB", LuaClassDescUnregistered{});

void RegisterBoxTestClasses() {
    // The static local runs the lambda once per process, although SetUp calls this function for
    // each test; the two descriptors are globals and must not be registered again.
    static bool done = [] {
        LuaClass_Register(&g_boxTestA);
        LuaClass_Register(&g_boxTestB);
        g_boxTestA.m_methods = kBoxTestMethods;
        g_boxTestA.m_getters = kBoxTestGetters;
        g_boxTestA.m_setters = kBoxTestSetters;
        // BoxTestB gets no member lists of its own. Whatever a script finds on a BoxTestB box must
        // therefore have come through its base.
        g_boxTestB.m_base = &g_boxTestA;
        return true;
    }();
    (void)done;
}

class BoxTest : public gotest::GameObjectTest, protected luatest::BareVM {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        RegisterBoxTestClasses();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kBoxTestPool));
        OpenVM();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the VM, whose boxes hold object ids, closes before the pool
        // those ids refer to is released.
        CloseVM();
        GameObjectPool_ReleaseId(kBoxTestPool, false);
        GameObjectTest::TearDown();
    }
    // Registration in the test pool is what lets the id in a box resolve back to its object, so
    // tests that box an object make it here.
    goGameObject* Spawn(const char* name) {
        goGameObject* object = Make(name);
        EXPECT_TRUE(GameObjectPool_Register(object, kBoxTestPool, nullptr));
        return object;
    }
    // Runs a protected call of fn with the values on top; the error text or "".
    std::string Protected(lua_CFunction fn, int nargs) {
        lua_pushcfunction(L, fn);
        // The function was pushed last but lua_pcall wants it below its arguments. With one
        // argument the stack goes from (x, fn) to (fn, x). The call then consumes both and keeps
        // no results, so the arguments are gone on success and on failure.
        lua_insert(L, -nargs - 1);
        if (lua_pcall(L, nargs, 0, 0) == LUA_OK) return "";
        // Copied before the pop, because Lua may free the message once it leaves the stack.
        std::string text = lua_tostring(L, -1);
        lua_pop(L, 1);
        return text;
    }
};

TEST_F(BoxTest, ObjectBoxesMemoizeAndCarryTheObjectsClass) {
    goGameObject* object = Spawn("crate");
    const uint64_t id = GameObjectId_Of(object);
    LuaPushGameObjectOrNil(L, object);
    // The first push went by object and this one by id. Both must reach the same memo entry, or
    // scripts would see two unequal boxes for one object.
    BoxAndMemoize(L, id);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "one object, one box";
    EXPECT_TRUE(LuaCheckTag(L, -1, &g_LuaClassGameObject));
    EXPECT_FALSE(LuaCheckTag(L, -1, &g_boxTestA));
    const auto* body = static_cast<const LuaBoxBody*>(lua_touserdata(L, -1));
    EXPECT_EQ(body->word1, id);
    EXPECT_EQ(body->word2, 0u);
    EXPECT_EQ(lua_rawlen(L, -1), kLuaBoxSize);

    // Dropped and collected: the next push makes a fresh box that still passes the check.
    lua_settop(L, 0);
    // The stack was emptied first, since a box still on it would be a strong reference and survive
    // the collection.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_getfield(L, LUA_REGISTRYINDEX, "__udata");
    // Entries are keyed by the id itself, as a light userdata. Reading the table directly shows
    // whether the box is gone, whereas BoxAndMemoize would make a new one and hide the answer.
    lua_rawgetp(L, -1, reinterpret_cast<void*>(uintptr_t(id)));
    EXPECT_TRUE(lua_isnil(L, -1)) << "the memo holds its boxes weakly";
    lua_settop(L, 0);
    BoxAndMemoize(L, id);
    EXPECT_TRUE(LuaCheckTag(L, -1, &g_LuaClassGameObject));

    // An invalid id is nil; a valid id naming nothing is an error unless a box is memoized.
    lua_settop(L, 0);
    // Clears the valid bit alone; pool and number still match a live object, so nil can come from
    // that bit only.
    BoxAndMemoize(L, id & ~kGoIdValid);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
    const uint64_t stale = GameObjectId_Pack(kBoxTestPool, true, 1000);
    // A lua_CFunction can't capture variables, so the id travels to the lambda as an argument, and
    // a light userdata carries its bits unchanged.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(stale)));
    EXPECT_EQ(Protected(
                  [](lua_State* S) {
                      BoxAndMemoize(S, reinterpret_cast<uintptr_t>(lua_touserdata(S, 1)));
                      return 1;
                  },
                  1),
              "GameObjectId passed to BoxAndMemoize returned null  l 23 n 1000 i 1 s 0 c 0 \n");
    BoxAndMemoize(L, id);
    // The copy keeps a strong reference on the stack, so the weak memo still has the box when the
    // object is unregistered. Unlike the stale id above, this id is found in the memo and raises
    // no error.
    lua_pushvalue(L, -1);
    GameObjectPool_Unregister(object);
    BoxAndMemoize(L, id);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << "a memoized box is returned without resolving";
}

TEST_F(BoxTest, APairPushesWhatTwoSinglePushesWould) {
    const uint64_t a = GameObjectId_Of(Spawn("left"));
    const uint64_t b = GameObjectId_Of(Spawn("right"));
    const uint64_t invalid = a & ~kGoIdValid;
    // Neither is memoized before the first row: both boxes are made, the second below the first.
    const struct {
        // The rows cover both orders, an invalid id on either side or on both, and one id given
        // twice. {a, a} must yield the same box in both slots even though the pair is pushed in
        // one call.
        uint64_t first, second;
    } rows[] = {{a, b}, {b, a}, {invalid, b}, {a, invalid}, {invalid, invalid}, {a, a}};
    for (const auto& row : rows) {
        lua_settop(L, 0);
        BoxAndMemoizePair(L, row.first, row.second);
        ASSERT_EQ(lua_gettop(L), 2);
        // The single pushes land in slots 3 and 4, so slot 1 is compared with 3 and slot 2 with 4.
        BoxAndMemoize(L, row.first);
        BoxAndMemoize(L, row.second);
        EXPECT_TRUE(lua_rawequal(L, 1, 3) || (lua_isnil(L, 1) && lua_isnil(L, 3))) << row.first;
        EXPECT_TRUE(lua_rawequal(L, 2, 4) || (lua_isnil(L, 2) && lua_isnil(L, 4))) << row.second;
        // Checks the content too: for {a, b} slot 2 must hold b's id, which would catch a swap of
        // the two results.
        if (!lua_isnil(L, 2))
            EXPECT_EQ(static_cast<const LuaBoxBody*>(lua_touserdata(L, 2))->word1, row.second);
    }
    lua_settop(L, 0);
    const uint64_t stale = GameObjectId_Pack(kBoxTestPool, true, 1000);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(stale)));
    EXPECT_EQ(Protected(
                  [](lua_State* S) {
                      // The first id is 0 and has no valid bit, so it becomes nil quietly and the
                      // error has to come from the second one. The text still names BoxAndMemoize,
                      // as for a single push.
                      BoxAndMemoizePair(S, 0, reinterpret_cast<uintptr_t>(lua_touserdata(S, 1)));
                      return 2;
                  },
                  1),
              "GameObjectId passed to BoxAndMemoize returned null  l 23 n 1000 i 1 s 0 c 0 \n");
}

TEST_F(BoxTest, ObjectArgumentsAreMemoizedObjectBoxesThatStillResolve) {
    goGameObject* a = Spawn("a");
    goGameObject* b = Spawn("b");
    // The slots used below are: 1 and 3 the box of a, 2 the box of b, 4 a pointer box, 5 a number.
    LuaPushGameObjectOrNil(L, a);
    LuaPushGameObjectOrNil(L, b);
    LuaPushGameObjectOrNil(L, a);
    // A pointer box whose word 1 happens to be a's id is still no object.
    BoxAndMemoizePointer(L, reinterpret_cast<void*>(uintptr_t(GameObjectId_Of(a))), &g_boxTestA);
    ASSERT_TRUE(lua_isuserdata(L, -1));
    lua_pushinteger(L, 3);
    EXPECT_EQ(LuaToObjectArg(L, 1), a);
    EXPECT_EQ(LuaToObjectArg(L, 2), b);
    EXPECT_EQ(LuaToObjectArg(L, 4), nullptr);
    EXPECT_EQ(LuaToObjectArg(L, 5), nullptr);
    struct Pair {
        int first, second;
        bool same;
    };
    // The pair (4, 5) counts as the same because both arguments resolve to no object and null
    // equals null. An object against a non-object, as in (1, 5), differs.
    for (const Pair& p : {Pair{1, 3, true}, Pair{1, 2, false}, Pair{4, 5, true}, Pair{1, 5, false}}) {
        lua_pushcfunction(L, LuaIsSameObject);
        lua_pushvalue(L, p.first);
        lua_pushvalue(L, p.second);
        lua_call(L, 2, 1);
        EXPECT_EQ(lua_toboolean(L, -1) != 0, p.same) << p.first << " " << p.second;
        lua_pop(L, 1);
    }
    // The box of b stays in slot 2 and keeps its id; the id just stops resolving, so holding a box
    // does not keep its object reachable.
    GameObjectPool_Unregister(b);
    EXPECT_EQ(LuaToObjectArg(L, 2), nullptr) << "a destroyed object's box names nothing";
}

TEST_F(BoxTest, RefreshRetagsTheMemoizedBoxInPlace) {
    goGameObject* object = Spawn("door");
    LuaPushGameObjectOrNil(L, object);
    // Re-tag by hand as another class, as if the object changed class after boxing; refresh
    // puts back the class the object reports.
    auto* body = static_cast<LuaBoxBody*>(lua_touserdata(L, -1));
    // A tag is made from the body and the class together, so it is computed for this one box
    // rather than taken from another.
    body->tag = LuaBox_Tag(body, &g_boxTestA);
    LuaRefreshObjectBoxClass(L, object);
    // The refresh must leave the stack as it found it. Slot 1 is still the box tagged by hand, so
    // a passing check below means that very box was changed, not replaced by a new one.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(LuaCheckTag(L, 1, &g_LuaClassGameObject));
    EXPECT_STREQ(LuaGetArgTypeName(L, 1), "GameObject");
}

TEST_F(BoxTest, PointerBoxesAreMemoizedPerPointerAndClass) {
    static int target[4];
    // The three pushes fill slots 1 to 3. The class has to be part of the memo key: with the
    // address alone, the second push would return a box tagged as BoxTestA.
    BoxAndMemoizePointer(L, target, &g_boxTestA);
    BoxAndMemoizePointer(L, target, &g_boxTestB);
    BoxAndMemoizePointer(L, target, &g_boxTestA);
    EXPECT_FALSE(lua_rawequal(L, 1, 2)) << "one address as two classes: two boxes";
    EXPECT_TRUE(lua_rawequal(L, 1, 3));
    EXPECT_TRUE(LuaCheckTag(L, 1, &g_boxTestA));
    EXPECT_TRUE(LuaCheckTag(L, 2, &g_boxTestB));
    EXPECT_EQ(static_cast<LuaBoxBody*>(lua_touserdata(L, 1))->word1, reinterpret_cast<uintptr_t>(target));
    BoxAndMemoizePointer(L, nullptr, &g_boxTestA);
    EXPECT_TRUE(lua_isnil(L, -1));
    EXPECT_EQ(LuaToUserdataOfClass(L, 1, &g_boxTestA), lua_touserdata(L, 1));
    // BoxTestB derives from BoxTestA, yet its box is refused: the unboxing compares the exact
    // class and does not follow the base chain. Member lookup, tested further down, does follow
    // it.
    EXPECT_EQ(LuaToUserdataOfClass(L, 2, &g_boxTestA), nullptr);
    // The boxed pointer itself, for the class asked only; nothing else answers one.
    lua_pushinteger(L, 5);
    // Slots 1 to 3 hold boxes, 4 the nil made from the null pointer and 5 the number; 9 was never
    // filled. Each wrong slot must answer null without raising an error.
    EXPECT_EQ(LuaToBoxedObject(L, 1, &g_boxTestA), target);
    EXPECT_EQ(LuaToBoxedObject(L, 2, &g_boxTestB), target);
    EXPECT_EQ(LuaToBoxedObject(L, 2, &g_boxTestA), nullptr);
    EXPECT_EQ(LuaToBoxedObject(L, 1, nullptr), nullptr);
    EXPECT_EQ(LuaToBoxedObject(L, 4, &g_boxTestA), nullptr) << "nil";
    EXPECT_EQ(LuaToBoxedObject(L, 5, &g_boxTestA), nullptr) << "a number";
    EXPECT_EQ(LuaToBoxedObject(L, 9, &g_boxTestA), nullptr) << "no slot";
}

TEST_F(BoxTest, HandleBoxesHoldOwnerIdAndOffsetAndAreNeverMemoized) {
    goGameObject* object = Spawn("lamp");
    LuaPushHandleBox(L, object, 48, &g_boxTestA);
    // Same owner, offset and class as the first push, so a memo would have returned the first box.
    LuaPushHandleBox(L, object, 48, &g_boxTestA);
    EXPECT_FALSE(lua_rawequal(L, 1, 2));
    const auto* body = static_cast<const LuaBoxBody*>(lua_touserdata(L, 1));
    EXPECT_EQ(body->word1, GameObjectId_Of(object));
    // A handle box uses both words, the owner's id in word 1 and the offset in word 2, while an
    // object box leaves word 2 at zero.
    EXPECT_EQ(body->word2, 48u);
    LuaPushHandleBox(L, nullptr, 0, &g_boxTestA);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(BoxTest, ObjectArraysComeOutLastFirstAndEmptyTheList) {
    goGameObject* a = Spawn("a");
    goGameObject* b = Spawn("b");
    goGameObject* c = Spawn("c");
    LuaObjectList list;
    LuaPushGameObjectArray(L, &list);
    EXPECT_EQ(lua_rawlen(L, -1), 0u);
    list.objects[0] = a;
    list.objects[1] = b;
    list.objects[2] = c;
    // top is the index of the last object and not a count: 2 means three objects, and -1 means an
    // empty list, which is what the push leaves behind.
    list.top = 2;
    LuaPushGameObjectArray(L, &list);
    EXPECT_EQ(list.top, -1);
    const goGameObject* expected[] = {c, b, a};
    for (int i = 0; i < 3; ++i) {
        // Lua arrays start at 1, so entry i + 1 is compared with expected[i]. Pushing the expected
        // object again returns its memoized box, which makes raw equality a test of identity. Both
        // values are popped to bring the array back to the top.
        lua_rawgeti(L, -1, i + 1);
        LuaPushGameObjectOrNil(L, const_cast<goGameObject*>(expected[i]));
        EXPECT_TRUE(lua_rawequal(L, -1, -2)) << i;
        lua_pop(L, 2);
    }
}

TEST_F(BoxTest, TagCheckRefusesWhatIsNoBoxWithoutReadingIt) {
    static int target;
    BoxAndMemoizePointer(L, &target, &g_boxTestA);
    // Bits that would satisfy the relation if read: light userdata are never read.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x10)));
    lua_pushlightuserdata(L, nullptr);
    // Slots 4 and 5 are full userdata of 0 and 4 bytes, smaller than a box body. Their size must
    // be looked at before their content, or the check would read past the end of the block.
    lua_newuserdata(L, 0);
    lua_newuserdata(L, 4);
    lua_pushinteger(L, 7);
    EXPECT_TRUE(LuaCheckTag(L, 1, &g_boxTestA));
    for (int i = 2; i <= 6; ++i) {
        EXPECT_FALSE(LuaCheckTag(L, i, &g_boxTestA)) << i;
        // Untagging must refuse the same values as the check, since its callers take a non-null
        // body as a box.
        EXPECT_EQ(LuaUntagUserdata(L, i).body, nullptr) << i;
    }
}

TEST_F(BoxTest, WrongArgumentsRaiseTheBindingErrors) {
    static int target;
    // Each script returns one value, which luaL_dostring leaves on the stack as the argument for
    // the protected call. For a box the error names its class; for other values it names the Lua
    // type. BoxTestB is refused here even though it derives from BoxTestA.
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"return 5",
         "Failed to unbox argument 1 as a 'BoxTestA' during method call -- got a 'number' instead"},
        {"return {}",
         "Failed to unbox argument 1 as a 'BoxTestA' during method call -- got a 'table' instead"},
        {"return B",
         "Failed to unbox argument 1 as a 'BoxTestA' during method call -- got a 'BoxTestB' instead"},
        {"return A", ""},
    };
    BoxAndMemoizePointer(L, &target, &g_boxTestA);
    lua_setglobal(L, "A");
    BoxAndMemoizePointer(L, &target, &g_boxTestB);
    lua_setglobal(L, "B");
    for (const Case& c : cases) {
        ASSERT_EQ(luaL_dostring(L, c.script), LUA_OK);
        EXPECT_EQ(Protected(
                      [](lua_State* S) {
                          LuaCheckBox(S, 1, &g_boxTestA);
                          return 0;
                      },
                      1),
                  c.error)
            << c.script;
    }
    const LuaClassDesc* accepted[] = {&g_boxTestA, &g_boxTestB};
    // Static, so that the lambda can reach it without a capture, which a lua_CFunction does not
    // allow.
    static std::span<const LuaClassDesc* const> s_accepted;
    s_accepted = accepted;
    lua_pushboolean(L, 1);
    EXPECT_EQ(Protected(
                  [](lua_State* S) {
                      LuaRaiseExpectedOneOfError(S, 1, s_accepted);
                      return 0;
                  },
                  1),
              "Expected one of [BoxTestA, BoxTestB] as argument #1, but got a 'boolean' instead");
}

TEST_F(BoxTest, ClassMetatablesFindMembersAlongTheBaseChain) {
    // The offset 5 ends up in word 2, which the "word" getter returns; that is where the expected
    // "5" comes from.
    LuaPushHandleBox(L, Spawn("base"), 5, &g_boxTestB);
    lua_setglobal(L, "H");
    struct Case {
        const char* script;
        const char* result;
    };
    // The scripts share the one global box and run in order, so the write of 9 stays in it.
    // Reading an unknown name or a number key gives nil, while writing an unknown name or using a
    // table as key raises an error.
    const Case cases[] = {
        {"return H:Name()", "a-name"},
        {"return tostring(H.word)", "5"},
        {"H.word = 9 return tostring(H.word)", "9"},
        {"return tostring(H.missing)", "nil"},
        {"return tostring(H[1])", "nil"},
        {"H.missing = 1", "cannot set member 'missing'"},
        {"return H[{}]", "only string indexes"},
    };
    for (const Case& c : cases) {
        std::string got;
        if (luaL_dostring(L, c.script) == LUA_OK) {
            got = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        } else {
            got = lua_tostring(L, -1);
            // Lua puts the place in front of the message, as in [string "H.missing = 1"]:1: cannot
            // set member 'missing'. Cutting after the first ": " leaves the message alone, because
            // the colon before the 1 has no space after it.
            got = got.substr(got.find(": ") + 2);
        }
        lua_settop(L, 0);
        EXPECT_EQ(got, c.result) << c.script;
    }
}

TEST_F(BoxTest, PinsCleanupsAndOptionalBooleans) {
    static int target;
    BoxAndMemoizePointer(L, &target, &g_boxTestA);
    auto* body = static_cast<unsigned char*>(lua_touserdata(L, -1));
    LuaPinUserdata(L, -1);
    LuaRegisterUdataCleanup(L, -1);
    lua_settop(L, 0);
    // With the stack empty and the memo weak, the box can survive this only through what the two
    // calls above recorded.
    lua_gc(L, LUA_GCCOLLECT, 0);
    BoxAndMemoizePointer(L, &target, &g_boxTestA);
    EXPECT_EQ(lua_touserdata(L, -1), body) << "a pinned box outlives its references";
    lua_getfield(L, LUA_REGISTRYINDEX, "__udata_cleanup");
    // The cleanup table is keyed by the address of the box and holds the box itself, which was
    // just pushed again into slot 1.
    lua_rawgetp(L, -1, body);
    EXPECT_TRUE(lua_rawequal(L, -1, 1));
    lua_settop(L, 0);
    // Unpinning is given an address eight bytes into the box, not its start, and the entry under
    // that same address must be nil afterwards.
    LuaUnpinUserdata(L, body + 8);
    lua_getfield(L, LUA_REGISTRYINDEX, "__pinned");
    lua_rawgetp(L, -1, body + 8);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    LuaRegisterPinnedAllocCleanup(L, [](lua_State*) { return 0; });
    lua_getfield(L, LUA_REGISTRYINDEX, "__pinned_alloc_cleanup");
    EXPECT_TRUE(lua_istable(L, -1));
    lua_settop(L, 0);

    // Slot 1 is nil, 2 is false, 3 is the number 0, and 4 is absent. The default stands in for nil
    // and for a missing argument only. 0 gives true because in Lua just nil and false are false.
    lua_pushnil(L);
    lua_pushboolean(L, 0);
    lua_pushinteger(L, 0);
    EXPECT_TRUE(LuaOptBoolean(L, 1, true));
    EXPECT_FALSE(LuaOptBoolean(L, 2, true));
    EXPECT_TRUE(LuaOptBoolean(L, 3, true));
    EXPECT_TRUE(LuaOptBoolean(L, 4, true)) << "absent";
    lua_pushvalue(L, 2);
    // Nothing here was stored in the registry under the address of target, so the false on top of
    // the stack must not match it.
    EXPECT_FALSE(LuaIsRegistryValue(L, &target));
}

} // namespace
