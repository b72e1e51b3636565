// The running sample (the shared run "pixels", app/tests/sample_run.h): once gameplay gives the frame the
// fixed test camera, the depth pre-pass and the opaque pass draw the shrine's ring model into the scene depth
// and the first G-buffer target, in the region of the screen where the shrine stands in front of the camera,
// and the shrine's static ring set to its right (two instances of one ring, drawn as one instanced packet,
// each where its own record puts it); the depth downsample copies the scene depth into the float depth the
// lighting reads; the lighting (the level's sun, fed to the light set by the light server) and the combined
// post passes bring them to the frame buffer, lit, over the background.
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/passes/programs/ren_depth_programs.h"
#include "render/passes/ren_pass_depth.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "ui/text_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Frames with the main view before the targets are read: the model's geometry and material
// are resident well before then, and the shrine's script has not yet moved it (its 30th update).
constexpr uint32_t kFramesWithTheView = 24;
constexpr int32_t kGBufferTarget = 8;
constexpr int32_t kSceneDepth = 2;
constexpr int32_t kResolvedDepth = 4; // the float depth the G-buffer readers take
constexpr int32_t kHalfDepth = 5;     // "depthbufferBy2"
constexpr int32_t kFlagsBy8 = 7;
constexpr int32_t kVelocity = 24;
constexpr int32_t kVelocityDilated = 25;
constexpr int32_t kBilateralVectors = 46;
constexpr int32_t kDepthBy8 = 6;
constexpr int32_t kNormals = 9;
constexpr int32_t kNormalHalf = 11;
constexpr int32_t kDepthDownsamplePass = 66;
constexpr int32_t kCullingPass = 68;
constexpr int32_t kFrameBuffer = 0;

/// The pixels of a target that differ from its top-left element (what the frame's clear left
/// where nothing draws) and their bounding box.
struct Coverage {
    bool read;
    uint32_t width, height;
    uint64_t changed;
    uint32_t minX, minY, maxX, maxY;
};

/// What the lighting left on the ring's pixels of the frame buffer.
struct Shading {
    uint64_t pixels, lit; // the ring's pixels; those brighter than black
    float brightest;      // the largest channel
    float greyest;        // the largest spread between channels
};

/// Depth values of a target over a range of columns: the far plane of reversed depth (0), the
/// values a surface between `nearest` and `farthest` from the camera gives, and anything else.
struct DepthValues {
    bool read;
    uint64_t far, inRange, other;
    float least, most; // of the values that are not far
};

/// The depth downsample's products set against the scene depth they come from.
struct DownsampleProducts {
    bool read;
    uint64_t pyramidTexels, pyramidMismatches; // over the four mips
    uint64_t eighthTexels, eighthMismatches;   // nearest and farthest of each 8 x 8 tile
    uint64_t ringTiles;                        // tiles holding the rings
    float ringTileNearest, ringTileFarthest;   // their nearest distances along the view axis
    float farTileDistance;                     // the largest farthest distance of a tile
    uint64_t halfTexels, halfMismatches;       // half-size normals against the nearest of each 2 x 2
    renDownsampleLastValues last;
    uint64_t geometryTexels; // scene depth texels nearer than the far plane
    // The culling pass's pyramid: each texel the farthest scene depth of the 32 x 32 blocks below it.
    uint64_t cullTexels, cullMismatches, cullNearTexels;
    // The half-size depth (target 5) its depth-from-texture draw writes: the top-left scene depth
    // texel of each 2 x 2.
    uint64_t halfDepthTexels, halfDepthMismatches, halfDepthNear;
    // The bilateral vectors (target 46): each points to a half-size depth texel (pyramid mip 1)
    // at least as close to the texel's depth as the one under it; some point away from it. The
    // dilated velocity (target 25): each texel one of its 3 x 3's velocities.
    uint64_t vectorTexels, vectorMismatches, vectorsAway, dilatedTexels, dilatedMismatches;
    // The tile flags (target 7) against the eighth-size depth of the same tiles: geometry where
    // its nearest depth is nearer than the far plane, the far plane where its farthest is at it.
    uint64_t flagTiles, flagMismatches, edgeTiles;
};

struct PixelRun {
    uint32_t framesWithView;
    Coverage colour, depth, frame;
    DepthValues sceneDepth, resolvedDepth, staticSceneDepth, staticResolvedDepth;
    uint64_t resolvedMismatches;                     // texels where the resolved depth is not the scene depth
    Coverage staticColour, staticDepth, staticFrame; // right of the shrine's columns
    Coverage secondColour, secondFrame;              // the set's second instance, further right
    float frameCorner[4];                            // the frame buffer's top-left pixel: the background
    Shading shrineShading;
    DownsampleProducts downsample;
    bool cullProjection; // the culling pass's hook answers as camera_CullViewProjection
    // The visibility words the culling pass read back last frame (computed three frames before),
    // and those of them and of the slot masks over them (last handed on) other than "no result".
    uint32_t cullReadA, cullReadB;
    uint64_t cullWordsWithResult, cullMasksWithResult;
    // The text sign above the shrine: its glyphs in the G-buffer, the scene depth and the frame.
    Coverage textColour, textDepth, textFrame;
    DepthValues textSceneDepth;
    uint64_t textBluePixels; // frame-buffer pixels of the band in the sign's blue
    // Scene-depth texels of the band outside the glyphs' G-buffer texels, and the reverse.
    uint64_t textDepthOffGlyphs, textGlyphsOffDepth;
    uint32_t textGlyphs, textLines, textDraws;
    float textLeft, textRight; // the laid-out glyphs' extent in world x
};
// The shrine's columns; the static ring (at x = -1.5, 2.5 to the right) lies past them: at
// 0.5 + 0.5 x (2.5 / 6) x (1 / 0.6) / (16 / 9) of the width.
constexpr float kShrineColumnsEnd = 0.6f;
constexpr float kStaticRingColumn = 0.695f;
// The set's second instance at x = 1: 5 to the right of the shrine.
constexpr float kStaticRingsSplit = 0.8f;
constexpr float kSecondRingColumn = 0.891f;
constexpr float kOffAxisWidth = 0.4f;
// The sample's text sign hangs above the shrine (its top edge at y = 2.775, 1.775 above the
// camera: 0.25 of the height down); the rings lie below 0.4 of the height, where the ring
// measures start.
constexpr float kRingRowsStart = 0.4f;
constexpr float kTextRowsStart = 0.2f;
PixelRun g_run{};

Coverage Measure(int32_t target, float fromColumn, float toColumn, float fromRow = kRingRowsStart,
                 float toRow = 1.0f) {
    Coverage c{};
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return c;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint8_t* bytes = texture->Bytes();
    if (layout == nullptr || bytes == nullptr || layout->width == 0) return c;
    const uint32_t element = layout->rowPitch / layout->width;
    const uint8_t* first = bytes + layout->offset;
    c = {true, layout->width, layout->height, 0, layout->width, layout->height, 0, 0};
    const auto x0 = static_cast<uint32_t>(fromColumn * static_cast<float>(layout->width));
    const auto x1 = static_cast<uint32_t>(toColumn * static_cast<float>(layout->width));
    const auto y0 = static_cast<uint32_t>(fromRow * static_cast<float>(layout->height));
    const auto y1 = static_cast<uint32_t>(toRow * static_cast<float>(layout->height));
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t* at = first + size_t{y} * layout->rowPitch + size_t{x} * element;
            if (std::memcmp(at, first, element) == 0) continue;
            ++c.changed;
            c.minX = x < c.minX ? x : c.minX;
            c.minY = y < c.minY ? y : c.minY;
            c.maxX = x > c.maxX ? x : c.maxX;
            c.maxY = y > c.maxY ? y : c.maxY;
        }
    return c;
}

// The texels of a region where one target differs from its top-left element and another (of
// the same size) does not: what a draw left in the first outside what it left in the second.
uint64_t ChangedOutside(int32_t target, int32_t other, float fromColumn, float toColumn, float fromRow,
                        float toRow) {
    const DxRenderTarget* a = renGetTargetDescriptor(target, false);
    const DxRenderTarget* b = renGetTargetDescriptor(other, false);
    if (a == nullptr || b == nullptr || a->texture == nullptr || b->texture == nullptr ||
        a->texture->Bytes() == nullptr || b->texture->Bytes() == nullptr)
        return ~uint64_t{0};
    const d3d11::SubresourceLayout* la = a->texture->Layout(0);
    const d3d11::SubresourceLayout* lb = b->texture->Layout(0);
    if (la->width != lb->width || la->height != lb->height || la->width == 0) return ~uint64_t{0};
    const uint32_t ea = la->rowPitch / la->width, eb = lb->rowPitch / lb->width;
    const uint8_t* fa = a->texture->Bytes() + la->offset;
    const uint8_t* fb = b->texture->Bytes() + lb->offset;
    uint64_t outside = 0;
    for (auto y = static_cast<uint32_t>(fromRow * float(la->height));
         y < static_cast<uint32_t>(toRow * float(la->height)); ++y)
        for (auto x = static_cast<uint32_t>(fromColumn * float(la->width));
             x < static_cast<uint32_t>(toColumn * float(la->width)); ++x) {
            const bool inA = std::memcmp(fa + size_t{y} * la->rowPitch + size_t{x} * ea, fa, ea) != 0;
            const bool inB = std::memcmp(fb + size_t{y} * lb->rowPitch + size_t{x} * eb, fb, eb) != 0;
            outside += inA && !inB ? 1u : 0u;
        }
    return outside;
}

// Frame-buffer pixels of a region in the sign's blue: red under half the background's, blue
// more than twice the red.
uint64_t BluePixels(int32_t target, float fromColumn, float toColumn, float fromRow, float toRow) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    if (descriptor == nullptr || descriptor->texture == nullptr || descriptor->texture->Bytes() == nullptr)
        return 0;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint32_t element = layout->rowPitch / layout->width;
    const uint8_t* first = texture->Bytes() + layout->offset;
    float background[4];
    d3d11::DecodeColor(texture->Shape().format, first, background);
    uint64_t blue = 0;
    for (auto y = static_cast<uint32_t>(fromRow * float(layout->height));
         y < static_cast<uint32_t>(toRow * float(layout->height)); ++y)
        for (auto x = static_cast<uint32_t>(fromColumn * float(layout->width));
             x < static_cast<uint32_t>(toColumn * float(layout->width)); ++x) {
            float c[4];
            d3d11::DecodeColor(texture->Shape().format,
                               first + size_t{y} * layout->rowPitch + size_t{x} * element, c);
            blue += c[0] < 0.5f * background[0] && c[2] > 2.0f * c[0] ? 1u : 0u;
        }
    return blue;
}

// The frame buffer's pixels inside the ring's box that are not the background.
Shading Shade(const Coverage& box) {
    Shading s{};
    const DxRenderTarget* descriptor = renGetTargetDescriptor(kFrameBuffer, false);
    if (descriptor == nullptr || descriptor->texture == nullptr || box.changed == 0) return s;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint8_t* first = texture->Bytes() + layout->offset;
    const uint32_t element = layout->rowPitch / layout->width;
    for (uint32_t y = box.minY; y <= box.maxY; ++y)
        for (uint32_t x = box.minX; x <= box.maxX; ++x) {
            const uint8_t* at = first + size_t{y} * layout->rowPitch + size_t{x} * element;
            if (std::memcmp(at, first, element) == 0) continue;
            float c[4];
            d3d11::DecodeColor(texture->Shape().format, at, c);
            ++s.pixels;
            const float hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            if (hi > 0.02f) ++s.lit;
            s.brightest = std::max(s.brightest, hi);
            s.greyest = std::max(s.greyest, hi - lo);
        }
    return s;
}

// The test camera's clip distances and the depths its projection gives: n (f - d) / (d (f - n)).
constexpr float kNear = 0.1f, kFar = 200.0f;
float ProjectedDepth(float distance) {
    return kNear * (kFar - distance) / (distance * (kFar - kNear));
}
// Both rings lie six units down the view axis; the torus reaches 0.93 from its centre.
const float kRingNearest = ProjectedDepth(6.0f - 0.95f), kRingFarthest = ProjectedDepth(6.0f + 0.95f);

/// The depth of texel (x, y): the 24-bit UNORM part of a depth-stencil element, or a float.
float DepthAt(const d3d11::ID3D11Resource* texture, uint32_t x, uint32_t y) {
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint32_t element = layout->rowPitch / layout->width;
    const uint8_t* at =
        texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch + size_t{x} * element;
    uint32_t bits;
    std::memcpy(&bits, at, 4);
    const d3d11::DXGI_FORMAT format = texture->Shape().format;
    if (format == d3d11::DXGI_FORMAT_R32_FLOAT || format == d3d11::DXGI_FORMAT_R32_TYPELESS ||
        format == d3d11::DXGI_FORMAT_D32_FLOAT) {
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    return static_cast<float>(bits & 0xFFFFFFu) / 16777215.0f;
}

const d3d11::ID3D11Resource* TargetTexture(int32_t target) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return nullptr;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    if (layout == nullptr || texture->Bytes() == nullptr || layout->width == 0) return nullptr;
    return layout->rowPitch / layout->width == 4 ? texture : nullptr;
}

DepthValues MeasureDepth(int32_t target, float fromColumn, float toColumn, float fromRow = kRingRowsStart,
                         float toRow = 1.0f) {
    DepthValues v{false, 0, 0, 0, 1.0f, 0.0f};
    const d3d11::ID3D11Resource* texture = TargetTexture(target);
    if (texture == nullptr) return v;
    v.read = true;
    const uint32_t width = texture->Layout(0)->width, height = texture->Layout(0)->height;
    const auto x0 = static_cast<uint32_t>(fromColumn * static_cast<float>(width));
    const auto x1 = static_cast<uint32_t>(toColumn * static_cast<float>(width));
    const auto y0 = static_cast<uint32_t>(fromRow * static_cast<float>(height));
    const auto y1 = static_cast<uint32_t>(toRow * static_cast<float>(height));
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            const float d = DepthAt(texture, x, y);
            if (d == 0.0f) {
                ++v.far;
                continue;
            }
            v.least = std::min(v.least, d);
            v.most = std::max(v.most, d);
            // The rasteriser's depth for a covered pixel is the surface's, to the 24-bit step.
            if (d >= kRingFarthest - 1e-6f && d <= kRingNearest + 1e-6f)
                ++v.inRange;
            else
                ++v.other;
        }
    return v;
}

uint64_t ResolvedMismatches() {
    const d3d11::ID3D11Resource* scene = TargetTexture(kSceneDepth);
    const d3d11::ID3D11Resource* resolved = TargetTexture(kResolvedDepth);
    if (scene == nullptr || resolved == nullptr) return ~uint64_t{0};
    const uint32_t width = scene->Layout(0)->width, height = scene->Layout(0)->height;
    if (resolved->Layout(0)->width != width || resolved->Layout(0)->height != height) return ~uint64_t{0};
    uint64_t mismatches = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (!(std::fabs(DepthAt(scene, x, y) - DepthAt(resolved, x, y)) <= 1e-7f)) ++mismatches;
    return mismatches;
}

// The scene depth as the downsample read it (the 24-bit UNORM part), read once. The block comes
// from malloc: the game's heaps, which operator new takes from, have no room for a frame's copy.
struct SceneDepth {
    uint32_t width, height;
    float* depth;
    explicit SceneDepth(const d3d11::ID3D11Resource* texture)
        : width(texture->Layout(0)->width), height(texture->Layout(0)->height),
          depth(static_cast<float*>(std::malloc(sizeof(float) * width * height))) {
        for (uint32_t y = 0; y < height && depth != nullptr; ++y)
            for (uint32_t x = 0; x < width; ++x) depth[size_t{y} * width + x] = DepthAt(texture, x, y);
    }
    ~SceneDepth() { std::free(depth); }
    SceneDepth(const SceneDepth&) = delete;
    SceneDepth& operator=(const SceneDepth&) = delete;
    float At(uint32_t x, uint32_t y) const { return depth[size_t{y} * width + x]; }
    void Range(const renTexelRect& r, float* farthest, float* nearest) const {
        *farthest = 1.0f, *nearest = 0.0f;
        for (uint32_t y = r.y0; y < r.y1; ++y)
            for (uint32_t x = r.x0; x < r.x1; ++x) {
                const float d = At(x, y);
                *farthest = d < *farthest ? d : *farthest;
                *nearest = d > *nearest ? d : *nearest;
            }
    }
};

void Decode(const d3d11::ID3D11Resource* texture, uint32_t mip, uint32_t x, uint32_t y, float out[4]) {
    const d3d11::SubresourceLayout* layout = texture->Layout(mip);
    const uint32_t element = d3d11::GetFormatInfo(texture->Shape().format).bytes;
    d3d11::DecodeColor(texture->Shape().format,
                       texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch + size_t{x} * element,
                       out);
}
const d3d11::ID3D11Resource* Readable(const d3d11::ID3D11Resource* texture) {
    return texture != nullptr && texture->Bytes() != nullptr && texture->Layout(0) != nullptr ? texture
                                                                                              : nullptr;
}
const d3d11::ID3D11Resource* TargetResource(int32_t target) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    return descriptor != nullptr ? Readable(descriptor->texture) : nullptr;
}

// The frame hands the culling pass the camera library's projection: for a lens the hook gives the
// view-projection and planes camera_CullViewProjection gives.
bool CullProjectionFromTheCameraLibrary() {
    const renCullProjectionFn hook = renCullSettingsRef().cullProjection;
    if (hook == nullptr) return false;
    renCullView view;
    view.camera.r[3] = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    view.nearDistance = 0.5f;
    view.farDistance = 80.0f;
    view.fieldOfView = 1.1f;
    view.aspect = 16.0f / 9.0f;
    Mat44 viewProjection;
    Frustum planes;
    camera::CullProjection expected;
    if (!hook(view, &viewProjection, &planes) ||
        !camera_CullViewProjection(view.camera, view.nearDistance, view.farDistance, view.fieldOfView,
                                   view.aspect, &expected))
        return false;
    return std::memcmp(&viewProjection, &expected.viewProjection, sizeof viewProjection) == 0 &&
           planes.count == expected.frustum.count &&
           std::memcmp(planes.planes, expected.frustum.planes, sizeof(Vec4) * planes.count) == 0;
}

DownsampleProducts MeasureDownsample() {
    DownsampleProducts p{};
    const renPassSlot* slot = renGetPassSlot(kDepthDownsamplePass);
    const auto* pass = slot != nullptr ? dynamic_cast<const PassDownsampleDepth*>(slot->pass) : nullptr;
    const d3d11::ID3D11Resource* scene = TargetTexture(kSceneDepth);
    const d3d11::ID3D11Resource* pyramid =
        pass != nullptr ? Readable(pass->DepthPyramid().resource) : nullptr;
    const d3d11::ID3D11Resource* eighth = TargetResource(kDepthBy8);
    const d3d11::ID3D11Resource* normals = TargetResource(kNormals);
    const d3d11::ID3D11Resource* half = TargetResource(kNormalHalf);
    const DxBuffer* last = pass != nullptr ? pass->LastValues() : nullptr;
    if (scene == nullptr || pyramid == nullptr || eighth == nullptr || normals == nullptr ||
        half == nullptr || last == nullptr || last->buffer == nullptr)
        return p;
    const SceneDepth depth(scene);
    if (depth.depth == nullptr) return p;
    p.read = true;
    const uint32_t w = depth.width, h = depth.height;
    // Each pyramid texel: the farthest depth it stands for, to a half float's step.
    for (uint32_t mip = 0; mip < pass->DepthPyramid().mipCount; ++mip) {
        const d3d11::SubresourceLayout* layout = pyramid->Layout(mip);
        for (uint32_t y = 0; y < layout->height; ++y)
            for (uint32_t x = 0; x < layout->width; ++x) {
                float farthest, nearest, texel[4];
                depth.Range(renPyramidFootprint(mip, x, y, w, h), &farthest, &nearest);
                Decode(pyramid, mip, x, y, texel);
                ++p.pyramidTexels;
                if (!(std::fabs(texel[0] - farthest) <= 1e-3f * farthest + 1e-7f)) ++p.pyramidMismatches;
            }
    }
    // Each eighth-size texel: its tile's nearest and farthest depth, then their distances.
    p.ringTileNearest = 1e30f;
    const d3d11::ID3D11Resource* flags = TargetResource(kFlagsBy8);
    for (uint32_t y = 0; y < eighth->Layout(0)->height; ++y)
        for (uint32_t x = 0; x < eighth->Layout(0)->width; ++x) {
            float farthest, nearest, texel[4];
            depth.Range({8 * x, 8 * y, std::min(8 * x + 8, w), std::min(8 * y + 8, h)}, &farthest, &nearest);
            Decode(eighth, 0, x, y, texel);
            if (flags != nullptr && x < flags->Layout(0)->width && y < flags->Layout(0)->height) {
                float word[4];
                Decode(flags, 0, x, y, word);
                const auto bits = static_cast<uint32_t>(word[0]);
                ++p.flagTiles;
                if (((bits & kRenTileGeometry) != 0) != (texel[0] > 0.0f) ||
                    ((bits & kRenTileFarPlane) != 0) != (texel[1] == 0.0f))
                    ++p.flagMismatches;
                if ((bits & kRenTileDepthEdge) != 0) ++p.edgeTiles;
            }
            ++p.eighthTexels;
            if (texel[0] != nearest || texel[1] != farthest) ++p.eighthMismatches;
            if (nearest > 0.0f) {
                ++p.ringTiles;
                p.ringTileNearest = std::min(p.ringTileNearest, texel[2]);
                p.ringTileFarthest = std::max(p.ringTileFarthest, texel[2]);
            }
            p.farTileDistance = std::max(p.farTileDistance, texel[3]);
        }
    // Each half-size depth texel: the scene depth's top-left of its 2 x 2.
    if (const d3d11::ID3D11Resource* halfDepth = TargetTexture(kHalfDepth))
        for (uint32_t y = 0; y < halfDepth->Layout(0)->height; ++y)
            for (uint32_t x = 0; x < halfDepth->Layout(0)->width; ++x) {
                const float expected = depth.At(std::min(2 * x, w - 1), std::min(2 * y, h - 1));
                ++p.halfDepthTexels;
                if (DepthAt(halfDepth, x, y) != expected) ++p.halfDepthMismatches;
                if (expected > 0.0f) ++p.halfDepthNear;
            }
    const d3d11::ID3D11Resource* vectors = TargetResource(kBilateralVectors);
    if (vectors != nullptr && pyramid->Layout(1) != nullptr)
        for (uint32_t y = 0; y < std::min(h, vectors->Layout(0)->height); ++y)
            for (uint32_t x = 0; x < std::min(w, vectors->Layout(0)->width); ++x) {
                const d3d11::SubresourceLayout* mip1 = pyramid->Layout(1);
                const uint32_t hx = std::min(x / 2, mip1->width - 1), hy = std::min(y / 2, mip1->height - 1);
                float step[4], own[4], chosen[4];
                Decode(vectors, 0, x, y, step);
                const int64_t cx = int64_t{hx} + static_cast<int64_t>(step[0]),
                              cy = int64_t{hy} + static_cast<int64_t>(step[1]);
                ++p.vectorTexels;
                if (step[0] != 0.0f || step[1] != 0.0f) ++p.vectorsAway;
                if (cx < 0 || cy < 0 || cx >= mip1->width || cy >= mip1->height) {
                    ++p.vectorMismatches;
                    continue;
                }
                Decode(pyramid, 1, hx, hy, own);
                Decode(pyramid, 1, static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), chosen);
                const float d = depth.At(x, y);
                if (std::fabs(chosen[0] - d) > std::fabs(own[0] - d)) ++p.vectorMismatches;
            }
    const d3d11::ID3D11Resource* velocity = TargetResource(kVelocity);
    const d3d11::ID3D11Resource* dilated = TargetResource(kVelocityDilated);
    if (velocity != nullptr && dilated != nullptr)
        for (uint32_t y = 0; y < std::min(h, dilated->Layout(0)->height); ++y)
            for (uint32_t x = 0; x < std::min(w, dilated->Layout(0)->width); ++x) {
                float got[4];
                Decode(dilated, 0, x, y, got);
                bool found = false;
                for (uint32_t sy = y > 0 ? y - 1 : 0; sy < std::min(y + 2, h) && !found; ++sy)
                    for (uint32_t sx = x > 0 ? x - 1 : 0; sx < std::min(x + 2, w) && !found; ++sx) {
                        float v[4];
                        Decode(velocity, 0, sx, sy, v);
                        found = v[0] == got[0] && v[1] == got[1];
                    }
                ++p.dilatedTexels;
                if (!found) ++p.dilatedMismatches;
            }
    // Each half-size normal: the normal of the nearest of its 2 x 2, to the 8-bit step.
    for (uint32_t y = 0; y < half->Layout(0)->height; ++y)
        for (uint32_t x = 0; x < half->Layout(0)->width; ++x) {
            uint32_t bx = 2 * x, by = 2 * y;
            if (bx >= w || by >= h) continue;
            for (uint32_t sy = 2 * y; sy < std::min(2 * y + 2, h); ++sy)
                for (uint32_t sx = 2 * x; sx < std::min(2 * x + 2, w); ++sx)
                    if (depth.At(sx, sy) > depth.At(bx, by)) bx = sx, by = sy;
            float expected[4], texel[4];
            Decode(normals, 0, bx, by, expected);
            Decode(half, 0, x, y, texel);
            ++p.halfTexels;
            for (int c = 0; c < 4; ++c)
                if (!(std::fabs(texel[c] - expected[c]) <= 0.5f / 255.0f + 1e-6f)) {
                    ++p.halfMismatches;
                    break;
                }
        }
    // The culling pass's pyramid over its 1/32 depth: a base texel's share of the 1/32 texels, each
    // 32 x 32 of the scene depth, and each further mip the base texels below it.
    const renPassSlot* cullSlot = renGetPassSlot(kCullingPass);
    const auto* cull =
        cullSlot != nullptr ? dynamic_cast<const PassCullBoundingBoxes*>(cullSlot->pass) : nullptr;
    const d3d11::ID3D11Resource* cullPyramid = cull != nullptr ? Readable(cull->Pyramid().resource) : nullptr;
    if (cullPyramid != nullptr) {
        const renCullPyramidSizes& z = cull->Sizes();
        for (uint32_t mip = 0; mip < z.pyramidMips; ++mip) {
            const d3d11::SubresourceLayout* layout = cullPyramid->Layout(mip);
            for (uint32_t y = 0; y < layout->height; ++y)
                for (uint32_t x = 0; x < layout->width; ++x) {
                    const renTexelRect base = renPyramidFootprint(mip, x, y, z.pyramidWidth, z.pyramidHeight);
                    const renTexelRect first = renPyramidBaseFootprint(
                        base.x0, base.y0, z.pyramidWidth, z.pyramidHeight, z.downWidth, z.downHeight);
                    const renTexelRect end = renPyramidBaseFootprint(
                        base.x1 - 1, base.y1 - 1, z.pyramidWidth, z.pyramidHeight, z.downWidth, z.downHeight);
                    float farthest, nearest, texel[4];
                    depth.Range(
                        {32 * first.x0, 32 * first.y0, std::min(32 * end.x1, w), std::min(32 * end.y1, h)},
                        &farthest, &nearest);
                    Decode(cullPyramid, mip, x, y, texel);
                    ++p.cullTexels;
                    p.cullNearTexels += texel[0] > 0.0f ? 1u : 0u;
                    if (texel[0] != farthest) ++p.cullMismatches;
                }
        }
    }
    const d3d11::ID3D11Resource* words = last->buffer;
    if (words->Bytes() != nullptr && words->ByteSize() >= sizeof p.last)
        std::memcpy(&p.last, words->Bytes(), sizeof p.last);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) p.geometryTexels += depth.At(x, y) != 0.0f ? 1u : 0u;
    return p;
}

// The culling pass's read-back as the frame start handed it to the slot table.
void MeasureCullingReadBack() {
    const renPassSlot* slot = renGetPassSlot(kCullingPass);
    const auto* cull = slot != nullptr ? dynamic_cast<const PassCullBoundingBoxes*>(slot->pass) : nullptr;
    if (cull == nullptr) return;
    g_run.cullReadA = cull->ReadCount(0);
    g_run.cullReadB = cull->ReadCount(1);
    const eRenGpuList lists[2] = {eRenGpuList::kPrimary, eRenGpuList::kSecondary};
    for (int32_t set = 0; set < 2; ++set) {
        const uint32_t* words = cull->ReadResults(set);
        const uint32_t* masks = renGpuSlotTable::Masks(lists[set]);
        if (words == nullptr || masks == nullptr) continue;
        for (uint32_t i = 0; i < cull->ReadCount(set); ++i) {
            g_run.cullWordsWithResult += words[i] != kRenGpuMaskNoResult ? 1u : 0u;
            g_run.cullMasksWithResult += masks[i] != kRenGpuMaskNoResult ? 1u : 0u;
        }
    }
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    if (GameFlow_State().gameStarted == 0 || g_run.framesWithView > kFramesWithTheView) return;
    if (++g_run.framesWithView <= kFramesWithTheView) return;
    // The previous frame was handed over whole: once it is presented, its targets hold what it
    // drew and nothing writes them until this frame's lists run.
    DxGetRenderThread().WaitAllPresented();
    g_run.colour = Measure(kGBufferTarget, 0.0f, kShrineColumnsEnd);
    g_run.depth = Measure(kSceneDepth, 0.0f, kShrineColumnsEnd);
    g_run.frame = Measure(kFrameBuffer, 0.0f, kShrineColumnsEnd);
    g_run.staticColour = Measure(kGBufferTarget, kShrineColumnsEnd, kStaticRingsSplit);
    g_run.staticDepth = Measure(kSceneDepth, kShrineColumnsEnd, kStaticRingsSplit);
    g_run.staticFrame = Measure(kFrameBuffer, kShrineColumnsEnd, kStaticRingsSplit);
    g_run.secondColour = Measure(kGBufferTarget, kStaticRingsSplit, 1.0f);
    g_run.secondFrame = Measure(kFrameBuffer, kStaticRingsSplit, 1.0f);
    g_run.sceneDepth = MeasureDepth(kSceneDepth, 0.0f, kShrineColumnsEnd);
    g_run.resolvedDepth = MeasureDepth(kResolvedDepth, 0.0f, kShrineColumnsEnd);
    g_run.staticSceneDepth = MeasureDepth(kSceneDepth, kShrineColumnsEnd, 1.0f);
    g_run.staticResolvedDepth = MeasureDepth(kResolvedDepth, kShrineColumnsEnd, 1.0f);
    g_run.resolvedMismatches = ResolvedMismatches();
    g_run.downsample = MeasureDownsample();
    g_run.cullProjection = CullProjectionFromTheCameraLibrary();
    MeasureCullingReadBack();
    const DxRenderTarget* frame = renGetTargetDescriptor(kFrameBuffer, false);
    if (frame != nullptr && frame->texture != nullptr && frame->texture->Bytes() != nullptr) {
        const d3d11::ID3D11Resource* texture = frame->texture;
        d3d11::DecodeColor(texture->Shape().format, texture->Bytes() + texture->Layout(0)->offset,
                           g_run.frameCorner);
    }
    g_run.shrineShading = Shade(g_run.frame);
    g_run.textColour = Measure(kGBufferTarget, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    g_run.textDepth = Measure(kSceneDepth, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    g_run.textFrame = Measure(kFrameBuffer, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    g_run.textSceneDepth = MeasureDepth(kSceneDepth, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    g_run.textBluePixels = BluePixels(kFrameBuffer, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    g_run.textDepthOffGlyphs =
        ChangedOutside(kSceneDepth, kGBufferTarget, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    g_run.textGlyphsOffDepth =
        ChangedOutside(kGBufferTarget, kSceneDepth, 0.0f, kShrineColumnsEnd, kTextRowsStart, kRingRowsStart);
    for (const TextObject* o = TextObjects_FirstActive(); o != nullptr; o = o->next) {
        if (o->nodeWorld == nullptr) continue; // made by a text client
        g_run.textGlyphs = o->glyphs.count;
        g_run.textLines = o->lineCount;
        g_run.textDraws = static_cast<uint32_t>(o->slotCount);
        const float* m = o->passes[o->parity ^ 1].textToWorld;
        g_run.textLeft = o->minX * m[0] + m[12];
        g_run.textRight = o->maxRight * m[0] + m[12];
    }
}

// A ring of radius 0.93 at z = 20 seen from six units in front and one above its centre: a small
// patch below the vertical middle, centred on the column its x puts it at.
void ExpectRingRegion(const Coverage& c, float centreColumn, const char* what, float widthTolerance = 0.1f) {
    ASSERT_TRUE(c.read) << what;
    ASSERT_GT(c.changed, 0u) << what << ": nothing drew into it";
    const float cx = 0.5f * static_cast<float>(c.minX + c.maxX) / static_cast<float>(c.width);
    const float cy = 0.5f * static_cast<float>(c.minY + c.maxY) / static_cast<float>(c.height);
    EXPECT_NEAR(cx, centreColumn, 0.05f) << what;
    EXPECT_GT(cy, 0.5f) << what;
    EXPECT_LT(cy, 0.8f) << what;
    EXPECT_LT(c.maxX - c.minX, c.width / 3) << what << ": the patch is the ring's, not the frame's";
    EXPECT_LT(c.maxY - c.minY, c.height / 3) << what;
    // Seen from six units away the ring's 2 x 0.93 spans 2 x 0.93 / 6 x (1 / 0.6) half-heights of
    // the frame across: as many pixels as the same length upright would, whatever the aspect.
    const float expectedWidth = 2.0f * 0.93f / 6.0f / 0.6f * 0.5f * static_cast<float>(c.height);
    EXPECT_NEAR(static_cast<float>(c.maxX - c.minX), expectedWidth, widthTolerance * expectedWidth)
        << what << ": the ring is stretched sideways";
}

// The ring's pixels hold the depth its distance gives, every other pixel the far plane: as many
// near the ring's depth as the G-buffer has ring pixels, give or take the silhouette's edge.
void ExpectRingDepth(const DepthValues& v, uint64_t ringPixels, const char* what) {
    ASSERT_TRUE(v.read) << what;
    EXPECT_EQ(v.other, 0u) << what << ": depths outside the ring's " << kRingFarthest << ".." << kRingNearest
                           << " (seen " << v.least << ".." << v.most << ")";
    EXPECT_GT(v.far, v.inRange) << what << ": the background is not at the far plane";
    EXPECT_NEAR(static_cast<double>(v.inRange), static_cast<double>(ringPixels),
                0.05 * static_cast<double>(ringPixels))
        << what << ": the ring's depth does not cover the ring";
}

void ExpectTheTextSign();

// It only reads the targets: it watches from the start, beside the other parts that only watch.
constexpr uint32_t kFramesOfTheRun = 120; // once the level is up, at most

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "shrine pixels", 0, [] { g_run = PixelRun{}; }, &Observe,
     [] { return g_run.framesWithView > kFramesWithTheView || apptest::FramesOfTurn(0) >= kFramesOfTheRun; },
     [](apptest::SampleRecord& record) { record.Put("shrine pixels.run", g_run); }});

TEST(ShrinePixelsBoot, TheOpaquePassDrawsTheShrineWhereTheTestCameraSeesIt) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    // The checks below read what the run recorded.
    g_run = record.Get<PixelRun>("shrine pixels.run");
    ASSERT_GT(g_run.framesWithView, kFramesWithTheView) << "gameplay never ran long enough";
    // The shrine's model at x = -4, on the camera's axis; the static ring 2.5 to its right.
    ExpectRingRegion(g_run.colour, 0.5f, "the shrine in the G-buffer's first target");
    ExpectRingRegion(g_run.depth, 0.5f, "the shrine in the scene depth");
    ExpectRingRegion(g_run.staticColour, kStaticRingColumn, "the static ring in the G-buffer's first target");
    ExpectRingRegion(g_run.staticDepth, kStaticRingColumn, "the static ring in the scene depth");
    // Five units off the axis the ring's depth widens its patch by a third.
    ExpectRingRegion(g_run.secondColour, kSecondRingColumn, "the static set's second ring in the G-buffer",
                     kOffAxisWidth);
    // The frame buffer: the background clear's colour around the lit rings, not the frame's clear.
    ExpectRingRegion(g_run.frame, 0.5f, "the shrine in the frame buffer");
    ExpectRingRegion(g_run.staticFrame, kStaticRingColumn, "the static ring in the frame buffer");
    ExpectRingRegion(g_run.secondFrame, kSecondRingColumn, "the static set's second ring in the frame buffer",
                     kOffAxisWidth);
    // Both static rings lie at the shrine's distance down the view axis.
    const uint64_t shrinePixels = g_run.colour.changed;
    const uint64_t staticPixels = g_run.staticColour.changed + g_run.secondColour.changed;
    ExpectRingDepth(g_run.sceneDepth, shrinePixels, "the shrine in the scene depth");
    ExpectRingDepth(g_run.staticSceneDepth, staticPixels, "the static rings in the scene depth");
    ExpectRingDepth(g_run.resolvedDepth, shrinePixels, "the shrine in the resolved depth");
    ExpectRingDepth(g_run.staticResolvedDepth, staticPixels, "the static rings in the resolved depth");
    EXPECT_EQ(g_run.resolvedMismatches, 0u) << "texels where the resolved depth is not the scene depth";
    // The downsample's products hold what that depth implies: the rings' tiles six units down the
    // view axis, give or take the torus's 0.95, the background at the far plane's distance.
    EXPECT_TRUE(g_run.cullProjection) << "the culling pass does not take the camera library's projection";
    // The sample's culled objects go round the read-back ring into the slot masks; the headless
    // box culling answers "no result" for each, so the rings above were drawn by the CPU tests.
    EXPECT_GT(g_run.cullReadA + g_run.cullReadB, 0u)
        << "no visibility words came back for the sample's objects";
    EXPECT_EQ(g_run.cullWordsWithResult, 0u);
    EXPECT_EQ(g_run.cullMasksWithResult, 0u);
    const DownsampleProducts& down = g_run.downsample;
    ASSERT_TRUE(down.read) << "the depth downsample's products are not readable";
    // Its depth-from-texture draw brings the float depth to the half-size depth target.
    EXPECT_GT(down.halfDepthTexels, 0u) << "the half-size depth is not readable";
    EXPECT_EQ(down.halfDepthMismatches, 0u) << "half-size depth texels unlike the scene depth at their 2 x 2";
    EXPECT_GT(down.halfDepthNear, 0u) << "no ring in the half-size depth";
    EXPECT_GT(down.flagTiles, 0u) << "the tile flags are not readable";
    EXPECT_EQ(down.flagMismatches, 0u) << "tile flags unlike their tile's eighth-size depth";
    EXPECT_GT(down.edgeTiles, 0u) << "no tile at the rings' edges is a depth edge";
    EXPECT_GT(down.vectorTexels, 0u) << "the bilateral vectors are not readable";
    EXPECT_EQ(down.vectorMismatches, 0u)
        << "bilateral vectors to a half-size texel farther off than their own";
    EXPECT_GT(down.vectorsAway, 0u)
        << "no bilateral vector leaves its own half-size texel at the rings' edges";
    EXPECT_GT(down.dilatedTexels, 0u) << "the dilated velocity is not readable";
    EXPECT_EQ(down.dilatedMismatches, 0u) << "dilated velocities from outside their 3 x 3";
    EXPECT_GT(down.pyramidTexels, 0u);
    EXPECT_EQ(down.pyramidMismatches, 0u) << "pyramid texels that are not the farthest depth below them";
    EXPECT_EQ(down.eighthMismatches, 0u) << "eighth-size texels unlike their tile's depth range";
    ASSERT_GT(down.ringTiles, 0u);
    EXPECT_GT(down.ringTileNearest, 6.0f - 0.95f - 0.01f);
    EXPECT_LT(down.ringTileFarthest, 6.0f + 0.95f + 0.01f);
    EXPECT_NEAR(down.farTileDistance, kFar, 0.01f * kFar);
    EXPECT_EQ(down.halfMismatches, 0u) << "half-size normals not from the nearest of their four";
    EXPECT_GT(down.halfTexels, 0u);
    EXPECT_GE(down.last.nearest, kRingFarthest);
    EXPECT_LE(down.last.nearest, kRingNearest + 1e-6f);
    EXPECT_EQ(down.last.farthest, 0.0f);
    EXPECT_EQ(down.last.geometry, down.geometryTexels);
    EXPECT_GT(down.geometryTexels, 0u);
    EXPECT_GT(down.cullTexels, 0u) << "the culling pass's pyramid is not readable";
    EXPECT_EQ(down.cullMismatches, 0u) << "culling pyramid texels that are not the farthest depth below them";
    const float frameClear[3] = {0.1f, 0.2f, 0.1f};
    float off = 0.0f;
    for (int c = 0; c < 3; ++c) off = std::max(off, std::fabs(g_run.frameCorner[c] - frameClear[c]));
    EXPECT_GT(off, 0.05f) << "the frame buffer still holds the frame's clear colour";
    // The default environment's background colour, white, stays around the rings.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(g_run.frameCorner[c], 1.0f, 0.01f) << "background channel " << c;
    // The sun (white, intensity 2: colour 4) on the grey base map (texels of 17 and 34 of 255)
    // by N.L: lit grey pixels no brighter than 4 x 34 / 255, most of the ring lit.
    const Shading& lit = g_run.shrineShading;
    ASSERT_GT(lit.pixels, 0u);
    EXPECT_GT(lit.lit, lit.pixels / 2) << "the ring is mostly black: no light reached it";
    EXPECT_GT(lit.brightest, 0.25f) << "the brightest facets face the sun";
    EXPECT_LT(lit.brightest, 4.0f * 34.0f / 255.0f + 0.02f) << "brighter than albedo x light";
    EXPECT_LT(lit.greyest, 0.02f) << "white light on a grey map stays grey";
    printf("shrine pixels: colour %llu in [%u..%u] x [%u..%u] of %u x %u; depth %llu in [%u..%u] x [%u..%u]; "
           "frame buffer %llu in [%u..%u] x [%u..%u] around (%.3f, %.3f, %.3f)\n",
           static_cast<unsigned long long>(g_run.colour.changed), g_run.colour.minX, g_run.colour.maxX,
           g_run.colour.minY, g_run.colour.maxY, g_run.colour.width, g_run.colour.height,
           static_cast<unsigned long long>(g_run.depth.changed), g_run.depth.minX, g_run.depth.maxX,
           g_run.depth.minY, g_run.depth.maxY, static_cast<unsigned long long>(g_run.frame.changed),
           g_run.frame.minX, g_run.frame.maxX, g_run.frame.minY, g_run.frame.maxY, g_run.frameCorner[0],
           g_run.frameCorner[1], g_run.frameCorner[2]);
    printf(
        "shrine shading: %llu of %llu ring pixels lit, brightest channel %.3f, largest channel spread %.3f\n",
        static_cast<unsigned long long>(lit.lit), static_cast<unsigned long long>(lit.pixels), lit.brightest,
        lit.greyest);
    printf(
        "static ring pixels: colour %llu in [%u..%u] x [%u..%u]; depth %llu; frame buffer %llu in [%u..%u]\n",
        static_cast<unsigned long long>(g_run.staticColour.changed), g_run.staticColour.minX,
        g_run.staticColour.maxX, g_run.staticColour.minY, g_run.staticColour.maxY,
        static_cast<unsigned long long>(g_run.staticDepth.changed),
        static_cast<unsigned long long>(g_run.staticFrame.changed), g_run.staticFrame.minX,
        g_run.staticFrame.maxX);
    printf("second static ring pixels: colour %llu in [%u..%u]; frame buffer %llu in [%u..%u]\n",
           static_cast<unsigned long long>(g_run.secondColour.changed), g_run.secondColour.minX,
           g_run.secondColour.maxX, static_cast<unsigned long long>(g_run.secondFrame.changed),
           g_run.secondFrame.minX, g_run.secondFrame.maxX);
    printf("depth: shrine %llu at %.5f..%.5f (ring %.5f..%.5f), static rings %llu; resolved %llu and %llu, "
           "%llu texels unlike the scene depth\n",
           static_cast<unsigned long long>(g_run.sceneDepth.inRange), g_run.sceneDepth.least,
           g_run.sceneDepth.most, kRingFarthest, kRingNearest,
           static_cast<unsigned long long>(g_run.staticSceneDepth.inRange),
           static_cast<unsigned long long>(g_run.resolvedDepth.inRange),
           static_cast<unsigned long long>(g_run.staticResolvedDepth.inRange),
           static_cast<unsigned long long>(g_run.resolvedMismatches));
    printf("downsample: %llu pyramid texels (%llu off), %llu eighth tiles (%llu off, %llu with the rings at "
           "%.3f..%.3f, far %.1f), %llu half normals (%llu off), last values %.5f..%.5f over %u texels\n",
           static_cast<unsigned long long>(down.pyramidTexels),
           static_cast<unsigned long long>(down.pyramidMismatches),
           static_cast<unsigned long long>(down.eighthTexels),
           static_cast<unsigned long long>(down.eighthMismatches),
           static_cast<unsigned long long>(down.ringTiles), down.ringTileNearest, down.ringTileFarthest,
           down.farTileDistance, static_cast<unsigned long long>(down.halfTexels),
           static_cast<unsigned long long>(down.halfMismatches), down.last.farthest, down.last.nearest,
           down.last.geometry);
    printf("culling pyramid: %llu texels (%llu off, %llu nearer than the far plane)\n",
           static_cast<unsigned long long>(down.cullTexels),
           static_cast<unsigned long long>(down.cullMismatches),
           static_cast<unsigned long long>(down.cullNearTexels));
    printf("culling read-back: %u words of set A, %u of set B (%llu with a result, %llu masks with one)\n",
           g_run.cullReadA, g_run.cullReadB, static_cast<unsigned long long>(g_run.cullWordsWithResult),
           static_cast<unsigned long long>(g_run.cullMasksWithResult));
    printf("half-size depth: %llu texels (%llu off, %llu nearer than the far plane)\n",
           static_cast<unsigned long long>(down.halfDepthTexels),
           static_cast<unsigned long long>(down.halfDepthMismatches),
           static_cast<unsigned long long>(down.halfDepthNear));
    printf("tile flags: %llu tiles (%llu off, %llu depth edges)\n",
           static_cast<unsigned long long>(down.flagTiles),
           static_cast<unsigned long long>(down.flagMismatches),
           static_cast<unsigned long long>(down.edgeTiles));
    printf(
        "bilateral vectors: %llu texels (%llu off, %llu away from their own half texel); dilated velocity: "
        "%llu texels (%llu off)\n",
        static_cast<unsigned long long>(down.vectorTexels),
        static_cast<unsigned long long>(down.vectorMismatches),
        static_cast<unsigned long long>(down.vectorsAway),
        static_cast<unsigned long long>(down.dilatedTexels),
        static_cast<unsigned long long>(down.dilatedMismatches));
    printf(
        "text sign: %u glyphs on %u lines, %u draws, x %.3f..%.3f; G-buffer %llu in [%u..%u] x [%u..%u]; "
        "depth %llu (%llu at the sign's depth, %llu off the glyphs, %llu glyph texels without); frame buffer "
        "%llu, %llu in its blue\n",
        g_run.textGlyphs, g_run.textLines, g_run.textDraws, g_run.textLeft, g_run.textRight,
        static_cast<unsigned long long>(g_run.textColour.changed), g_run.textColour.minX,
        g_run.textColour.maxX, g_run.textColour.minY, g_run.textColour.maxY,
        static_cast<unsigned long long>(g_run.textDepth.changed),
        static_cast<unsigned long long>(g_run.textSceneDepth.inRange),
        static_cast<unsigned long long>(g_run.textDepthOffGlyphs),
        static_cast<unsigned long long>(g_run.textGlyphsOffDepth),
        static_cast<unsigned long long>(g_run.textFrame.changed),
        static_cast<unsigned long long>(g_run.textBluePixels));
    ExpectTheTextSign();
}

// The world x of a column of the frame at the shrine's distance (six units, the vertical
// field's cotangent 1/0.6, the frame's aspect).
float ColumnOf(float x, const Coverage& c) {
    const float aspect = static_cast<float>(c.width) / static_cast<float>(c.height);
    return 0.5f + 0.5f * ((x + 4.0f) / 6.0f) / 0.6f / aspect;
}

void ExpectTheTextSign() {
    // "Wyrmfall": the eight glyphs of the language package's font, on one line, one draw.
    EXPECT_EQ(g_run.textGlyphs, 8u);
    EXPECT_EQ(g_run.textLines, 1u);
    EXPECT_EQ(g_run.textDraws, 1u);
    for (const Coverage* c : {&g_run.textColour, &g_run.textDepth, &g_run.textFrame}) {
        ASSERT_TRUE(c->read);
        ASSERT_GT(c->changed, 0u) << "no glyph in the text band";
        // The glyphs lie between the laid-out extent's columns, a little of the font's margin aside.
        const float left = ColumnOf(g_run.textLeft, *c), right = ColumnOf(g_run.textRight, *c);
        EXPECT_GE(static_cast<float>(c->minX), (left - 0.01f) * static_cast<float>(c->width));
        EXPECT_LE(static_cast<float>(c->maxX), (right + 0.01f) * static_cast<float>(c->width));
        EXPECT_GT(static_cast<float>(c->maxX - c->minX), 0.8f * (right - left) * static_cast<float>(c->width))
            << "the glyphs do not span the laid-out line";
        // A line 0.6 units high, 0.25 of the height down: rows 0.25 to 0.33.
        EXPECT_GT(c->minY, static_cast<uint32_t>(0.24f * static_cast<float>(c->height)));
        EXPECT_LT(c->maxY, static_cast<uint32_t>(0.34f * static_cast<float>(c->height)));
    }
    // Glyphs, not boxes: the cells' transparent texels draw nothing, so well under half of the
    // line's box is covered.
    const Coverage& c = g_run.textColour;
    const uint64_t box = uint64_t{c.maxX - c.minX + 1} * (c.maxY - c.minY + 1);
    EXPECT_LT(c.changed, box / 2);
    // The text's depth is the sign's, six units down the view axis.
    EXPECT_EQ(g_run.textSceneDepth.other, 0u);
    EXPECT_EQ(g_run.textSceneDepth.inRange, g_run.textDepth.changed);
    // The depth pre-pass keeps the glyphs' discard: depth only where the colour pass drew, so
    // what lies behind a cell's empty texels stays visible.
    EXPECT_EQ(g_run.textDepthOffGlyphs, 0u) << "depth texels outside the glyphs";
    EXPECT_EQ(g_run.textGlyphsOffDepth, 0u) << "glyph texels without depth";
    // Lit, its style's dark blue shows on the white background.
    EXPECT_GT(g_run.textBluePixels, c.changed / 2);
}

} // namespace
