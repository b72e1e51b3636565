// The query filter's object, shape and surface tests and the best-hit rule.
#include "engine/physics/collision_query.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"

#include <cstring>

namespace collision {

// Value initialisation clears every field first, so callbacks, excluded objects, reject masks and
// FindAnything start off. The all-ones masks are not just wide: the tests compare against that
// exact value to let through bodies and surfaces that have no flags at all.
QueryFilter QueryFilter::Defaults() {
    QueryFilter f{};
    f.EntityType = 0x10002;
    f.CollidesWith = 12;
    f.controllerIncludeMask = ~0u;
    f.AcceptMaterialFlags = ~uint64_t{0};
    f.motionKindMask = ~0u;
    f.groupIds[0] = f.groupIds[1] = -1;
    return f;
}

// The largest float marks a result without a hit; AcceptPreparedHit tests for exactly this value.
void QueryHit::Clear() {
    std::memset(this, 0, sizeof *this);
    fraction = kNoHitFraction;
}

uint32_t AttributeFlags(const uint8_t* attributes) {
    uint32_t f = 0;
    if (attributes != nullptr) std::memcpy(&f, attributes + 4, sizeof f); // every stride covers it
    return f;
}

// The sign is tested before the cast to unsigned. Callers get null both for a missing handle and
// for a handle that points to no world, so one null test is enough.
physics::PhysicsWorldHandle QueryWorld(const QueryFilter* filter) {
    // The index comes from script tables: anything outside the table finds nothing.
    if (filter->GeometrySet < 0 || filter->GeometrySet >= static_cast<int32_t>(kQueryWorldCount))
        return nullptr;
    physics::PhysicsWorldHandle h = physics::GetWorld(static_cast<uint32_t>(filter->GeometrySet));
    return h != nullptr && *h != nullptr ? h : nullptr;
}

// In world 5 a null client counts as not registered and so still gets depth.
bool WantsDepth(const QueryFilter* filter, const CollisionClient* client, uint32_t shapeIndex) {
    if ((filter->wantDepth & kQueryWantDepth) == 0) return false;
    if (filter->GeometrySet != 5) return true;
    return client == nullptr || !client->IsShapeRegistered(shapeIndex);
}

const void* GetIndexedPointer(const void* const* table, uint32_t kind) {
    return kind <= 6 ? table[kind] : nullptr;
}

// Pairs are refused only within the same first id. (3,1) against (3,2) gives 0xFF00 and (3,1)
// against (3,1) gives 0xFF01. An unset second id never counts as equal, so (3,-1) against (3,-1)
// is refused too.
uint32_t GroupPairTest(int16_t a0, int16_t a1, int16_t b0, int16_t b1) {
    if (a0 != -1 && b0 != -1 && a0 == b0 && !(a1 != -1 && b1 != -1 && a1 == b1)) return 0xFF00;
    return 0xFF01;
}

bool MasksMatch(uint32_t catA, uint32_t colA, uint32_t catB, uint32_t colB) {
    return (catA & colB) != 0 && (colA & catB) != 0;
}

KnmTransform3 BodyTransform(const KnmRigidState& state) {
    return KnmTransform3_FromQuat(state.m_orientation, KnmVector3_Load(state.m_position.m_local));
}

// With cell x = 2, p.x loses 2 * knmCellSize. The result is in the same frame as BodyTransform,
// which uses the local position alone, so the two belong together. In cell 0 the point comes back
// unchanged.
KnmFloat3 IntoBodyCell(const KnmFloat3& p, const KnmRigidState& state) {
    const KnmVecInt3& c = state.m_position.m_cell;
    if (c.x == 0 && c.y == 0 && c.z == 0) return p;
    return p - KnmFloat3_FromVecInt3(c) * static_cast<float>(knmCellSize);
}

QueryContext::QueryContext(const QueryFilter* f, QueryHit* r) : filter(f), result(r) {
    std::memset(&hit, 0, sizeof hit);
    result->Clear();
}

namespace {

// The search starts at the parent, so an object is not its own descendant here; AcceptBody
// compares the object itself separately.
bool SkippedByDescent(const goGameObject* object, const goGameObject* other) {
    if (other == nullptr) return false;
    const goGameObject* parent = object->Parent();
    return parent != nullptr && (parent == other || parent->IsDescendantOf(other));
}

} // namespace

// The tests run from body state to owner to object, each relying on the one before it. The stop
// flag is reset first so that an answer given for an earlier body does not end the query at this
// one.
bool QueryContext::AcceptBody(physics::PhysicsWorld* world, uint32_t id) {
    stopAfterBody_ = false;
    if (world->IsRigidStateFree(id)) return false;
    const KnmRigidState& state = world->RigidState(id);
    if (state.m_owner == nullptr) return false;
    // Every body a world holds is owned by a collision client (the owner hook of the world).
    auto* client = static_cast<CollisionClient*>(static_cast<physics::BodyOwner*>(state.m_owner));
    goGameObject* object = client->owner;
    if (!client->InWorld() || object == nullptr || !object->IsActive()) return false;
    if (object == filter->SourceGameObject || object == filter->ExcludeGameObject) return false;
    if (filter->excludeDescendants != 0 && (SkippedByDescent(object, filter->SourceGameObject) ||
                                            SkippedByDescent(object, filter->ExcludeGameObject)))
        return false;
    if ((filter->motionKindMask & client->GetMotionKind()) == 0 ||
        (filter->EntityType & state.m_categoryBits) == 0 ||
        (filter->CollidesWith & state.m_collidesWithBits) == 0)
        return false;
    // An object without a controller has flags 0. It fails any include mask except ~0 and passes
    // any exclude mask.
    const uint32_t m = object->controller != nullptr ? object->controller->flags : 0;
    if (((m & filter->controllerIncludeMask) == 0 && filter->controllerIncludeMask != ~0u) ||
        (m & filter->controllerExcludeMask) != 0)
        return false;
    if (GroupPairTest(filter->groupIds[0], filter->groupIds[1], state.m_groupIds[0], state.m_groupIds[1]) !=
        0xFF01)
        return false;
    // The callback comes last and sees only bodies that passed every other test. At this point the
    // working hit does not yet name the new client. Answer 2 still accepts the body; the query
    // reads StopAfterBody once it is done with it.
    if (filter->objectCallback != nullptr) {
        const int answer = filter->objectCallback(filter, client, object, filter);
        if (answer == 1) return false;
        if (answer == 2) stopAfterBody_ = true;
    }
    hit.client = client;
    return true;
}

bool QueryContext::AcceptShape(const KnmShape& shape) const {
    return (filter->EntityType & shape.m_categoryBits) != 0 &&
           (filter->CollidesWith & shape.m_collidesWithBits) != 0;
}

// Large triangle meshes, and convex meshes with user data per facet, pick their surface record by
// subIndex; other shapes have one for the whole shape. Without a client there is no record.
void QueryContext::LookUpAttributes(const KnmCollidable& collidable, uint32_t shapeIndex, uint32_t subIndex) {
    const KnmShape& shape = collidable.GetShapeConst(static_cast<int>(shapeIndex));
    const bool bySub =
        shape.m_type == kKnmShapeLargeTriMesh ||
        (shape.m_type == kKnmShapeConvexMesh && shape.GetConvexMesh()->m_facetUserData != nullptr);
    hit.attributes =
        hit.client != nullptr ? hit.client->Data()->GetContactSurface(shapeIndex, subIndex, bySub) : nullptr;
}

bool QueryContext::AcceptHit(const KnmCollidable& collidable, uint32_t shapeIndex, uint32_t subIndex) {
    hit.nodeIndex = hit.client != nullptr ? static_cast<uint16_t>(hit.client->Data()->nodeIndex) : 0;
    LookUpAttributes(collidable, shapeIndex, subIndex);
    return AcceptPreparedHit(shapeIndex);
}

bool QueryContext::AcceptPreparedHit(uint32_t shapeIndex) {
    // Sound, camera, entity, effect and visibility shapes carry no material flags.
    if (filter->GeometrySet == 0 || filter->GeometrySet == 7) {
        // A missing record reads as flags 0, so it is dropped unless AcceptMaterialFlags is all 64
        // bits. A mask of 0xFFFFFFFF does not count as any and would drop surfaces without flags.
        const uint64_t f = AttributeFlags(hit.attributes);
        if (((f & filter->AcceptMaterialFlags) == 0 && filter->AcceptMaterialFlags != ~uint64_t{0}) ||
            (f & filter->RejectMaterialFlags) != 0)
            return false;
    }
    hit.shapeIndex = static_cast<uint8_t>(shapeIndex);
    int answer = 0;
    if (filter->hitCallback != nullptr) {
        // The callback gets the working hit by pointer, so what it changes there goes into the
        // comparison below. A hit it drops is not counted and leaves the result as it was.
        answer = filter->hitCallback(filter, &hit, 0, filter);
        if (answer == 1) return false;
    }
    ++count_;
    if (filter->FindAnything == 1) {
        *result = hit;
        stopped_ = true;
        return true;
    }
    const uint64_t preferred = filter->preferredMaterialFlags;
    // The first kept hit is taken whatever its fraction. After that a smaller fraction wins: with
    // 0.2 held, a hit at 0.5 is ignored unless it has a preferred flag and the held one has none.
    // Equal fractions go to the greater depth.
    const bool replace = count_ == 1 || result->fraction > hit.fraction ||
                         result->fraction == kNoHitFraction ||
                         (preferred != 0 && (AttributeFlags(hit.attributes) & preferred) != 0 &&
                          (AttributeFlags(result->attributes) & preferred) == 0) ||
                         (hit.fraction == result->fraction && hit.depth > result->depth);
    if (replace) *result = hit;
    // The stop takes effect after the comparison, so the result may still be an earlier, better
    // hit than the one that ended the query.
    if (answer == 2) stopped_ = true;
    return stopped_;
}

} // namespace collision
