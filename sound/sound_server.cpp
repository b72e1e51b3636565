/*
 * Brings the sound kit up on a private heap and drives it once a frame. The constructor builds the
 * heap, then the kit's memory, streams and engine on it; InitRuntime then reads the global
 * settings, opens the streaming device and makes the shared emitters. Update moves from listener
 * to propagation to emitters and ends with rendering and bookkeeping. The state sits in
 * namespace-level variables, which the free functions and the server share. SetNeighbours has to
 * come before the constructor and InitRuntime, since both query its hooks.
 */
#include "sound/sound_server.h"
#include "sound/anim_sound_tags.h"
#include "sound/global_controls.h"
#include "sound/graph.h"
#include "sound/obstruction.h"
#include "sound/pause_sounds.h"
#include "sound/regions.h"

#include "anim/anm_server.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "sound/builtin_emitters.h"
#include "sound/contexts.h"
#include "sound/emitter.h"
#include "sound/io_hooks.h"
#include "sound/sound_seams.h"

#include <cmath>
#include <cstring>
#include <new>

namespace sound::wwise {
namespace {

using namespace soundkit;

constexpr float kPi = 3.14159265358979f;
constexpr float kSpeakerDegrees[6] = {30.0f, -30.0f, 0.0f, 0.0f, 110.0f, -110.0f};

Neighbours g_neighbours;
Server* g_server = nullptr;
HeapZone* g_heap = nullptr;
void* g_heapBlock = nullptr;
uint32_t g_frameCounter = 0;
uint64_t g_heapBytesLeft = 0;
float g_speakers[6][4] = {};
ZoneRecheckWindow g_zoneWindow;

tSoundWwiseGlobals g_globals = DefaultGlobals();
float g_busVolumes[kMaxBusVolumes] = {100, 100, 100, 100, 100, 100};
IOHookDeferred* g_hook = nullptr;
// Static storage for the device hook, so creating it needs no heap; the server's destructor must
// therefore call its destructor by hand.
alignas(IOHookDeferred) unsigned char g_hookStorage[sizeof(IOHookDeferred)];

struct ListenerRecord {
    float local[16];
    float world[16];
    void* attachedTo;
};
ListenerRecord g_listener;
// The user interface's emitter: its own, outside every context; updated after the listener.
WwiseEmitter* g_userInterfaceEmitter = nullptr;

void Identity(float (&m)[16]) {
    std::memset(m, 0, sizeof m);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Opens a window when a body entered or left the secondary world in this very frame, and restarts
// the count if one is already open. An open window keeps counting down even when the frames are
// unknown.
void UpdateZoneRecheckWindow() {
    uint32_t added = 0, removed = 0;
    const bool known = g_neighbours.secondaryWorldBodyFrames != nullptr &&
                       g_neighbours.secondaryWorldBodyFrames(&added, &removed);
    if (!known) SoundSeam(eSoundSeam::kPhysics_SecondaryBodyFrames);
    const uint32_t frame = g_neighbours.engineFrame != nullptr ? g_neighbours.engineFrame() : 0;
    if (known && (added == frame || removed == frame)) {
        g_zoneWindow.open = true;
        g_zoneWindow.updates = 0;
    }
    if (!g_zoneWindow.open) return;
    // The opening call already counts as 1. If update N opens the window, update N+19 reaches 20
    // and leaves it open, and update N+20 reaches 21 and closes it. Emitters run earlier in an
    // update than this step, so they see it open from N+1 to N+20.
    if (++g_zoneWindow.updates > kZoneRecheckUpdates) g_zoneWindow = ZoneRecheckWindow{};
}

// Bus entries past the sixth have no volume slot: the first six are used.
void SendBusVolumes() {
    uint32_t count = g_globals.busVolumeRtpcs != nullptr ? g_globals.busVolumeRtpcCount : 0;
    if (count > kMaxBusVolumes) {
        tb::DebugPrintf("sound: SND_WwiseGlobals has %u bus volumes; the first %u are used\n", count,
                        kMaxBusVolumes);
        count = kMaxBusVolumes;
    }
    // Slot i belongs to entry i of the array, whatever that entry's bus field says. A name that
    // yields id 0 is skipped but still uses up its slot.
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = g_globals.busVolumeRtpcs[i].rtpcName;
        const uint32_t id = GetIDFromString(name);
        if (id != 0) SetRTPCValue(id, g_busVolumes[i], kInvalidGameObject);
    }
}

void MakeDevice() {
    DeviceSettings settings;
    StreamMgr::GetDefaultDeviceSettings(settings);
    settings.schedulerTypeFlags = kSchedulerDeferredLinedUp;
    // A zero field keeps the device's default (the default record's fields are all zero).
    if (g_globals.streamingIOMemory != 0) settings.ioMemorySize = g_globals.streamingIOMemory;
    if (g_globals.streamingGranularity != 0) settings.granularity = g_globals.streamingGranularity;
    if (g_globals.targetAutoStreamBufferLength > 0.0f)
        settings.targetAutoStmBufferLength = g_globals.targetAutoStreamBufferLength;
    // Constructed once: a second InitRuntime reuses the live object and only runs Init again.
    if (g_hook == nullptr) g_hook = new (g_hookStorage) IOHookDeferred;
    g_hook->Init(settings);
}

} // namespace

tSoundWwiseGlobals DefaultGlobals() {
    tSoundWwiseGlobals g{};
    g.occlusionReflectionSurfaceOffset = 0.1f;
    g.distanceToCullPortals = 55.0f;
    g.rayCastsSoftCap = 50;
    g.rayCastsHardCap = 100;
    g.soundEmitterCullingRadius = 30.0f;
    g.lowerEngineMemSizeMB = 16;
    g.highEngineMemSizeMB = 16;
    return g;
}

void SetNeighbours(const Neighbours& neighbours) {
    g_neighbours = neighbours;
}

void* AllocHook(size_t bytes) {
    // The heap takes a 32-bit size. Without this test a request of 0x100000010 bytes would be cut
    // to 16 and still appear to succeed.
    if (g_heap == nullptr || bytes > UINT32_MAX) return nullptr;
    return Mem_HeapAlloc(g_heap, static_cast<uint32_t>(bytes), 16);
}

void FreeHook(void* pointer) {
    if (pointer != nullptr && g_heap != nullptr) Mem_HeapFree(g_heap, pointer);
}

// Order matters: the heap must exist before MemoryInit, because the kit's hooks allocate from
// g_heap. If the heap cannot be made the constructor carries on, and each hook allocation returns
// null.
Server::Server() : svrMultiContext(kSoundServerId) {
    HeapZone* root = Mem_GetRootHeap();
    g_heapBlock = root != nullptr ? Mem_HeapAlloc(root, kSoundHeapBytes, kSoundHeapAlignment) : nullptr;
    // The kit allocates from its bank, render and IO threads as well as the game thread.
    static sysCriticalSection* heapLock = [] {
        // Function-level statics, so the lock outlives the server and a later server reuses it
        // without initialising it twice.
        static sysCriticalSection section;
        CriticalSection_InitRanked(&section, "WwiseHeap", kCriticalSectionSpin, LockRank::kZone);
        return &section;
    }();
    g_heap = g_heapBlock != nullptr ? Mem_CreateHeap(g_heapBlock, kSoundHeapBytes, "WwiseHeap", heapLock)
                                    : nullptr;
    if (g_heap == nullptr) tb::DebugPrintf("sound: no room for \"WwiseHeap\"; the sound kit has no memory\n");
    // Paired with Mem_PopHeap near the end; an early return added in between would leave this heap
    // pushed.
    Mem_PushHeap(g_heap);
    ResetPauseSounds();

    if (!MemoryIsInitialized()) {
        MemorySettings memory;
        memory.maxPools = kMaxPools;
        memory.hooks = {&AllocHook, &FreeHook, &AllocHook, &FreeHook};
        MemoryInit(memory);
    }
    if (!StreamMgr::Exists()) {
        StreamMgrSettings stream;
        StreamMgr::GetDefaultSettings(stream);
        stream.memorySize = 0x80000;
        stream.blockBytes = 32;
        StreamMgr::Create(stream);
    }
    InitSettings init;
    GetDefaultInitSettings(init);
    // The sizes requested here come to 35.25 MiB: 0.5 for streams, 18.5 and 0.5 for the two engine
    // pools, 15.75 for the lower engine. The heap block of 66.5 MiB also has to serve what is
    // allocated later.
    init.defaultPoolSize = 0x1280000;
    init.monitorPoolSize = 0x80000;
    PlatformInitSettings platform;
    GetDefaultPlatformInitSettings(platform);
    platform.window = g_neighbours.rootWindow != nullptr ? g_neighbours.rootWindow() : 0;
    platform.lowerEngineDefaultPoolSize = 0xFC0000;
    soundkit::Init(init, platform); // the kit's failures leave it silent, as on the target
    MusicEngine::Init();

    ResetRayBatches();
    currentRayBatch = 1;
    Propagation().Reset();
    g_frameCounter = 0;
    g_zoneWindow = ZoneRecheckWindow{};
    for (int i = 0; i < 6; ++i) {
        // Degrees become a unit vector in the x-z plane: 30 gives about (0.5, 0, 0.866) and 0
        // gives (0, 0, 1).
        const float a = kSpeakerDegrees[i] * kPi / 180.0f;
        g_speakers[i][0] = std::sin(a);
        g_speakers[i][1] = 0.0f;
        g_speakers[i][2] = std::cos(a);
        g_speakers[i][3] = 0.0f;
    }
    Mem_PopHeap();
    InstallEmitterOps(true);
    // Set last, so GetServer does not return this server while it is still being built.
    g_server = this;
}

// Takes the layers down from the top: emitters and game objects while the engine still runs, then
// music, engine, device and streams. The pools and the memory manager come after them, and the
// heap last, since FreeHook ignores blocks once g_heap is null.
Server::~Server() {
    InstallEmitterOps(false);
    DestroyPooledEmitters();
    DestroyGlobalEmitters();
    UnregisterAllGameObj();
    MusicEngine::Term();
    soundkit::Term();
    if (g_hook != nullptr) {
        g_hook->Term();
        g_hook->~IOHookDeferred();
        g_hook = nullptr;
    }
    StreamMgr::Destroy();
    if (MemoryIsInitialized()) {
        for (PoolId pool = 0; pool < static_cast<PoolId>(kMaxPools); ++pool) DestroyPool(pool);
        MemoryTerm();
    }
    // Has to be read before the heap is destroyed; it is the only trace of what the kit kept.
    g_heapBytesLeft = g_heap != nullptr ? Mem_GetHeapUsed(g_heap, 0) : 0;
    if (g_heap != nullptr) Mem_DestroyHeap(g_heap);
    if (g_heapBlock != nullptr) Mem_Free(g_heapBlock);
    g_heap = nullptr;
    g_heapBlock = nullptr;
    // A newer server may have taken the pointer already; that one stays.
    if (g_server == this) g_server = nullptr;
}

// Visits the active contexts' emitters first, then the global ones, then the active pooled ones,
// so a callback also meets emitters that belong to no context.
void Server::ForEachEmitter(void (*fn)(WwiseEmitter*, void*), void* user) {
    for (int32_t i = 0; i < activeContexts.count; ++i) {
        auto* context = static_cast<Context*>(activeContexts.entries[i]);
        ChunkedStack& emitters = context->active.stacks[kSoundClientEmitter];
        for (auto* chunk = emitters.First(); chunk != nullptr; chunk = chunk->newer)
            for (uint32_t n = 0; n < chunk->count; ++n)
                fn(static_cast<WwiseEmitter*>(static_cast<svrClientList*>(chunk->items[n])), user);
    }
    ForEachGlobalEmitter(fn, user);
    ForEachActivePooledEmitter(fn, user);
}

// Portals, then graphs, of every active context: set-up once, a portal's transform each frame.
void Server::UpdateSpatialClients() {
    for (int32_t i = 0; i < activeContexts.count; ++i) {
        auto* context = static_cast<Context*>(activeContexts.entries[i]);
        // Portals precede graphs within one context only: the first context's graphs are updated
        // before the second context's portals.
        for (int kind : {kSoundClientPortal, kSoundClientGraph}) {
            ChunkedStack& clients = context->active.stacks[kind];
            for (auto* chunk = clients.First(); chunk != nullptr; chunk = chunk->newer)
                for (uint32_t n = 0; n < chunk->count; ++n)
                    context->UpdateClient(static_cast<svrClientList*>(chunk->items[n]), nullptr);
        }
    }
}

// Every emitter of the active contexts, in context order.
void Server::UpdateEmitters() {
    ForEachEmitter([](WwiseEmitter* emitter, void*) { UpdateEmitter(emitter); }, nullptr);
}

void Server::Update(void* packageContext) {
    ++g_frameCounter;
    // Valid only during the update; it is cleared at the end, so code running between frames reads
    // null.
    currentPackage = packageContext;
    PostAnimationSoundTags(anmServer_Get());
    UpdateListener();
    if (g_userInterfaceEmitter != nullptr) g_userInterfaceEmitter->Update();
    UpdateSpatialClients();
    UpdateGameParameters(this);
    // Emitters read this frame's propagation results.
    PropagateFromListener(this);
    UpdateEmitters();
    StopStaleDetachedEvents();
    const EmitterNeighbours& emitters = EmitterNeighboursNow();
    UpdateBusFades(emitters.frameTimeStep != nullptr ? emitters.frameTimeStep() : 0.0f);
    // Rendering follows the listener, emitters and bus fades, so what they set this frame is in
    // place when it runs.
    RenderAudio(true);
    if (CinematicModeOn() && g_neighbours.useUnclampedTimeOnce != nullptr)
        g_neighbours.useUnclampedTimeOnce();
    UpdatePauseSounds();
    UpdateZoneRecheckWindow();
    currentPackage = nullptr;
}

svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void*) {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->CurrentWad() : nullptr;
    // A package's first context becomes its WwiseWadContext and is recorded there. While that
    // record stands, further contexts for the same package are plain Context objects.
    if (package != nullptr && package->soundBankContext == nullptr) {
        auto* context = new WwiseWadContext(parm);
        package->soundBankContext = context;
        return context;
    }
    return new Context(parm);
}

bool Server::InitContext(svrContextBase* context, void* owner) {
    if (!svrMultiContext::InitContext(context, owner)) return false;
    // The first package sound context that finds no default emitter makes it.
    auto* wad = dynamic_cast<WwiseWadContext*>(context);
    // Failure is only logged and the context still counts as initialised. As the default emitter
    // is not set here in that case, the next package context tries again.
    if (wad != nullptr && DefaultEmitter() == nullptr) {
        svrClientList* client =
            wad->AddClientToContext(BuiltinEmitterParm(eBuiltinEmitter::kDefault), nullptr);
        if (client != nullptr && wad->ActivateClient(client))
            SetDefaultEmitter(static_cast<WwiseEmitter*>(client));
        else
            tb::DebugPrintf("sound: the default emitter was not made\n");
    }
    return true;
}

void Server::DeleteContext(svrContextBase* context) {
    delete context;
}

void Server::DestroyAllContexts() {
    // The hold must span the whole base call, because it destroys contexts one after another and
    // clients may use a parm from another context.
    Context::HoldParms(true);
    svrMultiContext::DestroyAllContexts();
    Context::HoldParms(false);
}

Server* GetServer() {
    return g_server;
}

void SetUserInterfaceEmitter(WwiseEmitter* emitter) {
    g_userInterfaceEmitter = emitter;
}

WwiseEmitter* UserInterfaceEmitter() {
    return g_userInterfaceEmitter;
}

// The settings must be in g_globals before MakeDevice and ApplyGlobalsToServer, which read them.
// The volumes return to 100 first, so SendBusVolumes sends 100 for each entry it uses; with the
// defaults it is not called.
void InitRuntime() {
    (void)SoundLock();
    Identity(g_listener.local);
    Identity(g_listener.world);
    g_listener.attachedTo = nullptr;
    CreateMusicEmitter();
    ClearRememberedMusic();
    for (float& volume : g_busVolumes) volume = 100.0f;
    StreamMgr::SetCurrentLanguage(u"English(US)");
    tSoundWwiseGlobals found{};
    if (g_neighbours.findGlobals != nullptr && g_neighbours.findGlobals(&found)) {
        // A shallow copy: busVolumeRtpcs and its names still point to the memory the hook
        // supplied, which must stay loaded while they are read.
        g_globals = found;
        SendBusVolumes();
    } else {
        g_globals = DefaultGlobals();
    }
    MakeDevice();
    ApplyGlobalsToServer();
    CreateAmbienceBedEmitters();
    CreatePooledEmitters();
}

void ApplyGlobalsToServer() {
    if (g_server == nullptr) return;
    g_server->audibleRange = g_globals.soundEmitterCullingRadius;
    g_server->rayCastsSoftCap = g_globals.rayCastsSoftCap;
    g_server->rayCastsHardCap = g_globals.rayCastsHardCap;
    // Fixed here, not taken from the globals, so any other value set on the server is overwritten
    // by each call.
    g_server->minimumObstructionDistance = 5.0f;
}

uint64_t SoundHeap_BytesLeftAtShutdown() {
    return g_heapBytesLeft;
}
HeapZone* SoundHeap() {
    return g_heap;
}
uint32_t SoundFrameCounter() {
    return g_frameCounter;
}
const tSoundWwiseGlobals& Globals() {
    return g_globals;
}
// Neither the server nor the streaming device notices the change; call ApplyGlobalsToServer
// afterwards to pass on the radius and the ray caps.
void SetGlobals(const tSoundWwiseGlobals& globals) {
    g_globals = globals;
}
float BusVolume(uint32_t index) {
    return index < kMaxBusVolumes ? g_busVolumes[index] : 0.0f;
}
// Only stores the number. Nothing is sent to the kit from here, and InitRuntime resets each slot
// to 100.
void SetBusVolumeSlot(uint32_t index, float value) {
    if (index < kMaxBusVolumes) g_busVolumes[index] = value;
}
bool CinematicModeOn() {
    if (g_neighbours.cinematicMode == nullptr) {
        SoundSeam(eSoundSeam::kCinematicMode);
        return false;
    }
    return g_neighbours.cinematicMode();
}
// All zeros until a server has been constructed; the table keeps its values after that server is
// gone.
const float (&SpeakerDirections())[6][4] {
    return g_speakers;
}
ZoneRecheckWindow ZoneRecheck() {
    return g_zoneWindow;
}

} // namespace sound::wwise
