// What the HUD, the UI events and the UI frame ask of the rest of the game. The app installs
// what exists (the visibility and purge of the game module, the player's pad, the frame); each
// entry left null is a counted seam that does nothing and answers the neutral value stated
// (app/seams.cpp lists them under their owners). Tests install recording doubles with
// UiNeighbours_Install. Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goClient;
class svrContextBase;
class wadContext;
struct svrClient;
struct anmSkeleton;
struct UIScriptEvent;
struct UiMachineRecord;
struct UiStandaloneRecord;
struct WadMemoryRange;
struct UIMarkerEntry;

enum class eUiSeam : uint8_t {
    kBehaviourClients, // machines from records, the Lua UI machine, event delivery, names, variables
    kLuaUi,            // "uiFsms", LuaUI_CallEvent, the input hold, the cursor request, UI active
    kMarkers,          // "UICam", the package's cameras and markers (ui/world), marker elements
    kMapMarkers,       // the map markers' refresh and the compass reset
    kPlayer,           // the player, its pad, its flags, its death upkeep, its settings
    kCreatures,        // creature controllers of proxies: spawn, UI start-up, destruction
    kPickups,          // pickup slots by name, the player's items, the template of an item
    kRenderComponents, // layer, view and outline fields of model and material components, skeleton flags
    kModels,           // an object's model: meshes, parts and quad primitives
    kAnimation,        // animation clients of UI objects, joints by name, restarts of proxies
    kObjects,          // stand-alone context objects (the game's once installed), pooled-state resets
    kCamera,           // the active camera's world matrix, photo mode
    kPlayerHold,       // the player's hold reasons, input hold, prompt state and death test
    kLevelScript,      // the level-script events of the lines
    kLevelData,        // level variables ("CompletedCineNumber")
    kCreatureMotion,   // the creature-motion lists, blocks and passes, the contact sampling routine
    kCount
};
void UiSeam(eUiSeam seam);
uint64_t UiSeam_CallCount(eUiSeam seam);
const char* UiSeam_Name(eUiSeam seam);

/// The two fields of a layer component (client type 11, kind 2) the layers write.
struct UiLayerFields {
    uint32_t flags;
    uint32_t layer;
};
/// The outline of a component of client types 10 and 11, kind 2.
struct UiOutlineFields {
    uint32_t* flags; // bit 0x800: outlined
    uint8_t* outline;
};

/// An object's model as the mesh-quad access reads it.
struct UiPrimitiveView {
    int32_t kind; // 4: a quad
    uint8_t* positions;
    uint32_t stride;
    uint32_t vertexCount;
};
struct UiPartView {
    UiPrimitiveView* primitives;
    int32_t primitiveCount;
};
struct UiMeshView {
    uint64_t jointNameHash; // the skeleton's hash of the joint the mesh is bound to
    UiPartView* parts;
    int32_t partCount;
};
struct UiModelView {
    UiMeshView* meshes;
    int32_t meshCount;
};

struct UiNeighbourHooks {
    // The game module (the app installs these).
    void (*setVisible)(goGameObject* object, bool visible, bool immediate);
    void (*setShownFlagUnlessUnloading)(goGameObject* object, bool shown);
    void (*purgePendingReferences)(wadContext* package);
    /// The game is running (the game flow's in-game flag).
    bool (*inGame)();
    float (*frameTimeStep)();
    /// The input layer's pending UI event id (0: none).
    uint16_t (*pendingInputEvent)();
    /// The switch pause is on (the system pause is the framework's svrHaltPausable).
    bool (*switchPauseActive)();
    /// The global settings' five ticker delays (announce, combat, favour, feat, labour); false
    /// until the settings exist.
    bool (*tickerDelays)(float out[5]);
    /// The global settings' marker screen range (left, right, top, bottom, corner) and scaling.
    bool (*markerTuning)(float screenRange[5], float scaling[8]);

    // Behaviour clients (AI).
    svrClient* (*createMachine)(svrContextBase* behaviour, const UiMachineRecord* record, int32_t slot);
    /// kind 1: the HFSM creator of that name; kind 2: the Lua UI machine.
    svrClient* (*createLuaUiMachine)(svrContextBase* behaviour, int32_t kind);
    bool (*creatorRegistered)(const char* name);
    void (*deliver)(svrClient* machine, const UIScriptEvent& event);
    const char* (*machineName)(svrClient* machine);
    int32_t (*queryVariable)(svrClient* machine, const char* state, const char* variable, void* out,
                             int32_t column);

    // The Lua UI layer.
    bool (*luaUiQuery)(const char* machine, const char* state, const char* variable, void* out,
                       int32_t column);
    void (*callEvent)(const char* name);
    void (*callEventNumber)(const char* name, float value);
    bool (*luaHoldsInput)();
    bool (*uiActive)();
    void (*clearCursorRequest)();
    bool (*skipping)();

    // The UI's four hold reasons and their any-hold byte (the app keeps them with the request
    // ring); null: no hold is kept.
    void (*setHoldReason)(int32_t index, bool on);
    bool (*holdReason)(int32_t index);
    // The request ring's posts (the app); null: the request is dropped.
    void (*requestMessage)(int32_t id, float duration, int32_t argument);
    void (*requestMenu)(int32_t id, int32_t argument);
    void (*requestExtra)(int32_t id, int32_t a, int32_t b, int32_t c, int32_t d);
    /// A voice line's play position in ms, -1 when it does not play (the sound kit, installed
    /// by the app; null: -1).
    int32_t (*voicePlayPosition)(uint32_t playingId);

    // Markers and UI cameras.
    void (*createUiCamera)();
    goGameObject* (*uiCameraObject)();
    void (*releasePackageCameras)(wadContext* package);
    void (*releasePackageMarkers)(wadContext* package);
    void* (*markerElementOf)(goGameObject* object);
    // UIMarkerElement_AddEntry on that element; the entry or null.
    UIMarkerEntry* (*markerAddEntry)(void* element, uint64_t key, uint64_t jointHash, uint8_t buttonOverride);

    // Quests.
    void (*refreshMapMarkers)();
    void (*clearCompassAndMap)();

    // The player.
    goGameObject* (*player)();
    void (*deathUpkeep)();
    uint8_t (*playerFlags)();   // bit value 4: refresh the map markers
    bool (*buttonPromptsOff)(); // the player's setting
    int32_t (*padIndex)();      // negative: none
    bool (*touchPadPressed)();
    uint32_t (*padButtons)();
    /// The package of the player's object (null: none).
    wadContext* (*playerPackage)();

    // The player's holds.
    bool (*playerDead)();          // its death-state test
    bool (*playerInPromptState)(); // its flag 0x400
    void (*playerHoldInput)(bool on);
    /// The UI's reason among the player's seven hold reasons (their any-flag recomputed).
    void (*playerSetUiHoldReason)(bool on);

    // The level script.
    void (*levelScriptEvent)(int32_t id, int64_t a, int64_t b, goGameObject* object, int32_t packageId);
    /// A level variable by name; false when there is none.
    bool (*levelVariable)(const char* name, int32_t* out);

    // Creatures of proxies.
    goGameObject* (*spawnCreature)(wadContext* package, const void* asset, const void* client);
    void (*creatureStartForUi)(goGameObject* creature);
    void (*destroyCreatureController)(goGameObject* object);

    // Pickups.
    int32_t (*findSlotIdByName)(const char* name);
    int32_t (*playerItemInSlot)(int32_t slot); // -1: none
    /// The resource name of the item's first attribute of kind 9, or null.
    const char* (*itemTemplateName)(int32_t item);
    const void* (*findTemplate)(wadContext* package, const char* name); // asset kind 818
    /// The object name of the item's template in the player's package (a proxy's lookup), or null.
    const char* (*pickupTemplateObjectName)(int32_t item);

    // Render components and models.
    UiLayerFields* (*layerFields)(goClient* component);
    uint32_t* (*viewValue)(goClient* component); // client type 12, kind 3
    bool (*outlineFields)(goClient* component, UiOutlineFields* out);
    void (*setSkeletonUiFlag)(anmSkeleton* skeleton, bool on); // 0x400
    void (*setObjectView)(goGameObject* object, uint8_t view);
    const UiModelView* (*model)(goGameObject* object);

    // Animation.
    void (*removeAnimationClient)(goGameObject* object);
    int32_t (*jointIndex)(anmSkeleton* skeleton, const char* name);
    bool (*firstJointWorldMatrix)(goGameObject* object, Mat44* out);
    void (*restartAnimation)(goGameObject* object);
    void (*setFirstJointMatrix)(goGameObject* object, const Mat44& matrix);

    // Game objects.
    svrContextBase* (*createStandalone)(const UiStandaloneRecord* record);
    goGameObject* (*acquireFromPool)(const void* templateClient);
    void (*resetPooledState)(goGameObject* object);

    // Camera.
    bool (*activeCameraMatrix)(Mat44* out);
    bool (*photoModeActive)();
};

void UiNeighbours_Install(const UiNeighbourHooks* hooks);
const UiNeighbourHooks& UiNeighbours();

/// Calls `hook` when installed, else counts `seam` and answers `neutral`.
template <class R, class... P, class... A> R UiAsk(R (*hook)(P...), eUiSeam seam, R neutral, A&&... args) {
    if (hook != nullptr) return hook(static_cast<A&&>(args)...);
    UiSeam(seam);
    return neutral;
}
template <class... P, class... A> void UiDo(void (*hook)(P...), eUiSeam seam, A&&... args) {
    if (hook != nullptr)
        hook(static_cast<A&&>(args)...);
    else
        UiSeam(seam);
}
