// Reflection over the generated structs: what a field record reads is what the struct holds.
#include "core/reflection/field_access.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_enums.h"
#include "framework/schema/schema_types.h"
#include "framework/schema/tests/schema_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using schema_test::Field;

// These tests write a member through its field record and read it from the struct, or the other
// way round, to show that records and generated structs agree on layout. They cover plain values,
// null flags, strings, pointers, arrays and maps. The schema is started once for the suite because
// the field lookups depend on it, while the struct instances are local to each test.
class SchemaReflection : public testing::Test {
protected:
    static void SetUpTestSuite() { schema_test::StartSchema(); }
};

// Takes the type number from the struct type at compile time, so a record cannot be looked up
// under a mistyped type name. An unknown field name still gives null.
template <class T> const dc::FieldDesc* FieldOf(const char* name) {
    return dc::FindField(&dc::g_TypeTable[dc::TypeNumberOf<T>::value], name);
}

TEST_F(SchemaReflection, NumbersHalfFloatsAndFlagsRoundTrip) {
    dc::tEntity entity{};
    entity.Type = 0xFFFE;
    EXPECT_EQ(Field_GetUInt(&entity, FieldOf<dc::tEntity>("Type")), 0xFFFEu);
    Field_SetUInt(&entity, FieldOf<dc::tEntity>("VolumeID"), 0x1FF);
    // 0x1FF (511) is too large for the member, which ends up holding 0xFF (255).
    EXPECT_EQ(entity.VolumeID, 0xFF);

    dc::tJointRef joint{};
    Field_SetInt(&joint, FieldOf<dc::tJointRef>("joint_id_"), -3);
    EXPECT_EQ(joint.joint_id_, -3);
    EXPECT_EQ(Field_GetInt(&joint, FieldOf<dc::tJointRef>("joint_id_")), -3);

    dc::tRGBA16 color{};
    Field_SetFloat(&color, FieldOf<dc::tRGBA16>("G"), 1.0f);
    // 0x3C00 is 1.0 as a half float: sign 0, biased exponent 15 and an empty fraction.
    EXPECT_EQ(color.G.bits, 0x3C00);
    color.A.Set(-2.0f);
    // The opposite direction, set by the struct and read through the record. Exact comparison
    // works because a half float holds -2 without rounding.
    EXPECT_EQ(Field_GetFloat(&color, FieldOf<dc::tRGBA16>("A")), -2.0f);

    dc::tInputPlug plug{};
    Field_SetFloat(&plug, FieldOf<dc::tInputPlug>("in_"), 0.5f);
    EXPECT_EQ(plug.in_, 0.5f);
    Field_SetBit(&plug, FieldOf<dc::tInputPlug>("remapInput_"), 1);
    EXPECT_EQ(plug.remapInput_, 1);
    EXPECT_TRUE(Field_TestBit(&plug, FieldOf<dc::tInputPlug>("remapInput_")));

    dc::tCollision collision{};
    const dc::FieldDesc* flags = FieldOf<dc::tCollision>("Flags");
    const dc::EnumValue* onlyAI = dc::FindEnumValue(flags, "kFOnlyHitAI");
    ASSERT_NE(onlyAI, nullptr);
    Field_SetFlag(&collision, flags, onlyAI, true);
    // The struct began zeroed, so exactly 2048 shows that setting the flag touched no other bit.
    EXPECT_EQ(collision.Flags, 2048u);
    EXPECT_TRUE(Field_TestFlag(&collision, flags, onlyAI));
}

TEST_F(SchemaReflection, NullFlagsOfTemplatedTypes) {
    dc::tShadows shadows{};
    // Filling with 1 gives every byte the value 1, so ordinary one-byte members such as Hold read
    // 1 as well.
    std::memset(&shadows, 1, sizeof(shadows)); // every flag null
    const dc::FieldDesc* split1 = FieldOf<dc::tShadows>("Split1Distance");
    EXPECT_TRUE(Field_IsNull(&shadows, split1));
    Field_MarkSet(&shadows, split1);
    EXPECT_EQ(shadows.Split1Distance_IsNull, 0);
    // Only the flag of the field that was marked is cleared; its neighbours stay null.
    EXPECT_EQ(shadows.Split2Distance_IsNull, 1);
    EXPECT_EQ(shadows.LightCameraRange_IsNull, 1);
    EXPECT_EQ(shadows.Hold, 1);
    // Hold contains 1 here, yet a field without a null flag never counts as null.
    EXPECT_FALSE(Field_IsNull(&shadows, FieldOf<dc::tShadows>("Hold"))); // no null flag

    // A member of an embedded struct without flags of its own marks its struct member set.
    dc::tLightingEnvironment lighting{};
    std::memset(&lighting, 1, sizeof(lighting));
    // Tint::R has no flag, so the one that changes is Tint_IsNull, which covers the whole Tint
    // member.
    Field_MarkSet(&lighting, FieldOf<dc::tLightingEnvironment>("Tint::R"));
    EXPECT_EQ(lighting.Tint_IsNull, 0);
    EXPECT_EQ(lighting.EVIntensity_IsNull, 1);

    // Embedded templated copies carry their flags with the outer offsets.
    dc::tActionDeath death{};
    std::memset(&death, 1, sizeof(death));
    const dc::FieldDesc* observed = FieldOf<dc::tActionDeath>("DeathParameters::ObservedDeathMovePercent");
    ASSERT_NE(observed, nullptr);
    // The record belongs to tActionDeath, so it is used with the address of the outer struct and
    // not with that of DeathParameters.
    Field_MarkSet(&death, observed);
    EXPECT_EQ(death.DeathParameters.ObservedDeathMovePercent_IsNull, 0);
    EXPECT_EQ(death.DeathParameters.AutomaticDeath_IsNull, 1);
}

TEST_F(SchemaReflection, TextsPointersAndStructs) {
    dc::tJointRef joint{};
    Field_SetString(&joint, FieldOf<dc::tJointRef>("guid_"), "JOPelvis1");
    EXPECT_STREQ(joint.guid_, "JOPelvis1");
    EXPECT_STREQ(Field_GetString(&joint, FieldOf<dc::tJointRef>("guid_")), "JOPelvis1");
    // One string was stored in the struct, so one is released. The call gets the struct's address
    // and size, not a field.
    EXPECT_EQ(Field_ReleaseOwnedStrings(&joint, sizeof(joint)), 1u);

    dc::tAnimNode node{};
    dc::tAnimNode source{};
    node.input3_.node_ = &source;
    const dc::TypeDesc* type = nullptr;
    // For a pointer field the result is the struct pointed to, not the address of the member.
    EXPECT_EQ(Field_GetStructRef(&node, FieldOf<dc::tAnimNode>("input3_::node_"), &type), &source);
    EXPECT_EQ(type, &dc::g_TypeTable[dc::TypeNumberOf<dc::tAnimNode>::value]);
    // For an embedded struct the result is the member's own address inside node, and the reported
    // type changes to match.
    EXPECT_EQ(Field_GetStructRef(&node, FieldOf<dc::tAnimNode>("input3_"), &type), &node.input3_);
    EXPECT_EQ(type, &dc::g_TypeTable[dc::TypeNumberOf<dc::tInputPlug>::value]);

    dc::tActionAgent agent{};
    const dc::FieldDesc* argData = FieldOf<dc::tActionAgent>("ArgData");
    ASSERT_NE(argData, nullptr);
    Field_SetPointer(&agent, argData, &source);
    EXPECT_EQ(Field_GetStructRef(&agent, argData, &type), &source);
    // The previous call left a type here, so null shows that the output is overwritten even when
    // the target type is unknown.
    EXPECT_EQ(type, nullptr); // the one untyped pointer
}

TEST_F(SchemaReflection, FixedAndDynamicArrays) {
    dc::tSoundEmitter emitter{};
    uint32_t count = 0;
    const dc::FieldDesc* zones = FieldOf<dc::tSoundEmitter>("ContainingZoneOverrides");
    // Index 15 is the last of 16 elements. The count output reports the size of the array, and
    // index 16 gives null instead of an address past the end.
    EXPECT_EQ(Field_ArrayElement(&emitter, zones, 15, &count), &emitter.ContainingZoneOverrides[15]);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(Field_ArrayElement(&emitter, zones, 16, &count), nullptr);

    dc::tSoundGraph graph{};
    dc::tSoundZoneReference references[3]{};
    int32_t indices[4] = {1, 2, 3, 4};
    // The array refers to the caller's storage and does not copy it, as the element addresses
    // compared below show. The storage must therefore outlive its use through graph.
    graph.Zones.Set(references, 3);
    graph.ZoneIndexIntoEmitterArray.Set(indices, 4);
    // The count output is optional and may be null.
    EXPECT_EQ(Field_ArrayElement(&graph, FieldOf<dc::tSoundGraph>("Zones"), 2, nullptr), &references[2]);
    EXPECT_EQ(Field_ArrayElement(&graph, FieldOf<dc::tSoundGraph>("ZoneIndexIntoEmitterArray"), 3, nullptr),
              &indices[3]);
    EXPECT_EQ(Field_ElementCount(&graph, FieldOf<dc::tSoundGraph>("Zones")), 3u);
    // An array that was never set in a zeroed struct counts as empty.
    EXPECT_EQ(Field_ElementCount(&graph, FieldOf<dc::tSoundGraph>("Portals")), 0u);
}

TEST_F(SchemaReflection, MapsOfPointersAndOfPackedValues) {
    // tGlobal::PickupMap: hash keys to tPickup pointers, 16-byte slots.
    struct Slot {
        // The value comes before the key in a slot; with 8-byte pointers the two fill 16 bytes.
        dc::tPickup* value;
        uint64_t key;
    };
    dc::tPickup pickups[2]{};
    const uint64_t bow = StringHash64NoCase("Bow"), axe = StringHash64NoCase("Axe");
    // A key with all bits set marks a free slot.
    Slot slots[3] = {{&pickups[0], bow}, {nullptr, ~uint64_t{0}}, {nullptr, ~uint64_t{0}}};
    if (axe > bow)
        slots[2] = {&pickups[1], axe};
    else
        slots[1] = {&pickups[1], axe};
    auto* global = new dc::tGlobal{};
    global->PickupMap.Set(slots, 3);
    const dc::FieldDesc* map = FieldOf<dc::tGlobal>("PickupMap");
    // The field's aux is its index in g_MapTable, where the slot layout is described.
    EXPECT_EQ(Field_MapSlotStride(&dc::g_MapTable[map->aux]), 16u);
    // Three slots but two entries: the free slot is not counted.
    EXPECT_EQ(Field_ElementCount(global, map), 2u);
    auto* found = static_cast<Slot*>(Field_FindMapEntry(global, map, axe, nullptr));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, &pickups[1]);
    EXPECT_EQ(Field_FindMapEntry(global, map, StringHash64NoCase("Spear"), nullptr), nullptr);
    delete global;

    // tResourcesPerm::ResourceIds: hash keys to 4-byte values, 12-byte slots.
    const dc::FieldDesc* ids = Field("tResourcesPerm", "ResourceIds");
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(Field_MapSlotStride(&dc::g_MapTable[ids->aux]), 12u);
    // Built from bytes because a struct of a 4-byte value and an 8-byte key would normally be
    // padded to 16. Here the key follows directly at offset 4, giving 4 + 8 = 12.
    unsigned char packed[12];
    const int32_t value = 42;
    const uint64_t key = 7;
    std::memcpy(packed, &value, 4);
    std::memcpy(packed + 4, &key, 8);
    dc::tResourcesPerm resources{};
    resources.ResourceIds.Set(packed, 1);
    // Starts at -1 so that the 0 expected below can only come from the lookup.
    int32_t slot = -1;
    EXPECT_EQ(Field_FindMapEntry(&resources, ids, 7, &slot), packed);
    EXPECT_EQ(slot, 0);
}

} // namespace
