/*
 * Gathers the active contexts' clients into flat arrays and turns them into light, GI volume, fog
 * map and mirror region records on each update. Context changes only set a shared dirty mark; the
 * next Update sees it, rebuilds the client lists and then refreshes the records by index. Light
 * slot i ties together visibleLights[i], sources_[i], derived_[i], worlds_[i] and the record
 * arrays, so these must stay in step. Views are collected by a separate call, and Update takes the
 * fade camera from the main one. Clients beyond a capacity are counted and left out.
 */
#include "render/ren/lights/ren_light_server.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "render/ren/lights/ren_light_lists.h"
#include "render/ren/lights/ren_light_references.h"
#include "render/ren/views/ren_view.h"
#include "resources/wad_context.h"

#include <cmath>
#include <cstring>
#include <new>

namespace renlightserver {

// Returns zeroed memory without running constructors, so T must be valid as all zero bytes. The
// destructor hands the arrays to Mem_GlobalFree. Null means the allocation failed, which
// renLightServer_Create checks.
template <class T> T* AllocArray(int32_t count) {
    void* memory = Mem_GlobalAlloc(sizeof(T) * size_t(count), 16);
    if (!memory) return nullptr;
    std::memset(memory, 0, sizeof(T) * size_t(count));
    return static_cast<T*>(memory);
}

goGameObject* OwnerOf(dc::ClientBase* client) {
    return client->owner;
}

// The server constructed last; its destructor clears this only if no later one has taken its
// place.
renLightServer* g_server = nullptr;

} // namespace renlightserver

renLightServer::renLightServer() : svrMultiContext(kRenLightServerId) {
    gpuLights = renlightserver::AllocArray<renGpuLight>(kRenLightRecordCapacity);
    lightRecords = renlightserver::AllocArray<renLightRecord>(kRenLightRecordCapacity);
    lightExtras = renlightserver::AllocArray<renLightExtra>(kRenLightRecordCapacity);
    giVolumes = renlightserver::AllocArray<renGIVolumeRecord>(kRenGIVolumeCapacity);
    fogMaps = renlightserver::AllocArray<renFogDensityMapRecord>(kRenFogDensityMapCapacity);
    mirrorRegions = renlightserver::AllocArray<renMirrorShadowRegionRecord>(kRenMirrorRegionCapacity);
    // The rest of each matrix is zero, so with this translation in elements 12 to 14 an unused map
    // sends any point to -100000 on each axis, far from the map.
    if (fogMaps)
        for (int32_t i = 0; i < kRenFogDensityMapCapacity; ++i)
            for (int32_t k = 12; k < 15; ++k) fogMaps[i].worldToMap[k] = -100000.0f;
    renLightServer_ListsDirty() = true;
    renlightserver::g_server = this;
}

renLightServer::~renLightServer() {
    if (renlightserver::g_server == this) {
        renlightserver::g_server = nullptr;
        renLightServer_WithdrawLightSets(); // no update rebuilds them now
    }
    Mem_GlobalFree(gpuLights);
    Mem_GlobalFree(lightRecords);
    Mem_GlobalFree(lightExtras);
    Mem_GlobalFree(giVolumes);
    Mem_GlobalFree(fogMaps);
    Mem_GlobalFree(mirrorRegions);
}

svrServerBase* renLightServer_Create() {
    auto* server = new (std::nothrow) renLightServer;
    // The constructor cannot report failure, so its six arrays are tested here. By then it has
    // already published itself as g_server; deleting it takes that back.
    if (server && !(server->gpuLights && server->lightRecords && server->lightExtras && server->giVolumes &&
                    server->fogMaps && server->mirrorRegions)) {
        tb::DebugPrintf("renLightServer: no memory for its records\n");
        delete server;
        return nullptr;
    }
    return server;
}

svrContextBase* renLightServer::NewContext(const svrMultiClientParm* parm, void*) {
    return new (std::nothrow) renLightServerContext(parm);
}

void renLightServer::DeleteContext(svrContextBase* context) {
    delete context;
}

bool renLightServer::OnContextDeactivate(svrContextBase* context) {
    // The lists hold plain client pointers, so they must be rebuilt before the next records are
    // made, or this context's clients would still be read.
    renLightServer_ListsDirty() = true;
    return svrMultiContext::OnContextDeactivate(context);
}

bool renLightServer::InitContext(svrContextBase* context, void* owner) {
    if (!svrMultiContext::InitContext(context, owner)) return false;
    auto* lights = static_cast<renLightServerContext*>(context);
    svrContextBase* package = context->ownerPackage;
    // The server id is what makes the cast to wadContext valid. A context that already has a pool
    // keeps it.
    if (!lights->clientPool && package && package->ServerId() == kSvrWadServerId)
        lights->clientPool = renLightClientPool_ForPackage(static_cast<wadContext*>(package));
    return true;
}

bool renLightServer::OnContextActivate(svrContextBase* context) {
    renLightServer_ListsDirty() = true;
    return svrMultiContext::OnContextActivate(context);
}

// Fills `views` with the active sources and makes sure one entry is the main view. A main source
// met once the array is full counts as overflow like any other, but `mainView` then replaces the
// last entry, so mainViewIndex is valid on return.
void renLightServer::CollectViews(const renLightViewSource* sources, int32_t count,
                                  const renLightView& mainView) {
    mainViewIndex = -1;
    viewCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (!sources[i].active) continue;
        if (viewCount >= kRenLightViewCapacity) {
            ++overflow.views;
            continue;
        }
        if (sources[i].isMain) mainViewIndex = viewCount;
        views[viewCount++] = sources[i].view;
    }
    if (mainViewIndex < 0) {
        // The main view always takes part: the last entry, over the surplus if it is full.
        if (viewCount >= kRenLightViewCapacity) viewCount = kRenLightViewCapacity - 1;
        mainViewIndex = viewCount;
        views[viewCount++] = mainView;
    }
}

// Sorts one context's clients into the per-kind arrays. Each `return` leaves only the lambda, so
// the walk goes on with the next client. The kind is tested first because static_cast does not
// check the type.
void renLightServer::CollectContext(renLightServerContext* context) {
    svrContainer_ForEach(context->active, [&](svrClientList* client) {
        switch (renLightClientKind(client)) {
        case kRenLightKindLight: {
            auto* light = static_cast<SmLightClient*>(static_cast<goClient*>(client));
            if (lightListCount >= kRenLightListCapacity) {
                ++overflow.lights;
                return;
            }
            allLights[lightListCount++] = light;
            goGameObject* owner = renlightserver::OwnerOf(light);
            // A light hidden through its attach chain stays in allLights but gets no record.
            // Visibility is read only here, so a change shows after the next rebuild.
            if (owner && !goGameObject_IsAttachChainVisible(owner)) return;
            // Needs no capacity test of its own: visibleListCount never exceeds lightListCount.
            visibleLights[visibleListCount++] = light;
            return;
        }
        case kRenLightKindGIVolume:
            if (giVolumeCount < kRenGIVolumeCapacity)
                giClients[giVolumeCount++] = static_cast<GIVolumeClient*>(static_cast<goClient*>(client));
            else
                ++overflow.giVolumes;
            return;
        case kRenLightKindFogDensityMap:
            if (fogMapCount < kRenFogDensityMapCapacity)
                fogClients[fogMapCount++] =
                    static_cast<VolumetricFogDensityMapClient*>(static_cast<goClient*>(client));
            else
                ++overflow.fogMaps;
            return;
        case kRenLightKindMirrorShadowRegion:
            if (mirrorRegionCount < kRenMirrorRegionCapacity)
                mirrorClients[mirrorRegionCount++] =
                    static_cast<MirrorShadowRegionClient*>(static_cast<goClient*>(client));
            else
                ++overflow.mirrorRegions;
            return;
        default:
            return;
        }
    });
}

// Starts all lists afresh, from `only` or, when it is null, from every active context. Clients of
// other contexts drop out when `only` is given, and the dirty mark is cleared either way.
void renLightServer::RebuildLists(renLightServerContext* only) {
    const int32_t previousVisible = visibleListCount;
    visibleListCount = lightListCount = giVolumeCount = fogMapCount = mirrorRegionCount = 0;
    if (only) {
        CollectContext(only);
    } else {
        for (int32_t c = 0; c < activeContexts.count; ++c)
            CollectContext(static_cast<renLightServerContext*>(activeContexts.entries[c]));
    }
    renLightServer_ListsDirty() = false;

    // Records exist for the first 1,024 visible lights; their sources keep the derived parts.
    visibleLightCount =
        visibleListCount < kRenLightRecordCapacity ? visibleListCount : kRenLightRecordCapacity;
    // With 1,100 visible lights, 1,024 get records and 76 are added to the running total.
    if (visibleListCount > kRenLightRecordCapacity)
        overflow.records += uint32_t(visibleListCount - kRenLightRecordCapacity);
    for (int32_t i = 0; i < visibleLightCount; ++i) {
        // A slot that still has the same client keeps its source, and with it the marks saying
        // which parts of derived_[i] hold. Any other slot is reset, so a light never uses its
        // predecessor's derived values.
        if (i >= previousVisible || sources_[i].client != visibleLights[i]) sources_[i] = renLightSource{};
        std::memset(&gpuLights[i], 0, sizeof gpuLights[i]);
        // The GPU light was just zeroed and no longer holds the last build's result, so skipping
        // an unchanged light would leave it blank.
        sources_[i].built = 0;
        PrepareSource(i);
        // Built without a view and at exposure factor 1; Update builds again with the real values
        // right after this rebuild.
        renBuildLight(&lightRecords[i], &gpuLights[i], &sources_[i], nullptr, 1.0f, frameNumber);
        FinishSource(i);
        lightExtras[i].projectorTexture = static_cast<const DxTexture*>(visibleLights[i]->projectorTexture);
        lightExtras[i].projectorScale =
            visibleLights[i]->projectorTexture ? visibleLights[i]->data->ProjectorScale : 0;
    }
}

// Copies the client's present state into the slot's source before a build. `world` and `derived`
// point into arrays of this server at the same index, and a missing name becomes an empty string.
void renLightServer::PrepareSource(int32_t i) {
    SmLightClient* light = visibleLights[i];
    renLightSource& source = sources_[i];
    renLightClient_WorldMatrix(light, worlds_[i]);
    source.data = light->data;
    source.world = worlds_[i];
    source.derived = &derived_[i];
    source.intensityScale = light->intensityScale;
    source.secondarySlot = light->secondarySlot;
    source.primarySlot = light->primarySlot;
    source.client = light;
    source.projectorTexture = static_cast<const DxTexture*>(light->projectorTexture);
    source.name = light->name ? light->name : "";
    source.captureRequested = light->captureRequested;
    source.capturedOnce = light->capturedOnce;
    source.staticTexture = source.staticTextureWritable = light->StaticTexture();
    source.staticTiles = source.staticTilesWritable = light->StaticTiles();
}

// Hands the capture state back to the client. PrepareSource reloads it from there each time, so
// without this a consumed request would return on the next build.
void renLightServer::FinishSource(int32_t i) {
    visibleLights[i]->captureRequested = sources_[i].captureRequested;
    visibleLights[i]->capturedOnce = sources_[i].capturedOnce;
}

void renLightServer::Update(void* updateArg) {
    svrMultiContext::Update(updateArg);
    ++frameNumber;
    overflowLogged_ = false;
    const renLightOverflow before = overflow;

    // Comes before any record is built, so that texture fields named by render target hold this
    // frame's pointers when PrepareSource reads them.
    renLightServer_ResolveCrtReferences();
    frameParity ^= 1u;
    if (renLightServer_ListsDirty()) RebuildLists();
    // The exposure is in stops: 1 gives a factor of 2, and -1 gives 0.5.
    exposureFactor = std::exp2(exposure_);

    renLightRecordView mainView;
    const renLightRecordView* view = nullptr;
    // With no main view collected, `view` stays null and the lights are built without distance
    // fades.
    if (mainViewIndex >= 0 && mainViewIndex < viewCount) {
        // Photo mode keeps the fades of where it was entered while its camera roams.
        std::memcpy(mainView.cameraPosition, photoMode_ ? photoCamera_ : views[mainViewIndex].position, 12);
        mainView.categories = mainViewParameters_.categories;
        mainView.exposureBias = mainViewParameters_.exposureBias;
        view = &mainView;
    }
    for (int32_t i = 0; i < visibleLightCount; ++i) PrepareSource(i);
    renBuildLights(lightRecords, gpuLights, sources_, visibleLightCount, view, exposureFactor, frameNumber);
    for (int32_t i = 0; i < visibleLightCount; ++i) FinishSource(i);

    float world[16];
    float attachment[16];
    // The records hold their matrices by value, so the two local buffers can serve each client in
    // turn.
    for (int32_t i = 0; i < giVolumeCount; ++i) {
        GIVolumeClient* client = giClients[i];
        renLightClient_WorldMatrix(client, world);
        renLightClient_AttachmentMatrix(client, attachment);
        renGIVolumeSource source;
        source.data = client->data;
        source.world = world;
        source.attachment = attachment;
        source.primarySlot = client->primarySlot;
        source.compressed = client->compressed;
        source.index = renLightServer_TextureView(client->index);
        for (int32_t k = 0; k < 4; ++k) source.sh[k] = renLightServer_TextureView(client->sh[k]);
        // Without an SH0 texture the dimensions keep their default of 0.
        if (const DxTexture* sh0 = source.sh[0]) {
            source.shWidth = sh0->width;
            source.shHeight = sh0->height;
            source.shDepth = sh0->depth;
        }
        renBuildGIVolumeRecord(&giVolumes[i], &source);
    }
    for (int32_t i = 0; i < fogMapCount; ++i) {
        VolumetricFogDensityMapClient* client = fogClients[i];
        // The phase is kept in the client, so it survives list rebuilds. With phase 0.9, a step of
        // 0.05 and a period of 0.25 it becomes fmod(0.2 + 0.9, 1) = 0.1.
        client->phase = renAdvanceFlowPhase(client->phase, timeStep_, client->data->FlowMapPeriod);
        renLightClient_WorldMatrix(client, world);
        renBuildFogDensityMapRecord(&fogMaps[i], client->data, world, client->phase,
                                    static_cast<const DxTexture*>(client->density),
                                    static_cast<const DxTexture*>(client->flowMap));
    }
    for (int32_t i = 0; i < mirrorRegionCount; ++i) {
        MirrorShadowRegionClient* client = mirrorClients[i];
        renLightClient_WorldMatrix(client, world);
        // `world` is read afresh each frame, while worldToBox is the client's stored matrix.
        renBuildMirrorShadowRegionRecord(&mirrorRegions[i], client->data, world, client->worldToBox,
                                         renLightServer_TextureView(client->shadow));
    }
    // Comes after all record loops, since it is given the server whose records they fill.
    renLightServer_BuildViewLists(*this, FrameRegion_Current());

    // The counters are running totals, so comparing with the copy from the start tells whether
    // this update left anything out.
    if (std::memcmp(&before, &overflow, sizeof before) != 0 && !overflowLogged_) {
        overflowLogged_ = true;
        tb::DebugPrintf(
            "renLightServer: more clients than records (lights %u, records %u, GI volumes %u, fog maps "
            "%u, mirror regions %u, views %u so far); the rest are ignored\n",
            overflow.lights, overflow.records, overflow.giVolumes, overflow.fogMaps, overflow.mirrorRegions,
            overflow.views);
    }
}

// Null ends photo mode. The position is copied, so the caller's array need not outlive the call.
void renLightServer::SetPhotoModeCamera(const float* position) {
    photoMode_ = position != nullptr;
    if (position) std::memcpy(photoCamera_, position, sizeof photoCamera_);
}

const renGpuLight* renLightServer_FirstDirectional(const renGpuLight* lights, uint32_t count) {
    constexpr uint32_t kSearched = 64;
    constexpr uint32_t kGpuTypeDirectional = 2;
    if (!lights) return nullptr;
    // Only the first 64 lights are searched; a directional light at index 64 or later is not
    // found.
    for (uint32_t i = 0; i < count && i < kSearched; ++i)
        if ((lights[i].packed >> 30) == kGpuTypeDirectional) return &lights[i];
    return nullptr;
}

const renGpuLight* renLightServer_FirstDirectionalOfView(int32_t viewId) {
    const renCompactLightList* compact = renLightServer_CompactList(viewId);
    // When the view has constants, their answer is final: without a compact list the count is 0
    // and the result null, with no fallback to the view list.
    if (const renLightConstants* constants = renLightServer_Constants(viewId))
        return renLightServer_FirstDirectional(constants->lights, compact ? compact->lightsInBlock : 0);
    const renLightList* list = renLightServer_ViewList(viewId);
    return list ? renLightServer_FirstDirectional(list->gpuLights, list->lightCount) : nullptr;
}

renLightServer* renLightServer_Get() {
    return renlightserver::g_server;
}

renLightView renLightView_FromView(const renView& view) {
    renLightView out{};
    std::memcpy(out.axes, &view.camera, sizeof out.axes);
    // The camera matrix is read as 16 floats with the position from element 12 on; the fourth
    // component is then set to 1.
    std::memcpy(out.position, reinterpret_cast<const float*>(&view.camera) + 12, sizeof out.position);
    out.position[3] = 1.0f;
    std::memcpy(out.viewProjection, &view.viewProjection, sizeof out.viewProjection);
    out.viewMask = static_cast<uint32_t>(view.mask);
    out.viewId = view.viewId;
    alignas(16) float projection[16];
    std::memcpy(projection, &view.projection, sizeof projection);
    // The projection's diagonal holds the reciprocal of the half-angle tangents, so an element of
    // 0.5 gives 2. A zero element gives 0 instead of a division by zero.
    out.tanHalfX = projection[0] != 0.0f ? 1.0f / projection[0] : 0.0f;
    out.tanHalfY = projection[5] != 0.0f ? 1.0f / projection[5] : 0.0f;
    out.nearNegated = -view.nearClip;
    out.farDistance = view.farClip;
    return out;
}

// Hands the four fixed views to the server, with view 0 as the main one. Missing views are
// skipped, so `count` can lag behind `i`. If view 0 exists but is not set up, its source is
// inactive and CollectViews still adds it through `main`.
void renLightServer_CollectFrameViews() {
    renLightServer* server = renlightserver::g_server;
    if (!server) return;
    constexpr int32_t kFixedViews = 4;
    renLightViewSource sources[kFixedViews] = {};
    int32_t count = 0;
    renLightView main{};
    for (int32_t i = 0; i < kFixedViews; ++i) {
        const renView* view = renGetFixedView(i);
        if (!view) continue;
        if (i == 0) main = renLightView_FromView(*view);
        sources[count].view = renLightView_FromView(*view);
        sources[count].active = view->setUp != 0;
        sources[count].isMain = i == 0;
        ++count;
    }
    server->CollectViews(sources, count, main);
}
