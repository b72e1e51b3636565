// The volume of a navigation obstacle: its type and its world matrix, whose x axis carries the
// radius and y axis the height. Cylinder and cone: the unit volume on local y in [0, 1] of
// radius 1 (the cone's apex at the origin); box: [-0.5, 0.5] x [0, 1] x [-0.5, 0.5]. Any other
// type has no volume. The point tests of leash zones and the path queries' clamping. Any thread.
//
//   wypObstacleVolume zone{kObstacleCylinder, world};
//   if (!zone.ContainsPoint(p)) p = zone.ClampPoint(p);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

constexpr uint8_t kObstacleCylinder = 0;
constexpr uint8_t kObstacleCone = 1;
constexpr uint8_t kObstacleBox = 2;

struct wypObstacleVolume {
    uint8_t type = kObstacleCylinder;
    Mat44 world = Mat44_Identity();

    float Radius() const { return Vec4_GetX(Vec4_Length3(world.r[0])); }
    float Height() const { return Vec4_GetX(Vec4_Length3(world.r[1])); }
    /// Strict box bounds; the cone is tested as its cylinder.
    bool ContainsPoint(Vec4 p) const;
    /// Cylinder and cone: onto the base circle's rim in the point's direction; box: into the box.
    Vec4 ClampPoint(Vec4 p) const;
    /// The local box through the matrix (an empty box at the origin for no volume).
    void GetWorldBounds(Vec4* min, Vec4* max) const;
};

/// The box [min, max] through a matrix, in place: the centre transformed, the half extents
/// through the rows' absolute values; both corners come back with w = 1.
void wypTransformBox(const Mat44& m, Vec4* min, Vec4* max);
