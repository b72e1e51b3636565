// Layered copies and record blends over a small hand-made schema.
#include "core/reflection/half_float.h"
#include "core/reflection/layered_records.h"
#include "core/reflection/record_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr dc::FieldDesc LayeredBlendRecord(uint16_t offset, uint16_t size, dc::FieldKind kind,
                                           int16_t aux = 0, int16_t nullField = -1, uint8_t flags = 0,
                                           uint16_t declaringType = 0, uint8_t enumKind = 0) {
    return {"f", "f", offset, size,     static_cast<uint8_t>((kind << 2) | flags), enumKind, declaringType,
            -1,  aux, -1,     nullField};
}

// A layered record: five overridable candidates and their override bits in the word at 24.
struct Layered {
    int32_t a;     // 0
    float b;       // 4
    uint8_t flags; // 8: c = 0x01 (overridable), d = 0x02 (no override bit)
    uint8_t pad[3];
    int32_t array[2]; // 12, kind 9
    int32_t fixed;    // 20, fixed by the concrete type
    uint8_t bits;     // 24: override bits 0x01 a, 0x02 b, 0x04 c, 0x08 array, 0x10 fixed
};
enum : uint8_t { kBitA = 1, kBitB = 2, kBitC = 4, kBitArray = 8, kBitFixed = 16, kAllBits = 31 };

const dc::FieldDesc kLayeredFields[] = {
    LayeredBlendRecord(0, 4, dc::kFK_Int, 0, 6),
    LayeredBlendRecord(4, 4, dc::kFK_Float, 0, 7),
    LayeredBlendRecord(8, 1, dc::kFK_Bool, 1, 8),
    LayeredBlendRecord(8, 1, dc::kFK_Bool, 2, -1),
    LayeredBlendRecord(12, 8, dc::kFK_Array, 0, 9),
    LayeredBlendRecord(20, 4, dc::kFK_Int, 0, 10, dc::kFF_Fixed),
    LayeredBlendRecord(24, 1, dc::kFK_Bool, 1, -1, 2),
    LayeredBlendRecord(24, 1, dc::kFK_Bool, 2, -1, 2),
    LayeredBlendRecord(24, 1, dc::kFK_Bool, 3, -1, 2),
    LayeredBlendRecord(24, 1, dc::kFK_Bool, 4, -1, 2),
    LayeredBlendRecord(24, 1, dc::kFK_Bool, 5, -1, 2),
};
const dc::BoolDesc kLayeredBlendBools[] = {{0, 0}, {0x01, 0}, {0x02, 0}, {0x04, 0}, {0x08, 0}, {0x10, 0}};
const dc::ArrayDesc kLayeredBlendArrays[] = {{2, 0, 0, 4}};

class SchemaTest : public testing::Test {
protected:
    void Install(const dc::FieldDesc* fields, int32_t count) {
        previous_ = Reflection_Tables();
        types_.assign(kLayeredOverriddenType + 1,
                      dc::TypeDesc{"t", "t", 0, 4, 0, 0, -1, -1, nullptr, nullptr, nullptr, nullptr});
        tables_ = {types_.data(),
                   static_cast<int32_t>(types_.size()),
                   fields,
                   count,
                   kLayeredBlendBools,
                   static_cast<int32_t>(std::size(kLayeredBlendBools)),
                   kLayeredBlendArrays,
                   1,
                   nullptr,
                   0,
                   nullptr,
                   0,
                   nullptr,
                   0,
                   nullptr,
                   0};
        Reflection_SetTables(&tables_);
    }
    void TearDown() override { Reflection_SetTables(previous_); }
    std::vector<dc::TypeDesc> types_;
    dc::SchemaTables tables_{};
    const dc::SchemaTables* previous_ = nullptr;
};

class LayeredRecords : public SchemaTest {
protected:
    void SetUp() override {
        Install(kLayeredFields, static_cast<int32_t>(std::size(kLayeredFields)));
        types_[0].fieldCount = types_[kLayeredOverriddenType].fieldCount =
            static_cast<int32_t>(std::size(kLayeredFields));
    }
    static Layered Make(int32_t v, uint8_t flags, uint8_t bits) {
        return Layered{v, float(v), flags, {}, {v, v}, v, bits};
    }
};

TEST_F(LayeredRecords, LastLayerWithTheBitClearWins) {
    Layered r = Make(0, 0x02, kAllBits);
    const Layered l1 = Make(1, 0x01, 0);
    const Layered l2 = Make(2, 0x00, kBitA);    // overrides a: a keeps l1's value
    const Layered l3 = Make(3, 0x01, kAllBits); // overrides everything: changes nothing
    for (const Layered* layer : {&l1, &l2, &l3}) ReflectCopyFieldsWithoutOverride(&r, layer, 0);
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, 2.0f);
    // c came from l2 (clear); d has no override bit and keeps r's own 0x02.
    EXPECT_EQ(r.flags, 0x02);
    // An array keeps its value though its bit follows the layer; a fixed field is skipped whole.
    EXPECT_EQ(r.array[0], 0);
    EXPECT_EQ(r.fixed, 0);
    EXPECT_EQ(r.bits, kBitFixed);
}

TEST_F(LayeredRecords, OverriddenFieldsFollowTheDestinationBit) {
    Layered destination = Make(0, 0x00, kBitB | kBitC | kBitArray);
    const Layered source = Make(7, 0x03, kBitC);
    ReflectCopyOverriddenFields(&destination, &source);
    EXPECT_EQ(destination.a, 0); // bit clear in the destination
    EXPECT_EQ(destination.b, 7.0f);
    EXPECT_EQ(destination.flags, 0x01); // c copied, d (shares the word) untouched
    EXPECT_EQ(destination.array[0], 0);
    // Visited fields take the source's bit (the array's too, though its value stays).
    EXPECT_EQ(destination.bits, kBitC);

    // A type outside the table is refused, not read.
    ReflectCopyFieldsWithoutOverride(&destination, &source, 5000);
    EXPECT_EQ(destination.a, 0);
}

// A record to blend, and a nested one inside it.
struct Inner {
    int16_t value;
};
struct Blended {
    int8_t s8;         // 0
    uint8_t u8;        // 1
    uint16_t half;     // 2
    uint32_t u32;      // 4
    float f32;         // 8
    int64_t s64;       // 16
    uint8_t odd[3];    // 24, an integer of no word size
    uint8_t enumValue; // 27
    int32_t array[2];  // 28
    Inner inner;       // 36
    uint8_t text[2];   // 38, a kind that is picked
    int32_t inherited; // 40, declared by another type
    int32_t fixed;     // 44
};

const dc::FieldDesc kBlendFields[] = {
    LayeredBlendRecord(0, 1, dc::kFK_Int),
    LayeredBlendRecord(1, 1, dc::kFK_UInt),
    LayeredBlendRecord(2, 2, dc::kFK_Float),
    LayeredBlendRecord(4, 4, dc::kFK_UInt),
    LayeredBlendRecord(8, 4, dc::kFK_Float),
    LayeredBlendRecord(16, 8, dc::kFK_Int),
    LayeredBlendRecord(24, 3, dc::kFK_Int),
    LayeredBlendRecord(27, 1, dc::kFK_UInt, 0, -1, 0, 0, dc::kEK_Enum),
    LayeredBlendRecord(28, 8, dc::kFK_Array, 0),
    LayeredBlendRecord(36, 0, dc::kFK_Struct, 1),
    LayeredBlendRecord(38, 2, dc::kFK_CharArray),
    LayeredBlendRecord(40, 4, dc::kFK_Int, 0, -1, 0, 7),
    LayeredBlendRecord(44, 4, dc::kFK_Int, 0, -1, dc::kFF_Fixed),
    LayeredBlendRecord(0, 2, dc::kFK_Int, 0, -1, 0, 1), // Inner::value
};

class RecordBlend : public SchemaTest {
protected:
    void SetUp() override {
        Install(kBlendFields, static_cast<int32_t>(std::size(kBlendFields)));
        types_[0].fieldCount = 13;
        types_[1].firstField = 13;
        types_[1].fieldCount = 1;
    }
};

TEST_F(RecordBlend, EachKindBlendsOrPicks) {
    Blended a{100, 200, HalfFromFloat(1.0f), 20, 1.0f, -1000, {1, 1, 1}, 3, {1, 1}, {10}, {'a', 'a'}, 1, 1};
    Blended b{-100, 100, HalfFromFloat(2.0f), 10, 3.0f, 1000, {2, 2, 2}, 9, {2, 2}, {20}, {'b', 'b'}, 2, 2};
    struct Case {
        float x;
        int8_t s8;
        uint8_t u8;
        uint16_t half;
        uint32_t u32;
        float f32;
        int64_t s64;
        uint8_t enumValue;
        int16_t inner;
        uint8_t text;
    };
    const Case cases[] = {
        {0.0f, 100, 200, 0x3C00, 20, 1.0f, -1000, 3, 10, 'a'},
        {0.25f, 50, 175, 0x3D00, 18, 1.5f, -500, 3, 12, 'a'},
        {0.5f, 0, 150, 0x3E00, 15, 2.0f, 0, 9, 15, 'b'},
        {1.0f, -100, 100, 0x4000, 10, 3.0f, 1000, 9, 20, 'b'},
    };
    for (const Case& c : cases) {
        Blended out{};
        std::memset(&out, 0x5A, sizeof(out));
        dcBlend_Record(&out, &a, &b, c.x, 0);
        EXPECT_EQ(out.s8, c.s8) << c.x;
        EXPECT_EQ(out.u8, c.u8) << c.x;
        EXPECT_EQ(out.half, c.half) << c.x;
        EXPECT_EQ(out.u32, c.u32) << c.x;
        EXPECT_EQ(out.f32, c.f32) << c.x;
        EXPECT_EQ(out.s64, c.s64) << c.x;
        EXPECT_EQ(out.enumValue, c.enumValue) << c.x;
        EXPECT_EQ(out.inner.value, c.inner) << c.x;
        EXPECT_EQ(out.text[1], c.text) << c.x;
        // Odd integer sizes, arrays, inherited and fixed fields keep what out held.
        for (uint8_t byte : out.odd) EXPECT_EQ(byte, 0x5A);
        EXPECT_EQ(out.array[0], 0x5A5A5A5A);
        EXPECT_EQ(out.inherited, 0x5A5A5A5A);
        EXPECT_EQ(out.fixed, 0x5A5A5A5A);
    }
}

TEST_F(RecordBlend, ArraysKeepEveryBitWhereBlendingAnElementWithItselfWouldNot) {
    // inf - inf is NaN and -0 + 0 is +0.
    float values[4] = {INFINITY, -0.0f, NAN, 1.5f};
    float before[4];
    std::memcpy(before, values, sizeof(values));
    const dc::FieldDesc field = LayeredBlendRecord(0, sizeof(values), dc::kFK_Array, 0);
    for (float x : {0.0f, 0.25f, 1.0f}) {
        dcBlend_ArrayInPlace(values, x, &field);
        EXPECT_EQ(std::memcmp(values, before, sizeof(values)), 0) << x;
    }
}

TEST_F(RecordBlend, UnsignedBlendsBothWaysAndOutMayAliasA) {
    // 10 -> 20 and 20 -> 10 at one half both give 15; the 32-bit unsigned one does not wrap.
    uint32_t lo = 10, hi = 20, out = 0;
    dcBlend_Unsigned(&out, &lo, &hi, 0.5f, 4);
    EXPECT_EQ(out, 15u);
    dcBlend_Unsigned(&out, &hi, &lo, 0.5f, 4);
    EXPECT_EQ(out, 15u);
    // In place, out = a.
    uint64_t big = 0xFFFFFFFFFFFFFF00ull, small = 0;
    dcBlend_Unsigned(&big, &big, &small, 0.0f, 8);
    EXPECT_EQ(big, 0xFFFFFFFFFFFFFF00ull);
}

} // namespace
