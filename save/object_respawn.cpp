#include "save/object_respawn.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

namespace {

ObjectRespawnHooks g_respawnHooks{};

// The level is the current package while its pool hands the object out and registers it.
class CurrentPackage {
public:
    explicit CurrentPackage(wadContext* level) {
        if (level != nullptr && wadCurrentContext() != level && wadServer_Get() != nullptr) {
            wadServer_Get()->PushContext(level);
            pushed_ = true;
        }
    }
    ~CurrentPackage() {
        if (pushed_) wadServer_Get()->PopContext();
    }
    CurrentPackage(const CurrentPackage&) = delete;
    CurrentPackage& operator=(const CurrentPackage&) = delete;

private:
    bool pushed_ = false;
};

} // namespace

void ObjectRespawn_InstallHooks(const ObjectRespawnHooks* hooks) {
    g_respawnHooks = hooks != nullptr ? *hooks : ObjectRespawnHooks{};
}

Object_SaveListItem* Object_SaveListItem_Capture(goGameObject* object, int32_t spawnId, uint64_t ownerKey) {
    if (object == nullptr) return nullptr;
    const goTemplateRecord* templateRecord = goRecord_TemplateOf(object->parameters);
    if (templateRecord == nullptr || templateRecord->name[0] == '\0') return nullptr;
    ObjectAnimationState anim{-1, 0.0f, 1.0f, 0, false};
    if (g_respawnHooks.animationState != nullptr && !g_respawnHooks.animationState(object, &anim))
        anim = ObjectAnimationState{-1, 0.0f, 1.0f, 0, false};
    // Nothing would take such a prop away after a load: it is not saved.
    if (anim.despawnAtEnd &&
        (g_respawnHooks.hasDespawnCallback == nullptr || !g_respawnHooks.hasDespawnCallback(object)))
        return nullptr;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const int32_t slot = (object->state & kGoStateRegistered) != 0 ? object->slotIndex : -1;
    auto* item = new Object_SaveListItem(spawnId, world, templateRecord->name, anim.index, anim.time,
                                         anim.rate, anim.mode, anim.despawnAtEnd, ownerKey, 0, 0, 0, slot);
    if (item == nullptr)
        tb::DebugPrintf("ObjectRespawn: no Object item free; '%s' is not saved\n", templateRecord->name);
    return item;
}

goGameObject* Object_SaveListItem::Respawn(wadContext* level, uint64_t* ownerKeyOut) const {
    if (level == nullptr) return nullptr;
    CurrentPackage current(level);
    const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByHash(templateHash));
    if (templateRecord == nullptr) return nullptr;
    goGameObject* object = goGameObject_AcquireFromPool(templateRecord);
    if (object == nullptr) {
        tb::DebugPrintf("ObjectRespawn: template %016llx has no free pooled object; not respawned\n",
                        static_cast<unsigned long long>(templateHash));
        return nullptr;
    }
    Mat44 world;
    CompactTransform_Unpack(&world, transform);
    object->transform.local = world;
    object->transform.node.Touch();
    if (ownerKeyOut != nullptr) *ownerKeyOut = ownerKey;
    // Slot 0 is handed out only on request, so -1 asks for nothing.
    goSpawnRequest request{0, objectSlot >= 0 ? uint32_t(objectSlot) : 0u};
    (void)GameObjectPool_Register(object, level->wadId, objectSlot >= 0 ? &request : nullptr);
    // Kinds 1 (Breakable) and 2 (PushPull) spawn with their controller's data; any other is a
    // plain prop, shown at full opacity.
    if (controllerKind != 1 && controllerKind != 2) {
        goGameObject_SetModelFlag(object);
        object->factors[0] = HalfFromFloat(1.0f);
    }
    if (animIndex >= 0 && g_respawnHooks.playSaved != nullptr) g_respawnHooks.playSaved(object, *this);
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
    return object;
}
