// Sprite lens flares (pass 53): light sources announced during the frame are projected, a small
// test square around each is measured for visibility on the GPU in 8 x 8 tiles, and the sprites
// are drawn along the line through the screen centre, scaled by the visibility, the source's
// distance to the edge, the view direction and the exposure. Sources are added on the main
// thread during the game update and read from the other side in BeginFrame.
//
//   renLensFlareDef def;
//   if (renReadSpriteLensFlare(record, size, &def)) PassLensFlare_AddSource(pass, def, jointWorld);
#pragma once

#include "core/math/mat44.h"
#include "render/dx11/dx_buffer.h"
#include "render/ren/views/ren_passes.h"

#include <cstddef>
#include <cstdint>

struct DxTexture;

constexpr size_t kRenLensFlareRecordBytes = 2612;
constexpr size_t kRenLensFlareSpriteBytes = 80;
constexpr int32_t kRenLensFlareSprites = 32;
constexpr int32_t kRenLensFlareSources = 8;
constexpr int32_t kRenLensFlareTiles = 1024;
constexpr uint32_t kRenLensFlareClearBytes = 16;
constexpr uint32_t kRenLensFlareVisibilityBytes = 32784;
constexpr uint32_t kRenLensFlareSpriteBlockBytes = 1872;
constexpr size_t kRenLensFlarePathChars = 128;

struct renLensFlareSprite {
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float intensityScale = 1.0f, positionOffset = 0.0f, sizeX = 0.2f, sizeY = 0.2f;
    float rotationOffset = 0.0f, offsetFromAxis = 0.0f;
    float intensity[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // interpolation distance, inner, middle, outer
    float sizeXCurve[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float sizeYCurve[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t rotationFactor = 0;
    bool scaleWithOcclusion = false;
    char texturePath[kRenLensFlarePathChars] = {}; // empty: none
};

/// A flare definition as read from its record.
struct renLensFlareDef {
    renLensFlareSprite sprites[kRenLensFlareSprites];
    int32_t spriteCount = 0; // at most 32
    float globalIntensityScale = 1.0f, distanceCutOff = 0.0f, viewDirIntensityCurve = 0.0f;
    float exposureAdaptation = 0.0f, occluderCameraOffset = 0.0f, sunOccluderDistance = 0.0f;
    float colorModulate[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t occluderSize = 0;
    bool ignoreDistance = false, isSun = false, trimming = false;
};
/// Reads a `tSpriteLensFlare` record with its sprites: `SpriteCount` above 32 is read as 32, a
/// sprite's `TexturePath` (a self-relative offset from its field, 0 for none) must name a
/// terminated text inside the record, else the sprite has no texture. False (logged) when the
/// record is shorter than its fixed part.
bool renReadSpriteLensFlare(const uint8_t* record, size_t size, renLensFlareDef* out);

/// The occluder size of the record's enumeration: 0.05, 0.1 or 0.02.
float renLensFlareOccluderSize(uint8_t value);
/// A modulation curve (distance, inner, middle, outer) at edge value q.
float renLensFlareCurve(const float curve[4], float q);

struct renLensFlareSource {
    Vec4 position;
    renLensFlareDef def;
    float occluderSize = 0.02f;
    float sunDistance = 0.0f;
    const DxTexture* textures[kRenLensFlareSprites] = {};
};

struct renLensFlareVisible {
    const renLensFlareSource* source;
    int32_t x, y, width, height;
    float occluderDepth, fade;
};
struct renLensFlareTile {
    int32_t x0, y0, width, height, flare;
    float occluderDepth;
};
/// The frame's view of the sources: camera rows, view-projection, render size, the sun.
struct renLensFlareFrame {
    Mat44 camera = Mat44_Identity();
    Mat44 viewProjection = Mat44_Identity();
    int32_t width = 1920, height = 1080;
    bool sun = false;
    Vec4 sunDirection{};
};
/// The visible flares of a side's sources, in order; the count.
int32_t renLensFlareSelect(const renLensFlareSource* sources, int32_t count, const renLensFlareFrame& frame,
                           renLensFlareVisible out[kRenLensFlareSources]);
/// 8 x 8 tiles over each flare's test square, column-major, at most 1024; per flare its tile count.
int32_t renLensFlareTilesOf(const renLensFlareVisible* flares, int32_t count, renLensFlareTile* tiles,
                            int32_t tileCounts[kRenLensFlareSources]);

/// What the pass reads of the engine and the post effects.
struct renLensFlareSettings {
    bool serversPaused = false;
    float exposureBias[2] = {};
    uint8_t viewSelector = 0;
};
renLensFlareSettings& renLensFlareSettingsRef();

class PassLensFlare final : public tb::Pass {
public:
    PassLensFlare();
    ~PassLensFlare() override;
    void BeginFrame(const renFrameView& view) override;
    void Prepare(const renFrameView& view) override;
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassLensFlare"; }

    renLensFlareSource sides[2][kRenLensFlareSources];
    int32_t counts[2] = {};
    uint8_t parity = 0;
    renLensFlareVisible visible[kRenLensFlareSources] = {};
    int32_t visibleCount = 0;
    const void* shaders[4] = {}; // clear, visibility, sprite vertex, sprite pixel
    DxBuffer quads = {}, octagons = {}, counters = {};
};

/// Adds a source at the joint's world translation to the side being filled; a ninth source in a
/// frame is ignored. Main thread only.
void PassLensFlare_AddSource(PassLensFlare* pass, const renLensFlareDef& def, const Mat44& jointWorld);
