// Render models and the model server: slot lists, the checked walks over model data, the
// slot rule and scale of a model, and the server's kinds, lists and pre-stream points.
#include "render/streaming/ren_model.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "core/threads/scheduler.h"
#include "core/threads/thread.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/support_seams.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/ren/ren_buckets.h"
#include "render/ren/ren_draw_item.h"
#include "render/ren/ren_draw_list.h"
#include "render/ren/ren_draw_submit.h"
#include "render/ren/ren_frame_blocks.h"
#include "render/ren/ren_gpu_slots.h"
#include "render/ren/ren_instances.h"
#include "render/ren/ren_mip_requests.h"
#include "render/ren/ren_model_hooks.h"
#include "render/ren/ren_pass_psd.h"
#include "render/ren/ren_passes.h"
#include "render/ren/ren_psd_pool.h"
#include "render/ren/ren_shader_set.h"
#include "render/ren/ren_view.h"
#include "render/ren/tests/ren_material_records.h"
#include "render/streaming/lod_seams.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/tests/lod_test_support.h"
#include "render/streaming/tests/model_server_support.h"
#include "render/streaming/tests/static_mesh_bytes.h"
#include "resources/dc/dc_client.h"
#include "resources/seams.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "tools/lod_pack_writer.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Copies the value with memcpy, so `at` need not be aligned. Nothing checks the range: `at + 2`
// must lie inside the vector, which callers ensure by growing it first.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
// Like Put16 for four bytes. Signed offsets go through it too, as their unsigned bit pattern:
// 0x80000000 is read back as a negative offset.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
// Appends a zeroed record at the next multiple of 16 and returns its offset; with 52 bytes
// present, the record starts at 64. An offset is returned rather than a pointer because the resize
// may move the buffer, which invalidates pointers taken earlier. The alignment lets a record be
// accessed as a struct in place.
size_t Grow(std::vector<uint8_t>& b, size_t bytes) {
    const size_t at = (b.size() + 15) & ~size_t{15};
    b.resize(at + bytes, 0);
    return at;
}

/// Model data: `lods[n][l]` primitives in LOD l of node n, primitive indices counted from 0.
struct ModelDataBytes {
    std::vector<uint8_t> bytes;
    // Offset of each primitive record, in the order of the primitive indices. As these are offsets
    // and not pointers, they also fit a copy of the data that has the same layout, such as the one
    // a model holds.
    std::vector<size_t> primitiveAt;
    uint32_t primitives = 0;

    // Builds header, node offset table, then each node followed by its LODs and their primitives.
    // Each level counts its offsets from another base: nodes from the header, LODs from their
    // node, the primitive table from the field that names it, and a primitive from its own table
    // entry. A reader that mixes these bases lands in the wrong record.
    explicit ModelDataBytes(const std::vector<std::vector<uint16_t>>& lods, uint32_t typeWord = 0) {
        bytes.assign(kModelDataNodes, 0);
        Put32(bytes, 0, typeWord);
        Put16(bytes, kModelDataNodeCount, static_cast<uint16_t>(lods.size()));
        Put16(bytes, kModelDataRootJoint, 7);
        // The radius comes first in the data, then the centre. The model keeps its sphere the
        // other way round, so 2.5 turns up there in element 3.
        const float sphere[4] = {2.5f, 1.0f, 2.0f, 3.0f};
        std::memcpy(bytes.data() + kModelDataSphere, sphere, 16);
        // The node table has to exist before the first Grow, or the first node would be laid over
        // it. An empty list leaves a bare header, to which a test can append other tables.
        bytes.resize(kModelDataNodes + 4 * lods.size(), 0);
        for (size_t n = 0; n < lods.size(); ++n) {
            const size_t node = Grow(bytes, kModelNodeBytes + 4 * lods[n].size());
            Put32(bytes, kModelDataNodes + 4 * n, static_cast<uint32_t>(node));
            // Node n names joint n + 10, so node 2 reads back as joint 12 and cannot be mistaken
            // for its own index.
            Put16(bytes, node, static_cast<uint16_t>(n + 10));
            bytes[node + kModelNodeLodCount] = static_cast<uint8_t>(lods[n].size());
            for (size_t l = 0; l < lods[n].size(); ++l) {
                const size_t lod = Grow(bytes, kModelLodPrimitives + 4 + 4 * lods[n][l]);
                Put32(bytes, node + kModelNodeLods + 4 * l, static_cast<uint32_t>(lod - node));
                Put16(bytes, lod, lods[n][l]);
                Put32(bytes, lod + kModelLodPrimitives, 4); // the table follows the field
                const size_t table = lod + kModelLodPrimitives + 4;
                for (uint16_t p = 0; p < lods[n][l]; ++p) {
                    const size_t record = Grow(bytes, sizeof(renPrimitive));
                    // The entry holds the distance from itself, not from the start of the table:
                    // entry p lies at table + 4 * p, and that position is subtracted from the
                    // record's offset.
                    Put32(bytes, table + 4 * p, static_cast<uint32_t>(record - (table + 4 * p)));
                    // This pointer is good only until the next Grow, so the fields are filled in
                    // at once and the offset is what gets stored.
                    auto* primitive = reinterpret_cast<renPrimitive*>(bytes.data() + record);
                    // The index runs on across LODs and nodes. For {{2, 1}, {}, {3}} the first LOD
                    // gets 0 and 1, the second 2, and the last node 3 to 5.
                    primitive->index = static_cast<uint16_t>(primitives++);
                    primitive->streamCount = 1;
                    primitiveAt.push_back(record);
                }
            }
        }
    }
    // The view borrows the vector's memory: growing the vector or destroying this object leaves
    // the view dangling.
    renModelData View() { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }
};

TEST(RenSlotList, FourInlineAFifthMovesToTheHeapAndBack) {
    renSlotList list;
    for (uint16_t v = 1; v <= 4; ++v) ASSERT_TRUE(list.Push(v));
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(list.Capacity(), 4u);
    // The fifth value does not fit the four inline places, so the list moves to the heap with a
    // capacity of just five.
    ASSERT_TRUE(list.Push(5));
    EXPECT_FALSE(list.IsInline());
    EXPECT_EQ(list.Capacity(), 5u);
    for (uint16_t v = 6; v <= 40; ++v) ASSERT_TRUE(list.Push(v));
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(list[i], i + 1);
    // With 40 values held, a request for 2 is raised to 40: Reserve can give back spare room but
    // drops no value.
    ASSERT_TRUE(list.Reserve(2)) << "never below the count";
    EXPECT_EQ(list.Capacity(), 40u);
    list.Clear();
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(list.Count(), 0u);
    // Shrinking back to four keeps the values inline.
    ASSERT_TRUE(list.Reserve(9));
    // These two go into the heap storage that Reserve(9) made. Reserve(0) then needs room for only
    // two, which fits inline, so the values have to be copied back before the heap block is
    // released.
    ASSERT_TRUE(list.Push(3));
    ASSERT_TRUE(list.Push(4));
    ASSERT_TRUE(list.Reserve(0));
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(list[0], 3);
    EXPECT_EQ(list[1], 4);
}

TEST(RenModelData, TheWalkVisitsNodesLodsAndPrimitivesInOrder) {
    // Six primitives in three nodes. The middle node has no LOD at all, which is valid: the walk
    // passes over it and goes on to node 2.
    ModelDataBytes data({{2, 1}, {}, {3}});
    const renModelData view = data.View();
    EXPECT_EQ(view.NodeCount(), 3u);
    EXPECT_EQ(view.NodeJoint(2), 12);
    EXPECT_EQ(view.NodeJoint(3), -1);
    EXPECT_EQ(view.RootJoint(), 7);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint16_t>> seen;
    EXPECT_TRUE(renModelData_ForEach(view, [&](const renModelPrimitiveRef& r) {
        seen.emplace_back(r.node, r.lod, r.index, r.primitive->index);
        // `recordBytes` is the room from the record to the end of the whole data, not the size of
        // the record, so a reader can bound the tables that follow the primitive.
        EXPECT_EQ(r.recordBytes, view.size - (reinterpret_cast<uint8_t*>(r.primitive) - view.bytes));
    }));
    // Each row is node, LOD, index within the LOD, primitive index. The third number starts again
    // at 0 in each LOD while the fourth runs on: node 2's first primitive is {2, 0, 0, 3}.
    const decltype(seen) expected = {{0, 0, 0, 0}, {0, 0, 1, 1}, {0, 1, 0, 2},
                                     {2, 0, 0, 3}, {2, 0, 1, 4}, {2, 0, 2, 5}};
    EXPECT_EQ(seen, expected);
}

// The bias of the named models: once per node, only nodes with several LODs, never past the
// ceiling and never below 0.
TEST(RenModelData, LodBiasShortensSwitchDistancesOncePerNode) {
    // Names are hashed without regard to case, so mixed spellings find the same entry. A name that
    // is not listed and a hash of 0 both give a bias of 0, which means no change.
    EXPECT_EQ(renModelLodBias_Find(StringHash64NoCase("mdl_TROLL20")), 2.0f);
    EXPECT_EQ(renModelLodBias_Find(StringHash64NoCase("MDL_wolf00")), 1.0f);
    EXPECT_EQ(renModelLodBias_Find(StringHash64NoCase("MDL_wolf01")), 0.0f);
    EXPECT_EQ(renModelLodBias_Find(0), 0.0f);

    ModelDataBytes data({{1, 1}, {1}, {1, 1}});
    // Follows the two offsets by hand, node from the header and LOD from the node, and returns a
    // pointer straight into the vector. It stays good because nothing here resizes the data after
    // this.
    auto lodSwitch = [&](uint32_t n, uint32_t l) -> float* {
        uint32_t node, lod;
        std::memcpy(&node, data.bytes.data() + kModelDataNodes + 4 * n, 4);
        std::memcpy(&lod, data.bytes.data() + node + kModelNodeLods + 4 * l, 4);
        return reinterpret_cast<float*>(data.bytes.data() + node + lod + kModelLodSwitch);
    };
    *lodSwitch(0, 0) = 5.0f;
    *lodSwitch(0, 1) = kRenLodBiasCeiling;
    *lodSwitch(1, 0) = 0.5f;
    *lodSwitch(2, 0) = 0.5f;
    *lodSwitch(2, 1) = 3.0f;
    // The result counts the nodes that were changed: 0 and 2, but not 1 with its single LOD. With
    // a bias of 2, node 0 goes from 5 to 3, and node 2 from 0.5 to 0 (not -1.5) and from 3 to 1.
    EXPECT_EQ(renModelData_ApplyLodBias(data.View(), 2.0f), 2u);
    EXPECT_EQ(*lodSwitch(0, 0), 3.0f);
    EXPECT_EQ(*lodSwitch(0, 1), kRenLodBiasCeiling) << "at the ceiling: unchanged";
    EXPECT_EQ(*lodSwitch(1, 0), 0.5f) << "a node with one LOD keeps it";
    EXPECT_EQ(*lodSwitch(2, 0), 0.0f) << "never below 0";
    EXPECT_EQ(*lodSwitch(2, 1), 1.0f);
    // The mark that stops a second bias lives in the data itself. Without it, two models sharing
    // one data record would shorten the distances twice.
    EXPECT_EQ(renModelData_ApplyLodBias(data.View(), 2.0f), 0u) << "marked nodes are not biased again";
    EXPECT_EQ(*lodSwitch(0, 0), 3.0f);
}

// Every offset of the data is checked: a walk stops at the first that leaves the data, after
// the primitives before it, and reads nothing outside (AddressSanitizer watches the copies).
TEST(RenModelData, OffsetsOutsideTheDataStopTheWalk) {
    struct Case {
        const char* what;
        void (*spoil)(ModelDataBytes& d);
        // How many primitives the walk must hand out before it meets the damage. The undamaged
        // data has three in node 0 and two in node 1, so damage to node 1's own records gives 3.
        size_t visited;
    } const cases[] = {
        {"node count past the table", [](ModelDataBytes& d) { Put16(d.bytes, kModelDataNodeCount, 60000); },
         0},
        {"negative node offset", [](ModelDataBytes& d) { Put32(d.bytes, kModelDataNodes + 4, 0x80000000u); },
         3},
        {"node past the end",
         [](ModelDataBytes& d) { Put32(d.bytes, kModelDataNodes + 4, uint32_t(d.bytes.size() - 8)); }, 3},
        {"LOD count past the data",
         [](ModelDataBytes& d) {
             uint32_t node;
             std::memcpy(&node, d.bytes.data() + kModelDataNodes + 4, 4);
             // Only the count byte is changed. The 255 LOD offsets it promises would run past the
             // end, so the node is refused before its first, still valid, LOD is visited.
             d.bytes[node + kModelNodeLodCount] = 255;
         },
         3},
        {"LOD record past the end",
         [](ModelDataBytes& d) {
             uint32_t node;
             std::memcpy(&node, d.bytes.data() + kModelDataNodes + 4, 4);
             // The largest positive offsets are the dangerous ones for a 32-bit sum: added to the
             // node's position this must be compared without wrapping round.
             Put32(d.bytes, node + kModelNodeLods, 0x7FFFFFF0u);
         },
         3},
        {"primitive table before the data",
         [](ModelDataBytes& d) {
             uint32_t node, lod;
             std::memcpy(&node, d.bytes.data() + kModelDataNodes + 4, 4);
             std::memcpy(&lod, d.bytes.data() + node + kModelNodeLods, 4);
             // A negative table offset. It is measured from its own field, so its size is the
             // field's LOD position plus 64 rather than an absolute place in the data.
             Put32(d.bytes, node + lod + kModelLodPrimitives, uint32_t(-int32_t(node + lod + 64)));
         },
         3},
        {"primitive record past the end",
         [](ModelDataBytes& d) { d.bytes.resize(d.primitiveAt[4] + sizeof(renPrimitive) - 1); }, 4},
    };
    // The last case cuts the data one byte short of the end of primitive 4. Primitives 0 to 3 are
    // still whole and visited, the fifth is not, hence 4.
    for (const Case& c : cases) {
        ModelDataBytes data({{2, 1}, {2}});
        c.spoil(data);
        // A fresh copy is normally allocated at its exact size, so a read one byte past the end
        // hits the sanitizer's guard zone. The original may have spare capacity, above all after
        // the case that shrinks it, and would hide such a read.
        std::vector<uint8_t> exact(data.bytes);
        size_t visited = 0;
        const bool whole = renModelData_ForEach({exact.data(), uint32_t(exact.size())},
                                                [&](const renModelPrimitiveRef&) { ++visited; });
        EXPECT_FALSE(whole) << c.what;
        EXPECT_EQ(visited, c.visited) << c.what;
    }
    // Empty data counts as a complete walk: the result is true and the callback is not called.
    // Data shorter than its header, as the eight bytes below, reports no nodes instead of reading
    // the count from outside.
    EXPECT_TRUE(renModelData_ForEach(renModelData{nullptr, 0}, [](const renModelPrimitiveRef&) { FAIL(); }));
    uint8_t tiny[8] = {};
    EXPECT_EQ((renModelData{tiny, 8}).NodeCount(), 0u);
}

// The word that starts each record: the server's identifier combined with the record kind, shifted
// to its place. It decides which sort of parm the context makes from the bytes.
constexpr uint32_t Word(uint8_t kind) {
    return kRenModelServerId | (uint32_t{kind} << kSvrKindShift);
}

// The fixed part of a model component. `primitives` must match the model data linked to it, which
// is why the helper below takes it from there. A parameter row count at byte 46 stays 0 here, and
// rows, where a test wants them, follow the fixed part.
std::vector<uint8_t> ModelRecord(uint16_t primitives, uint32_t flags) {
    std::vector<uint8_t> r(kRenModelRecordBytes, 0);
    Put32(r, 0, Word(kRenModelKindModel));
    Put16(r, 32, 2); // material capacity
    Put16(r, 34, primitives);
    Put32(r, 48, flags);
    return r;
}

using modeltest::Header;

// The server fixture. A model parm is made from bytes, gets its data and materials as children,
// and is resolved when its component list ends; only then can clients be activated from it.
// Tear-down runs the other way: clients and contexts go first, then the material definitions their
// slots point to, then the frame memory.
class RenModelServerTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        Thread_RegisterMain();
        // The frame region has to exist before the allocator is synchronised with it, and both
        // before anything activates that may take memory from the frame.
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
        FrameBlockAllocator::Sync();
        svrClearServerTable();
        context = modeltest::StartServer(&server, &contextParm);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        renModelServer_Destroy(server);
        // The definitions can go only after the contexts, since the model parms keep pointers to
        // them in their material slots.
        for (renMaterialClientParm* d : definitions) renMaterialRecord_Destroy(d);
        svrClearServerTable();
        renDrawSubmit_Reset();
        FrameRegion_Swap();
        FrameRegion_Release();
        GameObjectTest::TearDown();
    }
    // A material definition outside any package (a shared one: no instance per object).
    renMaterialClientParm* Definition() {
        const std::vector<uint8_t> record = rentest::MaterialBytes{}.Build();
        renMaterialClientParm* d =
            renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        // Listed here, the definition is destroyed by TearDown. Tests that create a material
        // directly are not covered by this and destroy it themselves once its model is removed.
        if (d != nullptr) definitions.push_back(d);
        return d;
    }
    svrClientParm* Parm(const std::vector<uint8_t>& record, const char* name = "MDL_Test") {
        return modeltest::Parm(context, record, name);
    }
    // The model over `data` whose component list also names `links` (its materials).
    renModelClientParm* Model(ModelDataBytes& data, uint32_t flags,
                              const std::vector<svrClientParm*>& links = {}) {
        // The data record and the component are two separate parms; the component reaches its data
        // only through its child list. The view later read from the parm is of this parm's copy,
        // not of the caller's `data`.
        svrClientParm* modelData = Parm(data.bytes, "MDD_Test");
        auto* parm = static_cast<renModelClientParm*>(Parm(ModelRecord(uint16_t(data.primitives), flags)));
        if (parm == nullptr || modelData == nullptr) return nullptr;
        // Children must be in the list before ReleaseClientParm below, because that call is where
        // the parm takes its data and material slots from them. A child pushed afterwards would
        // not be seen. Materials fill slots in the order of `links`.
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, modelData));
        for (svrClientParm* link : links) EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, link));
        context->ReleaseClientParm(nullptr, parm); // the end of its component list
        return parm;
    }
    // Adds and activates a client in one step, inside an immediate scope. The result is null when
    // the kind makes no client; an activation that fails is reported, but the client is still
    // returned.
    svrClientList* Activated(const svrClientParm* parm, goGameObject* owner) {
        svrImmediateScope immediate;
        svrClientList* client = context->AddClientToContext(parm, owner);
        if (client != nullptr) EXPECT_TRUE(context->ActivateClient(client));
        return client;
    }

    renModelServer* server = nullptr;
    svrMultiClientParm contextParm;
    renModelServerContext* context = nullptr;
    // The definitions this fixture owns. The models and parms only point to them.
    std::vector<renMaterialClientParm*> definitions;
};

TEST_F(RenModelServerTest, KindsMakeTheirParmsAndClients) {
    ModelDataBytes data({{1}, {1}});
    data.bytes[2] = kRenModelKindData;
    Put32(data.bytes, 0, Word(kRenModelKindData));
    std::vector<uint8_t> plain(32, 0);
    struct Case {
        // Which kinds make a parm, and which of those also make a client. Kinds 1 and 4 are plain
        // data: they have a parm but nothing to activate. Kinds 3, 6 and 9 are refused at the parm
        // already.
        uint8_t kind;
        bool parm, client;
    } const cases[] = {{1, true, false}, {2, true, true},   {3, false, false}, {4, true, false},
                       {5, true, true},  {6, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        // The model and data kinds need records of their proper size and layout; 32 zero bytes do
        // for the rest. The type word is stamped last, so one loop serves the valid and the
        // refused kinds.
        std::vector<uint8_t> record = c.kind == kRenModelKindModel ? ModelRecord(2, 0) : plain;
        if (c.kind == kRenModelKindData) record = data.bytes;
        Put32(record, 0, Word(c.kind));
        svrClientParm* parm = Parm(record);
        EXPECT_EQ(parm != nullptr, c.parm) << int(c.kind);
        if (parm == nullptr) continue;
        EXPECT_EQ(parm->Kind(), c.kind);
        goGameObject* owner = Make("GO_Owner");
        // The scope lasts to the end of this turn of the loop, so the add and the remove both fall
        // inside it.
        svrImmediateScope immediate;
        svrClientList* client = context->AddClientToContext(parm, owner);
        EXPECT_EQ(client != nullptr, c.client) << int(c.kind);
        if (client != nullptr) EXPECT_TRUE(context->RemoveClient(client));
    }
    // A kind-1 copy never keeps the address its record carries.
    std::vector<uint8_t> withAddress = data.bytes;
    // Eight bytes that look like a pointer, put where the runtime keeps the geometry address. If
    // the copy kept them, later code would follow an address that came from a file; the field must
    // read 0 until the server sets it.
    const uint64_t bogus = 0xDEADBEEF0000ull;
    std::memcpy(withAddress.data() + kModelDataGeometry, &bogus, 8);
    svrClientParm* copy = Parm(withAddress);
    ASSERT_NE(copy, nullptr);
    uint64_t kept;
    std::memcpy(&kept, reinterpret_cast<uint8_t*>(copy) + kModelDataGeometry, 8);
    EXPECT_EQ(kept, 0u);
    // The copy also remembers how long its record was. The checked walks depend on that size as
    // their bound.
    EXPECT_EQ(renModelRecord_Data(copy).size, withAddress.size());
}

TEST_F(RenModelServerTest, SlotRuleAndScaleOfAModel) {
    // Without flags each node gets a primary slot, and the list goes to the heap from the fifth
    // on. kRenModelWhole trades them for one secondary slot for the whole model, and
    // kRenModelNoSlots wins when both are set.
    struct Case {
        uint32_t flags;
        uint32_t nodes;
        uint32_t primarySlots;
        bool secondarySlot;
    } const cases[] = {{0, 5, 5, false},
                       {0, 4, 4, false},
                       {kRenModelWhole, 3, 0, true},
                       {kRenModelNoSlots, 3, 0, false},
                       {kRenModelNoSlots | kRenModelWhole, 2, 0, false}};
    for (const Case& c : cases) {
        std::vector<std::vector<uint16_t>> lods(c.nodes, std::vector<uint16_t>{1});
        ModelDataBytes data(lods, Word(kRenModelKindData));
        renModelClientParm* parm = Model(data, c.flags);
        ASSERT_NE(parm, nullptr);
        EXPECT_NE(parm->flags & kPrimResolved, 0u);
        goGameObject* owner = Make("GO_Model");
        auto* model = static_cast<renModel*>(Activated(parm, owner));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->gpuSlots.Count(), c.primarySlots) << c.flags << " " << c.nodes;
        EXPECT_EQ(model->gpuSlots.IsInline(), c.primarySlots <= 4);
        EXPECT_EQ(model->instanceSlot >= 0, c.secondarySlot);
        EXPECT_EQ(model->rootJoint, 7);
        // The 2.5 that the data stores first, as its radius, is the last element here.
        EXPECT_EQ(model->shadowSphere[3], 2.5f);
        EXPECT_EQ(model->scale, 1.0f);
        // Exact totals work because each turn of the loop removes its model again; a leaked slot
        // would spoil the count of the next case as well as the checks below.
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), c.primarySlots);
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), c.secondarySlot ? 1u : 0u);
        svrImmediateScope immediate;
        // Deactivation comes before removal. The slot counts are read after both, when the primary
        // and the secondary list must be empty again.
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 0u) << "the slots go back";
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);
    }

    // The scale is one over the owner chain's product; a zero scale in it gives FLT_MIN.
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    // The factors are stored as half floats. With 2 on the parent and 4 on the child the product
    // is 8, and the model's scale is 1 / 8 = 0.125.
    parent->factors[1] = HalfFromFloat(2.0f);
    child->factors[1] = HalfFromFloat(4.0f);
    EXPECT_EQ(renModel_ChainScale(child), 0.125f);
    // A zero anywhere in the chain would mean a division by zero. The result is the smallest
    // normal float instead, so later arithmetic meets neither an infinity nor a NaN.
    parent->factors[1] = 0;
    EXPECT_EQ(renModel_ChainScale(child), FLT_MIN);
    EXPECT_EQ(renModel_ChainScale(nullptr), 1.0f);
}

// Writes the floats one after another from `at`. Like the other writers it does not grow the
// vector.
void PutF32(std::vector<uint8_t>& b, size_t at, std::initializer_list<float> values) {
    for (float v : values) {
        std::memcpy(b.data() + at, &v, 4);
        at += 4;
    }
}

// Node spheres come from each node's box; new model data makes them again. A row the
// parameters do not have draws the defaults.
TEST_F(RenModelServerTest, NodeSpheresFollowTheModelDataAndRowsOutsideTheParametersAreTheDefaults) {
    ModelDataBytes data({{1}, {1}}, Word(kRenModelKindData));
    uint32_t node0 = 0;
    std::memcpy(&node0, data.bytes.data() + kModelDataNodes, 4);
    // The three half axes lie along x, y and z with lengths 1, 2 and 2; the minus sign only flips
    // a direction. The sphere round the box has the radius sqrt(1 + 4 + 4) = 3, about the centre
    // (5, 6, 7).
    PutF32(data.bytes, node0 + 4, {1, 0, 0, 0, 2, 0, 0, 0, -2}); // half axes
    PutF32(data.bytes, node0 + 40, {5, 6, 7});                   // centre
    // Two rows whose cells name no values.
    std::vector<uint8_t> record = ModelRecord(2, kRenModelNoSlots);
    // Two parameter rows are announced, and the bytes after the fixed record hold their cells.
    // Filled with 0xFF they name no value, so the rows exist and can be selected although they
    // change nothing.
    Put16(record, 46, 2);
    record.resize(kRenModelRecordBytes + 4 * 8, 0xFF);
    svrClientParm* modelData = Parm(data.bytes, "MDD_Test");
    auto* parm = static_cast<renModelClientParm*>(Parm(record));
    ASSERT_TRUE(parm != nullptr && modelData != nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, modelData));
    // From here the parm is resolved with its data, which the activation in the next statement
    // needs.
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    const float* sphere = model->GetNodeSphere(0);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(std::vector<float>(sphere, sphere + 4), (std::vector<float>{5, 6, 7, 3}));
    EXPECT_EQ(model->GetNodeSphere(1)[3], 0.0f) << "a node without extent";
    // A node index past the data gives null, unlike a node without extent, which has a sphere of
    // radius 0.
    EXPECT_EQ(model->GetNodeSphere(2), nullptr);

    ModelDataBytes three({{1}, {1}, {1}}, Word(kRenModelKindData));
    // The spheres are made again for three nodes, so the old centre and radius of node 0 must not
    // survive; its new box is all zero.
    model->SetModelData(three.View());
    EXPECT_EQ(model->nodeSphereCount, 3u);
    EXPECT_EQ(model->GetNodeSphere(0)[3], 0.0f);
    // Puts the parm's own data back before `three` goes out of scope, because the view given above
    // only borrows its bytes.
    model->SetModelData(parm->Data());

    // Valid rows are 0 and 1, and -1 stands for the defaults. Anything else, too high or too low,
    // is stored as -1, so the row the model keeps can be used for a lookup without a further
    // check.
    struct RowCase {
        int32_t asked, kept;
    } const rows[] = {{1, 1}, {-1, -1}, {0, 0}, {2, -1}, {-7, -1}};
    for (const RowCase& r : rows) {
        model->SetRow(r.asked);
        EXPECT_EQ(model->row, r.kept) << r.asked;
        EXPECT_EQ(model->GetDrawRecord(1), parm->GetDrawRecord(r.kept, 1)) << r.asked;
        EXPECT_NE(model->GetDrawRecord(1), nullptr) << r.asked;
    }
    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(model));
    ASSERT_TRUE(context->RemoveClient(model));
}

// Bounds from a pose, relative to the root joint (7): one bound joint gives its own sphere,
// several the sphere around the valid ones' box; none valid and the same pose again keep it.
TEST_F(RenModelServerTest, BoundsFromAPoseTakeTheValidBoundJointsAndKeepTheLastOtherwise) {
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    renModelClientParm* parm = Model(data, kRenModelNoSlots);
    ASSERT_NE(parm, nullptr);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    // No nodes: the bound joints follow the node offsets. Joint 2, radius 1 at (1, 0, 0); joint 3.
    ModelDataBytes bound({}, Word(kRenModelKindData));
    // Room for two entries of a joint index, a radius and a centre. The data has no nodes, so the
    // table of bound joints starts where the node offsets would.
    bound.bytes.resize(kModelDataNodes + 2 * kModelBoundJointBytes, 0);
    Put32(bound.bytes, kModelDataNodes, 2);
    PutF32(bound.bytes, kModelDataNodes + 4, {1, 1, 0, 0});
    Put32(bound.bytes, kModelDataNodes + 20, 3);
    PutF32(bound.bytes, kModelDataNodes + 24, {1, 0, 0, 0});

    // Joint 2 doubles sizes and moves by 5 along z, and the root joint 7 sits at z = 1. The bound
    // sphere at (1, 0, 0) therefore ends at (2, 0, 5), or (2, 0, 4) seen from the root, and its
    // radius of 1 becomes 2.
    Mat44 joints[8];
    for (Mat44& m : joints) m = Mat44_Identity();
    joints[2] = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0),
                               Vec4_Set(0, 0, 5, 1));
    joints[7].r[3] = Vec4_Set(0, 0, 1, 1);
    // Joint 3 carries 0x03 and so lacks the valid bit: other bits being set is not enough for it
    // to count.
    uint8_t valid[8] = {0, 0, kRenPoseJointValid, 0x03, 0, 0, 0, kRenPoseJointValid};
    uint8_t none[8] = {};
    // The first two poses have the same contents but are separate objects. A pose counts as the
    // same one by its address, so the second of them makes the bounds be computed again while a
    // repeat of the first does not.
    const renModelPose poses[] = {{joints, valid, 8}, {joints, valid, 8}, {joints, none, 8}};
    const float sqrt3 = std::sqrt(3.0f);
    struct Case {
        uint16_t boundJoints;
        const renModelPose* pose;
        std::vector<float> sphere; // centre, radius
    } const cases[] = {
        {1, &poses[0], {2, 0, 4, 2}},         // (1, 0, 0) scaled by 2, moved by 5 - 1
        {2, &poses[0], {2, 0, 4, 2}},         // the same pose: nothing
        {2, &poses[1], {2, 0, 4, 2 * sqrt3}}, // joint 3 lacks 0x40: the box of joint 2
        {2, &poses[2], {2, 0, 4, 2 * sqrt3}}, // none valid: the last sphere stays
    };
    // The cases build on each other and share one model. The second shows that a changed joint
    // count alone does not refresh the bounds. In the third, the sphere of radius 2 becomes a box
    // with half sides of 2, whose corner lies 2 * sqrt(3) from the centre.
    for (const Case& c : cases) {
        Put16(bound.bytes, kModelDataBoundJoints, c.boundJoints);
        model->SetModelData(bound.View());
        model->UpdateBounds(c.pose);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(model->shadowSphere[i], c.sphere[i], 1e-5f) << c.boundJoints << " " << i;
    }
    // Returns the model to the parm's data: `bound` and the poses are locals of this test.
    model->SetModelData(parm->Data());
    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(model));
    ASSERT_TRUE(context->RemoveClient(model));
}

// A material of bit 7 or 26 takes the model's slots away; other bits leave the rule alone.
TEST_F(RenModelServerTest, MaterialBitsSevenAndTwentySixMeanNoSlots) {
    struct Case {
        // Two nodes would normally take two slots. Bit 3 shows that not just any flag removes
        // them.
        uint32_t materialFlags;
        uint32_t slots;
    } const cases[] = {{0, 2}, {1u << 3, 2}, {1u << 7, 0}, {1u << 26, 0}};
    for (const Case& c : cases) {
        rentest::MaterialBytes bytes;
        bytes.flags = c.materialFlags;
        const tools::ByteVector record = bytes.Build();
        renMaterialClientParm* material =
            renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        ASSERT_NE(material, nullptr);
        ModelDataBytes data({{1}, {1}}, Word(kRenModelKindData));
        svrClientParm* modelData = Parm(data.bytes, "MDD_Test");
        auto* parm = static_cast<renModelClientParm*>(Parm(ModelRecord(2, 0)));
        ASSERT_NE(parm, nullptr);
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, material));
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, modelData));
        context->ReleaseClientParm(nullptr, parm);
        ASSERT_EQ(parm->materialCount, 1u);
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->gpuSlots.Count(), c.slots) << std::hex << c.materialFlags;
        EXPECT_EQ(model->instanceSlot, -1);
        // The two go together: a model whose material denies it slots reports that it needs draw
        // slots of its own.
        EXPECT_EQ(model->NeedsOwnDrawSlots(), c.slots == 0) << std::hex << c.materialFlags;
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
        // The material is not in `definitions`, so it is destroyed here, and only after the model
        // that used it is gone.
        renMaterialRecord_Destroy(material);
    }
}

// Request words rise byte by byte; a high-mip request lifts the five levels of every material
// of the model to full resolution and leaves the flag byte as it was.
TEST_F(RenModelServerTest, HighMipRequestsRaiseEveryMaterialsLevels) {
    rentest::MaterialBytes bytes;
    const tools::ByteVector record = bytes.Build();
    renMaterialClientParm* material =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
    ASSERT_NE(material, nullptr);
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    auto* parm = static_cast<renModelClientParm*>(Parm(ModelRecord(1, 0)));
    ASSERT_NE(parm, nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, material));
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, Parm(data.bytes, "MDD_Test")));
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->materialCount, 1u);

    // Requests merge byte by byte to the larger value: 3 and 4 give 4, 0 and 2 give 2, 5 and 1
    // give 5. Taking the larger word as a whole would lose levels of the other request.
    const uint8_t a[5] = {3, 0, 5, 1, 2}, b[5] = {4, 2, 1, 0, 2}, merged[5] = {4, 2, 5, 1, 2};
    material->RequestStreaming(a, 1);
    // The second request comes without the flag, yet the flag of the first remains and the read
    // below still answers true. Requests can only raise the word until it is cleared.
    material->RequestStreaming(b, 0);
    uint8_t levels[5];
    EXPECT_TRUE(material->ReadStreamingRequest(levels));
    EXPECT_EQ(std::memcmp(levels, merged, 5), 0);
    renModel_RequestHighMips(model, true);
    EXPECT_TRUE(material->ReadStreamingRequest(levels)) << "the flag byte stays";
    for (uint8_t level : levels) EXPECT_EQ(level, 16);
    // Five level bytes and one flag byte make 48 bits. The bits above must stay 0, which a carry
    // or a wrong shift would break.
    EXPECT_EQ(material->streamingRequest.load() >> 48, 0u);
    // Clears levels and flag together. Without this the flag of the earlier requests would still
    // be there and the unforced request could not be told from a forced one.
    material->ClearStreamingRequest();
    renModel_RequestHighMips(model, false);
    EXPECT_FALSE(material->ReadStreamingRequest(levels)) << "unforced: every level, no flag";
    for (uint8_t level : levels) EXPECT_EQ(level, 16);
    renModel_RequestHighMips(model, true);
    EXPECT_TRUE(material->ReadStreamingRequest(levels)) << "forced: the flag the collection reads";
    // From a distance: the levels one texel a unit needs there, nearer asking for more.
    const float unit[4] = {1, 1, 1, 1};
    uint8_t nearLevels[5], farLevels[5];
    // The expected levels come from the same function, for a density of 1 in each channel, so the
    // test follows the screen width instead of fixed numbers.
    renMipLevelsForDistance(unit, 2.0f, 1.0f, renMipScreenWidth(), nearLevels);
    renMipLevelsForDistance(unit, 200.0f, 1.0f, renMipScreenWidth(), farLevels);
    material->ClearStreamingRequest();
    renModel_RequestTextureMips(model, 200.0f);
    EXPECT_FALSE(material->ReadStreamingRequest(levels));
    EXPECT_EQ(std::memcmp(levels, farLevels, 5), 0);
    // Asked without clearing first: the word still holds the far levels, and the nearer request
    // has to lift them.
    renModel_RequestTextureMips(model, 2.0f);
    material->ReadStreamingRequest(levels);
    EXPECT_EQ(std::memcmp(levels, nearLevels, 5), 0) << "the nearer request raises the word";
    EXPECT_GE(nearLevels[4], farLevels[4]);

    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(model));
    ASSERT_TRUE(context->RemoveClient(model));
    renMaterialRecord_Destroy(material);
}

TEST_F(RenModelServerTest, UpdateHandsModelsAndSetsToTheFrameLists) {
    // The update must cope with a context that has no clients, and must still leave both lists
    // readable with a count of 0.
    server->Update(nullptr);
    EXPECT_EQ(renFrameModelList().count, 0u) << "an empty context appends nothing";
    EXPECT_EQ(renFrameStaticMeshList().count, 0u);

    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    renModelClientParm* parm = Model(data, 0);
    ASSERT_NE(parm, nullptr);
    std::vector<uint8_t> set(32, 0);
    Put32(set, 0, Word(kRenModelKindStaticMesh));
    svrClientParm* setParm = Parm(set);
    ASSERT_NE(setParm, nullptr);
    std::vector<svrClientList*> models, sets;
    // All 70 models share one parm. The number is chosen above one chunk of the list, so that the
    // appended second chunk has to follow the first without a gap.
    for (int i = 0; i < 70; ++i) models.push_back(Activated(parm, Make("GO_Model")));
    for (int i = 0; i < 3; ++i) sets.push_back(Activated(setParm, Make("GO_Set")));
    server->Update(nullptr);
    ASSERT_EQ(renFrameModelList().count, 70u) << "two chunks of the list";
    ASSERT_EQ(renFrameStaticMeshList().count, 3u);
    // The lists hold the objects as the job bodies read them, not their client base (which lies
    // past the vtable).
    for (svrClientList* m : models) {
        // The cast moves the pointer from the client base to the start of the object. The lists
        // hold untyped pointers, so storing the base address would compile and make the jobs read
        // at the wrong offset.
        void* model = static_cast<renModel*>(m);
        EXPECT_NE(static_cast<void*>(m), model);
        EXPECT_NE(std::find(renFrameModelList().items, renFrameModelList().items + 70, model),
                  renFrameModelList().items + 70);
    }
    for (svrClientList* m : sets)
        EXPECT_NE(std::find(renFrameStaticMeshList().items, renFrameStaticMeshList().items + 3,
                            static_cast<void*>(static_cast<renStaticMesh*>(m))),
                  renFrameStaticMeshList().items + 3);
    EXPECT_NE(static_cast<renStaticMeshClientParm*>(setParm)->prepared, 0)
        << "the first client prepared its set";
}

// A set's material children are its parts' material slots, in order; its first client builds
// the parts' draw information with them.
TEST_F(RenModelServerTest, AStaticSetKeepsItsMaterialsForItsPartsDrawInformation) {
    rentest::MaterialBytes bytes;
    bytes.flags = 1u << 5;
    const tools::ByteVector record = bytes.Build();
    renMaterialClientParm* material =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
    ASSERT_NE(material, nullptr);
    StaticMeshSpec spec = StaticMeshTwoGroups();
    // The second part names slot 1 while the set has only slot 0. Its draw information must come
    // out as that of a part without material, not from a read past the table.
    spec.parts[1].materialSlot = 1; // past the set's one material
    StaticMeshBytes data(spec);
    Put32(data.bytes, 0, Word(kRenModelKindRecord));
    svrClientParm* dataParm = Parm(data.bytes, "MSD_Test");
    std::vector<uint8_t> set(32, 0);
    Put32(set, 0, Word(kRenModelKindStaticMesh));
    auto* setParm = static_cast<renStaticMeshClientParm*>(Parm(set));
    ASSERT_NE(setParm, nullptr);
    ASSERT_NE(dataParm, nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&setParm->children, material));
    ASSERT_TRUE(PooledList::PushBackLazy(&setParm->children, dataParm));
    // Resolves the set: after this its material table and its part data are filled from the two
    // children.
    context->ReleaseClientParm(nullptr, setParm);
    ASSERT_EQ(setParm->materialCount, 1u);
    EXPECT_EQ(setParm->materials[0], material);
    ASSERT_EQ(setParm->data.partCount, 2u);
    svrClientList* client = Activated(setParm, Make("GO_Set"));
    ASSERT_NE(client, nullptr);
    ASSERT_NE(setParm->drawInfo, nullptr);
    EXPECT_EQ(setParm->drawInfo[0].instance, material->sharedInstance);
    // Bit 12 is clear for the part whose material was found and set for the one without. Together
    // the two checks show that the state comes from the material and not from a common default.
    EXPECT_EQ(setParm->drawInfo[0].stateFlags & (1u << 12), 0u) << "the material's depth test";
    EXPECT_NE(setParm->drawInfo[1].stateFlags & (1u << 12), 0u) << "no material";
    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(client));
    ASSERT_TRUE(context->RemoveClient(client));
    renMaterialRecord_Destroy(material);
}

TEST_F(RenModelServerTest, PreStreamPointsAreEightAtMost) {
    dc::InstallSchema();
    alignas(16) static dc::tPreStream enabled{}, disabled{};
    enabled.Enabled = 1;
    dc::ClientBase::ClientParmBase on, off;
    ASSERT_TRUE(dc::InitTypeParm(&on, Word(kRenModelKindPreStream), "PRE_On", &enabled,
                                 dc::TypeNumberOf<dc::tPreStream>::value));
    ASSERT_TRUE(dc::InitTypeParm(&off, Word(kRenModelKindPreStream), "PRE_Off", &disabled,
                                 dc::TypeNumberOf<dc::tPreStream>::value));
    on.animChannelFirst = off.animChannelFirst = 0xFFFD; // hung from the owner's model root
    // The points that must not appear are placed at x = 50 and 60, while the valid ones have x
    // from 0 to 8. A single comparison with 9 below thus tells them apart.
    Activated(&off, Make("GO_Off", nullptr, 0, gotest::Translation(50, 0, 0)));
    // Under a parent whose skeleton is hidden.
    goObjectSeamHooks objectHooks{};
    objectHooks.skeletonHidden = [](const anmSkeleton*) { return true; };
    goObjectSeams_Install(&objectHooks);
    goGameObject* hiddenParent = Make("GO_HiddenParent");
    GiveSkeleton(hiddenParent, {Mat44_Identity()}, {-1});
    goGameObject* hidden = Make("GO_Hidden", nullptr, 0, gotest::Translation(60, 0, 0));
    gotest::HangFromModelRoot(hidden, hiddenParent);
    Activated(&on, hidden);
    // Nine enabled points for eight places. The refused count is 1 and not 3, so the disabled and
    // the hidden point are sorted out before the capacity is tested.
    for (int i = 0; i < 9; ++i)
        Activated(&on, Make("GO_On", nullptr, 0, gotest::Translation(float(i), 1, 2)));
    server->Update(nullptr);
    const renPreStreamList& points = renPreStreamPoints();
    ASSERT_EQ(points.count, kRenPreStreamCapacity);
    EXPECT_EQ(points.refused, 1u) << "the ninth is counted, never written";
    for (int i = 0; i < points.count; ++i) {
        EXPECT_LT(points.points[i][0], 9.0f) << "neither the disabled nor the hidden one";
        EXPECT_EQ(points.points[i][1], 1.0f);
        EXPECT_EQ(points.points[i][2], 2.0f);
        EXPECT_EQ(points.points[i][3], 1.0f);
    }
    server->Update(nullptr);
    EXPECT_EQ(renPreStreamPoints().count, kRenPreStreamCapacity) << "the list starts again each update";
    // The hooks are a local of this test; leaving them installed would keep a pointer to them
    // after it returns.
    goObjectSeams_Install(nullptr);
}

TEST_F(RenModelServerTest, TheGameObjectsReachTheirModelsBytes) {
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    renModelClientParm* parm = Model(data, 0);
    ASSERT_NE(parm, nullptr);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    mdlClient_SetFlagByte(model, 1);
    mdlClient_SetSecondByte(model, 9);
    EXPECT_EQ(model->objectFlag, 1);
    EXPECT_EQ(model->objectByte, 9);
    // Without an anchor joint the function answers false, so a caller must look at the result
    // before it uses the joint or the offset.
    int32_t joint = 0;
    Float3 offset{};
    EXPECT_FALSE(mdlClient_GetAnchor(model, &joint, &offset)) << "no anchor joint";
    model->anchorJoint = 4;
    model->anchorOffset[1] = 0.5f;
    ASSERT_TRUE(mdlClient_GetAnchor(model, &joint, &offset));
    EXPECT_EQ(joint, 4);
    EXPECT_EQ(offset.y, 0.5f);
}

// Written on a worker thread and read by the test, hence atomic. It is a global because the hook's
// lambda captures nothing.
std::atomic<bool> g_drawDone{false};

TEST_F(RenModelServerTest, DestroyingAModelWithFrameDataWaitsForItsDrawJobs) {
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    renModelClientParm* parm = Model(data, 0);
    ASSERT_NE(parm, nullptr);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    Scheduler_SetThreadSlot(0);
    // The scheduler runs in memory the test supplies, aligned to 16384 bytes. It may be freed only
    // after the shutdown at the end.
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(2));
    ASSERT_TRUE(Scheduler_Start(2, block));
    renFrameBlocks_Init();
    renFrameBlocks_Reset();
    renModelJobHooks hooks;
    hooks.drawModels = [](renModel* const*, uint32_t, const renModelDrawSetup*) {
        // The pause holds the draw job long enough that the removal below reaches the model while
        // the job still runs. A destruction that did not wait would then find the flag still
        // false.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        g_drawDone = true;
    };
    renModelHooks_Install(&hooks);
    g_drawDone = false;
    void* ref = model;
    ASSERT_TRUE(renFrameModelList().Append(&ref, 1));
    // A non-null first link marks the model as used by this frame; that is what makes its
    // destruction wait. The value itself is not read here, as the draw hook is a stand-alone
    // lambda.
    model->frameData[0] = model; // prepared this frame
    // The producer is registered before the jobs are submitted and released only after the model
    // is gone, so the draw list stays open for the whole overlap.
    renDrawList().AddProducer();
    renSubmitPrepareJobs();
    renSubmitDrawJobs();
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
    }
    EXPECT_TRUE(g_drawDone.load()) << "the model went only after its draw job";
    renDrawList().ReleaseProducer();
    renFinishFrameDraws();
    renDrawList().Finish();
    renModelHooks_Install(nullptr);
    renFrameBlocks_Reset();
    renFrameBlocks_Release();
    Scheduler_Shutdown();
    std::free(block);
}

// The draw body: a model's parts, LODs and views as its draw job sees them.
class RenModelDrawTest : public RenModelServerTest {
protected:
    // What the tests keep of a draw request. The sink copies these values because the request is
    // handed over by reference for the length of the call.
    struct Drawn {
        uint32_t node;
        int32_t lod;
        float fade;
        uint64_t views;
        float depth;
    };
    static void Record(const renModelPartDrawRequest& r, void* user) {
        static_cast<std::vector<Drawn>*>(user)->push_back({r.node, r.lod, r.fade, r.viewMask, r.sortDepth});
    }
    void SetUp() override {
        RenModelServerTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            views[i] = renModelViewRecord{};
            views[i].viewId = i;
            views[i].matrices[1] = Mat44_Identity();
        }
        viewpoint = renModelViewpoint{};
        // One bit per view: 3 lets the viewpoint feed view 0 and view 1. The tests compare a
        // draw's mask with this.
        viewpoint.viewMask = 3;
        viewpoint.lodScale = 1.0f;
        viewpoint.negatedForward[2] = -1.0f; // looking down -z at the origin
        setup = renModelDrawSetup{2, views, 1, 2, &viewpoint};
        // The input points at members of the fixture, so a test can change a view, the viewpoint
        // or the frame and submit again without building the input anew.
        input.setup = &setup;
        input.sink = &Record;
        input.user = &drawn;
    }
    // One node (a unit box at the origin) of two LODs switching at 10 and 20, one primitive each,
    // drawn with one material.
    renModel* TwoLodModel(uint32_t flags, uint16_t firstFlags) {
        data = std::make_unique<ModelDataBytes>(std::vector<std::vector<uint16_t>>{{1, 1}},
                                                Word(kRenModelKindData));
        renModelClientParm* parm = Model(*data, flags, {Definition()});
        if (parm == nullptr) return nullptr;
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
        if (model == nullptr) return nullptr;
        // The data names joint 7 as its root, but the frames used here bring no joints; root 0
        // takes that out of the picture.
        model->rootJoint = 0;
        // The model's own copy of the data: switch distances and the primitives' boxes.
        const int32_t nodeAt = LoadAt<int32_t>(model->modelData.bytes + kModelDataNodes);
        // The edits go to the copy the model reads, after activation. Changing `data` at this
        // point would have no effect on the model.
        for (uint32_t l = 0; l < 2; ++l) {
            const uint32_t lodAt =
                nodeAt + LoadAt<uint32_t>(model->modelData.bytes + nodeAt + kModelNodeLods + 4 * l);
            const float distance = 10.0f * float(l + 1);
            std::memcpy(model->modelData.bytes + lodAt + kModelLodSwitch, &distance, 4);
        }
        // Axis a starts at 4 + 12 * a, and its own component lies 4 * a further on. Writing 0.5
        // there puts the three half axes on the diagonal and gives a unit box.
        for (uint32_t a = 0; a < 3; ++a) { // the node's box: half axes of 0.5
            const float half = 0.5f;
            std::memcpy(model->modelData.bytes + nodeAt + 4 + 12 * a + 4 * a, &half, 4);
        }
        for (size_t p = 0; p < data->primitiveAt.size(); ++p)
            reinterpret_cast<renPrimitive*>(model->modelData.bytes + data->primitiveAt[p])->flags =
                p == 0 ? firstFlags : 0;
        frame = renModelFrameData{};
        // Links the fixture's frame as if the prepare step had run. Each test clears the link when
        // it has finished drawing, since `frame` is not frame memory and a model with a link
        // counts as in use.
        model->frameData[0] = &frame;
        return model;
    }
    void At(float z) {
        viewpoint.position[0] = 0.0f;
        viewpoint.position[1] = 0.0f;
        viewpoint.position[2] = z;
    }
    // Reads through memcpy, since the offsets in the data guarantee no alignment for T.
    template <class T> static T LoadAt(const uint8_t* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    renModelViewRecord views[2];
    renModelViewpoint viewpoint;
    renModelDrawSetup setup{};
    renModelSubmitInput input;
    renModelFrameData frame;
    std::unique_ptr<ModelDataBytes> data;
    std::vector<Drawn> drawn;
};

TEST_F(RenModelDrawTest, LodPerPartAndTheDoubleDrawOfACrossFade) {
    // The switches lie at 10 and 20. At 9.5 the distance is close enough to 10 for the fade, so
    // LOD 0 is drawn with +f and LOD 1 with -f; without the primitive's flag only LOD 0 is drawn.
    // The scaled cases move the distance instead: 15 * 0.5 = 7.5 stays in LOD 0, and 8 / 0.5 = 16
    // falls in LOD 1.
    struct Case {
        float distance;
        uint16_t firstFlags;
        std::vector<std::pair<int32_t, int>> draws; // LOD and the fade's sign
        float modelScale = 1.0f;                    // with the owner's scaled-LOD flag unless both are 1
        float placement = 1.0f;
    } const cases[] = {
        {5.0f, kRenLodCrossFade, {{0, 0}}},
        {9.5f, kRenLodCrossFade, {{0, 1}, {1, -1}}}, // n at +f, n + 1 at -f
        {9.5f, 0, {{0, 0}}},                         // no cross-fade flag: one draw
        {15.0f, kRenLodCrossFade, {{1, 0}}},
        {25.0f, kRenLodCrossFade, {{1, 0}}}, // past the last switch: the last LOD
        {15.0f, 0, {{0, 0}}, 0.5f},          // an owner choosing at half its scale sees 7.5
        {8.0f, 0, {{1, 0}}, 1.0f, 0.5f},     // placed at half size: one over it, 16
    };
    for (const Case& c : cases) {
        drawn.clear();
        renModel* model = TwoLodModel(kRenModelNoSlots, c.firstFlags);
        ASSERT_NE(model, nullptr);
        At(c.distance);
        const bool scaled = c.modelScale != 1.0f || c.placement != 1.0f;
        if (scaled) {
            // The owner's flag is needed for either scale to count in the choice of the LOD. The
            // placement is applied to the three axis rows only, so the model stays at the origin.
            model->owner->flags |= 0x100000;
            model->scale = c.modelScale;
            for (int a = 0; a < 3; ++a) frame.root.r[a] = Vec4_Mul(frame.root.r[a], Vec4_Splat(c.placement));
        }
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        ASSERT_EQ(drawn.size(), c.draws.size()) << c.distance;
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].lod, c.draws[i].first) << c.distance;
            EXPECT_EQ(drawn[i].fade > 0.0f   ? 1
                      : drawn[i].fade < 0.0f ? -1
                                             : 0,
                      c.draws[i].second)
                << c.distance;
            EXPECT_EQ(drawn[i].views, 3u);
            // The depth is the least one over the box: from 5 units with a unit box it is 4.5, and
            // with a placement of 0.5 at distance 8 it is 7.75.
            EXPECT_FLOAT_EQ(drawn[i].depth, c.distance - 0.5f * c.placement) << "the box's near face";
        }
        // The two halves of a cross-fade use the same amount with opposite signs, so that each
        // pixel can go to exactly one of them.
        if (drawn.size() == 2) EXPECT_EQ(drawn[0].fade, -drawn[1].fade);
        // Looking away, the part lies behind the viewpoint: its depth stops at -50.
        drawn.clear();
        viewpoint.negatedForward[2] = 1.0f;
        renModel_SubmitDraws(model, input, nullptr);
        ASSERT_FALSE(drawn.empty());
        // With the direction reversed the box lies between -4.5 and -5.5 for a distance of 5, and
        // the least value is again the one taken.
        EXPECT_EQ(drawn[0].depth, -(c.distance + 0.5f * c.placement));
        viewpoint.negatedForward[2] = -1.0f;
        EXPECT_TRUE(stats.prepared);
        EXPECT_EQ(model->preparedFrameData, &frame);
        // The next turn resets `frame` and hands it to a new model, while this one stays active
        // until tear-down.
        model->frameData[0] = nullptr;
    }
}

TEST_F(RenModelDrawTest, TheGateAndAFarGroupState) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    At(5.0f);
    renPreStreamList points{};
    points.count = 2;
    input.preStream = &points;
    views[0].viewId = 0;

    // Hidden, faded out or hidden under the camera override: nothing drawn, nothing requested.
    struct Gate {
        uint8_t visible, inOverride;
        float visibility;
        bool cameraOverride;
    } const gates[] = {{0, 1, 1.0f, false}, {1, 1, 0.0f, false}, {1, 0, 1.0f, true}};
    for (const Gate& g : gates) {
        model->visible = g.visible;
        model->visibleInOverride = g.inOverride;
        frame.visibility = g.visibility;
        input.cameraOverride = g.cameraOverride;
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        EXPECT_TRUE(stats.gated);
        EXPECT_EQ(stats.partsDrawn, 0u);
        EXPECT_EQ(stats.streamingPasses, 0u);
        EXPECT_TRUE(drawn.empty());
    }
    model->visible = 1;
    model->visibleInOverride = 1;
    frame.visibility = 1.0f;
    input.cameraOverride = false;

    // The far state draws nothing, yet the main view and both pre-stream points stream, and a
    // streamed primitive that is not made yet is wanted.
    auto* primitive = reinterpret_cast<renPrimitive*>(model->modelData.bytes + data->primitiveAt[0]);
    // Marked as streamed but not as created, so LOD 0 has no buffers. At distance 5 it is the LOD
    // the model wants, which forces the fallback below.
    primitive->flags |= kPrimStreamed;
    renPrimResources::ResetWantedQueue();
    input.lodGroupState = 2;
    renModelSubmitStats stats;
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_FALSE(stats.gated);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(stats.streamingPasses, 3u) << "the main view and two pre-stream points";
    // Streaming has to run even when nothing is drawn: otherwise a model would come near with its
    // geometry not even asked for.
    EXPECT_TRUE(model->Parm()->IsPrimitiveWanted(primitive->index));
    // State 1 draws again. LOD 1 is not streamed and so counts as resident, which is why it takes
    // the place of LOD 0.
    input.lodGroupState = 1;
    renModel_SubmitDraws(model, input, &stats);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].lod, 1) << "LOD 0 is not resident: the nearest resident one";
    renPrimResources::ResetWantedQueue();
    model->frameData[0] = nullptr;
}

// An animated owner's skeleton reaches the draw through the owner's frame block: the prepare
// body links the block, the draw body takes its joints once it is filled (they are in world
// space: the model's own placement is not applied again), a joint the skeleton does not draw
// closes the gate, and a model with a skinned variant uploads its palette (inverse bind x
// joint) into the instance records its part draws name.
TEST_F(RenModelDrawTest, AnAnimatedOwnersJointsPlaceAndSkinItsPartsThroughItsFrameBlock) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    // Drops the fixture's frame, so that the prepare step has to make the frame data and the link
    // to the owner's block itself.
    model->frameData[0] = nullptr;
    renFrameBlocks_Init();
    renFrameBlocks_Reset();
    renCreateInstanceBuffers();
    renInstanceBuffersFlip();
    // Static because the hook lambdas capture nothing. Changing the array between frames changes
    // which joints the skeleton reports as drawn.
    static uint8_t s_flags[2];
    static const Mat44 s_inverseBinds[2] = {gotest::Translation(0, 1, 0), gotest::Translation(0, 2, 0)};
    renFrameBlockHooks hooks{};
    hooks.jointFlags = [](const anmSkeleton*, uint8_t* out, int32_t n) {
        std::memcpy(out, s_flags, size_t(n));
    };
    hooks.inverseBinds = [](const anmSkeleton*, Mat44*) { return &s_inverseBinds[0]; };
    renFrameBlocks_SetHooks(&hooks);
    anmSkeleton* skeleton =
        GiveSkeleton(model->owner, {gotest::Translation(0, 0, -3), gotest::Translation(0, 0, -4)}, {-1, 0});
    At(5.0f);
    Mat44 placed = Mat44_Identity();
    std::vector<std::pair<Mat44, int32_t>> got;
    input.user = &got;
    input.sink = [](const renModelPartDrawRequest& r, void* user) {
        static_cast<std::vector<std::pair<Mat44, int32_t>>*>(user)->push_back({r.world, r.paletteOffset});
    };
    // The model's own placement, which the skeleton's joints already hold.
    model->transform.local = gotest::Translation(7, 0, 0);
    // The data gives node 0 the joint 10, but this skeleton has only joints 0 and 1. The node is
    // tied to joint 0 before drawing.
    const uint16_t nodeJoint = 0;
    std::memcpy(model->modelData.bytes + LoadAt<int32_t>(model->modelData.bytes + kModelDataNodes),
                &nodeJoint, 2);

    // Runs one frame up to the point where drawing can start: prepare, then take the joints from
    // the block, once before it is filled and once after. The first attempt must give none, as the
    // matrices are not there yet. In the flags, 0x40 is the bit that separates a drawn joint from
    // one that is not.
    const auto frameWith = [&](uint8_t rootFlags) -> renModelFrameData* {
        got.clear();
        s_flags[0] = rootFlags;
        s_flags[1] = 0x43;
        renModel_PrepareFrame(&model, 1);
        auto* fd = static_cast<renModelFrameData*>(model->frameData[0]);
        if (fd == nullptr || fd->skeletonBlock == nullptr) return nullptr;
        fd->TakeSkeletonJoints();
        EXPECT_EQ(fd->jointCount, 0u) << "an unfilled block gives no joints";
        renFrameBlock_Fill(const_cast<renFrameBlock*>(fd->skeletonBlock));
        fd->TakeSkeletonJoints();
        return fd;
    };
    renModelFrameData* fd = frameWith(0x43);
    ASSERT_NE(fd, nullptr) << "the owner's frame block is linked";
    ASSERT_EQ(fd->jointCount, 2u);
    renModelSubmitStats stats;
    renModel_SubmitDraws(model, input, &stats);
    ASSERT_EQ(got.size(), 1u);
    // The expected place is the joint's matrix times the object's world matrix. The model's own
    // shift of 7 along x is left out on purpose; if the draw applied it, the comparison would be
    // off by 7.
    skeleton->object->GetModelWorldMatrix(&placed, true);
    Mat44 joint0;
    // The result is the middle argument: the product of the first and the third.
    Mat44::Mul(gotest::Translation(0, 0, -3), joint0, placed);
    gotest::ExpectNear(got[0].first, joint0);
    EXPECT_EQ(got[0].second, -1) << "no skinned variant: no palette";
    renFrameBlocks_Reset();

    // The same joint without the 0x40 bit. The node hangs from it, so the model is gated although
    // the matrices are valid.
    fd = frameWith(0x03);
    ASSERT_NE(fd, nullptr);
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_TRUE(stats.gated) << "the root joint is not drawn";
    EXPECT_TRUE(got.empty());
    renFrameBlocks_Reset();

    static const renShaderSet kSkinned{kRenVertexSkinned | 512u, 0, nullptr};
    // The draw slot belongs to the shared parm, so the change is undone right after the
    // submission, before any check can leave the test.
    auto* slot = const_cast<renPartDrawSlot*>(model->DrawSlot(0));
    ASSERT_NE(slot, nullptr);
    const renShaderSet* kept = slot->shaders;
    slot->shaders = &kSkinned;
    fd = frameWith(0x43);
    ASSERT_NE(fd, nullptr);
    renModel_SubmitDraws(model, input, &stats);
    slot->shaders = kept;
    ASSERT_EQ(got.size(), 1u);
    ASSERT_GE(got[0].second, 0);
    // The palette offset counts bytes from the start of the instance memory's current half, and
    // each matrix takes 48 bytes; joint 1 is thus found at offset + 48.
    const uint8_t* rows = renInstanceMemory(renCurrentInstanceHalf()) + got[0].second;
    for (uint32_t j = 0; j < 2; ++j) {
        Mat44 expected;
        Mat44::Mul(s_inverseBinds[j], expected, fd->joints[j]);
        uint8_t want[48];
        renStoreInstanceRows(want, expected);
        EXPECT_EQ(std::memcmp(rows + 48 * j, want, 48), 0) << "palette matrix " << j;
    }
    // The blocks are reset before their hooks are taken away and the storage released, and the
    // model's link is cleared because it pointed into that frame.
    renFrameBlocks_Reset();
    renFrameBlocks_SetHooks(nullptr);
    renFrameBlocks_Release();
    renDestroyInstanceBuffers();
    model->frameData[0] = nullptr;
}

// Slot 1 is the block of the object the owner hangs from, slot 2 that of the first flagged
// object up the chain that is not a template; the anchor joint is read in slot 1's block.
TEST_F(RenModelDrawTest, AModelsFrameLinksTakeItsParentsBlockAndTheChainsFlaggedObjects) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    model->frameData[0] = nullptr;
    renFrameBlocks_Init();
    renFrameBlocks_Reset();
    static uint8_t s_flags[2];
    renFrameBlockHooks hooks{};
    hooks.jointFlags = [](const anmSkeleton*, uint8_t* out, int32_t n) {
        std::memcpy(out, s_flags, size_t(n));
    };
    renFrameBlocks_SetHooks(&hooks);
    goGameObject* owner = model->owner;
    goGameObject* top = Make("GO_Top", nullptr, kRenFrameLinkObjectFlag);
    goGameObject* mid = Make("GO_Mid", nullptr, kRenFrameLinkObjectFlag);
    // The chain is owner, mid, top. Mid is the parent and carries the flag, but is turned into a
    // template below, so slot 1 and slot 2 have to end at different objects.
    Hang(mid, top);
    Hang(owner, mid);
    // A template's object is passed over even with the flag.
    auto* midRecord = const_cast<svrClientParm*>(mid->parameters);
    // Only the kind bits change; the whole word is kept and put back at the end, as tear-down has
    // to see the record's true kind.
    const uint32_t instanceWord = midRecord->typeWord;
    midRecord->typeWord = (instanceWord & ~kSvrKindMask) | (uint32_t(kGoRecordTemplate) << kSvrKindShift);
    GiveSkeleton(mid, {Mat44_Identity(), gotest::Translation(0, 1, 0)}, {-1, 0});

    const auto blockOf = [](goGameObject* object) { return renObject_GetFrameBlock(object, nullptr); };
    renModel_PrepareFrame(&model, 1);
    ASSERT_NE(model->frameData[0], nullptr);
    EXPECT_EQ(model->frameData[1], blockOf(mid)) << "the owner's parent";
    EXPECT_EQ(model->frameData[2], blockOf(top)) << "the template's object is skipped";
    renFrameBlocks_Reset();

    owner->flags |= kRenFrameLinkObjectFlag;
    renModel_PrepareFrame(&model, 1);
    EXPECT_EQ(model->frameData[2], blockOf(owner)) << "the owner itself comes first";
    owner->flags &= ~kRenFrameLinkObjectFlag;
    // Mid still has its flag here. That slot 2 is null shows again that a template does not count,
    // even when nothing else is found.
    top->flags &= ~kRenFrameLinkObjectFlag;
    renFrameBlocks_Reset();
    renModel_PrepareFrame(&model, 1);
    EXPECT_EQ(model->frameData[2], nullptr) << "no flagged object up the chain";

    // The anchor joint in the parent's filled block decides; nothing drawn leaves no frame data.
    At(5.0f);
    model->anchorJoint = 1;
    const struct {
        uint8_t jointFlags;
        int32_t anchor;
        // Joint 1 drawn, joint 1 without its 0x40 bit, and joint 2, which the two-joint skeleton
        // lacks. A joint out of range hides the model instead of being read past the flags.
        bool drawn;
    } cases[] = {{0x43, 1, true}, {0x03, 1, false}, {0x43, 2, false}};
    for (const auto& c : cases) {
        renFrameBlocks_Reset();
        s_flags[0] = 0x43;
        s_flags[1] = c.jointFlags;
        model->anchorJoint = c.anchor;
        renModel_PrepareFrame(&model, 1);
        ASSERT_NE(model->frameData[1], nullptr);
        renFrameBlock_Fill(static_cast<renFrameBlock*>(model->frameData[1]));
        drawn.clear();
        // The frame number is recorded even if nothing is drawn. Frame 9 together with null data
        // says that the model was handled in this frame and had nothing prepared.
        input.frame = 9;
        renModelSubmitStats stats;
        renModel_SubmitDraws(model, input, &stats);
        EXPECT_EQ(!drawn.empty(), c.drawn) << int(c.jointFlags) << " joint " << c.anchor;
        if (!c.drawn) {
            EXPECT_EQ(model->preparedFrameData, nullptr);
            EXPECT_EQ(model->preparedFrame, 9u);
        }
    }
    model->anchorJoint = -1;

    model->ClearFrameLinks();
    for (void* slot : model->frameData) EXPECT_EQ(slot, nullptr);
    // Takes the owner out of the chain again while both ends still exist.
    owner->DetachFromParent();
    midRecord->typeWord = instanceWord;
    renFrameBlocks_Reset();
    renFrameBlocks_SetHooks(nullptr);
    renFrameBlocks_Release();
}

// Only a model with a slot that holds a material other than a custom render target makes
// frame data: a package's custom-target link takes no slot, and a slot's own record decides.
TEST_F(RenModelDrawTest, AModelWithoutADrawnMaterialIsHiddenForTheFrame) {
    renMaterialClientParm* material = Definition();
    renMaterialClientParm* target = Definition();
    ASSERT_NE(material, nullptr);
    ASSERT_NE(target, nullptr);
    // Replaces the kind bits and leaves the server's part of the word as it is, so the definition
    // now reads as a custom target.
    target->typeWord =
        (target->typeWord & ~kSvrKindMask) | (uint32_t{kRenRecordCustomTarget} << kSvrKindShift);
    const struct {
        const char* what;
        std::vector<svrClientParm*> links;
        renMaterialClientParm* slot0; // null: the table as resolved
        // The fourth case matters for the slot numbers: the target's link comes first but takes no
        // slot, so the material lands in slot 0. The last puts the target into the slot after
        // resolving, which the prepare step has to notice by itself.
        bool prepared;
    } cases[] = {
        {"no material", {}, nullptr, false},
        {"a custom target's link only", {target}, nullptr, false},
        {"a material", {material}, nullptr, true},
        {"a custom target's link, then a material", {target, material}, nullptr, true},
        {"a custom target's record in the slot", {material}, target, false},
    };
    for (const auto& c : cases) {
        ModelDataBytes bytes({{1}}, Word(kRenModelKindData));
        renModelClientParm* parm = Model(bytes, kRenModelNoSlots, c.links);
        ASSERT_NE(parm, nullptr) << c.what;
        if (c.slot0 != nullptr) parm->materials[0] = c.slot0;
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
        ASSERT_NE(model, nullptr) << c.what;
        // A pointer left over from an earlier frame. Clearing only the first link of a hidden
        // model would leave later code a block that may be gone.
        model->frameData[1] = &frame; // a stale link: a hidden model clears all three
        renModel_PrepareFrame(&model, 1);
        EXPECT_EQ(model->frameData[0] != nullptr, c.prepared) << c.what;
        if (!c.prepared)
            for (void* link : model->frameData) EXPECT_EQ(link, nullptr) << c.what;
        model->ClearFrameLinks();
    }
}

// A part's layers: a single one (1, 2, 4 or 8) becomes the model's override when it has one.
TEST_F(RenModelDrawTest, ASingleLayerTakesTheModelsOverride) {
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->lodOverride, 0u) << "none at creation";
    // The override replaces a mask only if that mask is exactly one of the four low bits. Two bits
    // (3), none (0) or a higher bit (16, 256) pass through unchanged, and an override of 0 means
    // that there is none.
    const struct {
        uint32_t override, mask, resolved;
    } cases[] = {
        {0, 1, 1},    {0x30, 1, 0x30}, {0x30, 2, 0x30}, {0x30, 4, 0x30},  {0x30, 8, 0x30},
        {0x30, 3, 3}, {0x30, 0, 0},    {0x30, 16, 16},  {0x30, 256, 256}, // a custom target's
    };
    for (const auto& c : cases) {
        model->lodOverride = c.override;
        EXPECT_EQ(model->ResolveLodOverride(c.mask), c.resolved) << c.override << " " << c.mask;
    }
    model->lodOverride = 0;
    model->frameData[0] = nullptr;
}

TEST_F(RenModelDrawTest, ViewsByFrustumOrGpuWord) {
    // View 1 looks away: a plane that keeps only z < -100.
    views[1].clipPlanes[0] = Vec4_Set(0, 0, -1, -100);
    views[1].clipPlaneCount = 1;
    struct Case {
        uint32_t flags;
        uint32_t cascadeMask;
        bool gpuResults;
        uint64_t views;
    } const cases[] = {
        {kRenModelNoSlots, 0, true, 1}, // no slot: the planes decide
        {0, 1, true, 3},                // a part slot: its (headless all-ones) word decides
        {0, 1, false, 1},               // without GPU results the planes decide again
        {kRenModelWhole, 1, true, 3},   // the model's one slot
        {kRenModelWhole | kRenModelAlternateCamera, 1, true, 1},
    };
    for (const Case& c : cases) {
        drawn.clear();
        views[1].cascadeMask = c.cascadeMask;
        // With GPU results the slot's word replaces the plane test, which is why view 1 comes back
        // in the cases that end in 3 although its plane rejects the box.
        input.gpuResults = c.gpuResults;
        renModel* model = TwoLodModel(c.flags, 0);
        ASSERT_NE(model, nullptr);
        At(5.0f);
        renModel_SubmitDraws(model, input, nullptr);
        ASSERT_EQ(drawn.size(), 1u) << c.flags;
        EXPECT_EQ(drawn[0].views, c.views) << c.flags << " " << c.cascadeMask;
        model->frameData[0] = nullptr;
    }
    // Hidden in the main view; nothing sees it when the other view cannot either.
    drawn.clear();
    input.gpuResults = true;
    views[1].cascadeMask = 0;
    renModel* model = TwoLodModel(kRenModelNoSlots, 0);
    // View 0 is taken away by this flag and view 1 by its plane. With no view left the model stops
    // before its frame data counts as prepared.
    model->hideInMainView = 1;
    renModelSubmitStats stats;
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_TRUE(drawn.empty());
    EXPECT_FALSE(stats.prepared);
    // Small and far: the screen-size cull (d > 25 and r / d < 0.05).
    model->hideInMainView = 0;
    views[1].clipPlaneCount = 0;
    // From z = 5 the distance is 45 and the box's radius about 0.87, a ratio of 0.02: culled.
    frame.root.r[3] = Vec4_Set(0, 0, -40, 1);
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_TRUE(drawn.empty());
    // The distance is now exactly 25. The ratio, about 0.035, is still below 0.05, so only the
    // condition on the distance keeps the model.
    frame.root.r[3] = Vec4_Set(0, 0, -20, 1);
    renModel_SubmitDraws(model, input, &stats);
    EXPECT_EQ(drawn.size(), 1u);
    model->frameData[0] = nullptr;
}

TEST(RenModelFlags, PrimitiveFlagsOf0x1000OrMoreSetAndClearFourDrawBits) {
    // Once a primitive's word reaches 0x1000 it decides all four bits, clearing those it does not
    // name: 0x4230 with 0x1000 leaves just 0x0020. With 0xF000 all four are set, 0x4230, next to
    // the unrelated 0x0001.
    const struct {
        uint32_t draw, primitive, expected;
    } rows[] = {
        {0x4230, 0x0FFF, 0x4230}, // below 0x1000: unchanged
        {0x0000, 0x1000, 0x0020}, {0x0000, 0x2000, 0x0010}, {0x0000, 0x4000, 0x0200},
        {0x0000, 0x8000, 0x4000}, {0x4230, 0x1000, 0x0020}, // the other three cleared
        {0x0001, 0xF000, 0x4231},                           // unrelated bits kept
    };
    for (const auto& r : rows)
        EXPECT_EQ(renMapPrimitiveFlags(r.draw, r.primitive), r.expected)
            << std::hex << r.draw << " " << r.primitive;
}

TEST(RenModelFrameLists, ShadowFocusAndEffectParameterSlots) {
    renShadowFocus_Reset();
    const float sphere[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < kRenShadowFocusCapacity; ++i) EXPECT_TRUE(renShadowFocus_Add(sphere));
    // A full list refuses and counts the sphere but keeps the 64 it has; the last valid one is
    // read back to show that.
    EXPECT_FALSE(renShadowFocus_Add(sphere)) << "the 65th is dropped";
    EXPECT_EQ(renShadowFocus_Count(), kRenShadowFocusCapacity);
    EXPECT_EQ(renShadowFocus_Dropped(), 1u);
    EXPECT_EQ(renShadowFocus_Sphere(63)[3], 4.0f);
    renShadowFocus_Reset();
    EXPECT_EQ(renShadowFocus_Count(), 0u);

    renEffectParamSlots_Reset();
    // One exponent serves 32 consecutive floats, which is why the checks read places 0, 32, 64 and
    // 96. A value is raised to 1 / exponent, so a zero exponent has to be replaced before the
    // division.
    const float exponents[8] = {2.0f, 1.0f, 0.5f, 0.0f, 1, 1, 1, 1}; // a zero counts as 1
    renEffectParamSlots_SetExponents(exponents);
    std::vector<float> values(kRenEffectParamSlotFloats, 4.0f);
    for (uint32_t i = 0; i < kRenEffectParamSlots; ++i)
        EXPECT_EQ(renEffectParamSlots_Write(values.data()), i);
    values.assign(kRenEffectParamSlotFloats, 9.0f);
    // When the slots run out, the write goes to slot 0 and overwrites it. Its first value is
    // therefore 3, from 9, while slot 1 keeps 2, from 4.
    EXPECT_EQ(renEffectParamSlots_Write(values.data()), 0u) << "the 65th shares slot 0";
    const float* slot = renEffectParamSlots_Slot(0);
    EXPECT_FLOAT_EQ(slot[0], 3.0f);   // 9^(1/2)
    EXPECT_FLOAT_EQ(slot[32], 9.0f);  // 9^1
    EXPECT_FLOAT_EQ(slot[64], 81.0f); // 9^2
    EXPECT_FLOAT_EQ(slot[96], 9.0f);  // exponent 0 taken as 1
    EXPECT_FLOAT_EQ(renEffectParamSlots_Slot(1)[0], 2.0f);
    // The exponents and slots are global; the defaults are restored for the tests that follow.
    renEffectParamSlots_SetExponents(nullptr);
    renEffectParamSlots_Reset();
}

TEST(RenModelRecords, TheWritersRecordsPassTheReadersChecks) {
    tools::mesh::MeshDesc mesh;
    tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
    const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
    ASSERT_EQ(data.NodeCount(), 1u);
    uint32_t visited = 0;
    ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
        ++visited;
        const char* why = nullptr;
        EXPECT_TRUE(renPrimitive_CheckRecord(ref.primitive, ref.recordBytes, &why)) << why;
        renPrimitiveLayout layout;
        EXPECT_TRUE(renPrimitive_Describe(ref.primitive, records.geometry.size(), &layout, &why)) << why;
        EXPECT_EQ(layout.usedStreams, 1);
        EXPECT_EQ(layout.stride[0], 32u);
        EXPECT_EQ(layout.indexBytes, ref.primitive->indexCount * 2);
        // Each cell of the ring and tube grid is two triangles, so six indices, and each index
        // takes two bytes.
        EXPECT_EQ(ref.primitive->indexCount, mesh.ringSegments * mesh.tubeSegments * 6);
        // One byte less of geometry and the last vertex lies outside it.
        EXPECT_FALSE(renPrimitive_Describe(ref.primitive, records.geometry.size() - 1, &layout, &why));
    }));
    EXPECT_EQ(visited, 1u);
    float sphere[4];
    data.Sphere(sphere);
    // The radius is half the diagonal of the torus's box: half sides of 0.93 in two directions
    // (major plus minor radius) and 0.28 in the third, about 1.34 in all.
    EXPECT_NEAR(sphere[0], std::sqrt(2 * 0.93f * 0.93f + 0.28f * 0.28f), 0.02f) << "the torus's box";
    uint32_t flags = 0;
    std::memcpy(&flags, records.component.data() + 48, 4);
    EXPECT_EQ(flags, kRenModelNoSlots);
    EXPECT_EQ(records.component.size(), kRenModelRecordBytes);
}

// A skinned writer's model: its layout asks for the skinned variant, each vertex names joints
// 0 and 1 and weighs them by its height (all joint 0 below the skin's low, all joint 1 above
// its high), and the record still passes the reader's checks; a rigid model asks for none.
TEST(RenModelRecords, AWrittenSkinWeighsTwoJointsByHeight) {
    tools::mesh::MeshDesc torus;
    const tools::model::SkinDesc skin{-0.1f, 0.1f};
    for (const bool skinned : {false, true}) {
        tools::model::ModelRecords records =
            tools::model::BuildModelRecords(torus, 0, skinned ? &skin : nullptr);
        const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
        ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
            const renPrimitive* p = ref.primitive;
            const char* why = nullptr;
            ASSERT_TRUE(renPrimitive_CheckRecord(p, ref.recordBytes, &why)) << why;
            renPrimitiveLayout layout;
            ASSERT_TRUE(renPrimitive_Describe(p, records.geometry.size(), &layout, &why)) << why;
            // Four joint indices and four weights, all floats, add 32 bytes to the rigid vertex of
            // 32.
            EXPECT_EQ(layout.stride[0], skinned ? 64u : 32u);
            const uint8_t* attributes = reinterpret_cast<const uint8_t*>(p) + p->attributeTableOffset;
            const uint32_t features = renVertexLayout_FeatureFlags(attributes, p->attributeCount, p->flags);
            EXPECT_EQ((features & kRenVertexSkinned) != 0, skinned);
            if (!skinned) return;
            // The semantic map holds one four-bit field per meaning, each naming an attribute of
            // the table. The bounds check must come before the lookup, since a field that names no
            // attribute would index past the table.
            const uint32_t indexField = (p->semanticMap >> 40) & 0xF,
                           weightField = (p->semanticMap >> 36) & 0xF;
            ASSERT_LT(indexField, p->attributeCount);
            ASSERT_LT(weightField, p->attributeCount);
            EXPECT_EQ(attributes[8 * indexField], 9) << "BLENDINDICES";
            EXPECT_EQ(attributes[8 * weightField], 10) << "BLENDWEIGHT";
            uint32_t streamAt = 0;
            std::memcpy(&streamAt, reinterpret_cast<const uint8_t*>(p) + p->streamTableOffset, 4);
            uint32_t top = 0, bottom = 0;
            for (uint32_t v = 0; v < p->vertexCount; ++v) {
                // The stream table holds the offset of the stream within the geometry, and
                // vertices follow one another at the stride of 64 checked above.
                const uint8_t* vertex = records.geometry.data() + streamAt + 64 * v;
                float position[3], indices[4], weights[4];
                std::memcpy(position, vertex, sizeof position);
                // Byte 3 of an eight-byte attribute is its offset inside the vertex.
                std::memcpy(indices, vertex + attributes[8 * indexField + 3], sizeof indices);
                std::memcpy(weights, vertex + attributes[8 * weightField + 3], sizeof weights);
                ASSERT_EQ(indices[0], 0.0f);
                ASSERT_EQ(indices[1], 1.0f);
                ASSERT_NEAR(weights[0] + weights[1], 1.0f, 1e-6f) << "vertex " << v;
                ASSERT_EQ(weights[2] + weights[3], 0.0f);
                // The weight rises in a straight line between the skin's limits of -0.1 and 0.1: a
                // height of 0 gives 0.5, a height of 0.05 gives 0.75, and anything beyond the
                // limits is clamped to 0 or 1.
                const float expected = std::clamp((position[1] + 0.1f) / 0.2f, 0.0f, 1.0f);
                ASSERT_NEAR(weights[1], expected, 1e-5f) << "vertex " << v;
                // Counts the vertices that reach an end of the range. Without them a skin whose
                // clamping was never exercised would pass too.
                top += weights[1] == 1.0f ? 1 : 0;
                bottom += weights[0] == 1.0f ? 1 : 0;
            }
            EXPECT_GT(top, 0u) << "the tube's top follows joint 1 alone";
            EXPECT_GT(bottom, 0u) << "its bottom joint 0 alone";
        }));
    }
}

// The writer's normal stream: semantic field 3 names a three-float attribute of usage 1 in the
// vertex, and each vertex's normal is the shape's unit surface normal (a torus's away from its
// tube's centre line, a quad's +z).
TEST(RenModelRecords, EveryVertexCarriesItsShapesUnitNormal) {
    tools::mesh::MeshDesc torus;
    tools::mesh::MeshDesc quad;
    quad.shape = tools::mesh::Shape::kQuad;
    for (const tools::mesh::MeshDesc& mesh : {torus, quad}) {
        const bool isTorus = mesh.shape == tools::mesh::Shape::kTorus;
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, 0);
        const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
        ASSERT_TRUE(renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
            const renPrimitive* p = ref.primitive;
            // Semantic field 3 sits at bit 12, as each field takes four bits.
            const uint32_t field = (p->semanticMap >> 12) & 0xF;
            ASSERT_LT(field, p->attributeCount);
            const uint8_t* attribute =
                reinterpret_cast<const uint8_t*>(p) + p->attributeTableOffset + 8 * field;
            EXPECT_EQ(attribute[0], 1) << "the NORMAL input";
            EXPECT_EQ(attribute[1], 0) << "floats";
            EXPECT_EQ(attribute[2], 3);
            EXPECT_EQ(attribute[4], 0) << "in the one stream";
            uint32_t streamAt = 0;
            std::memcpy(&streamAt, reinterpret_cast<const uint8_t*>(p) + p->streamTableOffset, 4);
            for (uint32_t v = 0; v < p->vertexCount; ++v) {
                float position[3], normal[3];
                const uint8_t* vertex = records.geometry.data() + streamAt + 32 * v;
                std::memcpy(position, vertex, sizeof position);
                std::memcpy(normal, vertex + attribute[3], sizeof normal);
                const float length =
                    std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
                ASSERT_NEAR(length, 1.0f, 1e-5f) << "vertex " << v;
                if (!isTorus) {
                    EXPECT_EQ(normal[2], 1.0f);
                    continue;
                }
                // Position = tube centre + minor radius x normal.
                const float reach = std::sqrt(position[0] * position[0] + position[2] * position[2]);
                // The nearest point of the tube's centre line: the position is projected on the
                // plane y = 0 and stretched to the major radius. The division is sound because the
                // hole keeps each vertex away from the axis.
                const float centre[3] = {position[0] * mesh.majorRadius / reach, 0.0f,
                                         position[2] * mesh.majorRadius / reach};
                for (int a = 0; a < 3; ++a)
                    ASSERT_NEAR(centre[a] + mesh.minorRadius * normal[a], position[a], 1e-5f)
                        << "vertex " << v;
            }
        }));
    }
}

TEST_F(RenModelDrawTest, PartsPublishTheirBoxesAndAGpuWordDecidesUntilOneMoves) {
    renModel* model = TwoLodModel(0, 0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->gpuSlots.Count(), 1u);
    const uint16_t slot = model->gpuSlots[0];
    views[0].cascadeMask = 1;
    views[1].cascadeMask = 1;
    At(5.0f);
    renModel_SubmitDraws(model, input, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    // Each slot has twelve floats: three axes of three, then the centre from index 9. Index 11 is
    // therefore the centre's z, which the moved box changes below.
    const float* volume = renGpuSlotTable::Volumes(eRenGpuList::kPrimary) + 12 * size_t{slot};
    EXPECT_EQ(volume[0], 0.5f) << "the x axis, scaled";
    EXPECT_EQ(volume[9], 0.0f) << "the centre";
    // The GPU says hidden: while the box stays, that word decides.
    renGpuSlotTable::Masks(eRenGpuList::kPrimary)[slot] = 0;
    drawn.clear();
    renModel_SubmitDraws(model, input, nullptr);
    EXPECT_TRUE(drawn.empty());
    // A moved box has no result yet: drawn again.
    frame.root.r[3] = Vec4_Set(0, 0, -1, 1);
    // The stored word belongs to the box that was tested. For a box that differs from it the
    // answer is out of date, and drawing is the choice that cannot make a visible model vanish.
    renModel_SubmitDraws(model, input, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(volume[11], -1.0f);
    model->frameData[0] = nullptr;
}

TEST_F(RenModelServerTest, TheWritersModelGetsItsBuffersAndDrawSlots) {
    tools::mesh::MeshDesc mesh;
    const tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, 0);
    const auto [data, parm] = modeltest::MakeRing(context, records);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(parm, nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
    context->ReleaseClientParm(nullptr, parm);
    ASSERT_NE(parm->flags & kPrimResolved, 0u);
    const renPartDrawSlot* slot = parm->DrawSlot(0);
    ASSERT_NE(slot, nullptr);
    // The slot points to the buffer held by the parm's first GPU set and has no copy of it, so
    // releasing the set affects each model that draws through this slot.
    EXPECT_EQ(slot->indexBuffer, &parm->gpuSets[0].index);
    EXPECT_EQ(slot->indexCount, mesh.ringSegments * mesh.tubeSegments * 6);
    EXPECT_EQ(slot->shaders, nullptr) << "no material, no shader variant";
    EXPECT_EQ(parm->gpuSets[0].index.size, slot->indexCount * 2) << "the index buffer from the block";
    EXPECT_EQ(parm->DrawSlot(1), nullptr);

    // Its package's release gives the buffers back; the data record is no model.
    renModel_ReleaseForWad(data, nullptr);
    renModel_ReleaseForWad(parm, nullptr);
    EXPECT_EQ(parm->flags & kPrimResolved, 0u);
    EXPECT_EQ(parm->gpuSets[0].index.size, 0u);
}

TEST_F(RenModelServerTest, TheEffectParametersOfAModelAreItsToggledArea) {
    rentest::MaterialBytes bytes;
    bytes.flags = kRenMaterialEffectParamBit;
    const tools::ByteVector record = bytes.Build();
    renMaterialClientParm* material =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
    ASSERT_NE(material, nullptr);
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    svrClientParm* modelData = Parm(data.bytes, "MDD_Test");
    auto* parm = static_cast<renModelClientParm*>(Parm(ModelRecord(1, kRenModelNoSlots)));
    ASSERT_NE(parm, nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, material));
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, modelData));
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->effectParams, nullptr);
    // The game objects write the area the toggle picks; the draw body uploads that one.
    float* first = mdlClient_GetParamTable(model);
    // The block starts with the toggle, its first area begins at byte 20 and the second at 1044.
    // The gap of 1024 bytes is 256 floats.
    ASSERT_EQ(reinterpret_cast<uint8_t*>(first), model->effectParams->data + 20);
    mdlClient_SetSwitchFlag(model, 1);
    uint8_t flag = 0;
    ASSERT_TRUE(mdlClient_GetSwitchFlag(model, &flag));
    EXPECT_EQ(flag, 1);
    float* second = mdlClient_GetParamTable(model);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(second), model->effectParams->data + 1044);
    for (int i = 0; i < 256; ++i) second[i] = float(i);
    renEffectParamSlots_Reset();
    renModelFrameData frame;
    model->frameData[0] = &frame;
    renModelViewRecord view{};
    view.matrices[1] = Mat44_Identity();
    renModelViewpoint point{};
    point.viewMask = 1;
    point.lodScale = 1.0f;
    renModelDrawSetup setup{1, &view, 1, 1, &point};
    renModelSubmitInput in;
    in.setup = &setup;
    // Starts at a value that neither a valid slot nor -1 could give, so a sink that was not called
    // is noticed.
    int32_t slot = -2;
    in.user = &slot;
    in.sink = [](const renModelPartDrawRequest& r, void* user) {
        *static_cast<int32_t*>(user) = r.effectSlot;
    };
    renModel_SubmitDraws(model, in, nullptr);
    ASSERT_EQ(slot, 0);
    // The last float of the second area arrives unchanged, which proves both the choice of the
    // area and the full length of the copy.
    EXPECT_EQ(renEffectParamSlots_Slot(0)[255], 255.0f);
    model->frameData[0] = nullptr;
    model->preparedFrameData = nullptr;
    EXPECT_EQ(mdlClient_GetParamTable(Make("GO_Other")), nullptr) << "not a model";

    // The block's own accessors: both areas, the inverted toggle, and the reset of the second.
    EXPECT_EQ(model->GetDynamicBlockA(), first);
    EXPECT_EQ(model->GetDynamicBlockB(), second);
    // The toggle byte holds the opposite of what is passed, and the result is the former setting
    // in the caller's sense. The byte was 1, which reads as false; passing false keeps it at 1.
    EXPECT_FALSE(model->SetDynamicToggle(false)) << "the toggle was set";
    EXPECT_EQ(model->effectParams->data[0], 1);
    EXPECT_FALSE(model->SetDynamicToggle(true));
    EXPECT_TRUE(model->SetDynamicToggle(true)) << "cleared by the call before";
    // Selects the second area again, so the reset below has something to undo: the toggle, the
    // contents of that area, and the flag that hides the model in the main view.
    model->SetDynamicToggle(false);
    model->hideInMainView = 1;
    model->ResetDynamicBlock();
    EXPECT_EQ(model->effectParams->data[0], 0);
    EXPECT_EQ(second[255], 0.0f);
    EXPECT_EQ(first[0], 0.0f);
    EXPECT_EQ(model->hideInMainView, 0);
    renEffectParamSlots_Reset();
    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(model));
    ASSERT_TRUE(context->RemoveClient(model));
    renMaterialRecord_Destroy(material);
}

} // namespace

namespace {

// One group of one target and one input; one deformer of primitive 0 whose target table lies
// at `targetOffset` in the block (an offset, as the data stores it).
std::vector<uint8_t> DeformationBlock(uint32_t targetOffset) {
    // All tables are laid out by hand inside 296 bytes. The header holds their offsets from the
    // block's start, and the deformer record begins at 128.
    std::vector<uint8_t> b(296, 0);
    const uint32_t tables[] = {64, 100, 104, 108, 112, 128, 116};
    for (uint32_t i = 0; i < 6; ++i) Put32(b, 4 * i, tables[i]);
    Put32(b, 24, tables[6]);
    Put32(b, 36, 120);
    for (uint32_t at : {40u, 42u, 46u, 48u, 50u}) Put16(b, at, 1);
    Put16(b, 64 + 32, 1); // t
    Put16(b, 64 + 34, 1); // n
    b[120] = 1;           // enabled
    const size_t d = 128;
    b[d + 105] = 20;
    Put16(b, d + 108, 4);
    Put16(b, d + 110, 1);
    Put32(b, d + 112, 80);
    Put16(b, d + 118, 4);
    // This offset counts from the deformer, 272 - 128 = 144, whereas `targetOffset` is stored as
    // given and counts from the start of the block.
    Put32(b, d + 120, 272 - d);
    Put32(b, d + 128, targetOffset);
    return b;
}

} // namespace

// The default sink of the frame draws the part twice: one record reaches the deformation view,
// and both draw items keep it.
void DrawsSubmitOnce(renModel* model) {
    // An ASSERT in here leaves only this helper; the calling test goes on to its own clean-up.
    ASSERT_TRUE(FrameRegion_Init(1u << 20));
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    renAddView(80, -1, nullptr);
    // The callback needs a view to be attached to, so the view is added first. The batch is taken
    // away again below, before the list is cleared.
    renSetViewCallbackRoutine(&renPSDBatch);
    renCreateDrawItemPool();
    renResetDrawItems();
    renPsdInstancePool::MarkVisible();
    // Has to run before the draws: it gives the instance its weights for the frame, without which
    // the record would have nothing to apply.
    renPSDUpdateInstances(); // input 0 sits on the one sample: its weight is 1
    const uint32_t before = list.Count();
    renModelPartDrawRequest request{};
    request.model = model;
    request.world = Mat44_Identity();
    renModel_DrawMeshPart(request, nullptr);
    renModel_DrawMeshPart(request, nullptr);
    // Compared with the count before the draws, so that entries already in the list do not matter.
    // A second entry would run the same deformation twice in one frame.
    EXPECT_EQ(list.Count(), before + 1) << "one callback entry for the record";
    ASSERT_GE(renDrawItemCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(renGetDrawItem(i)->deformer, &model->deformation->records[0]);
        EXPECT_EQ(renGetDrawItem(i)->drawRecord, model->deformation->records[0].halves[0].bindings)
            << "the draw's stream table is the record's current half";
    }
    renSetViewCallbackRoutine(nullptr);
    list.Clear();
    renResetDrawItems();
    renDestroyDrawItemPool();
    FrameRegion_Release();
}

// A model of a package whose level-of-detail index names its streamed primitive: resolving
// the model registers that primitive in the package's binding table, and the package's release
// takes it out again.
TEST_F(RenModelServerTest, AModelsStreamedPrimitiveIsRegisteredInItsPackagesBindingTable) {
    constexpr uint64_t kKey = 0xABCD0002;
    renStreamedLodManager* manager = renStreamedLodManager_Get();
    ASSERT_NE(manager, nullptr);
    // Static, so that the files outlast the manager that is told to read through them.
    static lodtest::FakeFile files[kLodFileCount];
    for (int32_t i = 0; i < kLodFileCount; ++i) manager->UseFile(i, &files[i]);
    tools::LodPackDescription pack;
    pack.shared = true;
    pack.bindingCount = 4;
    pack.blocks = {{16384, 0, 0, {}}};
    pack.meshes = {{kKey, 0, 0}};
    std::vector<uint8_t> toc = tools::LodPack_Build(pack).toc;
    LodPackToc* table = LodPackToc::Create(toc.data(), toc.size(), "Pack");
    ASSERT_TRUE(manager->AddPackTable(table));
    // The hooks go in before the package is constructed, because the package's binding table is
    // made through them at that moment.
    renStreamedLodManager_InstallPackageHooks();
    wadContextParm packageParm{};
    packageParm.lodIndex = toc.data();
    packageParm.lodIndexSize = static_cast<uint32_t>(toc.size());
    {
        wadContext package(&packageParm);
        ASSERT_NE(package.lodBindings, nullptr);
        const auto& bindings = *static_cast<const LodBindingTable*>(package.lodBindings);
        // The model's parms find the package, and with it the binding table, through the context
        // that makes them.
        context->ownerPackage = &package;

        tools::mesh::MeshDesc mesh;
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
        // The geometry block is offered only while the records are turned into parms and withdrawn
        // straight after, so no later record can pick up geometry that is not its own.
        renModelServer_SetResourceBlock(records.geometry.data(), records.geometry.size());
        svrClientParm* data = Parm(records.data, "MDD_Streamed");
        auto* parm = static_cast<renModelClientParm*>(Parm(records.component, "MDL_Streamed"));
        renModelServer_SetResourceBlock(nullptr, 0);
        ASSERT_NE(parm, nullptr);
        ASSERT_NE(data, nullptr);
        renPrimitive* streamed = nullptr;
        renModelData_ForEach(renModelRecord_Data(data), [&](const renModelPrimitiveRef& ref) {
            // Only the first primitive is marked. This has to happen before ReleaseClientParm:
            // resolving is when streamed primitives are looked up by their key and registered.
            if (streamed != nullptr) return;
            streamed = ref.primitive;
            streamed->flags |= kPrimStreamed;
            streamed->streamingId = kKey;
        });
        ASSERT_NE(streamed, nullptr);
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        context->ReleaseClientParm(nullptr, parm);

        EXPECT_EQ(parm->streamingList, &bindings);
        EXPECT_EQ(parm->lodKeys[streamed->index].table, table);
        ASSERT_EQ(bindings.count, 1u);
        EXPECT_EQ(bindings.bindings[0].primitive, streamed);

        renModelServer_ReleaseForWad(parm, &package);
        EXPECT_EQ(bindings.count, 0u);
        EXPECT_EQ(parm->streamingList, nullptr) << "the table goes with its package";
        renModelServer_ReleaseForWad(parm, &package); // a second release takes nothing
        // The package ends with this block while the context lives on, so the pointer has to go
        // first.
        context->ownerPackage = nullptr;
    }
    Wad_SetLodHooks(nullptr);
    renStreamedLodManager_Destroy();
}

TEST_F(RenModelServerTest, AModelWhoseDataHasADeformationBlockTakesAnInstance) {
    struct Case {
        const char* what;
        uint32_t targetOffset;
        bool instance;
    };
    // The block is 296 bytes long. From 280 there are 16 bytes left for the targets, which is
    // enough; from 284 there are 12, which is not.
    const Case cases[] = {
        {"targets inside the block", 280, true},
        {"targets running past the block", 284, false},
    };
    for (const Case& c : cases) {
        tools::mesh::MeshDesc mesh;
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
        while (records.data.size() % 16 != 0) records.data.push_back(0);
        // The block starts at a multiple of 16, and the header's field takes its offset from the
        // start of the model data.
        const uint32_t offset = static_cast<uint32_t>(records.data.size());
        const std::vector<uint8_t> block = DeformationBlock(c.targetOffset);
        records.data.insert(records.data.end(), block.begin(), block.end());
        Put32(records.data, kModelDataDeformation, offset);
        renModelServer_SetResourceBlock(records.geometry.data(), records.geometry.size());
        svrClientParm* data = Parm(records.data, "MDD_Ring");
        auto* parm = static_cast<renModelClientParm*>(Parm(records.component, "MDL_Ring"));
        renModelServer_SetResourceBlock(nullptr, 0);
        ASSERT_NE(parm, nullptr);
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, Definition()));
        context->ReleaseClientParm(nullptr, parm);

        const uint32_t before = renPsdInstancePool::ActiveCount();
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Deformed")));
        ASSERT_NE(model, nullptr);
        // A block that fails its check costs the model its deformation, not its existence: the
        // model is still made and can draw undeformed.
        ASSERT_EQ(model->deformation != nullptr, c.instance) << c.what;
        if (c.instance) {
            EXPECT_EQ(renPsdInstancePool::ActiveCount(), before + 1);
            ASSERT_EQ(model->deformation->drawRecordCount, 1u) << "primitive 0's record";
            const renPSDDrawRecord& record = model->deformation->records[0];
            EXPECT_EQ(record.firstStream, parm->gpuSets[0].streams) << "the base vertices";
            EXPECT_EQ(record.halves[0].bindings[0].resource, &record.halves[0].outputs[0])
                << "the stream binding reads the output";
            const renDrawRecord* base = parm->GetDrawRecord(-1, 0);
            ASSERT_NE(base, nullptr);
            EXPECT_EQ(std::memcmp(record.halves[0].bindings[0].layout, &base->slots[0].attribute, 8), 0)
                << "the output is read with the base stream's layout";
            // Offsets in the block are turned into addresses once, on the model's copy. An offset
            // of 0 means that there is no table and must stay 0, since adding the base would make
            // it look valid.
            const renPSDDeformerFields f = renPSDBlock_Deformer(model->deformation->block, 0);
            EXPECT_EQ(f.targetData, reinterpret_cast<uint64_t>(model->deformation->block.block) + 280)
                << "the offset became an address inside the block";
            EXPECT_EQ(f.indexList, 0u) << "none stays none";
            DrawsSubmitOnce(model);
        }
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
        // Removing the model gives back its instance; in the refused case there was none, and the
        // count must be unchanged as well.
        EXPECT_EQ(renPsdInstancePool::ActiveCount(), before) << "the instance goes with its model";
    }
}

// A part draws only from a slot that holds a drawn material: a custom target's record there,
// or a slot past the table, makes no draw item.
TEST_F(RenModelServerTest, APartDrawsOnlyFromASlotWithADrawnMaterial) {
    tools::mesh::MeshDesc mesh;
    tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
    const auto [data, parm] = modeltest::MakeRing(context, records);
    ASSERT_NE(parm, nullptr);
    ASSERT_NE(data, nullptr);
    renMaterialClientParm* material = Definition();
    renMaterialClientParm* target = Definition();
    ASSERT_NE(target, nullptr);
    target->typeWord =
        (target->typeWord & ~kSvrKindMask) | (uint32_t{kRenRecordCustomTarget} << kSvrKindShift);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, material));
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Ring")));
    ASSERT_NE(model, nullptr);
    // The first primitive of the shared data, whose material slot the cases rewrite. Slot and
    // material are put back after the loop.
    renPrimitive* primitive = nullptr;
    renModelData_ForEach(parm->Data(), [&](const renModelPrimitiveRef& ref) {
        if (primitive == nullptr) primitive = ref.primitive;
    });
    ASSERT_NE(primitive, nullptr);
    const struct {
        const char* what;
        uint32_t slot;
        renMaterialClientParm* inSlot0;
        uint32_t items;
    } cases[] = {
        {"the material", 0, material, 1},
        {"a custom target's record", 0, target, 0},
        {"a slot past the table", 1, material, 0},
    };
    renCreateDrawItemPool();
    for (const auto& c : cases) {
        renResetDrawItems();
        primitive->materialSlot = c.slot;
        parm->materials[0] = c.inSlot0;
        renModelPartDrawRequest request{};
        request.model = model;
        request.world = Mat44_Identity();
        renModel_DrawMeshPart(request, nullptr);
        EXPECT_EQ(renDrawItemCount(), c.items) << c.what;
    }
    primitive->materialSlot = 0;
    parm->materials[0] = material;
    renResetDrawItems();
    renDestroyDrawItemPool();
}

// A part's packets go to the buckets whose view draws its material's layer (1), or the
// model's override of it.
TEST_F(RenModelServerTest, APartsPacketsFollowItsMaterialsLayerOrTheModelsOverride) {
    tools::mesh::MeshDesc mesh;
    tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
    const auto [data, parm] = modeltest::MakeRing(context, records);
    ASSERT_NE(parm, nullptr);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, Definition()));
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Ring")));
    ASSERT_NE(model, nullptr);
    renDrawList().Init();
    renCreateInstanceBuffers();
    renCreateDrawItemPool();
    // The two views accept different layers, bit 0x1 and bit 0x20, so the bucket that receives the
    // packet shows which layer the part was drawn with.
    renView world{};
    world.mask = 0x1;
    renView second{};
    second.mask = 0x20;
    second.viewId = 5;
    renBeginFrameViews();
    renAddView(21, 0, &world); // an opaque bucket per view
    renAddView(21, 0, &second);
    renBeginDrawBuckets();
    // A bucket is made for each view, which needs the view's current pointer set beforehand.
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        renFrameView* v = renGetFrameView(i);
        v->currentView = v->view;
        renBucketForView(v, nullptr);
    }
    ASSERT_EQ(renDrawBucketCount(), 2);
    // Shaders for the opaque slot, so that any bucket the part reaches lists a packet.
    const renShaderPair pair{reinterpret_cast<const DxShader*>(0x100), nullptr};
    const renShaderSet set{0, 1u << renGetDrawBucket(0)->shaderSlot, &pair};
    auto* slot = const_cast<renPartDrawSlot*>(model->DrawSlot(0));
    ASSERT_NE(slot, nullptr);
    const renShaderSet* kept = slot->shaders;
    slot->shaders = &set;
    model->flags |= 0x20; // its items go to the opaque lists
    const struct {
        uint32_t override;
        // Without an override the material's layer 1 matches the first view. 0x20 matches only the
        // second, and 0x40 neither: the item is still made, but no packet is listed.
        const void* view; // the one bucket's view, null: none
    } cases[] = {{0, &world}, {0x20, &second}, {0x40, nullptr}};
    for (const auto& c : cases) {
        model->lodOverride = c.override;
        renDrawList().Clear();
        renResetDrawItems();
        renModelPartDrawRequest request{};
        request.model = model;
        request.world = Mat44_Identity();
        renModel_DrawMeshPart(request, nullptr);
        ASSERT_EQ(renDrawItemCount(), 1u) << c.override;
        ASSERT_EQ(renDrawList().Count(), c.view != nullptr ? 1u : 0u) << c.override;
        if (c.view != nullptr) EXPECT_EQ(renDrawList().Entries()[0].view->view, c.view) << c.override;
    }
    slot->shaders = kept;
    model->lodOverride = 0;
    renDrawList().Clear();
    // Starts the views afresh, as the old ones point to `world` and `second`, which end with this
    // test.
    renBeginFrameViews();
    renResetDrawItems();
    renDestroyDrawItemPool();
    renDestroyInstanceBuffers();
}

// A deformed model's streamed primitive: while its buffers are not made the part draws nothing
// and the model's deformation record reads none of its streams; once the manager finishes the
// pending primitive, the record reads the deformation's output in the primitive's layout and
// the part draws with the record's streams.
TEST_F(RenModelServerTest, AStreamedPrimitivesBuffersReachTheModelsDeformationRecord) {
    constexpr uint64_t kKey = 0xABCD0003;
    renStreamedLodManager* manager = renStreamedLodManager_Get();
    ASSERT_NE(manager, nullptr);
    static lodtest::FakeFile files[kLodFileCount];
    for (int32_t i = 0; i < kLodFileCount; ++i) manager->UseFile(i, &files[i]);
    tools::LodPackDescription pack;
    pack.shared = true;
    pack.bindingCount = 4;
    pack.blocks = {{16384, 0, 0, {}}};
    pack.meshes = {{kKey, 0, 0}};
    std::vector<uint8_t> toc = tools::LodPack_Build(pack).toc;
    LodPackToc* table = LodPackToc::Create(toc.data(), toc.size(), "Pack");
    ASSERT_TRUE(manager->AddPackTable(table));
    renStreamedLodManager_InstallPackageHooks();
    wadContextParm packageParm{};
    packageParm.lodIndex = toc.data();
    packageParm.lodIndexSize = static_cast<uint32_t>(toc.size());
    {
        wadContext package(&packageParm);
        context->ownerPackage = &package;
        tools::mesh::MeshDesc mesh;
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
        while (records.data.size() % 16 != 0) records.data.push_back(0);
        const uint32_t offset = static_cast<uint32_t>(records.data.size());
        const std::vector<uint8_t> block = DeformationBlock(280);
        records.data.insert(records.data.end(), block.begin(), block.end());
        Put32(records.data, kModelDataDeformation, offset);
        renModelServer_SetResourceBlock(records.geometry.data(), records.geometry.size());
        svrClientParm* data = Parm(records.data, "MDD_Streamed");
        auto* parm = static_cast<renModelClientParm*>(Parm(records.component, "MDL_Streamed"));
        renModelServer_SetResourceBlock(nullptr, 0);
        ASSERT_NE(parm, nullptr);
        ASSERT_NE(data, nullptr);
        renPrimitive* streamed = nullptr;
        renModelData_ForEach(renModelRecord_Data(data), [&](const renModelPrimitiveRef& ref) {
            if (streamed != nullptr) return;
            streamed = ref.primitive;
            streamed->flags |= kPrimStreamed;
            streamed->streamingId = kKey;
        });
        ASSERT_NE(streamed, nullptr);
        ASSERT_EQ(streamed->index, 0u);
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, Definition()));
        context->ReleaseClientParm(nullptr, parm);
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Streamed")));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->deformation, nullptr);
        const renPSDDrawRecord& record = model->deformation->records[0];
        // True once the record's first binding reads the deformation's own output buffer, which is
        // only possible after the base streams are known.
        const auto readsOutput = [&record] {
            return record.halves[0].bindings[0].resource == &record.halves[0].outputs[0];
        };
        EXPECT_FALSE(readsOutput()) << "no streams yet";
        renCreateDrawItemPool();
        renResetDrawItems();
        renModelPartDrawRequest request{};
        request.model = model;
        request.world = Mat44_Identity();
        renModel_DrawMeshPart(request, nullptr);
        // The model itself is active and has its instance; only the part is held back, because
        // drawing it would bind buffers that do not exist.
        EXPECT_EQ(renDrawItemCount(), 0u) << "the part waits for its buffers";
        renDestroyDrawItemPool();

        // The block arrives: the primitive waits in the pending list, then gets its buffers.
        manager->RequestLod(parm->lodKeys[0]); // the block's slot, requested
        // Asks again for the same key and takes the slot from this second call; the installation
        // needs it.
        renStreamedLod* slot = manager->RequestLod(parm->lodKeys[0]);
        ASSERT_NE(slot, nullptr);
        // Installing only queues the primitive. The buffers and the update of the deformation
        // record come with ProcessPendingPrimitives, so a draw between the two still sees the old
        // state.
        ASSERT_TRUE(parm->InstallPrimitive(slot, streamed, records.geometry.data(), records.geometry.size()));
        ASSERT_EQ(manager->PendingPrimitiveCount(), 1);
        EXPECT_FALSE(readsOutput()) << "pending: the instance keeps its old references";
        manager->ProcessPendingPrimitives();
        EXPECT_EQ(manager->PendingPrimitiveCount(), 0);
        EXPECT_TRUE(readsOutput());
        const renDrawRecord* base = parm->GetDrawRecord(-1, 0);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(std::memcmp(record.halves[0].bindings[0].layout, &base->slots[0].attribute, 8), 0)
            << "in the streamed primitive's layout";
        DrawsSubmitOnce(model);

        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
        // The release takes the primitive out of the package's table while the package still
        // exists; the model that used it has already been removed.
        renModelServer_ReleaseForWad(parm, &package);
        context->ownerPackage = nullptr;
    }
    Wad_SetLodHooks(nullptr);
    renStreamedLodManager_Destroy();
}

// Ready LODs: each primitive is not streamed or has its buffers; the nearest ready one to the
// wanted LOD is taken, the lower on a tie, -1 with none ready.
TEST_F(RenModelServerTest, AreLodsReadyTakesTheNearestReadyLodTheLowerFirst) {
    // The two flags that decide: streamed without created has no buffers yet, streamed with
    // created has them, and neither flag means geometry of its own.
    constexpr uint16_t kWaiting = kPrimStreamed, kLoaded = kPrimStreamed | kPrimCreated, kOwn = 0;
    struct Case {
        const char* what;
        std::array<uint16_t, 4> flags; // the one primitive of each LOD
        int32_t wanted;
        int32_t expected;
    } const cases[] = {
        {"all loaded", {kLoaded, kLoaded, kLoaded, kLoaded}, 2, 2},
        {"own geometry counts as ready", {kOwn, kOwn, kOwn, kOwn}, 1, 1},
        {"a tie goes to the lower", {kLoaded, kLoaded, kWaiting, kLoaded}, 2, 1},
        {"upward when nothing lies below", {kWaiting, kWaiting, kWaiting, kLoaded}, 0, 3},
        {"none ready", {kWaiting, kWaiting, kWaiting, kWaiting}, 1, -1},
    };
    for (const Case& c : cases) {
        ModelDataBytes data({{1, 1, 1, 1}}, Word(kRenModelKindData));
        renModelClientParm* parm = Model(data, kRenModelNoSlots);
        ASSERT_NE(parm, nullptr);
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Lods")));
        ASSERT_NE(model, nullptr);
        // The flags are set on the model's copy after activation, so resolving the model has not
        // seen these primitives as streamed.
        for (size_t p = 0; p < data.primitiveAt.size(); ++p)
            reinterpret_cast<renPrimitive*>(model->modelData.bytes + data.primitiveAt[p])->flags = c.flags[p];
        EXPECT_EQ(model->AreLodsReady(0, c.wanted), c.expected) << c.what;
        EXPECT_EQ(model->AreLodsReady(1, c.wanted), -1) << "a node the data lacks";
    }
}

// The skinning palette: inverse bind x joint with a table, else the bind root x joint; the
// previous palette is last frame's, else this one.
TEST_F(RenModelServerTest, TheSkinPaletteJoinsBindAndJointMatricesAndKeepsLastFramesPalette) {
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    renModelClientParm* parm = Model(data, kRenModelNoSlots);
    ASSERT_NE(parm, nullptr);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Skinned")));
    ASSERT_NE(model, nullptr);
    const Mat44 joints[2] = {gotest::Translation(1, 0, 0), gotest::Placement(1.0f, 0, 2, 0)};
    const Mat44 inverseBind[2] = {gotest::Translation(0, -1, 0), gotest::Translation(0, 0, -3)};
    // The frame data only points to the joints and the bind matrices; both arrays have to outlive
    // it.
    renModelFrameData fd;
    fd.jointCount = 2;
    fd.joints = joints;

    EXPECT_EQ(renModel_BuildSkinPalette(renModelFrameData{}, model, 4).count, 0u) << "no joints, no palette";
    fd.inverseBind = inverseBind;
    // The last argument is the frame number, and the model remembers it along with its palette. On
    // the first call there is nothing to look back to, so the previous palette is the current one
    // and no motion results.
    const renSkinPalette first = renModel_BuildSkinPalette(fd, model, 5);
    ASSERT_EQ(first.count, 2u);
    EXPECT_EQ(first.previous, first.current) << "nothing stored the frame before";
    for (uint32_t i = 0; i < 2; ++i) {
        Mat44 expected;
        Mat44::Mul(inverseBind[i], expected, joints[i]);
        gotest::ExpectNear(first.current[i], expected);
    }
    fd.inverseBind = nullptr;
    fd.bindRoot = gotest::Translation(0, 5, 0);
    const renSkinPalette second = renModel_BuildSkinPalette(fd, model, 6);
    // Frame 6 follows 5, so the palette of frame 5 is handed out by address. It must still be in
    // memory one frame after it was made.
    EXPECT_EQ(second.previous, first.current) << "last frame's palette";
    Mat44 expected;
    Mat44::Mul(fd.bindRoot, expected, joints[1]);
    gotest::ExpectNear(second.current[1], expected);
    // From 6 to 9 is a gap. The stored palette is then too old to describe the motion of one frame
    // and is not used.
    EXPECT_EQ(renModel_BuildSkinPalette(fd, model, 9).previous, model->skinPalette)
        << "a gap of frames: the new palette is its own previous";
    // Frame 10 does follow 9, but the stored palette has two joints and this one has one. Reading
    // it would pair matrices of different skeletons.
    fd.jointCount = 1;
    const renSkinPalette fewer = renModel_BuildSkinPalette(fd, model, 10);
    EXPECT_EQ(fewer.previous, fewer.current) << "a palette of another joint count is not read";
}

// A loaded package prepares its static sets' draw information through the package hook.
TEST_F(RenModelServerTest, APackagesFinishedLoadPreparesItsStaticSets) {
    StaticMeshBytes data(StaticMeshTwoGroups());
    Put32(data.bytes, 0, Word(kRenModelKindRecord));
    svrClientParm* dataParm = Parm(data.bytes, "MSD_Test");
    std::vector<uint8_t> set(32, 0);
    Put32(set, 0, Word(kRenModelKindStaticMesh));
    auto* setParm = static_cast<renStaticMeshClientParm*>(Parm(set));
    ASSERT_TRUE(setParm != nullptr && dataParm != nullptr);
    ASSERT_TRUE(PooledList::PushBackLazy(&setParm->children, dataParm));
    context->ReleaseClientParm(nullptr, setParm);
    // Resolving the set is not enough to prepare it: that takes either its first client or, as
    // below, the end of its package's load.
    EXPECT_EQ(setParm->prepared, 0) << "no client yet";
    // The hook is given parms of different kinds and must tell them apart before it treats one as
    // a set.
    renModel_PrepareWadData(dataParm); // a data record is no set
    EXPECT_EQ(setParm->prepared, 0);
    renModel_PrepareWadData(setParm);
    EXPECT_EQ(setParm->prepared, 1);
    EXPECT_NE(setParm->drawInfo, nullptr);
}
