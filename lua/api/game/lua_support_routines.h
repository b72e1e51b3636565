// Small routines beside the world library that other subsystems call: bounded formatting, a
// behaviour event post, the named hook broadcast to running level scripts and their sub-objects,
// and the player's sample ring. Main thread, except FormatString256 (reentrant).
//
//   const uint32_t n = FormatString256(text, "%s %d", name, count);  // the stored length
//   LuaBroadcastLevelHook("OnUseWorld");
//
// The per-package state slots are the level save slots (save/level_save_slot.h); the look-at
// dictionaries are the shared FixedDictionary (framework/containers), whose removal shifts the
// rest of a probe run back.
#pragma once

#include <cstdint>

class LuaClientBase;
class LuaLevelClient;
struct svrClient;
class svrContextBase;
class wadContext;

constexpr uint32_t kFormatString256Size = 256;

/// Formats into the 256-character buffer, always terminated; answers the length of the stored
/// text: the formatted length below 256, 255 when it was cut, 0 (buffer empty) when formatting
/// failed.
[[gnu::format(printf, 2, 3)]] uint32_t FormatString256(char (&buffer)[kFormatString256Size],
                                                       const char* format, ...);

/// Posts {0, pointer, value, 0; id} to every UI machine (BhvrBroadcastEvent).
void BhvrPostEvent(uint16_t id, const void* pointer, int32_t value);

/// The named hook, with no arguments, of every running level script (its context started and its
/// script started), then the method of that name of the package's running sub-objects; each
/// client in one immediate request scope, its stack height restored.
void LuaBroadcastLevelHook(const char* name);
/// The same for one level client, without the running test.
void LuaCallLevelHookOfClient(LuaLevelClient* client, const char* name);
/// The broadcast of "OnSequenceSkipped" (a skipped sequence, from the player's skip prompt).
inline void OnSequenceSkipped_Broadcast() {
    LuaBroadcastLevelHook("OnSequenceSkipped");
}

// PlayerSampleRing: four 16-byte samples of the player's controller, oldest first.
struct PlayerSample {
    float value[4];
};
static_assert(sizeof(PlayerSample) == 16);

struct PlayerSampleRing {
    static constexpr uint16_t kEmpty = 0xFFFF;
    static constexpr uint16_t kCapacity = 4;

    PlayerSample* entries = nullptr;
    uint16_t capacity = 0; // a power of two
    uint16_t head = kEmpty;
    uint16_t tail = 0; // the next slot written

    uint16_t Count() const;
    bool Full() const { return head == tail; }
    bool Empty() const { return head == kEmpty; }
    /// Entry i from the oldest (i < Count()).
    PlayerSample& At(uint16_t i) { return entries[(head + i) & (capacity - 1)]; }
    PlayerSample& Front() { return entries[head]; }
    PlayerSample& Back() { return entries[(head + Count() - 1) & (capacity - 1)]; }
    /// False on a full ring (logged): the caller removes the oldest first.
    bool Push(const PlayerSample& sample);
    /// False on an empty ring.
    bool Pop(PlayerSample* out);
    void Clear() { head = kEmpty; }
    /// Uses the caller's block of four entries, empty.
    void Attach(PlayerSample* block);
};
/// The process's ring over its own four entries.
PlayerSampleRing& PlayerSampleRing_Get();

/// Sets the 18 slots to null (the AI encounter code's pointer block).
void PointerSlots_Clear18(void* (&slots)[18]);

// Package registry walks: the owner's component blocks in block and slot order; an item of
// server 16 is handed to the package layer's resource-package routine, an item of server 1
// that is a context is walked in turn (at most kPackageRegistryDepth owners deep), the rest
// is skipped.
constexpr uint8_t kPackageItemResource = 16;
constexpr uint8_t kPackageItemOwner = 1;
constexpr int32_t kPackageRegistryDepth = 16;
constexpr const char kPackageHeroClass[] = "R_Hero";

/// What the walks need of the package layer and of a resource item; the app installs them
/// (null: nothing happens there).
struct PackageResourceWadsServices {
    /// wadContext::ProcessResourceWads: the item's "ResourceWads" list and its "WAD_" + class
    /// asset (class null: none).
    void (*process)(svrClient* item, wadContext* package, const char* className);
    /// Whether either of the item's two pending-work references is set.
    bool (*busy)(svrClient* item);
    /// Marks the item for a later pass: a counter from its start value, another 0, pending set.
    void (*mark)(svrClient* item);
};
void PackageResourceWads_SetServices(const PackageResourceWadsServices* services);

void Package_VisitResourceWads(svrContextBase* owner, wadContext* package);
/// The same walk with the class name "R_Hero".
void Package_VisitResourceWadsForHero(svrContextBase* owner, wadContext* package);
/// The same walk; an item with work pending is marked instead of handed on.
void Package_VisitResourceWadsOrMark(svrContextBase* owner, wadContext* package);
