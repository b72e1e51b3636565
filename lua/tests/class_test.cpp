// Class metatables, namespaces, enums and text of boxes; attributes read and written through
// handle, pointer and struct boxes of a small schema of our own; argument names and errors.
#include "lua/lua_attributes.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_engine_module.h"
#include "lua/lua_root_namespaces.h"
#include "lua/tests/lua_test_support.h"

#include "core/reflection/owned_strings.h"
#include "core/reflection/schema_records.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Id of the game object pool that SetUp creates, Spawn registers objects in and TearDown releases.
// All three must use the same number.
constexpr int32_t kClassTestPool = 24;

struct InnerData {
    int32_t x;
    int32_t pad;
};

// The structure the tests read and write by field name. Scripts know it through kFields, which
// takes its offsets from here with offsetof, so members may move but not be renamed without
// changing the table. spare has no row of its own; scripts reach it through ptr when a test points
// ptr at it.
struct AttrData {
    int64_t big;
    uint8_t byte;
    uint8_t flags;
    uint16_t half;
    float speed;
    char label[16];
    uint64_t tag;
    const char* text;
    InnerData inner;
    InnerData* ptr;
    uint64_t items[2];
    InnerData spare;
};

// Puts the kind above the two low bits of the byte and leaves those at zero, so a kind numbered 3
// would be stored as 12.
constexpr uint8_t KindByte(dc::FieldKind kind) {
    return uint8_t(kind << 2);
}

// Order matters here: rows 0 to 10 describe AttrData and row 11 describes InnerData, and SetUp
// splits the table at kAttrFieldCount. Inner and Ptr carry a 1, the index of InnerData in types_.
// A new AttrData row has to go before X.
const dc::FieldDesc kFields[] = {
    {"Big", "Big", offsetof(AttrData, big), 8, KindByte(dc::kFK_Int), 0, 0, -1, 0, -1, -1},
    {"Byte", "Byte", offsetof(AttrData, byte), 1, KindByte(dc::kFK_UInt), 0, 0, -1, 0, -1, -1},
    {"On", "On", offsetof(AttrData, flags), 1, KindByte(dc::kFK_Bool), 0, 0, -1, 0, -1, -1},
    {"Half", "Half", offsetof(AttrData, half), 2, KindByte(dc::kFK_Float), 0, 0, -1, 0, -1, -1},
    {"Speed", "Speed", offsetof(AttrData, speed), 4, KindByte(dc::kFK_Float), 0, 0, -1, 0, -1, -1},
    {"Label", "Label", offsetof(AttrData, label), 16, KindByte(dc::kFK_CharArray), 0, 0, -1, 0, -1, -1},
    {"Tag", "Tag", offsetof(AttrData, tag), 8, KindByte(dc::kFK_NameHash), 0, 0, -1, 0, -1, -1},
    {"Text", "Text", offsetof(AttrData, text), 8, KindByte(dc::kFK_String), 0, 0, -1, 0, -1, -1},
    {"Inner", "Inner", offsetof(AttrData, inner), 0, KindByte(dc::kFK_Struct), 0, 0, -1, 1, -1, -1},
    {"Ptr", "Ptr", offsetof(AttrData, ptr), 8, KindByte(dc::kFK_Pointer), 0, 0, -1, 1, -1, -1},
    {"Items", "Items", offsetof(AttrData, items), 16, KindByte(dc::kFK_Array), 0, 0, -1, 0, -1, -1},
    {"X", "X", offsetof(InnerData, x), 4, KindByte(dc::kFK_Int), 0, 1, -1, 0, -1, -1},
};
// Must equal the number of AttrData rows in kFields. It is both the length of type 0's run of
// fields and the first row of type 1, so a wrong value moves X to the wrong type.
constexpr int32_t kAttrFieldCount = 11;
// The mask picks bit 2 of the byte that holds On. Clearing it in 0x0F gives 0x0B, which the handle
// test checks.
const dc::BoolDesc kBools[] = {{0x4, 0}};

// The descriptors are constant-initialised and start out unregistered. ClassTest::SetUp registers
// them once and fills in their kind and type index.
constinit LuaClassDesc g_attrHandle("AttrHandle", LuaClassDescUnregistered{});
constinit LuaClassDesc g_attrPointer("AttrPointer", LuaClassDescUnregistered{});
constinit LuaClassDesc g_attrStruct("AttrStruct", LuaClassDescUnregistered{});
constinit LuaClassDesc g_innerHandle("InnerHandle", LuaClassDescUnregistered{});
constinit LuaClassDesc g_innerPointer("InnerPointer", LuaClassDescUnregistered{});

// The data block's owner: a client of the object that scripts reach through handle boxes.
struct AttrOwner : goClient {
    // Sets the client index by hand after the base constructor. The handle test asserts that the
    // id made from this owner resolves back to it before it relies on any box.
    AttrOwner(const svrClientParm* parm, goGameObject* object) : goClient(parm, object) { clientIndex = 0; }
    void* GetData() override { return block; }
    bool HasData() override { return writable; }
    // Tells whether an address lies inside the block, comparing bytes so that the target's type
    // does not matter. The first byte itself is not counted, and a null block owns nothing. spare
    // lies further in, so a ptr aimed at it passes, which is how H.Ptr becomes a handle box on the
    // same owner.
    bool OwnsAddress(const void* address) override {
        auto* at = static_cast<const unsigned char*>(address);
        auto* start = reinterpret_cast<const unsigned char*>(block);
        return block != nullptr && at > start && at < start + sizeof(AttrData);
    }
    // Borrowed from the test, not owned. While it is null, both reads and writes through a handle
    // fail with "no attributes?".
    AttrData* block = nullptr;
    // Returned by HasData. When false, writes are refused with "attributes are not mutable" while
    // reads still work.
    bool writable = true;
};

// Fixture that swaps the process-wide reflection tables for a two-type schema, opens a pool and a
// bare VM, and puts the tables back afterwards. The schema tables are members, so they live
// exactly as long as one test, while the class descriptors are globals that stay registered for
// the whole run.
class ClassTest : public gotest::GameObjectTest, protected luatest::BareVM {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        // SetUp runs before each test but the descriptors outlive the fixture, so the static
        // initialiser keeps them from being registered a second time.
        static const bool registered = [] {
            for (LuaClassDesc* desc :
                 {&g_attrHandle, &g_attrPointer, &g_attrStruct, &g_innerHandle, &g_innerPointer})
                LuaClass_Register(desc);
            return true;
        }();
        (void)registered;
        // The kind decides how a box reaches its data, through an owner's handle, a raw pointer or
        // bytes held in the box. The type index below selects the row of types_: 0 for AttrData, 1
        // for InnerData.
        g_attrHandle.m_kind = kLuaClassDcHandle;
        g_attrPointer.m_kind = kLuaClassDcPointer;
        g_attrStruct.m_kind = kLuaClassDcStruct;
        g_innerHandle.m_kind = kLuaClassDcHandle;
        g_innerPointer.m_kind = kLuaClassDcPointer;
        g_attrHandle.m_typeIndex = g_attrPointer.m_typeIndex = g_attrStruct.m_typeIndex = 0;
        g_innerHandle.m_typeIndex = g_innerPointer.m_typeIndex = 1;

        // Builds one name index per type. Entries keep the row number in the whole of kFields, not
        // the position within the type, so X is stored as 11 and not 0.
        for (int32_t type = 0; type < 2; ++type) {
            const int32_t first = type == 0 ? 0 : kAttrFieldCount;
            const int32_t count = type == 0 ? kAttrFieldCount : 1;
            std::vector<dc::FieldIndexEntry>& index = indexes_[type];
            for (int32_t f = first; f < first + count; ++f)
                index.push_back({StringHash64(kFields[f].name), f});
            // Hash order differs from row order, which is why an entry carries its row number
            // along with the hash.
            std::sort(index.begin(), index.end(), [](auto& a, auto& b) { return a.hash < b.hash; });
        }
        // The type rows keep raw pointers into the index vectors, so they are filled after the
        // vectors are complete. Growing a vector later could move its storage and leave the
        // pointer dangling.
        types_[0] = {"tAttrTest",   "AttrTest",     sizeof(AttrData),   8,      0, kAttrFieldCount, -1, -1,
                     &g_attrHandle, &g_attrPointer, indexes_[0].data(), nullptr};
        types_[1] = {"tInner",       "Inner",         sizeof(InnerData),  4,      kAttrFieldCount, 1, -1, -1,
                     &g_innerHandle, &g_innerPointer, indexes_[1].data(), nullptr};
        tables_.types = types_;
        tables_.typeCount = 2;
        tables_.fields = kFields;
        tables_.fieldCount = int32_t(std::size(kFields));
        tables_.bools = kBools;
        tables_.boolCount = 1;
        // The tables in force are remembered before the swap, because TearDown has to put them
        // back before tables_ dies with the fixture.
        previous_ = Reflection_Tables();
        Reflection_SetTables(&tables_);

        ASSERT_TRUE(GameObjectPool_CreateWithId(kClassTestPool));
        OpenVM();
    }
    // Undoes SetUp in reverse: the VM closes while the pool and the schema its boxes refer to
    // still exist. The neighbour hooks are cleared here because the test that installs them does
    // not do so itself.
    void TearDown() override {
        CloseVM();
        GameObjectPool_ReleaseId(kClassTestPool, false);
        Reflection_SetTables(previous_);
        LuaNeighbours_Set(nullptr);
        GameObjectTest::TearDown();
    }
    // Makes a named object and registers it in the test pool. A failed registration is reported
    // but the object is still returned, so the test goes on.
    goGameObject* Spawn(const char* name) {
        goGameObject* object = Make(name);
        EXPECT_TRUE(GameObjectPool_Register(object, kClassTestPool, nullptr));
        return object;
    }

    dc::TypeDesc types_[2] = {};
    std::vector<dc::FieldIndexEntry> indexes_[2];
    dc::SchemaTables tables_ = {};
    const dc::SchemaTables* previous_ = nullptr;
};

TEST_F(ClassTest, HandleBoxesReadAndWriteTheOwnersDataBlock) {
    AttrData data{};
    // A value past 32 bits: the read below gives 5, the low half. The later check that big equals
    // 12 shows that a write replaces all 64 bits, since the 2^32 part is gone.
    data.big = (int64_t(1) << 32) + 5;
    // 255 tells an unsigned read from a signed one, which would give -1.
    data.byte = 255;
    data.flags = 0x0F;
    // Aimed inside the same block on purpose, so that the owner recognises the address as its own.
    data.ptr = &data.spare;
    data.spare.x = 21;
    goGameObject* object = Spawn("holder");
    svrClientParm parm;
    parm.typeWord = 12;
    AttrOwner owner(&parm, object);
    owner.block = &data;
    // Handle boxes depend on the owner's id resolving. Checking it first keeps a broken set-up
    // from showing up as a row of failed reads.
    ASSERT_EQ(GameObjectId_ResolveClient(LuaScriptObjectId(&owner)), &owner);
    LuaPushHandleBox(L, &owner, 0, &g_attrHandle);
    lua_setglobal(L, "H");

    // The cases share one block and run in order, so later ones see earlier writes. 3.7 is cut to
    // 3, the string '12' is taken as a number, and a 20-letter label keeps 15 letters because the
    // 16-byte array needs its terminator. Argument #3 in the message is the value, after the box
    // and the key.
    RunCases({
        {"return H.Big", "5"},
        {"return H.Byte", "255"},
        {"H.Big = 3.7 return H.Big", "3"},
        {"H.Big = '12' return H.Big", "12"},
        {"H.Big = {}", "bad argument #3 to '__newindex' (number expected, got table)"},
        {"H.Label = string.rep('x', 20) return H.Label", "xxxxxxxxxxxxxxx"},
        {"H.On = nil return H.On", "false"},
        {"H.Half = 1.5 return H.Half", "1.5"},
        {"return H.Text", ""},
        {"return H.Inner.X", "0"},
        {"H.Inner.X = 4 return H.Inner.X", "4"},
        {"return H.Ptr.X", "21"},
        {"return H.Missing", "nil"},
        {"return H.Tag", "unsupported attribute type trying to get Tag from a dc handle"},
        {"H.Items = 1", "unsupported attribute type trying to set Items from a dc handle"},
    });
    EXPECT_EQ(data.big, 12);
    EXPECT_EQ(data.flags, 0x0B) << "the other bits of the word stay";
    EXPECT_EQ(data.inner.x, 4);
    // Tag can be written but not read back, since the field holds just a hash. The hash ignores
    // case, so 'abc' and "ABC" store the same number.
    EXPECT_EQ(RunScript("H.Tag = 'abc'"), "");
    EXPECT_EQ(data.tag, StringHash64NoCase("ABC"));
    // The pointer into the owner's block comes back as a handle box on the same owner.
    lua_getglobal(L, "H");
    lua_getfield(L, -1, "Ptr");
    const auto* inner = static_cast<const LuaBoxBody*>(lua_touserdata(L, -1));
    // The box holds the target's offset from the start of the owner's block, not its address.
    EXPECT_EQ(inner->word2, offsetof(AttrData, spare));
    EXPECT_TRUE(LuaCheckTag(L, -1, &g_innerHandle));
    lua_settop(L, 0);

    // Text lives with the data block, not with the short-lived handle box.
    EXPECT_EQ(RunScript("H.Text = 'hello' collectgarbage() collectgarbage() return H.Text"), "hello");
    EXPECT_STREQ(data.text, "hello");
    EXPECT_EQ(RunScript("H.Text = nil return H.Text"), "");
    EXPECT_EQ(data.text, nullptr);

    // Two separate failures: a block that may not be written still answers reads, while a missing
    // block refuses both. The value 12 is still the one written by the cases above.
    owner.writable = false;
    RunCases({{"H.Big = 1", "attributes are not mutable"}, {"return H.Big", "12"}});
    owner.writable = true;
    owner.block = nullptr;
    RunCases({{"H.Big = 1", "no attributes?"}, {"return H.Big", "no attributes?"}});
    owner.block = &data;
    // Whatever bits a light userdata carries, it is never read as a handle.
    for (int light = 0; light < 2; ++light) {
        // Calls the getter directly, so no metatable stands between the bad value and the check.
        // The full userdata of 4 bytes is smaller than a tag word, and the light one holds a small
        // made-up address; both must end as "null handle".
        lua_pushcfunction(L, [](lua_State* S) { return LuaGetHandleAttribute(S, &kFields[0]); });
        if (light != 0)
            lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(0x10)));
        else
            lua_newuserdata(L, 4);
        ASSERT_NE(lua_pcall(L, 1, 1, 0), LUA_OK);
        EXPECT_STREQ(lua_tostring(L, -1), "null handle");
        lua_settop(L, 0);
    }
    // The block and the owner still exist here; the object alone is gone. That is enough to turn
    // the error from a missing block into "dead handle".
    Destroy(object);
    RunCases({{"return H.Big", "dead handle"}, {"H.Big = 1", "dead handle"}});
    EXPECT_EQ(Field_ReleaseOwnedStrings(&data, sizeof(data)), 0u) << "the text went with its nil";
}

TEST_F(ClassTest, PointerBoxesReadAndStructBoxesKeepTheirBytes) {
    AttrData data{};
    data.byte = 9;
    data.inner.x = 33;
    data.ptr = nullptr;
    // The box is memoized by address, and so are the nested ones made from it: P.Inner read twice
    // gives the same userdata, as the rawequal case checks.
    BoxAndMemoizePointer(L, &data, &g_attrPointer);
    lua_setglobal(L, "P");
    // Builds a struct box by hand: one tag word followed by a copy of the structure. The tag is
    // computed from the userdata's own address and the class, so it can be made only once the
    // memory exists.
    auto* body = static_cast<unsigned char*>(lua_newuserdata(L, sizeof(uintptr_t) + sizeof(AttrData)));
    *reinterpret_cast<uintptr_t*>(body) = LuaBox_Tag(body, &g_attrStruct);
    std::memcpy(body + sizeof(uintptr_t), &data, sizeof(data));
    LuaPushClassMetatable(L, &g_attrStruct);
    lua_setmetatable(L, -2);
    lua_setglobal(L, "S");

    // P refuses writes, and its null Ptr reads as nil instead of a box. S accepts writes to its
    // own bytes and turns the number 42 into text, but gives no box for a structure nested inside
    // it.
    RunCases({
        {"return P.Byte", "9"},
        {"return P.Inner.X", "33"},
        {"return rawequal(P.Inner, P.Inner)", "true"},
        {"return P.Ptr", "nil"},
        {"P.Byte = 1", "cannot set member 'Byte'"},
        {"return P.Tag", "unsupported attribute type trying to get Tag from a dc pointer"},
        {"S.Byte = 200 return S.Byte", "200"},
        {"S.Text = 'kept' collectgarbage() return S.Text", "kept"},
        {"S.Text = 42 return S.Text", "42"},
        {"return S.Inner", "unsupported attribute type trying to get Inner from a dc struct"},
        {"S.Items = 1", "unsupported attribute type trying to set Items for a dc struct"},
    });
    EXPECT_EQ(data.byte, 9) << "a struct box holds a copy";
    lua_getglobal(L, "P");
    lua_getfield(L, -1, "Inner");
    // A structure reached through a pointer box comes back as a pointer box too, of the class
    // named in the type row of InnerData.
    EXPECT_TRUE(LuaCheckTag(L, -1, &g_innerPointer));
    lua_settop(L, 0);
}

TEST_F(ClassTest, TablesFillStructuresFieldByField) {
    AttrData data{};
    data.big = 77;
    data.ptr = &data.spare;
    // A lambda with captures cannot become a lua_CFunction, so the target is passed through a
    // static. It is set again on each run because data is a local.
    static AttrData* s_target;
    s_target = &data;
    lua_pushcfunction(L, [](lua_State* S) {
        LuaReadStructFromTable(s_target, sizeof(AttrData), 0, S, 1, nullptr, 1);
        return 0;
    });
    lua_setglobal(L, "Fill");
    lua_pushcfunction(L, [](lua_State* S) {
        // Differs from Fill in the name "Part" alone. A table without that key is accepted and
        // raises nothing.
        LuaReadStructFromTable(s_target, sizeof(AttrData), 0, S, 1, "Part", 1);
        return 0;
    });
    lua_setglobal(L, "FillPart");
    // Nested tables fill Inner in place and follow Ptr to spare. An unknown name is ignored, but a
    // key that is not a string is an error, and so is a field kind that cannot be read from a
    // table.
    RunCases({
        {"Fill{Byte = 7, Label = 'hey', Inner = {X = 9}, Ptr = {X = 5}, Unknown = 1, Text = 'kept'}", ""},
        {"FillPart{Other = 1}", ""},
        {"Fill{[1] = 2}", "bad argument #1 to 'Fill' (string expected, got number)"},
        {"Fill{Items = 1}", "unsupported attribute type trying to get Items from a lua table"},
    });
    EXPECT_EQ(data.byte, 7);
    EXPECT_STREQ(data.label, "hey");
    EXPECT_EQ(data.inner.x, 9);
    EXPECT_EQ(data.spare.x, 5) << "a pointer into the structure is followed";
    EXPECT_EQ(data.big, 77) << "fields the table does not name keep their contents";
    // Moves the pointer 100 elements past inner, 800 bytes on and well outside AttrData. A target
    // outside the structure is treated as read only and the write is refused.
    data.ptr = &data.inner + 100;
    EXPECT_EQ(RunScript("Fill{Ptr = {X = 1}}"),
              "read only attributes found trying to set Ptr from a lua table via a pointer");
}

// A namespace with a function, an enum, a base and a nested namespace.
int NsOne(lua_State* L) {
    lua_pushnumber(L, 1);
    return 1;
}
int NsBaseFn(lua_State* L) {
    lua_pushliteral(L, "base");
    return 1;
}
// Fails on purpose. luaL_error adds no source position when a C function raises it, so the message
// is exactly "boom".
int FailingRegistration(lua_State* L) {
    return luaL_error(L, "boom");
}
// Registration function for the nested namespace, which it receives as a table at index 1. The raw
// set pops the key and value and skips __newindex.
int AddMember(lua_State* L) {
    lua_pushliteral(L, "extra");
    lua_pushliteral(L, "added");
    lua_rawset(L, 1); // a namespace refuses plain assignment
    return 0;
}
// Offered as __tostring in the metamethod rows of g_plainClass, yet the test expects tostring to
// give the class name: the class's own text wins over the row.
int RawToString(lua_State* L) {
    lua_pushliteral(L, "raw");
    return 1;
}
// Reports its length without the terminator, 11 for this text, and returns true to say that it
// supplied the text.
bool FormatBox(lua_State*, int, char* buffer, uint32_t capacity, uint32_t* length) {
    *length = uint32_t(std::snprintf(buffer, capacity, "<formatted>"));
    return true;
}

// The null ends the list of names; the values have no terminator and are matched by position. The
// third value is past 32 bits and reads as 5 in scripts.
const char* const kModeNames[] = {"A", "B", "C", nullptr};
const int64_t kModeValues[] = {1, -2, 0x100000005};
const LuaClassEnumEntry kNsEnums[] = {{StringHash64("Mode"), kModeNames, kModeValues}, {0, nullptr, nullptr}};
// Row lists end with an empty row, which the function count leaves out: two rows here, one
// function.
LuaClassFunctionEntry g_nsRows[] = {{StringHash64("F"), "F", &NsOne}, {0, nullptr, nullptr}};
LuaClassFunctionEntry g_nsBaseRows[] = {{StringHash64("H"), "H", &NsBaseFn}, {0, nullptr, nullptr}};
const LuaClassMetamethodEntry kRawEntries[] = {{"__tostring", &RawToString}, {nullptr, nullptr}};

constinit LuaClassDesc g_nsTest("NsTest", LuaClassDescUnregistered{});
constinit LuaClassDesc g_nsBase("NsBase", LuaClassDescUnregistered{});
constinit LuaClassDesc g_nsInner("Inner", LuaClassDescUnregistered{});
constinit LuaClassDesc g_nsBad("Bad", LuaClassDescUnregistered{});
constinit LuaClassDesc* g_nsChildren[] = {&g_nsInner, &g_nsBad, nullptr};
constinit LuaClassDesc g_plainClass("PlainClass", LuaClassDescUnregistered{});
constinit LuaClassDesc g_formattedClass("FormattedClass", LuaClassDescUnregistered{});

// Two tests need these classes and either may run first or alone, so both call this and the static
// registers them once.
void RegisterTextClasses() {
    static const bool registered = [] {
        LuaClass_Register(&g_plainClass);
        LuaClass_Register(&g_formattedClass);
        return true;
    }();
    (void)registered;
}

TEST_F(ClassTest, NamespacesEnumsAndTheTextOfBoxes) {
    // F and H go in through two different row lists. H belongs to the base, so NsTest.H() also
    // proves that a lookup missing in the namespace goes on to m_base.
    LuaClass_AttachRows(&g_nsTest, kLuaRowsFunctions, g_nsRows);
    LuaClass_AttachRows(&g_nsBase, kLuaRowsMoreFunctions, g_nsBaseRows);
    EXPECT_EQ(g_nsTest.m_staticFunctionCount, 1u);
    g_nsTest.m_enums = kNsEnums;
    g_nsTest.m_base = &g_nsBase;
    g_nsTest.m_nestedClasses = g_nsChildren;
    g_nsInner.m_registerFunction = &AddMember;
    g_nsBad.m_registerFunction = &FailingRegistration;
    g_plainClass.m_metamethods = kRawEntries;
    g_formattedClass.m_toString = &FormatBox;
    RegisterTextClasses();
    LuaRegisterCodeSideModule(&g_nsTest, L);
    static int target;
    BoxAndMemoizePointer(L, &target, &g_plainClass);
    lua_setglobal(L, "Plain");
    static int other;
    BoxAndMemoizePointer(L, &other, &g_formattedClass);
    lua_setglobal(L, "Formatted");

    // Order matters: nested namespaces are made on first access, so the rawget that expects nil
    // must come before the first use of Inner, and the next case finds it stored. Bad raises its
    // error on access, not when the module is registered. Calling an enum maps a value back to its
    // name, and an unknown value returns nothing at all, hence the count of 0.
    RunCases({
        {"return NsTest.F()", "1"},
        {"return NsTest.F == NsTest.F", "true"},
        {"return package.loaded.NsTest == NsTest", "true"},
        {"return NsTest.H()", "base"},
        {"return NsTest.nothing", "nil"},
        {"return NsTest[true]", "only string indexes"},
        {"NsTest.x = 1", "cannot set member 'x'"},
        {"return getmetatable(NsTest)", "false"},
        {"return rawget(NsTest, 'Inner')", "nil"},
        {"return rawequal(NsTest.Inner, NsTest.Inner) and rawget(NsTest, 'Inner') ~= nil", "true"},
        {"return NsTest.Inner.extra", "added"},
        {"return NsTest.Bad", "Error in manual registration function for: Bad : boom"},
        {"return NsTest.Mode.A", "1"},
        {"return NsTest.Mode.B", "-2"},
        {"return NsTest.Mode.C", "5"},
        {"return NsTest.Mode.Z", "enum element 'Z' does not exist"},
        {"return NsTest.Mode(-2)", "B"},
        {"return select('#', NsTest.Mode(99))", "0"},
        {"NsTest.Mode.A = 3", "cannot set member 'A'"},
        {"return getmetatable(NsTest.Mode)", "false"},
        {"return tostring(Plain)", "PlainClass"},
        {"return tostring(Formatted)", "<formatted>"},
        {"return getmetatable(Plain)", "false"},
        {"return Plain.anything", "nil"},
    });
    lua_getglobal(L, "Plain");
    // Scripts see false from getmetatable, but the C function ignores the __metatable field and
    // reaches the real table.
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__identity");
    EXPECT_STREQ(lua_tostring(L, -1), "Class PlainClass");
    lua_getfield(L, -2, "__codesideluaclass");
    EXPECT_EQ(lua_touserdata(L, -1), &g_plainClass);
    lua_settop(L, 0);
    lua_getglobal(L, "NsTest");
    ASSERT_TRUE(lua_getmetatable(L, -1));
    lua_getfield(L, -1, "__identity");
    EXPECT_STREQ(lua_tostring(L, -1), "Namespace NsTest");
    lua_settop(L, 0);
}

TEST_F(ClassTest, TheEngineAndTweaksRootsReachEveryVm) {
    LuaRootNamespaces_Register();
    LuaRootNamespaces_Register(); // linked once
    ASSERT_EQ(LuaRootNamespaces_First(), &g_LuaClassEngine);
    EXPECT_EQ(g_LuaClassEngine.m_next, &g_LuaClassTweaks);
    EXPECT_EQ(g_LuaClassTweaks.m_next, nullptr);
    int32_t children = 0;
    // The child list ends with null; the count must agree with the constant kept beside it.
    for (LuaClassDesc* const* c = g_LuaClassTweaks.m_nestedClasses; *c != nullptr; ++c) ++children;
    EXPECT_EQ(children, kLuaTweaksChildCount);
    LuaRegisterCodeSideModules(L);
    RunCases({
        {"return engine.InterfaceVersion()", "2"},
        {"engine.x = 1", "cannot set member 'x'"},
        {"return package.loaded.engine == engine and package.loaded.tweaks == tweaks", "true"},
        {"return engine.Vector ~= nil and engine.VFSBool ~= nil", "true"},
        {"return tweaks.nothing", "nil"},
        {"return tweaks.tColor ~= nil and tweaks.tShadows ~= nil", "true"},
        {"return tweaks.tLevelsRange", "nil"},
    });
    // Unlinks both roots, so that the engine module can be tested alone below.
    LuaRootNamespaces_Unregister();
    EXPECT_EQ(LuaRootNamespaces_First(), nullptr);

    // The engine module alone: declared once, linked again after an unlink.
    LuaEngineModule_Init();
    LuaEngineModule_Init();
    ASSERT_EQ(LuaRootNamespaces_First(), &g_LuaClassEngine);
    // The link to the tweaks root from the first half must be gone, or registering the engine
    // would bring the tweaks with it.
    EXPECT_EQ(g_LuaClassEngine.m_next, nullptr);
    EXPECT_EQ(g_LuaClassEngine.m_registerFunction, &LuaEngineModule_Register);
    // Still 1 after two calls: the second Init does not attach the rows again.
    EXPECT_EQ(g_LuaClassEngine.m_moreStaticFunctionCount, 1u);
    LuaRootNamespaces_Unregister();
}

// Makes a box of its class count as a nil reference, which changes the type name given in argument
// errors.
int IsNilTrue(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}

TEST_F(ClassTest, ArgumentNamesAndSubObjectErrors) {
    static int target;
    static const LuaClassMetamethodEntry kGone[] = {{"__isnil", &IsNilTrue}, {nullptr, nullptr}};
    // Static because the registered descriptor must outlive the test body.
    static constinit LuaClassDesc s_gone("GoneClass", LuaClassDescUnregistered{});
    static const bool registered = [] {
        LuaClass_Register(&s_gone);
        return true;
    }();
    (void)registered;
    RegisterTextClasses();
    s_gone.m_metamethods = kGone;
    // Two boxes are made for the same address but different classes. They must stay distinct,
    // which the first two expected names check.
    BoxAndMemoizePointer(L, &target, &g_plainClass);
    BoxAndMemoizePointer(L, &target, &s_gone);
    // Leaves a plain table at index 3, whose metatable's CLASSNAME supplies its type name.
    luaL_dostring(L, "return setmetatable({}, {CLASSNAME = 'Scripted'})");
    lua_newtable(L);
    lua_pushnumber(L, 3);
    const char* expected[] = {"PlainClass", "(nil reference)", "Scripted",
                              "table",      "number",          "(no argument)"};
    // The stack holds five values, so index 6 is past the top and gives "(no argument)".
    for (int i = 1; i <= 6; ++i) EXPECT_STREQ(LuaGetArgTypeName(L, i), expected[i - 1]) << i;
    lua_settop(L, 0);

    LuaNeighbourHooks hooks{};
    // In this test a game object is passed as a light userdata; anything else is not an object.
    // That gives the two error cases below, a number and an object without a sub-object script.
    hooks.toGameObject = [](lua_State* S, int index) {
        return lua_islightuserdata(S, index) ? static_cast<goGameObject*>(lua_touserdata(S, index)) : nullptr;
    };
    LuaNeighbours_Set(&hooks);
    goGameObject* object = Spawn("crate");
    struct Case {
        bool pushObject;
        const char* error;
    };
    for (const Case& c :
         {Case{false, "Failed to unbox argument 1 as a 'GameObject' during method call -- got a "
                      "'number' instead"},
          Case{true, "Object 'crate' (argument #1) is not running a sub-object script"}}) {
        lua_pushcfunction(L, [](lua_State* S) {
            LuaCheckSubObjectClient(S);
            return 0;
        });
        if (c.pushObject)
            lua_pushlightuserdata(L, object);
        else
            lua_pushnumber(L, 1);
        ASSERT_NE(lua_pcall(L, 1, 0, 0), LUA_OK);
        EXPECT_STREQ(lua_tostring(L, -1), c.error);
        lua_settop(L, 0);
    }
    lua_pushlightuserdata(L, object);
    lua_insert(L, 1);
    // The To form returns null for the same object that made the Check form raise.
    EXPECT_EQ(LuaToSubObjectClient(L), nullptr);
    lua_settop(L, 0);

    // Sound-emitter and curve boxes stand for the client whose id they hold.
    svrClientParm parm;
    parm.typeWord = 12;
    AttrOwner emitter(&parm, object);
    // The same handle is boxed under three classes. The two engine classes resolve to the client,
    // while the plain class gives null although its box holds the same id.
    for (const LuaClassDesc* desc : {&g_LuaClassSoundEmitter, &g_LuaClassNavCurve, &g_plainClass}) {
        LuaPushHandleBox(L, &emitter, 0, desc);
        EXPECT_EQ(LuaToObjectArg(L, -1), desc == &g_plainClass ? nullptr : &emitter) << desc->m_name;
    }
    lua_settop(L, 0);

    // Component, controller, game object.
    struct Component {
        goGameObjectController* controller;
    };
    goGameObjectController controller;
    controller.gameObject = object;
    Component component{&controller};
    // Pushes the name instead of a box, so the result can be compared as text.
    hooks.pushGameObject = [](lua_State* S, goGameObject* o) {
        lua_pushstring(S, o->GetName());
        return true;
    };
    LuaNeighbours_Set(&hooks);
    LuaPushControllerObject(L, &component);
    EXPECT_STREQ(lua_tostring(L, -1), "crate");
    // A null component still pushes one value, nil, so the caller's stack count stays the same.
    LuaPushControllerObject(L, static_cast<Component*>(nullptr));
    EXPECT_TRUE(lua_isnil(L, -1));
    // Detaches the object before the local controller is destroyed at the end of the scope.
    controller.gameObject = nullptr;
    lua_settop(L, 0);
}

} // namespace
