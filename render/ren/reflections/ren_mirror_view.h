// The mirror view of a frame: once per frame the portal list picks the mirror that serves the
// current camera and, when mirrors are enabled, the reflected camera, its planes and its target
// size are set up here and the mirror-active flag goes up. The slab test of the opaque
// refraction view reads the same plane. Main thread writes; render jobs read after the update.
//
//   renMirrorView_Update(&camera);           // frame update, null: no current camera
//   if (renMirrorView_Get().active) ...      // the mirror bucket and the reflection passes
#pragma once

#include "core/math/frustum.h"
#include "core/math/mat44.h"

#include <cstdint>

struct tPortal;

/// What the set-up reads of the current camera.
struct renMirrorCamera {
    Mat44 camera = Mat44_Identity(); // view to world, position in row 3
    Mat44 view = Mat44_Identity();   // the main view's world to view
    Mat44 projection = Mat44_Identity();
    float tangents[2] = {1.0f, 1.0f};
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    int32_t viewKind = 0; // kind 4 asks for mirrors of kind 1
};

constexpr int32_t kRenMirrorViewIndex = 4;
constexpr int32_t kRenMirrorTargetWidth = 1920; // "MirrorSurface"
constexpr int32_t kRenMirrorTargetHeight = 1080;
constexpr uint32_t kRenMirrorViewConstantBytes = 688 + 12 * 8;

struct renMirrorViewState {
    uint16_t active;
    const tPortal* mirror;
    float worldPlane[4]; // (n, w)
    float nearPlane[4];  // (n, w - near distance)
    float clipPlanes[2][4];
    Mat44 reflected;
    Mat44 reflectedInverse;
    Mat44 inverseTimesView;
    int32_t size[2];
    int32_t depthSize[2];
    uint8_t option;
    uint8_t optionInverse;
    float nodeValues[4]; // the last biased away from zero by 0.01
    Frustum frustum;
    int32_t viewIndex;
    alignas(16) uint8_t constants[kRenMirrorViewConstantBytes]; // the mirror view's constant block
};

/// The chosen mirror's target size: negative asks for the whole mirror target, larger is capped.
int32_t renMirrorTargetSize(int32_t asked, int32_t most);
/// value + 0.01 when not negative, else value - 0.01.
float renMirrorBias(float value);

/// Clears the flag; with a camera, picks the mirror and builds the view when mirrors are enabled
/// (option byte 2 of the portal list).
void renMirrorView_Update(const renMirrorCamera* camera);
const renMirrorViewState& renMirrorView_Get();
/// Tests and shutdown: back to no mirror.
void renMirrorView_Reset();
/// False without an active mirror; else whether the sphere reaches the front of its plane.
bool renMirrorPlaneAccepts(const float centre[3], float radius);
