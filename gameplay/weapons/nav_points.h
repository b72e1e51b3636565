// Navigation-mesh point helpers for creature motion, hit reactions and weapons: snap a point onto
// the mesh, project it vertically, cast a ray along the surface, find a path to a location, a
// point or short of a target, and three questions about one location's polygon (whether a point
// lies inside it seen from above, its flags word, its centre). The queries run through
// wypNavQuery (the thread's frame memory given back when each returns, the navigation library's
// random source). Any thread, while the meshes stay as they are.
//
//   const Vec4 snapped = NavSnapPoint(point, filter);
//   NavMeshLocation at = NavProjectVertical(point, filter); // polygon 0: not over the mesh
#pragma once

#include "nav/wyp_nav_query.h"

#include <cstdint>

/// The nearest mesh point within (10, 10, 10), pushed 0.05 further from the point when it does
/// not lie inside its own polygon; the point itself when none is near.
Vec4 NavSnapPoint(Vec4 point, const wypNavQueryFilter& filter);
/// The nearest mesh point within (0, 10, 0), kept when within 0.05 across and 10 up or down;
/// else the point with no polygon.
NavMeshLocation NavProjectVertical(Vec4 point, const wypNavQueryFilter& filter);
/// As NavProjectVertical; with a polygon its flags word goes to `area`, else `area` is untouched.
NavMeshLocation NavProjectVerticalWithArea(Vec4 point, const wypNavQueryFilter& filter, uint32_t* area);
/// A walk along the surface from the location toward the target (placed within (1.5, 10, 1.5));
/// the reached location is written back; whether the target was reached.
bool NavRaycast(NavMeshLocation* location, Vec4 target, const wypNavQueryFilter& filter);
/// A path of at most 100 corners; false when either location has no polygon or none is found.
/// `length` (may be null) is -1 unless a path was found.
bool NavFindPath(const NavMeshLocation& from, const NavMeshLocation& to, const wypNavQueryFilter& filter,
                 float* length);
/// The point placed on the mesh first (accept-all, within (10, 10, 10)); false without a start polygon.
bool NavFindPathToPoint(const NavMeshLocation& from, Vec4 point, const wypNavQueryFilter& filter, float* length);
/// The path to the point 1.5 short of the target on the line from the start (the start itself
/// when the target is nearer).
bool NavFindApproachPath(const NavMeshLocation& from, Vec4 target, const wypNavQueryFilter& filter,
                         float* length);
/// The approach point of NavFindApproachPath.
Vec4 NavApproachPoint(Vec4 start, Vec4 target);

/// Whether the point lies inside the location's polygon seen from above (x and z), by the ears at
/// the even vertices with a tolerance of -0.111125; false without a polygon, for a reference that
/// no longer resolves, an off-mesh connection or fewer than two vertices.
bool NavLocation_IsInsidePolygon(const NavMeshLocation& location, Vec4 point);
/// The polygon's flags word; 0 without a polygon or when the query refuses the reference.
uint16_t NavLocation_GetPolyFlags(const NavMeshLocation& location);
/// The mean of the polygon's vertices in world space; the location's own position without a
/// polygon or for a reference that no longer resolves.
Vec4 NavLocation_GetPolyCenter(const NavMeshLocation& location);
