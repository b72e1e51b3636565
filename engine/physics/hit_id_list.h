// The chunked list of body ids a broadphase query appends to: blocks come from the caller's
// allocator (usually the frame stack through a bookmark), linked as they fill.
//
//   tb::ScopedStandardBookmarkAllocator scratch;
//   physics::HitIdList hits(&scratch);
//   physics::PhysicsWorld::QuerySphereBroadphase(world, centre, 2.0f, &hits);
//   hits.ForEach([](uint16_t id) { ... });
#pragma once

#include "core/memory/allocator_interface.h"

#include <cstddef>
#include <cstdint>

namespace physics {

struct HitIdBlock {
    HitIdBlock* next;
    HitIdBlock* previous;
    uint32_t count;
    uint32_t capacity;
    uint16_t ids[4]; // `capacity` of them: reach them through Ids(), past the declared four

    uint16_t* Ids() {
        return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(this) + offsetof(HitIdBlock, ids));
    }
    const uint16_t* Ids() const {
        return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(this) +
                                                 offsetof(HitIdBlock, ids));
    }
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
            for (uint32_t i = 0; i < b->count; ++i) visit(b->Ids()[i]);
    }
    /// As ForEach while `visit` answers false; true when it stopped the walk.
    template <class Visit> bool ForEachUntil(Visit visit) const {
        for (const HitIdBlock* b = first_; b != nullptr; b = b->next)
            for (uint32_t i = 0; i < b->count; ++i)
                if (visit(b->Ids()[i])) return true;
        return false;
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
