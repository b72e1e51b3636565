// Slots named by an index and a generation, for records a script box and its queued requests
// both point at: a freed slot's generation advances, so a stale name finds nothing even after
// the slot is reused (the last freed is taken first). Not locked: the owner serialises.
//
//   GenerationSlots<Record> slots;
//   const SlotName name = slots.Take();      // the record reset to Record{}
//   if (Record* r = slots.Find(name)) ...;   // null once freed
//   slots.Free(name.slot);
#pragma once

#include <cstdint>
#include <vector>

struct SlotName {
    uint32_t slot;
    uint32_t generation;
};

template <class T> class GenerationSlots {
public:
    SlotName Take() {
        uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<uint32_t>(entries_.size());
            entries_.push_back(Entry{});
        }
        Entry& e = entries_[index];
        e.value = T{};
        e.inUse = true;
        ++live_;
        return {index, e.generation};
    }

    T* Find(SlotName name) {
        if (name.slot >= entries_.size()) return nullptr;
        Entry& e = entries_[name.slot];
        return e.inUse && e.generation == name.generation ? &e.value : nullptr;
    }

    /// The slot of a live name goes back to the free list.
    void Free(uint32_t slot) {
        if (slot >= entries_.size() || !entries_[slot].inUse) return;
        Entry& e = entries_[slot];
        e.inUse = false;
        ++e.generation;
        free_.push_back(slot);
        --live_;
    }

    uint32_t Live() const { return live_; }

private:
    struct Entry {
        T value{};
        uint32_t generation = 0;
        bool inUse = false;
    };
    std::vector<Entry> entries_;
    std::vector<uint32_t> free_;
    uint32_t live_ = 0;
};
