// The camera module's records that the ordered start-up table builds before the game runs: the
// camera record with its defaults and the three fields beside it, the "None" name, and the two
// collision probes with their hit blocks (4096 bytes each, room for 128 hits), which the exit
// list frees. Main thread (the start-up table's).
#pragma once

#include "core/math/vec4.h"
#include "core/text/format.h"

#include <cstdint>

namespace camera {

/// The camera record: its defaults, and the cosine and sine of its angle 0.
struct CameraRecord {
    float scale;
    float distance;
    float angle;
    float pairs[4][2]; // (-1, 0) each
    float ones[3];
    float cosine;
    float sine;
};
/// Sets the defaults (1.0, 12.5, 32.499882, four pairs of -1 and 0, three 1.0, cos 0 and sin 0)
/// and clears the rest; returns the record.
CameraRecord* CameraRecord_Construct(CameraRecord* record);

struct CameraStatics {
    CameraRecord record;
    Vec4 unitW;        // (0, 0, 0, 1)
    uint64_t words[2]; // cleared
    NameBuffer none;   // "None"
};
CameraStatics& Camera_Statics();

// The start-up rows.
void CameraStatics_ConstructRecord();
void CameraStatics_FormatNoneName();
/// The two collision probes ("soft" and "hard", camera_collision_probe.h) with their 4096-byte
/// hit blocks; the blocks go at exit (the exit list).
void CameraStatics_ConstructQueryBuffers();
void CameraStatics_DestroyQueryBuffers();

} // namespace camera
