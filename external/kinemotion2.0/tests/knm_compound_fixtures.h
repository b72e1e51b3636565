// Shapes, transforms, scratch heaps and large compounds for the compound, core-sphere and
// detection tests.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace knm_compound_fixtures {

// A translation with no rotation; At(0, 0, 0) serves as the identity.
inline KnmTransform3 At(float x, float y, float z) {
    return KnmTransform3_FromTranslation(KnmVector3_Load({x, y, z}));
}
inline KnmTransform3 Turned(KnmFloat3 axis, float angle, KnmFloat3 p) {
    return KnmTransform3_FromQuat(KnmQuat_FromAxisAngle(axis, angle), KnmVector3_Load(p));
}

// What each slot holds depends on the type: a sphere puts its radius in slot 0, a capsule in slot
// 1. Slots not given are set to zero.
inline KnmShape Shape(uint8_t type, float a, float b = 0.0f, float c = 0.0f) {
    KnmShape s = KnmShape::Defaults();
    s.m_type = type;
    s.m_vecData[0] = a, s.m_vecData[1] = b, s.m_vecData[2] = c;
    return s;
}
inline KnmShape Sphere(float r) {
    return Shape(kKnmShapeSphere, r);
}
inline KnmShape Core(float r) {
    return Shape(kKnmShapeCoreSphere, r);
}
inline KnmShape Box(float h) {
    return Shape(kKnmShapeBox, h, h, h);
}
inline KnmShape Capsule(float h, float r) {
    return Shape(kKnmShapeCapsule, h, r);
}
inline KnmShape Cylinder(float h, float r) {
    return Shape(kKnmShapeCylinder, h, r);
}
// Works on its own copy, so one shape can be placed several times and calls can be nested.
inline KnmShape Placed(KnmShape s, KnmFloat3 p) {
    s.m_offsetPosition = p;
    return s;
}

struct Scratch {
    // Elements of 16 bytes keep the memory aligned to 16; 32768 of them make 512 KiB. The heap
    // works inside this vector, so the two must stay together.
    std::vector<__int128> bytes = std::vector<__int128>(1 << 15);
    KnmHeapManager heap{};
    Scratch() { heap.Initialize(bytes.data(), static_cast<uint32_t>(bytes.size() * 16)); }
};

// A compound over its own buffer; children enter with their shape boxes.
struct Compound {
    // Dividing by 16 and adding 1 covers any remainder: 100 bytes become 7 elements, or 112 bytes.
    std::vector<__int128> buffer;
    KnmLargeCompound c{};
    KnmShape shape = KnmShape::Defaults(); // the compound as a shape of a collidable

    // With room for the query index unless `indexed` is false.
    explicit Compound(uint32_t n, bool indexed = true)
        : buffer((knmLargeCompoundBytes(n) + (indexed ? knmLargeCompoundIndexBytes(n) : 0u)) / 16 + 1) {
        EXPECT_EQ(knmLargeCompoundInit(&c, n, buffer.data(), static_cast<uint32_t>(buffer.size() * 16)),
                  KNM_OK);
        shape.m_type = kKnmShapeLargeCompound;
        // The shape points at this object's own c, so a Compound must stay where it was built
        // while the shape is in use.
        shape.m_vecDataPtr[0] = &c;
    }
    /// The leaf's node index.
    uint32_t Add(const KnmShape& child) {
        // This is the position among the shapes; the value returned below is the tree node's, and
        // contacts report the latter. The filter bits are read here, so set them on the child
        // before adding it.
        const uint32_t index = c.m_shapes.Push(child);
        KnmFloat3 lo{}, hi{};
        knmGetShapeAabb(&child, &lo, &hi);
        // The tree takes centre and half extent: bounds of 1.5 and 2.5 on an axis give 2 and 0.5.
        return knmLargeCompoundInsert(&c, kKnmCompoundNone, index, child.m_categoryBits,
                                      child.m_collidesWithBits, (lo + hi) * 0.5f, (hi - lo) * 0.5f);
    }
};

inline void ExpectNear3(KnmFloat3 a, KnmFloat3 b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace knm_compound_fixtures
