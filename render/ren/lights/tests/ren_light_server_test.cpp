// The light server's frame: lists rebuilt after activations and held to the records, views
// collected with the main view appended, the update's records from the clients.
#include "render/ren/lights/ren_light_server.h"

#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/lights/ren_light_references.h"
#include "render/textures/texture_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Drives a light server through its public calls and checks the counts, records and overflow
// tallies it leaves behind. The fixture builds one server with one active context; tests put
// clients into that context by kind, call Update, then read the server's arrays. Update gathers
// the active clients into lists and fills records from them, while views, frame inputs and photo
// mode are set beforehand. GPU slots and the references cleared here live outside the server, so
// each test starts and ends by resetting them. Clients must go before their context, and the
// context before the server.
class RenLightServer : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        dc::InstallSchema();
        renGpuSlotTable::Reset();
        renGpuSlotTable::Init();
        renLightServer_ClearCrtReferences();
        server_.reset(static_cast<renLightServer*>(renLightServer_Create()));
        ASSERT_NE(server_, nullptr);
        context_ = static_cast<renLightServerContext*>(server_->NewContext(&contextParm_, nullptr));
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(server_->activeContexts.Append(context_));
        // Add passes the address of an element to CreateClient. Growth beyond the reserved
        // capacity would move the elements and leave earlier addresses dangling, so a test must
        // stay within 2048 clients.
        parms_.reserve(2048);
    }
    void TearDown() override {
        for (svrClientList* c : clients_) {
            // A client that a test has already deactivated stays in clients_, so this check keeps
            // it from being taken out of the active container twice.
            if (c->IsActive()) Deactivate(c);
            context_->DestroyClient(c);
        }
        // The context leaves the active list before it is deleted, so the server never holds a
        // pointer to a dead one.
        server_->activeContexts.Remove(context_);
        server_->DeleteContext(context_);
        server_.reset();
        renGpuSlotTable::Reset();
        renLightServer_ClearCrtReferences();
        GameObjectTest::TearDown();
    }

    // Creates a client of the given kind and activates it by hand: asks the context, stores the
    // client in the active container, then sets the state flag. T must be the schema type that
    // belongs to kind, since its type number goes into the parameter. With no owner the client
    // hangs from no game object.
    template <class T> svrClientList* Add(uint8_t kind, T* data, goGameObject* owner = nullptr) {
        parms_.emplace_back();
        // The server id and the client kind share one value, with the kind shifted up by
        // kSvrKindShift.
        EXPECT_TRUE(dc::InitTypeParm(&parms_.back(), kRenLightServerId | (uint32_t(kind) << kSvrKindShift),
                                     "L", data, dc::TypeNumberOf<T>::value));
        svrClientList* client = context_->CreateClient(&parms_.back(), owner);
        EXPECT_NE(client, nullptr);
        if (owner) goGameObject_AddClient(owner, static_cast<goClient*>(client));
        clients_.push_back(client);
        EXPECT_TRUE(context_->CanActivateClient(client));
        svrContainer_Store(context_->active, client);
        client->stateFlags |= kSvrStateActive;
        return client;
    }
    // Mirrors the activation in Add. The client is not destroyed; it stays in clients_ for
    // TearDown.
    void Deactivate(svrClientList* client) {
        EXPECT_TRUE(context_->CanDeactivateClient(client));
        svrContainer_Take(context_->active, client);
        // The complement widens to int, so the cast brings the mask back to the width of the
        // flags.
        client->stateFlags &= uint8_t(~kSvrStateActive);
    }

    std::unique_ptr<renLightServer> server_;
    svrMultiClientParm contextParm_{};
    renLightServerContext* context_ = nullptr;
    std::vector<dc::ClientBase::ClientParmBase> parms_;
    std::vector<svrClientList*> clients_;
};

TEST_F(RenLightServer, ListsFollowActivationAndRecordsFollowTheClients) {
    alignas(16) dc::tTbLight a{}, b{};
    a.Type = b.Type = kPoint;
    a.Color = b.Color = {1, 1, 1, 1};
    a.Intensity = 1.0f;
    b.Intensity = 3.0f;
    a.Size = b.Size = 1.0f;
    alignas(16) dc::tGIVolume gi{};
    alignas(8) dc::tVolumetricFogDensityMap fog{};
    fog.Width = fog.Height = fog.Depth = 1.0f;
    // With a frame input of 1, a period of 4 moves the phase by 1/4 in each update.
    fog.FlowMapPeriod = 4.0f;
    alignas(8) dc::tMirrorShadowRegion mirror{};
    mirror.fadeFactor = 0.5f;
    // The casts step down through goClient and are not checked at run time, so the kind passed to
    // Add must match the class named here.
    auto* first = static_cast<SmLightClient*>(static_cast<goClient*>(Add(kRenLightKindLight, &a)));
    auto* second = static_cast<SmLightClient*>(static_cast<goClient*>(Add(kRenLightKindLight, &b)));
    Add(kRenLightKindGIVolume, &gi);
    auto* map = static_cast<VolumetricFogDensityMapClient*>(
        static_cast<goClient*>(Add(kRenLightKindFogDensityMap, &fog)));
    Add(kRenLightKindMirrorShadowRegion, &mirror);
    server_->SetFrameInputs(1.0f, 1.0f);
    server_->Update(nullptr);
    EXPECT_FALSE(renLightServer_ListsDirty());
    // Asserted rather than expected, because the lines below index records 0 and 1.
    ASSERT_EQ(server_->visibleLightCount, 2);
    EXPECT_EQ(server_->lightListCount, 2);
    EXPECT_EQ(server_->giVolumeCount, 1);
    EXPECT_EQ(server_->fogMapCount, 1);
    EXPECT_EQ(server_->mirrorRegionCount, 1);
    EXPECT_EQ(server_->exposureFactor, 2.0f);
    EXPECT_EQ(server_->lightRecords[0].client, first);
    // Intensity is an exponent of two: 2^3 = 8 for a white light. Record 1 is the second light, so
    // records keep the order in which the clients were added.
    EXPECT_FLOAT_EQ(server_->lightRecords[1].colour[0], 8.0f);
    EXPECT_EQ(server_->lightRecords[1].secondarySlot, second->secondarySlot);
    EXPECT_FLOAT_EQ(map->phase, 0.25f);
    EXPECT_FLOAT_EQ(server_->fogMaps[0].phase, 0.25f);
    EXPECT_EQ(server_->mirrorRegions[0].fadeFactor, 0.5f);
    const uint8_t parity = server_->frameParity;
    server_->Update(nullptr);
    // Parity has to differ between consecutive updates, even when no client has changed.
    EXPECT_NE(server_->frameParity, parity);
    // The phase accumulates in the client: 0.25 + 0.25.
    EXPECT_FLOAT_EQ(map->phase, 0.5f);

    // One light goes: the next update drops it from every list and array.
    Deactivate(first);
    EXPECT_TRUE(renLightServer_ListsDirty());
    server_->Update(nullptr);
    ASSERT_EQ(server_->visibleLightCount, 1);
    EXPECT_EQ(server_->lightListCount, 1);
    // The surviving light moves down to record 0, so a record index is not a lasting handle to a
    // client.
    EXPECT_EQ(server_->lightRecords[0].client, second);
    EXPECT_FLOAT_EQ(server_->lightRecords[0].colour[0], 8.0f);
}

TEST_F(RenLightServer, ListsAreHeldToTheRecords) {
    // Sized once up front, since the address of each element goes to a client and must not move.
    std::vector<dc::tTbLight> lights(kRenLightRecordCapacity + 3);
    for (dc::tTbLight& d : lights) {
        d.Type = kPoint;
        d.Size = 1.0f;
        Add(kRenLightKindLight, &d);
    }
    std::vector<dc::tVolumetricFogDensityMap> fogs(kRenFogDensityMapCapacity + 2);
    for (auto& f : fogs) Add(kRenLightKindFogDensityMap, &f);
    std::vector<dc::tMirrorShadowRegion> mirrors(kRenMirrorRegionCapacity + 1);
    for (auto& m : mirrors) Add(kRenLightKindMirrorShadowRegion, &m);
    server_->Update(nullptr);
    EXPECT_EQ(server_->visibleLightCount, kRenLightRecordCapacity);
    // The list may outgrow the records: all capacity + 3 lights are listed, and the 3 without a
    // record are counted as overflow.
    EXPECT_EQ(server_->lightListCount, kRenLightRecordCapacity + 3);
    EXPECT_EQ(server_->overflow.records, 3u);
    EXPECT_EQ(server_->fogMapCount, kRenFogDensityMapCapacity);
    EXPECT_EQ(server_->overflow.fogMaps, 2u);
    EXPECT_EQ(server_->mirrorRegionCount, kRenMirrorRegionCapacity);
    EXPECT_EQ(server_->overflow.mirrorRegions, 1u);
}

TEST_F(RenLightServer, ViewsCollectedWithTheMainViewAppended) {
    std::vector<renLightViewSource> views(50);
    for (int i = 0; i < 50; ++i) {
        views[i] = {};
        views[i].view.viewId = i;
        // Even indices are active, so the first 10 sources give five views: 0, 2, 4, 6 and 8.
        views[i].active = i % 2 == 0;
    }
    renLightView main{};
    main.viewId = 99;
    server_->CollectViews(views.data(), 10, main);
    // No source is marked main, so the view passed separately goes in after the five active ones,
    // at index 5.
    EXPECT_EQ(server_->viewCount, 6);
    EXPECT_EQ(server_->mainViewIndex, 5);
    EXPECT_EQ(server_->views[5].viewId, 99);
    EXPECT_EQ(server_->views[1].viewId, 2);
    // Source 4 is the third active one, so the main index becomes 2 and the separate view with id
    // 99 is not added.
    views[4].isMain = true;
    server_->CollectViews(views.data(), 10, main);
    EXPECT_EQ(server_->viewCount, 5);
    EXPECT_EQ(server_->mainViewIndex, 2);
    // More than 45 active: the rest ignored and counted, the main view kept.
    for (auto& v : views) v.active = true, v.isMain = false;
    server_->CollectViews(views.data(), 50, main);
    EXPECT_EQ(server_->viewCount, kRenLightViewCapacity);
    EXPECT_EQ(server_->views[server_->mainViewIndex].viewId, 99);
    EXPECT_EQ(server_->overflow.views, 5u);
}

TEST_F(RenLightServer, HiddenParentListsTheLightWithoutARecord) {
    alignas(16) dc::tTbLight d{};
    d.Type = kPoint;
    d.Size = 1.0f;
    // Under a parent whose skeleton is hidden.
    goObjectSeamHooks objectHooks{};
    // Reports every skeleton as hidden. Only the parent is given one here, so the other light's
    // owner is unaffected.
    objectHooks.skeletonHidden = [](const anmSkeleton*) { return true; };
    goObjectSeams_Install(&objectHooks);
    goGameObject* hiddenParent = Make("GO_HiddenParent");
    GiveSkeleton(hiddenParent, {Mat44_Identity()}, {-1});
    goGameObject* hidden = Make("GO_Hidden");
    // The first light's owner has no skeleton of its own; it is hidden purely through the object
    // it hangs from.
    gotest::HangFromModelRoot(hidden, hiddenParent);
    goGameObject* shown = Make("GO_Shown");
    Add(kRenLightKindLight, &d, hidden);
    svrClientList* visible = Add(kRenLightKindLight, &d, shown);
    server_->Update(nullptr);
    // Hiding is applied when records are filled, not when lists are built: both lights are listed,
    // one gets a record.
    EXPECT_EQ(server_->lightListCount, 2);
    ASSERT_EQ(server_->visibleLightCount, 1);
    EXPECT_EQ(server_->lightRecords[0].client, static_cast<goClient*>(visible));
    // Removes the hook, which would otherwise report skeletons as hidden to later tests too.
    goObjectSeams_Install(nullptr);
}

// Distance fades and light categories read the main view: photo mode pins the position where
// it began; the category offset and the exposure bias come from the view's parameters.
TEST_F(RenLightServer, MainViewParametersAndPhotoModeFeedTheRecords) {
    alignas(16) dc::tTbLight d{};
    d.Type = kPoint;
    d.Color = {1, 1, 1, 1};
    d.Size = 1.0f;
    d.Category = 2;
    d.ExposureAdaptation = 0.5f;
    // The fade covers the last 50 units before 100: full up to 50, (100 - 75) / 50 = 0.5 at 75,
    // and zero from 100 on.
    d.CullingDistance = 100.0f;
    d.CullingFadeDistance = 50.0f;
    Add(kRenLightKindLight, &d);
    renLightViewSource source{};
    source.active = source.isMain = true;
    source.view.position[0] = 75.0f; // halfway through the fade
    server_->CollectViews(&source, 1, source.view);
    dc::tLightCategories categories{};
    // This is the offset that category 2 picks up, adding 2 to the light's exponent.
    categories.InteriorOrArtificial = 2.0f;
    server_->SetMainViewParameters({&categories, -2.0f});
    server_->Update(nullptr);
    // ev = 0 + 2 + 0.5 x -2 = 1; fade 0.5.
    EXPECT_FLOAT_EQ(server_->lightRecords[0].distance, 75.0f);
    // 2^1 x 0.5 = 1.
    EXPECT_FLOAT_EQ(server_->lightRecords[0].colour[0], 1.0f);

    const float saved[3] = {10.0f, 0.0f, 0.0f};
    server_->SetPhotoModeCamera(saved);
    source.view.position[0] = 200.0f; // the roaming photo camera would cull it
    server_->CollectViews(&source, 1, source.view);
    server_->Update(nullptr);
    EXPECT_FLOAT_EQ(server_->lightRecords[0].distance, 10.0f);
    // Distance 10 lies before the fade begins, so the full 2^1 = 2 remains. The view parameters
    // set earlier still apply without being set again.
    EXPECT_FLOAT_EQ(server_->lightRecords[0].colour[0], 2.0f);
    server_->SetPhotoModeCamera(nullptr);
    // Null releases the pinned position, and the view collected last, at 200, counts again. The
    // light keeps its record, with its colour faded to zero.
    server_->Update(nullptr);
    EXPECT_FLOAT_EQ(server_->lightRecords[0].distance, 200.0f);
    EXPECT_EQ(server_->lightRecords[0].colour[0], 0.0f);
}

TEST_F(RenLightServer, CollectClientsWalksOneContext) {
    alignas(16) dc::tTbLight d{};
    d.Type = kPoint;
    d.Size = 1.0f;
    Add(kRenLightKindLight, &d);
    svrMultiClientParm otherParm{};
    auto* other = static_cast<renLightServerContext*>(server_->NewContext(&otherParm, nullptr));
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(server_->activeContexts.Append(other));
    server_->Update(nullptr);
    // The second context is active but empty, and it must not wipe what Update gathered from the
    // first.
    EXPECT_EQ(server_->visibleLightCount, 1);
    // Collecting replaces the previous result rather than adding to it, so an empty context brings
    // both counts to zero.
    server_->CollectClients(other);
    EXPECT_EQ(server_->visibleLightCount, 0);
    EXPECT_EQ(server_->lightListCount, 0);
    server_->CollectClients(context_);
    EXPECT_EQ(server_->visibleLightCount, 1);
    // TearDown only handles context_, so this context is taken off the active list and deleted
    // here.
    server_->activeContexts.Remove(other);
    server_->DeleteContext(other);
}

} // namespace

namespace {

// A GI volume's attachment runs from its own offset through the joint it hangs from (in model
// space) and the owner's placement under its parent; the root's own placement stays out.
TEST_F(RenLightServer, GIAttachmentFollowsTheOwnersParentChain) {
    auto at = [](float x, float y, float z) {
        Mat44 m = Mat44_Identity();
        // Translation sits in the fourth row, which is why the checks below read elements 12 to
        // 15.
        m.r[3] = Vec4_Set(x, y, z, 1.0f);
        return m;
    };
    goGameObject* parent = Make("GO_Parent");
    goGameObject* owner = Make("GO_Owner", parent);
    goGameObject* alone = Make("GO_Alone");
    parent->transform.local = at(5, 0, 0);
    owner->transform.local = at(0, 2, 0);
    alone->transform.local = at(0, 2, 0);
    alignas(16) dc::tGIVolume gi{};
    auto* hung = static_cast<GIVolumeClient*>(static_cast<goClient*>(Add(kRenLightKindGIVolume, &gi, owner)));
    auto* single =
        static_cast<GIVolumeClient*>(static_cast<goClient*>(Add(kRenLightKindGIVolume, &gi, alone)));
    hung->transform.local = single->transform.local = at(0, 0, 1);
    // The single volume hangs from joint 1 of its owner's skeleton, 3 up in model space.
    anmSkeleton* skeleton = GiveSkeleton(alone, {Mat44_Identity(), at(0, 0, 3)}, {-1, 0});
    // The world cache is filled by hand and marked current, so joint 1 reads as 3 up in z without
    // an animation update.
    skeleton->worldCache = {skeleton->ComputeWorld(0, true), skeleton->ComputeWorld(1, true)};
    skeleton->cacheCurrent = true;
    single->transform.node.kind = kTransformParentObject;
    single->transform.node.joint = 1;
    server_->Update(nullptr);
    ASSERT_EQ(server_->giVolumeCount, 2);
    // Hung: its own (0,0,1) plus the owner's (0,2,0) under the parent; the parent's 5 in x is left
    // out, being the root's. Single: its own (0,0,1) plus the joint's (0,0,3); its owner is itself
    // a root, so that 2 in y is left out.
    const float expected[2][4] = {{0, 2, 1, 1}, {0, 0, 4, 1}};
    for (int v = 0; v < 2; ++v) {
        const float* a = server_->giVolumes[v].attachment;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[12 + k], expected[v][k], 1e-5f) << "volume " << v;
        // The first three rows must stay identity: elements 0, 5 and 10 are one, the rest zero.
        for (int k = 0; k < 12; ++k) EXPECT_NEAR(a[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-5f) << "volume " << v;
    }
}

// Records carry the GPU textures drawing uses: a texture resource's bound texture, its size
// giving the GI cells; a handle that is no texture record gives none.
TEST_F(RenLightServer, RecordsTakeTheResourcesBoundTextures) {
    auto textures = std::make_unique<renTextureServer>();
    ASSERT_TRUE(textures->Ready());
    renTexture* sh0 = textures->AllocRecord();
    ASSERT_NE(sh0, nullptr);
    // Three different sizes, so that mixing up two axes changes the expected cell diagonal.
    sh0->bound.width = 4;
    sh0->bound.height = 2;
    sh0->bound.depth = 8;
    alignas(16) dc::tGIVolume gi{};
    alignas(8) dc::tMirrorShadowRegion mirror{};
    auto* volume = static_cast<GIVolumeClient*>(static_cast<goClient*>(Add(kRenLightKindGIVolume, &gi)));
    auto* region = static_cast<MirrorShadowRegionClient*>(
        static_cast<goClient*>(Add(kRenLightKindMirrorShadowRegion, &mirror)));
    volume->sh[0] = sh0;
    volume->index = &gi; // not a texture record
    region->shadow = sh0;
    volume->transform.local.r[0] = Vec4_Set(8.0f, 0, 0, 0); // x spans 8: 2 per texel
    server_->Update(nullptr);
    // The record points at the bound texture inside the resource rather than at a copy.
    EXPECT_EQ(server_->giVolumes[0].sh[0], &sh0->bound);
    EXPECT_EQ(server_->giVolumes[0].index, nullptr);
    // Cells of (8 / 4, 1 / 8, 1 / 2): the volume's y axis runs along the depth.
    EXPECT_NEAR(server_->giVolumes[0].cellDiagonal, std::sqrt(4.0f + 1.0f / 64 + 0.25f), 1e-5f);
    EXPECT_EQ(server_->mirrorRegions[0].shadow, &sh0->bound);
    textures->FreeRecord(sh0);
}

TEST(RenLightFirstDirectional, FirstAmongTheFirst64) {
    std::vector<renGpuLight> lights(80);
    // The top two bits of packed hold the light type: 1 is a point light, 2 a directional one. The
    // literal is unsigned because 2 << 30 would not fit a signed int.
    for (renGpuLight& l : lights) l.packed = 1u << 30; // point lights
    EXPECT_EQ(renLightServer_FirstDirectional(lights.data(), 80), nullptr);
    lights[70].packed = 2u << 30;
    EXPECT_EQ(renLightServer_FirstDirectional(lights.data(), 80), nullptr) << "past the 64 searched";
    // The low bits are set as well, so the search must compare only the type bits and not the
    // whole word.
    lights[9].packed = 2u << 30 | 5u;
    lights[20].packed = 2u << 30;
    EXPECT_EQ(renLightServer_FirstDirectional(lights.data(), 80), &lights[9]);
    // A count of 9 covers indices 0 to 8, just short of the directional light at 9.
    EXPECT_EQ(renLightServer_FirstDirectional(lights.data(), 9), nullptr) << "held to the count";
    EXPECT_EQ(renLightServer_FirstDirectional(nullptr, 5), nullptr);
}

} // namespace
