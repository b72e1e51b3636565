// Glyph icons over a loaded package: the icon object comes from its template's spawn pool and
// goes back to it when its text is laid out again without it or the text object is destroyed.
#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "core/reflection/half_float.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/tests/model_server_support.h"
#include "resources/wad_lookup.h"
#include "tools/model_record.h"
#include "ui/tests/text_fixture.h"
#include "ui/text_glyphs.h"

namespace {

using namespace gotest;

// Loads a package holding the template goPad and puts it on the server's context stack, so that
// icons are real pooled objects. Tests reserve the pool themselves, then read its free count to
// see whether the text or the pool holds the object.
class TextIconPoolTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        wad = LoadAndConstruct(
            LevelPackage([](tools::WadWriter&) {}, true,
                         [](tools::WadWriter& w) { w.ClientParm("goPad", G(0x900), TemplateRecord()); }));
        ASSERT_NE(wad, nullptr);
        pad = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "goPad"));
        ASSERT_NE(pad, nullptr);
        // The finder installed below ignores the context it is given and looks up by hash alone,
        // so the package has to be on the stack before any text is laid out.
        wads->PushContext(wad);
        ASSERT_TRUE(TextSystem_Init());
        // Held in a member so that the bytes stay in place from the load until after the text
        // system has shut down.
        font = texttest::StandardFont();
        ASSERT_TRUE(TextFonts_LoadSlot(0, font.data(), font.size(), &texture));
        TextFonts_FinishLoad();
        TextGlyphInputs in{};
        in.findIconTemplate = [](wadContext*, const char*, uint64_t hash, float* percent) -> const void* {
            *percent = 50;
            return wadLookupByHash(hash);
        };
        TextGlyphs_SetInputs(in);
        // Matches the 16-unit height of the frame in Make, so one line fills the frame.
        record.Size = 16;
    }
    void TearDown() override {
        TextGlyphs_SetInputs({});
        // The text system ends while the package is still on the stack, because icons it holds go
        // back to pools of that package.
        TextSystem_Shutdown();
        // TearDown also runs after a failed assertion in SetUp; with no package loaded nothing was
        // pushed, and there is nothing to pop.
        if (wad != nullptr) wads->PopContext();
        GoServerTest::TearDown();
    }
    // The caller destroys the object. It refers to the fixture's record, so a change to that
    // record can reach objects already made.
    TextObject* Make() {
        const float frame[4][3] = {{0, 0, 0}, {1000, 0, 0}, {0, 16, 0}, {1000, 16, 0}};
        return TextObject_Create(&record, nullptr, frame, 1);
    }
    // Lays out directly, without the frame update, so an icon is taken or given back before this
    // returns.
    static void Show(TextObject* o, const char* text) {
        o->SetText(text, true);
        o->Layout();
    }

    wadContext* wad = nullptr;
    const svrClientParm* pad = nullptr;
    std::vector<uint8_t> font;
    int texture = 0;
    tTextObject record{};
};

TEST_F(TextIconPoolTest, AnIconIsTakenFromItsPoolAndGoesBackWithItsText) {
    // With a single object reserved, the free count is 1 while the pool has it and 0 while a text
    // does.
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    goSpawnPool* pool = goGameObject_FindSpawnPool(pad);
    ASSERT_NE(pool, nullptr);
    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    Show(o, "a[Pad]");
    ASSERT_EQ(o->icons.count, 1u);
    EXPECT_NE(o->icons.first->object, nullptr);
    EXPECT_EQ(o->icons.first->source, pad);
    EXPECT_EQ(pool->free, 0u) << "the pool's one object is the icon";

    Show(o, "b");
    EXPECT_EQ(o->icons.count, 0u);
    EXPECT_EQ(pool->free, 1u) << "a new text without it gives the icon back";

    Show(o, "[Pad]");
    ASSERT_EQ(o->icons.count, 1u);
    EXPECT_EQ(pool->free, 0u);
    TextObject_Destroy(o);
    EXPECT_EQ(pool->free, 1u) << "and so does the text object's end";
}

TEST_F(TextIconPoolTest, WithoutAFinderThePackagesNamesGiveTheTemplate) {
    // Takes away the finder that SetUp installed, so [Pad] has to be resolved through the loaded
    // package itself.
    TextGlyphs_SetInputs({});
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    Show(o, "[Pad][Missing]");
    ASSERT_EQ(o->icons.count, 1u) << "a template found nowhere inserts nothing";
    EXPECT_EQ(o->icons.first->source, pad);
    EXPECT_NE(o->icons.first->object, nullptr);
    TextObject_Destroy(o);
    EXPECT_EQ(goGameObject_FindSpawnPool(pad)->free, 1u);
}

// The icon object carries the text's opacity: about 0.3 while disabled, the text's own once its
// transform is updated, and full opacity again when it goes back to its pool.
TEST_F(TextIconPoolTest, AnIconsObjectTakesItsTextsOpacityAndGoesBackOpaque) {
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    o->SetVisible(true);
    Show(o, "a");
    // Adds the icon straight to a text that is already laid out, without markup, to reach the
    // disabled state.
    EXPECT_GT(Text_AddIcon(o, "Pad", 0, true), 0) << "a disabled icon, as combined bindings make";
    ASSERT_EQ(o->icons.count, 1u);
    auto* icon = static_cast<goGameObject*>(o->icons.first->object);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->factors[0], kHalfOpacityDisabled);

    o->SetOpacity(0.5f);
    o->UpdateTransform();
    EXPECT_EQ(icon->factors[0], HalfFromFloat(0.5f));
    // A value that no opacity step would leave here: if the second update wrote 0.5 again, the
    // zero would be gone.
    icon->factors[0] = 0;
    o->UpdateTransform();
    EXPECT_EQ(icon->factors[0], 0) << "an opacity already applied is not written again";

    Show(o, "b");
    EXPECT_EQ(o->icons.count, 0u);
    // The object can still be read after leaving the text, since it went back to its pool instead
    // of being destroyed.
    EXPECT_EQ(icon->factors[0], kHalfOpacityOne);
    TextObject_Destroy(o);
}

// The pooled icon object shows the tools' ring: the model is drawn into one opaque bucket of
// the main view, whose shaders its parts are given.
class TextIconSortLayer : public TextIconPoolTest {
protected:
    void SetUp() override {
        TextIconPoolTest::SetUp();
        context = modeltest::StartServer(&models, &contextParm);
        ASSERT_NE(context, nullptr);
        // Taking the icon from its pool moves its clients to the current contexts.
        models->PushContext(context);
        // Frame memory is set up before the instance buffers, draw items and draw list, and
        // TearDown takes them down in the opposite order.
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
        FrameBlockAllocator::Sync();
        renCreateInstanceBuffers();
        renCreateDrawItemPool();
        renResetDrawItems();
        renDrawList().Init();
    }
    void TearDown() override {
        renDrawList().Clear();
        renResetDrawItems();
        renDestroyDrawItemPool();
        renDestroyInstanceBuffers();
        FrameRegion_Swap();
        FrameRegion_Release();
        // SetUp pushes the context right after asserting that it exists, so a non-null context
        // means there is one to pop.
        if (context != nullptr) models->PopContext();
        {
            // The inner block ends immediate mode before the server itself is destroyed; only the
            // contexts go down inside it.
            svrImmediateScope immediate;
            if (models != nullptr) models->DestroyAllContexts();
        }
        renModelServer_Destroy(models);
        // Goes after the model server, whose models draw with this material.
        if (material != nullptr) renMaterialRecord_Destroy(material);
        TextIconPoolTest::TearDown();
    }
    // Gives owner a model that can be drawn: ring data and a material are hung under one parm,
    // then a client is made from it. Returns null if any of the parts could not be made.
    renModel* Ring(goGameObject* owner) {
        // Owner flag 0x20 puts the model's items in the opaque lists.
        records = tools::model::BuildModelRecords(tools::mesh::MeshDesc{}, kRenModelNoSlots | 0x20);
        const auto [data, parm] = modeltest::MakeRing(context, records);
        if (data == nullptr || parm == nullptr) return nullptr;
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, data));
        // A model draws only with a material.
        const std::vector<uint8_t> definition = rentest::MaterialBytes{}.Build();
        // Kept in the fixture because TearDown destroys it separately from the parm it is attached
        // to.
        material = renMaterialClientParm_Create(definition.data(), uint32_t(definition.size()), Guid{});
        if (material == nullptr) return nullptr;
        EXPECT_TRUE(PooledList::PushBackLazy(&parm->children, material));
        context->ReleaseClientParm(nullptr, parm);
        svrImmediateScope immediate;
        return static_cast<renModel*>(context->AddClientToContext(parm, owner));
    }
    // Sets up one view with one bucket and gives each part of the model a shader set for that
    // bucket. It has to run before DrawnOrders, which relies on the bucket and the shaders being
    // there.
    void OneOpaqueBucket(renModel* model) {
        renBeginFrameViews();
        mainView.mask = 1; // the layer a material without a custom target draws in
        renAddView(21, 0, &mainView);
        renBeginDrawBuckets();
        renFrameView* v = renGetFrameView(0);
        v->currentView = v->view;
        ASSERT_NE(renBucketForView(v, nullptr), nullptr);
        // Sets only the bit of this bucket's shader slot, which is why one pair is enough: slot 3,
        // for example, gives mask 8.
        shaders.passMask = 1u << renGetDrawBucket(0)->shaderSlot;
        for (int32_t p = 0; p < model->Parm()->primitiveCount; ++p)
            const_cast<renPartDrawSlot*>(model->DrawSlot(uint32_t(p)))->shaders = &shaders;
    }
    // The sort-key draw order of each entry the model's parts leave in the draw list.
    std::vector<uint32_t> DrawnOrders(renModel* model) {
        // List and items are both emptied first, so the entries read below come from this one
        // request.
        renDrawList().Clear();
        renResetDrawItems();
        renModelPartDrawRequest request{};
        request.model = model;
        request.world = Mat44_Identity();
        renModel_DrawMeshPart(request, nullptr);
        std::vector<uint32_t> orders;
        // The draw order sits in bits 47 to 50 of the sort key. Shifting by 47 and keeping four
        // bits gives 0 to 15, the same range the layer is clamped to.
        for (uint32_t e = 0; e < renDrawList().Count(); ++e)
            orders.push_back(uint32_t(renDrawList().Entries()[e].key >> 47) & 0xFu);
        return orders;
    }

    renModelServer* models = nullptr;
    svrMultiClientParm contextParm;
    renModelServerContext* context = nullptr;
    tools::model::ModelRecords records;
    renMaterialClientParm* material = nullptr;
    renView mainView{};
    // The address is non-null but has no shader behind it, so it may be carried along but not read
    // through.
    renShaderPair pairs[1] = {{reinterpret_cast<const DxShader*>(0x100), nullptr}};
    renShaderSet shaders{0, 0, pairs};
};

// An icon's model draws in its text material's layer, clamped to 0-15; a model no text set up
// keeps its parts' draw order.
TEST_F(TextIconSortLayer, AnIconsDrawsSortInItsTextsMaterialLayerClamped) {
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), pad, 1), 1);
    goSpawnPool* pool = goGameObject_FindSpawnPool(pad);
    ASSERT_NE(pool, nullptr);
    ASSERT_NE(pool->objects, nullptr);
    // The only object in the pool, fetched before a text takes it, so the model can be attached to
    // the object the icon will use.
    auto* pooled = static_cast<goGameObject*>(pool->objects->next->value);
    renModel* model = Ring(pooled);
    ASSERT_NE(model, nullptr);
    OneOpaqueBucket(model);
    // Drawn before any text has used the object. Its size is also the reference below: a layer may
    // change the order of the draws but not their number.
    const std::vector<uint32_t> plain = DrawnOrders(model);
    ASSERT_FALSE(plain.empty()) << "the ring reaches the draw list";
    EXPECT_EQ(model->drawOrderOverride, -1);
    for (uint32_t order : plain) EXPECT_EQ(order, 0u) << "its parts' own draw order";

    TextObject* o = Make();
    ASSERT_NE(o, nullptr);
    struct Case {
        // Layers outside 0 to 15 are pulled to the nearer end: -3 draws as 0 and 99 as 15.
        int32_t layer;
        uint32_t order;
    } const cases[] = {{-3, 0}, {0, 0}, {7, 7}, {15, 15}, {99, 15}};
    for (const Case& c : cases) {
        // Set before the layout, because taking the icon is what passes the layer on to its model.
        o->materialLayer = c.layer;
        Show(o, "a[Pad]");
        ASSERT_EQ(o->icons.count, 1u) << c.layer;
        // Each new layout gives the icon back and takes it again. With one object in the pool it
        // must be the same one, so its override is rewritten for every layer.
        ASSERT_EQ(o->icons.first->object, pooled) << c.layer;
        EXPECT_EQ(model->drawOrderOverride, int32_t(c.order)) << c.layer;
        const std::vector<uint32_t> orders = DrawnOrders(model);
        ASSERT_EQ(orders.size(), plain.size()) << c.layer;
        for (uint32_t order : orders) EXPECT_EQ(order, c.order) << c.layer;
    }
    TextObject_Destroy(o);
}

} // namespace
