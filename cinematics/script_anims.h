// Scripted animation: the play command that natives, script nodes, Lua and AI hand the game
// module to play a named animation on an object's animation client, and the end notifications
// that come back. A player started with a notification reports to GameModule::AnimEndCallback;
// its ends are recorded on the client's records (a list per client in the AnimTrackTable, the
// records from the game module's pool of 512) and queued on a pending list of 256, which the
// game module's update delivers (step 12) to a behaviour client, a level script or interface
// Lua, running a queued follow-up play and hiding the object when asked. Main thread.
//
//   anmPlayArgs args;
//   args.client = anmClient_OfObject(door);
//   args.animationName = "open";
//   args.eventName = "DoorOpened";
//   args.flags = kAnmPlayNotify | kAnmPlayHold;   // hold at the end, tell the script
//   args.listener[0] = 1;                          // a level-script listener
//   anmPlayArgs::Play(args);
#pragma once

#include <cstdint>

class anmClient;
class anmPlayer;
class goGameObject;
struct anmAnimEntry;
struct anmAnimGroup;
struct WadMemoryRange;

// Play flags.
constexpr uint32_t kAnmPlayReverse = 0x1;
constexpr uint32_t kAnmPlayLoop = 0x2;     // player end mode 1
constexpr uint32_t kAnmPlayPingPong = 0x4; // player end mode 4 (before 0x2); neither: mode 2, hold
constexpr uint32_t kAnmPlayKeepCurrent = 0x8;
constexpr uint32_t kAnmPlayDeactivate = 0x10;
constexpr uint32_t kAnmPlayActivateOnly = 0x20;
constexpr uint32_t kAnmPlayPose = 0x40;
constexpr uint32_t kAnmPlayQueue = 0x80;
constexpr uint32_t kAnmPlayLifecycle = 0x100;
constexpr uint32_t kAnmPlayNotifyHide = 0x200;
constexpr uint32_t kAnmPlayTickNow = 0x400;
constexpr uint32_t kAnmPlayNotify = 0x800;
constexpr uint32_t kAnmPlayNoLuaCallbacks = 0x1000;
constexpr uint32_t kAnmPlayPause = 0x2000;
constexpr uint32_t kAnmPlayResume = 0x4000;
constexpr uint32_t kAnmPlayPad = 0x8000;

// Player mode-word bits this module sets (the end mode is the low 3 bits).
constexpr uint32_t kAnmPlayerEndModeMask = 0x7;
constexpr uint32_t kAnmPlayerScriptMode = 0x8000000;
constexpr uint32_t kAnmPlayerNoLuaCallbacks = 0x100000;
constexpr uint32_t kAnmPlayerScriptPaused = 0x80000000u;

/// Behaviour and interface event of an animation end.
constexpr int32_t kAnimEndEvent = 10000;

struct anmPlayArgs {
    uint64_t listener[2] = {0, 0}; // [0] level-script listener, [1] a behaviour client (goClient*)
    uint64_t listenerData = 0;     // an interface script's Lua state
    anmClient* client = nullptr;
    uint32_t flags = 0;
    const char* animationName = nullptr; // "!" or empty: the first entry; one "*" allowed
    const char* eventName = nullptr;     // starting with "%": no notification
    uint64_t animationHash = 0;          // 0: from the name
    uint64_t eventHash = 0;
    float rate = 1.0f;
    float startTime = 0.0f;
    float seekTime = -1.0f;
    float seekBlend = -1.0f;
    float blendTime = -1.0f;
    const char* wildcardName = nullptr;
    int32_t wildcardLength = 0;

    /// Hash and wildcard from the name ("!" or empty: hash 0).
    void SetName(const char* name);
    /// Plays the command (hashes computed on a copy), or queues it after the running animation
    /// with kAnmPlayQueue when the client has records; a played object records save change 6.
    static bool Play(const anmPlayArgs& args);
    /// Matches the name in the client's set and applies the command; false when nothing matches.
    static bool PlayOnClient(const anmPlayArgs& args, anmClient* client);
};

/// Plays the client's current animation again from max(duration - seconds, 0), so that that much
/// of it is left (a negative or NaN time leaves none); false, with nothing played, when the
/// client plays no animation.
bool anmClient_ReplayCurrentNearEnd(anmClient* client, float seconds);

void anmPlayArgs_Apply(const anmAnimGroup* group, const anmAnimEntry* entry, anmClient* client,
                       const anmPlayArgs& args, uint32_t flatIndex);
void anmPlayArgs_ApplyBlended(anmClient* client, uint32_t flatIndex, const anmPlayArgs& args);
/// Stamps the client's animation-change frame when a play started or posed.
void anmPlayArgs_MarkChanged(bool started, uint32_t flags, anmClient* client);

// Notification records.

constexpr uint32_t kAnimEndEnded = 0x1;
constexpr uint32_t kAnimEndPending = 0x2;
constexpr uint32_t kAnimEndHide = 0x4;
constexpr int32_t kAnimEndPendingCapacity = 256;

struct AnimEndRecord {
    AnimEndRecord* next;
    uint64_t listener[2];
    uint64_t listenerData;
    anmClient* client;
    anmPlayer* player;   // null once it ended
    int32_t queuedFlags; // -1: no queued play
    uint32_t flags;
    uint64_t eventHash;
    uint64_t animationHash;
    float queuedRate;
    float queuedStart;
    int32_t percent;
    const char* endedClipName;
};

enum eAnimEndFind : int32_t { kAnimEndFind = 0, kAnimEndAppend = 1, kAnimEndEnsure = 2 };

/// Mode 0: the client's record of the player, or null. Mode 1: a fresh record appended to the
/// client's list and its FIRST record answered (null, nothing made, without records). Mode 2:
/// the record of the player, else a fresh one appended (or made the first, not while the
/// client's package is being unloaded). Null when the pool is empty.
AnimEndRecord* AnimEnd_FindNode(anmClient* client, int32_t mode, anmPlayer* player);
AnimEndRecord* AnimEnd_AllocNode();
void AnimEnd_FreeNode(AnimEndRecord* record);
/// The client's first record, or null.
AnimEndRecord* AnimEnd_FirstRecord(const anmClient* client);

/// What AnimEnd_PlayWithCallback copies from a Lua animation command.
struct AnimEndListener {
    uint64_t listener[2];
    uint64_t listenerData;
};
/// Watches the longest player of the animation (packed index) on the client for its end.
void AnimEnd_PlayWithCallback(const AnimEndListener& listener, anmClient* client, uint32_t packedIndex,
                              bool noLuaCallbacks);
/// Drops the object's client from the notification table: its records go back to the pool
/// and leave the pending list undelivered.
void AnimEnd_ForgetClient(goGameObject* object);
/// The same for a client itself; the game module installs it as the animation client's gone
/// hook, so no record outlives its client.
void AnimEnd_ForgetAnimClient(anmClient* client);
/// The end of a watched player (GameModule::AnimEndCallback's event).
void AnimEnd_OnPlayerEvent(anmPlayer* player, int32_t kind);
/// Delivers the pending ends in their order (the update's step 12); the list is empty after.
void AnimEnds_Deliver();
int32_t AnimEnd_PendingCount();
/// Records live in the table's lists.
int32_t AnimEnd_RecordCount();
/// Drops the records of clients in the package's memory (nothing delivered).
void AnimEnds_Purge(const WadMemoryRange& range);
/// Every record back to the pool, the table and the pending list emptied.
void AnimEnds_ClearAll();

/// The largest clip length (true) or play time (false) over the players of the named object's
/// tree; 0 without the object or its client.
float LevelScript_GetAnimTime(const char* objectName, bool clipLength);
