// The sound server (server 11): starts the sound kit on its own heap "WwiseHeap", sets up the
// module's globals after the boot package is loaded (InitRuntime), runs the per-frame update
// as one job and shuts the kit down in its destructor.
//
//   sound::wwise::SetNeighbours(hooks);             // what the engine around it answers
//   auto* server = new sound::wwise::Server;        // the kit runs from here
//   server->Register();
//   sound::wwise::InitRuntime();                    // after the boot package
//   server->Update(packageContext);                 // once a frame, as a job
//   delete server;                                  // the kit and its heap go
#pragma once

#include "core/threads/critical_section.h"
#include "framework/server/svr_multi_context.h"
#include "shim/soundkit/soundkit.h"

#include <cfloat>
#include <cstdint>

struct HeapZone;

namespace sound::wwise {

constexpr int32_t kSoundServerId = 11;
constexpr uint32_t kSoundHeapBytes = 0x4280000;
constexpr uint32_t kSoundHeapAlignment = 0x4000;
constexpr uint32_t kDetachedStaleFrames = 120;
constexpr uint32_t kZoneRecheckUpdates = 20;
constexpr uint32_t kMaxBusVolumes = 6;

/// One entry of the globals' bus-volume array (24 bytes).
struct tSoundBusVolumeRTPC {
    uint8_t
        bus; // eBus: kMusic 0, kDialog 1, kSFX 2, kControllerMusic 3, kControllerDialog 4, kControllerSFX 5
    uint8_t pad[7];
    const char* busName;
    const char* rtpcName;
};
static_assert(sizeof(tSoundBusVolumeRTPC) == 24);

/// "SND_WwiseGlobals" (schema type 669, 48 bytes).
struct tSoundWwiseGlobals {
    const tSoundBusVolumeRTPC* busVolumeRtpcs;
    uint32_t busVolumeRtpcCount;
    uint32_t streamingIOMemory;
    float targetAutoStreamBufferLength;
    uint32_t streamingGranularity;
    float occlusionReflectionSurfaceOffset;
    float distanceToCullPortals;
    int16_t rayCastsSoftCap;
    int16_t rayCastsHardCap;
    float soundEmitterCullingRadius;
    uint32_t lowerEngineMemSizeMB;
    uint32_t highEngineMemSizeMB;
};
static_assert(sizeof(tSoundWwiseGlobals) == 48);
constexpr int32_t kAssetSoundWwiseGlobals = 669;

/// The defaults used when no package holds the record.
tSoundWwiseGlobals DefaultGlobals();

/// What the engine around the server answers; a null entry counts a seam and answers nothing.
struct Neighbours {
    uint32_t (*engineFrame)() = nullptr;
    /// The frames in which a body was last added to and removed from the secondary world.
    bool (*secondaryWorldBodyFrames)(uint32_t* added, uint32_t* removed) = nullptr;
    bool (*cinematicMode)() = nullptr;
    void (*useUnclampedTimeOnce)() = nullptr;
    uintptr_t (*rootWindow)() = nullptr;
    /// The "SND_WwiseGlobals" record of any loaded package (copied by the caller), or false.
    bool (*findGlobals)(tSoundWwiseGlobals* out) = nullptr;
};
void SetNeighbours(const Neighbours& neighbours);

class WwiseEmitter;

class Server : public svrMultiContext {
public:
    /// Takes the heap and starts the kit (the ten start-up steps).
    Server();
    /// Unregisters every game object, terminates the kit, the device, the stream manager, the
    /// pools, then the heap.
    ~Server() override;

    void Update(void* packageContext) override;
    /// The emitters of the active contexts (the update's emitter step).
    void UpdateEmitters();
    /// The portal and graph clients of the active contexts (set-up once; portals each frame).
    void UpdateSpatialClients();
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// A package's first sound context also makes the DefaultEmitter when there is none.
    bool InitContext(svrContextBase* context, void* owner) override;
    /// Every client goes before the parms it was made from, whichever context owns them.
    void DestroyAllContexts() override;

    void* currentPackage = nullptr;
    float audibleRange = 100.0f;
    float minimumObstructionDistance = 5.0f;
    int32_t rayCastsSoftCap = 50;
    int32_t rayCastsHardCap = 100;
    int16_t activeGraphs[4] = {-1, -1, -1, -1};
    int32_t activeGraphCount = 0;
    float lightDistance[2] = {FLT_MAX, FLT_MAX}; // this frame's nearest, the previous frame's
    uint8_t stormFlag = 0;
    uint32_t currentRayBatch = 1;

    template <class Fn> friend void ForEachServerEmitter(Server* server, Fn&& fn);
    void ForEachEmitter(void (*fn)(WwiseEmitter*, void*), void* user);
};

Server* GetServer();
/// The user interface's emitter, which the update runs after the listener; null to forget it
/// (before it goes). Main thread, outside the sound job.
void SetUserInterfaceEmitter(WwiseEmitter* emitter);
WwiseEmitter* UserInterfaceEmitter();

/// Every emitter of the server's active contexts, in context order.
template <class Fn> void ForEachServerEmitter(Server* server, Fn&& fn);

/// Module set-up after the server exists and the boot package is loaded.
void InitRuntime();
/// Copies the globals' culling radius and ray caps into the server.
void ApplyGlobalsToServer();

/// The kit's memory hooks: 16-byte aligned blocks of "WwiseHeap".
void* AllocHook(size_t bytes);
void FreeHook(void* pointer);

HeapZone* SoundHeap();
/// What "WwiseHeap" still held when the last server let it go (0: the kit gave back everything).
uint64_t SoundHeap_BytesLeftAtShutdown();
uint32_t SoundFrameCounter();
const tSoundWwiseGlobals& Globals();
/// Replaces the record InitRuntime found (its bus volumes are not sent); tests set their own.
void SetGlobals(const tSoundWwiseGlobals& globals);
/// The bus volume at a globals entry's index (100 until set).
float BusVolume(uint32_t index);
void SetBusVolumeSlot(uint32_t index, float value);
/// The flag SetCinematicModeRequest sets (false without the neighbour).
bool CinematicModeOn();
/// The 5.1 speaker directions (sin a, 0, cos a, 0) for +30, -30, 0, 0, +110, -110 degrees.
const float (&SpeakerDirections())[6][4];

struct ZoneRecheckWindow {
    bool open = false;
    uint32_t updates = 0;
};
ZoneRecheckWindow ZoneRecheck();

template <class Fn> void ForEachServerEmitter(Server* server, Fn&& fn) {
    if (server == nullptr) return;
    server->ForEachEmitter([](WwiseEmitter* emitter, void* user) { (*static_cast<Fn*>(user))(emitter); },
                           &fn);
}

} // namespace sound::wwise
