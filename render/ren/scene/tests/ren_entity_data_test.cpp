// Entity clients found over the entity server's contexts (active ones first, by package) and in
// one context; entity data written and read through a bit stream: round trips, the 9-bit count
// and its limit, and streams that run out.
#include "render/ren/scene/ren_entity_data.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/ren/scene/tests/memory_bit_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Supplies the hooks through which the server creates and destroys entity clients, so the lookups
// run over real contexts and client lists.
class EntityContext : public svrContext<svrListContainer> {
public:
    using svrContext<svrListContainer>::svrContext;
    svrClientList* CreateClient(const svrClientParm* parm, void*) override {
        return new EntityClientBase(static_cast<const dc::ClientBase::ClientParmBase*>(parm), nullptr);
    }
    void DestroyClient(svrClientList* client) override {
        // The hook receives the list base, so the pointer is cast down through goClient to the
        // type that was created before it is deleted.
        delete static_cast<EntityClientBase*>(static_cast<goClient*>(client));
    }
    // Clients here are made from parms that MakeClient builds itself, so the context has none to
    // offer.
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
};

class EntityServer : public svrMultiContext {
public:
    EntityServer() : svrMultiContext(kEntityServerId) {}
    // Contexts are destroyed in this body because DeleteContext is virtual: once the base
    // destructor runs, calls no longer reach this class's override. The parms and the shared
    // defaults are members, so they outlive the contexts and clients made from them.
    ~EntityServer() override {
        svrImmediateScope immediate;
        DestroyAllContexts();
    }
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        return new EntityContext(parm);
    }
    void DeleteContext(svrContextBase* context) override { delete static_cast<EntityContext*>(context); }

    // The context bit in the type word makes Create build a context; MakeClient passes the same
    // server id without it and gets a client. The parms are held by unique_ptr so that their
    // addresses stay put when the vector grows.
    EntityContext* MakeContext(svrContextBase* package) {
        parms.push_back(std::make_unique<svrMultiClientParm>());
        parms.back()->typeWord = kEntityServerId | kSvrContextBit;
        auto* context = static_cast<EntityContext*>(Create(parms.back().get(), nullptr));
        context->ownerPackage = package;
        return context;
    }
    EntityClientBase* MakeClient(svrContextBase* context, uint64_t id, uint16_t subId,
                                 const goGameObject* owner, bool active = true) {
        clientParms.push_back(std::make_unique<dc::ClientBase::ClientParmBase>());
        dc::ClientBase::ClientParmBase* parm = clientParms.back().get();
        EXPECT_TRUE(dc::InitTypeParm(parm, kEntityServerId, "Entity", &defaults,
                                     dc::TypeNumberOf<dc::tEntity>::value));
        parm->typeWord = kEntityServerId;
        // Create puts the client in the context on top of the stack, so the push chooses where it
        // goes and the pop must follow before another client is made.
        PushContext(context);
        svrClient* made = Create(parm, nullptr);
        PopContext();
        auto* client =
            static_cast<EntityClientBase*>(static_cast<goClient*>(static_cast<svrClientList*>(made)));
        client->entityId = id;
        client->entitySubId = subId;
        // Only compared: the lookups never follow the owner.
        client->owner = const_cast<goGameObject*>(owner);
        // A client left inactive stays in its context, which lets the tests check that lookups
        // find those too.
        if (active) EXPECT_TRUE(Activate(client));
        return client;
    }

    std::vector<std::unique_ptr<svrMultiClientParm>> parms;
    std::vector<std::unique_ptr<dc::ClientBase::ClientParmBase>> clientParms;
    alignas(16) dc::tEntity defaults{};
};

class EntityLookups : public svrtest::FrameworkTest {
protected:
    void TearDown() override {
        // Owners are stand-ins: nothing may unlink from them.
        for (EntityClientBase* c : made) c->owner = nullptr;
        // The owners are cleared first, while the clients still exist. The server then destroys
        // its contexts and clients, and must do so before the base class takes the framework down.
        server.reset();
        svrtest::FrameworkTest::TearDown();
    }
    EntityClientBase* Client(svrContextBase* context, uint64_t id, uint16_t subId, int owner,
                             bool active = true) {
        made.push_back(server->MakeClient(context, id, subId, Owner(owner), active));
        return made.back();
    }
    // Gives distinct non-null addresses for n from 1 up. No object lies behind them, so they may
    // be compared but never followed.
    static const goGameObject* Owner(int n) {
        return reinterpret_cast<const goGameObject*>(uintptr_t(0x1000 * n));
    }

    std::unique_ptr<EntityServer> server;
    std::vector<EntityClientBase*> made;
};

TEST_F(EntityLookups, ActiveContextsFirstThenInactiveOnesByPackage) {
    svrImmediateScope immediate;
    dc::InstallSchema();
    server = std::make_unique<EntityServer>();
    server->Register();
    // Two packages stand as owners only; their addresses are what contexts record.
    svrContextBase* packageA = reinterpret_cast<svrContextBase*>(uintptr_t(0xA000));
    svrContextBase* packageB = reinterpret_cast<svrContextBase*>(uintptr_t(0xB000));
    // The inactive context is made first on purpose: if lookups simply followed the order of
    // creation, they would find its client before the live one.
    EntityContext* idle = server->MakeContext(packageA);
    EntityContext* live = server->MakeContext(packageB);
    EntityContext* other = server->MakeContext(packageA);
    ASSERT_TRUE(server->Activate(live));
    ASSERT_TRUE(server->Activate(other));
    // The first two clients agree in id, sub-id and owner, so the context alone decides between
    // them. The third differs by sub-id and is inactive in an active context; the fourth is for
    // the lookups by id.
    EntityClientBase* inIdle = Client(idle, 7, 1, 1, false);
    EntityClientBase* inLive = Client(live, 7, 1, 1);
    EntityClientBase* inOther = Client(other, 7, 2, 1, false);
    EntityClientBase* byIdOnly = Client(other, 9, 4, 2);

    struct Case {
        const char* what;
        svrContextBase* package;
        uint16_t subId;
        uint64_t id;
        int owner;
        EntityClientBase* expected;
    } cases[] = {
        {"an active context before an inactive one", nullptr, 1, 7, 1, inLive},
        {"only the package's contexts", packageA, 1, 7, 1, inIdle},
        {"an inactive client of an active context", packageA, 2, 7, 1, inOther},
        {"the sub-id must match", nullptr, 3, 7, 1, nullptr},
        {"the owner must match", nullptr, 1, 7, 2, nullptr},
        {"the id must match", nullptr, 1, 8, 1, nullptr},
    };
    // A lookup writes its result when it finds something and otherwise leaves the pointer alone. A
    // marker that is not null tells "left alone" apart from "set to null".
    EntityClientBase* const untouched = reinterpret_cast<EntityClientBase*>(uintptr_t(0x77));
    for (const Case& c : cases) {
        EntityClientBase* found = untouched;
        Entity_FindClient(c.package, {&found, c.subId, Owner(c.owner), c.id});
        EXPECT_EQ(found, c.expected != nullptr ? c.expected : untouched) << c.what;
    }

    EntityClientBase* found = nullptr;
    // The lookups by id take no sub-id. The client with id 9 has sub-id 4 and lies in a context of
    // package A, so package B misses it and a null package, which means any, finds it.
    Entity_FindClientById(packageB, {&found, 9, Owner(2)});
    EXPECT_EQ(found, nullptr) << "in package A only";
    Entity_FindClientById(nullptr, {&found, 9, Owner(2)});
    EXPECT_EQ(found, byIdOnly) << "any sub-id";

    found = nullptr;
    // The lookups in one context also return whether they found anything. They accept the inactive
    // client, do not go on to other contexts, and answer false for a null context.
    EXPECT_TRUE(Entity_FindClientInContext(other, {&found, 2, Owner(1), 7}));
    EXPECT_EQ(found, inOther);
    found = nullptr;
    EXPECT_FALSE(Entity_FindClientInContext(live, {&found, 2, Owner(1), 7}));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(Entity_FindClientByIdInContext(other, {&found, 9, Owner(2)}));
    EXPECT_EQ(found, byIdOnly);
    EXPECT_FALSE(Entity_FindClientByIdInContext(nullptr, {&found, 9, Owner(2)}));
}

// With the server table cleared there are no contexts to walk, so both lookups must return without
// touching the result.
TEST(EntityLookupsWithoutServer, FindNothing) {
    svrClearServerTable();
    EntityClientBase* found = nullptr;
    Entity_FindClient(nullptr, {&found, 0, nullptr, 0});
    Entity_FindClientById(nullptr, {&found, 0, nullptr});
    EXPECT_EQ(found, nullptr);
}

class EntityDataSaving : public testing::Test {
protected:
    void SetUp() override {
        // Each block gets its own byte range, 0x00-0x07, 0x10-0x1F and 0x20-0x27, so data read
        // into the wrong block would show.
        for (size_t i = 0; i < blocks.size(); ++i)
            for (size_t b = 0; b < blocks[i].size(); ++b) blocks[i][b] = uint8_t(0x10 * i + b);
        // Item sizes count 8-byte words: 1 and 2 for the level's blocks of 8 and 16 bytes. The
        // items keep raw pointers into the vectors, so the blocks must not be resized while the
        // table is installed.
        levelItems[0] = {blocks[0].data(), 1};
        levelItems[1] = {blocks[1].data(), 2};
        globalItems[0] = {blocks[2].data(), 1};
        entries[0] = {Level(1), levelItems, 2};
        table = {entries, 1, globalItems, 1};
        EntityDataTable_Install(&table);
    }
    // The installed table is a member of this fixture and would dangle after the test.
    void TearDown() override { EntityDataTable_Install(nullptr); }
    static const svrContextBase* Level(int n) {
        return reinterpret_cast<const svrContextBase*>(uintptr_t(0x100 * n));
    }
    // 0xEE occurs in none of the filled blocks, so contents that match again after a read must
    // have come from the stream.
    void Scramble() {
        for (auto& block : blocks) std::memset(block.data(), 0xEE, block.size());
    }

    std::vector<std::vector<uint8_t>> blocks = {std::vector<uint8_t>(8), std::vector<uint8_t>(16),
                                                std::vector<uint8_t>(8)};
    EntityDataItem levelItems[2];
    EntityDataItem globalItems[1];
    EntityDataEntry entries[1];
    EntityDataTable table;
};

TEST_F(EntityDataSaving, RoundTripsOfLevelAndGlobalBlocks) {
    const std::vector<std::vector<uint8_t>> saved = blocks;
    MemoryBitStream bits;
    ASSERT_TRUE(EntityData_Write(bits, Level(1)));
    EXPECT_EQ(bits.written(), 9u + 24 * 8) << "a 9-bit count, then 3 × 8 bytes";
    ASSERT_TRUE(EntityData_Write(bits, nullptr));
    EXPECT_EQ(bits.written(), 9u + 32 * 8) << "global blocks without a count";
    ASSERT_TRUE(EntityData_Write(bits, Level(2)));
    EXPECT_EQ(bits.written(), 9u + 32 * 8 + 9) << "no entry: a 9-bit zero";
    Scramble();
    // The stream has no markers between its parts, so reads must follow the order of the writes.
    // Ending with no bits left shows that each read took exactly what its write had put in.
    EXPECT_TRUE(EntityData_Read(bits, Level(1)));
    EXPECT_TRUE(EntityData_Read(bits, nullptr));
    EXPECT_TRUE(EntityData_Read(bits, Level(2)));
    EXPECT_EQ(blocks, saved);
    EXPECT_EQ(bits.BitsLeft(), 0u);

    // Without a table every level saves its empty count, and the global list is empty.
    EntityDataTable_Install(nullptr);
    MemoryBitStream empty;
    ASSERT_TRUE(EntityData_Write(empty, Level(1)));
    ASSERT_TRUE(EntityData_Write(empty, nullptr));
    EXPECT_EQ(empty.written(), 9u);
    EXPECT_TRUE(EntityData_Read(empty, Level(1)));
}

TEST_F(EntityDataSaving, ShortStreamsStopWithFalseKeepingWhatWasRead) {
    struct Case {
        uint64_t bits;
        // The cuts fall before the count, one bit short of it, one bit short of the first block,
        // right after that block, and 100 bits into the 128 of the second. The first block is
        // restored in the last two.
        bool firstBlockRead;
    } cases[] = {{0, false}, {8, false}, {9 + 63, false}, {9 + 64, true}, {9 + 64 + 100, true}};
    for (const Case& c : cases) {
        MemoryBitStream bits;
        ASSERT_TRUE(EntityData_Write(bits, Level(1)));
        bits.Cut(c.bits);
        const std::vector<uint8_t> first = blocks[0];
        Scramble();
        EXPECT_FALSE(EntityData_Read(bits, Level(1))) << c.bits;
        EXPECT_EQ(blocks[0] == first, c.firstBlockRead) << c.bits;
        // Each pass writes the blocks anew, so the first one is put back. Otherwise the next pass
        // would save 0xEE bytes, and the comparison would hold even if nothing had been read.
        blocks[0] = first;
    }
    MemoryBitStream globals;
    ASSERT_TRUE(EntityData_Write(globals, nullptr));
    // Global blocks have no count before them, so 63 bits is one short of the single 8-byte block.
    globals.Cut(63);
    EXPECT_FALSE(EntityData_Read(globals, nullptr));

    // A writer that fills up reports it.
    MemoryBitStream full(9 + 8 * 8 + 5);
    EXPECT_FALSE(EntityData_Write(full, Level(1)));
}

TEST_F(EntityDataSaving, CountsOutsideTheTableAreRefused) {
    // 512 blocks cannot be counted in 9 bits: nothing is written.
    std::vector<uint64_t> storage(512);
    std::vector<EntityDataItem> many(512);
    for (size_t i = 0; i < many.size(); ++i) many[i] = {&storage[i], 1};
    entries[0].items = many.data();
    entries[0].itemCount = 512;
    MemoryBitStream bits;
    EXPECT_FALSE(EntityData_Write(bits, Level(1)));
    EXPECT_EQ(bits.written(), 0u);
    // 511 is the largest count that nine bits can hold, so this is the last size that can be
    // saved.
    entries[0].itemCount = 511;
    EXPECT_TRUE(EntityData_Write(bits, Level(1)));
    EXPECT_EQ(bits.written(), 9u + 511 * 64);

    // A save that counts more blocks than the level has cannot be read past them.
    entries[0].itemCount = 510;
    // The stream counts 511 blocks and the level now has 510, so the read is refused instead of
    // running past the items.
    EXPECT_FALSE(EntityData_Read(bits, Level(1)));
    MemoryBitStream one;
    ASSERT_TRUE(one.WriteBits(1, 9));
    EXPECT_FALSE(EntityData_Read(one, Level(3))) << "a level without an entry";
    // Fewer saved than the level has: the rest keep their contents.
    entries[0].items = levelItems;
    entries[0].itemCount = 2;
    MemoryBitStream fewer;
    // Built by hand: a count of 1 and one 8-byte block, for a level that has two blocks.
    ASSERT_TRUE(fewer.WriteBits(1, 9));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(fewer.WriteBits(0x5A, 8));
    const std::vector<uint8_t> second = blocks[1];
    EXPECT_TRUE(EntityData_Read(fewer, Level(1)));
    EXPECT_EQ(blocks[0], std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(blocks[1], second);
}

} // namespace
