// The camera's own math: the rotation from pitch, yaw and roll in degrees, the screen-bounds
// helpers of the dynamic and player camera states (edge order, clamping into outer bounds,
// conversion to and from view tangents at the display aspect), and the script clock the timed
// script nodes read. Row vectors (p × M), rows x, y, z, translation. Main thread (the script
// clock reads animation nodes).
//
//   Mat44 pose = camera::Camera_MatrixFromAngles(15.0f, 0.0f, 0.0f);   // pitched up 15 degrees
//   float tangents[4];
//   camera::ScreenBounds_ToViewTangents(zone, 60.0f, tangents);
#pragma once

#include "anim/tree/anm_node.h"
#include "core/math/mat44.h"

#include <cstdint>

namespace dc {
struct tScreenBounds;
}

namespace camera {

/// Rows = axes of the rotation by pitch p, yaw y and roll r (degrees): row 0 (sy·sp·sr + cr·cy,
/// sr·cp, sr·cy·sp − cr·sy), row 1 (cr·sp·sy − sr·cy, cr·cp, cr·sp·cy + sr·sy), row 2 (sy·cp,
/// −sp, cy·cp), row 3 (0, 0, 0, 1).
Mat44 Camera_MatrixFromAngles(float pitch, float yaw, float roll);

/// `Bottom` comes down to `Top` when above it, `Left` to `Right` when right of it.
void ScreenBounds_Order(dc::tScreenBounds* bounds);
/// Each edge clamped into the outer bounds: `Bottom` and `Top` into [outer `Bottom`, outer
/// `Top`], `Left` and `Right` into [outer `Left`, outer `Right`].
void ScreenBounds_ClampInto(dc::tScreenBounds* bounds, const dc::tScreenBounds& outer);
/// The four edges (degrees) as tangents of a view of `fov` degrees at the display aspect k:
/// tan(Top)·k/T, tan(Left)·k/T, tan(−Bottom)/T, tan(−Right)/T with T = tan(fov × π/360).
void ScreenBounds_ToViewTangents(const dc::tScreenBounds& bounds, float fov, float out[4]);
/// The inverse, then `Left` = min(`Left`, `Top`) and `Right` = min(`Right`, `Bottom`).
void ScreenBounds_FromViewTangents(const float in[4], float fov, dc::tScreenBounds* out);
/// The k the tangent helpers use: the display's width / height (16/9 until the display sets it).
float ScreenBounds_Aspect();

/// What a script clock reads of its script node (the script-node framework owns the record).
struct ScriptClockNode {
    float duration = 0.0f;
};
/// The clock of a timed script node: its node, the animation node that may drive it, its own
/// base and current times, and whether it counts from the base.
struct ScriptClock {
    const ScriptClockNode* node = nullptr;
    anmNodeRef driver;
    float baseTime = 0.0f;
    float currentTime = 0.0f;
    uint8_t relative = 0;
    // What a move's start sets (ScriptClock_InitForMove); `rate` is the clock's own.
    const void* owner = nullptr;
    float rate = 1.0f;
    float phase = 0.0f;
    float length = 0.0f;
    uint8_t replace = 0, cycle = 0, reversed = 0;
    int32_t animIndex = -1;
};
/// What a move's replace rule gives its clock: the length, the replace and cycle bytes and the
/// animation (-1 none).
struct ScriptClockRule {
    float duration = 0.0f;
    uint8_t replace = 0, cycle = 0;
    int32_t animIndex = -1;
};
/// A move's start on its clock: the owner and a counted reference to the driving node (the
/// previous one let go), the phase and the rule's fields. The playback runs backwards when the
/// rate of a play-list node, else the clock's own, is negative. The time is the driving player's
/// when the node leads to one, else the phase of the length (raised to 0); backwards, the phase
/// and the time count from the end. Returns the start time.
float ScriptClock_InitForMove(ScriptClock* clock, const void* owner, anmNode* node, float phase,
                              const ScriptClockRule& rule);
/// The choice of the "UIRandomBlend" node driving the clock; false (nothing set) when another
/// node or none drives it.
bool ScriptClock_SetRandomBlendChoice(ScriptClock* clock, int32_t index);
/// The choice read back; -1 when no "UIRandomBlend" node drives the clock.
int32_t ScriptClock_GetRandomBlendChoice(const ScriptClock& clock);
/// The driving node's length while its reference resolves, else the node's duration; 0 without
/// a node.
float ScriptClock_GetDuration(const ScriptClock& clock);
/// The driving node's playback time while its reference resolves, else the clock's own.
float ScriptClock_GetCurrentTime(const ScriptClock& clock);
/// base = the driving node's start time (else the clock's base); a relative clock answers the
/// current time minus the base, another the base.
float ScriptClock_GetLocalTime(const ScriptClock& clock);

} // namespace camera
