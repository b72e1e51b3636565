// Queries in the ground plane (XZ): convex hulls, point in convex polygon, closest point on a
// polyline, segment crossings. Every operation clears the y and w lanes of its inputs first
// unless it says otherwise. Polygons turn counter-clockwise from +X toward +Z. Pure, any thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// Index of the point with the smallest z, then smallest x, the later of exact duplicates;
/// 0 when count < 2.
int32_t SelectHullPivotXZ(const Vec4* points, int32_t count);
/// The convex hull of count points into out (room for count + 1): out[1] is the pivot, the
/// vertices follow counter-clockwise and out[0] repeats the last one, so out[i-1]-out[i] are
/// the edges. Returns the number of entries used. Points of equal angle from the pivot
/// sort nearer first; collinear boundary points are kept as vertices.
int32_t ConvexHullXZ(const Vec4* points, int32_t count, Vec4* out);
/// The scan step of ConvexHullXZ over prepared points; updates *count and returns it.
int32_t GrahamScanXZ(Vec4* points, int32_t* count);
/// Strictly inside the closed counter-clockwise polygon whose first vertex is repeated
/// (edges are the consecutive pairs). Fewer than 2 points contain everything.
bool ConvexPolygonContainsXZ(const Vec4* points, int32_t count, Vec4 point);
/// Closest point on the polyline: kind 0 none (segmentIndex -1), 1 inside segment
/// segmentIndex, 2 at its end vertex. The first vertex is never reported. outPoint may be
/// null; its y is interpolated along the segment and w is 1.
int32_t Polyline_ClosestPointXZ(const Vec4* points, int32_t count, Vec4 point, int32_t* segmentIndex,
                                Vec4* outPoint);
/// True when the segments cross; nearly parallel ones (|sin| <= 0.01) never do. outPoint
/// (may be null) gets the crossing of the lines even outside the segments.
bool Segments_IntersectXZ(Vec4 a0, Vec4 a1, Vec4 b0, Vec4 b1, Vec4* outPoint);
/// True when the segment passes through the circle's boundary; a segment wholly inside does
/// not cross it.
bool Segment_CrossesCircleXZ(Vec4 p0, Vec4 p1, Vec4 center, float radius);
/// 3D distance from point to the segment; *fraction (may be null) gets the clamped position
/// along it in [0, 1].
float Segment_DistanceToPoint(Vec4 p0, Vec4 p1, Vec4 point, float* fraction);
