// The running sample (the shared run "pixels", app/tests/sample_run.h): once the game camera
// ("CAM_Zez100_Overview", camera view 1) gives the frame its main view, the depth pre-pass and the opaque
// pass draw the shrine's model into the scene depth and the first G-buffer target, in the region of the
// screen where view 1 projects it, and the shrine's static ring set beside it (two instances of one ring,
// drawn as one instanced packet, each where its own record puts it); the depth downsample copies the scene
// depth into the float depth the lighting reads; the lighting (the level's sun, fed to the light set by the
// light server) and the combined post passes bring them to the frame buffer, lit, over the background. The
// second check reads the level's floor and boxes through the same view.
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/services/presentation/camera_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/gallery_picture.h"
#include "app/tests/sample_depth.h"
#include "app/tests/sample_run.h"
#include "app/tests/shrine_region.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_render_thread.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "render/passes/programs/ren_depth_programs.h"
#include "render/passes/ren_pass_depth.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/views/ren_frame_constants.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"
#include "ui/text_object.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace shrine_pixels_boot {
namespace {

// Frames with the main view before the targets are read: the model's geometry and material
// are resident well before then, and the shrine's script has not yet moved it (its 30th update).
constexpr uint32_t kFramesWithTheView = 24;
// Frames the boxes stand still before the targets are read: past the frames in flight and the
// frame whose velocity still reprojects their last move.
constexpr uint32_t kFramesAtRest = 6;
constexpr uint32_t kMovingFramesRead = 40; // at most, while the boxes fall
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
    uint64_t warm;        // lit pixels whose red passes their blue, green between them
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

/// A world box seen through camera view 1: its rectangle on the frame (fractions, y down), where
/// its centre and its x extent at the centre's depth fall, and the reversed depths and view-axis
/// distances of its nearest and farthest corners.
struct Projected {
    bool valid;
    float x0, x1, y0, y1;
    float cx, cy, width; // width: the centre's x extent, a fraction of the frame's width
    float nearDepth, farDepth;
    float nearDistance, farDistance;
};

/// What a point of the level shows through view 1: the texels of a small window around where it
/// projects that hold a surface in the scene depth and in the first G-buffer target.
struct Probe {
    bool projected;
    float x, y;
    uint32_t texels, depthTexels, colourTexels;
    float pointDepth;   // the probed point's own reversed depth
    float surfaceDepth; // the scene depth at its pixel: what the depth test kept there
    float planeDepth;   // for a face's probe: the face's plane's depth at that pixel's centre
};
constexpr int kProbes = 6; // the floor, three boxes and the static set's two rings
constexpr const char* kProbeNames[kProbes] = {"GO_PhysFloor", "GO_PhysBox1", "GO_PhysBox2",
                                              "GO_PhysBox3",  "ring 1",      "ring 2"};

/// One of the level's other drawn objects at the probed point of one of its parts: the scene depth
/// there lies within that part's box (its surface, not something before or behind it).
struct Seen {
    bool found;
    float at[3]; // the probed point in the world
    Probe probe;
    Projected box; // the part's box
};
constexpr int kSeen = 4;
constexpr const char* kSeenNames[kSeen] = {"GO_Bridge", "GO_PropStand", "GO_StandLamp", "GO_Lantern"};
// About each object: the part's centre, its half extents and the point probed on it (the bridge's
// deck at its top face's centre, the stand's post halfway up, the lamp's head, the lantern's body).
constexpr float kSeenCentre[kSeen][3] = {{1, 0.9f, -3}, {0, 0.95f, 0}, {0, -0.025f, 0}, {0, 0.2f, 0}};
constexpr float kSeenHalf[kSeen][3] = {
    {2, 0.1f, 5}, {0.06f, 0.85f, 0.06f}, {0.18f, 0.175f, 0.18f}, {0.15f, 0.2f, 0.15f}};
constexpr float kSeenPoint[kSeen][3] = {{1, 1, -3}, {0, 0.95f, 0}, {0, -0.025f, 0}, {0, 0.2f, 0}};

struct PixelRun {
    // Where the view draws the walking bodies (the hero, the shrine's walker), x0, x1, y0, y1: the
    // gallery picture caught their walk at another moment, so its comparison leaves them out.
    uint32_t walkingBodies;
    float walkingBodyBoxes[2][4];
    uint32_t framesWithView;
    // The frames in a row the three boxes' world matrices stood unchanged, and whether the targets
    // were read: the reading waits for the boxes to come to rest, so what the frame drew is where
    // the objects stand now and no velocity of the frames before lingers.
    uint32_t framesAtRest;
    bool measured;
    // While the boxes fall: the frames read, the dilated-velocity texels whose 3 x 3 of float depth
    // is all background, and those of them whose dilated velocity is not the velocity the frame's
    // background clear wrote there (a texel an object uncovered that kept the object's velocity).
    uint32_t movingFramesRead;
    uint64_t backgroundVelocityTexels, staleVelocityTexels;
    Mat44 boxes[3];
    bool viewReady; // the camera-ready mark stood when the targets were read
    int32_t runState;
    char cameraName[56];     // the game camera's primary camera, as the run report names it
    int32_t readyFrame;      // the frame of its camera-ready event
    uint32_t firstViewFrame; // the first frame with the view
    float viewNear, viewFar;
    Projected shrineBox, staticBox, secondBox, textBox;
    float textTop, textBottom;             // rows of the sign's line's edges (y 2.775 and 2.175)
    float textLeftColumn, textRightColumn; // columns of the laid-out extent's two ends
    float textStartColumn, textEndColumn;  // columns of the line's first and last glyph's ends
    Probe probes[kProbes];
    float objectAt[kProbes][3]; // where the probed objects stood
    Seen seen[kSeen];           // the bridge, the stand, its lamp and the lantern
    Probe tops[4];              // the floor's and each box's top-face centre
    float topAt[4][3];
    float horizonRow; // where the view puts the horizon (y = 0 far away)
    uint64_t aboveHorizonTexels, aboveHorizonDepth, aboveHorizonColour;
    Coverage colour, depth, frame;
    DepthValues sceneDepth, resolvedDepth, staticSceneDepth, staticResolvedDepth;
    uint64_t resolvedMismatches;                     // texels where the resolved depth is not the scene depth
    Coverage staticColour, staticDepth, staticFrame; // right of the shrine's columns
    Coverage secondColour, secondFrame;              // the set's second instance, further right
    float frameCorner[4];                            // the frame buffer's top-left pixel: the background
    int32_t toneMode;                                // the main view's published tone mode then
    Shading shrineShading;
    DownsampleProducts downsample;
    float sceneNearest;  // the largest scene depth of the frame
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
    float textStart, textEnd;  // world x of the line's start and end (its local left and right)
};
// The ring's torus reaches 0.93 from its centre in x and z, 0.28 in y.
constexpr float kRingHalf[3] = {0.93f, 0.28f, 0.93f};
constexpr float kShrineAt[3] = {-4.0f, 0.0f, 20.0f};
constexpr float kStaticAt[3] = {-1.5f, 0.0f, 20.0f};
constexpr float kSecondAt[3] = {1.0f, 0.0f, 20.0f};
// Pixels around a projected box that its measure takes in.
constexpr float kMarginPixels = 3.0f;
PixelRun g_run{};

Coverage Measure(int32_t target, float fromColumn, float toColumn, float fromRow, float toRow) {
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
            if (hi > 0.02f && c[0] > c[2] && c[0] >= c[1] && c[1] >= c[2]) ++s.warm;
            s.brightest = std::max(s.brightest, hi);
            s.greyest = std::max(s.greyest, hi - lo);
        }
    return s;
}

using apptest::DepthAt;

const d3d11::ID3D11Resource* TargetTexture(int32_t target) {
    const DxRenderTarget* descriptor = renGetTargetDescriptor(target, false);
    if (descriptor == nullptr || descriptor->texture == nullptr) return nullptr;
    const d3d11::ID3D11Resource* texture = descriptor->texture;
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    if (layout == nullptr || texture->Bytes() == nullptr || layout->width == 0) return nullptr;
    return layout->rowPitch / layout->width == 4 ? texture : nullptr;
}

// Depths of a box's region: those between its farthest and nearest corners' depths are its surface's.
DepthValues MeasureDepth(int32_t target, const Projected& box) {
    const float fromColumn = box.x0, toColumn = box.x1, fromRow = box.y0, toRow = box.y1;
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
            if (d >= box.farDepth - 1e-6f && d <= box.nearDepth + 1e-6f)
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

// A world box through view 1: the corners' screen points (fractions, y down) and depths.
Projected ProjectBox(const camera::View& view, const float centre[3], const float half[3]) {
    Projected p{true, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1e30f, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 at = Vec4_Set(centre[0] + ((corner & 1) != 0 ? half[0] : -half[0]),
                                 centre[1] + ((corner & 2) != 0 ? half[1] : -half[1]),
                                 centre[2] + ((corner & 4) != 0 ? half[2] : -half[2]), 1.0f);
        const Vec4 s = view.WorldToScreenPoint(at);
        const float distance = -Vec4_GetZ(Mat44_Transform(at, view.ViewMatrix));
        p.valid = p.valid && distance > 0.0f;
        p.x0 = std::min(p.x0, Vec4_GetX(s)), p.x1 = std::max(p.x1, Vec4_GetX(s));
        p.y0 = std::min(p.y0, Vec4_GetY(s)), p.y1 = std::max(p.y1, Vec4_GetY(s));
        p.nearDepth = std::max(p.nearDepth, Vec4_GetZ(s)), p.farDepth = std::min(p.farDepth, Vec4_GetZ(s));
        p.nearDistance = std::min(p.nearDistance, distance),
        p.farDistance = std::max(p.farDistance, distance);
    }
    const Vec4 c = view.WorldToScreenPoint(Vec4_Set(centre[0], centre[1], centre[2], 1.0f));
    const Vec4 l = view.WorldToScreenPoint(Vec4_Set(centre[0] - half[0], centre[1], centre[2], 1.0f));
    const Vec4 r = view.WorldToScreenPoint(Vec4_Set(centre[0] + half[0], centre[1], centre[2], 1.0f));
    p.cx = Vec4_GetX(c), p.cy = Vec4_GetY(c), p.width = std::fabs(Vec4_GetX(r) - Vec4_GetX(l));
    // A few pixels more on each side: the rasteriser's coverage of the silhouette's edge.
    const camera::ScreenInputs& screen = camera::ScreenInputs_Get();
    const float mx = kMarginPixels / float(std::max(screen.width, 1)),
                my = kMarginPixels / float(std::max(screen.height, 1));
    p.x0 = std::clamp(p.x0 - mx, 0.0f, 1.0f), p.x1 = std::clamp(p.x1 + mx, 0.0f, 1.0f);
    p.y0 = std::clamp(p.y0 - my, 0.0f, 1.0f), p.y1 = std::clamp(p.y1 + my, 0.0f, 1.0f);
    return p;
}

Coverage Measure(int32_t target, const Projected& box) {
    return Measure(target, box.x0, box.x1, box.y0, box.y1);
}

// The texels of a 5 x 5 window around a point's projection holding a surface: a scene depth
// nearer than the far plane, a G-buffer texel other than the clear's.
Probe ProbeAt(const camera::View& view, const float at[3]) {
    Probe probe{};
    const Vec4 world = Vec4_Set(at[0], at[1], at[2], 1.0f);
    if (!(-Vec4_GetZ(Mat44_Transform(world, view.ViewMatrix)) > 0.0f)) return probe;
    const Vec4 s = view.WorldToScreenPoint(world);
    probe.projected = true;
    probe.x = Vec4_GetX(s), probe.y = Vec4_GetY(s);
    probe.pointDepth = Vec4_GetZ(s);
    const d3d11::ID3D11Resource* depth = TargetTexture(kSceneDepth);
    const d3d11::ID3D11Resource* colour = TargetTexture(kGBufferTarget);
    if (depth == nullptr || colour == nullptr) return probe;
    const d3d11::SubresourceLayout* layout = colour->Layout(0);
    const uint8_t* clear = colour->Bytes() + layout->offset;
    const auto px = static_cast<int64_t>(probe.x * float(layout->width)),
               py = static_cast<int64_t>(probe.y * float(layout->height));
    if (px >= 0 && py >= 0 && px < int64_t(layout->width) && py < int64_t(layout->height))
        probe.surfaceDepth = DepthAt(depth, uint32_t(px), uint32_t(py));
    for (int64_t y = py - 2; y <= py + 2; ++y)
        for (int64_t x = px - 2; x <= px + 2; ++x) {
            if (x < 0 || y < 0 || x >= int64_t(layout->width) || y >= int64_t(layout->height)) continue;
            ++probe.texels;
            probe.depthTexels += DepthAt(depth, uint32_t(x), uint32_t(y)) != 0.0f ? 1u : 0u;
            probe.colourTexels +=
                std::memcmp(clear + size_t(y) * layout->rowPitch + size_t(x) * 4, clear, 4) != 0;
        }
    return probe;
}

// Where the ray through the centre of a probe's pixel meets the plane through `at` with normal
// `up`: that point's reversed depth (0 when the ray runs along the plane).
float PlaneDepthAtPixel(const camera::View& view, const Probe& probe, const float at[3], Vec4 up) {
    const d3d11::ID3D11Resource* colour = TargetTexture(kGBufferTarget);
    if (colour == nullptr || !probe.projected) return 0.0f;
    const d3d11::SubresourceLayout* layout = colour->Layout(0);
    const float w = float(layout->width), h = float(layout->height);
    const float ndcX = 2.0f * (std::floor(probe.x * w) + 0.5f) / w - 1.0f;
    const float ndcY = 1.0f - 2.0f * (std::floor(probe.y * h) + 0.5f) / h;
    const Mat44 inverse = Mat44_Inverse(view.ViewProjection);
    auto unproject = [&](float depth) {
        const Vec4 p = Mat44_Transform(Vec4_Set(ndcX, ndcY, depth, 1.0f), inverse);
        return Vec4_Scale(p, 1.0f / Vec4_GetW(p));
    };
    const Vec4 nearPoint = unproject(1.0f), farPoint = unproject(0.5f);
    const Vec4 ray = Vec4_Sub(farPoint, nearPoint);
    const auto dot = [](Vec4 a, Vec4 b) {
        return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
    };
    const float along = dot(ray, up);
    if (std::fabs(along) < 1e-9f) return 0.0f;
    const float t = dot(Vec4_Sub(Vec4_Set(at[0], at[1], at[2], 1.0f), nearPoint), up) / along;
    const Vec4 hit = Vec4_SetW(Vec4_Add(nearPoint, Vec4_Scale(ray, t)), Vec4_Splat(1.0f));
    const Vec4 clip = Mat44_Transform(hit, view.ViewProjection);
    return Vec4_GetZ(clip) / Vec4_GetW(clip);
}

// The level through view 1: its floor's centre (the top face's), each box where its object
// stands and each ring of the static set; and the rows above the horizon, the background.
void ProbeTheLevel(const camera::View& view) {
    for (int i = 0; i < 4; ++i) {
        goGameObject* object = apptest::SampleLevelObject(kProbeNames[i]);
        if (object == nullptr) continue;
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        float at[4];
        Vec4_Store(world.r[3], at);
        if (i == 0) at[1] += 0.5f; // the floor's top face
        std::memcpy(g_run.objectAt[i], at, sizeof g_run.objectAt[i]);
        g_run.probes[i] = ProbeAt(view, at);
        // The top face's centre, half a unit along the object's up axis (the floor is 1 high, the
        // boxes are unit boxes): the nearest surface there, whatever order the faces are drawn in.
        float top[4];
        Vec4_Store(Vec4_Add(world.r[3], Vec4_Scale(world.r[1], 0.5f)), top);
        std::memcpy(g_run.topAt[i], top, sizeof g_run.topAt[i]);
        g_run.tops[i] = ProbeAt(view, top);
        g_run.tops[i].planeDepth = PlaneDepthAtPixel(view, g_run.tops[i], top, world.r[1]);
    }
    for (int i = 0; i < kSeen; ++i) {
        goGameObject* object = apptest::SampleLevelObject(kSeenNames[i]);
        Seen& seen = g_run.seen[i];
        seen.found = object != nullptr;
        if (object == nullptr) continue;
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        const auto place = [&](const float local[3], float out[3]) {
            float p[4];
            Vec4_Store(Mat44_Transform(Vec4_Set(local[0], local[1], local[2], 1.0f), world), p);
            std::memcpy(out, p, 3 * sizeof(float));
        };
        float centre[3];
        place(kSeenCentre[i], centre);
        place(kSeenPoint[i], seen.at);
        seen.probe = ProbeAt(view, seen.at);
        seen.box = ProjectBox(view, centre, kSeenHalf[i]);
    }
    std::memcpy(g_run.objectAt[4], kStaticAt, sizeof kStaticAt);
    std::memcpy(g_run.objectAt[5], kSecondAt, sizeof kSecondAt);
    g_run.probes[4] = ProbeAt(view, kStaticAt);
    g_run.probes[5] = ProbeAt(view, kSecondAt);
    // The horizon: a point of the ground far along the view's heading.
    const Vec4 forward = view.CameraMatrix.r[2];
    const Vec4 eye = view.CameraMatrix.r[3];
    const Vec4 far = Vec4_Set(Vec4_GetX(eye) - 1000.0f * Vec4_GetX(forward), 0.0f,
                              Vec4_GetZ(eye) - 1000.0f * Vec4_GetZ(forward), 1.0f);
    g_run.horizonRow = Vec4_GetY(view.WorldToScreenPoint(far));
    const d3d11::ID3D11Resource* depth = TargetTexture(kSceneDepth);
    const d3d11::ID3D11Resource* colour = TargetTexture(kGBufferTarget);
    if (depth == nullptr || colour == nullptr || !(g_run.horizonRow > 0.0f)) return;
    const d3d11::SubresourceLayout* layout = colour->Layout(0);
    const uint8_t* clear = colour->Bytes() + layout->offset;
    const auto rows = static_cast<uint32_t>(std::min(g_run.horizonRow, 1.0f) * float(layout->height));
    for (uint32_t y = 0; y + 1 < rows; ++y)
        for (uint32_t x = 0; x < layout->width; ++x) {
            ++g_run.aboveHorizonTexels;
            g_run.aboveHorizonDepth += DepthAt(depth, x, y) != 0.0f ? 1u : 0u;
            g_run.aboveHorizonColour +=
                std::memcmp(clear + size_t{y} * layout->rowPitch + size_t{x} * 4, clear, 4) != 0;
        }
}

// Where only background lies around a texel (its 3 x 3 of float depth at the far plane), the
// dilation takes that texel's own velocity: the background clear's, the same as the velocity
// target holds once the frame is drawn.
void MeasureBackgroundVelocity() {
    const d3d11::ID3D11Resource* depth = TargetResource(kResolvedDepth);
    const d3d11::ID3D11Resource* velocity = TargetResource(kVelocity);
    const d3d11::ID3D11Resource* dilated = TargetResource(kVelocityDilated);
    if (depth == nullptr || velocity == nullptr || dilated == nullptr) return;
    const uint32_t w = depth->Layout(0)->width, h = depth->Layout(0)->height;
    if (velocity->Layout(0)->width != w || velocity->Layout(0)->height != h ||
        dilated->Layout(0)->width != w || dilated->Layout(0)->height != h || w < 3 || h < 3)
        return;
    ++g_run.movingFramesRead;
    std::vector<uint8_t> far(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float d[4];
            Decode(depth, 0, x, y, d);
            far[size_t{y} * w + x] = d[0] == 0.0f ? 1 : 0;
        }
    const uint32_t element = d3d11::GetFormatInfo(velocity->Shape().format).bytes;
    const auto at = [&](const d3d11::ID3D11Resource* t, uint32_t x, uint32_t y) {
        return t->Bytes() + t->Layout(0)->offset + size_t{y} * t->Layout(0)->rowPitch + size_t{x} * element;
    };
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            bool background = true;
            for (uint32_t sy = y - 1; sy <= y + 1 && background; ++sy)
                for (uint32_t sx = x - 1; sx <= x + 1; ++sx)
                    if (far[size_t{sy} * w + sx] == 0) {
                        background = false;
                        break;
                    }
            if (!background) continue;
            ++g_run.backgroundVelocityTexels;
            g_run.staleVelocityTexels += std::memcmp(at(dilated, x, y), at(velocity, x, y), element) != 0;
        }
}

// The boxes' world matrices against the last frame's: the frames in a row they stood still.
void TrackTheBoxes() {
    bool still = true;
    for (int i = 0; i < 3; ++i) {
        goGameObject* object = apptest::SampleLevelObject(kProbeNames[1 + i]);
        if (object == nullptr) {
            g_run.framesAtRest = 0;
            return;
        }
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        still = still && std::memcmp(&world, &g_run.boxes[i], sizeof world) == 0;
        g_run.boxes[i] = world;
    }
    g_run.framesAtRest = still ? g_run.framesAtRest + 1 : 0;
}

// The present after the reading, captured as the gallery's pictures are: the still level from the
// game camera, as docs/gallery/level.png shows it.
char g_picturePath[512];

void NoteTheWalkingBodies() {
    g_run.walkingBodies = 0;
    for (const std::array<float, 4>& box :
         apptest::WalkingBodyRegions({apptest::SampleHero(), apptest::SampleLevelObject("GO_Shrine")}))
        if (g_run.walkingBodies < 2)
            std::copy(box.begin(), box.end(), g_run.walkingBodyBoxes[g_run.walkingBodies++]);
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    // Frames with the game camera's main view: from its camera-ready mark.
    if (!CameraServices_ViewReady() || g_run.measured) return;
    if (g_run.framesWithView == 0) g_run.firstViewFrame = Frame_Number();
    TrackTheBoxes();
    // While they fall, what the frame before drew: its dilated velocity against its velocity.
    if (g_run.framesWithView > 2 && g_run.framesAtRest == 0 && g_run.movingFramesRead < kMovingFramesRead) {
        DxGetRenderThread().WaitAllPresented();
        MeasureBackgroundVelocity();
    }
    if (++g_run.framesWithView <= kFramesWithTheView || g_run.framesAtRest < kFramesAtRest) return;
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return;
    // The previous frame was handed over whole: once it is presented, its targets hold what it
    // drew and nothing writes them until this frame's lists run. The view is as that frame's.
    DxGetRenderThread().WaitAllPresented();
    g_run.measured = true;
    DxSetPresentCapture(DxGetRenderThread().FramesBegun() + 1, g_picturePath);
    NoteTheWalkingBodies();
    g_run.viewReady = CameraServices_ViewReady();
    g_run.runState = CameraServices_RunState();
    std::strncpy(g_run.cameraName, CameraServices_GameCameraName(), sizeof g_run.cameraName - 1);
    g_run.readyFrame = CameraServices_ReadyFrame();
    g_run.viewNear = -Vec4_GetX(view->NegNear);
    g_run.viewFar = -Vec4_GetX(view->NegFar);
    g_run.shrineBox = ProjectBox(*view, kShrineAt, kRingHalf);
    g_run.staticBox = ProjectBox(*view, kStaticAt, kRingHalf);
    g_run.secondBox = ProjectBox(*view, kSecondAt, kRingHalf);
    // Both rings of the set in one box, for their depths.
    const float setCentre[3] = {0.5f * (kStaticAt[0] + kSecondAt[0]), 0.0f, 20.0f};
    const float setHalf[3] = {0.5f * (kSecondAt[0] - kStaticAt[0]) + kRingHalf[0], kRingHalf[1],
                              kRingHalf[2]};
    const Projected set = ProjectBox(*view, setCentre, setHalf);
    g_run.colour = Measure(kGBufferTarget, g_run.shrineBox);
    g_run.depth = Measure(kSceneDepth, g_run.shrineBox);
    g_run.frame = Measure(kFrameBuffer, g_run.shrineBox);
    g_run.staticColour = Measure(kGBufferTarget, g_run.staticBox);
    g_run.staticDepth = Measure(kSceneDepth, g_run.staticBox);
    g_run.staticFrame = Measure(kFrameBuffer, g_run.staticBox);
    g_run.secondColour = Measure(kGBufferTarget, g_run.secondBox);
    g_run.secondFrame = Measure(kFrameBuffer, g_run.secondBox);
    g_run.sceneDepth = MeasureDepth(kSceneDepth, g_run.shrineBox);
    g_run.resolvedDepth = MeasureDepth(kResolvedDepth, g_run.shrineBox);
    g_run.staticSceneDepth = MeasureDepth(kSceneDepth, set);
    g_run.staticResolvedDepth = MeasureDepth(kResolvedDepth, set);
    g_run.resolvedMismatches = ResolvedMismatches();
    g_run.downsample = MeasureDownsample();
    if (const d3d11::ID3D11Resource* scene = TargetTexture(kSceneDepth)) {
        const uint32_t w = scene->Layout(0)->width, h = scene->Layout(0)->height;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                g_run.sceneNearest = std::max(g_run.sceneNearest, DepthAt(scene, x, y));
    }
    g_run.cullProjection = CullProjectionFromTheCameraLibrary();
    MeasureCullingReadBack();
    const DxRenderTarget* frame = renGetTargetDescriptor(kFrameBuffer, false);
    if (frame != nullptr && frame->texture != nullptr && frame->texture->Bytes() != nullptr) {
        const d3d11::ID3D11Resource* texture = frame->texture;
        d3d11::DecodeColor(texture->Shape().format, texture->Bytes() + texture->Layout(0)->offset,
                           g_run.frameCorner);
    }
    g_run.toneMode = renMainViewConstants().toneMode;
    // The set's ring at x = 1: the shrine's decal (at x = -1.5) colours the other.
    g_run.shrineShading = Shade(g_run.secondFrame);
    for (const TextObject* o = TextObjects_FirstActive(); o != nullptr; o = o->next) {
        if (o->nodeWorld == nullptr) continue; // made by a text client
        g_run.textGlyphs = o->glyphs.count;
        g_run.textLines = o->lineCount;
        g_run.textDraws = static_cast<uint32_t>(o->slotCount);
        const float* m = o->passes[o->parity ^ 1].textToWorld;
        // The line's ends in the world: the sign may be turned (it faces the overview camera).
        const float a = o->minX * m[0] + m[12], b = o->maxRight * m[0] + m[12];
        g_run.textLeft = std::min(a, b);
        g_run.textRight = std::max(a, b);
        g_run.textStart = a;
        g_run.textEnd = b;
    }
    // The sign's line: 0.6 high under its top edge at y = 2.775, on the shrine's plane; its box a
    // little wider and taller, clear of the rings below.
    const float signCentre[3] = {0.5f * (g_run.textLeft + g_run.textRight), 2.475f, kShrineAt[2]};
    const float signHalf[3] = {0.5f * (g_run.textRight - g_run.textLeft) + 0.3f, 0.45f, 0.05f};
    g_run.textBox = ProjectBox(*view, signCentre, signHalf);
    const auto row = [&](float y) {
        return Vec4_GetY(view->WorldToScreenPoint(Vec4_Set(signCentre[0], y, kShrineAt[2], 1.0f)));
    };
    const auto column = [&](float x) {
        return Vec4_GetX(view->WorldToScreenPoint(Vec4_Set(x, 2.475f, kShrineAt[2], 1.0f)));
    };
    g_run.textTop = row(2.775f), g_run.textBottom = row(2.175f);
    g_run.textLeftColumn = column(g_run.textLeft), g_run.textRightColumn = column(g_run.textRight);
    g_run.textStartColumn = column(g_run.textStart), g_run.textEndColumn = column(g_run.textEnd);
    const Projected& t = g_run.textBox;
    g_run.textColour = Measure(kGBufferTarget, t);
    g_run.textDepth = Measure(kSceneDepth, t);
    g_run.textFrame = Measure(kFrameBuffer, t);
    g_run.textSceneDepth = MeasureDepth(kSceneDepth, t);
    g_run.textBluePixels = BluePixels(kFrameBuffer, t.x0, t.x1, t.y0, t.y1);
    g_run.textDepthOffGlyphs = ChangedOutside(kSceneDepth, kGBufferTarget, t.x0, t.x1, t.y0, t.y1);
    g_run.textGlyphsOffDepth = ChangedOutside(kGBufferTarget, kSceneDepth, t.x0, t.x1, t.y0, t.y1);
    ProbeTheLevel(*view);
}

// A ring of radius 0.93 where view 1 projects it: a patch centred where its centre falls, as wide
// as its x extent at the centre's depth, inside its box's rectangle.
void ExpectRingRegion(const Coverage& c, const Projected& box, const char* what) {
    ASSERT_TRUE(box.valid) << what << ": behind the camera";
    ASSERT_TRUE(c.read) << what;
    ASSERT_GT(c.changed, 0u) << what << ": nothing drew into it";
    const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
    const float cx = 0.5f * static_cast<float>(c.minX + c.maxX + 1) / w;
    const float cy = 0.5f * static_cast<float>(c.minY + c.maxY + 1) / h;
    EXPECT_NEAR(cx, box.cx, 2.0f / w) << what;
    EXPECT_NEAR(cy, box.cy, 2.0f / h + 0.1f * (box.y1 - box.y0)) << what;
    // As wide as the ring's 2 x 0.93 at its depth: the perspective is the view's, not stretched.
    EXPECT_NEAR(static_cast<float>(c.maxX - c.minX + 1), box.width * w, 0.1f * box.width * w + 2.0f)
        << what << ": the ring is stretched sideways";
    EXPECT_GE(static_cast<float>(c.minY), box.y0 * h) << what;
    EXPECT_LE(static_cast<float>(c.maxY), box.y1 * h) << what;
}

// The ring's pixels hold a depth between its box's nearest and farthest, every other pixel the far
// plane: as many in that range as the G-buffer has ring pixels, give or take the silhouette's edge.
void ExpectRingDepth(const DepthValues& v, const Projected& box, uint64_t ringPixels, const char* what) {
    ASSERT_TRUE(v.read) << what;
    EXPECT_EQ(v.other, 0u) << what << ": depths outside the ring's " << box.farDepth << ".." << box.nearDepth
                           << " (seen " << v.least << ".." << v.most << ")";
    EXPECT_GT(v.far, v.inRange) << what << ": the background is not at the far plane";
    EXPECT_NEAR(static_cast<double>(v.inRange), static_cast<double>(ringPixels),
                0.05 * static_cast<double>(ringPixels))
        << what << ": the ring's depth does not cover the ring";
}

void ExpectTheTextSign();

struct PictureSize {
    int width, height;
};

void Prepare() {
    g_run = PixelRun{};
    std::snprintf(g_picturePath, sizeof g_picturePath, "%s/level_at_rest.png", apptest::QuietRunSaveDir());
}

// Read back in the run's child: its save folder goes with it.
void Finish(apptest::SampleRecord& record) {
    record.Put("shrine pixels.run", g_run);
    PictureSize size{};
    int channels = 0;
    unsigned char* pixels = stbi_load(g_picturePath, &size.width, &size.height, &channels, 4);
    record.Put("shrine pixels.picture size", size);
    record.PutArray("shrine pixels.picture", pixels,
                    pixels != nullptr ? size_t(size.width) * size_t(size.height) * 4 : 0);
    stbi_image_free(pixels);
}

// It only reads the targets: it watches from the start, beside the other parts that only watch.
constexpr uint32_t kFramesOfTheRun = 600; // once the level is up, at most (the boxes fall and settle)

const bool kJoined = apptest::JoinSampleRun(
    {"pixels", "shrine pixels", 0, &Prepare, &Observe,
     [] { return g_run.measured || apptest::FramesOfTurn(0) >= kFramesOfTheRun; }, &Finish});

TEST(ShrinePixelsBoot, TheOpaquePassDrawsTheStaticRingsWhereTheGameCameraSeesThem) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    // The checks below read what the run recorded.
    g_run = record.Get<PixelRun>("shrine pixels.run");
    ASSERT_GT(g_run.framesWithView, kFramesWithTheView) << "the game camera never gave a view long enough";
    ASSERT_TRUE(g_run.measured) << "the boxes never came to rest (" << g_run.framesAtRest << " frames still)";
    EXPECT_TRUE(g_run.viewReady);
    EXPECT_EQ(g_run.runState, 3) << "the game camera runs without a player";
    // What the run report names: the sample's overview camera, ready before its first view.
    EXPECT_STREQ(g_run.cameraName, "CAM_Zez100_Overview");
    EXPECT_GT(g_run.readyFrame, 0);
    EXPECT_LE(g_run.readyFrame, int32_t(g_run.firstViewFrame));
    // The static set's rings at -1.5 and 1, z = 20, where view 1 projects them. The shrine's model
    // between them (x = -4) is a model's sphere of radius about 1 some 29 units away: past 25 units
    // and under 0.05 of its distance, the models' screen-size test leaves it out of the view (the
    // static set's rings are not models and draw).
    ASSERT_TRUE(g_run.shrineBox.valid);
    ASSERT_TRUE(g_run.colour.read);
    EXPECT_EQ(g_run.colour.changed, 0u) << "the shrine's model drew though it is too small to";
    EXPECT_EQ(g_run.depth.changed, 0u) << "the shrine's model in the scene depth";
    EXPECT_EQ(g_run.frame.changed, 0u) << "the shrine's model in the frame buffer";
    ExpectRingRegion(g_run.staticColour, g_run.staticBox, "the static ring in the G-buffer's first target");
    ExpectRingRegion(g_run.staticDepth, g_run.staticBox, "the static ring in the scene depth");
    ExpectRingRegion(g_run.secondColour, g_run.secondBox, "the static set's second ring in the G-buffer");
    // The frame buffer: the background clear's colour around the lit rings, not the frame's clear.
    ExpectRingRegion(g_run.staticFrame, g_run.staticBox, "the static ring in the frame buffer");
    ExpectRingRegion(g_run.secondFrame, g_run.secondBox, "the static set's second ring in the frame buffer");
    // Both static rings lie at the shrine's distance down the view axis.
    const uint64_t staticPixels = g_run.staticColour.changed + g_run.secondColour.changed;
    Projected set = g_run.staticBox;
    set.nearDepth = std::max(g_run.staticBox.nearDepth, g_run.secondBox.nearDepth);
    set.farDepth = std::min(g_run.staticBox.farDepth, g_run.secondBox.farDepth);
    ExpectRingDepth(g_run.staticSceneDepth, set, staticPixels, "the static rings in the scene depth");
    ExpectRingDepth(g_run.staticResolvedDepth, set, staticPixels, "the static rings in the resolved depth");
    EXPECT_EQ(g_run.resolvedMismatches, 0u) << "texels where the resolved depth is not the scene depth";
    // The downsample's products hold what that depth implies: the tiles with geometry no nearer than
    // the view's near plane and no farther than the shrine's far side, the background at the far
    // plane's distance.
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
    EXPECT_GT(down.ringTileNearest, g_run.viewNear);
    EXPECT_LT(down.ringTileFarthest, g_run.shrineBox.farDistance + 0.01f);
    EXPECT_GT(down.ringTileFarthest, g_run.shrineBox.nearDistance - 0.01f)
        << "no tile holds the rings' depth";
    EXPECT_NEAR(down.farTileDistance, g_run.viewFar, 0.01f * g_run.viewFar);
    EXPECT_EQ(down.halfMismatches, 0u) << "half-size normals not from the nearest of their four";
    EXPECT_GT(down.halfTexels, 0u);
    EXPECT_NEAR(down.last.nearest, g_run.sceneNearest, 1e-6f) << "the frame's largest depth";
    EXPECT_EQ(down.last.farthest, 0.0f);
    EXPECT_EQ(down.last.geometry, down.geometryTexels);
    EXPECT_GT(down.geometryTexels, 0u);
    EXPECT_GT(down.cullTexels, 0u) << "the culling pass's pyramid is not readable";
    EXPECT_EQ(down.cullMismatches, 0u) << "culling pyramid texels that are not the farthest depth below them";
    const float frameClear[3] = {0.1f, 0.2f, 0.1f};
    float off = 0.0f;
    for (int c = 0; c < 3; ++c) off = std::max(off, std::fabs(g_run.frameCorner[c] - frameClear[c]));
    EXPECT_GT(off, 0.05f) << "the frame buffer still holds the frame's clear colour";
    // The final combine puts every pixel through the tone curve of the exposure blender's mode:
    // the kind's default `TonemappingCurve` 2, published as 2 (x / (1 + x)).
    EXPECT_EQ(g_run.toneMode, 2);
    const auto toned = [](float x) { return renPostToneCurve(x, static_cast<float>(g_run.toneMode)); };
    // The default environment's background colour, white, stays around the rings.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(g_run.frameCorner[c], toned(1.0f), 0.01f) << "background channel " << c;
    // The sun (white, intensity 2: colour 4) on the grey base map (texels of 17 and 34 of 255)
    // under the stone's tint (0.8, 0.7, 0.55) by N.L: lit pixels no brighter than 4 x 34 / 255 x
    // 0.8 in red, warm (red over green over blue) as the tint, most of the set's undecorated ring lit.
    const Shading& lit = g_run.shrineShading;
    ASSERT_GT(lit.pixels, 0u);
    EXPECT_GT(lit.lit, lit.pixels / 2) << "the ring is mostly black: no light reached it";
    EXPECT_GT(lit.brightest, toned(0.25f * 0.8f)) << "the brightest facets face the sun";
    EXPECT_LT(lit.brightest, toned(4.0f * 34.0f / 255.0f * 0.8f) + 0.02f) << "brighter than albedo x light";
    EXPECT_GT(lit.greyest, 0.02f) << "the stone's tint is missing: white light left the grey map grey";
    EXPECT_GE(lit.warm * 10, lit.lit * 9) << "lit pixels whose channels are not in the tint's order";
    printf("shrine pixels: colour %llu in [%u..%u] x [%u..%u] of %u x %u; depth %llu in [%u..%u] x [%u..%u]; "
           "frame buffer %llu in [%u..%u] x [%u..%u] around (%.3f, %.3f, %.3f)\n",
           static_cast<unsigned long long>(g_run.colour.changed), g_run.colour.minX, g_run.colour.maxX,
           g_run.colour.minY, g_run.colour.maxY, g_run.colour.width, g_run.colour.height,
           static_cast<unsigned long long>(g_run.depth.changed), g_run.depth.minX, g_run.depth.maxX,
           g_run.depth.minY, g_run.depth.maxY, static_cast<unsigned long long>(g_run.frame.changed),
           g_run.frame.minX, g_run.frame.maxX, g_run.frame.minY, g_run.frame.maxY, g_run.frameCorner[0],
           g_run.frameCorner[1], g_run.frameCorner[2]);
    printf(
        "shrine shading: %llu of %llu ring pixels lit (%llu warm), brightest channel %.3f, largest channel "
        "spread %.3f\n",
        static_cast<unsigned long long>(lit.lit), static_cast<unsigned long long>(lit.pixels),
        static_cast<unsigned long long>(lit.warm), lit.brightest, lit.greyest);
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
           g_run.sceneDepth.most, g_run.shrineBox.farDepth, g_run.shrineBox.nearDepth,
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

// The level through the game camera: the floor's centre, each box where its object stands and each
// ring where view 1 projects them hold a surface in the scene depth and the first G-buffer target;
// above the horizon the background's clears stay.
// A box falling across the background uncovers texels each frame; the velocity the depth downsample
// dilates there is this frame's background's (the background clear before it), not the box's of the
// frame before.
TEST(ShrinePixelsBoot, TheDilatedVelocityOfTheBackgroundAFallingBoxUncoversIsTheBackgrounds) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const PixelRun run = record.Get<PixelRun>("shrine pixels.run");
    ASSERT_GT(run.movingFramesRead, 0u) << "no frame was read while the boxes fell";
    EXPECT_GT(run.backgroundVelocityTexels, 0u);
    EXPECT_EQ(run.staleVelocityTexels, 0u)
        << "of " << run.backgroundVelocityTexels << " background texels over " << run.movingFramesRead
        << " frames, some dilated a velocity other than the background clear's";
}

// The gallery cannot go stale: its first picture (the release game's capture at the desktop's
// 1920 x 1080) brought down to the test frame, 4 x 4 pixels averaged into one, against this run's
// capture of the same still view. The two builds (gcc, and clang with the sanitizers) and the two
// sizes rasterise edges, the sign's glyphs and the rings' silhouettes a pixel apart: a pixel counts
// as differing only past 48 in a channel, and at most 0.15% of the frame (194 pixels) may differ.
// Measured: 83 differ between the kept picture and this capture; the picture with the shrine's
// two rings missing differs in 441, and a box, the sign or another view in far more.
TEST(ShrinePixelsBoot, TheGalleryPictureOfTheLevelIsWhatTheGameCameraShows) {
    WYRM_SAMPLE_RUN(record, "pixels");
    ASSERT_EQ(record.Get<int>("run.status"), 0);
    const PictureSize size = record.Get<PictureSize>("shrine pixels.picture size");
    const std::vector<unsigned char> shown = record.Array<unsigned char>("shrine pixels.picture");
    ASSERT_FALSE(shown.empty()) << "the run wrote no capture of the still level";
    const PixelRun run = record.Get<PixelRun>("shrine pixels.run");
    std::vector<apptest::GalleryRegion> skipped;
    for (uint32_t b = 0; b < run.walkingBodies && b < 2; ++b)
        skipped.push_back({run.walkingBodyBoxes[b][0], run.walkingBodyBoxes[b][1], run.walkingBodyBoxes[b][2],
                           run.walkingBodyBoxes[b][3]});
    const apptest::GalleryComparison c = apptest::CompareWithGalleryPicture(
        WYRM_SOURCE_ROOT "/docs/gallery/level.png", shown, size.width, size.height, skipped);
    ASSERT_TRUE(c.read) << "docs/gallery/level.png is not there, or not a multiple of the test frame";
    std::printf("gallery: %llu of %llu pixels differ from docs/gallery/level.png past %d (%zu walking bodies "
                "left out)\n",
                static_cast<unsigned long long>(c.differing), static_cast<unsigned long long>(c.pixels),
                apptest::kGalleryChannelTolerance, skipped.size());
    EXPECT_LE(c.differing * 10000, c.pixels * 15)
        << "docs/gallery/level.png no longer shows what the game draws (scripts/gallery.sh makes it again)";
}

TEST(ShrinePixelsBoot, TheGameCameraSeesTheFloorTheBoxesAndTheRingsInPerspective) {
    WYRM_SAMPLE_RUN(record, "pixels");
    g_run = record.Get<PixelRun>("shrine pixels.run");
    ASSERT_GT(g_run.framesWithView, kFramesWithTheView) << "the game camera never gave a view long enough";
    ASSERT_TRUE(g_run.measured) << "the boxes never came to rest (" << g_run.framesAtRest << " frames still)";
    for (int i = 0; i < kProbes; ++i) {
        const Probe& p = g_run.probes[i];
        SCOPED_TRACE(testing::Message() << kProbeNames[i] << " at (" << g_run.objectAt[i][0] << ", "
                                        << g_run.objectAt[i][1] << ", " << g_run.objectAt[i][2] << ")");
        ASSERT_TRUE(p.projected) << "not in front of the game camera";
        EXPECT_GT(p.x, 0.0f);
        EXPECT_LT(p.x, 1.0f);
        EXPECT_GT(p.y, 0.0f);
        EXPECT_LT(p.y, 1.0f);
        ASSERT_GT(p.texels, 0u);
        // The rings' centres are their holes: seen from above the tube covers most of the window.
        const uint32_t least = i >= 4 ? p.texels / 2 : p.texels;
        EXPECT_GE(p.depthTexels, least) << "the scene depth holds no surface there";
        EXPECT_GE(p.colourTexels, least) << "the G-buffer holds no surface there";
        printf("%s at (%.2f, %.2f, %.2f): (%.3f, %.3f) of the frame, %u of %u depth and %u colour texels\n",
               kProbeNames[i], g_run.objectAt[i][0], g_run.objectAt[i][1], g_run.objectAt[i][2], p.x, p.y,
               p.depthTexels, p.texels, p.colourTexels);
    }
    // The view looks down: the horizon lies in the frame's upper part, the floor below it.
    EXPECT_GT(g_run.horizonRow, 0.0f);
    EXPECT_LT(g_run.horizonRow, g_run.probes[0].y);
    ASSERT_GT(g_run.aboveHorizonTexels, 0u);
    EXPECT_EQ(g_run.aboveHorizonDepth, 0u) << "surfaces above the horizon";
    EXPECT_EQ(g_run.aboveHorizonColour, 0u) << "G-buffer texels above the horizon";
    printf("horizon at row %.3f: %llu texels above it, %llu with depth, %llu with colour\n", g_run.horizonRow,
           static_cast<unsigned long long>(g_run.aboveHorizonTexels),
           static_cast<unsigned long long>(g_run.aboveHorizonDepth),
           static_cast<unsigned long long>(g_run.aboveHorizonColour));
}

// A closed box's top face, seen from above, is the nearest surface at its pixels: the scene depth
// there is the top face's own, not that of a face behind it (the bottom or the far side) that a
// draw without the depth test, or with the faces culled the wrong way round, leaves on top.
TEST(ShrinePixelsBoot, TheFloorsAndTheBoxesTopFacesAreTheNearestSurfacesWhereTheyAreSeen) {
    WYRM_SAMPLE_RUN(record, "pixels");
    g_run = record.Get<PixelRun>("shrine pixels.run");
    ASSERT_GT(g_run.framesWithView, kFramesWithTheView) << "the game camera never gave a view long enough";
    ASSERT_TRUE(g_run.measured) << "the boxes never came to rest (" << g_run.framesAtRest << " frames still)";
    for (int i = 0; i < 4; ++i) {
        const Probe& p = g_run.tops[i];
        SCOPED_TRACE(testing::Message() << kProbeNames[i] << "'s top face at (" << g_run.topAt[i][0] << ", "
                                        << g_run.topAt[i][1] << ", " << g_run.topAt[i][2] << ")");
        ASSERT_TRUE(p.projected) << "not in front of the game camera";
        ASSERT_GT(p.pointDepth, 0.0f);
        ASSERT_GT(p.planeDepth, 0.0f);
        // The face's plane at the pixel's centre, to the rounding of 24-bit depth; the faces behind
        // it lie a unit or more further along the ray (several per cent of the depth).
        EXPECT_NEAR(p.surfaceDepth, p.planeDepth, 1e-3f * p.planeDepth)
            << (p.surfaceDepth < p.planeDepth ? "a surface behind the top face was kept over it"
                                              : "something in front of the top face");
        printf("%s's top face: depth %.6f (its centre %.6f), the scene depth there %.6f\n", kProbeNames[i],
               p.planeDepth, p.pointDepth, p.surfaceDepth);
    }
}

// The bridge, the stand, its lamp and the lantern each draw where their objects stand: the scene
// depth at a point of each is that of the part's own surface, and the G-buffer holds colour there.
TEST(ShrinePixelsBoot, TheBridgeTheStandItsLampAndTheLanternAreSeenWhereTheyStand) {
    WYRM_SAMPLE_RUN(record, "pixels");
    g_run = record.Get<PixelRun>("shrine pixels.run");
    ASSERT_TRUE(g_run.measured) << "the boxes never came to rest (" << g_run.framesAtRest << " frames still)";
    for (int i = 0; i < kSeen; ++i) {
        const Seen& seen = g_run.seen[i];
        SCOPED_TRACE(testing::Message() << kSeenNames[i] << " probed at (" << seen.at[0] << ", " << seen.at[1]
                                        << ", " << seen.at[2] << ")");
        ASSERT_TRUE(seen.found) << "no such object in the level";
        ASSERT_TRUE(seen.probe.projected && seen.box.valid) << "not in front of the game camera";
        EXPECT_GT(seen.probe.x, 0.0f);
        EXPECT_LT(seen.probe.x, 1.0f);
        EXPECT_GT(seen.probe.y, 0.0f);
        EXPECT_LT(seen.probe.y, 1.0f);
        EXPECT_GE(seen.probe.surfaceDepth, seen.box.farDepth - 1e-6f)
            << "the scene depth there lies behind it";
        EXPECT_LE(seen.probe.surfaceDepth, seen.box.nearDepth + 1e-6f) << "something in front of it";
        EXPECT_GT(seen.probe.colourTexels, 0u) << "the G-buffer holds nothing there";
        printf("%s at (%.3f, %.3f) of the frame: depth %.6f in %.6f..%.6f, %u of %u colour texels\n",
               kSeenNames[i], seen.probe.x, seen.probe.y, seen.probe.surfaceDepth, seen.box.farDepth,
               seen.box.nearDepth, seen.probe.colourTexels, seen.probe.texels);
    }
}

void ExpectTheTextSign() {
    // "Wyrmfall": the eight glyphs of the language package's font, on one line, one draw.
    EXPECT_EQ(g_run.textGlyphs, 8u);
    EXPECT_EQ(g_run.textLines, 1u);
    EXPECT_EQ(g_run.textDraws, 1u);
    // The line reads left to right from the overview camera: its first glyph's end is left of its
    // last one's (a sign seen from behind reads mirrored).
    EXPECT_LT(g_run.textStartColumn, g_run.textEndColumn) << "the sign reads mirrored";
    for (const Coverage* c : {&g_run.textColour, &g_run.textDepth, &g_run.textFrame}) {
        ASSERT_TRUE(c->read);
        ASSERT_GT(c->changed, 0u) << "no glyph in the text band";
        // The glyphs lie between the laid-out extent's columns, a little of the font's margin aside.
        const float left = std::min(g_run.textLeftColumn, g_run.textRightColumn),
                    right = std::max(g_run.textLeftColumn, g_run.textRightColumn);
        EXPECT_GE(static_cast<float>(c->minX), (left - 0.01f) * static_cast<float>(c->width));
        EXPECT_LE(static_cast<float>(c->maxX), (right + 0.01f) * static_cast<float>(c->width));
        EXPECT_GT(static_cast<float>(c->maxX - c->minX), 0.8f * (right - left) * static_cast<float>(c->width))
            << "the glyphs do not span the laid-out line";
        // A line 0.6 units high under its top edge at y = 2.775.
        EXPECT_GT(static_cast<float>(c->minY), (g_run.textTop - 0.01f) * static_cast<float>(c->height));
        EXPECT_LT(static_cast<float>(c->maxY), (g_run.textBottom + 0.01f) * static_cast<float>(c->height));
    }
    // Glyphs, not boxes: the cells' transparent texels draw nothing, so well under half of the
    // line's box is covered.
    const Coverage& c = g_run.textColour;
    const uint64_t box = uint64_t{c.maxX - c.minX + 1} * (c.maxY - c.minY + 1);
    EXPECT_LT(c.changed, box / 2);
    // The text's depth is the sign's, on the shrine's plane.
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
} // namespace shrine_pixels_boot
