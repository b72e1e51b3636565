// The script class list: registration, lookups by id and hash, and the fixed order and ids of
// the code-side classes and the data-type descriptors.
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Registered once for the whole test binary, as start-up does; the list is append-only.
int32_t DataTypeBase() {
    // The lambda runs on the first call only, whichever test makes it, so each test can run alone
    // or in another order and still get the same base.
    static const int32_t base = [] {
        LuaCodeSideClasses_Register();
        // The count is taken between the two registrations, because the next free id is the one
        // the first data type descriptor receives.
        const int32_t before = g_LuaClassCount;
        LuaDataTypes_Register();
        return before;
    }();
    return base;
}

TEST(LuaClassList, TheStartUpOrderGivesEveryClassItsFixedTypeId) {
    // This holds only if nothing else entered the list before the code-side classes; a descriptor
    // registered earlier in the binary would shift all the ids pinned below.
    ASSERT_EQ(DataTypeBase(), kLuaCodeSideClassCount);
    LuaCodeSideClasses_Register(); // a second call adds nothing
    // A lower bound, not an equality: the list never shrinks, and another test of this binary
    // appends a class of its own.
    EXPECT_GE(g_LuaClassCount, kLuaStartupClassCount);
    struct Row {
        int32_t typeId;
        const char* name;
    };
    // The last two pins tie both groups together: the data types start at id 64 with tRGBA16, and
    // their last position, 275, gives 64 + 275 = 339.
    const Row rows[] = {
        {0, "engine"},         {1, "tweaks"},        {2, "GameObject"},     {3, "Vector"},
        {6, "VFSBool"},        {11, "GroundType"},   {12, "CollisionType"}, {15, "UI"},
        {17, "Level"},         {20, "Player Camera"}, {21, "Camera Target"}, {26, "SoundEmitter"},
        {27, "NavCurve"},      {28, "LargeInteger"}, {29, "Creature"},      {37, "Breakable"},
        {41, "game"},          {49, "Blender"},      {58, "SubObject"},     {62, "Map"},
        {63, "AIUtil"},        {64, "tRGBA16"},      {66, "tColor"},        {339, "tMoveCollection"},
    };
    for (const Row& row : rows) {
        // The lookup is asserted before the name is read, since an id past the end of the list
        // yields null.
        const LuaClassDesc* desc = LuaClass_FromTypeId(row.typeId);
        ASSERT_NE(desc, nullptr) << row.typeId;
        EXPECT_STREQ(desc->m_name, row.name) << row.typeId;
        EXPECT_EQ(desc->m_typeId, row.typeId);
    }
    EXPECT_EQ(&g_LuaClassEngine, LuaClass_FromTypeId(0));
    EXPECT_EQ(&g_LuaClassGameObject, LuaClass_FromTypeId(2));
    EXPECT_EQ(&g_LuaClassAIUtil, LuaClass_FromTypeId(63));
    EXPECT_EQ(LuaDataTypes_At(kLuaDataTypeClassCount - 1)->m_typeId, kLuaStartupClassCount - 1);
    // Skeletons: named and numbered, nothing attached, no data type, plain kind.
    for (int32_t i = 0; i < kLuaCodeSideClassCount; ++i) {
        const LuaClassDesc* desc = LuaCodeSideClasses_At(i);
        EXPECT_EQ(desc->m_typeId, i);
        EXPECT_EQ(desc->m_nameHash, StringHash64(desc->m_name)) << desc->m_name;
        EXPECT_EQ(desc->m_typeIndex, -1);
        EXPECT_EQ(desc->m_kind, kLuaClassPlain);
        // The search returns the first match in list order, so a class that shared its name with
        // an earlier one would get the earlier descriptor back.
        EXPECT_EQ(LuaClass_FindByHash(desc->m_nameHash), desc) << "no two classes share a name";
    }
    EXPECT_EQ(LuaCodeSideClasses_At(kLuaCodeSideClassCount), nullptr);
    // Registration fills the class list only; it leaves the links between root namespaces
    // untouched.
    EXPECT_EQ(g_LuaClassEngine.m_next, nullptr);
}

TEST(LuaClassList, DataTypeDescriptorsHaveFixedConsecutiveIds) {
    const int32_t base = DataTypeBase();
    ASSERT_GE(g_LuaClassCount, base + kLuaDataTypeClassCount);
    LuaDataTypes_Register(); // a second call adds nothing
    EXPECT_GE(g_LuaClassCount, base + kLuaDataTypeClassCount);
    for (int32_t i = 0; i < kLuaDataTypeClassCount; ++i) {
        LuaClassDesc* desc = LuaDataTypes_At(i);
        ASSERT_EQ(desc->m_typeId, base + i);
        EXPECT_EQ(LuaClass_FromTypeId(base + i), desc);
        // The stored hash covers the full name while m_name is cut to 63 characters, so equality
        // also shows that no name was cut.
        EXPECT_EQ(desc->m_nameHash, StringHash64(desc->m_name)) << desc->m_name;
        EXPECT_EQ(desc->m_typeIndex, -1) << "unset until the binding setup";
        EXPECT_EQ(desc->m_kind, kLuaClassPlain);
    }

    // Pinned positions of the fixed order: (position, name, face).
    struct Pin {
        int32_t position;
        const char* name;
        int32_t face;
    };
    // tRGBA16 has no handle face, so its pointer takes position 1 and tColor starts at 2, with its
    // handle at 3 and its pointer at 4. A face added to or dropped from a name moves every later
    // pin.
    const Pin pins[] = {
        {0, "tRGBA16", kLuaClassDcStruct},
        {1, "tRGBA16", kLuaClassDcPointer},
        {2, "tColor", kLuaClassDcStruct},
        {3, "tColor", kLuaClassDcHandle},
        {4, "tColor", kLuaClassDcPointer},
        {5, "tVector3", kLuaClassDcStruct},
        {8, "tVector3F", kLuaClassDcHandle},
        {10, "tImpulse", kLuaClassDcStruct},
        {12, "tTween", kLuaClassDcStruct},
        {57, "tColorCorrection", kLuaClassDcHandle},
        {59, "tLevelsRange", kLuaClassDcHandle},
        {61, "tColorBalance", kLuaClassDcHandle},
        {107, "tPosition", kLuaClassDcStruct},
        {110, "tCamera", kLuaClassDcStruct},
        {218, "tFreezeSystem", kLuaClassDcStruct},
        {252, "SlashWoundSet", kLuaClassDcStruct},
        {254, "BinaryDecalSet", kLuaClassDcStruct},
        {274, "tMoveCollection", kLuaClassDcStruct},
        {275, "tMoveCollection", kLuaClassDcPointer},
    };
    for (const Pin& pin : pins) {
        // The faces of a name carry the same text, so the string alone can't tell them apart;
        // comparing the descriptor found by name and face with the one at the position does.
        EXPECT_STREQ(LuaDataTypes_At(pin.position)->m_name, pin.name) << pin.position;
        EXPECT_EQ(LuaDataTypes_Find(pin.name, pin.face), LuaDataTypes_At(pin.position)) << pin.position;
    }
    EXPECT_EQ(LuaDataTypes_At(kLuaDataTypeClassCount), nullptr);

    // Face counts: 46 struct, 94 handle, 136 pointer.
    int32_t faces[4] = {};
    size_t longest = 0;
    for (const LuaDataTypeRow& row : g_LuaDataTypeRows) {
        // The loop relies on the kinds handle, pointer and struct being 1, 2 and 3; entry 0 of the
        // array, the plain kind, stays unused.
        for (int32_t face = kLuaClassDcHandle; face <= kLuaClassDcStruct; ++face)
            if (LuaDataTypes_Find(row.name, face) != nullptr) ++faces[face];
        longest = std::max(longest, std::strlen(row.name));
    }
    // The three counts add up to the 276 descriptors. Every name has a pointer face and a struct
    // or a handle, so 46 + 94 - 136 = 4 names have all three.
    EXPECT_EQ(faces[kLuaClassDcStruct], 46);
    EXPECT_EQ(faces[kLuaClassDcHandle], 94);
    EXPECT_EQ(faces[kLuaClassDcPointer], 136);
    EXPECT_EQ(longest, 28u);
}

TEST(LuaClassList, LookupByHashFindsTheFirstFace) {
    DataTypeBase();
    // Three faces under one name: struct first, then handle and pointer with the next ids.
    LuaClassDesc* color = LuaClass_FindByHash(StringHash64("tColor"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color, LuaDataTypes_Find("tColor", kLuaClassDcStruct));
    // Consecutive ids follow from registering a name's faces back to back; the handle and pointer
    // can't be reached by hash, because the struct hides them.
    EXPECT_EQ(LuaDataTypes_Find("tColor", kLuaClassDcHandle)->m_typeId, color->m_typeId + 1);
    EXPECT_EQ(LuaDataTypes_Find("tColor", kLuaClassDcPointer)->m_typeId, color->m_typeId + 2);
    // Without a struct face the handle is registered first, so the same hash search now ends at
    // the handle.
    EXPECT_EQ(LuaClass_FindByHash(StringHash64("tShadows")),
              LuaDataTypes_Find("tShadows", kLuaClassDcHandle));
    EXPECT_EQ(LuaClass_FindByHash(StringHash64("tRGBA16")), LuaDataTypes_Find("tRGBA16", kLuaClassDcStruct));
    EXPECT_EQ(LuaClass_FindByHash(StringHash64("SlashWoundSet")),
              LuaDataTypes_Find("SlashWoundSet", kLuaClassDcStruct));
    EXPECT_EQ(LuaClass_FindByHash(StringHash64("tcolor")), nullptr) << "the hash keeps letter case";
    EXPECT_EQ(LuaClass_FromTypeId(-1), nullptr);
    // The count itself is one past the last valid id, which makes it the smallest id that must be
    // refused.
    EXPECT_EQ(LuaClass_FromTypeId(g_LuaClassCount), nullptr);
}

TEST(LuaClassList, OtherClassesRegisterAfterTheDataTypes) {
    const int32_t base = DataTypeBase();
    // The constructor registers the descriptor and the list keeps its address for good, so it must
    // be static. DataTypeBase has to run first, or this class would take an id from the fixed
    // range.
    static LuaClassDesc s_late("LateTestClass");
    EXPECT_GE(s_late.m_typeId, base + kLuaDataTypeClassCount);
    EXPECT_EQ(LuaClass_FromTypeId(s_late.m_typeId), &s_late);
    EXPECT_EQ(s_late.m_nameHash, StringHash64("LateTestClass"));
    EXPECT_EQ(s_late.m_typeIndex, -1);
    EXPECT_EQ(LuaClass_FindByHash(StringHash64("LateTestClass")), &s_late);
}

TEST(LuaClassList, HandleFacesPointTheSchemaAtTheirDescriptors) {
    DataTypeBase();
    // This writes into the schema's global type table, which the other tests share; the loop at
    // the end clears it again.
    ASSERT_TRUE(LuaDataTypes_BindSchema());
    int32_t bound = 0;
    for (const LuaDataTypeRow& row : g_LuaDataTypeRows) {
        const int32_t type = LuaDataTypes_SchemaType(row);
        // Asserted because the value indexes the type table next, and -1 stands for a name the
        // schema lacks.
        ASSERT_GE(type, 0) << row.name;
        const dc::TypeDesc& record = dc::g_TypeTable[type];
        // Binding covers names with a handle face only, so these records must still hold null.
        if (row.faces == kLuaFacesStructPointer) {
            EXPECT_EQ(record.handleLuaClass, nullptr) << row.name;
            continue;
        }
        ++bound;
        EXPECT_EQ(record.handleLuaClass, LuaDataTypes_Find(row.name, kLuaClassDcHandle)) << row.name;
        EXPECT_EQ(record.pointerLuaClass, LuaDataTypes_Find(row.name, kLuaClassDcPointer)) << row.name;
    }
    EXPECT_EQ(bound, dc::kLuaBoundTypeCount);
    // Row 28 is a nested type: the schema knows it by its qualified name, while its descriptors
    // carry the short one, so the lookup has to go through schemaName.
    EXPECT_STREQ(dc::g_TypeTable[LuaDataTypes_SchemaType(g_LuaDataTypeRows[28])].name,
                 "tColorCorrection::tLevelsRange");
    for (const LuaDataTypeRow& row : g_LuaDataTypeRows)
        if (row.faces != kLuaFacesStructPointer)
            dc::BindLuaClasses(LuaDataTypes_SchemaType(row), nullptr, nullptr);
}

} // namespace

namespace {

// Only its address matters: attaching rows compares the function with null and doesn't call it.
int RowFunction(lua_State*) {
    return 0;
}

TEST(LuaClassList, AttachedRowsAreCountedAndSortedByNameId) {
    // Static and not const, because attaching sorts the rows in place and the descriptor keeps
    // pointing at this array.
    static LuaClassFunctionEntry rows[] = {
        {StringHash64("Zeta"), "Zeta", &RowFunction},
        {StringHash64("Alpha"), "Alpha", &RowFunction},
        {StringHash64("Mid"), "Mid", &RowFunction},
        {0, nullptr, nullptr},
    };
    static LuaClassFunctionEntry empty[] = {{0, nullptr, nullptr}};
    // The unregistered constructor keeps this descriptor out of the class list, so it uses up no
    // type id.
    static constinit LuaClassDesc s_rows("RowsTestClass", LuaClassDescUnregistered{});
    LuaClass_AttachRows(&s_rows, kLuaRowsMethods, rows);
    LuaClass_AttachRows(&s_rows, kLuaRowsGetters, empty);
    EXPECT_EQ(s_rows.m_methods, rows);
    EXPECT_EQ(s_rows.m_methodCount, 3u);
    EXPECT_EQ(s_rows.m_getterCount, 0u);
    // The order is that of the hashes, not of the alphabet, as lookups halve the table by hash.
    EXPECT_TRUE(rows[0].hash < rows[1].hash && rows[1].hash < rows[2].hash);
    EXPECT_EQ(rows[3].function, nullptr) << "the terminator stays last";

    static constinit LuaClassDesc s_base("RowsTestBase", LuaClassDescUnregistered{});
    // The kind must be set before LuaClass_SetBase, which copies it once; a later change to the
    // base would not reach the class.
    s_base.m_kind = kLuaClassDcHandle;
    LuaClass_SetBase(&s_rows, &s_base);
    EXPECT_EQ(s_rows.m_base, &s_base);
    EXPECT_EQ(s_rows.m_kind, kLuaClassDcHandle) << "a class takes its base's kind";
}

// A named row without a function sits mid-table: the rows after it are still counted and sorted.
TEST(LuaClassList, ANamedRowWithoutAFunctionDoesNotEndTheTable) {
    static LuaClassFunctionEntry rows[] = {
        {StringHash64("Zeta"), "Zeta", &RowFunction},
        {StringHash64("Hollow"), "Hollow", nullptr},
        {StringHash64("Alpha"), "Alpha", &RowFunction},
        {0, nullptr, nullptr},
    };
    static constinit LuaClassDesc s_hollow("RowsHollowClass", LuaClassDescUnregistered{});
    LuaClass_AttachRows(&s_hollow, kLuaRowsFunctions, rows);
    // Ending the count at the first null function would give 1 here, as Hollow is the second row;
    // its hash and name keep the count going to the terminator.
    EXPECT_EQ(s_hollow.m_staticFunctionCount, 3u);
    EXPECT_TRUE(rows[0].hash < rows[1].hash && rows[1].hash < rows[2].hash);
    EXPECT_EQ(rows[3].name, nullptr) << "the terminator stays last";
}

} // namespace
