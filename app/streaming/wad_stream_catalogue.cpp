// The streaming manager's state, the catalogue queries, connecting and unloading packages,
// and the helpers the task files share.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/boot/engine_main.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/services/creatures/animation_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/particle_services.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "filesystem/host_path.h"
#include "filesystem/mount.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/server/go_server.h"
#include "lua/api/world/spawn_queue.h"
#include "lua/lua_server.h"
#include "platform/crash/crash_context.h"
#include "render/fx/blend/fx_blend.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

// Constant initialisation makes the state usable before any dynamic initialiser runs. The -1
// markers that tell an empty record or slot index from index 0 are written by
// WadStream_ClearCatalogue.
constinit WadStreamState g_streamState = {};

// A cached file answer is kept 60 to 90 frames. The spread comes from the name's hash, so names
// first checked in the same frame do not all go back to the disk together: a remainder of 5 gives
// 65 frames.
constexpr uint32_t kExistsBaseFrames = 60;
constexpr uint32_t kExistsSpreadFrames = 31;

bool NameEquals(const char* a, const char* b, size_t max) {
    return strncasecmp(a, b, max) == 0;
}

// snprintf always terminates the copy and silently cuts a name that is too long, so length has to
// be checked before this is called.
void CopyName(char* destination, size_t size, const char* name) {
    std::snprintf(destination, size, "%s", name);
}

constexpr const char kPackageFolder[] = "exec\\wad\\PC_LE\\";

bool CheckPackageFile(const char* name) {
    char found[kHostPathMax];
    return WadStream_FindPackageFile(name, ".wad", found, sizeof found);
}

// Compacts both object arrays of `other` in place, keeping their order and dropping pointers that
// lie inside `heap`. With five entries of which the second and fourth lie in the heap, three move
// to the front, the last two places become null and the count drops to 3. Null entries are not
// dropped and still count.
void DropEntriesIn(wadContext* other, const HeapZone* heap) {
    for (int32_t a = 0; a < 2; ++a) {
        int32_t kept = 0;
        // The count is limited to the array's capacity, so a larger stored count cannot lead the
        // loops past the end.
        const int32_t count = other->objectCounts[a] < kWadObjectArrayCapacity ? other->objectCounts[a]
                                                                               : kWadObjectArrayCapacity;
        for (int32_t i = 0; i < count; ++i) {
            void* entry = other->objectArrays[a][i];
            if (entry != nullptr && heap->contains(heap, entry)) continue;
            other->objectArrays[a][kept++] = entry;
        }
        for (int32_t i = kept; i < count; ++i) other->objectArrays[a][i] = nullptr;
        other->objectCounts[a] = kept;
    }
}

} // namespace

WadStreamState& WadStream_State() {
    return g_streamState;
}

// Resets the bookkeeping only: no context is disconnected or destroyed here, so loaded packages
// have to be released first or the slots' pointers to them are lost. The permanent package's
// pointer, the memory token and the Lua attach switch are left as they are.
void WadStream_ClearCatalogue() {
    WadStreamState& s = g_streamState;
    std::memset(s.levels, 0, sizeof s.levels);
    std::memset(s.rsrcs, 0, sizeof s.rsrcs);
    s.levelCount = 0;
    s.rsrcCount = 0;
    for (WadLevelSlot& slot : s.levelSlots) {
        slot = WadLevelSlot{};
        // Value initialisation leaves 0 here, which is the index of the first level record; -1 is
        // what WadStream_SlotRecord rejects.
        slot.record = -1;
        for (WadPickupSlot& pickup : slot.pickups) WadStream_ResetPickupSlot(&pickup);
    }
    for (WadRsrcSlot& slot : s.rsrcSlots) slot = WadRsrcSlot{-1, nullptr};
    for (int32_t i = 0; i < kWadPickupSlotCount; ++i) {
        // A global pickup slot owns its heap, so the pointer is carried across the reset;
        // otherwise the slot would lose the memory it loads into.
        HeapZone* heap = s.pickupSlots[i].heap;
        s.pickupSlots[i] = WadPickupSlot{};
        WadStream_ResetPickupSlot(&s.pickupSlots[i]);
        s.pickupSlots[i].heap = heap;
        s.wantedPickupId[i] = -1;
        s.wantedVariant[i] = -1;
    }
    s.loadedPickupCount = 0;
    std::memset(s.residents, 0, sizeof s.residents);
    s.residentCount = 0;
    s.task = kWadTaskIdle;
    s.step = 0;
    s.currentLevel = nullptr;
    s.currentRsrc = nullptr;
    s.initLevel = nullptr;
    s.currentResident = -1;
    s.currentPickup = nullptr;
    s.abortable = false;
    s.aborting = false;
    s.batchPending = false;
    s.busy = false;
    s.currentLevelIndex = -1; // the ids are gone with the records
    s.playerFailed[0] = '\0';
    // -2 differs from the -1 written to the wanted tables above, so a cleared failure entry cannot
    // equal a cleared wanted pair.
    for (auto& failed : s.failedPickups) failed[0] = failed[1] = -2;
    std::memset(s.exists, 0, sizeof s.exists);
}

// Shared helpers

void WadStream_Log(const char* format, ...) {
    // Messages longer than 255 characters are cut.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign inside a package name is not read as
    // a format a second time.
    CrashLog_Printf("%s", line);
    tb::DebugPrintf("%s\n", line);
}

// Logs the heap's address range beside the name, which lets an address be matched to a package. A
// null context gives an empty name, and a missing heap a range of zeros.
void WadStream_LogPackage(const char* what, const wadContext* context) {
    const HeapZone* heap = WadStream_HeapOf(context);
    WadStream_Log("%s '%s' [0x%016llX - 0x%016llX]", what, context != nullptr ? context->name : "",
                  static_cast<unsigned long long>(heap != nullptr ? heap->ownerLow : 0),
                  static_cast<unsigned long long>(heap != nullptr ? heap->ownerHigh : 0));
}

wadServer* WadStream_Server() {
    return wadServer_Get();
}

void WadStream_LinkTargetAssets(wadContext* context) {
    int32_t defaults = 0;
    const int32_t linked = goServer_LinkTargetAssets(context, &defaults);
    if (linked > 0)
        WadStream_Log("WadStream: %d camera targets of '%s' linked to the templates they name", linked,
                      context->name);
    if (defaults > 0)
        WadStream_Log("WadStream: %d default camera-target and emitter parms given to the templates of '%s'",
                      defaults, context->name);
}

void WadStream_AfterLoad(wadContext* context) {
    WadStream_LinkTargetAssets(context);
    ParticleServices_LinkMiniModels(context);
    WadStream_LogPackage("Loaded", context);
}

HeapZone* WadStream_HeapOf(const wadContext* context) {
    return context != nullptr ? context->scope.heap : nullptr;
}

// The heap is pushed even when it is null or there is no server, because WadStream_PopPackage pops
// one unconditionally. Each push needs exactly one pop.
void WadStream_PushPackage(wadContext* context) {
    if (wadServer* server = WadStream_Server()) server->PushContext(context);
    Mem_PushHeap(WadStream_HeapOf(context));
}

// Undoes the push in reverse order: heap first, then the server's context.
void WadStream_PopPackage() {
    Mem_PopHeap();
    if (wadServer* server = WadStream_Server()) server->PopContext();
}

// Asking is not a pure query: the answer comes from running an update of the loader.
bool WadStream_LoaderBusy() {
    return ExternalFileLoader_Update();
}

// Ownership passes to the caller: the loader is told to forget the context, so the returned
// pointer must be kept. Null means nothing was published.
wadContext* WadStream_TakePublished() {
    wadContext* context = ExternalFileLoader_GetPublishedContext();
    if (context != nullptr) ExternalFileLoader_ForgetContext(context);
    return context;
}

// Heap size and package id are handed to the loader before the load starts. When the load is
// refused the id goes back to -1, so it cannot stick to a later load; after a successful start
// WadStream_TakeLoad does that.
bool WadStream_StartLoad(const char* file, int32_t id) {
    WadStream_SetLoaderHeapSize(file);
    ExternalFileLoader_SetPendingWadId(id);
    if (ExternalFileLoader_Load(file, kWadLoadAsync)) return true;
    ExternalFileLoader_SetPendingWadId(-1);
    return false;
}

wadContext* WadStream_TakeLoad() {
    ExternalFileLoader_SetPendingWadId(-1);
    return WadStream_TakePublished();
}

// Taking the token again while streaming holds it succeeds, but holds are not counted: one release
// frees it however often it was taken. It fails only while another user has it.
bool WadStream_TakeToken() {
    if (g_streamState.memoryToken != 0 && g_streamState.memoryToken != 1) return false;
    g_streamState.memoryToken = 1;
    return true;
}

// Releases only streaming's own hold; a value of 2, the video player's, stays untouched.
void WadStream_ReleaseToken() {
    if (g_streamState.memoryToken == 1) g_streamState.memoryToken = 0;
}

int32_t* WadStream_MemoryToken() {
    return &g_streamState.memoryToken;
}

// The result is the position in the table, not the package id, which is 18 higher. The record must
// lie in the state's own array, as the index comes from pointer subtraction.
int32_t WadStream_LevelIndex(const WadLevelRecord* record) {
    return record != nullptr ? static_cast<int32_t>(record - g_streamState.levels) : -1;
}

int32_t WadStream_RsrcIndex(const WadRsrcRecord* record) {
    return record != nullptr ? static_cast<int32_t>(record - g_streamState.rsrcs) : -1;
}

// Bit 70 is found in word 1 at bit 6. The range is not checked, so the caller must pass an index
// that fits the mask.
bool WadStream_MaskHas(const uint64_t* mask, int32_t bit) {
    return (mask[bit >> 6] >> (bit & 63) & 1) != 0;
}

void WadStream_MaskSet(uint64_t* mask, int32_t bit) {
    mask[bit >> 6] |= uint64_t(1) << (bit & 63);
}

// A slot counts as free by its null context, not by its record index. Nothing is reserved:
// repeated calls return the same slot until the caller stores a context in it.
WadLevelSlot* WadStream_FreeLevelSlot() {
    for (WadLevelSlot& slot : g_streamState.levelSlots)
        if (slot.context == nullptr) return &slot;
    return nullptr;
}

WadRsrcSlot* WadStream_FreeRsrcSlot() {
    for (WadRsrcSlot& slot : g_streamState.rsrcSlots)
        if (slot.context == nullptr) return &slot;
    return nullptr;
}

bool WadStream_FindPackageFile(const char* name, const char* extension, char* out, size_t outSize) {
    char path[kMountPathSize];
    if (!sysBuildHostPath(path, sizeof path, kPackageFolder, name, extension)) return false;
    if (!HostPath_FindNoCase(out, outSize, path)) return false;
    struct stat info;
    // A directory or other special entry carrying the package's name does not count as a package.
    return stat(out, &info) == 0 && S_ISREG(info.st_mode);
}

bool WadStream_RsrcFileName(const char* name, char* out, size_t outSize) {
    const int written = std::snprintf(out, outSize, "R_%s", name);
    // snprintf returns the length the full text would have had, so a result not below the buffer
    // size means the name was cut and is refused.
    return written > 0 && static_cast<size_t>(written) < outSize;
}

// The need is stored twice, in the level's resource mask and in each resource's level mask, and
// both sides must stay in step. The level's own mask is wiped last because the loop reads it to
// find the resources to update. `level` must be a record of the catalogue.
void WadStream_ClearNeeds(WadLevelRecord* level) {
    const int32_t index = WadStream_LevelIndex(level);
    for (int32_t r = 0; r < g_streamState.rsrcCount; ++r)
        if (WadStream_MaskHas(level->resourceMask, r))
            g_streamState.rsrcs[r].levelMask[index >> 6] &= ~(uint64_t(1) << (index & 63));
    std::memset(level->resourceMask, 0, sizeof level->resourceMask);
}

// Task and step change together, so a new task cannot start at the step the previous one had
// reached.
void WadStream_EndTask(eWadTask next) {
    g_streamState.task = next;
    g_streamState.step = 0;
}

// Connecting and unloading

void WadStream_Connect(wadContext* context, bool keepLua) {
    wadServer* server = WadStream_Server();
    // Connecting an already active package does nothing, so repeated calls do not activate it
    // twice.
    if (context == nullptr || server == nullptr || context->IsActive()) return;
    WadStream_LogPackage("Connecting", context);
    // The scope lasts to the end of the function and covers both the activation and the Lua
    // attach.
    svrImmediateScope immediate;
    server->Activate(context);
    // Lua clients are attached only after activation, and not when the caller keeps the existing
    // Lua state or attaching is switched off.
    if (!keepLua && g_streamState.luaAttach) LuaServer_AttachOwnerClients(context);
}

void WadStream_Disconnect(wadContext* context) {
    wadServer* server = WadStream_Server();
    if (context == nullptr || server == nullptr || !context->IsActive()) return;
    WadStream_LogPackage("Disconnecting", context);
    // The checkpoint hook is called while the package is still active, before the server
    // deactivates it.
    Seam(eSeam::kCheckpointSave_OnDisconnect);
    svrImmediateScope immediate;
    server->Deactivate(context);
    SpawnQueue_DropPackage(context);
    (void)AnimationServices_DropPackageItems(context, true);
    CameraServices_DropPackage(context); // the camera and its script nodes
    fxBlender_RemoveOwnerFromAll(context);
}

// The slot that holds the context is not cleared here, so the caller must reset it. Depending on
// whether the package is active, destruction is immediate or queued.
void WadStream_Unload(wadContext* context) {
    wadServer* server = WadStream_Server();
    if (context == nullptr || server == nullptr) return;
    WadStream_LogPackage("Unloading", context);
    // Other level and resource packages may list objects that live in this heap. Those entries go
    // before the memory does, as they would dangle afterwards. Without a heap there is no range to
    // test against.
    if (const HeapZone* heap = WadStream_HeapOf(context)) {
        for (const WadLevelSlot& slot : g_streamState.levelSlots)
            if (slot.context != nullptr && slot.context != context) DropEntriesIn(slot.context, heap);
        for (const WadRsrcSlot& slot : g_streamState.rsrcSlots)
            if (slot.context != nullptr && slot.context != context) DropEntriesIn(slot.context, heap);
    }
    // Cleared before the destruction, so the state does not keep a pointer to a destroyed
    // permanent package.
    if (context == g_streamState.permContext) g_streamState.permContext = nullptr;
    svrImmediateScope immediate;
    if (context->IsActive()) {
        // Destroyed when it is disconnected.
        server->QueueDestroy(context);
        return;
    }
    if (!server->Destroy(context))
        WadStream_Log("Unloading '%s': the package could not be destroyed", context->name);
}

bool WadStream_FileExists(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    // In a package build any non-empty name is reported as present without touching the disk or
    // the cache.
    if (Boot_IsPackage()) return true;
    const uint64_t hash = StringHash64NoCase(name);
    const uint32_t frame = Frame_Number();
    const uint32_t keep = kExistsBaseFrames + static_cast<uint32_t>(hash % kExistsSpreadFrames);
    // Open addressing with linear probing. Entries are not removed singly, only wiped together by
    // WadStream_ClearCatalogue, so the first unused entry proves that the name is not cached.
    const uint32_t home = static_cast<uint32_t>(hash % kWadExistsCacheSlots);
    for (uint32_t probe = 0; probe < kWadExistsCacheSlots; ++probe) {
        WadExistsEntry& entry = g_streamState.exists[(home + probe) % kWadExistsCacheSlots];
        if (entry.used && entry.hash != hash) continue;
        // Unsigned subtraction keeps the age right when the frame counter wraps: checked at
        // 0xFFFFFFF0 and asked at 0x10 gives an age of 32 frames. An expired entry is refreshed in
        // place.
        if (!entry.used || frame - entry.checkedFrame >= keep) {
            entry.used = 1;
            entry.hash = hash;
            entry.checkedFrame = frame;
            // A negative answer is cached too, so a file added while running may go unnoticed
            // until the entry expires.
            entry.exists = CheckPackageFile(name) ? 1 : 0;
        }
        return entry.exists != 0;
    }
    return CheckPackageFile(name); // a full cache only costs the check
}

bool WadStream_PackageFileFound(const char* name) {
    return name != nullptr && name[0] != '\0' && CheckPackageFile(name);
}

bool WadStream_RsrcFileExists(const char* name) {
    // The two extra bytes hold "R_": the longest record name of 35 characters plus the prefix and
    // the terminator fills all 38.
    char file[kWadRsrcNameSize + 2];
    return WadStream_RsrcFileName(name, file, sizeof file) && WadStream_FileExists(file);
}

// Catalogue queries

int32_t WadStream_LevelCount() {
    return g_streamState.levelCount;
}

WadLevelRecord* WadStream_FirstLevel() {
    return g_streamState.levelCount > 0 ? &g_streamState.levels[0] : nullptr;
}

// A null record has index -1, so `next` is 0 and the result is null: the walk must begin with
// WadStream_FirstLevel. The slot walks differ, as null starts them.
WadLevelRecord* WadStream_NextLevel(WadLevelRecord* record) {
    const int32_t next = WadStream_LevelIndex(record) + 1;
    return next > 0 && next < g_streamState.levelCount ? &g_streamState.levels[next] : nullptr;
}

WadLevelRecord* WadStream_FindLevelByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_streamState.levelCount; ++i)
        if (NameEquals(g_streamState.levels[i].name, name, kWadLevelNameSize))
            return &g_streamState.levels[i];
    return nullptr;
}

WadLevelRecord* WadStream_FindLevelById(int32_t id) {
    for (int32_t i = 0; i < g_streamState.levelCount; ++i)
        if (g_streamState.levels[i].id == id) return &g_streamState.levels[i];
    return nullptr;
}

// The pointer leads into the record itself, so it must not be held across a clearing of the
// catalogue.
const char* WadStream_LevelNameById(int32_t id) {
    const WadLevelRecord* record = WadStream_FindLevelById(id);
    return record != nullptr ? record->name : nullptr;
}

int32_t WadStream_GetOrAddLevel(const char* name, bool add) {
    // An existing level is found without regard to case and returned whatever `add` says, and
    // keeps the spelling it was first added with.
    if (const WadLevelRecord* record = WadStream_FindLevelByName(name)) return record->id;
    if (!add || !WadStream_IsPackageName(name, kWadLevelNameSize - 1, "a level")) return -1;
    if (g_streamState.levelCount >= kWadLevelRecordCount) {
        WadStream_Log("WadStream: the level table holds %d records; '%s' is not added", kWadLevelRecordCount,
                      name);
        return -1;
    }
    const int32_t index = g_streamState.levelCount++;
    WadLevelRecord& record = g_streamState.levels[index];
    record = WadLevelRecord{};
    CopyName(record.name, sizeof record.name, name);
    // The group takes eight bits from bit 2: group 5 is stored as 0x14. The mask keeps a negative
    // value from spilling into the other flags, so -1 becomes 0xFF.
    record.flags = (static_cast<uint32_t>(WadStream_GetGroup(name)) & 0xFFu) << kWadLevelGroupShift;
    record.slot = -1;
    // Ids follow the table position: the first level gets 18, the fourth 21. Lower ids belong to
    // the permanent, player and resident packages.
    record.id = index + kWadIdFirstLevel;
    return record.id;
}

// Hashes are not stored in the records, so each call hashes names until one matches.
WadLevelRecord* WadStream_FindByNameHash(uint64_t hash) {
    for (int32_t i = 0; i < g_streamState.levelCount; ++i)
        if (StringHash64NoCase(g_streamState.levels[i].name) == hash) return &g_streamState.levels[i];
    return nullptr;
}

WadLevelSlot* WadStream_FirstSlot() {
    return WadStream_NextSlot(nullptr);
}

WadLevelSlot* WadStream_NextSlot(WadLevelSlot* slot) {
    // The position comes from the slot's address, not its contents, so a walk can go on after the
    // current slot was released.
    int32_t i = slot != nullptr ? static_cast<int32_t>(slot - g_streamState.levelSlots) + 1 : 0;
    for (; i < kWadLevelSlotCount; ++i)
        if (g_streamState.levelSlots[i].context != nullptr) return &g_streamState.levelSlots[i];
    return nullptr;
}

WadLevelSlot* WadStream_FindSlotById(int32_t id) {
    const WadLevelRecord* record = WadStream_FindLevelById(id);
    return record != nullptr ? WadStream_SlotOfRecord(record) : nullptr;
}

WadLevelSlot* WadStream_FindSlotByContext(const wadContext* context) {
    // Free slots hold a null context, so without this check a null argument would match the first
    // free one.
    if (context == nullptr) return nullptr;
    for (WadLevelSlot& slot : g_streamState.levelSlots)
        if (slot.context == context) return &slot;
    return nullptr;
}

WadLevelSlot* WadStream_FindSlotByNameHash(uint64_t hash) {
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot)) {
        const WadLevelRecord* record = WadStream_SlotRecord(slot);
        if (record != nullptr && StringHash64NoCase(record->name) == hash) return slot;
    }
    return nullptr;
}

const char* WadStream_LevelNameOfContext(const wadContext* context) {
    // Each step passes null on, so a context that is in no level slot ends as a null name.
    const WadLevelRecord* record = WadStream_SlotRecord(WadStream_FindSlotByContext(context));
    return record != nullptr ? record->name : nullptr;
}

WadLevelRecord* WadStream_SlotRecord(const WadLevelSlot* slot) {
    // The index is checked against the current count, so a slot index beyond the records in use
    // gives null instead of an unused record.
    if (slot == nullptr || slot->record < 0 || slot->record >= g_streamState.levelCount) return nullptr;
    return &g_streamState.levels[slot->record];
}

WadLevelSlot* WadStream_SlotOfRecord(const WadLevelRecord* record) {
    if (record == nullptr || record->slot < 0 || record->slot >= kWadLevelSlotCount) return nullptr;
    return &g_streamState.levelSlots[record->slot];
}

wadContext* WadStream_FindLoadedLevelContext(const char* name) {
    const WadLevelRecord* record = WadStream_FindLevelByName(name);
    // A loaded package alone is not enough: the level must be initialised and its context active,
    // so one that is still being set up or already disconnected is not handed out.
    if (record == nullptr || (record->flags & kWadLevelInitialised) == 0) return nullptr;
    const WadLevelSlot* slot = WadStream_SlotOfRecord(record);
    wadContext* context = slot != nullptr ? slot->context : nullptr;
    return context != nullptr && context->IsActive() ? context : nullptr;
}

int32_t WadStream_RsrcCount() {
    return g_streamState.rsrcCount;
}

WadRsrcRecord* WadStream_FirstRsrc() {
    return g_streamState.rsrcCount > 0 ? &g_streamState.rsrcs[0] : nullptr;
}

WadRsrcRecord* WadStream_NextRsrc(WadRsrcRecord* record) {
    const int32_t next = WadStream_RsrcIndex(record) + 1;
    return next > 0 && next < g_streamState.rsrcCount ? &g_streamState.rsrcs[next] : nullptr;
}

WadRsrcRecord* WadStream_FindRsrcByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = 0; i < g_streamState.rsrcCount; ++i)
        if (NameEquals(g_streamState.rsrcs[i].name, name, kWadRsrcNameSize)) return &g_streamState.rsrcs[i];
    return nullptr;
}

wadContext* WadStream_FindRsrcContext(const char* name) {
    const WadRsrcRecord* record = WadStream_FindRsrcByName(name);
    // A resource that is loaded but lacks the forced flag is treated as not found.
    if (record == nullptr || (record->flags & kWadRsrcForced) == 0) return nullptr;
    const WadRsrcSlot* slot = WadStream_RsrcSlotOfRecord(record);
    return slot != nullptr ? slot->context : nullptr;
}

WadRsrcSlot* WadStream_FirstRsrcSlot() {
    return WadStream_NextRsrcSlot(nullptr);
}

WadRsrcSlot* WadStream_NextRsrcSlot(WadRsrcSlot* slot) {
    int32_t i = slot != nullptr ? static_cast<int32_t>(slot - g_streamState.rsrcSlots) + 1 : 0;
    for (; i < kWadRsrcSlotCount; ++i)
        if (g_streamState.rsrcSlots[i].context != nullptr) return &g_streamState.rsrcSlots[i];
    return nullptr;
}

WadRsrcRecord* WadStream_RsrcRecordOfContext(const wadContext* context) {
    // As with level slots, a null argument would otherwise match a free slot.
    if (context == nullptr) return nullptr;
    for (const WadRsrcSlot& slot : g_streamState.rsrcSlots)
        if (slot.context == context) return WadStream_RsrcSlotRecord(&slot);
    return nullptr;
}

WadRsrcRecord* WadStream_RsrcSlotRecord(const WadRsrcSlot* slot) {
    if (slot == nullptr || slot->record < 0 || slot->record >= g_streamState.rsrcCount) return nullptr;
    return &g_streamState.rsrcs[slot->record];
}

WadRsrcSlot* WadStream_RsrcSlotOfRecord(const WadRsrcRecord* record) {
    if (record == nullptr || record->slot < 0 || record->slot >= kWadRsrcSlotCount) return nullptr;
    return &g_streamState.rsrcSlots[record->slot];
}

bool WadStream_IsIdle() {
    return g_streamState.task == kWadTaskIdle;
}

uint64_t WadStream_GetTask() {
    // Both halves are narrowed to 32 unsigned bits before widening, so a negative task could not
    // sign-extend into the step's half. Task 8 at step 3 gives 0x0000000300000008.
    return static_cast<uint32_t>(g_streamState.task) |
           (uint64_t(static_cast<uint32_t>(g_streamState.step)) << 32);
}
