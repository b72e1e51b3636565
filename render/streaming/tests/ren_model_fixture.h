// The model tests' shared fixtures: model data bytes built node by node, the model records
// the server reads, the server fixture with one active context, and the draw body's fixture.
#pragma once

#include "core/math/mat44.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "core/threads/thread.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/scene/ren_psd.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/tests/model_server_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace modeltest {

// Copies the bytes, so the offset needs no alignment. The two bytes must already exist in the
// buffer: nothing here grows it or checks the range.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
// Rounds the end up to a multiple of 16, then appends zeroed bytes: a buffer of 20 bytes returns
// 32. It returns an offset and not a pointer, because the resize may move the buffer.
inline size_t Grow(std::vector<uint8_t>& b, size_t bytes) {
    const size_t at = (b.size() + 15) & ~size_t{15};
    b.resize(at + bytes, 0);
    return at;
}

/// Model data: `lods[n][l]` primitives in LOD l of node n, primitive indices counted from 0.
struct ModelDataBytes {
    std::vector<uint8_t> bytes;
    // Byte offset of each primitive record, indexed by primitive index. TwoLodModel applies the
    // same offsets to the model's own copy of the data.
    std::vector<size_t> primitiveAt;
    uint32_t primitives = 0;

    explicit ModelDataBytes(const std::vector<std::vector<uint16_t>>& lods, uint32_t typeWord = 0) {
        bytes.assign(kModelDataNodes, 0);
        Put32(bytes, 0, typeWord);
        Put16(bytes, kModelDataNodeCount, static_cast<uint16_t>(lods.size()));
        Put16(bytes, kModelDataRootJoint, 7);
        const float sphere[4] = {2.5f, 1.0f, 2.0f, 3.0f};
        std::memcpy(bytes.data() + kModelDataSphere, sphere, 16);
        // The node offset table is reserved before any node is appended, since Grow only adds at
        // the end and the table must directly follow the header.
        bytes.resize(kModelDataNodes + 4 * lods.size(), 0);
        for (size_t n = 0; n < lods.size(); ++n) {
            const size_t node = Grow(bytes, kModelNodeBytes + 4 * lods[n].size());
            // Offsets have three bases: a node's counts from the start of the data, a LOD's from
            // its node, and a primitive's from its own table entry.
            Put32(bytes, kModelDataNodes + 4 * n, static_cast<uint32_t>(node));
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
                    // With the table at 100 and a record at 128, entry 1 lies at 104 and stores
                    // 24.
                    Put32(bytes, table + 4 * p, static_cast<uint32_t>(record - (table + 4 * p)));
                    // This pointer is good only until the next Grow, which may reallocate the
                    // bytes, so it is taken afresh for each record.
                    auto* primitive = reinterpret_cast<renPrimitive*>(bytes.data() + record);
                    // Numbering runs on across LODs and nodes: lods of {{1, 1}} gives indices 0
                    // and 1 and leaves the count at 2, which Model puts in the model's record.
                    primitive->index = static_cast<uint16_t>(primitives++);
                    primitive->streamCount = 1;
                    primitiveAt.push_back(record);
                }
            }
        }
    }
    // The view borrows the vector's memory, so this object must outlive it and must not grow
    // meanwhile.
    renModelData View() { return {bytes.data(), static_cast<uint32_t>(bytes.size())}; }
};

constexpr uint32_t Word(uint8_t kind) {
    return kRenModelServerId | (uint32_t{kind} << kSvrKindShift);
}

inline std::vector<uint8_t> ModelRecord(uint16_t primitives, uint32_t flags) {
    std::vector<uint8_t> r(kRenModelRecordBytes, 0);
    Put32(r, 0, Word(kRenModelKindModel));
    Put16(r, 32, 2); // material capacity
    Put16(r, 34, primitives);
    Put32(r, 48, flags);
    return r;
}

class RenModelServerTest : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        Thread_RegisterMain();
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
        FrameBlockAllocator::Sync();
        svrClearServerTable();
        context = modeltest::StartServer(&server, &contextParm);
        ASSERT_NE(context, nullptr);
    }
    // Contexts go first, inside the immediate scope, then the server, and only then the material
    // definitions, because the contexts' model records still list those as children.
    void TearDown() override {
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        renModelServer_Destroy(server);
        for (renMaterialClientParm* d : definitions) renMaterialRecord_Destroy(d);
        svrClearServerTable();
        renDrawSubmit_Reset();
        // The deformation list still names the instances of this case's destroyed models: the
        // next case starts a frame of its own, as the next frame of the game would.
        renPSDBeginFrame();
        FrameRegion_Swap();
        FrameRegion_Release();
        GameObjectTest::TearDown();
    }
    // A material definition outside any package (a shared one: no instance per object).
    renMaterialClientParm* Definition() {
        // Each call makes a new definition, which stays in the fixture's list until TearDown
        // destroys it. Null is returned, and not listed, when creation fails.
        const std::vector<uint8_t> record = rentest::MaterialBytes{}.Build();
        renMaterialClientParm* d =
            renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        if (d != nullptr) definitions.push_back(d);
        return d;
    }
    svrClientParm* Parm(const std::vector<uint8_t>& record, const char* name = "MDL_Test") {
        return modeltest::Parm(context, record, name);
    }
    // The model over `data` whose component list also names `links` (its materials).
    renModelClientParm* Model(ModelDataBytes& data, uint32_t flags,
                              const std::vector<svrClientParm*>& links = {}) {
        // The model data becomes the first child and the links follow in the order given. Null
        // comes back when either record could not be made.
        svrClientParm* modelData = Parm(data.bytes, "MDD_Test");
        auto* parm = static_cast<renModelClientParm*>(Parm(ModelRecord(uint16_t(data.primitives), flags)));
        if (parm == nullptr || modelData == nullptr) return nullptr;
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, modelData));
        for (svrClientParm* link : links) EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, link));
        context->ReleaseClientParm(nullptr, parm); // the end of its component list
        return parm;
    }
    // One immediate scope covers both adding and activating. A failed activation is reported as a
    // test failure, yet the client is still returned; only a failed add gives null.
    svrClientList* Activated(const svrClientParm* parm, goGameObject* owner) {
        svrImmediateScope immediate;
        svrClientList* client = context->AddClientToContext(parm, owner);
        if (client != nullptr) EXPECT_TRUE(context->ActivateClient(client));
        return client;
    }

    renModelServer* server = nullptr;
    svrMultiClientParm contextParm;
    renModelServerContext* context = nullptr;
    std::vector<renMaterialClientParm*> definitions;
};

// The draw body: a model's parts, LODs and views as its draw job sees them.
class RenModelDrawTest : public RenModelServerTest {
protected:
    // What one draw request held, copied out for comparison after the submit. A cross-fade gives
    // two entries with opposite fade signs, and views has one bit per view, so 3 means both.
    struct Drawn {
        uint32_t node;
        int32_t lod;
        float fade;
        uint64_t views;
        float depth;
        float opacity;
    };
    // The cast of user is unchecked: a test that installs another sink with its own vector must
    // change input.sink and input.user together.
    static void Record(const renModelPartDrawRequest& r, void* user) {
        static_cast<std::vector<Drawn>*>(user)->push_back(
            {r.node, r.lod, r.fade, r.viewMask, r.sortDepth, r.opacity});
    }
    void SetUp() override {
        RenModelServerTest::SetUp();
        for (int i = 0; i < 2; ++i) {
            views[i] = renModelViewRecord{};
            views[i].viewId = i;
            views[i].matrices[1] = Mat44_Identity();
        }
        viewpoint = renModelViewpoint{};
        viewpoint.viewMask = 3;
        viewpoint.lodScale = 1.0f;
        viewpoint.negatedForward[2] = -1.0f; // looking down -z at the origin
        // The setup points at the fixture's views and viewpoint, and the input at the setup, so
        // changes a test makes later reach the next submit without rebuilding either.
        setup = renModelDrawSetup{2, views, 1, 2, &viewpoint};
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
        // The built data names root joint 7; joint 0 exists in the two-joint skeletons the tests
        // attach.
        model->rootJoint = 0;
        // The model's own copy of the data: switch distances and the primitives' boxes.
        const int32_t nodeAt = LoadAt<int32_t>(model->modelData.bytes + kModelDataNodes);
        for (uint32_t l = 0; l < 2; ++l) {
            const uint32_t lodAt =
                nodeAt + LoadAt<uint32_t>(model->modelData.bytes + nodeAt + kModelNodeLods + 4 * l);
            const float distance = 10.0f * float(l + 1);
            std::memcpy(model->modelData.bytes + lodAt + kModelLodSwitch, &distance, 4);
        }
        for (uint32_t a = 0; a < 3; ++a) { // the node's box: half axes of 0.5
            const float half = 0.5f;
            // Axis a starts at 4 + 12a and its own component lies 4a further, so the writes land
            // at 4, 20 and 36: the diagonal of three rows.
            std::memcpy(model->modelData.bytes + nodeAt + 4 + 12 * a + 4 * a, &half, 4);
        }
        // Only LOD 0's primitive takes firstFlags; LOD 1's is set to 0. The assignment replaces
        // whatever flags were there.
        for (size_t p = 0; p < data->primitiveAt.size(); ++p)
            reinterpret_cast<renPrimitive*>(model->modelData.bytes + data->primitiveAt[p])->flags =
                p == 0 ? firstFlags : 0;
        // Tests build several models in a loop and alter the frame's placement or visibility, so
        // it starts from defaults each time. Linking it here lets a test submit without running
        // the prepare body.
        frame = renModelFrameData{};
        model->frameData[0] = &frame;
        return model;
    }
    // For a model left at the origin z is the distance: At(5) puts the box's near face at depth
    // 4.5.
    void At(float z) {
        viewpoint.position[0] = 0.0f;
        viewpoint.position[1] = 0.0f;
        viewpoint.position[2] = z;
    }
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
    // Replaced by each TwoLodModel call, so its offsets describe the latest model.
    std::unique_ptr<ModelDataBytes> data;
    // Record only appends, so a test that submits more than once clears this in between.
    std::vector<Drawn> drawn;
};

} // namespace modeltest
