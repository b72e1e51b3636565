// The framing toolbox the camera states share: angle arithmetic on ranges that may cross ±180,
// single-point framing (turn the view so that a point orbiting a pivot falls between two frame
// edges), the strafe-assist yaw and the small plane geometry behind them. Degrees; the yaw of
// (x, y, z) is atan2(−x, −z), its pitch atan2(y, |xz|); camera space looks down −z. Frame angles
// are (top, left, bottom, right) with bottom ≤ top and right ≤ left. Pure functions.
//
//   float yaw = camera::ClampAngle(175.0f, 170.0f, -170.0f);   // a range across ±180: 175
//   float fl, fr, nl, nr;
//   int hits = camera::IntersectFrameEdges(0, -1, -45, 45, 0.9f, &fl, &fr, &nl, &nr);   // 2
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

namespace camera {

/// Into [−180, 180).
float WrapAngle(float a);
/// a when hi − lo ≥ 360. Otherwise lo below −180 is raised by 360 and hi above 180 lowered by
/// 360; a range across ±180 (lo > hi) keeps a on the side of the mid-angle it is on; else a is
/// clamped relative to the mid-angle.
float ClampAngle(float a, float lo, float hi);
/// How far a lies outside [lo, hi] (0 inside, and for spans of 360 or more); lo and hi are
/// taken as given.
float AngleOutside(float a, float lo, float hi);
/// hi − v above hi, lo − v below lo, else 0; *carried is the second value of the bound that won
/// (0 inside).
float RangeExcess(float v, float lo, float loCarried, float hi, float hiCarried, float* carried);
/// Which side of the line through (x, y) along (dx, dy) the point (px, py) lies on.
float SideOfLine(float x, float y, float dx, float dy, float px, float py);
/// The line through (x, y) along direction angle a (radians) as normal (−cos a, sin a) and
/// offset: n·X = offset.
void LineFromAngle(float x, float y, float a, float* nx, float* ny, float* offset);
/// The two points where n·X = c meets the circle of radius r about the origin; false when it
/// misses.
bool IntersectCircleLine(float r, float nx, float ny, float c, float out0[2], float out1[2]);
/// The foot of the perpendicular from the origin on the line through the two points (the first
/// point when they coincide).
void FootOfPerpendicular(float x0, float y0, float x1, float y1, float out[2]);
/// 1 when the point's |yaw| in the frame is at most inner, 0 from outer on, linear between.
float AngleFalloff(Vec4 point, const Mat44& frame, float inner, float outer);
/// 1 − d² (a damping factor's step).
float DampingStep(float d);

/// The two frame edges (direction angles left and right from +y towards +x) drawn from (x, y),
/// the viewer's position relative to a circle of radius r about the origin: 2 when both edges
/// cut the circle ahead of the viewer (far and near angles about the centre written), 1 when
/// some edge's far crossing lies ahead (far angles written; an edge without one takes the
/// other's), 0 when neither edge meets the circle and its centre lies between them, −1
/// otherwise. Outputs not written for results below 1 (near ones below 2).
int IntersectFrameEdges(float x, float y, float left, float right, float r, float* outFarLeft,
                        float* outFarRight, float* outNearLeft, float* outNearRight);
/// The turn that brings angle a inside the far angles of IntersectFrameEdges; 0 when it finds
/// none or a is inside.
float FrameEdgeCorrection(float a, float x, float y, float left, float right, float r);

/// The yaw and pitch that keep a point orbiting the pivot inside the frame angles (top, left,
/// bottom, right), for a camera at cameraPosition turned by yaw and pitch.
void SolveFrameAngles(Vec4 cameraPosition, const float frameAngles[4], Vec4 point, Vec4 pivot, float yaw,
                      float pitch, float* outYaw, float* outPitch);
/// The yaw change that keeps a strafing target on the line from the camera through its previous
/// place: positions horizontal (x, z) relative to the hero.
float StrafeAssistAngle(Vec4 previousTarget, Vec4 cameraPosition, Vec4 currentTarget);

} // namespace camera
