// Small fixed containers of the creature, movement and effect code: a keyed stack of 8, a list
// of 3 slots, and a ring that overwrites its oldest entry. Plain data, no allocation; the owner
// keeps them on one thread.
//
//   OverwriteRing ring{slots, 0, 4, 0};
//   ring.Push()->payload[0] = 7;   // past four pushes the oldest slot is taken again
//   ring.At(0);                    // always the oldest entry
#pragma once

#include "core/math/vec4.h"

#include <cstdint>
#include <cstring>

/// Up to 8 keyed entries; top is -1 when empty.
struct KeyedStack {
    static constexpr int32_t kCapacity = 8;
    struct Entry {
        uint64_t key;
        uint8_t data[8];
    };
    Entry entries[kCapacity];
    int32_t top = -1;

    /// False, storing nothing, when 8 are held.
    [[nodiscard]] bool Push(const Entry& entry) {
        if (top + 1 >= kCapacity) return false;
        entries[++top] = entry;
        return true;
    }
    /// Shifts the later entries down.
    void RemoveAt(int32_t index) {
        if (index < 0 || index > top) return;
        for (int32_t i = index; i < top; ++i) entries[i] = entries[i + 1];
        --top;
    }
    /// Every entry with the key, scanning from the top down; the others keep their order.
    void RemoveKey(uint64_t key) {
        for (int32_t i = top; i >= 0; --i)
            if (entries[i].key == key) RemoveAt(i);
    }
    int32_t Count() const { return top + 1; }
    void Clear() { top = -1; }
};

/// Up to 3 entries.
struct ThreeSlotList {
    static constexpr int32_t kCapacity = 3;
    struct alignas(16) Entry {
        Vec4 vectors[2];
        uint64_t words[2];
        uint32_t value;
        int32_t index;
        int16_t shortIndex;
        uint16_t shortValue;
        uint8_t bytes[2];
    };
    /// Both vectors, both words and the value 0, the two indexes -1.
    static Entry Fresh() {
        Entry e{};
        e.index = -1;
        e.shortIndex = -1;
        return e;
    }
    Entry entries[kCapacity];
    int32_t count = 0;

    /// False, storing nothing, when full.
    [[nodiscard]] bool Push(const Entry& entry) {
        if (IsFull()) return false;
        entries[count++] = entry;
        return true;
    }
    bool IsFull() const { return count >= kCapacity; }
    bool IsEmpty() const { return count <= 0; }
};

/// A ring over the owner's slots: once full, each push takes the oldest slot again.
struct OverwriteRing {
    struct Entry {
        uint8_t flag;
        uint8_t payload[63];
    };
    static_assert(sizeof(Entry) == 64);
    Entry* entries;
    int32_t count;
    int32_t capacity;
    int32_t head; // where the next entry goes

    /// The slot taken, its flag and payload cleared; null without slots.
    Entry* Push() {
        if (entries == nullptr || capacity <= 0) return nullptr;
        if (count != capacity) ++count;
        Entry* slot = &entries[head];
        head = (head + 1) % capacity;
        std::memset(slot, 0, sizeof *slot);
        return slot;
    }
    /// Entry i counted from the oldest.
    Entry* At(int32_t i) { return count < capacity ? &entries[i] : &entries[(head + i) % capacity]; }
};

/// Seven float overrides, -1 where a slot is unset; the first set slot wins.
struct OverrideStack {
    static constexpr int32_t kSlots = 7;
    float slots[kSlots] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};
/// The first slot in order that is not -1, else -1.
inline float OverrideStack_Top(const OverrideStack& stack) {
    for (float value : stack.slots)
        if (value != -1.0f) return value;
    return -1.0f;
}
/// Whether the sixth slot holds an override.
inline bool OverrideStack_IsSlotSet(const OverrideStack& stack) {
    return stack.slots[5] != -1.0f;
}

/// A switch that is on, off, or unset (-1) and then answers its default.
struct TriState {
    int32_t setting = -1;
    uint8_t defaultValue = 0;
};
inline bool TriState_Get(const TriState& state) {
    return state.setting == -1 ? state.defaultValue != 0 : state.setting != 0;
}
inline void TriState_Clear(TriState* state) {
    state->setting = 0;
}
inline void TriState_Unset(TriState* state) {
    state->setting = -1;
}

/// a + 10 b + 52 c + 68 over three consecutive 16-bit fields.
inline uint32_t CombinedIndex(const uint16_t fields[3]) {
    return uint32_t(fields[0]) + 10u * fields[1] + 52u * fields[2] + 68u;
}
