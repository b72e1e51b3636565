// Secondary views (mirrors and portals) narrowed to what the main view sees through them: the
// main view's volume planes that face the portal, or for a portal of type 2 the planes through
// the volume's silhouette edges as seen from the portal, appended to the view's clip planes.
// Part of the draw-view job, before the draws are submitted.
//
//   renSetPortalTable(records, count);   // the main camera's portals (camera code)
//   renClipSecondaryViews();             // over the frame's draw views
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct renView;

/// A portal of the main camera: its type (0, 1 or 2), position and a point on its plane.
struct renPortalRecord {
    int32_t type;
    Vec4 position;
    Vec4 planePoint;
};
/// The main camera's portal table (the caller keeps it for the frame); null: no portals.
void renSetPortalTable(const renPortalRecord* records, int32_t count);

void renClipSecondaryViews();
/// The main view: the first draw view's render view that is primary, has layer bit 0 and a
/// projection scale; null without one.
const renView* renMainDrawView();

/// The plane through the line where a and b meet and through the point, normalised, its
/// normal turned to the side of the sum of the two normals.
Vec4 renPlaneThroughEdge(Vec4 a, Vec4 b, Vec4 point);
/// For volumes of six planes or more: the planes through the edges (0,2) (0,3) (0,5) (1,2) (1,3)
/// (1,5) (2,5) (3,5) whose two planes the eye sees from different sides, then the volume planes
/// with the eye on or behind them, at most `room` in all. The number written.
int32_t renAddSilhouettePlanes(Vec4* out, int32_t room, Vec4 eye, const Vec4* planes, int32_t count);
/// For sets of more than five planes: those whose value at the point is 0 or more, at most
/// `room`. The number written.
int32_t renSelectFacingPlanes(Vec4* out, int32_t room, Vec4 point, const Vec4* planes, int32_t count);
/// The plane's value at the point (w = 1).
float renPlaneValue(Vec4 plane, Vec4 point);
