// Static mesh draws: the LOD remap by quality preset and its limits, the resident choice and
// the cross-fade listing, and instanced packets (one per batch key, the same whatever the
// number of workers).
#include "render/ren/draw/ren_static_draws.h"

#include "core/memory/frame_allocator.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_shader_set.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Presets 0 and 1 keep distances linear, while 2 and 3 give exponents of 1.5 and 4. Preset 4
// defers to the custom value, where 0, 1 and 2 give 1, 1.5 and 4. Values out of range, such as
// preset 9 or a custom value of -1, end up at 4.
TEST(RenStaticLod, ExponentsByPreset) {
    struct Case {
        int32_t preset, custom;
        float exponent;
    };
    const Case cases[] = {{1, 0, 1.0f}, {2, 0, 1.5f}, {3, 0, 4.0f}, {0, 0, 1.0f},  {4, 0, 1.0f},
                          {4, 1, 1.5f}, {4, 2, 4.0f}, {4, 3, 4.0f}, {4, -1, 4.0f}, {9, 0, 4.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(renLodQualityExponent(c.preset, c.custom), c.exponent) << c.preset << "/" << c.custom;
}

// The group points into the vector, so the records have to outlive it. A record holds a near and a
// far distance and then a half-open range of entries: {50, 100, 1, 2} covers entry 1 from 50 to
// 100.
renLodGroup Group(const std::vector<renLodGroupRecord>& records) {
    renLodGroup g;
    g.count = static_cast<uint32_t>(records.size());
    g.records = records.data();
    return g;
}

// The scaled distance is divided by the group's far limit of 100, raised to the exponent and
// multiplied by 100 again. A higher exponent thus pulls it nearer and can select a finer record,
// while the limit itself stays where it is.
TEST(RenStaticLod, SelectionRemapsTheDistanceAndKeepsTheLimits) {
    const std::vector<renLodGroupRecord> records = {{0, 50, 0, 1}, {50, 100, 1, 2}};
    renLodGroup g = Group(records);
    float d = -1.0f;
    const float at60[3] = {60, 0, 0};
    EXPECT_EQ(renLodGroup_SelectLod(g, at60, 1.0f, 1.0f, &d), 1); // linear
    EXPECT_FLOAT_EQ(d, 60.0f);
    EXPECT_EQ(renLodGroup_SelectLod(g, at60, 1.0f, 4.0f, &d), 0); // 100 x 0.6^4 = 12.96
    EXPECT_NEAR(d, 12.96f, 1e-3f);
    const float atFar[3] = {100, 0, 0}, beyond[3] = {100.01f, 0, 0};
    EXPECT_EQ(renLodGroup_SelectLod(g, atFar, 1.0f, 1.0f, &d), 1);
    // A distance of exactly 100 still belongs to the last record; just past it the group drops out
    // with -1.
    EXPECT_EQ(renLodGroup_SelectLod(g, beyond, 1.0f, 1.0f, &d), -1);
    EXPECT_EQ(renLodGroup_SelectLod(g, at60, 2.0f, 1.0f, &d), -1); // the LOD scale doubles 60
    g.flags = kRenLodGroupMultiplier;
    // The multiplier turns 60 into 30, which falls inside the first record.
    g.distanceMultiplier = 0.5f;
    EXPECT_EQ(renLodGroup_SelectLod(g, at60, 1.0f, 1.0f, &d), 0);
    // A record over everything is LOD 0 without distance work, wherever the viewpoint is.
    const std::vector<renLodGroupRecord> always = {{0, kRenLodUnbounded, 0, 1}};
    const float nowhere[3] = {NAN, NAN, NAN};
    // Comparisons with NaN are false, so LOD 0 with a distance of 0 shows that the position was
    // not used.
    EXPECT_EQ(renLodGroup_SelectLod(Group(always), nowhere, 1.0f, 25.0f, &d), 0);
    EXPECT_EQ(d, 0.0f);
}

// Residency by record: flags, residency and requests from a table.
struct Stream {
    std::vector<uint16_t> flags;
    std::vector<bool> resident;
    static uint16_t Flags(const void* c, const renLodGroup&, uint32_t l) {
        return static_cast<const Stream*>(c)->flags[l];
    }
    static bool Resident(const void* c, const renLodGroup&, uint32_t l) {
        return static_cast<const Stream*>(c)->resident[l];
    }
    // A request loads nothing and reports what the table says, so residency stays as the test set
    // it.
    static bool Request(const void* c, const renLodGroup& g, uint32_t l, float) { return Resident(c, g, l); }
    // The callbacks get this object as their context, so it has to stay alive while the result is
    // in use.
    renLodResidency Residency() const { return {&Flags, &Request, &Resident, this}; }
};

TEST(RenStaticLod, ResidentChoiceCrossFadesOnlyIntoResidentRecords) {
    const std::vector<renLodGroupRecord> records = {{0, 50, 0, 2}, {50, 100, 2, 4}, {100, 200, 4, 5}};
    renLodGroup g = Group(records);
    Stream s{{kRenLodCrossFade, 0, 0}, {true, true, false}};
    float fade = 0, near = 0;
    // The cross-fade covers the last fifth of the record's range, here 40 to 50, so 45 gives (45 -
    // 40) / (50 - 40) = 0.5.
    EXPECT_EQ(renLodGroup_ChooseResident(g, 0, 45.0f, s.Residency(), &fade, &near), 0);
    EXPECT_NEAR(fade, 0.5f, 1e-6f);
    EXPECT_EQ(renLodGroup_ChooseResident(g, 0, 30.0f, s.Residency(), &fade, &near), 0);
    EXPECT_EQ(fade, 0.0f); // before 80 % of the way
    s.resident[1] = false;
    // With the next record absent there is nothing to fade into, so record 0 is drawn whole at the
    // same distance.
    EXPECT_EQ(renLodGroup_ChooseResident(g, 0, 45.0f, s.Residency(), &fade, &near), 0);
    EXPECT_EQ(fade, 0.0f);
    // Not resident: the nearest resident record, none -> -1.
    EXPECT_EQ(renLodGroup_ChooseResident(g, 2, 150.0f, s.Residency(), &fade, &near), 0);
    s.resident = {false, false, false};
    EXPECT_EQ(renLodGroup_ChooseResident(g, 1, 60.0f, s.Residency(), &fade, &near), -1);
    // LOD 0's near fade-in.
    s = Stream{{0, 0, 0}, {true, true, true}};
    g.flags = kRenLodGroupNearFade;
    g.fadeStart = 10.0f;
    // 30 lies half way between the fade start at 10 and the end of the record at 50, which gives
    // 0.5.
    EXPECT_EQ(renLodGroup_ChooseResident(g, 0, 30.0f, s.Residency(), &fade, &near), 0);
    EXPECT_FLOAT_EQ(near, 0.5f);
}

// While record 0 fades at distance 45, record 1 is listed too with the negated fade: 0.5 for entry
// 0 and -0.5 for entry 2. Entry 3 belongs to record 1 as well, but its pass flags are 2, so it is
// left out.
TEST(RenStaticLod, ACrossFadingEntryIsListedFromBothRecords) {
    const std::vector<renLodGroupRecord> records = {{0, 50, 0, 2}, {50, 100, 2, 4}};
    renLodGroup g = Group(records);
    Stream s{{kRenLodCrossFade, 0}, {true, true}};
    const uint32_t passFlags[4] = {1, 1, 1, 2};
    renStaticViewpoint vps[3] = {
        {{45, 0, 0}, 1.0f, 1ull << 0, 1u, 0},  // main view: fades
        {{45, 0, 0}, 1.0f, 1ull << 4, 1u, 40}, // an id past the fade arrays: listed, unfaded
        {{45, 0, 0}, 1.0f, 1ull << 1, 1u, 1},  // a view id the static sets skip
    };
    auto visible = std::make_unique<renStaticVisibleSet>();
    visible->Clear();
    renGatherVisibleEntries(&g, 1, nullptr, vps, 3, 1u, passFlags, 4, 1.0f, s.Residency(), visible.get());
    ASSERT_EQ(visible->count, 3u); // entry 3's pass flags miss the viewpoints'
    EXPECT_TRUE(visible->Has(0) && visible->Has(1) && visible->Has(2) && !visible->Has(3));
    EXPECT_NEAR(visible->crossFade[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(visible->crossFade[0][2], -0.5f, 1e-6f);
    // The bits are view ids, not the masks passed in: the second viewpoint carries the mask 1 << 4
    // but shows up as bit 40.
    EXPECT_EQ(visible->seenBy[2], (1ull << 0) | (1ull << 40));
    EXPECT_EQ(visible->viewpointCount, 2u);
    EXPECT_EQ(visible->viewpointMask, (1ull << 0) | (1ull << 40));
}

// Two separate conditions make an item fade. A positive LOD fade counts unless flag 0x40 is set,
// and an opacity below 1 counts even with that flag.
TEST(RenStaticLod, AnEntryFadesByItsLodFadeUnlessItsPrimitiveFadesOutOrByItsOpacity) {
    EXPECT_TRUE(renDrawItem::IsFading(0, 0.5f, 1.0f));
    EXPECT_FALSE(renDrawItem::IsFading(0x40, 0.5f, 1.0f));
    EXPECT_FALSE(renDrawItem::IsFading(0, -0.5f, 1.0f)); // the finer record's negated fade
    EXPECT_TRUE(renDrawItem::IsFading(0x40, 0.0f, 0.99f));
    EXPECT_FALSE(renDrawItem::IsFading(0, 0.0f, 1.0f));
}

// Culling doubles: rows 0 and 2 shown, row 1 not ready; entries shown, caching a word.
struct CullCounts {
    int instanceCalls = 0, entryCalls = 0;
    static bool Instance(const void* c, uint32_t row, const renStaticDrawViewRecord&, int64_t* cache) {
        // The callback gets a const context, and the cast is allowed because the counts object in
        // the test is not const itself.
        ++const_cast<CullCounts*>(static_cast<const CullCounts*>(c))->instanceCalls;
        *cache = row == 0 ? 0x3 : row == 1 ? 0 : -1; // row 2: no GPU result for this view
        return row != 1;
    }
    static bool Entry(const void* c, uint32_t entry, const renStaticDrawViewRecord&, int64_t* cache) {
        ++const_cast<CullCounts*>(static_cast<const CullCounts*>(c))->entryCalls;
        *cache = entry == 3 ? 0x2 : 0x1;
        return true;
    }
};

// Views 0 and 1 share the cached words, views 2 and 3 are passed over, and view 4 tests again
// because it has no cascade mask to compare with the caches.
TEST(RenStaticCulling, RowsAndEntriesAreTestedOnceAJobAndCandidatesFollowTheViews) {
    auto visible = std::make_unique<renStaticVisibleSet>();
    visible->Clear();
    for (uint16_t e : {0, 1, 2, 3}) {
        visible->entries[visible->count++] = e;
        visible->members[0] |= 1ull << e;
        visible->seenBy[e] = e == 3 ? 0x2 : 0x3;
    }
    visible->viewpointMask = 0x3;
    const renStaticEntryInfo entries[4] = {
        {1, 0, 0, false}, {1, 0, 0, false}, {1, 1, 0, false}, {1, 2, 0x100, false}};
    const renStaticDrawViewRecord views[5] = {
        {0, 0, 0x1, 1, false, false}, // main view
        {7, 1, 0x2, 1, false, true},  // a secondary view with a cascade mask
        {0, 0, 0x1, 1, true, false},  // draws no static geometry
        {0, 5, 0x1, 1, false, false}, // a viewpoint nobody sees from
        {9, 0, 0x0, 1, false, false}, // no cascade mask: the caches do not decide
    };
    CullCounts counts;
    const renStaticCullTests tests{&CullCounts::Instance, &CullCounts::Entry, &counts};
    std::vector<int64_t> rowCache(3, -1), entryCache(4, -1);
    auto out = std::make_unique<renStaticDrawSet>();
    out->Clear();
    renCollectStaticDraws(*visible, views, 5, 1, entries, 4, tests, rowCache.data(), entryCache.data(),
                          out.get());
    // View 0 tests rows 0 and 1, and view 1 adds only row 2, since the words of the other two are
    // cached. View 4 sees entries 0, 1 and 2 and asks for the row of each.
    EXPECT_EQ(counts.instanceCalls, 3 + 3); // the last view tests every entry's row again
    // Entries 0 and 1 are tested for view 0 and entry 3 for view 1. Entry 2 drops out earlier
    // because row 1 is not ready. View 4 then tests entries 0 and 1 again.
    EXPECT_EQ(counts.entryCalls, 3 + 2);
    ASSERT_EQ(out->count, 3u);
    EXPECT_EQ(std::vector<uint16_t>(out->entries, out->entries + 3), (std::vector<uint16_t>{0, 1, 3}));
    EXPECT_EQ(std::vector<uint16_t>(out->views, out->views + out->viewCount),
              (std::vector<uint16_t>{0, 1, 4}));
    EXPECT_EQ(out->viewMask[0], (1ull << 0) | (1ull << 4));
    // Entry 3 is seen only from viewpoint 1, which view 1 uses. That view leaves out entries 0 and
    // 1 because their cached word 0x1 shares no bit with its mask 0x2.
    EXPECT_EQ(out->viewMask[3], 1ull << 1);
    EXPECT_EQ(out->mainViewDrawn[0], 0x3u);
    EXPECT_EQ(std::vector<uint16_t>(out->candidates, out->candidates + out->candidateCount),
              (std::vector<uint16_t>{0, 1, 3}));
}

// Equal keys have to keep their input order. The lists are compared by pointer, so two swapped
// items with the same key fail the test even though the key order is right.
TEST(RenStaticSort, TheBatchKeySortMatchesAStableSortAboveAndBelowASetsSize) {
    for (const uint32_t count : {5u, 1000u, 3000u}) {
        std::vector<renDrawItem> items(count);
        uint64_t x = 88172645463325252ull;
        for (auto& item : items) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            // The key depends on x modulo 200 alone, so there are at most 200 keys and the lists
            // of 1000 and 3000 are bound to hold ties. The low bit keeps a key from being zero.
            item.batchKey = (x % 50) << (8 * (x % 8)) | 1; // few keys, differing in any byte
        }
        std::vector<renDrawItem*> ours, expected;
        for (auto& item : items) ours.push_back(&item);
        expected = ours;
        std::stable_sort(expected.begin(), expected.end(), [](const renDrawItem* a, const renDrawItem* b) {
            return a->batchKey < b->batchKey;
        });
        renSortByBatchKey(ours.data(), count);
        EXPECT_EQ(ours, expected) << count;
    }
}

// Sets up targets, passes and instance buffers without a GPU, and sixteen items that share one
// shader slot, part and material. Because the items start alike, a test decides the batches
// through their keys alone.
class RenStaticPackets : public testing::Test {
protected:
    static bool NoGpuCreate(DxRenderTarget*) { return true; }
    static void NoGpuRelease(DxRenderTarget*) {}
    void SetUp() override {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(16u << 20));
        FrameBlockAllocator::Sync();
        renReleaseTargets();
        // The factory has to be in place before renCreateTargets, so that the targets go through
        // the two functions above instead of a device.
        renSetTargetFactory(&NoGpuCreate, &NoGpuRelease);
        renCreateTargets(1920, 1080, 1920, 1080);
        renDestroyPasses();
        renCreatePassTable();
        renCreateInstanceBuffers();
        renResetDrawItems();
        renDrawList().Init();
        renDrawList().Clear();
        material.flags = 1u << 5;
        for (auto& item : items) {
            item = renDrawItem{};
            item.partShaders = &slot;
            item.part = &part;
            item.material = &material;
            item.opacity = renFloatToHalf(1.0f);
        }
        view.packet.state = 0x70700000141ull;
        view.packet.passId = 21;
        view.passBit = 1;
        view.bucket = nullptr;
    }
    void TearDown() override {
        renDrawList().Clear();
        renDestroyInstanceBuffers();
        renDestroyPasses();
        renReleaseTargets();
        renSetTargetFactory(nullptr, nullptr);
        // A new frame number first, so that no thread keeps a block of the freed region.
        FrameRegion_Swap();
        FrameRegion_Release();
    }
    // Writes the keys into the fixture's own items and returns pointers to them in the same order.
    // There is room for 16 keys, and a second call overwrites the first.
    std::vector<renDrawItem*> Pointers(const std::vector<uint64_t>& keys) {
        std::vector<renDrawItem*> out;
        for (size_t i = 0; i < keys.size(); ++i) {
            items[i].batchKey = keys[i];
            out.push_back(&items[i]);
        }
        return out;
    }
    // Every packet of the draw list as (its first item's key, its instance count), sorted.
    std::vector<std::pair<uint64_t, uint32_t>> Packets() const {
        std::vector<std::pair<uint64_t, uint32_t>> out;
        for (uint32_t e = 0; e < renDrawList().Count(); ++e) {
            const auto* packet = static_cast<const renDrawPacket*>(renDrawList().Entries()[e].target);
            out.emplace_back(packet->item->batchKey, packet->instanceCount);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    renShaderPair pairs[1] = {{reinterpret_cast<const DxShader*>(0x100), nullptr}};
    renShaderSet set{0, 1u << 1, pairs};
    renPartDrawSlot slot{&set, nullptr, 36, 0};
    renPartRecord part{};
    renDrawMaterial material{};
    renDrawItem items[16];
    renStaticDrawView view{};
};

TEST_F(RenStaticPackets, OnePacketPerBatchKeyUnlessDepthSortedOrAlone) {
    std::vector<renDrawItem*> list = Pointers({30, 10, 20, 10, 30, 10, 20});
    renInstancedPacketStats stats{};
    // The keys group into three 10s, two 20s and two 30s, so seven instances fit in three packets.
    // The list is sorted in place, which the loop below checks.
    renBuildInstancedPackets(list.data(), uint32_t(list.size()), &view, 1, &stats);
    EXPECT_EQ(stats.packets, 3u);
    EXPECT_EQ(stats.instances, 7u);
    EXPECT_EQ(Packets(), (std::vector<std::pair<uint64_t, uint32_t>>{{10, 3}, {20, 2}, {30, 2}}));
    for (size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1]->batchKey, list[i]->batchKey);

    // The runs' first instances follow one another in the block.
    const auto* first = static_cast<const renDrawPacket*>(renDrawList().Entries()[0].target);
    const auto* second = static_cast<const renDrawPacket*>(renDrawList().Entries()[1].target);
    // The field carries an integer in its bits, so both values are reinterpreted and not
    // converted. The second run has to begin where the first one's instances end.
    EXPECT_EQ(std::bit_cast<uint32_t>(second->constants->instanceValue) -
                  std::bit_cast<uint32_t>(first->constants->instanceValue),
              first->instanceCount);

    renDrawList().Clear();
    view.packet.sortFlags = 0x2; // depth sorted: one packet per item
    // Equal keys still lie side by side here, yet depth sorting keeps them from merging. The stats
    // are overwritten and not added to, so the result is 7 and not 10.
    renBuildInstancedPackets(list.data(), uint32_t(list.size()), &view, 1, &stats);
    EXPECT_EQ(stats.packets, 7u);
    renDrawList().Clear();
    view.packet.sortFlags = 0;
    renBuildInstancedPackets(list.data(), 1, &view, 1, &stats);
    EXPECT_EQ(stats.packets, 1u);
}

// If zero were taken as a key, all three items would merge. Each gets its state hash instead, so
// the two with the same state share a packet and the one with half opacity gets its own.
TEST_F(RenStaticPackets, AKeyOfZeroBecomesTheItemsOwnStateHash) {
    std::vector<renDrawItem*> list = Pointers({0, 0, 0});
    items[2].opacity = renFloatToHalf(0.5f); // a state of its own
    renBuildInstancedPackets(list.data(), 3, &view, 1, nullptr);
    EXPECT_EQ(items[0].batchKey, renDrawItem::StateHash(items[0]));
    EXPECT_EQ(items[0].batchKey, items[1].batchKey);
    EXPECT_NE(items[2].batchKey, items[0].batchKey);
    EXPECT_EQ(renDrawList().Count(), 2u);
}

TEST_F(RenStaticPackets, PacketSetsAreTheSameAtOneAndFourWorkers) {
    // Four sets of four items, as four static-mesh jobs would hand them over.
    const std::vector<uint64_t> keys = {5, 7, 5, 9, 7, 7, 1, 5, 9, 9, 1, 2, 2, 5, 7, 1};
    std::vector<renDrawItem*> all = Pointers(keys);
    auto run = [&](uint32_t set) {
        FrameBlockAllocator::InitThread();
        FrameBlockAllocator::Sync();
        // The builder sorts its list in place, so each set works on a copy and leaves the shared
        // list alone.
        std::vector<renDrawItem*> mine(all.begin() + 4 * set, all.begin() + 4 * set + 4);
        renBuildInstancedPackets(mine.data(), 4, &view, 1, nullptr);
    };
    for (uint32_t s = 0; s < 4; ++s) run(s);
    const auto serial = Packets();
    renDrawList().Clear();
    for (size_t i = 0; i < keys.size(); ++i) items[i].batchKey = keys[i];
    std::vector<std::thread> workers;
    for (uint32_t s = 0; s < 4; ++s) workers.emplace_back(run, s);
    // The draw list is read only after the joins, when no worker can still be adding packets.
    for (auto& w : workers) w.join();
    EXPECT_EQ(Packets(), serial);
    // Packets do not merge across sets: key 5 occurs in three of the sets and gives three packets.
    EXPECT_EQ(serial.size(), 13u); // distinct keys per set: 3 + 3 + 3 + 4
}

} // namespace
