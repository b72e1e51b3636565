#include "lua/api/anim/lua_trigger_volume_callbacks.h"

#include "framework/containers/fixed_dictionary.h"
#include "gameobjects/go_pool.h"
#include "lua/frame_request_queues.h"

namespace {

constexpr uint64_t kSlots = 1025;
constexpr uint64_t kCapacity = kSlots - 1;

using VolumeTable = FixedDictionary<uint64_t, LuaCallbackTarget>;

VolumeTable& Table() {
    static VolumeTable::Slot slots[kSlots];
    static VolumeTable table(slots, kSlots - 1);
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
    if (target.kind == LuaCallbackTarget::kNone) {
        table.Remove(volumeId);
        return true;
    }
    if (!table.Contains(volumeId) && table.Count() >= kCapacity) return false;
    table.Insert(volumeId, target);
    return true;
}

LuaCallbackTarget LuaTriggerVolume_Find(uint64_t volumeId) {
    return Table().FindOr(volumeId, LuaCallbackTarget{});
}

void LuaTriggerVolume_Reset() {
    Table().Clear();
}

void LuaTriggerVolume_OnZoneEvent(goGameObject* volume, goGameObject* other, uint64_t userData, bool enter) {
    const uint64_t id = volume != nullptr ? GameObjectId_Of(volume) : 0;
    const LuaCallbackTarget target = LuaTriggerVolume_Find(id);
    if (!target.IsSet()) return;
    LuaTriggerVolumeCallbackQueue().Post(ExecuteLuaTriggerVolumeCallbackRequest(
        target, enter ? kOnMarkerEnterZone : kOnMarkerExitZone, volume, other, userData));
}

ExecuteLuaTriggerVolumeCallbackRequest::ExecuteLuaTriggerVolumeCallbackRequest(
    const LuaCallbackTarget& target, const char* hook, goGameObject* volumeObject, goGameObject* otherObject,
    uint64_t data)
    : callback(LuaCallbackDescriptor::Make(target, hook)),
      volume(volumeObject != nullptr ? GameObjectId_Of(volumeObject) : 0),
      other(otherObject != nullptr ? GameObjectId_Of(otherObject) : 0), userData(data) {}

void ExecuteLuaTriggerVolumeCallbackRequest::Execute(RequestContext*) {
    callback.InvokeTriggerVolume(Resolve(volume), Resolve(other), userData);
}
