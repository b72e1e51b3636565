/*
 * Narrows secondary draw views by appending planes taken or built from the main view's clip
 * planes. The pass finds the main view, walks the draw views and uses a view's portal index to
 * look up the record whose type decides which of two plane writers runs. Both writers put their
 * planes straight behind the ones the view already has and return how many, which the pass adds to
 * the view's count. The portal table is kept as a bare pointer, so it has to be set before the
 * pass and stay alive through it.
 */
#include "render/ren/views/ren_view_clip.h"

#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/views/ren_view.h"

#include <algorithm>
#include <cmath>

namespace {

constinit const renPortalRecord* g_portals = nullptr;
constinit int32_t g_portalCount = 0;

// Index pairs into a volume's first six planes; plane 4 is in no pair, so no silhouette plane is
// built from it.
constexpr int kEdgePairs[8][2] = {{0, 2}, {0, 3}, {0, 5}, {1, 2}, {1, 3}, {1, 5}, {2, 5}, {3, 5}};

} // namespace

const renView* renMainDrawView() {
    for (int32_t i = 0; i < renDrawViewCount(); ++i) {
        const renView* v = renGetDrawView(i)->view;
        if (v != nullptr && v->primary != 0 && (v->mask & 1) != 0 && v->projectionScale != 0.0f) return v;
    }
    return nullptr;
}

void renSetPortalTable(const renPortalRecord* records, int32_t count) {
    g_portals = records;
    // Null records or a negative count end as 0, and the range test in the pass then rejects every
    // portal index.
    g_portalCount = records != nullptr ? std::max(count, 0) : 0;
}

float renPlaneValue(Vec4 plane, Vec4 point) {
    return Vec4_GetX(plane) * Vec4_GetX(point) + Vec4_GetY(plane) * Vec4_GetY(point) +
           Vec4_GetZ(plane) * Vec4_GetZ(point) + Vec4_GetW(plane);
}

Vec4 renPlaneThroughEdge(Vec4 a, Vec4 b, Vec4 point) {
    // Every plane through the line is a blend of the two; this one vanishes at the point too.
    Vec4 plane = Vec4_Sub(Vec4_Scale(a, renPlaneValue(b, point)), Vec4_Scale(b, renPlaneValue(a, point)));
    const float length = Vec4_GetX(Vec4_Length3(plane));
    // A point on both planes makes both weights zero; the resulting zero plane is kept undivided.
    if (length > 0.0f) plane = Vec4_Scale(plane, 1.0f / length);
    // For a = (1,0,0,0), b = (0,1,0,0) and the point (1,-1,0) the blend is (-1,-1,0,0); its dot
    // product with a + b is negative, so it is flipped to about (0.71,0.71,0,0).
    if (Vec4_GetX(Vec4_Dot3(plane, Vec4_Add(a, b))) < 0.0f) plane = Vec4_Scale(plane, -1.0f);
    return plane;
}

int32_t renAddSilhouettePlanes(Vec4* out, int32_t room, Vec4 eye, const Vec4* planes, int32_t count) {
    if (count < 6 || room <= 0) return 0;
    float sign[6];
    // A value of exactly 0 counts as the front side here, and the last loop copies that plane as
    // well.
    for (int i = 0; i < 6; ++i) sign[i] = renPlaneValue(planes[i], eye) >= 0.0f ? 1.0f : -1.0f;
    int32_t written = 0;
    for (const auto& pair : kEdgePairs) {
        if (written == room) return written;
        if (sign[pair[0]] != sign[pair[1]])
            out[written++] = renPlaneThroughEdge(planes[pair[0]], planes[pair[1]], eye);
    }
    for (int32_t i = 0; i < count && written < room; ++i)
        if (renPlaneValue(planes[i], eye) <= 0.0f) out[written++] = planes[i];
    return written;
}

int32_t renSelectFacingPlanes(Vec4* out, int32_t room, Vec4 point, const Vec4* planes, int32_t count) {
    if (count <= 5) return 0;
    int32_t written = 0;
    for (int32_t i = 0; i < count && written < room; ++i)
        if (renPlaneValue(planes[i], point) >= 0.0f) out[written++] = planes[i];
    return written;
}

void renClipSecondaryViews() {
    const renView* main = renMainDrawView();
    if (main == nullptr) return;
    const int32_t mainCount = std::clamp(main->clipPlaneCount, 0, kRenMaxClipPlanes);
    const renView* done[kRenMaxDrawViews];
    int32_t doneCount = 0;
    for (int32_t i = 0; i < renDrawViewCount(); ++i) {
        // The draw-view job owns the frame's render views while it runs.
        auto* view = const_cast<renView*>(renGetDrawView(i)->view);
        if (view == nullptr || view == main || view->secondary == 0) continue;
        if (view->portalIndex < 0 || view->portalIndex >= g_portalCount) continue;
        // A render view drawn by several passes is narrowed once.
        if (std::find(done, done + doneCount, view) != done + doneCount) continue;
        done[doneCount++] = view;
        const int32_t count = std::clamp(view->clipPlaneCount, 0, kRenMaxClipPlanes);
        // A full list leaves no room, and both writers then return 0.
        const int32_t room = kRenMaxClipPlanes - count;
        const renPortalRecord& portal = g_portals[view->portalIndex];
        int32_t added = 0;
        if (portal.type == 2) {
            added = renAddSilhouettePlanes(view->clipPlanes + count, room, Vec4_Neg(portal.position),
                                           main->clipPlanes, mainCount);
        } else if ((portal.type == 0 || portal.type == 1) && mainCount >= 6) {
            // The main planes that the portal's plane point lies in front of, in order.
            added = renSelectFacingPlanes(view->clipPlanes + count, room, portal.planePoint, main->clipPlanes,
                                          mainCount);
        }
        view->clipPlaneCount = count + added;
    }
}
