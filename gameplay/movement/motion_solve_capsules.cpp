/*
 * Gathers a creature's body capsules into a list the caller owns, expressed in the creature's own
 * frame. The creature-level collector inverts the world matrix, walks the collision clients of its
 * own object and of its attachments' objects, and hands each flagged shape to the append step,
 * which validates, transforms and stores it. Nothing here clears the list, so the caller sets its
 * storage and zero counts first. Separate helpers read the creature data that asks for capsules
 * and gives their margin, and look up an object's own body index.
 */
#include "gameplay/movement/motion_solve_capsules.h"

#include "core/system/debug_output.h"
#include "engine/physics/collision_client.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"

#include <atomic>
#include <cmath>

namespace {

constexpr uint32_t kSurfaceBodyCapsule = 0x8000000;
constexpr uint32_t kCategoryCapsule = 3;

// One latch for the whole process, shared by all lists and creatures, so the full-list message is
// printed once. Relaxed order is enough because no other data is published through it.
std::atomic<bool> g_refusalSaid{false};

bool Finite(float v) {
    return std::isfinite(v);
}

} // namespace

bool goSoldier_UsesBodyCapsules(const goSoldier* creature) {
    const dc::tSoldier* data = creature != nullptr ? creature->SoldierRecord() : nullptr;
    return data != nullptr && (data->Flags & kSoldierDataBodyCapsules) != 0;
}

float goSoldier_BodyCapsuleMargin(const goSoldier* creature) {
    const dc::tSoldier* data = creature != nullptr ? creature->SoldierRecord() : nullptr;
    if (data == nullptr) return 0.0f;
    const float margin = data->LargeCreatureCollisionExtendCapsuleRadius;
    // NaN, infinity, zero and negative values all give 0, so callers can add the result to a
    // radius without testing it.
    return Finite(margin) && margin > 0.0f ? margin : 0.0f; // data never shrinks the other creature
}

bool CollisionClient_AppendBodyCapsule(const CollisionClient* client, uint32_t shape, const Mat44& inverse,
                                       BodyCapsuleList* list) {
    if (client == nullptr || !client->InWorld() ||
        Collidable_GetShapeCategory(client, shape) != kCategoryCapsule)
        return false;
    // The category comes from the package's shape record; the capsule from the shape placed in
    // the world. Data where they disagree, or with a capsule no sweep can use, is skipped here
    // rather than stopping the game in the library's accessor.
    const KnmShape& placed = client->GetWorldCollidable()->GetShapeConst(static_cast<int>(shape));
    const bool capsule = placed.m_type == kKnmShapeCapsule;
    const float halfLength = capsule ? placed.m_vecData[0] : 0.0f;
    const float radius = capsule ? placed.m_vecData[1] : 0.0f;
    // A half length of 0 passes and leaves a sphere, while a radius of 0 does not.
    if (!capsule || !Finite(halfLength) || !Finite(radius) || halfLength < 0.0f || !(radius > 0.0f)) {
        if (client->FirstShapeComplaint())
            tb::DebugPrintf("motion solve: shape %u of a body capsule client is no usable capsule; skipped\n",
                            shape);
        return false;
    }
    // Tested after validation, so `refused` counts only usable capsules that found no room.
    if (list->count >= list->capacity) {
        ++list->refused;
        if (!g_refusalSaid.exchange(true, std::memory_order_relaxed))
            tb::DebugPrintf(
                "motion solve: a creature has more than %d body capsules; the rest are not used\n",
                list->capacity);
        return false;
    }
    Mat44 world;
    client->GetShapeWorldMatrix(&world, shape);
    // Row 0 is the capsule's long axis and goes through with w = 0, so translation drops out. Row
    // 3 below is its centre and needs w = 1.
    Vec4 axis = Mat44_Transform(Vec4_WithW(world.r[0], 0.0f), inverse);
    const float length = std::sqrt(Vec4_GetX(axis) * Vec4_GetX(axis) + Vec4_GetY(axis) * Vec4_GetY(axis) +
                                   Vec4_GetZ(axis) * Vec4_GetZ(axis));
    // A zero-length axis would divide by zero, so the x axis stands in for it.
    axis = length > 0.0f ? Vec4_Scale(axis, 1.0f / length) : Vec4_Set(1, 0, 0, 0);
    BodyCapsule& out = list->items[list->count++];
    out.centre = Vec4_WithW(Mat44_Transform(Vec4_WithW(world.r[3], 1.0f), inverse), 1.0f);
    out.axis = axis;
    out.halfLength = halfLength;
    out.radius = radius;
    return true;
}

void CollectObjectBodyCapsules(const goGameObject* object, BodyCapsuleList* list, const Mat44& inverse) {
    if (object == nullptr) return;
    for (goClient* c = object->FirstClient(kCollisionServerId); c != nullptr; c = c->objectLink) {
        const auto* client = static_cast<const CollisionClient*>(c);
        if (!client->InWorld()) continue;
        const uint32_t shapes = client->Data()->GetShapeCount();
        for (uint32_t j = 0; j < shapes; ++j) {
            if ((CollisionClient_ShapeSurfaceFlags(client, int32_t(j)) & kSurfaceBodyCapsule) == 0) continue;
            CollisionClient_AppendBodyCapsule(client, j, inverse, list);
        }
    }
}

void goSoldier_CollectBodyCapsules(const goSoldier* creature, BodyCapsuleList* list) {
    if (creature == nullptr) return;
    Mat44 world, inverse;
    creature->GetWorldMatrix(&world);
    Mat44_InverseAffine(&inverse, world);
    CollectObjectBodyCapsules(creature->gameObject, list, inverse);
    const auto* system = static_cast<const attachment::AttachmentSystem*>(creature->attachmentSystem);
    if (system == nullptr) return;
    system->ForEach(0, [&](attachment::tAttachment* a) {
        // The creature's own object was collected above; taking it again through an attachment
        // would store its capsules twice.
        if (a->object != creature->gameObject) CollectObjectBodyCapsules(a->object, list, inverse);
    });
}

void MotionSolve_FindOwnBodyShape(const goGameObject* object, int16_t* rigidState, int16_t* collidable) {
    *rigidState = -1;
    *collidable = -1;
    if (object == nullptr) return;
    // Without a physics character on the creature, its first body in a world is its own.
    for (goClient* c = object->FirstClient(kCollisionServerId); c != nullptr; c = c->objectLink) {
        const auto* client = static_cast<const CollisionClient*>(c);
        // The index must fit the int16_t outputs: 32767 is taken, while 32768 would wrap to a
        // negative value, so that client is passed over for the next one.
        if (!client->InWorld() || client->BodyIndex() < 0 || client->BodyIndex() > INT16_MAX) continue;
        *rigidState = int16_t(client->BodyIndex());
        *collidable = int16_t(client->BodyIndex());
        return;
    }
}
