// Photo mode's adjustable values: lens, depth of field with focus on subjects, post-effect
// overrides, tether and inversion, capture mode; and the built-in developer menu.
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/photo/photo_internal.h"
#include "platform/input/pad_input_state.h"

#include <cstring>

namespace photo {

namespace {

// Limits in degrees, metres and f-numbers. The setters clamp to them, so callers may pass
// out-of-range values.
constexpr float kFovMin = 17.0f, kFovMax = 120.0f;
constexpr float kFocusMin = 0.03f, kFocusMax = 1000.0f;
constexpr float kFStopMin = 1.4f, kFStopMax = 32.0f;
constexpr int32_t kMenuItems = 25;

dc::tCamera* Lens() {
    // Yields null while the record has no camera, so callers check the result or pass On() first.
    PhotoModeRecord& p = PhotoMode();
    return p.camera != nullptr ? p.camera->data : nullptr;
}

// Setters of the lens work only while photo mode has its camera.
bool On() {
    return PhotoMode_IsActive() && Lens() != nullptr;
}

void SetFocus(float metres) {
    if (dc::tCamera* lens = Lens()) {
        // The distance and its null flag are written together, so the lens counts the value as
        // set.
        lens->FocusDistance = metres;
        lens->FocusDistance_IsNull = 0;
    }
}

void DebugText_Print(int32_t column, int32_t row, const char* format, const char* argument) {
    // Debug text is not drawn in this configuration.
    (void)column;
    (void)row;
    (void)format;
    (void)argument;
}

const char* YesNo(bool on) {
    return on ? "Yes" : "No";
}

} // namespace

// Cubic fit of the closest focus in metres against focal length in mm. For f = 50 the terms are
// 0.0226 + 0.7751 - 0.6093 + 0.2261, about 0.41 m.
float PhotoMode_MinFocus(float f) {
    return 0.0225842f + 0.0155026f * f - 2.43728e-4f * f * f + 1.809e-6f * f * f * f;
}
// The factor is 12.7 / tan(60 degrees), half an inch in mm over the tangent of half of kFovMax. It
// must change together with that limit, or the two lens setters would allow different ranges.
float PhotoMode_FocalMin() {
    return camera::Camera_FilmBackWidthInches() * 7.332348f;
}
// The counterpart for kFovMin: 12.7 / tan(8.5 degrees) = 84.98, so the narrowest view gives the
// longest lens.
float PhotoMode_FocalMax() {
    return camera::Camera_FilmBackWidthInches() * 84.977684f;
}

void PhotoMode_ApplyLensToMinFocus() {
    dc::tCamera* lens = Lens();
    if (lens == nullptr) return;
    // A longer lens cannot focus as close, so a focus that was valid before a zoom may now be too
    // near. The outer max lets the minimum win: at 50 mm a focus of 0.1 m moves out to about 0.41
    // m, while 3 m stays.
    SetFocus(std::max(PhotoMode_MinFocus(PhotoMode().focalLength), std::min(lens->FocusDistance, kFocusMax)));
}

void PhotoMode_SetFov(float degrees) {
    if (!On()) return;
    PhotoModeRecord& p = PhotoMode();
    // The record keeps the focal length, not the angle. It has to be stored before
    // PhotoMode_ApplyLensToMinFocus, which reads it to find the closest focus.
    p.focalLength = camera::Camera_FovToFocalLength(std::clamp(degrees, kFovMin, kFovMax));
    p.camera->SetFocalLength(p.focalLength);
    PhotoMode_ApplyLensToMinFocus();
}
float PhotoMode_GetFov() {
    return On() ? PhotoMode().camera->GetFov() : kFovMin;
}
void PhotoMode_SetFocalLength(float mm) {
    if (!On()) return;
    PhotoModeRecord& p = PhotoMode();
    p.focalLength = std::clamp(mm, PhotoMode_FocalMin(), PhotoMode_FocalMax());
    p.camera->SetFocalLength(p.focalLength);
    PhotoMode_ApplyLensToMinFocus();
}
float PhotoMode_GetFocalLength() {
    return On() ? camera::Camera_FovToFocalLength(PhotoMode().camera->GetFov()) : 0.0f;
}

void PhotoMode_SetDofMode(int32_t mode) {
    if (!On()) return;
    PhotoModeRecord& p = PhotoMode();
    // Mode 0 is off, 1 is a distance set by hand, and 2 onwards pick a focus target. With 3
    // targets the range is 0 to 4, where 4 means targets[2].
    p.dofMode = std::clamp(mode, 0, p.targetCount + 1);
    Lens()->DepthOfField = p.dofMode != 0 ? 1 : 0;
    PhotoMode_UpdateDofFocus();
}
void PhotoMode_SetFocusDistance(float metres) {
    if (!On()) return;
    PhotoModeRecord& p = PhotoMode();
    // Switching to the custom mode is what makes the distance last: PhotoMode_UpdateDofFocus
    // returns early below mode 2, whereas in a target mode it would overwrite the value.
    p.dofMode = 1;
    SetFocus(std::clamp(metres, kFocusMin, kFocusMax));
    Lens()->DepthOfField = 1;
    PhotoMode_UpdateDofFocus();
}
float PhotoMode_GetFocusDistance() {
    return On() ? Lens()->FocusDistance : 0.03f;
}
void PhotoMode_SetFStop(float f) {
    if (!On()) return;
    Lens()->FStop = std::clamp(f, kFStopMin, kFStopMax);
    Lens()->FStop_IsNull = 0;
}
float PhotoMode_GetFStop() {
    return On() ? Lens()->FStop : 0.03f;
}

void PhotoMode_SetExposure(float x) {
    // Values kept in the record need just the active state, not the camera. The matching getters
    // also want the camera and return the low end of the range without it, here -1.
    if (PhotoMode_IsActive()) PhotoMode().exposure = std::clamp(x, -1.0f, 1.0f);
}
float PhotoMode_GetExposure() {
    return On() ? PhotoMode().exposure : -1.0f;
}
void PhotoMode_SetVignette(bool on) {
    if (PhotoMode_IsActive()) PhotoMode().vignette = on;
}
void PhotoMode_SetVignetteBrightness(float x) {
    if (PhotoMode_IsActive()) PhotoMode().vignetteBrightness = std::clamp(x, 0.0f, 1.0f);
}
void PhotoMode_SetVignetteFalloff(float x) {
    if (PhotoMode_IsActive()) PhotoMode().vignetteFalloff = std::clamp(x, 0.0f, 1.0f);
}
void PhotoMode_SetVignetteScale(float x) {
    if (PhotoMode_IsActive()) PhotoMode().vignetteScale = std::clamp(x, 0.0f, 16.0f);
}
float PhotoMode_GetVignetteBrightness() {
    return On() ? PhotoMode().vignetteBrightness : 0.0f;
}
float PhotoMode_GetVignetteFalloff() {
    return On() ? PhotoMode().vignetteFalloff : 0.0f;
}
float PhotoMode_GetVignetteScale() {
    return On() ? PhotoMode().vignetteScale : 0.0f;
}
void PhotoMode_SetFilmGrain(bool on) {
    if (PhotoMode_IsActive()) PhotoMode().filmGrain = on;
}
void PhotoMode_SetFilmGrainAmount(float shown) {
    // The shown scale of 0 to 10 is stored as 0 to 2, and the getter multiplies by 5 to undo it. A
    // shown 5 is stored as 1.0 and reads back as 5.
    if (PhotoMode_IsActive()) PhotoMode().filmGrainAmount = std::clamp(shown, 0.0f, 10.0f) * 0.2f;
}
float PhotoMode_GetFilmGrainAmount() {
    return On() ? PhotoMode().filmGrainAmount * 5.0f : 0.0f;
}
void PhotoMode_SetTetherLength(float metres) {
    if (PhotoMode_IsActive()) PhotoMode().tether = std::clamp(metres, 1.0f, 1000.0f);
}
float PhotoMode_GetTetherLength() {
    return On() ? PhotoMode().tether : 1.0f;
}
void PhotoMode_SetInvertX(bool on) {
    // Inversion is stored as a sign, -1 for inverted, so it can be used as a plain factor. It can
    // be set while photo mode is not active.
    PhotoMode().invertX = on ? -1.0f : 1.0f;
}
void PhotoMode_SetInvertY(bool on) {
    PhotoMode().invertY = on ? -1.0f : 1.0f;
}
void PhotoMode_SetCaptureMode(int32_t mode) {
    if (PhotoMode_IsActive()) PhotoMode().captureMode = std::clamp(mode, 0, 2);
}

const char* PhotoMode_GetDofModeName(int32_t mode) {
    const PhotoModeRecord& p = PhotoMode();
    if (mode == 0) return "Off";
    if (mode == 1) return "Custom";
    // This pointer leads into the record's target table, so its text changes when the targets are
    // collected again. Don't keep it.
    if (mode >= 2 && mode - 2 < p.targetCount) return p.targets[mode - 2].name;
    return "Unknown";
}
const char* PhotoMode_GetCaptureModeName(int32_t mode) {
    static constexpr const char* kNames[] = {"Photo", "Photo Sequence", "Video"};
    return mode >= 0 && mode < 3 ? kNames[mode] : "Unknown";
}

// Focuses on the eye point nearest the camera, for the target modes. Off, custom, a stale target
// index or a target without points leave the focus as it is.
void PhotoMode_UpdateDofFocus() {
    PhotoModeRecord& p = PhotoMode();
    if (p.dofMode < 2 || p.dofMode - 2 >= p.targetCount || !On()) return;
    const FocusTarget& target = p.targets[p.dofMode - 2];
    const Host& host = PhotoMode_GetHost();
    if (target.pointCount <= 0 || host.jointWorld == nullptr) return;
    const V3 eye = Row(p.cameraMatrix, 3);
    float nearest = 1e8f;
    bool any = false;
    for (int32_t i = 0; i < target.pointCount; ++i) {
        const FocusPoint& point = p.points[target.firstPoint + i];
        Mat44 joint;
        if (!host.jointWorld(target.object, point.joint, &joint)) continue;
        // Row 3 of the joint matrix is its position and rows 0 to 2 are its axes, so this carries
        // the point's local offset into the world.
        const V3 at =
            Row(joint, 3) + Row(joint, 0) * point.x + Row(joint, 1) * point.y + Row(joint, 2) * point.z;
        nearest = std::min(nearest, Length(at - eye));
        any = true;
    }
    // If no joint could be read, the old focus stays; otherwise the 1e8 start value would end up
    // in the lens.
    if (any) SetFocus(nearest);
}

void ApplyPostEffects() {
    const PhotoModeRecord& p = PhotoMode();
    const Host& host = PhotoMode_GetHost();
    if (host.postEffects == nullptr) return;
    // An effect that is off is sent as a neutral value: grain 0, vignette brightness 1. Falloff,
    // scale and exposure go out either way, and the stored amounts survive for when the effect is
    // turned on again.
    host.postEffects(p.filmGrain ? p.filmGrainAmount : 0.0f, p.vignette ? p.vignetteBrightness : 1.0f,
                     p.vignetteFalloff, p.vignetteScale, p.exposure);
}

void PhotoMode_MenuInput() {
    PhotoModeRecord& p = PhotoMode();
    const PadInputState* pad = PadOf();
    if (pad == nullptr || !On()) return;
    const auto held = [](int32_t bit) { return PadHeld(bit) ? 1.0f : 0.0f; };
    const auto pressed = [](int32_t bit) { return PadPressed(bit) ? 1 : 0; };
    // c is the continuous change for this frame, scaled by speed and frame time, while g is a
    // single step per press. Bit 13 raises and bit 15 lowers; both together cancel out, and toggle
    // likewise needs exactly one of them.
    const float c = p.speed * FrameStepOf() * (held(13) - held(15));
    const int32_t g = pressed(13) - pressed(15);
    const bool toggle = (pressed(13) + pressed(15)) == 1;
    dc::tCamera* lens = Lens();
    const float w = camera::Camera_FilmBackWidthInches();
    switch (p.menuItem) {
    case 0: {
        // Focal length becomes an angle, is moved in degrees, and is turned back by the inverse
        // formula. With w = 1 and 12.7 mm the angle is 90 degrees; c = 0.1 makes it 92. The clamp
        // stays below 180, where the tangent of the half angle has no finite value.
        const float fov =
            std::clamp(2.0f * std::atan(w * 12.7f / p.focalLength) * kDegrees + 20.0f * c, 1.0f, 179.0f);
        p.focalLength = w * 12.7f / std::tan(fov * 0.5f * kRadians);
        break;
    }
    case 1:
        p.focalLength = std::clamp(p.focalLength + c, 1.0f, 179.0f);
        break;
    case 2:
        // Adding the mode count before the modulo keeps a step down from 0 positive. With 3
        // targets, 0 - 1 gives (0 + 3 - 1 + 2) % 5 = 4, the last target.
        p.dofMode = (p.dofMode + p.targetCount + g + 2) % (p.targetCount + 2);
        lens->DepthOfField = p.dofMode != 0 ? 1 : 0;
        break;
    case 3:
        SetFocus(std::clamp(lens->FocusDistance + 10.0f * c, kFocusMin, kFocusMax));
        // Choosing the item must not drop a target focus, so the mode turns custom just while one
        // of the two buttons is held.
        if ((held(13) + held(15)) == 1.0f) p.dofMode = 1;
        break;
    case 4:
        lens->FStop = std::clamp(lens->FStop + c, kFStopMin, kFStopMax);
        break;
    case 5:
        // Visibility goes through the setter, since flipping the flag alone would leave the models
        // and the hide list unchanged.
        if (toggle) PhotoMode_SetHeroVisibility(!p.heroVisible);
        break;
    case 6:
        if (toggle) PhotoMode_SetSonVisibility(!p.sonVisible);
        break;
    case 7:
        if (toggle) PhotoMode_SetEnemyVisibility(!p.enemiesVisible);
        break;
    case 8:
        if (toggle) p.dynamicFx = !p.dynamicFx;
        break;
    case 9:
        if (toggle) p.filmGrain = !p.filmGrain;
        break;
    case 10:
        p.filmGrainAmount = std::clamp(p.filmGrainAmount + c, 0.0f, 1.0f);
        break;
    case 11:
        if (toggle) p.vignette = !p.vignette;
        break;
    case 12:
        p.vignetteBrightness = std::clamp(p.vignetteBrightness + c, 0.0f, 1.0f);
        break;
    case 13:
        p.vignetteFalloff = std::clamp(p.vignetteFalloff + c, 0.0f, 1.0f);
        break;
    case 14:
        p.vignetteScale = std::clamp(p.vignetteScale + 5.0f * c, 0.0f, 16.0f);
        break;
    case 15:
        p.exposure += c; // the menu has no clamp, unlike the UI setter
        break;
    case 16:
        if (toggle) p.invertY = -p.invertY;
        break;
    case 17:
        p.tether = std::clamp(p.tether + 10.0f * c, 1.0f, 1000.0f);
        break;
    case 18:
        p.captureMode = (p.captureMode + g + 3) % 3;
        break;
    case 20: {
        p.timeGroup3Scale = std::clamp(p.timeGroup3Scale + c, 0.0f, 10.0f);
        const Host& host = PhotoMode_GetHost();
        if (host.setTimeGroup3Scale != nullptr) host.setTimeGroup3Scale(p.timeGroup3Scale);
        break;
    }
    case 24: {
        const Host& host = PhotoMode_GetHost();
        p.worldSpeedStep = std::clamp(p.worldSpeedStep + g, 0, 10);
        const float now = host.worldTimeScale != nullptr ? host.worldTimeScale() : 0.0f;
        // A scale of 0 is not saved, so a stopped world keeps the last running speed on record.
        // The read has to come before the new scale is set below.
        if (now != 0.0f) p.savedWorldTimeScale = now;
        if (host.setWorldTimeScale != nullptr) host.setWorldTimeScale(float(p.worldSpeedStep) * 0.1f);
        break;
    }
    default: // the behaviour index and the orbit sensitivities have no owner here
        break;
    }
    // The selection moves after the switch, so a press in the same frame still acts on the old
    // item. It wraps: 0 - 1 + 25 gives 24.
    p.menuItem = (p.menuItem + pressed(14) - pressed(12) + kMenuItems) % kMenuItems;
}

// Reads the record without changing it. The inversion row tests the sign, because that is how the
// setting is stored.
void PhotoMode_DrawMenu() {
    const PhotoModeRecord& p = PhotoMode();
    DebugText_Print(20, 25, "Depth of Field: %s", PhotoMode_GetDofModeName(p.dofMode));
    DebugText_Print(20, 28, "Show Hero: %s", YesNo(p.heroVisible));
    DebugText_Print(20, 29, "Show Son: %s", YesNo(p.sonVisible));
    DebugText_Print(20, 30, "Show Enemies: %s", YesNo(p.enemiesVisible));
    DebugText_Print(20, 31, "Dynamic FX: %s", YesNo(p.dynamicFx));
    DebugText_Print(20, 32, "Film Grain: %s", YesNo(p.filmGrain));
    DebugText_Print(20, 34, "Vignette: %s", YesNo(p.vignette));
    DebugText_Print(20, 39, "Invert Y: %s", YesNo(p.invertY < 0.0f));
    DebugText_Print(20, 41, "Capture Mode: %s", PhotoMode_GetCaptureModeName(p.captureMode));
}

} // namespace photo
