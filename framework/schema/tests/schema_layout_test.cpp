// Layout rules every type's range obeys, and the offsets the package format quotes.
#include "framework/schema/schema.h"
#include "framework/schema/tests/schema_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using schema_test::RangeField;
using schema_test::Type;

// Storage bytes and natural alignment of a record as its instance holds it.
struct Extent {
    // Bytes taken up inside the instance, which differs from the record's size for structs and
    // maps, whose records say 0.
    uint64_t width;
    // What the offset must be a multiple of. For dynamic arrays and maps this is 8, although their
    // C++ storage types are only 4-aligned.
    uint64_t alignment;
};

// Works out the space from the kind, because the record's size alone does not give it. For
// tAnimNode, input0_ sits at 0 and input7_ at 224, so each plug takes 224 / 7 = 32 bytes, yet
// their records have size 0; the 32 has to come from the embedded type.
Extent StorageOf(const dc::FieldDesc& f) {
    switch (f.Kind()) {
    case dc::kFK_Struct: {
        // For a struct, aux is the number of the embedded type.
        const dc::TypeDesc& t = dc::g_TypeTable[f.aux];
        return {t.size, t.alignment};
    }
    case dc::kFK_Map:
        // A pointer and a 4-byte count: 12 bytes at an 8-aligned offset. In tGlobal, PickupMap at
        // 72 ends at 84, and PickupSlotMap follows at the next multiple of 8, which is 88.
        return {12, 8};
    case dc::kFK_Array: {
        // For an array, aux is a position in g_ArrayTable, not a type number.
        const dc::ArrayDesc& a = dc::g_ArrayTable[f.aux];
        // A fixedCount of 0 means a dynamic array, whose pointer needs 8. A fixed array lies
        // inline: its size covers all elements and it needs only the alignment of one element.
        return {f.size, a.fixedCount == 0 ? 8 : a.elementAlignment};
    }
    default:
        // The remaining kinds are aligned to their own size, so a 2-byte float may sit at 6 but a
        // 4-byte one may not.
        return {f.size, f.size};
    }
}

// Checks the layout in two passes over each type: first every record alone for alignment and
// bounds, then the top-level records against each other for overlap.
TEST(SchemaLayout, DirectFieldsAreAlignedDisjointAndInside) {
    for (int32_t n = 0; n < dc::kTypeCount; ++n) {
        const dc::TypeDesc& type = dc::g_TypeTable[n];
        // Adds the type's name to failures below, which otherwise print the field name at most.
        SCOPED_TRACE(type.name);
        // An empty type may have no fields, and skipping it here also avoids the remainder by its
        // alignment.
        if (type.size == 0) {
            EXPECT_EQ(type.fieldCount, 0);
            continue;
        }
        // The size must be a multiple of the alignment, or the second element of an inline array
        // of this type would start misaligned.
        EXPECT_EQ(type.size % type.alignment, 0u);
        // Half-open byte ranges, start to one past the end, of the records without a parent.
        std::vector<std::pair<uint64_t, uint64_t>> spans;
        for (int32_t i = 0; i < type.fieldCount; ++i) {
            const dc::FieldDesc& f = dc::g_FieldTable[type.firstField + i];
            const Extent e = StorageOf(f);
            // Fatal on purpose: with an alignment of 0 the remainder below would divide by zero.
            ASSERT_GT(e.alignment, 0u) << f.name;
            // Offsets count from the start of the outer type even for flattened members:
            // input7_::toMax_ is at 224 + 28 = 252 in tAnimNode.
            EXPECT_EQ(f.offset % e.alignment, 0u) << f.name;
            EXPECT_LE(f.offset + e.width, type.size) << f.name;
            // The type must be at least as strictly aligned as its strictest field, since an
            // aligned offset helps only when the instance itself starts on such a boundary.
            EXPECT_LE(e.alignment, type.alignment) << f.name;
            // Flattened members are left out because they lie within their parent. In tEffectParm,
            // TweenIn covers 20 to 40 and TweenIn::Time covers 20 to 24, which would count as an
            // overlap.
            if (f.parentField < 0) spans.emplace_back(f.offset, f.offset + e.width);
        }
        // Once sorted by start, comparing neighbours is enough to find an overlap between any two
        // spans.
        std::sort(spans.begin(), spans.end());
        // Touching spans and gaps both pass. In tQuestInfo, Flags ends at 32 + 12 = 44, exactly
        // where IsOptional starts; in tEffectParm, Hold ends at 13 and Priority starts at 16.
        for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
    }
}

// A derived type's range opens with copies of its direct base's records in the same order.
// Checking each type against its direct base covers longer chains too, since the base is itself
// checked against its own base.
TEST(SchemaLayout, DerivedRangesBeginWithTheBaseRange) {
    for (int32_t n = 0; n < dc::kTypeCount; ++n) {
        const dc::TypeDesc& type = dc::g_TypeTable[n];
        if (type.baseType < 0) continue;
        const dc::TypeDesc& base = dc::g_TypeTable[type.baseType];
        SCOPED_TRACE(type.name);
        // Fatal because the loop below reads base.fieldCount records from the derived range; with
        // fewer it would run on into records outside that range.
        ASSERT_GE(type.fieldCount, base.fieldCount);
        // Equal sizes are allowed, for a type that adds no storage to its base.
        EXPECT_GE(type.size, base.size);
        for (int32_t i = 0; i < base.fieldCount; ++i) {
            const dc::FieldDesc& a = dc::g_FieldTable[base.firstField + i];
            const dc::FieldDesc& b = dc::g_FieldTable[type.firstField + i];
            EXPECT_STREQ(a.name, b.name);
            EXPECT_EQ(a.offset, b.offset);
            EXPECT_EQ(a.kindAndFlags, b.kindAndFlags);
            // A copy keeps the type that first declared the member; it is not relabelled with the
            // derived type.
            EXPECT_EQ(a.declaringType, b.declaringType);
            // Copies point at their own records.
            if (a.parentField >= 0) {
                // parentField is an absolute g_FieldTable position, so only the distance from the
                // start of each range can be compared. If the base range starts at 100 and the
                // derived one at 250, parent 103 must become 253 in the copy.
                EXPECT_EQ(b.parentField - type.firstField, a.parentField - base.firstField);
            }
            if (a.nullField >= 0) {
                // nullField is absolute as well and is shifted the same way, so the copy's null
                // flag is found in its own range.
                EXPECT_EQ(b.nullField - type.firstField, a.nullField - base.firstField);
            }
        }
    }
}

// Checks how a record's names, its parent link and its null-flag link agree with one another.
TEST(SchemaLayout, NamesFlattenAndLinkToTheirParents) {
    for (int32_t n = 0; n < dc::kTypeCount; ++n) {
        const dc::TypeDesc& type = dc::g_TypeTable[n];
        for (int32_t i = 0; i < type.fieldCount; ++i) {
            // Absolute position of this record, which can be compared directly with parentField
            // and nullField.
            const int32_t number = type.firstField + i;
            const dc::FieldDesc& f = dc::g_FieldTable[number];
            std::string flat = f.name;
            // Dropping the colons turns "TweenIn::Time" into "TweenInTime", which must equal the
            // stored flat name.
            flat.erase(std::remove(flat.begin(), flat.end(), ':'), flat.end());
            EXPECT_EQ(flat, f.flatName) << type.name << " " << f.name;
            if (f.parentField >= 0) {
                // The parent must lie in this type's own range and come before its members, so one
                // forward pass meets a struct before what it contains. Both checks are fatal
                // because the link is used as an index next.
                ASSERT_GE(f.parentField, type.firstField);
                ASSERT_LT(f.parentField, number);
                const dc::FieldDesc& parent = dc::g_FieldTable[f.parentField];
                EXPECT_EQ(parent.Kind(), dc::kFK_Struct);
                // rfind with position 0 can match only at the start, so this is a prefix test. The
                // added "::" keeps a parent "TweenIn" from passing for a name such as
                // "TweenInScale".
                EXPECT_EQ(std::string(f.name).rfind(std::string(parent.name) + "::", 0), 0u) << f.name;
            }
            if (f.nullField >= 0) {
                const dc::FieldDesc& flag = dc::g_FieldTable[f.nullField];
                EXPECT_EQ(std::string(flag.name), std::string(f.name) + "_IsNull");
                EXPECT_EQ(flag.Kind(), dc::kFK_Bool);
                // Compared whole, not masked: a null flag carries the generated flag and no other.
                EXPECT_EQ(flag.Flags(), dc::kFF_Generated);
                // The width comes from StorageOf so that nullable structs work too, whose record
                // size is 0. For LODDistance in tFXAction the flag is at 12 + 4 = 16.
                EXPECT_EQ(flag.offset, f.offset + StorageOf(f).width) << f.name; // the byte right after
                // Only the order is required; other records may stand between a field and its null
                // flag.
                EXPECT_GT(f.nullField, number);
            }
            if (f.declaringType != dc::kElementRecordType) {
                // A top-level record must be declared by this type or one of its ancestors.
                // Flattened members are exempt, since they can come from an embedded type that is
                // no ancestor.
                EXPECT_TRUE(dc::IsA(n, f.declaringType) || f.parentField >= 0);
            }
        }
    }
}

// Checks the records that describe what arrays and maps contain. They belong to no type's range
// and are reached only through g_ArrayTable and g_MapTable, so the last part also checks where
// they are stored.
TEST(SchemaLayout, ElementRecordsDescribeOneElementOrSlot) {
    for (int32_t i = 0; i < dc::kArrayCount; ++i) {
        const dc::ArrayDesc& a = dc::g_ArrayTable[i];
        // This flag decides what element means: a type number for struct elements, otherwise a
        // position in g_FieldTable. Reading it the wrong way would index the wrong table.
        if (a.elementIsStruct) {
            ASSERT_LT(a.element, dc::kTypeCount);
            EXPECT_EQ(a.elementAlignment, dc::g_TypeTable[a.element].alignment);
            continue;
        }
        const dc::FieldDesc& e = dc::g_FieldTable[a.element];
        EXPECT_EQ(e.declaringType, dc::kElementRecordType);
        // Measured from the start of one element, not from the start of the array or of the type
        // holding it.
        EXPECT_EQ(e.offset, 0);
        // The same rule as in StorageOf: a non-struct element is aligned to its own size.
        EXPECT_EQ(a.elementAlignment, e.size);
    }
    for (int32_t i = 0; i < dc::kMapCount; ++i) {
        const dc::MapDesc& m = dc::g_MapTable[i];
        const dc::FieldDesc& value = dc::g_FieldTable[m.valueRecord];
        const dc::FieldDesc& key = dc::g_FieldTable[m.keyRecord];
        EXPECT_EQ(m.keyRecord, m.valueRecord + 1); // value, then key
        EXPECT_EQ(value.offset, 0);
        // The key follows the value within a slot: at 4 behind a 4-byte value, at 8 for other
        // value sizes. An 8-byte key behind a 4-byte value would therefore start at 4.
        EXPECT_EQ(key.offset, value.size == 4 ? 4 : 8);
        EXPECT_EQ(m.storageSize, 12);
        // The same 12 and 8 that StorageOf assumes for map members; the two must change together.
        EXPECT_EQ(m.storageAlignment, 8);
    }
    // Element records lie in no range: just before the range of the type that holds them.
    int32_t expectedNext = 0;
    // Walks the field table from the end of one range to the start of the next. If a range ends at
    // 10 and the next starts at 12, records 10 and 11 must be element records, while the records
    // inside the ranges must not be.
    for (const dc::TypeDesc& type : dc::g_TypeTable) {
        for (int32_t i = expectedNext; i < type.firstField; ++i) {
            EXPECT_EQ(dc::g_FieldTable[i].declaringType, dc::kElementRecordType);
        }
        for (int32_t i = 0; i < type.fieldCount; ++i) {
            EXPECT_NE(dc::g_FieldTable[type.firstField + i].declaringType, dc::kElementRecordType);
        }
        // One past this range, where the next type's element records may begin. A type with no
        // fields leaves it at its firstField.
        expectedNext = type.firstField + type.fieldCount;
    }
}

// One quoted field: offset, kind and record size (0 for structs and maps, 12 for dynamic arrays).
struct Quoted {
    // Full type name; nested types are written with their scopes, as in
    // "tGlobal::tCostume::tStage".
    const char* type;
    // Full field name, with "::" before members of embedded structs and "_IsNull" behind the name
    // for null flags.
    const char* field;
    // Counted from the start of the named type, also for members of embedded structs.
    uint16_t offset;
    dc::FieldKind kind;
    // A fixed array quotes the bytes of all its elements, such as 384 for ContainingZoneOverrides
    // in tSoundEmitter.
    uint16_t size;
};

// One-letter kinds keep the table rows short. F stands for half and full floats alike; the size
// column tells them apart, as with Y in tVector2 (2 bytes) and in tVector2F (4 bytes).
constexpr dc::FieldKind I = dc::kFK_Int, U = dc::kFK_UInt, F = dc::kFK_Float, H = dc::kFK_NameHash,
                        B = dc::kFK_Bool, S = dc::kFK_String, P = dc::kFK_Pointer, L = dc::kFK_Link,
                        A = dc::kFK_Array, M = dc::kFK_Map, T = dc::kFK_Struct;

// Offsets written out by hand, independent of the generator, so a change in its packing shows up
// here. In tShadows, TemplateSymbol takes 64 to 72, Split1Distance 72 to 76 and its null flag byte
// 76; the next 4-byte float can then start no earlier than 80. Adding or resizing a member can
// move the rows behind it, and those of types that embed or derive from its type.
const Quoted kQuoted[] = {
    {"tRGBA16", "R", 0, F, 2},
    {"tRGBA16", "A", 6, F, 2},
    {"tColor", "R", 0, F, 4},
    {"tColor", "A", 12, F, 4},
    {"tColorMod", "B", 8, F, 4},
    {"tVector2", "Y", 2, F, 2},
    {"tVector2F", "Y", 4, F, 4},
    {"tVector3", "Z", 4, F, 2},
    {"tVector3F", "Z", 8, F, 4},
    {"tVector4", "W", 6, F, 2},
    {"tVector4F", "W", 12, F, 4},
    {"tImpulse", "Away", 0, F, 2},
    {"tImpulse", "Duration", 6, F, 2},
    {"tTween", "Time", 0, F, 4},
    {"tTween", "LengthOut", 16, F, 4},
    {"tJointRef", "guid_", 0, S, 8},
    {"tJointRef", "joint_id_", 8, I, 2},
    {"tInputPlug", "node_", 0, L, 8},
    {"tInputPlug", "in_", 8, F, 4},
    {"tInputPlug", "remapInput_", 12, B, 1},
    {"tInputPlug", "fromMin_", 16, F, 4},
    {"tInputPlug", "toMax_", 28, F, 4},
    {"tAnimNode", "input0_", 0, T, 0},
    {"tAnimNode", "input0_::node_", 0, L, 8},
    {"tAnimNode", "input7_", 224, T, 0},
    {"tAnimNode", "input7_::toMax_", 252, F, 4},
    {"tAnimNode", "output0_out_", 256, F, 4},
    {"tAnimNode", "num_outputs", 260, I, 4},
    {"tAnimNode", "num_inputs", 264, I, 4},
    {"tRVector3", "Z", 8, F, 4},
    {"tRVector3", "Profile", 12, U, 1},
    {"tRange", "End", 2, F, 2},
    {"tWindow", "Max", 4, F, 2},
    {"tAxisLimits", "Forward", 10, F, 2},
    {"tEffectParm", "ID", 0, I, 4},
    {"tEffectParm", "Type", 4, U, 4},
    {"tEffectParm", "ViewMask", 8, U, 4},
    {"tEffectParm", "Hold", 12, B, 1},
    {"tEffectParm", "Priority", 16, I, 4},
    {"tEffectParm", "TweenIn", 20, T, 0},
    {"tEffectParm", "TweenIn::Time", 20, F, 4},
    {"tEffectParm", "TweenIn::LengthOut", 36, F, 4},
    {"tEffectParm", "Duration", 40, F, 4},
    {"tEffectParm", "TweenOut::LengthOut", 60, F, 4},
    {"tShadows", "TemplateSymbol", 64, S, 8},
    {"tShadows", "Split1Distance", 72, F, 4},
    {"tShadows", "Split1Distance_IsNull", 76, B, 1},
    {"tShadows", "Split4Distance", 96, F, 4},
    {"tShadows", "LightCameraOffsetLightDirection_IsNull", 108, B, 1},
    {"tShadows", "LightCameraRange", 112, F, 4},
    {"tShadows", "LightCameraRange_IsNull", 116, B, 1},
    {"tSoundGraph", "LinkCount", 12, I, 4},
    {"tSoundGraph", "Zones", 16, A, 12},
    {"tSoundGraph", "Portals", 32, A, 12},
    {"tSoundGraph", "Emitters", 48, A, 12},
    {"tSoundGraph", "Links", 64, A, 12},
    {"tSoundGraph", "ZoneIndexIntoEmitterArray", 80, A, 12},
    {"tSoundGraph", "LinkIndexStartForZone", 96, A, 12},
    {"tSoundEmitter", "ContainingZoneOverrides", 128, A, 384},
    {"tPhysicsCollisionShape", "RigidBodyId", 0, U, 2},
    {"tPhysicsCollisionBox", "RigidBodyId", 0, U, 2},
    {"tPhysicsCollisionBox", "sizeX", 4, F, 4},
    {"tPhysicsCollisionBox", "sizeZ", 12, F, 4},
    {"tEntity", "Type", 0, U, 2},
    {"tEntity", "Policy", 2, U, 1},
    {"tEntity", "JointID", 3, U, 1},
    {"tEntity", "VolumeID", 4, U, 1},
    {"tEntity", "Parameter", 8, A, 12},
    {"tEntity", "Target", 24, A, 12},
    {"tActionBase", "Type", 0, U, 1},
    {"tActionBase", "Flags", 1, U, 1},
    {"tActionBase", "Condition", 2, U, 1},
    {"tActionBase", "WeaponLevelMin", 3, I, 1},
    {"tActionBase", "On", 4, F, 2},
    {"tActionBase", "Off", 6, F, 2},
    {"tActionScript", "CreateMode", 8, U, 1},
    {"tActionScript", "ScriptName", 16, H, 8},
    {"tActionSpawnBase", "ScriptName", 16, H, 8},
    {"tFXAction", "TemplateSymbol", 0, S, 8},
    {"tFXAction", "ActType", 8, U, 1},
    {"tFXAction", "ActType_IsNull", 9, B, 1},
    {"tFXAction", "InheritanceType", 10, U, 1},
    {"tFXAction", "InheritanceType_IsNull", 11, B, 1},
    {"tFXAction", "LODDistance", 12, F, 4},
    {"tFXAction", "LODDistance_IsNull", 16, B, 1},
    {"tFXAct_SoundEvent", "Name", 24, H, 8},
    {"tFXAct_SoundEvent", "Name_IsNull", 32, B, 1},
    {"tFXAct_SoundEvent", "EmitterSource", 33, U, 1},
    {"tFXAct_SoundEvent", "EmitterSource_IsNull", 34, B, 1},
    {"tModFloat", "Attributes", 0, A, 12},
    {"tModFloat", "Type", 12, U, 1},
    {"tModFloat", "Base", 16, F, 4},
    {"tModFloat", "LogEase", 36, F, 4},
    {"tModFloat", "EaseType", 40, U, 1},
    {"tModFloat", "Invert", 41, B, 1},
    {"tModFloat", "DebugMe", 42, B, 1},
    {"tModFloat", "IgnoreAppliedScale", 43, B, 1},
    {"tMeterState", "Name", 0, H, 8},
    {"tMeterState", "Max", 8, T, 0},
    {"tMeterState", "Max::Type", 20, U, 1},
    {"tMeterState", "Min", 56, T, 0},
    {"tMeterBase", "Initial", 104, F, 4},
    {"tMeterBase", "SegmentSize", 112, T, 0},
    {"tMeterBase", "Regen", 160, P, 8},
    {"tMeterBase", "DisplayBar", 168, P, 8},
    {"tMeterBase", "Shadow", 176, P, 8},
    {"tHitModifier", "Type", 0, U, 1},
    {"tHitModifier", "DamageScale", 4, F, 4},
    {"tHitModifier", "AllowHit", 8, B, 1},
    {"tHitModifier", "AllowMFX", 15, B, 1},
    {"tHitModifierEvade", "FailAngle", 16, F, 4},
    {"tHitModifierEvade", "HitModifierIfFailed", 20, T, 0},
    {"tHitModifierWithConditions", "ActivationFlags", 0, U, 8},
    {"tHitModifierWithConditions", "PartFlags", 12, U, 4},
    {"tHitModifierWithConditions", "EnemyContextList", 24, A, 12},
    {"tHitModifierWithConditions", "ExcludeEnemyContexts", 36, B, 1},
    {"tHitModifierWithConditions", "HitModifier", 56, P, 8},
    {"tThrowModeData", "Type", 0, U, 1},
    {"tThrowModeData", "ThrowName", 8, S, 8},
    {"tThrowModeData", "ThrowRelease", 16, F, 4},
    {"tThrowModeData", "Speed", 24, T, 0},
    {"tThrowModeData", "TimeDilation", 72, F, 4},
    {"tThrowModeData", "OffsetRotationCenter", 100, F, 4},
    {"tThrowModeData", "RotationAxis", 104, T, 0},
    {"tThrowModeData", "Collision", 128, P, 8},
    {"tThrowModeData", "OnHitAction", 136, H, 8},
    {"tThrowModeData", "OnHitWorldAction", 144, H, 8},
    {"tThrowModeData", "EmbedJointName", 176, S, 8},
    {"tThrowModeData", "ModelRootJointName", 192, S, 8},
    {"tThrowModeData", "SeekTargetMode", 240, P, 8},
    {"tThrowModeData", "OverrideDefaultReturnMode", 288, P, 8},
    {"tThrowModeData", "ThrowStatePickup", 296, I, 2},
    {"tThrowModeData", "SyncEmitter", 328, S, 8},
    {"tGlobal", "PickupMap", 72, M, 0},
    {"tGlobal", "PickupSlotMap", 88, M, 0},
    {"tGlobal", "MoodLookupMap", 120, M, 0},
    {"tGlobal", "TraversePathLookupMap", 136, M, 0},
    {"tGlobal", "PropTypeLookupMap", 160, M, 0},
    {"tGlobal", "TraverseLinkMap", 176, M, 0},
    {"tGlobal", "ThrowableOnHitMap", 192, M, 0},
    {"tGlobal", "ThrowableResponseMap", 208, M, 0},
    {"tGlobal", "Attributes", 224, A, 2048},
    {"tGlobal", "DefaultReticleName", 2304, H, 8},
    {"tQuestInfo", "UniqueName", 0, S, 8},
    {"tQuestInfo", "RewardLams", 16, I, 4},
    {"tQuestInfo", "Flag", 24, H, 8},
    {"tQuestInfo", "Flags", 32, A, 12},
    {"tQuestInfo", "IsOptional", 44, B, 1},
    {"tQuestInfo", "ProgressOnChildCompletion", 45, B, 1},
    {"tQuestInfo", "ProgressGoal", 48, I, 4},
    {"tQuestInfo", "FailAction", 52, U, 1},
    {"tQuestInfo", "Triggers", 56, A, 12},
    {"tQuestInfo", "Markers", 72, A, 12},
    {"tQuestStateTrigger", "TriggerState", 0, U, 1},
    {"tQuestStateTrigger", "Trophy", 56, A, 12},
    {"tQuestStateTrigger", "CountCompletion", 68, B, 1},
    {"tQuestTable", "QuestList", 0, A, 12},
    {"tDeathParameters", "TemplateSymbol", 0, S, 8},
    {"tDeathParameters", "ObservedDeathMovePercent", 8, F, 4},
    {"tDeathParameters", "TimeAfterDeathToDespawnSec", 32, F, 4},
    {"tDeathParameters", "DeathEffectIndex", 37, I, 1},
    {"tDeathParameters", "AutomaticDeath", 39, B, 1},
    {"tDeathParameters", "PersistentCorpse", 41, B, 1},
    {"tActionDeath", "DeathParameters", 8, T, 0},
    {"tActionDeath", "DeathParameters::TemplateSymbol", 8, S, 8},
    {"tActionDeath", "KillInstantly", 56, B, 1},
    {"tActionDeath", "KillInstantlyNoGameplay", 57, B, 1},
    {"tActionEffect", "TweenIn", 24, T, 0},
    {"tActionEffect", "TweenOut", 44, T, 0},
    {"tActionEffect", "Duration", 64, F, 4},
    {"tActionEffect", "TweenOutAtOff", 69, B, 1},
    {"tActionEffect", "Effect", 72, P, 8},
    {"tActionEffect", "EffectName", 80, S, 8},
    {"tActionEffect", "Weight", 88, F, 4},
    {"tActionEffect", "Priority", 92, I, 4},
    {"tActionLuaHook", "HookName", 8, S, 8},
    {"tActionLuaHook", "SendToUI", 16, B, 1},
    {"tActionBlock", "AttributeStatus", 8, P, 8},
    {"tActionBlock", "HitFlags", 16, U, 8},
    {"tActionBlock", "PartMask", 24, U, 4},
    {"tActionBlock", "ExposedSide", 32, H, 8},
    {"tActionBlock", "DeflectData", 48, P, 8},
    {"tActionBlock", "ParryRadius", 64, F, 4},
    {"tComponent", "Name", 0, H, 8},
    {"tComponent", "ApplyTo", 8, U, 1},
    {"tNotifyPickup", "PickupName", 16, S, 8},
    {"tNotifyPickup", "AutoAcquire", 24, I, 4},
    {"tDecision", "Operand1", 0, U, 1},
    {"tDecision", "Operator", 1, U, 1},
    {"tDecision", "Operand2", 4, F, 4},
    {"tTargetDecision", "Target", 8, U, 1},
    {"tDecisionAnd", "Decision", 8, A, 12},
    {"tDecisionOr", "Decision", 8, A, 12},
    {"tDecisionNot", "Decision", 8, P, 8},
    {"tComplexDecision", "Components", 8, A, 12},
    {"tDTreeNode", "Type", 0, U, 1},
    {"tDTreeNode", "Decision", 8, P, 8},
    {"tDTreeNode", "FalseNode", 24, P, 8},
    {"tAIBase", "Type", 0, U, 1},
    {"tAIBase", "CullRadius", 8, F, 4},
    {"tAIBase", "DefaultStance", 16, P, 8},
    {"tAIBase", "StartupBrain", 24, P, 8},
    {"tAIBase", "SoundRegister", 32, I, 1},
    {"tAIBase", "DebugFlags", 34, U, 1},
    {"tPickupFeature", "Visibility", 2, U, 1},
    {"tPickupFeature", "RequiredWeaponMode", 8, H, 8},
    {"tPickupFeature", "RequiredPickup", 16, I, 2},
    {"tPickupFeature", "OnWhenAcquired", 18, B, 1},
    {"tPickupFeature", "Off", 24, F, 4},
    {"tPickup", "Tags", 4, U, 4},
    {"tPickup", "Lifetime", 8, U, 1},
    {"tPickup", "Slot", 9, I, 1},
    {"tPickup", "Pickup", 10, I, 2},
    {"tPickup", "Name", 16, S, 8},
    {"tPickup", "CharacterClass", 24, U, 4},
    {"tPickup", "StageList", 40, A, 12},
    {"tPickup", "IconId", 52, I, 4},
    {"tPickup", "Button", 68, U, 1},
    {"tPickup", "DroppedPickup", 72, S, 8},
    {"tPickupStage", "Cooldown", 8, T, 0},
    {"tPickupStage", "DisplayStageId", 56, I, 4},
    {"tPickupStage", "UnlockConditions", 64, A, 12},
    {"tPickupStage", "Features", 112, A, 12},
    {"tControlRangeMap", "Map", 0, M, 0},
    {"tControlRange", "Max", 4, F, 4},
    {"tButtonMapping", "MappedTo", 1, U, 1},
    {"tControlDigital", "To", 1, U, 1},
    {"tWallet", "DisplayUi", 8, B, 1},
    {"tWallet", "EnableComponents", 10, B, 1},
    {"tWallet", "SaveOption", 11, U, 1},
    {"tBranchBase", "Move", 0, P, 8},
    {"tBranchBase", "On", 8, F, 2},
    {"tBranchBase", "Off", 10, F, 2},
    {"tBranchBase", "Type", 12, U, 1},
    {"tBranchBase", "Debug", 15, B, 1},
    {"tPOITrigger", "NextStage", 8, P, 8},
    {"tPOITrigger", "StartTime", 16, F, 4},
    {"tPOIFeature", "FromStage", 8, P, 8},
    {"tPOIFeature", "ID", 16, H, 8},
    {"tPOIFeature", "MarkerID", 24, I, 4},
    {"tPOIFeature", "StartTime", 28, F, 4},
    {"tCondition", "Criterion", 8, T, 0},
    {"tCondition", "Criterion::Label", 8, H, 8},
    {"tCondition", "Criterion::Comparison", 16, U, 1},
    {"tCondition", "Criterion::StringData", 24, H, 8},
    {"tCondition", "Criterion::NumberData", 32, F, 4},
    {"tCondition", "Rolls", 40, A, 12},
    {"tCondition", "Conditions", 56, A, 12},
    {"tAward", "Amount", 8, P, 8},
    {"tAward", "Name", 16, H, 8},
    {"tAmount", "ModStat", 8, P, 8},
    {"tFixedAmount", "Fixed", 16, I, 4},
    {"tMapToken", "uID", 0, H, 8},
    {"tMapToken", "Icon", 8, S, 8},
    {"tMapToken", "LamsDescription", 20, I, 4},
    {"tMapToken", "HeightOffset", 24, F, 4},
    {"tMapToken", "InitState", 28, U, 1},
    {"tMapToken", "Flags", 32, A, 12},
    {"tMarker", "FastTravel", 48, H, 8},
    {"tMarker", "Priority", 56, I, 4},
    {"tMarker", "OffsetY", 68, F, 4},
    {"tVehiclePhysics::tEngine", "PeakTorque", 0, F, 4},
    {"tVehiclePhysics::tEngine", "EngineBrakePercentage", 16, F, 4},
    {"tGlobal::tCostume::tStage", "WeaponOrbMult", 12, F, 4},
    {"tGlobal::tCostume::tStage", "Flags", 16, U, 1},
    {"tAttachments::tHand::tWeaponTrailJoint", "TrailJointName", 0, H, 8},
    {"tAttachments::tHand::tWeaponTrailJoint", "TrailJointOffset", 8, T, 0},
    {"tAttachments::tHand::tWeaponTrailJoint", "TrailJointOffset::Z", 12, F, 2},
};

// Looks up each quoted row by name and compares it with the generated record. Flattened members
// are found by their full names, so rows such as "TweenIn::Time" check the offsets added up
// through embedded structs.
TEST(SchemaLayout, QuotedFieldsSitWhereTheFormatSays) {
    for (const Quoted& q : kQuoted) {
        const dc::FieldDesc* f = RangeField(Type(q.type), q.field);
        // A missing field ends the whole test here, because the checks below read through the
        // pointer. Those are non-fatal, so one run reports all rows that have moved.
        ASSERT_NE(f, nullptr) << q.type << "::" << q.field;
        EXPECT_EQ(f->offset, q.offset) << q.type << "::" << q.field;
        EXPECT_EQ(f->Kind(), q.kind) << q.type << "::" << q.field;
        EXPECT_EQ(f->size, q.size) << q.type << "::" << q.field;
    }
}

// Covers the fixed and generated flags and then templateField, which gives a type's TemplateSymbol
// record or -1.
TEST(SchemaLayout, FlagsMarkFixedAndGeneratedFields) {
    const std::pair<const char*, const char*> fixed[] = {
        {"tActionBase", "Type"},
        {"tEffectParm", "ID"},
        {"tEffectParm", "Type"},
        {"tCamera", "CameraType"},
        {"tConcussionBase", "DataType"},
        {"tAttachments::tThrowable", "SubType"},
        {"tZadIO", "IOModule"},
        {"tPhysicsCollisionShape", "RigidBodyId"},
        {"tPhysicsRigidBody", "IsRagdoll"},
        {"tThrowModeData", "Type"},
        {"tBranchBase", "Type"},
        {"tCondition", "Type"},
        {"tAIBase", "Type"},
    };
    for (const auto& [type, field] : fixed) {
        const dc::FieldDesc* f = RangeField(Type(type), field);
        ASSERT_NE(f, nullptr) << type << "::" << field;
        // Masked, so a fixed field may carry other flags as well.
        EXPECT_EQ(f->Flags() & dc::kFF_Fixed, dc::kFF_Fixed) << type << "::" << field;
    }
    const dc::TypeDesc& shadows = Type("tShadows");
    // templateField is an absolute g_FieldTable position and is used as an index without adding
    // firstField.
    EXPECT_EQ(dc::g_FieldTable[shadows.templateField].offset, 64);
    EXPECT_STREQ(dc::g_FieldTable[shadows.templateField].name, "TemplateSymbol");
    EXPECT_EQ(dc::g_FieldTable[shadows.templateField].Flags(), dc::kFF_Generated);
    // Compares positions within the two ranges, since the derived type holds its own copy of the
    // record and the absolute numbers differ.
    EXPECT_EQ(Type("tDynamicCamera").templateField - Type("tDynamicCamera").firstField,
              Type("tCamera").templateField - Type("tCamera").firstField); // inherited
    // Its range does hold a "DeathParameters::TemplateSymbol" at offset 8, but as a flattened
    // member of the embedded struct, which must not count as its own.
    EXPECT_EQ(Type("tActionDeath").templateField, -1); // embeds a templated type without being one
}

// Pins the invented names exactly as lookups must spell them, and which of these members have a
// null flag.
TEST(SchemaLayout, UnnamedMembersHaveInventedNamesAndTheirNullFlags) {
    const std::pair<const char*, const char*> unnamed[] = {
        {"tLightCategories", "_unnamed232"},
        {"tMotionParams", "_unnamed263"},
        {"tMotionParams", "_unnamed265"},
    };
    for (const auto& [type, field] : unnamed) {
        const dc::FieldDesc* f = RangeField(Type(type), field);
        ASSERT_NE(f, nullptr) << field;
        // Position 0 would be valid too; only a negative nullField means that there is no flag.
        EXPECT_GE(f->nullField, 0) << field;
    }
    // The contrasting case: a plain Bool member without a null flag, so its nullField must be
    // exactly -1.
    const dc::FieldDesc* damping = RangeField(Type("tActionDampingAdjust"), "_unnamed10");
    ASSERT_NE(damping, nullptr);
    EXPECT_EQ(damping->Kind(), dc::kFK_Bool);
    EXPECT_EQ(damping->nullField, -1);
}

} // namespace
