// Finding types, fields and enumeration values by name.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_enums.h"
#include "framework/schema/tests/schema_test_util.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using schema_test::Field;
using schema_test::Number;
using schema_test::Type;

// These tests check name and hash lookups over the global schema tables: types, fields,
// enumeration values and the Lua classes bound to types. The tables are prepared once for the
// suite, so what a test changes stays visible to the tests after it. Two tests do change them: one
// releases and rebuilds the field index, the other binds Lua classes, and each puts the tables
// back into a usable state before it ends. Field lookups need a built index, while the enumeration
// tests mostly read the tables directly.
class SchemaLookup : public testing::Test {
protected:
    static void SetUpTestSuite() { schema_test::StartSchema(); }
};

TEST_F(SchemaLookup, TypesByExactName) {
    // Addresses are compared, so the lookup has to return the table's own record and not an equal
    // copy. It also pins tColor to position 1.
    EXPECT_EQ(dc::FindType("tColor"), &dc::g_TypeTable[1]);
    EXPECT_EQ(dc::FindType("tcolor"), nullptr);
    // A nested type is known by its qualified name alone; the bare tEngine below finds nothing.
    EXPECT_EQ(dc::FindType("tVehiclePhysics::tEngine"), &Type("tVehiclePhysics::tEngine"));
    EXPECT_EQ(dc::FindType("tEngine"), nullptr);
    EXPECT_EQ(dc::FindType(""), nullptr);
    EXPECT_EQ(dc::FindType(nullptr), nullptr);
}

TEST_F(SchemaLookup, FieldsByFullNameOnly) {
    const dc::FieldDesc* time = Field("tShadows", "TweenIn::Time");
    ASSERT_NE(time, nullptr);
    // The field of the embedded struct is a record of tShadows itself, with the path as part of
    // its name.
    EXPECT_EQ(time->offset, 20);
    EXPECT_EQ(Field("tShadows", "TweenInTime"), nullptr);
    EXPECT_EQ(Field("tShadows", ""), nullptr);
    EXPECT_EQ(Field("tShadows", nullptr), nullptr);
    EXPECT_EQ(Field("tShadows", "tweenin::time"), nullptr); // case-sensitive
    EXPECT_EQ(dc::FindField(nullptr, "Time"), nullptr);
    EXPECT_EQ(Field("tCamera", "Element"), nullptr); // element records are in no index
}

TEST_F(SchemaLookup, EveryRecordIsFoundByItsHash) {
    for (const dc::TypeDesc& type : dc::g_TypeTable) {
        // A type without fields has no index at all. The continue matters, because the assertion
        // below would end the whole test at the first such type.
        if (type.fieldCount == 0) {
            EXPECT_EQ(type.fieldIndex, nullptr) << type.name;
            continue;
        }
        ASSERT_NE(type.fieldIndex, nullptr) << type.name;
        // Starts at 1 so that each entry has a predecessor. Strictly rising hashes show both that
        // the index is sorted and that no two fields of a type share a hash.
        for (int32_t i = 1; i < type.fieldCount; ++i) {
            EXPECT_LT(type.fieldIndex[i - 1].hash, type.fieldIndex[i].hash) << type.name; // no two alike
        }
        // The index is in hash order, but a type's records lie side by side in g_FieldTable from
        // firstField on. Going from record to hash and back must end at the same address.
        for (int32_t i = 0; i < type.fieldCount; ++i) {
            const dc::FieldDesc& f = dc::g_FieldTable[type.firstField + i];
            EXPECT_EQ(dc::FindFieldByHash(&type, StringHash64(f.name)), &f) << type.name << " " << f.name;
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(type.fieldIndex) % 16, 0u);
    }
}

TEST_F(SchemaLookup, TypesWithoutFieldsFindNothing) {
    const dc::TypeDesc& sensor = Type("tAISensor");
    EXPECT_EQ(sensor.fieldIndex, nullptr);
    EXPECT_EQ(dc::FindField(&sensor, "Type"), nullptr);
    // Even hash 0 must miss here, without the null index being read.
    EXPECT_EQ(dc::FindFieldByHash(&sensor, 0), nullptr);
}

TEST_F(SchemaLookup, BuildingTheIndexTwiceKeepsIt) {
    const dc::FieldIndexEntry* before = Type("tCamera").fieldIndex;
    dc::BuildFieldIndex();
    // The same address shows that a second build leaves an existing index in place, so pointers
    // into it stay good.
    EXPECT_EQ(Type("tCamera").fieldIndex, before);
}

TEST_F(SchemaLookup, OnceTheHeapsRunTheIndexComesFromTheCurrentHeap) {
    testsupport::StartSmallMemory();
    HeapZone* current = Mem_GetCurrentHeap();
    ASSERT_NE(current, nullptr);
    // Building keeps an index that already exists, so it has to be released first; otherwise the
    // heap check below would see the earlier allocation.
    dc::ReleaseFieldIndex();
    EXPECT_EQ(Field("tShadows", "TweenIn::Time"), nullptr) << "no index, no lookups";
    dc::BuildFieldIndex();
    EXPECT_EQ(Mem_FindHeap(Type("tCamera").fieldIndex), current);
    // The rebuilt index answers lookups again, which tests running later in the suite rely on.
    EXPECT_NE(Field("tShadows", "TweenIn::Time"), nullptr);
}

TEST_F(SchemaLookup, DerivationFollowsBaseTypes) {
    EXPECT_TRUE(dc::IsA(Number("tActionSpawn"), Number("tActionBase")));
    EXPECT_TRUE(dc::IsA(Number("tActionSpawn"), Number("tActionScript")));
    EXPECT_TRUE(dc::IsA(Number("tActionCameraShake"), Number("tActionScript")));
    EXPECT_TRUE(dc::IsA(Number("tActionForceFeedback"), Number("tActionEffect")));
    EXPECT_TRUE(dc::IsA(Number("tCrank"), Number("tAIBase")));
    EXPECT_TRUE(dc::IsA(Number("tAttachments::tChainedWeapon"), Number("tAttachments::tHand")));
    EXPECT_TRUE(dc::IsA(Number("tFire::tStage"), Number("tWeaponStage")));
    // A type counts as derived from itself.
    EXPECT_TRUE(dc::IsA(Number("tColor"), Number("tColor")));
    // The relation runs one way: a base is not one of its derived types.
    EXPECT_FALSE(dc::IsA(Number("tActionBase"), Number("tActionScript")));
    EXPECT_FALSE(dc::IsA(Number("tActionDeath"), Number("tActionScript")));
    // Numbers outside the type table, below or above it, give false.
    EXPECT_FALSE(dc::IsA(-1, 0));
    EXPECT_FALSE(dc::IsA(5000, 0));
    EXPECT_EQ(dc::FindField(&Type("tActionDeath"), "CreateMode"), nullptr);
}

TEST_F(SchemaLookup, IteratorWalksTheWholeRange) {
    int count = 0;
    const dc::TypeDesc& effect = Type("tEffectParm");
    for (auto it = dc::FieldIterator::begin(Number("tShadows")); it.valid(); it.next(), ++count) {
        if (count < effect.fieldCount) {
            // The leading records of tShadows must match those of tEffectParm one by one in name
            // and offset, so code that knows the base layout can read the derived struct too.
            const dc::FieldDesc& base = dc::g_FieldTable[effect.firstField + count];
            EXPECT_STREQ(it.current()->name, base.name);
            EXPECT_EQ(it.current()->offset, base.offset);
        } else if (count == effect.fieldCount) {
            EXPECT_STREQ(it.current()->name, "TemplateSymbol");
            EXPECT_EQ(it.current()->offset, 64);
        }
    }
    // The checks inside the loop would also pass on a walk that stopped early; the total catches
    // that.
    EXPECT_EQ(count, 31);
    EXPECT_FALSE(dc::FieldIterator::begin(Number("tAISensor")).valid());
    // An empty type and an invalid type number both give an iterator that is invalid from the
    // start, so valid() has to be asked before current().
    EXPECT_FALSE(dc::FieldIterator::begin(-3).valid());
}

TEST_F(SchemaLookup, EnumerationValuesByExactFullName) {
    const dc::FieldDesc* axis = dc::FindField(&Type("tDirectionalDecisionBase"), "Axis");
    if (axis == nullptr) {
        // If no field is called Axis, the field is found by its enumeration's name instead. There
        // is no break, so the last match wins.
        for (auto it = dc::FieldIterator::begin(Number("tDirectionalDecisionBase")); it.valid(); it.next()) {
            const dc::EnumDesc* e = dc::FieldEnumeration(it.current());
            if (e != nullptr && std::strcmp(e->name, "eAxis") == 0) axis = it.current();
        }
    }
    ASSERT_NE(axis, nullptr);
    const dc::EnumDesc* e = dc::FieldEnumeration(axis);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "eAxis");
    EXPECT_EQ(e->valueCount, 41);
    EXPECT_STREQ(e->valueNames[0], "kAXS_X");
    // The 41 names sit at 0 to 40 and a null pointer closes the list at 41.
    EXPECT_EQ(e->valueNames[41], nullptr);
    // The last value, at position 40, is 63: a position in the list is not the value itself.
    EXPECT_EQ(e->values[40], 63);

    const dc::EnumValue* axes = dc::FindEnumValue(axis, "kAXS_Axes");
    ASSERT_NE(axes, nullptr);
    EXPECT_EQ(axes->value, 3);
    EXPECT_STREQ(axes->name, "kAXS_Axes"); // not kAXS_None, which has the same value
    // The short form without the k does not match here; short names have their own lookup.
    EXPECT_EQ(dc::FindEnumValue(axis, "AXS_X"), nullptr);
    EXPECT_EQ(dc::FindEnumValue(axis, nullptr), nullptr);
    EXPECT_EQ(dc::FindEnumValue(Field("tTween", "Time"), "kAXS_X"), nullptr); // no enumeration
}

TEST_F(SchemaLookup, ShortNamesDropALeadingKOrTBeforeACapital) {
    for (int32_t i = 0; i < dc::kEnumValueCount; ++i) {
        const dc::EnumValue& v = dc::g_EnumValues[i];
        // One letter at most is dropped: kTWildlife becomes TWildlife, and Quadratic stays whole.
        // The second character is read only after a k or t, so an empty name is never read past
        // its terminator.
        const bool drops = (v.name[0] == 'k' || v.name[0] == 't') && v.name[1] >= 'A' && v.name[1] <= 'Z';
        EXPECT_STREQ(v.shortName, drops ? v.name + 1 : v.name) << v.name;
    }
}

TEST_F(SchemaLookup, FlagsFromPackageDataMatchShortNamesInAnyCase) {
    const dc::FieldDesc* flags = Field("tCollision", "Flags");
    ASSERT_NE(flags, nullptr);
    ASSERT_EQ(flags->enumKind, dc::kEK_Flags);
    // kFOnlyHitAI has the short name FOnlyHitAI, and the case-insensitive hash makes it equal to
    // this lower-case spelling.
    const dc::EnumValue* onlyAI = dc::FindFlagByShortName(flags, StringHash64NoCase("fonlyhitai"));
    ASSERT_NE(onlyAI, nullptr);
    EXPECT_STREQ(onlyAI->name, "kFOnlyHitAI");
    EXPECT_EQ(onlyAI->value, 2048);
    // A null result can therefore mean an unknown name or a flag whose value is zero.
    EXPECT_EQ(dc::FindFlagByShortName(flags, StringHash64NoCase("FDefault")), nullptr); // value 0 is refused
    EXPECT_EQ(dc::FindFlagByShortName(flags, StringHash64NoCase("NoSuchFlag")), nullptr);
}

TEST_F(SchemaLookup, EnumerationsKnownElsewhereCarryTheirValues) {
    struct Case {
        const char* type;
        const char* field;
        const char* enumeration;
        const char* value;
        // 64 bits wide because kFLocalFeather is 0x80000000, or 2147483648, one more than a signed
        // 32-bit number can hold.
        int64_t number;
    };
    const Case cases[] = {
        {"tInSample", "rbfkernel_", "eKernelFunc", "Quadratic", 3},
        {"tCamera", "CameraType", "eCameraType", "kPlayerCamera", 6},
        {"tBranchBase", "Type", "eBranchType", "kTWildlife", 16},
        {"tBranch", "Flags", "eFlags", "kFLocalFeather", 0x80000000ll},
        {"tParticleSystem", "RenderType", "eRenderType", "kVolumetricFog", 4},
        {"tModFloat", "EaseType", "EEaseScale", "kESCubic", 3},
    };
    for (const Case& c : cases) {
        // Adds the value's name to a failure message, since the cases share the same lines.
        SCOPED_TRACE(c.value);
        const dc::FieldDesc* field = Field(c.type, c.field);
        ASSERT_NE(field, nullptr);
        ASSERT_NE(dc::FieldEnumeration(field), nullptr);
        EXPECT_STREQ(dc::FieldEnumeration(field)->name, c.enumeration);
        const dc::EnumValue* v = dc::FindEnumValue(field, c.value);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->value, c.number);
    }
}

TEST_F(SchemaLookup, EnumerationRecordsFollowEachOtherWithoutGaps) {
    int32_t next = 0;
    for (const dc::EnumDesc& e : dc::g_EnumTable) {
        // Each enumeration starts where the one before it ended: counts of 2 and 3 would require
        // first values of 0, 2 and then 5.
        EXPECT_EQ(e.firstValue, next) << e.name;
        EXPECT_EQ(e.valueNames[e.valueCount], nullptr) << e.name;
        next += e.valueCount;
    }
    // The counts add up to the whole value table, so no value is left without an enumeration.
    EXPECT_EQ(next, dc::kEnumValueCount);
    for (const dc::FieldDesc& f : dc::g_FieldTable) {
        if (f.enumKind == dc::kEK_None) {
            // An index of -1 stands for no enumeration. The other fields must be unsigned integers
            // with an index inside the enumeration table.
            EXPECT_EQ(f.enumIndex, -1);
        } else {
            EXPECT_EQ(f.Kind(), dc::kFK_UInt);
            EXPECT_GE(f.enumIndex, 0);
            EXPECT_LT(f.enumIndex, dc::kEnumCount);
        }
    }
}

TEST_F(SchemaLookup, LuaClassesAreBoundInPairsToBoundTypesOnly) {
    // Made-up addresses that serve as distinct markers; this test compares them and never reads
    // through them.
    const auto* handle = reinterpret_cast<const LuaClassDesc*>(0x1000);
    const auto* pointer = reinterpret_cast<const LuaClassDesc*>(0x2000);
    const int32_t tween = Number("tTween");
    EXPECT_TRUE(dc::BindLuaClasses(tween, handle, pointer));
    EXPECT_EQ(dc::g_TypeTable[tween].handleLuaClass, handle);
    EXPECT_EQ(dc::g_TypeTable[tween].pointerLuaClass, pointer);
    // One class without the other is refused.
    EXPECT_FALSE(dc::BindLuaClasses(tween, handle, nullptr));
    EXPECT_FALSE(dc::BindLuaClasses(Number("tRGBA16"), handle, pointer));
    EXPECT_EQ(dc::g_TypeTable[0].handleLuaClass, nullptr);
    // Two nulls are a valid pair and clear the binding, which also keeps the made-up addresses
    // from staying in the shared table.
    EXPECT_TRUE(dc::BindLuaClasses(tween, nullptr, nullptr));
    EXPECT_EQ(dc::g_TypeTable[tween].handleLuaClass, nullptr);
}

} // namespace
