/*
 * Tests the wave code's random numbers, its fixed-size member map and its bit-packed save format.
 * The save tests build nodes in memory, expose them through a table of callbacks, write them, and
 * read the bits back into a second, blanked set with the same keys. The callback table is
 * registered globally through WaveSave_SetHost, so each test has to register the right one before
 * it writes or reads, and drop it when its data goes away.
 */
#include "core/system/save_bit_stream.h"
#include "gameplay/ai/encounter/wave_random.h"
#include "gameplay/ai/encounter/wave_save.h"

#include <gtest/gtest.h>

#include <vector>

TEST(WaveGen, SequenceFromSeedOneAndInclusiveFloat) {
    WaveGen_SetSeed(1);
    EXPECT_EQ(WaveGen_Next(), 16838u);
    EXPECT_EQ(WaveGen_Next(), 5758u);
    EXPECT_EQ(WaveGen_Next(), 10113u);
    EXPECT_EQ(WaveGen_ToFloat(32767), 1.0f);
    EXPECT_EQ(WaveGen_ToFloat(0), 0.0f);
    // floor(r * n) at r = 1 would pick one past the end.
    EXPECT_EQ(WaveGen_FloorIndex(1.0f, 5), 4);
    EXPECT_EQ(WaveGen_FloorIndex(0.5f, 5), 2);
    WaveGenRandomizer random;
    for (int i = 0; i < 50; ++i) EXPECT_EQ(random.RandomInt(1), 0);
    WaveGen_ResetSeed();
    // The new seed is not known here, so only its upper bound is checked.
    EXPECT_LE(WaveGen_Seed(), 0x7FFFu);
}

TEST(WaveMemberMap, WrapsTombstonesAndFullRun) {
    WaveMemberMap map;
    // Keys whose home is the last slot: the second probes on to slot 0.
    std::vector<uint64_t> lastHome;
    // The keys are found by trial, so the test needs to know where a key lands but not how the
    // hash works.
    for (uint64_t key = 1; lastHome.size() < 3; ++key)
        if (WaveMemberMap::HomeSlot(key) == 210) lastHome.push_back(key);
    ASSERT_TRUE(map.Set(lastHome[0], 10));
    ASSERT_TRUE(map.Set(lastHome[1], 11));
    ASSERT_TRUE(map.Set(lastHome[2], 12));
    EXPECT_EQ(map.At(210).key, lastHome[0]);
    EXPECT_EQ(map.At(0).key, lastHome[1]);
    EXPECT_EQ(map.At(1).key, lastHome[2]);

    uint64_t value = 0;
    // Removing the middle key of the run leaves a tombstone in slot 0, between the keys in slots
    // 210 and 1.
    ASSERT_TRUE(map.Take(lastHome[1], &value));
    EXPECT_EQ(value, 11u);
    // The tombstone does not end the search for the key behind it.
    ASSERT_TRUE(map.Find(lastHome[2], &value));
    EXPECT_EQ(value, 12u);
    EXPECT_FALSE(map.Find(lastHome[1], &value));
    // A new key of the run takes the tombstone.
    std::vector<uint64_t> more;
    // Starts above the keys already used, so the key found is not yet in the map and Set has to
    // claim a slot for it.
    for (uint64_t key = lastHome[2] + 1; more.empty(); ++key)
        if (WaveMemberMap::HomeSlot(key) == 210) more.push_back(key);
    ASSERT_TRUE(map.Set(more[0], 13));
    EXPECT_EQ(map.At(0).key, more[0]);
    // Three were stored, one taken and one added; the tombstone was not counted.
    EXPECT_EQ(map.Count(), 3);

    uint64_t key = 0;
    int seen = 0;
    for (bool ok = map.First(&key, &value); ok; ok = map.Next(&key, &value)) ++seen;
    EXPECT_EQ(seen, 3);

    EXPECT_FALSE(map.Set(0, 1));
    EXPECT_FALSE(map.Set(~uint64_t{0}, 1));
    WaveMemberMap full;
    // Keys start at 1 because 0 is refused.
    for (uint64_t k = 1; full.Count() < kWaveMapEntries; ++k) ASSERT_TRUE(full.Set(k, k));
    EXPECT_FALSE(full.Set(100000, 1)); // no free entry: refused, not undefined
    EXPECT_TRUE(full.Set(5, 6));       // an existing key still updates
}

namespace {

struct Spawner {
    std::vector<WaveSaveNode> nodes;
    std::vector<std::vector<WaveSaveElement>> elements;
    int32_t package = 7;
};

// The returned table carries the spawner's address, so the spawner must outlive its use.
WaveSaveHost HostOf(Spawner& spawner) {
    WaveSaveHost host{};
    host.user = &spawner;
    host.nodeCount = [](int32_t package, void* user) {
        auto* s = static_cast<Spawner*>(user);
        return package == s->package ? static_cast<int32_t>(s->nodes.size()) : 0;
    };
    host.nodeAt = [](int32_t, int32_t index, void* user) {
        return &static_cast<Spawner*>(user)->nodes[index];
    };
    host.getNode = [](int32_t, int32_t entity, uint64_t key, void* user) -> WaveSaveNode* {
        // Both the entity number and the key must match for a saved node to find its live one.
        for (WaveSaveNode& node : static_cast<Spawner*>(user)->nodes)
            if (node.entityNumber == entity && node.key == key) return &node;
        return nullptr;
    };
    return host;
}

Spawner MakeSpawner(int32_t count) {
    Spawner spawner;
    spawner.nodes.resize(count);
    spawner.elements.resize(count);
    for (int32_t i = 0; i < count; ++i) {
        // 1023 and 127 are the largest values of 10 and 7 bits, so a field written too narrow
        // would come back changed.
        spawner.elements[i] = {WaveSaveElement{{1023, 127, 5, 6, 3}, -2.5f, 0xDEADBEEF, 1000.0f, true},
                               WaveSaveElement{{0, 1, 2, 3, 0}, 0.25f, 7, 12.34f, false}};
        spawner.nodes[i] = WaveSaveNode{0x0102030405060708ull + i,  100, true, false, 4095 - i, 0xCAFEF00Du,
                                        spawner.elements[i].data(), 2};
    }
    return spawner;
}

} // namespace

TEST(WaveSave, RoundTripCapsAndSkips) {
    struct Case {
        int32_t nodes;
        int32_t badNode; // -1 none
        int32_t expectSaved;
    };
    // The count takes 5 bits, so 32 nodes are cut to 31. A node with a field out of range is
    // skipped and the others are still saved: 3 with one bad gives 2.
    for (const Case c : {Case{0, -1, 0}, Case{3, -1, 3}, Case{32, -1, 31}, Case{3, 1, 2}}) {
        Spawner spawner = MakeSpawner(c.nodes);
        if (c.badNode >= 0) spawner.elements[c.badNode][0].fields[1] = 128; // past 7 bits
        const WaveSaveHost host = HostOf(spawner);
        WaveSave_SetHost(&host);
        uint8_t bytes[4096] = {};
        SaveBitWriter out(bytes, sizeof bytes);
        ASSERT_TRUE(WaveSave_Write(out, spawner.package));
        const uint32_t length = out.Finish();
        SaveBitReader peek(bytes, length);
        EXPECT_EQ(peek.ReadBits(5), static_cast<uint32_t>(c.expectSaved)) << c.nodes;
        if (c.nodes == 0) EXPECT_EQ(out.TotalBits(), 5u);

        // Same entity numbers and keys, but blanked contents, so each value checked below must
        // have come from the stream.
        Spawner copy = MakeSpawner(c.nodes);
        for (auto& list : copy.elements)
            for (WaveSaveElement& e : list) e = WaveSaveElement{};
        for (WaveSaveNode& node : copy.nodes)
            node.counter = 0, node.field = 0, node.flagOne = true, node.flagTwo = true;
        const WaveSaveHost readHost = HostOf(copy);
        // Without this switch the read would fill the original nodes and leave the copy blank.
        WaveSave_SetHost(&readHost);
        SaveBitReader in(bytes, length);
        ASSERT_TRUE(WaveSave_Read(in, copy.package));
        // After a full read, less than one byte of padding may remain.
        EXPECT_EQ(in.BitsLeft() < 8, true);
        for (int32_t i = 0; i < c.expectSaved; ++i) {
            // Saved nodes close the gap of the skipped one: with node 1 bad, saved entry 1 is
            // source node 2.
            const int32_t source = c.badNode >= 0 && i >= c.badNode ? i + 1 : i;
            EXPECT_EQ(copy.nodes[source].counter, 100);
            EXPECT_EQ(copy.nodes[source].field, 0xCAFEF00Du);
            EXPECT_FALSE(copy.nodes[source].flagTwo);
            const WaveSaveElement& e = copy.elements[source][0];
            EXPECT_EQ(e.fields[0], 1023);
            EXPECT_EQ(e.fields[4], 3);
            EXPECT_EQ(e.rawFloat, -2.5f);
            EXPECT_EQ(e.rawBits, 0xDEADBEEFu);
            EXPECT_FLOAT_EQ(e.quantised, 1000.0f);
            // This value is stored in coarser steps, so 12.34 comes back near 12.3, while rawFloat
            // must match exactly.
            EXPECT_NEAR(copy.elements[source][1].quantised, 12.3f, 0.051f);
        }
        // Cut anywhere inside the nodes: the read fails, it does not run on.
        if (length > 2) {
            // Padding fills at most 7 bits, so cutting two bytes is sure to remove real data.
            SaveBitReader cut(bytes, length - 2);
            EXPECT_FALSE(WaveSave_Read(cut, copy.package));
        }
    }
    Spawner none;
    WaveSave_SetHost(nullptr);
    uint8_t bytes[8] = {};
    SaveBitWriter out(bytes, sizeof bytes);
    ASSERT_TRUE(WaveSave_Write(out, 0));
    // Without a host not even the 5-bit count is written, yet the call succeeds.
    EXPECT_EQ(out.TotalBits(), 0u);
}

TEST(WaveSave, KeyBytesLeastSignificantFirst) {
    Spawner spawner = MakeSpawner(1);
    spawner.nodes[0].elementCount = 0;
    const WaveSaveHost host = HostOf(spawner);
    WaveSave_SetHost(&host);
    uint8_t bytes[64] = {};
    SaveBitWriter out(bytes, sizeof bytes);
    ASSERT_TRUE(WaveSave_Write(out, spawner.package));
    SaveBitReader in(bytes, out.Finish());
    EXPECT_EQ(in.ReadBits(5), 1u);
    EXPECT_EQ(in.ReadBits(8), 0x08u);
    EXPECT_EQ(in.ReadBits(8), 0x07u);
    // The host's user pointer refers to the local spawner, so it is unregistered before the
    // spawner goes out of scope.
    WaveSave_SetHost(nullptr);
}
