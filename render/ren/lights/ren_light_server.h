// The light server (server 9): the light clients of every context turned, once a frame, into
// the light records, GPU lights and volume records the lighting, shadow, fog and reflection
// passes read. Lists are rebuilt only after an activation or deactivation; every list is held
// to the records that exist (1,024 lights, 128 GI volumes, 64 fog maps, 32 mirror regions; 45
// views): the surplus is ignored, counted and logged once a frame. Main thread; render jobs
// read the arrays after the update.
//
//   renLightServer* server = renLightServer_Create();   // registered under id 9
//   server->CollectViews(views, count);                 // before the servers update
//   server->Update(nullptr);
#pragma once

#include "framework/server/svr_multi_context.h"
#include "render/ren/lights/ren_light_clients.h"
#include "render/ren/lights/ren_light_records.h"

#include <cstdint>

constexpr int32_t kRenLightRecordCapacity = 1024;
constexpr int32_t kRenLightListCapacity = 4096;
constexpr int32_t kRenGIVolumeCapacity = 128;
constexpr int32_t kRenFogDensityMapCapacity = 64;
constexpr int32_t kRenMirrorRegionCapacity = 32;
constexpr int32_t kRenLightViewCapacity = 45;

/// A view as the light server copies it each frame.
struct renLightView {
    float axes[3][4];
    float position[4];
    float viewProjection[16];
    uint32_t viewMask;
    int32_t viewId;
    float tanHalfX, tanHalfY;
    float nearNegated, farDistance;
};

/// What CollectViews reads of each of the frame's views.
struct renLightViewSource {
    renLightView view;
    bool active;
    bool isMain;
};

/// What the main view's blended parameters give the light records: the light-category
/// offsets (null: the static zero block) and the exposure bias lights adapt to.
struct renLightViewParameters {
    const dc::tLightCategories* categories = nullptr;
    float exposureBias = 0.0f;
};

/// Surplus counts since the server was made: what did not fit its list.
struct renLightOverflow {
    uint32_t lights, records, giVolumes, fogMaps, mirrorRegions, views;
};

class renLightServer final : public svrMultiContext {
public:
    renLightServer();
    ~renLightServer() override;

    /// Flushes the queued requests, then the frame's light work in order: pending custom-target
    /// references, the frame parity, the lists when dirty, the exposure factor, the light
    /// records and GPU lights, GI volumes, fog maps (flow phase advanced), mirror regions.
    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;
    /// The base's, then the context's light-client pool from its package.
    bool InitContext(svrContextBase* context, void* owner) override;

    /// The frame's views: every active one in order, the main view's index remembered; with
    /// none marked main, `mainView` is appended and becomes the main view.
    void CollectViews(const renLightViewSource* views, int32_t count, const renLightView& mainView);

    /// The frame's time step for the fog maps' flow and the exposure value (0 until a blender
    /// gives one).
    void SetFrameInputs(float timeStep, float exposure) {
        timeStep_ = timeStep;
        exposure_ = exposure;
    }
    /// The main view's category offsets and exposure bias, kept until set again.
    void SetMainViewParameters(const renLightViewParameters& parameters) { mainViewParameters_ = parameters; }
    /// Photo mode's saved camera position (3 floats): while set, distance fades are measured
    /// from it; null when photo mode ends.
    void SetPhotoModeCamera(const float* position);
    /// The list rebuild over one context only: its clients listed, the records rebuilt.
    void CollectClients(renLightServerContext* context) { RebuildLists(context); }

    int32_t visibleLightCount = 0;
    renGpuLight* gpuLights = nullptr;
    renLightRecord* lightRecords = nullptr;
    renLightExtra* lightExtras = nullptr;
    renGIVolumeRecord* giVolumes = nullptr;
    int32_t giVolumeCount = 0;
    renFogDensityMapRecord* fogMaps = nullptr;
    int32_t fogMapCount = 0;
    renMirrorShadowRegionRecord* mirrorRegions = nullptr;
    int32_t mirrorRegionCount = 0;
    int32_t visibleListCount = 0;
    int32_t lightListCount = 0;
    int32_t mainViewIndex = -1;
    int32_t viewCount = 0;
    renLightView views[kRenLightViewCapacity] = {};
    uint8_t frameParity = 0;
    uint32_t frameNumber = 0;
    float exposureFactor = 1.0f;
    renLightOverflow overflow = {};

    SmLightClient* visibleLights[kRenLightListCapacity] = {};
    SmLightClient* allLights[kRenLightListCapacity] = {};
    GIVolumeClient* giClients[kRenGIVolumeCapacity] = {};
    VolumetricFogDensityMapClient* fogClients[kRenFogDensityMapCapacity] = {};
    MirrorShadowRegionClient* mirrorClients[kRenMirrorRegionCapacity] = {};

private:
    /// Null: every active context.
    void RebuildLists(renLightServerContext* only = nullptr);
    void CollectContext(renLightServerContext* context);
    /// Light i's source from its client, its world matrix into worlds_[i]; Finish hands the
    /// consumed capture request back to the client.
    void PrepareSource(int32_t i);
    void FinishSource(int32_t i);

    renLightSource sources_[kRenLightRecordCapacity] = {};
    renLightDerived derived_[kRenLightRecordCapacity] = {};
    float worlds_[kRenLightRecordCapacity][16] = {};
    float timeStep_ = 0.0f;
    float exposure_ = 0.0f;
    bool overflowLogged_ = false;
    renLightViewParameters mainViewParameters_;
    bool photoMode_ = false;
    float photoCamera_[3] = {};
};

/// A new light server (null without memory); the creation table registers it.
svrServerBase* renLightServer_Create();
/// The light server made last, while it lives; null before.
renLightServer* renLightServer_Get();

/// The first directional light among the first 64 of `lights` (`count` of them); null when
/// there is none.
const renGpuLight* renLightServer_FirstDirectional(const renGpuLight* lights, uint32_t count);
/// The first directional light of view id `viewId` this frame: from its light constant block
/// (views 0, 2 and 3), else from its light list; null when there is none.
const renGpuLight* renLightServer_FirstDirectionalOfView(int32_t viewId);

struct renView;
/// What the light server copies of a renderer view.
renLightView renLightView_FromView(const renView& view);
/// The frame's step before the servers update: the renderer's fixed views (those set up this
/// frame) collected, fixed view 0 the main view. Nothing without a light server.
void renLightServer_CollectFrameViews();
