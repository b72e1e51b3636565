/*
 * Keeps collision shapes that follow a game object's skeleton node in step with a body in a
 * physics world. A client has a standalone body of its own or shares that of a rigid body client,
 * and the sign of rigidBodyId picks the path. After AddToWorld, Update moves a standalone body to
 * its node, derives shape offsets and scales from the unscaled definition, and renews the shape
 * velocities that predicted casts read and the damage spheres' history. The in-world flag and
 * bodyIndex guard access to the live state. The rest answers queries and walks contacts.
 */
#include "engine/physics/collision_client.h"

#include "engine/physics/collision_query.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/rigid_body_client.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"
#include "resources/seams.h"
#include "resources/wad_context.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

using physics::PhysicsWorld;

// One bit for each message that has already been printed.
std::atomic<uint32_t> g_said{0};

// fetch_or sets the bit and returns the earlier value in one step, so when two threads report the
// same thing together, one of them prints. Messages with different bits do not silence each other.
void SayOnce(uint32_t bit, const char* text) {
    if ((g_said.fetch_or(bit) & bit) == 0) tb::DebugPrintf("%s", text);
}

KnmFloat3 ToFloat3(Vec4 v) {
    return {Vec4_GetLane(v, 0), Vec4_GetLane(v, 1), Vec4_GetLane(v, 2)};
}
Vec4 ToVec4(const KnmFloat3& f, float w) {
    return Vec4_Set(f.x, f.y, f.z, w);
}
Quat ToQuat(const KnmQuat& q) {
    return {{q.m}};
}
KnmQuat ToKnmQuat(Quat q) {
    return {q.v.m};
}
Quat ShapeOrientation(const KnmShape& s) {
    return Quat_Set(s.m_offsetOrientation[0], s.m_offsetOrientation[1], s.m_offsetOrientation[2],
                    s.m_offsetOrientation[3]);
}
float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetLane(Vec4_Dot3(a, b), 0);
}

// A unit row lies along an axis when its largest component is within 0.001 of 1, whatever its
// sign: 0.9995 passes, the 0.707 of a row turned 45 degrees does not.
bool IsAxisAligned(Vec4 row) {
    const float m = std::fmax(std::fabs(Vec4_GetLane(row, 0)),
                              std::fmax(std::fabs(Vec4_GetLane(row, 1)), std::fabs(Vec4_GetLane(row, 2))));
    return 1.0f - m < 0.001f;
}

// The orientation flag a shape gives its node: spheres 4; boxes, capsules and cylinders 4 when
// turned off the axes; aligned capsules and cylinders the axis of their length (32 x, 16 y, 8 z).
uint8_t OrientationFlag(const KnmShape& s) {
    if (s.m_type == kKnmShapeSphere || s.m_type == kKnmShapeCoreSphere) return 4;
    if (s.m_type != kKnmShapeBox && s.m_type != kKnmShapeCapsule && s.m_type != kKnmShapeCylinder) return 0;
    const Mat44 r = Mat44_FromQuat(ShapeOrientation(s));
    // Two rows are enough: the third is perpendicular to both, so it is aligned when they are.
    if (!IsAxisAligned(r.r[0]) || !IsAxisAligned(r.r[1])) return 4;
    if (s.m_type == kKnmShapeBox) return 0;
    // Row 0 is the direction of the shape's length, so an unturned capsule gives 32. Once x and y
    // are ruled out, an aligned row can only lie along z.
    if (1.0f - std::fabs(Vec4_GetLane(r.r[0], 0)) < 0.001f) return 32;
    if (1.0f - std::fabs(Vec4_GetLane(r.r[0], 1)) < 0.001f) return 16;
    return 8;
}

Vec4 Rotate(const KnmQuat& q, const KnmFloat3& v) {
    // The library's rotation by the quaternion: no matrix built per call.
    return Vec4_SetW(Vec4{KnmQuat_Rotate(q, KnmVector3_Load(v)).m}, Vec4_Zero());
}

} // namespace

uint8_t MotionKindToType(uint32_t kind) {
    return KnmMotionTypeFromKind(kind);
}

bool goGameObject_IsAnimatedChain(const goGameObject* object) {
    // Objects carry no animated-transform flag yet: every chain counts as unanimated.
    (void)object;
    return false;
}

// The body's bits are the union of its shapes' bits: categories 0x1 and 0x4 give 0x5. They are a
// copy, so this must run again after a shape's bits change, or the body goes on showing the old
// ones.
void KnmRigidState_SetBitsFromShapes(KnmRigidState* state, const KnmCollidable& collidable) {
    uint32_t category = 0, collides = 0;
    KnmShapeCursor cursor(collidable);
    for (const KnmShape* s = cursor.Next(); s != nullptr; s = cursor.Next()) {
        category |= s->m_categoryBits;
        collides |= s->m_collidesWithBits;
    }
    state->m_categoryBits = category;
    state->m_collidesWithBits = collides;
}

// Sizes are worked out from the definition d and not from the shape's present size, so repeated
// refreshes do not multiply the scale up. Primitives use the size of the scale without its sign;
// meshes keep the sign.
void KnmShape_ScaleFrom(KnmShape* shape, const KnmShape& d, float sx, float sy, float sz) {
    const float ax = std::fabs(sx), ay = std::fabs(sy), az = std::fabs(sz);
    switch (d.m_type) {
    case kKnmShapeSphere:
        shape->m_vecData[0] = ax * d.GetSphere();
        break;
    case kKnmShapeBox: {
        const KnmFloat3 b = d.GetBox();
        shape->m_vecData[0] = ax * b.x;
        shape->m_vecData[1] = ay * b.y;
        shape->m_vecData[2] = az * b.z;
        break;
    }
    case kKnmShapeCapsule: {
        const KnmVec2 c = d.GetCapsule(); // half length, radius
        shape->m_vecData[1] = ay * c.y;
        // x scales the capsule's whole half length, caps included, and the scaled radius is then
        // taken off again. A half length of 1 and radius of 0.5 with ax 2 and ay 1 give 2 × 1.5 −
        // 0.5 = 2.5, so the tip lies at 3, twice the original 1.5.
        shape->m_vecData[0] = ax * (c.x + c.y) - ay * c.y;
        break;
    }
    case kKnmShapeCylinder: {
        const KnmVec2 c = d.GetCylinder();
        // x scales the half length and y the radius; the z scale has no part in it.
        shape->m_vecData[0] = ax * c.x;
        shape->m_vecData[1] = ay * c.y;
        break;
    }
    case kKnmShapeCoreSphere: {
        // A node scaled to nothing disables the shape until its scale comes back.
        const float r = ax * d.GetCoreSphere();
        if (r > 0.0f)
            shape->SetCoreSphere(r);
        else
            shape->m_categoryBits = 0;
        break;
    }
    default:
        // Squares are compared, so an axis must be larger than about 0.0032 in either direction.
        // If one axis falls below that, the shape keeps its previous scale. Convex and large
        // meshes take the three scales separately; other types up to 16 take sx on all axes, and
        // only when it is positive.
        if (sx * sx > 1e-5f && sy * sy > 1e-5f && sz * sz > 1e-5f) {
            if (d.m_type == kKnmShapeConvexMesh || d.m_type == kKnmShapeLargeTriMesh)
                shape->m_scale = {sx, sy, sz};
            else if (d.m_type <= 16 && sx > 1e-5f)
                shape->m_scale = {sx, sx, sx};
        }
        break;
    }
}

// Construction and destruction

CollisionClient* CollisionClient::Create(const CollisionClientData* d, goGameObject* object, HeapZone* heap) {
    // A null heap means the current one. The scope lasts through the constructor, so the client
    // and its blocks come from the same heap.
    ScopedHeap scoped(heap != nullptr ? heap : Mem_GetCurrentHeap());
    void* memory = Mem_GlobalAlloc(sizeof(CollisionClient), 16);
    if (memory == nullptr) return nullptr;
    auto* client = new (memory) CollisionClient(d, object, heap);
    // The constructor cannot return a failure, so its pointers are checked here. A client that
    // Create hands out has its shape velocities and, if its data lists damage shapes, its damage
    // spheres.
    if (client->shapeVelocities == nullptr ||
        (d->damageShapeCount != 0 && client->damageSpheres == nullptr)) {
        tb::DebugPrintf("collision: no memory for a client of %u shapes\n", d->GetShapeCount());
        Destroy(client);
        return nullptr;
    }
    return client;
}

void CollisionClient::Destroy(CollisionClient* client) {
    if (client == nullptr) return;
    // The client was built by placement new in memory from Mem_GlobalAlloc, so the destructor is
    // called by hand and the memory is given back separately.
    client->~CollisionClient();
    Mem_GlobalFree(client);
}

CollisionClient::CollisionClient(const CollisionClientData* d, goGameObject* object, HeapZone* heap)
    : goClient(d, object) {
    data = const_cast<CollisionClientData*>(d);
    registeredShapeMask = 0;
    ScopedHeap scoped(heap != nullptr ? heap : Mem_GetCurrentHeap());
    if (d->damageShapeCount > 0) AllocDamageSpheres(d->damageShapeCount);
    const uint32_t n = d->GetShapeCount();
    // One block holds n velocities followed by n − 1 live shapes, because a collidable has room
    // for one shape itself. Four shapes need four velocities and three shape records; a single
    // shape needs no array.
    const size_t bytes = sizeof(ShapeVelocity) * n + sizeof(KnmShape) * (n > 1 ? n - 1 : 0);
    if (void* block = Mem_GlobalAlloc(bytes, 16)) {
        std::memset(block, 0, bytes);
        shapeVelocities = static_cast<ShapeVelocity*>(block);
        if (n > 1) worldShapeArray = reinterpret_cast<KnmShape*>(shapeVelocities + n);
    }
    // Sound-region surfaces of world 5 join the package's link list, resolved when it finishes.
    if (d->worldIndex == 5 && object != nullptr)
        if (wadContext* wad = goGameObject_GetPackageContext(object))
            for (uint32_t i = 0; i < d->surfaceCount; ++i)
                wad->QueuePhysicsLink(static_cast<svrClient*>(this),
                                      d->surfaces + size_t{i} * d->surfaceStride);
}

// worldShapeArray points into the velocities' block, so it is cleared but not freed. A standalone
// body keeps this client as its owner, so the client has to leave the world before it is
// destroyed.
CollisionClient::~CollisionClient() {
    Mem_GlobalFree(damageSpheres);
    Mem_GlobalFree(shapeVelocities);
    damageSpheres = nullptr;
    shapeVelocities = nullptr;
    worldShapeArray = nullptr;
}

void CollisionClient::AllocDamageSpheres(uint32_t count) {
    // The record is followed by four arrays of `count` four-float entries. For 3 damage shapes
    // that is 4 × 16 × 3 = 192 bytes, with the arrays starting at entries 0, 3, 6 and 9. Zeroing
    // the block leaves both valid masks empty, so no sphere counts as tracked yet.
    const size_t bytes = sizeof(DamageSphereRecord) + 4 * 16 * size_t{count};
    void* block = Mem_GlobalAlloc(bytes, 16);
    if (block == nullptr) return;
    std::memset(block, 0, bytes);
    damageSpheres = static_cast<DamageSphereRecord*>(block);
    auto* storage = reinterpret_cast<float(*)[4]>(damageSpheres + 1);
    damageSpheres->currentSpheres = storage;
    damageSpheres->previousSpheres = storage + count;
    damageSpheres->currentExtras = storage + 2 * count;
    damageSpheres->previousExtras = storage + 3 * count;
}

// World membership

physics::PhysicsWorldHandle CollisionClient::GetWorld() const {
    return physics::GetWorld(Data()->worldIndex);
}

// Null while the client is out of the world. The pointer leads to the world's own record, so
// callers fetch it again instead of storing it.
KnmRigidState* CollisionClient::State() const {
    if (!InWorld()) return nullptr;
    return &(*GetWorld())->RigidState(static_cast<uint32_t>(bodyIndex));
}

void CollisionClient::Prefetch() const {
    __builtin_prefetch(this);
    __builtin_prefetch(&data);
    __builtin_prefetch(&bodyIndex);
    __builtin_prefetch(&collisionState);
    __builtin_prefetch(&lastUpdateGeneration_);
}

void CollisionClient::PrefetchState() const {
    if (KnmRigidState* s = State()) {
        // Every update reads the flags and the velocities, two of the state's three lines; the
        // position and orientation are read only where an object can move the body.
        const auto* bytes = reinterpret_cast<const char*>(s);
        __builtin_prefetch(bytes);
        __builtin_prefetch(bytes + offsetof(KnmRigidState, m_linearVelocity));
        __builtin_prefetch(bytes + offsetof(KnmRigidState, m_pad3));
        if (owner != nullptr) __builtin_prefetch(bytes + offsetof(KnmRigidState, m_position));
    }
}

KnmCollidable* CollisionClient::GetWorldCollidable() const {
    if (!InWorld()) return nullptr;
    return &(*GetWorld())->Collidable(static_cast<uint32_t>(bodyIndex));
}

bool CollisionClient::AnimatedChain() const {
    return goGameObject_IsAnimatedChain(owner);
}

// The joint's cached matrix is used when the skeleton's cache is current; otherwise the joint is
// computed on the spot. Without a skeleton, or with a node index outside it, the object's own
// transform is used, and without an object the identity, so `out` is written on each path.
void goGameObject_GetNodeWorldMatrix(const goGameObject* object, int32_t node, Mat44* out) {
    const anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton != nullptr && node >= 0 && node < anmSkeleton_JointCount(skeleton)) {
        if (anmSkeleton_IsWorldCacheCurrent(skeleton))
            anmSkeleton_GetJointWorldMatrix(skeleton, node, out);
        else
            anmSkeleton_ComputeJointWorldMatrix(skeleton, out, node);
    } else if (object != nullptr) {
        const_cast<goGameObject*>(object)->transform.GetWorldMatrix(out);
    } else {
        *out = Mat44_Identity();
    }
}

void CollisionClient::NodeWorldMatrix(Mat44* out) const {
    goGameObject_GetNodeWorldMatrix(owner, Data()->nodeIndex, out);
}

bool CollisionClient::NodeEnabled() const {
    const anmSkeleton* skeleton = owner != nullptr ? owner->skeleton : nullptr;
    // An object without a skeleton places its shapes by its own transform, always shown.
    if (skeleton == nullptr) return true;
    return Joint_IsEnabled(skeleton, Data()->nodeIndex);
}

// Bits are added with OR, so several shapes on one node combine and flags already there survive. A
// node outside the skeleton, or a skeleton without a visibility array, is left alone.
void CollisionClient::MarkNodeOrientationFlags() {
    anmSkeleton* skeleton = owner != nullptr ? owner->skeleton : nullptr;
    const int32_t node = Data()->nodeIndex;
    if (skeleton == nullptr || skeleton->visibility == nullptr || node < 0 || node >= skeleton->jointCount)
        return;
    for (uint32_t i = 0; i < Data()->GetShapeCount(); ++i)
        skeleton->visibility[node] |= OrientationFlag(Data()->Shape(i));
}

void CollisionClient::BuildWorldCollidable(KnmCollidable* out) {
    const KnmCollidable& d = *Data()->collidable;
    // One shape fits inside the collidable, so the definition is copied whole and worldShapeArray,
    // which is not set up for a single shape, stays out of it.
    if (d.m_numShapes <= 1) {
        *out = d;
        return;
    }
    // The array has a fixed size, so a definition must not have more than kCollisionMaxShapes
    // shapes.
    uint16_t ids[kCollisionMaxShapes];
    for (uint32_t i = 0; i < d.m_numShapes; ++i) ids[i] = static_cast<uint16_t>(i);
    *out = KnmCollidable{};
    out->Init(worldShapeArray, ids, d.m_numShapes);
    KnmShapeCursor cursor(d);
    // The shapes are added silently and Finish runs once after the last, instead of after each
    // addition. They are copies, so later refreshes change this client's shapes and not the shared
    // definition.
    for (const KnmShape* s = cursor.Next(); s != nullptr; s = cursor.Next()) out->AddShapeSilent(*s);
    out->Finish();
}

void CollisionClient::UpdateStateBitsFromShapes(KnmRigidState* state, const KnmCollidable& collidable) {
    KnmRigidState_SetBitsFromShapes(state, collidable);
}

// A client that is already in counts as success. On failure the in-world flag stays clear, so the
// call can be repeated later.
bool CollisionClient::AddToWorld() {
    if (InWorld()) return true;
    if (GetWorld() == nullptr) {
        SayOnce(0x1, "collision: a client's world does not exist; it stays out\n");
        return false;
    }
    MarkNodeOrientationFlags();
    if (Data()->rigidBodyId >= 0) {
        physics::RigidBodyClient* rb = FindRigidBody();
        if (rb == nullptr) {
            SayOnce(0x2,
                    "collision: a client bound to a rigid body has no rigid body client; it stays out\n");
            return false;
        }
        if (rb->InWorld()) {
            bodyIndex = rb->bodyIndex;
            // The flag has to be set before the next line: State and GetWorldCollidable return
            // null without it.
            collisionState |= kCollisionInWorld;
            RefreshShapes(GetWorldCollidable(), State(), GetWorldCollidable()->m_numShapes, true);
        } else {
            const uint32_t id = AddRigidBodyBody(rb, true);
            if (id == physics::kInvalidBodyId) return false;
            bodyIndex = static_cast<int32_t>(id);
            collisionState |= kCollisionInWorld;
        }
        State()->m_groupIds[0] = groupId0;
        UpdateShapeVelocities();
    } else {
        if (!AddStandaloneBody()) return false;
        ClearShapeVelocities();
    }
    // Makes the next running Update treat the client as moved, whatever the transform generations
    // say.
    optionFlags |= kCollisionFirstUpdatePending;
    lastUpdateFrame = 0;
    return true;
}

bool CollisionClient::AddStandaloneBody() {
    const CollisionClientData& d = *Data();
    // The chain's visibility and animation are recorded as they are now; UpdateStandalone compares
    // against these bits to notice a change.
    collisionState = static_cast<uint8_t>(collisionState & ~(kCollisionChainVisible | kCollisionAnimated));
    if (goGameObject_IsAttachChainVisible(owner)) collisionState |= kCollisionChainVisible;
    const bool animated = AnimatedChain();
    if (animated) collisionState |= kCollisionAnimated;
    Mat44 m;
    NodeWorldMatrix(&m);
    // Takes the node's scale out, since a quaternion can only be read from a pure rotation. The
    // scale is not lost: RefreshShapes applies it to the shapes.
    Mat44_Orthonormalize(&m, m);

    KnmRigidBody body{};
    body.m_inertia.col[0] = _mm_setr_ps(1, 0, 0, 0);
    body.m_inertia.col[1] = _mm_setr_ps(0, 1, 0, 0);
    body.m_inertia.col[2] = _mm_setr_ps(0, 0, 1, 0);
    body.m_mass = 0.0f;
    body.m_restitution = 0.2f;
    body.m_friction = 0.6f;

    KnmRigidState state;
    state.Reset();
    state.m_flags = 0x4D;
    // Reads the first shape, so the definition needs at least one. Being a trigger wins over being
    // animated when the motion type is chosen.
    const bool trigger = triggerValueA != 0 || d.Shape(0).m_categoryBits == kCollisionTriggerCategory;
    state.m_motionType = trigger    ? kKnmMotionTypeFixed2
                         : animated ? kKnmMotionTypeKeyframe
                                    : kKnmMotionTypeFixed;
    state.m_rigidBodyId = 0;
    state.m_groupIds[0] = state.m_groupIds[1] = -1;
    state.m_linearDamping = 1.0f;
    state.m_angularDamping = 0.99f;
    state.m_maxLinearVelocity = 340.0f;
    // About 188.5.
    state.m_maxAngularVelocity = 60.0f * 3.14159265f;
    state.m_position.m_cell = {0, 0, 0, 0};
    state.m_position.m_local = ToFloat3(m.r[3]);
    state.m_orientation = ToKnmQuat(Quat_FromMatrix(m));
    state.m_linearVelocity = state.m_angularVelocity = {0, 0, 0};
    // Converted to BodyOwner before it is stored as an untyped pointer, because
    // CollisionClient_OfBody goes back through that same type. With several base classes the
    // addresses may differ.
    state.m_owner = static_cast<physics::BodyOwner*>(this);

    KnmCollidable collidable;
    BuildWorldCollidable(&collidable);
    // RefreshShapes rewrites the state's bits only if a category changes, so they are filled in
    // from the shapes beforehand.
    UpdateStateBitsFromShapes(&state, collidable);
    RefreshShapes(&collidable, &state, collidable.m_numShapes, true);
    // The flag depends on the client's option as well as on the shapes: a core sphere in the
    // definition does not set it while the option is off.
    collidable.m_hasCoreSphere = 0;
    if ((optionFlags & kCollisionCoreSphereEnabled) != 0) {
        KnmShapeCursor cursor(collidable);
        for (const KnmShape* s = cursor.Next(); s != nullptr; s = cursor.Next())
            if (s->m_type == kKnmShapeCoreSphere) collidable.m_hasCoreSphere = 1;
    }
    const uint32_t id = PhysicsWorld::AddBody(GetWorld(), state, body, collidable);
    if (id == physics::kInvalidBodyId) return false; // the world said so once
    bodyIndex = static_cast<int32_t>(id);
    collisionState |= kCollisionInWorld;
    return true;
}

void CollisionClient::RemoveFromWorld() {
    if (!InWorld()) return;
    if (GetWorld() == nullptr) { // released at exit before this client's package
        collisionState = static_cast<uint8_t>(collisionState & ~kCollisionInWorld);
        bodyIndex = -1;
        return;
    }
    // A body shared with a rigid body client belongs to that client and must outlive this one's
    // departure; a standalone body is removed from the world below.
    physics::RigidBodyClient* rb = Data()->rigidBodyId >= 0 ? FindRigidBody() : nullptr;
    if (rb != nullptr && rb->InWorld()) {
        // The body stays with its rigid body client, touching nothing.
        KnmCollidable* c = GetWorldCollidable();
        // Clearing the shapes is not enough on its own: the state holds the union of their bits
        // and is rebuilt from them. On a later AddToWorld, RefreshShapes restores the categories
        // from the definition for the shapes in the refresh mask.
        for (int i = 0; i < c->m_numShapes; ++i) c->GetShape(i).m_categoryBits = 0;
        KnmRigidState_SetBitsFromShapes(State(), *c);
        rb->SyncIfCollisionDriven();
    } else {
        PhysicsWorld::RemoveBody(GetWorld(), static_cast<uint32_t>(bodyIndex));
    }
    collisionState = static_cast<uint8_t>(collisionState & ~kCollisionInWorld);
    bodyIndex = -1;
}

void CollisionClient::RemoveBody(uint32_t index) {
    PhysicsWorld::RemoveBody(GetWorld(), index);
}

void CollisionClient::MarkOutOfWorld() {}

// The frame's update

void CollisionClient::Update() {
    if (!InWorld()) return;
    // A client without an owner has no object time to follow and runs on the frame's step.
    const float dt = owner != nullptr ? goGameObject_GetDeltaTime(this) : FrameStep;
    // A move of any ancestor moves the node too, so the walk goes up the parents until one has
    // changed. The comparison includes equality: with the last update at generation 41, a change
    // stamped 41 may have come after it and must count.
    bool moved = (optionFlags & kCollisionFirstUpdatePending) != 0;
    for (const goGameObject* o = owner; o != nullptr && !moved; o = o->Parent())
        moved = o->transform.node.changeGeneration >= lastUpdateGeneration_;
    // The stamps stay put while time stands still, so a move made during a pause still shows up as
    // newer in the first update that runs.
    if (dt != 0.0f) {
        lastUpdateFrame = FrameRegion_FrameNumber();
        lastUpdateGeneration_ = TransformGeneration_Read();
    }
    if (Data()->rigidBodyId < 0)
        UpdateStandalone(dt, moved);
    else if ((collisionState & kCollisionRefreshEveryUpdate) != 0)
        RefreshShapes(GetWorldCollidable(), State(), GetWorldCollidable()->m_numShapes, true);
    // What follows depends on time passing. Stopping here also keeps the damage spheres' history
    // from being overwritten during a pause, and leaves the first-update flag set.
    if (dt == 0.0f) return;
    KnmRigidState* s = State(); // its body stays where it is for the rest of the update
    UpdateShapeVelocities(*s);
    if (damageSpheres != nullptr) UpdateDamageSpheres(true, moved);
    // A sleeping standalone body that has been given a velocity is woken, as its node is moving it
    // again.
    if (Data()->rigidBodyId < 0 && s->IsSleeping()) {
        const KnmFloat3& v = s->m_linearVelocity;
        const KnmFloat3& w = s->m_angularVelocity;
        if (v.x != 0 || v.y != 0 || v.z != 0 || w.x != 0 || w.y != 0 || w.z != 0)
            PhysicsWorld::WakeBody(GetWorld(), static_cast<uint32_t>(bodyIndex));
    }
    optionFlags = static_cast<uint8_t>(optionFlags & ~kCollisionFirstUpdatePending);
}

// Follows changes in the chain first, then moves the body. An animated chain is moved on each
// call; one that is not animated is left alone unless its visibility has changed or the caller
// forces the move.
void CollisionClient::UpdateStandalone(float dt, bool force) {
    const bool animated = (optionFlags & kCollisionTransformLocked) == 0 && AnimatedChain();
    if (animated != ((collisionState & kCollisionAnimated) != 0)) {
        // A trigger keeps its motion type when its chain starts or stops being animated; the flag
        // below is still updated, so the change is noticed once.
        if (motionKind != kMotionKindTrigger)
            PhysicsWorld::SetMotionType(GetWorld(), static_cast<uint32_t>(bodyIndex),
                                        animated ? kMotionKindKeyframe : kMotionKindFixed);
        collisionState = static_cast<uint8_t>(animated ? collisionState | kCollisionAnimated
                                                       : collisionState & ~kCollisionAnimated);
    }
    if (!animated) {
        const bool visible = goGameObject_IsAttachChainVisible(owner);
        if (visible != ((collisionState & kCollisionChainVisible) != 0)) {
            collisionState = static_cast<uint8_t>(visible ? collisionState | kCollisionChainVisible
                                                          : collisionState & ~kCollisionChainVisible);
        } else if (!force) {
            return;
        }
    }
    MoveToNode(true, dt, force);
}

void CollisionClient::MoveToNode(bool refreshShapes, float dt, bool teleport) {
    // Zero and NaN steps are both turned away, because the keyframe branch hands dt to the state's
    // move functions. A locked transform leaves the body where it was last put.
    if ((optionFlags & kCollisionTransformLocked) != 0 || !(dt != 0.0f) || std::isnan(dt) || !InWorld())
        return;
    KnmRigidState* s = State();
    Mat44 m;
    NodeWorldMatrix(&m);
    Mat44_Orthonormalize(&m, m);
    Quat q = Quat_FromMatrix(m);
    const KnmFloat3 p = ToFloat3(m.r[3]);
    // A teleport, or a body in a world other than 0, has its pose written directly, without a
    // velocity being worked out from the distance.
    if (teleport || Data()->worldIndex != 0) {
        s->m_position.m_local = p;
        s->m_orientation = ToKnmQuat(q);
    } else if (motionKind == kMotionKindKeyframe) {
        const KnmFloat3 now = s->GetWorldPosition();
        // Movement of at least 0.0001 on one axis goes through MovePosition with the time step.
        // Anything smaller is snapped into place with exactly zero velocity, so noise in the
        // node's matrix does not keep the body moving and UpdateShapeVelocities can take its
        // at-rest shortcut.
        if (std::fabs(p.x - now.x) >= 1e-4f || std::fabs(p.y - now.y) >= 1e-4f ||
            std::fabs(p.z - now.z) >= 1e-4f) {
            KnmCellPoint target{};
            target.m_local = p;
            s->MovePosition(target, dt);
        } else {
            s->m_linearVelocity = {0, 0, 0};
            s->m_position.m_cell = {0, 0, 0, 0};
            s->m_position.m_local = p;
        }
        // q and −q are one rotation: compare in the current orientation's hemisphere.
        float cur[4], tgt[4];
        _mm_storeu_ps(cur, s->m_orientation.m);
        Vec4_Store(q.v, tgt);
        // With the current orientation (0, 0, 0, 1) and a target of (0, 0, 0, −1) the dot product
        // is −1 and the target is negated. The two then match; without this the w parts would
        // differ by 2 and a body at rest would be told to turn.
        if (cur[0] * tgt[0] + cur[1] * tgt[1] + cur[2] * tgt[2] + cur[3] * tgt[3] < 0.0f) {
            for (float& c : tgt) c = -c;
            q = Quat_Set(tgt[0], tgt[1], tgt[2], tgt[3]);
        }
        bool turned = false;
        for (int i = 0; i < 4; ++i) turned = turned || std::fabs(cur[i] - tgt[i]) >= 1e-4f;
        if (turned) {
            s->MoveOrientation(ToKnmQuat(q), dt);
        } else {
            s->m_angularVelocity = {0, 0, 0};
            s->m_orientation = ToKnmQuat(q);
        }
    } else {
        s->m_position.m_local = p;
        s->m_orientation = ToKnmQuat(q);
        s->m_linearVelocity = s->m_angularVelocity = {0, 0, 0};
    }
    // The shapes are refreshed after the pose is written, and the static body last, once pose and
    // shapes are both final.
    if (refreshShapes) RefreshShapes(GetWorldCollidable(), s, GetWorldCollidable()->m_numShapes, true);
    PhysicsWorld::RefreshStaticBody(GetWorld(), static_cast<uint32_t>(bodyIndex));
}

void CollisionClient::RefreshShapes(KnmCollidable* collidable, KnmRigidState* state, uint32_t count,
                                    bool masked) {
    // Shapes follow their skeleton node; an object without a skeleton is its own node.
    const anmSkeleton* skeleton = owner != nullptr ? owner->skeleton : nullptr;
    // With the joints disabled nothing is touched, not even Finish: offsets, sizes and categories
    // stay as the last refresh left them.
    if (skeleton != nullptr && (skeleton->flags & kAnmSkeletonJointsDisabled) != 0) return;
    const CollisionClientData& d = *Data();
    Mat44 n;
    NodeWorldMatrix(&n);
    Mat44 body, bodyInverse;
    Mat44_Orthonormalize(&body, n);
    Mat44_InverseAffine(&bodyInverse, body);
    // A hidden chain or a disabled node does not remove shapes; it clears their category bits
    // below, and the definition's bits return when the node is shown again.
    const bool enabled = goGameObject_IsAttachChainVisible(owner) && NodeEnabled();
    bool changed = false;
    for (uint32_t i = 0; i < count && i < d.GetShapeCount(); ++i) {
        // A shape outside the refresh mask keeps its offset, size and bits during a masked
        // refresh, whether its node is shown or not.
        if (masked && !IsShapeRefreshed(i)) continue;
        KnmShape& shape = collidable->GetShape(static_cast<int>(i));
        const uint32_t old = shape.m_categoryBits;
        if (enabled) {
            const KnmShape& ds = d.Shape(i);
            Mat44 local, w, o, inBody;
            d.GetShapeLocalMatrix(&local, i);
            // The matrices apply from left to right: shape to node, then node to world. The result
            // keeps the scale in w and is stripped of it in o, and o is then taken into the body's
            // unscaled frame, which gives the offset as a plain rotation and position.
            Mat44::Mul(local, w, n);
            Mat44_Orthonormalize(&o, w);
            Mat44::Mul(o, inBody, bodyInverse);
            shape.m_offsetPosition = ToFloat3(inBody.r[3]);
            Vec4_Store(Quat_FromMatrix(inBody).v, shape.m_offsetOrientation);
            // Set before the scaling, because KnmShape_ScaleFrom may clear it again for a core
            // sphere scaled to nothing; the other order would bring that shape back.
            shape.m_categoryBits = ds.m_categoryBits;
            // Projecting a scaled row on its unit row gives the scale of that axis. A node scaled
            // by 2 along x gives (2, 0, 0) · (1, 0, 0) = 2, and a box half extent of 0.5 becomes
            // 1.
            const float sx = Dot3(w.r[0], o.r[0]), sy = Dot3(w.r[1], o.r[1]), sz = Dot3(w.r[2], o.r[2]);
            KnmShape_ScaleFrom(&shape, ds, sx, sy, sz);
        } else {
            shape.m_categoryBits = 0;
        }
        changed = changed || shape.m_categoryBits != old;
    }
    // Runs even if no category has changed, since offsets and sizes may have.
    collidable->Finish();
    if (!changed) return;
    UpdateStateBitsFromShapes(state, *collidable);
    // During AddStandaloneBody this method works on a collidable that is not in the world yet,
    // hence the test. A shared body's client is told of the new bits after the state has them.
    physics::RigidBodyClient* rb = Data()->rigidBodyId >= 0 && InWorld() ? FindRigidBody() : nullptr;
    if (rb != nullptr && rb->InWorld()) rb->SyncIfCollisionDriven();
}

// Ignores the refresh mask, so shapes that Update leaves alone are brought to their node as well.
// Out of the world it does nothing.
void CollisionClient::RefreshShapesNow() {
    if (!InWorld()) return;
    KnmCollidable* c = GetWorldCollidable();
    RefreshShapes(c, State(), c->m_numShapes, false);
    PhysicsWorld::RefreshStaticBody(GetWorld(), static_cast<uint32_t>(bodyIndex));
}

// Settings

void CollisionClient::MakeTrigger(uint64_t a, uint64_t b, bool option1, bool option2, bool option3) {
    triggerValueA = a;
    triggerValueB = b;
    // The three option bits are cleared first, so options from an earlier call do not linger.
    collisionState = static_cast<uint8_t>((collisionState & ~kCollisionTriggerOptions) |
                                          (option1 ? 0x10 : 0) | (option2 ? 0x20 : 0) | (option3 ? 0x40 : 0));
    // Before the client is in the world there is no body to change; AddStandaloneBody then chooses
    // the trigger type because triggerValueA is not zero.
    if (InWorld())
        PhysicsWorld::SetMotionType(GetWorld(), static_cast<uint32_t>(bodyIndex), kMotionKindTrigger);
}

// Sets the mask of what live shape i collides with; i must be below the body's shape count. The
// definition is not touched, so the value is gone once the body has been removed and built anew.
void CollisionClient::SetShapeUserValue(uint32_t i, uint32_t bits) {
    if (!InWorld()) return;
    KnmShape& shape = GetWorldCollidable()->GetShape(static_cast<int>(i));
    if (shape.m_collidesWithBits == bits) return;
    shape.m_collidesWithBits = bits;
    // The state's bits are a union over the shapes, so one changed shape means rebuilding it; a
    // shared body's client is informed after that.
    UpdateStateBitsFromShapes(State(), *GetWorldCollidable());
    physics::RigidBodyClient* rb = Data()->rigidBodyId >= 0 ? FindRigidBody() : nullptr;
    if (rb != nullptr && rb->InWorld()) rb->SyncIfCollisionDriven();
}

// The live value, which SetShapeUserValue may have changed, while in the world; the definition's
// value otherwise.
uint32_t CollisionClient::GetShapeCollidesWith(uint32_t i) const {
    return InWorld() ? GetWorldCollidable()->GetShapeConst(static_cast<int>(i)).m_collidesWithBits
                     : Data()->GetShapeCollidesWith(i);
}

// The live category reads 0 while a refreshed shape's node is hidden; out of the world the
// definition's category is returned.
uint32_t CollisionClient::GetShapeCategory(uint32_t i) const {
    return InWorld() ? GetWorldCollidable()->GetShapeConst(static_cast<int>(i)).m_categoryBits
                     : Data()->Shape(i).m_categoryBits;
}

void CollisionClient::SetGroupId0(int16_t v) {
    groupId0 = v;
    if (InWorld()) State()->m_groupIds[0] = v;
}

void CollisionClient::SetGroupId1(int16_t v) {
    groupId1 = v;
    if (InWorld()) State()->m_groupIds[1] = v;
}

// The body's own value counts while in the world, as it may differ from the stored one.
int16_t CollisionClient::GetGroupId0() const {
    return InWorld() ? State()->m_groupIds[0] : groupId0;
}

// The option is remembered out of the world too, and AddStandaloneBody applies it. On a live body,
// turning it off clears the flag directly, while turning it on has an effect only if a core sphere
// is among the shapes.
void CollisionClient::SetCoreSphereEnabled(bool on) {
    optionFlags = static_cast<uint8_t>(on ? optionFlags | kCollisionCoreSphereEnabled
                                          : optionFlags & ~kCollisionCoreSphereEnabled);
    if (!InWorld()) return;
    KnmCollidable* c = GetWorldCollidable();
    if (!on) {
        c->m_hasCoreSphere = 0;
        return;
    }
    KnmShapeCursor cursor(*c);
    for (const KnmShape* s = cursor.Next(); s != nullptr; s = cursor.Next())
        if (s->m_type == kKnmShapeCoreSphere) c->UpdateCoreSphereFlag();
}

void CollisionClient::SetTransformLocked(bool on) {
    optionFlags = static_cast<uint8_t>(on ? optionFlags | kCollisionTransformLocked
                                          : optionFlags & ~kCollisionTransformLocked);
}

void CollisionClient::SetCollisionEnabled(bool on) {
    collisionState =
        static_cast<uint8_t>(on ? collisionState | kCollisionEnabled : collisionState & ~kCollisionEnabled);
}

// The mask has 64 bits, one for each shape, so i is expected to be below 64.
void CollisionClient::SetShapeRefreshed(uint32_t i, bool on) {
    const uint64_t bit = uint64_t{1} << (i & 63);
    shapeRefreshMask = on ? shapeRefreshMask | bit : shapeRefreshMask & ~bit;
}

// Registration scan

void CollisionClient::ScanRegisteredShapes() {
    // Marks the shapes whose surfaces are usable: large meshes, convex meshes with facet data,
    // shapes without a surface record, and shapes whose whole chain of records resolves to links.
    // Bits are added to the mask and not cleared, so a repeated scan can only mark more shapes.
    const CollisionClientData& d = *Data();
    const wadContext* wad = owner != nullptr ? goGameObject_GetPackageContext(owner) : nullptr;
    for (uint32_t i = 0; i < d.GetShapeCount(); ++i) {
        const KnmShape& s = d.Shape(i);
        bool ok = s.m_type == kKnmShapeLargeTriMesh ||
                  (s.m_type == kKnmShapeConvexMesh && s.GetConvexMesh()->m_facetUserData != nullptr);
        if (!ok) {
            const uint8_t* record = d.GetShapeSurface(i);
            // A record can only be resolved with a package that has its link dictionary. When that
            // is absent, ok is false and the loop below does not start, so wad is not used while
            // null.
            ok = record == nullptr || (wad != nullptr && wad->linkDictionary != nullptr);
            // The chain: at most one step per record, each next index inside the records.
            for (uint32_t steps = 0; ok && record != nullptr; ++steps) {
                // Copied out by memcpy because a record is raw bytes with no promise of alignment.
                // The next index is read at byte 68, so records that reach this point must be at
                // least 72 bytes long.
                uint64_t hash;
                std::memcpy(&hash, record, sizeof hash);
                ok = wad->FindPhysicsLink(owner, hash) != nullptr;
                int32_t next;
                std::memcpy(&next, record + 68, sizeof next);
                if (next < 0) break;
                // The step limit ends a chain that loops back on itself: with 3 records, a loop
                // stops at its fourth lookup. ok keeps the result of the lookups made so far.
                if (static_cast<uint32_t>(next) >= d.surfaceCount || steps >= d.surfaceCount) {
                    SayOnce(0x4, "collision: a surface chain runs outside its records; the walk ends\n");
                    break;
                }
                record = d.surfaces + size_t(next) * d.surfaceStride;
            }
        }
        if (ok) registeredShapeMask |= uint64_t{1} << i;
    }
    optionFlags =
        static_cast<uint8_t>(registeredShapeMask != 0 ? optionFlags | kCollisionHasRegisteredShapes
                                                      : optionFlags & ~kCollisionHasRegisteredShapes);
}

// Queries

Vec4 CollisionClient::GetWorldPosition() const {
    // State is null out of the world, so this query and the ones for centre, box, orientation,
    // velocities and shape matrix need the client to be in it.
    return ToVec4(State()->GetWorldPosition(), 1.0f);
}

// Packs a bounding sphere into one vector: the centre of the collidable's box in xyz and half the
// box's diagonal in w. Half extents of (1, 2, 2) give a radius of 3.
Vec4 CollisionClient::GetWorldCenter() const {
    const KnmRigidState& s = *State();
    const KnmCollidable& c = *GetWorldCollidable();
    const Vec4 centre = Vec4_Add(ToVec4(s.m_position.m_local, 0.0f), Rotate(s.m_orientation, c.m_center));
    const KnmFloat3& h = c.m_halfExtent;
    const float sq = h.x * h.x + h.y * h.y + h.z * h.z;
    return Vec4_SetW(centre, Vec4_Splat(sq < 1.1754944e-38f ? 0.0f : std::sqrt(sq)));
}

void CollisionClient::GetWorldAabb(Vec4* min, Vec4* max) const {
    const KnmRigidState& s = *State();
    const KnmCollidable& c = *GetWorldCollidable();
    const Mat44 r = Mat44_FromQuat(ToQuat(s.m_orientation));
    const Vec4 centre = Vec4_Add(ToVec4(s.m_position.m_local, 0.0f), Rotate(s.m_orientation, c.m_center));
    // The result encloses the turned local box, not the shapes themselves, so it can be looser
    // than they are. Half extents of (1, 1, 1) turned 45 degrees about z give 1.414 along x and y
    // and 1 along z.
    const float h[3] = {c.m_halfExtent.x, c.m_halfExtent.y, c.m_halfExtent.z};
    float e[3] = {0, 0, 0};
    // Rows of r are the turned axes: world extent i sums |r[j][i]| × h[j].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[i] += std::fabs(Vec4_GetLane(r.r[j], i)) * h[j];
    const Vec4 ev = Vec4_Set(e[0], e[1], e[2], 0.0f);
    *min = Vec4_SetW(Vec4_Sub(centre, ev), Vec4_Splat(1.0f));
    *max = Vec4_SetW(Vec4_Add(centre, ev), Vec4_Splat(1.0f));
}

Quat CollisionClient::GetOrientation() const {
    return ToQuat(State()->m_orientation);
}

Vec4 CollisionClient::GetLinearVelocity() const {
    return ToVec4(State()->m_linearVelocity, 0.0f);
}

Vec4 CollisionClient::GetAngularVelocity() const {
    return ToVec4(State()->m_angularVelocity, 0.0f);
}

// p is given in the body's own axes, relative to its position, and is turned into world axes
// before the cross product. With an angular velocity of (0, 2, 0) and a turned offset of (1, 0,
// 0), the spin adds (0, 0, −2).
Vec4 CollisionClient::GetPointVelocity(Vec4 p) const {
    const KnmRigidState& s = *State();
    const Vec4 r = Rotate(s.m_orientation, ToFloat3(p));
    return Vec4_Add(GetLinearVelocity(), Vec4_Cross3(GetAngularVelocity(), r));
}

Mat44* CollisionClient::GetShapeWorldMatrix(Mat44* out, uint32_t i) const {
    const KnmRigidState& s = *State();
    const KnmShape& shape = GetWorldCollidable()->GetShapeConst(static_cast<int>(i));
    Mat44 local;
    Mat44_FromQuatPos(&local, ShapeOrientation(shape), ToVec4(shape.m_offsetPosition, 1.0f));
    // Each axis row is scaled over its three components with w left at its value; the position row
    // is not scaled, so the shape's offset stays where the body has it.
    local.r[0] = Vec4_Mul(local.r[0], Vec4_Set(shape.m_scale.x, shape.m_scale.x, shape.m_scale.x, 1));
    local.r[1] = Vec4_Mul(local.r[1], Vec4_Set(shape.m_scale.y, shape.m_scale.y, shape.m_scale.y, 1));
    local.r[2] = Vec4_Mul(local.r[2], Vec4_Set(shape.m_scale.z, shape.m_scale.z, shape.m_scale.z, 1));
    Mat44 bodyM;
    Mat44_FromQuatPos(&bodyM, ToQuat(s.m_orientation), ToVec4(s.GetWorldPosition(), 1.0f));
    Mat44::Mul(local, *out, bodyM);
    return out;
}

// Works from the definition and the node rather than the live body, so the client need not be in
// the world. On false `out` is untouched; that includes meshes and other types without a simple
// radius.
bool CollisionClient::GetShapeBoundingSphere(uint32_t i, Vec4* out) const {
    const CollisionClientData* d = Data();
    if (out == nullptr || d == nullptr || d->collidable == nullptr || i >= d->GetShapeCount()) return false;
    const KnmShape& shape = d->Shape(i);
    const float* v = shape.m_vecData;
    float radius;
    // The radius reaches the farthest point from the shape's centre: a box with half sizes (1, 2,
    // 2) gives 3, a capsule its half length plus radius, a cylinder with half length 3 and radius
    // 4 the distance to its rim, 5.
    switch (shape.m_type) {
    case kKnmShapeSphere:
    case kKnmShapeCoreSphere:
        radius = v[0];
        break;
    case kKnmShapeBox:
        radius = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        break;
    case kKnmShapeCapsule:
        radius = v[0] + v[1];
        break;
    case kKnmShapeCylinder:
        radius = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        break;
    default:
        return false;
    }
    // Primitives scale by x alone.
    radius *= std::fabs(shape.m_scale.x);
    Mat44 node, local, world;
    NodeWorldMatrix(&node);
    d->GetShapeLocalMatrix(&local, i);
    Mat44::Mul(local, world, node);
    // Checked before writing, so a caller never receives a sphere with an infinite or NaN position
    // or radius.
    if (!std::isfinite(radius) || !Mat44_IsFinite(world)) return false;
    *out = Vec4_WithW(world.r[3], radius);
    return true;
}

// k counts damage shapes, not shapes; the table turns it into a shape index. The centre comes from
// the live body and w holds the shape's present radius.
Vec4 CollisionClient::GetDamageSphere(uint32_t k) const {
    const uint32_t i = Data()->damageShapes[k];
    Mat44 m;
    GetShapeWorldMatrix(&m, i);
    return Vec4_SetW(m.r[3],
                     Vec4_Set(0, 0, 0, GetWorldCollidable()->GetShapeConst(static_cast<int>(i)).GetSphere()));
}

bool CollisionClient::IsDamageShape(uint32_t i) const {
    const KnmShape& s = Data()->Shape(i);
    if (s.m_type != kKnmShapeSphere && s.m_type != kKnmShapeCoreSphere) return false;
    const uint8_t* record = Data()->GetShapeSurface(i);
    // The word read below takes up bytes 4 to 7, so shorter records cannot have it.
    if (record == nullptr || Data()->surfaceStride < 8) return false;
    uint32_t ground;
    std::memcpy(&ground, record + 4, sizeof ground);
    return (ground & kCollisionDamageGroundMask) != 0;
}

// Tracked means valid in this update and in the one before, so that there are two positions to
// compare. With current bits 110 and previous bits 011, only k = 1 qualifies.
bool CollisionClient::IsDamageSphereTracked(uint32_t k) const {
    return damageSpheres != nullptr &&
           ((damageSpheres->currentValid & damageSpheres->previousValid) >> k & 1) != 0;
}

// The flag must go with the zeroes: UpdateShapeVelocities skips a resting body on the strength of
// it.
void CollisionClient::ClearShapeVelocities() {
    std::memset(shapeVelocities, 0, sizeof(ShapeVelocity) * Data()->GetShapeCount());
    shapeVelocitiesZero_ = true;
}

void CollisionClient::UpdateShapeVelocities(const KnmRigidState& s) {
    const KnmFloat3 &lv = s.m_linearVelocity, &av = s.m_angularVelocity;
    // A body at rest gives every shape zero velocities: most bodies rest, so write them once.
    const bool atRest = lv.x == 0 && lv.y == 0 && lv.z == 0 && av.x == 0 && av.y == 0 && av.z == 0;
    if (atRest && shapeVelocitiesZero_) return;
    // Stored before the loop, which for a resting body writes the zeroes the flag speaks of. A
    // moving body clears it, so the first update at rest writes them again.
    shapeVelocitiesZero_ = atRest;
    const KnmCollidable& c = *GetWorldCollidable();
    const Vec4 v = ToVec4(lv, 0.0f), w = ToVec4(av, 0.0f);
    // Both limits matter: the velocities have room for the definition's shapes, while a body
    // shared with a rigid body client may have a different number.
    for (uint32_t j = 0; j < Data()->GetShapeCount() && j < c.m_numShapes; ++j) {
        const Vec4 o = Rotate(s.m_orientation, c.GetShapeConst(static_cast<int>(j)).m_offsetPosition);
        // A shape's velocity is the body's plus the spin acting on the shape's offset, so shapes
        // far from the body's origin move faster when it turns. Predicted casts read this value to
        // shift their segment.
        Vec4_Store(Vec4_SetW(Vec4_Add(v, Vec4_Cross3(w, o)), Vec4_Zero()), shapeVelocities[j].linear);
        Vec4_Store(w, shapeVelocities[j].angular);
    }
}

void CollisionClient::UpdateDamageSpheres(bool keepHistory, bool resetHistory) {
    DamageSphereRecord& r = *damageSpheres;
    if (keepHistory) {
        std::memcpy(r.previousBoundingSphere, r.boundingSphere, sizeof r.boundingSphere);
        // The arrays change places by swapping pointers, without copying. The new current array
        // therefore holds spheres from two updates ago until the loop below overwrites them, and
        // currentValid is set to 0 so that those are not taken for new ones.
        std::swap(r.currentSpheres, r.previousSpheres);
        std::swap(r.currentExtras, r.previousExtras);
        r.previousTransform = r.currentTransform;
        r.previousValid = r.currentValid;
    }
    const KnmCollidable& c = *GetWorldCollidable();
    const KnmFloat3& h = c.m_halfExtent;
    const float sq = h.x * h.x + h.y * h.y + h.z * h.z;
    float radius = sq < 1.1754944e-38f ? 0.0f : std::sqrt(sq);
    const KnmRigidState& s = *State();
    r.currentTransform = Mat44_FromQuat(ToQuat(s.m_orientation));
    r.currentTransform.r[3] = GetWorldPosition();
    r.currentValid = 0;
    if (Data()->worldIndex != 5 && pointSets != nullptr) {
        const Vec4 centre = Mat44_Transform(ToVec4(c.m_center, 1.0f), r.currentTransform);
        float m = 0.0f;
        for (const CollisionPointSet* set = pointSets; set != nullptr; set = set->next)
            for (int32_t k = 0; k < set->count; ++k) {
                const Vec4 p = Vec4_Set(set->points[k][0], set->points[k][1], set->points[k][2], 0.0f);
                const Vec4 dv = Vec4_Sub(Vec4_SetW(centre, Vec4_Zero()), p);
                m = std::fmax(m, Dot3(dv, dv) + set->points[k][3] * set->points[k][3]);
            }
        radius = std::fmax(radius, std::sqrt(m));
    }
    r.boundingSphere[0] = c.m_center.x;
    r.boundingSphere[1] = c.m_center.y;
    r.boundingSphere[2] = c.m_center.z;
    r.boundingSphere[3] = radius;
    const bool enabled = NodeEnabled();
    for (uint32_t k = 0; k < Data()->damageShapeCount; ++k) {
        // With the node disabled the bits stay 0, so the spheres are untracked in this update and
        // also in the next one, where these bits are the previous ones.
        if (!enabled) continue;
        const KnmShape& shape = c.GetShapeConst(Data()->damageShapes[k]);
        // Spheres are stored relative to the body; a user combines them with the current or
        // previous transform to place them.
        r.currentSpheres[k][0] = shape.m_offsetPosition.x;
        r.currentSpheres[k][1] = shape.m_offsetPosition.y;
        r.currentSpheres[k][2] = shape.m_offsetPosition.z;
        r.currentSpheres[k][3] = shape.GetSphere();
        r.currentValid |= uint64_t{1} << k;
    }
    // Makes the two transforms equal, so that a moved object does not appear to have swept the
    // distance between its old and new place.
    if (resetHistory) r.previousTransform = r.currentTransform;
}

// Puts the set at the head of the list. The links are part of the set, so it can be in one list at
// a time and must be detached before it is attached elsewhere.
void CollisionClient::AttachPointSet(CollisionPointSet* set) {
    set->owner = this;
    set->previous = nullptr;
    set->next = pointSets;
    if (pointSets != nullptr) pointSets->previous = set;
    pointSets = set;
}

// A set that belongs to another client, or to none, is ignored, so detaching twice does no harm.
// The head has no previous set, and there the list's own pointer moves on.
void CollisionClient::DetachPointSet(CollisionPointSet* set) {
    if (set->owner != this) return;
    if (set->previous != nullptr)
        set->previous->next = set->next;
    else
        pointSets = set->next;
    if (set->next != nullptr) set->next->previous = set->previous;
    set->owner = nullptr;
    set->previous = set->next = nullptr;
}

// Contacts

uint32_t CollisionClient::GetContacts(ContactReport out[8], ContactCursor* cursor) const {
    // Called repeatedly with a cursor that starts zeroed, until it returns 0. Between calls the
    // cursor holds a pointer to the world's pair record and the number of points already reported
    // from it.
    if (cursor->done || !InWorld()) return 0;
    const physics::PhysicsWorldHandle world = GetWorld();
    const uint32_t self = static_cast<uint32_t>(bodyIndex);
    if (cursor->pair == nullptr) {
        cursor->pair = PhysicsWorld::FirstContactOfBody(world, self);
        cursor->reported = 0;
        if (cursor->pair == nullptr) {
            cursor->done = true;
            return 0;
        }
    }
    uint32_t filled = 0;
    while (cursor->pair != nullptr) {
        const physics::ContactCacheRecord& pair = *cursor->pair;
        const bool sideA = pair.bodyA == self;
        const uint32_t other = sideA ? pair.bodyB : pair.bodyA;
        // Pairs whose other body has been freed are passed over whole.
        if (!(*world)->IsRigidStateFree(other)) {
            for (; cursor->reported < pair.numPoints; ++cursor->reported) {
                // A full buffer returns in the middle of a pair with the cursor left on the next
                // point. With pairs of 5 and 6 points, the first call gives 8 reports, the second
                // the remaining 3 and the third returns 0.
                if (filled == 8) return filled;
                const physics::ContactCachePoint& p = pair.points[cursor->reported];
                ContactReport& r = out[filled++];
                r = ContactReport{};
                // Pairs are stored with sides A and B, and this client may be either. Point, shape
                // and sub-part are swapped to match, and the normal is negated for side B, so a
                // report reads the same whichever side the client is on.
                const KnmFloat3& at = sideA ? p.pointA : p.pointB;
                const float sign = sideA ? 1.0f : -1.0f;
                r.point[0] = at.x, r.point[1] = at.y, r.point[2] = at.z, r.point[3] = 1.0f;
                r.normal[0] = sign * p.normal.x, r.normal[1] = sign * p.normal.y,
                r.normal[2] = sign * p.normal.z;
                r.lastValue = p.lastValue;
                r.separation = p.separation;
                r.thisBody = self;
                r.otherBody = other;
                r.thisShape = sideA ? p.partA : p.partB;
                r.otherShape = sideA ? p.partB : p.partA;
                r.thisSub = sideA ? p.subPartA : p.subPartB;
                r.otherSub = sideA ? p.subPartB : p.subPartA;
                r.contactByte = p.duration;
                // Bit 0 speaks for this client's side and bit 1 for the other. If facet flag B
                // alone is set and this client is body B, the result is 1.
                const uint8_t a = p.flags & physics::kContactPointFacetA ? 1 : 0;
                const uint8_t b = p.flags & physics::kContactPointFacetB ? 1 : 0;
                r.sideFlags = static_cast<uint8_t>(sideA ? (a | b << 1) : (b | a << 1));
            }
        }
        // The count goes back to 0 with each new pair, or points at the start of the next one
        // would be skipped.
        cursor->pair = PhysicsWorld::NextContactOfBody(world, cursor->pair, self);
        cursor->reported = 0;
        if (cursor->pair == nullptr) cursor->done = true;
    }
    return filled;
}

// The report may come from this client or from the one it touches. If thisBody is not this
// client's body, it is taken to be the other side, and the other shape, sub-part and bit 1 are
// used. CollisionClient_HasSteepContact relies on this.
const uint8_t* CollisionClient::GetContactSurface(const ContactReport& r) const {
    if (r.thisBody == static_cast<uint32_t>(bodyIndex))
        return Data()->GetContactSurface(r.thisShape, r.thisSub, (r.sideFlags & 1) != 0);
    return Data()->GetContactSurface(r.otherShape, r.otherSub, (r.sideFlags & 2) != 0);
}

void CollisionClient_InstallPackageHooks() {
    // The present hooks are read first and one entry is replaced, so the others are handed back
    // unchanged.
    WadObjectHooks hooks = Wad_GetObjectHooks();
    // The link queue holds the clients by their framework header.
    hooks.markLinkedShapes = [](void* client) {
        // The queue was given an svrClient pointer, so the untyped pointer must become that type
        // first and then go step by step to the client; a direct cast could give a wrong address.
        auto* header = static_cast<svrClientList*>(static_cast<svrClient*>(client));
        static_cast<CollisionClient*>(static_cast<goClient*>(header))->ScanRegisteredShapes();
    };
    Wad_SetObjectHooks(&hooks);
}

// A negative layer puts back the definition's collides-with bits; any other value is used as the
// bits themselves for each shape. It acts on the live body only.
void CollisionClient_SetShapeLayers(CollisionClient* client, int32_t layer) {
    if (client == nullptr || !client->InWorld()) return;
    const uint32_t n = client->Data()->GetShapeCount();
    for (uint32_t i = 0; i < n; ++i)
        client->SetShapeUserValue(i, layer < 0 ? client->Data()->GetShapeCollidesWith(i)
                                               : static_cast<uint32_t>(layer));
}

// Reverses the conversion made when the owner was stored, and so expects the body's owner to be a
// collision client. A body without an owner gives null.
CollisionClient* CollisionClient_OfBody(physics::PhysicsWorldHandle world, uint32_t body) {
    void* owner = PhysicsWorld::GetBodyOwner(world, body);
    return owner != nullptr ? static_cast<CollisionClient*>(static_cast<physics::BodyOwner*>(owner))
                            : nullptr;
}

bool CollisionClient_HasSteepContact(const CollisionClient* client) {
    if (client == nullptr || !client->InWorld()) return false;
    constexpr float kCos45 = 0.70710677f;
    ContactCursor cursor{};
    ContactReport reports[8];
    while (const uint32_t n = client->GetContacts(reports, &cursor)) {
        for (uint32_t i = 0; i < n; ++i) {
            const ContactReport& r = reports[i];
            // A surface tilted by 30 degrees has a normal y of 0.866 and is passed over; at 60
            // degrees it is 0.5 and counts as steep. Walls and overhangs count too, since their y
            // is 0 or negative.
            if (!(r.normal[1] < kCos45)) continue;
            const CollisionClient* other = CollisionClient_OfBody(client->GetWorld(), r.otherBody);
            const uint8_t* surface = other != nullptr ? other->GetContactSurface(r) : nullptr;
            // A shape without a surface record is no trigger.
            if (surface == nullptr || other->Data()->surfaceStride <= 8 || surface[8] != kSurfaceKindTrigger)
                return true;
        }
    }
    return false;
}

// The client type is checked before the cast, so a client of another kind can be passed in and
// gives −1, as does one without shapes. The type is that of the first shape.
int32_t CollisionClient_ShapeKind(const goClient* client) {
    if (client == nullptr || client->ClientType() != kCollisionServerId) return -1;
    const CollisionClientData* data = static_cast<const CollisionClient*>(client)->Data();
    return data != nullptr && data->collidable != nullptr && data->GetShapeCount() > 0 ? data->Shape(0).m_type
                                                                                       : -1;
}

// A null client, missing data or an index beyond the shapes gives 4, so a caller cannot tell these
// cases from a shape whose class is 4.
uint32_t Collidable_GetShapeCategory(const CollisionClient* client, uint32_t shape) {
    const CollisionClientData* data = client != nullptr ? client->Data() : nullptr;
    if (data == nullptr || data->collidable == nullptr || shape >= data->GetShapeCount()) return 4;
    return data->GetShapeClass(shape);
}

// The index is signed so that a caller can pass a negative one for no shape; that and other
// invalid input gives 0, no flags.
uint32_t CollisionClient_ShapeSurfaceFlags(const CollisionClient* client, int32_t shape) {
    const CollisionClientData* data = client != nullptr ? client->Data() : nullptr;
    if (data == nullptr || data->collidable == nullptr || shape < 0 ||
        static_cast<uint32_t>(shape) >= data->GetShapeCount())
        return 0;
    return collision::AttributeFlags(data->GetShapeSurface(static_cast<uint32_t>(shape)));
}

// Uses the first of the object's collision clients that is in a world; xyz is the centre and w the
// bounding radius. If there is none, `out` is untouched.
bool CollisionClient_ObjectCenter(const goGameObject* object, Vec4* out) {
    if (object == nullptr) return false;
    for (goClient* c = object->FirstClient(kCollisionServerId); c != nullptr; c = c->objectLink) {
        const auto* cc = static_cast<const CollisionClient*>(c);
        if (!cc->InWorld()) continue;
        *out = cc->GetWorldCenter();
        return true;
    }
    return false;
}

// Looks at clients whose data names world 0, whether or not they have been added to it. Standalone
// clients have a negative rigidBodyId, so an id equal to that value finds the first of them.
CollisionClient* CollisionClient_FindOnObject(goGameObject* object, int32_t id) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(kCollisionServerId); c != nullptr; c = c->objectLink) {
        auto* cc = static_cast<CollisionClient*>(c);
        if (cc->Data()->worldIndex == 0 && cc->Data()->rigidBodyId == id) return cc;
    }
    return nullptr;
}
