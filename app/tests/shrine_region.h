// Where the game camera (camera view 1) draws the sample's shrine, for the checks that read its
// pixels.
#pragma once

#include "core/math/vec4.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>

namespace apptest {

/// The box of the shrine's ring at `at` and of its static set's two rings (x -1.5 and 1 at z 20),
/// each reaching 0.93 from its centre in x and z and 0.28 in y, where view 1 projects it, a few
/// pixels wider on each side: x0, x1, y0, y1 as fractions of the frame, y down. False (and `out`
/// untouched) without a game camera view.
inline bool ShrineRingsRegion(const float at[3], float out[4]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    float r[4] = {1.0f, 0.0f, 1.0f, 0.0f};
    const float lo[3] = {std::min(at[0], -1.5f) - 0.93f, at[1] - 0.28f, std::min(at[2], 20.0f) - 0.93f};
    const float hi[3] = {std::max(at[0], 1.0f) + 0.93f, at[1] + 0.28f, std::max(at[2], 20.0f) + 0.93f};
    for (int corner = 0; corner < 8; ++corner) {
        const Vec4 p = view->WorldToScreenPoint(Vec4_Set((corner & 1) != 0 ? hi[0] : lo[0],
                                                         (corner & 2) != 0 ? hi[1] : lo[1],
                                                         (corner & 4) != 0 ? hi[2] : lo[2], 1.0f));
        r[0] = std::min(r[0], Vec4_GetX(p)), r[1] = std::max(r[1], Vec4_GetX(p));
        r[2] = std::min(r[2], Vec4_GetY(p)), r[3] = std::max(r[3], Vec4_GetY(p));
    }
    for (int i = 0; i < 4; ++i) out[i] = std::clamp(r[i] + (i % 2 == 0 ? -0.01f : 0.01f), 0.0f, 1.0f);
    return true;
}

} // namespace apptest
