// Serialized object references: the record table (lengths, truncation, keys), and references
// that find placed objects by identifier path after their slot changed, spawned objects by
// slot, and sub-objects with their kind and index.
#include "lua/lua_object_ref.h"

#include "core/text/guid.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"

#include <cstring>
#include <vector>

namespace {

// Ids are packed, written as byte records and read back, and the results are compared with ids or
// bytes worked out by hand. The fixture adds one pool to the base setup and fills its load slots
// directly, so a test can move an object between writing its record and reading it. The Write and
// Read helpers both expect success; refusals are tested by calling the serializer or deserializer
// directly. Package hooks are set outside the fixture object, so teardown clears them for the next
// test.
constexpr int32_t kRefTestPool = 37;

class ObjectRefTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kRefTestPool));
        pool_ = GameObjectPool_Find(kRefTestPool);
    }
    void TearDown() override {
        // Slots are emptied while the pool still exists, because Unplace writes through pool_.
        // Objects that a test has already unplaced stay in this list and are skipped by their
        // cleared flag.
        for (goGameObject* object : placed_) Unplace(object);
        GameObjectPool_ReleaseId(kRefTestPool, false);
        ObjectRef_SetPackageHooks(nullptr);
        GameObjectTest::TearDown();
    }
    // A package-placed object in a given load slot, as a package load leaves it.
    goGameObject* Place(const char* name, uint32_t guidWord, uint32_t slot) {
        goGameObject* object = Make(name);
        // Only the first guid word varies, so a second call with the same name and word makes an
        // object with the same identifier, whatever its slot.
        object->SetId(Guid{guidWord, 2, 3, 4});
        // The entry is overwritten without a check, so callers must pick a free slot.
        pool_->loadEntries[slot] = object;
        object->poolId = kRefTestPool;
        object->slotIndex = int32_t(slot);
        object->state |= kGoStateRegistered;
        placed_.push_back(object);
        return object;
    }
    void Unplace(goGameObject* object) {
        // Makes a second call harmless: without this test it would clear a slot that another
        // object may have taken since.
        if ((object->state & kGoStateRegistered) == 0) return;
        pool_->loadEntries[object->slotIndex] = nullptr;
        object->state &= ~kGoStateRegistered;
    }
    // Serializes into a buffer of the largest record size and trims it to the reported length, so
    // the vector's size is the record's own length.
    std::vector<uint8_t> Write(uint64_t id) {
        std::vector<uint8_t> record(kObjectRefMaxSize);
        uint32_t length = 0;
        EXPECT_TRUE(GameObjectId_Serialize(id, record.data(), uint32_t(record.size()), &length));
        record.resize(length);
        return record;
    }
    uint64_t Read(const std::vector<uint8_t>& record) {
        // No test expects all ones, so a reader that reports success without storing an id fails
        // the caller's comparison.
        uint64_t id = ~0ull;
        uint32_t length = 0;
        EXPECT_TRUE(GameObjectId_Deserialize(record.data(), uint32_t(record.size()), &id, &length));
        EXPECT_EQ(length, record.size());
        return id;
    }
    GameObjectPool* pool_ = nullptr;
    std::vector<goGameObject*> placed_;
};

TEST_F(ObjectRefTest, RecordsHaveTheirLengthsAndTruncatedOnesAreRefused) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool accepted;
        uint64_t id;
    };
    // Byte 0 holds the flags, bytes 1 to 8 the package key and bytes 9 to 16 the slot, low byte
    // first. With no hooks installed the key is the pool number, here 37.
    std::vector<uint8_t> bySlot(17, 0);
    bySlot[0] = kObjectRefValid | kObjectRefBySlot;
    bySlot[1] = kRefTestPool;
    bySlot[9] = 0x34, bySlot[10] = 0x02; // slot 0x234
    std::vector<uint8_t> sub = bySlot;
    sub[0] |= kObjectRefSubObject;
    // The kind sits in the low six bits and the index above it: (5 << 6) | 3 is 323, appended as
    // 0x43, 0x01, 0, 0 in bytes 17 to 20.
    const uint32_t word = (5u << 6) | 3u;
    for (int i = 0; i < 4; ++i) sub.push_back(uint8_t(word >> (8 * i)));
    std::vector<uint8_t> farSlot = bySlot;
    farSlot[12] = 1; // slot 2^24: beyond 20 bits
    std::vector<uint8_t> unknownPackage = bySlot;
    unknownPackage[1] = 0x99, unknownPackage[8] = 0x77;
    const uint64_t slotId = GameObjectId_Pack(kRefTestPool, true, 0x234);
    // A record cut short is refused: 16 of 17 bytes, or 17 or 20 of the 21 that a sub-object
    // needs. A complete record that leads nowhere, such as the far slot or the unknown package, is
    // accepted with id 0 and its full length. Without the valid flag, one byte is the whole
    // record.
    const Case cases[] = {
        {{}, false, 0},
        {{0}, true, 0},
        {{0x08}, true, 0},
        {{kObjectRefValid}, false, 0},
        {std::vector<uint8_t>(bySlot.begin(), bySlot.end() - 1), false, 0},
        {bySlot, true, slotId},
        {std::vector<uint8_t>(sub.begin(), sub.begin() + 17), false, 0},
        {std::vector<uint8_t>(sub.begin(), sub.begin() + 20), false, 0},
        {sub, true, GameObjectId_PackSub(slotId, 3, 5)},
        {farSlot, true, 0},
        {unknownPackage, true, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        // An exact-size copy, so a read past the record is the sanitiser's to see.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + 1]);
        if (!c.bytes.empty()) std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        uint64_t id = ~0ull;
        uint32_t length = 0;
        EXPECT_EQ(GameObjectId_Deserialize(c.bytes.empty() ? nullptr : exact.get(), uint32_t(c.bytes.size()), &id,
                                           &length),
                  c.accepted)
            << row;
        if (c.accepted) {
            EXPECT_EQ(id, c.id) << row;
            EXPECT_EQ(length, c.bytes.size()) << row;
        }
        ++row;
    }
}

TEST_F(ObjectRefTest, WritesOnlyThePresentFieldsAndRefusesASmallBuffer) {
    // An id without its valid bit is written as a single zero byte, whatever its pool and slot
    // say.
    EXPECT_EQ(Write(GameObjectId_Pack(kRefTestPool, true, 7) & ~kGoIdValid), std::vector<uint8_t>{0});
    const std::vector<uint8_t> record = Write(GameObjectId_Pack(kRefTestPool, true, 7));
    ASSERT_EQ(record.size(), 17u);
    EXPECT_EQ(record[0], kObjectRefValid | kObjectRefBySlot);
    EXPECT_EQ(record[1], kRefTestPool);
    EXPECT_EQ(record[9], 7);
    EXPECT_EQ(Write(GameObjectId_PackSub(GameObjectId_Pack(kRefTestPool, true, 7), 9, 300)).size(), 21u);
    // One byte less than the 21 a sub-object record takes. The refusal must also leave the length
    // as it was, hence the odd starting value.
    uint8_t small[20];
    uint32_t length = 99;
    EXPECT_FALSE(GameObjectId_Serialize(GameObjectId_PackSub(GameObjectId_Pack(1, true, 7), 9, 300), small,
                                        sizeof small, &length));
    EXPECT_EQ(length, 99u);
}

TEST_F(ObjectRefTest, PlacedObjectsAreFoundByIdentifierPathAfterTheirSlotChanged) {
    goGameObject* door = Place("door", 11, 4);
    // A second placed object, so the lookup has to choose by path and cannot just return the
    // pool's sole entry.
    Place("lamp", 12, 5);
    const std::vector<uint8_t> record = Write(GameObjectId_Of(door));
    ASSERT_EQ(record.size(), 17u);
    // The by-slot flag is absent although the length is the same 17 bytes, so the last eight bytes
    // identify the object and not its slot.
    EXPECT_EQ(record[0], kObjectRefValid);
    const std::vector<uint8_t> sub = Write(GameObjectId_PackSub(GameObjectId_Of(door), 6, 2));

    // Reloaded: the same object lands in another slot.
    Unplace(door);
    goGameObject* again = Place("door", 11, 9);
    EXPECT_EQ(Read(record), GameObjectId_Of(again));
    EXPECT_EQ(Read(sub), GameObjectId_PackSub(GameObjectId_Of(again), 6, 2));
    Unplace(again);
    EXPECT_EQ(Read(record), 0u) << "no object with that path";
}

TEST_F(ObjectRefTest, PackageKeysGoThroughThePackageLookups) {
    // Both directions are needed: writing turns the pool into a key and reading turns the key
    // back. Each lambda returns false for anything but the test's own pair.
    ObjectRefPackageHooks hooks{};
    hooks.keyOfPool = [](uint16_t poolId, uint64_t* key) {
        if (poolId != kRefTestPool) return false;
        *key = 0xABCDEF0123456789ull;
        return true;
    };
    hooks.poolOfKey = [](uint64_t key, uint16_t* poolId) {
        if (key != 0xABCDEF0123456789ull) return false;
        *poolId = kRefTestPool;
        return true;
    };
    ObjectRef_SetPackageHooks(&hooks);
    const uint64_t id = GameObjectId_Pack(kRefTestPool, true, 3);
    const std::vector<uint8_t> record = Write(id);
    EXPECT_EQ(record[1], 0x89);
    EXPECT_EQ(record[8], 0xAB);
    EXPECT_EQ(Read(record), id);
    // Both hooks reject this pool and its key, so the round trip shows that it does not depend on
    // them.
    EXPECT_EQ(Read(Write(GameObjectId_Pack(1, true, 3))), GameObjectId_Pack(1, true, 3)) << "global package";
}

TEST(GameObjectIdResolve, SubObjectIndexWithBitFifteenIsNull) {
    // As a 16-bit value -2 is 0xFFFE, which has bit fifteen set.
    EXPECT_EQ(GameObjectId_ResolveClient(GameObjectId_PackSub(GameObjectId_Pack(1, false, 1), 3, int16_t(-2))),
              nullptr);
}

} // namespace
