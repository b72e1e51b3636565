/*
 * Supplies the wave code's random draws and three fixed-size hash maps, all held as globals of
 * this unit. Both randomizer classes step the one seed, so a draw through either shifts what the
 * other gets next. The maps probe linearly from a home slot: removal leaves a tombstone, insertion
 * reuses the first tombstone it passed, and a walk keeps its place inside the map itself.
 */
#include "gameplay/ai/encounter/wave_random.h"

#include <ctime>

namespace {

constinit uint32_t g_waveSeed = 0;
constinit WaveMemberMap g_memberMap;
constinit WaveMemberMap g_spawnKeyMap;
constinit WaveMemberMap g_spawnKeySet;

} // namespace

// The product wraps modulo 2^32, which unsigned arithmetic defines. Seed 1 becomes 1103527590,
// whose upper half is 16838, so 16838 is the first draw.
uint32_t WaveGen_Next() {
    g_waveSeed = g_waveSeed * 1103515245u + 12345u;
    return (g_waveSeed >> 16) & 0x7FFFu;
}

void WaveGen_SetSeed(uint32_t seed) {
    g_waveSeed = seed;
}

uint32_t WaveGen_Seed() {
    return g_waveSeed;
}

void WaveGen_ResetSeed() {
    g_waveSeed = static_cast<uint32_t>(std::time(nullptr)) & 0x7FFFu;
}

float WaveGen_ToFloat(uint32_t draw) {
    // 32769 / 2^30 rounds to the float nearest 1 / 32767, so the top draw lands on 1.0f.
    constexpr float kScale = 32769.0f / 1073741824.0f;
    return static_cast<float>(draw) * kScale;
}

int32_t WaveGen_FloorIndex(float r, int32_t n) {
    if (n <= 0) return 0;
    // Written as a negated test so that NaN also gives 0 and never reaches the integer cast.
    if (!(r > 0.0f)) return 0;
    const int32_t index = static_cast<int32_t>(r * static_cast<float>(n));
    return index >= n ? n - 1 : index;
}

float WaveGenRandomizer::RandomFloat() {
    return WaveGen_ToFloat(WaveGen_Next());
}

int32_t WaveGenRandomizer::RandomInt(int32_t n) {
    // Drawn before n is looked at, so the sequence moves on one step even when there is nothing to
    // choose from. After seed 1, n = 3 gives 16838 % 3 = 2.
    const uint32_t draw = WaveGen_Next();
    return n > 0 ? static_cast<int32_t>(draw % static_cast<uint32_t>(n)) : 0;
}

float WaveGenwypRandom::Random() {
    return WaveGen_ToFloat(WaveGen_Next());
}

void WaveMemberMap::Create() {
    for (Entry& entry : entries_) entry = Entry{kWaveMapEmpty, 0};
    count_ = 0;
    cursor_ = 0;
}

// The slot holding the key, or -1. A tombstone does not end the run; an empty entry does.
int32_t WaveMemberMap::Locate(uint64_t key) const {
    if (key == kWaveMapEmpty || key == kWaveMapDeleted) return -1;
    // The home slot depends on the low 32 bits alone: key 5 gives 4985 % 211 = 132, and so does
    // any key that differs from it only in the high half. Such keys line up in one probe run.
    const int32_t home = HomeSlot(key);
    for (int32_t step = 0; step < kWaveMapEntries; ++step) {
        const int32_t slot = (home + step) % kWaveMapEntries;
        if (entries_[slot].key == kWaveMapEmpty) return -1;
        if (entries_[slot].key == key) return slot;
    }
    return -1;
}

bool WaveMemberMap::Find(uint64_t key, uint64_t* value) const {
    const int32_t slot = Locate(key);
    if (slot < 0) return false;
    if (value != nullptr) *value = entries_[slot].value;
    return true;
}

bool WaveMemberMap::Take(uint64_t key, uint64_t* value) {
    const int32_t slot = Locate(key);
    if (slot < 0) return false;
    if (value != nullptr) *value = entries_[slot].value;
    // Marking the slot empty instead would end the probe run here and hide keys stored further
    // along it.
    entries_[slot].key = kWaveMapDeleted;
    entries_[slot].value = 0;
    --count_;
    return true;
}

bool WaveMemberMap::Set(uint64_t key, uint64_t value) {
    if (key == kWaveMapEmpty || key == kWaveMapDeleted) return false;
    const int32_t home = HomeSlot(key);
    int32_t firstDeleted = -1;
    int32_t free = -1;
    for (int32_t step = 0; step < kWaveMapEntries; ++step) {
        const int32_t slot = (home + step) % kWaveMapEntries;
        const uint64_t held = entries_[slot].key;
        if (held == key) {
            entries_[slot].value = value;
            return true;
        }
        // Only remembered for now: the key may still sit beyond this tombstone, and writing here
        // at once would store it twice.
        if (held == kWaveMapDeleted && firstDeleted < 0) firstDeleted = slot;
        if (held == kWaveMapEmpty) {
            free = slot;
            break;
        }
    }
    const int32_t slot = firstDeleted >= 0 ? firstDeleted : free;
    if (slot < 0) return false;
    entries_[slot] = Entry{key, value};
    ++count_;
    return true;
}

// The cursor belongs to the map, so one walk can be in progress at a time. Take during a walk
// moves nothing, but a key added by Set may land behind the cursor and be missed.
bool WaveMemberMap::First(uint64_t* key, uint64_t* value) {
    cursor_ = 0;
    return Next(key, value);
}

bool WaveMemberMap::Next(uint64_t* key, uint64_t* value) {
    while (cursor_ < kWaveMapEntries) {
        const Entry& entry = entries_[cursor_++];
        if (entry.key == kWaveMapEmpty || entry.key == kWaveMapDeleted) continue;
        if (key != nullptr) *key = entry.key;
        if (value != nullptr) *value = entry.value;
        return true;
    }
    return false;
}

WaveMemberMap& WaveMemberMap_Get() {
    return g_memberMap;
}
WaveMemberMap& WaveSpawnKeyMap_Get() {
    return g_spawnKeyMap;
}
WaveMemberMap& WaveSpawnKeySet_Get() {
    return g_spawnKeySet;
}
