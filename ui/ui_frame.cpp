/*
 * Runs the interface from start to shutdown: the per-frame update, the setup and teardown of each
 * package's UI, and the script nodes that show proxy objects. UI_StartUp fills g_frame,
 * UI_SetupPackage works on the current package, UI_Update turns changes in input, pause and timers
 * into events, and UI_TeardownPackage drops what a package owns before UI_Shutdown clears the
 * rest. Proxy nodes and switch-pause contexts are kept in fixed tables of plain pointers, so
 * entries must be removed before their targets go. Other systems are reached through the
 * UiNeighbours hooks, usually with a fallback value given at the call.
 */
#include "ui/ui_frame.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_multi_context.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_context.h"
#include "shim/rawinput/keyboard_layout.h"
#include "sound/emitter.h"
#include "sound/sound_server.h"
#include "ui/detail/ui_scope.h"
#include "ui/subtitles.h"
#include "ui/text_glyphs.h"
#include "ui/ui_context.h"
#include "ui/ui_event.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_state_events.h"
#include "ui/ui_tickers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

using namespace ui_detail;

// UI_CreateSwitchPauseContext adds one component request per entry, in this order.
constexpr uint8_t kSwitchPauseServers[] = {2, 9, 5, 3, 12, 10, 13, 7, 4, 8, 17, 15, 14, 11, 18, 20, 19};
constexpr uint32_t kHiddenGroupBit = 0x400000; // the object's own hidden flag
constexpr int32_t kOutlineTypes[] = {10, 11};
constexpr uint32_t kOutlineBit = 0x800;
constexpr int32_t kCreatureAssetKind = 850;

UiFrameState g_frame;
// Counts the "CXT_UI" objects made by UI_SetupPackage. Neither UI_StartUp nor UI_Shutdown clears
// it.
int32_t g_contextObjectsMade = 0;
// While set, UI_ReleaseHook leaves the object's visibility alone but still removes itself.
bool g_creatingInlineIcon = false;

// The UI emitter's record and pool: it belongs to no package.
struct UiEmitterStorage {
    sound::wwise::tSoundEmitter record;
    dc::ClientBase::ClientParmBase parm;
    sound::wwise::InstancePool pool;
};
// The emitter is built on pointers to parm and pool, and parm is set up with the address of
// record, so this block must outlive the emitter.
UiEmitterStorage* g_emitterStorage = nullptr;

// Proxy nodes started so far (the node framework owns them).
constexpr int32_t kProxyNodeCapacity = 256;
// Kept without gaps from 0 to g_proxyNodeCount. UIProxy_ReleaseObjects finds proxies through this
// table alone.
UiScriptNode* g_proxyNodes[kProxyNodeCapacity] = {};
int32_t g_proxyNodeCount = 0;

// Switch-pause contexts made for proxies, by package and name.
struct SwitchPauseEntry {
    wadContext* package;
    uint64_t nameHash;
    svrContextBase* context;
};
constexpr int32_t kSwitchPauseCapacity = 64;
SwitchPauseEntry g_switchPauses[kSwitchPauseCapacity] = {};
int32_t g_switchPauseCount = 0;

/// The package's heap is current, its in-use mark cleared, for the scope.
struct PackageHeapScope {
    HeapZone* heap;
    uint32_t mark = 0;
    explicit PackageHeapScope(wadContext* package)
        : heap(package != nullptr ? package->scope.heap : nullptr) {
        if (heap == nullptr) return;
        Mem_PushHeap(heap);
        // The old state of the bit is saved and put back on exit. A nested scope on the same heap
        // finds the bit clear, saves 0, and so leaves it clear for the outer scope.
        mark = heap->flags & kZF_InUse;
        heap->flags &= ~kZF_InUse;
    }
    ~PackageHeapScope() {
        if (heap == nullptr) return;
        heap->flags |= mark;
        Mem_PopHeap();
    }
    PackageHeapScope(const PackageHeapScope&) = delete;
    PackageHeapScope& operator=(const PackageHeapScope&) = delete;
};

template <class Fn> void ForEachComponentContext(svrContextBase* context, Fn&& fn) {
    svrForEachComponent(context->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        if (c != nullptr && c->IsContext()) fn(static_cast<svrContextBase*>(c));
    });
}

// Covers the context and those of its components that are contexts themselves. Null is accepted,
// so results of a failed creation can be passed in.
void NeverPauses(svrContextBase* context) {
    if (context == nullptr) return;
    context->pausable = 0;
    ForEachComponentContext(context, [](svrContextBase* c) { c->pausable = 0; });
}

// Null and already active clients are ignored, which lets callers pass the result of a Create call
// without testing it.
void Activate(svrClient* client) {
    if (client == nullptr || client->IsActive()) return;
    if (svrServerBase* server = svrGetServer(client->ServerId())) (void)server->Activate(client);
}

void ReleaseHookAdapter(goGameObject* object, const bhvrEvent& event, void*) {
    const void* second = nullptr;
    // The first pointer-sized bytes of the event data are copied out with memcpy, which needs no
    // alignment or type match. The message number is the low 16 bits, so 0x10012 is handled as
    // 0x12.
    std::memcpy(&second, event.data, sizeof second);
    UI_ReleaseHook(object, event.number & 0xFFFF, second);
}

bool Registered(const UiScriptNode* node) {
    for (int32_t i = 0; i < g_proxyNodeCount; ++i)
        if (g_proxyNodes[i] == node) return true;
    return false;
}

void Register(UiScriptNode* node) {
    // ScrUIProxy_Start can run many times for one node; without this test the node would take a
    // new slot each time.
    if (Registered(node)) return;
    if (g_proxyNodeCount == kProxyNodeCapacity) {
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf("SCR_UIProxy: more than %d proxy nodes; the rest keep their proxies\n",
                            kProxyNodeCapacity);
        logged = true;
        return;
    }
    g_proxyNodes[g_proxyNodeCount++] = node;
}

svrContextBase* FindOrCreateSwitchPause(wadContext* package, bool keepRunning) {
    char name[80];
    std::snprintf(name, sizeof name, "CTX_SwitchPause_%s", package->name);
    const uint64_t hash = StringHash64NoCase(name);
    // A remembered context is returned as it is: keepRunning matters only when the context is
    // first made, and a later call with the other value changes nothing.
    for (int32_t i = 0; i < g_switchPauseCount; ++i)
        if (g_switchPauses[i].package == package && g_switchPauses[i].nameHash == hash)
            return g_switchPauses[i].context;
    svrContextBase* made = UI_CreateSwitchPauseContext(name, package, keepRunning);
    // With the table full the new context is still returned, just not remembered.
    if (made != nullptr && g_switchPauseCount < kSwitchPauseCapacity)
        g_switchPauses[g_switchPauseCount++] = SwitchPauseEntry{package, hash, made};
    return made;
}

// Entries are matched by package address and name hash, so they must go with the package;
// otherwise a later package at the same address and with the same name would be given a dead
// context.
void ForgetSwitchPauses(wadContext* package) {
    int32_t kept = 0;
    for (int32_t i = 0; i < g_switchPauseCount; ++i)
        if (g_switchPauses[i].package != package) g_switchPauses[kept++] = g_switchPauses[i];
    g_switchPauseCount = kept;
}

// Inverts a matrix made of rotation and translation, with the translation in row 3; scale or shear
// would give a wrong result. For rows (0,1,0), (-1,0,0), (0,0,1) and translation (5,0,0), the
// inverse has first row (0,-1,0) and translation (0,5,0), which takes the point (5,0,0) back to
// the origin.
Mat44 RigidInverse(const Mat44& m) {
    Mat44 r = Mat44_Transpose(m);
    const float tx = Mat44_Get(m, 3, 0), ty = Mat44_Get(m, 3, 1), tz = Mat44_Get(m, 3, 2);
    Mat44 out;
    // Transposing moves the translation into the fourth column, so only three columns are copied
    // and the last is set to 0.
    for (int row = 0; row < 3; ++row)
        out.r[row] = Vec4_Set(Mat44_Get(r, row, 0), Mat44_Get(r, row, 1), Mat44_Get(r, row, 2), 0.0f);
    // t' = -t R^T, R^T's rows being R's columns.
    const float x = -(tx * Mat44_Get(out, 0, 0) + ty * Mat44_Get(out, 1, 0) + tz * Mat44_Get(out, 2, 0));
    const float y = -(tx * Mat44_Get(out, 0, 1) + ty * Mat44_Get(out, 1, 1) + tz * Mat44_Get(out, 2, 1));
    const float z = -(tx * Mat44_Get(out, 0, 2) + ty * Mat44_Get(out, 1, 2) + tz * Mat44_Get(out, 2, 2));
    out.r[3] = Vec4_Set(x, y, z, 1.0f);
    return out;
}

void CacheRealTimeObject() {
    // Once found, the object and its matrix are kept, and later package setups do not search
    // again. The flag is set after the matrix was read, so a failed read is tried again at the
    // next full setup.
    if (g_frame.realTimeFound) return;
    goGameObject* object = UI_FindObject("RealTimeST1");
    if (object == nullptr) return;
    Mat44 matrix;
    if (!UiAsk(UiNeighbours().firstJointWorldMatrix, eUiSeam::kAnimation, false, object, &matrix)) return;
    g_frame.realTimeFound = true;
    g_frame.realTimeObject = object;
    g_frame.realTimeMatrix = matrix;
    g_frame.realTimeOffset = kUiRealTimeOffset;
}

void ApplyTuning() {
    float range[5];
    float scaling[8];
    // Without the hook, or when it reports failure, the tuning stays as UiFrameState set it.
    if (UiNeighbours().markerTuning == nullptr || !UiNeighbours().markerTuning(range, scaling)) return;
    UiMarkerTuning& t = g_frame.tuning;
    // NaN is replaced before the clamp because std::clamp would pass it through. NaN becomes 0.5,
    // 0.7 becomes 0.5 and -1 becomes 0.
    auto half = [](float v) { return std::clamp(std::isnan(v) ? 0.5f : v, 0.0f, 0.5f); };
    t.halfWidthLeft = half(range[0]);
    t.halfWidthRight = half(range[1]);
    t.halfHeightTop = half(range[2]);
    t.halfHeightBottom = half(range[3]);
    // Half of the full width, after the width is rounded down to a whole hundredth. Half widths of
    // 0.25 and 0.375 give 62.5, floored to 62, and so a cap of 0.31.
    const float cornerCap = std::floor((t.halfWidthLeft + t.halfWidthRight) * 100.0f) * 0.005f;
    float corner = std::isnan(range[4]) ? 0.0f : std::max(range[4], 0.0f);
    corner = std::min(corner, cornerCap);
    // The radius is also held to the top half height, so the corner fits in both directions.
    t.cornerRadius = std::min(corner, t.halfHeightTop);
    std::memcpy(t.scaling, scaling, sizeof t.scaling);
}

} // namespace

// Pools

bool UiBlockPool_Create(UiBlockPool* pool, uint32_t blockBytes) {
    *pool = UiBlockPool{};
    // Rounds the block size up to a multiple of 16 so that each block keeps the alignment of the
    // first. A request of 20 bytes becomes 32.
    const uint32_t bytes = (blockBytes + 15) & ~15u;
    void* block = Mem_Alloc(bytes * kUiMarkerPoolBlocks, 16);
    if (block == nullptr) return false;
    auto* base = static_cast<uint8_t*>(block);
    for (int32_t i = 0; i < kUiMarkerPoolBlocks; ++i) {
        void* next = i + 1 < kUiMarkerPoolBlocks ? base + size_t(i + 1) * bytes : nullptr;
        // A free block holds the address of the next free one in its first bytes, so the list
        // needs no memory of its own. The last block holds null.
        std::memcpy(base + size_t(i) * bytes, &next, sizeof next);
    }
    *pool = UiBlockPool{block, block, bytes, kUiMarkerPoolBlocks};
    return true;
}

// Frees the single allocation behind all the blocks, so pointers handed out earlier become
// invalid. A pool that was never created, or was already destroyed, is accepted.
void UiBlockPool_Destroy(UiBlockPool* pool) {
    if (pool->block != nullptr) Mem_Free(pool->block);
    *pool = UiBlockPool{};
}

void* UiBlockPool_Alloc(UiBlockPool* pool) {
    void* block = pool->free;
    if (block == nullptr) return nullptr;
    // The block's first bytes hold the next link, which becomes the new list head. They are not
    // cleared, so the caller must initialise the block. An empty pool gives null and does not
    // grow.
    std::memcpy(&pool->free, block, sizeof pool->free);
    --pool->freeCount;
    return block;
}

void UiBlockPool_Free(UiBlockPool* pool, void* block) {
    if (block == nullptr) return;
    // Overwrites the start of the block, so its contents must be finished with. The block must
    // come from this pool and be freed once: nothing here checks either. The block freed last is
    // handed out first.
    std::memcpy(block, &pool->free, sizeof pool->free);
    pool->free = block;
    ++pool->freeCount;
}

// State

UiFrameState& UI_FrameState() {
    return g_frame;
}

sound::wwise::WwiseEmitter* UI_SoundEmitter() {
    return g_frame.soundEmitter;
}

int32_t UI_ContextObjectsMade() {
    return g_contextObjectsMade;
}

float UI_FrameTimeStep() {
    return UiNeighbours().frameTimeStep != nullptr ? UiNeighbours().frameTimeStep() : 1.0f / 60.0f;
}

void UI_StartUp() {
    // A second call does nothing until UI_Shutdown has replaced g_frame, which clears the started
    // mark.
    if (g_frame.started) return;
    g_frame = UiFrameState{};
    g_frame.started = true;
    const UiNeighbourHooks& n = UiNeighbours();
    // 1. The UI emitter: a stand-alone emitter of the sound server that plays through the pause.
    if (sound::wwise::GetServer() != nullptr) {
        // Made only when the sound server exists. If the parameter setup below fails, no emitter
        // is built and the storage waits for UI_Shutdown.
        g_emitterStorage = new UiEmitterStorage{};
        std::memset(&g_emitterStorage->record, 0, sizeof g_emitterStorage->record);
        if (dc::InitTypeParm(&g_emitterStorage->parm, 11u | (2u << 16), "UIEmitter",
                             &g_emitterStorage->record,
                             dc::TypeNumberOf<sound::wwise::tSoundEmitter>::value)) {
            g_frame.soundEmitter =
                new sound::wwise::WwiseEmitter(&g_emitterStorage->parm, nullptr, &g_emitterStorage->pool);
            g_frame.soundEmitter->keepPlayingThroughPause = true;
            sound::wwise::SetUserInterfaceEmitter(g_frame.soundEmitter);
        }
    }
    // 2.
    Subtitle_ResetDisplay();
    UiDo(n.createUiCamera, eUiSeam::kMarkers);
    // 3.
    if (!UiBlockPool_Create(&g_frame.markerEntries, kUiMarkerEntryBytes) ||
        !UiBlockPool_Create(&g_frame.markerDefs, kUiMarkerDefBytes))
        tb::DebugPrintf("UI_StartUp: no memory for the marker pools\n");
    // 4.
    ApplyTuning();
    // Recorded as the starting point, so the first UI_Update does not report a layout change that
    // never happened.
    g_frame.keyboardLayout = rawinput::GetKeyboardLayout(0);
}

void UI_Shutdown() {
    // The sound server's pointer is cleared before the emitter is deleted, and only if it still
    // names this emitter. The storage goes after the emitter because the emitter points into it.
    if (sound::wwise::UserInterfaceEmitter() == g_frame.soundEmitter)
        sound::wwise::SetUserInterfaceEmitter(nullptr);
    delete g_frame.soundEmitter;
    delete g_emitterStorage;
    g_emitterStorage = nullptr;
    UiBlockPool_Destroy(&g_frame.markerEntries);
    UiBlockPool_Destroy(&g_frame.markerDefs);
    Ticker_Shutdown();
    // The tables are just emptied. Proxies still alive are not released here; that is the work of
    // UI_TeardownPackage, which should have run for each package by now.
    g_proxyNodeCount = 0;
    g_switchPauseCount = 0;
    g_frame = UiFrameState{};
}

void UI_Reset() {
    Ticker_ResetAll();
    Subtitle_Reset();
    UI_ResetMessages();
    UI_ResetPromptButton();
    // Stopping the timer here also cancels the kUiEvtCommend post that UI_Update would make when
    // it ran out.
    g_frame.commendationTimer = 0.0f;
    UIStateEvents_Reset();
}

// Switch-pause contexts

const uint8_t* UI_SwitchPauseServers(size_t* count) {
    *count = std::size(kSwitchPauseServers);
    return kSwitchPauseServers;
}

bool UI_AddComponentRequest(UiStandaloneRecord* record, uint8_t serverId) {
    // The current heap decides where the block comes from: with one set it is Mem_Alloc, without
    // one it is system memory. The record has one systemMemory flag for all its requests, so the
    // same heap state must hold while a record is filled.
    void* block = Mem_GetCurrentHeap() != nullptr ? Mem_Alloc(kUiComponentRequestBytes, 16) : nullptr;
    if (block == nullptr && Mem_GetCurrentHeap() == nullptr) {
        block = std::aligned_alloc(16, 32);
        record->systemMemory = block != nullptr;
    }
    if (block == nullptr) return false;
    std::memset(block, 0, kUiComponentRequestBytes);
    const uint32_t word = kUiComponentRequestBase + serverId;
    std::memcpy(block, &word, sizeof word);
    // On failure the block is in no list, so it is freed here, by the allocator that made it.
    if (!PooledList::PushBackLazy(&record->requests, block)) {
        if (record->systemMemory)
            std::free(block);
        else
            Mem_Free(block);
        return false;
    }
    return true;
}

void UI_FreeComponentRequests(UiStandaloneRecord* record) {
    if (record->requests == nullptr) return;
    // The list nodes only point at the request blocks, so the blocks are freed in this walk before
    // the list itself is destroyed.
    for (PooledListNode* node = record->requests->next; node != record->requests; node = node->next) {
        if (record->systemMemory)
            std::free(node->value);
        else
            Mem_Free(node->value);
    }
    PooledList::Destroy(&record->requests);
}

svrContextBase* UI_CreateSwitchPauseContext(const char* name, wadContext* package, bool keepRunning) {
    if (name == nullptr) return nullptr;
    // The context belongs to the package whose heap holds it: its pools and its release are that
    // package's.
    PackageScope current(package);
    PackageHeapScope heap(package);
    // The record lives on the stack and its requests are freed right after the creation call, so
    // the callee must be done with them when it returns. A request that cannot be added is logged
    // and the context is made without it.
    UiStandaloneRecord record;
    record.nameHash = StringHash64NoCase(name);
    for (uint8_t id : kSwitchPauseServers)
        if (!UI_AddComponentRequest(&record, id))
            tb::DebugPrintf("UI_CreateSwitchPauseContext: no request for %u\n", id);
    svrContextBase* context = UiAsk(UiNeighbours().createStandalone, eUiSeam::kObjects,
                                    static_cast<svrContextBase*>(nullptr), &record);
    UI_FreeComponentRequests(&record);
    if (context == nullptr) return nullptr;
    Activate(context);
    auto apply = [keepRunning](svrContextBase* c) {
        // The halt is worked out from the old runsWhilePaused, so this must come before the next
        // line sets it to 1. With keepRunning false, a pausable context that had 0 is halted and
        // one that had 1 is not; with keepRunning true the halt is left as it was.
        if (!keepRunning && c->pausable) c->halted = c->runsWhilePaused == 0 ? 1 : 0;
        c->runsWhilePaused = 1;
    };
    apply(context);
    ForEachComponentContext(context, apply);
    return context;
}

void UI_SetupParticlesPause(wadContext* package) {
    if (package == nullptr) return;
    PackageScope current(package);
    // A package set up again keeps the one it has.
    svrContextBase* context = goServerContext_FindClientByName(package, kUiParticlesPauseName);
    // Made with keepRunning false, which halts the contexts that are pausable at that moment.
    // NeverPauses clears pausable afterwards; the other way round, the halt would be skipped.
    if (context == nullptr) context = UI_CreateSwitchPauseContext(kUiParticlesPauseName, package, false);
    g_frame.particlesPause = context;
    NeverPauses(g_frame.particlesPause);
}

// Packages

void UI_SetupPackage(bool onlyObjects) {
    // Works on the current package, so the caller must have made it current. The named contexts
    // are looked up before they are created, so running the setup again does not double them.
    wadContext* package = CurrentPackage();
    if (package == nullptr) return;
    // 1. The UI context object, which never pauses.
    if (goServerContext_FindClientByName(package, "CXT_UI") == nullptr) {
        if (auto* record = static_cast<const svrClientParm*>(wadContext::LookupByName(package, "CXT_UI"))) {
            svrClient* made = nullptr;
            {
                // Limited to the Create call: the package's heap is current while the object is
                // made and no longer when it is activated.
                PackageHeapScope heap(package);
                if (svrServerBase* server = svrGetServer(record->ServerId()))
                    made = server->Create(record, nullptr);
            }
            if (made != nullptr && made->IsContext()) NeverPauses(static_cast<svrContextBase*>(made));
            Activate(made);
            if (made != nullptr) ++g_contextObjectsMade;
        }
    }
    // 2. The pause UI context, by its GUID key.
    if (goServerContext_FindClientByName(package, "CXT_UIPause") == nullptr) {
        // This record is found by a GUID computed from the name, unlike "CXT_UI" above. A missing
        // record or server just leaves the context out.
        const Guid key = goServer_GuidFromName("CXT_UIPause");
        if (auto* record = static_cast<const svrClientParm*>(wadContext::FindByGuid(package, key, 0))) {
            svrServerBase* server = svrGetServer(record->ServerId());
            Activate(server != nullptr ? server->Create(record, nullptr) : nullptr);
        }
    }
    // 3.
    if (!onlyObjects) (void)wadContext::CreateClientsFromGuid(package, nullptr, nullptr);
    // 4.
    (void)UI_CreateSMIMachines(package);
    // 5.
    if (!onlyObjects) {
        UI_SetupParticlesPause(package);
        CacheRealTimeObject();
    }
}

void UI_TeardownPackage(wadContext* package) {
    if (package == nullptr) return;
    const UiNeighbourHooks& n = UiNeighbours();
    // 1.
    TextIcons_ReleaseForPackage(package);
    // Done before the machines and listed objects go. It also takes proxies that belong to other
    // packages' nodes but were made from this package's data.
    UIProxy_ReleaseObjects(package);
    if (n.purgePendingReferences != nullptr) n.purgePendingReferences(package);
    // 2.
    UI_DestroyMachines(package);
    // 3.
    if (PooledListHead* objects = UI_List(package, eUiList::kObjects)) {
        // Text objects are destroyed through the object pointer in each node, so the walk must
        // finish before the nodes are freed.
        for (PooledListNode* node = objects->next; node != objects; node = node->next)
            if (node->value != nullptr) TextObjects_DestroyForObject(node->value);
        PooledList::FreeAll(objects);
    }
    // 4. and 5.
    UiDo(n.releasePackageCameras, eUiSeam::kMarkers, package);
    UiDo(n.releasePackageMarkers, eUiSeam::kMarkers, package);
    ForgetSwitchPauses(package);
    // The context belongs to the package being torn down, so the pointer is dropped with it.
    // Another package's context is left in place.
    if (g_frame.particlesPause != nullptr && g_frame.particlesPause->ownerPackage == package)
        g_frame.particlesPause = nullptr;
}

// The frame

void UI_Update() {
    const UiNeighbourHooks& n = UiNeighbours();
    const float step = UI_FrameTimeStep();
    // 1. The input layer's UI event, once per change; 0 is remembered, never posted.
    const uint16_t input = n.pendingInputEvent != nullptr ? n.pendingInputEvent() : 0;
    // Only a change posts. The sequence 7, 7, 0, 7 posts twice: the 0 posts nothing but lets the
    // second 7 count as new.
    if (input != g_frame.lastInputEvent) {
        if (input != 0) UI_PostEvent(input);
        g_frame.lastInputEvent = input;
    }
    // 2. The keyboard layout, changed for one frame.
    g_frame.keyboardLayoutChanged = 0;
    const void* layout = rawinput::GetKeyboardLayout(0);
    if (layout != g_frame.keyboardLayout) {
        g_frame.keyboardLayout = layout;
        g_frame.keyboardLayoutChanged = 1;
    }
    // 3.
    UI_UpdateMessages();
    Subtitle_Update();
    // 4.
    if (g_frame.commendationTimer > 0.0f) {
        g_frame.commendationTimer -= step;
        // The timer is set to exactly 0, which fails the test above on later frames, so each
        // countdown posts once.
        if (g_frame.commendationTimer <= 0.0f) {
            g_frame.commendationTimer = 0.0f;
            UI_PostEvent(kUiEvtCommend);
        }
    }
    // 5.
    Ticker_UpdateAll();
    UiDo(n.deathUpkeep, eUiSeam::kPlayer);
    // 6.
    goGameObject* player = UiAsk(n.player, eUiSeam::kPlayer, static_cast<goGameObject*>(nullptr));
    if ((UiAsk(n.playerFlags, eUiSeam::kPlayer, uint8_t{0}) & 4) != 0 && player != nullptr)
        UiDo(n.refreshMapMarkers, eUiSeam::kMapMarkers);
    // 7. and 8. The pause levels: the switch pause and the system pause.
    const bool switchPause = n.switchPauseActive != nullptr && n.switchPauseActive();
    const uint8_t systemPause = svrHaltPausable != 0 ? 1 : 0;
    // Either kind of pause counts. If the system pause starts during a switch pause, this value
    // stays 1 and no second kUiEvtPause goes out, while the system menu event below is still
    // posted.
    const uint8_t paused = switchPause || systemPause != 0 ? 1 : 0;
    if (paused != g_frame.lastPause) {
        UI_PostEvent(paused != 0 ? kUiEvtPause : kUiEvtUnpause);
        g_frame.lastPause = paused;
    }
    if (systemPause != g_frame.lastSystemMenu) {
        UI_PostEvent(systemPause != 0 ? kUiEvtSystemMenuEnter : kUiEvtSystemMenuExit);
        UiDo(n.callEvent, eUiSeam::kLuaUi,
             systemPause != 0 ? "EVT_SYSTEM_MENU_ENTER" : "EVT_SYSTEM_MENU_EXIT");
        g_frame.lastSystemMenu = systemPause;
    }
    // 9. The touch pad.
    if (player == nullptr || !UiAsk(n.uiActive, eUiSeam::kLuaUi, false)) return;
    const bool holds = UiAsk(n.luaHoldsInput, eUiSeam::kLuaUi, false);
    // The value before this frame's changes, needed below to see whether the timer has just
    // reached the end time or was already past it.
    const float before = g_frame.touchTimer;
    // A touch is accepted only when the hold timer has reached its limit. An ended touch sets that
    // timer back to 0, so a new start must wait for the full time again.
    const bool started = UiAsk(n.padIndex, eUiSeam::kPlayer, -1) >= 0 &&
                         UiAsk(n.touchPadPressed, eUiSeam::kPlayer, false) && !holds &&
                         g_frame.touchHoldTimer >= kUiTouchHoldSeconds;
    if (started) g_frame.touchTimer = 0.0f;
    const bool ended = (UiAsk(n.padButtons, eUiSeam::kPlayer, 0u) & kUiPadTouchEnded) != 0;
    if (ended) {
        g_frame.touchTimer = kUiTouchEndSeconds;
        g_frame.touchHoldTimer = 0.0f;
    }
    if (!holds) {
        // Both timers stand still while the script holds the input.
        g_frame.touchTimer += step;
        g_frame.touchHoldTimer += step;
    }
    // The start is sent on the first frame of a press only. The end is sent on the pad's signal or
    // when the timer reaches the end time; once the earlier value lies above that time, the timer
    // alone sends nothing more.
    if (started && !g_frame.touchStartedBefore)
        UiDo(n.callEventNumber, eUiSeam::kLuaUi, "EVT_TOUCH_STARTED", g_frame.touchTimer);
    else if (ended || (g_frame.touchTimer >= kUiTouchEndSeconds && !(before > kUiTouchEndSeconds)))
        UiDo(n.callEventNumber, eUiSeam::kLuaUi, "EVT_TOUCH_ENDED", g_frame.touchTimer);
    g_frame.touchStartedBefore = started;
}

void UI_ResetForRestart() {
    const UiNeighbourHooks& n = UiNeighbours();
    UiDo(n.clearCompassAndMap, eUiSeam::kMapMarkers);
    UI_HideMessageAndMenu();
    UISound_StopAll();
    // Puts the timer exactly at the end time, so the next touch-pad update sends EVT_TOUCH_ENDED
    // unless a new touch starts.
    g_frame.touchTimer = kUiTouchEndSeconds;
    UiDo(n.clearCursorRequest, eUiSeam::kLuaUi);
    UI_PostEvent(kUiEvtSubtitle);
    UI_PostEvent(kUiEvtRestart);
}

// Script nodes

void ScrUI_Start(UiScriptNode* node) {
    wadContext* package = node->package != nullptr ? node->package : CurrentPackage();
    if (!node->attachSelf) {
        (void)UI_CreateSMIMachines(package);
        if (node->parentName != nullptr && node->parentName[0] != '\0') {
            node->placesInCameraSpace = true;
            // The authored local transform is saved because ScrUI_Update overwrites it with each
            // placement. Starting from the saved copy keeps the offsets from adding up frame after
            // frame.
            if (node->object != nullptr) node->placement = node->object->transform.local;
        } else
            node->destroyRequested = true;
        return;
    }
    if (node->object == nullptr) return;
    if (!UI_HasObject(package, node->object)) UI_AddObject(package, node->object, node->layerKind, true);
    // A callback that is already installed is kept.
    if (node->object->eventCallback == nullptr) UI_InstallReleaseHook(node->object, false);
}

void ScrUI_Update(UiScriptNode* node) {
    if (node->placesInCameraSpace && node->object != nullptr)
        UIObject_PlaceInCameraSpace(node->object, node->parentName, node->placement);
}

// Splits a node's object name by its first character. "#ab" is a spawn with rest "ab", lookup
// "goab" and creature "CRT_ab"; "ab" is a copy with the same two names; "*ab" is a pickup. The
// rest points into the given name, so that text must outlive the result.
bool UIProxy_ParseName(const char* name, UiProxyName* out) {
    *out = UiProxyName{};
    if (name == nullptr || name[0] == '\0') return false;
    out->kind = name[0] == '*'   ? eUiProxyKind::kPickup
                : name[0] == '#' ? eUiProxyKind::kSpawn
                                 : eUiProxyKind::kCopy;
    out->rest = out->kind == eUiProxyKind::kCopy ? name : name + 1;
    // A pickup needs no lookup name here, because ScrUIProxy_Start takes it from the item's
    // template.
    if (out->kind == eUiProxyKind::kPickup) return out->rest[0] != '\0';
    const int lookup = std::snprintf(out->lookup, sizeof out->lookup, "go%s", out->rest);
    const int creature = std::snprintf(out->creature, sizeof out->creature, "CRT_%s", out->rest);
    // snprintf returns the length it wanted, so a result as large as the buffer means the name was
    // cut, and the parse fails. A length of 2 is the bare "go" of a lone "#".
    return lookup > 2 && lookup < int(sizeof out->lookup) && creature < int(sizeof out->creature);
}

// Creates or refreshes the object a node shows. It may be called again: a copy is made once, a
// spawn restarts its animation, and a pickup is replaced when the player's item changes. The
// node's proxy is set at the very end, so a start that fails on the way can simply be repeated.
void ScrUIProxy_Start(UiScriptNode* node) {
    const UiNeighbourHooks& n = UiNeighbours();
    wadContext* package = node->package != nullptr ? node->package : CurrentPackage();
    if (node->attachSelf) {
        if (node->object == nullptr) return;
        if (!UI_HasObject(package, node->object)) UI_AddObject(package, node->object, node->layerKind, true);
        UI_InstallReleaseHook(node->object, false);
        return;
    }
    Register(node);
    UiProxyName name;
    if (!UIProxy_ParseName(node->objectName, &name)) return;
    bool spawn = false;
    char pickupLookup[64] = {};
    const char* lookup = name.lookup;
    switch (name.kind) {
    case eUiProxyKind::kPickup: {
        if (UiAsk(n.player, eUiSeam::kPlayer, static_cast<goGameObject*>(nullptr)) == nullptr) return;
        const int32_t slot = UiAsk(n.findSlotIdByName, eUiSeam::kPickups, -1, name.rest);
        const int32_t item = slot >= 0 ? UiAsk(n.playerItemInSlot, eUiSeam::kPickups, -1, slot) : -1;
        // Both tests are needed: the same item without a proxy means an earlier attempt failed,
        // and it is tried again.
        if (node->proxy != nullptr && node->pickupIndex == item) return;
        UIObject_Release(node->proxy);
        node->proxy = nullptr;
        node->pickupIndex = item;
        if (item < 0) return;
        const char* object =
            UiAsk(n.pickupTemplateObjectName, eUiSeam::kPickups, static_cast<const char*>(nullptr), item);
        if (object == nullptr) return;
        std::snprintf(pickupLookup, sizeof pickupLookup, "%s", object);
        lookup = pickupLookup;
        break;
    }
    case eUiProxyKind::kSpawn:
        if (node->proxy != nullptr) {
            // The mark is cleared after one restart, so further starts leave the creature alone.
            if (node->inSwitchPause) {
                UiDo(n.restartAnimation, eUiSeam::kAnimation, node->proxy);
                node->inSwitchPause = false;
            }
            return;
        }
        spawn = true;
        break;
    case eUiProxyKind::kCopy:
        if (node->proxy != nullptr) return;
        break;
    }
    // 3. The first active package, not unloading, that has a client of that name.
    svrMultiContext* wads = Packages();
    if (wads == nullptr) return;
    wadContext* found = nullptr;
    const svrClientParm* client = nullptr;
    for (int32_t i = 0; i < wads->activeContexts.count && client == nullptr; ++i) {
        auto* p = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        if ((p->wadFlags & kWadFlagUnloadRequested) != 0) continue;
        client = static_cast<const svrClientParm*>(wadContext::LookupByName(p, lookup));
        if (client != nullptr) found = p;
    }
    if (client == nullptr) return;
    // 4.
    goGameObject* proxy = nullptr;
    if (spawn) {
        // The creature is spawned with the package that holds its data as the current one. The
        // result is remembered so that the pop below happens only after a push.
        const bool pushed = CurrentPackage() != found;
        if (pushed) wads->PushContext(found);
        if (const void* asset = goServer_FindTargetAsset(StringHash64NoCase(name.creature), found))
            proxy = UiAsk(n.spawnCreature, eUiSeam::kCreatures, static_cast<goGameObject*>(nullptr), found,
                          asset, static_cast<const void*>(client));
        if (pushed) wads->PopContext();
    } else if (node->object != nullptr) {
        // A copy is created in the context of the node's own package, even when its data was found
        // in another one.
        auto* context = static_cast<svrContextBase*>(package != nullptr ? package->GetGoContext() : nullptr);
        svrServerBase* server = svrGetServer(client->ServerId());
        svrServerBase* contextServer = context != nullptr ? context->Server() : nullptr;
        if (contextServer != nullptr) contextServer->PushContext(context);
        svrClient* made = server != nullptr ? server->Create(client, nullptr) : nullptr;
        if (contextServer != nullptr) contextServer->PopContext();
        if (made != nullptr && static_cast<goClient*>(made)->IsGameObject())
            proxy = static_cast<goGameObject*>(made);
    }
    if (proxy == nullptr) return;
    // 5.
    UIObject_SetRenderLayer(proxy, node->layerKind);
    // Only copies are activated here; a spawned creature is left in the state the spawn hook
    // returned it in.
    if (!spawn) Activate(proxy);
    UI_InstallReleaseHook(proxy, spawn);
    if (node->object != nullptr) {
        goTransformNode link;
        link.Init();
        link.AttachToObject(node->object, 0xFFFF);
        proxy->ReattachTo(link);
        link.Destroy();
    }
    if (n.setVisible != nullptr) {
        // With the flag set, the node's object and the proxy are both shown. Without it the proxy
        // starts hidden and the node's object is not touched; the release hook can show the proxy
        // later.
        if (node->switchFlag) {
            if (node->object != nullptr) n.setVisible(node->object, true, true);
            n.setVisible(proxy, true, true);
        } else {
            n.setVisible(proxy, false, true);
        }
    }
    if (spawn) {
        wadContext* own = goGameObject_GetPackageContext(proxy);
        if (own != nullptr) {
            PackageScope current(own);
            if (svrContextBase* pause = FindOrCreateSwitchPause(own, node->switchFlag)) {
                svrServerBase* server = pause->Server();
                if (server != nullptr) {
                    server->PushContext(pause);
                    server->MoveClientToCurrent(proxy);
                    // Children are moved one by one as well, so that they pause together with the
                    // creature.
                    ForEachChild(proxy, [&](goGameObject* child) { server->MoveClientToCurrent(child); });
                    server->PopContext();
                }
            }
        }
        UiDo(n.creatureStartForUi, eUiSeam::kCreatures, proxy);
        // Tells the next start of this node to restart the creature's animation.
        node->inSwitchPause = true;
    }
    node->proxy = proxy;
    node->proxySpawned = spawn;
}

// The table holds plain pointers, so this must run before the node's memory goes. It does not
// release the node's proxy.
void ScrUIProxy_Forget(UiScriptNode* node) {
    int32_t kept = 0;
    for (int32_t i = 0; i < g_proxyNodeCount; ++i)
        if (g_proxyNodes[i] != node) g_proxyNodes[kept++] = g_proxyNodes[i];
    g_proxyNodeCount = kept;
}

void UIProxy_ReleaseObjects(wadContext* package) {
    auto* wads = static_cast<wadServer*>(Packages());
    for (int32_t i = 0; i < g_proxyNodeCount; ++i) {
        UiScriptNode* node = g_proxyNodes[i];
        goGameObject* proxy = node->proxy;
        if (proxy == nullptr) continue;
        const bool ofTemplate =
            package != nullptr && wads != nullptr && wads->FindContextOwning(proxy->parameters) == package;
        // A proxy goes if its node belongs to the package or if its parameters lie in it. A node
        // of package A showing an object from package B therefore loses it when either is torn
        // down. A null package releases every registered proxy.
        if (package != nullptr && node->package != package && !ofTemplate) continue;
        if (node->objectName != nullptr && node->objectName[0] == '#')
            UiDo(UiNeighbours().destroyCreatureController, eUiSeam::kCreatures, proxy);
        UIObject_Release(proxy);
        node->proxy = nullptr;
    }
    // A second pass, because nodes without a proxy need their state cleared too. Nodes of other
    // packages keep theirs, even if they lost a proxy above.
    for (int32_t i = 0; i < g_proxyNodeCount; ++i) {
        UiScriptNode* node = g_proxyNodes[i];
        if (package == nullptr || node->package != package) continue;
        node->pickupIndex = -1;
        node->inSwitchPause = false;
        node->proxySpawned = false;
    }
}

// Release hook and helpers

void UI_InstallReleaseHook(goGameObject* object, bool spawned) {
    if (object == nullptr) return;
    // Replaces whatever callback the object had. A caller that wants to keep one must test first,
    // as ScrUI_Start does.
    object->eventCallback = &ReleaseHookAdapter;
    object->eventContext = reinterpret_cast<void*>(uintptr_t(spawned ? 1 : 0));
}

void UI_ReleaseHook(goGameObject* object, int32_t message, const void* second) {
    if (object == nullptr || message != kUiReleaseMessage) return;
    if (!g_creatingInlineIcon) {
        goGameObject* parent = object->Parent();
        // The object is shown only if the message carries a second value and its parent exists and
        // is not hidden; in the other cases it is hidden.
        const bool shown =
            second != nullptr && parent != nullptr && (parent->groupWord & kHiddenGroupBit) == 0;
        const UiNeighbourHooks& n = UiNeighbours();
        if (n.setShownFlagUnlessUnloading != nullptr) n.setShownFlagUnlessUnloading(object, shown);
        if (n.setVisible != nullptr) n.setVisible(object, shown, true);
    }
    // The hook works once. If something else has taken over the callback in the meantime, that one
    // stays.
    if (object->eventCallback == &ReleaseHookAdapter) {
        object->eventCallback = nullptr;
        object->eventContext = nullptr;
    }
}

void UI_SetCreatingInlineIcon(bool creating) {
    g_creatingInlineIcon = creating;
}

void UIObject_PlaceInCameraSpace(goGameObject* object, const char* parentName, const Mat44& transformRecord) {
    if (object == nullptr || (object->groupWord & kHiddenGroupBit) != 0) return;
    goGameObject* parent = UI_FindObject(parentName);
    if (parent == nullptr) return;
    goGameObject* camera =
        UiAsk(UiNeighbours().uiCameraObject, eUiSeam::kMarkers, static_cast<goGameObject*>(nullptr));
    // If the parent is the UI camera, the record is already relative to it and is used unchanged.
    // Otherwise it goes to world space and then into the parent's space. With plain translations,
    // record (0,0,2), camera (10,0,0) and parent (4,0,0) give (10,0,2) and then (6,0,2).
    Mat44 local = transformRecord;
    if (parent != camera) {
        // Without a camera the identity stands in, so the record is read as a world placement.
        Mat44 cameraWorld = Mat44_Identity(), parentWorld;
        if (camera != nullptr) camera->transform.GetWorldMatrix(&cameraWorld);
        parent->transform.GetWorldMatrix(&parentWorld);
        Mat44 inWorld;
        Mat44::Mul(transformRecord, inWorld, cameraWorld);
        Mat44::Mul(inWorld, local, RigidInverse(parentWorld));
    }
    object->transform.local = local;
    (void)TransformGeneration_Advance();
    // Comes after the new matrix is written, so that whoever reacts to the mark reads the new
    // placement.
    object->transform.node.MarkChanged();
}

void UIObject_SetOutline(goGameObject* object, int32_t value) {
    if (object == nullptr) return;
    for (int32_t type : kOutlineTypes) {
        goClientIterator it;
        for (goClientIterator::StartForTypeAndKind(&it, object, type, 2); it.Current() != nullptr;
             it.Next()) {
            // The outline byte takes the value times four, so 3 is stored as 12 and values up to
            // 63 fit. Zero clears the outline bit. Components whose fields cannot be had are
            // passed over.
            UiOutlineFields fields{};
            if (!UiAsk(UiNeighbours().outlineFields, eUiSeam::kRenderComponents, false, it.Current(),
                       &fields))
                continue;
            *fields.outline = static_cast<uint8_t>(static_cast<uint8_t>(value) * 4);
            *fields.flags = value != 0 ? (*fields.flags | kOutlineBit) : (*fields.flags & ~kOutlineBit);
        }
    }
    if (value != 0)
        UIObject_EnterUIView(object);
    else
        UIObject_LeaveUIView(object);
}

UIMarkerEntry* Marker_SetEntryForObject(goGameObject* object, uint64_t key, uint64_t jointHash,
                                        uint8_t buttonOverride) {
    // Null comes back when there is no object, no marker element for it or no entry to be had, so
    // callers must test the result.
    if (object == nullptr) return nullptr;
    void* element =
        UiAsk(UiNeighbours().markerElementOf, eUiSeam::kMarkers, static_cast<void*>(nullptr), object);
    if (element == nullptr) return nullptr;
    return UiAsk(UiNeighbours().markerAddEntry, eUiSeam::kMarkers, static_cast<UIMarkerEntry*>(nullptr),
                 element, key, jointHash, buttonOverride);
}
