/*
 * Works out once a frame where each registered custom target looks from, and keeps the resulting
 * views for the drawing passes. CustomTargetViews_Update walks the registry, lets Place choose
 * camera and projection, turns the target's history, writes its world-to-texture rows and only
 * then asks it for its scroll. A target that gets a view also has a renView filled by
 * renCustomTargetView_BuildRecord. Inputs, views and count share one static state without locking,
 * so the getters describe the last update until the next one or a reset.
 */
#include "render/ren/materials/ren_custom_target_views.h"

#include "framework/server/svr_context_base.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace rencustomviews {

// Only the first `count` views belong to this frame; slots beyond it may still hold older ones.
struct State {
    renCustomTargetViewInputs inputs;
    renCustomTargetView views[kRenCustomTargetViews];
    int32_t count = 0;
};

// Built on first use, so other static initialisers may call in here without depending on their
// order.
State& G() {
    static State s;
    return s;
}

// Tests the record's raw clear method. It agrees with IsCameraAnchored(), since Create keeps the
// values 3 to 5 unchanged.
bool IsScrolling(uint8_t clearMethod) {
    return clearMethod >= 3 && clearMethod <= 5;
}

// Compares the GUID text of the file name without regard to case. A target without a file name
// matches nothing.
bool NameIs(const customRT::ClientParm& target, const char* name) {
    return target.data != nullptr && target.data->Filename != nullptr &&
           strcasecmp(target.data->Filename, name) == 0;
}

// Looking straight down: view x along world x, view y along world z, depth down world y.
Mat44 TopDownCamera(const float origin[3], float upX = 0.0f, float upZ = 1.0f) {
    // (upX, upZ) must have unit length or the view is scaled. With up (1, 0), the image's up is
    // world +x and its right is world -z.
    return Mat44_FromRows(Vec4_Set(upZ, 0.0f, -upX, 0.0f), Vec4_Set(upX, 0.0f, upZ, 0.0f),
                          Vec4_Set(0.0f, -1.0f, 0.0f, 0.0f), Vec4_Set(origin[0], origin[1], origin[2], 1.0f));
}

// Matrices here act on row vectors, so the position sits in row 3.
void Translation(const Mat44& m, float out[4]) {
    for (int i = 0; i < 3; ++i) out[i] = Mat44_Get(m, 3, i);
    out[3] = 1.0f;
}

// The target's texture coordinates from clip space: x and z halved, y halved and flipped,
// each moved by one half.
Mat44 TextureScaleBias() {
    // Clip x of -1 and 1 become 0 and 1, while clip y of 1 becomes 0, the top row of the texture.
    return Mat44_FromRows(Vec4_Set(0.5f, 0.0f, 0.0f, 0.0f), Vec4_Set(0.0f, -0.5f, 0.0f, 0.0f),
                          Vec4_Set(0.0f, 0.0f, 0.5f, 0.0f), Vec4_Set(0.5f, 0.5f, 0.5f, 1.0f));
}

// Where the box sits and how it looks, by the target's follow mode.
void Place(const renCustomTargetViewInputs& in, const customRT::ClientParm& target, Mat44* camera,
           Mat44* projection) {
    // target.data must not be null; the update has checked it before calling.
    const dc::tCustomRT& data = *target.data;
    *projection = renCustomTargetProjection(data.SizeXws, data.SizeYws, data.SizeZws);
    // Before there is a main camera, the modes that follow it work from the world origin.
    float cameraPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (in.camera != nullptr) Translation(in.camera->camera, cameraPosition);
    float follow[4];
    std::memcpy(follow, cameraPosition, sizeof follow);
    // Without a player object the player's box follows the camera.
    if (in.player != nullptr) Translation(*in.player, follow);
    float snapped[4];
    switch (data.Follow) {
    case kFollowPlayer_TopDown:
        // Moves in whole texels for camera-anchored clear modes, so the kept image can be scrolled
        // without resampling. Other modes get the position unchanged.
        target.SnapToTexels(snapped, follow);
        *camera = TopDownCamera(snapped);
        break;
    case kFollowCamera_TopDown:
        target.SnapToTexels(snapped, cameraPosition);
        *camera = TopDownCamera(snapped);
        break;
    case kFollowFrontOfCamera_TopDown: {
        float fx = 0.0f, fz = 1.0f;
        if (in.camera != nullptr) {
            const float x = Mat44_Get(in.camera->camera, 2, 0);
            const float z = Mat44_Get(in.camera->camera, 2, 2);
            const float length = std::sqrt(x * x + z * z);
            // Looking straight down has no ground direction: keep +z.
            if (length > 1e-6f) {
                fx = x / length;
                fz = z / length;
            }
        }
        target.SnapToTexels(snapped, cameraPosition);
        // Pushes the centre half a box forward, so the box begins at the camera. With SizeZws 100,
        // a camera at x = 10 facing +x puts the centre at x = 60 and covers 10 to 110.
        const float ahead = data.SizeZws * 0.5f;
        const float origin[3] = {snapped[0] + fx * ahead, snapped[1], snapped[2] + fz * ahead};
        *camera = TopDownCamera(origin, fx, fz);
        break;
    }
    case kFollowCamera:
        if (in.camera != nullptr) {
            *camera = in.camera->camera;
            *projection = in.camera->projection;
            // Shrinking clip x and y leaves a border of extra scenery: with 0.1, what was at the
            // screen edge lands at 0.9. Without a camera the box projection set above stays in
            // use.
            const float keep = 1.0f - data.CameraBorderBufferSize;
            projection->r[0] = Vec4_Scale(projection->r[0], keep);
            projection->r[1] = Vec4_Scale(projection->r[1], keep);
        } else {
            *camera = Mat44_Identity();
        }
        break;
    // Follow values outside the enum are treated as the origin mode.
    case kOrigin_TopDown:
    default: {
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        *camera = TopDownCamera(origin);
        break;
    }
    }
}

} // namespace rencustomviews

using rencustomviews::G;

// The object persists between frames and the update does not clear it, so a field keeps its value
// until someone sets it again.
renCustomTargetViewInputs& CustomTargetViews_Inputs() {
    return G().inputs;
}

// Sizes Y and Z trade places because the camera looks down: world z becomes image height and world
// y becomes depth. With a sizeY of 50, view depths -25, 0 and 25 map to 0, 0.5 and 1.
Mat44 renCustomTargetProjection(float sizeX, float sizeY, float sizeZ) {
    // Sizes were checked at load only for the pixels: a zero box keeps its axis flat.
    const auto inverse = [](float v) { return v != 0.0f && std::isfinite(v) ? 1.0f / v : 0.0f; };
    return Mat44_FromRows(Vec4_Set(2.0f * inverse(sizeX), 0.0f, 0.0f, 0.0f),
                          Vec4_Set(0.0f, 2.0f * inverse(sizeZ), 0.0f, 0.0f),
                          Vec4_Set(0.0f, 0.0f, inverse(sizeY), 0.0f), Vec4_Set(0.0f, 0.0f, 0.5f, 1.0f));
}

// The order of steps per target matters: swap the history, save the old rows, write the new ones,
// then call Update, which projects with them.
void CustomTargetViews_Update(const renCustomTargetViewInputs& in) {
    rencustomviews::State& s = G();
    s.count = 0;
    renCustomTargetRegistry& registry = CustomTargetRegistry_Get();
    for (int32_t position = 0; position < kCustomTargetEntries; ++position) {
        const uint8_t number = registry.order[position];
        // Order slots with a number outside the entry table name no target.
        if (number >= kCustomTargetEntries) continue;
        renCustomTargetEntry& e = registry.entries[number];
        // Cleared before the first check that can skip the target, so that a skipped one does not
        // keep last frame's view number.
        e.viewIndex = -1;
        customRT::ClientParm* target = e.target;
        if (target == nullptr || target->data == nullptr) continue;
        // Done ahead of the owner check so that inactive targets restart too. Their next Update
        // then gives no scroll from the old world.
        if (in.worldReset) {
            target->firstUpdate = 1;
            target->firstClear = 1;
        }
        if (e.owner == nullptr || !e.owner->IsActive()) continue;
        // In photo mode the other scrolling targets stand still: their history, rows and anchor
        // all stay as they were.
        if (in.photoMode && rencustomviews::IsScrolling(target->data->ClearMethod) &&
            !rencustomviews::NameIs(*target, kRenPhotoModeScrollTarget))
            continue;
        Mat44 camera, projection;
        rencustomviews::Place(in, *target, &camera, &projection);
        const Mat44 view = Mat44_Inverse(camera);
        // The only place the history turns: once a frame, before the rows are written.
        target->SwapHistory();
        // The swap above has already happened, so a target that the next line leaves without a
        // view has still turned its history.
        const bool firstLevel = e.owner == in.firstLevel;
        // In the pause menu only the first level's targets go on. Outside it only the other
        // levels' targets do, and these also need the main view.
        if (firstLevel != in.pauseMenu || !(firstLevel || in.mainViewEnabled)) continue;
        Mat44 toTexture;
        Mat44::Mul(view, toTexture, projection);
        Mat44::Mul(toTexture, toTexture, rencustomviews::TextureScaleBias());
        // Must come before the new rows overwrite the current ones.
        std::memcpy(target->parameters[1], target->parameters[0], sizeof target->parameters[0]);
        // Transposed so that each texture coordinate is one run of four floats: x in floats 0 to 3
        // and y in 4 to 7, as ClientParm::Update reads them.
        const Mat44 rows = Mat44_Transpose(toTexture);
        std::memcpy(target->parameters[0], &rows, sizeof rows);
        float origin[4];
        rencustomviews::Translation(camera, origin);
        // Measured from the box camera's position, not the main camera's, with its world y as the
        // height.
        target->Update(origin, origin[1]);
        if (s.count == kRenCustomTargetViews) continue;
        const int32_t n = s.count++;
        e.viewIndex = n;
        renCustomTargetView& v = s.views[n];
        v = renCustomTargetView{};
        v.projection = projection;
        v.view = view;
        v.camera = camera;
        std::memcpy(v.origin, origin, sizeof origin);
        // Taken from the registry entry, so a target's mask stays the same when others before it
        // drop out. The view id below follows the packed index and runs from 7 to 15.
        v.viewMask = CustomTargetRegistry_ViewMask(number);
        v.viewId = n + 7;
        v.halfDepth[0] = target->data->SizeYws * 0.5f;
        v.halfDepth[1] = -v.halfDepth[0];
        v.size[0] = static_cast<float>(target->data->Width);
        v.size[1] = static_cast<float>(target->data->Height);
        v.factor = 1.0f;
        v.filled = 1;
        v.entry = number;
        v.target = target;
        const Mat44 main = in.camera != nullptr ? in.camera->camera : Mat44_Identity();
        // The saved photo camera replaces both reference matrices for this one target. Otherwise
        // the second falls back to the main camera when there is no second one.
        const bool photo = in.photoMode && in.photoCamera != nullptr &&
                           rencustomviews::NameIs(*target, kRenPhotoModeCameraTarget);
        v.reference[0] = photo ? *in.photoCamera : main;
        v.reference[1] = photo ? *in.photoCamera : in.secondCamera != nullptr ? *in.secondCamera : main;
        v.record = renGetViewArray(kRenCustomTargetViews, nullptr) + n;
        renCustomTargetView_BuildRecord(v, in, v.record);
    }
}

// Matrices and clips are set first because the frustum is built from them. It reads nothing from
// the static state, only its arguments.
void renCustomTargetView_BuildRecord(const renCustomTargetView& v, const renCustomTargetViewInputs& in,
                                     renView* out) {
    *out = renView{};
    out->setUp = v.filled;
    out->projection = v.projection;
    out->view = v.view;
    out->camera = v.camera;
    out->mask = v.viewMask;
    out->viewId = v.viewId;
    out->projectionScale = v.factor;
    out->viewport[2] = v.size[0];
    out->viewport[3] = v.size[1];
    // The box spans its half depth either side of the origin; a copy of the main camera keeps
    // that camera's clips, which its perspective frustum needs.
    const bool mainCopy = v.target != nullptr && v.target->data != nullptr &&
                          v.target->data->Follow == kFollowCamera && in.camera != nullptr;
    // For a box with SizeYws 50 the clips are -25 and 25, so the near one lies behind the camera's
    // origin.
    out->nearClip = mainCopy ? in.camera->nearClip : v.halfDepth[1];
    out->farClip = mainCopy ? in.camera->farClip : v.halfDepth[0];
    renView_BuildFrustum(out->camera, out->projection, out->nearClip, out->farClip, &out->frustum);
    renView_DeriveMatrices(out);
    renViewSetup setup;
    setup.frame = in.frame;
    setup.frameMemory = in.frameMemory;
    // Row 3 of each reference matrix is its position, so the constants get the main or photo
    // camera's place, not the box's.
    const Vec4 position = v.reference[0].r[3];
    const Vec4 previous = v.reference[1].r[3];
    renView_BuildConstantBlock(out, setup, &position, &previous);
}

int32_t CustomTargetViews_Count() {
    return G().count;
}

// The pointer leads into the shared array, whose slots the next update overwrites, so do not keep
// it across frames.
const renCustomTargetView* CustomTargetView_Get(int32_t n) {
    return n >= 0 && n < G().count ? &G().views[n] : nullptr;
}

customRT::ClientParm* renCustomTargetView_Target(int32_t n) {
    const renCustomTargetView* v = CustomTargetView_Get(n);
    return v != nullptr ? v->target : nullptr;
}

// Looks for an exact match; a mask that combines several views finds nothing.
const renCustomTargetView* CustomTargetView_Find(uint32_t viewMask) {
    for (int32_t i = 0; i < G().count; ++i)
        if (G().views[i].viewMask == viewMask) return &G().views[i];
    return nullptr;
}

// Only the count is dropped. The inputs stay, and so do the view numbers in the registry's entries
// until the next update.
void CustomTargetViews_Reset() {
    G().count = 0;
}

// Call it while the targets of the last update are still alive: target and data are read
// unchecked, as the update stores only targets that have both. The caller's array needs room for
// nine.
int32_t renCustomTargetFrameShapes(renCustomTargetShape out[kRenCustomTargetViews]) {
    const int32_t count = G().count;
    for (int32_t i = 0; i < count; ++i) {
        const customRT::ClientParm* t = G().views[i].target;
        const char* name = t->name != nullptr ? t->name : t->data->Filename;
        out[i] = renCustomTargetShape{name, false, false, G().views[i].record};
    }
    return count;
}
