#include "app/services/presentation/cinematics_services.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/game/lua_cinematics.h"
#include "lua/api/game/lua_game_flow.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/game/lua_support_routines.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/api/world/prop_pool.h"

#include "anim/anm_client.h"
#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/game_variables.h"
#include "app/flow/pause_manager.h"
#include "app/frame/frame_update.h"
#include "app/frame/lookat_world.h"
#include "app/seams.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/world/pickup_services.h"
#include "app/services/world/save_capture_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_tables.h"
#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_neighbours.h"
#include "cinematics/banter/banter_server.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_references.h"
#include "cinematics/sli_module.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_attach.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/player/player_input.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_fidget.h"
#include "gameplay/movement/move_set_tables.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/voice/audio_arbitrator.h"
#include "platform/input/pad_list.h"
#include "platform/time/frame_clock.h"
#include "render/passes/ren_pass_fog.h"
#include "render/ren/views/ren_view.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "sound/voice_events.h"
#include "ui/mp_icon.h"
#include "ui/world/markers.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using S = eSeam;

struct FadeReport {
    bool fadingIn;
    uint32_t startFrame;
    float startAlpha;
};
constinit FadeReport g_fadeReport{};
constinit bool g_luaSkipAllowed = false;

bool InGame() {
    return GameFlow_State().gameStarted != 0;
}
bool LevelStreaming() {
    return GameFlow_LoadPending();
}
int32_t LoadedLevelCount() {
    int32_t count = 0;
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot))
        ++count;
    return count;
}
bool GamePaused() {
    return svrPaused != 0;
}
bool AchievementsEnabled() {
    return GameFlow_State().achievementsActive != 0;
}

/// A fade-in the game flow began is seen before the module steps it.
void NoteScreenFadeIn() {
    const ScreenFadeState& fade = ScreenFade();
    if (fade.state == kFadeIn && !g_fadeReport.fadingIn)
        g_fadeReport = FadeReport{true, Frame_Number(), fade.outputAlpha};
}

/// One line per fade-in of the screen fade, once its alpha is back at 0.
void ReportScreenFadeIn() {
    const ScreenFadeState& fade = ScreenFade();
    if (!g_fadeReport.fadingIn || fade.state == kFadeIn) return;
    g_fadeReport.fadingIn = false;
    if (fade.state != kFadeNone || fade.outputAlpha != 0.0f) return;
    const uint32_t frames = Frame_Number() - g_fadeReport.startFrame + 1;
    RunReport_Line("frame %u: the screen fade's fade-in counted %u frame%s from alpha %.2f down to alpha 0",
                   Frame_Number(), frames, frames == 1 ? "" : "s", g_fadeReport.startAlpha);
}

bool PlaySuspended() {
    return svrPaused != 0 || svrHaltPausable != 0;
}
float GameTimeStep() {
    return FrameStep;
}
// The package names as rules name them, with their "WAD_" prefix.
int32_t LoadedLevelNames(const char** out, int32_t capacity) {
    int32_t count = 0;
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr && count < capacity;
         slot = WadStream_NextSlot(slot))
        out[count++] = slot->context != nullptr ? slot->context->ChunkName() : "";
    return count;
}

const char* Plural(uint64_t n) {
    return n == 1 ? "" : "s";
}

std::string BanterCounts() {
    const auto ticks = static_cast<unsigned long long>(Banter_TicksRaised());
    const auto resolved = static_cast<unsigned long long>(Banter_TriggersResolved());
    const auto lines = static_cast<unsigned long long>(Banter_TriggerLines());
    char text[160];
    std::snprintf(text, sizeof text, "%llu Banter Tick%s raised, %llu trigger%s resolved, %llu line%s", ticks,
                  Plural(ticks), resolved, Plural(resolved), lines, Plural(lines));
    return text;
}

// The voice of a line on the speaker's "SNDMouth" emitter.
sound::wwise::WwiseEmitter* MouthOf(const goGameObject* object) {
    goClient* client = object != nullptr ? goGameObject_FindSoundClientByName(object, "SNDMouth") : nullptr;
    return static_cast<sound::wwise::WwiseEmitter*>(client);
}

void* FindMouthEmitter(const SpeakerRef& ref) {
    switch (ref.kind) {
    case kSpeakerCreature: {
        // The creature's own emitters, then those of the objects it carries.
        static const uint64_t kMouth = StringHash64NoCase("SNDMouth");
        if (goClient* mouth = goCreature_FindSoundEmitterByHash(goCreature::Resolve(ref.value), kMouth))
            return static_cast<sound::wwise::WwiseEmitter*>(mouth);
        BanterCreatureInfo info;
        return Banter_CreatureInfo(ref.value, &info) ? MouthOf(info.object) : nullptr;
    }
    case kSpeakerCarriedHead:
        return MouthOf(Banter_FindCarriedHeadObject());
    case kSpeakerObject: {
        const GameObjectIdParts parts = GameObjectId_Unpack(ref.value);
        return parts.valid && parts.kind == 0 ? MouthOf(GameObjectId_Resolve(ref.value)) : nullptr;
    }
    default:
        return nullptr;
    }
}

sound::wwise::WwiseEmitter* Emitter(void* emitter) {
    return static_cast<sound::wwise::WwiseEmitter*>(emitter);
}
const sound::wwise::SoundEventClient* VoiceClient(const void* client) {
    return static_cast<const sound::wwise::SoundEventClient*>(client);
}

void InstallBanterVoice() {
    BanterPlaybackHooks hooks = BanterPlayback();
    hooks.findVoiceClient = [](uint64_t voiceEvent) -> const void* {
        return sound::wwise::goFindClientByHash(voiceEvent, 1, nullptr);
    };
    hooks.findMouthEmitter = &FindMouthEmitter;
    hooks.postVoice = [](void* emitter, const void* client) {
        return Emitter(emitter)->PostEvent(VoiceClient(client), true, 1, 0) != nullptr;
    };
    hooks.stopVoice = [](void* emitter, const void* client) {
        Emitter(emitter)->StopEvent(VoiceClient(client));
    };
    hooks.voicePlaying = [](void* emitter, const void* client) {
        return Emitter(emitter)->IsEventPlaying(VoiceClient(client));
    };
    hooks.voiceTimeMs = [](void* emitter, const void* client) {
        return Emitter(emitter)->GetEventTime(VoiceClient(client));
    };
    hooks.clearLabel = [](void* emitter) {
        char discarded[64];
        Emitter(emitter)->TakeMarkerLabel(discarded);
    };
    hooks.takeLabel = [](void* emitter, char(&out)[64]) { return Emitter(emitter)->TakeMarkerLabel(out); };
    BanterPlayback_Install(&hooks);
}

// A fidget run as a move request: the creature's branches on the fidget's name (its Lua event),
// its target's actor record and two empty ones.
bool FidgetMoveRequest(uint64_t creature, uint64_t hash) {
    goSoldier* soldier = TypedHandle_GetSoldier(creature);
    if (soldier == nullptr || soldier->moveSystem == nullptr) return false;
    ms::MoveRequest request;
    ms::InitMoveContext(&request, soldier, soldier->moveSystem->GetTargetCreature(), ms::kEventAny);
    request.luaEvent = hash;
    return request.Execute(ms::kExecutePlay) != nullptr;
}

// A gesture's check: the move system's base move must be a navigation move. Nothing marks a
// base move yet, and neither the AI creature records (their busy count) nor the soldier's
// exemption from the check exist: counted, answering "not exempt, not busy".
bool FidgetCheck(uint64_t creature, FidgetCheckState* out) {
    const goSoldier* soldier = TypedHandle_GetSoldier(creature);
    if (soldier == nullptr) return false;
    if (ms::MoveSystem_FindBaseMove(soldier->moveSystem) == nullptr) Seam(S::kBanterPlayback_Moves);
    out->baseMoveAllowsFidget = ms::MoveSystem_BaseMoveAllowsFidget(soldier->moveSystem);
    Seam(S::kBanterPlayback_FidgetBusy);
    out->exempt = false;
    out->busyCount = 0;
    return true;
}

bool FindFidgetAsset(uint64_t creature, uint64_t hash, uint32_t assetKind, FidgetAsset* out) {
    ms::FidgetMove found;
    const bool usable = ms::FidgetMove_Find(TypedHandle_GetSoldier(creature), hash, assetKind, &found);
    *out = FidgetAsset{found.move, found.animIndex, found.length};
    return usable;
}

// The command's kind and the word the fidget writes into it are not the move system's branch
// type and have no reader there (kind 7 as a branch type would start a synchronised move with
// a partner): the move plays as the default command of its move.
bool FidgetPlayMove(uint64_t creature, int32_t, const FidgetAsset& asset, int32_t) {
    return ms::FidgetMove_Play(TypedHandle_GetSoldier(creature), static_cast<const dc::tMove*>(asset.asset));
}

bool FidgetStopMove(uint64_t creature, const FidgetAsset& asset) {
    return ms::FidgetMove_Stop(TypedHandle_GetSoldier(creature), static_cast<const dc::tMove*>(asset.asset));
}

void FidgetUpdateThrowables(uint64_t creature) {
    goSoldier* soldier = TypedHandle_GetSoldier(creature);
    attachment::AttachmentSystem* system =
        soldier != nullptr ? attachment::AttachmentSystem_Of(soldier) : nullptr;
    if (system != nullptr) system->UpdateThrowables(goGameObject_GetDeltaTime(soldier->gameObject));
}

void InstallBanterMoves() {
    BanterPlaybackHooks hooks = BanterPlayback();
    hooks.fidgetCheck = &FidgetCheck;
    hooks.fidgetAsset = &FindFidgetAsset;
    hooks.moveRequest = &FidgetMoveRequest;
    hooks.playMoveCommand = &FidgetPlayMove;
    hooks.stopMove = &FidgetStopMove;
    hooks.updateThrowables = &FidgetUpdateThrowables;
    BanterPlayback_Install(&hooks);
}

const void* FindPackageAsset(uint64_t hash, int32_t type) {
    const void* found = Wad_FindAsset(hash, nullptr, type);
    return found != nullptr ? found : Wad_FindAsset(hash, WadStream_PermContext(), type);
}

// The voice arbitration's neighbours: the layer record, the clock, a speaker's emitter, its
// events and the banter line it is saying.
void InstallVoiceArbitration() {
    AudioArbitratorHost& host = AudioArbitrator_Host();
    host = AudioArbitratorHost{};
    host.findAsset = &FindPackageAsset;
    host.viewOf = &WadData_ViewOf;
    host.gameClock = [] { return Entity_GetClock(); };
    host.speakerEmitter = [](uint64_t speaker, uint64_t emitterHash) -> void* {
        return goCreature_FindSoundEmitterByHash(goCreature::Resolve(speaker), emitterHash);
    };
    sound::wwise::FillVoiceArbitrationEvents(&host);
    host.stopBanterSpeaker = &Banter_StopSpeaker;
    // A soldier's set-up registers it as a speaker and with the banter system; its destruction
    // takes the speaker away (the banter system drops a creature whose handle is gone).
    goCreatureSeams_InstallVoice(
        [](TypedHandle creature) { (void)AudioArbitrator_Get()->AddSpeaker(creature); },
        [](TypedHandle creature) { AudioArbitrator_Get()->RemoveSpeaker(creature); },
        [](TypedHandle creature) { Banter_TrackCreature(creature); });
}

// The banter's nearest-actor search over the level entities: each one's name id, its owner and
// the owner's place; a soldier speaks as its creature, any other object by its id.
void ForEachBanterEntity(BanterEntityVisitor visit, void* user) {
    struct Walk {
        BanterEntityVisitor visit;
        void* user;
    } walk{visit, user};
    (void)Entity_ForEachClient(
        nullptr,
        [](EntityClient* entity, void* w) {
            const auto* walk = static_cast<const Walk*>(w);
            BanterEntity seen;
            seen.identifier = entity->entityId;
            seen.object = entity->owner;
            if (seen.object != nullptr) {
                Mat44 world;
                seen.object->transform.GetWorldMatrix(&world);
                seen.position =
                    BanterVec3{Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3])};
                const goSoldier* soldier = goSoldier_OfObject(seen.object);
                seen.carriesSoldier = soldier != nullptr;
                seen.controllerHandle = soldier != nullptr ? soldier->handle : 0;
                seen.packedId = GameObjectId_Of(seen.object);
            }
            walk->visit(seen, walk->user);
            return true;
        },
        &walk);
}

// The entity anchors of the sphere searches are the marker elements of every entity context, in
// context order: the element's object, alive and not on its way out.
bool NextEntityAnchor(int32_t* cursor, EntityAnchorView* out) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || cursor == nullptr || *cursor < 0) return false;
    int32_t index = 0;
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            const auto* context = static_cast<const EntityContext*>(contexts->entries[i]);
            const UIMarkerElement* element = context->markers;
            if (element == nullptr) continue;
            do {
                if (index++ == *cursor) {
                    float at[4];
                    Marker_GetWorldPosition(element, at);
                    *out = EntityAnchorView{{at[0], at[1], at[2]},
                                            element->object,
                                            (element->flags & kMarker_Alive) != 0 &&
                                                (element->flags & (kMarker_Removed | kMarker_Dead)) == 0};
                    ++*cursor;
                    return true;
                }
                element = element->next;
            } while (element != nullptr && element != context->markers);
        }
    return false;
}

bool CompletedCineNumber(int32_t* out) {
    uint64_t value = 0;
    if (LevelData_GetVariable("CompletedCineNumber", &value, 0) == kSliNotHandled) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// The skip prompts are entries of the hero's own marker element; without a hero or an element
// there is nothing to show them on.
UIMarkerElement* HeroMarkerElement() {
    const goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    return hero != nullptr && hero->gameObject != nullptr ? Marker_FindForGameObject(hero->gameObject)
                                                          : nullptr;
}
void HeroMarkerAddEntry(uint64_t key, uint64_t joint, int32_t button) {
    if (UIMarkerElement* element = HeroMarkerElement())
        UIMarkerElement_AddEntry(element, key, joint, static_cast<uint8_t>(button));
}
void HeroMarkerRemoveEntries(uint64_t key, int32_t withChildren) {
    UIMarkerElement_RemoveEntries(HeroMarkerElement(), key, withChildren != 0);
}

} // namespace

svrServerBase* CinematicsServices_CreateBanterServer() {
    BanterNeighbourHooks hooks{};
    hooks.gamePaused = &GamePaused;
    hooks.playSuspended = &PlaySuspended;
    hooks.gameRunning = &InGame;
    hooks.gameTimeStep = &GameTimeStep;
    hooks.loadedLevelNames = &LoadedLevelNames;
    // Teams are the creatures' factions; a value outside a faction byte is nobody's.
    hooks.hostile = [](int32_t teamA, int32_t teamB) {
        const auto faction = [](int32_t team) { return team >= 0 && team <= 0xFF; };
        return faction(teamA) && faction(teamB) &&
               Faction_IsHostile(static_cast<uint8_t>(teamA), static_cast<uint8_t>(teamB));
    };
    hooks.mainView = [](BanterVec3* x, BanterVec3* z) {
        float xs[3], zs[3];
        if (!CameraServices_MainViewAxes(xs, zs)) return false;
        *x = BanterVec3{xs[0], xs[1], xs[2]};
        *z = BanterVec3{zs[0], zs[1], zs[2]};
        return true;
    };
    // The game's combat state: status 1 while not suspended.
    hooks.inCombat = &CombatStatus_IsInCombat;
    hooks.lookAtSetTarget = &LookAtGameWorld_BanterSetTarget;
    hooks.encounters = [](BanterEncounterState* out) {
        out->combat = IsAnyEncounterInCombat();
        out->lastWave = IsAnyEncounterInCombatOnLastWave();
    };
    hooks.forEachEntity = &ForEachBanterEntity;
    hooks.markerAddEntry = &HeroMarkerAddEntry;
    hooks.markerRemoveEntries = &HeroMarkerRemoveEntries;
    hooks.completedCineNumber = &CompletedCineNumber;
    hooks.companionStateKey = [] {
        const goSoldier* companion = Companion_Creature();
        return companion != nullptr ? MoveSystem_StateKey(companion->moveSystem) : uint64_t(0);
    };
    // A conversation's "AddResource" fact: the resource table's index and the hero's wallet.
    hooks.resourceIndex = [](uint64_t key) {
        int32_t index = -1;
        return Resources_FindIndex(key, &index) ? index : -1;
    };
    hooks.heroWalletAdd = [](int32_t resource, int32_t amount) {
        ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
        const ResourceChangeContext why{kChangeAcquired, "Banter", "Banter:AddResource", nullptr};
        return hero != nullptr && hero->ChangeAmount(resource, amount, true, &why, false);
    };
    BanterNeighbours_Install(&hooks);
    BanterConversations_Install(&BanterConversation_Hooks());
    InstallBanterVoice();
    InstallBanterMoves();
    {
        BanterPlaybackHooks playback = BanterPlayback();
        playback.lookAtRestore = &LookAtGameWorld_BanterRestore;
        BanterPlayback_Install(&playback);
    }
    InstallVoiceArbitration();
    return BanterServer_Create();
}

void CinematicsServices_ReportBanter(const char* when) {
    const BanterRuleTotals totals = Banter_RuleTotals(BanterServer_Get());
    RunReport_Line("banter %s: %d context%s, %d bank%s, %u concept%s, %u rule%s; %s", when, totals.contexts,
                   Plural(totals.contexts), totals.banks, Plural(totals.banks), totals.concepts,
                   Plural(totals.concepts), totals.rules, Plural(totals.rules), BanterCounts().c_str());
}

void CinematicsServices_BanterFrameReport() {
    static uint64_t reported = 0;
    const uint64_t ticks = Banter_TicksRaised();
    if (ticks == reported || reported >= 3) return;
    reported = ticks;
    // The tick raised in this update was resolved by it: the trigger pass follows the monitors.
    RunReport_Line("frame %u: a Banter Tick raised and resolved; %s", Frame_Number(), BanterCounts().c_str());
}

void CinematicsServices_Install() {
    CineNeighbourHooks hooks{};
    hooks.inGame = &InGame;
    hooks.levelStreaming = &LevelStreaming;
    hooks.loadedLevelCount = &LoadedLevelCount;
    hooks.gamePaused = &GamePaused;
    hooks.achievementsEnabled = &AchievementsEnabled;
    hooks.markSaveState = &SaveCaptureServices_MarkSaveState;
    hooks.breakableSaveSync = &SaveCaptureServices_SyncBreakable;
    hooks.interfaceLuaState = [] { return reinterpret_cast<uint64_t>(LuaUI_State()); };
    hooks.dispatchInterfaceLua = [](uint64_t luaState, int32_t id, uint64_t object, uint64_t b, uint64_t c,
                                    uint64_t d) {
        if (luaState == 0 || luaState != reinterpret_cast<uint64_t>(LuaUI_State())) return;
        // The sender travels as its object id, which the script's reader resolves again.
        const uint64_t sender = object != 0 ? GameObjectId_Of(reinterpret_cast<goGameObject*>(object)) : 0;
        UIScriptEvent::DispatchToLua(UIScriptEvent{{sender, b, c, d}, static_cast<uint16_t>(id), 0});
    };
    hooks.resetProps = [] { goProp_ReleaseAll(goProp_GetPool()); };
    // The level-entity system: its event queue, its variable-change queue, the running entity.
    hooks.postEvent = [](int32_t id, uint64_t a, uint64_t b, uint64_t c, goGameObject* sender,
                         int32_t packageId) {
        Event_Post(static_cast<uint16_t>(id), a, b, c, sender, static_cast<int16_t>(packageId), nullptr);
    };
    hooks.variableChanged = &Event_PostVarChange;
    hooks.levelEntityObject = []() -> goGameObject* {
        EntityClient* entity = Entity_CurrentEntity();
        return entity != nullptr ? entity->owner : nullptr;
    };
    hooks.levelEntityRegistry = [] { return Entity_GetWadContext(Entity_CurrentEntity()); };
    hooks.nextEntityAnchor = &NextEntityAnchor;
    hooks.playerObject = []() -> goGameObject* {
        const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        return creature != nullptr ? creature->gameObject : nullptr;
    };
    hooks.luaAnimCallbacks = &AnimDoneCallbacks_OnObjectAnimEnd;
    hooks.behaviourValue = [](const char* name, uint64_t* out, int32_t index) {
        return bhvrServer_GetNamedValue(bhvrServer_Get(), name, out, index);
    };
    PickupServices_FillCineHooks(&hooks);
    CineNeighbours_Install(&hooks);
    // Props hide their objects through the engine's one visibility service.
    goKindSeamHooks kinds = goKindSeams_Installed();
    kinds.setVisible = [](goGameObject* object, bool visible) { Go_SetVisible(object, visible, true, 0); };
    goKindSeams_Install(&kinds);
    size_t count = 0;
    const GameVariableEntry* rows = GameVariables_Table(&count);
    GameModule_InstallVariables(rows, count);
    g_fadeReport = FadeReport{};
    // The "Cinematics" namespace's density fades drive the volumetric fog's two timers.
    static constexpr LuaCinematics::DensityFades kFades{&renFogFadeInDensityMap,
                                                        &renFogCorrectDensityAtFogLights};
    LuaCinematics::InstallDensityFades(&kFades);
    // The "game" library's flow functions set the flow's own request flags.
    static constexpr LuaGameFlowServices kFlow{
        [] { GameFlow_State().quitToMenuRequested = 1; },
        [] { GameFlow_State().restartRequested = 1; },
        [] {
            const GameFlowState& flow = GameFlow_State();
            return flow.quitToMenuRequested != 0 || flow.quitToMenuWithLevelRequested != 0;
        },
        [] { return GameFlow_State().restartInProgress != 0; },
        &GameFlow_RequestQuitWithLevel,
        &GamePaused,
        [] { return static_cast<int32_t>(PlayTime_Seconds()); },
        [] { Seam(eSeam::kGameFlow_EvaluateLoadZones); },
        &GameFlow_IsNewGamePlus,
        &WadStream_FindLoadedLevelContext,
        &FlowNeighbour_PhotoModeActive,
        [](bool allowed) {
            g_luaSkipAllowed = allowed;
            PlayerSkipPrompt_Get().hold = 0.0f;
        },
        [] {
            SoldierList_ForEach(
                [](goSoldier* creature, void*) {
                    anmClient* anim =
                        creature->gameObject != nullptr ? anmClient_OfObject(creature->gameObject) : nullptr;
                    if (anim != nullptr) anim->clothResetRequest = 1;
                },
                nullptr);
        },
    };
    LuaGameFlow_InstallServices(&kFlow);
    CinematicsServices_InstallPlayerHooks();
}

namespace {

// The skip prompt is an entry of the player creature's own marker element.
constexpr uint64_t kSkipPromptKey = StringHash64NoCase("TEMP_SKIP_INTERACT_TEXT_CINE");
UIMarkerElement* CreatureMarkerElement(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr
               ? Marker_FindForGameObject(creature->gameObject)
               : nullptr;
}
void SkipPromptAdd(goSoldier* creature) {
    // The entry takes no display style here: the prompt's definition gives its look.
    if (UIMarkerElement* element = CreatureMarkerElement(creature))
        (void)UIMarkerElement_AddEntry(element, kSkipPromptKey, 0, kMPIconNoButton);
}
void SkipPromptRemove(goSoldier* creature) {
    if (UIMarkerElement* element = CreatureMarkerElement(creature))
        UIMarkerElement_RemoveEntries(element, kSkipPromptKey, true);
}
void SkipPromptPlay(goSoldier* creature, const char* animation, float a, float b, float c, float d) {
    UIMarkerEntry* entry = UIMarkerElement_FindEntry(CreatureMarkerElement(creature), kSkipPromptKey);
    goGameObject* icon = entry != nullptr ? entry->iconObject : nullptr;
    if (icon == nullptr || animation == nullptr) return;
    Go_SetShown(icon, true);
    MPIconAnimRequest request;
    request.p1 = a;
    request.p2 = b;
    request.p3 = c;
    request.p4 = d;
    (void)MPIcon_PlayAnimByHash(icon, StringHash64NoCase(animation), request);
}

} // namespace

void CinematicsServices_InstallPlayerHooks() {
    // The skip prompt may show in New Game+ or once a script allowed it.
    PlayerSeamHooks player = PlayerSeams_Installed();
    player.skipAllowed = [] { return g_luaSkipAllowed || GameFlow_IsNewGamePlus(); };
    player.sequenceSkipped = &OnSequenceSkipped_Broadcast;
    // The prompt's animations follow the pad last used.
    player.keyboardAndMouse = &Pads_LastActiveIsKeyboardAndMouse;
    // Photo mode holds the prompt back; a skip loads while its load screen is up; no position
    // sample is taken in a cinematic mode.
    player.photoModeBlocks = &FlowNeighbour_PhotoModeActive;
    player.skipLoading = &LuaUI_Skipping;
    player.cinematicActive = &CinematicMode_Get;
    player.skipPromptAdd = &SkipPromptAdd;
    player.skipPromptRemove = &SkipPromptRemove;
    player.skipPromptPlay = &SkipPromptPlay;
    PlayerSeams_Install(&player);
}

void CinematicsServices_FrameStep() {
    NoteScreenFadeIn();
    GameModule_Update();
    NoteScreenFadeIn();
    // The renderer's first colour is the master fade, its second the screen fade; its normal
    // mode draws the brighter of each channel.
    renSetFadeColourA(MasterFade().output);
    renSetFadeColourB(ScreenFade().output);
    ReportScreenFadeIn();
}

bool CinematicsServices_LookupValue(const char* name, char* out, size_t room) {
    if (out == nullptr || room == 0) return false;
    uint64_t value = 0;
    const int32_t type = LevelScript_ResolveText(name, &value);
    const uint32_t bits = static_cast<uint32_t>(value);
    int written = -1;
    switch (type) {
    case kSliFloat: {
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        written = std::snprintf(out, room, "%g", static_cast<double>(f));
        break;
    }
    case kSliInt:
        written = std::snprintf(out, room, "%d", static_cast<int32_t>(bits));
        break;
    case kSliBool:
        written = std::snprintf(out, room, "%s", bits != 0 ? "true" : "false");
        break;
    case kSliString: {
        const char* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
        written = std::snprintf(out, room, "%s", text != nullptr ? text : "");
        break;
    }
    default:
        return false;
    }
    return written >= 0;
}

WadMemoryRange CinematicsServices_PackageRange(const wadContext* package) {
    WadMemoryRange range{0, 0, package};
    const HeapZone* heap = package != nullptr && package->scope.ownsHeap != 0 ? package->scope.heap : nullptr;
    if (heap != nullptr) {
        range.low = static_cast<uintptr_t>(heap->ownerLow);
        range.high = static_cast<uintptr_t>(heap->ownerHigh);
    }
    return range;
}
