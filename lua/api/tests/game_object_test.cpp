// "GameObject" values: what an argument resolves to (box kinds in their order), pushing boxes
// back, the argument errors, the class's hooks and its tables.
#include "lua/api/object/lua_game_object.h"

#include "gameobjects/go_controller.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/tests/api_test_support.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_object_ref.h"

#include <cstring>

namespace {

using apitest::ApiTest;

class TestController : public goGameObjectController {
public:
    TestController(goGameObject* object, int32_t controllerKind) { Bind(object, controllerKind); }
};

// box(class name, id): a 24-byte box of that class holding the id.
int MakeBox(lua_State* L) {
    // The class is looked up by the hash of its name, so a script can ask for any registered
    // class.
    const LuaClassDesc* desc = LuaClass_FindByHash(StringHash64(luaL_checkstring(L, 1)));
    // luaL_error does not return, so the code below can rely on a valid class.
    if (desc == nullptr) return luaL_error(L, "no class %s", lua_tostring(L, 1));
    // The box is built by hand and never enters the memo, so it can hold a stale or invented id
    // and exist beside the object's own box.
    auto* body = static_cast<LuaBoxBody*>(lua_newuserdata(L, kLuaBoxSize));
    // The tag is made from the box's own address as well as the class, so it can only be computed
    // after the allocation and cannot be copied from another box.
    body->tag = LuaBox_Tag(body, desc);
    // The id travels through script as a double, which is exact for whole numbers up to 2^53.
    body->word1 = static_cast<uint64_t>(luaL_checknumber(L, 2));
    body->word2 = 0;
    LuaPushClassMetatable(L, desc);
    // This pops the metatable and leaves the box on top as the single result.
    lua_setmetatable(L, -2);
    return 1;
}

// resolve(value): the resolved object's name, or "none".
int ResolveName(lua_State* L) {
    // The result is null for anything that names no object, and the script then gets the text
    // "none".
    goGameObject* object = LuaToGameObject(L, 1);
    lua_pushstring(L, object != nullptr ? object->GetName() : "none");
    return 1;
}

class GameObjectTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // Both become globals of this test's VM, which the base SetUp has just created.
        lua_register(L, "box", &MakeBox);
        lua_register(L, "resolve", &ResolveName);
    }
    // Publishes the id as a plain number, so a script can pass it to box or alter it first, as
    // with shrineId - 1. The object must still be alive and registered.
    void SetId(const char* global, goGameObject* object) {
        lua_pushnumber(L, static_cast<double>(GameObjectId_Of(object)));
        lua_setglobal(L, global);
    }
};

// The service lambdas capture nothing, so they read these globals. A pointer left here dangles
// once its test ends, so each test that installs a service sets the one it uses first.
goGameObject* g_soldier = nullptr;
goGameObject* g_aiCreature = nullptr;
goGameObject* g_poi = nullptr;

// The class of the box decides how its id is read. The same shrineId gives goShrine in a Weapon
// box, goSoldier in a Creature or Player box and goPoi in a POI box, while a Level box gives
// nothing.
TEST_F(GameObjectTest, ArgumentsResolveByTheirBoxKindInOrder) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* crab = Spawn("goCrab");
    goGameObject* rock = Spawn("goRock");
    goGameObject* gone = Spawn("goGone");
    g_soldier = Spawn("goSoldier");
    g_aiCreature = Spawn("goAICreature");
    g_poi = Spawn("goPoi");
    // The controller kind matters for some boxes: the AI box needs a creature controller on its
    // object, and the Breakable box a breakable one.
    TestController creature(crab, kGoControllerCreature);
    TestController breakable(rock, kGoControllerBreakable);
    SetId("shrineId", shrine);
    SetId("crabId", crab);
    SetId("rockId", rock);
    SetId("goneId", gone);
    // Destroyed only after its id was saved, so goneId is well formed but points at an empty slot.
    Destroy(gone);
    // Takes the shrine's own id and sets kind 3 in it, so the kind bits alone make it fail to
    // resolve.
    lua_pushnumber(L, static_cast<double>(GameObjectId_Of(shrine) | (uint64_t(3) << kGoIdKindShift)));
    lua_setglobal(L, "subObjectId");

    LuaNeighbourHooks hooks{};
    // The cast pointer is only a token that says "this one has an AI"; the next hook ignores it
    // and returns g_aiCreature, so it is never used as a goAI.
    hooks.asAI = [](goGameObject* object) {
        return std::strcmp(object->GetName(), "goCrab") == 0 ? reinterpret_cast<goAI*>(object) : nullptr;
    };
    hooks.aiCreatureObject = [](goAI*) { return g_aiCreature; };
    LuaNeighbours_Set(&hooks);
    LuaGameObjectServices services{};
    // The id is ignored, so any id that reaches this service gives the soldier.
    services.soldierObject = [](uint64_t) { return g_soldier; };
    // This service gets the stack index rather than an id and checks the class itself. Null means
    // the box is not a point of interest.
    services.poiObject = [](lua_State* S, int index) -> goGameObject* {
        return LuaCheckTag(S, index, &g_LuaClassPOI) ? g_poi : nullptr;
    };
    // An effect box raises instead of resolving; any other class gets null, which is how the Level
    // row ends at "none".
    services.fxObject = [](lua_State* S, int index) -> goGameObject* {
        if (LuaCheckTag(S, index, &g_LuaClassFX)) luaL_error(S, "Trying to use effect before it is spawned.");
        return nullptr;
    };
    LuaGameObjectServices_Set(&services);

    const struct {
        const char* value;
        const char* resolves;
    } cases[] = {
        {"goShrine", "goShrine"},
        {"box('GameObject', shrineId)", "goShrine"},
        {"box('GameObject', goneId)", "none"},       // a stale box: its slot is empty
        {"box('GameObject', subObjectId)", "none"},  // a sub-object's id is no object
        {"box('GameObject', shrineId - 1)", "none"}, // no valid bit
        {"box('Weapon', shrineId)", "goShrine"},
        {"box('Creature', shrineId)", "goSoldier"}, // the id's soldier
        {"box('Player', shrineId)", "goSoldier"},
        {"box('AI', crabId)", "goAICreature"}, // the creature's brain's AI's creature
        {"box('AI', shrineId)", "none"},       // no creature controller
        {"box('Breakable', rockId)", "goRock"},
        {"box('Breakable', crabId)", "none"}, // not a breakable's controller
        {"box('POI', shrineId)", "goPoi"},
        {"{}", "none"},                     // not a userdata: nothing is asked
        {"box('Level', shrineId)", "none"}, // another class: neither a point of interest nor an effect
        {"nil", "none"},
        {"7", "none"},
        {"'goShrine'", "none"},
        {"print", "none"},
    };
    // Every row gives a name or "none" and raises nothing; the effect box does raise, so it is
    // checked separately below.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return resolve(") + c.value + ")"), c.resolves) << c.value;
    EXPECT_EQ(Run("return resolve(box('FX', shrineId))"),
              "error: Trying to use effect before it is spawned.");
    // The script takes the metatable from goShrine and passes the effect box to its __isnil. The
    // same box that raised above counts as nil here.
    EXPECT_EQ(Run("local fx = box('FX', shrineId) return debug.getmetatable(goShrine).__isnil(fx)"), "true")
        << "__isnil answers without raising";

    // With the services gone a Creature box names nothing. It does not fall back to the object of
    // its id, although shrineId is still live.
    LuaGameObjectServices_Set(nullptr);
    EXPECT_EQ(Run("return resolve(box('Creature', shrineId))"), "none") << "no soldier resolver yet";
    // The base TearDown clears the object services but not these hooks, so they have to be cleared
    // here.
    LuaNeighbours_Set(nullptr);
    EXPECT_EQ(Run("return resolve(box('AI', crabId))"), "none");
}

// Pushing one object twice must give the very same userdata, since scripts may use boxes as table
// keys, which are compared by identity.
TEST_F(GameObjectTest, PushingGivesTheSameBoxTwiceAndNilForNone) {
    goGameObject* shrine = Spawn("goShrine");
    // Pool -1 makes Spawn skip both the registration and the global.
    goGameObject* loose = Spawn("goLoose", -1); // in no pool: no valid id
    LuaPushGameObjectHandle(L, shrine);
    LuaPushGameObjectHandle(L, shrine);
    // Raw equality bypasses __eq, so it holds only if both pushes returned one box.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_TRUE(LuaCheckTag(L, -1, LuaGameObjectClass()));
    LuaPushGameObjectHandle(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    LuaPushGameObjectHandle(L, loose);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

// A creature controller made in place on a plain object, whose boxes are of its class.
class CreatureInPlace : public TestController {
public:
    explicit CreatureInPlace(goGameObject* object) : TestController(object, kGoControllerCreature) {}
    // This decides the class of a box pushed while the controller is bound, in place of the plain
    // GameObject class.
    const LuaClassDesc* GetLuaClass() override { return &g_LuaClassCreature; }
};

// A box must not stay tied to a controller that has gone. The memoized box changes class along
// with its object, while a box made by hand stays a Creature for good.
TEST_F(GameObjectTest, ABoxMadeWhileACreatureSatOnTheObjectResolvesAfterItIsGone) {
    goGameObject* shrine = Spawn("goShrine");
    // Clears whatever soldier an earlier test left, since that object has been destroyed. With
    // null here, a Creature box resolves to nothing.
    g_soldier = nullptr;
    LuaGameObjectServices services{};
    services.soldierObject = [](uint64_t) { return g_soldier; };
    LuaGameObjectServices_Set(&services);
    {
        // The memo is weak: the shrine's first box is collected, and the global keeps the one
        // made while the creature sat on it.
        Run("goShrine = nil collectgarbage()");
        // Bound before the push below, so the new box gets the Creature class. It unbinds at the
        // end of this block.
        CreatureInPlace creature(shrine);
        LuaPushGameObjectHandle(L, shrine);
        ASSERT_TRUE(LuaCheckTag(L, -1, &g_LuaClassCreature));
        // The global is the only strong reference to the box; without it the weak memo could lose
        // the box before the checks after the block.
        lua_setglobal(L, "held");
        EXPECT_EQ(Run("return resolve(held)"), "none") << "no soldier: the creature's box names nothing";
    }
    // The controller is gone, as when a soldier made in place is put back.
    EXPECT_EQ(Run("return resolve(held)"), "goShrine");
    LuaPushGameObjectHandle(L, shrine);
    EXPECT_TRUE(LuaCheckTag(L, -1, LuaGameObjectClass())) << "the memoized box has the object's class now";
    lua_getglobal(L, "held");
    // The old box itself was given the new class; had a second box been made, the two would not be
    // raw equal.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    // A box the memo does not hold keeps its class: it is no object's handle.
    SetId("shrineId", shrine);
    // This box still asks for a soldier and gets null, although the shrine behind its id is alive.
    EXPECT_EQ(Run("return resolve(box('Creature', shrineId))"), "none");
    lua_settop(L, 0);
    LuaGameObjectServices_Set(nullptr);
}

// Covers a stale box, a wrong type, a missing argument, a controlled object and a missing joint or
// skeleton. The argument number counts self, so the vector given to SetWorldPosition is argument
// 2.
TEST_F(GameObjectTest, ArgumentErrorsNameTheArgumentAndWhatCame) {
    goGameObject* crab = Spawn("goCrab");
    goGameObject* gone = Spawn("goGone");
    TestController creature(crab, kGoControllerCreature);
    // The box is kept under a global before the object is destroyed, so the script still has a
    // real box that no longer resolves.
    LuaPushGameObjectHandle(L, gone);
    lua_setglobal(L, "stale");
    Destroy(gone);
    // Spawned after goGone has left its slot, so `stale` must keep failing even if the new object
    // takes that slot.
    Spawn("goShrine");
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"return stale:GetName()", "Failed to unbox argument 1 as a 'GameObject' during method call -- got a "
                                   "'(nil reference)' instead"},
        {"local f = goShrine.GetName return f(5)",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'number' instead"},
        {"local f = goShrine.GetName return f()",
         "Failed to unbox argument 1 as a 'GameObject' during method call -- got a '(no argument)' instead"},
        {"goShrine:SetWorldPosition(3)",
         "Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead"},
        {"goCrab:SetWorldPosition(Vector.New(1, 2, 3))",
         "Setting GameObject Position of goCrab is not allowed because it has a game object controller."},
        {"goCrab:SetWorldFacing(Vector.New(1, 0, 0))",
         "Setting GameObject Facing of goCrab is not allowed because it has a game object controller."},
        {"goCrab:SetWorldOrientation(0, 90, 0)",
         "Setting GameObject Orientation of goCrab is not allowed because it has a game object controller."},
        {"goCrab:SetWorldOrientation(0, 'x', 0)",
         "bad argument #2 to 'SetWorldOrientation' (number expected, got string)"},
        {"return goShrine:GetJointIndex('Head')",
         "No joint Head on GameObject goShrine. Perhaps you need the keepjoint flag."},
        {"return goShrine:GetWorldJointPosition(0)", "Game Object goShrine has no joint skeleton."},
    };
    // These run in a request scope so that a setter cannot fail early for lack of a queue and hide
    // the message being tested.
    for (const auto& c : cases) EXPECT_EQ(RunScoped(c.script), std::string("error: ") + c.error) << c.script;
    // Only part of the message is compared, so the wording around it may change.
    EXPECT_EQ(RunScoped("return goShrine:GetJointIndex({})").find("string expected, got table") !=
                  std::string::npos,
              true);
    // The arguments are valid here and the shrine has no controller, so the missing request scope
    // is the only cause of failure.
    EXPECT_EQ(Run("goShrine:SetWorldPosition(Vector.New(1, 2, 3))"),
              "error: No active request queue available");
    EXPECT_EQ(RunScoped("goCrab:SetWorldTransform(Vector.New(1, 0, 0), Vector.New(0, 1, 0))"), "")
        << "a transform is set even on an object a controller drives";
    // GetJointIndex raises for this same missing joint, while FindJointIndex returns no results at
    // all. Run shows that as "" and would show a returned nil as "nil".
    EXPECT_EQ(Run("return goShrine:FindJointIndex('Head')"), "") << "no value, not nil";

    // Two values are on the stack, so index 3 lies past the top. The nil at index 2 is a real
    // argument and is not what "(no argument)" means.
    lua_pushnumber(L, 1);
    lua_pushnil(L);
    EXPECT_EQ(std::string(LuaGetArgTypeName(L, 3)), "(no argument)");
    lua_newtable(L);
    // Remembers the height because the call below leaves its error message on the stack.
    const int top = lua_gettop(L);
    // LuaCheckPosition raises a Lua error, so it runs inside a C function under lua_pcall;
    // unprotected, the error would reach the panic handler and abort.
    EXPECT_EQ(std::string([](lua_State* S) {
                  lua_pushcfunction(S, [](lua_State* T) {
                      LuaCheckPosition(T, 1);
                      return 0;
                  });
                  // With the function just pushed, index -2 is the table, which becomes argument
                  // 1.
                  lua_pushvalue(S, -2);
                  lua_pcall(S, 1, 0, 0);
                  // The text belongs to the Lua string on the stack. std::string copies it before
                  // lua_settop drops that string.
                  return lua_tostring(S, -1);
              }(L)),
              "Expected one of [Vector, GameObject] as argument #1, but got a 'table' instead");
    lua_settop(L, top);
    lua_settop(L, 0);
}

// The hooks are called directly from C++ or through the metatable, so each answer is the hook's
// own. A refused call must also leave the caller's buffer and stack as they were.
TEST_F(GameObjectTest, TheHooksDescribeCopyAndPickleObjects) {
    goGameObject* shrine = Spawn("goShrine");
    goGameObject* gone = Spawn("goGone");
    EXPECT_EQ(Run("return tostring(goShrine)"), "GameObject 'goShrine'");
    // Pushed while the object is alive, because pushing a destroyed one could not give a stale
    // box.
    LuaPushGameObjectHandle(L, gone);
    Destroy(gone);
    // The marker text shows whether a refused description wrote anything into the buffer.
    char text[64] = "untouched";
    uint32_t length = 0;
    EXPECT_FALSE(LuaGameObject_Describe(L, -1, text, sizeof text, &length))
        << "a stale box describes nothing";
    EXPECT_STREQ(text, "untouched");
    lua_settop(L, 0);

    // The id written and read back names the same box; empty, short and longer records refuse.
    LuaPushGameObjectHandle(L, shrine);
    // The spare bytes leave room for the one-byte-longer record below, even if the id fills the
    // maximum size.
    uint8_t record[kObjectRefMaxSize + 4];
    uint32_t written = 0;
    ASSERT_TRUE(LuaGameObject_WriteId(L, 1, record, kObjectRefMaxSize, &written));
    ASSERT_TRUE(LuaGameObject_ReadId(L, record, written));
    // Index 1 is the original box and index 2 the one read back; the memo makes them one userdata.
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    lua_settop(L, 1);
    EXPECT_FALSE(LuaGameObject_ReadId(L, record, 0));
    // The length must match exactly: one byte less is refused, and so is one byte more below.
    EXPECT_FALSE(LuaGameObject_ReadId(L, record, written - 1));
    record[written] = 0;
    EXPECT_FALSE(LuaGameObject_ReadId(L, record, written + 1));
    EXPECT_EQ(lua_gettop(L), 1) << "a refused record pushes nothing";
    lua_pushnumber(L, 4);
    // The number at index 2 is no box, yet writing it succeeds with id 0. Reading that back also
    // succeeds and pushes nil, unlike a record of the wrong length, which fails.
    ASSERT_TRUE(LuaGameObject_WriteId(L, 2, record, kObjectRefMaxSize, &written)) << "no box: id 0";
    ASSERT_TRUE(LuaGameObject_ReadId(L, record, written));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 1);

    // Copied into another VM: that VM's box of the object; a number is no object.
    lua_State* other = luaL_newstate();
    // A box pushed into this VM is memoized there, so it needs memo tables of its own before the
    // transfer.
    LuaCreateMemoTables(other);
    ASSERT_TRUE(LuaGameObject_TransferValue(L, 1, other));
    // The box in the other VM leads to the same native object, since both VMs share the pools.
    EXPECT_EQ(LuaToGameObject(other, -1), shrine);
    lua_pushnumber(L, 2);
    EXPECT_FALSE(LuaGameObject_TransferValue(L, 2, other));
    lua_close(other);

    // Equal when both stand for one object, whatever their classes.
    lua_settop(L, 0);
    lua_pushnumber(L, static_cast<double>(GameObjectId_Of(shrine)));
    lua_setglobal(L, "shrineId");
    lua_register(L, "box", &MakeBox);
    EXPECT_EQ(Run("return debug.getmetatable(goShrine).__eq(goShrine, box('Weapon', shrineId))"), "true");
    // The hook is called by name because Lua's own == answers false for a userdata and a number
    // without asking __eq.
    EXPECT_EQ(Run("return debug.getmetatable(goShrine).__eq(goShrine, 3)"), "false");
    EXPECT_EQ(Run("return debug.getmetatable(goShrine).__isnil(goShrine)"), "false");
}

// The name list and the served tables are separate things: a name can be known to the class while
// no method, getter or setter backs it yet.
TEST_F(GameObjectTest, TheClassTablesAreSortedAndUnservedNamesReadAsNil) {
    Spawn("goShrine");
    const LuaClassDesc* desc = LuaGameObjectClass();
    ASSERT_TRUE(LuaGameObjectClassReady());
    EXPECT_EQ(desc->m_methodCount, 112u) << "the queries, 34 show and hide methods, 6 placement methods and "
                                            "the 54 hierarchy, mark and spawn methods";
    EXPECT_EQ(desc->m_getterCount, 13u);
    EXPECT_EQ(desc->m_setterCount, 0u);
    // The order is strict, so besides being sorted no two methods may share a hash. Starting at 1
    // keeps the i - 1 index in range.
    for (uint32_t i = 1; i < desc->m_methodCount; ++i)
        EXPECT_LT(desc->m_methods[i - 1].hash, desc->m_methods[i].hash);
    // Every served method must also be in the name list, so adding a method means adding its name
    // there too.
    for (uint32_t i = 0; i < desc->m_methodCount; ++i)
        EXPECT_TRUE(LuaGameObjectClass_IsName(kLuaRowsMethods, desc->m_methods[i].name))
            << desc->m_methods[i].name;
    EXPECT_TRUE(LuaGameObjectClass_IsName(kLuaRowsMethods, "SpawnGameObject"));
    EXPECT_FALSE(LuaGameObjectClass_IsName(kLuaRowsMethods, "spawngameobject")) << "names are case-sensitive";
    // AnimSync is known as a setter name although the setter table is empty.
    EXPECT_TRUE(LuaGameObjectClass_IsName(kLuaRowsSetters, "AnimSync"));
    EXPECT_EQ(Run("return type(goShrine.GetName)"), "function");
    // Reading such a name gives nil and raises nothing; a script fails only if it then calls it.
    EXPECT_EQ(Run("return goShrine.RegisterAsProp"), "nil") << "a name no module serves yet";
    EXPECT_EQ(Run("return goShrine.AnimTime"), "nil");
    // Here the method does exist and returns nil; calling a missing one would have given an
    // "error: " text.
    EXPECT_EQ(Run("return goShrine:GetDebugName()"), "nil");

    lua_pushglobaltable(L);
    // The module table is stored in the table at index -1, the globals, so scripts can reach it as
    // GameObject.
    LuaPushModuleTable(&g_LuaClassGameObject, L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(Run("return GameObject.eRegionId.kRegionNone"), "0");
    EXPECT_EQ(Run("return GameObject.eRegionId.kWeapon"), "18");
    EXPECT_EQ(Run("return GameObject.eRegionId.kBackAbdomen"), "22");
    // The enum works both ways: indexing it with a name gives the number, and calling it with a
    // number gives the name, so 5 gives kHead.
    EXPECT_EQ(Run("return GameObject.eRegionId(5)"), "kHead");
}

} // namespace
