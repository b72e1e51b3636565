// The fact list banter criteria read: 24-byte facts {name id, tagged value, lifetime} in an
// array the list's owner gives, with a count and a capacity. The dialogue code builds its
// family of lists on this one. Main thread.
#pragma once

#include <cstdint>

namespace criteria_resolution {

struct Fact {
    uint64_t name;   // case-insensitive 64-bit name hash
    int64_t value;   // numbers: trunc(x * 1024) * 2; symbols: hash * 2 + 1
    double lifetime; // seconds left; DBL_MAX: permanent
};
static_assert(sizeof(Fact) == 24);

struct FactList {
    Fact* items;
    uint32_t count;
    uint32_t capacity;

    /// Replaces the first fact of the same name, else appends while there is room. Answers the
    /// index written, or the count when the list is full and the name is new (nothing written).
    uint32_t Add(const Fact& fact) {
        for (uint32_t i = 0; i < count; ++i)
            if (items[i].name == fact.name) {
                items[i] = fact;
                return i;
            }
        if (count >= capacity) return count;
        items[count] = fact;
        return count++;
    }
};

} // namespace criteria_resolution
