/*
 * Keeps one file-local block of camera statics and fills it piecewise: separate functions write
 * the record, the name and the collision probes, so a part holds its initial value until its own
 * function has run. Camera_Statics hands out that same block by reference, so a write through it
 * is seen by every caller.
 */
#include "gameplay/camera/camera_statics.h"

#include "gameplay/camera/camera_collision_probe.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <cstring>

namespace camera {

namespace {

CameraStatics g_statics{};

} // namespace

CameraRecord* CameraRecord_Construct(CameraRecord* record) {
    std::memset(static_cast<void*>(record), 0, sizeof *record);
    record->scale = 1.0f;
    record->distance = 12.5f;
    record->angle = 32.499882f;
    for (auto& pair : record->pairs) {
        pair[0] = -1.0f;
        pair[1] = 0.0f;
    }
    for (float& one : record->ones) one = 1.0f;
    record->cosine = 1.0f; // cos 0
    record->sine = 0.0f;   // sin 0
    return record;
}

CameraStatics& Camera_Statics() {
    return g_statics;
}

// Running this again restores the defaults but leaves the name and the probes alone.
void CameraStatics_ConstructRecord() {
    CameraRecord_Construct(&g_statics.record);
    g_statics.unitW = Vec4_UnitW();
    g_statics.words[0] = g_statics.words[1] = 0;
}

void CameraStatics_FormatNoneName() {
    g_statics.none.Format("None");
}

void CameraStatics_ConstructQueryBuffers() {
    CollisionProbes_Construct();
}

void CameraStatics_DestroyQueryBuffers() {
    CollisionProbes_Destroy();
}

} // namespace camera
