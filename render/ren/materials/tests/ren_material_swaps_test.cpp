// Material definitions at run time: the swap table and the key lists it gathers, swap variants
// by key, per-object instances, the streaming request word, lookups by name and the variant
// key of a vertex layout.
#include "render/ren/materials/ren_material_swaps.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "render/ren/materials/ren_material_seams.h"
#include "render/ren/materials/tests/ren_material_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using rentest::MaterialBytes;

constexpr int32_t kPool = 11;
// None of the keys is 0, because recording key 0 is the request to reset an object.
constexpr uint64_t kK1 = 0x1111, kK2 = 0x2222, kK3 = 0x3333, kK4 = 0x4444;

// Joins a material rig with one game object pool. The swap table is reached through free functions
// and outlives a fixture, so it is cleared before and after each test. Objects are made from
// records which the fixture keeps alive next to them.
class RenMaterialSwaps : public testing::Test {
protected:
    void SetUp() override {
        // The rig's constructor starts the memory system and the node pool, so it comes before the
        // object pool is created.
        rig_ = std::make_unique<rentest::MaterialRig>();
        ASSERT_TRUE(rig_->Ok());
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        MaterialSwap_Clear();
    }
    void TearDown() override {
        MaterialSwap_Clear();
        rig_->Server()->DestroyAllContexts(); // the materials leave their objects first
        // A parent has to exist before its child is made, so walking backwards destroys children
        // before their parents.
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
            GameObjectPool_Unregister(it->get());
            it->reset();
        }
        GameObjectPool_ReleaseId(kPool, false);
        rig_.reset();
    }
    // A registered object, under `parent` when given.
    goGameObject* Object(const char* name, goGameObject* parent = nullptr, bool registered = true) {
        // The object is built on this record, so the record is kept in the fixture. Holding it
        // through a unique_ptr keeps its address fixed while the vector grows.
        records_.push_back(std::make_unique<goInstanceRecord>());
        goInstanceRecord& r = *records_.back();
        r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        std::strncpy(r.name, name, sizeof r.name - 1);
        // Ones at 0, 4 and 8 are the diagonal of a 3 by 3 matrix, which gives the object an
        // identity matrix.
        r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
        objects_.emplace_back(new goGameObject(reinterpret_cast<const svrClientParm*>(&r), parent, nullptr));
        goGameObject* object = objects_.back().get();
        // An ASSERT would need a function returning void, so a failed registration is reported and
        // the object is returned all the same.
        if (registered) EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        return object;
    }
    // Copies the entries in table order, so a test can compare both the content and the order.
    static std::vector<renMaterialSwapEntry> Table() {
        std::vector<renMaterialSwapEntry> entries;
        for (int32_t i = 0; i < MaterialSwap_Count(); ++i) entries.push_back(MaterialSwap_Entry(i));
        return entries;
    }

    std::unique_ptr<rentest::MaterialRig> rig_;
    std::vector<std::unique_ptr<goInstanceRecord>> records_;
    std::vector<std::unique_ptr<goGameObject>> objects_;
};

// The steps build on one another, and each row lists the whole table expected after it. At step 5
// key 0 for A removes both of A's entries, B's entry moves to the front, and A's reset entry is
// added at the end with level 2.
TEST_F(RenMaterialSwaps, RecordingKeepsOneEntryPerSwapAndKeyZeroLeavesOneReset) {
    goGameObject* a = Object("A");
    goGameObject* b = Object("B");
    goGameObject* loose = Object("Loose", nullptr, false);
    // The counter may already have counted other calls, so the check below uses the difference.
    const uint64_t rebuilds = MatSeam_CallCount(eMatSeam::kSwap_SkeletonRebuild);
    const uint64_t ha = GameObjectId_Of(a), hb = GameObjectId_Of(b);
    const struct {
        goGameObject* object;
        uint64_t key;
        int32_t level;
        std::vector<renMaterialSwapEntry> table;
    } steps[] = {
        {a, kK1, 0, {{ha, kK1, 0}}},
        {a, kK1, 0, {{ha, kK1, 0}}}, // the same swap twice
        {a, kK2, 1, {{ha, kK1, 0}, {ha, kK2, 1}}},
        {b, kK1, 0, {{ha, kK1, 0}, {ha, kK2, 1}, {hb, kK1, 0}}},
        {loose, kK3, 0, {{ha, kK1, 0}, {ha, kK2, 1}, {hb, kK1, 0}}}, // not registered
        {a, 0, 2, {{hb, kK1, 0}, {ha, 0, 2}}},                       // every swap of A goes
        {a, 0, 2, {{hb, kK1, 0}, {ha, 0, 2}}},
        {a, kK3, 0, {{hb, kK1, 0}, {ha, 0, 2}, {ha, kK3, 0}}},
    };
    for (size_t s = 0; s < std::size(steps); ++s) {
        goGameObject_RecordMaterialSwap(steps[s].object, steps[s].key, steps[s].level);
        const std::vector<renMaterialSwapEntry> table = Table();
        ASSERT_EQ(table.size(), steps[s].table.size()) << "step " << s;
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_EQ(table[i].handle, steps[s].table[i].handle) << "step " << s << " entry " << i;
            EXPECT_EQ(table[i].key, steps[s].table[i].key) << "step " << s << " entry " << i;
            EXPECT_EQ(table[i].level, steps[s].table[i].level) << "step " << s << " entry " << i;
        }
    }
    // Eight steps less the one for the unregistered object make 7. Steps 1 and 6 count too,
    // although they leave the table as it was.
    EXPECT_EQ(MatSeam_CallCount(eMatSeam::kSwap_SkeletonRebuild), rebuilds + 7)
        << "each registered record asks";
    renSwapKeyList keys;
    // A still has two entries, the reset and kK3. The reset one carries no key and is not counted.
    EXPECT_EQ(MaterialSwap_GetKeys(a, &keys), 1);
    EXPECT_EQ(keys.keys[0], kK3);
    goGameObject_ClearMaterialSwaps(b);
    EXPECT_EQ(MaterialSwap_GetKeys(b, &keys), 0);

    // 256 entries at most; an entry whose object went is dropped at the next compaction.
    MaterialSwap_Clear();
    // Starts at 1 because key 0 would be a reset. That makes 257 different keys for 256 entries,
    // so the last one must not grow the table.
    for (uint64_t k = 1; k <= kMaterialSwapCapacity + 1; ++k) goGameObject_RecordMaterialSwap(a, k, 0);
    EXPECT_EQ(MaterialSwap_Count(), kMaterialSwapCapacity);
    GameObjectPool_Unregister(a);
    // All 256 entries belong to A, which is no longer registered. Recording B's reset compacts
    // them away and leaves just the new entry.
    goGameObject_RecordMaterialSwap(b, 0, 0);
    EXPECT_EQ(MaterialSwap_Count(), 1);
}

// Gathering takes the entries of the given object and of its ancestors out of the table and sorts
// them into one group per object, unless a reset entry splits an object's entries.
TEST_F(RenMaterialSwaps, GatheringGroupsByObjectAndSplitsAtResets) {
    goGameObject* a = Object("A");
    goGameObject* child = Object("Child", a);
    goGameObject* other = Object("Other");
    ASSERT_TRUE(child->IsDescendantOf(a));
    goGameObject_RecordMaterialSwap(a, kK1, 0);
    goGameObject_RecordMaterialSwap(child, kK2, 1);
    goGameObject_RecordMaterialSwap(other, kK4, 0);
    // A's second entry is kept apart from its first by those of Child and Other, so the gathering
    // has to join entries that are not neighbours.
    goGameObject_RecordMaterialSwap(a, kK3, 2);
    renMaterialSwapGroup groups[8];
    ASSERT_EQ(MaterialSwap_Gather(child, groups, 8), 2) << "the child's chain leads to A";
    EXPECT_EQ(groups[0].object, a);
    ASSERT_EQ(groups[0].keys.count, 2);
    EXPECT_EQ(groups[0].keys.keys[0], kK1);
    EXPECT_EQ(groups[0].keys.keys[1], kK3);
    // A's entries have levels 0 and 2, and the group takes the larger.
    EXPECT_EQ(groups[0].level, 2) << "the highest level of the group";
    EXPECT_EQ(groups[1].object, child);
    EXPECT_EQ(groups[1].keys.count, 1);
    EXPECT_EQ(MaterialSwap_Count(), 1) << "the gathered entries left the table; Other's stays";

    // A reset entry ends its group: what follows is a further group of the same object.
    goGameObject_RecordMaterialSwap(a, 0, 0);
    goGameObject_RecordMaterialSwap(a, kK2, 0);
    goGameObject_RecordMaterialSwap(a, kK1, 1);
    // A's entries are now key 0, kK2 and kK1. The reset makes group 0 with no keys; the other two
    // make group 1, with level max(0, 1) = 1.
    ASSERT_EQ(MaterialSwap_Gather(a, groups, 8), 2);
    EXPECT_EQ(groups[0].keys.count, 0) << "the reset group restores the model's materials";
    ASSERT_EQ(groups[1].keys.count, 2);
    EXPECT_EQ(groups[1].keys.keys[1], kK1);
    EXPECT_EQ(groups[1].level, 1);

    // Key lists keep the newest eight.
    renSwapKeyList keys;
    for (uint64_t k = 1; k <= 10; ++k) keys.Append(k);
    EXPECT_EQ(keys.count, kRenSwapKeyListCapacity);
    // Ten keys into eight places: 1 and 2 fall out, so the list runs from 3 to 10.
    EXPECT_EQ(keys.keys[0], 3u);
    EXPECT_EQ(keys.keys[7], 10u);
}

// Three outcomes must be kept apart: a linked variant, the definition itself when no key matches,
// and null when the matching slot is empty or the definition has no swap variants.
TEST_F(RenMaterialSwaps, SwapVariantsByKeyTheNewestFirst) {
    renMaterialClientParm* burnt = rig_->Definition(MaterialBytes{});
    renMaterialClientParm* wet = rig_->Definition(MaterialBytes{});
    MaterialBytes bytes;
    bytes.variants = {0, 1, 2};
    bytes.variantKeys = {kK1, kK2, kK3};
    renMaterialClientParm* d = rig_->Definition(bytes);
    ASSERT_EQ(d->swapVariantCapacity, 3);
    // The slots are filled by hand in place of linking, which allows slot 2 to keep its key kK3
    // but no material.
    d->swapVariants[0] = burnt;
    d->swapVariants[1] = wet; // slot 2 was never linked
    // Keys are tried from the end of the list. {kK1, kK2} finds kK2 first and gives wet; {kK2,
    // kK4} finds nothing for kK4 and falls back to kK2, which is wet again.
    const struct {
        std::vector<uint64_t> keys;
        const renMaterialClientParm* expected;
    } rows[] = {
        {{kK1}, burnt}, {{kK1, kK2}, wet}, {{kK2, kK1}, burnt}, {{kK2, kK4}, wet},
        {{kK4}, d},     {{}, d},           {{kK3}, nullptr},
    };
    for (const auto& row : rows) {
        renSwapKeyList keys;
        for (uint64_t k : row.keys) keys.Append(k);
        EXPECT_EQ(d->FindSwapVariant(keys), row.expected) << row.keys.size();
    }
    renSwapKeyList any;
    any.Append(kK1);
    EXPECT_EQ(burnt->FindSwapVariant(any), nullptr) << "no swap variants: no change";
}

TEST_F(RenMaterialSwaps, PerObjectInstancesByObjectAndKey) {
    MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    bytes.name = "MTL_Stone";
    renMaterialClientParm* d = rig_->Definition(bytes);
    goGameObject* a = Object("A");
    goGameObject* b = Object("B");
    // A per-object definition needs an object to attach the instance to, so null gives no
    // instance.
    EXPECT_EQ(d->GetInstance(nullptr, 0), nullptr);
    renMaterial* first = d->GetInstance(a, 7);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->owner, a);
    EXPECT_EQ(first->ownerKey, 7u);
    EXPECT_EQ(d->GetInstance(a, 7), first) << "same object and key, same instance";
    renMaterial* second = d->GetInstance(a, 8);
    EXPECT_NE(second, first);
    EXPECT_NE(d->GetInstance(b, 7), first);
    // Lookups ignore case. A also has the instance with key 8 by now, and the one made first is
    // returned.
    EXPECT_EQ(renMaterial_FindByName(a, "mtl_stone"), first);
    EXPECT_EQ(renMaterial_FindByHash(a, StringHash64NoCase("MTL_STONE")), first);
    EXPECT_EQ(renMaterial_FindByName(a, "MTL_Other"), nullptr);
    EXPECT_EQ(renMaterial_FindByName(nullptr, "MTL_Stone"), nullptr);

    renMaterialClientParm* shared = rig_->Definition(MaterialBytes{});
    renMaterial* instance = rig_->Material(shared);
    shared->sharedInstance = instance;
    // With a shared instance set, the object and the key play no part: any object, and none at
    // all, get the same material.
    EXPECT_EQ(shared->GetInstance(a, 3), instance);
    EXPECT_EQ(shared->GetInstance(nullptr, 0), instance);
    // The link was set by hand, so it is taken back by hand before the teardown destroys the
    // instance it points to.
    shared->sharedInstance = nullptr;
}

// The request is one 64-bit word: five level bytes and a full-resolution flag. Requests take the
// larger value byte by byte, and only ClearStreamingRequest lowers them.
TEST_F(RenMaterialSwaps, RequestWordsRiseBytewise) {
    renMaterialClientParm* d = rig_->Definition(MaterialBytes{});
    const uint8_t start[5] = {3, 20, 0, 0, 0};
    d->RequestStreaming(start, 0);
    d->RequestFullResolution();
    uint8_t levels[5];
    EXPECT_TRUE(d->ReadStreamingRequest(levels));
    // Byte by byte against 16: max(3, 16) = 16, max(20, 16) = 20, and the zeros become 16.
    const uint8_t full[5] = {16, 20, 16, 16, 16};
    EXPECT_EQ(std::memcmp(levels, full, 5), 0);
    const uint8_t lower[5] = {1, 1, 1, 1, 1};
    d->RequestStreaming(lower, 0);
    EXPECT_TRUE(d->ReadStreamingRequest(levels)) << "requests never lower a level or the flag";
    EXPECT_EQ(std::memcmp(levels, full, 5), 0);
    d->ClearStreamingRequest();
    EXPECT_FALSE(d->ReadStreamingRequest(levels));
    // Without arguments the request raises the levels to 16 but leaves the flag unset, so the read
    // still returns false.
    d->RequestStreaming();
    EXPECT_FALSE(d->ReadStreamingRequest(levels));
    EXPECT_EQ(levels[4], 16);
    EXPECT_EQ(d->streamingRequest.load() >> 48, 0u) << "bytes 6 and 7 stay zero";

    // Threads raising different levels at once lose none of them.
    d->ClearStreamingRequest();
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([d, t] {
            // Each thread raises only its own byte, but all of them write the same word. An update
            // that was not atomic could write back a neighbour's older level, and the final values
            // would then fall short.
            for (uint8_t v = 1; v <= 200; ++v) {
                uint8_t request[5] = {};
                request[t] = uint8_t(v + t);
                d->RequestStreaming(request, 0);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(d->ReadStreamingRequest(levels));
    // The last request of thread t is 200 + t. The largest is 204, which still fits a byte.
    for (int t = 0; t < 5; ++t) EXPECT_EQ(levels[t], 200 + t);
}

TEST_F(RenMaterialSwaps, VariantKeysFromTheVertexLayout) {
    // Attribute entries are 8 bytes with the usage in byte 0.
    const struct {
        std::vector<uint8_t> usages;
        uint32_t primitiveFlags;
        // 512 is the base and primitive flag 0x20 adds 1024, giving 1536. Usage 14 adds 0x100, so
        // 13 and 14 together give 512 + 0x80 + 0x100 = 0x380. Usages 1 to 3 and primitive flag 1
        // add nothing.
        uint32_t expected;
    } rows[] = {
        {{}, 0, 512},         {{}, 0x20, 1536},        {{9}, 0, 512 | 0x10},       {{10, 12}, 0, 512 | 0x50},
        {{13, 14}, 0, 0x380}, {{1, 2, 3}, 0x21, 1536}, {{14}, 0x20, 1536 | 0x100},
    };
    for (const auto& row : rows) {
        std::vector<uint8_t> attributes(row.usages.size() * 8, 0);
        for (size_t i = 0; i < row.usages.size(); ++i) attributes[i * 8] = row.usages[i];
        EXPECT_EQ(
            renVertexLayout_FeatureFlags(attributes.data(), int32_t(row.usages.size()), row.primitiveFlags),
            row.expected);
    }
    MaterialBytes bytes;
    bytes.feature = 0x2000;
    renMaterialClientParm* d = rig_->Definition(bytes);
    // Without attributes the layout gives just the base 512, and the definition's feature word is
    // ORed in: 0x200 | 0x2000 = 0x2200.
    EXPECT_EQ(renVertexLayout_VariantKey(nullptr, 0, 0, d), 512u | 0x2000u);
    EXPECT_EQ(renMaterial_FindVariant(0x200, d, 0xFFFFFFFFu), nullptr) << "no shader variants";
}

} // namespace
