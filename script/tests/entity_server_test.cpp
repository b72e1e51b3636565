// The entity server's own memory: its six pools and the "GlobalEntityTweaks" heap made at
// construction and all given back by its destruction (contexts it still has included); the
// release of a marker element; the entity context's teardown; the small record's initialisers.
#include "script/entity_server.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "framework/server/tests/svr_test_support.h"
#include "save/save_list.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Set back to zero in SetUp, so each fixture test counts from a fresh start.
int g_itemsDestroyed = 0;

// Counts its own destruction. The elements hold it through saveItem, so the count rises only if
// the release reaches this override.
class CountedItem final : public SaveListItem {
public:
    ~CountedItem() override { ++g_itemsDestroyed; }
    eSaveItemKind ItemKind() const override { return eSaveItemKind::kGOState; }
    bool WriteBits(SaveBitWriter&) override { return true; }
    bool ReadBits(SaveBitReader&) override { return true; }
};

class EntityServerTest : public svrtest::FrameworkTest {
protected:
    void SetUp() override {
        svrtest::FrameworkTest::SetUp();
        constexpr uint32_t kBytes = 8u << 20;
        // Allocated as 64-bit words, which gives the heap's memory 8-byte alignment; 8 MiB makes
        // 1048576 words.
        block_.reset(new uint64_t[kBytes / 8]);
        zone_ = Mem_CreateHeap(block_.get(), kBytes, "EntityServerTest", nullptr);
        ASSERT_NE(zone_, nullptr);
        // Makes this zone the current heap, so what the server allocates can be measured against
        // it.
        Mem_PushHeap(zone_);
        g_itemsDestroyed = 0;
    }
    void TearDown() override {
        // The zone is popped before it is destroyed, so it is never the current heap once gone.
        // Its memory, block_, is released later, with the fixture.
        Mem_PopHeap();
        Mem_DestroyHeap(zone_);
        svrtest::FrameworkTest::TearDown();
    }
    EntityContext* MakeContext(EntityServer* server) {
        // The context bit joined to the server's id makes Create return a context, which the cast
        // below relies on.
        parm_.typeWord = uint32_t(EntityServer::kServerId) | kSvrContextBit;
        return static_cast<EntityContext*>(server->Create(&parm_, nullptr));
    }
    // Appends a response by hand to the server's doubly linked list. The block comes from the
    // delayed pool, so the test has to give it back there.
    static DelayedResponse* Respond(EntityServer* server, UIMarkerElement* instigator) {
        auto* r = static_cast<DelayedResponse*>(Mem_PoolAlloc(server->pools[EntityServer::kDelayedPool]));
        *r = DelayedResponse{};
        r->instigator = instigator;
        r->prev = server->delayedLast;
        (server->delayedLast != nullptr ? server->delayedLast->next : server->delayedFirst) = r;
        server->delayedLast = r;
        return r;
    }
    static uint32_t InitialBlocks(const MemPool* pool) {
        uint8_t *start = nullptr, *end = nullptr;
        Mem_PoolInitialRun(pool, &start, &end);
        // Divides by the pool's own block size, which may be larger than the size asked for. Using
        // the requested size could give too many blocks.
        return uint32_t((end - start) / pool->blockSize);
    }

    std::unique_ptr<uint64_t[]> block_;
    HeapZone* zone_ = nullptr;
    svrMultiClientParm parm_;
};

TEST_F(EntityServerTest, ItsPoolsAndTweaksHeapComeWithItAndAllGoWithIt) {
    // Both baselines are read before the server exists, so the comparisons after its deletion
    // cover everything it made.
    const uint64_t used = Mem_GetHeapUsed(zone_, 0);
    const int zones = Mem_GetZoneCount();
    auto* server = new EntityServer;
    // (No SCOPED_TRACE: the test framework's trace stack would stay in the measured heap.)
    for (int32_t i = 0; i < EntityServer::kPoolCount; ++i) {
        const MemPool* pool = server->pools[i];
        ASSERT_NE(pool, nullptr) << i;
        EXPECT_GE(pool->blockSize, kEntityPoolShapes[i].blockSize) << i;
        EXPECT_EQ(InitialBlocks(pool), kEntityPoolShapes[i].count) << i;
        EXPECT_EQ(pool->growthCount, kEntityPoolShapes[i].count) << i;
        EXPECT_EQ(pool->zone, zone_) << i << ": made in the creating thread's heap";
    }
    EXPECT_EQ(InitialBlocks(server->pools[EntityServer::kMarkerPool]), 768u);
    EXPECT_EQ(server->pools[EntityServer::kOverridePool]->blockSize, 512u);
    ASSERT_NE(server->tweaksHeap, nullptr);
    EXPECT_STREQ(server->tweaksHeap->name, "GlobalEntityTweaks");
    EXPECT_EQ(Mem_GetZoneCount(), zones + 1);
    void* tweak = Mem_HeapAlloc(server->tweaksHeap, 64, 16);
    ASSERT_NE(tweak, nullptr);
    EXPECT_EQ(Mem_FindHeap(tweak), server->tweaksHeap);
    Mem_HeapFree(server->tweaksHeap, tweak);
    // Only the address is used from here on, as the block has already gone back to the tweaks
    // heap.
    const auto* range = static_cast<const uint8_t*>(tweak);
    EXPECT_TRUE(HeapZone_Contains(zone_, range)) << "carved from the creating thread's heap";

    // A context left with marker elements when the server goes: destroyed first.
    server->Register();
    EntityContext* context = MakeContext(server);
    ASSERT_NE(context, nullptr);
    for (int i = 0; i < 3; ++i) context->AppendMarker(server->NewMarkerElement());
    // Just one of the three elements gets an item, so the expected count is 1 and elements without
    // an item are covered as well.
    context->markers->saveItem = new CountedItem;
    delete server;
    EXPECT_EQ(g_itemsDestroyed, 1);
    EXPECT_EQ(Mem_GetZoneCount(), zones);
    EXPECT_EQ(Mem_GetHeapUsed(zone_, 0), used) << "every pool, the heap's block and the context";
    EXPECT_TRUE(Mem_HeapCheckConsistency(zone_));
}

TEST_F(EntityServerTest, AReleasedElementLeavesNoResponseNamingItAndGoesBackToItsPool) {
    EntityServer server;
    server.Register();
    EntityContext* context = MakeContext(&server);
    ASSERT_NE(context, nullptr);
    UIMarkerElement* a = server.NewMarkerElement();
    UIMarkerElement* b = server.NewMarkerElement();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(a->occupantZones[23], -1) << "initialised";
    context->AppendMarker(a);
    context->AppendMarker(b);
    a->saveItem = new CountedItem;
    // Naming a, b, a in turn means the release has to walk past b's response to reach the last
    // one, and must leave b's alone.
    DelayedResponse* responses[3] = {Respond(&server, a), Respond(&server, b), Respond(&server, a)};

    // Taken out of the context's ring first, because the release hands the block back to the pool.
    // The remaining element then links to itself.
    context->UnlinkMarker(a);
    EXPECT_EQ(context->markers, b);
    EXPECT_EQ(b->next, b);
    server.ReleaseMarkerElement(a);
    EXPECT_EQ(responses[0]->instigator, nullptr);
    EXPECT_EQ(responses[1]->instigator, b);
    EXPECT_EQ(responses[2]->instigator, nullptr);
    EXPECT_EQ(g_itemsDestroyed, 1) << "through its virtual destructor";
    EXPECT_EQ(server.NewMarkerElement(), a) << "the block is the marker pool's again";
    // The block just fetched belongs to no context, so the test itself has to return it.
    server.ReleaseMarkerElement(a);

    // The context's deleting destructor: every element released, its own memory back.
    b->saveItem = new CountedItem;
    // Read after the new item is made, so the drop measured below comes from Destroy.
    const uint64_t used = Mem_GetHeapUsed(zone_, 0);
    ASSERT_TRUE(server.Destroy(context));
    EXPECT_EQ(responses[1]->instigator, nullptr);
    EXPECT_EQ(g_itemsDestroyed, 2);
    EXPECT_LT(Mem_GetHeapUsed(zone_, 0), used) << "the context is freed";
    EXPECT_EQ(server.NewMarkerElement(), b);
    server.ReleaseMarkerElement(b);
    // The responses go straight back to their pool without being unlinked, so the list ends are
    // cleared first. Otherwise the server would keep pointers to returned blocks.
    server.delayedFirst = server.delayedLast = nullptr;
    for (DelayedResponse* r : responses) Mem_PoolFree(server.pools[EntityServer::kDelayedPool], r);
    server.DeleteContext(nullptr); // nothing
}

TEST(EntityCountRecord, TheTwoInitialisersFillCountIndexAndFlagBitZero) {
    EntityCountRecord record;
    // Leftover values make each check meaningful: a field the initialiser forgot would still show
    // 7 or 0xF1.
    record.zero = 7;
    record.value = 99;
    record.flags = 0xF1;
    EntityCountRecord_InitCount(&record, 12);
    EXPECT_EQ(record.zero, 0u);
    EXPECT_EQ(record.count, 12u);
    EXPECT_EQ(record.index, -1);
    EXPECT_EQ(record.flags, 0xF0);
    EXPECT_EQ(record.value, 99u) << "left as it was";
    // Setting comes before clearing: the second pass starts from 0xF1, so 0xF0 proves that bit 0
    // is really cleared and the upper bits are kept.
    for (const bool flag : {true, false}) {
        EntityCountRecord_InitIndex(&record, 0xFFFE, flag);
        EXPECT_EQ(record.count, 1u);
        // The index must stay 65534. Narrowed to a signed 16-bit value, it would read -2.
        EXPECT_EQ(record.index, 0xFFFE);
        EXPECT_EQ(record.flags, flag ? 0xF1 : 0xF0);
    }
}

} // namespace
