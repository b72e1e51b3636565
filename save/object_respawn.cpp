#include "save/object_respawn.h"

#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_server.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
    const ObjectAnimationState anim = ObjectRespawn_CaptureAnimation(object);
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
    // Save data: a place that is no number would put the prop nowhere.
    if (!std::isfinite(transform.x) || !std::isfinite(transform.y) || !std::isfinite(transform.z)) {
        tb::DebugPrintf("ObjectRespawn: prop %016llx has a saved place that is no number; not respawned\n",
                        static_cast<unsigned long long>(templateHash));
        return nullptr;
    }
    CurrentPackage current(level);
    const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByHash(templateHash));
    if (templateRecord == nullptr) return nullptr;
    Mat44 world;
    CompactTransform_Unpack(&world, transform);
    // A caller that takes the owner key makes the element itself.
    const uint64_t spawnKey = ownerKeyOut != nullptr ? 0 : ownerKey;
    goGameObject* object = g_respawnHooks.spawnObject != nullptr
                               ? g_respawnHooks.spawnObject(world, templateHash, spawnKey,
                                                            ownerKeyOut == nullptr && ownerKey == 0)
                               : goGameObject_AcquireFromPool(templateRecord);
    if (object == nullptr) {
        tb::DebugPrintf("ObjectRespawn: template %016llx has no free pooled object; not respawned\n",
                        static_cast<unsigned long long>(templateHash));
        return nullptr;
    }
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
    ObjectRespawn_PlaySaved(object, *this);
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
    return object;
}

// Creatures

const char* CreatureRespawn_Machine(int32_t kind, bool reactive) {
    if (reactive) return kind >= 5 && kind <= 7 ? "Reactive" : nullptr;
    if ((kind >= 1 && kind <= 4) || kind == 7) return "Enemy1";
    return kind == 8 ? "Vehicle" : nullptr;
}

namespace {

// The template's object with its machine, placed at the saved placement; its owner key handed
// out. Null (logged) when the template is missing, refused or nothing was spawned.
goGameObject* SpawnCreature(wadContext* level, const CreatureSaveState& state, bool reactive,
                            uint64_t ownerKey, uint64_t* ownerKeyOut, const void* data) {
    if (level == nullptr) return nullptr;
    CurrentPackage current(level);
    const uint64_t templateHash = state.templateHash;
    const int32_t kind =
        g_respawnHooks.creatureKind != nullptr ? g_respawnHooks.creatureKind(templateHash, level) : -1;
    if (kind < 0) {
        tb::DebugPrintf("ObjectRespawn: Can't find game object '%016llx'\n",
                        static_cast<unsigned long long>(templateHash));
        return nullptr;
    }
    const char* machine = CreatureRespawn_Machine(kind, reactive);
    if (machine == nullptr) {
        tb::DebugPrintf("ObjectRespawn: creature template %016llx of kind %d is not %s\n",
                        static_cast<unsigned long long>(templateHash), kind,
                        reactive ? "a reactive creature" : "an enemy or a vehicle");
        return nullptr;
    }
    // Save data: a place that is no number would put the creature nowhere.
    const CompactTransform& placement = state.placement.transform;
    if (!std::isfinite(placement.x) || !std::isfinite(placement.y) || !std::isfinite(placement.z)) {
        tb::DebugPrintf(
            "ObjectRespawn: creature %016llx has a saved place that is no number; not respawned\n",
            static_cast<unsigned long long>(templateHash));
        return nullptr;
    }
    Mat44 world;
    CompactTransform_Unpack(&world, placement);
    const uint64_t spawnKey = ownerKeyOut != nullptr ? 0 : ownerKey;
    goGameObject* object =
        g_respawnHooks.spawnCreature != nullptr
            ? g_respawnHooks.spawnCreature(world, templateHash, spawnKey,
                                           ownerKeyOut == nullptr && ownerKey == 0, machine, data)
            : nullptr;
    if (object == nullptr) {
        tb::DebugPrintf("ObjectRespawn: creature template %016llx spawned nothing\n",
                        static_cast<unsigned long long>(templateHash));
        return nullptr;
    }
    if (ownerKeyOut != nullptr) *ownerKeyOut = ownerKey;
    return object;
}

void Activate(goGameObject* object) {
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
}

} // namespace

goGameObject* Reactive_SaveListItem::Respawn(wadContext* level, uint64_t* ownerKeyOut) const {
    goGameObject* object = SpawnCreature(level, creatureState, true, ownerKey, ownerKeyOut, &creatureState);
    if (object == nullptr) return nullptr;
    goSpawnRequest request{0, objectSlot >= 0 ? uint32_t(objectSlot) : 0u};
    (void)GameObjectPool_Register(object, level->wadId, objectSlot >= 0 ? &request : nullptr);
    Activate(object);
    return object;
}

goGameObject* Enemy_SaveListItem::Respawn(wadContext* level, uint64_t* ownerKeyOut) const {
    // A wave's creature without a spawner entity is made again by its wave.
    if (waveIdA != -1 && waveIdB != -1 && spawnId == -1) return nullptr;
    goGameObject* object = SpawnCreature(level, record.state, false, ownerKey, ownerKeyOut, &record);
    if (object == nullptr) return nullptr;
    if (unbound == 1) {
        goSpawnRequest request{0, 0};
        (void)GameObjectPool_Register(object, 0, &request);
    } else {
        goSpawnRequest request{0, objectSlot >= 0 ? uint32_t(objectSlot) : 0u};
        (void)GameObjectPool_Register(object, level->wadId, objectSlot >= 0 ? &request : nullptr);
    }
    Activate(object);
    // The object script's saved state; a client whose machine has not started keeps it for then.
    LuaSubObjectClient* sub = nullptr;
    LuaClientBase* script = blobSize > 0 ? GetLuaClient(object, &sub) : nullptr;
    if (script != nullptr)
        script->Unpickle(blob, uint32_t(std::min<int32_t>(blobSize, int32_t(kEnemyBlobCapacity))));
    return object;
}

// Animation

namespace {

// The data animators a capture looks through, by kind.
constexpr int32_t kLastAnimatorKind = 11;
// PlayAnim's arguments for a saved animation: every started player, a fresh start, the default
// blend and its curve.
constexpr int32_t kSavedPlayers = 512;
constexpr float kSavedBlend = -1.0f;
constexpr uint16_t kSavedCurve = 256;

} // namespace

Object_SaveListItem_Callback& Object_SaveListItem_Callback::Instance() {
    static Object_SaveListItem_Callback instance;
    return instance;
}

void Object_SaveListItem_Callback::OnPlayerEvent(anmPlayer* player, int32_t event) {
    if (player == nullptr || event != kPlayerEventPassedEnd) return;
    // A looping clip passes its end again: the object goes once.
    player->SetEndCallback(nullptr);
    anmClient* client = player->GetClient();
    if (client != nullptr && client->owner != nullptr) Go_DespawnLevelEntity(client->owner);
}

anmPlayerEndCallback* AnimEndCallback_GetFirst(anmClient* client) {
    if (client == nullptr) return nullptr;
    for (int32_t kind = 0; kind <= kLastAnimatorKind; ++kind) {
        anmDataAnimator* animator = client->FindDataAnimator(kind);
        anmPlayer* player = animator != nullptr ? animator->GetCurrentPlayer() : nullptr;
        if (player != nullptr && player->endCallback != nullptr) return player->endCallback;
    }
    return nullptr;
}

bool AnimEndCallback_IsObjectDespawn(anmClient* client) {
    return AnimEndCallback_GetFirst(client) == &Object_SaveListItem_Callback::Instance();
}

ObjectAnimationState ObjectRespawn_CaptureAnimation(const goGameObject* object) {
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr) return ObjectAnimationState{-1, 0.0f, 1.0f, 0, false};
    const int32_t index = client->GetCurrentAnimIndex();
    // The rate without the world's slow motion: the frame step over group 0's step. A paused
    // world has no step to divide by; the client's own rate stands then.
    const float worldStep = FrameClock_TimeGroupStep(0);
    const float rate = worldStep > 0.0f ? client->GetFrameStep() / worldStep : client->rate;
    return ObjectAnimationState{static_cast<int16_t>(index >= -1 && index <= INT16_MAX ? index : -1),
                                anmNode_MaxPlayerTime(&client->root), rate,
                                static_cast<int32_t>(client->GetCombinedPlayerFlags()),
                                AnimEndCallback_IsObjectDespawn(client)};
}

void ObjectRespawn_PlaySaved(goGameObject* object, const Object_SaveListItem& item) {
    if (item.animIndex < 0) return;
    anmClient* client = anmClient_OfObject(object);
    if (client == nullptr || client->set == nullptr) return;
    anmPlayer* players[kSavedPlayers];
    const uint32_t started = client->PlayAnimByIndex(uint32_t(item.animIndex), players, kSavedPlayers, true,
                                                     false, kSavedBlend, kSavedCurve);
    anmPlayer* longest = nullptr;
    for (uint32_t i = 0; i < started; ++i) {
        players[i]->MarkEntryChanged();
        if (longest == nullptr || players[i]->Duration() > longest->Duration()) longest = players[i];
    }
    if (item.despawnAtEnd != 0 && longest != nullptr)
        longest->SetEndCallback(&Object_SaveListItem_Callback::Instance());
    float time = item.animTime, rate = item.animRate;
    // Save data: a clock that is no number would never move again.
    if (!std::isfinite(time) || !std::isfinite(rate)) {
        tb::DebugPrintf(
            "ObjectRespawn: saved animation time %g or rate %g is no number; played from 0 at rate 1\n",
            double(time), double(rate));
        time = 0.0f;
        rate = 1.0f;
    }
    // One frame's step early: the tick below lands on the saved time.
    client->rate = rate;
    client->root.SetTime(time - client->GetFrameStep());
    if (item.animMode != -1) client->ClearPlayerModeBits();
    client->SetPlayerFlags((item.animMode != -1 ? uint32_t(item.animMode) : 0u) | kAnmPlayerKeptByReset);
    if (anmServer* server = anmServer_Get())
        server->RequestTick(client);
    else
        client->Tick();
    if (!client->IsActive() && client->context != nullptr) client->context->ActivateClient(client);
}
