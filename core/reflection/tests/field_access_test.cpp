// Field access over a small hand-made schema, so that core is tested without the real tables.
#include "core/reflection/field_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Builds a record with only the properties a test needs. The shift by 2 puts the kind in bits 2-7
// and leaves the flag bits clear; -1 stands for no null flag, no parent and no enumeration.
constexpr dc::FieldDesc Record(uint16_t offset, uint16_t size, dc::FieldKind kind, int16_t aux = 0,
                               int16_t nullField = -1, int16_t parentField = -1) {
    return {"f", "f", offset, size, static_cast<uint8_t>(kind << 2), 0, 0, parentField, aux, -1, nullField};
}

// Field numbers of the test schema.
enum : int16_t {
    // An outer instance: a templatable struct member holding a templatable float.
    kStruct,      // 0: struct at 16, flag at 40
    // Its offset counts from the outer instance, not from the struct, so it equals the struct's
    // own offset of 16.
    kStructValue, // 1: float at 16, flag at 20
    kStructValueNull,
    kStructNull,
    kOtherNull,    // an unrelated flag at 41
    kPackedLow,    // mask 0x000F of a 2-byte word at 44
    kPackedHigh,   // mask 0x0F00 of the same word
    kFixedArray,   // 4 x i16 at 48
    kDynamicArray, // u32[] at 56
    kStructArray,  // tInner[] at 72
    kPointerMap,   // map hash to ptr at 88
    kIntValueMap,  // map hash to i32 at 104
    kSmallMap,     // map i32 to i32 at 120
    kByteKeyMap,   // map u8 to ptr at 136
    kTypedPointer, // ptr tInner at 152
    kUntypedPointer,
    // From here on the records describe elements, keys and values. They are reached through
    // kArrays and kMaps, and their offsets count from the element or map slot.
    kI16Element, // element records
    kU32Element,
    kPtrValue,
    kHashKey,
    kI32Value,
    kHashKeyAt4,
    kI32SmallValue,
    kI32Key,
    kPtrValue2,
    kByteKey,
};

// Indexed by the enumeration above, so both lists must keep the same order. The aux argument picks
// the entry in kBools, kArrays, kMaps or g_types, depending on the kind.
const dc::FieldDesc kFields[] = {
    Record(16, 0, dc::kFK_Struct, 0, kStructNull),
    Record(16, 4, dc::kFK_Float, 0, kStructValueNull, kStruct),
    Record(20, 1, dc::kFK_Bool, 0, -1, kStruct),
    Record(40, 1, dc::kFK_Bool, 0),
    Record(41, 1, dc::kFK_Bool, 0),
    Record(44, 2, dc::kFK_Bool, 1),
    Record(44, 2, dc::kFK_Bool, 2),
    Record(48, 8, dc::kFK_Array, 0),
    Record(56, 12, dc::kFK_Array, 1),
    Record(72, 12, dc::kFK_Array, 2),
    Record(88, 0, dc::kFK_Map, 0),
    Record(104, 0, dc::kFK_Map, 1),
    Record(120, 0, dc::kFK_Map, 2),
    Record(136, 0, dc::kFK_Map, 3),
    Record(152, 8, dc::kFK_Pointer, 0),
    Record(160, 8, dc::kFK_Pointer, -1),
    Record(0, 2, dc::kFK_Int),
    Record(0, 4, dc::kFK_UInt),
    Record(0, 8, dc::kFK_Pointer, 0),
    Record(8, 8, dc::kFK_NameHash),
    Record(0, 4, dc::kFK_Int),
    Record(4, 8, dc::kFK_NameHash),
    Record(0, 4, dc::kFK_Int),
    Record(4, 4, dc::kFK_Int),
    Record(0, 8, dc::kFK_Pointer, 0),
    Record(8, 1, dc::kFK_UInt),
};

// Has no fields of its own; the tests use its address as an identity and its size of 12 as an
// array stride. Not const because SchemaTables holds a pointer to mutable types.
dc::TypeDesc g_types[] = {
    {"tInner", "Inner", 12, 4, 0, 0, -1, -1, nullptr, nullptr, nullptr, nullptr},
};
// Entry 0 is a flag with a byte to itself. Entries 1 and 2 share a 16-bit word and leave bits
// between them, so a write outside its mask shows.
const dc::BoolDesc kBools[] = {{1, 0}, {0x000F, 0}, {0x0F00, 0}};
// In order: four 2-byte integers in place, a dynamic array of u32, and a dynamic array of structs,
// where the element number 0 names a type instead of a field record.
const dc::ArrayDesc kArrays[] = {{4, 0, kI16Element, 2}, {0, 0, kU32Element, 4}, {0, 1, 0, 4}};
// Each entry pairs a key record with a value record, then gives the 12 bytes of container storage:
// an 8-byte pointer and a 4-byte count. The pairs differ in value width and key offset to cover
// different slot strides.
const dc::MapDesc kMaps[] = {
    {kHashKey, kPtrValue, 12, 8},
    {kHashKeyAt4, kI32Value, 12, 8},
    {kI32Key, kI32SmallValue, 12, 8},
    {kByteKey, kPtrValue2, 12, 8},
};
// The literal counts must follow the arrays above. The kinds of table left out are null with a
// count of 0.
const dc::SchemaTables kTables = {g_types, 1, kFields, static_cast<int32_t>(std::size(kFields)),
                                  kBools,  3, kArrays, 3,
                                  kMaps,   4, nullptr, 0,
                                  nullptr, 0, nullptr, 0};

// Runs each test against the small schema and a zeroed instance. The installed tables are shared
// by the whole process, so the earlier ones are saved and put back afterwards.
class FieldAccess : public testing::Test {
protected:
    void SetUp() override {
        previous_ = Reflection_Tables();
        Reflection_SetTables(&kTables);
        std::memset(instance_, 0, sizeof(instance_));
    }
    void TearDown() override { Reflection_SetTables(previous_); }

    const dc::FieldDesc* F(int16_t n) const { return &kFields[n]; }
    // Copies bytes so that a test may use an offset that does not suit the type's alignment, such
    // as a double at 14.
    template <class T> void Put(size_t offset, T value) {
        std::memcpy(instance_ + offset, &value, sizeof(value));
    }
    template <class T> T Get(size_t offset) const {
        T value;
        std::memcpy(&value, instance_ + offset, sizeof(value));
        return value;
    }
    // Writes the container layout: data pointer first, 32-bit count at 8. The instance only refers
    // to the data, so the caller's array must outlive its use.
    void PutContainer(size_t offset, const void* data, uint32_t count) {
        Put(offset, data);
        Put(offset + 8, count);
    }

    const dc::SchemaTables* previous_ = nullptr;
    // The schema's last field ends at 168, which leaves some room to spare.
    alignas(16) unsigned char instance_[192];
};

// Reads the same stored bits through both getters. In two bytes, 0x8001 is -32768 + 1 = -32767
// when signed and 32769 when unsigned.
TEST_F(FieldAccess, IntegersSignExtendOrZeroExtendByWidth) {
    struct Case {
        uint16_t width;
        uint64_t stored;
        int64_t asInt;
        uint64_t asUInt;
    };
    const Case cases[] = {
        {1, 0xFF, -1, 255},
        {2, 0x8001, -32767, 0x8001},
        {4, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
        {8, 0xFFFFFFFFFFFFFFFEull, -2, 0xFFFFFFFFFFFFFFFEull},
        {3, 0xFFFFFF, 0, 0}, // not a word width: reads as 0
    };
    for (const Case& c : cases) {
        // The record stays an integer kind even for the unsigned read, so the getter called
        // decides how the value is extended, not the kind.
        const dc::FieldDesc field = Record(8, c.width, dc::kFK_Int);
        std::memset(instance_, 0, sizeof(instance_));
        std::memcpy(instance_ + 8, &c.stored, c.width);
        EXPECT_EQ(Field_GetInt(instance_, &field), c.asInt) << c.width;
        EXPECT_EQ(Field_GetUInt(instance_, &field), c.asUInt) << c.width;
    }
}

// The 0xAA fill acts as a guard: bytes 7 and 10 border the two-byte field and must survive the
// writes.
TEST_F(FieldAccess, WritesKeepTheLowBytesAndNothingElse) {
    const dc::FieldDesc twoBytes = Record(8, 2, dc::kFK_Int);
    std::memset(instance_, 0xAA, sizeof(instance_));
    Field_SetInt(instance_, &twoBytes, 0x12345);
    EXPECT_EQ(Get<uint16_t>(8), 0x2345);
    EXPECT_EQ(instance_[7], 0xAA);
    EXPECT_EQ(instance_[10], 0xAA);
    Field_SetUInt(instance_, &twoBytes, 0xFFFF0001);
    EXPECT_EQ(Get<uint16_t>(8), 0x0001);

    // Three bytes is not a word width, so the write must be dropped; the expected bytes are those
    // left by the previous write.
    const dc::FieldDesc odd = Record(8, 3, dc::kFK_UInt);
    Field_SetUInt(instance_, &odd, 0);
    EXPECT_EQ(Get<uint16_t>(8), 0x0001);
    EXPECT_EQ(instance_[10], 0xAA);
}

TEST_F(FieldAccess, FloatsBySingleAndHalfWidth) {
    const dc::FieldDesc single = Record(8, 4, dc::kFK_Float);
    const dc::FieldDesc half = Record(12, 2, dc::kFK_Float);
    const dc::FieldDesc odd = Record(14, 8, dc::kFK_Float);
    Field_SetFloat(instance_, &single, -1.5f);
    EXPECT_EQ(Get<float>(8), -1.5f);
    EXPECT_EQ(Field_GetFloat(instance_, &single), -1.5f);
    Field_SetFloat(instance_, &half, 1.0f);
    EXPECT_EQ(Get<uint16_t>(12), 0x3C00);
    // This is 1 + 2^-11, halfway between the halves 0x3C00 and 0x3C01, and must not go up.
    Field_SetFloat(instance_, &half, 1.00048828125f);
    EXPECT_EQ(Get<uint16_t>(12), 0x3C00);
    // The largest finite half is 65504, so 70000 turns into infinity, 0x7C00.
    Field_SetFloat(instance_, &half, 70000.0f);
    EXPECT_EQ(Get<uint16_t>(12), 0x7C00);
    Put<uint16_t>(12, 0xC000);
    EXPECT_EQ(Field_GetFloat(instance_, &half), -2.0f);
    // An 8-byte float field is not supported: it reads as 0 and a write leaves the stored double
    // alone.
    Put<double>(14, 3.0);
    EXPECT_EQ(Field_GetFloat(instance_, &odd), 0.0f);
    Field_SetFloat(instance_, &odd, 1.0f);
    EXPECT_EQ(Get<double>(14), 3.0);
}

// Starts from 0xF0F0, where both masked nibbles are clear and the bits around them are set, so
// lost neighbours and stray writes would both show.
TEST_F(FieldAccess, BitsTouchOnlyTheirMask) {
    Put<uint16_t>(44, 0xF0F0);
    Field_SetBit(instance_, F(kPackedLow), 1);
    EXPECT_EQ(Get<uint16_t>(44), 0xF0FF);
    EXPECT_TRUE(Field_TestBit(instance_, F(kPackedLow)));
    EXPECT_FALSE(Field_TestBit(instance_, F(kPackedHigh)));
    Field_SetBit(instance_, F(kPackedHigh), 0x80000001); // low byte 1: on
    EXPECT_EQ(Get<uint16_t>(44), 0xFFFF);
    Field_SetBit(instance_, F(kPackedLow), 256); // only the low byte counts: off
    EXPECT_EQ(Get<uint16_t>(44), 0xFFF0);

    const dc::EnumValue bit3{"kF3", "F3", 8};
    // Flag calls take their mask from the enumeration value, not from the field's BoolDesc: 0x8004
    // reaches bit 15, outside the field's mask 0x000F, and is still stored whole.
    const dc::EnumValue wide{"kFWide", "FWide", 0x8004};
    Put<uint16_t>(44, 0);
    Field_SetFlag(instance_, F(kPackedLow), &wide, true);
    EXPECT_EQ(Get<uint16_t>(44), 0x8004);
    EXPECT_TRUE(Field_TestFlag(instance_, F(kPackedLow), &wide));
    EXPECT_FALSE(Field_TestFlag(instance_, F(kPackedLow), &bit3));
    Field_SetFlag(instance_, F(kPackedLow), &wide, false);
    EXPECT_EQ(Get<uint16_t>(44), 0);
}

// The float's null flag lies at 20 and that of the struct around it at 40. Setting the float must
// clear both, since a value inside a null struct would still count as absent.
TEST_F(FieldAccess, MarkSetClearsTheNullFlagsUpTheParentChain) {
    Put<uint8_t>(20, 1);
    Put<uint8_t>(40, 1);
    Put<uint8_t>(41, 1);
    EXPECT_TRUE(Field_IsNull(instance_, F(kStructValue)));
    EXPECT_TRUE(Field_IsNull(instance_, F(kStruct)));
    // The byte at 41 holds 1, but the record's nullField is -1, so there is no flag to consult and
    // the field counts as set.
    EXPECT_FALSE(Field_IsNull(instance_, F(kOtherNull))); // no null flag of its own

    Field_MarkSet(instance_, F(kStructValue));
    EXPECT_EQ(Get<uint8_t>(20), 0);
    EXPECT_EQ(Get<uint8_t>(40), 0);
    EXPECT_EQ(Get<uint8_t>(41), 1);
    EXPECT_FALSE(Field_IsNull(instance_, F(kStructValue)));
}

// Covers both kinds of text storage. A 4-byte character array keeps three characters and a
// terminator, so "sixsix" becomes "six" and the byte at 12 stays untouched.
TEST_F(FieldAccess, CharArraysAreCutAndStringsAreOwned) {
    dc::FieldDesc chars = Record(8, 4, dc::kFK_CharArray);
    std::memset(instance_ + 8, 'x', 8);
    Field_SetString(instance_, &chars, "sixsix");
    EXPECT_STREQ(Field_GetString(instance_, &chars), "six");
    EXPECT_EQ(instance_[12], 'x');
    Field_SetString(instance_, &chars, "a");
    // The rest of the array must be zeroed too, or the end of "six" would remain behind the
    // shorter text.
    EXPECT_EQ(std::memcmp(instance_ + 8, "a\0\0\0", 4), 0);

    const dc::FieldDesc text = Record(24, 8, dc::kFK_String);
    EXPECT_STREQ(Field_GetString(instance_, &text), ""); // null reads as empty
    Field_SetString(instance_, &text, "Gate");
    EXPECT_STREQ(Field_GetString(instance_, &text), "Gate");
    EXPECT_STREQ(Get<const char*>(24), "Gate");
    // One slot received a text, so one is freed. This also takes the entry keyed by this fixture's
    // address out of the registry before the fixture goes.
    EXPECT_EQ(Field_ReleaseOwnedStrings(instance_, sizeof(instance_)), 1u);

    const dc::FieldDesc number = Record(24, 8, dc::kFK_Int);
    // Releasing does not write to the instance, so the slot still held the freed text's address;
    // the 5 replaces it. On an integer field the setter must do nothing and the getter return
    // null.
    Put<int64_t>(24, 5);
    Field_SetString(instance_, &number, "ignored");
    EXPECT_EQ(Get<int64_t>(24), 5);
    EXPECT_EQ(Field_GetString(instance_, &number), nullptr);
    EXPECT_STREQ(StringOrEmpty(nullptr), "");
}

// A pointer field's aux names the type it points to: 0 gives tInner, while -1 still returns the
// pointer but with a null type.
TEST_F(FieldAccess, PointersAndStructReferencesNameTheirType) {
    int target = 0;
    const dc::TypeDesc* type = nullptr;
    Field_SetPointer(instance_, F(kTypedPointer), &target);
    EXPECT_EQ(Field_GetPointer(instance_, F(kTypedPointer)), &target);
    EXPECT_EQ(Field_GetStructRef(instance_, F(kTypedPointer), &type), &target);
    EXPECT_EQ(type, &g_types[0]);

    Field_SetPointer(instance_, F(kUntypedPointer), &target);
    EXPECT_EQ(Field_GetStructRef(instance_, F(kUntypedPointer), &type), &target);
    EXPECT_EQ(type, nullptr);

    // An embedded struct yields its own address within the instance; nothing is loaded from the
    // storage.
    const dc::FieldDesc embedded = Record(16, 0, dc::kFK_Struct, 0);
    EXPECT_EQ(Field_GetStructRef(instance_, &embedded, &type), instance_ + 16);
    EXPECT_EQ(type, &g_types[0]);

    // Set to a real type beforehand, so that a write on the failing path would be noticed.
    type = &g_types[0];
    EXPECT_EQ(Field_GetStructRef(instance_, F(kOtherNull), &type), nullptr);
    EXPECT_EQ(type, &g_types[0]); // untouched
}

// Elements lie at storage + index * stride. In the fixed array, index 3 gives 48 + 3 * 2 = 54.
TEST_F(FieldAccess, ArrayElementsByStrideWithTheCountReported) {
    for (int16_t i = 0; i < 4; ++i) Put<int16_t>(48 + 2 * i, static_cast<int16_t>(i * 10));
    uint32_t count = 0;
    EXPECT_EQ(Field_ArrayElement(instance_, F(kFixedArray), 3, &count), instance_ + 54);
    EXPECT_EQ(count, 4u);
    // Reset so that the next check proves the count is reported even when the index is out of
    // range.
    count = 0;
    EXPECT_EQ(Field_ArrayElement(instance_, F(kFixedArray), 4, &count), nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(Field_ArrayElement(instance_, F(kFixedArray), -1, nullptr), nullptr);
    // The count still holds 4 from the call above, so reading 0 shows that it is written for a
    // field that is not an array.
    EXPECT_EQ(Field_ArrayElement(instance_, F(kOtherNull), 0, &count), nullptr); // not an array
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Field_FindMapEntry(instance_, F(kOtherNull), 0, nullptr), nullptr);
    EXPECT_EQ(Field_ElementCount(instance_, F(kFixedArray)), 4u);

    uint32_t values[5] = {1, 2, 3, 4, 5};
    PutContainer(56, values, 5);
    EXPECT_EQ(Field_ArrayElement(instance_, F(kDynamicArray), 4, &count), &values[4]);
    EXPECT_EQ(Field_ElementCount(instance_, F(kDynamicArray)), 5u);

    // Left uninitialized because only addresses are compared: index 2 at a stride of 12 gives 24.
    unsigned char inner[3 * 12];
    PutContainer(72, inner, 3);
    EXPECT_EQ(Field_ArrayElement(instance_, F(kStructArray), 2, &count), inner + 24); // stride = type size

    // A view is made from the storage address and the array description, without a field record.
    // For a fixed array its data is the storage itself; for a dynamic one it is the pointer stored
    // there.
    const dc::ArrayView view = Field_GetArrayView(instance_ + 56, &kArrays[1]);
    EXPECT_EQ(view.data, values);
    EXPECT_EQ(view.count, 5u);
    EXPECT_EQ(Field_GetArrayView(instance_ + 48, &kArrays[0]).data, instance_ + 48);
    dc::ArrayView copy{};
    Field_CopyArrayView(&copy, &view);
    EXPECT_EQ(copy.data, values);
    EXPECT_EQ(copy.count, 5u);
}

// Slots of {value, key}, keys in breadth-first search-tree order; empty keys are all 0xFF.
struct PointerSlot {
    void* value;
    // Lies at offset 8, as kHashKey states.
    uint64_t key;
};
struct PackedSlot {
    // Raw bytes, because a struct of an int32_t and a uint64_t would normally be padded to 16
    // bytes with the key at 8, not at 4.
    unsigned char bytes[12]; // i32 value, hash key at 4
};

// The stride is the end of the key rounded up to the slot's alignment. In the last map the key
// ends at 9, and the pointer value's alignment of 8 raises that to 16.
TEST_F(FieldAccess, MapSlotStridesFollowTheValueWidth) {
    EXPECT_EQ(Field_MapSlotStride(&kMaps[0]), 16u); // pointer value, hash key at 8
    EXPECT_EQ(Field_MapSlotStride(&kMaps[1]), 12u); // 4-byte value, hash key at 4
    EXPECT_EQ(Field_MapSlotStride(&kMaps[2]), 8u);  // 4-byte value, 4-byte key
    EXPECT_EQ(Field_MapSlotStride(&kMaps[3]), 16u); // pointer value, 1-byte key at 8
}

TEST_F(FieldAccess, MapsAreSearchedAsBreadthFirstTrees) {
    //        40
    //    20      60
    //  10  30  50  (empty)
    int targets[6];
    const uint64_t empty = ~uint64_t{0};
    // The children of slot i are slots 2i + 1 and 2i + 2. Key 30 is found by going from slot 0
    // (40) left to slot 1 (20), then right to slot 4. The target numbers follow key order, so key
    // 10 * (i + 1) belongs to targets[i].
    PointerSlot slots[7] = {{&targets[3], 40}, {&targets[1], 20}, {&targets[5], 60}, {&targets[0], 10},
                            {&targets[2], 30}, {&targets[4], 50}, {nullptr, empty}};
    // The stored count covers the empty slot as well, so 7 slots must be reported as 6 elements.
    PutContainer(88, slots, 7);
    EXPECT_EQ(Field_ElementCount(instance_, F(kPointerMap)), 6u);
    EXPECT_EQ(Field_CountNonEmpty(instance_ + 88, &kMaps[0]), 6u);
    for (int i = 0; i < 6; ++i) {
        int32_t slot = -1;
        auto* found =
            static_cast<PointerSlot*>(Field_FindMapEntry(instance_, F(kPointerMap), 10u * (i + 1), &slot));
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->value, &targets[i]);
        EXPECT_EQ(found, &slots[slot]);
    }
    // The search for 35 passes 40, 20 and 30, and the next child would be slot 10, beyond the
    // seven slots.
    EXPECT_EQ(Field_FindMapEntry(instance_, F(kPointerMap), 35, nullptr), nullptr);
    EXPECT_EQ(Field_FindMapEntry(instance_, F(kPointerMap), 70, nullptr), nullptr); // reaches the empty slot

    PutContainer(88, nullptr, 0);
    EXPECT_EQ(Field_FindMapEntry(instance_, F(kPointerMap), 40, nullptr), nullptr);
    EXPECT_EQ(Field_ElementCount(instance_, F(kPointerMap)), 0u);
}

TEST_F(FieldAccess, PackedSlotsOfFourByteValuesWithHashKeys) {
    PackedSlot slots[3];
    // The root is 200 with 100 to its left; the right child is empty, which leaves two elements
    // out of three slots.
    const uint64_t keys[3] = {200, 100, ~uint64_t{0}};
    for (int i = 0; i < 3; ++i) {
        const int32_t value = 7 * (i + 1);
        std::memcpy(slots[i].bytes, &value, 4);
        std::memcpy(slots[i].bytes + 4, &keys[i], 8);
    }
    PutContainer(104, slots, 3);
    EXPECT_EQ(Field_ElementCount(instance_, F(kIntValueMap)), 2u);
    int32_t slot = -1;
    EXPECT_EQ(Field_FindMapEntry(instance_, F(kIntValueMap), 100, &slot), &slots[1]);
    EXPECT_EQ(slot, 1);
}

// The result gives the sought key's order relative to the stored one: 1 when it is greater, -1
// when it is smaller. Signed keys are passed sign-extended to 64 bits.
TEST_F(FieldAccess, KeysCompareSignedOrUnsignedByKind) {
    struct Slot {
        int32_t value;
        int32_t key;
    } slot{0, -5};
    EXPECT_EQ(Field_CompareKey(static_cast<uint64_t>(int64_t{-4}), &slot, F(kI32Key)), 1); // stored smaller
    EXPECT_EQ(Field_CompareKey(static_cast<uint64_t>(int64_t{-6}), &slot, F(kI32Key)), -1);
    EXPECT_EQ(Field_CompareKey(static_cast<uint64_t>(int64_t{-5}), &slot, F(kI32Key)), 0);

    PointerSlot hashed{nullptr, 0x8000000000000000ull};
    // Taken as signed, the stored key would be negative and the result would be 1.
    EXPECT_EQ(Field_CompareKey(1, &hashed, F(kHashKey)), -1); // unsigned: stored is larger
    // Float keys have no ordering here: the comparison gives 0 although the bits differ.
    const dc::FieldDesc floatKey = Record(8, 8, dc::kFK_Float);
    EXPECT_EQ(Field_CompareKey(1, &hashed, &floatKey), 0);

    struct ByteSlot {
        void* value;
        uint8_t key;
    } byteSlot{nullptr, 0xF0};
    // The sought 0x1F0 is cut to the one-byte key width, which leaves 0xF0, the stored value.
    EXPECT_EQ(Field_CompareKey(0x1F0, &byteSlot, F(kByteKey)), 0); // only the key's width counts
}

TEST_F(FieldAccess, EmptyMarkerIsAllOnesUpToEightBytes) {
    Put<uint64_t>(8, ~uint64_t{0});
    EXPECT_TRUE(Field_IsEmptyMarker(instance_, &kFields[kHashKey]));
    // Changes the last byte of the 8-byte key at 8, so the check has to cover the key's full
    // width.
    Put<uint8_t>(15, 0xFE);
    EXPECT_FALSE(Field_IsEmptyMarker(instance_, &kFields[kHashKey]));
    const dc::FieldDesc wide = Record(8, 12, dc::kFK_Array);
    EXPECT_FALSE(Field_IsEmptyMarker(instance_, &wide));
}

} // namespace
