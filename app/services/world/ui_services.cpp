#include "app/services/world/ui_services.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "lua/api/game/lua_camera.h"
#include "lua/api/game/lua_camera_library.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/game/lua_support_routines.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/api/world/lua_world_collision.h"

#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/server/evt_server.h"
#include "gameobjects/server/go_server.h"

#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/pause_manager.h"
#include "app/flow/ui_request_ring.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "app/streaming/wad_stream.h"
#include "app/window/window.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/visibility.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/vehicles/boat.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/raw_input_pad.h"
#include "platform/time/frame_clock.h"
#include "render/ren/views/ren_frame_constants.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"
#include "shim/soundkit/soundkit.h"
#include "ui/ui_context.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_helpers.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_state_events.h"
#include "ui/world/map_camera.h"
#include "ui/world/marker_records.h"
#include "ui/world/markers.h"
#include "ui/world/ui_cameras.h"

#include <algorithm>
#include <cstring>

namespace {

void SetVisible(goGameObject* object, bool visible, bool immediate) {
    Go_SetVisible(object, visible, immediate, 0);
}
void PurgePendingReferences(wadContext* package) {
    Wad_PurgePendingReferences(CinematicsServices_PackageRange(package));
}
bool InGame() {
    return GameFlow_State().gameStarted != 0;
}
float FrameTimeStep() {
    return FrameStep;
}
bool SwitchPauseActive() {
    return svrPaused != 0;
}
bool TickerDelays(float out[5]) {
    const dc::tGlobal* global = WadStream_GlobalTable();
    if (global == nullptr) return false;
    const auto& t = global->TickerSettings;
    const float delays[5] = {t.AnnounceTickerDelay, t.CombatTickerDelay, t.FavorTickerDelay,
                             t.FeatTickerDelay, t.LaborTickerDelay};
    for (int i = 0; i < 5; ++i) out[i] = delays[i];
    return true;
}
bool MarkerTuning(float range[5], float scaling[8]) {
    const dc::tGlobal* global = WadStream_GlobalTable();
    if (global == nullptr) return false;
    const auto& r = global->MPIconsScreenRangeSettings;
    const float ranges[5] = {r.HalfWidthLeft, r.HalfWidthRight, r.HalfHeightTop, r.HalfHeightBottom,
                             r.CornerRadius};
    const auto& s = global->MPIconsScalingSettings;
    const float scales[8] = {s.BaselineCameraDistance, s.NonScalingWorldOffset,
                             s.MinimumScale,           s.BaselinePlayerDistance,
                             s.MinimumAlpha,           s.AlphaBaselinePlayerDistance,
                             s.CameraMinimumScale,     s.BaselineCameraScaleDistance};
    for (int i = 0; i < 5; ++i) range[i] = ranges[i];
    for (int i = 0; i < 8; ++i) scaling[i] = scales[i];
    return true;
}

void PostMessageRequest(int32_t id, float seconds, int32_t argument) {
    (void)UiRequestQueue_PostMessage(id, seconds, argument);
}
void PostMenuRequest(int32_t id, int32_t argument) {
    (void)UiRequestQueue_PostMenu(id, argument);
}
void PostExtraRequest(int32_t id, int32_t a, int32_t b, int32_t c, int32_t d) {
    (void)UiRequestQueue_PostEx(id, a, b, c, d);
}
int32_t VoicePlayPosition(uint32_t playingId) {
    int32_t ms = -1;
    return soundkit::GetSourcePlayPosition(playingId, &ms, true) == soundkit::kSuccess ? ms : -1;
}

/// Whether a broadcast reaches the live Lua UI machine: it stands in the UI machine list of a
/// package the broadcast visits (one not asked to unload).
bool LuaUiMachineListed() {
    // The list holds the machine as its svrClient (another address than the derived one).
    const svrClient* machine = bhvrLuaUIClient_Get();
    auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    if (machine == nullptr || wads == nullptr) return false;
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        if ((package->wadFlags & kWadFlagUnloadRequested) != 0) continue;
        for (PooledListNode* node = UI_NextMachineNode(package, nullptr); node != nullptr;
             node = UI_NextMachineNode(package, node))
            if (static_cast<const svrClient*>(node->value) == machine) return true;
    }
    return false;
}

/// The pause events are worth a line each: they show the pause levels at work.
void ObservePost(const UIScriptEvent& event) {
    // The UI script hears every broadcast once: through the Lua UI machine when a package's
    // machine list holds it, else (no package made one) from here.
    if (!LuaUiMachineListed()) UIScriptEvent::DispatchToLua(event);
    switch (event.id) {
    case kUiEvtPause:
        RunReport_Line("frame %u: UI event 10054 (EVT_PAUSE)", Frame_Number());
        break;
    case kUiEvtUnpause:
        RunReport_Line("frame %u: UI event 10076 (EVT_UNPAUSE)", Frame_Number());
        break;
    case kUiEvtSystemMenuEnter:
        RunReport_Line("frame %u: UI event 10133 (EVT_SYSTEM_MENU_ENTER)", Frame_Number());
        break;
    case kUiEvtSystemMenuExit:
        RunReport_Line("frame %u: UI event 10134 (EVT_SYSTEM_MENU_EXIT)", Frame_Number());
        break;
    default:
        break;
    }
}

void SetPauseMenu(bool on) {
    GameFlowState& flow = GameFlow_State();
    flow.inPauseMenu = on ? 1 : 0;
    flow.pauseMenuFrames = 0;
}

// What the Lua UI's senders and menu state need of the app.
void InstallLuaUiServices() {
    LuaUiServices lua{};
    lua.addCursorRequest = &Window_AddCursorRequest;
    lua.addCursorRequest2 = &Window_AddCursorRequest2;
    lua.cursorRequests = [] { return Window_State().cursorRequests; };
    lua.refreshCursor = &Window_UpdateCursor;
    lua.setPauseMenu = &SetPauseMenu;
    lua.setInputBlock = &UiPause_SetReason;
    lua.inputBlock = &UiPause_GetReason;
    lua.frameTime = &FrameTimeStep;
    // Owners not built yet: each call is counted and does nothing.
    lua.playerWeaponHash = [](uint64_t*) {
        Seam(eSeam::kLuaUi_Player);
        return false;
    };
    // The world-map menu's map-collision list is the map camera's, as object ids.
    lua.mapCollisionObjects = [](const uint64_t** ids) {
        static uint64_t list[kMapCollisionObjects];
        const MapCameraState& map = MapCamera_State();
        const int32_t count = std::clamp(map.collisionCount, 0, kMapCollisionObjects);
        for (int32_t i = 0; i < count; ++i) list[i] = GameObjectId_Of(map.collision[i]);
        *ids = list;
        return count;
    };
    lua.setPlayerInvulnerable = [](int32_t, bool) {
        Seam(eSeam::kLuaUi_Player);
        return false;
    };
    lua.postEntityEvent = [](int32_t id, uint64_t a1, uint64_t a2, uint64_t a3) {
        if (EntityServer_Get() == nullptr || id < 0 || id > 0xFFFF) return false;
        Event_Post(static_cast<uint16_t>(id), a1, a2, a3, nullptr, -1, nullptr);
        return true;
    };
    lua.queueObjectEvent = [](const char*, int32_t, uint64_t, uint64_t, uint64_t) {
        Seam(eSeam::kLuaUi_EventTargets);
        return false;
    };
    lua.deliverToReceivers = [](const char*, const UIScriptEvent&) { Seam(eSeam::kLuaUi_EventTargets); };
    // The UI machines' pad receivers at the event server: receiver k for machine k.
    lua.padSubscribe = [](int32_t machine, bool on) {
        evtServer* events = evtServer_Get();
        LuaUIMachineEvtRcvr* receiver = LuaUIMachineEvtRcvr_Get(machine);
        if (events != nullptr && receiver != nullptr) (void)events->SetReceiverRegistered(receiver, on);
    };
    lua.padRepeat = [](int32_t machine, float interval) {
        // An unsubscribed receiver has no slot: the server leaves it alone.
        if (LuaUIMachineEvtRcvr* receiver = LuaUIMachineEvtRcvr_Get(machine))
            evtServer_SetRepeat(evtServer_Get(), receiver, interval);
    };
    // The buttons held now send no press until they are released and pressed again.
    lua.padClearHeld = [] {
        const PadInputState* pad = PadInput_Player(0);
        if (pad == nullptr) return;
        evtServer_SnapshotSuppression(evtServer_Get(),
                                      pad->Selected().buttons & pad->GetEnabledMask() & kPadGameButtonsMask);
    };
    lua.mpIconEvent = [](goGameObject*, int32_t, uint64_t, uint64_t) { Seam(eSeam::kLuaUi_MPIcons); };
    lua.mpIconAnim = [](goGameObject*, uint64_t, int32_t, const char*, float, float, float, float) {
        Seam(eSeam::kLuaUi_MPIcons);
    };
    lua.mpIconText = [](goGameObject*, uint64_t, const char*, const char*) { Seam(eSeam::kLuaUi_MPIcons); };
    lua.mpIconMaterialSwap = [](goGameObject*, uint64_t, uint64_t) { Seam(eSeam::kLuaUi_MPIcons); };
    lua.startNewGame = [] { Seam(eSeam::kLuaUi_NewGame); };
    lua.resetIntoNewGamePlus = [](int32_t mode) {
        GameFlowState& flow = GameFlow_State();
        flow.newGamePlusPending = 1;
        flow.newGamePlusSlot = mode;
    };
    lua.backgroundOptionsChanged = [](bool pauseOnFocusLoss, bool soundInBackground) {
        GameFlowState& flow = GameFlow_State();
        flow.pauseOnFocusLoss = pauseOnFocusLoss ? 1 : 0;
        flow.muteInBackground = soundInBackground ? 0 : 1;
    };
    lua.cinematicMode = &CinematicMode_Get;
    LuaUiServices_Install(&lua);

    LuaCameraClassesInit();
    LuaWorldMapServices map{};
    // The world-map camera (ui/world): its cursor target, its map pieces and its record.
    map.pointAt = [](Vec4 target, bool immediate) { MapCamera_SetCursorTarget(target, immediate); };
    map.findMapLevel = &Map_FindPiece;
    map.markerObject = [](const Marker*) -> goGameObject* {
        Seam(eSeam::kLuaGame_MarkerObject);
        return nullptr;
    };
    map.currentMapCamera = []() -> void* { return MapCamera_State().record; };
    map.clearMapCamera = [] { MapCamera_Set(nullptr); };
    map.lensDriven = [](camera::Client*) {
        Seam(eSeam::kLuaGame_CameraLensBlock);
        return false;
    };
    LuaWorldMapServices_Set(&map);

    // The "Camera" library: what the camera system does not hold yet answers as a seam.
    LuaCameraServices cameras{};
    // The camera zones holding the player are the camera geometry's overlaps at its position,
    // in the overlap order; a zone may be listed more than once.
    cameras.zones = [](goGameObject** out, uint32_t capacity) -> uint32_t {
        const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        if (creature == nullptr) return 0;
        Vec4 at;
        creature->GetWorldPosition(&at);
        float point[4];
        std::memcpy(point, &at, sizeof point);
        return LuaWorld_CameraZonesAt(point, out, capacity);
    };
    // The main view's thin lens: near and far limits, hyperfocal distance, the blur scale.
    cameras.depthOfField = [](float* out) {
        const renDepthOfField& dof = renMainViewConstants().dof;
        out[0] = dof.nearLimit;
        out[1] = dof.farLimit;
        out[2] = dof.hyperfocal;
        out[3] = dof.blurScale;
        return true;
    };
    // How hard the boat the player rides (a seat in its vehicle controller) is steered.
    cameras.boatIntent = [] {
        const goSoldier* vehicle = Vehicle_FindByRider(g_player != nullptr ? g_player->creature : nullptr);
        return tb::Boat_SteeringStrengthOn(vehicle != nullptr ? vehicle->gameObject : nullptr);
    };
    // A record is taken only when it lies whole in the package that holds it.
    cameras.setMapCamera = [](void* record) {
        if (record == nullptr) {
            MapCamera_Set(nullptr);
            return;
        }
        wadServer* wads = wadServer_Get();
        const wadContext* package = wads != nullptr ? wads->FindContextOwning(record) : nullptr;
        const WadMemoryRange range = CinematicsServices_PackageRange(package);
        auto* camera = static_cast<tMapCamera*>(record);
        if (range.high > range.low && MapCamera_Check(camera, {reinterpret_cast<const void*>(range.low),
                                                               size_t(range.high - range.low)}))
            MapCamera_Set(camera);
        else
            tb::DebugPrintf("Camera.SetMapCamera: the record does not lie in a loaded package; ignored\n");
    };
    cameras.mapHasTarget = &MapCamera_IsFlying;
    cameras.cursorScale = &MapCamera_GetMapScale;
    // The last ray's hits, nearest first: the map camera's collision query.
    cameras.mapCollision = [](goGameObject** out, uint32_t capacity) {
        const MapCameraState& state = MapCamera_State();
        uint32_t n = 0;
        for (int32_t i = 0; i < state.hitCount && i < kMapRayHits && n < capacity; ++i)
            out[n++] = state.hits[i].object;
        return n;
    };
    LuaCameraServices_Set(&cameras);

    PackageResourceWadsServices wads{};
    wads.process = [](svrClient*, wadContext*, const char*) { Seam(eSeam::kLuaGame_ProcessResourceWads); };
    wads.busy = [](svrClient*) {
        Seam(eSeam::kLuaGame_ResourceItemPending);
        return false;
    };
    wads.mark = [](svrClient*) { Seam(eSeam::kLuaGame_ResourceItemPending); };
    PackageResourceWads_SetServices(&wads);
}

// The UI machines are behaviour clients (server 3).

bhvrClient* AsBehaviour(svrClient* machine) {
    return machine != nullptr && machine->ServerId() == kBhvrServerId ? static_cast<bhvrClient*>(machine)
                                                                      : nullptr;
}

// Slot `slot` of a package's machine record names a machine (a creator's, or an image whose
// machine index is the slot word's low byte).
svrClient* CreateUiMachine(svrContextBase* behaviour, const UiMachineRecord* record, int32_t slot) {
    UiMachineRecordView view;
    if (record == nullptr || !UiMachineRecord_Check(record, record->byteSize, &view) || slot < 0 ||
        static_cast<uint32_t>(slot) >= view.slotCount)
        return nullptr;
    const char* name = view.Name(static_cast<uint32_t>(slot));
    const bool creator = HFTB_FindCreator(name) != kHftbNone;
    const void* argument = creator ? nullptr
                                   : reinterpret_cast<const void*>(static_cast<uintptr_t>(
                                         view.Word(static_cast<uint32_t>(slot)) & 0xFF));
    return bhvrContext_CreateNamedClient(behaviour, name, argument, nullptr);
}

svrClient* CreateLuaUiMachine(svrContextBase* behaviour, int32_t kind) {
    (void)kind; // the name decides: a registered "LuaUI" creator's machine, else the UI client
    return bhvrContext_CreateNamedClient(behaviour, "LuaUI", nullptr, nullptr);
}

bool CreatorRegistered(const char* name) {
    return HFTB_FindCreator(name) != kHftbNone;
}

void DeliverToMachine(svrClient* machine, const UIScriptEvent& event) {
    bhvrClient* client = AsBehaviour(machine);
    if (client == nullptr) return;
    bhvrEvent out{};
    std::memcpy(out.data, event.args, sizeof out.data);
    out.number = event.id;
    (void)client->Receive(out);
}

const char* MachineName(svrClient* machine) {
    bhvrClient* client = AsBehaviour(machine);
    return client != nullptr ? client->GetMachineName() : nullptr;
}

// A state's variable (or, without a state, a parameter): its 64-bit slot.
int32_t QueryMachineVariable(svrClient* machine, const char* state, const char* variable, void* out,
                             int32_t column) {
    bhvrClient* client = AsBehaviour(machine);
    if (client == nullptr) return kUiValueNone;
    uint64_t value = 0;
    const int32_t type = client->ReadNamedValue(state, variable, &value, column);
    if (type == kBhvrTypeNone) return kUiValueNone;
    if (out != nullptr) std::memcpy(out, &value, sizeof value);
    return kUiValue64;
}

// The UI client's events and the UI scripts' machines' go to the UI scripts.
void BehaviourToUiScripts(const bhvrEvent& event, int32_t machineIndex) {
    UIScriptEvent out{};
    std::memcpy(out.args, event.data, sizeof out.args);
    out.id = static_cast<uint16_t>(static_cast<uint32_t>(event.number) & 0xFFFF);
    if (machineIndex < 0)
        UIScriptEvent::DispatchToLua(out);
    else
        UIScriptEvent::DispatchToMachine(out, machineIndex);
}

} // namespace

namespace {
const PadInputState* PlayerPad() {
    return g_player != nullptr && g_player->controlSystem != nullptr ? g_player->controlSystem->Pad()
                                                                     : nullptr;
}
} // namespace

svrContextBase* UiServices_CreateStandalone(const UiStandaloneRecord* record) {
    return record != nullptr ? goServer_CreateStandalone(record->kindBits, record->nameHash, record->requests)
                             : nullptr;
}

void UiServices_Install() {
    InstallLuaUiServices();
    UiNeighbourHooks hooks{};
    hooks.setVisible = &SetVisible;
    hooks.setShownFlagUnlessUnloading = &Go_SetShownFlagUnlessUnloading;
    hooks.purgePendingReferences = &PurgePendingReferences;
    hooks.inGame = &InGame;
    hooks.frameTimeStep = &FrameTimeStep;
    hooks.pendingInputEvent = &RawInputPad_UiKeyEvent;
    hooks.switchPauseActive = &SwitchPauseActive;
    hooks.tickerDelays = &TickerDelays;
    hooks.markerTuning = &MarkerTuning;
    hooks.photoModeActive = &photo::PhotoMode_IsActive; // the subtitles hide in photo mode
    // The UI's hold reasons live with the request ring, whose posts the message state uses.
    hooks.setHoldReason = &UiPause_SetReason;
    hooks.holdReason = &UiPause_GetReason;
    hooks.requestMessage = &PostMessageRequest;
    hooks.requestMenu = &PostMenuRequest;
    hooks.requestExtra = &PostExtraRequest;
    hooks.voicePlayPosition = &VoicePlayPosition;
    hooks.activeCameraMatrix = &CameraServices_ActiveCameraMatrix;
    hooks.findSlotIdByName = &PickupDb_FindSlotIdByName;
    // The Lua UI layer: its scripts' machine strings, event calls, input hold, cursor flag,
    // its registration and the skip flag.
    hooks.luaUiQuery = &LuaUI_QueryMachineValue;
    hooks.callEvent = &LuaUI_CallEvent;
    hooks.callEventNumber = &LuaUI_CallEventNumber;
    hooks.luaHoldsInput = &LuaUI_HoldsInput;
    hooks.uiActive = &LuaUI_IsActive;
    hooks.clearCursorRequest = &LuaUI_ClearCursorRequest;
    hooks.skipping = &LuaUI_Skipping;
    hooks.createStandalone = &UiServices_CreateStandalone;
    hooks.createUiCamera = &UI_CreateUICamera;
    hooks.uiCameraObject = &UICamera_Object;
    hooks.releasePackageCameras = &UICamera_ReleasePackage;
    hooks.releasePackageMarkers = &UIMarker_ReleasePackage;
    // No creature controller holds an element of its own yet: the object's level marker's.
    hooks.markerElementOf = [](goGameObject* object) -> void* { return Marker_FindForGameObject(object); };
    hooks.markerAddEntry = [](void* element, uint64_t key, uint64_t jointHash, uint8_t buttonOverride) {
        return UIMarkerElement_AddEntry(static_cast<UIMarkerElement*>(element), key, jointHash,
                                        buttonOverride);
    };
    hooks.createMachine = &CreateUiMachine;
    hooks.createLuaUiMachine = &CreateLuaUiMachine;
    hooks.creatorRegistered = &CreatorRegistered;
    hooks.deliver = &DeliverToMachine;
    hooks.machineName = &MachineName;
    hooks.queryVariable = &QueryMachineVariable;
    // The lines' level-script events: level events from the player's object and package.
    hooks.levelScriptEvent = [](int32_t id, int64_t a, int64_t b, goGameObject* object, int32_t packageId) {
        Event_Post(static_cast<uint16_t>(id), static_cast<uint64_t>(a), static_cast<uint64_t>(b), 0, object,
                   static_cast<int16_t>(packageId), nullptr);
    };
    hooks.levelVariable = [](const char* name, int32_t* out) {
        uint64_t bits = 0;
        if (LevelData_GetVariable(name, &bits, 0) != kSliInt) return false;
        *out = static_cast<int32_t>(bits);
        return true;
    };
    // The player's object and the package it lies in (null without a player).
    hooks.player = []() -> goGameObject* {
        const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        return creature != nullptr ? creature->gameObject : nullptr;
    };
    // The UI frame's flags byte is the low byte of the player's flag word; its bit value 4 (the
    // controls suspended) has the map markers refreshed.
    hooks.playerFlags = [] {
        return g_player != nullptr ? uint8_t(g_player->playerFlags & 0xFFu) : uint8_t{0};
    };
    hooks.playerPackage = []() -> wadContext* {
        const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        return creature != nullptr && creature->gameObject != nullptr
                   ? goGameObject_GetPackageContext(creature->gameObject)
                   : nullptr;
    };
    // The player's pad is its control system's: its index, its touch pad and its buttons word
    // (bit 0x10000 the touch pad's click).
    hooks.padIndex = [] {
        const PadInputState* pad = PlayerPad();
        return pad != nullptr ? pad->padIndex : -1;
    };
    hooks.touchPadPressed = [] {
        const PadInputState* pad = PlayerPad();
        return pad != nullptr && pad->IsPadTouchActive();
    };
    hooks.padButtons = [] {
        const PadInputState* pad = PlayerPad();
        return pad != nullptr ? pad->Selected().buttons : 0u;
    };
    // The player's holds are two of its idle reasons: the UI's input hold and the UI's own reason.
    hooks.playerDead = [] {
        const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        return creature != nullptr && creature->IsDeadOrDying();
    };
    hooks.playerInPromptState = [] {
        return g_player != nullptr && (g_player->playerFlags & kPlayerFlagUsePrompt) != 0;
    };
    hooks.playerHoldInput = [](bool on) {
        if (g_player != nullptr) g_player->SetIdle(kPlayerIdleUiInput, on);
    };
    hooks.playerSetUiHoldReason = [](bool on) {
        if (g_player != nullptr) g_player->SetIdle(kPlayerIdleUiMessage, on);
    };
    UiNeighbours_Install(&hooks);
    bhvrLuaUIClient_SetSink(&BehaviourToUiScripts);
    // The creatures' health meter is the HUD's; the pickup hooks installed before stay.
    goCreatureSeamHooks creatures = goCreatureSeams_Installed();
    creatures.setTriple312 = &BhvrEvent_SetTriple312;
    creatures.postUIEvent = [](int32_t id) { UI_PostEvent(id); };
    creatures.boatState = [](const goGameObject* object) -> int32_t {
        auto* boat = static_cast<tb::Boat*>(tb::Vehicle::FindActiveOnGameObject(object));
        return boat != nullptr ? int32_t(boat->dockingState) : -1;
    };
    goCreatureSeams_Install(&creatures);
    UIEvents_ResetCounts();
    UIEvents_SetObserver(&ObservePost);
}

void UiServices_Report() {
    RunReport_Line("UI context objects (\"CXT_UI\") made: %d", UI_ContextObjectsMade());
    RunReport_Line(
        "UI events posted: %llu (333 EVT_Loading x%u, 344 level initialising x%u, 10054 EVT_PAUSE x%u, "
        "10076 EVT_UNPAUSE x%u)",
        static_cast<unsigned long long>(UIEvents_PostedCount()), UIEvents_PostedCountOf(kUiEvtLoading),
        UIEvents_PostedCountOf(kUiEvtLevelInitialising), UIEvents_PostedCountOf(kUiEvtPause),
        UIEvents_PostedCountOf(kUiEvtUnpause));
}
