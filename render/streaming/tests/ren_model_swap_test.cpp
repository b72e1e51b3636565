// Material swaps on render models: a gathered key list puts the swap variant's instance into a
// model's material slot and gives the model its own draw slots; keys that match nothing
// restore the definition the model data names.
#include "render/streaming/ren_model.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "core/threads/thread.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_swaps.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_chain_links.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_model_server.h"
#include "render/streaming/streamed_tex.h"
#include "render/streaming/tests/model_server_support.h"
#include "render/textures/texture_server.h"
#include "tools/model_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPool = 12;
constexpr uint64_t kBurnt = 0xB0, kWet = 0xE7;

// A frame region and the draw-item pool for a test's draws, released with it.
struct DrawItemFrame {
    DrawItemFrame() {
        ok = FrameRegion_Init(1u << 20);
        FrameBlockAllocator::Sync();
        renCreateDrawItemPool();
        renResetDrawItems();
    }
    ~DrawItemFrame() {
        renDrawList().Clear();
        renResetDrawItems();
        renDestroyDrawItemPool();
        FrameRegion_Release();
    }
    DrawItemFrame(const DrawItemFrame&) = delete;
    DrawItemFrame& operator=(const DrawItemFrame&) = delete;
    bool ok = false;
};

class RenModelSwaps : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        Thread_RegisterMain();
        rig = std::make_unique<rentest::MaterialRig>(); // the material server, first in the table
        ASSERT_TRUE(rig->Ok());
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        MaterialSwap_Clear();
        context = modeltest::StartServer(&server, &contextParm);
        ASSERT_NE(context, nullptr);
    }
    void TearDown() override {
        MaterialSwap_Clear();
        {
            svrImmediateScope immediate;
            if (server != nullptr) server->DestroyAllContexts();
        }
        renModelServer_Destroy(server);
        rig->Server()->DestroyAllContexts(); // the instances leave their objects first
        for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) GameObjectPool_Unregister(it->get());
        objects_.clear();
        GameObjectPool_ReleaseId(kPool, false);
        for (renMaterialClientParm* d : definitions) renMaterialRecord_Destroy(d);
        rig.reset();
        GameObjectTest::TearDown();
    }
    // The tools' ring with one material slot: `material`; its one primitive has `drawOrder`.
    renModel* Ring(renMaterialClientParm* material, goGameObject* owner, uint32_t drawOrder = 0) {
        tools::mesh::MeshDesc mesh;
        records = tools::model::BuildModelRecords(mesh, kRenModelNoSlots);
        // The first node's first LOD's first primitive: offsets from the header, node and field.
        std::vector<uint8_t>& d = records.data;
        const auto at = [&d](size_t field) {
            int32_t v;
            std::memcpy(&v, d.data() + field, 4);
            return v;
        };
        const size_t node = size_t(at(kModelDataNodes));
        const size_t lod = node + size_t(at(node + kModelNodeLods));
        const size_t table = lod + kModelLodPrimitives + size_t(at(lod + kModelLodPrimitives));
        const size_t primitive = table + size_t(at(table));
        std::memcpy(d.data() + primitive + offsetof(renPrimitive, drawOrder), &drawOrder, 4);
        const auto [data, parm] = modeltest::MakeRing(context, records);
        if (parm == nullptr || data == nullptr) return nullptr;
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, material));
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        context->ReleaseClientParm(nullptr, parm);
        svrImmediateScope immediate;
        svrClientList* client = context->AddClientToContext(parm, owner);
        if (client != nullptr) EXPECT_TRUE(context->ActivateClient(client));
        return static_cast<renModel*>(client);
    }
    // The ring with a per-object stone material on an object of its own, registered in the pool.
    renModel* StoneRing(uint32_t drawOrder = 0) {
        rentest::MaterialBytes stone;
        stone.flags = kMatFlagPerObject;
        renMaterialClientParm* plain = PerObject(stone);
        EXPECT_NE(plain, nullptr);
        goGameObject* object = Make("GO_Stone");
        const bool registered = GameObjectPool_Register(object, kPool, nullptr);
        EXPECT_TRUE(registered);
        return plain != nullptr && registered ? Ring(plain, object, drawOrder) : nullptr;
    }
    // A per-object definition; instances are found by identifier, so each gets its own.
    renMaterialClientParm* PerObject(const rentest::MaterialBytes& bytes) {
        const std::vector<uint8_t> record = bytes.Build();
        const Guid id{uint32_t(definitions.size() + 1), 0, 0, 0};
        renMaterialClientParm* d = renMaterialClientParm_Create(record.data(), uint32_t(record.size()), id);
        if (d != nullptr) definitions.push_back(d);
        return d;
    }

    std::unique_ptr<rentest::MaterialRig> rig;
    renModelServer* server = nullptr;
    svrMultiClientParm contextParm;
    renModelServerContext* context = nullptr;
    tools::model::ModelRecords records;
    std::vector<renMaterialClientParm*> definitions;
};

TEST_F(RenModelSwaps, AKeyListSwapsTheSlotsInstanceAndNoMatchRestoresIt) {
    rentest::MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    renMaterialClientParm* burnt = PerObject(bytes);
    renMaterialClientParm* wet = PerObject(bytes);
    bytes.variants = {0, 1};
    bytes.variantKeys = {kBurnt, kWet};
    renMaterialClientParm* stone = PerObject(bytes);
    ASSERT_TRUE(burnt != nullptr && wet != nullptr && stone != nullptr);
    stone->swapVariants[0] = burnt;
    stone->swapVariants[1] = wet;

    goGameObject* object = Make("GO_Ring");
    ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
    renModel* model = Ring(stone, object);
    ASSERT_NE(model, nullptr);
    const renModelClientParm* parm = model->Parm();
    ASSERT_EQ(model->materialCount, 1u);
    EXPECT_EQ(model->SlotMaterial(0), stone);
    EXPECT_EQ(model->DrawSlot(0), parm->DrawSlot(0)) << "the shared slots until a swap";

    struct Step {
        const char* what;
        uint64_t key; // recorded, then applied
        const renMaterialClientParm* expected;
    } const steps[] = {
        {"burnt", kBurnt, burnt},
        {"wet after burnt: the newest key wins", kWet, wet},
        {"a reset restores the named definition", 0, stone},
        {"an unknown key restores it too", 0x99, stone},
    };
    for (const Step& s : steps) {
        goGameObject_RecordMaterialSwap(object, s.key, 0);
        goGameObject_ApplyMaterialSwaps(object);
        EXPECT_EQ(model->SlotMaterial(0), s.expected) << s.what;
        ASSERT_NE(model->materials[0], nullptr) << s.what;
        EXPECT_EQ(model->materials[0]->owner, object) << s.what << ": the object's own instance";
        EXPECT_EQ(MaterialSwap_Count(), 0) << s.what << ": applied entries leave the table";
    }
    // The model draws through its own slots now: the same geometry, the slot's definition.
    const renPartDrawSlot* own = model->DrawSlot(0);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, parm->DrawSlot(0));
    EXPECT_EQ(own->indexBuffer, parm->DrawSlot(0)->indexBuffer);
    EXPECT_EQ(own->indexCount, parm->DrawSlot(0)->indexCount);
    EXPECT_EQ(model->DrawSlot(1), nullptr) << "one primitive";

    // A swap to the slot's current definition changes nothing; others need a slot that exists.
    EXPECT_FALSE(model->SwapMaterial(0, stone));
    EXPECT_FALSE(model->SwapMaterial(1, burnt));
    EXPECT_FALSE(model->SwapMaterial(0, nullptr));
    EXPECT_TRUE(model->SwapMaterial(0, burnt));
    EXPECT_EQ(model->SlotMaterial(0), burnt);
}

// A full-residency request raises every level of the slot's definition and of the variant the
// keys select, and answers true only once each streamed texture holds all its mips.
TEST_F(RenModelSwaps, AFullResidencyRequestAsksTheVariantTooAndWaitsForEveryMip) {
    rentest::MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    renMaterialClientParm* burnt = PerObject(bytes);
    renMaterialClientParm* wet = PerObject(bytes);
    bytes.variants = {0, 1};
    bytes.variantKeys = {kBurnt, kWet};
    renMaterialClientParm* stone = PerObject(bytes);
    ASSERT_TRUE(burnt != nullptr && wet != nullptr && stone != nullptr);
    stone->swapVariants[0] = burnt;
    stone->swapVariants[1] = wet;
    goGameObject* object = Make("GO_Ring");
    ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
    renModel* model = Ring(stone, object);
    ASSERT_NE(model, nullptr);

    renSwapKeyList keys{};
    keys.Append(kWet);
    uint8_t levels[5];
    EXPECT_TRUE(renModel_RequestFullResidency(model, &keys)) << "nothing streamed: nothing to wait for";
    for (const renMaterialClientParm* d : {stone, wet}) {
        EXPECT_TRUE(d->ReadStreamingRequest(levels)) << "forced";
        for (uint8_t level : levels) EXPECT_EQ(level, 16);
    }
    EXPECT_FALSE(burnt->ReadStreamingRequest(levels));
    EXPECT_EQ(burnt->streamingRequest.load(), 0u) << "a variant no key selects is not asked for";

    // One streamed texture holding 5 of its 10 mips, and one unstreamed beside it.
    renStreamedTex slot;
    slot.gpu.mipCount = 10;
    slot.gpu.lastMip = 9;
    slot.gpu.firstResidentMip = 5;
    renTexture streamed{}, plain{};
    streamed.streamed = &slot;
    renTexture* textures[2] = {&plain, &streamed};
    renTexture** const kept = wet->textures;
    const uint32_t keptCount = wet->textureCount;
    const uint64_t keptMask = wet->textureFlagMask;
    wet->textures = textures;
    wet->textureCount = 2;
    wet->textureFlagMask = 0x2;
    EXPECT_FALSE(renModel_RequestFullResidency(model, &keys)) << "the variant's texture lacks mips";
    EXPECT_TRUE(renModel_RequestFullResidency(model, nullptr)) << "without keys only the slot's own";
    slot.gpu.firstResidentMip = 0;
    EXPECT_TRUE(renModel_RequestFullResidency(model, &keys)) << "all resident";
    wet->textures = kept;
    wet->textureCount = keptCount;
    wet->textureFlagMask = keptMask;
}

// Pre-streaming is switched on the object's models; it is done once each streamed texture
// of a drawn material holds mips down to the level the streamer wants of it.
TEST_F(RenModelSwaps, PreStreamingSwitchesEveryModelAndIsDoneAtTheWantedMips) {
    rentest::MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    renMaterialClientParm* stone = PerObject(bytes);
    ASSERT_NE(stone, nullptr);
    goGameObject* object = Make("GO_Ring");
    ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
    renModel* model = Ring(stone, object);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(renModel_IsPrestreamDone(nullptr));
    EXPECT_TRUE(renModel_IsPrestreamDone(object)) << "nothing streamed";
    renModel_SetPrestream(object, true);
    EXPECT_EQ(model->preStreamTextures, 1);
    renModel_SetPrestream(object, false);
    EXPECT_EQ(model->preStreamTextures, 0);

    renStreamedTex slot;
    slot.gpu.mipCount = 10;
    slot.gpu.lastMip = 9;
    renTexture streamed{};
    streamed.streamed = &slot;
    renTexture* textures[1] = {&streamed};
    renTexture** const kept = stone->textures;
    const uint32_t keptCount = stone->textureCount;
    const uint64_t keptMask = stone->textureFlagMask;
    stone->textures = textures;
    stone->textureCount = 1;
    stone->textureFlagMask = 0x1;
    const struct {
        uint8_t firstResidentMip, wanted;
        bool done;
    } cases[] = {
        {5, 5, true},   // five held, five wanted
        {5, 6, false},  // one short
        {5, 0, true},   // nothing more wanted
        {10, 0, false}, // no resident mip at all
    };
    for (const auto& c : cases) {
        slot.gpu.firstResidentMip = c.firstResidentMip;
        slot.wanted = c.wanted;
        EXPECT_EQ(renModel_IsPrestreamDone(object), c.done)
            << int(c.firstResidentMip) << " " << int(c.wanted);
    }
    stone->textures = kept;
    stone->textureCount = keptCount;
    stone->textureFlagMask = keptMask;
}

// A model's draw items carry its material's key (the identifier's second and fourth words), its
// feature word (bit 13 keeps the pixel shader in the depth pre-passes) and its owner's rig
// material drivers: the opaque packets' block takes the driven values.
TEST_F(RenModelSwaps, ModelDrawsCarryTheOwnersMaterialDriversAndTheMaterialKey) {
    rentest::MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    bytes.feature = kMatFeaturePixelPasses;
    const std::vector<uint8_t> record = bytes.Build();
    renMaterialClientParm* skin =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{9, 0x12, 7, 0x34});
    ASSERT_NE(skin, nullptr);
    definitions.push_back(skin);
    goGameObject* object = Make("GO_Driven");
    ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
    renModel* model = Ring(skin, object);
    ASSERT_NE(model, nullptr);

    static const goGameObject* s_driven;
    static int s_rig;
    s_driven = object;
    struct Lookup {
        Lookup() {
            renModel_SetMaterialDriverLookup([](const goGameObject* owner, renMaterialDrivers* out) {
                if (owner != s_driven) return false;
                out->rig = &s_rig;
                out->apply = [](const void*, uint64_t key, float* block, uint32_t floats) {
                    if (key == ((0x12ull << 32) | 0x34) && floats >= 96) block[64] = 2.5f;
                };
                return true;
            });
        }
        ~Lookup() { renModel_SetMaterialDriverLookup(nullptr); }
    } lookup;
    const DrawItemFrame frame;
    ASSERT_TRUE(frame.ok);

    renModelPartDrawRequest request{};
    request.model = model;
    request.world = Mat44_Identity();
    renModel_DrawMeshPart(request, nullptr);
    s_driven = nullptr; // the owner's rig has no drivers now
    renModel_DrawMeshPart(request, nullptr);
    ASSERT_EQ(renDrawItemCount(), 2u);
    const renDrawItem* driven = renGetDrawItem(0);
    ASSERT_NE(driven->material, nullptr);
    EXPECT_EQ(driven->material->materialKey, (0x12ull << 32) | 0x34);
    EXPECT_EQ(driven->material->secondFlags, kMatFeaturePixelPasses);
    ASSERT_NE(driven->owner, nullptr);
    ASSERT_NE(driven->owner->materialDrivers, nullptr);
    EXPECT_EQ(driven->owner->materialDrivers->rig, &s_rig);
    const renConstantUpload* upload = renBuildAnimMaterialBlock(*driven);
    ASSERT_NE(upload, nullptr);
    const float* block = static_cast<const float*>(upload->data);
    EXPECT_EQ(block[64], 2.5f) << "the driven value at the driver's layer";
    EXPECT_EQ(block[0], 0.0f);
    const renDrawItem* plain = renGetDrawItem(1);
    EXPECT_EQ(plain->owner->materialDrivers, nullptr);
    EXPECT_EQ(renBuildAnimMaterialBlock(*plain), nullptr) << "no drivers, no animated entries";
}

// A text material's mesh is the frame of its text object, which draws the glyphs: the model
// draws no item for it, and one for any other material.
TEST_F(RenModelSwaps, APartWithATextMaterialDrawsNoItem) {
    rentest::MaterialBytes text;
    text.flags = kMatFlagPerObject;
    text.parameters = {{"$material.cst_Glyphs", 8, 0, 0, 0}};
    tools::MaterialBindingDesc font;
    font.kind = kMatBindingTextTexture;
    text.bindings = {font};
    renMaterialClientParm* sign = PerObject(text);
    rentest::MaterialBytes stone;
    stone.flags = kMatFlagPerObject;
    renMaterialClientParm* plain = PerObject(stone);
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(sign->IsTextMaterial());
    EXPECT_FALSE(plain->IsTextMaterial());
    goGameObject* a = Make("GO_Sign");
    goGameObject* b = Make("GO_Stone");
    ASSERT_TRUE(GameObjectPool_Register(a, kPool, nullptr));
    ASSERT_TRUE(GameObjectPool_Register(b, kPool, nullptr));
    renModel* signModel = Ring(sign, a);
    ASSERT_NE(signModel, nullptr);
    const tools::model::ModelRecords signRecords = records;
    renModel* stoneModel = Ring(plain, b);
    ASSERT_NE(stoneModel, nullptr);
    const DrawItemFrame frame;
    ASSERT_TRUE(frame.ok);
    renModelPartDrawRequest request{};
    request.world = Mat44_Identity();
    request.model = signModel;
    const uint64_t textMeshes = renModel_DrawTotals().textMeshes;
    renModel_DrawMeshPart(request, nullptr);
    EXPECT_EQ(renDrawItemCount(), 0u) << "the text material's part";
    EXPECT_EQ(renModel_DrawTotals().textMeshes, textMeshes + 1);
    request.model = stoneModel;
    renModel_DrawMeshPart(request, nullptr);
    EXPECT_EQ(renDrawItemCount(), 1u);
}

// A model's sort layer goes with its items to their sort keys; -1 leaves their parts' order.
TEST_F(RenModelSwaps, AModelsSortLayerGoesWithItsItems) {
    renModel* model = StoneRing();
    ASSERT_NE(model, nullptr);
    const DrawItemFrame frame;
    ASSERT_TRUE(frame.ok);
    renModelPartDrawRequest request{};
    request.world = Mat44_Identity();
    request.model = model;
    renModel_DrawMeshPart(request, nullptr);
    model->drawOrderOverride = 9;
    renModel_DrawMeshPart(request, nullptr);
    ASSERT_EQ(renDrawItemCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) ASSERT_NE(renGetDrawItem(i)->owner, nullptr);
    EXPECT_EQ(renGetDrawItem(0)->owner->drawOrderOverride, -1);
    EXPECT_EQ(renGetDrawItem(1)->owner->drawOrderOverride, 9);
}

// A part's items take their primitive's draw order (at most 15) unless the model sets one.
TEST_F(RenModelSwaps, APartsItemsTakeTheirPrimitivesDrawOrder) {
    const DrawItemFrame frame;
    ASSERT_TRUE(frame.ok);
    struct Case {
        uint32_t data;
        int32_t override;
        int32_t partOrder;
    };
    const Case cases[] = {{0, -1, 0}, {3, -1, 3}, {15, -1, 15}, {200, -1, 15}, {3, 9, 3}};
    for (const Case& c : cases) {
        renModel* model = StoneRing(c.data);
        ASSERT_NE(model, nullptr);
        model->drawOrderOverride = c.override;
        renResetDrawItems();
        renModelPartDrawRequest request{};
        request.world = Mat44_Identity();
        request.model = model;
        renModel_DrawMeshPart(request, nullptr);
        ASSERT_EQ(renDrawItemCount(), 1u) << c.data;
        const renDrawItem* item = renGetDrawItem(0);
        ASSERT_NE(item->part, nullptr);
        ASSERT_NE(item->owner, nullptr);
        EXPECT_EQ(int32_t{item->part->drawOrder}, c.partOrder) << c.data;
        EXPECT_EQ(item->owner->drawOrderOverride, c.override) << c.data;
        renDrawList().Clear();
    }
}

// A part drawn below full opacity carries it to its item and the item's constants (where the
// mesh programs read it), and casts no shadow nor mirror image; at 1 the item is the opaque one.
TEST_F(RenModelSwaps, APartsOpacityReachesItsItemAndConstants) {
    renModel* model = StoneRing();
    ASSERT_NE(model, nullptr);
    const DrawItemFrame frame;
    ASSERT_TRUE(frame.ok);
    const float opacities[] = {1.0f, 0.3f, 0.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()};
    for (const float opacity : opacities) {
        renModelPartDrawRequest request{};
        request.world = Mat44_Identity();
        request.model = model;
        request.opacity = opacity;
        renModel_DrawMeshPart(request, nullptr);
    }
    ASSERT_EQ(renDrawItemCount(), 5u);
    const renDrawItem* opaque = renGetDrawItem(0);
    const float expected[] = {1.0f, 0.3f, 0.0f, 1.0f, 1.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        const renDrawItem* item = renGetDrawItem(i);
        ASSERT_NE(item->renderState, nullptr) << i;
        EXPECT_NEAR(renHalfToFloat(item->opacity), expected[i], 1e-3f) << i;
        EXPECT_NEAR(item->renderState->opacity, expected[i], 1e-3f) << i;
        const bool faded = expected[i] < 1.0f;
        EXPECT_EQ(item->listFlags, faded ? opaque->listFlags & ~0x14u : opaque->listFlags) << i;
    }
}

// A render model as a chain's link model: the ring's drawable part with its material, draw slot,
// draw record and layers, and its sphere; a model whose only part has a text material has none
// to draw.
TEST_F(RenModelSwaps, ARingModelIsAChainsLinkModel) {
    renModel* model = StoneRing(3);
    ASSERT_NE(model, nullptr);
    renLinkModel link;
    ASSERT_TRUE(renModel_LinkModel(static_cast<const goClient*>(model), &link));
    ASSERT_EQ(link.partCount, 1u);
    ASSERT_EQ(link.lodCount, 1u) << "the ring's one level of detail";
    EXPECT_EQ(link.lods[0].firstPart, 0u);
    EXPECT_EQ(link.lods[0].partCount, 1u);
    const renLinkPart& part = link.parts[0];
    ASSERT_NE(part.slot, nullptr);
    EXPECT_EQ(part.slot, model->DrawSlot(0));
    EXPECT_NE(part.slot->indexBuffer, nullptr);
    EXPECT_NE(part.drawRecord, nullptr);
    EXPECT_EQ(part.part.drawOrder, 3);
    EXPECT_EQ(part.material.flags, model->SlotMaterial(0)->Flags());
    EXPECT_NE(part.layers, 0u);
    EXPECT_GT(link.sphere[3], 0.0f);

    rentest::MaterialBytes text;
    text.flags = kMatFlagPerObject;
    text.parameters = {{"$material.cst_Glyphs", 8, 0, 0, 0}};
    tools::MaterialBindingDesc font;
    font.kind = kMatBindingTextTexture;
    text.bindings = {font};
    renMaterialClientParm* sign = PerObject(text);
    ASSERT_NE(sign, nullptr);
    goGameObject* object = Make("GO_Sign");
    ASSERT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
    renModel* signModel = Ring(sign, object);
    ASSERT_NE(signModel, nullptr);
    EXPECT_FALSE(renModel_LinkModel(static_cast<const goClient*>(signModel), &link));
    EXPECT_EQ(link.partCount, 0u);
}

} // namespace
