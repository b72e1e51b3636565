/*
 * Keeps one table from a volume's object id to the script target that handles its zone events, and
 * turns each event into a queued hook call. Registering, clearing and pruning change the table; an
 * event looks the target up, copies it with the object ids into a request and posts it, and the
 * hook is called when the queue runs. The EntityZoneHandlers functions work on the same table and
 * queue as the LuaTriggerVolume ones, so an entry set through either group is seen by both.
 */
#include "lua/api/anim/lua_trigger_volume_callbacks.h"

#include "core/system/debug_output.h"
#include "framework/containers/fixed_dictionary.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_zone_flags.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/requests/frame_request_queues.h"

#include <array>

namespace {

constexpr uint64_t kSlots = 1025;
constexpr uint64_t kCapacity = kSlots - 1;

using VolumeTable = FixedDictionary<uint64_t, LuaCallbackTarget>;

// The table runs nearly full: tags keep a find to a cache line or two of its probe.
VolumeTable& Table() {
    // Storage and table are function statics, built at the first call; the table is made over the
    // two arrays, so all three must live equally long.
    static VolumeTable::Slot slots[kSlots];
    static uint8_t tags[VolumeTable::TagBytes(kSlots - 1)];
    static VolumeTable table(slots, kSlots - 1, tags);
    return table;
}

// Only an id of the object itself (valid, no sub-object bits) resolves.
goGameObject* Resolve(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    return parts.valid && parts.kind == 0 ? GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray)
                                          : nullptr;
}

} // namespace

bool LuaTriggerVolume_Register(uint64_t volumeId, const LuaCallbackTarget& target) {
    VolumeTable& table = Table();
    // Removal comes before the capacity test, so an entry can be taken out of a full table.
    if (target.kind == LuaCallbackTarget::kNone) {
        table.Remove(volumeId);
        return true;
    }
    // With 1,024 entries a new id is refused, while an id already present passes and gets its new
    // target.
    if (volumeId != 0 && table.Count() >= kCapacity && !table.Contains(volumeId)) {
        // A script must not stop the program by registering handlers: refused, said once.
        static bool said = false;
        if (!said) tb::DebugPrintf("error: %s\n", kFixedDictionaryFullMessage);
        said = true;
        return false;
    }
    table.Insert(volumeId, target);
    return true;
}

LuaCallbackTarget LuaTriggerVolume_Find(uint64_t volumeId) {
    return Table().FindOr(volumeId, LuaCallbackTarget{});
}

void LuaTriggerVolume_Reset() {
    Table().Clear();
}

// The target is copied at post time: a handler changed or removed before the queue runs does not
// alter a request already posted.
void LuaTriggerVolume_OnZoneEvent(goGameObject* volume, goGameObject* other, uint64_t userData, bool enter) {
    const uint64_t id = volume != nullptr ? GameObjectId_Of(volume) : 0;
    const LuaCallbackTarget target = LuaTriggerVolume_Find(id);
    if (!target.IsSet()) return;
    LuaTriggerVolumeCallbackQueue().Post(ExecuteLuaTriggerVolumeCallbackRequest(
        target, enter ? kOnMarkerEnterZone : kOnMarkerExitZone, volume, other, userData));
}

// Keeps ids instead of pointers, because an object may be destroyed between the post and Execute;
// a null object becomes id 0.
ExecuteLuaTriggerVolumeCallbackRequest::ExecuteLuaTriggerVolumeCallbackRequest(
    const LuaCallbackTarget& target, const char* hook, goGameObject* volumeObject, goGameObject* otherObject,
    uint64_t data)
    : callback(LuaCallbackDescriptor::Make(target, hook)),
      volume(volumeObject != nullptr ? GameObjectId_Of(volumeObject) : 0),
      other(otherObject != nullptr ? GameObjectId_Of(otherObject) : 0), userData(data) {}

void ExecuteLuaTriggerVolumeCallbackRequest::Execute(RequestContext*) {
    callback.InvokeTriggerVolume(Resolve(volume), Resolve(other), userData);
}

// Entity zone handlers

namespace {

// Same path as LuaTriggerVolume_OnZoneEvent, but the marker's id travels as the user data and the
// target found goes back to the caller.
LuaCallbackTarget Post(goGameObject* owner, goGameObject* markerObject, uint64_t markerId, bool enter) {
    const LuaCallbackTarget target = LuaTriggerVolume_Find(owner != nullptr ? GameObjectId_Of(owner) : 0);
    if (!target.IsSet()) return target;
    LuaTriggerVolumeCallbackQueue().Post(ExecuteLuaTriggerVolumeCallbackRequest(
        target, enter ? kOnMarkerEnterZone : kOnMarkerExitZone, owner, markerObject, markerId));
    return target;
}

// An object handler also needs the object behind the key to resolve; then both kinds need a client
// with a Lua state. A target of any other kind counts as not running.
bool ScriptRuns(uint64_t key, const LuaCallbackTarget& target) {
    if (target.kind == LuaCallbackTarget::kGameObject && Resolve(key) == nullptr) return false;
    if (target.kind != LuaCallbackTarget::kGameObject && target.kind != LuaCallbackTarget::kLevel) return false;
    LuaSubObjectClient* sub = nullptr;
    const LuaClientBase* client = LuaFindClientForTarget(LuaScriptTarget{target.target, target.kind}, &sub);
    return client != nullptr && client->state != nullptr;
}

} // namespace

// Forgets the queue as well, so requests posted earlier do not carry over;
// EntityZoneHandlers_Clear empties the table alone.
void EntityZoneHandlers_Create() {
    Table().Clear();
    LuaTriggerVolumeCallbackQueue().Forget();
}

void EntityZoneHandlers_Clear() {
    Table().Clear();
}

bool EntityZoneHandlers_Set(goGameObject* object, const LuaCallbackTarget& handler) {
    if (object == nullptr) return false;
    object->state |= kGoStateZoneCallbacks;
    return LuaTriggerVolume_Register(GameObjectId_Of(object), handler);
}

LuaCallbackTarget EntityZoneHandlers_PostEnter(goGameObject* owner, goGameObject* markerObject, uint64_t markerId) {
    return Post(owner, markerObject, markerId, true);
}

LuaCallbackTarget EntityZoneHandlers_PostExit(goGameObject* owner, goGameObject* markerObject, uint64_t markerId) {
    return Post(owner, markerObject, markerId, false);
}

void EntityZoneHandlers_Flush() {
    LuaTriggerVolumeCallbackQueue().Run();
}

int32_t EntityZoneHandlers_Prune() {
    VolumeTable& table = Table();
    // Collected first, removed after: removal moves entries under the walk.
    std::array<uint64_t, kSlots + 1> doomed; // every key fits: no allocation
    size_t count = 0;
    for (auto it = table.begin(); it != table.end(); ++it)
        if (!ScriptRuns(it.KeyOf(), *it.ValueOf())) doomed[count++] = it.KeyOf();
    for (size_t i = 0; i < count; ++i) table.Remove(doomed[i]);
    return static_cast<int32_t>(count);
}

uint64_t EntityZoneHandlers_Count() {
    return Table().Count();
}
