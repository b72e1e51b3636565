/*
 * Tests lights and boxes against a view projection, a list of planes, a sphere or an oriented box.
 * The light tests let directional lights through at once, try cheap bounds first and keep the
 * costlier cone or pyramid work for spots. Points are row vectors multiplied by matrices, so
 * translation sits in row 3 and clip planes are sums of columns. A spot's `direction` must be of
 * unit length and points back against the beam. Doubtful cases count as touching, so a light may
 * be kept without need.
 */
#include "render/ren/lights/ren_light_culling.h"

#include <cmath>

namespace renlightcull {

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
float Dot4(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot4(a, b));
}
// With row vectors, the dot product of a point and column c is component c of the transformed
// point. This is what lets sums of columns serve as planes.
Vec4 Column(const Mat44& m, int32_t c) {
    return Vec4_Set(Mat44_Get(m, 0, c), Mat44_Get(m, 1, c), Mat44_Get(m, 2, c), Mat44_Get(m, 3, c));
}
// Spheres carry their radius in w; it has to become 1 before the value is used as a position.
Vec4 Point(Vec4 v) {
    return Vec4_WithW(v, 1.0f);
}

// The corners of the clip cube, set once.
const Vec4* ClipCubeCorners() {
    static const Vec4 corners[8] = {Vec4_Set(-1.0f, -1.0f, 0.0f, 1.0f), Vec4_Set(1.0f, -1.0f, 0.0f, 1.0f),
                                    Vec4_Set(-1.0f, 1.0f, 0.0f, 1.0f),  Vec4_Set(1.0f, 1.0f, 0.0f, 1.0f),
                                    Vec4_Set(-1.0f, -1.0f, 1.0f, 1.0f), Vec4_Set(1.0f, -1.0f, 1.0f, 1.0f),
                                    Vec4_Set(-1.0f, 1.0f, 1.0f, 1.0f),  Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f)};
    return corners;
}

} // namespace renlightcull

// Maps a unit pyramid, apex at the origin and base at z = 1, onto the spot's cone in world space.
// The base is a square around the cone's circle: at a 45 degree half-angle and range 10, k is 10,
// so its corners lie 10 to each side at depth 10.
Mat44& Light_BuildSpotTransform(Mat44* out, const renLightCullData& light, const Mat44& reference) {
    using namespace renlightcull;
    const Vec4 direction = Vec4_MaskXYZ(light.direction);
    Vec4 axis = Vec4_MaskXYZ(reference.r[1]);
    // Within about 13 degrees of the reference axis the cross product gets too short to normalise
    // well, so another row takes over.
    if (std::fabs(Dot3(direction, axis)) >= 0.975f) axis = Vec4_MaskXYZ(reference.r[0]);
    const Vec4 side = Vec4_Normalize3ZeroW(Vec4_Cross3(axis, direction));
    const Vec4 up = Vec4_Normalize3ZeroW(Vec4_Cross3(side, direction));
    const Mat44 basis = Mat44_FromRows(side, up, Vec4_Neg(direction), Point(light.position));
    const float c = renClampConeCosine(light.cosHalfAngle);
    const float k = std::sqrt(std::fmax(0.0f, 1.0f - c * c)) * (light.range / c);
    const Mat44 scale = Mat44_FromRows(Vec4_Set(k, 0.0f, 0.0f, 0.0f), Vec4_Set(0.0f, k, 0.0f, 0.0f),
                                       Vec4_Set(0.0f, 0.0f, light.range, 0.0f), Vec4_UnitW());
    Mat44::Mul(scale, *out, basis);
    return *out;
}

// Zero means inside or on the clip volume. Comparing against w without dividing also handles
// points behind the camera. The negated tests make a NaN count as outside. For example, (2, 0,
// 0.5, 1) gives 0x02.
uint8_t Clip_Outcode(Vec4 point) {
    const float x = Vec4_GetX(point), y = Vec4_GetY(point), z = Vec4_GetZ(point), w = Vec4_GetW(point);
    uint8_t code = 0;
    if (!(-w <= x)) code |= 0x01;
    if (!(x <= w)) code |= 0x02;
    if (!(-w <= y)) code |= 0x04;
    if (!(y <= w)) code |= 0x08;
    if (!(0.0f <= z)) code |= 0x10;
    if (!(z <= w)) code |= 0x20;
    return code;
}

uint8_t Planes_Outcode(Vec4 point, const Vec4 planes[6]) {
    uint8_t code = 0;
    for (int32_t i = 0; i < 6; ++i)
        if (renlightcull::Dot4(point, planes[i]) < 0.0f) code |= static_cast<uint8_t>(1u << i);
    return code;
}

bool Light_PyramidVisible(const Mat44& pyramidToClip) {
    using namespace renlightcull;
    const Vec4 points[5] = {Vec4_UnitW(), Vec4_Set(-1.0f, -1.0f, 1.0f, 1.0f),
                            Vec4_Set(1.0f, -1.0f, 1.0f, 1.0f), Vec4_Set(-1.0f, 1.0f, 1.0f, 1.0f),
                            Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f)};
    // A bit that survives the AND means all five points lie outside the same clip plane, which
    // proves the pyramid hidden. Points outside different planes prove nothing.
    uint8_t all = 0x3F;
    for (const Vec4& p : points) {
        const uint8_t code = Clip_Outcode(Mat44_Transform(p, pyramidToClip));
        if (code == 0) return true;
        all &= code;
    }
    if (all != 0) return false;
    // Neither test decided: does the clip cube reach into the pyramid?
    const Mat44 inverse = Mat44_Inverse(pyramidToClip);
    const Vec4 x = Column(inverse, 0), y = Column(inverse, 1), z = Column(inverse, 2), w = Column(inverse, 3);
    // In pyramid space these say |y| <= z, |x| <= z and 0 <= z <= w. Being built from the
    // inverse's columns, they can be tested directly against clip-space corners.
    const Vec4 planes[6] = {Vec4_Add(y, z), Vec4_Sub(z, y), Vec4_Add(x, z), Vec4_Sub(z, x), z,
                            Vec4_Sub(w, z)};
    uint8_t common = 0x3F;
    const Vec4* corners = ClipCubeCorners();
    for (int32_t i = 0; i < 8; ++i) {
        const uint8_t code = Planes_Outcode(corners[i], planes);
        if (code == 0) return true;
        common &= code;
    }
    // Hidden only if one pyramid plane excludes all eight corners; an undecided case counts as
    // visible.
    return common == 0;
}

// Stretches one tile of the screen over the whole clip range and leaves depth alone. With 4 tiles
// across, tile 0 maps x to 4x + 3w, so -1 stays -1 and -0.5 becomes 1: the left quarter. Rows
// count from the top.
Mat44& Frustum_TileProjection(Mat44* out, const Mat44& viewProjection, int32_t tileX, int32_t tileY,
                              int32_t across, int32_t down) {
    const float n = static_cast<float>(across), m = static_cast<float>(down);
    const Mat44 tile =
        Mat44_FromRows(Vec4_Set(n, 0.0f, 0.0f, 0.0f), Vec4_Set(0.0f, m, 0.0f, 0.0f), Vec4_UnitZ(),
                       Vec4_Set(n - 2.0f * static_cast<float>(tileX) - 1.0f,
                                2.0f * static_cast<float>(tileY) - m + 1.0f, 0.0f, 1.0f));
    Mat44::Mul(viewProjection, *out, tile);
    return *out;
}

bool Sphere_InViewProjection(Vec4 centre, float radius, const Mat44& viewProjection) {
    using namespace renlightcull;
    const Vec4 x = Column(viewProjection, 0), y = Column(viewProjection, 1), z = Column(viewProjection, 2),
               w = Column(viewProjection, 3);
    const Vec4 planes[6] = {Vec4_Add(w, x), Vec4_Sub(w, x), Vec4_Add(w, y),
                            Vec4_Sub(w, y), Vec4_Add(w, z), Vec4_Sub(w, z)};
    const Vec4 p = Point(centre);
    for (const Vec4& plane : planes) {
        const float length = std::sqrt(Dot3(plane, plane));
        // A degenerate plane says nothing about the sphere.
        if (!(length > 0.0f)) continue;
        // Dividing by the normal's length turns the result into a true distance. At -3 a sphere of
        // radius 2 is rejected, while one of radius 3 just touches and stays.
        if (Dot4(p, plane) / length < -radius) return false;
    }
    return true;
}

bool Light_IsVisible(const renLightCullData& light, const Mat44& camera, const Mat44& viewProjection) {
    if (light.type == kRenLightCullDirectional) return true;
    // The sphere test decides point lights alone and spares rejected spots the matrix inverse.
    // `camera` only orients the spot's pyramid.
    if (!Sphere_InViewProjection(light.position, light.range, viewProjection)) return false;
    if (light.type != kRenLightCullSpot) return true;
    Mat44 spot, toClip;
    Light_BuildSpotTransform(&spot, light, camera);
    Mat44::Mul(spot, toClip, viewProjection);
    return Light_PyramidVisible(toClip);
}

// Rows 0 to 2 hold full edges, and halving gives half-axes: a row of (4, 0, 0) reaches 2 to each
// side of the centre in row 3.
renObb renBoxFromMatrix(const Mat44& box) {
    renObb obb;
    for (int32_t i = 0; i < 3; ++i) obb.axis[i] = Vec4_Scale(Vec4_MaskXYZ(box.r[i]), 0.5f);
    obb.centre = renlightcull::Point(box.r[3]);
    return obb;
}

namespace renlightcull {
// Squared lengths avoid a square root. A centre inside the box has distance zero, and touching
// counts as a hit.
bool ClosestWithin(const renObb& box, Vec4 centre, float radius) {
    const Vec4 d = Vec4_MaskXYZ(Vec4_Sub(renObbClosestPoint(box, Point(centre)), Point(centre)));
    return Dot3(d, d) <= radius * radius;
}
} // namespace renlightcull

bool Box_IntersectsSphere(const Mat44& box, Vec4 sphere) {
    return renlightcull::ClosestWithin(renBoxFromMatrix(box), sphere, Vec4_GetW(sphere));
}

// A spot is judged by its bounding sphere and box here, not by its cone, so a sphere beside the
// cone can still pass.
bool Light_IntersectsSphere(const renLightCullData& light, Vec4 sphere) {
    using namespace renlightcull;
    if (light.type == kRenLightCullDirectional) return true;
    const Vec4 d = Vec4_MaskXYZ(Vec4_Sub(light.sphere, sphere));
    const float reach = Vec4_GetW(light.sphere) + Vec4_GetW(sphere);
    if (Dot3(d, d) > reach * reach) return false;
    return ClosestWithin(light.box, sphere, Vec4_GetW(sphere));
}

bool Box_IntersectsBox(const Mat44& box, const renObb& other) {
    return renObbOverlap(renBoxFromMatrix(box), other);
}

bool Light_IntersectsBox(const renLightCullData& light, const renObb& box) {
    using namespace renlightcull;
    if (light.type == kRenLightCullDirectional) return true;
    if (light.type == kRenLightCullSpot) {
        // The half-axes added together reach a corner, so the length is the radius of a sphere
        // around the box: half-sizes 1, 2 and 2 give 3.
        const Vec4 extent = Vec4_MaskXYZ(Vec4_Add(Vec4_Add(box.axis[0], box.axis[1]), box.axis[2]));
        const float radius = std::sqrt(Dot3(extent, extent));
        if (!renSpotConeMeetsSphere(light, Vec4_WithW(box.centre, radius))) return false;
    }
    if (!ClosestWithin(box, light.sphere, Vec4_GetW(light.sphere))) return false;
    return renObbOverlap(light.box, box);
}

bool Box_InPlanes(const Mat44& box, const Vec4* planes, int32_t count) {
    return renObbInPlanes(renBoxFromMatrix(box), planes, count);
}

bool Light_InPlanes(const renLightCullData& light, const Vec4* planes, int32_t count) {
    if (light.type == kRenLightCullDirectional) return true;
    if (!renSphereInPlanes(light.sphere, planes, count) || !renObbInPlanes(light.box, planes, count))
        return false;
    // A cone can lie wholly behind a plane that its looser sphere and box still cross, so spots
    // get this extra test.
    if (light.type == kRenLightCullSpot)
        for (int32_t i = 0; i < count; ++i)
            if (renSpotConeBehindPlane(light, planes[i])) return false;
    return true;
}

bool renSpotConeMeetsSphere(const renLightCullData& light, Vec4 sphere) {
    using namespace renlightcull;
    const float c = renClampConeCosine(light.cosHalfAngle);
    const float s = std::sqrt(std::fmax(0.0f, 1.0f - c * c));
    const float radius = Vec4_GetW(sphere);
    const Vec4 v = Vec4_MaskXYZ(Vec4_Sub(sphere, light.position));
    const float lengthSq = Dot3(v, v);
    // `direction` points against the beam, so the minus makes distances down the beam positive.
    // The fmax below absorbs rounding that would put a negative number under the root.
    const float along = -Dot3(v, Vec4_MaskXYZ(light.direction));
    const float across = std::sqrt(std::fmax(0.0f, lengthSq - along * along));
    // The signed distance from the cone's side: beyond the radius, outside.
    const float fromSide = c * across - along * s;
    if (fromSide > radius) return false;
    if (along > radius + light.range) return false;
    return along >= -radius;
}

// Builds the light's plane-test form on each call; code that checks one light against many planes
// can build it once and use the other overload.
bool renSpotConeBehindPlane(const renLightCullData& light, Vec4 plane) {
    return renSpotConeBehindPlane(renSpotConePlaneTestOf(light), plane);
}
