// Shadow views of the main view: the cascade splits, the views of every shadowed light (the
// directional light's cascades and near view, one view per spot or point light) with their
// reversed-depth projections, the cascade fitting and texel snapping, and projector matrices.
// Built on the game thread in the light server's update.
//
//   renShadowViews_BeginFrame(&renShadowViews(), server.frameParity);
//   renBuildShadowViews(&renShadowViews(), list, mainView, renShadowSettings_Get(), requests);
#pragma once

#include "core/math/frustum.h"
#include "core/math/mat44.h"
#include "render/ren/lights/ren_light_records.h"
#include "render/ren/lights/ren_light_server.h"

#include <cstdint>

struct renLightList;

/// A light record's `type`.
enum : uint32_t {
    kRenLightTypePoint = 0,
    kRenLightTypeSpot = 1,
    kRenLightTypeDirectional = 2,
    kRenLightTypeFill = 3
};

constexpr int32_t kRenShadowViewFirstId = 16;
constexpr int32_t kRenShadowViewCapacity = 16; // ids 16..31
constexpr int32_t kRenNearShadowViewId = 32;
constexpr int32_t kRenShadowSetViews = 4;

/// Shadow view kinds: a cascade or a local light's one view, and the directional near view.
enum : uint8_t { kRenShadowKindMain = 0, kRenShadowKindNear = 3 };

/// The renderer's shadow settings (atlas, resolutions, quality) and the view's shadow parameters.
struct renShadowSettings {
    int32_t atlasWidth = 4096, atlasHeight = 4096;
    int32_t cascadeResolution = 1024;
    int32_t nearResolution = 1024;
    float localResolutionScale = 1.0f;
    float cascadeQuality[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float viewSplits[4] = {14.0f, 40.0f, 80.0f, 256.0f};
    float casterDepthExtension = 1000.0f;
    float shadowFar = 2000.0f;
};
renShadowSettings& renShadowSettings_Get();

/// One set of shadow views of a light: ids and sizes.
struct renShadowViewSet {
    int32_t viewIds[kRenShadowSetViews];
    int32_t widths[kRenShadowSetViews];
    int32_t heights[kRenShadowSetViews];
    uint8_t count;
};
/// Per shadowed light of the main view: set 0 its cascades or single view, set 1 the near
/// directional view, set 2 character shadows (never filled).
struct renShadowRequest {
    renShadowViewSet sets[3];
};

/// A shadow view's fields.
struct renShadowView {
    bool active = false;
    bool cascaded = false;
    bool previousValid = false;
    bool dontAffectFog = false;
    bool skipped = false;     // nothing is drawn into it this frame
    bool hasPrevious = false; // previousTile holds last frame's tile of the same view
    uint8_t kind = 0;
    uint32_t viewMask = 0;
    int32_t lightIndex = -1;
    float resolution[2] = {};
    int32_t shadowIndex = -1;
    int32_t slots[2] = {-1, -1};
    const renLightRecord* light = nullptr;
    int32_t viewIndex = 0;
    Mat44 projection = Mat44_Identity();
    Mat44 view = Mat44_Identity();
    Mat44 inverseView = Mat44_Identity();
    Mat44 viewProjection = Mat44_Identity();
    Mat44 previousViewProjection = Mat44_Identity();
    float depthBias = 0.0f, slopeBias = 0.0f;
    float nearNegated = 0.0f, farNegated = 0.0f;
    const void* staticSources[4] = {};
    Frustum frustum{};
    int32_t tile[4] = {};         // x, y, width, height in the atlas
    int32_t previousTile[4] = {}; // last frame's, when hasPrevious
};

/// Last frame's view-projections by light, kind and view, in two blocks alternating by the
/// light server's frame parity.
struct renShadowHistory {
    struct Entry {
        const void* client;
        uint8_t kind;
        uint8_t placed; // bit per view
        Mat44 viewProjection[kRenShadowSetViews];
    };
    static constexpr int32_t kCapacity = 17;
    Entry entries[2][kCapacity];
    int32_t counts[2];
};

/// The shadow views of the frame: ids 16..31 then 32, the counters the server update clears.
struct renShadowViewTable {
    renShadowView views[kRenShadowViewCapacity + 1];
    int32_t used = 0;
    int32_t cascadedLights = 0;
    float splits[4] = {14.0f, 40.0f, 80.0f, 256.0f};
    uint8_t parity = 0; // selects the history block written this frame
    renShadowHistory history = {};
    uint32_t dropped = 0; // views past the 16 ids
};
/// The renderer's table; views by id (16..32), null outside.
renShadowViewTable& renShadowViews();
renShadowView* renShadowView_Get(renShadowViewTable* table, int32_t viewId);
/// Clears the counters and the views for a new frame; `parity` picks the history block.
void renShadowViews_BeginFrame(renShadowViewTable* table, uint8_t parity);

constexpr float kRenDefaultCascadeSplits[4] = {14.0f, 40.0f, 80.0f, 256.0f};
/// Below this an automatic distribution distance leaves the splits to the view's parameters.
constexpr float kRenAutomaticCascadeMinimum = 32.0f;

/// Split i of n between near and far: the linear split moved 0.9 of the way to the logarithmic one.
float renCascadeSplitDistance(int32_t i, int32_t n, float nearDistance, float farDistance);

/// The four splits: computed over [near, automaticDistance] for the first min(numCascades, 4)
/// when automaticDistance >= 32 (the rest 0), else the view's parameters; each times its
/// cascade's quality factor.
void renComputeCascadeSplits(float out[4], int32_t numCascades, float automaticDistance, float nearDistance,
                             const float viewSplits[4], const float quality[4]);

/// A light's basis (rows x, y, z, origin; w 0 for the axes, 1 for the origin) from its z axis (it
/// shines along -z). The auxiliary up is +z when the light travels within 0.99 of straight up or
/// down, so no direction gives a zero axis.
void renBuildLightBasis(float out[16], const float zAxis[3], const float origin[3]);

/// Near and far of a light's shadow view: directional 0 and 20 (near view) or the shadow far
/// distance; spot and point 0.1 and max(range, 0.2).
void renShadowNearFar(const renLightRecord& light, uint8_t kind, const renShadowSettings& settings,
                      float* nearDistance, float* farDistance);
/// Reversed depth (1 at near, 0 at far) perspective with x and y scale `scale`.
Mat44 renShadowPerspective(float scale, float nearDistance, float farDistance);
/// Reversed depth orthographic over [0, far], 2 / width in x and y.
Mat44 renShadowOrthographic(float width, float farDistance);

/// A shadow view's matrices: basis (view to world), view (its inverse), projection.
struct renShadowProjection {
    Mat44 basis, view, projection;
    float nearDistance, farDistance;
    float width; // orthographic views
};
/// View `viewIndex` of the light's shadow request of `kind` at `resolution` texels, for the main
/// view; cascades read the table's splits and are snapped to texels.
void renComputeShadowProjection(const renLightRecord& light, int32_t viewIndex, const renLightView& view,
                                uint8_t kind, int32_t resolution, const float splits[4],
                                const renShadowSettings& settings, renShadowProjection* out);
/// Moves a cascade's origin (row 3 of `basis`) so that the world origin falls on a multiple of 2
/// texels of the map and the depth on a whole unit: the map does not crawl as the camera moves.
void renSnapCascadeToTexels(Mat44* basis, float width, int32_t resolution);

/// The table's splits from the list's shadowed directional light (none: the view's parameters).
void renComputeShadowSplits(renShadowViewTable* table, const renLightList& list, const renLightView& view,
                            const renShadowSettings& settings);
/// The shadow views of every shadowed light of the main view's list, in list order, with one
/// request each in `requests` (list.shadowedCount, zeroed here). Views past the 16 ids are
/// not made (counted in `dropped`).
void renBuildShadowViews(renShadowViewTable* table, const renLightList& list, const renLightView& view,
                         const renShadowSettings& settings, renShadowRequest* requests);

/// The light's projector matrix (world to texture space) into `extra`; nothing without a
/// projector texture.
void renBuildProjectorMatrix(renLightExtra* extra, const renLightRecord& light);
