// Animation syncs (32): an object's animation follows another object's at the same relative
// position, scaled by a factor. Natives and Lua start them; the game module's update steps them
// while time group 0 moves (step 7), its reset and the purge release them (the follower's
// players of the synced animation keep rate 0), a level's save writes and re-creates its
// syncs. Entries keep both objects' GameObjectIds and resolve their animation clients lazily,
// so a sync read from a save waits until both objects exist. Main thread.
//
//   AnimSync_StartByName("Gate", "Winch", 1.0f);
#pragma once

#include <cstdint>

class anmClient;
class wadContext;
struct WadMemoryRange;

constexpr int32_t kAnimSyncCount = 32;
constexpr uint16_t kAnimSyncNoIndex = 0xFFFF;

struct AnimSync {
    uint64_t key;    // the follower's GameObjectId; bit 0: live
    uint64_t source; // the leader's GameObjectId
    anmClient* follower;
    anmClient* leader;
    wadContext* owner;
    float factor;
    uint16_t animIndex; // the follower's animation, kAnimSyncNoIndex until known

    bool Live() const { return (key & 1) != 0; }
};

/// The objects by name (LevelScript_FindGameObject; an empty source name: none), then
/// AnimSync_Add with the follower's package.
AnimSync* AnimSync_StartByName(const char* name, const char* sourceName, float factor);
/// The entry of (owner, key): a source that names no object, the key itself or a factor of 0
/// releases and clears it (null); otherwise the entry, new or updated, with its animation
/// index unknown again. Null too when the table is full (logged once).
AnimSync* AnimSync_Add(uint64_t key, uint64_t source, wadContext* owner, float factor);
AnimSync* AnimSync_First();
AnimSync* AnimSync_Next(AnimSync* entry);
/// Releases and clears the entry; answers the next live one.
AnimSync* AnimSync_Remove(AnimSync* entry);
/// The follower's players of the synced animation stop (rate 0).
void AnimSync_Release(AnimSync* entry);
int32_t AnimSync_Count();
/// Releases every sync (unless the clients may be gone: shutdown) and zeroes the table.
void AnimSync_ClearAll(bool release = true);
/// Each sync: the follower's players of its animation at (their clip / the leader's longest
/// clip L) × factor × the leader's time, rate 0.
void AnimSync_Update();
/// Releases and drops the syncs whose owner goes with the package.
void AnimSyncs_Purge(const WadMemoryRange& range);
