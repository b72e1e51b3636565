/*
 * Remembers recent attacks in two fixed tables, one keyed by 64-bit move key and one by record
 * address, with the same templates serving both. Registering refreshes or takes over an entry,
 * ageing runs its timer down until the key is forgotten, and counting looks the key up. One index
 * addresses an entry's key, timer and count across the parallel arrays.
 */
#include "gameobjects/player/player_attack_memory.h"

#include <cfloat>

namespace {

template <class Key, int32_t N> struct MemoryTable {
    Key keys[N];
    float timers[N];
    uint16_t counts[N];
};

constinit MemoryTable<uint64_t, kAttackMemoryMoves> g_moves{};
constinit MemoryTable<const void*, kAttackMemorySources> g_sources{};

template <class Key, int32_t N> void Age(MemoryTable<Key, N>* t, float dt, Key forgotten) {
    for (int32_t i = 0; i < N; ++i) {
        t->timers[i] -= dt;
        // An entry at exactly 0 survives the step. Forgotten entries keep counting down below 0,
        // so Register takes the longest expired one first.
        if (t->timers[i] < 0.0f) t->keys[i] = forgotten;
    }
}

template <class Key, int32_t N> uint16_t Count(const MemoryTable<Key, N>& t, Key key) {
    for (int32_t i = 0; i < N; ++i)
        if (t.keys[i] == key) return t.counts[i];
    return 0;
}

// Only the entry taken over starts its count again: zeroing every entry passed on the way
// would wipe the counts of attacks still remembered.
template <class Key, int32_t N> int32_t Register(MemoryTable<Key, N>* t, Key key) {
    int32_t chosen = -1;
    float least = FLT_MAX;
    for (int32_t i = 0; i < N; ++i) {
        if (t->keys[i] == key) {
            chosen = i;
            break;
        }
        if (t->timers[i] < least) {
            least = t->timers[i];
            chosen = i;
        }
    }
    if (chosen < 0) chosen = 0; // every timer at the largest float
    // A move used three times and then forgotten leaves 3 in its entry, but the key no longer
    // matches, so its next use counts as 1.
    if (t->keys[chosen] != key) t->counts[chosen] = 0;
    t->keys[chosen] = key;
    t->timers[chosen] = kAttackMemorySeconds;
    ++t->counts[chosen];
    return chosen;
}

} // namespace

void AttackMemory_Age(float dt) {
    Age(&g_sources, dt, static_cast<const void*>(nullptr));
    Age(&g_moves, dt, ~uint64_t{0});
}

uint16_t AttackMemory_CountMove(uint64_t key) {
    return Count(g_moves, key);
}

uint16_t AttackMemory_CountSource(const void* record) {
    return Count(g_sources, record);
}

int32_t AttackMemory_RegisterMove(uint64_t key) {
    return Register(&g_moves, key);
}

int32_t AttackMemory_RegisterSource(const void* record) {
    return Register(&g_sources, record);
}

void AttackMemory_Reset() {
    g_moves = {};
    g_sources = {};
}

AttackMemoryEntry AttackMemory_MoveEntry(int32_t index) {
    // An index outside the table reads like an entry after a reset.
    if (index < 0 || index >= kAttackMemoryMoves) return {0, 0.0f, 0};
    return {g_moves.keys[index], g_moves.timers[index], g_moves.counts[index]};
}
