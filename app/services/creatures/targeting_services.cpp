/*
 * Connects the player's targeting to the rest of the game by filling hook tables for the camera,
 * UI markers, indicator objects, Lua level hooks and the scripts' targeting nodes.
 * TargetingServices_RunAutoTarget runs the search and TargetingServices_FinishAutoTarget applies
 * its result, while LaterStep does the marker, awareness and paint work at the player's own update
 * steps. The script nodes gather into one shared ControllerTargeting, whose icon flag LaterStep
 * copies to the player. Current-target markers and indicator objects can be destroyed elsewhere,
 * so their pointers are checked against the UI's list or a stored id.
 */
#include "app/services/creatures/targeting_services.h"

#include "anim/anm_client.h"
#include "app/boot/run_report.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/services/creatures/ai_state_services.h"
#include "app/services/presentation/camera_services.h"
#include "cinematics/script_anims.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/ai/fight/ai_predicates.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameobjects/player/targeting/player_indicators.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/weapons/arrows/target_paint.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_server.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_list.h"
#include "render/ren/culling/ren_spheres.h"
#include "render/ren/materials/ren_material_swaps.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/aim_nodes/targeting_nodes.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

namespace {

using S = eSeam;

constexpr float kObjectVisibleRadius = 1.0f;
constexpr float kMarkerAnimationRate = 20.0f;

// The laterStep hook that was installed before this one, null for none. LaterStep passes each step
// on to it after its own work, so the earlier hook still sees the whole sequence.
void (*g_previousLaterStep)(goPlayer*, int32_t) = nullptr;

// The player's controller targeting parameters, which its SCR_Targeting nodes gather into.
ControllerTargeting g_playerTargeting{};

// Hands out the shared parameters only for the current player's creature. A null creature, another
// creature or no player gives null, so nodes on them cannot write into the player's state.
ControllerTargeting* NodeTargeting(goSoldier* creature) {
    return g_player != nullptr && creature != nullptr && creature == g_player->creature ? &g_playerTargeting
                                                                                        : nullptr;
}

void LaterStep(goPlayer* player, int32_t step) {
    if (step == kPlayerStepLockMarker) Player_UpdateLockMarker(player);
    if (step == kPlayerStepCurrentTarget) {
        // Bit 10 is the scripts' "show targeting icons".
        uint32_t& flags = player->targeting.controllerFlags;
        // Assigns the bit both ways: a cleared node flag also clears the player's, and the other
        // controller flags keep their values.
        flags = (g_playerTargeting.flags & kShowTargetingIcons) != 0 ? flags | kPlayerControlTargetIcons
                                                                     : flags & ~kPlayerControlTargetIcons;
        Player_UpdateCurrentTargetMarker(player);
    }
    if (step == kPlayerStepHud) Player_UpdateEnemyMarks(player);
    if (step == kPlayerStepIndicators) Player_UpdateEnemyAwareness(player);
    // The painting window runs on the player's own clock, only while its update runs.
    if (step == kPlayerStepTargetPaint && player->creature != nullptr)
        arrows::TargetPaint_Update(player->creature->GetScaledDeltaTime());
    if (g_previousLaterStep != nullptr) g_previousLaterStep(player, step);
}

// After the destructor's lock-marker release: the current-target marker and the indicator
// objects go too.
void PlayerTeardown(goPlayer* player) {
    Player_ReleaseCurrentTargetMarker(player);
    // Resets the node parameters too, so the next player does not start with flags gathered for
    // this one.
    g_playerTargeting = ControllerTargeting{};
    OffscreenIndicators_Release();
}

// A marker def the UI still holds, of the current-target definition: package releases destroy
// defs behind their makers' backs.
constexpr uint64_t kCurrentTargetDef = StringHash64NoCase("Current_Target");
// Compares addresses along the UI's list and does not read through marker itself, so the pointer
// may be stale. The key test covers an address that was freed and then reused by a def of another
// definition: that gives null too.
UIMarkerDef* LiveDef(void* marker) {
    for (UIMarkerDef* def = UIMarkerDef_First(); def != nullptr; def = def->next)
        if (def == marker)
            return def->entry != nullptr && def->entry->key == kCurrentTargetDef ? def : nullptr;
    return nullptr;
}

void* CreateMarker(uint64_t definition, Vec4 at) {
    float position[4];
    Vec4_Store(Vec4_WithW(at, 1.0f), position);
    UIMarkerDef* def = UIMarkerDef_Create(definition, position);
    UIMarkerDef_Link(def);
    return def;
}

bool PlaceMarker(void* marker, Vec4 at) {
    UIMarkerDef* def = LiveDef(marker);
    if (def != nullptr) Vec4_Store(Vec4_WithW(at, 1.0f), def->position);
    return def != nullptr;
}

// Looks the def up first, so a stale pointer turns into null rather than being destroyed a second
// time.
void DestroyMarker(void* marker) {
    UIMarkerDef_Destroy(LiveDef(marker));
}

// The filtered search of SCR_ForcePlayerToFilteredTarget: the current player's secondary choice.
uint64_t FindFilteredTarget(goSoldier*, uint64_t current, int32_t parameter, float range, bool stun) {
    if (g_player == nullptr) return 0;
    const TargetFilter filter{static_cast<uint8_t>(stun ? 1 : 0)};
    int32_t point = 0;
    return Player_ChooseSecondary(g_player, current, parameter, range, &filter, &point);
}

void InstallTargetingNodes() {
    g_playerTargeting = ControllerTargeting{};
    TargetingAccess a = TargetingNodes();
    a.controller = &NodeTargeting;
    a.findFilteredTarget = &FindFilteredTarget;
    a.defaultRange = [] { return Player_AutoTargetRange(g_player); };
    TargetingNodes_Install(&a);
}

// Drawn last frame: the object's place lies in the main view.
bool ObjectVisible(const goGameObject* object) {
    Mat44 world;
    const_cast<goGameObject*>(object)->transform.GetWorldMatrix(&world);
    const Vec4 p = world.r[3];
    // Packs the test sphere as centre in xyz and radius in w: an object at (4, 2, 9) is tested as
    // (4, 2, 9, 1). With the radius it can still count as visible when its centre is slightly
    // outside the view.
    return Camera_IsSphereVisible(Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), kObjectVisibleRadius));
}

// The running level script that defines the hook, called with its Level. The Lua server's own
// client list: the active-level query of the Lua neighbours has no owner yet and answers none.
void LevelHook(const char* name) {
    LuaServer* server = LuaServer_Get();
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->ActiveClientCount(); ++i) {
        LuaClientBase* client = server->ActiveClients()[i];
        if (client == nullptr || client->ClientKind() != kLuaClientLevel) continue;
        auto* level = static_cast<LuaLevelClient*>(client);
        // Clients that are not both running and started are passed over. The state test matters
        // for the stack calls below, which need a created VM.
        if (!level->Running() || (level->levelFlags & LuaLevelClient::kStarted) == 0 ||
            level->state == nullptr)
            continue;
        lua_State* L = level->state;
        const int top = lua_gettop(L);
        bool called = false;
        {
            ScopedLuaRequestQueueImmediate scope(level);
            if (LuaPushHookWithLevel(level, level->GetWadContext(), name)) {
                LuaCallHook(level, nullptr, name, 0, top);
                called = true;
            }
        }
        // Brings the stack back to its height before the lookup, whether or not a hook was pushed,
        // so repeated calls leave nothing behind on the level's state.
        lua_settop(L, top);
        if (called) return;
    }
}

UIMarkerElement* AsElement(void* e) {
    return static_cast<UIMarkerElement*>(e);
}

// The hooks pass elements and entries as plain void pointers, so the caller needs none of the UI's
// types. What element and addEntry return has to come back unchanged to the other hooks, which
// cast it to UIMarkerElement or UIMarkerEntry without a check.
void InstallMarkerElements() {
    MarkerElementHooks m{};
    m.element = [](goSoldier* creature) -> void* {
        return creature->gameObject != nullptr ? Marker_FindForGameObject(creature->gameObject) : nullptr;
    };
    m.addEntry = [](void* e, uint64_t key, uint64_t joint) -> void* {
        UIMarkerEntry* entry = UIMarkerElement_AddEntry(AsElement(e), key, joint, kMPIconNoButton);
        if (entry != nullptr) entry->closing = 0;
        return entry;
    };
    m.findEntry = [](void* e, uint64_t key) -> void* { return UIMarkerElement_FindEntry(AsElement(e), key); };
    m.removeEntries = [](void* e, uint64_t key) { UIMarkerElement_RemoveEntries(AsElement(e), key, true); };
    m.fadeEntry = [](void* e, uint64_t key) { UIMarkerElement_RemoveEntry(AsElement(e), key); };
    m.fadeValue = [](void* entry) {
        const auto* d = static_cast<UIMarkerEntry*>(entry)->definition;
        return d != nullptr ? d->FadeRate : 0.0f;
    };
    m.groupEntry = [](void* e, uint64_t child, uint64_t parent) {
        UIMarkerEntry* c = UIMarkerElement_FindEntry(AsElement(e), child);
        UIMarkerEntry* p = UIMarkerElement_FindEntry(AsElement(e), parent);
        // Groups only when both entries exist and the child has no group yet, so an existing
        // grouping is not replaced.
        if (c != nullptr && p != nullptr && c->group == nullptr) UIMarkerEntry_SetGroup(c, p);
    };
    m.playAnimation = [](void* entry, uint64_t name) {
        goGameObject* object = static_cast<UIMarkerEntry*>(entry)->iconObject;
        anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
        if (client == nullptr) return false;
        anmPlayArgs args;
        args.client = client;
        args.animationHash = name;
        args.blendTime = -1.0f;
        args.seekTime = -1.0f;
        args.seekBlend = -1.0f;
        args.rate = kMarkerAnimationRate;
        return anmPlayArgs::Play(args);
    };
    // The prompt's glyph follows the last active pad, as the world prompts' icons do.
    m.refreshGlyph = [](void* e, uint64_t key) {
        UIMarkerEntry* entry = UIMarkerElement_FindEntry(AsElement(e), key);
        if (entry == nullptr || entry->iconObject == nullptr) return;
        HwPad* pad = Pads_LastActivePad();
        // With no pad both flags are false, and the name is chosen as for a pad that is neither.
        // An empty name records no swap, so the icon's material is left as it is.
        const char* name = MarkerPrompt_GlyphName(pad != nullptr && pad->IsKeyboardAndMouse(),
                                                  pad != nullptr && pad->IsGeneric());
        if (name[0] != '\0') goGameObject_RecordMaterialSwap(entry->iconObject, StringHash64NoCase(name), 0);
    };
    MarkerElementHooks_Install(&m);
}

// The indicator objects with the handles they had when made: an object released elsewhere no
// longer resolves to itself and reads as gone (its pointer is never followed then).
struct IndicatorObject {
    goGameObject* object;
    uint64_t id;
};
// A slot is free when its object is null or its id no longer resolves to that object. The id is
// what proves the pointer, as a pooled object can be handed out again at the same address.
IndicatorObject g_indicators[3 * kIndicatorSlots] = {};

// The template from the first running package that holds it, taken from that package's pool,
// registered there and activated.
goGameObject* AcquireIndicator(const char* templateName) {
    wadServer* wads = wadServer_Get();
    if (wads == nullptr) return nullptr;
    const uint64_t hash = StringHash64NoCase(templateName);
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        const auto* templateRecord =
            static_cast<const svrClientParm*>(wadContext::LookupByHash(package, hash));
        if (templateRecord == nullptr) continue;
        goGameObject* object = nullptr;
        // The package is made current while its pool is used and the object registered. The pop
        // comes before the null check, so the push is undone on both ways out.
        wads->PushContext(package);
        object = goGameObject_AcquireFromPool(templateRecord);
        if (object != nullptr && (object->state & kGoStateRegistered) == 0)
            (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
        wads->PopContext();
        // The first package that holds the template decides: when its pool gives no object, later
        // packages are not tried.
        if (object == nullptr) return nullptr;
        if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
        // The id is taken after registration and activation, so the slot records the handle that
        // later lookups must resolve.
        for (IndicatorObject& slot : g_indicators)
            if (slot.object == nullptr || GameObjectId_Resolve(slot.id) != slot.object) {
                slot = {object, GameObjectId_Of(object)};
                break;
            }
        return object;
    }
    return nullptr;
}

bool IndicatorLive(goGameObject* object) {
    // The pointer is only compared here, not followed. Null matches an empty slot, whose zero id
    // gives false.
    for (const IndicatorObject& slot : g_indicators)
        if (slot.object == object) return slot.id != 0 && GameObjectId_Resolve(slot.id) == object;
    return false;
}

void ReleaseIndicator(goGameObject* object) {
    for (IndicatorObject& slot : g_indicators)
        if (slot.object == object) slot = {};
    goGameObject_Release(object);
}

void PlaceIndicator(goGameObject* object, const Mat44& transform) {
    object->transform.local = transform; // free-standing: its local placement is its world one
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}

void InstallIndicatorObjects() {
    for (IndicatorObject& slot : g_indicators) slot = {};
    IndicatorObjectHooks o{};
    o.acquire = &AcquireIndicator;
    o.live = &IndicatorLive;
    o.release = &ReleaseIndicator;
    o.setShown = [](goGameObject* object, bool shown) {
        if (shown)
            goGameObject_ShowSkeleton(object);
        else
            goGameObject_HideSkeleton(object);
    };
    o.place = &PlaceIndicator;
    o.photoMode = &FlowNeighbour_PhotoModeActive;
    o.hudVisible = [] {
        const MarkerSettings& m = Marker_Settings();
        // Mode 1 shows the HUD at all times, mode 2 only until it has been idle for
        // kMarkerShowSeconds; in other modes it counts as hidden.
        return m.hudMode == 1 || (m.hudMode == 2 && m.hudIdleTime < kMarkerShowSeconds);
    };
    o.inCombat = &AIState_InCombat;
    IndicatorObjectHooks_Install(&o);
}

} // namespace

void TargetingServices_Install() {
    TargetingHooks h{};
    h.cameraMatrix = &CameraServices_ActiveCameraMatrix;
    h.sphereVisible = &Camera_IsSphereVisible;
    h.frustumPlanes = &renMainView_CullingPlanes;
    h.objectVisible = &ObjectVisible;
    h.mainViewProjection = &CameraServices_MainViewProjection;
    // The targeted reaction: the newly chosen AI target's branch on kETargetedByPlayerStart, played.
    h.targetedReaction = [](goSoldier* target) {
        (void)ms::MoveRequest_ExecuteEvent(target, nullptr, 389, 0, 0);
    };
    h.threatLook = [](goSoldier*, Vec4, uint32_t, int32_t) { Seam(S::kTargeting_ThreatLook); };
    h.companion = []() -> goSoldier* {
        Seam(S::kTargeting_Companion);
        return nullptr;
    };
    h.levelHook = &LevelHook;
    h.filterLetter = [](goSoldier*) -> uint8_t {
        Seam(S::kTargeting_FilterLetter);
        return 0;
    };
    h.pathIsDirect = &AIPred_PathIsDirect;
    h.createMarker = &CreateMarker;
    h.placeMarker = &PlaceMarker;
    h.destroyMarker = &DestroyMarker;
    TargetingHooks_Install(&h);
    InstallTargetingNodes();
    InstallMarkerElements();
    InstallIndicatorObjects();

    PlayerSeamHooks p = PlayerSeams_Installed();
    // On a second install the hook found is LaterStep itself. Storing it as the previous one would
    // make LaterStep call itself without end, so the older hook is kept.
    if (p.laterStep != &LaterStep) g_previousLaterStep = p.laterStep;
    p.laterStep = &LaterStep;
    PlayerSeams_Install(&p);

    goCreatureSeamHooks c = goCreatureSeams_Installed();
    c.playerTeardown = &PlayerTeardown;
    goCreatureSeams_Install(&c);

    CreatureFrameSeamHooks f = CreatureFrameSeams_Installed();
    f.updateWorldMarker = &goSoldier_UpdateWorldMarkerNow;
    CreatureFrameSeams_Install(&f);
}

// Must be followed by TargetingServices_FinishAutoTarget in the same frame, since the sight
// check's group lives in that frame's memory.
void TargetingServices_RunAutoTarget() {
    PlayerJobs_RunAutoTarget();
}

void TargetingServices_FinishAutoTarget() {
    PlayerJobs_FinishSightCheck(); // its group lives in this frame's memory
    // The result is applied between the two finish calls: the sight check has ended by then, and
    // the auto-target job is not finished off yet.
    if (g_player != nullptr) Player_ApplyAutoTargetResult(g_player);
    PlayerJobs_FinishAutoTarget();
    // The run report's line on each change of the player's current target.
    static uint64_t reported = 0;
    const goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    const uint64_t now = hero != nullptr && hero->moveSystem != nullptr ? hero->moveSystem->target.handle : 0;
    // Compares handles, not names, so a line is written only on a change: the sequence 0, A, A, 0
    // gives two lines, one for A and one for none. The start value 0 means no line before the
    // first target.
    if (now == reported) return;
    reported = now;
    const goSoldier* target = TypedHandle_GetSoldier(now);
    const char* name = target != nullptr ? target->debugName : nullptr;
    // A breakable's handle names its object.
    const uint32_t breakableTag = goBreakable_HandleTag();
    // The tag test must come before the cast, which is right only for a breakable. A breakable tag
    // of 0 is refused, so that it cannot match handles whose tag is 0.
    if (name == nullptr && now != 0 && breakableTag != 0 && TypedHandle_Tag(now) == breakableTag)
        if (const auto* b = static_cast<const goBreakable*>(TypedHandle_Resolve(now));
            b != nullptr && b->gameObject != nullptr)
            name = b->gameObject->GetName();
    RunReport_Line("frame %u: the player's current target: %s", Frame_Number(),
                   name != nullptr ? name : "none");
}
