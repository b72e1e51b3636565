// Static mesh sets drawn: the geometry made from the package's records, and the draw body that
// turns the visible positions' parts into items and the items of one state into one instanced
// packet per bucket.
#include "render/streaming/ren_static_mesh_draw.h"

#include "core/math/mat44.h"
#include "core/memory/frame_allocator.h"
#include "core/reflection/half_float.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/tests/lod_test_support.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "testsupport/log_capture.h"
#include "testsupport/small_memory.h"
#include "tools/lod_pack_writer.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kGroup = 0x77;

class StaticDrawTest : public testing::Test {
protected:
    void SetUp() override {
        Thread_RegisterMain();
        renGpuSlotTable::Reset();
        testsupport::StartSmallMemory();
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
        FrameBlockAllocator::Sync();
        renCreateInstanceBuffers();
        renCreateDrawItemPool();
        renResetDrawItems();
        renDrawList().Init();
        package = std::make_unique<wadContext>(&packageParm);
    }
    void TearDown() override {
        renStaticMeshClientParm_Destroy(set);
        if (data != nullptr) renModelRecord_Free(data);
        package.reset();
        renDrawList().Clear();
        renResetDrawItems();
        renDestroyDrawItemPool();
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
        renGpuSlotTable::Reset();
    }
    // A set of the sample mesh at the placements, resolved as the model server does: the data
    // names the package's geometry block.
    void MakeSet(const std::vector<std::array<float, 3>>& at,
                 const std::function<void(tools::model::ModelRecords&)>& patch = {}) {
        tools::model::StaticMeshPlacement placement;
        placement.translations = at;
        placement.groupKey = kGroup;
        records = tools::model::BuildStaticMeshRecords(tools::mesh::MeshDesc{}, placement);
        if (patch) patch(records);
        data = renModelRecord_Copy(records.data.data(), static_cast<uint32_t>(records.data.size()));
        ASSERT_NE(data, nullptr);
        const auto address = reinterpret_cast<uint64_t>(records.geometry.data());
        std::memcpy(reinterpret_cast<uint8_t*>(data) + kRenStaticMeshHeaderBytes - 8, &address, 8);
        renModelRecord_SetBlockBytes(data, records.geometry.size());
        set = renStaticMeshClientParm_Create(records.component.data(),
                                             static_cast<uint32_t>(records.component.size()));
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(renStaticMeshClientParm_Resolve(set, data, package.get()));
    }
    // One opaque bucket for the main view, whose shaders the parts are given.
    void OneOpaqueBucket() {
        renBeginFrameViews();
        renAddView(21, 0, &mainView);
        renBeginDrawBuckets();
        renFrameView* v = renGetFrameView(0);
        v->currentView = v->view;
        ASSERT_NE(renBucketForView(v, nullptr), nullptr);
        shaders.passMask = 1u << renGetDrawBucket(0)->shaderSlot;
        for (uint32_t p = 0; p < set->data.partCount; ++p) set->drawSlots[p].shaders = &shaders;
    }
    // The main view from (0, 0, 5) looking down -z; its one plane keeps z < 0.
    renModelDrawSetup DrawSetup() {
        plane = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        view = renModelViewRecord{};
        view.viewId = 0;
        view.mainId = 1;
        view.clipPlanes[0] = plane;
        view.clipPlaneCount = 1;
        view.matrices[1] = Mat44_Identity();
        viewpoint = renModelViewpoint{};
        viewpoint.viewMask = 1;
        viewpoint.position[2] = 5.0f;
        viewpoint.negatedForward[2] = 1.0f;
        viewpoint.lodScale = 1.0f;
        return {1, &view, 1, 1, &viewpoint};
    }

    wadContextParm packageParm{};
    std::unique_ptr<wadContext> package;
    tools::model::ModelRecords records;
    svrClientParm* data = nullptr;
    renStaticMeshClientParm* set = nullptr;
    renView mainView{};
    renShaderPair pairs[2] = {{reinterpret_cast<const DxShader*>(0x100), nullptr},
                              {reinterpret_cast<const DxShader*>(0x200), nullptr}};
    renShaderSet shaders{0, 0, pairs};
    Vec4 plane{};
    renModelViewRecord view{};
    renModelViewpoint viewpoint{};
};

TEST_F(StaticDrawTest, TheSetMakesItsPrimitivesGeometryAndEachPartsDrawSlot) {
    MakeSet({{0, 0, -3}, {2, 0, -3}});
    ASSERT_NE(set->geometry, nullptr);
    ASSERT_NE(set->geometry->records[0], nullptr);
    EXPECT_EQ(set->geometry->records[0]->index, 0u);
    renStaticMesh client(set, nullptr);
    ASSERT_NE(set->drawSlots, nullptr);
    for (uint32_t p = 0; p < 2; ++p) {
        EXPECT_EQ(set->drawSlots[p].indexBuffer, &set->geometry->gpuSets[0].index) << p;
        EXPECT_EQ(set->drawSlots[p].indexCount, set->geometry->records[0]->indexCount) << p;
    }
    // Parts of one primitive and state share their batch key; a row of -1 takes the default record.
    EXPECT_EQ(set->drawInfo[0].stateHash, set->drawInfo[1].stateHash);
    EXPECT_EQ(set->geometry->GetDrawRecord(-1, 0), &set->geometry->drawRecords[0]);
    EXPECT_EQ(set->drawInfo[0].listFlags & 0x801u, 0x801u) << "row bit 7: the opaque lists";
}

TEST_F(StaticDrawTest, VisiblePositionsSeenByTheViewDrawAsOneInstancedPacket) {
    // Two in front of the view, one behind its plane.
    MakeSet({{0, 0, -3}, {2, 0, -3}, {0, 0, 6}});
    renStaticMesh client(set, nullptr);
    OneOpaqueBucket();
    const renModelDrawSetup setup = DrawSetup();
    renStaticMesh* meshes[1] = {&client};

    const renStaticDrawTotals before = renStaticMesh_DrawTotals();
    renStaticMesh_DrawFrame(meshes, 1, &setup);
    EXPECT_EQ(renDrawList().Count(), 0u) << "every position starts hidden";

    renStaticMesh_ShowGroup(package.get(), kGroup, true);
    renStaticMesh_DrawFrame(meshes, 1, &setup);
    renStaticMesh_DrawFrame(meshes, 1, &setup); // a shared set is drawn once a frame
    const renStaticDrawTotals after = renStaticMesh_DrawTotals();
    EXPECT_EQ(after.items - before.items, 2u);
    EXPECT_EQ(after.packets - before.packets, 1u);
    EXPECT_EQ(after.instances - before.instances, 2u);
    ASSERT_EQ(renDrawList().Count(), 1u);
    const auto* packet = static_cast<const renDrawPacket*>(renDrawList().Entries()[0].target);
    EXPECT_EQ(packet->instanceCount, 2u);
    EXPECT_EQ(packet->shader, pairs[0].shader);
    // The items stand where their nodes put them.
    float placed[2] = {Vec4_GetX(renGetDrawItem(0)->world.r[3]), Vec4_GetX(renGetDrawItem(1)->world.r[3])};
    std::sort(placed, placed + 2);
    EXPECT_EQ(placed[0], 0.0f);
    EXPECT_EQ(placed[1], 2.0f);
    EXPECT_EQ(Vec4_GetZ(renGetDrawItem(0)->world.r[3]), -3.0f);
}

// Each item carries its part's leaves index, which its instance record hands to the GPU; parts
// of one state still draw as one packet.
TEST_F(StaticDrawTest, ItemsCarryTheirPartsLeavesIndex) {
    MakeSet({{0, 0, -3}, {2, 0, -3}});
    renStaticMesh client(set, nullptr);
    OneOpaqueBucket();
    const renModelDrawSetup setup = DrawSetup();
    renStaticMesh* meshes[1] = {&client};
    renStaticMesh_ShowGroup(package.get(), kGroup, true);
    ASSERT_NE(set->leavesIndices, nullptr);
    set->leavesIndices[0] = 5; // as the model server's update resolves it
    const renStaticDrawTotals before = renStaticMesh_DrawTotals();
    renStaticMesh_DrawFrame(meshes, 1, &setup);
    EXPECT_EQ(renStaticMesh_DrawTotals().packets - before.packets, 1u);
    for (uint32_t i = 0; i < 2; ++i) {
        const renDrawItem* item = renGetDrawItem(i);
        EXPECT_EQ(item->bindingId, Vec4_GetX(item->world.r[3]) == 0.0f ? 5 : -1) << i;
    }
}

// A set with rows makes the row-value buffer over its values in the geometry block (the buffer
// its rows' records name); release gives it back once.
TEST_F(StaticDrawTest, ASetWithRowsMakesTheRowValueBufferOverTheBlocksValues) {
    MakeSet({{0, 0, -3}, {2, 0, -3}}, [](tools::model::ModelRecords& r) {
        const auto put = [](std::vector<uint8_t>& bytes, size_t at, auto v) {
            std::memcpy(bytes.data() + at, &v, sizeof v);
        };
        put(r.data, 28, uint32_t{2});
        put(r.data, 32, uint64_t{8});
        int32_t partsOffset;
        std::memcpy(&partsOffset, r.data.data() + 80, 4);
        const size_t part1 = 80 + static_cast<size_t>(partsOffset) + 24;
        put(r.data, part1 + 16, int32_t{0});
        put(r.data, part1 + 20, uint32_t{4});
        put(r.component, 32, uint16_t{1}); // one row
    });
    const DxBuffer& values = set->geometry->rowValues;
    EXPECT_EQ(values.source, records.geometry.data() + 8);
    EXPECT_EQ(values.size, 8);
    EXPECT_EQ(values.stride, 4);
    EXPECT_EQ(values.kind, kDxBufKindVertex);
    EXPECT_EQ(set->geometry->Cell(0, 0)->value, 4);
    renStaticMeshClientParm_Release(set);
    EXPECT_EQ(set->geometry->rowValues.source, kRenEmptyData);
    EXPECT_EQ(set->geometry->rowValues.size, 0);
}

// The main view's drawn entries reach the culling pass by their instances' own slots (set B), so
// the pass's next Prepare culls up to the highest of them; the entry behind the plane is not one.
TEST_F(StaticDrawTest, TheMainViewsDrawnEntriesGoToTheCullingPassByTheirSlots) {
    MakeSet({{0, 0, -3}, {0, 0, 6}, {2, 0, -3}});
    renStaticMesh client(set, nullptr);
    OneOpaqueBucket();
    const renModelDrawSetup setup = DrawSetup();
    renStaticMesh* meshes[1] = {&client};
    renStaticMesh_ShowGroup(package.get(), kGroup, true);
    const uint16_t drawn[2] = {set->instances.SecondarySlot(0), set->instances.SecondarySlot(2)};
    ASSERT_LT(drawn[0], kRenGpuSlotNone);
    ASSERT_LT(drawn[1], kRenGpuSlotNone);

    PassCullBoundingBoxes cull;
    renPassSlot* slot = renGetPassSlot(68);
    tb::Pass* was = slot->pass;
    slot->pass = &cull;
    const renStaticDrawTotals before = renStaticMesh_DrawTotals();
    renStaticMesh_DrawFrame(meshes, 1, &setup);
    slot->pass = was;
    EXPECT_EQ(renStaticMesh_DrawTotals().candidates - before.candidates, 2u);
    renFrameView fv{};
    cull.Prepare(fv);
    cull.SetupView(fv);
    EXPECT_EQ(cull.PublishedCountA(), 0u);
    EXPECT_EQ(cull.PublishedCountB(), std::max(drawn[0], drawn[1]) + 1u);
}

// A set is drawn once for all its clients: its parts take the largest fade of the clients'
// objects this frame (a fade read in an earlier frame does not stay), times their attachment's.
TEST_F(StaticDrawTest, ASetsPartsTakeTheLargestFadeOfItsClientsObjects) {
    MakeSet({{0, 0, -3}, {2, 0, -3}});
    struct Object {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        Object() {
            record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
            object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        }
    };
    Object a, b;
    renStaticMesh first(set, a.object.get()), second(set, b.object.get());
    renStaticMesh* meshes[2] = {&first, &second};
    OneOpaqueBucket();
    const renModelDrawSetup setup = DrawSetup();
    renStaticMesh_ShowGroup(package.get(), kGroup, true);
    struct Case {
        float a, b;
        uint32_t prepared; // clients whose prepare body ran this frame
        float opacity;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : {Case{0.3f, 1.0f, 1, 0.3f}, Case{0.3f, 0.6f, 2, 0.6f}, Case{1.0f, 0.3f, 2, 1.0f},
                         Case{0.3f, 0.3f, 0, 1.0f}, Case{nan, 0.3f, 1, 1.0f}, Case{-2.0f, 0.3f, 1, 0.0f}}) {
        FrameRegion_Swap();
        renResetDrawItems();
        renDrawList().Clear();
        a.object->factors[0] = HalfFromFloat(c.a);
        b.object->factors[0] = HalfFromFloat(c.b);
        renStaticMesh_PrepareFrame(meshes, c.prepared);
        const renStaticDrawTotals before = renStaticMesh_DrawTotals();
        renStaticMesh_DrawFrame(meshes, 2, &setup);
        ASSERT_EQ(renStaticMesh_DrawTotals().items - before.items, 2u);
        for (uint32_t i = 0; i < 2; ++i)
            EXPECT_NEAR(renHalfToFloat(renGetDrawItem(i)->opacity), c.opacity, 1e-3f)
                << c.a << ", " << c.b << " (" << c.prepared << " prepared), item " << i;
    }
}

TEST_F(StaticDrawTest, ASetWithoutShownPositionsOrGeometryDrawsNothing) {
    MakeSet({{0, 0, -3}});
    renStaticMesh client(set, nullptr);
    OneOpaqueBucket();
    const renModelDrawSetup setup = DrawSetup();
    renStaticMesh* meshes[1] = {&client};
    renStaticMesh_ShowGroup(package.get(), kGroup, true);
    renStaticMesh_ShowGroup(package.get(), kGroup, false);
    const renStaticDrawTotals before = renStaticMesh_DrawTotals();
    renStaticMesh_DrawFrame(meshes, 1, &setup);
    EXPECT_EQ(renStaticMesh_DrawTotals().items, before.items);
    // A primitive record whose tables run past the data draws nothing: more attributes than the
    // record has room for, or a stream table that holds the used streams but not its count.
    for (const bool streamTable : {false, true}) {
        tools::model::StaticMeshPlacement placement;
        placement.translations = {{0, 0, -3}};
        tools::model::ModelRecords cut =
            tools::model::BuildStaticMeshRecords(tools::mesh::MeshDesc{}, placement);
        int32_t tableOffset;
        std::memcpy(&tableOffset, cut.data.data() + 88, 4);
        const size_t table = 88 + static_cast<size_t>(tableOffset);
        int32_t recordOffset;
        std::memcpy(&recordOffset, cut.data.data() + table, 4);
        const size_t record = table + static_cast<size_t>(recordOffset);
        if (streamTable) {
            uint8_t& count = cut.data[record + 104];
            const auto at = static_cast<uint32_t>(cut.data.size() - record - 4u * count);
            std::memcpy(cut.data.data() + record + 88, &at, 4);
            ++count;
        } else {
            cut.data[record + 107] = 40;
        }
        svrClientParm* copy = renModelRecord_Copy(cut.data.data(), static_cast<uint32_t>(cut.data.size()));
        renStaticMeshClientParm* other =
            renStaticMeshClientParm_Create(cut.component.data(), static_cast<uint32_t>(cut.component.size()));
        ASSERT_TRUE(renStaticMeshClientParm_Resolve(other, copy, nullptr));
        ASSERT_NE(other->geometry, nullptr);
        EXPECT_EQ(other->geometry->records[0], nullptr) << streamTable;
        renStaticMeshClientParm_Destroy(other);
        renModelRecord_Free(copy);
    }
}

// The sample mesh's primitive record in its static mesh data.
renPrimitive* FirstPrimitive(std::vector<uint8_t>& data) {
    int32_t tableOffset, recordOffset;
    std::memcpy(&tableOffset, data.data() + 88, 4);
    const size_t table = 88 + static_cast<size_t>(tableOffset);
    std::memcpy(&recordOffset, data.data() + table, 4);
    return reinterpret_cast<renPrimitive*>(data.data() + table + static_cast<size_t>(recordOffset));
}

constexpr uint64_t kStreamKey = 0xABCD0001;
constexpr uint32_t kBlockBytes = 16384; // holds the sample mesh's geometry

// Sets whose primitive streams from a level-of-detail pack built by the tools: the package
// carries the pack's index, so its binding table takes the set's streamed primitive.
class StaticStreamTest : public StaticDrawTest {
protected:
    void TearDown() override {
        StaticDrawTest::TearDown(); // the set leaves the package's table before the package goes
        Wad_SetLodHooks(nullptr);
        renStreamedLodManager_Destroy();
        renPrimResources::ResetWantedQueue();
    }
    // One shared pack with one block of `blockBytes` whose entry for the key lies at `offset`.
    void MakePack(uint32_t blockBytes, uint32_t offset) {
        manager = renStreamedLodManager_Get();
        ASSERT_NE(manager, nullptr);
        for (int32_t i = 0; i < kLodFileCount; ++i) manager->UseFile(i, &files[i]);
        tools::LodPackDescription pack;
        pack.shared = true;
        pack.bindingCount = 4;
        pack.blocks = {{blockBytes, 0, 0, {}}};
        pack.meshes = {{kStreamKey, 0, offset}};
        toc = tools::LodPack_Build(pack).toc;
        table = LodPackToc::Create(toc.data(), toc.size(), "Pack");
        ASSERT_TRUE(manager->AddPackTable(table));
        renStreamedLodManager_InstallPackageHooks();
        package.reset();
        packageParm.lodIndex = toc.data();
        packageParm.lodIndexSize = static_cast<uint32_t>(toc.size());
        package = std::make_unique<wadContext>(&packageParm);
        ASSERT_NE(package->lodBindings, nullptr);
    }
    void MakeStreamedSet(uint64_t key) {
        MakeSet({{0, 0, -3}, {2, 0, -3}}, [key](tools::model::ModelRecords& r) {
            renPrimitive* p = FirstPrimitive(r.data);
            p->flags |= kPrimStreamed;
            p->streamingId = key;
        });
    }
    const LodBindingTable& Bindings() const {
        return *static_cast<const LodBindingTable*>(package->lodBindings);
    }
    // A frame's draw jobs: the items and packets drawn.
    renStaticDrawTotals Draw(renStaticMesh* client, const renModelDrawSetup& setup) {
        FrameRegion_Swap();
        FrameBlockAllocator::Sync();
        renStaticMesh* meshes[1] = {client};
        const renStaticDrawTotals before = renStaticMesh_DrawTotals();
        renStaticMesh_DrawFrame(meshes, 1, &setup);
        const renStaticDrawTotals after = renStaticMesh_DrawTotals();
        renStaticDrawTotals drawn{};
        drawn.items = after.items - before.items;
        drawn.packets = after.packets - before.packets;
        return drawn;
    }
    // Then the model server's drain and the manager's update; the files' reads finish.
    void Stream() {
        renPrimResources::DrainWantedQueue(manager);
        renSetStreamingFrame(++streamFrame);
        manager->Update();
        for (lodtest::FakeFile& file : files) file.CompleteAll();
    }

    renStreamedLodManager* manager = nullptr;
    lodtest::FakeFile files[kLodFileCount];
    std::vector<uint8_t> toc;
    LodPackToc* table = nullptr;
    uint32_t streamFrame = 100;
};

// A streamed primitive is registered with the package, wanted by the first draws of its
// positions (once a frame for both), drawn once its block is resident and its buffers made, and
// leaves the package's table and the block's users when the set is released.
TEST_F(StaticStreamTest, AStreamedPrimitiveIsWantedLoadedDrawnAndRemoved) {
    MakePack(kBlockBytes, 0);
    MakeStreamedSet(kStreamKey);
    ASSERT_LE(records.geometry.size(), kBlockBytes);
    renStaticGeometry* g = set->geometry;
    renPrimitive* primitive = g->records[0];
    ASSERT_NE(primitive, nullptr);
    EXPECT_EQ(g->lodKeys[0].table, table);
    ASSERT_EQ(Bindings().count, 1u);
    EXPECT_EQ(Bindings().bindings[0].primitive, primitive);

    renStaticMesh client(set, nullptr);
    OneOpaqueBucket();
    const renModelDrawSetup setup = DrawSetup();
    renStaticMesh_ShowGroup(package.get(), kGroup, true);

    EXPECT_EQ(Draw(&client, setup).items, 0u);
    EXPECT_TRUE(g->IsPrimitiveWanted(0));
    EXPECT_EQ(renPrimResources::WantedQueueCount(), 1u) << "two positions, one primitive: queued once";
    Stream();

    uint32_t frames = 0;
    renStaticDrawTotals drawn{};
    for (; frames < 8 && (drawn = Draw(&client, setup)).items == 0; ++frames) Stream();
    ASSERT_LT(frames, 8u) << "never drawn";
    EXPECT_NE(primitive->flags & kPrimCreated, 0);
    EXPECT_EQ(drawn.items, 2u);
    EXPECT_EQ(drawn.packets, 1u);
    renStreamedLod* slot = table->Slot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->state, kLodResident);
    EXPECT_EQ(slot->users, 1);
    uint32_t stream0;
    std::memcpy(&stream0, reinterpret_cast<const uint8_t*>(primitive) + primitive->streamTableOffset, 4);
    EXPECT_EQ(g->gpuSets[0].streams[0].source, slot->memory + stream0)
        << "the block's data, not the package's";
    EXPECT_EQ(g->GetDrawRecord(-1, 0)->slots[0].buffer, &g->gpuSets[0].streams[0]);

    renStaticMeshClientParm_Release(set);
    EXPECT_EQ(Bindings().count, 0u);
    EXPECT_EQ(slot->users, 0);
    EXPECT_EQ(primitive->flags & (kPrimInstalled | kPrimCreated), 0);
    EXPECT_EQ(g->lodKeys[0].table, nullptr);
    renStaticMeshClientParm_Release(set); // a second release finds nothing to take
    EXPECT_EQ(Bindings().count, 0u);
}

// A key no pack holds, and an entry whose data runs past its block, are logged and draw
// nothing, frame after frame.
TEST_F(StaticStreamTest, APrimitiveItsPackCannotGiveIsLoggedAndDrawsNothing) {
    struct Case {
        uint64_t key;
        uint32_t offset;
        const char* logged;
    };
    for (const Case& c :
         {Case{kStreamKey + 1, 0, "is not streamed in"}, Case{kStreamKey, kBlockBytes - 64, "no buffers"}}) {
        SCOPED_TRACE(c.logged);
        testsupport::LogCapture log;
        MakePack(kBlockBytes, c.offset);
        MakeStreamedSet(c.key);
        {
            renStaticMesh client(set, nullptr);
            OneOpaqueBucket();
            const renModelDrawSetup setup = DrawSetup();
            renStaticMesh_ShowGroup(package.get(), kGroup, true);
            uint64_t items = 0;
            for (int frame = 0; frame < 8; ++frame) {
                items += Draw(&client, setup).items;
                Stream();
            }
            EXPECT_EQ(items, 0u);
            EXPECT_EQ(set->geometry->records[0]->flags & kPrimCreated, 0);
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
        renStaticMeshClientParm_Destroy(set);
        set = nullptr;
        renModelRecord_Free(data);
        data = nullptr;
        package.reset();
        renStreamedLodManager_Destroy();
    }
}

} // namespace
