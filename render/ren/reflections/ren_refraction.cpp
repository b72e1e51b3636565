/*
 * Update turns the portal chosen for the camera into one shared state and sets up the refraction
 * view from the same camera. The slab test then measures spheres against the active mirror's
 * plane, using the depth, reach and camera position stored here, so the update has to come first
 * in the frame. The draw pass reads none of this state.
 */
#include "render/ren/reflections/ren_refraction.h"

#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_state.h"
#include "render/ren/reflections/ren_mirror_view.h"
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"

#include <cmath>

namespace {

renRefractionState g_refraction{};
// The view record keeps a pointer to its camera: the camera outlives the frame.
renCamera g_refractionCamera;

} // namespace

void renOpaqueRefraction_Update(const renMirrorCamera* camera, const renViewSetup& setup) {
    // An early return changes only this flag; the other fields keep the values of the last full
    // update.
    g_refraction.enabled = false;
    if (camera == nullptr) return;
    // Row 3 of the camera matrix holds its position.
    const float position[3] = {Mat44_Get(camera->camera, 3, 0), Mat44_Get(camera->camera, 3, 1),
                               Mat44_Get(camera->camera, 3, 2)};
    const tPortal* portal =
        renPortalList::SelectFor(position, renPortalList::RequestedKind(camera->viewKind));
    if (portal == nullptr || renPortalList::Option(2) == 0) return;
    g_refraction.slabDepth = portal->nearDistance;
    g_refraction.maxDistance = portal->farDistance;
    for (int k = 0; k < 3; ++k) g_refraction.camera[k] = position[k];
    g_refraction.kinds[0] = g_refraction.kinds[1] = 5;
    g_refraction.sizeField = 256;
    g_refraction.size[0] = renMirrorTargetSize(portal->colourSize[0], kRenRefractionMaxWidth);
    g_refraction.size[1] = renMirrorTargetSize(portal->colourSize[1], kRenRefractionMaxHeight);
    g_refraction.view = renGetFixedView(kRenViewRefraction);
    // Without a view record the state is still enabled, so view can be null while enabled is true.
    if (g_refraction.view != nullptr) {
        renCamera& c = g_refractionCamera;
        c = renCamera{};
        c.name = "refractionCamera";
        c.kind = camera->viewKind;
        c.projection = camera->projection;
        c.view = camera->view;
        c.camera = camera->camera;
        c.nearClip = camera->nearClip;
        c.farClip = camera->farClip;
        renView_SetupFromCamera(g_refraction.view, 5, c, ~uint64_t{0}, setup);
        // Copied after the set-up, which fills them in the view.
        g_refraction.projection = g_refraction.view->projection;
        g_refraction.frustum = g_refraction.view->frustum;
    }
    g_refraction.enabled = true;
}

const renRefractionState& renOpaqueRefraction_Get() {
    return g_refraction;
}

void renOpaqueRefraction_Reset() {
    g_refraction = renRefractionState{};
}

bool renOpaqueRefractionSlabTest(const float centre[3], float radius) {
    const renMirrorViewState& mirror = renMirrorView_Get();
    if (mirror.active == 0) return false;
    const float* n = mirror.worldPlane;
    // Signed distance from the plane, in world units if the normal has unit length. With slabDepth
    // 10 and radius 2, s from -12 to 2 passes.
    const float s = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] - n[3];
    if (s < -(g_refraction.slabDepth + radius) || s > radius) return false;
    const float d[3] = {centre[0] - g_refraction.camera[0], centre[1] - g_refraction.camera[1],
                        centre[2] - g_refraction.camera[2]};
    // Measures to the sphere's nearest point: centre 105 away, radius 10, gives 95 and passes a
    // limit of 100.
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) - radius <= g_refraction.maxDistance;
}

void PassOpaqueRefractionGeom::Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) {
    DrawChunks::Execute(context, view, slot);
    if (context.context != nullptr && context.context->renderState != nullptr)
        context.context->renderState->SetDepthClip(0x0301);
}
