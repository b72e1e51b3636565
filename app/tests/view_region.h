// Where the game camera (camera view 1) draws a region of the world, for the checks that read
// its pixels, and where it draws the lantern's particles, which the checks comparing two
// pictures leave out.
#pragma once

#include "app/tests/app_test_support.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/ren/scene/ren_particle_server.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace apptest {

/// The box around where view 1 draws the corners of the world box `lo`..`hi`: x0, x1, y0, y1 as
/// fractions of the frame, clamped to it (it may come out empty). False, and `box` untouched,
/// without a view or with a corner less than 0.1 in front of the eye.
inline bool BoxRegion(const float lo[3], const float hi[3], float box[4]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return false;
    float x0 = 1.0f, x1 = 0.0f, y0 = 1.0f, y1 = 0.0f;
    for (int c = 0; c < 8; ++c) {
        const Vec4 corner = Vec4_Set((c & 1) != 0 ? hi[0] : lo[0], (c & 2) != 0 ? hi[1] : lo[1],
                                     (c & 4) != 0 ? hi[2] : lo[2], 1.0f);
        const Vec4 eye = Mat44_Transform(corner, view->ViewMatrix);
        if (!(-Vec4_GetZ(eye) > 0.1f)) return false;
        const Vec4 s = view->WorldToScreenPoint(corner);
        x0 = std::min(x0, Vec4_GetX(s)), x1 = std::max(x1, Vec4_GetX(s));
        y0 = std::min(y0, Vec4_GetY(s)), y1 = std::max(y1, Vec4_GetY(s));
    }
    box[0] = std::max(x0, 0.0f), box[1] = std::min(x1, 1.0f);
    box[2] = std::max(y0, 0.0f), box[3] = std::min(y1, 1.0f);
    return true;
}

/// The box around where view 1 draws the corners of a slab facing along z: `halfWidth` to either
/// side of `at` in x, from `above[0]` to `above[1]` over it in y (BoxRegion).
inline bool SlabRegion(const float at[3], float halfWidth, const float above[2], float box[4]) {
    const float lo[3] = {at[0] - halfWidth, at[1] + above[0], at[2]};
    const float hi[3] = {at[0] + halfWidth, at[1] + above[1], at[2]};
    return BoxRegion(lo, hi, box);
}

/// Whether the point (fractions of the frame, y down) lies in `box` (x0, x1, y0, y1).
inline bool InRegion(const float box[4], float x, float y) {
    return x >= box[0] && x <= box[1] && y >= box[2] && y <= box[3];
}

/// Widens `box` (x0, x1, y0, y1; {1, 0, 1, 0} is none) to take in where view 1 draws the live
/// particles of "GO_Lantern" now: the world box of those within 4 m of it (state buffers 0, the
/// position, and 4, the lifespan, 0 once dead), `margin` more on every side for the sprites' size
/// and their flight until the frame that draws them is shown. The checks that compare two
/// pictures leave it out: the sprites move between any two presents. False, and `box` untouched,
/// when no particle is live or the view does not see the whole box.
inline bool AddLanternParticlesRegion(float box[4], float margin = 0.4f) {
    constexpr float kNear = 4.0f;
    goGameObject* lantern = SampleLevelObject("GO_Lantern");
    particle::GpuResources* gpu = particle::GetGpuResources();
    if (lantern == nullptr || gpu == nullptr) return false;
    DxGetRenderThread().WaitAllPresented(); // the buffers as the frames in flight left them
    Mat44 world;
    lantern->transform.GetWorldMatrix(&world);
    float at[3];
    for (int a = 0; a < 3; ++a) at[a] = Vec4_GetLane(world.r[3], a);
    const auto bytes = [&](int32_t buffer, uint64_t* size) -> const uint8_t* {
        const DxBuffer* objects = DxGfxContext_BufferObjects(&gpu->state[buffer]);
        const d3d11::ID3D11Buffer* b = objects != nullptr ? objects->buffer : nullptr;
        *size = b != nullptr ? b->ByteSize() : 0;
        return b != nullptr ? b->Bytes() : nullptr;
    };
    uint64_t sizes[2] = {};
    const uint8_t* position = bytes(0, &sizes[0]);
    const uint8_t* lifespan = bytes(4, &sizes[1]);
    if (position == nullptr || lifespan == nullptr) return false;
    float lo[3] = {at[0], at[1], at[2]}, hi[3] = {at[0], at[1], at[2]};
    bool any = false;
    for (uint64_t i = 0, n = std::min(sizes[0] / 12, sizes[1] / 4); i < n; ++i) {
        float span, p[3];
        std::memcpy(&span, lifespan + 4 * i, 4);
        if (!(span > 0.0f)) continue;
        std::memcpy(p, position + 12 * i, 12);
        float d2 = 0.0f;
        for (int a = 0; a < 3; ++a) d2 += (p[a] - at[a]) * (p[a] - at[a]);
        if (!(d2 < kNear * kNear)) continue;
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
        any = true;
    }
    if (!any) return false;
    for (int a = 0; a < 3; ++a) lo[a] -= margin, hi[a] += margin;
    float seen[4];
    if (!BoxRegion(lo, hi, seen)) return false;
    box[0] = std::min(box[0], seen[0]), box[1] = std::max(box[1], seen[1]);
    box[2] = std::min(box[2], seen[2]), box[3] = std::max(box[3], seen[3]);
    return true;
}

/// The pixels of a box (fractions of the picture: x0, x1, y0, y1) whose colour differs by more
/// than 8 in a channel between two RGBA pictures of one size; `pixels` gets the box's pixel count.
inline uint32_t ChangedInBox(const unsigned char* a, const unsigned char* b, int width, int height,
                             const float box[4], uint32_t* pixels) {
    const int x0 = int(box[0] * float(width)), x1 = int(std::ceil(box[1] * float(width)));
    const int y0 = int(box[2] * float(height)), y1 = int(std::ceil(box[3] * float(height)));
    uint32_t changed = 0;
    *pixels = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const size_t at = (size_t(y) * size_t(width) + size_t(x)) * 4;
            int spread = 0;
            for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(int(a[at + c]) - int(b[at + c])));
            ++*pixels;
            if (spread > 8) ++changed;
        }
    return changed;
}

} // namespace apptest
