// The save-list items: packed placements, the kinds and their pools, the raw blocks and the bit
// forms with their golden values.
#include "save/save_list.h"

#include "core/math/quat.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/kinds/go_breakable.h"
#include "save/level_save_slot.h"
#include "save/level_stream.h"
#include "save/save_stream.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The frame allocator of a read, over a block of our own.
struct ReadFrame {
    // The range holds the address of bytes, so a ReadFrame has to stay where it was made for as
    // long as anything allocated from it is in use.
    ReadFrame() { BumpRange_Init(&frame.range, reinterpret_cast<uint64_t>(bytes), sizeof bytes); }
    alignas(16) unsigned char bytes[8192];
    AtomicFrameAllocator frame;
};

// bytes is declared before out because members are initialised in that order and the writer takes
// the buffer's address. A copied Stream would have a writer that still points into the first one's
// buffer.
struct Stream {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16384);
    SaveBitWriter out{bytes.data(), uint32_t(bytes.size())};
    uint32_t Finish() { return out.Finish(); }
    // Every call finishes the writer again, so a test makes its readers after its last write. Each
    // reader starts at bit 0 and is limited to the finished length.
    SaveBitReader Reader() { return SaveBitReader(bytes.data(), out.Finish()); }
};

// The bits of a written stream from `at`.
uint32_t BitsAt(Stream& s, uint32_t at, int32_t n) {
    // A read takes at most 32 bits, so the way to the position is covered in steps: for bit 82
    // they are 32, 32 and 18. The field itself can therefore be no wider than 32 bits.
    SaveBitReader in = s.Reader();
    uint32_t skip = 0;
    while (at > 0) {
        const int32_t step = at > 32 ? 32 : int32_t(at);
        EXPECT_TRUE(in.Read(step, &skip));
        at -= uint32_t(step);
    }
    uint32_t v = 0;
    EXPECT_TRUE(in.Read(n, &v));
    return v;
}

// Only x, y and z count. For a row of a scaled rotation this length is the scale.
float AxisLength(Vec4 row) {
    return std::sqrt(Vec4_GetX(row) * Vec4_GetX(row) + Vec4_GetY(row) * Vec4_GetY(row) +
                     Vec4_GetZ(row) * Vec4_GetZ(row));
}

class SaveItemsTest : public testing::Test {
protected:
    // Memory comes up first because the slot table is made from the root heap. This runs once for
    // the whole suite, so the tests share the pools and the table: each has to give back its items
    // and free its slots, or the block counts in another test no longer hold.
    static void SetUpTestSuite() {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(LevelSaveSlots_Init(Mem_GetRootHeap()));
        ASSERT_NE(SaveData_Init(), nullptr);
    }
};

TEST(CompactTransformTest, PacksTheGoldenValuesAndUnpacksWithinOneStep) {
    CompactTransform t{};
    CompactTransform_Pack(&t, Mat44_Identity());
    EXPECT_EQ(t.x, 0.0f);
    // A scale of 1 is stored as 640, and a quaternion component of 1 as 127.
    EXPECT_EQ(t.scale, 640);
    EXPECT_EQ(t.qx, 0);
    EXPECT_EQ(t.qy, 0);
    EXPECT_EQ(t.qz, 0);
    EXPECT_EQ(t.qw, 127);
    EXPECT_EQ(t.valid, 1);
    Mat44 back;
    CompactTransform_Unpack(&back, t);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(Mat44_Get(back, r, c), r == c ? 1.0f : 0.0f, 1e-6f) << r << c;

    // This gives the same rotation as packing an identity matrix, but with valid at 0, which tells
    // "no placement" from "placed at the origin".
    CompactTransform_PackIdentity(&t);
    EXPECT_EQ(t.valid, 0);
    EXPECT_EQ(t.qw, 127);

    // Scale 2 about a turned basis, moved.
    Mat44 m = Mat44_FromQuat(Quat_FromEuler(0.3f, -1.1f, 2.0f, 0));
    // Only the three axes are scaled. The translation row is set afterwards and is expected back
    // unscaled.
    for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Mul(m.r[i], Vec4_Splat(2.0f));
    m.r[3] = Vec4_Set(4.0f, -5.0f, 6.5f, 1.0f);
    CompactTransform_Pack(&t, m);
    EXPECT_EQ(t.scale, 1280);
    EXPECT_EQ(t.z, 6.5f);
    CompactTransform_Unpack(&back, t);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(AxisLength(back.r[r]), 2.0f, 1e-4f);
        // A component is kept to 1/127. The tolerance allows four such steps, doubled by the scale
        // of 2, which is about 0.063.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Mat44_Get(back, r, c), Mat44_Get(m, r, c), 2.0f * 4.0f / 127.0f);
    }
    EXPECT_EQ(Mat44_Get(back, 3, 3), 1.0f);

    // A component of -0.999 truncates to -126, not -127.
    const float half = std::asin(0.999f);
    // The cosine of half gives the quaternion unit length. -0.999 x 127 is -126.87, so rounding
    // would give -127. The absolute value is compared because a quaternion and its negative are
    // the same rotation, and the way through a matrix may return either.
    CompactTransform_Pack(&t, Mat44_FromQuat(Quat_Set(-0.999f, 0.0f, 0.0f, std::cos(half))));
    EXPECT_EQ(std::abs(int(t.qx)), 126);
}

TEST(CompactTransformTest, OutOfRangeScaleAndDegenerateRotationsStayUsable) {
    CompactTransform t{};
    Mat44 big = Mat44_Identity();
    // 200 x 640 is 128000, more than 16 bits hold; wrapped it would be 62464, a believable but
    // wrong scale of about 98.
    for (int i = 0; i < 3; ++i) big.r[i] = Vec4_Mul(big.r[i], Vec4_Splat(200.0f));
    CompactTransform_Pack(&t, big);
    EXPECT_EQ(t.scale, 0xFFFF) << "clamped, not wrapped";

    Mat44 flat = Mat44_Identity();
    // An axis of length zero cannot be normalised, so the rotation has to fall back to the
    // identity instead of dividing by that length.
    flat.r[0] = Vec4_Zero();
    CompactTransform_Pack(&t, flat);
    EXPECT_EQ(t.scale, 0);
    EXPECT_EQ(t.qw, 127) << "no x axis: the identity rotation";

    CompactTransform zero{};
    // With the scale at 640 the unpacked axes should have length 1. Normalising the zero
    // quaternion would divide zero by zero, which is what the NaN check looks for.
    zero.scale = 640;
    Mat44 back;
    CompactTransform_Unpack(&back, zero);
    EXPECT_EQ(Mat44_Get(back, 0, 0), 1.0f) << "all-zero quaternion reads as the identity";
    EXPECT_EQ(Mat44_Get(back, 1, 1), 1.0f);
    EXPECT_FALSE(std::isnan(Mat44_Get(back, 2, 2)));
}

TEST(CompactTransformTest, ResetSavedStateHoldsTheIdentityNotValid) {
    GoSavedState state;
    // The fill makes any checked field that the reset leaves untouched show up as 0xAB bytes
    // instead of a default.
    std::memset(&state, 0xAB, sizeof state);
    GoSavedState_Reset(&state);
    EXPECT_EQ(state.flags, 0x800);
    EXPECT_EQ(state.transform.scale, 640);
    EXPECT_EQ(state.transform.qw, 127);
    EXPECT_EQ(state.transform.valid, 0);
    EXPECT_EQ(state.linkBits, 0);
    EXPECT_EQ(state.link[51], 0);
}

TEST_F(SaveItemsTest, KindsHaveTheirPoolsBlocksAndRespawnKinds) {
    struct Row {
        eSaveItemKind kind;
        uint32_t capacity;
        uint32_t offset;
        uint32_t size;
        uint32_t respawn;
    };
    const Row rows[] = {
        {eSaveItemKind::kGOState, 4096, 24, 104, 0}, {eSaveItemKind::kEntity, 2048, 24, 24, 0},
        {eSaveItemKind::kEvent, 2048, 24, 32, 0},    {eSaveItemKind::kBinary, 1024, 24, 8, 0},
        {eSaveItemKind::kMaterial, 128, 36, 60, 0},  {eSaveItemKind::kBreakable, 1024, 24, 16, 0},
        {eSaveItemKind::kReactive, 128, 36, 172, 2}, {eSaveItemKind::kObject, 8, 24, 80, 3},
        {eSaveItemKind::kEnemy, 8, 36, 440, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.kind));
        EXPECT_EQ(SaveItems_PoolCapacity(row.kind), row.capacity);
        SaveListItem* item = SaveItems_Acquire(row.kind);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ItemKind(), row.kind);
        // The count is exact, so the pool has to be full when the row starts; an item that another
        // test kept would fail here.
        EXPECT_EQ(SaveItems_FreeBlocks(row.kind), row.capacity - 1);
        // Offset and size mark out the bytes that the round trip test compares between a written
        // and a read item. A changed member moves these numbers and with them the form of the raw
        // block.
        EXPECT_EQ(item->GetDataOffset(), row.offset);
        EXPECT_EQ(item->GetDataSize(), row.size);
        EXPECT_EQ(item->GetKind(), row.respawn);
        EXPECT_EQ(item->next, nullptr);
        SaveListItem* copy = item->Clone();
        EXPECT_EQ(copy != nullptr, row.respawn != 0) << "only the respawn kinds clone";
        if (row.respawn == 0) EXPECT_EQ(item->GetSpawnId(), -1);
        // For the kinds that do not clone, copy is null here, so the release has to accept null.
        SaveItems_Release(copy);
        SaveItems_Release(item);
        EXPECT_EQ(SaveItems_FreeBlocks(row.kind), row.capacity);
    }
}

TEST_F(SaveItemsTest, AnEmptyPoolMakesNoItemAndNoClone) {
    // new takes a block from the class's own pool and gives null when none is left, so the loop
    // below ends by itself after the eighth item.
    std::vector<SaveListItem*> taken;
    while (auto* item = new Object_SaveListItem) taken.push_back(item);
    EXPECT_EQ(taken.size(), 8u);
    EXPECT_EQ(taken[0]->Clone(), nullptr);
    // The blocks have to go back before the next part, which needs two of the eight for an object
    // and its clone.
    for (SaveListItem* item : taken) delete item;
    auto* object =
        new Object_SaveListItem(7, Mat44_Identity(), "PRP_Crate", 3, 1.5f, 1.0f, 2, true, 0x55, 9, 2, 4, -1);
    ASSERT_NE(object, nullptr);
    object->next = object->prev = object; // links are copied as they are
    auto* copy = static_cast<Object_SaveListItem*>(object->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->next, object);
    EXPECT_EQ(copy->GetSpawnId(), 7);
    // The 80 bytes from offset 24 are the object kind's data block, so everything after the links
    // has to be equal.
    EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(copy) + 24, reinterpret_cast<char*>(object) + 24, 80), 0);
    delete copy;
    delete object;
    EXPECT_EQ(SaveItems_FreeBlocks(eSaveItemKind::kObject), 8u);
}

TEST_F(SaveItemsTest, ConstructorsSetTheirDefaults) {
    const uint32_t guid[4] = {1, 2, 3, 4};
    // These items live on the stack and take no pool block. The opacity of 0.5 becomes 127.5 and
    // loses its fraction.
    GOState_SaveListItem go(9, guid, 0, 0, 0, nullptr, 0.5f, 0, 0, 0, 0, 1, 1, -1, {}, 0, 0);
    EXPECT_EQ(go.opacity, 127) << "x 255 truncated";
    Reactive_SaveListItem reactive(5);
    EXPECT_EQ(reactive.objectSlot, -1);
    EXPECT_EQ(reactive.loaded, 0);
    EXPECT_EQ(reactive.creatureState.placement.flags, 0x800);
    Enemy_SaveListItem enemy;
    EXPECT_EQ(enemy.waveIdA, -1);
    EXPECT_EQ(enemy.waveIdB, -1);
    enemy.blobSize = 8192;
    // The size follows the blob: the fixed 440 bytes plus blobSize, here 440 + 8192.
    EXPECT_EQ(enemy.GetDataSize(), 8632u);
    Event_SaveListItem event(1, 2, 3.0f);
    EXPECT_EQ(event.index, 0xFFFF);
    Material_SaveListItem material(guid);
    EXPECT_TRUE(material.HasGuid(guid));
    // The GUIDs differ in the last word alone, so a comparison that stops early would wrongly
    // match.
    const uint32_t other[4] = {1, 2, 3, 5};
    EXPECT_FALSE(material.HasGuid(other));
}

TEST_F(SaveItemsTest, BreakableStateBitsWrapAtSixtyFour) {
    Breakable_SaveListItem item(3);
    // 70 modulo 64 is 6, and 1 << 6 is 0x40. Clearing bit 6 below therefore clears the same bit,
    // and the 0x4 of bit 2 is left.
    item.SetStateBit(70, true);
    EXPECT_EQ(item.stateBits, 0x40u);
    item.SetStateBit2(true);
    item.SetStateBit(6, false);
    EXPECT_EQ(item.stateBits, 0x4u);
}

TEST(SaveItemNameTest, ClassifiesInteractiveNamesInAnyCase) {
    const std::pair<const char*, int32_t> rows[] = {{"IO_Door", 2}, {"io_lever", 2}, {"BRK_Pot", 1},
                                                    {"brk_", 1},    {"BRKPot", 0},   {"Crate", 0},
                                                    {"", 0},        {nullptr, 0}};
    // The underscore is part of the prefix: "brk_" alone is enough, while "BRKPot" gets class 0,
    // as do an empty and a null name.
    for (const auto& [name, cls] : rows) EXPECT_EQ(SaveItem_NameClass(name), cls) << (name ? name : "(null)");
}

TEST_F(SaveItemsTest, RawBlocksRoundTripAndAReactiveReadIsLoaded) {
    uint8_t buffer[1024];
    Reactive_SaveListItem reactive(12);
    reactive.ownerKey = 0x1122334455667788ull;
    reactive.creatureState.templateHash = 77;
    Breakable_SaveListItem breakable(0xABCDEF);
    breakable.stateBits = 5;
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionProgression, buffer, sizeof buffer);
    reactive.WriteBlock();
    breakable.WriteBlock();
    SaveData_CloseStream();

    // Opening the section again on the same buffer starts at its first byte, so the blocks have to
    // be read in the order they were written.
    SaveData_OpenStream(kSaveSectionProgression, buffer, sizeof buffer);
    Reactive_SaveListItem r;
    Breakable_SaveListItem b;
    r.ReadBlock();
    b.ReadBlock();
    SaveData_CloseStream();
    // The item was written with loaded at its default of 0, so the 1 is set by ReadBlock and does
    // not come from the bytes.
    EXPECT_EQ(r.loaded, 1);
    EXPECT_EQ(r.spawnId, 12);
    EXPECT_EQ(r.ownerKey, reactive.ownerKey);
    EXPECT_EQ(r.creatureState.templateHash, 77u);
    EXPECT_EQ(b.Key(), 0xABCDEFu);
    EXPECT_EQ(b.stateBits, 5u);
}

TEST(SaveItemBitsTest, ADefaultGOStateTakes114BitsAndLoadsBigEndian) {
    Stream s;
    GOState_SaveListItem item;
    item.key = 0x0807060504030201ull;
    ASSERT_TRUE(item.WriteBits(s.out));
    // The sum is 64 bits of key, 12 of mask, 6 more up to bit 82, and the 32-bit field read there.
    EXPECT_EQ(s.out.TotalBits(), 114u);
    EXPECT_EQ(s.bytes[0], 0x01) << "the key goes out low byte first";
    EXPECT_EQ(s.bytes[7], 0x08);
    // 0x020 in 12 bits is 0000 0010 0000: the first eight bits make byte 8 equal to 0x02, and the
    // other four fill the high half of byte 9 with zeros.
    EXPECT_EQ(s.bytes[8], 0x02) << "mask 0x020 in 12 bits, most significant first";
    EXPECT_EQ(s.bytes[9] >> 4, 0);
    EXPECT_EQ(BitsAt(s, 64, 12), 0x020u);
    EXPECT_EQ(BitsAt(s, 82, 32), 0x10u) << "the option byte";

    GOState_SaveListItem read;
    // A value other than the default is put in first, so the -1 below proves that the read resets
    // a field the stream leaves out.
    read.animMode = 5;
    SaveBitReader in = s.Reader();
    ASSERT_TRUE(read.ReadBits(in));
    EXPECT_EQ(read.key, item.key);
    EXPECT_EQ(read.animMode, -1);
    EXPECT_EQ(read.opacity, 255);
    EXPECT_EQ(read.animRate, 1.0f);
}

TEST(SaveItemBitsTest, QuantisedFieldsHaveTheirGoldenSteps) {
    struct Row {
        float GOState_SaveListItem::*field;
        float value;
        int32_t bits;
        uint32_t written;
        float read;
    };
    const Row rows[] = {
        {&GOState_SaveListItem::animTime, 0.5f, 17, 60, 0.5f},
        {&GOState_SaveListItem::animTime, 1.0f, 17, 80, 1.0f},
        {&GOState_SaveListItem::animTime, -5.0f, 17, 0, -1.0f},
        {&GOState_SaveListItem::animTime, 5000.0f, 17, 131040, 3275.0f},
        {&GOState_SaveListItem::animRate, 0.0f, 10, 400, 0.0f},
        {&GOState_SaveListItem::animRate, 25.0f, 10, 800, 10.0f},
        {&GOState_SaveListItem::animScale, -10.0f, 10, 0, -10.0f},
    };
    // Animation values are stored in steps of 1/40 above a lower limit. For animTime the limit is
    // -1, so 0.5 gives (0.5 + 1) x 40 = 60; for animRate it is -10, so 0 gives 400. Values outside
    // the range are clamped: 5000 becomes 131040, which reads back as 131040 / 40 - 1 = 3275.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        Stream s;
        GOState_SaveListItem item;
        // Mode 2 costs no bits of its own, so the total grows by the tested field alone. Without
        // an animation mode the time would not be written at all.
        item.animMode = 2;
        item.*row.field = row.value;
        ASSERT_TRUE(item.WriteBits(s.out));
        EXPECT_EQ(s.out.TotalBits(), 114u + uint32_t(row.bits));
        // The other fields are at their defaults, so the tested one comes straight after the 114
        // bits that a default item takes.
        EXPECT_EQ(BitsAt(s, 114, row.bits), row.written);
        GOState_SaveListItem read;
        SaveBitReader in = s.Reader();
        ASSERT_TRUE(read.ReadBits(in));
        EXPECT_NEAR(read.*row.field, row.read, 1e-3f);
        EXPECT_EQ(read.animMode, 2);
    }
}

TEST(SaveItemBitsTest, AnimationModeAndDefaultsDecideWhatIsWritten) {
    struct Row {
        int32_t mode;
        uint64_t animId;
        float animTime;
        int32_t modeRead;
        float timeRead;
    };
    const Row rows[] = {
        {10, 5, 0.0f, 2, 0.0f},  // reduced to 2: no mode field, the id keeps the animation
        {10, 0, 0.0f, -1, 0.0f}, // nothing of the animation differs: none
        {-1, 0, 3.0f, -1, 0.0f}, // no animation state: the time is not written
        {5, 0, 0.0f, 5, 0.0f},   // a mode of its own
        {2, 0, NAN, -1, 0.0f},   // a NaN is its default
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        Stream s;
        GOState_SaveListItem item;
        item.animMode = row.mode;
        item.animId = row.animId;
        item.animTime = row.animTime;
        ASSERT_TRUE(item.WriteBits(s.out));
        // WriteBits changes the item it writes, so a caller that needs the original mode has to
        // keep it. The second row ends up as 2 in the item and still reads back as -1, because
        // nothing of an animation was written.
        if (row.mode == 10) EXPECT_EQ(item.animMode, 2) << "reduced in the item itself";
        GOState_SaveListItem read;
        SaveBitReader in = s.Reader();
        ASSERT_TRUE(read.ReadBits(in));
        EXPECT_EQ(read.animMode, row.modeRead);
        EXPECT_EQ(read.animTime, row.timeRead);
        EXPECT_EQ(read.animId, row.animId);
    }
}

TEST(SaveItemBitsTest, HiddenKindsAndEntityDefaultsTakeTheirBits) {
    Stream s;
    GOState_SaveListItem item;
    item.hiddenKinds = 1;
    ASSERT_TRUE(item.WriteBits(s.out));
    // This is the default mask 0x020 with 0x004 added for the hidden kinds.
    EXPECT_EQ(BitsAt(s, 64, 12), 0x024u);
    // A value of 0 is the default and takes no field, so storing the value less one wastes no
    // code: 1 is written as 0.
    EXPECT_EQ(BitsAt(s, 82, 15), 0u) << "hiddenKinds - 1";

    Stream e;
    Entity_SaveListItem entity;
    entity.key = 42;
    ASSERT_TRUE(entity.WriteBits(e.out));
    // With both times and the count at their defaults, an entity takes four bits beyond its 64-bit
    // key.
    EXPECT_EQ(e.out.TotalBits(), 68u);
    // The item starts with other values, so the defaults checked below have to be set by the read.
    Entity_SaveListItem back(1, 2.0f, 3.0f, 4);
    SaveBitReader in = e.Reader();
    ASSERT_TRUE(back.ReadBits(in));
    EXPECT_EQ(back.key, 42u);
    EXPECT_EQ(back.sinceFirst, kEntityNoTime);
    EXPECT_EQ(back.count, 0);
}

TEST(SaveItemBitsTest, AShortStreamFailsAtTheMaskAndKeepsTheKey) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    SaveBitReader in(bytes, sizeof bytes);
    GOState_SaveListItem item;
    // Eight bytes hold the key and nothing more, so the 12-bit mask cannot be read. A failed read
    // leaves the item partly filled, and its result has to be checked before the item is used.
    EXPECT_FALSE(item.ReadBits(in));
    EXPECT_EQ(item.key, 0x0807060504030201ull);
    // A writer made without a buffer has no capacity, so the first field already fails.
    SaveBitWriter full;
    EXPECT_FALSE(item.WriteBits(full)) << "a writer with no room refuses";
}

TEST_F(SaveItemsTest, EveryKindRoundTripsThroughTheBitStream) {
    static ReadFrame readFrame;
    uint64_t joints[3] = {0x10, 0x20, 0x30};
    const uint32_t guid[4] = {0xA, 0xB, 0xC, 0xD};
    CompactTransform placement{};
    CompactTransform_Pack(&placement, Mat44_FromQuat(Quat_FromEuler(0.5f, 0.25f, 0.0f, 0)));
    GOState_SaveListItem go(0x77, guid, 0x1234, 300, 3, joints, 0.25f, 99, 2.5f, 0.75f, -0.5f, 2.0f, -3.0f, 6,
                            placement, 45, 2);
    // 256 is the largest count the form carries, and the absent time has to come back as
    // kEntityNoTime rather than as a number.
    Entity_SaveListItem entity(0x88, 1.5f, kEntityNoTime, 256);
    entity.countB = 3;
    Event_SaveListItem event(0x99, 0x1111, 12.5f);
    Binary_SaveListItem binary(0xAA);
    Material_SaveListItem material(guid);
    material.SetAnimId(0x5566778899ull);
    material.playing = 1;
    Breakable_SaveListItem breakable(0xBB);
    breakable.SetStateBit1(true);
    Reactive_SaveListItem reactive(4, Mat44_Identity(), CreatureSaveState{}, 0xCC, 1);
    Object_SaveListItem object(6, Mat44_Identity(), "PRP_Barrel", 2, 0.5f, 1.0f, 2, false, 0xDD, 0, 1, 0, 3);
    auto enemy = std::make_unique<Enemy_SaveListItem>();
    enemy->spawnId = 8;
    enemy->blobSize = 8192;
    // Steps of 7 modulo 256 run through all byte values before they repeat, so a blob shifted by a
    // few bytes does not compare equal.
    for (uint32_t i = 0; i < kEnemyBlobCapacity; ++i) enemy->blob[i] = uint8_t(i * 7);

    SaveListItem* items[] = {&go,        &entity,   &event,  &binary,    &material,
                             &breakable, &reactive, &object, enemy.get()};
    Stream s;
    // The items follow each other without alignment between them and with nothing written in
    // between to name the kind, so the loop below has to read the kinds in this same order.
    for (SaveListItem* item : items) ASSERT_TRUE(item->WriteBits(s.out)) << int(item->ItemKind());
    SaveBitReader in = s.Reader();
    // The list of hidden joints has no room in the item itself; the reader takes memory for it
    // from this allocator, so it is set before the first read.
    in.allocator = &readFrame.frame;
    for (SaveListItem* item : items) {
        SCOPED_TRACE(int(item->ItemKind()));
        SaveListItem* read = SaveItems_Scratch(item->ItemKind());
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->ReadBits(in));
        // The GOState item is checked field by field. Its block holds the pointer to the joints,
        // which differs after a read, and some of its fields come back quantised.
        if (item != &go) {
            ASSERT_EQ(read->GetDataSize(), item->GetDataSize());
            EXPECT_EQ(std::memcmp(reinterpret_cast<char*>(read) + read->GetDataOffset(),
                                  reinterpret_cast<char*>(item) + item->GetDataOffset(), item->GetDataSize()),
                      0);
        }
        if (item == &go) {
            auto* g = static_cast<GOState_SaveListItem*>(read);
            EXPECT_EQ(g->bindingJoint, 0x1234u);
            EXPECT_EQ(g->hiddenKinds, 300);
            // The opacity of 0.25 becomes 63.75 and is cut to 63.
            EXPECT_EQ(g->opacity, 63);
            EXPECT_EQ(g->animId, 99u);
            // The animation values compare exactly because they were picked to lie on the 1/40
            // grid: 2.5 is stored as (2.5 + 1) x 40 = 140.
            EXPECT_EQ(g->animTime, 2.5f);
            EXPECT_EQ(g->animParamA, 0.75f);
            EXPECT_EQ(g->animParamB, -0.5f);
            EXPECT_EQ(g->animRate, 2.0f);
            EXPECT_EQ(g->animScale, -3.0f);
            EXPECT_EQ(g->animMode, 6);
            EXPECT_EQ(g->objectFlags, 45u);
            EXPECT_EQ(g->visibility, 2);
            EXPECT_EQ(std::memcmp(&g->transform, &placement, sizeof placement), 0);
            EXPECT_EQ(std::memcmp(g->bindingGuid, guid, 16), 0);
            ASSERT_EQ(g->hiddenJointCount, 3);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(g->hiddenJoints) % 16, 0u);
            EXPECT_EQ(g->hiddenJoints[2], 0x30u);
        }
        if (item == &reactive) EXPECT_EQ(static_cast<Reactive_SaveListItem*>(read)->loaded, 1);
        // Each scratch item goes back before the next is taken. The joints live in readFrame, not
        // in the item.
        SaveItems_Release(read);
    }
    EXPECT_LT(in.BitsLeft(), 8u) << "only the last byte's padding";
    // Writing sets the saved flag in the source item as well. That is why the byte comparison
    // above can match the items after they were written.
    EXPECT_EQ(reactive.creatureState.placement.flags & kPlacementSaved, kPlacementSaved);
    EXPECT_EQ(enemy->record.state.placement.flags & kPlacementSaved, kPlacementSaved);
}

TEST_F(SaveItemsTest, EnemySizesOutsideTheRecordOrDisagreeingWithTheBlobFail) {
    struct Row {
        uint32_t size;
        int32_t blobSize;
        bool ok;
    };
    // 8633 with a blob of 8193: size and blob agree, but past the item's capacity.
    const Row rows[] = {{440, 0, true},      {8632, 8192, true}, {439, 0, false}, {8633, 8192, false},
                        {8633, 8193, false}, {500, 10, false},   {440, -1, false}};
    // The size has to be 440 plus the blob size, with the blob between 0 and 8192 bytes. 500 with
    // a blob of 10 fails because 450 was expected; 440 with a blob of -1 fails because the two
    // disagree.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        std::vector<uint8_t> bytes(9000);
        SaveBitWriter out(bytes.data(), uint32_t(bytes.size()));
        std::vector<uint8_t> block(row.size, 0);
        std::memcpy(block.data() + (472 - 36), &row.blobSize, 4);
        // A 16-bit size goes before the block, so the reader can judge it before it takes any of
        // the bytes.
        ASSERT_TRUE(out.WriteBits(row.size, 16) && out.WriteBytes(block.data(), row.size));
        SaveBitReader in(bytes.data(), out.Finish());
        auto item = std::make_unique<Enemy_SaveListItem>();
        EXPECT_EQ(item->ReadBits(in), row.ok);
        // Even after a refused read the item has to report a size within its capacity, because
        // GetDataSize is what a copy of the block goes by.
        EXPECT_LE(item->GetDataSize(), 8632u);
    }
}

} // namespace

namespace {

TEST_F(SaveItemsTest, SlotsAreFoundByTheirLevelAndResetEmptiesThem) {
    // The address is made up. It serves as a value to compare and nothing may follow it.
    auto* context = reinterpret_cast<svrContextBase*>(uintptr_t(0x1000));
    LevelSaveSlot_Place(5, context, 12, 3003);
    LevelSaveSlot* slot = LevelSaveSlot_Get(5);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(LevelSaveSlot_FindByContext(context), slot);
    EXPECT_EQ(LevelSaveSlot_FindByLevelId(3003), slot);
    // A null context and an unknown level id have to find nothing, even though most slots of the
    // table hold no level.
    EXPECT_EQ(LevelSaveSlot_FindByContext(nullptr), nullptr);
    EXPECT_EQ(LevelSaveSlot_FindByLevelId(-7), nullptr);
    EXPECT_EQ(LevelSaveSlot_Get(kLevelSaveSlotCount), nullptr);
    EXPECT_EQ(slot->recordIndex, 12);

    const uint32_t before = SaveItems_FreeBlocks(eSaveItemKind::kBreakable);
    // The keys cover the special cases of the index: 0, which cannot mark a used entry, and two
    // keys exactly kBreakableIndexSlots apart, which fall on the same entry.
    for (uint64_t key : {uint64_t(0), uint64_t(7), uint64_t(7 + kBreakableIndexSlots)}) {
        auto* item = new Breakable_SaveListItem(key);
        ASSERT_NE(item, nullptr);
        // An item goes into both the list and the index: the list is what gets counted and
        // emptied, the index finds an item by key.
        slot->breakableList.Append(item);
        slot->breakableIndex.Insert(key, item);
    }
    slot->binaryList.Append(new Binary_SaveListItem(9));
    EXPECT_EQ(SaveList_Count(&slot->breakableList), 3u);
    EXPECT_EQ(slot->breakableIndex.Count(), 2u) << "key 0 is kept beside the entries";
    ASSERT_NE(slot->breakableIndex.Find(0), nullptr);
    ASSERT_NE(slot->breakableIndex.Find(7 + kBreakableIndexSlots), nullptr) << "same home entry, probed on";
    // A reset gives the items back and clears the index with them; an index entry left behind
    // would point at a block that is in the pool again.
    LevelSaveSlot_Reset(slot);
    EXPECT_EQ(SaveList_Count(&slot->breakableList), 0u);
    EXPECT_EQ(SaveList_Count(&slot->binaryList), 0u);
    EXPECT_EQ(slot->breakableIndex.Count(), 0u);
    EXPECT_EQ(slot->breakableIndex.Find(0), nullptr);
    EXPECT_EQ(SaveItems_FreeBlocks(eSaveItemKind::kBreakable), before) << "every item back in its pool";
    EXPECT_EQ(slot->levelContext, context) << "what names the level stays";

    // Unlike the reset, this also drops the context and the level id, so the slot can no longer be
    // found by either.
    LevelSaveSlot_Free(5);
    EXPECT_EQ(LevelSaveSlot_FindByContext(context), nullptr);
    EXPECT_EQ(LevelSaveSlot_FindByLevelId(3003), nullptr);
}

TEST_F(SaveItemsTest, TheSlotTableComesFromItsStartZoneNotTheZoneCurrentAtFirstUse) {
    // A level's small zone current when streaming first reaches the slots: the table (about
    // 4 MB) must neither be carved from it nor fail in it.
    LevelSaveSlots_Shutdown();
    // At 64 KB the zone is far too small for the table, so an attempt to make it here could not go
    // unnoticed.
    alignas(16) static uint8_t levelBlock[64 << 10];
    HeapZone* level = Mem_CreateHeap(levelBlock, sizeof levelBlock, "SmallLevel", nullptr);
    ASSERT_NE(level, nullptr);
    auto* context = reinterpret_cast<svrContextBase*>(uintptr_t(0x5000));
    {
        // The small zone is the current heap until this block ends, so any allocation that does
        // not name its heap would land in it.
        ScopedHeap scoped(level);
        EXPECT_EQ(LevelSaveSlot_Get(0), nullptr) << "made at start-up, never on first use";
        EXPECT_EQ(LevelSaveSlot_FindByContext(context), nullptr);
        EXPECT_EQ(LevelSaveSlot_FindByLevelId(77), nullptr);
        LevelSaveSlot_Place(3, context, 1, 77); // nothing to place into yet
        // Zero bytes used shows that the lookups and the placing did not even try the current
        // zone.
        EXPECT_EQ(Mem_GetHeapUsed(level, 0), 0u);
    }
    // This also puts back the table that SetUpTestSuite made, which the tests after this one rely
    // on.
    ASSERT_TRUE(LevelSaveSlots_Init(Mem_GetRootHeap()));
    {
        ScopedHeap scoped(level);
        LevelSaveSlot_Place(3, context, 1, 77);
        LevelSaveSlot* slot = LevelSaveSlot_FindByLevelId(77);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(LevelSaveSlot_FindByContext(context), slot);
        // The slot belongs to the root heap although the small zone is current: the heap given to
        // Init decides.
        EXPECT_EQ(Mem_FindHeap(slot), Mem_GetRootHeap());
        EXPECT_TRUE(LevelSaveSlots_Init(level)) << "made once: a later start keeps the table";
        EXPECT_EQ(LevelSaveSlot_Get(3), slot);
        EXPECT_EQ(Mem_GetHeapUsed(level, 0), 0u);
    }
    LevelSaveSlot_Free(3);
    // The zone goes only after the scopes that made it current have ended, and the table was not
    // made from it, so nothing still refers to its memory.
    Mem_DestroyHeap(level);
}

TEST(SaveIdentityTest, HashesTheGuidPathBytesWithoutFoldingCase) {
    uint8_t guids[25 * 16];
    // Bytes at even places start from 'A' and those at odd places from 'a', so the data mixes
    // upper and lower case and a hash that folds case gives another value.
    for (size_t i = 0; i < sizeof guids; ++i) guids[i] = uint8_t((i % 2 != 0 ? 'a' : 'A') + i % 26);
    // The system name hash, step by step: h += byte, h *= 1025, h ^= h >> 6.
    uint64_t expected = 0;
    // Two GUIDs are 32 bytes. The arithmetic is unsigned, so overflow wraps at 64 bits as part of
    // the hash.
    for (size_t i = 0; i < 32; ++i) {
        expected += guids[i];
        expected *= 1025;
        expected ^= expected >> 6;
    }
    EXPECT_EQ(SaveIdentity_OfGuids(guids, 2), expected);
    EXPECT_NE(SaveIdentity_OfGuids(guids, 2), StringHash64NoCaseN(reinterpret_cast<const char*>(guids), 32));
    EXPECT_EQ(SaveIdentity_OfGuids(guids, 25), SaveIdentity_OfGuids(guids, 24)) << "at most 24 GUIDs";
    // With no bytes to take in, the hash stays at its start value of 0, which is also the index's
    // special key.
    EXPECT_EQ(SaveIdentity_OfGuids(guids, 0), 0u);
}

} // namespace

namespace {

TEST_F(SaveItemsTest, ABreakableKeepsItsItemOnlyWhileItDiffersFromItsPackage) {
    LevelSaveSlot_Place(6, reinterpret_cast<svrContextBase*>(uintptr_t(0x2000)), 1, 1);
    LevelSaveSlot* slot = LevelSaveSlot_Get(6);
    // Key 0 is kept apart from the index's normal entries, so adding and removing it has to be
    // tried as well as an ordinary key.
    for (uint64_t key : {uint64_t(0x77), uint64_t(0)}) {
        SCOPED_TRACE(key);
        BreakableSaveState pot{key, kBreakableLiveState, kBreakableBroken | kBreakableHidden, 0, false};
        Breakable_SaveListItem::Sync(slot, &pot);
        // Each flag starts as the opposite of what is expected, so one that is not written fails
        // the check.
        bool b0 = false, b1 = true, b2 = false;
        ASSERT_TRUE(Breakable_GetFlags(slot, key, &b0, &b1, &b2));
        EXPECT_TRUE(b0);
        EXPECT_FALSE(b1);
        EXPECT_TRUE(b2);
        EXPECT_EQ(pot.savedBits, 0x5) << "bit 0 from bit 0, bits 1 and 2 from bits 2 and 3";
        EXPECT_NE(pot.stateFlags & kBreakableSavedStateHeld, 0);

        pot.stateFlags = 0; // fixed
        // The same call removes the item once the state matches the package again. It has to leave
        // both the list and the index, as the next three checks show.
        Breakable_SaveListItem::Sync(slot, &pot);
        EXPECT_EQ(Breakable_Find(slot, key), nullptr);
        EXPECT_EQ(SaveList_Count(&slot->breakableList), 0u);
        EXPECT_EQ(slot->breakableIndex.Find(key), nullptr);
    }
    struct Row {
        int32_t state;
        uint8_t flags;
        bool excluded;
    };
    // Each row is broken but has one reason to keep no item: it comes from a level entity, it is
    // excluded, or its state is not the live one.
    for (const Row& row :
         {Row{kBreakableLiveState, kBreakableBroken | kBreakableFromLevelEntity, false},
          Row{kBreakableLiveState, kBreakableBroken, true}, Row{2, kBreakableBroken, false}}) {
        BreakableSaveState pot{0x99, row.state, row.flags, 0, row.excluded};
        Breakable_SaveListItem::Sync(slot, &pot);
        EXPECT_EQ(Breakable_Find(slot, 0x99), nullptr) << int(row.flags) << row.excluded << row.state;
        EXPECT_EQ(pot.stateFlags & kBreakableSavedStateHeld, 0);
    }
    EXPECT_EQ(SaveItems_FreeBlocks(eSaveItemKind::kBreakable),
              SaveItems_PoolCapacity(eSaveItemKind::kBreakable));
    LevelSaveSlot_Free(6);
}

TEST_F(SaveItemsTest, PresenceItemsFollowTheirFlag) {
    SaveList list;
    // The last argument says whether to remove: true takes the key out and false puts it in. The
    // call also answers true when there was nothing to do.
    EXPECT_TRUE(Binary_Set(&list, 5, true)) << "removing an absent one changes nothing";
    EXPECT_EQ(SaveList_Count(&list), 0u);
    EXPECT_TRUE(Binary_Set(&list, 5, false));
    EXPECT_TRUE(Binary_Set(&list, 5, false)) << "setting a present one changes nothing";
    EXPECT_EQ(SaveList_Count(&list), 1u);
    EXPECT_TRUE(Binary_Find(&list, 5));
    EXPECT_FALSE(Binary_Find(&list, 6));
    EXPECT_TRUE(Binary_Set(&list, 5, true));
    EXPECT_FALSE(Binary_Find(&list, 5));
    EXPECT_EQ(SaveItems_FreeBlocks(eSaveItemKind::kBinary), SaveItems_PoolCapacity(eSaveItemKind::kBinary));
}

} // namespace

namespace {

TEST_F(SaveItemsTest, AReactiveItemKeepsItsControllersStateAcrossARebuild) {
    LevelSaveSlot_Place(7, reinterpret_cast<svrContextBase*>(uintptr_t(0x3000)), 2, 2);
    LevelSaveSlot* slot = LevelSaveSlot_Get(7);
    // The controllers are made-up addresses, stored and compared but not followed, so this test
    // must not run a capture.
    auto* first = reinterpret_cast<goReactiveController*>(uintptr_t(0x10));
    auto* second = reinterpret_cast<goReactiveController*>(uintptr_t(0x20));
    EXPECT_FALSE(Reactive_Register(nullptr, 3, first, false)) << "no slot";
    // 0x10003 cut to 16 bits is 3, which is why the lookup with 3 below finds this item.
    ASSERT_TRUE(Reactive_Register(slot, 0x10003, first, false));
    Reactive_SaveListItem* item = Reactive_Find(slot, 3);
    ASSERT_NE(item, nullptr) << "the pool slot index compares in 16 bits";
    EXPECT_EQ(item->controller, first);
    EXPECT_EQ(item->objectSlot, -1);
    EXPECT_EQ(item->creatureState.placement.flags, 0x800);

    CreatureSaveState out{};
    // Load answers false because no state is stored, but it still links the controller it was
    // given. Callers cannot take false to mean that nothing changed.
    EXPECT_FALSE(Reactive_Load(slot, 3, &out, second)) << "nothing stored yet";
    EXPECT_EQ(item->controller, second);
    CreatureSaveState state;
    CreatureSaveState_Reset(&state);
    state.templateHash = 0xFEED;
    ASSERT_TRUE(Reactive_Store(slot, 3, state));
    // Storing ends the link, since the state now stands in for the controller until a rebuilt one
    // registers or loads.
    EXPECT_EQ(item->controller, nullptr);
    // Registering the same index again finds the existing item and keeps its stored state, which
    // the load below still returns.
    ASSERT_TRUE(Reactive_Register(slot, 3, first, true));
    EXPECT_EQ(SaveList_Count(&slot->reactiveList), 1u) << "reused";
    ASSERT_TRUE(Reactive_Load(slot, 3, &out, second));
    EXPECT_EQ(out.templateHash, 0xFEEDu);
    // Storing for an index that was not registered fails and makes no item.
    EXPECT_FALSE(Reactive_Store(slot, 4, state));
    LevelSaveSlot_Free(7);
}

TEST_F(SaveItemsTest, ACaptureFillsTheLinkedReactiveItemsAndARebuiltControllerTakesTheirStateBack) {
    LevelSaveSlot_Place(9, reinterpret_cast<svrContextBase*>(uintptr_t(0x3400)), 2, 9);
    LevelSaveSlot* slot = LevelSaveSlot_Get(9);
    constexpr uint32_t kLive = kReactiveFlagInteractive | kIOFlagDeactivated | kIOFlagReleased;
    Reactive_SaveListItem* linked = nullptr;
    {
        // The controller lives in an inner block, so its destructor runs while the item that
        // points to it still exists.
        goZadIO io;
        io.reactiveFlags = kLive;
        io.dataHash = 0xC0FFEE;
        ASSERT_TRUE(Reactive_Register(slot, 5, &io, false));
        ASSERT_TRUE(Reactive_Register(slot, 6, nullptr, false));
        linked = Reactive_Find(slot, 5);
        EXPECT_EQ(Reactive_CaptureLevel(slot), 1u) << "only the item with a controller";
        EXPECT_EQ(linked->loaded, 1);
        EXPECT_EQ(linked->controller, &io) << "the link stays for the next capture";
        // Unlike Reactive_Store, a capture leaves the link in place.
        EXPECT_EQ(linked->creatureState.controllerBits, kIOFlagDeactivated) << "only the kind's saved bits";
        EXPECT_EQ(linked->creatureState.soldierValue, -1) << "no creature";
        EXPECT_EQ(linked->creatureState.templateHash, 0xC0FFEEu) << "the data it was made from";
        EXPECT_EQ(Reactive_Find(slot, 6)->loaded, 0) << "an unlinked item is left alone";
    }
    EXPECT_EQ(linked->controller, nullptr) << "a destroyed controller leaves no link behind";
    EXPECT_EQ(Reactive_CaptureLevel(slot), 0u);

    // The level's lists through its stream, as a rebuilt level reads them.
    static ReadFrame readFrame;
    // The frame is static and keeps what earlier use took from it, so it is emptied before this
    // read.
    readFrame.frame.Reset();
    Stream s;
    ASSERT_TRUE(SaveLists_Write(slot, s.out));
    // With the lists emptied but the slot still placed, anything found below can come only from
    // the stream.
    LevelSaveSlot_Reset(slot);
    SaveBitReader in = s.Reader();
    in.allocator = &readFrame.frame;
    ASSERT_TRUE(SaveLists_Read(slot, in));
    CreatureSaveState record;
    ASSERT_TRUE(Reactive_Load(slot, 5, &record, nullptr));
    EXPECT_NE(record.placement.flags & kPlacementSaved, 0) << "the write marks it saved";

    goZadIO back;
    // The released payload bit is live here but not in the record, so applying the record has to
    // clear it, not just add the saved bits.
    back.reactiveFlags = kReactiveFlagInteractive | kIOFlagPayloadReleased;
    EXPECT_TRUE(goReactiveController_ApplySpawnRecord(&back, &record));
    EXPECT_EQ(back.GetFlags(), kReactiveFlagInteractive | kIOFlagDeactivated)
        << "the saved bits replace the kind's live ones; the others stay";
    // A record that never went through a save is instance data: nothing is restored from it.
    CreatureSaveState fresh;
    CreatureSaveState_Reset(&fresh);
    // All the saved bits are set, so had the record been applied the flags would change. Without
    // kPlacementSaved it is refused and the controller keeps its initial flags.
    fresh.controllerBits = kIOSavedFlagMask;
    goZadIO unsaved;
    EXPECT_FALSE(goReactiveController_ApplySpawnRecord(&unsaved, &fresh));
    EXPECT_EQ(unsaved.GetFlags(), kReactiveFlagInteractive);
    LevelSaveSlot_Free(9);
}

} // namespace

namespace {

// The view matches the package in every respect a capture compares, so each row below can change
// one thing and see its effect alone.
GOStateCaptureView PackageState() {
    GOStateCaptureView view{};
    view.key = 0x51;
    view.present = 0x3; // animation and model clients
    view.opacity = 1.0f;
    view.linkIsTemplates = true;
    view.world = Mat44_Identity();
    return view;
}

TEST_F(SaveItemsTest, ACaptureMakesAnItemOnlyForWhatDiffersFromThePackage) {
    LevelSaveSlot_Place(8, reinterpret_cast<svrContextBase*>(uintptr_t(0x4000)), 3, 3);
    LevelSaveSlot* slot = LevelSaveSlot_Get(8);
    uint64_t parts[130] = {};
    struct Row {
        const char* what;
        void (*change)(GOStateCaptureView*, uint64_t*);
        bool item;
    };
    const Row rows[] = {
        {"package state", [](GOStateCaptureView*, uint64_t*) {}, false},
        {"masked model, switched off",
         [](GOStateCaptureView* v, uint64_t*) {
             // Bit 1 is in both masks: the package has this client off, and it is off, so nothing
             // differs. The next row leaves it out of disabled, and the enabled client is then a
             // change.
             v->masked = 0x2;
             v->disabled = 0x2;
         },
         false},
        {"masked model, enabled", [](GOStateCaptureView* v, uint64_t*) { v->masked = 0x2; }, true},
        {"hidden", [](GOStateCaptureView* v, uint64_t*) { v->visibility = 1; }, true},
        {"faded", [](GOStateCaptureView* v, uint64_t*) { v->opacity = 0.5f; }, true},
        {"animated", [](GOStateCaptureView* v, uint64_t*) { v->animationCaptured = true; }, true},
        {"re-linked", [](GOStateCaptureView* v, uint64_t*) { v->linkIsTemplates = false; }, true},
        {"moved", [](GOStateCaptureView* v, uint64_t*) { v->placementChanged = true; }, true},
        {"parts",
         [](GOStateCaptureView* v, uint64_t* p) {
             // 130 parts are more than the 128 the form carries; the capture has to cut the count,
             // or the item could not be written.
             v->parts = p;
             v->partCount = 130;
         },
         true},
        {"switched off", [](GOStateCaptureView* v, uint64_t*) { v->disabled = 0x1; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GOStateCaptureView view = PackageState();
        row.change(&view, parts);
        GOState_SaveListItem* item = GOState_CaptureView(slot, view);
        EXPECT_EQ(item != nullptr, row.item);
        if (item != nullptr) EXPECT_LE(item->hiddenJointCount, 128) << "clamped to what the form carries";
    }
    // The views share one key and still leave eight items, so a capture appends without looking
    // for an earlier item of that key. A caller that captures again has to empty the list first.
    EXPECT_EQ(SaveList_Count(&slot->goStateList), 8u);

    // What is captured is written and read back unchanged.
    GOStateCaptureView moved = PackageState();
    moved.placementChanged = true;
    moved.world.r[3] = Vec4_Set(3.0f, 4.0f, 5.0f, 1.0f);
    moved.visibility = 2;
    moved.opacity = 0.25f;
    // The aspects come back as objectFlags, here 16, which takes that field through the stream
    // with a value of its own.
    moved.changeAspects = 16;
    GOState_SaveListItem* item = GOState_CaptureView(slot, moved);
    ASSERT_NE(item, nullptr);
    Stream s;
    ASSERT_TRUE(item->WriteBits(s.out));
    GOState_SaveListItem back;
    SaveBitReader in = s.Reader();
    ASSERT_TRUE(back.ReadBits(in));
    EXPECT_EQ(back.transform.y, 4.0f);
    EXPECT_EQ(back.transform.valid, 1);
    EXPECT_EQ(back.visibility, 2);
    EXPECT_EQ(back.opacity, 63);
    EXPECT_EQ(back.objectFlags, 16u);
    // animationCaptured stayed false, so the item carries no animation state even though the
    // object has an animation client.
    EXPECT_EQ(back.animMode, -1);
    // Freeing the slot returns the eight items and the moved one, so the pool is full again for
    // the next test.
    LevelSaveSlot_Free(8);
    EXPECT_EQ(SaveItems_FreeBlocks(eSaveItemKind::kGOState), SaveItems_PoolCapacity(eSaveItemKind::kGOState));
}

} // namespace

namespace {

TEST_F(SaveItemsTest, EntityTimersAndEventsAreTakenForWhatFiredAndWhatWaits) {
    SaveList entities;
    const EntityTimerView timers[] = {
        {0xA1, -1.0f, -1.0f, 0},   // never fired: no item
        {0xA2, 40.0f, -1.0f, 1},   // once
        {0xA3, 90.0f, 70.0f, 300}, // a count past the form's 256
        {0xA4, 0.0f, -5.0f, 2},    // fired at the clock's start
    };
    // A negative time means "did not fire", while 0 is a real time. At clock 100 the stored ages
    // are 100 - 40 = 60, 100 - 70 = 30 and, for the timer that fired at 0, 100.
    EXPECT_EQ(Entity_CaptureLevel(&entities, timers, 4, 100.0f), 3u);
    std::vector<Entity_SaveListItem> back;
    // The list is walked in the order of capture, so back[0] is 0xA2, the first timer that fired.
    entities.ForEach([&](SaveListItem* item) {
        Stream s;
        ASSERT_TRUE(item->WriteBits(s.out));
        SaveBitReader in = s.Reader();
        back.emplace_back();
        ASSERT_TRUE(back.back().ReadBits(in));
    });
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].key, 0xA2u);
    EXPECT_EQ(back[0].sinceFirst, 60.0f);
    EXPECT_EQ(back[0].sinceSecond, kEntityNoTime) << "no previous trigger stays none";
    EXPECT_EQ(back[1].sinceSecond, 30.0f);
    EXPECT_EQ(back[1].count, 256) << "clamped, so it reads back";
    EXPECT_EQ(back[2].sinceFirst, 100.0f);
    // This timer did not fire, so nothing is added, and the three items of the first capture are
    // released as well.
    EXPECT_EQ(Entity_CaptureLevel(&entities, timers, 1, 100.0f), 0u);
    EXPECT_EQ(SaveList_Count(&entities), 0u) << "a capture starts from an empty list";

    SaveList events;
    const DelayedEventView waiting[] = {
        {0xB1, 7, 12.5f, true}, {0xB2, 0xFFFF, 3.0f, false}, {0xB3, 0xFFFF, 4.0f, true}};
    // The second event is not waiting and is left out.
    EXPECT_EQ(Event_CaptureLevel(&events, waiting, 3), 2u);
    std::vector<uint64_t> keys;
    events.ForEach([&](SaveListItem* item) {
        auto* e = static_cast<Event_SaveListItem*>(item);
        keys.push_back(e->key);
        EXPECT_EQ(e->index, 0xFFFF);
    });
    EXPECT_EQ(keys, (std::vector<uint64_t>{0xB1, 0xB3}));
    // PopFront hands the item over to the caller. Once it is off the list, clearing the list no
    // longer returns it, so it is released by hand.
    SaveListItem* first = events.PopFront();
    EXPECT_EQ(static_cast<Event_SaveListItem*>(first)->ownerKey, 7u) << "the marker element's id";
    SaveItems_Release(first);
    // The pools are shared by the suite, so both lists give their items back before they go out of
    // scope.
    SaveList_Clear(&events);
    SaveList_Clear(&entities);
}

} // namespace
