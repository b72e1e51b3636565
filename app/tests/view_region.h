// Where the game camera (camera view 1) draws a region of the world, for the checks that read
// its pixels.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>

namespace apptest {

/// The box around where view 1 draws the corners of a slab facing along z: `halfWidth` to either
/// side of `at` in x, from `above[0]` to `above[1]` over it in y. `box` gets x0, x1, y0, y1 as
/// fractions of the frame, clamped to it (it may come out empty). False, and `box` untouched,
/// without a view or with a corner less than 0.1 in front of the eye.
inline bool SlabRegion(const float at[3], float halfWidth, const float above[2], float box[4]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return false;
    float x0 = 1.0f, x1 = 0.0f, y0 = 1.0f, y1 = 0.0f;
    for (const float dx : {-halfWidth, halfWidth})
        for (const float dy : {above[0], above[1]}) {
            const Vec4 corner = Vec4_Set(at[0] + dx, at[1] + dy, at[2], 1.0f);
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

} // namespace apptest
