/*
 * Ties the interface's world markers and cameras to the game. Installing fills a table of hooks
 * through which the marker code reads the main view, object transforms, skeleton joints, creature
 * meters and icon records, and places its objects. Two passes then run the markers and their
 * placement, both held back until the interface and the game have started. The placement and the
 * renderer's interface camera share one view height, so that what is placed matches what is drawn.
 * The interface camera client is made on demand, owned here and deleted at shutdown.
 */
#include "app/services/world/world_ui_services.h"

#include "anim/anm_skeleton.h"
#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "app/services/presentation/cinematics_services.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/script_references.h"
#include "cinematics/visibility.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameplay/camera/camera_behaviour.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "lua/api/ui/lua_ui.h"
#include "platform/time/frame_clock.h"
#include "render/ren/views/ren_view.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/entity_server.h"
#include "ui/ui_context.h"
#include "ui/ui_frame.h"
#include "ui/world/map_camera.h"
#include "ui/world/marker_placement.h"
#include "ui/world/markers.h"
#include "ui/world/ui_cameras.h"
#include "ui/world/world_hooks.h"

#include <cmath>
#include <deque>

namespace {

using S = eSeam;

// The interface camera's record gives no view height yet: the interface spans -1..1.
constexpr float kInterfaceViewHeight = 2.0f;

// The main game view (1) as the placement reads it; the interface camera is "UICam" in view 2.
bool MainView(MarkerView* out) {
    const camera::View* view = camera::GetView(1);
    // All refusals come before the first write, so out is unchanged when the result is false.
    if (view == nullptr || view->CurrentClient == nullptr || !view->Visible) return false;
    const camera::ScreenInputs& screen = camera::ScreenInputs_Get();
    out->valid = true;
    out->uiCameraReady = UICamera_State().uiCamera != nullptr;
    out->cameraWorld = view->CameraMatrix;
    out->projection = view->Projection;
    out->width = static_cast<float>(screen.width);
    out->height = static_cast<float>(screen.height);
    out->aspect = camera::ScreenInputs_Aspect(screen);
    // The screen matrix scales -1..1 to pixels measured from the screen's centre, with y pointing
    // down. At 1920 by 1080 the halves are 960 and 540, so (1, 1) becomes (960, -540). It adds no
    // offset to a corner.
    const float hw = out->width * 0.5f, hh = out->height * 0.5f;
    out->screen = Mat44_FromRows(Vec4_Set(hw, 0, 0, 0), Vec4_Set(0, -hh, 0, 0), Vec4_Set(0, 0, 1, 0),
                                 Vec4_Set(0, 0, 0, 1));
    // The view stores its clip distances with the opposite sign; an x of -0.5 gives a near
    // distance of 0.5.
    out->nearDistance = -Vec4_GetX(view->NegNear);
    out->farDistance = -Vec4_GetX(view->NegFar);
    out->viewHeight = kInterfaceViewHeight;
    return true;
}

void PlaceObject(goGameObject* object, const Mat44& local, float alpha, const tMPIcon*) {
    object->transform.local = local;
    // The local matrix was written directly, so the transform system has to be told: the
    // generation advances and the node is marked. Without these steps, world matrices worked out
    // from the old local could go on being used.
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
    UIObject_SetAlpha(object, alpha);
    Seam(S::kWorldUi_TextMatrices);
}

// The anchor is the translation of the element's object; an element without an object has none,
// and out is then not written.
bool ElementAnchor(UIMarkerElement* element, Vec4* out) {
    if (element->object == nullptr) return false;
    Mat44 world;
    element->object->transform.GetWorldMatrix(&world);
    *out = world.r[3];
    return true;
}

bool HasSkeleton(goGameObject* object) {
    return object->skeleton != nullptr;
}
// Gives -1 without a skeleton, since 0 is a valid joint. JointNameHash and JointWorldPosition both
// refuse negative indices, so the result can be passed straight to them.
int32_t JointIndex(goGameObject* object, uint64_t hash) {
    return object->skeleton != nullptr ? object->skeleton->FindJointByHash(hash) : -1;
}
uint64_t JointNameHash(goGameObject* object, int32_t joint) {
    const anmSkeleton* s = object->skeleton;
    // Index and name table are both checked before reading. With 40 joints, 0 to 39 are read and
    // 40 gives 0, the answer for no name.
    return s != nullptr && s->jointNameHashes != nullptr && joint >= 0 && joint < s->jointCount
               ? s->jointNameHashes[joint]
               : 0;
}
bool JointWorldPosition(goGameObject* object, int32_t joint, Vec4* out) {
    anmSkeleton* s = object->skeleton;
    // The index is checked here, ahead of the matrix call, so a bad one yields false and leaves
    // out alone.
    if (s == nullptr || joint < 0 || joint >= s->jointCount) return false;
    Mat44 m;
    s->GetJointWorldMatrix(&m, joint);
    *out = m.r[3];
    return true;
}

// The level-entity server's contexts hold the elements.
void ForEachElement(void (*visit)(UIMarkerElement*, void*), void* context) {
    // A cast of a null pointer gives null, so the single test below covers both a missing server
    // and one of another type.
    auto* server = dynamic_cast<EntityServer*>(svrGetServer(EntityServer::kServerId));
    if (server == nullptr) return;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* entities = dynamic_cast<EntityContext*>(server->activeContexts.entries[i]);
        // The loop below visits its first element before testing anything, so a context with an
        // empty list has to be skipped here.
        if (entities == nullptr || entities->markers == nullptr) continue;
        UIMarkerElement* first = entities->markers;
        UIMarkerElement* element = first;
        do {
            // The next link is read before the visit, so the walk does not read the element again
            // after the visitor has had it.
            UIMarkerElement* next = element->next;
            visit(element, context);
            element = next;
        } while (element != nullptr && element != first);
    }
}

// "UICam": a stand-alone camera client of a default record, made once for the run.
dc::tCamera g_uiCameraRecord{};
// The client is built on this record's address, and the record on that of the default camera
// above; both are static so that they outlive the client.
camera::ClientParm g_uiCameraParm;
camera::Client* g_uiCamera = nullptr;

camera::Client* MakeUiCamera() {
    // Repeated calls share one client. WorldUiServices_Shutdown clears the pointer, so a later
    // call builds a new one; a failed set-up leaves it null and is tried again next time.
    if (g_uiCamera != nullptr) return g_uiCamera;
    if (!camera::CameraParm_InitDefault(&g_uiCameraParm, "UICam", &g_uiCameraRecord)) return nullptr;
    g_uiCamera = new camera::Client(&g_uiCameraParm, nullptr);
    g_uiCamera->flag = 0; // the UI output camera stays out of the world views
    return g_uiCamera;
}

// A creature's meter as the drivers read it: its limits are its definition's Max and Min; the
// meters keep no delay record, so the delay drivers read no delay.
bool CreatureMeterOf(goCreature* creature, uint64_t name, MarkerMeter* out) {
    ms::CreatureMeter* meter = creature->FindMeter(name);
    // A creature without a meter of that name gives false, and out keeps its contents.
    if (meter == nullptr) return false;
    out->hasLimits = meter->definition != nullptr;
    out->maximum = meter->GetMax();
    out->lowMark = meter->GetMin();
    out->current = meter->value;
    out->immune = meter->IsImmune();
    out->shadow = meter->GetShadowValue();
    out->delayActive = false;
    return true;
}

// An icon definition of the key, read only when it lies whole in its package's memory.
const tMPIcon* DefIn(wadContext* package, uint64_t key) {
    if (package == nullptr) return nullptr;
    const void* asset = Wad_FindAsset(key, package, -1);
    if (asset == nullptr) return nullptr;
    const WadMemoryRange range = CinematicsServices_PackageRange(package);
    // An empty or reversed range is refused before the subtraction, which is unsigned and would
    // wrap to a huge size. A range from 0x1000 to 0x3000 gives a block of 0x2000 bytes.
    if (range.high <= range.low) return nullptr;
    const MarkerRecordBlock block{reinterpret_cast<const void*>(range.low), range.high - range.low};
    const auto* record = static_cast<const tMPIcon*>(asset);
    // The record is checked against the block before it is handed on. It is returned in place, not
    // copied, so the pointer is good only while its package stays loaded.
    return MPIcon_Check(record, block) ? record : nullptr;
}

// The current package, then each active one in load-slot order.
const tMPIcon* FindDef(uint64_t key, goGameObject*) {
    auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    if (wads == nullptr) return nullptr;
    auto* current = static_cast<wadContext*>(wads->GetCurrentContext());
    // The current package wins when several hold the key. It may be null here, which DefIn answers
    // with null, and the search goes on.
    if (const tMPIcon* found = DefIn(current, key)) return found;
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        // Already searched above.
        if (package == current) continue;
        if (const tMPIcon* found = DefIn(package, key)) return found;
    }
    return nullptr;
}

} // namespace

void WorldUiServices_Install() {
    // Zeroed first, so a hook that is not assigned below is null.
    WorldUiHooks h{};
    h.findDef = &FindDef;
    h.inPackage = [](const void* pointer, wadContext* package) {
        return CinematicsServices_PackageRange(package).Contains(pointer);
    };
    // Only the name decides what is spawned; the icon record and the object are ignored.
    h.spawnObject = [](const tMPIcon*, uint64_t name, goGameObject*) { return UI_SpawnObject(name); };
    h.releaseObject = &UIObject_Release;
    h.findSceneObject = &LevelScript_FindGameObject;
    h.setVisible = [](goGameObject* object, bool on) { Go_SetVisible(object, on, false, 0); };
    h.placeObject = &PlaceObject;
    h.hasSkeleton = &HasSkeleton;
    h.jointIndex = &JointIndex;
    h.jointNameHash = &JointNameHash;
    h.jointWorldPosition = &JointWorldPosition;
    h.elementAnchor = &ElementAnchor;
    h.forEachElement = &ForEachElement;
    h.padState = [] {
        Seam(S::kWorldUi_Pad);
        return MarkerPadState{};
    };
    h.applyGlyph = [](goGameObject*, uint8_t, const MarkerPadState&, bool) { Seam(S::kWorldUi_Pad); };
    h.mapInputs = [](float* x, float* y, float* zoom) {
        Seam(S::kWorldUi_Pad);
        *x = *y = *zoom = 0;
    };
    h.soldierOf = &goGameObject_FindSoldierUp;
    h.meter = &CreatureMeterOf;
    h.soldierHeight = [](goCreature*) {
        Seam(S::kWorldUi_Creatures);
        return 0.0f;
    };
    h.attribute = [](goCreature*, uint64_t, float*) {
        Seam(S::kWorldUi_Creatures);
        return false;
    };
    h.stat = [](goCreature*, uint64_t) {
        Seam(S::kWorldUi_Creatures);
        return 0.0f;
    };
    h.pickupTime = [](goCreature*, uint64_t, float*, float*) {
        Seam(S::kWorldUi_PickupTimers);
        return false;
    };
    h.rageGrabCount = [] {
        Seam(S::kWorldUi_RageGrab);
        return 0;
    };
    h.view = &MainView;
    h.photoModeCamera = &photo::PhotoMode_GetCameraMatrix;
    // Read at each call, so the markers get the present frame's step and not the one at
    // installation.
    h.frameTimeStep = [] { return FrameStep; };
    h.makeUiCamera = &MakeUiCamera;
    h.pushWorldUiCamera = &camera::PushUICamera;
    h.popWorldUiCamera = &camera::PopUICamera;
    // The map camera tells the UI scripts by name; a change of its ray's hits sends them the
    // map-collision list.
    h.luaCall = &LuaUI_CallGlobal;
    h.mapCollisionChanged = [](const MapRayHit*, int32_t) { LuaUI_MapCollisionChanged(); };
    // The same three steps as PlaceObject, in the same order, but with the object's alpha left as
    // it is.
    h.setLocalMatrix = [](goGameObject* object, const Mat44& local) {
        object->transform.local = local;
        TransformGeneration_Advance();
        object->transform.node.MarkChanged();
    };
    WorldUi_InstallHooks(&h);
}

void WorldUiServices_FramePass() {
    // Both conditions are needed: the interface can be started while no game is under way, and the
    // markers read game objects.
    if (!UI_FrameState().started || GameFlow_State().gameStarted == 0) return;
    UIMarker_FramePass();
}

void WorldUiServices_PlacementPass() {
    // Held back by the same test as the marker pass, so placement does not run in a frame state
    // where the markers do not.
    if (!UI_FrameState().started || GameFlow_State().gameStarted == 0) return;
    MarkerPlacement_FramePass();
}

void WorldUiServices_Shutdown() {
    UICamera_Reset();
    MapCamera_Set(nullptr);
    UIMarkerDef_DestroyAll();
    // The shared state lets go of the camera before it is deleted, so it does not keep a pointer
    // to freed memory. From then on MainView reports the interface camera as not ready.
    UICamera_State().uiCamera = nullptr;
    // Deleting null does nothing, so this also holds when no camera was ever made or shutdown runs
    // twice.
    delete g_uiCamera;
    g_uiCamera = nullptr;
}

bool WorldUiServices_InterfaceCamera(renCamera* out) {
    const camera::View* view = camera::GetView(2);
    // The caller's camera is reset only after this test; on false it still holds what it had.
    if (view == nullptr || view->CurrentClient == nullptr || !view->Visible) return false;
    *out = renCamera{};
    out->name = "UICam";
    out->kind = 2; // the renderer's screen view
    out->flags = 0x2;
    // Must use the same height as MainView gives the placement; changing one alone would draw the
    // markers at a different scale from the one they were placed for.
    out->projection = MarkerPlacement_InterfaceProjection(
        kInterfaceViewHeight, camera::ScreenInputs_Aspect(camera::ScreenInputs_Get()));
    // Only a thin slice is drawn: a depth of 20 lies in its middle, while 18 or 22 would be
    // clipped. A change of the placement's depths has to be matched here.
    out->nearClip = 19.0f; // the placement's depths, about -20
    out->farClip = 21.0f;
    // Going through 32 bits first keeps the upper half zero: a mask of -1 becomes
    // 0x00000000FFFFFFFF instead of setting all 64 bits.
    out->mask = static_cast<uint64_t>(static_cast<uint32_t>(view->Mask));
    return true;
}
