// Custom render targets: the parameter block (`customRT::ClientParm`) the material context
// makes from a kind-3 record (the schema's tCustomRT): up to eight colour targets and a depth
// target, the world-to-texture rows materials read, the camera-anchored modes' scroll, snap and
// history. The registry (ren_custom_targets.h) names it by the GUID of its file name. Loading
// thread for creation and destruction; the per-frame steps on the main thread.
//
//   customRT::ClientParm* target = customRT::ClientParm_Create(header, record);  // null: refused
//   target->Update(viewOrigin, cameraHeight);   // the view step, once a frame
//   customRT::ClientParm_Destroy(target);
#pragma once

#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

struct WadChunkHeader;
class svrContextBase;

namespace customRT {

constexpr int32_t kColourTargets = 8;
/// Camera-anchored modes (and the wind-adjust target) keep a previous copy of targets 0-3 in
/// records 4-7, so they hold at most four.
constexpr int32_t kAnchoredTargets = 4;
constexpr int32_t kClearModes = 6;
constexpr uint32_t kColourTargetFlags = 0x1010188; // flags 0x188, one sample of quality 1
constexpr uint32_t kDepthFormatWord = 0xA00006;    // depth 32, flags 0xA0
constexpr uint16_t kDepthSampleWord = 257;
constexpr int32_t kDefaultViewRecords = 6;
constexpr char kWindAdjustName[] = "MTL_WindAdjust";

/// The back end's format for a data format code: 1-10 by table, anything else 2.
uint8_t TextureFormat(uint8_t dataFormat);
/// Whether `name` is one of the five targets the renderer provides itself.
bool IsSystemTargetName(const char* name);

/// What a material binds of a target.
struct TextureRecord {
    DxTexture texture;
};

struct alignas(16) ClientParm : dc::ClientBase::ClientParmBase {
    const dc::tCustomRT* data = nullptr; // the parm's own copy of the record's data
    DxRenderTarget descriptions[kColourTargets] = {};
    TextureRecord textures[kColourTargets] = {};
    DxRenderTarget depthDescription = {};
    DxTexture depthTexture = {};
    /// The rows materials read: the current world-to-texture rows, then the previous frame's.
    alignas(16) float parameters[2][16] = {};
    float anchor[4] = {};
    float scale[2] = {0.0f, 1.0f};
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    float scrollVertical = 0.0f;
    float lastCameraHeight = 0.0f;
    /// The renderer's default view records, for the five system targets.
    uint8_t defaultViews[kDefaultViewRecords][16] = {};
    uint8_t clearMode = 0;
    uint8_t colourCount = 0; // the data's count after the load checks
    uint8_t madeMask = 0;    // colour descriptions whose target exists
    uint8_t firstUpdate = 1;
    uint8_t firstClear = 1; // the pass clears (mode 1) before the first fade or scroll
    uint8_t systemTarget = 0;
    uint8_t hasTextures = 0;
    uint8_t hasDepth = 0;
    uint8_t windAdjust = 0;
    uint8_t registered = 0; // the registry holds it

    /// Modes 3, 4 and 5 follow the camera and scroll.
    bool IsCameraAnchored() const { return clearMode >= 3 && clearMode <= 5; }
    /// Modes 3-5: the scroll since the last update in texels (x, y) and the vertical shift.
    void Update(const float position[3], float cameraHeight);
    void GetScroll(int32_t* x, int32_t* y, float* vertical) const;
    /// Modes 3-5: x and z snapped down to whole texels of the covered area; else unchanged.
    void SnapToTexels(float out[4], const float position[4]) const;
    /// Modes 3-5 and the wind-adjust target: targets i < min(count, 4) exchange description and
    /// texture record with i + 4.
    void SwapHistory();
    /// The row a kind-2 binding reads: the previous rows for the wind-adjust target's records
    /// above 3, else the current ones.
    const float* ParameterRecordFor(uint32_t textureRecord) const;
};

/// Builds the parm from a kind-3 record, makes its targets and registers it under its file
/// name's GUID with `owner`. Null (logged) when the record is not a tCustomRT record or its
/// size is not positive. A GUID that is zero or unreadable, or a full registry, leaves it
/// unregistered (logged).
ClientParm* ClientParm_Create(const WadChunkHeader* header, const svrClientType* record,
                              svrContextBase* owner);
/// Leaves the registry, releases the targets and the data; the memory stays (the package's).
void ClientParm_Release(ClientParm* parm);
/// Releases the targets' device objects only; the parm stays registered with none.
void ClientParm_ReleaseTargets(ClientParm* parm);
/// Release, then frees the memory (parms made outside a package's heap).
void ClientParm_Destroy(ClientParm* parm);
/// The six default view records the system targets copy (the renderer's).
uint8_t (*DefaultViewRecords())[16];

} // namespace customRT
