// Animation-done callbacks: a script names a hook to run when an animation of a client ends.
// One table for the program (1,024 entries in 1,025 slots, linear probing, never grown), keyed by
// the client's owner and the animation's location; the player's end callback posts an
// ExecuteLuaAnimationCallbackRequest to the frame's animation-callback queue, which the frame
// update runs before the other frame queues. Game thread.
//
//   AnimDoneCallbacks_Create();                                        // start-up
//   LuaAnimAddDoneCallback(L, client, "Walk", target, false, false);   // shrine:OnAnimDone(...)
//   AnimDoneCallbacks_OnAnimEnd(client, location, true);               // the player's end
//   AnimDoneCallbacks_RunQueued();                                     // frame update
//
// The other names of the same table: AnimationCallbackRegistry (AnimationCallbackKey,
// AnimationCallbackEntry), LuaAddAnimationCallback = LuaAnimAddDoneCallback,
// LuaFireAnimationCallback = AnimDoneCallbacks_OnAnimEnd, LuaPurgeAnimationCallbacks =
// AnimDoneCallbacks_Purge, LuaRemoveAnimationCallbacksOf = LuaAnimClearDoneCallbacks.
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "lua/requests/request.h"

#include <cstdint>

struct lua_State;
class anmClient;
class goGameObject;

constexpr uint32_t kAnimCallbackNone = 0;
constexpr uint32_t kAnimCallbackGameObject = 1;
constexpr uint32_t kAnimCallbackLevel = 2;
constexpr int32_t kAnimDoneCapacity = 1024;
constexpr int32_t kAnimDoneSlots = kAnimDoneCapacity + 1;
constexpr int32_t kAnimHookNameSize = 32; // 31 characters and the NUL

/// Who is called: a game object (its id) or a level (its wad id in the low 32 bits).
struct AnimCallbackTarget {
    uint64_t id = 0;
    uint32_t kind = kAnimCallbackNone;
    char hook[kAnimHookNameSize] = {};
    /// Copies at most 31 characters of the name.
    void SetHook(const char* name);
};

/// Whose animation: owner id, owner kind (1 object, 2 level) and the location (group in the low
/// 16 bits, entry in the high 16; -1 unknown). The kind takes no part in identity.
struct AnimCallbackKey {
    uint64_t ownerId = 0;
    uint32_t ownerKind = 0;
    int32_t location = -1;
};

/// The value: the target and whether it stays after firing.
struct AnimDoneCallback {
    AnimCallbackTarget target;
    bool repeat = false;
    uint32_t ownerKind = 0; // the kind the key was stored with (the purge reads it)
};

/// The table's key: owner id and location, compared exactly; the probe value is
/// (HashBytes8(owner id) << 32) | location.
struct AnimDoneDictKey {
    uint64_t ownerId;
    uint32_t location;
    uint32_t zero;
    bool operator==(const AnimDoneDictKey&) const = default;
};
template <> struct FixedDictionaryKeyTraits<AnimDoneDictKey> {
    static uint64_t Hash(const AnimDoneDictKey& key) {
        return uint64_t{HashBytes8(key.ownerId)} << 32 | key.location;
    }
    static bool IsZero(const AnimDoneDictKey& key) { return key.ownerId == 0 && key.location == 0; }
};
inline AnimDoneDictKey AnimDoneDictKeyOf(const AnimCallbackKey& key) {
    return {key.ownerId, static_cast<uint32_t>(key.location), 0};
}
using AnimDoneCallbackTable = FixedDictionary<AnimDoneDictKey, AnimDoneCallback>;

/// Allocates and empties the table (once; a second call empties it).
void AnimDoneCallbacks_Create();
/// Empties the table (the game-state reset).
void AnimDoneCallbacks_Reset();
/// The table (Create first).
AnimDoneCallbackTable& AnimDoneCallbacks_Table();

/// What a registration did.
enum class AnimDoneAddResult { kSet, kRemoved, kFull, kTaken };
/// The table side of a registration: the capacity refusal first (even for a replacement), then,
/// unless force, a stored entry with another target id or hook refuses; target kind 0 removes.
AnimDoneAddResult AnimDoneCallbacks_Add(const AnimCallbackKey& key, const AnimCallbackTarget& target,
                                        bool force, bool repeat);
/// The stored entry of a key, or null.
const AnimDoneCallback* AnimDoneCallbacks_Find(const AnimCallbackKey& key);
/// Removes every entry whose owner id is `ownerId` (collected first, removed after); the count.
int32_t AnimDoneCallbacks_RemoveOwner(uint64_t ownerId);

/// The owner of a client: its game object (kind 1, its id) or, without one, kind 0.
AnimCallbackKey AnimDoneCallbacks_KeyOf(anmClient* client, int32_t location);

/// LuaAnimAddDoneCallback: registers on the client's named animation, raising the Lua errors
/// (full table, unknown animation, refused controller kind, a taken key without force); a
/// client without a game object takes its owner from the target (the level). Installs the end
/// callback on the animation's players.
void LuaAnimAddDoneCallback(lua_State* L, anmClient* client, const char* name,
                            const AnimCallbackTarget& target, bool force, bool repeat);
/// Removes every callback the object owns.
void LuaAnimClearDoneCallbacks(goGameObject* object);

/// The player's end: queues the stored target's request (nothing for none or kind 0) and
/// removes the entry when `remove`. Off the game thread (an animation job) the end waits, in
/// its order, until `AnimDoneCallbacks_TakeDeferredEnds` runs it on the game thread: just
/// before the animation queue runs.
void AnimDoneCallbacks_OnAnimEndKey(const AnimCallbackKey& key, bool remove);
void AnimDoneCallbacks_OnAnimEnd(anmClient* client, int32_t location, bool remove);
/// Cinematics' end report of an object's scripted animation (packed group << 16 | entry):
/// fires with removal unless the entry repeats.
void AnimDoneCallbacks_OnObjectAnimEnd(goGameObject* object, int32_t packedIndex, bool fire);
/// Runs the frame's queued callbacks (the frame queue does this in FrameRequestQueues_RunAll).
void AnimDoneCallbacks_RunQueued();
/// Game thread: the ends reported off it since the last call, handled as if reported here.
void AnimDoneCallbacks_TakeDeferredEnds();
/// Removes the entries whose owner is gone: an object id that no longer resolves (kind 1), a
/// wad id no context has (kind 2); the count removed.
int32_t AnimDoneCallbacks_Purge();

/// Calls the target's hook with the object (or the Level) inside an immediate request scope;
/// a gone target or a missing hook is skipped.
struct ExecuteLuaAnimationCallbackRequest : RequestWithType<ExecuteLuaAnimationCallbackRequest> {
    explicit ExecuteLuaAnimationCallbackRequest(const AnimCallbackTarget& t) : target(t) {
        target.hook[kAnimHookNameSize - 1] = '\0';
    }
    void Execute(RequestContext* context) override;
    AnimCallbackTarget target;
};
