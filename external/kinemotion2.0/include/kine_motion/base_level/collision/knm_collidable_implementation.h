// KnmCollidable: an object's shapes (the first inline, the others by id in the world's shape
// array) and the body-space box around them.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"

#include <algorithm>

#define KNM_COLLIDABLE_PATH KNM_PATH_INCLUDE "base_level/collision/knm_collidable_implementation"

struct KnmCollidable {
    KnmShape* m_shapeBase;   // the world's shape array that m_shapeIds index
    uint16_t m_shapeIds[64]; // shape i ≥ 1 is m_shapeBase[m_shapeIds[i − 1]]
    uint8_t m_numShapes;
    uint8_t m_maxShapes;
    uint8_t m_pad0[2];
    KnmFloat3 m_center;
    KnmFloat3 m_halfExtent;
    uint8_t m_pad1[4];
    KnmShape m_firstShape;
    // Also the continuous-collision flag: core spheres are only tested under continuous collision.
    uint8_t m_hasCoreSphere;
    uint8_t m_pad2[7];

    /// One inline shape and no shape array.
    void Reset() {
        m_shapeBase = nullptr;
        m_numShapes = 0;
        m_maxShapes = 1;
        m_center = m_halfExtent = {0.0f, 0.0f, 0.0f};
        m_hasCoreSphere = 0;
    }
    /// Room for `count` shapes: the first inline, shape i ≥ 1 at shapes[ids[i − 1]].
    void Init(KnmShape* shapes, const uint16_t* ids, uint8_t count) {
        m_shapeBase = shapes;
        std::copy(ids, ids + count, m_shapeIds);
        m_numShapes = 0;
        m_maxShapes = count;
        m_center = m_halfExtent = {0.0f, 0.0f, 0.0f};
        m_hasCoreSphere = 0;
    }

    /// i ≤ 0 is the inline first shape.
    KnmShape& GetShape(int i) {
        KNM_ASSERT_AT(i < m_numShapes, KNM_COLLIDABLE_PATH, 81, "i<m_numShapes");
        return i <= 0 ? m_firstShape : m_shapeBase[m_shapeIds[i - 1]];
    }
    const KnmShape& GetShapeConst(int i) const {
        KNM_ASSERT_AT(i < m_numShapes, KNM_COLLIDABLE_PATH, 93, "i<m_numShapes");
        return i <= 0 ? m_firstShape : m_shapeBase[m_shapeIds[i - 1]];
    }

    /// Copies the shape into the next slot; stops the program when the collidable is full.
    void AddShape(const KnmShape& shape) {
        KNM_ASSERT_AT(m_numShapes + 1 <= m_maxShapes, KNM_COLLIDABLE_PATH, 105, "m_numShapes<=m_maxShapes");
        AddShapeSilent(shape);
    }
    /// The form used while building: a full collidable stays unchanged. Returns whether it was added.
    bool AddShapeSilent(const KnmShape& shape) {
        if (m_numShapes >= m_maxShapes) return false;
        (m_numShapes == 0 ? m_firstShape : m_shapeBase[m_shapeIds[m_numShapes - 1]]) = shape;
        ++m_numShapes;
        return true;
    }

    /// Centre and half extent of the union of the shapes' boxes (body space); sets the core-sphere
    /// flag when a shape is a core sphere. Mesh shapes without geometry yet are skipped; with no
    /// box at all the collidable stays as it was.
    void Finish();
    void UpdateCoreSphereFlag() { m_hasCoreSphere = 1; }
};
static_assert(sizeof(KnmCollidable) == 256 && offsetof(KnmCollidable, m_shapeIds) == 8 &&
              offsetof(KnmCollidable, m_numShapes) == 136 && offsetof(KnmCollidable, m_center) == 140 &&
              offsetof(KnmCollidable, m_firstShape) == 168 &&
              offsetof(KnmCollidable, m_hasCoreSphere) == 248);

// Walks a collidable's shapes in index order: the inline first shape, then m_shapeBase[id] for
// each id of m_shapeIds. Takes the count when made, so shapes added meanwhile are not visited.
class KnmShapeCursor {
public:
    explicit KnmShapeCursor(const KnmCollidable& collidable)
        : m_first(&collidable.m_firstShape), m_shapeBase(collidable.m_shapeBase),
          m_shapeIds(collidable.m_shapeIds), m_numShapes(collidable.m_numShapes) {}

    /// The next shape, or null after the last.
    const KnmShape* Next() {
        if (m_index >= m_numShapes) return nullptr;
        const uint32_t i = m_index++;
        return i == 0 ? m_first : &m_shapeBase[m_shapeIds[i - 1]];
    }

private:
    const KnmShape* m_first;
    const KnmShape* m_shapeBase;
    const uint16_t* m_shapeIds;
    uint32_t m_numShapes;
    uint32_t m_index = 0;
};

inline void KnmCollidable::Finish() {
    KnmFloat3 lo = {1e38f, 1e38f, 1e38f}, hi = {-1e38f, -1e38f, -1e38f};
    bool grown = false;
    KnmShapeCursor cursor(*this);
    for (const KnmShape* shape = cursor.Next(); shape != nullptr; shape = cursor.Next()) {
        if ((shape->m_type == kKnmShapeConvexMesh || shape->m_type == kKnmShapeLargeTriMesh ||
             shape->m_type == kKnmShapeLargeCompound) &&
            shape->m_vecDataPtr[0] == nullptr)
            continue;
        if (shape->m_type == kKnmShapeCoreSphere) m_hasCoreSphere = 1;
        // Preset empty, so a type whose slot writes nothing adds nothing.
        KnmFloat3 min = {1e38f, 1e38f, 1e38f}, max = {-1e38f, -1e38f, -1e38f};
        knmGetShapeAabb(shape, &min, &max);
        if (!(min.x <= max.x && min.y <= max.y && min.z <= max.z)) continue;
        lo = {std::min(lo.x, min.x), std::min(lo.y, min.y), std::min(lo.z, min.z)};
        hi = {std::max(hi.x, max.x), std::max(hi.y, max.y), std::max(hi.z, max.z)};
        grown = true;
    }
    if (!grown) return;
    m_center = {(hi.x + lo.x) * 0.5f, (hi.y + lo.y) * 0.5f, (hi.z + lo.z) * 0.5f};
    m_halfExtent = {(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
}
