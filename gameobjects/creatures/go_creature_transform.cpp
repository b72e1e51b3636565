/*
 * Carries a creature body's local transform through its object's parent matrix, giving the whole
 * world matrix, a single row or a single point. The parent matrix is asked for anew on each call,
 * so no result is kept here. The rest holds two fixed arrays with their counts, the traverse
 * records and the cloth instances, which take no lock. The traverse count is handed out by
 * reference, so callers can change it directly.
 */
#include "gameobjects/creatures/go_creature_transform.h"

#include "core/math/scalar.h"
#include "core/memory/frame_stack.h"
#include "core/threads/thread.h"
#include "gameobjects/go_game_object.h"

#include <algorithm>
#include <cmath>

goBase::goBase(goGameObject* object) : localTransform(Mat44_Identity()) {
    Bind(object, kGoControllerCreature);
}

void goBase::GetWorldMatrix(Mat44* out) const {
    Mat44 parent = Mat44_Identity();
    if (gameObject != nullptr)
        gameObject->transform.node.GetParentWorldMatrix(&parent, Thread_IsMainThread());
    Mat44::Mul(localTransform, *out, parent);
}

// The row of the local transform through the parent world matrix, as the whole product would
// give it.
Vec4 goBase::WorldRowThroughParent(int row) const {
    // There is no null test here because WorldRow calls this only once it has found an object with
    // an active parent.
    Mat44 parent;
    gameObject->transform.node.GetParentWorldMatrix(&parent, Thread_IsMainThread());
    return Mat44_Transform(localTransform.r[row], parent);
}

Vec4 goBase::PointToWorld(Vec4 point) const {
    const Vec4 local = Mat44_Transform(point, localTransform);
    if (gameObject == nullptr || !gameObject->transform.node.HasActiveParent()) return local;
    Mat44 parent;
    gameObject->transform.node.GetParentWorldMatrix(&parent, Thread_IsMainThread());
    return Mat44_Transform(local, parent);
}

void ms::RotateDirectionXZ(Vec4* out, const Vec4& direction, float angle) {
    const float lengthSquared = Vec4_GetX(Vec4_LengthSquared3(direction));
    Vec4 unit = direction;
    // A tiny direction skips the division by its length; the heading depends only on the ratio of
    // z to x, so it stays the same.
    if (lengthSquared > 1e-30f) unit = Vec4_Scale(direction, 1.0f / std::sqrt(lengthSquared));
    const float heading = Math_Atan2(Vec4_GetZ(unit), Vec4_GetX(unit)) + angle;
    // The length includes y, so (3, 4, 0) turned by 0 gives (5, 0, 0).
    const float length = lengthSquared < 0x1p-126f ? 0.0f : std::sqrt(lengthSquared);
    *out = Vec4_Set(std::cos(heading) * length, 0.0f, std::sin(heading) * length, 0.0f);
}

float Math_SafeAcos(float x) {
    // Rounding can push a cosine just past 1, such as 1.0000001, where acos would return NaN.
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

namespace {
constinit TraverseRecord g_traverseRecords[kTraverseRecordCount] = {};
constinit int32_t g_traverseCount = 0;
constinit ClothInstance* g_clothList[kClothListCapacity] = {};
constinit int32_t g_clothCount = 0;
} // namespace

void TraversePool_Init() {
    for (TraverseRecord& record : g_traverseRecords) {
        for (auto& entry : record.entries) {
            entry.rotation[0] = entry.rotation[1] = entry.rotation[2] = 0.0f;
            entry.rotation[3] = 1.0f;
            entry.offset[0] = entry.offset[1] = entry.offset[2] = entry.offset[3] = 0.0f;
        }
        record.trailing[0] = record.trailing[1] = record.trailing[2] = 0;
    }
    g_traverseCount = 0;
}

TraverseRecord* TraversePool_Records() {
    return g_traverseRecords;
}

int32_t& TraversePool_Count() {
    return g_traverseCount;
}

bool ClothList_Add(ClothInstance* instance) {
    if (ClothList_IsFull()) return false;
    // Only the pointer is kept and duplicates are not looked for, so an instance added twice takes
    // two places.
    g_clothList[g_clothCount++] = instance;
    return true;
}

int32_t ClothList_Count() {
    return g_clothCount;
}

bool ClothList_IsFull() {
    return g_clothCount >= kClothListCapacity;
}

ClothInstance* ClothList_Get(int32_t index) {
    return index >= 0 && index < g_clothCount ? g_clothList[index] : nullptr;
}

void ClothList_Clear() {
    // Old pointers stay in the array, but ClothList_Get refuses any index at or past the count.
    g_clothCount = 0;
}

void Cloth_SetDefaultTimeStep(ClothInstance* instance) {
    if (instance != nullptr) instance->timeStep = kClothDefaultTimeStep;
}
