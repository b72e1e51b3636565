// A world's sizing, creation, reset and destruction, and the operations that add, remove and
// change its bodies, joints, non-contact pairs and proxies.
#include "engine/physics/physicsworld.h"

#include "core/memory/global_operators.h"
#include "core/memory/huge_pages.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/system/process.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_joint_pair.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace physics {

namespace {

#define PHYSICS_WORLD_PATH "engine/physics/physicsworld"

// Rounds up to a multiple of 16: 17 becomes 32, while 0 stays 0.
uint64_t A16(uint64_t x) {
    return (x + 15) & ~uint64_t{15};
}
// Even an array of no entries is counted as a 16-byte block, so worlds with zero joints or
// contacts still size correctly.
uint64_t M16(uint64_t x) {
    return x < 16 ? 16 : x;
}
// The bit table of n entries as a pool carves it.
uint64_t Bits(uint64_t n) {
    // One bit per entry in 32-bit words: 500 entries need 16 words, 64 bytes; 0 entries still
    // count 16.
    return M16(A16(4 * ((n + 31) / 32)));
}

// Buffer size for one broadphase tree of r proxies; r = 500 gives 122144 bytes.
// getRigidBodyWorldBytes writes the same terms out for two trees, so a change here must be made
// there too.
uint64_t ContainerBytes(uint64_t r) {
    return M16(32 * r) + 2 * M16(A16(8 * r)) + M16(A16(4 * r)) + M16(192 * r) + Bits(2 * r) + 16;
}
// Buffer size of the contact store for c contacts; extra is the CCD share, already in bytes.
// Sizing and Carve both call this, which keeps them in step.
uint64_t ContactPoolBytes(uint64_t c, uint64_t extra) {
    return M16(A16(4 * c)) + M16(752 * c) + extra + Bits(c) + 16;
}
uint64_t IslandBytes(uint64_t r) {
    return M16(A16(4 * r)) + 2 * M16(16 * r) + M16(A16(8 * r)) + 352;
}

// The narrowing to 32 bits is harmless for a block that fits the pool, as the pool's own size is a
// 32-bit count.
void* TakeBlock(KnmHeapManager& memory, uint64_t bytes, uint32_t alignment) {
    return memory.Allocate(static_cast<uint32_t>(bytes), alignment);
}

} // namespace

// Adds up the blocks that Carve takes, so a block added or resized there needs the matching term
// here. The sums are 64-bit, which lets the caller compare an oversized world against its ceiling
// before anything is narrowed.
uint64_t getRigidBodyWorldBytes(const PhysicsWorldParams& p) {
    const uint64_t r = p.maxRigidBodies, j = p.maxJoints, c = p.maxContacts, n = p.maxNonContactPairs;
    // Three body pools, each with a bit table and a list of 4-byte ids, plus records of 160, 80
    // and 256 bytes.
    uint64_t bytes = 3 * (Bits(r) + M16(A16(4 * r))) + M16(160 * r) + M16(80 * r) + M16(256 * r);
    // The two contact pair lists of 16 bytes an entry, then the joint pair pool and the joint pool
    // with 16 and 624 bytes a record.
    bytes += 2 * (M16(16 * c) + Bits(j) + M16(A16(4 * j))) + M16(16 * j) + M16(624 * j);
    bytes += M16(A16(4 * n));
    bytes += 2 * (M16(A16(4 * r)) + M16(192 * r) + 2 * M16(A16(8 * r)) + M16(32 * r) + Bits(2 * r)) + 32;
    bytes += ContactPoolBytes(c, p.extraContactBytes);
    bytes += IslandBytes(r);
    // The wake list holds 2-byte ids, rounded up to whole 4-byte units: 501 bodies need 1002 bytes
    // and count as 1004.
    const uint64_t wake = (2 * r + 3) & ~uint64_t{3};
    bytes += (wake < 4 ? 4 : wake) + 128;
    if ((p.worldFlags & kWorldFlagContactCache) != 0)
        bytes += M16(A16(4 * r)) + M16(16 * c) + M16(A16(220 * c));
    bytes += 16 * c + r / 8 + 1 + p.workBytes;
    return bytes;
}

// Lower-bound search over ascending keys: returns the place of key, or the place where it must be
// inserted to keep the order. With keys 3, 7, 9 and key 8 it returns 2 and found is false; an
// empty list gives 0 and false.
uint32_t FindSortedKey(const uint32_t* keys, uint32_t count, uint32_t key, bool* found) {
    uint32_t lo = 0, hi = count;
    // Keys before lo are smaller than key, and keys from hi on are not. The range shrinks until
    // both meet at the answer.
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (keys[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < count && keys[lo] == key;
    return lo;
}

// Logs a given message kind once per world. The atomic fetch_or returns the earlier bits, so of
// several threads that hit the same limit together just one prints. Each kind needs its own bit.
// Carve clears the bits but ResetContents doesn't, so a reset world stays quiet about what it has
// already said.
void PhysicsWorld::LogOnce(uint32_t bit, const char* format, ...) {
    if ((saidOnce_.fetch_or(bit) & bit) != 0) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so that a percent sign in the finished text isn't read as a format
    // again.
    tb::DebugPrintf("%s", text);
}

// World API

PhysicsWorldHandle PhysicsWorld::Create(PhysicsWorldHandle cell, const PhysicsWorldParams& params) {
    // The caller provides both the cell and a pool at least as large as the sizing asks for, and
    // keeps ownership of both.
    KNM_ASSERT_MSG_AT(params.poolBytes >= getRigidBodyWorldBytes(params),
                      "Not enough memory to create the physics world.", PHYSICS_WORLD_PATH, 824,
                      "(param.poolBytes >= getRigidBodyWorldBytes( param ))");
    // Body ids are stored in 16 bits in the wake list, the motion requests and the non-contact
    // keys. 65536 entries give ids 0 to 65535, the most that fit.
    KNM_ASSERT_AT(params.maxRigidBodies <= kMaxWorldCapacity && params.maxJoints <= kMaxWorldCapacity &&
                      params.maxContacts <= kMaxWorldCapacity &&
                      params.maxNonContactPairs <= kMaxWorldCapacity,
                  PHYSICS_WORLD_PATH, 826, "(limits <= 65536)");
    // The world object lies outside its pool, which is why Destroy frees it separately and leaves
    // the pool to the caller.
    void* memory = Mem_GlobalAlloc(sizeof(PhysicsWorld), alignof(PhysicsWorld));
    if (memory == nullptr)
        ProcessErrorExit("Physics: no memory for a physics world record", win32::ERROR_NOT_ENOUGH_MEMORY);
    auto* world = new (memory) PhysicsWorld();
    *cell = world;
    world->Carve(params);
    return cell;
}

// Splits the pool into the world's fixed blocks; the add and remove operations then work within
// these capacities. It belongs to creation only, since ResetContents reuses the blocks without
// taking them again.
void PhysicsWorld::Carve(const PhysicsWorldParams& p) {
    const uint32_t r = p.maxRigidBodies, j = p.maxJoints, c = p.maxContacts, n = p.maxNonContactPairs;
    // Must come before the first pool or block is taken, because they all draw on memory_.
    memory_.Initialize(p.poolBuffer, p.poolBytes);
    // Each step reads the contact store's manifolds and the bodies' states at random: spread
    // over thousands of 4 KiB pages they miss the TLB on nearly every record. Advised before
    // the carving below touches it, the pool's whole 2 MiB pages come as huge pages.
    Mem_AdviseHugePages(p.poolBuffer, p.poolBytes);
    std::memcpy(worldMin_, p.worldMin, sizeof worldMin_);
    std::memcpy(worldMax_, p.worldMax, sizeof worldMax_);
    std::memcpy(gravity_, p.gravity, sizeof gravity_);
    cellSize_ = p.cellSize;
    std::memcpy(solverIterations_, p.solverIterations, sizeof solverIterations_);
    std::memcpy(solverFactors_, p.solverFactors, sizeof solverFactors_);
    sleepCount_ = p.sleepCount;
    sleepVelocity_ = p.sleepVelocity;
    worldFlags_ = p.worldFlags;
    threadCount_ = p.threadCount;
    workBytes_ = p.workBytes;
    stepCounter_ = 0;
    pendingUpdate_.store(nullptr);
    pendingFrame_.store(0);
    jobsEnabled_ = 1;
    hasStepped_ = 0;
    previousSubstepTime_ = 0.0f;
    solverForms_ = {};
    saidOnce_.store(0);

    // Every block is 16-byte aligned unless the record needs less; the sizing counts each.
    rigidStates_.Initialize(&memory_, r);
    rigidBodies_.Initialize(&memory_, r);
    collidables_.Initialize(&memory_, r);
    jointPairs_.Initialize(&memory_, j);
    joints_.Initialize(&memory_, j);
    pairCapacity_ = c;
    for (int i = 0; i < 2; ++i) {
        pairLists_[i] = static_cast<KnmConstraintPair*>(TakeBlock(memory_, 16ull * c, 16));
        std::memset(static_cast<void*>(pairLists_[i]), 0, 16ull * c);
    }
    nonContactCapacity_ = n;
    nonContactKeys_ = static_cast<uint32_t*>(TakeBlock(memory_, 4ull * n, 4));
    wakeList_ = static_cast<uint16_t*>(TakeBlock(memory_, 2ull * r, 4));
    wakeCount_.store(0);
    // Null pointers mark a world without a cache. ResetContents and RemoveBody test heads before
    // they touch it.
    cache_ = {};
    if ((worldFlags_ & kWorldFlagContactCache) != 0) {
        cache_.entries = static_cast<ContactCacheEntry*>(TakeBlock(memory_, 16ull * c, 16));
        cache_.heads = static_cast<uint32_t*>(TakeBlock(memory_, 4ull * r, 4));
        cache_.records = static_cast<ContactCacheRecord*>(TakeBlock(memory_, 220ull * c, 4));
        cache_.capacity = c;
    }
    MotionRequestQueue::Init(requests_, &requestSelector_);
    workBuffer_ = TakeBlock(memory_, p.workBytes, 16);

    KnmPipelineContextParam pipeline = {};
    pipeline.m_cellSize = static_cast<uint16_t>(p.cellSize);
    pipeline.m_numWorkers = p.threadCount;
    pipeline.m_flags = p.pipelineFlags;
    pipeline.m_taskParam1 = 30;
    pipeline.m_taskParam2 = 0;
    pipeline.m_sequenceFactory = &sequenceFactory_;
    const KnmStatus started = KnmPipelineContext::Initialize(&pipeline_, pipeline, workBuffer_, p.workBytes);
    KNM_ASSERT_AT(started == KNM_OK, PHYSICS_WORLD_PATH, 870, "(pipeline context initialised)");
    // Read back after Initialize, so the world keeps the flags the context holds and not merely
    // those that were requested.
    pipelineFlags_ = pipeline_.m_flags;

    // One container for moving bodies and one for fixed ones, each with a full r proxies of room
    // and its own lock.
    for (int i = 0; i < 2; ++i) {
        const uint64_t bytes = ContainerBytes(r);
        void* buffer = TakeBlock(memory_, bytes, 16);
        const KnmStatus s = KnmDynamicTree_Init(&containers_[i], r, buffer, static_cast<uint32_t>(bytes));
        KNM_ASSERT_AT(s == KNM_OK, PHYSICS_WORLD_PATH, 890, "(KnmDynamicTree_Init succeeded)");
        containerLocks_[i].m_word = 0;
    }
    {
        const uint64_t bytes = ContactPoolBytes(c, p.extraContactBytes);
        void* buffer = TakeBlock(memory_, bytes, 16);
        // A failed start isn't asserted here but recorded in the flag, which guards the later
        // Clear calls. The island store below works the same way.
        hasContactStore_ = KnmContactPool_Init(&contacts_, c, buffer, static_cast<uint32_t>(bytes)) == KNM_OK;
    }
    {
        const uint64_t bytes = IslandBytes(r);
        void* buffer = TakeBlock(memory_, bytes, 16);
        hasIslands_ = KnmSimulationIslands_Init(&islands_, r, buffer, static_cast<uint32_t>(bytes)) == KNM_OK;
    }
    // Doubles as the body capacity elsewhere: it bounds the wake list and gives the number of
    // cache heads.
    removedBitCount_ = r;
    const uint32_t removedBytes = r / 8 + 1;
    removedBits_ = static_cast<uint32_t*>(TakeBlock(memory_, removedBytes, 4));
    std::memset(removedBits_, 0, (removedBytes + 3) & ~3u);
    jointLock_ = 0;
    nonContactLock_ = 0;
    shapeCount_ = 0;
    lastAddFrame_ = 0;
    lastRemoveFrame_ = 0;
}

// Empties the world but keeps its memory, capacities, gravity and solver settings. Ids handed out
// earlier mean nothing afterwards. Callers go through Reset, which first waits for a running
// update.
void PhysicsWorld::ResetContents() {
    stepCounter_ = 0;
    currentPairs_ = 1;
    pairCounts_[0] = pairCounts_[1] = 0;
    rigidStates_.Clear();
    rigidBodies_.Clear();
    collidables_.Clear();
    jointPairs_.Clear();
    joints_.Clear();
    nonContactCount_ = 0;
    // Values given to SetWorldMin and SetWorldMax reach the live bounds here.
    std::memcpy(boundsMin_, worldMin_, sizeof boundsMin_);
    std::memcpy(boundsMax_, worldMax_, sizeof boundsMax_);
    hasStepped_ = 0;
    solverForms_ = {};
    for (KnmBroadphaseContainer& container : containers_) container.Clear();
    if (hasContactStore_) contacts_.Clear();
    if (hasIslands_) islands_.Reset();
    if (cache_.heads != nullptr) {
        cache_.count = 0;
        // Fills the heads with 0xFFFFFFFF. Together with the zero count, no head refers to a
        // record from before the reset.
        std::memset(cache_.heads, 0xFF, 4ull * removedBitCount_);
    }
    // Drops queued motion changes, which would otherwise reach new bodies that get the old ids.
    MotionRequestQueue::Init(requests_, &requestSelector_);
    // Wakes and removals name ids of the bodies that went with the pools.
    wakeCount_.store(0);
    std::memset(removedBits_, 0, ((removedBitCount_ / 8 + 1) + 3) & ~3u);
    shapeCount_ = 0;
}

void PhysicsWorld::Reset(PhysicsWorldHandle handle) {
    // An update still in flight works on the contents about to be cleared.
    WaitPendingUpdate(handle);
    (*handle)->ResetContents();
}

// Ends the world and sets the cell to null, but frees neither the cell nor the pool. The pool must
// still be valid during the call, because the trees and stores cleared here lie in it.
void PhysicsWorld::Destroy(PhysicsWorldHandle handle) {
    WaitPendingUpdate(handle);
    PhysicsWorld* world = *handle;
    for (KnmBroadphaseContainer& container : world->containers_) container.Clear();
    if (world->hasContactStore_) world->contacts_.Clear();
    if (world->hasIslands_) world->islands_.Reset();
    KnmPipelineContext::Finalize(&world->pipeline_, 0, 0, 0);
    world->pipeline_.m_heap.Clear();
    // The object was built with placement new, so its destructor is called by hand before the raw
    // memory goes back.
    world->~PhysicsWorld();
    Mem_GlobalFree(world);
    *handle = nullptr;
}

// Stores the value for the next reset; this call leaves the live boundsMin_ as it is. SetWorldMax
// does the same for the upper corner.
void PhysicsWorld::SetWorldMin(const float v[4]) {
    std::memcpy(worldMin_, v, sizeof worldMin_);
}
void PhysicsWorld::SetWorldMax(const float v[4]) {
    std::memcpy(worldMax_, v, sizeof worldMax_);
}
void PhysicsWorld::SetGravity(const float v[4]) {
    std::memcpy(gravity_, v, sizeof gravity_);
}

// The pointers are null in a world made without kWorldFlagContactCache, so test heads before using
// the view.
ContactCacheView PhysicsWorld::CacheView() {
    return {cache_.heads, cache_.records, cache_.entries};
}

// Body API

uint32_t PhysicsWorld::AddBody(PhysicsWorldHandle handle, const KnmRigidState& state,
                               const KnmRigidBody& body, const KnmCollidable& collidable) {
    // Adding changes pools and trees that a running update may be using, so it waits first.
    // RemoveBody and AddJoint do the same.
    WaitPendingUpdate(handle);
    PhysicsWorld& w = **handle;
    // All three pools are checked before the first push. A refusal therefore leaves nothing half
    // added.
    if (w.rigidStates_.m_poolId.empty() || w.rigidBodies_.m_poolId.empty() ||
        w.collidables_.m_poolId.empty()) {
        w.LogOnce(0x1, "physics: a world holds its %u bodies; a further body was refused\n",
                  w.rigidStates_.capacity());
        return kInvalidBodyId;
    }
    const uint32_t id = w.rigidStates_.Push(state);
    const uint32_t bodyId = w.rigidBodies_.Push(body);
    const uint32_t collidableId = w.collidables_.Push(collidable);
    // A body is one id used in three pools. This works as long as they are filled and emptied
    // together, so code that pushes or removes in one must do so in the others.
    KNM_ASSERT_AT(bodyId == id && collidableId == id, PHYSICS_WORLD_PATH, 1010,
                  "(the pools hand out one id)");
    KnmRigidState& s = w.rigidStates_.Get(id);
    s.m_flags |= kKnmStateFlagInBroadphase;
    s.m_rigidBodyId = id;
    // Means "in no tree". If the dynamic tree is full, SelectProxyTree returns -1 and the body
    // stays added without a proxy; RemoveBody reads the index to know whether there is one to
    // remove.
    s.m_treeIndex = -1;
    const int32_t tree = SelectProxyTree(handle, s);
    if (tree >= 0) AddProxy(handle, id, tree, w.ProxyTimeStep());
    if (auto* owner = static_cast<BodyOwner*>(s.m_owner))
        owner->SetMotionKind(KnmMotionKindFromType(s.m_motionType));
    w.shapeCount_ += collidable.m_numShapes;
    w.lastAddFrame_ = Engine_FrameNumber();
    return id;
}

void PhysicsWorld::RemoveBody(PhysicsWorldHandle handle, uint32_t id) {
    WaitPendingUpdate(handle);
    PhysicsWorld& w = **handle;
    // Catches a second removal, which would otherwise free the id twice and count its shapes down
    // again.
    if (w.IsRigidStateFree(id)) {
        w.LogOnce(0x100, "physics: body %u removed twice or never added\n", id);
        return;
    }
    KnmRigidState& s = w.rigidStates_.Get(id);
    // The owner is told while the state is still readable; the slot is given up further down.
    if (auto* owner = static_cast<BodyOwner*>(s.m_owner)) owner->SetMotionKind(0);
    // Has to precede the pool removals, since RemoveProxy writes m_treeIndex back into the body's
    // state.
    if (s.m_treeIndex == kDynamicTree || s.m_treeIndex == kStaticTree) RemoveProxy(handle, id, s.m_treeIndex);
    // A queued motion change left behind would hit whichever body gets this id next.
    MotionRequestQueue::Cancel(w.requests_, static_cast<uint16_t>(id));
    if (w.cache_.heads != nullptr) ContactCacheView::MarkBodyConsumed(id, w.CacheView());
    s.m_flags &= static_cast<uint8_t>(~kKnmStateFlagInBroadphase);
    // The shape count is read from the collidable, so this comes before its slot is freed.
    w.shapeCount_ -= w.collidables_.Get(id).m_numShapes;
    w.rigidStates_.Remove(id);
    w.rigidBodies_.Remove(id);
    w.collidables_.Remove(id);
    // Marks the id as removed: id 70 sets bit 6 of word 2. The atomic OR keeps neighbouring bits
    // that another thread may set in the same word.
    std::atomic_ref<uint32_t>(w.removedBits_[id >> 5]).fetch_or(1u << (id & 31));
    // Joints are found by body id alone, so this works although the body's slots are already free.
    w.UnlinkJointsOf(id);
    w.lastRemoveFrame_ = Engine_FrameNumber();
}

// Queues the change instead of making it: the returned state isn't given the new m_motionType
// here, though the owner hears of the new kind at once. Returns null for a free id. The pointer
// leads into the pool and is of use only while the body exists.
KnmRigidState* PhysicsWorld::SetMotionType(PhysicsWorldHandle handle, uint32_t id, uint32_t kind) {
    PhysicsWorld& w = **handle;
    if (w.IsRigidStateFree(id)) return nullptr;
    const uint8_t type = KnmMotionTypeFromKind(kind);
    MotionRequestQueue::Push(w.requests_, &w.requestSelector_,
                             {static_cast<uint16_t>(id), static_cast<int16_t>(kMotionRequestPending | type)});
    KnmRigidState& s = w.rigidStates_.Get(id);
    if (auto* owner = static_cast<BodyOwner*>(s.m_owner)) owner->SetMotionKind(kind);
    return &s;
}

// Queues a request for the type the body already has, so a fixed body is processed again without
// changing kind. Bodies of other types and free ids are ignored.
void PhysicsWorld::RefreshStaticBody(PhysicsWorldHandle handle, uint32_t id) {
    PhysicsWorld& w = **handle;
    if (w.IsRigidStateFree(id)) return;
    const uint8_t type = w.rigidStates_.Get(id).m_motionType;
    if (type != kKnmMotionTypeFixed && type != kKnmMotionTypeFixed2) return;
    MotionRequestQueue::Push(w.requests_, &w.requestSelector_,
                             {static_cast<uint16_t>(id), static_cast<int16_t>(kMotionRequestPending | type)});
}

void PhysicsWorld::WakeBody(PhysicsWorldHandle handle, uint32_t id) {
    PhysicsWorld& w = **handle;
    // Claims a place by raising the count, then writes the id into it. Several threads can call
    // this together, since each successful exchange yields a different place. With room for 500, a
    // count of 499 grants place 499 and the next caller is refused. A failed exchange reloads
    // count, so the limit is tested afresh on each try.
    uint32_t count = w.wakeCount_.load(std::memory_order_relaxed);
    do {
        // A body woken twice takes two places, so the list can fill with fewer than R bodies.
        if (count >= w.removedBitCount_) {
            w.LogOnce(0x8, "physics: more than %u wake requests between steps; the rest are dropped\n",
                      w.removedBitCount_);
            return;
        }
    } while (!w.wakeCount_.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
    std::atomic_ref<uint16_t>(w.wakeList_[count]).store(static_cast<uint16_t>(id), std::memory_order_release);
}

// Joint API

int32_t PhysicsWorld::AddJoint(PhysicsWorldHandle handle, const KnmJoint& joint) {
    // The joint's body ids are used as given, so both bodies must have been added before the
    // joint.
    WaitPendingUpdate(handle);
    PhysicsWorld& w = **handle;
    uint32_t id = 0;
    {
        ScopedSpinLock guard(&w.jointLock_, LockRank::kPhysicsJoints);
        // Tested under the same lock as the pushes, so no other thread can take the last slot in
        // between. Both pools must have room, because a joint and its pair share one id.
        if (w.joints_.m_poolId.empty() || w.jointPairs_.m_poolId.empty()) {
            w.LogOnce(0x2, "physics: a world holds its %u joints; a further joint was refused\n",
                      w.joints_.capacity());
            return kInvalidJointId;
        }
        id = w.joints_.Push(joint);
        const uint32_t pairId = w.jointPairs_.Push(KnmConstraintPair{});
        KNM_ASSERT_AT(pairId == id, PHYSICS_WORLD_PATH, 1120, "(joint and joint pair share an id)");
    }
    // The pair was pushed blank and gets its contents here from the joint and the two body states,
    // after the lock is released.
    UpdateJointPair(handle, static_cast<int32_t>(id));
    return static_cast<int32_t>(id);
}

// Shared by RemoveJoint and UnlinkJointsOf. Negative and free ids are ignored, so removing twice
// does no harm. It takes jointLock_ itself, so callers must come without it.
void PhysicsWorld::RemoveJointRecord(int32_t id) {
    if (id < 0 || IsJointFree(static_cast<uint32_t>(id))) return;
    joints_.Get(static_cast<uint32_t>(id)).m_active = 0;
    KnmConstraintPair& pair = jointPairs_.Get(static_cast<uint32_t>(id));
    // Keeps the low four flag bits and clears those above: 0x93 becomes 0x03. This and the cleared
    // m_active are written before the slot is freed.
    pair.m_flags &= 0x0F;
    ScopedSpinLock guard(&jointLock_, LockRank::kPhysicsJoints);
    joints_.Remove(static_cast<uint32_t>(id));
    jointPairs_.Remove(static_cast<uint32_t>(id));
}

// Frees the joint only. Unlike UnlinkJointsOf, it neither removes the bodies' non-contact pair nor
// tells the joint's owner, so the caller has to see to both.
void PhysicsWorld::RemoveJoint(PhysicsWorldHandle handle, int32_t id) {
    WaitPendingUpdate(handle);
    (*handle)->RemoveJointRecord(id);
}

// Removes the joints that have the body on either side, by a scan over the used range. The owner
// pointer is fetched first and the non-contact pair dropped next, as both need the joint record.
// The owner loses its joint id only after the record is gone.
void PhysicsWorld::UnlinkJointsOf(uint32_t bodyId) {
    for (uint32_t j = 0; j < joints_.usedRange(); ++j) {
        if (joints_.IsFree(j)) continue;
        KnmJoint& joint = joints_.Get(j);
        if (joint.m_active == 0 || (joint.m_rigidBodyIdA != bodyId && joint.m_rigidBodyIdB != bodyId))
            continue;
        auto* owner = static_cast<JointOwner*>(joint.m_userData);
        // Through this world: the joint and its pair live where the joint was added.
        if (owner != nullptr && owner->DisablesCollision()) {
            // A handle is a pointer to a world pointer, so the address of this local serves as one
            // for the length of the call.
            PhysicsWorld* self = this;
            RemoveNonContactPair(&self, joint.m_rigidBodyIdA, joint.m_rigidBodyIdB);
        }
        RemoveJointRecord(static_cast<int32_t>(j));
        if (owner != nullptr) owner->SetJointId(kInvalidJointId);
    }
}

void PhysicsWorld::RemoveJointsOfBody(PhysicsWorldHandle handle, uint32_t bodyId) {
    WaitPendingUpdate(handle);
    (*handle)->UnlinkJointsOf(bodyId);
}

// Rebuilds the solver pair from the joint and the present states of its two bodies. A negative or
// free id does nothing.
void PhysicsWorld::UpdateJointPair(PhysicsWorldHandle handle, int32_t id) {
    PhysicsWorld& w = **handle;
    if (id < 0 || w.IsJointFree(static_cast<uint32_t>(id))) return;
    const KnmJoint& joint = w.joints_.Get(static_cast<uint32_t>(id));
    knmUpdateJointPair(&w.jointPairs_.Get(static_cast<uint32_t>(id)), static_cast<uint32_t>(id), &joint,
                       &w.rigidStates_.Get(joint.m_rigidBodyIdA), &w.rigidStates_.Get(joint.m_rigidBodyIdB));
}

// Non-contact pairs

bool PhysicsWorld::AddNonContactPair(PhysicsWorldHandle handle, uint32_t a, uint32_t b) {
    PhysicsWorld& w = **handle;
    // The two ids are packed into one 32-bit key, and the list is kept in ascending key order for
    // the binary search.
    const uint32_t key = NonContactKey(a, b);
    ScopedSpinLock guard(&w.nonContactLock_, LockRank::kPhysicsNonContactPairs);
    bool found = false;
    const uint32_t at = FindSortedKey(w.nonContactKeys_, w.nonContactCount_, key, &found);
    // Tested before the capacity, so a pair already present succeeds even in a full list. Adds
    // aren't counted: after two adds, one remove takes the pair out.
    if (found) return true;
    if (w.nonContactCount_ >= w.nonContactCapacity_) {
        w.LogOnce(0x4, "physics: a world holds its %u non-contact pairs; the pair (%u, %u) was refused\n",
                  w.nonContactCapacity_, a, b);
        return false;
    }
    // Opens a gap by moving the tail up one place; the ranges overlap, hence memmove. Inserting 7
    // into 3, 9 gives at = 1, moves one key (4 bytes) and leaves 3, 7, 9.
    std::memmove(&w.nonContactKeys_[at + 1], &w.nonContactKeys_[at], 4ull * (w.nonContactCount_ - at));
    w.nonContactKeys_[at] = key;
    ++w.nonContactCount_;
    return true;
}

void PhysicsWorld::RemoveNonContactPair(PhysicsWorldHandle handle, uint32_t a, uint32_t b) {
    PhysicsWorld& w = **handle;
    const uint32_t key = NonContactKey(a, b);
    ScopedSpinLock guard(&w.nonContactLock_, LockRank::kPhysicsNonContactPairs);
    bool found = false;
    const uint32_t at = FindSortedKey(w.nonContactKeys_, w.nonContactCount_, key, &found);
    // Removing a pair that isn't listed is allowed and changes nothing.
    if (!found) return;
    // Closes the gap and keeps the order: taking 7 out of 3, 7, 9 moves 4 * (3 - 1 - 1) = 4 bytes.
    // For the last key the length is 0.
    std::memmove(&w.nonContactKeys_[at], &w.nonContactKeys_[at + 1], 4ull * (w.nonContactCount_ - at - 1));
    --w.nonContactCount_;
}

bool PhysicsWorld::HasNonContactPair(PhysicsWorldHandle handle, uint32_t a, uint32_t b) {
    PhysicsWorld& w = **handle;
    ScopedSpinLock guard(&w.nonContactLock_, LockRank::kPhysicsNonContactPairs);
    if (w.nonContactCount_ == 0) return false;
    bool found = false;
    FindSortedKey(w.nonContactKeys_, w.nonContactCount_, NonContactKey(a, b), &found);
    return found;
}

// Replaces what out held with the pairs in key order, copied under the lock so the list can't
// change midway. The low half of a key is the first id and the high half the second: 0x00050002
// gives (2, 5).
void PhysicsWorld::CopyNonContactPairs(PhysicsWorldHandle handle,
                                       std::vector<std::pair<uint16_t, uint16_t>>* out) {
    PhysicsWorld& w = **handle;
    out->clear();
    ScopedSpinLock guard(&w.nonContactLock_, LockRank::kPhysicsNonContactPairs);
    for (uint32_t i = 0; i < w.nonContactCount_; ++i)
        out->push_back({static_cast<uint16_t>(w.nonContactKeys_[i] & 0xFFFF),
                        static_cast<uint16_t>(w.nonContactKeys_[i] >> 16)});
}

// Proxies

void PhysicsWorld::AddProxy(PhysicsWorldHandle handle, uint32_t id, int32_t container, float timeStep) {
    PhysicsWorld& w = **handle;
    // Any other container number is ignored, which covers the -1 of a body that is in no tree.
    if (container != kDynamicTree && container != kStaticTree) return;
    KnmRigidState& s = w.rigidStates_.Get(id);
    RwSpinLockWriteScope guard(&w.containerLocks_[container]);
    // The same call enters a new proxy and refreshes an existing one, which is why
    // UpdateStaticProxy can go through here. Only the named tree is touched, so a body changing
    // trees must first leave the old one through RemoveProxy.
    KnmBroadphase_UpdateProxy(&w.containers_[container], &s, &w.collidables_.Get(id), timeStep);
    s.m_treeIndex = container;
}

void PhysicsWorld::RemoveProxy(PhysicsWorldHandle handle, uint32_t id, int32_t container) {
    PhysicsWorld& w = **handle;
    if (container != kDynamicTree && container != kStaticTree) return;
    {
        RwSpinLockWriteScope guard(&w.containerLocks_[container]);
        w.containers_[container].RemoveProxy(id);
    }
    // Marks the body as being in no tree, so RemoveBody won't try to take the proxy out again.
    w.rigidStates_.Get(id).m_treeIndex = -1;
}

void PhysicsWorld::UpdateStaticProxy(PhysicsWorldHandle handle, uint32_t id, float timeStep) {
    AddProxy(handle, id, kStaticTree, timeStep);
}

// Fixed bodies go to the static tree with no test for room. Others go to the dynamic tree while it
// has a free proxy; when it is full the result is -1, and the caller must then skip AddProxy.
int32_t PhysicsWorld::SelectProxyTree(PhysicsWorldHandle handle, const KnmRigidState& state) {
    if (state.m_motionType == kKnmMotionTypeFixed || state.m_motionType == kKnmMotionTypeFixed2)
        return kStaticTree;
    const KnmBroadphaseContainer& dynamic = (*handle)->containers_[kDynamicTree];
    return dynamic.GetProxyCount() < dynamic.m_tree.m_maxProxies ? kDynamicTree : -1;
}

} // namespace physics
