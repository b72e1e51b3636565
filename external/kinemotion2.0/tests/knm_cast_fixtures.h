// What the cast tests share: records filled with a byte pattern (so that untouched bytes can be
// compared), poses, and a cube hull of half extent 1 with outward facets.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace knm_cast_fixtures {

inline KnmTransform3 At(float x, float y, float z) {
    return KnmTransform3_FromTranslation(KnmVector3_Load({x, y, z}));
}
/// A quarter turn about z (x → y, y → −x), then the translation.
inline KnmTransform3 TurnedAt(float x, float y, float z) {
    const float h = std::sqrt(0.5f);
    return KnmTransform3_FromQuat({knm::Set(0.0f, 0.0f, h, h)}, KnmVector3_Load({x, y, z}));
}
inline KnmTransform3 Scaled(KnmTransform3 t, float sx, float sy, float sz) {
    t.col[0] = knm::Mul(t.col[0], knm::Splat(sx));
    t.col[1] = knm::Mul(t.col[1], knm::Splat(sy));
    t.col[2] = knm::Mul(t.col[2], knm::Splat(sz));
    return t;
}

inline KnmFloat3 F3(const KnmVector3& v) {
    return KnmFloat3_Store(v.m);
}

inline KnmRayCastInput Ray(KnmFloat3 start, KnmFloat3 direction) {
    KnmRayCastInput in;
    std::memset(&in, 0x5A, sizeof(in));
    in.m_startPosition = KnmVector3_Load(start);
    in.m_direction = KnmVector3_Load(direction);
    return in;
}
inline KnmSphereCastInput Sweep(KnmFloat3 start, KnmFloat3 direction, float radius) {
    KnmSphereCastInput in;
    std::memset(&in, 0x5A, sizeof(in));
    in.m_startPosition = KnmVector3_Load(start);
    in.m_direction = KnmVector3_Load(direction);
    in.m_radius = radius;
    return in;
}

/// Every byte 0xA5 (so the first sub-data byte carries flag bits 5 and 7), bit 0 of the flags
/// clear, the given bound.
template <class Output> Output Fresh(float fraction = 1.0f) {
    Output out;
    std::memset(&out, 0xA5, sizeof(out));
    out.m_flags = 0xA4;
    out.m_fraction = fraction;
    return out;
}
template <class Output> bool SameBytes(const Output& a, const Output& b) {
    return std::memcmp(&a, &b, sizeof(Output)) == 0;
}

/// One kernel hit through `in` from a Fresh output: the other flag bits, the reserved bytes and
/// the caller's sub-data bits 4-7 stay; a primitive writes only the first sub-data byte, a facet
/// hit (facet ≥ 0) its kind, facet, weights and user value but not the island and leaf. The same
/// call bounded by its own fraction changes nothing.
template <class Output, class Input, class Kernel>
void ExpectCastContract(const std::string& name, const Kernel& kernel, const Input& in, int facet = -1,
                        uint32_t user = 0) {
    Output out = Fresh<Output>();
    const Output before = out;
    ASSERT_TRUE(kernel(in, out)) << name;
    EXPECT_EQ(out.m_flags, before.m_flags | kKnmCastHit) << name;
    EXPECT_EQ(std::memcmp(out.m_reserved, before.m_reserved, 3), 0) << name;
    EXPECT_EQ(out.m_subData.m_kind, facet >= 0 ? 0xA2 : 0xA1) << name << ": the caller's bits 4-7 survive";
    const uint8_t* a = reinterpret_cast<const uint8_t*>(&out.m_subData);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&before.m_subData);
    if (facet >= 0) {
        EXPECT_EQ(std::memcmp(a + 2, b + 2, 6), 0) << name << ": island and leaf stay";
        EXPECT_EQ(out.m_subData.m_facetId, facet) << name;
        EXPECT_EQ(out.m_subData.m_userValue, user) << name;
    } else {
        EXPECT_EQ(std::memcmp(a + 1, b + 1, 15), 0) << name << ": only the first sub-data byte";
    }
    Output again = Fresh<Output>(out.m_fraction);
    const Output copy = again;
    EXPECT_FALSE(kernel(in, again)) << name << ": an equal fraction is not earlier";
    EXPECT_TRUE(SameBytes(again, copy)) << name;
}

/// The cube [−1, 1]³: vertex i at ((i & 1) ? 1 : −1, (i & 2) ? 1 : −1, (i & 4) ? 1 : −1); facets
/// 0-1 face +x, 2-3 −x, 4-5 +y, 6-7 −y, 8-9 +z, 10-11 −z. User value of facet i: 100 + i.
struct Cube {
    KnmFloat3 verts[8];
    uint8_t indices[36] = {1, 3, 7, 1, 7, 5, 0, 4, 6, 0, 6, 2, 2, 6, 7, 2, 7, 3,
                           0, 1, 5, 0, 5, 4, 4, 5, 7, 4, 7, 6, 0, 2, 3, 0, 3, 1};
    uint32_t users[12];
    KnmConvexMesh mesh{};

    explicit Cube(bool withUserValues = true) {
        for (int i = 0; i < 8; ++i)
            verts[i] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
        for (uint32_t i = 0; i < 12; ++i) users[i] = 100 + i;
        mesh.m_indices = indices;
        mesh.m_vertices = verts;
        mesh.m_facetUserData = withUserValues ? users : nullptr;
        mesh.m_halfExtent = {1.0f, 1.0f, 1.0f};
        mesh.m_numVerts = 8;
        mesh.m_numIndices = 36;
    }
    Cube(const Cube&) = delete;
    Cube& operator=(const Cube&) = delete;
};

} // namespace knm_cast_fixtures
