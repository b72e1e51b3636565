// The type and field tables against the figures the package format fixes.
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "framework/schema/tests/schema_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {

using schema_test::Number;
using schema_test::Type;

// Scans the whole field table, so element records count along with the fields inside type ranges;
// elementsOnly narrows the count to records whose declaring type is kElementRecordType.
int CountKinds(dc::FieldKind kind, bool elementsOnly = false) {
    int count = 0;
    for (const dc::FieldDesc& f : dc::g_FieldTable) {
        if (f.Kind() == kind && (!elementsOnly || f.declaringType == dc::kElementRecordType)) ++count;
    }
    return count;
}

// Takes the totals in a few passes over the two tables. The figures lean on each other, so a
// changed table usually moves several together: the 18775 fields inside type ranges and the 500
// element records add up to the 19275 fields of kFieldCount.
TEST(SchemaTables, RecordCounts) {
    EXPECT_EQ(dc::kTypeCount, 1198);
    EXPECT_EQ(dc::kFieldCount, 19275);
    int inRanges = 0, elements = 0, maxFields = 0, empty = 0, templated = 0;
    for (const dc::TypeDesc& type : dc::g_TypeTable) {
        inRanges += type.fieldCount;
        maxFields = std::max(maxFields, type.fieldCount);
        // The comparison adds 0 or 1. The six types of size 0 also stand by name in the
        // telling-types test below, from tCollisionEntity to tAISensor.
        empty += type.size == 0;
        // Field number 0 is a valid template field, so only a negative number means a type has
        // none.
        templated += type.templateField >= 0;
    }
    for (const dc::FieldDesc& f : dc::g_FieldTable) elements += f.declaringType == dc::kElementRecordType;
    EXPECT_EQ(inRanges, 18775);
    EXPECT_EQ(elements, 500);
    EXPECT_EQ(maxFields, 310);
    // Ties the maximum to a named type, so another type reaching 310 fields while tCameraGlobals
    // shrinks would still fail.
    EXPECT_EQ(maxFields, Type("tCameraGlobals").fieldCount);
    EXPECT_EQ(empty, 6);
    EXPECT_EQ(templated, 50);

    // The counts add up to 19275, so these kinds account for the entire field table. The zero for
    // kFK_CharArray is a real expectation: no field may have that kind.
    const std::map<dc::FieldKind, int> byKind = {
        {dc::kFK_Int, 1301},      {dc::kFK_UInt, 3157}, {dc::kFK_Float, 8335}, {dc::kFK_CharArray, 0},
        {dc::kFK_NameHash, 1374}, {dc::kFK_Bool, 1905}, {dc::kFK_String, 652}, {dc::kFK_Pointer, 892},
        {dc::kFK_Link, 190},      {dc::kFK_Array, 602}, {dc::kFK_Map, 43},     {dc::kFK_Struct, 824},
    };
    for (const auto& [kind, count] : byKind) EXPECT_EQ(CountKinds(kind), count) << int(kind);

    int halves = 0, fixed = 0, generated = 0, enums = 0, templateSymbols = 0, nullFlags = 0;
    for (const dc::FieldDesc& f : dc::g_FieldTable) {
        // Floats come in more than one width under a single kind, so the two-byte ones are told
        // apart by size: 1667 of the 8335.
        halves += f.Kind() == dc::kFK_Float && f.size == 2;
        fixed += (f.Flags() & dc::kFF_Fixed) != 0;
        generated += (f.Flags() & dc::kFF_Generated) != 0;
        // An enum field is stored as kFK_UInt and marked only by enumKind. With 3125 of them among
        // 3157 unsigned fields, 32 are plain numbers.
        enums += f.Kind() == dc::kFK_UInt && f.enumKind != dc::kEK_None;
        const size_t length = std::strlen(f.name);
        if ((f.Flags() & dc::kFF_Generated) != 0) {
            // Compares the last 14 characters, the length of "TemplateSymbol". The length test
            // must come first, because length is unsigned and subtracting 14 from a shorter one
            // would wrap to a huge offset.
            templateSymbols += length >= 14 && std::strcmp(f.name + length - 14, "TemplateSymbol") == 0;
            // The same suffix test with the 7 characters of "_IsNull". No name can end in both,
            // and 53 + 618 gives the 671 generated fields, so each generated field carries one of
            // the two suffixes.
            nullFlags += length >= 7 && std::strcmp(f.name + length - 7, "_IsNull") == 0;
        }
    }
    EXPECT_EQ(halves, 1667);
    EXPECT_EQ(fixed, 567);
    EXPECT_EQ(generated, 671);
    EXPECT_EQ(templateSymbols, 53); // 50 types and 3 embedded copies
    EXPECT_EQ(nullFlags, 618);
    EXPECT_EQ(enums, 3125);

    // These three sizes equal the kFK_Bool, kFK_Array and kFK_Map counts above, so a new field of
    // one of those kinds must change both figures.
    EXPECT_EQ(dc::kBoolCount, 1905);
    EXPECT_EQ(dc::kArrayCount, 602);
    EXPECT_EQ(dc::kMapCount, 43);
    // A fixedCount of 0 marks an array without a fixed length; 26 of the 602 have one.
    EXPECT_EQ(std::count_if(dc::g_ArrayTable, dc::g_ArrayTable + dc::kArrayCount,
                            [](const dc::ArrayDesc& a) { return a.fixedCount != 0; }),
              26);
    EXPECT_EQ(dc::kEnumCount, 482);
    EXPECT_EQ(dc::kLuaBoundTypeCount, 94);
    EXPECT_EQ(dc::kClientClassTypeCount, 36);
}

// A type number is an index into g_TypeTable, so inserting or removing a type shifts the number of
// each type after it. The list samples positions across the table, including both ends, and a
// shift shows up from the first sampled entry past the change.
TEST(SchemaTables, TypeNumbersArePositionsInTheTable) {
    const std::pair<int, const char*> numbers[] = {
        {0, "tRGBA16"},
        {1, "tColor"},
        {2, "tColorMod"},
        {10, "tTween"},
        {12, "tInputPlug"},
        {13, "tAnimNode"},
        {24, "tSoundPortalReference"},
        {35, "tRVector3"},
        {39, "tEffectParm"},
        {62, "tWeaponAttach"},
        {63, "tCameraBehaviour"},
        {64, "tUICameraBehaviour"},
        {65, "tCameraTarget"},
        {67, "tCameraControl"},
        {72, "tCamera"},
        {74, "tDynamicCamera"},
        {78, "tPlayerCamera"},
        {81, "tVehicleCamera"},
        {82, "tPhysicsCustomClient"},
        {95, "tPhysicsRigidBody"},
        {104, "tEntity"},
        {108, "tParticleEmitter"},
        {127, "tControllerModel"},
        {137, "tVehicleMayaNames"},
        {138, "tActionRankGlobalConfig"},
        {140, "tActionBase"},
        {145, "tActionScript"},
        {146, "tActionSpawnBase"},
        {149, "tFightStanceValues"},
        {204, "tProjectSettings"},
        {205, "tKnmPoolLimits"},
        {206, "tKnmSettings"},
        {209, "tRenderSettings"},
        {238, "tOrb"},
        {303, "tCollision"},
        {339, "tChainHitProperties"},
        {340, "tQuestUiMessage"},
        {346, "tActionArrowEmitter"},
        {643, "tActionSetInteract"},
        {659, "tActionReenableAllInteracts"},
        {667, "tSoundVFS"},
        {670, "tWwiseRegion"},
        {699, "tAimAssistRange"},
        {702, "tCameraGlobals"},
        {703, "tCameraGlobalsMem"},
        {704, "tActionCamera"},
        {705, "tActionCameraObject"},
        {712, "tCameraSet"},
        {714, "tCameraTransitionList"},
        {717, "tEntitlementLabelTable"},
        {719, "tWalletsPerm"},
        {721, "tComponentsPerm"},
        {725, "tResourcesPerm"},
        {729, "tRecipesPerm"},
        {736, "tAIBrain"},
        {815, "tVehicle"},
        {818, "tAttachments"},
        {850, "tCreature"},
        {851, "tWildlife"},
        {852, "tPickupReference"},
        {935, "tControlRange"},
        {947, "tActionAimBase"},
        {970, "tMove"},
        {992, "tPOIActivationTest"},
        {1033, "tMapCoords"},
        {1046, "tAmount"},
        {1082, "tBestiary"},
        {1083, "tColorCorrection::tLevelsRange"},
        {1197, "tAttachments::tHand::tWeaponRayCastData"},
    };
    // EXPECT_STREQ compares the text; comparing the pointers would only test whether the literals
    // share storage.
    for (const auto& [number, name] : numbers) EXPECT_STREQ(dc::g_TypeTable[number].name, name) << number;
    // The number known at compile time must agree with the position in the run-time table, for a
    // top-level type and for one nested two scopes deep.
    EXPECT_EQ(dc::TypeNumberOf<dc::tCamera>::value, 72);
    EXPECT_EQ(dc::TypeNumberOf<dc::tAttachments::tHand::tWeaponRayCastData>::value, 1197);
    // 1198 is one past the last valid number, 1197. Lookups outside the table on either side must
    // give null instead of a neighbouring record.
    EXPECT_EQ(dc::TypeByNumber(1198), nullptr);
    EXPECT_EQ(dc::TypeByNumber(-1), nullptr);
}

// The table runs in three blocks: 0 to 1082 at top level, 1083 to 1190 one scope down, and 1191 to
// 1197 two scopes down. A new top-level type therefore moves both boundaries used here.
TEST(SchemaTables, TopLevelTypesComeBeforeNestedOnesByDepth) {
    for (int32_t i = 0; i < dc::kTypeCount; ++i) {
        const std::string name = dc::g_TypeTable[i].name;
        // Each "::" holds two colons, so halving the count gives the depth:
        // "tAttachments::tHand::tWeaponRayCastData" has four colons and depth 2.
        const size_t depth = std::count(name.begin(), name.end(), ':') / 2;
        const size_t expected = i < 1083 ? 0 : (i < 1191 ? 1 : 2);
        EXPECT_EQ(depth, expected) << i << " " << name;
    }
}

// Each scope loses one leading lower-case t and the parts are joined: tVehiclePhysics::tEngine
// becomes VehiclePhysics plus Engine. Parts without that prefix stay whole, as RTPCPair and the
// TweenOverride part show.
TEST(SchemaTables, ShortNamesDropScopesAndLeadingTs) {
    const std::pair<const char*, const char*> names[] = {
        {"tColorMod", "ColorMod"},
        {"tVehiclePhysics::tEngine", "VehiclePhysicsEngine"},
        {"tAttachments::tHand::tWeaponTrailJoint", "AttachmentsHandWeaponTrailJoint"},
        {"RTPCPair", "RTPCPair"},
        {"tCamera::TweenOverride", "CameraTweenOverride"},
    };
    for (const auto& [name, shortName] : names) EXPECT_STREQ(Type(name).shortName, shortName);
}

// -1 where a figure is not quoted.
struct TellingType {
    const char* name;
    int64_t size;
    int64_t alignment;
    int32_t fields;
    int derived = -1;       // every type deriving from it
    int derivedDirect = -1; // those whose base it is
};

// Checks chosen types against quoted figures and skips those given as -1. In the tActionBase row,
// 371 types descend from it at any depth and 62 name it as their immediate base.
TEST(SchemaTables, TellingTypesHaveTheirSizesAlignmentsAndCounts) {
    const TellingType types[] = {
        {"tRGBA16", 8, 2, 4},
        {"tColor", 16, 16, 4},
        {"tColorMod", 16, 16, 4},
        {"tVector2", 4, 2, 2},
        {"tVector2F", 8, 4, 2},
        {"tVector3", 6, 2, 3},
        {"tVector3F", 12, 4, 3},
        {"tVector4", 8, 2, 4},
        {"tVector4F", 16, 4, 4},
        {"tImpulse", 8, 2, 4},
        {"tTween", 20, 4, 5},
        {"tJointRef", 16, 8, 2},
        {"tInputPlug", 32, 8, 7},
        {"tAnimNode", 272, 8, 67},
        {"tRBFNode", 1296, 8, 307},
        {"tRVector3", 16, 4, 4},
        {"tRange", 4, 2, 2},
        {"tWindow", 6, 2, 3},
        {"tAxisLimits", 12, 2, 6},
        {"tEffectParm", 64, 4, 18},
        {"tShadows", 120, 8, 31},
        {"tSpriteLensFlare", 2624, 16, 17},
        {"tCamera", 504, 8, 126},
        {"tDynamicCamera", 840, 8, 251},
        {"tPhysicsCollisionShape", 2, 2, 1},
        {"tControllerModel", 1, 1, 1},
        {"tCollisionEntity", 0, 0, 0},
        {"tLODSphere", 0, 0, 0},
        {"tLocation", 0, 0, 0},
        {"tActionBase", 8, 2, 6, 371, 62},
        {"tActionScript", 24, 8, 8, 300, 275},
        {"tFXAction", 24, 8, 7, 5, 5},
        {"tModFloat", 48, 8, 12},
        {"tConcussionBase", 160, 8, 22, 3},
        {"tMeterState", 104, 8, 27, 1},
        {"tThrowModeData", 336, 8, 82, 14},
        {"tMFXGlobal", 120, 8, 11},
        {"tGlobal", 2856, 8, 138},
        {"tKnmPoolLimits", 24, 4, 6},
        {"tProjectSettings", 1, 1, 1},
        {"tQuestInfo", 88, 8, -1},
        {"tQuestStateTrigger", 72, 8, -1},
        {"tDeathParameters", 48, 8, 15},
        {"tActionDeath", 64, 8, 24},
        {"tActionEffect", 96, 8, -1},
        {"tActionLuaHook", 24, 8, -1},
        {"tActionBlock", 72, 8, -1},
        {"tCameraGlobals", 1256, 8, 310},
        {"tComponent", 16, 8, 2, 6},
        {"tDecision", 8, 4, 3, 39, 24},
        {"tAIBase", 40, 8, 8, 9},
        {"tSoldier", 1352, 8, 289},
        {"tCreature", 864, 16, 140},
        {"tPickupFeature", 32, 8, 9, 56},
        {"tPickupStage", 128, 8, 19, 3},
        {"tPickup", 80, 8, 16, 4},
        {"tAIBrain", 0, 0, 0},
        {"tAIAvoidanceCirclesDebugMode", 0, 0, 0},
        {"tAISensor", 0, 0, 0},
        {"tBranch", 256, -1, 63},
        {"tBranchNavigation", 408, -1, 131},
        {"tBranchOptional", 424, -1, 134},
        {"tAttachments::tThrowable", -1, -1, 125},
        {"tAttachments::tChainedWeapon", -1, -1, 175},
        {"tHitModifier", 16, 4, -1},
        {"tHitModifierEvade", 36, -1, -1},
        {"tHitModifierWithConditions", 64, 8, -1},
        {"tActionEnableLookAt", 144, -1, -1},
        {"tRagdollParameters", 528, -1, -1},
    };
    for (const TellingType& t : types) {
        // Adds the type's name to each failure in this pass, since the EXPECT lines below print
        // only the numbers.
        SCOPED_TRACE(t.name);
        // An unknown name fails inside Type, which then hands back table entry 0. Size or count
        // failures that follow for the same name compare against tRGBA16 and say nothing about the
        // type meant.
        const dc::TypeDesc& type = Type(t.name);
        // Tests for 0 or more because 0 is a quoted figure, as in the tAIBrain row.
        if (t.size >= 0) {
            EXPECT_EQ(static_cast<int64_t>(type.size), t.size);
        }
        if (t.alignment >= 0) {
            EXPECT_EQ(static_cast<int64_t>(type.alignment), t.alignment);
        }
        if (t.fields >= 0) {
            EXPECT_EQ(type.fieldCount, t.fields);
        }
        if (t.derived >= 0) {
            const int32_t number = Number(t.name);
            int derived = 0, direct = 0;
            for (int32_t i = 0; i < dc::kTypeCount; ++i) {
                // Leaves the type itself out, so the count holds descendants only, whatever IsA
                // answers for a type and itself.
                derived += i != number && dc::IsA(i, number);
                // baseType names only the immediate base, so this counts one level where the line
                // above counts the whole tree.
                direct += dc::g_TypeTable[i].baseType == number;
            }
            EXPECT_EQ(derived, t.derived);
            // Reached only when derived is given too, so a row that quotes a direct count must
            // quote both.
            if (t.derivedDirect >= 0) {
                EXPECT_EQ(direct, t.derivedDirect);
            }
        }
    }
}

TEST(SchemaTables, BasesComeBeforeTheirDerivedTypes) {
    int withBase = 0;
    for (int32_t i = 0; i < dc::kTypeCount; ++i) {
        // A type without a base has a negative baseType and passes. The strict comparison rules
        // out a type being its own base and any cycle, so following bases ends, and a single
        // forward pass meets each base before the types built on it.
        EXPECT_LT(dc::g_TypeTable[i].baseType, i);
        withBase += dc::g_TypeTable[i].baseType >= 0;
    }
    // The other 532 of the 1198 types have no base.
    EXPECT_EQ(withBase, 666);
}

// The lists hold type numbers, so names are turned into numbers before comparing. Checking both
// ends and the ascending order catches an entry added out of place without spelling out all 94;
// the client-class list has only its last entry checked.
TEST(SchemaTables, LuaBoundTypesAreTheListedOnes) {
    EXPECT_EQ(dc::g_LuaBoundTypes[0], Number("tColor"));
    EXPECT_EQ(dc::g_LuaBoundTypes[dc::kLuaBoundTypeCount - 1], Number("tColorCorrection::tColorBalance"));
    EXPECT_TRUE(std::is_sorted(dc::g_LuaBoundTypes, dc::g_LuaBoundTypes + dc::kLuaBoundTypeCount));
    EXPECT_EQ(dc::g_ClientClassTypes[dc::kClientClassTypeCount - 1], Number("tWwiseRegion"));
}

} // namespace
