// The binding layer over the real schema: registration and lookup along base chains, the typed
// fetches of the bound data types and their argument errors, the generated tables (New,
// accessors, enumerations), the engine-wide enumerations and string-hash arguments.
#include "lua/lua_binding.h"
#include "lua/lua_dc_pointer.h"
#include "lua/lua_string_hash.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_root_namespaces.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Start-up order, once per process: classes, schema, data types; each test links the libraries.
void BindingRegisterOnce() {
    // Runs once per process, on the first test's call. The order matters: the data types are
    // registered from a schema that is already installed.
    static const bool done = [] {
        LuaCodeSideClasses_Register();
        dc::InstallSchema();
        LuaDataTypes_Register();
        return true;
    }();
    (void)done;
}

// This function and the two after it push a fixed text each, so a result shows which row the
// lookup chose.
int BaseMethod(lua_State* L) {
    lua_pushliteral(L, "base method");
    return 1;
}
int DerivedMethod(lua_State* L) {
    lua_pushliteral(L, "derived method");
    return 1;
}
int SharedGetter(lua_State* L) {
    lua_pushliteral(L, "getter");
    return 1;
}

class BindingTest : public ::testing::Test, protected luatest::BareVM {
protected:
    // The namespaces, game classes and modules are set up anew for each test, because TearDown
    // removes them; the modules need the VM to be open.
    void SetUp() override {
        BindingRegisterOnce();
        LuaRootNamespaces_Register();
        LuaRegisterGameClasses();
        OpenVM();
        LuaRegisterCodeSideModules(L);
    }
    // The VM goes first, while the namespaces are still registered.
    void TearDown() override {
        CloseVM();
        LuaRootNamespaces_Unregister();
    }

    // A userdata tagged with a class, holding `word1` after the tag.
    void* PushTagged(const LuaClassDesc* desc, uint64_t word1, size_t size = 24) {
        // The box is left on top of the stack and its block is returned. The size must be at least
        // 16 bytes, for the tag and word1; a struct box needs 8 plus the size of its record.
        auto* block = static_cast<unsigned char*>(lua_newuserdata(L, size));
        std::memset(block, 0, size);
        // The tag is computed from the block's address as well as from the class, so it can be
        // made only after the allocation.
        const uintptr_t tag = LuaBox_Tag(block, desc);
        std::memcpy(block, &tag, sizeof(tag));
        std::memcpy(block + 8, &word1, sizeof(word1));
        // The metatable comes last, when the tag and the payload are already in place.
        LuaPushClassMetatable(L, desc);
        lua_setmetatable(L, -2);
        return block;
    }
};

// Descriptors of our own for the chain: rows are given unsorted and attached as start-up does.
LuaClassFunctionEntry g_bindingBaseMethods[] = {
    {StringHash64("Zeta"), "Zeta", &BaseMethod},
    {StringHash64("Shared"), "Shared", &BaseMethod},
    {StringHash64("Alpha"), "Alpha", &BaseMethod},
    {0, nullptr, nullptr},
};
// "Alpha" is also in the base's rows, which shows that the derived class is searched first.
LuaClassFunctionEntry g_bindingDerivedMethods[] = {
    {StringHash64("Alpha"), "Alpha", &DerivedMethod},
    {0, nullptr, nullptr},
};
// "Shared" is a getter here and a method in the base. The row arrays are not const because
// attaching sorts them in place, and each ends with a row whose hash is 0.
LuaClassFunctionEntry g_derivedGetters[] = {
    {StringHash64("Shared"), "Shared", &SharedGetter},
    {0, nullptr, nullptr},
};
LuaClassFunctionEntry g_noRows[] = {{0, nullptr, nullptr}};
LuaClassDesc g_chainBase("ChainBase", LuaClassDescUnregistered{});
LuaClassDesc g_chainDerived("ChainDerived", LuaClassDescUnregistered{});

// Attaches unsorted rows to two classes, links them, and then looks members up from a script
// through a box of the derived class.
TEST_F(BindingTest, RegistrationSortsTheRowsAndLookupsFollowTheBaseChain) {
    // The base must have its kind before LuaClass_SetBase, which hands the kind on to the derived
    // class.
    g_chainBase.m_kind = kLuaClassDcStruct;
    LuaClass_AttachRows(&g_chainBase, kLuaRowsMethods, g_bindingBaseMethods);
    LuaClass_AttachRows(&g_chainDerived, kLuaRowsMethods, g_bindingDerivedMethods);
    LuaClass_AttachRows(&g_chainDerived, kLuaRowsGetters, g_derivedGetters);
    // A list with only the end row counts as zero setters.
    LuaClass_AttachRows(&g_chainDerived, kLuaRowsSetters, g_noRows);
    LuaClass_SetBase(&g_chainDerived, &g_chainBase);
    EXPECT_EQ(g_chainBase.m_methodCount, 3u);
    EXPECT_EQ(g_chainDerived.m_setterCount, 0u);
    EXPECT_EQ(g_chainDerived.m_kind, kLuaClassDcStruct); // the base's kind comes along
    // Adjacent hashes must rise strictly, which proves that the sort happened in the given array.
    for (int i = 0; i + 1 < 3; ++i) EXPECT_LT(g_bindingBaseMethods[i].hash, g_bindingBaseMethods[i + 1].hash);
    // The end row's hash of 0 is the smallest of all, yet it must stay last and not be sorted to
    // the front.
    EXPECT_EQ(g_bindingBaseMethods[3].function, nullptr);

    PushTagged(&g_chainDerived, 0);
    lua_setglobal(L, "d");
    RunCases({
        {"return d.Alpha()", "derived method"}, // the class before its base
        {"return d.Zeta()", "base method"},     // found in the base
        {"return d.Shared", "getter"},          // a getter before a method of the same name
        {"return d.alpha", "nil"},              // names are case-sensitive
        {"d.Zeta = 1", "cannot set member 'Zeta'"},
    });

    // The libraries: "game" with its classes and build enumeration, "tweaks" with the types.
    EXPECT_EQ(g_LuaClassPlayer.m_base, &g_LuaClassCreature);
    // With the check above, this gives the chain Player, Creature, GameObject.
    EXPECT_EQ(g_LuaClassCreature.m_base, &g_LuaClassGameObject);
    EXPECT_EQ(g_LuaClassPOI.m_kind, kLuaClassDcStruct);
    // An unknown element of an enumeration raises an error, while an unknown member of a value or
    // a namespace reads as nil.
    RunCases({
        {"return game.build.DEBUG", "0"},
        {"return game.build.PLATFORM_PC", "1"},
        {"return game.build.RELEASE", "enum element 'RELEASE' does not exist"},
        {"return game.Creature ~= nil and game['Player Camera'] ~= nil", "true"},
        {"return type(tweaks.tColor.New)", "function"},
        {"return type(tweaks.tAttachments.tHand.New)", "function"}, // nested types
        {"return tweaks.tCreatureFX.tLight ~= nil and tweaks.tHand == nil", "true"},
        {"return tweaks.tColor.New().none", "nil"},
        {"return type(engine.SendHook) .. type(engine.SerializeHook)", "functionfunction"},
    });
}

// The kind decides whether a box holds a handle or a struct, or whether the class has no values at
// all. A class gets it from its base or has it set directly.
TEST_F(BindingTest, EachGameClassHoldsItsValuesAsItsKindSays) {
    constexpr int32_t H = kLuaClassDcHandle, S = kLuaClassDcStruct, N = kLuaClassPlain;
    struct Case {
        const LuaClassDesc* desc;
        int32_t kind;
    };
    const Case cases[] = {
        // GameObject's kind, which the classes registered with it as base inherit.
        {&g_LuaClassGameObject, H},
        {&g_LuaClassCreature, H},
        {&g_LuaClassAI, H},
        {&g_LuaClassPlayer, H},
        {&g_LuaClassBreakable, H},
        {&g_LuaClassWeapon, H},
        // Set after the base.
        {&g_LuaClassFX, S},
        {&g_LuaClassPOI, S},
        {&g_LuaClassAnimDriver, S},
        {&g_LuaClassBeam, S},
        {&g_LuaClassBlackboard, S},
        {&g_LuaClassBlender, S},
        {&g_LuaClassGlobalLookAtTarget, S},
        {&g_LuaClassInteractZone, S},
        {&g_LuaClassLevel, S},
        {&g_LuaClassLookAtPriorityOverride, S},
        {&g_LuaClassLookAtTarget, S},
        {&g_LuaClassMonitor, S},
        {&g_LuaClassNavPath, S},
        {&g_LuaClassPad, S},
        {&g_LuaClassPrivateBlackboard, S},
        {&g_LuaClassToken, S},
        {&g_LuaClassFxCurve, H},
        {&g_LuaClassTraversePath, H},
        {&g_LuaClassSoundEmitter, H},
        // Namespaces of functions hold no values.
        {&g_LuaClassAudio, N},
        {&g_LuaClassPhotoMode, N},
        {&g_LuaClassSubObject, N},
        {&g_LuaClassGame, N},
    };
    // EXPECT and not ASSERT, so one run reports each class whose kind is off.
    for (const Case& c : cases) EXPECT_EQ(c.desc->m_kind, c.kind) << c.desc->m_name;
    // All three classes checked here are handle classes, so the kind alone does not tell whether a
    // class carries a type index; -1 stands for none.
    EXPECT_EQ(g_LuaClassSoundEmitter.m_typeIndex, 31) << "tSoundEmitter";
    EXPECT_EQ(g_LuaClassFxCurve.m_typeIndex, -1);
    EXPECT_EQ(g_LuaClassCreature.m_typeIndex, -1);
}

// The fetches answer null for whatever they do not accept, so C++ code can probe a stack value
// without a protected call.
TEST_F(BindingTest, FetchesTakeOnlyTheirOwnClassesAndNeverRaise) {
    // One type name can have several classes, told apart by kind, so each lookup needs both.
    const LuaClassDesc* cameraStruct = LuaDataTypes_Find("tCamera", kLuaClassDcStruct);
    const LuaClassDesc* textPointer = LuaDataTypes_Find("tTextBox", kLuaClassDcPointer);
    const LuaClassDesc* textHandle = LuaDataTypes_Find("tTextBox", kLuaClassDcHandle);
    ASSERT_NE(cameraStruct, nullptr);
    ASSERT_EQ(LuaDcPointerClass<dc::tTextBox>(), textPointer);

    dc::tCamera engineCamera{};
    // The record of a struct box lies inside the userdata, right after the 8-byte tag, and the
    // fetch must return that inner address.
    auto* box = static_cast<unsigned char*>(PushTagged(cameraStruct, 0, 8 + sizeof(dc::tCamera)));
    EXPECT_EQ(LuaToDcPointer<dc::tCamera>(L, -1), reinterpret_cast<dc::tCamera*>(box + 8));
    LuaPushDcPointer(L, &engineCamera);
    // A pointer box gives back the engine record's own address, with no copy made.
    EXPECT_EQ(LuaToDcPointer<dc::tCamera>(L, -1), &engineCamera);
    lua_settop(L, 0);

    // A handle box, a pointer box of another type (no inheritance here), plain values and a
    // light userdata: all null.
    dc::tTextBox text{};
    // The word after the tag is the address of a real tTextBox, so only the class of the box can
    // make the fetch refuse it.
    PushTagged(textHandle, reinterpret_cast<uintptr_t>(&text));
    EXPECT_EQ(LuaToDcPointer<dc::tTextBox>(L, -1), nullptr);
    dc::tBranch branch{};
    LuaPushDcPointer(L, &branch);
    EXPECT_EQ(LuaToDcPointer<dc::tBranchBase>(L, -1), nullptr);
    EXPECT_EQ(LuaToDcPointer<dc::tBranch>(L, -1), &branch);
    // The light userdata points at a readable word that is no tag; the fetch must refuse the value
    // by its Lua type.
    uint64_t notATag = 12345;
    lua_pushlightuserdata(L, &notATag);
    lua_pushnumber(L, 1);
    lua_pushliteral(L, "tTextBox");
    lua_newtable(L);
    lua_pushnil(L);
    // Covers, from -5 up, the light userdata, the number, the string, the table and nil.
    for (int i = -5; i <= -1; ++i) EXPECT_EQ(LuaToDcPointer<dc::tBranch>(L, i), nullptr) << i;
    // An index above the top is an absent argument, and it also reads as null.
    EXPECT_EQ(LuaToDcPointer<dc::tBranch>(L, lua_gettop(L) + 1), nullptr);
    lua_settop(L, 0);

    // Memoized per record and class: the same record twice is one box, as two classes two.
    dc::tSoldier soldier{};
    // The template argument chooses the class, so the cast boxes the same address as a tCreature,
    // while the third push boxes it as a tSoldier.
    LuaPushDcPointer(L, reinterpret_cast<dc::tCreature*>(&soldier));
    LuaPushDcPointer(L, reinterpret_cast<dc::tCreature*>(&soldier));
    LuaPushDcPointer(L, &soldier);
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    EXPECT_FALSE(lua_rawequal(L, 1, 3));
    // A null record becomes nil, not a box around null.
    LuaPushDcPointer<dc::tCreature>(L, nullptr);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);

    // The self fetch reads index 1, which is a number here.
    lua_pushnumber(L, 3);
    EXPECT_EQ(LuaSelfDcPointer<dc::tCamera>(L), nullptr);
    LuaPushDcPointer(L, &engineCamera);
    // Moves the pointer box below the number, to index 1.
    lua_insert(L, 1);
    EXPECT_EQ(LuaSelfDcPointer<dc::tCamera>(L), &engineCamera);
    lua_settop(L, 0);
}

// Two styles of message meet here. The unbox errors count raw stack positions, self included.
// Lua's own argument errors leave self out when the function was called with a colon.
TEST_F(BindingTest, ArgumentErrorsNameTheArgumentAndWhatCameInstead) {
    // A missing number is stack argument 2 either way: f() reports it as #2, but c:IsCameraType()
    // reports it as #1.
    RunCases({
        {"local f = tweaks.tCamera.New().IsCameraType; return f(5, 1)",
         "Failed to unbox argument 1 as a 'tCamera' during method call -- got a 'number' instead"},
        // Argument 2 is read first, so its error comes before a bad self.
        {"local f = tweaks.tCamera.New().IsCameraType; return f()",
         "bad argument #2 to 'f' (number expected, got no value)"},
        {"return tweaks.tCreatureRagdollParameters.New().FindAlternativeGroupEntry(5, {})",
         "bad argument #2 to 'FindAlternativeGroupEntry' (string expected, got table)"},
        {"local f = tweaks.tCamera.New().IsCameraType; return f(tweaks.tArrow.New(), 1)",
         "Failed to unbox argument 1 as a 'tCamera' during method call -- got a 'tArrow' instead"},
        {"local c = tweaks.tCamera.New(); return c:IsCameraType()",
         "bad argument #1 to 'IsCameraType' (number expected, got no value)"},
        {"local c = tweaks.tCamera.New(); return c:GetEffectEntry('x')",
         "bad argument #1 to 'GetEffectEntry' (number expected, got string)"},
    });
}

// Scripts and C++ look at the same records here: what one side writes, the other reads through the
// generated methods.
TEST_F(BindingTest, GeneratedAccessorsReadVectorsArraysListsAndMaps) {
    // A vector: New makes a struct box whose copy the fetch reaches.
    ASSERT_EQ(RunScript("v = tweaks.tVector3.New(); return tostring(v ~= nil)"), "true");
    // The global keeps the box alive, so the fetched pointer stays good after the stack is
    // cleared.
    lua_getglobal(L, "v");
    dc::tVector3* vector = LuaToDcPointer<dc::tVector3>(L, -1);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(std::memcmp(vector, std::string(sizeof(dc::tVector3), '\0').data(), sizeof(dc::tVector3)), 0);
    lua_settop(L, 0);

    // A struct with an embedded fixed array, written through the fetch and read by the methods.
    ASSERT_EQ(RunScript("s = tweaks.tMFXSwitches.New(); return s:GetSwitchListLength()"), "6");
    lua_getglobal(L, "s");
    dc::tMFXSwitches* switches = LuaToDcPointer<dc::tMFXSwitches>(L, -1);
    ASSERT_NE(switches, nullptr);
    const int16_t values[6] = {3, -4, 5, 6, 7, 8};
    // The six 16-bit values sit at the start of the record. Writing through the fetched pointer
    // changes the script's own copy, as the cases below confirm.
    std::memcpy(reinterpret_cast<unsigned char*>(switches), values, sizeof(values));
    lua_settop(L, 0);
    RunCases({
        {"return s:GetSwitchListEntry(1)", "3"},
        {"return s:GetSwitchListEntry(2)", "-4"},
        {"return s:GetSwitchListEntry(6)", "8"},
        {"return s:GetSwitchListEntry(0)", "nil"}, // outside the array: nil, never a read past it
        {"return s:GetSwitchListEntry(7)", "nil"},
        {"return s.New", "nil"}, // a value finds no functions or enumerations of its class
        {"return s.eFlags", "nil"},
    });

    // Engine records behind pointer boxes: a dynamic list of numbers, an enumeration field, a
    // list of records and a map of name hashes.
    float angles[2] = {1.5f, -2.0f};
    dc::tCollision collision{};
    dc::Array<float> list;
    list.Set(angles, 2);
    // 304 is the byte offset of ImpulseCameraOverrideAngleList; the cases below read the two
    // floats back through its accessors. It must follow the schema if the layout changes.
    std::memcpy(reinterpret_cast<unsigned char*>(&collision) + 304, &list, sizeof(list));
    LuaPushDcPointer(L, &collision);
    lua_setglobal(L, "col");

    dc::tCamera camera{};
    // Byte 72 is CameraType, and 6 is kPlayerCamera.
    reinterpret_cast<unsigned char*>(&camera)[72] = 6;
    LuaPushDcPointer(L, &camera);
    lua_setglobal(L, "cam");

    dc::tRagdollParameterGroup group{};
    // Value first, then key, as the map stores its entries. The second slot, with all key bits
    // set, is empty.
    struct Slot {
        dc::tRagdollParameterGroup* value;
        uint64_t key;
    } slots[2] = {{&group, StringHash64NoCase("LeftArm")}, {nullptr, ~uint64_t{0}}};
    dc::tCreatureRagdollParameters ragdoll{};
    dc::Map<uint64_t, dc::tRagdollParameterGroup*> map;
    map.Set(slots, 2);
    // 32 is the byte offset of AlternativeGroup, which the finder searches.
    std::memcpy(reinterpret_cast<unsigned char*>(&ragdoll) + 32, &map, sizeof(map));
    LuaPushDcPointer(L, &ragdoll);
    lua_setglobal(L, "rag");
    LuaPushDcPointer(L, &group);
    lua_setglobal(L, "group");

    // Script indices start at 1, so entry 2 is angles[1]. The extra away list was left zeroed and
    // must read as empty.
    RunCases({
        {"return col:GetImpulseCameraOverrideAngleListLength()", "2"},
        {"return col:GetImpulseCameraOverrideAngleListEntry(2)", "-2"},
        {"return col:GetImpulseCameraOverrideExtraAwayValueListLength()", "0"},
        {"return col:GetImpulseCameraOverrideExtraAwayValueListEntry(1)", "nil"},
        {"return cam:IsCameraType(tweaks.tCamera.eCameraType.kPlayerCamera)", "true"},
        {"return cam:IsCameraType(0)", "false"},
        {"return rawequal(rag:FindAlternativeGroupEntry('leftarm'), group)", "true"},
        {"return rag:FindAlternativeGroupEntry('RightArm')", "nil"},
    });
}

// Indexing an enumeration by name gives its number, and calling it with a number gives the name.
TEST_F(BindingTest, EnumerationsReadAsTheTablesGiveThem) {
    // Values are signed 32-bit numbers, so a flag in the top bit reads as -2147483648 and one with
    // all bits set as -1. Names are case-sensitive: a wrong element raises an error, whereas a
    // wrong enumeration, such as eaxis, is just nil.
    RunCases({
        {"return tweaks.tCamera.eCameraType.kPlayerCamera", "6"},
        {"return tweaks.tCamera.eCameraType(6)", "kPlayerCamera"},
        {"return tweaks.tCamera.eCameraType.kplayercamera", "enum element 'kplayercamera' does not exist"},
        {"return tweaks.tCollisionEntity.eType(2048)", "kInvisibleBarrier"},
        {"return tweaks.tPlayFX.eFlags(0x2000)", "kFInheritTime"},
        {"return tweaks.tCollision.eFlags.kFCauseRicochet", "-2147483648"},
        {"return tweaks.tCollision.eFlags(-2147483648)", "kFCauseRicochet"},
        {"return tweaks.tBranchBase.Result.kRCount", "67"},
        {"return tweaks.eAxis.kAXS_X_WorldNegDirection", "40"},
        {"return tweaks.eAxis(3)", "kAXS_None"},
        {"return tweaks.eTeams(0)", "kTeam0"},
        {"return tweaks.eBranchEvent(117)", "kENav_BaseMap"},
        {"return tweaks.eBranchEvent.kEDefault", "0"},
        {"return tweaks.eNavAnimations.kNumberOfHardcodedAnimations", "266"},
        {"return tweaks.eGroundType.kGT_ALL", "-1"},
        {"return tweaks.ePartFlags.kPartAll", "-1"},
        {"return tweaks.eCmbtFlags.kCmbtInhibitDTree", "-2147483648"},
        {"return tweaks.eHitFlags.kHitAll", "-1"},
        {"return tweaks.eTokenState._kStateCount", "3"},
        {"return tweaks.eaxis", "nil"},
    });
    // Every row carries its name's hash and the row after the last is the end.
    for (int32_t i = 0; i < kLuaTweaksEnumCount; ++i) EXPECT_NE(g_LuaTweaksEnums[i].hash, 0u) << i;
    // A hash of 0 ends the table, which is why no real row may have one.
    EXPECT_EQ(g_LuaTweaksEnums[kLuaTweaksEnumCount].hash, 0u);
    EXPECT_EQ(g_LuaTweaksEnums[2].hash, StringHash64("eAxis"));
    // The pointer class shares the methods and enumerations but has no New.
    const LuaClassDesc* pointer = LuaDataTypes_Find("tCamera", kLuaClassDcPointer);
    const LuaClassDesc* structure = LuaDataTypes_Find("tCamera", kLuaClassDcStruct);
    // The pointers are compared, not the contents: both classes use the same arrays, so a change
    // to the rows shows in both.
    EXPECT_EQ(pointer->m_methods, structure->m_methods);
    EXPECT_EQ(pointer->m_enums, structure->m_enums);
    EXPECT_EQ(pointer->m_staticFunctionCount, 0u);
    // The struct class's one static function is New.
    EXPECT_EQ(structure->m_staticFunctionCount, 1u);
    EXPECT_EQ(structure->m_kind, kLuaClassDcStruct);
    EXPECT_EQ(pointer->m_typeIndex, 72);
    // The schema's record of a handle-face type knows its handle and pointer classes.
    EXPECT_EQ(dc::g_TypeTable[1].handleLuaClass, LuaDataTypes_Find("tColor", kLuaClassDcHandle));
    EXPECT_EQ(dc::g_TypeTable[1].pointerLuaClass, LuaDataTypes_Find("tColor", kLuaClassDcPointer));
}

// A hash argument may be text, a number or a boxed large integer; the fetch writes the hash or the
// caller's default and returns whether it found one.
TEST_F(BindingTest, StringHashArgumentsTakeTextNumbersAndLargeIntegers) {
    const uint64_t onDeath = StringHash64NoCase("OnDeath");
    lua_pushliteral(L, "ondEATH");
    lua_pushnumber(L, 7);
    // 16 bytes hold just the tag and the hash, which is taken as it is and not hashed again.
    PushTagged(&g_LuaClassLargeInteger, onDeath, 16);
    lua_pushnil(L);
    uint64_t hash = 0;
    EXPECT_TRUE(LuaToStringHash(L, 1, &hash, 9));
    EXPECT_EQ(hash, onDeath);
    EXPECT_TRUE(LuaToStringHash(L, 2, &hash, 9));
    // The number is hashed as its text, "7".
    EXPECT_EQ(hash, StringHash64NoCase("7"));
    EXPECT_TRUE(LuaToStringHash(L, 3, &hash, 9));
    EXPECT_EQ(hash, onDeath);
    // Nil is refused, and the default given by the caller lands in the output.
    EXPECT_FALSE(LuaToStringHash(L, 4, &hash, 9));
    EXPECT_EQ(hash, 9u);
    // Index 5 is past the top. The default differs from the one before, so a value left over from
    // the last call cannot pass.
    EXPECT_FALSE(LuaToStringHash(L, 5, &hash, 11));
    EXPECT_EQ(hash, 11u);
    EXPECT_EQ(StringHash64NoCase(""), 0u);
    lua_settop(L, 0);

    // A Lua number, normally a double, is exact only up to 2^53 and cannot carry every 64-bit
    // hash. The low 16 bits always fit and print exactly.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        lua_pushnumber(S, static_cast<lua_Number>(LuaCheckStringHash(S, 3) & 0xFFFF));
        return 1;
    });
    lua_setglobal(L, "check");
    const std::string low = std::to_string(onDeath & 0xFFFF);
    // The checking form raises where the other returns false, and its message tells a missing
    // argument from an explicit nil. A table gets Lua's usual string error instead.
    RunCases({
        {"return check(1, 2, 'OnDeath')", low.c_str()},
        {"return check(1, 2)",
         "Failed to unbox argument 3 as a string hash during method call -- got a '(no argument)' instead"},
        {"return check(1, 2, nil)",
         "Failed to unbox argument 3 as a string hash during method call -- got a '(nil reference)' instead"},
        {"return check(1, 2, {})", "bad argument #3 to 'check' (string expected, got table)"},
    });
}

} // namespace
