/*
 * Drives the material server and its records without loading a package: definitions and shader
 * records are built from bytes, linked in a context by hand and turned into materials. The frame
 * tests share a pattern: one Update uses up the refresh that activation causes, then a material or
 * texture is queued, and the next Update shows through RefreshedLastFrame and lastFlipFrame who
 * was reached. The server table, the custom-target registry and the shader queue are program-wide,
 * so the fixture clears them around its tests. Helpers for package names and camera views are
 * tested without the fixture.
 */
#include "render/ren/materials/ren_material.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "core/system/byte_order.h"
#include "core/threads/scheduler.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "render/dx11/dx_shader.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_target_views.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material_seams.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/tests/ren_material_records.h"
#include "render/ren/views/ren_helpers.h"
#include "render/textures/texture_server.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "testsupport/log_capture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using rentest::MaterialBytes;
using rentest::ShaderBytes;

// Owns what a test makes through it. parms_ holds the records to destroy; definitions_ repeats the
// definitions among them, because their child lists are freed separately.
class RenMaterial : public testing::Test {
protected:
    // Memory and the node pool come first, since the server and its contexts are built on them.
    // The server is registered last, once it reports that it is ready.
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        svrClearServerTable();
        CustomTargetRegistry_Clear();
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
        server_ = std::make_unique<renMaterialServer>();
        ASSERT_TRUE(server_->Ready());
        server_->Register();
    }
    void TearDown() override {
        // The lists were filled by Link, so their nodes are returned here while the definitions
        // that hold the list heads still exist.
        for (renMaterialClientParm* d : definitions_) PooledList::Destroy(&d->children);
        // Materials point to their definitions and definitions to textures, so the order is
        // contexts with their materials, then records, then the server, then the textures.
        server_->DestroyAllContexts();
        for (svrClientParm* p : parms_) renMaterialRecord_Destroy(p);
        server_.reset();
        textures_.reset();
        svrClearServerTable();
        // Tests fill the program-wide registry: leave it empty for whatever runs next.
        CustomTargetRegistry_Clear();
        FrameRegion_Release();
        DxGetShaderQueue().Reset();
    }

    renMaterialServerContext* NewContext() {
        // The context is created from this record, so the fixture keeps it. The unique_ptr keeps
        // its address when a later context makes the vector grow.
        contextParms_.push_back(std::make_unique<svrMultiClientParm>());
        contextParms_.back()->typeWord = kSvrContextBit | kMaterialServerId;
        svrImmediateScope immediate;
        auto* context = static_cast<renMaterialServerContext*>(
            static_cast<svrContextBase*>(server_->Create(contextParms_.back().get(), nullptr)));
        if (context != nullptr) server_->Activate(context);
        return context;
    }
    // Returns null for a refused record, and then nothing is noted for the teardown.
    renMaterialClientParm* Definition(const MaterialBytes& bytes) {
        const std::vector<uint8_t> record = bytes.Build();
        renMaterialClientParm* d =
            renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{});
        if (d != nullptr) {
            parms_.push_back(d);
            definitions_.push_back(d);
        }
        return d;
    }
    renShaderRecord* Shader(char stage, uint8_t pass, uint32_t features) {
        // The rising tag becomes the shader's code, so no two shaders of a test have equal bytes.
        const std::vector<uint8_t> record = ShaderBytes(stage, pass, features, ++shaderTag_);
        renShaderRecord* s = renShaderRecord_Create(record.data(), uint32_t(record.size()));
        if (s != nullptr) parms_.push_back(s);
        return s;
    }
    // Children are kept in the order of these calls, which decides the texture and variant
    // positions when the definition is linked. A failed ASSERT leaves only this function; the
    // calling test goes on.
    static void Link(renMaterialClientParm* d, svrClientParm* record) {
        ASSERT_TRUE(PooledList::PushBackLazy(&d->children, record));
    }
    // A material of the definition in the context, active.
    renMaterial* Material(renMaterialServerContext* context, const renMaterialClientParm* d) {
        svrImmediateScope immediate;
        // Create is given no context, so the one meant has to be on top of the server's context
        // stack during the call. It is popped at once, so that later calls do not land in it.
        server_->PushContext(context);
        auto* material = static_cast<renMaterial*>(server_->Create(d, nullptr));
        server_->PopContext();
        if (material != nullptr) server_->Activate(material);
        return material;
    }
    renTexture* StreamedTexture() {
        // Made on the first request, so tests without textures run without a texture server.
        if (textures_ == nullptr) textures_ = std::make_unique<renTextureServer>();
        renTexture* t = textures_->AllocRecord();
        // Linking sets a texture's bit in textureFlagMask only when this flag is present, so the
        // fixture's textures count as streamed unless a test clears it.
        if (t != nullptr) t->flags |= kTexStreamed;
        return t;
    }
    // A definition (per-object instances) whose only texture is `texture`, linked in `context`.
    renMaterialClientParm* TexturedDefinitionIn(renMaterialServerContext* context, renTexture* texture) {
        MaterialBytes bytes;
        bytes.flags = kMatFlagPerObject;
        // Kind 1 is a texture binding and 0 its index, so the definition has room for exactly one
        // texture.
        bytes.bindings = {{1, 0}};
        renMaterialClientParm* d = Definition(bytes);
        Link(d, reinterpret_cast<svrClientParm*>(texture));
        // Moves the texture from the child list into the definition's texture table. It has to
        // follow Link, or the table would stay empty.
        context->LinkClientParm(d);
        return d;
    }

    testsupport::ThreadFrameStack frameStack_{1u << 20};
    std::unique_ptr<renMaterialServer> server_;
    std::unique_ptr<renTextureServer> textures_;
    std::vector<std::unique_ptr<svrMultiClientParm>> contextParms_;
    std::vector<svrClientParm*> parms_;
    std::vector<renMaterialClientParm*> definitions_;
    uint32_t shaderTag_ = 0;
};

// Package names and camera view kinds

TEST(RenHelpers, PackageNameRulesAndViewKinds) {
    struct Row {
        const char* name;
        bool permanent;
        bool level;
    };
    // R_SystemX merely begins like a permanent name and counts as a level resource. Level01 has no
    // R_ part and is neither. A prefix such as Zez_ or Zez100_ in front of R_ does not change the
    // answer.
    const Row rows[] = {
        {"R_System", true, false},      {"R_Perm", true, false},     {"R_UI", true, false},
        {"R_Log00", true, false},       {"R_Wildlife", true, false}, {"R_HeroA00", true, false},
        {"Zez_R_Lang_en", true, false}, {"R_Cave03", false, true},   {"Zez100_R_Props", false, true},
        {"Level01", false, false},      {"R_SystemX", false, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(wadIsPermanentName(row.name), row.permanent) << row.name;
        EXPECT_EQ(wadIsLevelResourceName(row.name), row.level) << row.name;
    }
    // When several flags are set, 4 wins over 2 and 2 over 8: 6 gives kind 0 and 10 gives kind 2.
    // Kind 0 alone does not tell the cases apart, since 6 is a screen or overlay view and 4 is
    // not.
    const struct {
        uint32_t flags;
        int32_t kind;
        bool screenOrOverlay;
        bool viewBits;
    } kinds[] = {{6, 0, true, true},  {2, 2, true, true},   {8, 3, true, true}, {1, 0, false, false},
                 {4, 0, false, true}, {0, 0, false, false}, {10, 2, true, true}};
    renCameraView view{};
    for (const auto& k : kinds) {
        renCameraView_SetFlags(&view, k.flags);
        EXPECT_EQ(view.kind, k.kind) << k.flags;
        EXPECT_EQ(renCameraView_IsScreenOrOverlay(&view), k.screenOrOverlay) << k.flags;
        EXPECT_EQ(renCameraView_HasViewBits(&view), k.viewBits) << k.flags;
    }
}

TEST(RenHelpers, CameraViewListIsCircularWithASentinel) {
    renCameraViewList list;
    // In an empty list the sentinel is its own neighbour, so Begin already equals End and a loop
    // over the list does not run.
    EXPECT_EQ(list.Begin(), list.End());
    renCameraView a{}, b{};
    int cameraA = 0, cameraB = 0;
    // Find compares the data pointer, so the addresses of two local integers are enough to tell
    // the views apart.
    a.data = &cameraA;
    b.data = &cameraB;
    list.PushFront(&a);
    list.PushFront(&b);
    std::vector<renCameraView*> order;
    // The ring has no null at its end. The walk has to stop at End, or it would go round again.
    for (renCameraView* v = list.Begin(); v != list.End(); v = renCameraViewList::Next(v)) order.push_back(v);
    EXPECT_EQ(order, (std::vector<renCameraView*>{&b, &a}));
    EXPECT_EQ(list.Find(&cameraA), &a);
    list.Remove(&a);
    EXPECT_EQ(list.Find(&cameraA), nullptr);
    EXPECT_EQ(list.Begin(), &b);
    EXPECT_EQ(renCameraViewList::Next(&b), list.End());
}

// Records from package data

TEST_F(RenMaterial, DefinitionRecordsAreCheckedBeforeUse) {
    MaterialBytes good;
    // Only kind 1 counts towards the textures. Its indices are 3 and 1, so the count is 1 + 3 = 4,
    // and the larger indices 9 and 40 of the other kinds have no effect.
    good.bindings = {{1, 3}, {2, 9}, {1, 1}, {5, 40}};
    // The capacity is one more than the highest slot, not the number of slots: {2, 0} gives 3.
    good.variants = {2, 0};
    std::vector<uint8_t> record = good.Build();
    renMaterialClientParm* d =
        renMaterialClientParm_Create(record.data(), uint32_t(record.size()), Guid{1, 2, 3, 4});
    ASSERT_NE(d, nullptr);
    // Only parms_ takes it: nothing is linked to this definition, so it has no child list to free.
    parms_.push_back(d);
    EXPECT_EQ(d->typeWord, kRenParmFromPackage | kMaterialServerId);
    EXPECT_EQ(d->textureCount, 4u) << "1 + the highest index of the kind-1 bindings";
    EXPECT_EQ(d->swapVariantCapacity, 3);
    EXPECT_EQ(d->customTargetBit, 1u);
    EXPECT_EQ(d->identifier, (Guid{1, 2, 3, 4}));
    EXPECT_NE(d->data, record.data()) << "the record is copied";

    testsupport::LogCapture log;
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Bad> bad;
    bad.push_back({"short", std::vector<uint8_t>(kMatDataMinBytes - 1, 0)});
    std::vector<uint8_t> outside = record;
    // Only the count is changed. The record keeps its length, so 1000 bindings cannot fit in it.
    StoreLe32(&outside[kMatDataBindingCount], 1000);
    bad.push_back({"bindings past the end", outside});
    std::vector<uint8_t> wrapped = record;
    // An offset this close to 2^32 wraps to a small number when a size is added in 32 bits, so a
    // check of offset plus size alone would let it through.
    StoreLe32(&wrapped[kMatDataVariantOffset], 0xFFFFFFF0u);
    bad.push_back({"variant offset past the end", wrapped});
    MaterialBytes many;
    // Index 64 would need 65 textures, while a definition has one bit for each in a 64-bit mask.
    many.bindings = {{1, 64}};
    bad.push_back({"texture 64", many.Build()});
    std::vector<uint8_t> shaderKind = record;
    shaderKind[2] = kRenRecordShader;
    bad.push_back({"a shader's kind byte", shaderKind});
    for (const Bad& b : bad)
        EXPECT_EQ(renMaterialClientParm_Create(b.bytes.data(), uint32_t(b.bytes.size()), Guid{}), nullptr)
            << b.what;
    EXPECT_TRUE(log.Contains("at most 64 textures"));
    EXPECT_TRUE(log.Contains("kind 1 is not a material"));
    many.bindings = {{1, 63}};
    EXPECT_NE(Definition(many), nullptr) << "texture 63 is the last the mask holds";
}

// The context chooses how to build a record from its kind byte. Shader records have further limits
// on the stage letter, the pass and the code size.
TEST_F(RenMaterial, RecordKindsThroughTheContext) {
    renMaterialServerContext* context = NewContext();
    ASSERT_NE(context, nullptr);
    const std::vector<uint8_t> material = MaterialBytes{}.Build();
    const std::vector<uint8_t> shader = ShaderBytes('p', 4, 0x10, 7);
    // It has the right server and kind bytes but only zeros behind them, so it passes the choice
    // by kind and fails the check of the target's own data.
    std::vector<uint8_t> target(64, 0);
    target[0] = kMaterialServerId;
    target[2] = kRenRecordCustomTarget;
    std::vector<uint8_t> other = target;
    other[2] = 2;
    // Sends the bytes through the context as the loader would, with just the length filled in the
    // chunk header. Records that are made go to the fixture, so the refused ones need no care.
    auto make = [&](const std::vector<uint8_t>& bytes) {
        WadChunkHeader header{};
        header.length = uint32_t(bytes.size());
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        if (parm != nullptr) parms_.push_back(parm);
        return parm;
    };
    svrClientParm* m = make(material);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Kind(), kRenRecordMaterial);
    auto* s = static_cast<renShaderRecord*>(make(shader));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stage, kRenStagePixel);
    EXPECT_EQ(s->pass, 4);
    EXPECT_EQ(s->features, 0x10u);
    EXPECT_EQ(make(target), nullptr) << "a kind-3 record that is no tCustomRT client record is refused";
    EXPECT_EQ(make(other), nullptr);
    EXPECT_EQ(context->CreateClientParm(nullptr, reinterpret_cast<const svrClientType*>(material.data())),
              nullptr);

    // An unknown letter is not an error and gives the stage kRenStageOther. Pass 18 is the highest
    // accepted, and 19 is refused.
    const struct {
        char letter;
        uint8_t pass;
        bool made;
        uint8_t stage;
    } shaders[] = {{'c', 0, true, kRenStageCompute},
                   {'v', 18, true, kRenStageVertex},
                   {'g', 1, true, kRenStageGeometry},
                   {'x', 1, true, kRenStageOther},
                   {'p', 19, false, 0}};
    for (const auto& row : shaders) {
        const std::vector<uint8_t> bytes = ShaderBytes(row.letter, row.pass, 0, 99);
        auto* record = static_cast<renShaderRecord*>(make(bytes));
        EXPECT_EQ(record != nullptr, row.made) << row.letter << int(row.pass);
        if (record != nullptr) EXPECT_EQ(record->stage, row.stage) << row.letter;
    }
    std::vector<uint8_t> longCode = ShaderBytes('v', 0, 0, 1);
    // ShaderBytes puts 4 bytes of code at the end of the record, so a size of 5 reaches one byte
    // past it.
    StoreLe32(&longCode[kShaderDataCodeSize], 5);
    EXPECT_EQ(make(longCode), nullptr) << "code past the record";
}

// Shader variant tables

TEST_F(RenMaterial, ShaderVariantTablesFromSmallRecordSets) {
    struct ShaderRow {
        char stage;
        uint8_t pass;
        uint32_t features;
    };
    struct Expected {
        uint32_t key;
        uint32_t passMask;
        // One pair for each set bit of passMask, from the lowest up. 0x1E has bits 1 to 4 and so
        // four pairs; pass 3 has no place of its own when its bit is clear.
        std::vector<std::pair<int, int>> pairs; // shader indices, -1 none
    };
    struct Case {
        const char* what;
        uint32_t materialFlags;
        std::vector<ShaderRow> shaders;
        std::vector<Expected> records;
    };
    // Pass 3 without shaders takes those of pass 2. A single vertex shader of pass 2 therefore
    // gives the mask 0x4 | 0x8 = 0xC and the same pair twice, while in the inheritance case pass 4
    // keeps its own shader and pass 1 hands nothing on.
    const Case cases[] = {
        {"one pair", 0, {{'v', 0, 0x200}, {'p', 0, 0x200}}, {{0x200, 0x1, {{0, 1}}}}},
        {"keys that disagree under the combine mask", 0, {{'v', 0, 0x200}, {'p', 0, 0}}, {}},
        {"vertex key 0 combines with the empty key 0", 0, {{'v', 2, 0}}, {{0, 0xC, {{0, -1}, {0, -1}}}}},
        {"a pixel shader of pass 2 is dropped",
         0,
         {{'v', 2, 0}, {'p', 2, 0}},
         {{0, 0xC, {{0, -1}, {0, -1}}}}},
        {"unless the material needs it",
         kMatFlagPixelPass2,
         {{'v', 2, 0}, {'p', 2, 0}},
         {{0, 0xC, {{0, 1}, {0, 1}}}}},
        {"or it carries 0x400", 0, {{'v', 2, 0x400}, {'p', 2, 0x400}}, {{0x400, 0xC, {{0, 1}, {0, 1}}}}},
        {"only pass 3 inherits",
         0,
         {{'v', 1, 0}, {'v', 2, 0}, {'v', 4, 0}},
         {{0, 0x1E, {{0, -1}, {1, -1}, {1, -1}, {2, -1}}}}},
        {"a pass with only a pixel shader is absent", 0, {{'v', 0, 0}, {'p', 5, 0}}, {{0, 0x1, {{0, -1}}}}},
        {"no vertex shader, no records", 0, {{'p', 0, 0}}, {}},
        {"a later shader replaces an earlier one", 0, {{'v', 0, 0}, {'v', 0, 0}}, {{0, 0x1, {{1, -1}}}}},
    };
    for (const Case& c : cases) {
        MaterialBytes bytes;
        bytes.flags = c.materialFlags | kMatFlagPerObject;
        renMaterialClientParm* d = Definition(bytes);
        ASSERT_NE(d, nullptr);
        std::vector<const renShaderRecord*> shaders;
        for (const ShaderRow& row : c.shaders) shaders.push_back(Shader(row.stage, row.pass, row.features));
        // Calls the table builder directly, so the result depends only on the array and its order,
        // not on child lists. The order matters in the last case, where the second of two equal
        // shaders wins.
        renMaterialClientParm_BuildShaderVariants(d, shaders.data(), int32_t(shaders.size()));
        ASSERT_EQ(d->shaderVariantCount, int32_t(c.records.size())) << c.what;
        for (size_t r = 0; r < c.records.size(); ++r) {
            const renShaderSet* set = d->shaderVariants[r];
            EXPECT_EQ(set->key, c.records[r].key) << c.what;
            EXPECT_EQ(set->passMask, c.records[r].passMask) << c.what;
            for (size_t p = 0; p < c.records[r].pairs.size(); ++p) {
                auto [v, s] = c.records[r].pairs[p];
                EXPECT_EQ(set->pairs[p].shader, v < 0 ? nullptr : &shaders[v]->shader)
                    << c.what << " pair " << p;
                EXPECT_EQ(set->pairs[p].secondary, s < 0 ? nullptr : &shaders[s]->shader)
                    << c.what << " pair " << p;
            }
            // Header and pairs share one block, with the pairs directly behind the header. Code
            // that allocates or frees a set has to treat the two as one.
            EXPECT_EQ(static_cast<const void*>(set->pairs), static_cast<const void*>(set + 1))
                << "pairs follow";
        }
    }
}

// A table has room for 16 keys. A key beyond that must lead to a null lookup and not to another
// key's shader.
TEST_F(RenMaterial, SurplusKeysAreDroppedAndFindNoShader) {
    MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    renMaterialClientParm* d = Definition(bytes);
    std::vector<const renShaderRecord*> shaders;
    // Keys 0..16 are distinct under the vertex mask; the 17th is past the limit.
    for (uint32_t k = 0; k < 17; ++k) shaders.push_back(Shader('v', 0, k));
    testsupport::LogCapture log;
    renMaterialClientParm_BuildShaderVariants(d, shaders.data(), int32_t(shaders.size()));
    EXPECT_TRUE(log.Contains("dropped"));
    // Only keys with no bits under the combine mask meet the pixel key 0: 0 and the dropped 16.
    for (uint32_t k = 0; k < 17; ++k) {
        const bool combines = (k & kRenCombineMask) == 0;
        const DxShader* vs = d->GetVariantShader(kRenStageVertex, 0, k);
        // Key 16 passes the combine test just as key 0 does, so only the limit can keep it out.
        // That is why it is checked apart from the rule for the others.
        if (k == 16)
            EXPECT_EQ(vs, nullptr) << "the 17th key was dropped";
        else
            EXPECT_EQ(vs, combines ? &shaders[k]->shader : nullptr) << k;
    }
    EXPECT_EQ(d->FindVariantByKey(16), nullptr);
    EXPECT_NE(d->FindVariantByKey(0), nullptr);
    // The variant for key 0 exists but only has pass 0. Asking for pass 1 gives null rather than
    // the nearest pass.
    EXPECT_EQ(d->GetVariantShader(kRenStageVertex, 1, 0), nullptr) << "an absent pass";
}

// Linking and shared instances

TEST_F(RenMaterial, LinkingFillsTexturesVariantsAndOneSharedInstance) {
    renMaterialServerContext* context = NewContext();
    renTexture* streamed = StreamedTexture();
    renTexture* plain = StreamedTexture();
    ASSERT_NE(plain, nullptr);
    plain->flags &= ~kTexStreamed;
    MaterialBytes bytes;
    bytes.flags = kMatFlagMarkTextures;
    bytes.textureByte = 1;
    bytes.bindings = {{1, 0}, {1, 1}};
    // One slot, so there is room for a single swap variant, and the second link of the swap
    // material below is surplus.
    bytes.variants = {0};
    renMaterialClientParm* swap = Definition(MaterialBytes{});
    renMaterialClientParm* d = Definition(bytes);
    renShaderRecord* vs = Shader('v', 0, 0);
    // Textures, shaders and swap materials are linked in mixed order on purpose. Each kind is
    // counted for itself, so plain becomes texture 0 and streamed texture 1, although a shader and
    // a swap material lie between them.
    Link(d, reinterpret_cast<svrClientParm*>(plain));
    Link(d, vs);
    Link(d, swap);
    Link(d, reinterpret_cast<svrClientParm*>(streamed));
    Link(d, swap); // past the one variant position: not stored
    // Ends the child list: the textures, swap variants and shader table are filled from it, and
    // then the shared instance is made.
    context->ReleaseClientParm(nullptr, d);
    EXPECT_EQ(d->textures[0], plain);
    EXPECT_EQ(d->textures[1], streamed);
    EXPECT_EQ(d->textureFlagMask, 0x2u) << "bit j: texture j streamed";
    // The two flags come from the definition's textureByte and kMatFlagMarkTextures, and linking
    // passes them on to the streamed texture.
    EXPECT_EQ(streamed->flags & (kTexLinkedByteFlag | kTexLinkedMarkFlag),
              kTexLinkedByteFlag | kTexLinkedMarkFlag);
    EXPECT_EQ(d->hasSwapVariants, 1);
    EXPECT_EQ(d->swapVariants[0], swap);
    EXPECT_EQ(d->shaderVariantCount, 1);
    ASSERT_NE(d->sharedInstance, nullptr);
    renMaterial* shared = d->sharedInstance;
    EXPECT_EQ(shared->shared, 1);
    EXPECT_TRUE(shared->IsActive());
    EXPECT_EQ(shared->Definition(), d);
    EXPECT_STREQ(shared->name, "<unknown>");
    EXPECT_EQ(shared->lastFlipFrame, -1);
    EXPECT_EQ(shared->dirtySlot, kRenDirtyNone);
    // A material without custom targets has no buffers of its own. Both pointers lead to one
    // common empty buffer, which must not be freed with the material.
    EXPECT_EQ(shared->customTargetBufferA, renMaterial_SharedEmptyBuffer());
    EXPECT_EQ(shared->customTargetBufferB, renMaterial_SharedEmptyBuffer());
    EXPECT_EQ(shared->clientFlags & kMatClientCustomTargets, 0);

    // The address is kept to show that linking again leaves the same table in place, because
    // others may already hold pointers into it.
    const renShaderSet* table = d->shaderVariants[0];
    context->ReleaseClientParm(nullptr, d);
    EXPECT_EQ(d->sharedInstance, shared) << "a second link makes no second instance";
    EXPECT_EQ(d->shaderVariants[0], table) << "nor a second table";
    EXPECT_EQ(d->textures[1], streamed);

    renMaterialClientParm* perObject = Definition(MaterialBytes{kMatFlagPerObject});
    context->ReleaseClientParm(nullptr, perObject);
    EXPECT_EQ(perObject->sharedInstance, nullptr) << "flag bit 0: per-object instances only";

    // Destroying the instance clears the definition's link to it.
    {
        svrImmediateScope immediate;
        // Deactivated first, then destroyed. Destroying must also reset the definition's pointer,
        // or the next lookup would return a material that is gone.
        server_->Deactivate(shared);
        EXPECT_TRUE(server_->Destroy(shared));
    }
    EXPECT_EQ(d->sharedInstance, nullptr);
}

// A definition's target GUID is turned into an entry of the registry and then into a view bit:
// entry n gives 256 << n, and 1 stands for no target.
TEST_F(RenMaterial, CustomTargetGuidsGiveViewMasks) {
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    const Guid named{0x11, 0x22, 0x33, 0x44};
    registry.entries[5].guid = named;
    registry.entries[5].useCount = 1;
    MaterialBytes bytes;
    bytes.target = named;
    // Entry 5 already holds this GUID, so it is found and not added again: 256 << 5 = 8192.
    EXPECT_EQ(Definition(bytes)->customTargetBit, 256u << 5);
    EXPECT_EQ(registry.entries[5].useCount, 2) << "the definition counts in the entry";
    bytes.target = Guid{9, 9, 9, 9};
    EXPECT_EQ(Definition(bytes)->customTargetBit, 256u << 0) << "a new GUID takes the first free entry";
    EXPECT_EQ(Definition(MaterialBytes{})->customTargetBit, 1u) << "no GUID, no entry";
    // The GUIDs are non-zero and so leave no entry free. The next new GUID finds no place and
    // falls back to the mask 1.
    for (int32_t i = 0; i < kCustomTargetEntries; ++i)
        registry.entries[i].guid = Guid{uint32_t(i + 100), 1, 1, 1};
    bytes.target = Guid{7, 7, 7, 7};
    testsupport::LogCapture log;
    EXPECT_EQ(Definition(bytes)->customTargetBit, 1u);
    // The same failure a second time, so that the count of log lines below can show a repeat stays
    // silent.
    EXPECT_EQ(Definition(bytes)->customTargetBit, 1u);
    EXPECT_EQ(
        std::count_if(log.Lines().begin(), log.Lines().end(),
                      [](const std::string& l) { return l.find("entries are taken") != std::string::npos; }),
        1)
        << "a full registry is logged once";
}

TEST_F(RenMaterial, TheFrameStepVisitsActiveTargetsInProcessingOrder) {
    renMaterialServerContext* active = NewContext();
    renMaterialServerContext* idle = NewContext();
    {
        svrImmediateScope immediate;
        // NewContext returns contexts already active, so this one is switched off to stand for a
        // package that is loaded but not active.
        server_->Deactivate(idle);
    }
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    customRT::ClientParm targets[3];
    // One entry for each case: a target with an active owner, a target with an inactive owner, and
    // an active owner without a target. Only the first may get a view.
    registry.entries[2] = {Guid{1, 0, 0, 0}, &targets[0], active, 5, 1, 0};
    registry.entries[7] = {Guid{2, 0, 0, 0}, &targets[1], idle, 5, 1, 0};
    registry.entries[9] = {Guid{3, 0, 0, 0}, nullptr, active, 5, 1, 0}; // named by materials only
    dc::tCustomRT data{};
    data.Width = data.Height = 16;
    data.SizeXws = data.SizeYws = data.SizeZws = 8.0f;
    for (customRT::ClientParm& t : targets) t.data = &data;
    renMaterialServer_FrameStep();
    EXPECT_EQ(CustomTargetViews_Count(), 1) << "only the active target";
    // The step writes the index of every entry: 0 for entry 2, the only view, and -1 for the rest,
    // so an index from an earlier frame cannot stay behind.
    for (int32_t i = 0; i < kCustomTargetEntries; ++i)
        EXPECT_EQ(registry.entries[i].viewIndex, i == 2 ? 0 : -1) << i;
    EXPECT_EQ(renCustomTargetView_Target(0), &targets[0]);
    // The views point to the local targets of this test, so they are dropped before those go out
    // of scope.
    CustomTargetViews_Reset();
    EXPECT_EQ(CustomTargetRegistry_FindActive(Guid{1, 0, 0, 0}), &targets[0]);
    EXPECT_EQ(CustomTargetRegistry_FindActive(Guid{2, 0, 0, 0}), nullptr) << "its owner is inactive";
    EXPECT_EQ(CustomTargetRegistry_Find(Guid{}), -1) << "the zero GUID marks free entries";
}

// Contexts, lists and the pool flag

TEST_F(RenMaterial, ActivationListsAndTheFullRefresh) {
    renMaterialServerContext* context = NewContext();
    renMaterialClientParm* d = Definition(MaterialBytes{kMatFlagPerObject});
    EXPECT_EQ(context->fullRefresh, 1) << "activation sets it";
    std::vector<renMaterial*> materials;
    // 70 is more than one chunk holds: 61 go into the first and 9 into the second.
    for (int i = 0; i < 70; ++i) materials.push_back(Material(context, d));
    EXPECT_EQ(context->activation.Count(), 70u);
    EXPECT_EQ(context->activation.ChunkCount(), 2u) << "61 per 512-byte chunk";
    EXPECT_EQ(context->active.stacks[0].Count(), 70u);
    server_->Update(nullptr);
    EXPECT_EQ(context->fullRefresh, 0);
    // Each material is both in the activation list and covered by the full refresh, yet the count
    // is 70 and not 140.
    EXPECT_EQ(server_->RefreshedLastFrame(), 70u) << "the full refresh queues every material once";
    EXPECT_EQ(context->activation.Count(), 0u);
    for (renMaterial* m : materials) {
        EXPECT_EQ(m->lastFlipFrame, server_->FrameNumber());
        EXPECT_EQ(m->dirtySlot, kRenDirtyNone);
    }

    // Deactivated and activated again in one frame: listed once, refreshed once.
    {
        svrImmediateScope immediate;
        // The list is empty after the Update, so the material is not in it here. Each activation
        // adds it and the deactivation in between removes it again, which leaves one entry after
        // two rounds.
        server_->Deactivate(materials[3]);
        EXPECT_FALSE(context->activation.Contains(static_cast<svrClientList*>(materials[3])));
        server_->Activate(materials[3]);
        server_->Deactivate(materials[3]);
        server_->Activate(materials[3]);
    }
    EXPECT_EQ(context->activation.Count(), 1u);
    server_->Update(nullptr);
    EXPECT_EQ(server_->RefreshedLastFrame(), 1u);
    server_->Update(nullptr);
    // A frame without changes must cost no refresh. The tests below rely on this when they read
    // exact counts after a first Update.
    EXPECT_EQ(server_->RefreshedLastFrame(), 0u) << "nothing changed: nothing touched";
    EXPECT_EQ(server_->DirtyMask(), 0u);
}

// The flag is stored with each pushed context. PushContext stores false, so b hides the flag of a,
// and popping b brings it back.
TEST_F(RenMaterial, PoolFlagStackFollowsTheContextStack) {
    renMaterialServerContext* a = NewContext();
    renMaterialServerContext* b = NewContext();
    EXPECT_FALSE(server_->IsUsingPool());
    server_->PushContextUsingPool(a, true);
    EXPECT_TRUE(server_->IsUsingPool());
    server_->PushContext(b);
    EXPECT_FALSE(server_->IsUsingPool());
    EXPECT_EQ(server_->GetCurrentContext(), b);
    EXPECT_EQ(server_->PopContext(), b);
    EXPECT_TRUE(server_->IsUsingPool());
    EXPECT_EQ(server_->PopContext(), a);
    EXPECT_FALSE(server_->IsUsingPool());
    // Popping an empty stack is allowed and returns null.
    EXPECT_EQ(server_->PopContext(), nullptr);
}

// The refresh list

TEST_F(RenMaterial, QueuedMaterialsRefreshOnceAndOverflowRefreshesAll) {
    renMaterialServerContext* context = NewContext();
    renMaterialServerContext* other = NewContext();
    renMaterialClientParm* d = Definition(MaterialBytes{kMatFlagPerObject});
    std::vector<renMaterial*> materials;
    for (int i = 0; i < 20; ++i) materials.push_back(Material(i % 2 == 0 ? context : other, d));
    // Without this Update the activations would be counted together with the materials marked
    // below.
    server_->Update(nullptr); // the activations' full refresh
    server_->MarkMaterialDirty(materials[1]);
    server_->MarkMaterialDirty(materials[1]);
    server_->MarkMaterialDirty(materials[2]);
    EXPECT_EQ(server_->RefreshCount(), 2u) << "listed once while its slot is set";
    EXPECT_EQ(materials[1]->dirtySlot, 0);
    EXPECT_EQ(materials[2]->dirtySlot, 1);
    server_->Update(nullptr);
    EXPECT_EQ(server_->RefreshedLastFrame(), 2u);
    EXPECT_EQ(materials[1]->dirtySlot, kRenDirtyNone);

    // A material destroyed while listed leaves an empty entry.
    server_->MarkMaterialDirty(materials[4]);
    {
        svrImmediateScope immediate;
        server_->Deactivate(materials[4]);
        EXPECT_TRUE(server_->Destroy(materials[4]));
    }
    // The pointer is dead, and the loop at the end reads each material left in the vector. Later
    // indices move down by one.
    materials.erase(materials.begin() + 4);
    server_->Update(nullptr);

    // Past 16,384 entries every material counts as changed, inactive ones included.
    {
        svrImmediateScope immediate;
        // An inactive material is the one a plain walk over the active list would miss, so it
        // shows that the overflow refresh goes further.
        server_->Deactivate(materials[0]);
    }
    server_->Update(nullptr);
    // Belongs to no context, so the refresh of all materials does not reach it and it does not
    // disturb the count.
    rentest::LooseMaterial filler(d);
    // QueueMaterialRefresh takes the same material again and again, unlike MarkMaterialDirty, so
    // one filler is enough to use up the 16,384 places.
    for (int i = 0; i < kRenRefreshListCapacity; ++i) (void)server_->QueueMaterialRefresh(filler.get());
    // The list has no place left, so the material gets the overflow mark instead of an index, and
    // the next Update refreshes everything.
    server_->MarkMaterialDirty(materials[5]);
    EXPECT_EQ(materials[5]->dirtySlot, kRenDirtyOverflow);
    server_->Update(nullptr);
    // 20 materials less the destroyed one make 19, with the inactive one among them.
    EXPECT_EQ(server_->RefreshedLastFrame(), uint32_t(materials.size()));
    for (renMaterial* m : materials) {
        EXPECT_EQ(m->lastFlipFrame, server_->FrameNumber());
        EXPECT_EQ(m->dirtySlot, kRenDirtyNone);
    }
}

// Changed textures and the group index

TEST_F(RenMaterial, ATextureChangeReachesEachUserOnceAcrossContexts) {
    renMaterialServerContext* contexts[3] = {NewContext(), NewContext(), NewContext()};
    renTexture* shared = StreamedTexture();
    renTexture* alone = StreamedTexture();
    // Two textures whose indices differ by 256 share a bucket; the address keeps them apart.
    renTexture* sameBucket = nullptr;
    // Allocates until a texture's id has the same low eight bits as that of shared, which are the
    // bits that select the bucket.
    while (sameBucket == nullptr) {
        renTexture* t = StreamedTexture();
        if ((renTexture_Id(t) & 0xFF) == (renTexture_Id(shared) & 0xFF)) sameBucket = t;
    }
    MaterialBytes two;
    two.flags = kMatFlagPerObject;
    two.bindings = {{1, 0}, {1, 1}};
    renMaterialClientParm* both = Definition(two);
    Link(both, reinterpret_cast<svrClientParm*>(shared));
    Link(both, reinterpret_cast<svrClientParm*>(alone));
    contexts[0]->LinkClientParm(both);
    renMaterialClientParm* onlyShared = TexturedDefinitionIn(contexts[0], shared);
    renMaterialClientParm* onlySame = TexturedDefinitionIn(contexts[0], sameBucket);
    std::vector<renMaterial*> users;
    // The definitions were linked in contexts[0] but are used in all three, so a change must not
    // stop at the context of the definition. This makes 3 x 2 = 6 users.
    for (renMaterialServerContext* c : contexts) {
        users.push_back(Material(c, both));
        users.push_back(Material(c, onlyShared));
    }
    renMaterial* bystander = Material(contexts[1], onlySame);
    server_->Update(nullptr); // activations
    const int32_t before = bystander->lastFlipFrame;
    uint32_t pairs = 0;
    for (int32_t g = 0; g < kRenMaterialGroups; ++g) {
        EXPECT_EQ(server_->Group(g).fullyChanged, 0) << g;
        pairs += server_->Group(g).pairCount;
    }
    // In each of three contexts one material has two textures and one has one, which makes 9
    // pairs; the bystander adds the tenth.
    EXPECT_EQ(pairs, 3u * 3u + 1u);

    server_->QueueTextureChange(shared);
    server_->QueueTextureChange(alone);
    // shared is queued twice, by both functions, and the materials of `both` are reached through
    // alone as well. The result must still be 6 refreshes.
    server_->QueueTextureChangePlain(shared);
    server_->Update(nullptr);
    EXPECT_EQ(server_->RefreshedLastFrame(), uint32_t(users.size())) << "each user once";
    for (renMaterial* m : users) EXPECT_EQ(m->lastFlipFrame, server_->FrameNumber());
    EXPECT_EQ(bystander->lastFlipFrame, before) << "a texture of the same bucket is not the changed one";

    server_->Update(nullptr);
    EXPECT_EQ(server_->RefreshedLastFrame(), 0u);
    // Past 32,768 changes in a frame every active material counts as changed.
    for (int i = 0; i <= kRenChangedTextureCapacity; ++i) server_->QueueTextureChange(alone);
    server_->Update(nullptr);
    EXPECT_EQ(server_->RefreshedLastFrame(), uint32_t(users.size()) + 1);
}

// A group that runs out of pair slots can no longer tell which of its materials use a texture, so
// it has to refresh them all on any change. That costs time but misses nobody.
TEST_F(RenMaterial, AGroupPastItsCapacityCountsAsChanged) {
    renMaterialServerContext* context = NewContext();
    std::vector<renTexture*> textures;
    // The first 64 go to the wide definition and the 65th to the bystanders, so the two sides have
    // no texture in common.
    for (int i = 0; i < 65; ++i) textures.push_back(StreamedTexture());
    MaterialBytes wide;
    wide.flags = kMatFlagPerObject;
    for (uint32_t t = 0; t < 64; ++t) wide.bindings.push_back({1, t});
    renMaterialClientParm* many = Definition(wide);
    for (int t = 0; t < 64; ++t) Link(many, reinterpret_cast<svrClientParm*>(textures[t]));
    context->LinkClientParm(many);
    ASSERT_EQ(many->textureFlagMask, ~uint64_t{0});
    renMaterialClientParm* other = TexturedDefinitionIn(context, textures[64]);
    // About 1,200 / 8 materials a group, 64 pairs each: past 8,192 pairs.
    for (int i = 0; i < 1200; ++i) (void)Material(context, many);
    std::vector<renMaterial*> bystanders;
    for (int i = 0; i < 64; ++i) bystanders.push_back(Material(context, other));
    testsupport::LogCapture log;
    server_->Update(nullptr);
    EXPECT_TRUE(log.Contains("counts as changed whenever a texture changes"));
    // textures[0] is not used by the bystanders, so only the full group can be the reason for
    // their refresh.
    server_->QueueTextureChange(textures[0]);
    server_->Update(nullptr);
    for (renMaterial* m : bystanders) {
        EXPECT_EQ(server_->Group(m->Group()).fullyChanged, 1);
        EXPECT_EQ(m->lastFlipFrame, server_->FrameNumber()) << "a full group refreshes whoever is in it";
    }
    // 1,200 wide materials and 64 bystanders.
    EXPECT_EQ(server_->RefreshedLastFrame(), 1264u);
}

// Runs the same build once without the scheduler and once with it, and compares the groups word by
// word. The pairs must not depend on which job finishes first.
TEST_F(RenMaterial, GroupsBuiltByJobsEqualOneThread) {
    std::vector<renMaterialServerContext*> contexts;
    for (int i = 0; i < 12; ++i) contexts.push_back(NewContext());
    std::vector<renTexture*> textures;
    for (int i = 0; i < 300; ++i) textures.push_back(StreamedTexture());
    MaterialBytes bytes;
    bytes.flags = kMatFlagPerObject;
    bytes.bindings = {{1, 0}, {1, 1}, {1, 2}};
    std::vector<renMaterialClientParm*> definitions;
    for (int i = 0; i < 40; ++i) {
        renMaterialClientParm* d = Definition(bytes);
        // The steps 0, 13 and 26 give three different textures per definition, and the 7 lets
        // neighbouring definitions overlap without being equal.
        for (int t = 0; t < 3; ++t)
            Link(d, reinterpret_cast<svrClientParm*>(textures[(i * 7 + t * 13) % 300]));
        contexts[0]->LinkClientParm(d);
        definitions.push_back(d);
    }
    for (int i = 0; i < 900; ++i)
        (void)Material(contexts[i % contexts.size()], definitions[i % definitions.size()]);

    // Flattens the groups into plain words in a fixed order, so a pair stored at another place
    // shows up as a difference, just as a missing pair would.
    auto snapshot = [&] {
        std::vector<uintptr_t> words;
        for (int32_t g = 0; g < kRenMaterialGroups; ++g) {
            const renMaterialGroupIndex& group = server_->Group(g);
            words.push_back(group.pairCount);
            words.push_back(group.fullyChanged);
            // Start and count of a bucket share one word, the count from bit 16 up.
            for (int b = 0; b < kRenGroupBuckets; ++b)
                words.push_back(group.starts[b] | group.counts[b] << 16);
            for (uint32_t p = 0; p < group.pairCount; ++p) {
                words.push_back(reinterpret_cast<uintptr_t>(group.textures[p]));
                words.push_back(reinterpret_cast<uintptr_t>(group.materials[p]));
            }
        }
        return words;
    };
    std::vector<uintptr_t> results[2];
    for (int run = 0; run < 2; ++run) {
        void* block = nullptr;
        if (run == 1) {
            // The test's own thread takes slot 0 before the scheduler starts.
            Scheduler_SetThreadSlot(0);
            block = std::aligned_alloc(16384, Scheduler_MemorySize(4));
            ASSERT_TRUE(Scheduler_Start(4, block));
        }
        // Nothing has changed between the two runs. Without the mark the second Update would have
        // nothing to rebuild, and the snapshot would repeat the first one.
        server_->MarkContextDirty(nullptr);
        server_->Update(nullptr);
        results[run] = snapshot();
        if (run == 1) {
            // The scheduler works in this block, so it has to be shut down before the block is
            // freed.
            Scheduler_Shutdown();
            std::free(block);
        }
    }
    uint32_t pairs = 0;
    for (int32_t g = 0; g < kRenMaterialGroups; ++g) pairs += server_->Group(g).pairCount;
    // 900 materials with three streamed textures each give 2,700 pairs. This guards against two
    // runs that agree only because both are empty.
    EXPECT_EQ(pairs, 900u * 3u);
    EXPECT_EQ(results[0], results[1]);
}

} // namespace
