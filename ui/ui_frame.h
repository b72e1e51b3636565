// The UI frame and the pause contexts: the interface's start-up, reset, package set-up and
// teardown, its update every frame (which turns pause changes into UI events), the switch-pause
// contexts that keep running while menus freeze the world, and the two UI script nodes
// "SCR_UI" and "SCR_UIProxy". Main thread.
//
// The pause levels are the framework's: the switch pause is svrPaused (the pause step's
// pause), the system pause is svrHaltPausable; a context's paused, pausable and switchPauseOnly
// are svrContextBase's halted, pausable and runsWhilePaused.
//
//   UI_StartUp();                          // once
//   UI_SetupPackage(true);                 // a package connected (it is current)
//   UI_Update();                           // every frame
//   UI_TeardownPackage(package);           // first when a package goes
#pragma once

#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class svrContextBase;
class wadContext;
struct PooledListNode;
struct UIMarkerEntry;

namespace sound::wwise {
class WwiseEmitter;
}

constexpr int32_t kUiMarkerPoolBlocks = 64;
// Room for the marker entry and def records of the marker passes.
constexpr uint32_t kUiMarkerEntryBytes = 256;
constexpr uint32_t kUiMarkerDefBytes = 128;
constexpr float kUiRealTimeOffset = -6.33f;
constexpr float kUiTouchEndSeconds = 3.5f;
constexpr float kUiTouchHoldSeconds = 0.5f;
constexpr uint32_t kUiPadTouchEnded = 0x10000;
constexpr int32_t kUiReleaseMessage = 107;

/// A fixed pool of 64 blocks carved from one heap block, blocks linked into a free list.
struct UiBlockPool {
    void* block = nullptr;
    void* free = nullptr;
    uint32_t blockBytes = 0;
    int32_t freeCount = 0;
};
bool UiBlockPool_Create(UiBlockPool* pool, uint32_t blockBytes);
void UiBlockPool_Destroy(UiBlockPool* pool);
void* UiBlockPool_Alloc(UiBlockPool* pool);
void UiBlockPool_Free(UiBlockPool* pool, void* block);

/// The marker tuning values copied from the global settings at start-up (clamped).
struct UiMarkerTuning {
    float halfWidthLeft = 0.5f, halfWidthRight = 0.5f, halfHeightTop = 0.5f, halfHeightBottom = 0.5f;
    float cornerRadius = 0.0f;
    float scaling[8] = {};
};

struct UiFrameState {
    sound::wwise::WwiseEmitter* soundEmitter = nullptr;
    UiBlockPool markerEntries;
    UiBlockPool markerDefs;
    svrContextBase* particlesPause = nullptr;
    bool realTimeFound = false;
    goGameObject* realTimeObject = nullptr; // "RealTimeST1", the subtitle box
    Mat44 realTimeMatrix = Mat44_Identity();
    float realTimeOffset = 0.0f;
    float commendationTimer = 0.0f;
    float touchTimer = kUiTouchEndSeconds;
    float touchHoldTimer = 0.0f;
    bool touchStartedBefore = false;
    uint16_t lastInputEvent = 0;
    const void* keyboardLayout = nullptr;
    uint8_t keyboardLayoutChanged = 0;
    uint8_t lastPause = 0;
    uint8_t lastSystemMenu = 0;
    UiMarkerTuning tuning;
    bool started = false;
    float scissor[4] = {0.0f, 1.0f, 0.0f, 1.0f}; // left, right, top, bottom
    bool inVendor = false;
};
UiFrameState& UI_FrameState();
sound::wwise::WwiseEmitter* UI_SoundEmitter();
/// The interface's frame step in seconds (the frame's, 1/60 until the app gives one).
float UI_FrameTimeStep();

/// The UI sound emitter, the subtitle display reset and "UICam", the marker pools, the tuning.
void UI_StartUp();
/// The emitter and the pools go (shutdown).
void UI_Shutdown();
/// Tickers, subtitles, messages, the prompt, the commendation timer and the HUD setters' values.
void UI_Reset();
/// Steps 1-5 on the package server's current package.
void UI_SetupPackage(bool onlyObjects);
/// How many "CXT_UI" objects the set-ups made (the run report).
int32_t UI_ContextObjectsMade();
void UI_TeardownPackage(wadContext* package);
void UI_Update();
/// 331 then 332, after the markers, lines, UI sounds, touch timer and cursor request.
void UI_ResetForRestart();

/// The stand-alone creation record of a switch-pause context: kind bits 0x90000001, the name
/// hash, then 24-byte component requests {0x90000000 + server id, 0...}.
struct UiStandaloneRecord {
    uint32_t kindBits = 0x90000001u;
    uint32_t reserved = 0;
    uint64_t nameHash = 0;
    PooledListNode* requests = nullptr;
    bool systemMemory = false; // the requests came from the C library
};
constexpr uint32_t kUiComponentRequestBase = 0x90000000u;
constexpr uint32_t kUiComponentRequestBytes = 24;
/// The server ids of a switch-pause context's components, in order.
const uint8_t* UI_SwitchPauseServers(size_t* count);
/// Appends a request; false when no memory or list node.
bool UI_AddComponentRequest(UiStandaloneRecord* record, uint8_t serverId);
void UI_FreeComponentRequests(UiStandaloneRecord* record);
/// Made in the package's heap and activated; unless keepRunning it and its components are
/// paused when pausable and not yet switch-pause-only; all become switch-pause-only.
svrContextBase* UI_CreateSwitchPauseContext(const char* name, wadContext* package, bool keepRunning);
constexpr const char* kUiParticlesPauseName = "CTX_SwitchPause_Particles";
/// "CTX_SwitchPause_Particles", kept as the particles' context, never pausing; a package that
/// has one already keeps it.
void UI_SetupParticlesPause(wadContext* package);

/// A UI script node as its start callbacks use it (the node framework owns the record).
struct UiScriptNode {
    goGameObject* object = nullptr;
    wadContext* package = nullptr;
    const char* objectName = nullptr; // the proxy's kind is its first character
    const char* parentName = nullptr; // "SCR_UI": the object it is placed under
    uint32_t layerKind = 0;
    bool switchFlag = false;
    uint32_t attachFlags = 0;
    bool attachSelf = false;
    bool inSwitchPause = false;
    goGameObject* proxy = nullptr;
    bool proxySpawned = false;
    int32_t pickupIndex = -1;
    bool placesInCameraSpace = false;   // the update callback is installed
    Mat44 placement = Mat44_Identity(); // the object's transform in the UI camera's space
    bool destroyRequested = false;
};
void ScrUI_Start(UiScriptNode* node);
/// The update callback "SCR_UI" installs.
void ScrUI_Update(UiScriptNode* node);
void ScrUIProxy_Start(UiScriptNode* node);
/// Forgets a proxy node (its server destroys it).
void ScrUIProxy_Forget(UiScriptNode* node);
/// Gives up the proxies of a package's nodes, of nodes holding its templates (every node for null).
void UIProxy_ReleaseObjects(wadContext* package);

/// What a proxy's object name asks for.
enum class eUiProxyKind : uint8_t { kPickup, kSpawn, kCopy };
struct UiProxyName {
    eUiProxyKind kind;
    const char* rest;  // after '*' or '#'; the whole name for a copy
    char lookup[64];   // "go" + the rest (copies and spawns)
    char creature[64]; // "CRT_" + the rest (spawns)
};
/// False for a null or empty name, or one whose lookups would not fit 63 characters.
bool UIProxy_ParseName(const char* name, UiProxyName* out);

/// The release hook of UI objects: on message 107 the object shows when the call carries a
/// second record and its parent exists and is shown, else hides; then the hook goes.
void UI_InstallReleaseHook(goGameObject* object, bool spawned);
void UI_ReleaseHook(goGameObject* object, int32_t message, const void* second);
/// Set by the text layout around the creation of an inline icon.
void UI_SetCreatingInlineIcon(bool creating);

void UIObject_PlaceInCameraSpace(goGameObject* object, const char* parentName, const Mat44& transformRecord);
void UIObject_SetOutline(goGameObject* object, int32_t value);
/// The entry of `key` on the object's marker element (made, or the existing one); null without an
/// element or when the element gives none.
UIMarkerEntry* Marker_SetEntryForObject(goGameObject* object, uint64_t key, uint64_t jointHash,
                                        uint8_t buttonOverride);
