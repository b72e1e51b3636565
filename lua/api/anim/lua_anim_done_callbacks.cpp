/*
 * Keeps the Lua callback registered for an owner and an animation location, and turns animation
 * ends into queued hook calls. LuaAnimAddDoneCallback checks the request, stores the entry and
 * sets the end callback of the players it finds. When an end is reported on the game thread, its
 * entry is looked up, posted to the animation callback queue and, depending on the removal mode,
 * dropped. An end reported on another thread waits in a locked buffer that is emptied before that
 * queue runs. The table has no lock of its own, so it must be used from the game thread only.
 */
#include "lua/api/anim/lua_anim_done_callbacks.h"

#include "lua/api/anim/lua_anim_commands.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "cinematics/game_module.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_callback.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/requests/frame_request_queues.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <lua.hpp>
#include <memory>
#include <mutex>

namespace {

// Static storage, made once and never freed: the engine's heaps must be empty at shutdown.
struct Registry {
    // Both arrays stand before the table because members are initialised in declaration order and
    // the table is built over them.
    AnimDoneCallbackTable::Slot slots[kAnimDoneSlots];
    uint8_t tags[AnimDoneCallbackTable::TagBytes(kAnimDoneSlots - 1)]; // a find reads 16 tags at once
    AnimDoneCallbackTable table{slots, kAnimDoneSlots - 1, tags};
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The animation players an install reaches at most.
constexpr int32_t kInstallPlayers = 512;

} // namespace

// The field is zeroed first and at most kAnimHookNameSize - 1 characters are copied, so the hook
// always ends in a NUL and longer names are cut. A null name leaves it empty.
void AnimCallbackTarget::SetHook(const char* name) {
    std::memset(hook, 0, sizeof hook);
    if (name != nullptr) std::strncpy(hook, name, kAnimHookNameSize - 1);
}

void AnimDoneCallbacks_Create() {
    TheRegistry().table.Clear();
    // Has the frame queues take the deferred ends before the animation queue runs, so that ends
    // from worker threads join that run.
    FrameRequestQueues_SetBeforeAnimationQueue(&AnimDoneCallbacks_TakeDeferredEnds);
}

// Only the table is emptied. Deferred ends still waiting stay in their buffer, and when taken they
// are ignored unless their key has been added again.
void AnimDoneCallbacks_Reset() {
    TheRegistry().table.Clear();
}

AnimDoneCallbackTable& AnimDoneCallbacks_Table() {
    return TheRegistry().table;
}

AnimDoneAddResult AnimDoneCallbacks_Add(const AnimCallbackKey& key, const AnimCallbackTarget& target,
                                        bool force, bool repeat) {
    AnimDoneCallbackTable& table = AnimDoneCallbacks_Table();
    // Tested before anything else, so at capacity every request stops here, whatever its force
    // flag or kind.
    if (table.Count() >= uint64_t(kAnimDoneCapacity)) return AnimDoneAddResult::kFull;
    const AnimDoneDictKey dictKey = AnimDoneDictKeyOf(key);
    if (!force) {
        if (const AnimDoneCallback* stored = table.Find(dictKey)) {
            // Adding the same target id and hook again is no conflict, so a script may repeat its
            // call or change the repeat flag without force. Removal through kAnimCallbackNone
            // passes this test too: without force, its id and hook must match the stored ones.
            if (stored->target.id != target.id ||
                std::strncmp(stored->target.hook, target.hook, kAnimHookNameSize) != 0)
                return AnimDoneAddResult::kTaken;
        }
    }
    if (target.kind == kAnimCallbackNone) {
        table.Remove(dictKey);
        return AnimDoneAddResult::kRemoved;
    }
    // The owner's kind is kept in the value because OwnerGone reads it from there to know how to
    // interpret the owner id.
    AnimDoneCallback value{target, repeat, key.ownerKind};
    value.target.hook[kAnimHookNameSize - 1] = '\0';
    table.Insert(dictKey, value);
    return AnimDoneAddResult::kSet;
}

const AnimDoneCallback* AnimDoneCallbacks_Find(const AnimCallbackKey& key) {
    return AnimDoneCallbacks_Table().Find(AnimDoneDictKeyOf(key));
}

namespace {

// Collects the keys the predicate picks, then removes them: removal moves entries.
template <typename Pick> int32_t RemoveWhere(Pick pick) {
    AnimDoneCallbackTable& table = AnimDoneCallbacks_Table();
    std::array<AnimDoneDictKey, kAnimDoneSlots> doomed; // every key fits: no allocation
    size_t count = 0;
    for (auto it = table.begin(); it != table.end(); ++it)
        if (pick(it.KeyOf(), *it.ValueOf())) doomed[count++] = it.KeyOf();
    // The iteration is over by now, so entries that move during a removal cannot be skipped or
    // visited twice.
    for (size_t i = 0; i < count; ++i) table.Remove(doomed[i]);
    return static_cast<int32_t>(count);
}

// An object owner is gone when its id does not unpack, is not of kind 0 or finds nothing in the
// pool. A level owner is gone when there is no wad server or no context with the id. Entries of
// other owner kinds are never purged and stay until they are removed by key or owner, or the table
// is cleared.
bool OwnerGone(const AnimDoneDictKey& key, const AnimDoneCallback& value) {
    if (value.ownerKind == kAnimCallbackGameObject) {
        const GameObjectIdParts parts = GameObjectId_Unpack(key.ownerId);
        return !parts.valid || parts.kind != 0 ||
               GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray) == nullptr;
    }
    if (value.ownerKind == kAnimCallbackLevel) {
        wadServer* wads = wadServer_Get();
        return wads == nullptr ||
               wads->FindContextById(static_cast<int32_t>(uint32_t(key.ownerId)), true) == nullptr;
    }
    return false;
}

} // namespace

// Matches on the id alone, whatever the owner's kind, and returns how many entries went.
int32_t AnimDoneCallbacks_RemoveOwner(uint64_t ownerId) {
    return RemoveWhere(
        [&](const AnimDoneDictKey& key, const AnimDoneCallback&) { return key.ownerId == ownerId; });
}

int32_t AnimDoneCallbacks_Purge() {
    return RemoveWhere(OwnerGone);
}

// Without a client or an object the key keeps its default owner, and only the location is filled
// in.
AnimCallbackKey AnimDoneCallbacks_KeyOf(anmClient* client, int32_t location) {
    AnimCallbackKey key;
    key.location = location;
    if (client != nullptr && client->gameObject != nullptr) {
        key.ownerId = GameObjectId_Of(client->gameObject);
        key.ownerKind = kAnimCallbackGameObject;
    }
    return key;
}

void LuaAnimAddDoneCallback(lua_State* L, anmClient* client, const char* name,
                            const AnimCallbackTarget& target, bool force, bool repeat) {
    // Comes before the null check, so a full table raises even for a null client. It also means
    // that Add does not answer kFull further down, where only kTaken is handled.
    if (AnimDoneCallbacks_Table().Count() >= uint64_t(kAnimDoneCapacity))
        luaL_error(L, "Animation-Done callback dictionary is full, but we are trying to add a new callback! "
                      "Programmer may need to increase capacity!");
    if (client == nullptr) return;
    goGameObject* object = client->gameObject;
    anmAnimLocation where{};
    if (client->set == nullptr || !client->set->FindAnimLocation(&where, StringHash64NoCase(name)))
        luaL_error(
            L,
            "Tried to add a done callback to animation %s on GameObject '%s', but the animation doesn't "
            "exist. Is the TriggeredByLua flag set on this animation in the Creature Editor?",
            name != nullptr ? name : "", LuaAnimGoName(object));
    const int32_t location = static_cast<int32_t>(where.Packed());
    // Runs before the table is touched, so a refused object leaves no entry behind.
    LuaAnimCheckNamedCommandable(L, client, location);
    AnimCallbackKey key = AnimDoneCallbacks_KeyOf(client, location);
    // With no object to own the entry, the target owns it: a target with id 7 is stored under
    // owner id 7 and the target's kind, so RemoveOwner and the purge work on that target.
    if (object == nullptr) {
        key.ownerId = target.id;
        key.ownerKind = target.kind;
    }
    const AnimDoneAddResult result = AnimDoneCallbacks_Add(key, target, force, repeat);
    if (result == AnimDoneAddResult::kTaken) {
        if (object == nullptr)
            luaL_error(
                L,
                "Tried to add a callback to animation %s on a global object that already has a callback. "
                "If you mean to replace the other callback, use Force = true in the lua call",
                name);
        luaL_error(
            L,
            "Tried to add a callback to animation %s on GO %s that already has a callback. If you mean to "
            "replace the other callback, use Force = true in the lua call",
            name, LuaAnimGoName(object));
    }
    // The end callback goes on the animation's players; repeat keeps it for later ends.
    anmPlayer* players[kInstallPlayers];
    int32_t count = 0;
    client->FindAnimPlayers(location, -1, players, kInstallPlayers, &count);
    // Reaches only players that exist now, up to 512. A removal request also gets here; an end
    // whose entry is gone is ignored in EndOnGameThread.
    for (int32_t i = 0; i < count && i < kInstallPlayers; ++i)
        if (players[i] != nullptr) players[i]->endCallback = &GameModule::AnimEndCallback();
}

// A null object removes the entries stored under owner id 0.
void LuaAnimClearDoneCallbacks(goGameObject* object) {
    AnimDoneCallbacks_RemoveOwner(object != nullptr ? GameObjectId_Of(object) : 0);
}

namespace {

// Ends that animation jobs report on worker threads: the table and the frame queue belong to the
// game thread, so they wait here, under a lock, for the next queue run.
enum class EndRemoval : uint8_t { kKeep, kRemove, kUnlessRepeat };
// Holds a key of ids instead of a client pointer, so a waiting end does not depend on the client
// still existing when it is taken.
struct DeferredEnd {
    AnimCallbackKey key;
    EndRemoval removal;
};
constexpr int32_t kDeferredEndCapacity = 256;
// The lock covers the array, the count and the log flag; worker threads append while the game
// thread empties.
struct DeferredEnds {
    std::mutex lock;
    DeferredEnd ends[kDeferredEndCapacity];
    int32_t count = 0;
    bool overflowLogged = false;
};

DeferredEnds& TheDeferredEnds() {
    static DeferredEnds deferred;
    return deferred;
}

void DeferEnd(const AnimCallbackKey& key, EndRemoval removal) {
    DeferredEnds& deferred = TheDeferredEnds();
    std::lock_guard guard(deferred.lock);
    // With 256 ends waiting, the next one is dropped. The message is printed once, until the next
    // take clears the flag.
    if (deferred.count == kDeferredEndCapacity) {
        if (!deferred.overflowLogged)
            tb::DebugPrintf(
                "AnimDoneCallbacks: more than %d animation ends off the game thread in one frame; "
                "the rest are dropped\n",
                kDeferredEndCapacity);
        deferred.overflowLogged = true;
        return;
    }
    deferred.ends[deferred.count++] = DeferredEnd{key, removal};
}

void EndOnGameThread(const AnimCallbackKey& key, EndRemoval removal) {
    AnimDoneCallbackTable& table = AnimDoneCallbacks_Table();
    const AnimDoneDictKey dictKey = AnimDoneDictKeyOf(key);
    const AnimDoneCallback* stored = table.Find(dictKey);
    if (stored == nullptr || stored->target.kind == kAnimCallbackNone) return;
    // kRemove drops even a repeating entry, kKeep leaves even a one-shot, and kUnlessRepeat goes
    // by the stored repeat flag.
    const bool remove =
        removal == EndRemoval::kRemove || (removal == EndRemoval::kUnlessRepeat && !stored->repeat);
    // Posting has to come before the removal, because stored points into the table and a removal
    // moves entries. The hook itself is called later, when the queue runs.
    LuaAnimCallbackQueue().Post(ExecuteLuaAnimationCallbackRequest(stored->target));
    if (remove) table.Remove(dictKey);
}

void EndOrDefer(const AnimCallbackKey& key, EndRemoval removal) {
    if (Thread_IsMainThread())
        EndOnGameThread(key, removal);
    else
        DeferEnd(key, removal);
}

} // namespace

// The ends the jobs reported, in their order, before the queue they post into runs.
void AnimDoneCallbacks_TakeDeferredEnds() {
    // The ends are copied out so that the lock is released before any of them is handled. Workers
    // can go on reporting meanwhile, and what they add waits for the next take.
    DeferredEnd ends[kDeferredEndCapacity];
    int32_t count = 0;
    {
        DeferredEnds& deferred = TheDeferredEnds();
        std::lock_guard guard(deferred.lock);
        count = deferred.count;
        std::copy(deferred.ends, deferred.ends + count, ends);
        deferred.count = 0;
        deferred.overflowLogged = false;
    }
    for (int32_t i = 0; i < count; ++i) EndOnGameThread(ends[i].key, ends[i].removal);
}

// With remove set, the entry goes even if it was registered to repeat; without it, the entry stays
// even if it was not.
void AnimDoneCallbacks_OnAnimEndKey(const AnimCallbackKey& key, bool remove) {
    EndOrDefer(key, remove ? EndRemoval::kRemove : EndRemoval::kKeep);
}

void AnimDoneCallbacks_OnAnimEnd(anmClient* client, int32_t location, bool remove) {
    AnimDoneCallbacks_OnAnimEndKey(AnimDoneCallbacks_KeyOf(client, location), remove);
}

void AnimDoneCallbacks_OnObjectAnimEnd(goGameObject* object, int32_t packedIndex, bool fire) {
    if (!fire || object == nullptr || packedIndex < 0) return;
    // Cinematics packs group << 16 | entry; the table's locations hold the group low.
    const uint32_t packed = static_cast<uint32_t>(packedIndex);
    AnimCallbackKey key;
    key.ownerId = GameObjectId_Of(object);
    key.ownerKind = kAnimCallbackGameObject;
    // Swaps the halves: group 3 with entry 7 arrives as 0x00030007 and becomes 0x00070003. Without
    // the swap, the key would not match the one stored at registration.
    key.location = static_cast<int32_t>((packed >> 16) | (packed & 0xFFFFu) << 16);
    EndOrDefer(key, EndRemoval::kUnlessRepeat);
}

void AnimDoneCallbacks_RunQueued() {
    // Taking the deferred ends first lets them fire in this run instead of the next. A further
    // take by the queue's own hook does no harm: it finds only what workers have added since.
    AnimDoneCallbacks_TakeDeferredEnds();
    LuaAnimCallbackQueue().Run();
}

void ExecuteLuaAnimationCallbackRequest::Execute(RequestContext*) {
    // The one hook-call path of the engine's callbacks: a gone target or a missing hook is skipped.
    const LuaCallbackTarget to{static_cast<int32_t>(target.kind), target.id};
    LuaCallbackDescriptor::Make(to, target.hook).Invoke();
}
