// Entity clients over their tEntity data: the blocks and list nodes they give back.
#include "render/ren/scene/ren_entity_client.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/ren/scene/ren_entity_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// All n nodes are taken before any is returned; freeing each one straight away would hand out the
// same node again and again. The result is used for its addresses.
std::set<PooledListNode*> FreeNodesTaken(int n) {
    // The pool hands back what was just freed first: take n nodes and give them back.
    std::vector<PooledListNode*> taken;
    for (int i = 0; i < n; ++i) taken.push_back(PtrList_AllocNode());
    for (PooledListNode* node : taken) PtrList_FreeNode(node);
    return {taken.begin(), taken.end()};
}

TEST(EntityClient, TeardownGivesBackItsBlocksAndNodes) {
    svrtest::StartMemory();
    dc::InstallSchema();
    struct Case {
        uint16_t kind;
        int blocks;
        int references;
        bool createData;
    } cases[] = {{0, 0, 0, false},
                 {1, 2, 1, true},
                 {kEntityKindWithBlock, 1, 2, false},
                 {kEntityKindWithBlock, 0, 0, true}};
    // The rows vary the owned blocks, the plain references, the kind's extra block and the
    // client's own data copy, so each kind of ownership is torn down both with and without the
    // others.
    for (const Case& c : cases) {
        alignas(16) dc::tEntity defaults{};
        // The kind occupies the first two bytes of the entity data, which is where EntityKind() is
        // expected to read it.
        std::memcpy(&defaults, &c.kind, sizeof c.kind);
        dc::ClientBase::ClientParmBase parm;
        ASSERT_TRUE(dc::InitTypeParm(&parm, kEntityServerId, "Entity", &defaults,
                                     dc::TypeNumberOf<dc::tEntity>::value));
        auto* client = new EntityClient(&parm, nullptr);
        EXPECT_EQ(client->data, &defaults);
        EXPECT_EQ(client->EntityKind(), c.kind);
        std::vector<PooledListNode*> nodes;
        int items[4] = {};
        // The two lists differ in ownership. The overrides hold heap blocks that the client must
        // free, while the dynamic links point at items on this stack frame, so there teardown may
        // return just the list nodes.
        for (int i = 0; i < c.blocks; ++i)
            ASSERT_TRUE(PtrList_PushBack(&client->overrides, Mem_GlobalAlloc(32, 16)));
        for (int i = 0; i < c.references; ++i) ASSERT_TRUE(PtrList_PushBack(&client->dynamicLinks, &items[i]));
        // The node addresses are collected now because the lists go away with the client.
        for (PtrListIter it = PtrListIter_Init(&client->overrides); PtrListIter_NotEnd(&it);
             PtrListIter_Next(&it))
            nodes.push_back(it.current);
        for (PtrListIter it = PtrListIter_Init(&client->dynamicLinks); PtrListIter_NotEnd(&it);
             PtrListIter_Next(&it))
            nodes.push_back(it.current);
        if (c.kind == kEntityKindWithBlock) client->kindData = Mem_GlobalAlloc(48, 16);
        if (c.createData) {
            (void)client->CreateData(dc::ValueRecordOf("NoSuchField", 1));
            ASSERT_NE(client->ownsData, 0);
            EXPECT_NE(client->data, &defaults) << "its own copy";
            void* copy = client->data;
            (void)client->CreateData(dc::ValueRecordOf("NoSuchField", 2));
            EXPECT_EQ(client->data, copy) << "made once";
        }
        delete client; // leaks of blocks show under the leak checker
        const std::set<PooledListNode*> back = FreeNodesTaken(int(nodes.size()));
        for (PooledListNode* node : nodes) EXPECT_EQ(back.count(node), 1u) << "node back in the pool";
    }
}

} // namespace
