// The chunked list of body ids a broadphase query appends to: blocks come from the caller's
// allocator (usually the frame stack through a bookmark), linked as they fill.
//
//   tb::ScopedStandardBookmarkAllocator scratch;
//   physics::HitIdList hits(&scratch);
//   physics::PhysicsWorld::QuerySphereBroadphase(world, centre, 2.0f, &hits);
//   hits.ForEach([](uint16_t id) { ... });
#pragma once

#include "core/memory/allocator_interface.h"

#include <cstdint>

namespace physics {

struct HitIdBlock {
    HitIdBlock* next;
    HitIdBlock* previous;
    uint32_t count;
    uint32_t capacity;
    uint16_t ids[4]; // `capacity` of them
};

class HitIdList {
public:
    explicit HitIdList(tb::AllocatorInterface* allocator, uint32_t firstCapacity = 100,
                       uint32_t furtherCapacity = 100)
        : allocator_(allocator), firstCapacity_(firstCapacity), furtherCapacity_(furtherCapacity) {}

    /// Appends one id; false (and the id is lost, logged once) when the allocator has no room.
    static bool Add(uint32_t id, HitIdList* list);

    uint32_t Count() const { return count_; }
    /// Whether an id could not be stored.
    bool Overflowed() const { return overflowed_; }
    template <class Visit> void ForEach(Visit visit) const {
        for (const HitIdBlock* b = first_; b != nullptr; b = b->next)
            for (uint32_t i = 0; i < b->count; ++i) visit(b->ids[i]);
    }

private:
    tb::AllocatorInterface* allocator_;
    HitIdBlock* first_ = nullptr;
    HitIdBlock* last_ = nullptr;
    uint32_t firstCapacity_;
    uint32_t furtherCapacity_;
    uint32_t count_ = 0;
    bool overflowed_ = false;
};

} // namespace physics
