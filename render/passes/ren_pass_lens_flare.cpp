/*
 * Takes a flare from its binary record to draw calls. renReadSpriteLensFlare decodes the record,
 * and PassLensFlare_AddSource copies the result into the half of a double buffer that parity
 * selects. BeginFrame swaps the halves and reduces the finished one to a list of visible flares.
 * Execute works from that list, whose entries point into the half being read, so BeginFrame has to
 * run first. On the GPU the counters are cleared, then filled by the visibility dispatch, then
 * read by one draw per flare. The selection, tile and curve functions touch no pass state and work
 * on whatever arrays they are given.
 */
#include "render/passes/ren_pass_lens_flare.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/passes/ren_pass_screen.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/lights/ren_light_clients.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/ren_block_put.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Shared by all instances of the pass and handed out by mutable reference; a change takes effect
// at the next BeginFrame or Execute that reads it.
renLensFlareSettings g_flareSettings;

// Copies the bytes rather than casting the pointer, so a field needs no alignment. Infinity and
// NaN become 0, which keeps them out of the projection and colour arithmetic. The caller has to
// make sure that four bytes exist at this position.
float FlareF32(const uint8_t* b, size_t at) {
    float v;
    std::memcpy(&v, b + at, 4);
    return std::isfinite(v) ? v : 0.0f;
}
// Same rules as FlareF32, for a two-byte half float.
float FlareHalf(const uint8_t* b, size_t at) {
    uint16_t h;
    std::memcpy(&h, b + at, 2);
    const float v = renHalfToFloat(h);
    return std::isfinite(v) ? v : 0.0f;
}

// The path a sprite's text field names, when it lies whole inside the record.
void FlarePath(const uint8_t* record, size_t size, size_t field, char* out) {
    // Written first so that each early return below leaves an empty path, which
    // PassLensFlare_AddSource takes as no texture.
    out[0] = '\0';
    int64_t offset;
    std::memcpy(&offset, record + field, 8);
    if (offset == 0) return;
    // Compared without negating or adding first: any 64-bit offset is someone's input.
    const bool inside = offset < 0 ? offset >= -static_cast<int64_t>(field)
                                   : static_cast<uint64_t>(offset) < static_cast<uint64_t>(size - field);
    // The first sprite's field sits at byte 64, so -64 is the lowest offset accepted and reaches
    // byte 0. In a record of 3000 bytes the highest is 2935, which reaches the last byte, 2999.
    if (!inside) {
        tb::DebugPrintf("renLensFlare: a sprite's texture path lies outside its record\n");
        return;
    }
    const int64_t at = static_cast<int64_t>(field) + offset;
    const auto* text = reinterpret_cast<const char*>(record + at);
    // Limits the scan both to the bytes left in the record and to the size of the output array, so
    // neither can be overrun.
    const size_t room = std::min(size - static_cast<size_t>(at), kRenLensFlarePathChars);
    const size_t length = strnlen(text, room);
    // Reaching the limit means no terminator was found. The longest path that passes has 127
    // characters, which with its terminator fills the 128 of texturePath exactly.
    if (length == room) {
        tb::DebugPrintf("renLensFlare: a sprite's texture path is not terminated\n");
        return;
    }
    std::memcpy(out, text, length + 1);
}

void FlarePut(uint8_t* b, uint32_t at, const void* v, uint32_t n) {
    std::memcpy(b + at, v, n);
}

Vec4 FlareProject(Vec4 p, const Mat44& viewProjection) {
    return Mat44_Transform(Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1.0f), viewProjection);
}

// Builds a vertex list for all 32 sprites, two 32-bit words per vertex: the corner number, then
// the sprite number. Sprites lie one after another, so drawing the first n sprites just means
// drawing a prefix of the buffer. Quads take 6 vertices per sprite and 1536 bytes in total,
// octagons 24 and 6144.
void FlareShapeBuffer(DxBuffer* b, bool octagon) {
    const int32_t per = octagon ? 24 : 6;
    const int32_t count = per * kRenLensFlareSprites;
    auto* data = new uint32_t[static_cast<size_t>(2 * count)];
    for (int32_t s = 0; s < kRenLensFlareSprites; ++s)
        for (int32_t v = 0; v < per; ++v) {
            static constexpr uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
            // For octagons, corner / 2 is 0 for the first corner and 1 for the last, so triangle 2
            // gives (2, 8, 3) and triangle 7 gives (7, 8, 0). Corner 8 is the vertex that all
            // eight triangles share.
            const int32_t triangle = v / 3, corner = v % 3;
            // Octagon triangles (i, 8, i + 1), the last closing on corner 0.
            const uint32_t octagonCorner =
                corner == 1 ? 8u : static_cast<uint32_t>((triangle + corner / 2) % 8);
            data[2 * (s * per + v)] = octagon ? octagonCorner : kQuad[v];
            data[2 * (s * per + v) + 1] = static_cast<uint32_t>(s);
        }
    b->size = 8 * count;
    b->stride = 8;
    b->source = nullptr;
    DxBuffer::CreateAsync(b, data, static_cast<uint32_t>(8 * count));
    delete[] data;
}

} // namespace

// Resets the output before checking anything, so a failed read leaves a default definition with no
// sprites. The size check covers the fixed reads that follow: 32 sprites of 80 bytes end at 2560,
// and the last flag is byte 2611 of the 2612 required.
bool renReadSpriteLensFlare(const uint8_t* record, size_t size, renLensFlareDef* out) {
    *out = renLensFlareDef{};
    if (record == nullptr || size < kRenLensFlareRecordBytes) {
        tb::DebugPrintf("renLensFlare: a flare record of %zu bytes is shorter than %zu\n", size,
                        kRenLensFlareRecordBytes);
        return false;
    }
    // Clamped because the count indexes the fixed sprite array and the record's fixed sprite area.
    // A stored 200 is read as 32.
    out->spriteCount = std::min<int32_t>(record[2560], kRenLensFlareSprites);
    out->globalIntensityScale = FlareF32(record, 2564);
    out->distanceCutOff = FlareF32(record, 2568);
    out->viewDirIntensityCurve = FlareF32(record, 2572);
    out->exposureAdaptation = FlareF32(record, 2576);
    out->occluderCameraOffset = FlareF32(record, 2580);
    out->sunOccluderDistance = FlareF32(record, 2584);
    for (int i = 0; i < 4; ++i) out->colorModulate[i] = FlareF32(record, 2592 + 4 * static_cast<size_t>(i));
    out->occluderSize = record[2608];
    out->ignoreDistance = record[2609] != 0;
    out->isSun = record[2610] != 0;
    out->trimming = record[2611] != 0;
    // Entries past the count keep the defaults set by the reset above.
    for (int32_t k = 0; k < out->spriteCount; ++k) {
        const size_t at = kRenLensFlareSpriteBytes * static_cast<size_t>(k);
        const uint8_t* s = record + at;
        renLensFlareSprite& sprite = out->sprites[k];
        for (int i = 0; i < 4; ++i) sprite.color[i] = FlareF32(s, 4 * static_cast<size_t>(i));
        sprite.intensityScale = FlareF32(s, 16);
        sprite.positionOffset = FlareF32(s, 20);
        sprite.sizeX = FlareF32(s, 24);
        sprite.sizeY = FlareF32(s, 28);
        sprite.rotationOffset = FlareHalf(s, 32);
        sprite.offsetFromAxis = FlareHalf(s, 34);
        for (int i = 0; i < 4; ++i) {
            sprite.intensity[i] = FlareHalf(s, 36 + 2 * static_cast<size_t>(i));
            sprite.sizeXCurve[i] = FlareHalf(s, 44 + 2 * static_cast<size_t>(i));
            sprite.sizeYCurve[i] = FlareHalf(s, 52 + 2 * static_cast<size_t>(i));
        }
        sprite.rotationFactor = s[60];
        sprite.scaleWithOcclusion = s[61] != 0;
        // Gets the whole record and an absolute field position instead of the sprite's own bytes,
        // because a path may lie anywhere in the record, before or after its field.
        FlarePath(record, size, at + 64, sprite.texturePath);
    }
    return true;
}

// The result is half the test square's height in clip space, where the screen is 2 high, and
// therefore the square's full height as a fraction of the screen. At 1080 lines the three sizes
// give sides of 54, 108 and 21 pixels.
float renLensFlareOccluderSize(uint8_t value) {
    return value == 1 ? 0.05f : value == 2 ? 0.1f : 0.02f;
}

// Blends linearly from inner to middle up to the distance t, and from middle to outer beyond it.
// With {0.5, 1, 0.6, 0.2}, q = 0.25 is halfway through the first part and gives 0.8, while q =
// 0.75 is halfway through the second and gives 0.4.
float renLensFlareCurve(const float c[4], float q) {
    const float t = c[0];
    // Written as a negation so that NaN also ends here. This exit and the next one take t outside
    // the open range 0 to 1, which leaves q / t below with a positive divisor.
    if (!(t > 0.0f)) return c[1];
    if (t >= 1.0f) return c[3];
    if (t <= q) {
        const float f = std::clamp((q - t) / std::max(1.0f - t, 0.001f), 0.0f, 1.0f);
        return (1.0f - f) * c[2] + f * c[3];
    }
    const float f = std::clamp(q / t, 0.0f, 1.0f);
    return (1.0f - f) * c[1] + f * c[2];
}

// Drops sources that are too far away, behind the camera or off screen, and writes the rest in
// source order. Each entry keeps a pointer to its source, so the source array must stay unchanged
// for as long as the output is used.
int32_t renLensFlareSelect(const renLensFlareSource* sources, int32_t count, const renLensFlareFrame& frame,
                           renLensFlareVisible out[kRenLensFlareSources]) {
    const Vec4 camera = frame.camera.r[3];
    const float w = static_cast<float>(frame.width), h = static_cast<float>(frame.height);
    // Both dimensions are needed as divisors or scales below, so an empty target yields no flares.
    if (w <= 0.0f || h <= 0.0f) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < std::min(count, kRenLensFlareSources); ++i) {
        const renLensFlareSource& s = sources[i];
        Vec4 p = s.position;
        // A sun is placed relative to the camera each frame, so moving the camera never brings it
        // closer. The joint position stays in use when the frame has no directional light or the
        // distance is below 1.
        if (s.sunDistance >= 1.0f && frame.sun)
            p = Vec4_Add(camera, Vec4_Scale(frame.sunDirection, s.sunDistance));
        float fade = 1.0f;
        if (!s.def.ignoreDistance) {
            const float cut = s.def.distanceCutOff;
            const float d = Vec4_GetX(Vec4_Length3(Vec4_Sub(camera, p)));
            // Falls linearly from 1 at the source to 0 at the cut-off: with a cut-off of 100, a
            // camera 25 away gives 0.75. A cut-off of 0 gives 0, which drops the source unless it
            // ignores distance.
            fade = cut > 0.0f ? (cut - d) / cut : 0.0f;
            if (!(fade > 0.0f)) continue;
            fade = std::min(fade, 1.0f);
        }
        const Vec4 clip = FlareProject(p, frame.viewProjection);
        const float cw = Vec4_GetW(clip);
        // A point at or behind the camera plane has no usable projection, and dividing by a
        // negative w would mirror it onto the screen.
        if (!(cw > 0.0f)) continue;
        const float nx = Vec4_GetX(clip) / cw, ny = Vec4_GetY(clip) / cw;
        float depth = Vec4_GetZ(clip) / cw;
        // Only the depth used for the occlusion test comes from the shifted point; the screen
        // position keeps the unshifted one.
        if (s.def.occluderCameraOffset != 0.0f) {
            const Vec4 moved = Vec4_Sub(p, Vec4_Scale(frame.camera.r[2], s.def.occluderCameraOffset));
            const Vec4 c2 = FlareProject(moved, frame.viewProjection);
            if (!(Vec4_GetW(c2) > 0.0f)) continue;
            depth = Vec4_GetZ(c2) / Vec4_GetW(c2);
        }
        // The horizontal extent is scaled by h / w to make the square as wide in pixels as it is
        // high. For 0.1 at 1920 x 1080 it is 0.05625, and both sides come to 108 pixels.
        const float sy = s.occluderSize, sx = h / w * sy;
        // A flare whose centre is just off screen is kept while part of its test square still
        // overlaps the screen.
        if (nx + sx < -1.0f || nx - sx > 1.0f || ny + sy < -1.0f || ny - sy > 1.0f) continue;
        // NaN compares false in the test above and would get through; converting it to an integer
        // below would be undefined.
        if (!std::isfinite(nx) || !std::isfinite(ny)) continue;
        const int32_t side = static_cast<int32_t>(s.occluderSize * h);
        // The pixel position is the centre of the square. Clip space points up and pixel rows run
        // down, hence the flip in y.
        out[n++] = {&s,
                    static_cast<int32_t>((nx / 2.0f + 0.5f) * w),
                    static_cast<int32_t>((1.0f - (ny / 2.0f + 0.5f)) * h),
                    side,
                    side,
                    depth,
                    fade};
    }
    return n;
}

// Covers each square with tiles measured from its upper left corner, with narrower ones at the far
// edges. A side of 54 gives 7 x 7 tiles, the last of them 6 pixels wide. Nothing is clipped to the
// screen, so a tile may start at a negative coordinate.
int32_t renLensFlareTilesOf(const renLensFlareVisible* flares, int32_t count, renLensFlareTile* tiles,
                            int32_t tileCounts[kRenLensFlareSources]) {
    int32_t n = 0;
    for (int32_t j = 0; j < std::min(count, kRenLensFlareSources); ++j) {
        const renLensFlareVisible& f = flares[j];
        tileCounts[j] = 0;
        for (int32_t kx = 0; kx < f.width; kx += 8)
            for (int32_t ky = 0; ky < f.height; ky += 8) {
                // Five flares with a side of 108 use 196 tiles each, 980 together, so a sixth gets
                // the remaining 44 and later ones none. The counts of flares not reached are left
                // unwritten, so the caller has to zero the array beforehand.
                if (n == kRenLensFlareTiles) return n;
                tiles[n++] = {f.x + kx - f.width / 2,
                              f.y + ky - f.height / 2,
                              std::min(kx + 8, f.width) - kx,
                              std::min(ky + 8, f.height) - ky,
                              j,
                              f.occluderDepth};
                ++tileCounts[j];
            }
    }
    return n;
}

renLensFlareSettings& renLensFlareSettingsRef() {
    return g_flareSettings;
}

PassLensFlare::PassLensFlare() {
    if (!DxIsInitialized()) return;
    FlareShapeBuffer(&quads, false);
    FlareShapeBuffer(&octagons, true);
    // 32 bytes at a stride of 4 make eight counters, as many as a side has source slots.
    counters.size = 32;
    counters.stride = 4;
    counters.kind = kDxBufKindReadWrite;
    DxBuffer::CreateAsync(&counters, nullptr, 0);
}

PassLensFlare::~PassLensFlare() {
    DxBuffer::Release(&quads);
    DxBuffer::Release(&octagons);
    DxBuffer::Release(&counters);
}

// Slots follow the order of use in Execute: clear, visibility, vertex, pixel. A failed lookup
// leaves null, which Execute checks.
void PassLensFlare::LoadShaders() {
    shaders[2] = renFindShader("spriteLensFlare.hlsl", 2, 0);
    shaders[3] = renFindShader("spriteLensFlare.hlsl", 1, 0);
    shaders[1] = renFindShader("lensFlareVisibility.hlsl", 0, 0);
    shaders[0] = renFindShader("clearLensFlareAtomicCounters.hlsl", 0, 0);
}

void PassLensFlare_AddSource(PassLensFlare* pass, const renLensFlareDef& def, const Mat44& jointWorld) {
    // The count is a plain integer: only the main thread may add.
    TB_ASSERT(Thread_IsMainThread(), "lens flare sources are added on the main thread");
    if (pass == nullptr) return;
    // The side now being filled; BeginFrame reads the opposite one.
    const int side = pass->parity;
    if (pass->counts[side] >= kRenLensFlareSources) return;
    renLensFlareSource& s = pass->sides[side][pass->counts[side]];
    s.position = Vec4_SetW(jointWorld.r[3], Vec4_Splat(1.0f));
    s.def = def;
    // Clamped again because a definition may be built by hand instead of by the reader.
    s.def.spriteCount = std::clamp(def.spriteCount, 0, kRenLensFlareSprites);
    s.occluderSize = renLensFlareOccluderSize(def.occluderSize);
    // Zero marks a source that is no sun, since renLensFlareSelect needs at least 1 to move it.
    s.sunDistance = def.isSun ? def.sunOccluderDistance : 0.0f;
    const DxTexture* fallback = renDefaultTexture(kRenDefault2D);
    // Runs over all 32 slots, not just those in use, so that unused sprites and failed lookups
    // both end up with the default texture.
    for (int32_t k = 0; k < kRenLensFlareSprites; ++k) {
        const char* path = s.def.sprites[k].texturePath;
        const DxTexture* found = k < s.def.spriteCount && path[0] != '\0'
                                     ? renLightServer_TextureView(wadLookupByName(path))
                                     : nullptr;
        s.textures[k] = found != nullptr ? found : fallback;
    }
    ++pass->counts[side];
}

void PassLensFlare::BeginFrame(const renFrameView& frameView) {
    // Cleared before any early return, so that Execute never draws the list of an earlier frame.
    visibleCount = 0;
    // With parity 0, sources went to side 0; the swap makes side 1 the one to fill, empties it,
    // and leaves side 0 to be read. While paused there is no swap, so the same side is selected
    // again each frame and existing flares stay on screen.
    if (!g_flareSettings.serversPaused) {
        parity = static_cast<uint8_t>(1 - parity);
        counts[parity] = 0;
    }
    const int read = 1 - parity;
    if (counts[read] == 0) return;
    const renView fallback{};
    const renView* viewRecord = renFrameViewRecord(frameView);
    const renView& view = viewRecord != nullptr ? *viewRecord : fallback;
    renLensFlareFrame frame;
    frame.camera = view.camera;
    frame.viewProjection = view.viewProjection;
    renPassTargetList targets{};
    renListPassTargets(frameView, &targets);
    // Execute picks its size by the same rule. The two have to agree, because it converts the
    // pixel positions found here back to clip space.
    if (targets.inputCount > 0 && targets.inputs[0] != nullptr && targets.inputs[0]->width > 0) {
        frame.width = targets.inputs[0]->width;
        frame.height = targets.inputs[0]->height;
    } else {
        frame.width = static_cast<int32_t>(renRenderWidth());
        frame.height = static_cast<int32_t>(renRenderHeight());
    }
    const renLightSet& set = renGetLightSet(view.lightingIndex);
    for (int32_t i = 0; i < set.lightCount && set.lights != nullptr; ++i)
        if (set.lights[i].cull.type == kRenLightCullDirectional) {
            frame.sun = true;
            frame.sunDirection = set.lights[i].cull.direction;
            break;
        }
    // The entries point into the side being read, which is not refilled before the next swap.
    visibleCount = renLensFlareSelect(sides[read], counts[read], frame, visible);
}

void PassLensFlare::Prepare(const renFrameView&) {}

void PassLensFlare::Execute(renPassContext& context, renFrameView& frameView, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    // Without its shaders (logged at the lookup) the pass records nothing.
    if (gfx == nullptr || visibleCount == 0 || shaders[0] == nullptr || shaders[1] == nullptr) return;
    // Without the sprite shaders the two compute steps still run and only the drawing is left out.
    const bool draws = shaders[2] != nullptr && shaders[3] != nullptr;
    const float bias = g_flareSettings.exposureBias[g_flareSettings.viewSelector != 0 ? 1 : 0];

    auto* clear = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenLensFlareClearBytes, 64));
    auto* visibility = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenLensFlareVisibilityBytes, 64));
    if (clear == nullptr || visibility == nullptr) return;
    std::memset(clear, 0, kRenLensFlareClearBytes);
    renPut(clear, 0, 8);
    renPutHandle(clear, 8, counters.uav);
    gfx->SetComputeShader(static_cast<const DxShader*>(shaders[0]), 0);
    const void* clearArgs[1] = {clear};
    renSrtBindCompute(gfx, *renFindSrt("LensFlareAtomicCountersSRT"), clearArgs, 0);
    // The counters have to be zeroed before the visibility dispatch below, or they would still
    // hold the previous frame's values.
    gfx->Dispatch(1, 1, 1, 0);

    std::memset(visibility, 0, kRenLensFlareVisibilityBytes);
    auto* tiles = reinterpret_cast<renLensFlareTile*>(
        gfx->AllocFrameMemory(sizeof(renLensFlareTile) * kRenLensFlareTiles, 64));
    if (tiles == nullptr) return;
    // Zeroed here because renLensFlareTilesOf may stop before it reaches every flare.
    int32_t tileCounts[kRenLensFlareSources] = {};
    const int32_t tileCount = renLensFlareTilesOf(visible, visibleCount, tiles, tileCounts);
    // Each tile takes 24 bytes of a 32-byte row. The last of 1024 rows therefore ends at 32760,
    // and the target size written there fills the row's spare 8 bytes.
    for (int32_t t = 0; t < tileCount; ++t)
        FlarePut(visibility, 32 * static_cast<uint32_t>(t), &tiles[t], 24);
    renPassTargetList targets{};
    renListPassTargets(frameView, &targets);
    int32_t w = static_cast<int32_t>(renRenderWidth()), h = static_cast<int32_t>(renRenderHeight());
    if (targets.inputCount > 0 && targets.inputs[0] != nullptr && targets.inputs[0]->width > 0) {
        w = targets.inputs[0]->width;
        h = targets.inputs[0]->height;
    }
    renPut(visibility, 32760, w);
    renPut(visibility, 32764, h);
    const DxRenderTarget* depth = targets.inputCount > 1 ? targets.inputs[1] : nullptr;
    renPutHandle(visibility, 32768, depth != nullptr ? static_cast<const void*>(depth->srv) : nullptr);
    renPutHandle(visibility, 32776, counters.uav);
    gfx->SetComputeShader(static_cast<const DxShader*>(shaders[1]), 0);
    const void* visibilityArgs[1] = {visibility};
    renSrtBindCompute(gfx, *renFindSrt("LensFlareParametersSRT"), visibilityArgs, 0);
    // One thread group per tile.
    gfx->Dispatch(static_cast<uint32_t>(tileCount), 1, 1, 0);

    const float fw = static_cast<float>(std::max(w, 1)), fh = static_cast<float>(std::max(h, 1));
    for (int32_t j = 0; j < visibleCount && draws; ++j) {
        // No tiles means no visibility was measured for this flare, so it is not drawn.
        if (tileCounts[j] == 0) continue;
        const renLensFlareVisible& f = visible[j];
        const renLensFlareDef& def = f.source->def;
        auto* b = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenLensFlareSpriteBlockBytes, 64));
        if (b == nullptr) return;
        std::memset(b, 0, kRenLensFlareSpriteBlockBytes);
        // Undoes the pixel mapping of renLensFlareSelect: x = 480 in a width of 1920 gives -0.5.
        const float nx = 2.0f * static_cast<float>(f.x) / fw - 1.0f,
                    ny = 1.0f - 2.0f * static_cast<float>(f.y) / fh;
        const float length = std::sqrt(nx * nx + ny * ny);
        // Unit direction from the flare towards the screen centre, or zero when the flare sits
        // exactly there and has none.
        const float dx = length > 0.0f ? -nx / length : 0.0f, dy = length > 0.0f ? -ny / length : 0.0f;
        float base = def.globalIntensityScale;
        // Dims the flare towards the edge: length 0.5 with an exponent of 2 leaves a quarter. The
        // clamp matters in the corners, where length exceeds 1 and would make the base of the
        // power negative.
        if (def.viewDirIntensityCurve > 0.0f)
            base *= std::pow(1.0f - std::clamp(length, 0.0f, 1.0f), def.viewDirIntensityCurve);
        // An adaptation of 0.5 with a bias of 2 doubles the brightness; an adaptation of 0 ignores
        // the bias.
        const float exposure = std::exp2(std::clamp(def.exposureAdaptation, 0.0f, 1.0f) * bias);
        // The larger of the two axis distances, so the value reaches 1 along the whole screen
        // border and not just in the corners.
        const float q = std::clamp(std::max(std::fabs(nx), std::fabs(ny)), 0.0f, 1.0f);
        for (int32_t k = 0; k < def.spriteCount; ++k) {
            const renLensFlareSprite& s = def.sprites[k];
            const float colour =
                base * s.intensityScale * renLensFlareCurve(s.intensity, q) * f.fade * exposure;
            // Ten floats fill 40 bytes of a 48-byte row, and 32 rows end at 1536, where the
            // flare's own constants begin.
            const float row[10] = {s.sizeX * renLensFlareCurve(s.sizeXCurve, q),
                                   s.sizeY * renLensFlareCurve(s.sizeYCurve, q),
                                   s.positionOffset,
                                   s.scaleWithOcclusion ? 1.0f : 0.0f,
                                   static_cast<float>(s.rotationFactor),
                                   s.rotationOffset,
                                   s.offsetFromAxis,
                                   colour * s.color[0] * def.colorModulate[0],
                                   colour * s.color[1] * def.colorModulate[1],
                                   colour * s.color[2] * def.colorModulate[2]};
            FlarePut(b, 48 * static_cast<uint32_t>(k), row, sizeof row);
        }
        const float position[4] = {nx, ny, 0.0f, 0.0f}, direction[4] = {dx, dy, length, 0.0f};
        FlarePut(b, 1536, position, 16);
        FlarePut(b, 1552, direction, 16);
        renPut(b, 1568, j);
        // Number of pixels in the whole test square, 2916 for a side of 54.
        renPut(b, 1572, f.width * f.height);
        renPut(b, 1576, fh / fw);
        renPut(b, 1580, 1.0f);
        renPut(b, 1584, fh / fw);
        renPut(b, 1588, def.trimming ? 1 : 0);
        // All 32 handles are written whatever the sprite count; they run from 1592 to 1848, where
        // the vertex list's handle follows.
        for (int32_t k = 0; k < kRenLensFlareSprites; ++k) {
            const DxTexture* t = f.source->textures[k];
            renPutHandle(b, 1592 + 8 * static_cast<uint32_t>(k),
                         t != nullptr ? static_cast<const void*>(t->srv) : nullptr);
        }
        renPutHandle(b, 1848, (def.trimming ? octagons : quads).srv);
        renPutHandle(b, 1856, counters.srv);
        frameView.targets->ApplyState(gfx);
        frameView.targets->SetTargets(context);
        gfx->SetPrimitiveType(4);
        gfx->SetVertexShader(static_cast<const DxShader*>(shaders[2]));
        gfx->SetPixelShader(static_cast<const DxShader*>(shaders[3]));
        const void* args[1] = {b};
        renSrtBind(gfx, kDxStageVertex, *renFindSrt("SpriteLensFlareVS"), args);
        renSrtBind(gfx, kDxStagePixel, *renFindSrt("SpriteLensFlarePS"), args);
        // The factor has to match the vertices per sprite in FlareShapeBuffer and the buffer
        // chosen above.
        gfx->Draw(static_cast<uint32_t>((def.trimming ? 24 : 6) * def.spriteCount));
    }
}
