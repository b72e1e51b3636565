// The animation client builds its rig graph from the rig-node records among its object's
// components, binds it to the float channels and runs it; the graph goes with the client when
// the object releases its clients.
#include "anim/rig/anm_rig_graph.h"
#include "anim/rig/tests/rig_fixture.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_matrix_array.h"
#include "gameobjects/go_client_lists.h"
#include "resources/wad_chunk.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace anim_test;
using namespace rigtest;

// A template's component list: a circular list through a head, as the package builds it.
struct Components {
    explicit Components(const std::vector<const void*>& parms) : nodes(parms.size()) {
        head.next = nodes.empty() ? &head : &nodes[0];
        for (size_t i = 0; i < nodes.size(); ++i) {
            nodes[i].value = const_cast<void*>(parms[i]);
            nodes[i].next = i + 1 < nodes.size() ? &nodes[i + 1] : &head;
        }
    }
    PooledListNode head{};
    std::vector<PooledListNode> nodes;
};

void MakeParm(NodeRecord& r, int kind) {
    r.kind = kind;
    ASSERT_TRUE(dc::InitTypeParm(&r.parm, 2u | (uint32_t(kind) << kSvrKindShift), "rig", r.bytes,
                                 anmRigKind_SchemaIndex(kind)));
}

TEST(AnimClientRig, TheObjectsRigRecordsBecomeItsBoundGraph) {
    dc::InstallSchema();
    dc::BuildFieldIndex();
    NodeRecord first, second, unknown;
    // The first bank copies the second's output, which copies the walker's "bob" channel.
    SetCounts(first.bytes, 1, 1);
    SetPlug(first.bytes, 0, 0xB0B);
    SetOutputName(first.bytes, kAnmRigDriverBank, 0, 0xA11CE);
    SetCounts(second.bytes, 1, 1);
    SetPlug(second.bytes, 0, HashChannelName("bob"));
    SetOutputName(second.bytes, kAnmRigDriverBank, 0, 0xB0B);
    MakeParm(first, kAnmRigDriverBank);
    MakeParm(second, kAnmRigDriverBank);
    MakeParm(unknown, kAnmRigDriverBank);
    unknown.parm.typeWord = 2u | (109u << kSvrKindShift); // no rig kind: no client
    svrClientParm otherServer{};
    otherServer.typeWord = 4u | (100u << kSvrKindShift);

    AnimWorld world;
    Components components({&first.parm, &unknown.parm, &otherServer, &second.parm});
    world.walkerTemplate.components = &components.head;
    anmClient* client = world.AddWalker();
    ASSERT_NE(client, nullptr);
    anmRigGraph* graph = client->rigGraph;
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->NodeCount(), 2);
    EXPECT_EQ(graph->Node(0)->parm, &first.parm) << "in record order";
    EXPECT_EQ(graph->Node(1)->parm, &second.parm);
    EXPECT_EQ(graph->outputCount, 64u);
    EXPECT_EQ(client->RigGraphOutputCount(), 64u);
    EXPECT_EQ(graph->skeleton, world.objects[0]->skeleton);

    anmMatrixArray* array = client->MatrixArray();
    ASSERT_NE(array, nullptr);
    const uint32_t channels = array->GetFloatChannelCount() - graph->outputCount;
    ASSERT_NE(array->FloatSlot(channels), channels) << "three defaulted channels: the block pads one";
    ASSERT_TRUE(graph->IsBound());
    EXPECT_EQ(graph->Values(), array->floatValues);
    world.Frame();
    const uint32_t* bob = array->floatDictionary->Find(HashChannelName("bob"));
    ASSERT_NE(bob, nullptr);
    ASSERT_GE(*bob, 1u) << "a channel past the pad";
    array->floatValues[array->FloatSlot(*bob)] = 0.625f;
    client->ResolveModelJoints(); // prepares once, then evaluates
    ASSERT_TRUE(graph->IsResolved());
    EXPECT_EQ(graph->channelCount, array->FloatSlot(channels)) << "the pad counts among the channels";
    // The second bank's output 0 as a float channel of the pose.
    const int32_t node = graph->Node(0)->parm == &second.parm ? 0 : 1;
    const uint32_t asChannel = channels + uint32_t(graph->OutputBase(node));
    EXPECT_EQ(array->floatValues[array->FloatSlot(asChannel)], 0.625f);

    // The object's release of its clients: the rig nodes sit in its list beside the animation
    // client, which takes them along (no node is destroyed twice or read after).
    {
        svrImmediateScope immediate;
        if (client->IsActive()) world.context->DeactivateClient(client);
    }
    goClientLists::ReleaseAll(&world.objects[0]->clientLists);
    world.clients[0] = nullptr;
}

// Rig-node records get data-component parms from the context; 109 and above none, and a
// record the parm cannot be read from none either (logged, nothing kept).
TEST(AnimClientRig, TheContextMakesParmsOfRigKindsOnly) {
    anmContext context;
    WadChunkHeader header{};
    std::strcpy(header.name, "rig_node");
    alignas(16) uint8_t record[64] = {};
    const auto* client = reinterpret_cast<const svrClientType*>(record);
    header.length = sizeof record;
    const uint32_t word = 2u | (109u << kSvrKindShift);
    std::memcpy(record, &word, sizeof word);
    EXPECT_EQ(context.CreateClientParm(&header, client), nullptr);
    const uint32_t rbf = 2u | (uint32_t(kAnmRigRbf) << kSvrKindShift);
    std::memcpy(record, &rbf, sizeof rbf);
    header.length = 8; // shorter than any client record
    testsupport::LogCapture log;
    EXPECT_EQ(context.CreateClientParm(&header, client), nullptr);
    EXPECT_FALSE(log.Lines().empty()) << "the refusal is logged";
}

} // namespace
