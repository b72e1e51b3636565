// A world's broadphase queries, its contact reports, the hit-id list and the object collector.
#include "engine/physics/physicsworld.h"

#include "core/math/mat44.h"
#include "core/math/quat.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_broadphase_query.h"
#include "gameobjects/go_game_object.h"

#include <atomic>
#include <cstddef>

namespace physics {

namespace {

// QueryContainers gets its query as an untyped pointer and casts by this tag alone, so each kind
// must travel with its matching struct. Any value other than the first two is read as a BoxQuery.
enum : uint32_t {
    kQuerySegment = 0,
    kQuerySphere = 1,
    kQueryBox = 2,
};

struct SegmentQuery {
    KnmBroadphaseSegment segment;
    float radius;
};
struct SphereQuery {
    KnmCellPoint centre;
    float radius;
};
struct BoxQuery {
    KnmCellPoint min;
    KnmCellPoint max;
};

uint8_t AddHit(uint32_t proxyId, const KnmCellPoint*, const KnmCellPoint*, uint64_t user) {
    return HitIdList::Add(proxyId, reinterpret_cast<HitIdList*>(user)) ? 1 : 0;
}

// The position goes whole into m_local; nothing here splits it into a cell and a remainder.
KnmCellPoint CellPoint(const KnmFloat3& p) {
    KnmCellPoint c{};
    c.m_local = p;
    return c;
}

// Shared by all hit lists. The exchange lets just one thread print, even when several lists run
// out at once.
std::atomic<bool> g_saidHitListFull{false};

} // namespace

// Ids go into a chain of blocks, so growing never moves those already stored. With a first
// capacity of 64 and a further one of 128, the 65th id opens the second block and the 193rd the
// third. Repeated ids are kept.
bool HitIdList::Add(uint32_t id, HitIdList* list) {
    HitIdBlock* last = list->last_;
    if (last == nullptr || last->count == last->capacity) {
        const uint32_t capacity = last == nullptr ? list->firstCapacity_ : list->furtherCapacity_;
        auto* block =
            list->allocator_ != nullptr
                ? static_cast<HitIdBlock*>(list->allocator_->Allocate(
                      static_cast<uint32_t>(offsetof(HitIdBlock, ids) + 2 * capacity), 8, "hit ids"))
                : nullptr;
        // A missing allocator, a failed allocation and a zero capacity all end here. The chain is
        // left as it was, so earlier hits stay readable and overflowed_ marks the result as
        // incomplete.
        if (block == nullptr || capacity == 0) {
            list->overflowed_ = true;
            if (!g_saidHitListFull.exchange(true))
                tb::DebugPrintf("physics: a query's hit list got no memory; further hits are lost\n");
            return false;
        }
        block->next = nullptr;
        block->previous = last;
        block->count = 0;
        block->capacity = capacity;
        if (last != nullptr)
            last->next = block;
        else
            list->first_ = block;
        list->last_ = block;
        last = block;
    }
    // Ids are stored in 16 bits. That holds every body id, because a world has at most 65536
    // bodies and the largest id is 65535.
    last->Ids()[last->count++] = static_cast<uint16_t>(id);
    ++list->count_;
    return true;
}

void PhysicsWorld::QueryContainers(const void* query, uint32_t kind, HitIdList* hits, uint8_t statsRequest,
                                   BroadphaseStats* stats) {
    const KnmBroadphaseCallback callback = {&AddHit, reinterpret_cast<uint64_t>(hits)};
    // Hits of moving bodies come before those of static ones. Each container is locked separately,
    // so the two halves are not one snapshot.
    for (int32_t i : {kDynamicTree, kStaticTree}) {
        // Taken before the lock, so the reported ticks include any wait for a writer.
        const int64_t start = Timer_GetTicks();
        // The list may already hold ids from earlier queries, so the count is a difference: 5
        // before and 8 after reports 3.
        const uint32_t before = hits->Count();
        {
            RwSpinLockReadScope guard(&containerLocks_[i]);
            const KnmBroadphaseContainer& c = containers_[i];
            // A tree is empty when its root index is negative; other container kinds are judged by
            // their proxy count. An empty container is skipped but still reports its requested
            // statistics.
            const bool holds = c.m_kind == kKnmBroadphaseTree ? c.m_tree.m_root >= 0 : c.GetProxyCount() != 0;
            if (holds) {
                if (kind == kQuerySegment) {
                    const auto* q = static_cast<const SegmentQuery*>(query);
                    c.CastSegment(q->segment, q->radius, callback);
                } else if (kind == kQuerySphere) {
                    const auto* q = static_cast<const SphereQuery*>(query);
                    c.QuerySphere(q->centre, q->radius, callback);
                } else {
                    const auto* q = static_cast<const BoxQuery*>(query);
                    c.QueryAabb(q->min, q->max, callback);
                }
            }
        }
        // Fields whose bit is not requested keep the caller's old values.
        if (stats == nullptr) continue;
        const uint64_t ticks = static_cast<uint64_t>(Timer_GetTicks() - start);
        const uint32_t added = hits->Count() - before;
        if (i == kStaticTree) {
            if ((statsRequest & kStatsStaticTime) != 0) stats->staticTicks = ticks;
            if ((statsRequest & kStatsIdCounts) != 0) stats->staticIds = added;
        } else {
            if ((statsRequest & kStatsDynamicTime) != 0) stats->dynamicTicks = ticks;
            if ((statsRequest & kStatsIdCounts) != 0) stats->dynamicIds = added;
        }
    }
}

void PhysicsWorld::CastBroadphase(PhysicsWorldHandle handle, const KnmFloat3& start, const KnmFloat3& end,
                                  float radius, HitIdList* hits, uint8_t statsRequest,
                                  BroadphaseStats* stats) {
    // The pending update moves proxies, so it must finish before the containers are searched.
    WaitPendingUpdate(handle);
    // The segment is held as start and offset, not as two end points: x from 1 to 4 gives an
    // offset of 3.
    const SegmentQuery query = {{CellPoint(start), end - start}, radius};
    (*handle)->QueryContainers(&query, kQuerySegment, hits, statsRequest, stats);
}

void PhysicsWorld::QuerySphereBroadphase(PhysicsWorldHandle handle, const KnmFloat3& centre, float radius,
                                         HitIdList* hits) {
    WaitPendingUpdate(handle);
    const SphereQuery query = {CellPoint(centre), radius};
    (*handle)->QueryContainers(&query, kQuerySphere, hits, 0, nullptr);
}

void PhysicsWorld::QueryBoxBroadphase(PhysicsWorldHandle handle, const KnmFloat3& min, const KnmFloat3& max,
                                      HitIdList* hits) {
    WaitPendingUpdate(handle);
    const BoxQuery query = {CellPoint(min), CellPoint(max)};
    (*handle)->QueryContainers(&query, kQueryBox, hits, 0, nullptr);
}

// Contact reports

uint32_t ContactCacheView::NextOf(const ContactCacheView& view, uint32_t entry, uint32_t bodyId) {
    // Each entry is linked into two chains, one per body. For a record of bodies 3 and 7 with 3 as
    // bodyA, id 3 follows nextOnA and id 7 nextOnB. Any id other than bodyA takes the B link, so
    // pass only a body of the record.
    const ContactCacheEntry& e = view.entries[entry];
    return view.records[e.record].bodyA == bodyId ? e.nextOnA : e.nextOnB;
}

ContactCacheRecord* ContactCacheView::FindUnconsumed(const ContactCacheView& view, uint32_t startEntry,
                                                     uint32_t bodyId) {
    for (uint32_t e = startEntry; e != kContactCacheNone; e = NextOf(view, e, bodyId)) {
        ContactCacheRecord& record = view.records[view.entries[e].record];
        if ((record.flags & kContactRecordConsumed) == 0) return &record;
    }
    return nullptr;
}

// The flag sits on the record both bodies share, so consuming the contacts of body 3 also hides
// its contact with body 7 from body 7's walk.
void ContactCacheView::MarkBodyConsumed(uint32_t bodyId, const ContactCacheView& view) {
    for (uint32_t e = view.heads[bodyId]; e != kContactCacheNone; e = NextOf(view, e, bodyId))
        view.records[view.entries[e].record].flags |= kContactRecordConsumed;
}

ContactCacheRecord* PhysicsWorld::FirstContactOfBody(PhysicsWorldHandle handle, uint32_t id) {
    PhysicsWorld& w = **handle;
    // The free test is also true for ids beyond the capacity, which keeps the heads index in
    // range.
    if (w.cache_.heads == nullptr || w.IsRigidStateFree(id)) return nullptr;
    return ContactCacheView::FindUnconsumed(w.CacheView(), w.cache_.heads[id], id);
}

ContactCacheRecord* PhysicsWorld::NextContactOfBody(PhysicsWorldHandle handle,
                                                    const ContactCacheRecord* record, uint32_t id) {
    PhysicsWorld& w = **handle;
    if (w.cache_.heads == nullptr || record == nullptr || w.IsRigidStateFree(id)) return nullptr;
    const ContactCacheView view = w.CacheView();
    // The walk resumes from the record's own entry, so it continues correctly even if the caller
    // has just marked that record consumed.
    return ContactCacheView::FindUnconsumed(view, ContactCacheView::NextOf(view, record->entry, id), id);
}

KnmContactManifold* PhysicsWorld::GetPairContact(PhysicsWorldHandle handle, uint32_t i, uint32_t* bodyA,
                                                 uint32_t* bodyB) {
    PhysicsWorld& w = **handle;
    // Beyond the list, bodyA and bodyB are left unwritten.
    if (i >= w.pairCounts_[w.currentPairs_]) return nullptr;
    const KnmConstraintPair& pair = w.pairLists_[w.currentPairs_][i];
    *bodyA = pair.m_rigidBodyIdA;
    *bodyB = pair.m_rigidBodyIdB;
    return w.contacts_.GetContact(pair);
}

void* PhysicsWorld::GetBodyOwner(PhysicsWorldHandle handle, uint32_t id) {
    PhysicsWorld& w = **handle;
    // Null can mean a free or out-of-range id, or a live body without an owner.
    return w.IsRigidStateFree(id) ? nullptr : w.rigidStates_.Get(id).m_owner;
}

// Object collector

bool UniqueObjectCollector::OnHit(UniqueObjectCollector* collector, const void* hitQueryId,
                                  goGameObject* object) {
    if (hitQueryId != collector->queryId || object == nullptr || (object->state & kGoStateRegistered) == 0)
        return false;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    // The pose is written before the duplicate and capacity tests, so a repeated or dropped object
    // still updates it.
    _mm_storeu_ps(collector->position, world.r[3].m);
    _mm_storeu_ps(collector->rotation, Quat_FromMatrix(world).v.m);
    for (int32_t i = 0; i <= collector->last; ++i)
        if (collector->objects[i] == object) return false;
    // Reached when last is 127, with all 128 slots taken. Duplicates have already returned, so
    // seeing a stored object again does not set truncated.
    if (collector->last + 1 >= kCapacity) {
        collector->truncated = 1; // the caller sees that the collection is not complete
        return false;
    }
    collector->objects[++collector->last] = object;
    return false;
}

} // namespace physics
