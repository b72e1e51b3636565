// A model's streamed primitives and deformation: the package's binding table, the instance and
// buffers of a deformation block, the parts' materials and layers, ready LODs and the skin palette.

#include "render/streaming/ren_model.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/passes/ren_pass_psd.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_shader_set.h"
#include "render/ren/scene/ren_psd_pool.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/tests/lod_test_support.h"
#include "render/streaming/tests/model_server_support.h"
#include "render/streaming/tests/ren_model_fixture.h"
#include "render/streaming/tests/static_mesh_bytes.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "tools/lod_pack_writer.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using modeltest::ModelDataBytes;
using modeltest::Put16;
using modeltest::Put32;
using modeltest::RenModelServerTest;
using modeltest::Word;

namespace {

// One group of one target and one input; one deformer of primitive 0 whose target table lies
// at `targetOffset` in the block (an offset, as the data stores it).
std::vector<uint8_t> DeformationBlock(uint32_t targetOffset) {
    // All offsets below lie within these 296 bytes, and whatever is not written stays zero. The
    // zeros matter too: a test expects the deformer's unset index list to be read as none.
    std::vector<uint8_t> b(296, 0);
    // Offsets from the start of the block. The first six fill the words at bytes 0 to 20 and the
    // seventh goes to byte 24. The later writes use the same places: the group at 64 and the
    // deformer at 128.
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
    // This offset counts from the deformer, not from the block: 128 + 144 = 272. The target
    // table's offset just below counts from the block's start, so the two must not be computed the
    // same way.
    Put32(b, d + 120, 272 - d);
    // With 296 bytes in the block, an offset of 280 leaves 16 bytes for the target table and 284
    // leaves 12. The tests use the first as a table that fits and the second as one that runs past
    // the end.
    Put32(b, d + 128, targetOffset);
    return b;
}

// The level-of-detail manager with a shared pack of one 16 KiB block holding the streamed mesh
// `key`, and the package hooks installed; `toc` is what a package's level-of-detail index
// points at. A null table: the pack was refused.
struct StreamedPack {
    renStreamedLodManager* manager = nullptr;
    LodPackToc* table = nullptr;
    std::vector<uint8_t> toc;
};
// Everything installed here is global, so a test that calls this must end with
// Wad_SetLodHooks(nullptr) and renStreamedLodManager_Destroy(). The hooks go in last, after the
// table is accepted; on either early return they are not installed and `table` stays null, which
// is what callers assert on.
StreamedPack InstallStreamedPack(uint64_t key) {
    StreamedPack out;
    out.manager = renStreamedLodManager_Get();
    if (out.manager == nullptr) return out;
    // Static because the manager is handed pointers to these files and goes on being used after
    // this function returns.
    static lodtest::FakeFile files[kLodFileCount];
    for (int32_t i = 0; i < kLodFileCount; ++i) out.manager->UseFile(i, &files[i]);
    tools::LodPackDescription pack;
    pack.shared = true;
    pack.bindingCount = 4;
    pack.blocks = {{16384, 0, 0, {}}};
    pack.meshes = {{key, 0, 0}};
    // The bytes are kept in the returned struct because the tests point a package's lodIndex at
    // them; the struct has to outlive that package.
    out.toc = tools::LodPack_Build(pack).toc;
    LodPackToc* table = LodPackToc::Create(out.toc.data(), out.toc.size(), "Pack");
    if (!out.manager->AddPackTable(table)) return out;
    out.table = table;
    renStreamedLodManager_InstallPackageHooks();
    return out;
}

// The model data's first primitive, marked streamed under `key`; null without one.
renPrimitive* MarkFirstPrimitiveStreamed(svrClientParm* data, uint64_t key) {
    // Doubles as the "already found" mark: the callback does not stop the walk, it just ignores
    // each primitive after the first.
    renPrimitive* streamed = nullptr;
    renModelData_ForEach(renModelRecord_Data(data), [&](const renModelPrimitiveRef& ref) {
        if (streamed != nullptr) return;
        streamed = ref.primitive;
        // The bit is added to the flags the primitive already has. Callers do this before
        // ReleaseClientParm resolves the model, since that is when a streamed primitive is looked
        // up by its key and registered.
        streamed->flags |= kPrimStreamed;
        streamed->streamingId = key;
    });
    return streamed;
}

} // namespace

// The default sink of the frame draws the part twice: one record reaches the deformation view,
// and both draw items keep it.
void DrawsSubmitOnce(renModel* model) {
    // The helper sets up a whole frame of its own: memory region, draw list, one view and item
    // pool. The caller must not have a draw item pool open, and the model must still be active
    // with a deformation instance.
    ASSERT_TRUE(FrameRegion_Init(1u << 20));
    tb::DrawList& list = renDrawList();
    list.Init();
    renBeginFrameViews();
    renAddView(80, -1, nullptr);
    renSetViewCallbackRoutine(&renPSDBatch);
    renCreateDrawItemPool();
    renResetDrawItems();
    // The instances are marked visible before the update so that the update evaluates this model's
    // instance and its weight is set when the part is drawn.
    renPsdInstancePool::MarkVisible();
    renPSDUpdateInstances(); // input 0 sits on the one sample: its weight is 1
    // Counted after the update, so the check below measures just what the two draws add, whatever
    // the list held before.
    const uint32_t before = list.Count();
    renModelPartDrawRequest request{};
    request.model = model;
    request.world = Mat44_Identity();
    renModel_DrawMeshPart(request, nullptr);
    // The same request again: the record must not be entered a second time, yet this draw still
    // needs an item of its own. Two draws thus give one list entry and two items.
    renModel_DrawMeshPart(request, nullptr);
    EXPECT_EQ(list.Count(), before + 1) << "one callback entry for the record";
    ASSERT_GE(renDrawItemCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // Both items must point at the one shared record. An item left without it because the
        // entry already existed would draw the undeformed vertices.
        EXPECT_EQ(renGetDrawItem(i)->deformer, &model->deformation->records[0]);
        EXPECT_EQ(renGetDrawItem(i)->drawRecord, model->deformation->records[0].halves[0].bindings)
            << "the draw's stream table is the record's current half";
    }
    // The frame is taken down again, with the list and items emptied before the pool and the
    // region go, so that the helper can run for several models in one process.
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
    StreamedPack pack = InstallStreamedPack(kKey);
    ASSERT_NE(pack.table, nullptr);
    std::vector<uint8_t>& toc = pack.toc;
    LodPackToc* table = pack.table;
    wadContextParm packageParm{};
    packageParm.lodIndex = toc.data();
    packageParm.lodIndexSize = static_cast<uint32_t>(toc.size());
    {
        // Built after the hooks are installed; the assertion below expects the binding table to
        // exist as soon as the package does. The inner braces end the package's life before the
        // hooks are cleared and the manager is destroyed.
        wadContext package(&packageParm);
        ASSERT_NE(package.lodBindings, nullptr);
        const auto& bindings = *static_cast<const LodBindingTable*>(package.lodBindings);
        // Set before the records are loaded and resolved, so that the model finds its package's
        // binding table. It points at a local and has to be null again before the braces close.
        context->ownerPackage = &package;

        tools::mesh::MeshDesc mesh;
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
        // The geometry is offered just while the two records are loaded. It is reset to null right
        // after, so that no later load reads this test's local vector.
        renModelServer_SetResourceBlock(records.geometry.data(), records.geometry.size());
        svrClientParm* data = Parm(records.data, "MDD_Streamed");
        auto* parm = static_cast<renModelClientParm*>(Parm(records.component, "MDL_Streamed"));
        renModelServer_SetResourceBlock(nullptr, 0);
        ASSERT_NE(parm, nullptr);
        ASSERT_NE(data, nullptr);
        renPrimitive* streamed = MarkFirstPrimitiveStreamed(data, kKey);
        ASSERT_NE(streamed, nullptr);
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        // The data record has to be a child before this call: this is the step that resolves the
        // model, and it needs the marked primitive in place.
        context->ReleaseClientParm(nullptr, parm);

        EXPECT_EQ(parm->streamingList, &bindings);
        // The keys are indexed by the primitive's own index, so the streamed primitive's entry
        // must name the pack installed above.
        EXPECT_EQ(parm->lodKeys[streamed->index].table, table);
        ASSERT_EQ(bindings.count, 1u);
        EXPECT_EQ(bindings.bindings[0].primitive, streamed);

        renModelServer_ReleaseForWad(parm, &package);
        // The package is still alive here, so `bindings` is a valid reference and the count shows
        // what the release removed.
        EXPECT_EQ(bindings.count, 0u);
        EXPECT_EQ(parm->streamingList, nullptr) << "the table goes with its package";
        renModelServer_ReleaseForWad(parm, &package); // a second release takes nothing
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
    const Case cases[] = {
        {"targets inside the block", 280, true},
        {"targets running past the block", 284, false},
    };
    for (const Case& c : cases) {
        tools::mesh::MeshDesc mesh;
        tools::model::ModelRecords records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
        while (records.data.size() % 16 != 0) records.data.push_back(0);
        // The data was padded to a multiple of 16 first, so the block starts on a 16-byte
        // boundary. The data record stores this offset, counted from its own start, and the append
        // must come before anything else grows the vector.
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

        // The pool is shared by the process, so the test compares with the count before activation
        // instead of expecting fixed numbers.
        const uint32_t before = renPsdInstancePool::ActiveCount();
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Deformed")));
        ASSERT_NE(model, nullptr);
        // A block that fails its bounds check does not stop the model: it still activates, with no
        // deformation. The rest of that round just checks that removing such a model leaves the
        // pool count alone.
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
            // The deformed vertices replace the base stream, so the shader must read them with the
            // same attributes. The eight bytes of layout are compared with slot 0 of primitive 0's
            // draw record.
            EXPECT_EQ(std::memcmp(record.halves[0].bindings[0].layout, &base->slots[0].attribute, 8), 0)
                << "the output is read with the base stream's layout";
            const renPSDDeformerFields f = renPSDBlock_Deformer(model->deformation->block, 0);
            EXPECT_EQ(f.targetData, reinterpret_cast<uint64_t>(model->deformation->block.block) + 280)
                << "the offset became an address inside the block";
            // The block holds 0 for this field. It must be left at 0 and not be turned into an
            // address like the other offsets, or a missing list would look like one at the start
            // of the block.
            EXPECT_EQ(f.indexList, 0u) << "none stays none";
            DrawsSubmitOnce(model);
        }
        // Stays in force to the end of the loop body, so it covers both calls below. The model is
        // deactivated first and then removed, and the pool count is read after both.
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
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
    // Just the kind bits are replaced; the rest of the type word stays as the definition had it.
    // The record is thus the same as a drawn material in all but its kind.
    target->typeWord =
        (target->typeWord & ~kSvrKindMask) | (uint32_t{kRenRecordCustomTarget} << kSvrKindShift);
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
    // Only `material` becomes a child, so the model's table has one slot. That makes slot 1 the
    // first index past it; `target` is written into slot 0 by hand later.
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, material));
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Ring")));
    ASSERT_NE(model, nullptr);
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
    // In the last case slot 0 holds a good material while the part asks for slot 1. Zero items
    // there shows that a bad slot is not replaced by the first one.
    for (const auto& c : cases) {
        renResetDrawItems();
        // Both values are changed on the live model between draws, which works because the draw
        // looks up the slot and its material each time.
        primitive->materialSlot = c.slot;
        parm->materials[0] = c.inSlot0;
        renModelPartDrawRequest request{};
        request.model = model;
        request.world = Mat44_Identity();
        renModel_DrawMeshPart(request, nullptr);
        EXPECT_EQ(renDrawItemCount(), c.items) << c.what;
    }
    // The last case leaves the slot at 1, so the model gets its own slot and material back before
    // it is torn down.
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
    // The frame's views keep pointers to these two, which is why the checks can compare addresses
    // and why both must live until the view list is emptied. Their masks share no bit, so a layer
    // reaches at most one of them.
    renView world{};
    world.mask = 0x1;
    renView second{};
    second.mask = 0x20;
    second.viewId = 5;
    renBeginFrameViews();
    renAddView(21, 0, &world); // an opaque bucket per view
    renAddView(21, 0, &second);
    // Buckets are made from the views already added, so the views come first and each gets its
    // current view before its bucket is asked for.
    renBeginDrawBuckets();
    for (int32_t i = 0; i < renFrameViewCount(); ++i) {
        renFrameView* v = renGetFrameView(i);
        v->currentView = v->view;
        renBucketForView(v, nullptr);
    }
    ASSERT_EQ(renDrawBucketCount(), 2);
    // Shaders for the opaque slot, so that any bucket the part reaches lists a packet.
    const renShaderPair pair{reinterpret_cast<const DxShader*>(0x100), nullptr};
    // One bit, at the shader slot of bucket 0. Both views were added with the same pass, so the
    // same bit serves the second bucket as well.
    const renShaderSet set{0, 1u << renGetDrawBucket(0)->shaderSlot, &pair};
    auto* slot = const_cast<renPartDrawSlot*>(model->DrawSlot(0));
    ASSERT_NE(slot, nullptr);
    // `set` and `pair` are locals, so the slot's own shaders are kept and put back before the test
    // returns.
    const renShaderSet* kept = slot->shaders;
    slot->shaders = &set;
    model->flags |= 0x20; // its items go to the opaque lists
    const struct {
        uint32_t override;
        const void* view; // the one bucket's view, null: none
    } cases[] = {{0, &world}, {0x20, &second}, {0x40, nullptr}};
    // Traced through the masks: override 0 leaves the material's layer 1, and 1 & 0x1 picks
    // `world`; 0x20 & 0x20 picks `second`; 0x40 meets neither mask, so no bucket lists a packet.
    for (const auto& c : cases) {
        model->lodOverride = c.override;
        renDrawList().Clear();
        renResetDrawItems();
        renModelPartDrawRequest request{};
        request.model = model;
        request.world = Mat44_Identity();
        renModel_DrawMeshPart(request, nullptr);
        // The item is made in all three cases, even when no view takes the layer. The layer test
        // decides about packets, not about items.
        ASSERT_EQ(renDrawItemCount(), 1u) << c.override;
        ASSERT_EQ(renDrawList().Count(), c.view != nullptr ? 1u : 0u) << c.override;
        if (c.view != nullptr) EXPECT_EQ(renDrawList().Entries()[0].view->view, c.view) << c.override;
    }
    slot->shaders = kept;
    model->lodOverride = 0;
    renDrawList().Clear();
    // Starts an empty view list, so that no frame view is left pointing at the locals `world` and
    // `second`.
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
    StreamedPack pack = InstallStreamedPack(kKey);
    ASSERT_NE(pack.table, nullptr);
    renStreamedLodManager* manager = pack.manager;
    std::vector<uint8_t>& toc = pack.toc;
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
        // The target table at 280 fits the block, so the model gets its instance at activation,
        // before the streamed primitive has any buffers.
        const std::vector<uint8_t> block = DeformationBlock(280);
        records.data.insert(records.data.end(), block.begin(), block.end());
        Put32(records.data, kModelDataDeformation, offset);
        renModelServer_SetResourceBlock(records.geometry.data(), records.geometry.size());
        svrClientParm* data = Parm(records.data, "MDD_Streamed");
        auto* parm = static_cast<renModelClientParm*>(Parm(records.component, "MDL_Streamed"));
        renModelServer_SetResourceBlock(nullptr, 0);
        ASSERT_NE(parm, nullptr);
        ASSERT_NE(data, nullptr);
        renPrimitive* streamed = MarkFirstPrimitiveStreamed(data, kKey);
        ASSERT_NE(streamed, nullptr);
        // The block's deformer belongs to primitive 0, and the test reads records[0] and
        // lodKeys[0] below; the streamed primitive has to be that same one.
        ASSERT_EQ(streamed->index, 0u);
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, Definition()));
        context->ReleaseClientParm(nullptr, parm);
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Streamed")));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->deformation, nullptr);
        const renPSDDrawRecord& record = model->deformation->records[0];
        // Evaluated anew on each call, so the same question can be asked before, during and after
        // the buffers are made.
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
        EXPECT_EQ(renDrawItemCount(), 0u) << "the part waits for its buffers";
        // DrawsSubmitOnce creates and destroys a pool of its own, so this one must be gone before
        // it is called.
        renDestroyDrawItemPool();

        // The block arrives: the primitive waits in the pending list, then gets its buffers.
        manager->RequestLod(parm->lodKeys[0]); // the block's slot, requested
        // The first call makes the request; this one returns the slot that the installation needs.
        renStreamedLod* slot = manager->RequestLod(parm->lodKeys[0]);
        ASSERT_NE(slot, nullptr);
        // Installing just queues the primitive. Its buffers are made in ProcessPendingPrimitives,
        // and the geometry stays alive past that call.
        ASSERT_TRUE(parm->InstallPrimitive(slot, streamed, records.geometry.data(), records.geometry.size()));
        ASSERT_EQ(manager->PendingPrimitiveCount(), 1);
        EXPECT_FALSE(readsOutput()) << "pending: the instance keeps its old references";
        // Empties the queue: the primitive gets its buffers and the deformation record of the
        // model already using it is rebound, with no new activation.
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
        // The model is removed before its record is released, and the release happens while the
        // package and its binding table still exist.
        renModelServer_ReleaseForWad(parm, &package);
        context->ownerPackage = nullptr;
    }
    Wad_SetLodHooks(nullptr);
    renStreamedLodManager_Destroy();
}

// Ready LODs: each primitive is not streamed or has its buffers; the nearest ready one to the
// wanted LOD is taken, the lower on a tie, -1 with none ready.
TEST_F(RenModelServerTest, AreLodsReadyTakesTheNearestReadyLodTheLowerFirst) {
    // The streamed bit alone means buffers are still missing, both bits mean they are made, and
    // neither means the geometry came with the model.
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
    // The tie case in numbers: LOD 2 is wanted but waiting, LODs 1 and 3 are both one step away
    // and loaded, so 1 is returned. In the case after it LOD 3 is three steps from 0 but is the
    // one ready, so distance alone rules nothing out.
    for (const Case& c : cases) {
        // One node with four LODs of one primitive each, so primitive p is the primitive of LOD p
        // and the flags can be written by that index.
        ModelDataBytes data({{1, 1, 1, 1}}, Word(kRenModelKindData));
        renModelClientParm* parm = Model(data, kRenModelNoSlots);
        ASSERT_NE(parm, nullptr);
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Lods")));
        ASSERT_NE(model, nullptr);
        for (size_t p = 0; p < data.primitiveAt.size(); ++p)
            reinterpret_cast<renPrimitive*>(model->modelData.bytes + data.primitiveAt[p])->flags = c.flags[p];
        // The flags were overwritten after activation, so readiness has to be worked out from them
        // at the call and not remembered from when the model was resolved.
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
    // The two joints and the two inverse binds all differ, so a palette that mixed up the joints'
    // indices would not match.
    const Mat44 joints[2] = {gotest::Translation(1, 0, 0), gotest::Placement(1.0f, 0, 2, 0)};
    const Mat44 inverseBind[2] = {gotest::Translation(0, -1, 0), gotest::Translation(0, 0, -3)};
    renModelFrameData fd;
    fd.jointCount = 2;
    fd.joints = joints;

    // This is frame 4, directly before the first real palette. An empty result must store nothing,
    // or frame 5 would find a previous palette.
    EXPECT_EQ(renModel_BuildSkinPalette(renModelFrameData{}, model, 4).count, 0u) << "no joints, no palette";
    fd.inverseBind = inverseBind;
    const renSkinPalette first = renModel_BuildSkinPalette(fd, model, 5);
    ASSERT_EQ(first.count, 2u);
    EXPECT_EQ(first.previous, first.current) << "nothing stored the frame before";
    for (uint32_t i = 0; i < 2; ++i) {
        Mat44 expected;
        // The output is the middle argument: this is inverseBind[i] times joints[i], in that
        // order. Swapping the factors would give another matrix.
        Mat44::Mul(inverseBind[i], expected, joints[i]);
        gotest::ExpectNear(first.current[i], expected);
    }
    // Without a table the one bind root stands in for each joint's inverse bind. Joint 1 is
    // checked, as joint 0 alone would not show that the root is used beyond the first.
    fd.inverseBind = nullptr;
    fd.bindRoot = gotest::Translation(0, 5, 0);
    const renSkinPalette second = renModel_BuildSkinPalette(fd, model, 6);
    // Frame 6 follows frame 5, so the stored palette is handed back as the same pointer. This also
    // means the new palette was built elsewhere and did not overwrite the old one.
    EXPECT_EQ(second.previous, first.current) << "last frame's palette";
    Mat44 expected;
    Mat44::Mul(fd.bindRoot, expected, joints[1]);
    gotest::ExpectNear(second.current[1], expected);
    // The last palette was stored at frame 6, so at frame 9 it is not the one of the frame before
    // and is not used. The new palette is also what the model now stores.
    EXPECT_EQ(renModel_BuildSkinPalette(fd, model, 9).previous, model->skinPalette)
        << "a gap of frames: the new palette is its own previous";
    // Frame 10 directly follows 9, so the frame rule would accept the stored palette. It holds two
    // matrices against one now, and this difference alone makes the new palette its own previous.
    fd.jointCount = 1;
    const renSkinPalette fewer = renModel_BuildSkinPalette(fd, model, 10);
    EXPECT_EQ(fewer.previous, fewer.current) << "a palette of another joint count is not read";
}

// A loaded package prepares its static sets' draw information through the package hook.
TEST_F(RenModelServerTest, APackagesFinishedLoadPreparesItsStaticSets) {
    StaticMeshBytes data(StaticMeshTwoGroups());
    // The first word of a record is its type; it is written over here so that the mesh bytes load
    // as a data record. The set below gets its own kind the same way.
    Put32(data.bytes, 0, Word(kRenModelKindRecord));
    svrClientParm* dataParm = Parm(data.bytes, "MSD_Test");
    std::vector<uint8_t> set(32, 0);
    Put32(set, 0, Word(kRenModelKindStaticMesh));
    auto* setParm = static_cast<renStaticMeshClientParm*>(Parm(set));
    ASSERT_TRUE(setParm != nullptr && dataParm != nullptr);
    // The data becomes the set's child before the set is resolved, as its draw information is
    // built from that data.
    ASSERT_TRUE(PooledList::PushBackLazy(&setParm->children, dataParm));
    context->ReleaseClientParm(nullptr, setParm);
    // Resolving the set does not prepare it; that is left to the call below or to a first client.
    EXPECT_EQ(setParm->prepared, 0) << "no client yet";
    renModel_PrepareWadData(dataParm); // a data record is no set
    EXPECT_EQ(setParm->prepared, 0);
    // Called directly, one record at a time. It accepts records of other kinds and passes over
    // them, so it can be given each record of a package in turn.
    renModel_PrepareWadData(setParm);
    EXPECT_EQ(setParm->prepared, 1);
    EXPECT_NE(setParm->drawInfo, nullptr);
}
