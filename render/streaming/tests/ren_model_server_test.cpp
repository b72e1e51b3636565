// The model server: its kinds, a model's slot rule, scale, spheres and bounds, its materials'
// slots and mip levels, the frame lists, pre-stream points and effect parameters.

#include "render/streaming/ren_model.h"

#include "core/memory/pooled_list.h"
#include "core/reflection/half_float.h"
#include "core/threads/scheduler.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/materials/ren_mip_requests.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/tests/model_server_support.h"
#include "render/streaming/tests/ren_model_fixture.h"
#include "render/streaming/tests/static_mesh_bytes.h"
#include "resources/dc/dc_client.h"
#include "resources/seams.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using modeltest::ModelDataBytes;
using modeltest::ModelRecord;
using modeltest::Put16;
using modeltest::Put32;
using modeltest::RenModelServerTest;
using modeltest::Word;

// Each kind byte goes through the two steps a loaded record takes: Parm makes a client parm or
// gives null, then the context makes a client of that parm or gives null. Kinds 1 and 4 stop
// halfway: they make a parm, but adding a client of it gives null.
TEST_F(RenModelServerTest, KindsMakeTheirParmsAndClients) {
    ModelDataBytes data({{1}, {1}});
    data.bytes[2] = kRenModelKindData;
    Put32(data.bytes, 0, Word(kRenModelKindData));
    std::vector<uint8_t> plain(32, 0);
    struct Case {
        uint8_t kind;
        bool parm, client;
    } const cases[] = {{1, true, false}, {2, true, true},   {3, false, false}, {4, true, false},
                       {5, true, true},  {6, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        // A model and its data need records of their own layout, while the other kinds are content
        // with 32 zero bytes. The kind word is written last, over whichever record was picked, so
        // the table's kind decides.
        std::vector<uint8_t> record = c.kind == kRenModelKindModel ? ModelRecord(2, 0) : plain;
        if (c.kind == kRenModelKindData) record = data.bytes;
        Put32(record, 0, Word(c.kind));
        svrClientParm* parm = Parm(record);
        EXPECT_EQ(parm != nullptr, c.parm) << int(c.kind);
        // A kind without a parm has nothing to add to the context, so its client column is not
        // tested.
        if (parm == nullptr) continue;
        EXPECT_EQ(parm->Kind(), c.kind);
        goGameObject* owner = Make("GO_Owner");
        svrImmediateScope immediate;
        svrClientList* client = context->AddClientToContext(parm, owner);
        EXPECT_EQ(client != nullptr, c.client) << int(c.kind);
        if (client != nullptr) EXPECT_TRUE(context->RemoveClient(client));
    }
    // A kind-1 copy never keeps the address its record carries.
    std::vector<uint8_t> withAddress = data.bytes;
    // The address is non-zero so that the zero read back below can only come from the making of
    // the parm, which clears the field in its copy.
    const uint64_t bogus = 0xDEADBEEF0000ull;
    std::memcpy(withAddress.data() + kModelDataGeometry, &bogus, 8);
    svrClientParm* copy = Parm(withAddress);
    ASSERT_NE(copy, nullptr);
    uint64_t kept;
    // memcpy reads the eight bytes without asking for an aligned or typed field at that offset of
    // the parm.
    std::memcpy(&kept, reinterpret_cast<uint8_t*>(copy) + kModelDataGeometry, 8);
    EXPECT_EQ(kept, 0u);
    EXPECT_EQ(renModelRecord_Data(copy).size, withAddress.size());
}

// Without flags a model takes one primary slot for each node. The whole-model flag trades them for
// a single secondary slot, and the no-slots flag wins over it when both are set.
TEST_F(RenModelServerTest, SlotRuleAndScaleOfAModel) {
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
        // One inner list makes one node, so the outer length is the node count the slot rule sees.
        std::vector<std::vector<uint16_t>> lods(c.nodes, std::vector<uint16_t>{1});
        ModelDataBytes data(lods, Word(kRenModelKindData));
        renModelClientParm* parm = Model(data, c.flags);
        ASSERT_NE(parm, nullptr);
        EXPECT_NE(parm->flags & kPrimResolved, 0u);
        goGameObject* owner = Make("GO_Model");
        auto* model = static_cast<renModel*>(Activated(parm, owner));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->gpuSlots.Count(), c.primarySlots) << c.flags << " " << c.nodes;
        // Four slots still fit inside the model and five do not, which is why the table has both
        // counts with the same flags.
        EXPECT_EQ(model->gpuSlots.IsInline(), c.primarySlots <= 4);
        EXPECT_EQ(model->instanceSlot >= 0, c.secondarySlot);
        EXPECT_EQ(model->rootJoint, 7);
        EXPECT_EQ(model->shadowSphere[3], 2.5f);
        EXPECT_EQ(model->scale, 1.0f);
        // The counts belong to the slot tables and not to this model, so they equal its own share
        // only when no other client holds slots. A slot kept from one round would fail the next.
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), c.primarySlots);
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), c.secondarySlot ? 1u : 0u);
        svrImmediateScope immediate;
        // The client is deactivated before it is removed, and the slot counts are read only after
        // both steps.
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary), 0u) << "the slots go back";
        EXPECT_EQ(renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary), 0u);
    }

    // The scale is one over the owner chain's product; a zero scale in it gives FLT_MIN.
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    // The factors are stored as half floats. With 2 on the parent and 4 on the child the product
    // is 8, and one over it is 0.125.
    parent->factors[1] = HalfFromFloat(2.0f);
    child->factors[1] = HalfFromFloat(4.0f);
    EXPECT_EQ(renModel_ChainScale(child), 0.125f);
    parent->factors[1] = 0;
    // One over a zero product would be infinite, so the result is the smallest normal float
    // instead.
    EXPECT_EQ(renModel_ChainScale(child), FLT_MIN);
    // Without an owner there is nothing to multiply, and the scale is 1.
    EXPECT_EQ(renModel_ChainScale(nullptr), 1.0f);
}

// Writes the floats one after another from byte offset `at`. The vector is neither grown nor
// checked, so it must already reach to `at` plus four bytes for each value; memcpy lets the offset
// be unaligned.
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
    // The table at kModelDataNodes holds byte offsets from the start of the data, so its first
    // entry leads to node 0, and the writes below are relative to that.
    std::memcpy(&node0, data.bytes.data() + kModelDataNodes, 4);
    // Three axes of three floats fill bytes 4 to 39 of the node, and the centre follows at 40. The
    // axes are 1, 2 and 2 long, so the sphere's radius is the box's half diagonal, sqrt(1 + 4 + 4)
    // = 3.
    PutF32(data.bytes, node0 + 4, {1, 0, 0, 0, 2, 0, 0, 0, -2}); // half axes
    PutF32(data.bytes, node0 + 40, {5, 6, 7});                   // centre
    // Two rows whose cells name no values.
    std::vector<uint8_t> record = ModelRecord(2, kRenModelNoSlots);
    // The row count is part of the record itself; the cells of the two rows are the 32 bytes added
    // behind it, which resize fills with 0xFF.
    Put16(record, 46, 2);
    record.resize(kRenModelRecordBytes + 4 * 8, 0xFF);
    svrClientParm* modelData = Parm(data.bytes, "MDD_Test");
    auto* parm = static_cast<renModelClientParm*>(Parm(record));
    ASSERT_TRUE(parm != nullptr && modelData != nullptr);
    // The model data must be a child before ReleaseClientParm ends the parm's list, because the
    // parm is resolved from its children there.
    ASSERT_TRUE(PooledList::PushBackLazy(&parm->children, modelData));
    context->ReleaseClientParm(nullptr, parm);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    const float* sphere = model->GetNodeSphere(0);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(std::vector<float>(sphere, sphere + 4), (std::vector<float>{5, 6, 7, 3}));
    EXPECT_EQ(model->GetNodeSphere(1)[3], 0.0f) << "a node without extent";
    // The data has nodes 0 and 1, so index 2 is the first one past the end and gives null, not a
    // sphere.
    EXPECT_EQ(model->GetNodeSphere(2), nullptr);

    ModelDataBytes three({{1}, {1}, {1}}, Word(kRenModelKindData));
    // Node 0 of this data has no box, so a radius of 0 in place of 3 shows that the spheres were
    // made again and not kept.
    model->SetModelData(three.View());
    EXPECT_EQ(model->nodeSphereCount, 3u);
    EXPECT_EQ(model->GetNodeSphere(0)[3], 0.0f);
    // The two nodes of the parm's own data come back before node 1's draw records are compared
    // with the parm's.
    model->SetModelData(parm->Data());

    struct RowCase {
        int32_t asked, kept;
    } const rows[] = {{1, 1}, {-1, -1}, {0, 0}, {2, -1}, {-7, -1}};
    // The parm has rows 0 and 1. Asking for 2 or -7 is stored as -1, the row of the defaults, so a
    // draw record is found whatever row was asked for.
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
    // Each bound joint takes 20 bytes: the joint index, the radius and the offset in the joint's
    // space. The second one therefore starts 20 bytes after the first.
    bound.bytes.resize(kModelDataNodes + 2 * kModelBoundJointBytes, 0);
    Put32(bound.bytes, kModelDataNodes, 2);
    PutF32(bound.bytes, kModelDataNodes + 4, {1, 1, 0, 0});
    Put32(bound.bytes, kModelDataNodes + 20, 3);
    PutF32(bound.bytes, kModelDataNodes + 24, {1, 0, 0, 0});

    Mat44 joints[8];
    for (Mat44& m : joints) m = Mat44_Identity();
    // Joint 2 scales by 2 and sits at z = 5, and the root joint sits at z = 1. The offset (1, 0,
    // 0) becomes (2, 0, 5), then (2, 0, 4) relative to the root, and the radius 1 becomes 2.
    joints[2] = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 2, 0, 0), Vec4_Set(0, 0, 2, 0),
                               Vec4_Set(0, 0, 5, 1));
    joints[7].r[3] = Vec4_Set(0, 0, 1, 1);
    // Only joints 2 and 7 carry the valid bit. Joint 3 has other bits set, so a test for a
    // non-zero byte would wrongly let it into the box.
    uint8_t valid[8] = {0, 0, kRenPoseJointValid, 0x03, 0, 0, 0, kRenPoseJointValid};
    uint8_t none[8] = {};
    // The first two poses have equal contents but different addresses. The second case passes the
    // first address again and is skipped, and the third passes the new address and is worked out,
    // so a pose is known by its address and not by its contents.
    const renModelPose poses[] = {{joints, valid, 8}, {joints, valid, 8}, {joints, none, 8}};
    const float sqrt3 = std::sqrt(3.0f);
    // The cases share one model and must run in this order, since two of them expect the sphere an
    // earlier one left. With two bound joints the sphere goes around a box: joint 2's sphere of
    // radius 2 has a box with half sides of 2, whose half diagonal is 2 * sqrt(3), about 3.46.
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
    for (const Case& c : cases) {
        Put16(bound.bytes, kModelDataBoundJoints, c.boundJoints);
        model->SetModelData(bound.View());
        // The data is set anew before each call, yet the second case still keeps its sphere, so
        // new model data does not make the model forget the last pose.
        model->UpdateBounds(c.pose);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(model->shadowSphere[i], c.sphere[i], 1e-5f) << c.boundJoints << " " << i;
    }
    model->SetModelData(parm->Data());
    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(model));
    ASSERT_TRUE(context->RemoveClient(model));
}

// A material of bit 7 or 26 takes the model's slots away; other bits leave the rule alone.
TEST_F(RenModelServerTest, MaterialBitsSevenAndTwentySixMeanNoSlots) {
    // The model has two nodes and no flags of its own, so it would take two primary slots; any
    // lower count comes from the material. Bit 3 stands for the bits that change nothing.
    struct Case {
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
        // The parm has two children, but only the material is counted; the model data is kept
        // apart from the materials.
        ASSERT_EQ(parm->materialCount, 1u);
        auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->gpuSlots.Count(), c.slots) << std::hex << c.materialFlags;
        // The material's bits do not move the model to the secondary list either: -1 means it
        // holds no slot there.
        EXPECT_EQ(model->instanceSlot, -1);
        // A model without slots in the shared tables reports that it needs slots of its own when
        // drawn.
        EXPECT_EQ(model->NeedsOwnDrawSlots(), c.slots == 0) << std::hex << c.materialFlags;
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
        // The material was made directly and not by the context, so the test destroys it, after
        // the client that uses it is gone.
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

    // The merge takes the larger value of each pair: 3 and 4 give 4, 0 and 2 give 2, 5 and 1 give
    // 5, 1 and 0 give 1, 2 and 2 give 2. The second request comes with flag 0 and does not clear
    // the flag of the first.
    const uint8_t a[5] = {3, 0, 5, 1, 2}, b[5] = {4, 2, 1, 0, 2}, merged[5] = {4, 2, 5, 1, 2};
    material->RequestStreaming(a, 1);
    material->RequestStreaming(b, 0);
    uint8_t levels[5];
    EXPECT_TRUE(material->ReadStreamingRequest(levels));
    EXPECT_EQ(std::memcmp(levels, merged, 5), 0);
    renModel_RequestHighMips(model, true);
    EXPECT_TRUE(material->ReadStreamingRequest(levels)) << "the flag byte stays";
    for (uint8_t level : levels) EXPECT_EQ(level, 16);
    // Five level bytes and the flag byte fill the low 48 bits of the word. The top 16 stay zero,
    // so raising one byte does not spill into its neighbour or past the last.
    EXPECT_EQ(material->streamingRequest.load() >> 48, 0u);
    // Requests only raise the word, so the flag set earlier would still read as true after the
    // unforced request if the word were not cleared here.
    material->ClearStreamingRequest();
    renModel_RequestHighMips(model, false);
    EXPECT_FALSE(material->ReadStreamingRequest(levels)) << "unforced: every level, no flag";
    for (uint8_t level : levels) EXPECT_EQ(level, 16);
    renModel_RequestHighMips(model, true);
    EXPECT_TRUE(material->ReadStreamingRequest(levels)) << "forced: the flag the collection reads";
    // From a distance: the levels one texel a unit needs there, nearer asking for more.
    const float unit[4] = {1, 1, 1, 1};
    uint8_t nearLevels[5], farLevels[5];
    renMipLevelsForDistance(unit, 2.0f, 1.0f, renMipScreenWidth(), nearLevels);
    renMipLevelsForDistance(unit, 200.0f, 1.0f, renMipScreenWidth(), farLevels);
    // The levels stand at 16 from the requests before. Without clearing, the lower ones for
    // distance 200 could not show.
    material->ClearStreamingRequest();
    renModel_RequestTextureMips(model, 200.0f);
    EXPECT_FALSE(material->ReadStreamingRequest(levels));
    EXPECT_EQ(std::memcmp(levels, farLevels, 5), 0);
    // The word is not cleared between the two distances. It ends up equal to the near levels only
    // because none of the far ones is higher.
    renModel_RequestTextureMips(model, 2.0f);
    material->ReadStreamingRequest(levels);
    EXPECT_EQ(std::memcmp(levels, nearLevels, 5), 0) << "the nearer request raises the word";
    EXPECT_GE(nearLevels[4], farLevels[4]);

    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(model));
    ASSERT_TRUE(context->RemoveClient(model));
    renMaterialRecord_Destroy(material);
}

// Update walks the active clients and appends each to the list of its kind, models and static sets
// apart. All the clients of a kind share one parm here, so the counts follow the clients and not
// the parms.
TEST_F(RenModelServerTest, UpdateHandsModelsAndSetsToTheFrameLists) {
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
    for (int i = 0; i < 70; ++i) models.push_back(Activated(parm, Make("GO_Model")));
    for (int i = 0; i < 3; ++i) sets.push_back(Activated(setParm, Make("GO_Set")));
    server->Update(nullptr);
    ASSERT_EQ(renFrameModelList().count, 70u) << "two chunks of the list";
    ASSERT_EQ(renFrameStaticMeshList().count, 3u);
    // The lists hold the objects as the job bodies read them, not their client base (which lies
    // past the vtable).
    for (svrClientList* m : models) {
        // The list stores untyped pointers, so the address must be that of the renModel itself. A
        // client base pointer stored in its place would be off by the base's offset once it is
        // read back as a model.
        void* model = static_cast<renModel*>(m);
        EXPECT_NE(static_cast<void*>(m), model);
        // The search takes the model at any position, so the test asks for no particular order in
        // the list.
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
    // With this bit in the material, the part that uses it gets draw information with state bit 12
    // clear, while the part without a material has that bit set.
    bytes.flags = 1u << 5;
    const tools::ByteVector record = bytes.Build();
    renMaterialClientParm* material =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
    ASSERT_NE(material, nullptr);
    StaticMeshSpec spec = StaticMeshTwoGroups();
    // Material slots count from 0, so slot 1 of a set with one material is out of range. The part
    // is still built, as one without a material.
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
    // Both children are in place before the list ends here; that is when the set collects its
    // materials and finds its data.
    context->ReleaseClientParm(nullptr, setParm);
    ASSERT_EQ(setParm->materialCount, 1u);
    EXPECT_EQ(setParm->materials[0], material);
    ASSERT_EQ(setParm->data.partCount, 2u);
    svrClientList* client = Activated(setParm, Make("GO_Set"));
    ASSERT_NE(client, nullptr);
    // The draw information belongs to the set's parm and not to the client, so it is read from
    // there after the first activation.
    ASSERT_NE(setParm->drawInfo, nullptr);
    EXPECT_EQ(setParm->drawInfo[0].instance, material->sharedInstance);
    EXPECT_EQ(setParm->drawInfo[0].stateFlags & (1u << 12), 0u) << "the material's depth test";
    EXPECT_NE(setParm->drawInfo[1].stateFlags & (1u << 12), 0u) << "no material";
    svrImmediateScope immediate;
    ASSERT_TRUE(context->DeactivateClient(client));
    ASSERT_TRUE(context->RemoveClient(client));
    renMaterialRecord_Destroy(material);
}

// Each update gathers the positions of the active pre-stream clients, leaving out those that are
// disabled or hang from a hidden skeleton. What does not fit is counted as refused.
TEST_F(RenModelServerTest, PreStreamPointsAreEightAtMost) {
    dc::InstallSchema();
    // The parms are built straight from these structures and not from a record. The schema is
    // installed first because InitTypeParm is given their type number.
    alignas(16) static dc::tPreStream enabled{}, disabled{};
    enabled.Enabled = 1;
    dc::ClientBase::ClientParmBase on, off;
    ASSERT_TRUE(dc::InitTypeParm(&on, Word(kRenModelKindPreStream), "PRE_On", &enabled,
                                 dc::TypeNumberOf<dc::tPreStream>::value));
    ASSERT_TRUE(dc::InitTypeParm(&off, Word(kRenModelKindPreStream), "PRE_Off", &disabled,
                                 dc::TypeNumberOf<dc::tPreStream>::value));
    on.animChannelFirst = off.animChannelFirst = 0xFFFD; // hung from the owner's model root
    // The disabled object stands at x = 50 and the hidden one at x = 60, while the others stand at
    // 0 to 8, so x alone tells in the checks below whether a wrong one got in.
    Activated(&off, Make("GO_Off", nullptr, 0, gotest::Translation(50, 0, 0)));
    // Under a parent whose skeleton is hidden.
    goObjectSeamHooks objectHooks{};
    // The hook calls every skeleton hidden, but only the parent below is given one. The nine
    // objects made without a parent are not affected.
    objectHooks.skeletonHidden = [](const anmSkeleton*) { return true; };
    goObjectSeams_Install(&objectHooks);
    goGameObject* hiddenParent = Make("GO_HiddenParent");
    GiveSkeleton(hiddenParent, {Mat44_Identity()}, {-1});
    goGameObject* hidden = Make("GO_Hidden", nullptr, 0, gotest::Translation(60, 0, 0));
    // The object must hang from the parent's model root, so that the parent's skeleton decides
    // whether it is hidden.
    gotest::HangFromModelRoot(hidden, hiddenParent);
    Activated(&on, hidden);
    for (int i = 0; i < 9; ++i)
        Activated(&on, Make("GO_On", nullptr, 0, gotest::Translation(float(i), 1, 2)));
    server->Update(nullptr);
    const renPreStreamList& points = renPreStreamPoints();
    ASSERT_EQ(points.count, kRenPreStreamCapacity);
    EXPECT_EQ(points.refused, 1u) << "the ninth is counted, never written";
    // Which of the nine is refused is left open; the check only asks that each stored point is one
    // of theirs.
    for (int i = 0; i < points.count; ++i) {
        EXPECT_LT(points.points[i][0], 9.0f) << "neither the disabled nor the hidden one";
        EXPECT_EQ(points.points[i][1], 1.0f);
        EXPECT_EQ(points.points[i][2], 2.0f);
        EXPECT_EQ(points.points[i][3], 1.0f);
    }
    server->Update(nullptr);
    EXPECT_EQ(renPreStreamPoints().count, kRenPreStreamCapacity) << "the list starts again each update";
    goObjectSeams_Install(nullptr);
}

// The mdlClient calls take the client as the game objects hold it and reach the model's own
// fields, so each write is read back from the model.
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
    EXPECT_EQ(model->flags & kRenModelShadowMode2, 0u);
    mdlClient_MarkInstance(model);
    EXPECT_NE(model->flags & kRenModelShadowMode2, 0u) << "bit 16: the second shadow mode";
    int32_t joint = 0;
    Float3 offset{};
    EXPECT_FALSE(mdlClient_GetAnchor(model, &joint, &offset)) << "no anchor joint";
    // The joint index decides whether there is an anchor. Once it names a joint, the call returns
    // true and fills in both the joint and the offset.
    model->anchorJoint = 4;
    model->anchorOffset[1] = 0.5f;
    ASSERT_TRUE(mdlClient_GetAnchor(model, &joint, &offset));
    EXPECT_EQ(joint, 4);
    EXPECT_EQ(offset.y, 0.5f);
}

// The draw hook captures nothing and reports through this flag. It is atomic because the hook runs
// in a scheduler job while the test's thread reads it.
std::atomic<bool> g_drawDone{false};

// A model that the current frame has prepared may still be read by draw jobs, so its removal must
// not return before they are done. The test starts such a job, removes the model at once and then
// looks at the job's flag.
TEST_F(RenModelServerTest, DestroyingAModelWithFrameDataWaitsForItsDrawJobs) {
    ModelDataBytes data({{1}}, Word(kRenModelKindData));
    renModelClientParm* parm = Model(data, 0);
    ASSERT_NE(parm, nullptr);
    auto* model = static_cast<renModel*>(Activated(parm, Make("GO_Model")));
    ASSERT_NE(model, nullptr);
    Scheduler_SetThreadSlot(0);
    // The scheduler works in this block until it is shut down. Its size is asked for with the same
    // count of 2 that Scheduler_Start is given.
    void* block = std::aligned_alloc(16384, Scheduler_MemorySize(2));
    ASSERT_TRUE(Scheduler_Start(2, block));
    renFrameBlocks_Init();
    renFrameBlocks_Reset();
    renModelJobHooks hooks;
    hooks.drawModels = [](renModel* const*, uint32_t, const renModelDrawSetup*) {
        // The delay makes a missing wait visible: a removal that returned at once would find the
        // flag still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        g_drawDone = true;
    };
    renModelHooks_Install(&hooks);
    g_drawDone = false;
    void* ref = model;
    ASSERT_TRUE(renFrameModelList().Append(&ref, 1));
    // The pointer only has to be non-null to make the model count as prepared. The hook ignores
    // its arguments, so nothing in it reads the pointer as frame data.
    model->frameData[0] = model; // prepared this frame
    // This producer keeps the draw list open during the removal; it is released below, before the
    // frame's draws are finished.
    renDrawList().AddProducer();
    renSubmitPrepareJobs();
    renSubmitDrawJobs();
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->DeactivateClient(model));
        ASSERT_TRUE(context->RemoveClient(model));
    }
    EXPECT_TRUE(g_drawDone.load()) << "the model went only after its draw job";
    // The frame is closed in order: the producer goes, the draws and the list finish, and only
    // then are the hooks, the frame blocks and the scheduler taken down, since the jobs use all
    // three.
    renDrawList().ReleaseProducer();
    renFinishFrameDraws();
    renDrawList().Finish();
    renModelHooks_Install(nullptr);
    renFrameBlocks_Reset();
    renFrameBlocks_Release();
    Scheduler_Shutdown();
    // The block is freed last, after the scheduler that lives in it has shut down.
    std::free(block);
}

// Both tables hold 64 entries but treat the 65th differently: the shadow focus list drops and
// counts it, while the effect parameter slots hand out slot 0 again.
TEST(RenModelFrameLists, ShadowFocusAndEffectParameterSlots) {
    renShadowFocus_Reset();
    const float sphere[4] = {1, 2, 3, 4};
    for (uint32_t i = 0; i < kRenShadowFocusCapacity; ++i) EXPECT_TRUE(renShadowFocus_Add(sphere));
    EXPECT_FALSE(renShadowFocus_Add(sphere)) << "the 65th is dropped";
    EXPECT_EQ(renShadowFocus_Count(), kRenShadowFocusCapacity);
    EXPECT_EQ(renShadowFocus_Dropped(), 1u);
    // Index 63 is the last place in the list, so its radius shows that the table was filled to the
    // end.
    EXPECT_EQ(renShadowFocus_Sphere(63)[3], 4.0f);
    renShadowFocus_Reset();
    EXPECT_EQ(renShadowFocus_Count(), 0u);

    renEffectParamSlots_Reset();
    // Each exponent covers 32 floats of a slot, and a value is raised to one over it: with 0.5, 9
    // becomes 9^2 = 81. One over zero has no use as a power, so a zero is taken as 1.
    const float exponents[8] = {2.0f, 1.0f, 0.5f, 0.0f, 1, 1, 1, 1}; // a zero counts as 1
    renEffectParamSlots_SetExponents(exponents);
    std::vector<float> values(kRenEffectParamSlotFloats, 4.0f);
    for (uint32_t i = 0; i < kRenEffectParamSlots; ++i)
        EXPECT_EQ(renEffectParamSlots_Write(values.data()), i);
    values.assign(kRenEffectParamSlotFloats, 9.0f);
    // The late write really replaces slot 0: the values below come from the nines and not from the
    // fours first written there.
    EXPECT_EQ(renEffectParamSlots_Write(values.data()), 0u) << "the 65th shares slot 0";
    const float* slot = renEffectParamSlots_Slot(0);
    EXPECT_FLOAT_EQ(slot[0], 3.0f);   // 9^(1/2)
    EXPECT_FLOAT_EQ(slot[32], 9.0f);  // 9^1
    EXPECT_FLOAT_EQ(slot[64], 81.0f); // 9^2
    EXPECT_FLOAT_EQ(slot[96], 9.0f);  // exponent 0 taken as 1
    // Slot 1 still holds the fours, and 4^(1/2) = 2, so the shared write touched slot 0 alone.
    EXPECT_FLOAT_EQ(renEffectParamSlots_Slot(1)[0], 2.0f);
    // The exponents and the slots are global, so they are put back here for whatever runs next.
    renEffectParamSlots_SetExponents(nullptr);
    renEffectParamSlots_Reset();
}

// Follows a written model from its records to its draw slot, then through the release that its
// package's teardown makes, without loading a package.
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
    // The slot points at the buffer inside the parm, so it is of use only as long as the parm
    // lives and is resolved.
    EXPECT_EQ(slot->indexBuffer, &parm->gpuSets[0].index);
    // The ring is a closed grid of ringSegments by tubeSegments quads, and each quad is two
    // triangles, or six indices.
    EXPECT_EQ(slot->indexCount, mesh.ringSegments * mesh.tubeSegments * 6);
    EXPECT_EQ(slot->shaders, nullptr) << "no material, no shader variant";
    // The indices are 16 bits wide, hence two bytes each.
    EXPECT_EQ(parm->gpuSets[0].index.size, slot->indexCount * 2) << "the index buffer from the block";
    EXPECT_EQ(parm->DrawSlot(1), nullptr);

    // Its package's release gives the buffers back; the data record is no model.
    renModel_ReleaseForWad(data, nullptr);
    renModel_ReleaseForWad(parm, nullptr);
    EXPECT_EQ(parm->flags & kPrimResolved, 0u);
    EXPECT_EQ(parm->gpuSets[0].index.size, 0u);
}

// The block holds a toggle byte and two areas of 256 floats. The game side writes the area the
// toggle picks, and the draw uploads that same area to an effect parameter slot.
TEST_F(RenModelServerTest, TheEffectParametersOfAModelAreItsToggledArea) {
    rentest::MaterialBytes bytes;
    // The model has an effect parameter block because its material carries this bit.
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
    // The first area starts at byte 20 and takes 256 * 4 = 1024 bytes, so the second starts at
    // 1044.
    ASSERT_EQ(reinterpret_cast<uint8_t*>(first), model->effectParams->data + 20);
    mdlClient_SetSwitchFlag(model, 1);
    uint8_t flag = 0;
    ASSERT_TRUE(mdlClient_GetSwitchFlag(model, &flag));
    EXPECT_EQ(flag, 1);
    float* second = mdlClient_GetParamTable(model);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(second), model->effectParams->data + 1044);
    // Every float gets its own index, so the last one, 255, shows both that the second area was
    // uploaded and that it was copied to its end.
    for (int i = 0; i < 256; ++i) second[i] = float(i);
    // With the slots reset, the draw's write takes slot 0, which the check on the sink's result
    // relies on.
    renEffectParamSlots_Reset();
    renModelFrameData frame;
    // The frame data is a local of this test, so the model's pointers to it are cleared again
    // before the model is removed.
    model->frameData[0] = &frame;
    renModelViewRecord view{};
    view.matrices[1] = Mat44_Identity();
    renModelViewpoint point{};
    point.viewMask = 1;
    point.lodScale = 1.0f;
    renModelDrawSetup setup{1, &view, 1, 1, &point};
    renModelSubmitInput in;
    in.setup = &setup;
    // No slot has the number -2, so a sink that is never called is noticed.
    int32_t slot = -2;
    in.user = &slot;
    in.sink = [](const renModelPartDrawRequest& r, void* user) {
        *static_cast<int32_t*>(user) = r.effectSlot;
    };
    renModel_SubmitDraws(model, in, nullptr);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(renEffectParamSlots_Slot(0)[255], 255.0f);
    // Removing a model that still has frame data waits for draw jobs, and there are none here;
    // both pointers are cleared so that the model no longer counts as prepared.
    model->frameData[0] = nullptr;
    model->preparedFrameData = nullptr;
    EXPECT_EQ(mdlClient_GetParamTable(Make("GO_Other")), nullptr) << "not a model";

    // The block's own accessors: both areas, the inverted toggle, and the reset of the second.
    EXPECT_EQ(model->GetDynamicBlockA(), first);
    EXPECT_EQ(model->GetDynamicBlockB(), second);
    // The call stores the inverse of its argument and returns the inverse of what was there. The
    // byte is 1, so false returns false and stores 1; true then returns false and stores 0; the
    // second true finds 0 and returns true.
    EXPECT_FALSE(model->SetDynamicToggle(false)) << "the toggle was set";
    EXPECT_EQ(model->effectParams->data[0], 1);
    EXPECT_FALSE(model->SetDynamicToggle(true));
    EXPECT_TRUE(model->SetDynamicToggle(true)) << "cleared by the call before";
    // The toggle byte goes back to 1 and the hide flag is set, so that the zeros after the reset
    // are its own work.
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
