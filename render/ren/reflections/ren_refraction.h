// The opaque refraction view: once per frame the portal chosen for the refraction camera gives
// the slab depth and reach of what is drawn into "OpaqueRefractionSurface", and the slab test
// decides per object whether it is. PassOpaqueRefractionGeom draws that bucket. Main thread
// writes; the draw submission reads after the update.
#pragma once

#include "render/ren/draw/ren_chunks.h"
#include "render/ren/views/ren_view.h"

#include <cstdint>

struct renMirrorCamera;

constexpr int32_t kRenRefractionMaxWidth = 1920;
constexpr int32_t kRenRefractionMaxHeight = 1080;

struct renRefractionState {
    bool enabled;
    float slabDepth;   // the portal's near distance
    float maxDistance; // the portal's far distance
    float camera[3];
    int32_t size[2];
    int32_t kinds[2];  // 5, 5
    int32_t sizeField; // 256
    renView* view;     // the refraction view record (kind 5) once set up, else null
    Mat44 projection;  // its projection rows
    renFrustum frustum; // its six planes
};

/// Clears the flag; with a camera and a chosen portal (mirrors enabled), stores its values and
/// sets up the refraction view record (kind 5) from the camera: its matrices, frustum and, with
/// frame memory in `setup`, its view constants.
void renOpaqueRefraction_Update(const renMirrorCamera* camera, const renViewSetup& setup = renViewSetup{});
const renRefractionState& renOpaqueRefraction_Get();
void renOpaqueRefraction_Reset();
/// True when a mirror is active, the sphere reaches into the slab below its plane and it lies
/// within the maximum distance of the refraction camera.
bool renOpaqueRefractionSlabTest(const float centre[3], float radius);

class PassOpaqueRefractionGeom final : public DrawChunks {
public:
    PassOpaqueRefractionGeom() : DrawChunks(18) {}
    /// The chunk set-up, then the rasteriser word a reset sets to 1 becomes 0x301.
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    const char* ClassName() const override { return "PassOpaqueRefractionGeom"; }
};
