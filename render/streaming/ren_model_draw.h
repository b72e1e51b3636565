// The render model's frame: the prepare body (each model's frame data: its root matrix and
// joints) and the draw body (`renModel_SubmitDraws`: the shadow-focus sphere, the gate, the
// views that see the model, the effect-parameter slot, a LOD per mesh part and viewpoint, the
// parts drawn at one or two LODs while cross-fading, and the streaming requests of the main
// view and the pre-stream points). Draw jobs, eight models each; the global lists are atomic.
//
//   renModel_PrepareFrame(models, n);                  // prepare job: BindFrameLinks
//   renModelSubmitInput in{setup, frame, ...};
//   renModel_SubmitDraws(model, in, &stats);           // draw job, per model
#pragma once

#include "core/math/mat44.h"
#include "render/ren/culling/ren_lod_select.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/draw/ren_draw_submit.h"

#include <cstdint>

class goGameObject;
class renModel;
struct renFrameBlock;
struct renPreStreamList;
struct renPrimitive;

/// A joint is usable when all of these bits are set.
constexpr uint8_t kRenJointUsable = 0x43;
// Model-data flags of the frame data.
constexpr uint32_t kRenModelDataNoSecondaryViews = 0x1;
constexpr uint32_t kRenModelDataNoShadows = 0x2;

/// What the prepare body makes of a model for the frame, in frame memory.
struct renModelFrameData {
    Mat44 root = Mat44_Identity();
    float visibility = 1.0f;
    /// The owner's fade (its object's fade alpha) for the frame: the parts' opacity.
    float opacity = 1.0f;
    uint32_t frame = 0;
    uint32_t dataFlags = 0;
    /// Joints of the skeleton owner; none (0) means every joint is the identity and usable.
    uint32_t jointCount = 0;
    const Mat44* joints = nullptr;
    const uint8_t* jointFlags = nullptr;
    /// The skeleton's inverse-bind table (one per joint); without one, `bindRoot` places every joint.
    const Mat44* inverseBind = nullptr;
    Mat44 bindRoot = Mat44_Identity();
    /// The animated owner's frame block (null: none); its joints are read once it is filled.
    const renFrameBlock* skeletonBlock = nullptr;

    /// The filled skeleton block's joints, flags and inverse binds; its matrices are in world
    /// space, so the root becomes the identity. False (nothing taken) without a filled block with
    /// joints.
    bool TakeSkeletonJoints();
    bool JointUsable(int32_t joint) const;
    /// The joint's matrix times the root; the root for a model without joints.
    Mat44 JointWorld(int32_t joint) const;
};

/// A model's skinning matrices for the frame and the ones of the frame before.
struct renSkinPalette {
    const Mat44* current = nullptr;
    const Mat44* previous = nullptr;
    uint32_t count = 0;
};
/// One matrix per joint of the frame data, in the thread's frame block: inverse bind x joint
/// with an inverse-bind table, else bind root x joint. The previous palette is the one the
/// model stored in frame - 1, else this one; the new one is stored. Empty without joints or
/// frame memory. Draw jobs (a model is in one job).
renSkinPalette renModel_BuildSkinPalette(const renModelFrameData& frameData, renModel* model, uint32_t frame);
/// The palette's matrices in records of the frame's current instance half, as the records'
/// world rows (48 bytes a joint): the byte offset of the first, which a skinned draw's
/// instance record carries at byte 96 (as dwords); -1 when empty or the half is full. Any job
/// thread.
int32_t renModel_UploadSkinPalette(const renSkinPalette& palette);

// The frame's shadow-focus spheres: 64, reset once a frame before the draw jobs.
constexpr uint32_t kRenShadowFocusCapacity = 64;
void renShadowFocus_Reset();
/// False (counted) when the list is full. Any thread.
bool renShadowFocus_Add(const float sphere[4]);
uint32_t renShadowFocus_Count();
const float* renShadowFocus_Sphere(uint32_t index);
/// Spheres refused since the last reset.
uint32_t renShadowFocus_Dropped();

// The frame's effect-parameter slots: 64 of 1 KiB (eight groups of 32 floats); the 65th model
// in a frame shares slot 0.
constexpr uint32_t kRenEffectParamSlots = 64;
constexpr uint32_t kRenEffectParamSlotFloats = 256;
void renEffectParamSlots_Reset();
/// The eight exponents e_k of the effect settings (values are raised to 1 / e_k); null: 1.0 each.
/// A zero or non-finite exponent counts as 1.0.
void renEffectParamSlots_SetExponents(const float* exponents8);
/// Takes a slot for `values` (256 floats) and writes them raised to 1 / e_k. Any thread.
uint32_t renEffectParamSlots_Write(const float* values);
const float* renEffectParamSlots_Slot(uint32_t slot);
uint32_t renEffectParamSlots_Taken();

/// One mesh part (model-data node) drawn at one LOD.
struct renModelPartDrawRequest {
    renModel* model;
    uint32_t node;
    int32_t lod;
    float fade; // negative for the finer LOD of a cross-fade
    float distanceFade;
    Mat44 world;
    uint64_t viewMask;  // bit i: view record i of the set-up sees the part
    int32_t effectSlot; // -1: none
    uint8_t shadowMode; // 0 no shadows, 1, 2
    float sortDepth;    // where the part begins in front of the viewpoint, at least -50
    int32_t paletteOffset = -1; // the model's uploaded skin palette (renModel_UploadSkinPalette)
    float opacity = 1.0f;       // the owner's fade; below 1 the part draws translucent
};
/// Where the drawn parts go: the frame's default builds draw items (`renModel_DrawMeshPart`);
/// tests record.
using renModelPartSink = void (*)(const renModelPartDrawRequest& request, void* user);

struct renModelSubmitInput {
    const renModelDrawSetup* setup = nullptr;
    uint32_t frame = 0;
    bool cameraOverride = false; // the camera override is active
    bool gpuResults = true;      // the slot table's GPU results may decide
    float qualityBias = 0.0f;
    /// -1: the model's owner decides; else the LOD-group state to use (tests).
    int32_t lodGroupState = -1;
    const renPreStreamList* preStream = nullptr;
    renModelPartSink sink = nullptr;
    void* user = nullptr;
};

struct renModelSubmitStats {
    uint32_t partsDrawn = 0;
    uint32_t streamingPasses = 0; // LOD choices made for streaming alone
    bool gated = false;           // stopped at the gate or by the views
    bool prepared = false;        // the model's frame data was prepared
};

/// The draw body for one model with frame data (frameData[0]). Any job thread.
void renModel_SubmitDraws(renModel* model, const renModelSubmitInput& in, renModelSubmitStats* stats);

/// The node's LODs as the choice sees them (switch distances, primitive counts, the first
/// primitive's flags; streamed primitives resident once created). `out` must outlive the view.
struct renModelNodeLods {
    const renModel* model;
    uint32_t node;
    renLodTableView View(bool requestAll) const;
};

/// The prepare body: each model's frame data from its transform and, for an owner with a
/// skeleton, the owner's frame block, whose joints the draw body reads; the model's frame links
/// bound (renModel::BindFrameLinks). Prepare jobs.
void renModel_PrepareFrame(renModel* const* models, uint32_t count);
/// The draw body of the frame's jobs: renModel_SubmitDraws per model into draw items.
void renModel_DrawFrame(renModel* const* models, uint32_t count, const renModelDrawSetup* setup);
/// The frame's default sink: one draw item per drawable primitive of the LOD. Any job thread.
void renModel_DrawMeshPart(const renModelPartDrawRequest& request, void* user);
/// Where a model's draws find the rig material drivers of the model's owner (the animation
/// module's list; false: none). The draw jobs run after the frame has waited for the rig jobs,
/// so the list stays as the last evaluation left it while they read it.
using renModelMaterialDriverLookup = bool (*)(const goGameObject* owner, renMaterialDrivers* out);
/// Installed by the program before frames run; null: no draw reads drivers.
void renModel_SetMaterialDriverLookup(renModelMaterialDriverLookup lookup);
/// What the frame's draw bodies did since start (the run report's line).
struct renModelDrawTotals {
    uint64_t submitted;  // models with frame data handed to the draw body
    uint64_t gated;      // of those, stopped at the gate or seen by no view
    uint64_t parts;      // part draws (a cross-fade counts two)
    uint64_t items;      // draw items the default sink made
    uint64_t packets;    // draw packets those items made in the frame's buckets
    uint64_t textMeshes; // primitives of text materials, left to their text objects
    uint64_t jointed;    // of the submitted, drawn with their owner's skeleton joints
    uint64_t skinned;    // draw items placed by a joint palette
};
renModelDrawTotals renModel_DrawTotals();
/// Installs the prepare and draw bodies in the model hooks (the model server does).
void renModel_InstallFrameBodies(bool on);
