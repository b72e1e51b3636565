// Small helpers of the creature, script-node and AI code: a creature body's world matrix,
// facing and position; a heading turned about the vertical axis; a clamped arc cosine; the
// nearest navigation-mesh point; the navigation's pool of 256 traverse records; the cloth
// simulation's list of 48 instances. World matrices may be read from any thread; the pool and
// the list belong to the main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <cstdint>

/// The common base of creature bodies: their own transform, relative to the parent of their
/// object, its scale and the creature code's reference. goSoldier derives from it.
class goBase : public goGameObjectController {
public:
    /// Bound to the object with the creature kind; identity transform, scale 1.
    explicit goBase(goGameObject* object);

    /// localTransform × the parent world matrix of the object's node (the caller's thread
    /// decides the main-thread path).
    void GetWorldMatrix(Mat44* out) const;
    /// The negated z axis of the world matrix.
    void GetFacing(Vec4* out) const { *out = Vec4_Neg(WorldRow(2)); }
    /// The translation of the world matrix.
    void GetWorldPosition(Vec4* out) const { *out = WorldRow(3); }
    /// The world matrix's x axis with all four components negated (the combat-move conditions
    /// compare it with a direction).
    void GetNegatedWorldXAxis(Vec4* out) const { *out = Vec4_Neg(WorldRow(0)); }
    /// One row of the world matrix (0-3).
    Vec4 WorldRow(int row) const {
        // Most creatures stand in the world: their parent world matrix is the identity. Inline,
        // as culling and AI passes read it for every creature.
        if (gameObject == nullptr || !gameObject->transform.node.HasActiveParent())
            return localTransform.r[row];
        return WorldRowThroughParent(row);
    }
    /// The point (w = 1) through the world matrix, without forming the matrix.
    Vec4 PointToWorld(Vec4 point) const;

    Mat44 localTransform;
    void* baseRef = nullptr;
    float scale = 1.0f;

private:
    Vec4 WorldRowThroughParent(int row) const;
};

namespace ms {
/// The direction's heading on the ground plane turned by the angle (radians), with the
/// direction's length: (cos, 0, sin, 0) × length. A zero direction gives zero.
void RotateDirectionXZ(Vec4* out, const Vec4& direction, float angle);
} // namespace ms

/// acos of x clamped to [-1, 1].
float Math_SafeAcos(float x);

// Traverse records of the navigation's traverse links.
constexpr int32_t kTraverseRecordCount = 256;
constexpr int32_t kTraverseRecordEntries = 2;
struct TraverseRecord {
    struct {
        float rotation[4]; // a quaternion, identity (0, 0, 0, 1)
        float offset[4];
    } entries[kTraverseRecordEntries];
    uint32_t trailing[3];
};
/// Every record's entries to the identity with zero offsets, its trailing words to 0, the count
/// to 0.
void TraversePool_Init();
TraverseRecord* TraversePool_Records();
int32_t& TraversePool_Count();

// The cloth simulation's instances.
constexpr int32_t kClothListCapacity = 48;
constexpr float kClothDefaultTimeStep = 0.03333f;
/// The part of a cloth instance that its reset reads.
struct ClothInstance {
    float timeStep;
};
/// Stores at the count and counts it; callers test ClothList_IsFull first (a full list refuses,
/// false).
bool ClothList_Add(ClothInstance* instance);
int32_t ClothList_Count();
bool ClothList_IsFull();
/// The instance at the index, null outside the list.
ClothInstance* ClothList_Get(int32_t index);
void ClothList_Clear();
void Cloth_SetDefaultTimeStep(ClothInstance* instance);
