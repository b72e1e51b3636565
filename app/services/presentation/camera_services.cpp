#include "app/services/presentation/camera_services.h"

#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/pause_manager.h"
#include "app/seams.h"
#include "app/services/presentation/camera_target_services.h"
#include "app/streaming/wad_stream.h"
#include "core/math/frustum.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/authored/camera_vehicle_state.h"
#include "gameplay/camera/camera_behaviour.h"
#include "gameplay/camera/camera_behaviour_objects.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_collision.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_lens.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_targets.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/nodes/camera_nodes.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/vehicles/vehicle.h"
#include "lua/api/game/lua_camera_library.h"
#include "platform/input/pad_input_state.h"
#include "platform/options/display_settings.h"
#include "platform/options/options_record.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/reflections/ren_mirror_view.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "render/ren/views/ren_view_near_far.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "script/script_registry.h"
#include "sound/builtin_emitters.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/world/map_camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The camera-avoid node: a script object whose state is one byte; its object keeps the flag.
camera::CameraAvoidNode AvoidNodeOf(goScript* node) {
    camera::CameraAvoidNode view;
    view.object = node->owner;
    view.instance = node->instance;
    return view;
}
void CameraAvoid_Create(goScript* node) {
    camera::CameraAvoidNode view = AvoidNodeOf(node);
    camera::ScrCameraAvoid_Start(&view);
    node->instance = view.instance;
}
void CameraAvoid_Destroy(goScript* node) {
    camera::CameraAvoidNode view = AvoidNodeOf(node);
    camera::ScrCameraAvoid_Stop(&view);
    node->instance = nullptr;
}

// The camera server is made before the node types' records have their home (the permanent
// package's script context): its camera-avoid type is filed with the start-up pass.
bool g_avoidPending = false;

bool RegisterCameraAvoid() {
    NameRegistry* permanent = NameRegistry_GetPermanent();
    if (permanent != nullptr) NameRegistry_Push(permanent);
    const bool registered = ScriptNodeType_RegisterWithoutPool("SCR_CameraAvoid", &CameraAvoid_Create,
                                                               nullptr, &CameraAvoid_Destroy);
    if (permanent != nullptr) (void)NameRegistry_Pop();
    return registered;
}

bool RegisterCameraScriptNode(const camera::ScriptNodeRegistration& node) {
    if (node.name != nullptr && std::strcmp(node.name, "SCR_CameraAvoid") == 0) {
        if (ScriptNodes_ContextOfPackage(WadStream_PermContext()) != nullptr) return RegisterCameraAvoid();
        g_avoidPending = true;
        return true;
    }
    // Filed in the permanent registry, which every lookup ends in (the camera's set-up runs with
    // the permanent package's own registry current).
    NameRegistry* permanent = NameRegistry_GetPermanent();
    if (permanent != nullptr) NameRegistry_Push(permanent);
    bool registered = false;
    if (camera::CameraNodes_RegistrarOf(node.name) != nullptr) {
        // The type's pools are the permanent package's script context's: they outlive every level.
        goScriptServer* server = goScriptServer_Get();
        svrContextBase* context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
        if (server != nullptr && context != nullptr) {
            server->PushContext(context);
            registered = camera::CameraNodes_Register(node.name);
            (void)server->PopContext();
        } else {
            tb::DebugPrintf("camera: \"%s\" needs the permanent package's script context\n", node.name);
        }
    }
    if (permanent != nullptr) (void)NameRegistry_Pop();
    return registered;
}

using S = eSeam;

// The world-UI base camera that camera::PushUICamera shows in the main view.
camera::ClientParm g_uiCameraParm{};
dc::tCamera g_uiCameraRecord{};
camera::Client* g_uiCameraClient = nullptr;
uint32_t g_defaultsReported = 0; // by the default cameras' places
char g_reportedPrimary[56] = "";
bool g_runReported = false;
int32_t g_readyFrame = -1;
uint32_t g_cameraFrame = 0;
// The command line's or a check's fixed view, handed to the blender before each update.
Mat44 g_fixedView = Mat44_Identity();
bool g_fixedViewSet = false;
// The command line's `--overview` or a check's: no player camera is offered, so the level's own
// camera stays the game camera with the hero shown.
bool g_overviewOnly = false;

void Unbuilt(camera::Unbuilt step) {
    switch (step) {
    case camera::Unbuilt::kAimStep:
        Seam(S::kCamera_AimStep);
        break;
    case camera::Unbuilt::kPlayerServices:
        Seam(S::kCamera_PlayerServices);
        break;
    }
}

// The streamed packages whose load has finished, in slot order after `after`.
wadContext* NextLoadedPackage(wadContext* after) {
    WadLevelSlot* slot = after != nullptr ? WadStream_FindSlotByContext(after) : nullptr;
    if (after != nullptr && slot == nullptr) return nullptr;
    for (slot = WadStream_NextSlot(slot); slot != nullptr; slot = WadStream_NextSlot(slot)) {
        const WadLevelRecord* record = WadStream_SlotRecord(slot);
        if (record != nullptr && (record->flags & kWadLevelInitialised) != 0) return slot->context;
    }
    return nullptr;
}

// The player's stick reads in the game camera's frame: its control system steers by the camera
// the blender put out (the next frame's move input turns with it).
void HandCameraToControls(const camera::Blender& blender) {
    ws::Controller* control = g_player != nullptr ? g_player->controlSystem : nullptr;
    if (control != nullptr && blender.IsRunning()) control->SetCameraMatrix(blender.GetOutputMatrix());
}

// What the player's update asks of the camera and the game flow: it runs only while the camera
// server is up and the player's creature has an active camera target, and it steps by the
// frame's clocks, its controls live only while the game is in play.
PlayerFrameClock PlayerClock() {
    PlayerFrameClock clock;
    clock.frameStep = TargetFrameRate > 0.0f ? 1.0f / TargetFrameRate : clock.frameStep;
    clock.groupStep = FrameClock_TimeGroupStep(0);
    clock.realStep = FrameStep;
    const GameFlowState& flow = GameFlow_State();
    clock.pausedInMenu = flow.inPauseMenu != 0;
    clock.inPlay = flow.gameStarted != 0 && flow.levelStarted != 0 && !clock.pausedInMenu;
    clock.playSeconds = PlayTime_Seconds();
    return clock;
}

} // namespace

void CameraServices_InstallPlayerAnswers(bool on) {
    PlayerSeamHooks hooks = PlayerSeams_Installed();
    hooks.hasActiveCameraTarget = !on ? nullptr : +[](goSoldier* creature) {
        return camera::Server_Get() != nullptr && creature != nullptr &&
               goSoldier_GetActiveCameraTarget(creature) != nullptr;
    };
    hooks.writeCameraReset = on ? &camera::Server_WriteResetWord : nullptr;
    hooks.clock = on ? &PlayerClock : nullptr;
    hooks.photoModeBlocks = on ? &photo::PhotoMode_IsActiveOrPending : nullptr;
    PlayerSeams_Install(&hooks);
    // The player's entity going or hiding turns a set reset word to 1.
    PlayerSpawnHooks spawn = PlayerSpawnHooks_Installed();
    spawn.cameraResetWord = on ? &camera::Server_ResetWord : nullptr;
    PlayerSpawnHooks_Install(&spawn);
}

namespace {

// The hero the game camera follows: the live player's creature once it is shown and one of its
// camera targets is on. Before that the camera has no player, so its start-up does not wait for a
// target that may never come and the overview camera stays the game camera.
goSoldier* CameraHero() {
    if (g_overviewOnly) return nullptr;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr || hero->gameObject == nullptr || (hero->stateWord & kCreatureStateHidden) != 0 ||
        goSoldier_GetActiveCameraTarget(hero) == nullptr)
        return nullptr;
    return hero;
}

// The game camera, once it runs: its name, run state and the frame of its camera-ready event.
goCreature* CreatureOfObject(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (object->controller != nullptr && object->controller->kind == kGoControllerCreature)
        if (auto* creature = dynamic_cast<goCreature*>(object->controller)) return creature;
    return goGameObject_FindSoldierUp(object);
}

// The player's synchronised partners: a creature whose synchronised move (as its leader, or its
// back link as a participant) lists the player's creature.
bool ListsPlayerInSyncMove(goCreature* creature) {
    const goSoldier* player = g_player != nullptr ? g_player->creature : nullptr;
    const ms::SyncMove* record = ms::SyncMove_RecordFor(dynamic_cast<goSoldier*>(creature));
    return record != nullptr && player != nullptr && player->gameObject != nullptr &&
           record->HasParticipant(GameObjectId_Of(player->gameObject));
}

// The probe's class of a creature's hit: the player and its synchronised partners 2; others a
// volume in photo mode, else unseen. A creature in collision mode 2 (or no creature) blocks like
// the world.
int32_t ProbeCreatureClass(goGameObject* owner) {
    goCreature* creature = CreatureOfObject(owner);
    if (creature == nullptr || creature->collisionMode == 2) return -2;
    goCreatureController* brain = creature->GetController();
    if (brain != nullptr && brain->AsPlayer() != nullptr) return 2;
    if (ListsPlayerInSyncMove(creature)) return 2;
    // Creatures flagged for the camera are the creature code's to tell.
    Seam(S::kCamera_PlayerServices);
    return FlowNeighbour_PhotoModeActive() ? 0 : -1;
}

// The shortening's filter: a creature that lists the followed player among its linked objects
// (what it carries) is no obstacle to the camera.
bool LinkedToSubject(goGameObject* candidate, goGameObject* subject) {
    auto* soldier = dynamic_cast<goSoldier*>(CreatureOfObject(candidate));
    if (soldier == nullptr || subject == nullptr) return false;
    for (const goSoldier::LinkedObject& linked : soldier->linkedObjects)
        if (linked.object == subject) return true;
    return false;
}

// The hero's mount while it rides (its passenger bit): its synchronised partner, else the
// creature behind its carrier handle when that creature's controller is a vehicle's.
goCreature* HeroMount() {
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr || (hero->stateWord & kCreatureStatePassenger) == 0) return nullptr;
    if (goCreature* partner = ms::SyncMove_PartnerOf(hero)) return partner;
    goCreature* carrier = hero->GetCarrier();
    return carrier != nullptr && carrier->brain != nullptr && carrier->brain->AsVehicle() != nullptr
               ? carrier
               : nullptr;
}

Vec4 VelocityOf(const tb::Vehicle& vehicle) {
    return Vec4_Set(vehicle.linearVelocity.x, vehicle.linearVelocity.y, vehicle.linearVelocity.z, 0.0f);
}

// What the hero rides, for the vehicle camera: its mount's vehicle gives the sample.
int32_t RiddenVehicle(camera::VehicleSample* out, float) {
    goCreature* mount = HeroMount();
    if (mount == nullptr || mount->gameObject == nullptr) return 0;
    tb::Vehicle* vehicle = tb::Vehicle::FindOnGameObject(mount->gameObject);
    if (vehicle == nullptr) return 1;
    // Only the boat is built, and it keeps no speed of its own: the sample is its velocity's. The
    // pad's follow value is the controls' still.
    Seam(S::kCamera_VehicleRide);
    *out = camera::VehicleSample_FromVelocity(vehicle->transform, VelocityOf(*vehicle));
    return 2;
}

// The rotation spaces' answer: the velocity of the vehicle the hero rides while it simulates.
bool RiddenVehicleVelocity(Vec4* velocity) {
    goCreature* mount = HeroMount();
    const tb::Vehicle* vehicle =
        mount != nullptr ? tb::Vehicle::FindActiveOnGameObject(mount->gameObject) : nullptr;
    if (vehicle == nullptr) return false;
    *velocity = VelocityOf(*vehicle);
    return true;
}

// A later primary camera (the hero's once the hero is shown) is named when it takes over.
void ReportPrimaryChange(uint32_t frame, const camera::Blender& blender) {
    if (!blender.IsRunning() || std::strcmp(blender.PrimaryName(), g_reportedPrimary) == 0) return;
    std::snprintf(g_reportedPrimary, sizeof g_reportedPrimary, "%s", blender.PrimaryName());
    const Mat44 m = blender.GetOutputMatrix();
    RunReport_Line(
        "frame %u: game camera's primary camera now '%s' (was '%s'): at (%.2f, %.2f, %.2f), pivot "
        "(%.2f, %.2f, %.2f)",
        frame, blender.PrimaryName(), blender.PreviousPrimaryName(), double(Vec4_GetX(m.r[3])),
        double(Vec4_GetY(m.r[3])), double(Vec4_GetZ(m.r[3])), double(Vec4_GetX(blender.Output().Orbit.Pivot)),
        double(Vec4_GetY(blender.Output().Orbit.Pivot)), double(Vec4_GetZ(blender.Output().Orbit.Pivot)));
}

void ReportGameCamera(uint32_t frame) {
    const camera::Blender* blender = camera::Blender_Get();
    if (g_runReported && blender != nullptr) ReportPrimaryChange(frame, *blender);
    if (g_runReported || blender == nullptr || g_readyFrame < 0) return;
    g_runReported = true;
    std::snprintf(g_reportedPrimary, sizeof g_reportedPrimary, "%s", blender->PrimaryName());
    const camera::Client* primary = blender->PrimaryCamera();
    const Mat44 m = blender->GetOutputMatrix();
    RunReport_Line(
        "frame %u: game camera '%s' (run state %u, camera-ready event 10093 at frame %d): at (%.2f, %.2f, "
        "%.2f) looking along (%.3f, %.3f, %.3f), %.1f degrees",
        frame, blender->PrimaryName(), blender->RunState(), g_readyFrame, double(Vec4_GetX(m.r[3])),
        double(Vec4_GetY(m.r[3])), double(Vec4_GetZ(m.r[3])), double(-Vec4_GetX(m.r[2])),
        double(-Vec4_GetY(m.r[2])), double(-Vec4_GetZ(m.r[2])),
        double(primary != nullptr ? blender->Output().FieldOfView : 0.0f));
    if (const camera::BehaviourBlender* b = camera::WorldBehaviourBlender()) {
        const camera::BehaviourPrim& o = b->output;
        RunReport_Line(
            "frame %u: behaviours \"%s\" mixed on %u frames (top entry '%s', %d states), offsets (%.3f, "
            "%.3f, %.3f) angles (%.3f, %.3f, %.3f) focal %.3f; \"%s\" %s",
            frame, b->name, b->evaluations, b->topName, b->StateCount(), double(o.X), double(o.Y),
            double(o.Z), double(o.Pitch), double(o.Yaw), double(o.Roll), double(o.FocalLength),
            camera::UIBehaviourBlender() != nullptr ? camera::UIBehaviourBlender()->name : "?",
            camera::UIBehaviourBlender() != nullptr ? "made" : "missing");
    }
}

svrContextBase* CreatePauseContext(const char* name, wadContext* package) {
    // Paused with the game: the camera's UI behaviour objects move into it while a menu runs.
    return UI_CreateSwitchPauseContext(name, package, false);
}

// The default cameras of the tuning record, each reported once the directory finds it by name.
void ReportDefaultCamera(uint32_t frame) {
    const uint32_t count = std::min<uint32_t>(camera::Camera_DefaultCameraCount(), 32);
    for (uint32_t i = 0; i < count; ++i) {
        if ((g_defaultsReported & (1u << i)) != 0) continue;
        const char* name = camera::Camera_DefaultCamera(i);
        const CameraRegistryEntry* entry = name != nullptr ? CameraRegistry_FindByName(name) : nullptr;
        const camera::Client* client =
            entry != nullptr && entry->camera != nullptr ? camera::Client_Of(entry->camera) : nullptr;
        if (client == nullptr) continue;
        g_defaultsReported |= 1u << i;
        RunReport_Line(
            "frame %u: camera '%s' found by name in '%s': %.1f degrees, focal length %.2f mm on a %.3f-inch "
            "film back",
            frame, name, entry->package != nullptr ? entry->package->ChunkName() : "",
            double(client->GetFov()), double(client->GetFocalLength()),
            double(camera::Camera_FilmBackWidthInches()));
    }
}

void ReportServer(uint32_t frame) {
    camera::Server* server = camera::Server_Get();
    if (server == nullptr || server->updates == 0 || frame % kRunReportFramesPerLine != 0) return;
    uint32_t cameras = 0;
    for (int32_t i = 0; i < server->activeContexts.count; ++i)
        cameras += static_cast<camera::Context*>(server->activeContexts.entries[i])
                       ->active.stacks[camera::kClientKindCamera]
                       .Count();
    RunReport_Line(
        "frame %u: camera server: %u updates, %d active contexts with %u cameras, %u visibility waits", frame,
        server->updates, server->activeContexts.count, cameras, camera::Visibility().waits);
    RunReport_Line("frame %u: camera targets: %u live, %u visibility rays cast", frame,
                   camera::LiveTargetCount(), camera::Visibility().casts);
}

// The camera-target clients of an object as the creature code's masks name them: the camera
// server's target clients in client order.
camera::Target* AsTarget(void* client) {
    return static_cast<camera::Target*>(static_cast<dc::ClientBase*>(static_cast<goClient*>(client)));
}

int32_t ListCameraTargets(goGameObject* object, CameraTargetInfo* out, int32_t capacity) {
    if (object == nullptr) return 0;
    int32_t count = 0;
    for (goClient* c = object->FirstClient(camera::kServerId); c != nullptr && count < capacity;
         c = c->objectLink) {
        if (c->Kind() != camera::kClientKindTarget) continue;
        auto* t = static_cast<camera::Target*>(static_cast<dc::ClientBase*>(c));
        Mat44 world;
        t->transform.GetWorldMatrix(&world);
        out[count++] = CameraTargetInfo{
            c,           t->IsActive(), t->State, t->name, t->data->DefaultOn != 0, t->data->Priority,
            t->Position, world.r[3]};
    }
    return count;
}

const CameraTargetAccess kCameraTargetAccess{
    &ListCameraTargets,
    [](void* client) { AsTarget(client)->Enable(); },
    [](void* client, bool serverToo) {
        camera::Target* t = AsTarget(client);
        t->State = camera::Target::kOff;
        if (serverToo && t->IsActive())
            if (svrServerBase* server = svrGetServer(camera::kServerId)) server->Deactivate(t);
    },
    [](void* client, bool) { AsTarget(client)->Reset(); },
};

} // namespace

bool CameraServices_SetFixedView(const float eye[3], const float at[3]) {
    const Vec4 position = Vec4_Set(eye[0], eye[1], eye[2], 1.0f);
    const Vec4 back = Vec4_Sub(position, Vec4_Set(at[0], at[1], at[2], 1.0f));
    // The camera looks along -z with y up: a target straight above or below has no such frame.
    const Vec4 z = Vec4_Normalize3(back, Vec4_Zero());
    const Vec4 x = Vec4_Normalize3(Vec4_Cross3(Vec4_Set(0, 1, 0, 0), z), Vec4_Zero());
    if (Vec4_GetX(Vec4_Dot3(x, x)) < 0.5f) return false;
    g_fixedView.r[0] = x;
    g_fixedView.r[1] = Vec4_Cross3(z, x);
    g_fixedView.r[2] = z;
    g_fixedView.r[3] = position;
    g_fixedViewSet = true;
    return true;
}

void CameraServices_ClearFixedView() {
    g_fixedViewSet = false;
}

void CameraServices_SetOverviewOnly(bool on) {
    g_overviewOnly = on;
}

bool CameraServices_OverviewOnly() {
    return g_overviewOnly;
}

void CameraServices_Install() {
    camera::CameraHost host;
    host.constructBlender = [] { (void)camera::Blender_Construct(); };
    host.updateBlender = [] {
        if (camera::Blender* blender = camera::Blender_Get()) {
            blender->SetFixedView(g_fixedViewSet ? &g_fixedView : nullptr);
            blender->Update(FrameClock_TimeGroupStep(0));
            HandCameraToControls(*blender);
        }
    };
    host.blenderEndFrameLatch = [] {
        if (camera::Blender* blender = camera::Blender_Get()) blender->UpdateWhilePaused();
    };
    host.forgetCamera = [](camera::Client* client) {
        if (camera::Blender* blender = camera::Blender_Get()) blender->ReleaseCamera(client);
        LuaCamera_ForgetConstruction(GameObjectId_OfClient(client));
    };
    // A script's StartCamera settings reach the state built for its camera.
    host.stateConstructed = [](camera::Client* client, camera::State* state, bool trackToFrame) {
        (void)LuaCamera_OnStateConstructed(client, state, trackToFrame);
    };
    host.dropPackage = [](wadContext* package) {
        if (camera::Blender* blender = camera::Blender_Get()) blender->ReleaseWadContext(package);
    };
    // The back link is the client's own; its start is the blender's (startScriptClient).
    host.linkScriptClient = [](svrClient*, camera::Client*) {};
    host.startScriptClient = [](svrClient*) { Seam(S::kCamera_ScriptClientStart); };
    host.broadcastEvent = [](int32_t id) {
        if (id == camera::kCameraReadyEvent && g_readyFrame < 0) g_readyFrame = int32_t(g_cameraFrame);
        UI_PostEvent(id);
    };
    host.unbuilt = &Unbuilt;
    host.riddenVehicle = &RiddenVehicle;
    // What keeps a creature busy for the camera is the creature code's still: never busy.
    host.creatureBusyForCamera = [](goGameObject*) {
        Seam(S::kCamera_CreatureBusy);
        return false;
    };
    CameraServices_InstallPlayerAnswers(true);
    host.nextLoadedPackage = &NextLoadedPackage;
    // Lock-on answers from the player's lock; its combat situation, lock value and riding are the
    // creature code's still.
    host.controlSubject = [](camera::ControlSubject* subject) {
        Seam(S::kCamera_ControlSubject);
        if (g_player == nullptr) return;
        subject->LockedOn = g_player->lockActive != 0;
        const PadInputState* pad =
            g_player->controlSystem != nullptr ? g_player->controlSystem->Pad() : nullptr;
        subject->LockButtonHeld = pad != nullptr && pad->IsDown(kLockOnButtonControl);
        subject->LockTarget = subject->LockedOn ? Player_TargetCreature(g_player) : nullptr;
    };
    camera::Control_PlayerAnswers().ridingVehicleVelocity = &RiddenVehicleVelocity;
    // The camera stick is the first player's right stick (up positive).
    host.controlInput = [](camera::ControlInput* out) {
        const PadInputState* pad = PadInput_Player(0);
        if (pad == nullptr) return;
        const PadStick& stick = pad->sticks[kPadStickRight];
        out->Yaw = stick.outX;
        out->Pitch = stick.outUp;
        out->YawEnabled = stick.enableX != 0;
        out->PitchEnabled = stick.enableY != 0;
        const PadStick& move = pad->sticks[kPadStickLeft];
        out->MoveDeflected = move.enableX != 0 && move.enableY != 0 && move.magnitude > 0.0f;
        out->MoveX = move.enableX != 0 ? move.outX : 0.0f;
        out->MoveY = move.enableX != 0 && move.enableY != 0 ? move.outUp : 0.0f;
    };
    // The camera's player is the live player's shown hero with a camera target on; its markers,
    // nearest hostile and control system are still seams.
    host.playerExists = [] { return CameraHero() != nullptr; };
    host.playerHasCameraTarget = [] { return CameraHero() != nullptr; };
    host.playerFocusMatrix = [](Mat44* out) {
        goSoldier* hero = CameraHero();
        if (hero == nullptr) return false;
        hero->gameObject->transform.GetWorldMatrix(out);
        return true;
    };
    host.playerCameraJoint = [](Vec4* out) {
        goSoldier* hero = CameraHero();
        if (hero == nullptr) return false;
        hero->GetCameraJointPosition(out);
        return true;
    };
    host.playerCameraTargetPoint = [](Vec4* out) {
        goSoldier* hero = CameraHero();
        if (hero == nullptr) return false;
        hero->GetCameraTargetPoint(out);
        return true;
    };
    // The player state filter: the player's movement-state flags (all bits in collision mode 0 or
    // while frozen), bit 0 while a hostile in range pursues it.
    host.playerStateFilter = [] {
        if (CameraHero() == nullptr) return 0xFFFFFFFFu;
        return static_cast<uint32_t>(g_player->GetMovementStateFlags());
    };
    host.inFrontEnd = [] { return GameFlow_State().gameStarted == 0; };
    host.photoModeActive = &FlowNeighbour_PhotoModeActive;
    host.freePendingBehaviourEntries = &camera::UpdateBehaviourBlender;
    host.startUiBehaviour = [](float weight, int32_t tag, const char* source) {
        (void)camera::StartUIBehaviour(weight, tag, source);
    };
    host.updateUiCamera = &camera::UpdateUICamera;
    host.setUpDynamicTargets = &CameraTargetServices_MakePool;
    host.frameTime = [] { return FrameClock_TimeGroupStep(0); };
    // The hero's move system states are the creature code's: until it answers, grounded.
    host.playerMoveState = [] {
        if (CameraHero() != nullptr) Seam(S::kCamera_PlayerServices);
        return int32_t(0);
    };
    host.playerObject = []() -> goGameObject* {
        Seam(S::kCamera_TargetVisibilityFilter);
        return nullptr;
    };
    // A target's creature questions are the creature code's; until it answers, each is counted.
    camera::TargetCreatureAnswers& answers = camera::Target_CreatureAnswers();
    answers.isDeadOrDying = [](goCreature*) {
        Seam(S::kCamera_TargetCreatureAnswers);
        return false;
    };
    answers.isUnavailable = [](goCreature*) {
        Seam(S::kCamera_TargetCreatureAnswers);
        return false;
    };
    answers.moveSystemFlags = [](goCreature*) {
        Seam(S::kCamera_TargetCreatureAnswers);
        return uint32_t(0);
    };
    answers.isDoNotTarget = [](goCreature*) {
        Seam(S::kCamera_TargetCreatureAnswers);
        return false;
    };
    answers.team = [](goCreature* creature) { return Creature_Team(dynamic_cast<goSoldier*>(creature)); };
    answers.isEngaged = [](goCreature*) {
        Seam(S::kCamera_TargetCreatureAnswers);
        return false;
    };
    answers.skipsStrafeAssist = [](goCreature*) {
        Seam(S::kCamera_TargetCreatureAnswers);
        return false;
    };
    host.updateMapCamera = &MapCamera_Update;
    host.mapCameraExists = &MapCamera_IsActive;
    host.worldSuspended = [] { return svrHaltPausable != 0; };
    host.gamePaused = [] { return svrPaused != 0; };
    host.inPauseMenu = [] { return GameFlow_State().inPauseMenu != 0; };
    host.fillFrameInfo = [](camera::TargetFrameInfo*) { Seam(S::kCamera_TargetFrameInfo); };
    host.createPauseContext = &CreatePauseContext;
    host.packageLuaState = [](wadContext*) -> lua_State* { return nullptr; };
    host.scriptNodeRegistered = [](const char* name) {
        return name != nullptr && ScriptNodeType_Find(StringHash64NoCase(name)) != nullptr;
    };
    host.registerScriptNode = &RegisterCameraScriptNode;
    camera::CameraHost_Install(&host);
    // The behaviour objects: a pooled rig object playing each behaviour's animation (the UI
    // blender's in the camera's pause context).
    const camera::BehaviourObjectHost objects = camera::BehaviourObjects_GameHost();
    camera::BehaviourObjectHost_Install(&objects);
    camera::Probe_CreatureAnswers().classify = &ProbeCreatureClass;
    camera::Collision_Answers().linkedToSubject = &LinkedToSubject;
    CameraTargets_Install(&kCameraTargetAccess);
    CameraTargetServices_Install();
    // A loaded package's templates left without an emitter of their own take the shared default
    // one (the camera server's creation installs the template steps).
    camera::Targets_SetDefaultSoundParm(
        []() -> const svrClientParm* { return sound::wwise::DefaultSoundParm(); });
    // A package's removal from the blenders drops the camera blender's entries and requests of it.
    fxBlender_SetCameraPackageDrop([](wadContext* package) {
        if (camera::Blender* blender = camera::Blender_Get()) blender->ReleaseWadContext(package);
        camera::CameraScripts_DropPackage(package); // then the camera scripts
    });
    // The LOD groups measure from the game camera, scaled by its lens (1 at the default angle).
    goSeams_InstallCamera(&CameraServices_ActiveCameraMatrix, [] {
        const camera::View* view = camera::GetView(1);
        return view != nullptr && view->CurrentClient != nullptr ? view->CurrentClient->GetFovTanScale()
                                                                 : 1.0f;
    });
}

namespace {
// The blended clip distances go to the game camera's view, whose projection is built from them.
const renViewClipSink kMainViewClip{
    [](float nearClip) {
        if (camera::View* view = camera::GetView(1)) view->NegNear = Vec4_Splat(-nearClip);
    },
    [](float farClip) {
        if (camera::View* view = camera::GetView(1)) view->NegFar = Vec4_Splat(-farClip);
    },
};
} // namespace

bool CameraServices_CreateBehaviourBlenders() {
    const bool made = camera::BehaviourBlenders_Create();
    RunReport_Line("camera: behaviour blenders \"CameraBehaviour\" (channel 14, view 0) and "
                   "\"UICameraBehaviour\" (channel 21, view 1) %s",
                   made ? "made" : "without a state pool");
    return true;
}

void CameraServices_CreateUICamera() {
    if (g_uiCameraClient != nullptr) return;
    if (!camera::CameraParm_InitDefault(&g_uiCameraParm, "WorldUICam", &g_uiCameraRecord)) return;
    g_uiCameraClient = new (std::nothrow) camera::Client(&g_uiCameraParm, nullptr);
    camera::CreateUICamera(g_uiCameraClient);
}

void CameraServices_CreateViews() {
    if (!camera::View::CreateDefaultViews()) return;
    // The camera's own distances are the near/far blender's defaults.
    if (const camera::View* main = camera::GetView(1)) {
        // Read before the sink is in: each setter writes both distances to the camera.
        const float nearClip = -Vec4_GetX(main->NegNear), farClip = -Vec4_GetX(main->NegFar);
        renViewNearFar_SetClipSink(&kMainViewClip);
        renViewNearFar_SetDefaultNear(nearClip);
        renViewNearFar_SetDefaultFar(farClip);
    }
    int32_t views = 0;
    const camera::View* last = nullptr;
    for (camera::View* v = camera::View_ListHead(); v != nullptr; v = v->listNext, ++views) last = v;
    RunReport_Line("camera: %d views made (view 1 the main game view, %s)", views,
                   last != nullptr && last == camera::GetView(1) ? "last in the list"
                                                                 : "not last in the list");
}

void CameraServices_SetUp(wadContext* permanent) {
    camera::Camera_SetUp(permanent);
    const camera::CameraModule& m = camera::Camera_Module();
    RunReport_Line(
        "camera: heap \"CamBlenderDC\" of %u bytes (\"CAM_GlobalsMem\" asks %d), a directory of %u rows, "
        "%u permanent camera%s, \"CAM_Globals\" %s",
        m.heapBytes, camera::Camera_MemInBytes(), CameraRegistry_Get().capacity, m.parmCount,
        m.parmCount == 1 ? "" : "s", m.globals != nullptr ? "found" : "missing: the camera stays idle");
}

void CameraServices_UpdateViews(uint32_t frame, float timeStep) {
    camera::ScreenInputs& screen = camera::ScreenInputs_Get();
    if (renRenderWidth() != 0 && renRenderHeight() != 0) {
        screen.width = int32_t(renRenderWidth());
        screen.height = int32_t(renRenderHeight());
    }
    // No wide-screen setting exists: the factor stays 0. An unset screen scale reads 100.
    const OptionsLive& options = Options_Live();
    screen.screenScaleBase = options.screenScale != 0 ? options.screenScale : 100;
    screen.screenScaleUserOffset = ScreenScale_GetUserOffset();
    screen.horizontalPosition = options.screenOffsetX;
    screen.verticalPosition = options.screenOffsetY;
    camera::View::UpdateAll(timeStep); // the near/far blend ran before, in the frame update
    CameraTargetServices_MakePool();   // when set-up came before the permanent objects' context
    g_cameraFrame = frame;
    ReportDefaultCamera(frame);
    ReportServer(frame);
    ReportGameCamera(frame);
}

void CameraServices_ShutDown() {
    CameraTargetServices_ShutDown(); // while the blender and the camera context still stand
    CameraServices_InstallPlayerAnswers(false);
    renViewNearFar_SetClipSink(nullptr);
    goSeams_InstallCamera(nullptr, nullptr);
    fxBlender_SetCameraPackageDrop(nullptr);
    camera::Blender_Destroy();
    camera::BehaviourBlenders_Destroy();
    camera::PopUICamera();
    camera::CreateUICamera(nullptr);
    camera::BehaviourObjectHost_Install(nullptr);
    camera::Probe_CreatureAnswers() = {};
    camera::Collision_Answers() = {};
    delete g_uiCameraClient;
    g_uiCameraClient = nullptr;
    camera::Camera_ShutDown();
    camera::View::DestroyDefaultViews();
    camera::View_ReleaseNodePool();
    g_defaultsReported = 0;
    g_reportedPrimary[0] = '\0';
    g_runReported = false;
    g_readyFrame = -1;
}

void CameraServices_RegisterPendingNodes() {
    if (!g_avoidPending) return;
    g_avoidPending = false;
    if (!RegisterCameraAvoid()) tb::DebugPrintf("camera: \"SCR_CameraAvoid\" is not registered\n");
}

void CameraServices_DropPackage(wadContext* package) {
    camera::CameraSystem_DropPackage(package);
    camera::CameraScripts_DropPackage(package);
}

float CameraServices_OnScreenWeight(const float position[4]) {
    const camera::View* view = camera::GetView(1);
    return view != nullptr
               ? view->GetOnScreenWeight(Vec4_Set(position[0], position[1], position[2], 1.0f), 0, 0)
               : 0.0f;
}

bool CameraServices_CameraPosition(float out[4]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    Vec4_Store(Vec4_SetW(view->CameraMatrix.r[3], Vec4_Splat(1.0f)), out);
    return true;
}

int32_t CameraServices_ProjectToMainView(const float position[4], float ndc[2]) {
    // The view the renderer draws: view 1 while it is shown and a camera drives it.
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || !view->Visible || view->CurrentClient == nullptr) return -1;
    const Vec4 point = Vec4_Set(position[0], position[1], position[2], 1.0f);
    if (view->IsSphereCulledWorld(point, 0.0f)) return 0;
    const Vec4 clip = Mat44_Transform(point, view->ViewProjection);
    const float w = Vec4_GetW(clip);
    if (!(w > 0.0f)) return 0; // on the camera's plane: nowhere on screen
    ndc[0] = Vec4_GetX(clip) / w;
    ndc[1] = Vec4_GetY(clip) / w;
    return 1;
}

bool CameraServices_MainViewAxes(float x[3], float z[3]) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) return false;
    const Mat44& m = view->CameraMatrix;
    x[0] = Vec4_GetX(m.r[0]), x[1] = Vec4_GetY(m.r[0]), x[2] = Vec4_GetZ(m.r[0]);
    z[0] = Vec4_GetX(m.r[2]), z[1] = Vec4_GetY(m.r[2]), z[2] = Vec4_GetZ(m.r[2]);
    return true;
}

bool CameraServices_ActiveCameraMatrix(Mat44* out) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || view->CurrentClient == nullptr) return false;
    *out = view->CameraMatrix;
    return true;
}

bool CameraServices_MainViewProjection(Mat44* viewProjection, float* aspect) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || !view->Visible || view->CurrentClient == nullptr) return false;
    *viewProjection = view->ViewProjection;
    // The projection's x scale is its y scale over the aspect.
    const float sx = std::fabs(Mat44_Get(view->Projection, 0, 0));
    const float sy = std::fabs(Mat44_Get(view->Projection, 1, 1));
    *aspect = sx > 0.0f && sy > 0.0f ? sy / sx : 1.0f;
    return true;
}

int32_t CameraServices_MainViewCullingPlanes(const Vec4** planes) {
    static Frustum volume;
    const camera::View* view = camera::GetView(1);
    *planes = nullptr;
    if (view == nullptr || !view->Visible || view->CurrentClient == nullptr) return 0;
    Frustum_InitFromCamera(&volume, *view);
    *planes = volume.planes;
    return static_cast<int32_t>(volume.count);
}

void CameraServices_StartGameCamera() {
    if (camera::Blender* blender = camera::Blender_Get()) blender->Start();
}

void CameraServices_StopGameCamera() {
    if (camera::Blender* blender = camera::Blender_Get()) blender->Stop();
}

void CameraServices_RestartGameCamera() {
    if (camera::Blender* blender = camera::Blender_Get()) blender->Restart();
}

void CameraServices_EndTransition() {
    if (camera::Blender* blender = camera::Blender_Get()) blender->EndTransition();
}

const char* CameraServices_GameCameraName() {
    const camera::Blender* blender = camera::Blender_Get();
    return blender != nullptr ? blender->PrimaryName() : "None";
}

int32_t CameraServices_ReadyFrame() {
    return g_readyFrame;
}

bool CameraServices_ViewReady() {
    const camera::Blender* blender = camera::Blender_Get();
    return blender != nullptr && blender->IsRunning() && blender->RunningFrames() >= 2;
}

int32_t CameraServices_RunState() {
    const camera::Blender* blender = camera::Blender_Get();
    return blender != nullptr ? int32_t(blender->RunState()) : 0;
}

bool CameraServices_BuildMainView(const camera::View& view, renCamera* main, renMirrorCamera* mirror,
                                  renCullView* cull) {
    const camera::Client* client = view.CurrentClient;
    if (client == nullptr) return false;
    const float nearClip = -Vec4_GetX(view.NegNear), farClip = -Vec4_GetX(view.NegFar);
    const float tanX = Vec4_GetX(view.TanX), tanY = Vec4_GetX(view.TanY);
    if (main != nullptr) {
        *main = renCamera{};
        main->name = "gameCamera";
        main->flags = 0x1;
        main->kind = 0; // the renderer's main-view kind
        main->camera = view.CameraMatrix;
        main->view = view.ViewMatrix;
        main->projection = view.Projection;
        main->nearClip = nearClip;
        main->farClip = farClip;
        main->fovScale = client->GetFovTanScale();
        // The lens from the output camera's record: the renderer reads the coefficient, not a table.
        const dc::tCamera* data = client->data;
        main->focalLength = client->GetFocalLength();
        main->fStop = data != nullptr ? data->FStop : 0.0f;
        main->focusDistance = data != nullptr ? data->FocusDistance : 0.0f;
        const float amount = data != nullptr ? data->LensDistortion : 1.0f;
        main->lensDistortion = camera::Lens_DistortionCoefficient(main->focalLength) * amount;
    }
    if (mirror != nullptr) {
        *mirror = renMirrorCamera{};
        mirror->camera = view.CameraMatrix;
        mirror->view = view.ViewMatrix;
        mirror->projection = view.Projection;
        mirror->tangents[0] = tanX;
        mirror->tangents[1] = tanY;
        mirror->nearClip = nearClip;
        mirror->farClip = farClip;
        mirror->viewKind = view.Kind;
    }
    if (cull != nullptr) {
        *cull = renCullView{};
        cull->camera = view.CameraMatrix;
        cull->nearDistance = nearClip;
        cull->farDistance = farClip;
        cull->fieldOfView = 2.0f * std::atan(tanY);
        cull->aspect = tanY != 0.0f ? tanX / tanY : 1.0f;
    }
    return true;
}

bool CameraServices_MainView(renCamera* main, renMirrorCamera* mirror, renCullView* cull) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr || !view->Visible) return false;
    return CameraServices_BuildMainView(*view, main, mirror, cull);
}
