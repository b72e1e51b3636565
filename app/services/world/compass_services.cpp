#include "app/services/world/compass_services.h"

#include "app/boot/run_report.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_tables.h"
#include "cinematics/visibility.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/quests/quest_manager.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/clients/lua_level_client.h"
#include "render/ren/materials/ren_material.h"
#include "render/streaming/ren_model.h"
#include "resources/wad_context.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

namespace {

using S = eSeam;

const void* FindAsset(uint64_t hash, int32_t type) {
    const void* found = Wad_FindAsset(hash, nullptr, type);
    return found != nullptr ? found : Wad_FindAsset(hash, WadStream_PermContext(), type);
}

// The live player's creature: where it stands and how it moves. Its move state, boat flag and
// vehicle are the movement's and the vehicles' (not built yet: none).
bool GetPlayer(CompassPlayer* out) {
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    Mat44 world = Mat44_Identity();
    creature->gameObject->transform.GetWorldMatrix(&world);
    *out = CompassPlayer{};
    out->position[0] = Vec4_GetX(world.r[3]);
    out->position[1] = Vec4_GetY(world.r[3]);
    out->position[2] = Vec4_GetZ(world.r[3]);
    float velocity[4] = {};
    creature->GetVelocity(velocity);
    for (int32_t i = 0; i < 3; ++i) out->velocity[i] = velocity[i];
    Seam(S::kCompass_Player);
    return true;
}

void ForEachActiveWad(void (*visit)(void* context, const char* name), void* context) {
    for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r))
        if (r->slot >= 0 || (r->flags & kWadLevelActive) != 0) visit(context, r->name);
}

bool FirstLevel(LuaClientBase** client, wadContext** package) {
    WadLevelSlot* slot = WadStream_FirstSlot();
    if (slot == nullptr || slot->context == nullptr) return false;
    *package = slot->context;
    *client = LuaLevelClientOf(slot->context);
    return *client != nullptr;
}

// The level-data variable's first byte (the realm index the level scripts keep).
bool ReadLevelByte(const char* name, int8_t* out) {
    uint64_t value = 0;
    if (LevelData_GetVariable(name, &value, 0) == kSliNotHandled) return false;
    *out = static_cast<int8_t>(value & 0xFFu);
    return true;
}

goGameObject* SpawnFromResource(uint64_t) {
    Seam(S::kCompass_Hud);
    return nullptr;
}
void ReleaseToResource(uint64_t, goGameObject*) {
    Seam(S::kCompass_Hud);
}
// Hidden on its own account (group bit 22), so a show from elsewhere keeps it hidden; an
// object already hidden is not switched off again.
void HideObject(goGameObject* object) {
    bool shown = false;
    if (!Go_IsShown(object, &shown)) return;
    Go_SetShownFlag(object, false);
    if (shown) Go_SetVisibleNow(object, false);
}
void HideAllObjects() {
    Seam(S::kCompass_Hud);
}
// The key of the entry the last show added: a stop removes exactly that one, even when the
// marker has gone or changed its icon class since, from the object it was put on (by id, so an
// object that went since is not touched; one without an id is the compass's placer).
uint64_t g_proximityKey = 0;
uint64_t g_proximityObjectId = 0;

void StopProximityEffect(uint64_t) {
    goGameObject* object =
        g_proximityObjectId != 0 ? GameObjectId_Resolve(g_proximityObjectId) : CompassBar_ProximityObject();
    if (object != nullptr && g_proximityKey != 0)
        UIMarkerElement_RemoveEntries(Marker_FindForGameObject(object), g_proximityKey, true);
    g_proximityKey = 0;
    g_proximityObjectId = 0;
}
void ShowProximityEffect(goGameObject* object, const float* position, uint64_t entryKey) {
    object->transform.local.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
    if (entryKey == 0) return;
    UIMarkerElement* element = Marker_FindForGameObject(object);
    if (element == nullptr) {
        tb::DebugPrintf("Compass: the marker icon placer '%s' has no UI marker element\n", object->GetName());
        return;
    }
    if (UIMarkerElement_AddEntry(element, entryKey, 0, kMPIconNoButton) == nullptr) return;
    g_proximityKey = entryKey;
    g_proximityObjectId = GameObjectId_Of(object);
}
// Made and activated like any object made by name, then given an id in its package's pool; one
// that gets no id still serves as the placer (logged), as nothing names it by id.
goGameObject* InstantiateNamedObject(uint64_t nameHash) {
    goGameObject* object = goServer_CreateObjectByHash(nameHash);
    if (object != nullptr && !GameObjectPool_RegisterInPackagePool(object, nullptr))
        tb::DebugPrintf("Compass: the marker icon placer '%s' has no pool slot\n", object->GetName());
    return object;
}
void ReshowQuestMarkers() {
    QuestManager::Instance().ShowAllTrackedMarkers();
}

// Where the live player stands and faces, for the script's nearby-marker question.
bool PlayerPose(float position[4], float facing[4]) {
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    Mat44 world = Mat44_Identity();
    creature->gameObject->transform.GetWorldMatrix(&world);
    Vec4 ahead;
    creature->GetFacing(&ahead);
    const float p[4] = {Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 1.0f};
    const float f[4] = {Vec4_GetX(ahead), Vec4_GetY(ahead), Vec4_GetZ(ahead), 0.0f};
    for (int32_t i = 0; i < 4; ++i) position[i] = p[i], facing[i] = f[i];
    return true;
}
bool PlayerHidesCompass() {
    Seam(S::kCompass_PlayerHides);
    return false;
}
bool PlayerLevelWad(uint64_t*) {
    Seam(S::kMap_PlayerLevel);
    return false;
}

// The object's render models (sub-kind 2) stream every mip of what they show.
bool LoadHighMips(goGameObject* object, const uint64_t* variants, int32_t variantCount) {
    Seam(S::kPickup_HighMipParts);
    renSwapKeyList keys{};
    for (int32_t i = 0; i < variantCount; ++i) keys.Append(variants[i]);
    bool resident = true;
    for (goClient* c = object->FirstClient(kGoClientTypeModel); c != nullptr; c = c->objectLink)
        if (c->SubKind() == 2)
            resident = renModel_RequestFullResidency(static_cast<renModel*>(c), &keys) && resident;
    return resident;
}

} // namespace

void CompassServices_Install() {
    CompassHost& host = Compass_Host();
    host = CompassHost{};
    host.findAsset = &FindAsset;
    host.viewOf = &WadData_ViewOf;
    host.getPlayer = &GetPlayer;
    host.forEachActiveWad = &ForEachActiveWad;
    host.firstLevel = &FirstLevel;
    host.readLevelByte = &ReadLevelByte;
    host.spawnFromResource = &SpawnFromResource;
    host.releaseToResource = &ReleaseToResource;
    host.hideObject = &HideObject;
    host.hideAllObjects = &HideAllObjects;
    host.stopProximityEffect = &StopProximityEffect;
    host.showProximityEffect = &ShowProximityEffect;
    host.instantiateNamedObject = &InstantiateNamedObject;
    host.reshowQuestMarkers = &ReshowQuestMarkers;
    static constexpr LuaSystemsServices kScripts{&PlayerPose, &PlayerHidesCompass, &PlayerLevelWad,
                                                 &LoadHighMips};
    LuaSystems_Install(&kScripts);
}

void CompassServices_BuildGraph() {
    const CompassGraphStats stats = CompassGraph_Build();
    RunReport_Line("compass: settings %s, graph of %u nodes and %u neighbours",
                   GetCompassGlobals() != nullptr ? "applied" : "absent", stats.nodes, stats.neighbours);
}
