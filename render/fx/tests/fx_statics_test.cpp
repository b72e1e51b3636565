// The effect statics: the curve lookup tables and the client factory slots.
#include "render/fx/curve_lookup_table.h"
#include "render/fx/fx_client_factory.h"
#include "render/fx/fx_seams.h"
#include "render/fx/fx_statics.h"

#include <gtest/gtest.h>

namespace {

TEST(CurveLookupTables, StartEmptyAndAnswerEveryKeyAfterOneProbe) {
    CurveLookupTables_Setup();
    for (const CurveLookupTable* table : {&g_curveLookupLarge, &g_curveLookupSmall}) {
        EXPECT_EQ(table->count, 0u);
        // The keys cover all zero bytes, small values, and fields with every bit set.
        for (const CurveLookupKey& key : {CurveLookupKey{}, CurveLookupKey{{1, 2, 3}, {4, 5}},
                                          CurveLookupKey{{~0ull, 0, 7}, {0xFF, 0}}}) {
            // A slot whose hash is 0 has never been used and ends the search, so an empty table
            // answers at the first slot whatever the key.
            uint32_t probes = 0;
            EXPECT_EQ(CurveLookupTable_Find(table, key, &probes), kCurveLookupNone);
            EXPECT_EQ(probes, 1u);
        }
        for (uint32_t i = 0; i < table->capacity; ++i) {
            ASSERT_EQ(table->entries[i].hash, 0u) << i;
            ASSERT_EQ(table->entries[i].value, kCurveLookupNone) << i;
        }
    }
    EXPECT_EQ(g_curveLookupLarge.capacity, 4096u);
    EXPECT_EQ(g_curveLookupSmall.capacity, 1024u);
}

TEST(CurveLookupTables, KeysAreFoundByAll26BytesAndAFullTableRefuses) {
    // From 0, multiply then xor: 26 zero bytes hash to 0, the never-used mark, which the
    // table stores as 1 so the zero key is still found.
    EXPECT_EQ(CurveLookupKey_Hash(CurveLookupKey{}), 0u);
    // Each byte step multiplies the hash and then xors the byte in. A 7 in the last byte is xored
    // in after the final multiply and stays 7; one byte earlier it goes through one more multiply,
    // giving 7 x prime.
    EXPECT_EQ(CurveLookupKey_Hash(CurveLookupKey{{0, 0, 0}, {0, 7}}), 7u);
    EXPECT_EQ(CurveLookupKey_Hash(CurveLookupKey{{0, 0, 0}, {7, 0}}), 7u * kFnv1aPrime64);

    CurveLookupEntry storage[4];
    // The table works on the four local slots, so four keys are enough to fill it.
    CurveLookupTable table{storage, 0, 4};
    CurveLookupTable_Reset(&table);
    // The first two keys differ in their last byte alone, so a find that compared fewer than 26
    // bytes would mix them up.
    const CurveLookupKey keys[] = {
        {{1, 0, 0}, {0, 0}}, {{1, 0, 0}, {0, 1}}, {{0, 0, 1}, {0, 0}}, {{0, 1, 0}, {0, 0}}};
    for (uint16_t i = 0; i < 4; ++i) ASSERT_TRUE(CurveLookupTable_Insert(&table, keys[i], i));
    EXPECT_EQ(table.count, 4u);
    for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(CurveLookupTable_Find(&table, keys[i]), i);
    const CurveLookupKey absent{{9, 9, 9}, {9, 9}};
    uint32_t probes = 0;
    EXPECT_EQ(CurveLookupTable_Find(&table, absent, &probes), kCurveLookupNone);
    EXPECT_EQ(probes, 4u) << "a full table ends after every slot";
    EXPECT_FALSE(CurveLookupTable_Insert(&table, absent, 9));
    // Updating needs no free slot, so it succeeds on the full table that has just refused a new
    // key.
    EXPECT_TRUE(CurveLookupTable_Insert(&table, keys[2], 40)) << "a known key takes its new value";
    EXPECT_EQ(CurveLookupTable_Find(&table, keys[2]), 40);
    CurveLookupTable_Reset(&table);
    EXPECT_EQ(CurveLookupTable_Find(&table, keys[0]), kCurveLookupNone);

    // A removed entry is passed over by finds and taken again by the next insert.
    ASSERT_TRUE(CurveLookupTable_Insert(&table, CurveLookupKey{}, 1));
    ASSERT_TRUE(CurveLookupTable_Insert(&table, keys[0], 2));
    CurveLookupTable_Remove(&table, CurveLookupTable_FindEntry(&table, CurveLookupKey{}));
    EXPECT_EQ(table.count, 1u);
    EXPECT_EQ(CurveLookupTable_Find(&table, CurveLookupKey{}), kCurveLookupNone);
    EXPECT_EQ(CurveLookupTable_Find(&table, keys[0]), 2) << "found past the removed entry";
    // The result tells a new entry from a known one: the first call inserts with a count of 1, and
    // the second finds the same key and reports false.
    const CurveLookupInsert again = CurveLookupTable_InsertCounted(&table, keys[1], 3, 1);
    EXPECT_TRUE(again.inserted);
    EXPECT_EQ(again.entry->refCount, 1);
    EXPECT_FALSE(CurveLookupTable_InsertCounted(&table, keys[1], 4, 1).inserted);
}

TEST(EffectFactories, SlotsFollowTheKind) {
    fxClientFactories_Setup();
    fxClientFactoryBase* nurbs = fxClientFactory_ForKind(0);
    fxClientFactoryBase* polyLine = fxClientFactory_ForKind(1);
    // dynamic_cast gives null for a null pointer as well as for a wrong type, so each check proves
    // both that the slot is filled and that it holds the right factory.
    EXPECT_NE(dynamic_cast<fxNurbsCurveFactory*>(nurbs), nullptr);
    EXPECT_NE(dynamic_cast<fxPolyLineFactory*>(polyLine), nullptr);
    EXPECT_EQ(fxClientFactory_ForKind(2), nullptr);
    // Both factories answer null when called with null arguments.
    EXPECT_EQ(nurbs->CreateParm(nullptr, nullptr), nullptr);
    EXPECT_EQ(polyLine->CreateClient(nullptr, nullptr), nullptr);
    // The slots are emptied here, so the two pointers taken above must not be used after this
    // call.
    fxClientFactories_Destroy();
    EXPECT_EQ(fxClientFactory_ForKind(0), nullptr);
}

} // namespace
