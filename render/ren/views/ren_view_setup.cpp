// A view's per-frame set-up from its camera, its constant block, and the frame's views.
#include "core/memory/frame_allocator.h"
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/views/ren_view.h"

namespace {

// Mul takes its output between the two factors; this wrapper restores reading order, so
// Product(view, projection) applies the view first, with points as row vectors.
Mat44 Product(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

// A matrix without a finite inverse yields the fallback, so infinities and NaNs do not spread into
// later products. The quotient of the guarded divide is discarded; the call is made only to pass
// on the name of what failed.
Mat44 InverseOr(const Mat44& m, const Mat44& fallback, const char* what) {
    const Mat44 inverse = Mat44_Inverse(m);
    if (Mat44_IsFinite(inverse)) return inverse;
    renGuardedDivide(1.0f, 0.0f, what);
    return fallback;
}

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetLane(a, 0) * Vec4_GetLane(b, 0) + Vec4_GetLane(a, 1) * Vec4_GetLane(b, 1) +
           Vec4_GetLane(a, 2) * Vec4_GetLane(b, 2);
}

// The map menu's orthographic camera: V the rigid inverse of C, P over the layout's screen
// rectangle at the camera's zoom, centred on it; the viewport fitted to 16:9.
void SetUpMapLayout(renView* v, const renCamera& camera, const renViewSetup& setup) {
    const Mat44& c = v->camera;
    const Vec4 p = c.r[3];
    // The rotation is transposed and the translation is the negated position measured along each
    // camera axis, which is an inverse only while the axes are orthonormal. An unrotated camera at
    // (5,0,0) gives a translation row of (-5,0,0).
    v->view = Mat44_FromRows(
        Vec4_Set(Mat44_Get(c, 0, 0), Mat44_Get(c, 1, 0), Mat44_Get(c, 2, 0), 0.0f),
        Vec4_Set(Mat44_Get(c, 0, 1), Mat44_Get(c, 1, 1), Mat44_Get(c, 2, 1), 0.0f),
        Vec4_Set(Mat44_Get(c, 0, 2), Mat44_Get(c, 1, 2), Mat44_Get(c, 2, 2), 0.0f),
        Vec4_Set(-Dot3(p, c.r[0]), -Dot3(p, c.r[1]), -Dot3(p, c.r[2]), 1.0f));
    const float left = camera.layout[0];
    const float top = camera.layout[1];
    const float right = camera.layout[2];
    const float bottom = camera.layout[3];
    const float n = v->nearClip;
    const float f = v->farClip;
    // For a layout from 0 to 1920 at zoom 1 the scale is 2/1920 and the offset -1, so the edges
    // land on -1 and 1. At zoom 2 they land on -0.5 and 0.5, so a larger zoom takes in more.
    const float sx = renGuardedDivide(2.0f, (right - left) * camera.zoom, "the map-menu width");
    // The factor 0.5625 is 9/16: a square layout of 1600 by 1600 at zoom 1 covers 1600 units
    // across and 900 down.
    const float sy = renGuardedDivide(2.0f, (bottom - top) * camera.zoom * 0.5625f, "the map-menu height");
    // Together with the offset -n * sz this maps a view z of n to 0 and of f to 1.
    const float sz = renGuardedDivide(1.0f, f - n, "the map-menu depth");
    v->projection = Mat44_FromRows(Vec4_Set(sx, 0.0f, 0.0f, 0.0f), Vec4_Set(0.0f, sy, 0.0f, 0.0f),
                                   Vec4_Set(0.0f, 0.0f, sz, 0.0f),
                                   Vec4_Set(-0.5f * (left + right) * sx, -0.5f * (top + bottom) * sy, -n * sz, 1.0f));
    renFitAspectViewport(1.0f / 0.5625f, renGuardedDivide(setup.renderWidth, setup.renderHeight, "the render aspect"),
                         setup.renderWidth, setup.renderHeight, v->viewport);
    v->mapMenu = 1;
}

} // namespace

renViewCamera renView_ConstantsInput(const renView& v) {
    renViewCamera c;
    c.projection = v.projection;
    c.view = v.view;
    c.camera = v.camera;
    c.previousCamera = v.previousCamera;
    c.previousViewProjection = v.previousViewProjection;
    c.jitter = v.jitter;
    c.jitterOn = v.jitterOn != 0;
    c.modeByte = v.modeByte != 0;
    c.nearClip = v.nearClip;
    c.farClip = v.farClip;
    // Only the viewport's width and height go into the constants, not its origin.
    c.viewport[0] = v.viewport[2];
    c.viewport[1] = v.viewport[3];
    for (int i = 0; i < 4; ++i) {
        c.values[i] = v.params.values[i];
        c.integers[i] = v.params.integers[i];
    }
    c.scale = v.params.scale;
    c.value580 = v.params.value580;
    return c;
}

// Pointers are copied as they are, so the copy shares the source's constant block until one is
// built for it.
void renView_CopyFrom(renView* destination, const renView& source) {
    *destination = source;
}

void renView_CopyParams(renView* destination, const renView& source) {
    destination->params = source.params;
}

// Works from the view, camera, projection and clip distances already in the view, so it has to run
// again after any of them changes.
void renView_DeriveMatrices(renView* v) {
    const Mat44& p = v->projection;
    v->viewProjection = Product(v->view, p);
    v->viewProjectionInverse = InverseOr(v->viewProjection, Mat44_Identity(), "the view-projection");
    // Takes clip space back to world space through the camera matrix itself, so no inverse of the
    // view is needed.
    v->inverseProjectionCamera = Product(InverseOr(p, Mat44_Identity(), "the projection"), v->camera);
    Mat44 skyP = p;
    // Keeps the projection's x and y columns but makes z the negated view z and w the input's w: a
    // view point (0,0,-10) with w = 1 gives z = 10 and w = 1.
    for (int row = 0; row < 4; ++row)
        skyP.r[row] = Vec4_Set(Mat44_Get(p, row, 0), Mat44_Get(p, row, 1), row == 2 ? -1.0f : 0.0f,
                               row == 3 ? 1.0f : 0.0f);
    v->sky = Product(v->view, skyP);
    v->skyInverse = InverseOr(v->sky, Mat44_Identity(), "the sky view-projection");
    const float n = v->nearClip;
    const float f = v->farClip;
    const float range = renGuardedDivide(1.0f, f - n, "1/(f - n)");
    Mat44 pd = p;
    pd.r[2] = Vec4_Set(Mat44_Get(p, 2, 0), Mat44_Get(p, 2, 1), -f * range, Mat44_Get(p, 2, 3));
    pd.r[3] = Vec4_Set(Mat44_Get(p, 3, 0), Mat44_Get(p, 3, 1), n * f * range, Mat44_Get(p, 3, 3));
    v->linearDepthViewProjection = Product(v->view, pd);
}

const void* renView_BuildConstantBlock(renView* v, const renViewSetup& setup, const Vec4* position,
                                       const Vec4* previousPosition) {
    // A failed allocation returns null and leaves v->constants as it was.
    auto* block = static_cast<uint8_t*>(renFrameAllocZeroed(setup.frameMemory, kRenViewConstantBlockBytes, 64));
    if (block == nullptr) return nullptr;
    renView_BuildViewConstants(renView_ConstantsInput(*v), setup.frame, block);
    // The two optional positions are stored after the builder has run, so it cannot overwrite
    // them. The offsets lie 16 bytes apart, one vector each.
    if (previousPosition != nullptr) Vec4_Store(*previousPosition, reinterpret_cast<float*>(block + 448));
    if (position != nullptr) Vec4_Store(*position, reinterpret_cast<float*>(block + 464));
    v->constants = block;
    return block;
}

void renView_SetupFromCamera(renView* v, int32_t viewKind, const renCamera& camera, uint64_t mask,
                             const renViewSetup& setup) {
    v->setUp = 1;
    v->cameraKind = camera.kind;
    v->lightingIndex = camera.kind == 4 ? 1 : camera.lightingIndex;
    v->mask = camera.mask & mask;
    v->viewKind = viewKind;
    v->cameraRecord = &camera;
    // Set only when bits 1 and 3 are both clear: flags of 0x05 give 1, flags of 0x08 give 0.
    v->cameraFlag = (camera.flags & 0x0A) == 0 ? 1 : 0;
    // Last frame's matrices are saved before the new ones replace them. A second set-up of the
    // same view within a frame would save this frame's matrices as the previous ones.
    v->previousViewProjection = v->viewProjection;
    v->previousCamera = v->camera;
    v->projection = camera.projection;
    v->view = camera.view;
    v->camera = camera.camera;
    v->nearClip = camera.nearClip;
    v->farClip = camera.farClip;
    v->mapMenu = 0;
    v->jitterOn = 0;
    v->jitter = Mat44_Identity();
    v->jitterPixels[0] = 0.0f;
    v->jitterPixels[1] = 0.0f;
    v->field = -1;
    v->viewport[0] = 0.0f;
    v->viewport[1] = 0.0f;
    v->viewport[2] = setup.renderWidth;
    v->viewport[3] = setup.renderHeight;
    // Needs the camera matrix and clip distances set above, and replaces the view, projection and
    // viewport, so it has to come before the frustum and the derived matrices.
    if (viewKind == 3 && camera.mapLayout) SetUpMapLayout(v, camera, setup);
    renView_BuildFrustum(v->camera, v->projection, v->nearClip, v->farClip, &v->frustum);
    renView_DeriveMatrices(v);
    // Jitter is kept in its own matrix after the frustum and the derived matrices are done, so
    // those stay unjittered. It has to be ready before the constant block, which takes it as
    // input.
    if (viewKind == 0) {
        v->jitterOn = 1;
        renJitter_Build(&v->jitter, setup.renderWidth, setup.renderHeight, true, &v->jitterPixels[0],
                        &v->jitterPixels[1], renJitterSampleCount(camera.name, setup.jitter));
    }
    renView_BuildConstantBlock(v, setup);
}

renView* renLowResolutionView() {
    return renGetViewArray(6, nullptr);
}

renView* renUiPerspectiveView() {
    // The second element of the array whose first is the low-resolution view.
    return renGetViewArray(6, nullptr) + 1;
}

renFrameCameras renFrameViews_Update(const renCamera* cameras, int32_t count, const renFrameViewsInput& input) {
    renView* main = renGetFixedView(kRenViewMain);
    renView* overlay = renGetFixedView(kRenViewOverlay);
    renView* screen = renGetFixedView(kRenViewScreen);
    // The loop below reads `setUp` as "already taken", so it is cleared first; the first matching
    // camera in table order then wins each view.
    main->setUp = 0;
    overlay->setUp = 0;
    screen->setUp = 0;
    renFrameCameras chosen;
    for (int32_t i = 0; i < count; ++i) {
        const renCamera& c = cameras[i];
        if (c.active == 0) continue;
        if (main->setUp == 0 && c.kind == 0 && (c.flags & 0x5) != 0) {
            renView_SetupFromCamera(main, 0, c, ~uint64_t{0}, input.setup);
            chosen.main = i;
        }
        if (overlay->setUp == 0 && c.kind == 3 && (c.flags & 0x8) != 0) {
            renView_SetupFromCamera(overlay, 3, c, ~uint64_t{0}, input.setup);
            chosen.overlay = i;
        }
        if (screen->setUp == 0 && c.kind == 2 && (c.flags & 0x2) != 0) {
            renView_SetupFromCamera(screen, 2, c, ~uint64_t{0}, input.setup);
            // Its own id: the light lists and the draw submission key their per-view records by
            // id, and 0 is the main view's.
            screen->viewId = kRenViewScreen;
            renFitAspectViewport(input.contentAspect, input.outputAspect, input.targetWidth, input.targetHeight,
                                 screen->viewport);
            // The set-up already built a block with the full render size; it is built again
            // because the viewport has just changed.
            renView_BuildConstantBlock(screen, input.setup);
            chosen.screen = i;
        }
    }
    // The fallback comes before the copies, so they copy this frame's main view.
    if (chosen.main < 0)
        for (int32_t i = 0; i < count; ++i)
            if (cameras[i].kind == 0) {
                // This search ignores the active byte and the flags: if the only camera of kind 0
                // is inactive at index 0, the loop above skips it and it is chosen here.
                renView_SetupFromCamera(main, 0, cameras[i], ~uint64_t{0}, input.setup);
                chosen.main = i;
                chosen.mainFlagWord = 515;
                break;
            }
    // The low-resolution and UI views then keep what they held before.
    if (chosen.main < 0) return chosen; // no main 3D view this frame: nothing to copy
    renView* low = renLowResolutionView();
    // The matrices do not depend on the viewport, so after the copy only the size and the constant
    // block have to be redone.
    renView_CopyFrom(low, *main);
    low->viewport[0] = 0.0f;
    low->viewport[1] = 0.0f;
    low->viewport[2] = input.lowWidth;
    low->viewport[3] = input.lowHeight;
    renView_BuildConstantBlock(low, input.setup);
    renView* ui = renUiPerspectiveView();
    renView_CopyFrom(ui, *main);
    // Clip distances, parameters and previous-frame matrices remain those copied from the main
    // view.
    ui->projection = Mat44_Identity();
    ui->view = Mat44_Identity();
    ui->camera = Mat44_Identity();
    ui->jitterOn = 0;
    ui->setUp = 0;
    renFitAspectViewport(input.contentAspect, input.outputAspect, input.targetWidth, input.targetHeight,
                         ui->viewport);
    // Without this the UI view would keep the main view's combined matrices beside its own
    // identity ones.
    renView_DeriveMatrices(ui);
    renView_BuildConstantBlock(ui, input.setup);
    return chosen;
}
