// The wave spawner's random source and its member maps. The generator is a plain 32-bit linear
// congruential sequence so that a wave sequence depends only on the seed the spawner resets;
// the maps link spawned objects to their wave records in fixed open-addressing tables. Main
// thread only: the seed, the maps and their cursors are unguarded.
//
//   WaveGen_SetSeed(1);
//   WaveGenRandomizer random;
//   int32_t pick = random.RandomInt(3);            // WaveGen_Next() % 3
//   int32_t slot = WaveGen_FloorIndex(random.RandomFloat(), 5); // never 5
#pragma once

#include <cstdint>

/// seed = seed * 1103515245 + 12345; answers (seed >> 16) & 0x7FFF.
uint32_t WaveGen_Next();
void WaveGen_SetSeed(uint32_t seed);
uint32_t WaveGen_Seed();
/// The reset the spawner does: the calendar time in seconds, low 15 bits.
void WaveGen_ResetSeed();

/// A draw of WaveGen_Next as a float in [0, 1], both ends included (32767 gives exactly 1.0f).
float WaveGen_ToFloat(uint32_t draw);

/// floor(r * n) clamped to n - 1: the draw in [0, 1] is inclusive, so r = 1 would give n.
int32_t WaveGen_FloorIndex(float r, int32_t n);

class CCConRandomizer {
public:
    virtual ~CCConRandomizer() = default;
    virtual float RandomFloat() = 0;
    virtual int32_t RandomInt(int32_t n) = 0;
};

class WaveGenRandomizer final : public CCConRandomizer {
public:
    explicit WaveGenRandomizer(void* context = nullptr) : context_(context) {}
    float RandomFloat() override;
    /// 0 for n <= 0 (nothing to choose from).
    int32_t RandomInt(int32_t n) override;

private:
    [[maybe_unused]] void* context_; // the caller's, kept for its randomiser interface
};

/// The navigation library's random source, drawn from the wave generator.
class WaveGenwypRandom {
public:
    explicit WaveGenwypRandom(void* context = nullptr) : context_(context) {}
    virtual ~WaveGenwypRandom() = default;
    virtual float Random();

private:
    [[maybe_unused]] void* context_; // the caller's, kept for its randomiser interface
};

constexpr int32_t kWaveMapEntries = 211;
constexpr uint64_t kWaveMapEmpty = 0;
constexpr uint64_t kWaveMapDeleted = ~uint64_t{0};

/// An open-addressing map of 211 {key, value} entries. Keys 0 and all-ones are reserved (empty
/// and deleted) and refused.
class WaveMemberMap {
public:
    struct Entry {
        uint64_t key = kWaveMapEmpty;
        uint64_t value = 0;
    };

    constexpr WaveMemberMap() = default;
    /// All entries empty, count 0.
    void Create();
    void Destroy() { Create(); }

    static int32_t HomeSlot(uint64_t key) {
        return static_cast<int32_t>((static_cast<uint32_t>(key) * 997u) % 211u);
    }

    bool Find(uint64_t key, uint64_t* value) const;
    /// Find and delete (the entry becomes a tombstone).
    bool Take(uint64_t key, uint64_t* value);
    /// Find, removing the entry when `remove` is set.
    bool Lookup(uint64_t key, uint64_t* value, bool remove) {
        return remove ? Take(key, value) : Find(key, value);
    }
    /// False when the probe run holds neither the key nor a free entry (a full map) or the key is
    /// reserved; the caller logs it.
    bool Set(uint64_t key, uint64_t value);
    bool First(uint64_t* key, uint64_t* value);
    bool Next(uint64_t* key, uint64_t* value);

    int32_t Count() const { return count_; }
    const Entry& At(int32_t slot) const { return entries_[slot]; }

private:
    int32_t Locate(uint64_t key) const;

    Entry entries_[kWaveMapEntries]{};
    int32_t count_ = 0;
    int32_t cursor_ = 0;
};

/// Spawned object -> its wave element record.
WaveMemberMap& WaveMemberMap_Get();
/// Spawned object -> its spawn key.
WaveMemberMap& WaveSpawnKeyMap_Get();
/// Spawn key -> a value of the spawner.
WaveMemberMap& WaveSpawnKeySet_Get();
