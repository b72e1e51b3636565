// The AI's fields of an enemy save record: their round trip, the pickup words a reader refuses,
// and the script pickle that is kept whole or not at all.
#include "save/enemy_save_ai.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "lua/pickle/lua_pickle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Checks the byte layout and limits of the AI's part of a save record, mostly without a creature.
// Sample supplies one set of fields with a distinct value in nearly every place; the tests put it
// into a record, read it back and compare, changing one field at a time for the edge cases. Its
// health is negative on purpose, so it comes back as -1 and not as the -3 put in. The pickle test
// stands apart and works on a save item's blob, and the last test hands a record to a controller.
EnemySaveAIFields Sample() {
    EnemySaveAIFields f;
    f.health = -3;
    f.stateWord = 0x80040001u;
    f.bankIndex = 7;
    f.spawnWord = 0x1122334455667788ull;
    f.spawnMove = 0xAABBCCDDEEFF0011ull;
    f.poseVariant = 2;
    f.profileIndex = 5;
    for (int32_t i = 0; i < kEnemySavePickupWords; ++i) f.pickupWords[i] = kPickupSlotEmpty;
    f.pickupWords[0] = 3u | (9u << 12) | kPickupSlotActivated;
    f.pickupWords[63] = 0x7FEu; // the last index of a 2,047-entry database
    return f;
}

TEST(EnemySaveAI, FieldsRoundTripAndKeepTheRecordsOwnParts) {
    EnemySaveRecord record;
    EnemySaveRecord_Init(&record);
    // A copy taken before the write, so the placement can be compared byte for byte afterwards.
    const EnemySaveRecord before = record;
    EnemySaveRecord_PutAI(&record, Sample());
    // The placement and the encounter's spawner entity are not the AI's.
    EXPECT_EQ(std::memcmp(&record.state.placement, &before.state.placement, sizeof record.state.placement), 0);
    EXPECT_EQ(record.spawnerEntity, -1);
    EXPECT_EQ(record.spawnerEntry, -1);

    EnemySaveAIFields back;
    // The database size matters here: the last sample word has index 0x7FE = 2046, valid only when
    // at least 2047 entries exist. A smaller count would refuse it and return 1.
    EXPECT_EQ(EnemySaveRecord_GetAI(record, 2047, &back), 0);
    const EnemySaveAIFields want = Sample();
    EXPECT_EQ(back.health, -1) << "any negative health is none";
    EXPECT_EQ(back.stateWord, want.stateWord);
    EXPECT_EQ(back.bankIndex, want.bankIndex);
    EXPECT_EQ(back.spawnWord, want.spawnWord);
    EXPECT_EQ(back.spawnMove, want.spawnMove);
    EXPECT_EQ(back.poseVariant, want.poseVariant);
    EXPECT_EQ(back.profileIndex, 5);
    EXPECT_EQ(std::memcmp(back.pickupWords, want.pickupWords, sizeof back.pickupWords), 0);

    uint32_t profileWord = 0;
    // Reads the stored word itself, since the getter hides the marker bit: profile 5 must be
    // stored as 5 with bit 31 set. That bit tells profile 0 from no profile.
    std::memcpy(&profileWord, reinterpret_cast<const unsigned char*>(&record) + kEnemySaveProfileAt, 4);
    EXPECT_EQ(profileWord, 5u | kEnemySaveProfileSet);

    EnemySaveAIFields none = Sample();
    none.profileIndex = -1;
    // Written over a record that already holds profile 5, so the old marker bit must be cleared,
    // not just left unset.
    EnemySaveRecord_PutAI(&record, none);
    EnemySaveRecord_GetAI(record, 2047, &back);
    EXPECT_EQ(back.profileIndex, -1) << "no profile stores no bit 31";
}

TEST(EnemySaveAI, HealthAndPoseLieWhereTheCreatorsPutNoneAndLeaveTheInstance) {
    EnemySaveRecord record;
    EnemySaveRecord_Init(&record);
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    // The creators' record: the instance at 400, all ones at 402..405.
    bytes[400] = 9;
    std::memset(bytes + 402, 0xFF, 4);
    EnemySaveAIFields back;
    EnemySaveRecord_GetAI(record, 16, &back);
    EXPECT_LT(back.health, 0) << "no health";
    EXPECT_EQ(back.poseVariant, -1) << "no pose variant";

    struct Row {
        int32_t health, stored;
    };
    // Health is stored in 16 bits and limited, not cut. Cutting would turn 70000 into 4464 and
    // INT32_MIN into 0, a health that means dead instead of none. All negative inputs become -1.
    const Row rows[] = {{0, 0}, {60, 60}, {32767, 32767}, {70000, 32767}, {-3, -1}, {INT32_MIN, -1}};
    for (const Row& row : rows) {
        EnemySaveAIFields f = Sample();
        f.health = row.health;
        EnemySaveRecord_PutAI(&record, f);
        EnemySaveRecord_GetAI(record, 2047, &back);
        EXPECT_EQ(back.health, row.stored) << row.health;
        EXPECT_EQ(back.poseVariant, 2);
        EXPECT_EQ(bytes[400], 9) << "the creature's instance is not the AI's";
    }
}

TEST(EnemySaveAI, PickupWordsOutsideTheDatabaseReadAsEmpty) {
    struct Row {
        uint32_t word;
        int32_t count;
        bool valid;
    };
    // The low 12 bits are a signed index, so 0xFFF is -1 and empty whatever the flags. 0x800 shows
    // why the sign matters: read unsigned it is 2048, which would pass in a database of 4000. The
    // index must be below the count, so 4 of 5 is valid and 5 of 5 is not.
    const Row rows[] = {
        {kPickupSlotEmpty, 0, true},                      // empty, any database
        {0xFFFu | kPickupSlotActivated, 0, true},         // -1 with flags is still empty
        {0u, 0, false},                                   // nothing in the database
        {4u | (127u << 12), 5, true},                     // the last pickup at the top stage
        {5u, 5, false},                                   // the count itself
        {0x800u, 4000, false},                            // -2048 after sign extension
        {0xFFEu, 4000, false},                            // -2
        {0x7FFu | (1u << 20) | (1u << 26), 2048, true},   // further flags do not matter
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.word << std::dec << " of " << row.count);
        EXPECT_EQ(EnemySave_PickupWordValid(row.word, row.count), row.valid);
        EnemySaveRecord record;
        EnemySaveRecord_Init(&record);
        EnemySaveAIFields f = Sample();
        // Every slot gets the same word, so the reader refuses either none or all of them, and any
        // one slot can be checked for the result.
        for (uint32_t& w : f.pickupWords) w = row.word;
        EnemySaveRecord_PutAI(&record, f);
        EnemySaveAIFields back;
        EXPECT_EQ(EnemySaveRecord_GetAI(record, row.count, &back), row.valid ? 0 : kEnemySavePickupWords);
        EXPECT_EQ(back.pickupWords[17], row.valid ? row.word : kPickupSlotEmpty);
    }
}

TEST(EnemySaveAI, APickleIsKeptWholeOrNotAtAll) {
    // The item is built in static storage with placement new, so it must be ended by calling its
    // destructor, never by delete.
    alignas(Enemy_SaveListItem) static unsigned char storage[sizeof(Enemy_SaveListItem)];
    auto* item = new (storage) Enemy_SaveListItem();
    // Sixteen bytes larger than the blob, so the row one byte over capacity still describes memory
    // that exists.
    static uint8_t outside[kEnemyBlobCapacity + 16];
    for (uint32_t i = 0; i < sizeof outside; ++i) outside[i] = uint8_t(i * 13);

    struct Row {
        const char* what;
        bool inBlob;
        uint32_t written;
        uint64_t needed;
        int32_t kept;
    };
    // A pickle is kept only if all of it was written and it fits. The fourth row fills the blob
    // exactly and looks complete by its written count; only the larger needed count shows that it
    // was cut.
    const Row rows[] = {
        {"written into the blob", true, 100, 100, 100},
        {"exactly the capacity", false, kEnemyBlobCapacity, kEnemyBlobCapacity, int32_t(kEnemyBlobCapacity)},
        {"one byte more, in frame memory", false, kEnemyBlobCapacity + 1, kEnemyBlobCapacity + 1, 0},
        {"cut by the writer but needed more", true, kEnemyBlobCapacity, 20000, 0},
        {"nothing written", true, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A leftover size from before: a refused pickle must set it to 0, not merely leave it
        // alone.
        item->blobSize = 77;
        LuaPickleOutput out;
        out.buffer = item->blob;
        out.capacity = kEnemyBlobCapacity;
        if (row.inBlob) std::memcpy(item->blob, outside, row.written);
        // The writer's bytes may already be in the blob or lie elsewhere. In the second case they
        // have to be copied in, which the comparison below checks.
        out.bytes = row.inBlob ? item->blob : outside;
        out.written = row.written;
        out.needed = row.needed;
        EXPECT_EQ(EnemySave_TakePickle(item, out), row.kept);
        EXPECT_EQ(item->blobSize, row.kept);
        if (row.kept > 0) EXPECT_EQ(std::memcmp(item->blob, outside, size_t(row.kept)), 0);
        EXPECT_LE(item->GetDataSize(), kEnemyFixedBytes + kEnemyBlobCapacity);
    }
    item->~Enemy_SaveListItem();
}

TEST(EnemySaveAI, ASpawnRecordGivesTheControllerItsWordPoseAndOnlyAProfileThatExists) {
    EnemySaveRecord record;
    EnemySaveRecord_Init(&record);
    EnemySaveRecord_PutAI(&record, Sample());
    record.state.templateHash = 0xC0FFEEull;
    auto ai = std::make_unique<goAI>();
    // The sample's health is negative and would be counted if there were a creature to leave it
    // to, so an unchanged counter shows that the health step was skipped.
    const int32_t counted = EnemySave_NegativeHealthCount();
    ai->ApplySpawnRecord(record, 2047);
    EXPECT_EQ(ai->spawnWord, Sample().spawnWord);
    EXPECT_EQ(ai->spawnMoveHash, Sample().spawnMove);
    EXPECT_EQ(ai->poseVariant, 2);
    EXPECT_EQ(ai->spawnHash, 0xC0FFEEull);
    EXPECT_EQ(ai->stanceIndex, -1) << "no package holds profile 5";
    EXPECT_EQ(EnemySave_NegativeHealthCount(), counted) << "no creature, nothing counted";

    EnemySaveAIFields keep = Sample();
    // In a record, -1 means no pose variant, so applying it must not overwrite the controller's.
    // The 4 set below differs from the sample's 2, so a stale value would be noticed.
    keep.poseVariant = -1;
    EnemySaveRecord_PutAI(&record, keep);
    ai->poseVariant = 4;
    ai->ApplySpawnRecord(record, 2047);
    EXPECT_EQ(ai->poseVariant, 4) << "-1 keeps the variant";
}

} // namespace
