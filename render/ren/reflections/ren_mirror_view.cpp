/*
 * Reflects the current camera across the plane of the mirror chosen for the frame and keeps the
 * resulting view, planes, frustum and constant block in one static state. The update is what fills
 * that state; the getter returns a reference to it and the sphere test reads its plane. An update
 * that finds no mirror clears only the active flag, so the other fields keep older values and
 * count only while the flag is set.
 */
#include "render/ren/reflections/ren_mirror_view.h"

#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/views/ren_view.h"
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"

#include <cstring>

namespace {

constinit renMirrorViewState g_mirrorView{};

// Axes reflect as directions (offset 0, w 0), the position as a point (offset w, w 1).
Vec4 Reflect(Vec4 a, const float n[4], float offset, float lane) {
    // Signed distance from the plane dot(n, p) = offset, which holds only for a unit normal.
    // Taking it off twice lands on the other side: n = (0, 1, 0), offset 2 and y = 5 give along =
    // 3 and y = -1.
    const float along =
        Vec4_GetLane(a, 0) * n[0] + Vec4_GetLane(a, 1) * n[1] + Vec4_GetLane(a, 2) * n[2] - offset;
    return Vec4_Set(Vec4_GetLane(a, 0) - 2.0f * along * n[0], Vec4_GetLane(a, 1) - 2.0f * along * n[1],
                    Vec4_GetLane(a, 2) - 2.0f * along * n[2], lane);
}

} // namespace

// Zero is neither negative nor above the cap, so it passes through as 0.
int32_t renMirrorTargetSize(int32_t asked, int32_t most) {
    return asked < 0 || asked > most ? most : asked;
}

float renMirrorBias(float value) {
    return value >= 0.0f ? value + 0.01f : value - 0.01f;
}

void renMirrorView_Update(const renMirrorCamera* camera) {
    // The flag and the active mirror go down before the early returns, so a frame without a camera
    // or mirror cannot show the last one.
    g_mirrorView.active = 0;
    renSetActiveMirror(false, nullptr);
    if (camera == nullptr) return;
    const float position[3] = {Mat44_Get(camera->camera, 3, 0), Mat44_Get(camera->camera, 3, 1),
                               Mat44_Get(camera->camera, 3, 2)};
    tPortal* m = renPortalList::SelectFor(position, renPortalList::RequestedKind(camera->viewKind));
    if (m == nullptr || renPortalList::Option(2) == 0) return;

    renMirrorViewState& s = g_mirrorView;
    s.mirror = m;
    s.size[0] = renMirrorTargetSize(m->colourSize[0], kRenMirrorTargetWidth);
    s.size[1] = renMirrorTargetSize(m->colourSize[1], kRenMirrorTargetHeight);
    s.depthSize[0] = m->depthSize[0];
    s.depthSize[1] = m->depthSize[1];
    s.active = 1;
    s.viewIndex = kRenMirrorViewIndex;

    const float* n = m->worldPlane;
    const float w = n[3];
    const Mat44& c = camera->camera;
    s.reflected = Mat44_FromRows(Reflect(c.r[0], n, 0.0f, 0.0f), Reflect(c.r[1], n, 0.0f, 0.0f),
                                 Reflect(c.r[2], n, 0.0f, 0.0f), Reflect(c.r[3], n, w, 1.0f));
    s.reflectedInverse = Mat44_Inverse(s.reflected);
    Mat44::Mul(s.reflectedInverse, s.inverseTimesView, camera->view);

    const float nearOffset = w - m->nearDistance;
    std::memcpy(s.worldPlane, n, sizeof s.worldPlane);
    const float nearPlane[4] = {n[0], n[1], n[2], nearOffset};
    std::memcpy(s.nearPlane, nearPlane, sizeof nearPlane);
    // Read as dot(xyz, p) + w >= 0, the pair bounds the slab between the near plane and the
    // mirror: w = 2 and a near distance of 0.5 keep 1.5 <= dot(n, p) <= 2.
    const float clip[2][4] = {{-n[0], -n[1], -n[2], w}, {n[0], n[1], n[2], -nearOffset}};
    std::memcpy(s.clipPlanes, clip, sizeof clip);
    s.option = m->optionBytes[2];
    s.optionInverse = m->optionBytes[2] == 0 ? 1 : 0;
    std::memcpy(s.nodeValues, m->nodeValues, sizeof s.nodeValues);
    // The bias goes on the copy, so the mirror's own value does not drift from frame to frame.
    s.nodeValues[3] = renMirrorBias(s.nodeValues[3]);
    // The mirror geometry buckets take what reaches the front of the plane.
    renSetActiveMirror(true, s.worldPlane);
    Frustum_InitPerspective(&s.frustum, s.reflected, camera->tangents[0], camera->tangents[1],
                            camera->nearClip, camera->farClip);
    renViewCamera view;
    view.projection = camera->projection;
    view.view = s.reflectedInverse;
    view.camera = s.reflected;
    view.nearClip = camera->nearClip;
    view.farClip = camera->farClip;
    view.viewport[0] = static_cast<float>(s.size[0]);
    view.viewport[1] = static_cast<float>(s.size[1]);
    std::memset(s.constants, 0, sizeof s.constants);
    renView_BuildViewConstants(view, renViewFrameValues{}, s.constants);
}

const renMirrorViewState& renMirrorView_Get() {
    return g_mirrorView;
}

void renMirrorView_Reset() {
    g_mirrorView = renMirrorViewState{};
    renSetActiveMirror(false, nullptr);
}

bool renMirrorPlaneAccepts(const float centre[3], float radius) {
    if (g_mirrorView.active == 0) return false;
    const float* n = g_mirrorView.worldPlane;
    // A centre 0.5 behind the plane passes with radius 1; one 1.5 behind does not.
    const float side = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] - n[3];
    return side >= 0.0f || -side <= radius;
}

static_assert(kRenMirrorViewConstantBytes == kRenViewConstantBlockBytes);
